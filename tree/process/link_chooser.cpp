// The link chooser page of the process root's link folder and the entry point link editors write.
//
// The chooser keeps nothing between requests: each request lists the candidates afresh. A choice is a link
// back to the return page whose query sets the link node (or the form field) to the chosen path; the return
// page applies it like any query parameter, after checking the user's write level on the link node.
#include "tree/process/link_chooser.h"

#include <vector>

#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "nodes/aliases.h"
#include "nodes/class_factory.h"
#include "nodes/node.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/process/process_root.h"

namespace {

// Texts of the chooser.
enum : int32_t {
  kTextTabFunction = 915500,
  kTextTabExpension = 915501,
  kTextTabAttribute = 915502,
  kTextTabDigital = 915503,
  kTextTabAnalogic = 915504,
  kTextTabString = 915505,
  kTextConfigureOutputs = 915506,
  kTextCurrentLink = 915507,
  kTextOutputLink = 915508,
};

constexpr int32_t kPicLinkChooser = 11260;  // the chooser's picture beside a link editor
constexpr int32_t kPicClear = kPicCancel;
constexpr int32_t kPicExpand = 12700;
constexpr int32_t kPicCollapse = 12520;
constexpr int kRowsPerPage = 20;
constexpr uint32_t kClassHalvoBusSite = 564;

// The first "."-separated field of a label, and whether the label has more than one field.
std::string_view FirstField(std::string_view label) {
  // Without a "." find returns npos and the whole label is the field; "Pump.Speed" gives "Pump".
  return label.substr(0, label.find('.'));
}

// One row of the chooser: a group header or a candidate (indented inside an expanded group).
struct TChooserRow {
  bool Header = false;
  TNod* Node = nullptr;  // the candidate (nullptr: a listed node without the offered child)
  std::string Field;     // the group's first label field (headers)
  bool Indent = false;
  // Used by header rows to choose between the expand and collapse links.
  bool Expanded = false;
};

// Serves a single request. Run reads the parameters, settles the page code, collects all rows and
// then writes the page. Both references must outlive the object.
class TChooser {
 public:
  TChooser(THTMLBuffer& page, TNod& folder) : p_(page), folder_(folder) {}
  void Run();

 private:
  void ReadParameters();
  int ChoosePage();
  void CollectRows(int code);
  void CollectGroupedCandidates(int code);
  std::string ReturnUrl(std::string_view parameters) const;
  std::string ChoiceQuery(const TNod* chosen) const;
  std::string QueryWith(std::string_view name, std::string_view value) const;
  void WriteCandidateRow(const TChooserRow& row, bool value_column);
  void WriteHeaderRow(const TChooserRow& row, bool value_column);
  void WriteOutputRows();
  void GoBack();

