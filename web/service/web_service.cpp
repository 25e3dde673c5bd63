/*
 * Answers a web service request with a tagged text document: the parameters choose a section and a
 * command, the path names a node, and the reply carries traces, a blob or a listing, or a posted
 * blob is stored. WritePage is the entry and fills the request, section, path and posted document
 * that the other methods read, so it has to run first. A refused request is not reported as an
 * error; the document just lacks the data.
 */
#include "web/service/web_service.h"

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "resources/points/ie_site.h"
#include "tree/system/system_node.h"
#include "web/http_server.h"
#include "web/service/exchange.h"

ORVO_NOD_CLASS_DEFINE(TNodWebService, TNodFolder, NodInfoDefault(kKindNil, 0));

namespace {

constexpr size_t kServicePathMax = 255;

// Values that are secrets: connection passwords and whatever a node keeps under a password name.
bool IsServiceSecret(const TNod& node) {
  // The name test ignores case: "psw" must be the whole name, while "password" and "passwd" count
  // anywhere in it, as in "FtpPassword".
  if (node.IsOfClass(ClassTNodPropCnxPassword)) return true;
  const std::string name = UpperCase(node.GetName());
  return name == "PSW" || name.find("PASSWORD") != std::string::npos ||
         name.find("PASSWD") != std::string::npos;
}

// A blob of the ZOD listing: a BLOB variable whose name's second "~" field is "ZOD" in any case.
bool IsZodBlob(const TNod& node) {
  if (!node.IsOfClass(ClassTNodVarBLOB)) return false;
  const std::string name = node.GetName();
  const size_t first = name.find('~');
  if (first == std::string::npos) return false;
  const size_t second = name.find('~', first + 1);
  // For "a~zod~b" the marks are at 1 and 5, so the 3 characters from 2 are compared; without a
  // second mark the rest of the name is.
  return SameText(
      name.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1), "ZOD");
}

// The label of a node's nearest site resource, empty when it lies in none.
std::string SiteLabelOf(TNod* node) {
  for (TNod* n = node != nullptr ? node->Parent() : nullptr; n != nullptr; n = n->Parent())
    if (n->IsOfClass(ClassTNodRessIESite)) return n->GetLabel();
  return {};
}

// One step of a depth-first walk, parent before children: for a top with children A (holding A1)
// and B it goes top, A, A1, B, nullptr. The climb stops at top, so its siblings are not reached;
// node must lie in top's subtree.
TNod* NextInTree(TNod* node, const TNod* top) {
  if (node->FirstChild() != nullptr) return node->FirstChild();
  for (; node != nullptr && node != top; node = node->Parent())
    if (node->NextSibling() != nullptr) return node->NextSibling();
  return nullptr;
}

}  // namespace

TNod* FindNodeByUrlPath(TNod* root, std::string_view path) {
  if (root == nullptr) return nullptr;
  std::string url(path);
  if (url.empty() || url[0] != '/') url.insert(0, "/");
  return FindByPath(root, UrlToNodePath(url));
}

uint32_t TNodWebService::GetClassId() const {
  return DefaultClassIdByKind(kKindNil);
}

bool TNodWebService::MayRead(THTMLBuffer& page, TNod& node) const {
  // The level must suffice in every case; a page with a session must pass the access hook as well.
  return UserLevelAtLeast(node.GetReadLevel()) &&
         (page.SessionId == 0 || WebSessionHooks.MayAccess(page, &node));
}

void TNodWebService::WritePage() {
  THTMLBuffer* pb = CurrentPageBuffer;
  if (pb == nullptr) return;
  THTMLBuffer& p = *pb;
  request_ = TTraceServiceRequest{};
  section_ = 0;
  path_.clear();
  // Runs from the last name to the first, so with several sections given ZOD wins over BIN, and
  // SYSTEM counts only alone. The parameter's value is the node path.
  for (int s = kSectionZod; s >= kSectionSystem; --s) {
    const std::string_view name = ExchangeName(kExchangeSections, s);
    if (!p.HasParam(name)) continue;
    section_ = static_cast<uint8_t>(s);
    p.GetParam(name, path_, kServicePathMax);
    break;
  }
  // The posted document is kept before the page buffer becomes the answer.
  bool found = false;
  posted_.reset();
  ExtractTaggedContent(p, ExchangeName(kExchangeDocument, 1), nullptr, found, true, &posted_);
  if (!found) posted_.reset();

  p.BeginRawAnswer();
  p.ContentKind = kContentText;
  p.ExpiresStamp = 1;
  WriteExchangeTag(p, kExchangeDocument, 1, false);
  WriteExchangeTag(p, kExchangeSections, kSectionSystem, false);
  const TNodSystem* system = SystemNode();
  WriteExchangeAttr(p, kExchangeSystem, 1, system != nullptr ? GetChildText(*system, kSysIdentity) : "");
  WriteExchangeTag(p, kExchangeSections, kSectionSystem, true);
  if (section_ != 0) {
    p.MarkActivity();
    // LIST wins over PUT, and GET is the default.
    if (p.HasParam(ExchangeName(kExchangeMethods, kServiceList)))
      request_.Command = kServiceList;
    else if (p.HasParam(ExchangeName(kExchangeMethods, kServicePut)))
      request_.Command = kServicePut;
    else
      request_.Command = kServiceGet;
    request_.SeekEnd = p.HasParam("SEEK_END");
    if (section_ == kSectionTrace) WriteTraceRequest(p);
    if (section_ == kSectionBin || section_ == kSectionZod) WriteBlobRequest(p);
  }
  WriteExchangeTag(p, kExchangeDocument, 1, true);
  p.EndRawAnswer();
  posted_.reset();
}

