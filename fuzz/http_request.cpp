// Feeds arbitrary bytes to the HTTP server and to the request decoders.
//
// The first byte chooses the road:
//   0: the bytes go to an HTTP connection over a byte-string circuit, split in two deliveries at the position
//      given by the second byte, with a small node tree behind it; every answer must start with a status
//      line;
//   1: the bytes are a request head for the head parser;
//   2: the bytes are a query text: every lookup, rewrite and the application to a tree;
//   3: the bytes are a posted body: scan, actions and field lookups;
//   4: the bytes become exactly one request (a target and header lines, framing fields left out), sent in two
//      deliveries: it must get exactly one answer, either a bare status line or a head whose Content-Length
//      covers the rest of the wire.
// Nothing may crash, and a rewritten query never grows past its 255 characters.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kernel/clock.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "nodes/named.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "testing/loopback.h"
#include "testing/tree.h"
#include "testing/web_client.h"
#include "web/files/web_files.h"
#include "web/http_server.h"

namespace {

void BindLevel(THTMLBuffer& page, int32_t id) {
  page.UserLevel = static_cast<uint8_t>(id & 3);
}

TTreeTop* Tree() {
  static TTreeTop* top = [] {
    auto* t = static_cast<TTreeTop*>(TNod::Create(ClassTTreeTop, ":", nullptr));
    t->SetReadLevel(0);
    t->SetWriteLevel(3);
    TNod* f = TNod::Create(ClassTNodFolder, "Plant", t);
    SetAsText(*TNod::Create(ClassTNodVarString, "Label", f), "x");
    TNod::Create(ClassTNodVarLong, "Count", f);
    TNod::Create(ClassTNodFolderWEB, "WEB", t);  // library files and pictures
    WebSessionHooks.BindSession.Install(&BindLevel);
    return t;
  }();
  return top;
}

void Fail() {
  std::abort();
}

// One request of the bytes: the method by the selector, the first line of the bytes as the target, the other
// lines as header fields; control characters, blanks in the target, empty lines and framing fields go.
std::string OneRequest(uint8_t selector, std::string_view bytes) {
  static constexpr const char* kMethods[] = {"GET ", "HEAD ", "POST ", "OPTIONS ", "PUT ", "DELETE "};
  std::string out = kMethods[selector % 6];
  size_t eol = bytes.find('\n');
  out += '/';
  for (char c : bytes.substr(0, eol))
    if (static_cast<unsigned char>(c) > 32) out += c;
  out += selector & 0x80 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n";
  while (eol != std::string_view::npos) {
    bytes.remove_prefix(eol + 1);
    eol = bytes.find('\n');
    std::string line;
    for (char c : bytes.substr(0, eol))
      if (static_cast<unsigned char>(c) >= 32) line += c;
    if (line.empty() || ContainsText("content-length", line) || ContainsText("transfer-encoding", line))
      continue;
    out += line + "\r\n";
  }
  return out + "\r\n";
}

// Exactly one well-formed answer on the wire.
bool OneAnswer(const std::string& wire, bool head_method) {
  if (wire.rfind("HTTP/1.1 ", 0) != 0) return false;
  size_t line_end = wire.find("\r\n");
  if (line_end + 2 == wire.size()) return true;  // a bare status line
  size_t end = wire.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  std::string head = wire.substr(0, end + 2);
  size_t at = head.find("\r\nContent-Length: ");
  if (at == std::string::npos) return false;
  uint64_t length = std::strtoull(head.c_str() + at + 18, nullptr, 10);
  if (head_method && length != 0) return false;
  return wire.size() - (end + 4) == length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  switch (data[0] % 5) {
    case 0: {
      static loopback::TTestNet* net = new loopback::TTestNet;
      webtest::TSiteCnx cnx(Tree());
      if (net->OpenCv(&cnx, loopback::Record(kProtocolHttp)) != 0) Fail();
      auto* cv = static_cast<loopback::TCvLoop*>(net->FirstCv());
      size_t split = std::min<size_t>(data[1], bytes.size());
      cv->Deliver(std::string(bytes.substr(0, split)));
      cv->Deliver(std::string(bytes.substr(split)));
      net->RunCircuits();
      if (!cv->Wire.empty() && cv->Wire.rfind("HTTP/1.1 ", 0) != 0) Fail();
      net->CloseAll(17);
      while (net->FirstCv() != nullptr) net->CloseAll(17);
      break;
    }
    case 1: {
      THttpRequestHead head;
      if (ParseHttpRequestHead(bytes, head) && (head.Path.size() > 255 || head.Query.size() > 255)) Fail();
      break;
    }
    case 2: {
      THTMLBuffer b;
      TCurrentPageScope scope(&b);
      b.Query = std::string(bytes.substr(0, 255));
      b.CurrentNode = Tree();
      b.SiteRoot = Tree();
      b.UserLevel = data[1] & 3;
      std::string v;
      b.GetParam("Label", v);
      b.GetParamInt("PAGE");
      b.SetParam("x", std::string(bytes.substr(0, 40)));
      b.RemoveParam("Label");
      if (b.Query.size() > 255) Fail();
      b.ApplyQueryToNode();
      for (int set = kEscapeHtmlText; set <= kEscapeUrlBlanks; ++set) {
        if (Escape(bytes, static_cast<TEscapeSet>(set), 255).size() > 255) Fail();
      }
      UrlDecode(bytes);
      break;
    }
    case 4: {
      static loopback::TTestNet* net = new loopback::TTestNet;
      webtest::TSiteCnx cnx(Tree());
      if (net->OpenCv(&cnx, loopback::Record(kProtocolHttp)) != 0) Fail();
      auto* cv = static_cast<loopback::TCvLoop*>(net->FirstCv());
      std::string request = OneRequest(data[1], bytes);
      size_t split = std::min<size_t>(request.size(), bytes.size() % (request.size() + 1));
      cv->Deliver(request.substr(0, split));
      cv->Deliver(request.substr(split));
      net->RunCircuits();
      if (!OneAnswer(cv->Wire, data[1] % 6 == 1)) Fail();
      net->CloseAll(17);
      while (net->FirstCv() != nullptr) net->CloseAll(17);
      break;
    }
    default: {
      THTMLBuffer b;
      TCurrentPageScope scope(&b);
      b.SiteRoot = Tree();
      b.WritePermission = (data[1] & 1) != 0;
      b.UserLevel = data[1] & 3;
      b.AppendStr(bytes);
      b.ScanPostedFields();
      std::string v;
      b.FindPostedField("BP_5", v, 255);
      b.FindPostedControl(1, 2, v, 255);
      b.ScanPostedFields();
      b.LastPostedAction();
      break;
    }
  }
  return 0;
}