  THTMLBuffer& p_;
  TNod& folder_;
  // Null when the request names no return page; ReturnUrl then falls back to the folder and GoBack
  // to the process root.
  TNod* back_node_ = nullptr;
  int32_t back_code_ = 0;
  // The node being edited. When null, the choice goes to a form field named by label_ instead.
  TNod* link_ = nullptr;
  TNod* target_ = nullptr;
  // Id of a child: when not 0, the candidate offered is that child of each listed node, not the
  // node itself.
  int32_t set_ = 0;
  std::string label_;
  std::string exp_, prompt_;
  // The link kinds the caller allows, as bits. It decides which tabs appear and which page opens
  // first.
  int mask_ = 0;
  uint32_t class_id_ = 0;
  std::vector<TChooserRow> rows_;
};

void TChooser::GoBack() {
  if (back_node_ != nullptr)
    p_.RedirectToNode(back_node_, back_code_, "");
  else
    p_.RedirectToNode(ProcessRoot(), kPageDefault, "");
}

void TChooser::ReadParameters() {
  // Read before the link because the target computed below depends on it.
  set_ = p_.GetParamInt("SET");
  link_ = p_.GetParamNode("LINK", ClassTNod);
  if (link_ != nullptr) {
    // An alias knows its target directly. Any other link node holds the path as text, which is
    // looked up from the folder, and empty text means no target.
    if (link_->IsOfClass(ClassTNodAlias)) {
      target_ = static_cast<TNodAlias*>(link_)->GetTarget();
    } else {
      std::string text = GetAsText(*link_);
      target_ = text.empty() ? nullptr : FindByPath(&folder_, text);
    }
    if (target_ != nullptr && set_ != 0) target_ = target_->Parent();
  } else {
    // Without a link node the request edits a form field: LABEL names the field and VALUE holds
    // its current path.
    std::string value;
    p_.GetParam("LABEL", label_);
    p_.GetParam("VALUE", value);
    target_ = value.empty() ? nullptr : FindByPath(&folder_, value);
  }
  p_.GetParam("EXP", exp_);
  p_.GetParam("PROMPT", prompt_);
  int32_t mask = p_.GetParamInt("LinkKind");
  // Clamped to one byte: -1 becomes 0, which allows no kind, and 300 becomes 255.
  mask_ = mask < 0 ? 0 : mask > 255 ? 255 : mask;
  class_id_ = static_cast<uint32_t>(p_.GetParamInt("NodClass"));
}

int TChooser::ChoosePage() {
  int code = p_.PageCode;
  // An explicit page is kept if the mask allows any kind. Otherwise the page is derived: functions
  // come first if allowed, and failing that the page that suits the current target.
  if (code != kLinkPageOutputs && (code == kLinkPageChoose || mask_ == 0))
    code = (mask_ & kLinkKindFunction) != 0 ? kLinkPageChoose : LinkKindPage(target_);
  if (code != kLinkPageChoose) return code;
  // Used when neither the request nor the target settles the page; the first allowed kind in this
  // order wins. With only the analogic bit set and no target, the result is kLinkPageAnalogic.
  // With no matching bit kLinkPageChoose remains, and Run returns to the calling page.
  static constexpr int kFirst[][2] = {{kLinkKindFunction, kLinkPageFunction},
                                      {kLinkKindExpension, kLinkPageExpension},
                                      {kLinkKindAttribute, kLinkPageDigital},
                                      {kLinkKindAnalogic, kLinkPageAnalogic},
                                      {kLinkKindString, kLinkPageString}};
  for (const auto& f : kFirst)
    if ((mask_ & f[0]) != 0) return f[1];
  return kLinkPageChoose;
}

// Pages 3 to 6: marked nodes whose offered child shows a value of the page's kind, grouped by the first
// field of their labels.
void TChooser::CollectGroupedCandidates(int code) {
  TNod* top = folder_.Root();
  struct TCandidate {
    TNod* Node;
    std::string Label;
    int Head;  // index of its group head, -1 for an ungrouped candidate
    // Counts the followers without the head itself, so 0 means a candidate that stands alone.
    int Members = 0;
  };
  std::vector<TCandidate> all;
  // Index of the latest candidate that is not a member of another group, which is the one place a
  // new candidate can join. It is an index because all may reallocate as it grows.
  int last_ungrouped = -1;
  for (TNod* n = top; n != nullptr; n = NodNextInTree(n, top, false)) {
    if ((n->Flags() & kNodMarked) == 0) continue;
    // With SET, the marked node's child is what gets tested and offered; nodes lacking that child
    // are skipped by the next test.
    TNod* c = set_ != 0 ? n->ChildById(set_) : n;
    if (c == nullptr || (c->Flags() & kNodValueReadable) == 0 || LinkKindPage(c) != code) continue;
    TCandidate cand{c, c->GetLabel(), -1};
    // Groups form from neighbours in tree order. A.x, A.y, B.z, A.w gives a group of A.x and A.y,
    // then B.z, then a separate A.w, because B.z has become the latest head. The head's own label
    // needs no ".", so "Pump" can lead "Pump.Speed".
    if (cand.Label.find('.') != std::string::npos && last_ungrouped >= 0 &&
        SameText(FirstField(cand.Label), FirstField(all[static_cast<size_t>(last_ungrouped)].Label))) {
      cand.Head = last_ungrouped;
      ++all[static_cast<size_t>(last_ungrouped)].Members;
    } else {
      // Taken before the push_back below, so it is the index this candidate is about to get.
      last_ungrouped = static_cast<int>(all.size());
    }
    all.push_back(std::move(cand));
  }
  for (size_t i = 0; i < all.size(); ++i) {
    const TCandidate& c = all[i];
    if (c.Head >= 0) continue;  // members follow their head below
    if (c.Members == 0) {
      rows_.push_back({false, c.Node, "", false, false});
      continue;
    }
    std::string field(FirstField(c.Label));
    // EXP holds a single field, so opening one group closes the others, except groups that share
    // the same first field.
    bool expanded = !exp_.empty() && SameText(exp_, field);
    rows_.push_back({true, c.Node, field, false, expanded});
    if (!expanded) continue;
    // The head is a candidate as well, so it is listed as the first entry of its own open group.
    rows_.push_back({false, c.Node, "", true, false});
    for (size_t j = i + 1; j < all.size(); ++j)
      if (all[j].Head == static_cast<int>(i)) rows_.push_back({false, all[j].Node, "", true, false});
  }
}

void TChooser::CollectRows(int code) {
  rows_.clear();
  if (code == kLinkPageFunction || code == kLinkPageExpension) {
    // Function candidates are searched below the process root and expansion candidates below the
    // HalvoBUS slave node, each by class.
    TNod* under = code == kLinkPageFunction ? static_cast<TNod*>(ProcessRoot())
                                            : FindByPath(&folder_, ":Net.HalvoBUS.Slave");
    const TNodClass* cls = code == kLinkPageFunction ? (class_id_ != 0 ? &NodClassById(class_id_) : nullptr)
                                                     : &NodClassById(kClassHalvoBusSite);
    // A missing start node, a class id of 0 on the function page, or a class that turns out to be
    // ClassTNod leaves the list empty instead of offering every node.
    if (under == nullptr || cls == nullptr || cls == &ClassTNod) return;
    for (TNod* n = NodNextInTree(under, under, false); n != nullptr; n = NodNextInTree(n, under, false)) {
      if (!n->IsOfClass(*cls)) continue;
      // The child may not exist. The row is then kept with a null node and written without a link.
      rows_.push_back({false, set_ != 0 ? n->ChildById(set_) : n, "", false, false});
    }
    return;
  }
  if (code >= kLinkPageAttribute && code <= kLinkPageString) {
    CollectGroupedCandidates(code);
    return;
  }
  if (code == kLinkPageOutputs) {
    // The outputs page lists every attribute in the whole tree that has a link child, whether or
    // not it is marked.
    TNod* top = folder_.Root();
    for (TNod* n = top; n != nullptr; n = NodNextInTree(n, top, false))
      if (n->IsOfClass(ClassTNodAttrib) && n->ChildById(kAttribLink) != nullptr)
        rows_.push_back({false, n, "", false, false});
  }
}

std::string TChooser::ReturnUrl(std::string_view parameters) const {
  // Rebuilt from the node the BACK parameter names: the text of the parameter itself never reaches a link.
  std::string url =
      back_node_ != nullptr ? NodePageUrl(back_node_, back_code_) : NodePageUrl(&folder_, p_.PageCode);
  if (!parameters.empty()) url += "?" + std::string(parameters);
  return url;
}

// Builds what the return page applies. With a link node the parameter is named by that node's
// path; otherwise LABEL and VALUE are sent. A null choice sends an empty path, which is how a link
// is cleared.
std::string TChooser::ChoiceQuery(const TNod* chosen) const {
  std::string path = chosen != nullptr ? chosen->GetPath() : std::string();
  if (link_ != nullptr) return AppendUrlParam(link_->GetPath(), path);
  return AppendUrlParam("LABEL", label_) + AppendUrlParam("VALUE", path);
}

std::string TChooser::QueryWith(std::string_view name, std::string_view value) const {
  // The parameter methods edit p_.Query itself, so it is saved here and put back before returning.
  // PAGE is removed because a page number from the current list would not fit the list the new
  // link opens.
  std::string saved = p_.Query;
  p_.RemoveParam("PAGE");
  if (value.empty())
    p_.RemoveParam(name);
  else
    p_.SetParam(name, value);
  std::string q = p_.Query;
  p_.Query = std::move(saved);
  return q;
}

void TChooser::WriteCandidateRow(const TChooserRow& row, bool value_column) {
  p_.BeginRow(16, 0);
  TNod* n = row.Node;
  p_.Write("<td>");
  if (row.Indent) p_.WriteNbsp(3);
  if (n != nullptr) {
    p_.WriteLink(ReturnUrl(ChoiceQuery(n)), NodClassLabel(n->Class()), 0, false, 0,
                 static_cast<int32_t>(n->GetIconPos()), "");
  }
  p_.Write("</td><td>");
  // The clear link appears on the row of the current target and returns an empty path.
  if (n != nullptr && n == target_) p_.WritePictureLink(ReturnUrl(ChoiceQuery(nullptr)), "", kPicClear, "");
  p_.Write("</td>");
  p_.WriteTextCell(n != nullptr ? n->GetLabel() : std::string(), false);
  if (value_column) p_.WriteTextCell(n != nullptr ? GetAsText(*n) : std::string(), false);
  p_.Write("</tr>");
}

void TChooser::WriteHeaderRow(const TChooserRow& row, bool value_column) {
  p_.BeginRow(18, 0);
  p_.Write("<td>");
  // Collapsing passes an empty value, which removes EXP from the query; expanding replaces
  // whatever group was open.
  std::string query = QueryWith("EXP", row.Expanded ? std::string_view() : std::string_view(row.Field));
  p_.WritePictureLink(NodePageUrl(&folder_, p_.PageCode) + "?" + query, "",
                      row.Expanded ? kPicCollapse : kPicExpand, "");
  p_.Write("</td><td></td>");
  p_.WriteTextCell(row.Field, false);
  if (value_column) p_.Write("<td></td>");
  p_.Write("</tr>");
}

void TChooser::WriteOutputRows() {
  for (const TChooserRow& row : rows_) {
    // Asked once for every row, including those outside the current page, because the row's
    // position decides whether it is written.
    if (!p_.NextRowInPage()) continue;
    TNod* attr = row.Node;
    p_.BeginRow(16, 0);
    p_.Write("<td>");
    p_.WriteLibImageTitleText(static_cast<int32_t>(attr->GetIconPos()), NodClassLabel(attr->Class()));
    p_.Write("</td>");
    p_.WriteTextCell(attr->GetLabel(), false);
    p_.WriteTextCell(GetAsText(*attr), false);
    p_.Write("<td>");
    // The editor of the output link returns to this page.
    int32_t saved_code = p_.PageCode;
    TNod* saved_node = p_.CurrentNode;
    // WriteLinkChooserEntry takes its BACK address from CurrentNode and PageCode. Both are set for
    // the call and restored afterwards, so the rest of the page is not affected.
    p_.CurrentNode = &folder_;
    p_.PageCode = kLinkPageOutputs;
    WriteLinkChooserEntry(attr->ChildById(kAttribLink), GetText(kTextOutputLink),
                          kLinkKindAttribute | kLinkKindAnalogic | kLinkKindString, 0, 0);
    p_.PageCode = saved_code;
    p_.CurrentNode = saved_node;
    p_.Write("</td></tr>");
  }
}

void TChooser::Run() {
  // Users below level 3 get an emptied page, before any parameter is read or any node listed.
  if (!UserLevelAtLeast(3)) {
    p_.Clear(true);
    return;
  }
  back_node_ = p_.BackNode();
  back_code_ = back_node_ != nullptr ? p_.BackPageCode() : kPageDefault;
  if (p_.LastPostedAction() == kActionBack) {
    // Back without a return page reopens the folder itself, where GoBack alone would go to the
    // process root.
    if (back_node_ == nullptr) {
      back_node_ = &folder_;
      back_code_ = p_.PageCode;
    }
    GoBack();
    return;
  }
  ReadParameters();
  int code = ChoosePage();
  if (code == kLinkPageChoose) {
    GoBack();
    return;
  }
  p_.PageCode = code;
  // All rows are collected before any output, since paging needs their total.
  CollectRows(code);
  p_.Clear(true);
  // Set after the clear because the links written below read the code from the page buffer.
  p_.PageCode = code;
  // The row count is passed in 16 bits, so it is capped first: 70000 rows would otherwise wrap to
  // 4464.
  p_.BeginPaging(static_cast<uint16_t>(rows_.size() > 65535 ? 65535 : rows_.size()), kRowsPerPage);
  std::string title = code == kLinkPageOutputs ? GetText(kTextConfigureOutputs) : prompt_;
  p_.BeginHeaderForm(title, static_cast<int32_t>(folder_.GetIconPos()), &folder_, code,
                     HeaderButtons({kActionBack}), true);
  if (code != kLinkPageOutputs) {
    // Tabs keep the other parameters but drop PAGE, so each one opens at its first page.
    std::string tab_query = QueryWith("PAGE", "");
    // The attribute bit shows two tabs, Attribute and Digital, so one bit can allow more than one
    // page.
    struct TTab {
      int Bit;
      int Code;
      int32_t Caption;
    } tabs[] = {{kLinkKindFunction, kLinkPageFunction, kTextTabFunction},
                {kLinkKindExpension, kLinkPageExpension, kTextTabExpension},
                {kLinkKindAttribute, kLinkPageAttribute, kTextTabAttribute},
                {kLinkKindAttribute, kLinkPageDigital, kTextTabDigital},
                {kLinkKindAnalogic, kLinkPageAnalogic, kTextTabAnalogic},
                {kLinkKindString, kLinkPageString, kTextTabString}};
    p_.BeginTabBar();
    for (const TTab& t : tabs)
      if ((mask_ & t.Bit) != 0) p_.WriteTab(GetText(t.Caption), &folder_, t.Code, tab_query, 0);
    p_.EndTabBarBeginTable(-100);
  } else {
    p_.BeginTable(23, 0, -100, "");
  }
  const bool value_column = code >= kLinkPageAttribute && code <= kLinkPageString;
  if (code == kLinkPageOutputs) {
    WriteOutputRows();
  } else {
    for (const TChooserRow& row : rows_) {
      if (!p_.NextRowInPage()) continue;
      if (row.Header)
        WriteHeaderRow(row, value_column);
      else
        WriteCandidateRow(row, value_column);
    }
  }
  p_.EndTable();
  // Repeats the current link below the table, so it can be seen and cleared even when its row is
  // on another page or tab.
  if (code != kLinkPageOutputs && target_ != nullptr) {
    p_.WritePictureLink(ReturnUrl(ChoiceQuery(nullptr)), "", kPicClear, "");
    p_.Write("<b>");
    p_.WriteEscaped(GetText(kTextCurrentLink) + ":");
    p_.Write("</b><i>");
    p_.WriteEscaped(target_->GetLabel());
    p_.Write("</i>");
  }
  p_.WriteNbsp(2);
  p_.WritePager();
}

}  // namespace