void TNodWebService::WriteTraceRequest(THTMLBuffer& p) {
  if (request_.Command == kServiceList) {
    WriteListing(p);
    return;
  }
  if (request_.Command != kServiceGet) return;
  TNod* node = FindNodeByUrlPath(Root(), path_);
  // A null node makes the cast give null, so the test below covers a missing node too, and *node
  // is valid after it.
  auto* trace = dynamic_cast<TServiceTrace*>(node);
  if (trace == nullptr || !MayRead(p, *node)) return;
  std::string text;
  // Parameters left out keep the defaults WritePage gave request_.
  if (p.GetParam(ExchangeName(kExchangeTraceParams, kTraceParamDateStart), text))
    request_.Start = ParseDateTime(text, 8);
  if (p.GetParam(ExchangeName(kExchangeTraceParams, kTraceParamDateEnd), text))
    request_.End = ParseDateTime(text, 8);
  request_.Header = p.HasParam(ExchangeName(kExchangeTraceParams, kTraceParamHeader));
  if (p.GetParam(ExchangeName(kExchangeTraceParams, kTraceParamNbPas), text)) request_.Count = StrToInt(text);
  request_.Info = p.HasParam(ExchangeName(kExchangeTraceParams, kTraceParamInfo));
  p.GetParam(ExchangeName(kExchangeTraceParams, kTraceParamAlias), request_.Alias, 255);
  trace->WriteServiceAnswer(p, request_);
}

void TNodWebService::WriteBlobRequest(THTMLBuffer& p) {
  if (request_.Command == kServiceList) {
    WriteListing(p);
    return;
  }
  if (request_.Command == kServiceGet) {
    TNod* node = FindNodeByUrlPath(Root(), path_);
    if (node == nullptr || !MayRead(p, *node) || IsServiceSecret(*node)) return;
    WriteBase64Element(p, GetAsBuffer(*node));
    return;
  }
  // PUT: the posted document's blob becomes the value of the blob child named by the path's last part.
  if (posted_ == nullptr) return;
  std::string url = path_;
  if (url.empty() || url[0] != '/') url.insert(0, "/");
  const std::string node_path = UrlToNodePath(url);
  // The parent is the path without its last part; a path of one name has the root as parent.
  const size_t dot = node_path.find_last_of('.');
  TNod* parent = dot == std::string::npos ? Root() : FindByPath(Root(), node_path.substr(0, dot));
  // For "/A/B" the last slash is at 2, so the name comes from "B".
  const std::string name = PathToNodeName(url.substr(url.find_last_of('/') + 1));
  if (parent == nullptr || name.empty() || !MayRead(p, *parent)) return;
  TNod* existing = parent->FindChildByName(name);
  // A child still to be made has no level of its own, so the parent stands in. The parent is
  // tested either way: overwriting needs write rights on both.
  TNod* target_rights = existing != nullptr ? existing : parent;
  if (!p.WritePermission || !UserLevelAtLeast(target_rights->GetWriteLevel()) ||
      !UserLevelAtLeast(parent->GetWriteLevel()))
    return;
  if (existing != nullptr && (!existing->IsOfClass(ClassTNodVarBLOB) || IsServiceSecret(*existing))) return;
  TNod* child = parent->FindOrCreateChild(&ClassTNodVarBLOB, name, true);
  // A nullptr means no DATA64 element; an empty element gives an empty buffer, which is stored.
  auto decoded = ReadBase64Element(*posted_);
  if (child == nullptr || decoded == nullptr) return;
  TZODValue v;
  ValueFromBlob(v, decoded.get());
  child->SetValue(v);
}

void TNodWebService::WriteListing(THTMLBuffer& p) {
  TNod* start = path_.empty() ? Root() : FindNodeByUrlPath(Root(), path_);
  if (start == nullptr) return;
  WriteExchangeTag(p, kExchangeParts, kPartList, false);
  WriteExchangeTag(p, kExchangeSections, section_, false);
  auto listed = [&](TNod& node) {
    if (section_ == kSectionTrace) return dynamic_cast<TServiceTrace*>(&node) != nullptr;
    if (section_ == kSectionZod) return IsZodBlob(node);
    // BIN matches no node, so its listing holds the tags and no lines.
    return false;
  };
  auto write_line = [&](TNod& node) {
    // A refused node is left out, but the walk still goes on into its children, each tested by
    // itself.
    if (!listed(node) || !MayRead(p, node)) return;
    p.AppendStr(NodePathToUrl(node.GetPath()));
    p.AppendByte('\t');
    auto* trace = dynamic_cast<TServiceTrace*>(&node);
    p.AppendStr(std::to_string(trace != nullptr ? trace->ServiceSampleCount() : node.GetValueSize()));
    p.AppendByte('\t');
    std::string label = node.GetLabel();
    if (trace != nullptr) {
      const std::string site = SiteLabelOf(&node);
      // A trace labelled Level under the site North reads "[North] Level".
      if (!site.empty()) label = "[" + site + "] " + label;
    }
    p.AppendStr(label);
    p.AppendStr("\r\n");
  };
  // Without a path the whole tree is walked from the root; with one, the answer covers that node
  // alone, not what lies below it.
  if (path_.empty()) {
    for (TNod* n = start; n != nullptr; n = NextInTree(n, start)) write_line(*n);
  } else {
    write_line(*start);
  }
  WriteExchangeTag(p, kExchangeSections, section_, true);
  WriteExchangeTag(p, kExchangeParts, kPartList, true);
}