int LinkKindPage(const TNod* node) {
  if (node == nullptr) return kLinkPageChoose;
  // Tested before the value kind, so an attribute or a direct child of one goes to the attribute
  // page even when its value is a boolean or a number.
  if (node->IsOfClass(ClassTNodAttrib) ||
      (node->Parent() != nullptr && node->Parent()->IsOfClass(ClassTNodAttrib)))
    return kLinkPageAttribute;
  switch (node->GetInfo().ValueKind) {
    case kKindBoolean:
      return kLinkPageDigital;
    case kKindSmall:
    case kKindShort:
    case kKindLong:
    case kKindSingle:
    case kKindDouble:
      return kLinkPageAnalogic;
    case kKindString:
      return kLinkPageString;
    // Other value kinds have no page of their own; such nodes match none of the grouped pages.
    default:
      return kLinkPageChoose;
  }
}

TNod* LinkCurrentTarget(TNod* link) {
  if (link == nullptr) return nullptr;
  if (link->IsOfClass(ClassTNodAlias)) return static_cast<TNodAlias*>(link)->GetTarget();
  std::string text = GetAsText(*link);
  // The path is resolved starting from the link node itself, while the chooser page resolves it
  // from its folder.
  return text.empty() ? nullptr : FindByPath(link, text);
}

// Writes the link that opens the chooser. The parameters built here are the ones
// TChooser::ReadParameters and Run read back, so names and meanings must change in both places.
void WriteLinkChooserEntry(TNod* link, std::string_view prompt, int kind, uint32_t class_id, int32_t set) {
  THTMLBuffer* p = CurrentPageBuffer;
  TNodProcess* process = ProcessRoot();
  // Writes nothing outside a page request, without a link, or when there is no link folder to
  // open.
  if (p == nullptr || link == nullptr || process == nullptr || process->LinkFolder() == nullptr) return;
  TNod* target = LinkCurrentTarget(link);
  if (target != nullptr && set != 0) target = target->Parent();
  // The current page travels as BACK, so the chooser can return to it. A kind of 0 is sent as all
  // kinds, because the chooser reads a mask of 0 as none allowed.
  std::string parameters = AppendUrlParam("BACK", NodePageUrl(p->CurrentNode, p->PageCode)) +
                           AppendUrlParam("PROMPT", prompt) +
                           AppendUrlParamInt("LinkKind", kind == 0 ? kLinkKindAll : kind) +
                           AppendUrlParamInt("NodClass", static_cast<int32_t>(class_id)) +
                           AppendUrlParamInt("SET", set) + AppendUrlParam("LINK", GetUrlPath(link));
  std::string text;
  // Without a target the text stays empty and the chooser's picture is what remains to click.
  if (target != nullptr) text = target->GetLabel() + " (" + GetAsText(*target) + ")";
  p->Write("<i>");
  p->WriteLink(NodePageUrl(process->LinkFolder(), kLinkPageChoose) + "?" + parameters, text, 0, false, 0,
               kPicLinkChooser, "");
  p->Write("</i>");
}

void TNodFolderLink::WritePage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  // The chooser lives for this one call, so no choice state is carried over to the next request.
  TChooser(*p, *this).Run();
}
