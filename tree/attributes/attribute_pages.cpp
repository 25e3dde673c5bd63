// Web pages of the attribute folders and items, and the attribute set pieces other pages embed.
//
// Every page reads all posted actions first (the posted body lives in the page buffer, which the page then
// overwrites), then writes the page. Changes made by the pages check the write level of the node they
// change: the set property, the folder whose count changes, each user and resource a purpose button
// reaches. Fields named by a node path (titles, in-service switches, colours, counts) are applied by the
// page buffer, which checks the target's write level the same way.
#include "tree/attributes/attribute_pages.h"

#include <algorithm>
#include <vector>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/tree.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "tree/attributes/alarm_zones.h"

namespace {

// The same key names the session variable and the query parameter, so SortById and ToggleSort must
// both use it.
constexpr char kSortParam[] = "GrpSort_ById";

// One posted action: its code, its value and, for a control field, its two numbers.
struct TPosted {
  int Code;
  std::string Value;
  // For an item check box A is the item's number, as put into the name by MakeControlName(n, 0).
  // For a purpose button A is kAttribPurposeControl and B tells which button.
  int32_t A;
  int32_t B;
};

// Reads every posted action of the request (fields named by a node path are applied on the way).
std::vector<TPosted> ReadPostedActions(THTMLBuffer& p) {
  std::vector<TPosted> out;
  // The two numbers are fields of the page that belong to the action just read, so they are copied
  // with it before the next one is fetched. A request without posted actions gives an empty list.
  if (!p.BeginPostedActions()) return out;
  std::string value;
  int code = 0;
  while (p.NextPostedAction(value, code)) out.push_back({code, value, p.PostedPageCode, p.PostedIndex});
  return out;
}

// A null node answers false. Callers rely on this to pass the result of a failed cast and then use
// the property without another null test once the answer is true.
bool MayWrite(const TNod* node) {
  return node != nullptr && UserLevelAtLeast(node->GetWriteLevel());
}

// The order of the set editors: a variable of the web session, by number when absent. A request without
// a session keeps the order in the page's query instead (the form posts back to it), so a toggled order
// stays while that page is used.
bool SortById(THTMLBuffer& p) {
  if (p.HasSessionVar(kSortParam)) return p.GetSessionVarBool(kSortParam, true);
  std::string v;
  // An absent or empty parameter means by number; ToggleSort writes "0" for the order by label.
  return !p.GetParam(kSortParam, v, 8) || v.empty() || StrToBool(v);
}

void ToggleSort(THTMLBuffer& p) {
  const bool by_id = !SortById(p);
  // Storing fails when there is no session, and the order then goes into the query. By number is
  // the default there, so it is expressed by removing the parameter instead of writing it.
  if (p.SetSessionVarByte(kSortParam, by_id)) return;
  if (by_id)
    p.RemoveParam(kSortParam);
  else
    p.SetParam(kSortParam, "0");
}

std::string Text(uint32_t id) {
  return GetText(static_cast<int32_t>(id));
}

// The items of a folder in child order.
std::vector<TNodAttrib*> Items(const TNodAttribFolder& folder) {
  // Children of other classes are skipped, so the size of this list, not the folder's child count,
  // drives rows and paging.
  std::vector<TNodAttrib*> items;
  for (TNod* c = folder.FirstChild(); c != nullptr; c = c->NextSibling())
    if (auto* item = dynamic_cast<TNodAttrib*>(c)) items.push_back(item);
  return items;
}

// The grid of check boxes (shared by the pop-up and the embedded editor).
void WriteItemsGrid(THTMLBuffer& p, TNodAttribFolder& folder, TNodPropAttribSet* property,
                    bool allow_class_groups, bool editable, int page_size) {
  std::vector<TNodAttrib*> items = Items(folder);
  const bool by_id = SortById(p);
  if (!by_id) {
    // Items with equal labels stay in child order, so the grid does not shuffle between two
    // requests.
    std::stable_sort(items.begin(), items.end(), [](TNodAttrib* a, TNodAttrib* b) {
      return CompareTextLocale(AttribLabel(a->Folder(), a->Number()),
                               AttribLabel(b->Folder(), b->Number())) == 2;
    });
  }
  // Without a property the grid is still written, with no box ticked.
  TAttribSet set = property != nullptr ? property->GetSet() : TAttribSet{};
  // Five items to a row, rounded up: 12 items give (12 + 4) / 5 = 3 rows, the last with two items
  // and three empty cells.
  const size_t rows = (items.size() + 4) / 5;
  p.BeginTable(0, 0, -100, "table-layout:fixed;");
  p.Write("<colgroup>");
  for (int i = 0; i < 5; ++i) p.Write("<col width=\"20%\">");
  p.Write("</colgroup>");
  // Paging counts rows, not items. Both numbers are limited before the cast because BeginPaging
  // takes 16 bits, and the page size is at least 1.
  p.BeginPaging(static_cast<uint16_t>(std::min<size_t>(rows, 65535)),
                static_cast<uint16_t>(std::clamp(page_size, 1, 65535)));
  for (size_t r = 0; r < rows; ++r) {
    // NextRowInPage is told no row number, so it must be called once for each row, including the
    // rows it refuses.
    if (!p.NextRowInPage()) continue;
    p.BeginRow(by_id ? 20 : 5, 0);
    for (size_t i = r * 5; i < r * 5 + 5; ++i) {
      if (i >= items.size()) {
        p.Write("<td></td>");
        continue;
      }
      TNodAttrib* item = items[i];
      int n = item->Number();
      if (by_id)
        p.Write(
            "<td style=\"white-space: normal; word-break: break-all; text-overflow: ellipsis; max-width: "
            "20%; "
            "overflow: hidden;\">");
      else
        p.Write("<td>");
      bool class_group = item->IsClassGroup();
      // A class group can be ticked only where the caller allows it; otherwise its box shows the
      // stored state but is disabled.
      bool enabled = editable && (!class_group || allow_class_groups);
      p.WriteCheckBox(MakeControlName(n, 0), AttribLabel(&folder, n),
                      AttribSetHas(set, static_cast<int16_t>(n)), enabled);
      p.Write("</td>");
    }
    p.Write("</tr>");
  }
  p.EndTable();
  p.WritePager();
}

// Applies the posted actions of a set editor. Answers false when the pop-up is to close (back).
bool ApplySetActions(THTMLBuffer& p, const std::vector<TPosted>& actions, TNodPropAttribSet* property,
                     bool popup) {
  const bool allowed = MayWrite(property);
  // The collection starts from the current set, since items on other pages of the grid and
  // disabled boxes are not posted and must keep their state. It is copied before the loop, so a
  // select-all or unselect-all handled below does not reach it.
  TAttribSet collected = property != nullptr ? property->GetSet() : TAttribSet{};
  bool store = false;
  for (const TPosted& a : actions) {
    switch (a.Code) {
      case kAttribButtonUnselectAll:
        if (allowed) property->ClearAll();
        break;
      case kAttribButtonSelectAll:
        if (allowed) property->SelectAll();
        break;
      case kAttribButtonToggleSort:
        ToggleSort(p);
        break;
      case kActionField:
        // Box changes are only gathered here; they reach the property if kActionEnable is among
        // the actions, wherever it stands in the list.
        AttribSetInclude(collected, a.A, StrToBool(a.Value));
        break;
      case kActionEnable:
        store = true;
        break;
      case kActionBack:
        // Leaving here skips the store below, so gathered boxes are dropped. Select-all,
        // unselect-all and sort actions that came earlier in the list have already taken effect.
        if (popup) return false;
        break;
      default:
        break;
    }
  }
  // This runs after the loop, so when one request holds both a select-all and kActionEnable, the
  // collected boxes are what remains stored. The allowed flag also guarantees that property is not
  // null.
  if (store && allowed) property->SetSet(collected);
  return true;
}

uint64_t StandardButtons(std::initializer_list<int> codes) {
  return HeaderButtons(codes);
}

// ---- folder pages

void WriteSetEditorPage(THTMLBuffer& p, TNodAttribFolder& folder) {
  // LINK holds the path that WriteAttribSetRow puts into the pop-up's query. A path that leads to
  // no set property leaves a read-only grid with no box ticked.
  auto* property = dynamic_cast<TNodPropAttribSet*>(p.GetParamNode("LINK", ClassTNodPropAttribSet));
  // Only a property inside the site the request is bound to is shown or edited.
  if (property != nullptr && (p.SiteRoot == nullptr || !IsInside(property, p.SiteRoot))) property = nullptr;
  std::vector<TPosted> actions = ReadPostedActions(p);
  if (!ApplySetActions(p, actions, property, true)) {
    p.WriteSelfClosingPage();
    return;
  }
  std::string title;
  if (!p.GetParam("PROMPT", title, 255) || title.empty()) title = folder.GetLabel();
  p.Clear(true);
  p.AddHeaderSubmitButton(kPicCancel, Text(kTextUnselectAll), kAttribButtonUnselectAll);
  p.AddHeaderSubmitButton(kPicEnable, Text(kTextSelectAll), kAttribButtonSelectAll);
  // The caption names the order the button switches to. It must be chosen after the posted actions
  // have run, because one of them may just have toggled the order.
  p.AddHeaderSubmitButton(kPicRefresh, Text(SortById(p) ? kTextSortByLabel : kTextSortById),
                          kAttribButtonToggleSort);
  p.BeginHeaderForm(title, static_cast<int32_t>(folder.GetIconPos()), &folder, kAttribSetEditorPage,
                    StandardButtons({kActionCancel, kActionEnable}), true);
  // Class groups can be ticked in this editor. A page holds 20 rows, which is 100 items.
  WriteItemsGrid(p, folder, property, true, property != nullptr && MayWrite(property), 20);
}

void WriteItemTablePage(THTMLBuffer& p, TNodAttribFolder& folder, int32_t code) {
  std::vector<TPosted> actions = ReadPostedActions(p);
  // The folder to change follows from the page code, not from the folder the page is served on. It
  // stays null for the other table pages, so add and delete do nothing there.
  TNodAttribFolder* counted = code == kAttribGroupTablePage ? static_cast<TNodAttribFolder*>(GroupFolder())
                              : code == kAttribEquipmentTablePage
                                  ? static_cast<TNodAttribFolder*>(EquipmentFolder())
                                  : nullptr;
  for (const TPosted& a : actions) {
    if (counted == nullptr || !MayWrite(counted)) continue;
    // The count is read again for each action, so two posted adds raise it by two. Writing the
    // folder's value is what creates or frees items, which is why Items is only called further
    // down.
    if (a.Code == kAttribButtonAdd) SetAsLong(*counted, counted->Value() + 1);
    if (a.Code == kAttribButtonDelete) SetAsLong(*counted, counted->Value() - 1);
  }
  p.Clear(true);
  if (code == kAttribGroupTablePage || code == kAttribEquipmentTablePage) {
    p.AddHeaderSubmitButton(kPicAdd, GetText(kTextAdd), kAttribButtonAdd);
    AddHeaderConfirmSubmitButton(p, kPicDelete, GetText(kTextDelete), GetText(kTextDeleteLastQuestion),
                                 kAttribButtonDelete);
  }
  p.BeginHeaderForm(folder.GetLabel(), static_cast<int32_t>(folder.GetIconPos()), &folder, code,
                    StandardButtons({kActionRefresh, kActionCancel, kActionEnable}), true);
  // As many rows as the browser window holds; 20 while the page does not know its height (the height
  // formula alone would give 2 rows then).
  int rows =
      p.ScreenHeight > 0 ? THTMLBuffer::PageSizeFor(static_cast<int32_t>(p.ScreenHeight) - 78, 22) : 20;
  // Without items the page ends after its header, and no paging or table is opened.
  if (folder.FirstChild() == nullptr || Items(folder).empty()) return;
  // Paging must begin before WriteItemsPage, which asks NextRowInPage for each item. Here a row is
  // one item, unlike in the check box grid.
  p.BeginPaging(static_cast<uint16_t>(Items(folder).size()), static_cast<uint16_t>(std::max(rows, 1)));
  // WriteItemsPage opens the table and leaves it open, so that the pager can be its last row
  // before EndTable closes it.
  folder.WriteItemsPage();
  p.WritePagerRow();
  p.EndTable();
}

void WriteOverviewPage(THTMLBuffer& p, TNodAttribFolder& folder) {
  // The returned actions are not needed, but the call is: reading the request applies the posted
  // count fields, which are named by the path of their folder.
  ReadPostedActions(p);
  p.Clear(true);
  p.BeginHeaderForm(Text(kTextAttributes), static_cast<int32_t>(folder.GetIconPos()), &folder,
                    kAttribOverviewPage, StandardButtons({kActionRefresh, kActionCancel, kActionEnable}),
                    true);
  p.BeginTitledSection(kTextParameters, 0);
  // Only groups and equipments get a count editor; the number of classes is fixed at
  // kAttribClassCount.
  if (TNodAttribFolder* g = GroupFolder()) {
    p.BeginLabelRow(Text(kTextGroupCount));
    p.WriteNodeValueEditor(g, true, 4);
    p.EndLabelRow();
  }
  if (TNodAttribFolder* e = EquipmentFolder()) {
    p.BeginLabelRow(Text(kTextEquipmentCount));
    p.WriteNodeValueEditor(e, true, 4);
    p.EndLabelRow();
  }
  p.EndTitledSection();
}

// Tells whether a node went away while it was watched (a posted field may free the item whose page is
// being served, by lowering its folder's count).
struct TGoneWatch {
  bool Gone = false;
  bool Watching = false;
  void Hear(TNod*, int kind) {
    // The flag is raised only while Watching is set, so WritePage decides which stretch of the
    // request counts.
    if (kind == kNodListenerGone && Watching) Gone = true;
  }
};

// ---- item page purpose buttons

// Every node of the class below the top (the top included).
void CollectOfClass(TNod* top, const TNodClass& cls, std::vector<TNod*>& out) {
  if (top == nullptr) return;
  if (top->IsOfClass(cls)) out.push_back(top);
  // The search goes on below a node that matched, so nested nodes of the class are collected too,
  // parents before children.
  for (TNod* c = top->FirstChild(); c != nullptr; c = c->NextSibling()) CollectOfClass(c, cls, out);
}

// Includes or excludes the attribute in the set property with the id of every node of the class.
void IncludeInAll(TNod* top, const TNodClass& cls, int32_t property_id, int n, bool on) {
  // The list is complete before the first write, so the walk through the tree cannot be disturbed
  // by what a write sets off.
  std::vector<TNod*> nodes;
  CollectOfClass(top, cls, nodes);
  for (TNod* node : nodes) {
    auto* property =
        dynamic_cast<TNodPropAttribSet*>(node->ChildByIdOfClass(property_id, ClassTNodPropAttribSet));
    // Write access is tested per property: nodes without the property or without the right are
    // skipped silently and the others are still changed.
    if (property == nullptr || !MayWrite(property)) continue;
    TAttribSet set = property->StoredSet();
    AttribSetInclude(set, n, on);
    property->SetSet(set);
  }
}

void RunPurposeButton(TNodAttrib& item, int32_t b) {
  const int n = item.Number();
  TNod* root = item.Root();
  const TNodClass& user = NodClassById(10);
  const TNodClass& resource = NodClassById(62);
  // The offset from the first button codes two things: half of it picks the property and its
  // parity picks add or remove. Offset 5 gives 5 / 2 = 2, GroupJrnl, and 5 % 2 = 1, remove. This
  // needs the four property ids to be consecutive from kUserGroupView on.
  if (b >= kAttribPurposeAddToUsers && b <= kAttribPurposeLastUsers && item.IsOfClass(ClassTNodAttribGroup)) {
    // Buttons 1, 2 for GroupView, 3, 4 for GroupCmd, 5, 6 for GroupJrnl, 7, 8 for GroupDiff.
    IncludeInAll(root, user, kUserGroupView + (b - kAttribPurposeAddToUsers) / 2, n,
                 (b - kAttribPurposeAddToUsers) % 2 == 0);
  } else if ((b == kAttribPurposeAddToResources || b == kAttribPurposeRemoveFromResources) &&
             item.IsOfClass(ClassTNodAttribGroup)) {
    IncludeInAll(root, resource, kRessGroup, n, b == kAttribPurposeAddToResources);
  } else if ((b == kAttribPurposeAddClass || b == kAttribPurposeRemoveClass) &&
             item.IsOfClass(ClassTNodAttribClass)) {
    std::vector<TNod*> nodes;
    // Classes differ from groups: the search starts at the kProcessRESS node, not at the root, and
    // a resource holds a single class number instead of a set.
    CollectOfClass(ProcessChildOf(item, kProcessRESS), resource, nodes);
    for (TNod* r : nodes) {
      TNod* cls = r->ChildById(kRessClass);
      // An answer equal to the resource itself is refused, otherwise the class number would be
      // written into the resource's own value.
      if (cls == nullptr || cls == r || !MayWrite(cls)) continue;
      // Adding replaces whatever class the resource had. Removing resets to -1 only those
      // resources that hold this very class: taking away class 3 leaves a resource of class 5 as
      // it is.
      if (b == kAttribPurposeAddClass)
        SetAsShort(*cls, static_cast<int16_t>(n));
      else if (GetAsShort(*cls) == n)
        SetAsShort(*cls, -1);
    }
  }
}

void WriteUserButtonsRow(THTMLBuffer& p, uint32_t label, int32_t first) {
  p.BeginLabelRow(Text(label));
  // The captions must follow the order of the property ids that RunPurposeButton derives: view,
  // command, journal, broadcast. The buttons step by two from the first code, at offsets 0, 2, 4
  // and 6, because add and remove codes alternate.
  const uint32_t captions[] = {kTextConsultation, kTextCommand, kTextLog, kTextBroadcast};
  for (int i = 0; i < 4; ++i)
    p.WriteControlSubmitButton(kAttribPurposeControl, first + 2 * i, Text(captions[i]), 0, 100);
  p.EndLabelRow();
}

void WritePurposeRow(THTMLBuffer& p, uint32_t caption, int32_t b) {
  // The button stands alone in a row spanning both columns of the section; its code comes back as
  // B of a control field.
  p.Write("<tr><td colspan=\"2\">");
  p.WriteControlSubmitButton(kAttribPurposeControl, b, Text(caption), 0, 350);
  p.Write("</td></tr>");
}

}  // namespace

// ---- folder

void TNodAttribFolder::WritePage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  // The code of the request picks the page: the set editor, one of the item tables, or the
  // overview for any other code.
  const int32_t code = p->PageCode;
  if (code == kAttribSetEditorPage)
    WriteSetEditorPage(*p, *this);
  else if (code >= kAttribGroupTablePage && code <= kAttribLastTablePage)
    WriteItemTablePage(*p, *this, code);
  else
    WriteOverviewPage(*p, *this);
}

// Classes: number, link to the item, title editor.
void TNodAttribFolder::WriteItemsPage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  static constexpr THTMLBuffer::TColumn kColumns[] = {
      {-1, 2, static_cast<int32_t>(kTextAttribId)}, {-3, 0, 0}, {0, 0, kTextLegend}};
  p->BeginColumnsTable(kColumns, 3, 0, 0, 0, false);
  // Title inputs follow the page's WritePermission, so it is narrowed to users of level 2 or more
  // while the rows are written. It must be restored at the end because the caller goes on writing
  // the same page.
  const bool kept = p->WritePermission;
  p->WritePermission = kept && UserLevelAtLeast(2);
  for (TNodAttrib* item : Items(*this)) {
    // Items outside the current page are skipped before any markup is written; the call also moves
    // the pager on by one row.
    if (!p->NextRowInPage()) continue;
    p->BeginRow(22, 0);
    p->WriteAlignedTextCell(std::to_string(item->Number()), 2, false);
    p->WriteToolLinkCell(item, kPageDefault, "", static_cast<int32_t>(GetIconPos()),
                         static_cast<int32_t>(GetTypeTextPos()), "");
    p->Write("<td>");
    p->WriteNodeTextInput(31, false, item->ChildById(kAttribTitle), "", "", false, "");
    p->Write("</td></tr>");
  }
  p->WritePermission = kept;
}

// Groups and equipments: number, link, title editor (class groups: their label), in service, state.
void TNodAttribFolderGrpEquip::WriteItemsPage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  static constexpr THTMLBuffer::TColumn kColumns[] = {{-1, 2, static_cast<int32_t>(kTextAttribId)},
                                                      {-3, 0, 0},
                                                      {0, 0, kTextLegend},
                                                      {-4, 0, static_cast<int32_t>(kTextAttribEnabled)},
                                                      {-3, 2, 0}};
  p->BeginColumnsTable(kColumns, 5, 0, 0, 0, false);
  // The permission is narrowed for the title inputs as in the class table, but the earlier value
  // is still used below for the in-service box.
  const bool kept = p->WritePermission;
  p->WritePermission = kept && UserLevelAtLeast(2);
  for (TNodAttrib* item : Items(*this)) {
    if (!p->NextRowInPage()) continue;
    // The live state exists only from TNodAttribGrpEquip on; an item of another class gets an
    // empty state cell.
    auto* live = dynamic_cast<TNodAttribGrpEquip*>(item);
    p->BeginRow(22, 0);
    p->WriteAlignedTextCell(AttributeItemDigits(item->Number()), 2, false);
    p->WriteToolLinkCell(item, kPageDefault, "", static_cast<int32_t>(item->GetIconPos()),
                         static_cast<int32_t>(GetTypeTextPos()), "");
    p->Write("<td>");
    // A class group shows its label as plain text here. Its title becomes editable only while the
    // class folder is absent.
    if (item->IsClassGroup() && ClassFolder() != nullptr)
      p->WriteSpanText(item->GetLabel(), false, false);
    else
      p->WriteNodeTextInput(31, false, item->ChildById(kAttribTitle), "", "", false, "");
    p->Write("</td><td>");
    // The box gets the permission as it was before the level 2 test, so the in-service switch can
    // be open to users who may not edit the titles.
    p->WriteNodeCheckBox(kept, item);
    p->Write("</td>");
    p->Write("<td style=\"text-align:center;\">");
    if (live != nullptr)
      p->WriteLibImageTitleText(static_cast<int32_t>(live->StateIcon()),
                                GetText(static_cast<int32_t>(live->GetTypeTextPos())));
    p->Write("</td></tr>");
  }
  p->WritePermission = kept;
}

// ---- item

void TNodAttrib::WritePage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  // Reading the request may free this very item: a posted group count of 20 in place of 25 removes
  // the last five, one of which may be the item shown. The listener must therefore be subscribed
  // before the read and its flag tested before any member is used again.
  TGoneWatch watch;
  const TNodListener ear = TNodListener::Bind<&TGoneWatch::Hear>(&watch);
  Subscribe(ear);
  watch.Watching = true;
  std::vector<TPosted> actions = ReadPostedActions(*p);
  watch.Watching = false;
  if (watch.Gone) {
    // The item is gone: nothing of it may be touched any more.
    p->Clear(true);
    // The return comes before Unsubscribe on purpose, since that would be a call on a node that no
    // longer exists.
    return;
  }
  Unsubscribe(ear);
  // Folder and siblings are looked up after the request was read, so they reflect any change of
  // count it made.
  TNodAttribFolder* folder = Folder();
  std::vector<TNodAttrib*> siblings = folder != nullptr ? Items(*folder) : std::vector<TNodAttrib*>{};
  TNod* show = this;
  for (const TPosted& a : actions) {
    // First, previous, next, last: the header's navigation buttons (posted by the page kit's header, as 1
    // to 4 by older pages).
    int move = 0;
    // Both sets of codes are brought to the kAttribButton values, so the steps below handle one
    // form only.
    if (a.Code >= kAttribButtonFirst && a.Code <= kAttribButtonLast) move = a.Code;
    if (a.Code == kActionFirstPage) move = kAttribButtonFirst;
    if (a.Code == kActionPreviousPage) move = kAttribButtonPrevious;
    if (a.Code == kActionNextPage) move = kAttribButtonNext;
    if (a.Code == kActionLastPage) move = kAttribButtonLast;
    if (move != 0 && !siblings.empty()) {
      // The position is counted from this item for each move, so of two posted moves the last one
      // wins and they do not add up. Previous on the first item and next on the last stay where
      // they are, which leaves show equal to this and the page is written normally.
      auto at = std::find(siblings.begin(), siblings.end(), this);
      size_t i = at == siblings.end() ? 0 : static_cast<size_t>(at - siblings.begin());
      if (move == kAttribButtonFirst) i = 0;
      if (move == kAttribButtonPrevious && i > 0) --i;
      if (move == kAttribButtonNext && i + 1 < siblings.size()) ++i;
      if (move == kAttribButtonLast) i = siblings.size() - 1;
      show = siblings[i];
    } else if (a.Code == kActionBack && folder != nullptr) {
      // The folder's overview replaces this page at once, and actions later in the list are not
      // handled.
      p->RenderNodePage(folder, kAttribOverviewPage);
      return;
    } else if (a.Code == kActionField && a.A == kAttribPurposeControl) {
      // The button acts on the item the request was sent to, even if a navigation action in the
      // same request shows another one.
      RunPurposeButton(*this, a.B);
    }
  }
  // Another item's page is rendered only after the loop, so all posted actions have been applied
  // to this item first.
  if (show != this) {
    p->RenderNodePage(show, kPageDefault);
    return;
  }
  p->Clear(true);
  p->PageCode = kPageDefault;
  const int32_t icon = static_cast<int32_t>(GetIconPos());
  // This has to be set before BeginHeaderForm, which writes the header the buttons belong to.
  p->NavigationButtons = true;
  p->BeginHeaderForm(NodClassLabel(Class()) + " \"" + GetLabel() + "\"", icon, this, kPageDefault,
                     HeaderButtons({kActionRefresh, kActionCancel, kActionEnable, kActionBack}), true);
  p->BeginImageSideLayout(icon);
  p->BeginTitledSection(kTextParameters, 0);
  const bool is_class = IsOfClass(ClassTNodAttribClass);
  // For a class no in-service box is written, as only groups and equipments carry that switch as
  // their own value.
  if (p->WritePermission && !is_class) {
    p->BeginLabelRow(Text(kTextInService));
    p->WriteNodeCheckBox(true, this);
    p->EndLabelRow();
  }
  p->BeginLabelRow(GetText(kTextLegend));
  if (class_group_ && ClassFolder() != nullptr)
    p->WriteSpanText(GetLabel(), false, false);
  else
    p->WriteNodeTextInput(31, false, ChildById(kAttribTitle), "", "", false, "");
  p->EndLabelRow();
  // The parameter section is still open here and each branch closes it itself, after adding its
  // own number row if it has one.
  if (is_class) {
    // A class shows its plain number, such as 3, while a group shows three digits, such as 003.
    p->WriteLabelNoteRow(Text(kTextAttribId), std::to_string(number_));
    p->EndTitledSection();
    p->BeginTitledSection(kTextClassAndResources, 0);
    WritePurposeRow(*p, kTextAddClassToAll, kAttribPurposeAddClass);
    WritePurposeRow(*p, kTextRemoveClassFromAll, kAttribPurposeRemoveClass);
    p->EndTitledSection();
    p->BeginTitledSection(kTextEventsColour, 0);
    p->WriteChildColorRowById(kAttribColorBegin, static_cast<int32_t>(kTextApparition), true, true, 0, true);
    p->WriteChildColorRowById(kAttribColorEnd, static_cast<int32_t>(kTextDisappearance), true, true, 0, true);
    p->WriteChildColorRowById(kAttribColorOneShot, static_cast<int32_t>(kTextPulse), true, true, 0, true);
    p->EndTitledSection();
  } else if (IsOfClass(ClassTNodAttribGroup)) {
    p->WriteLabelNoteRow(Text(kTextAttribId), AttributeItemDigits(number_));
    p->EndTitledSection();
    p->BeginTitledSection(kTextGroupsAndUsers, 0);
    WriteUserButtonsRow(*p, kTextAddGroupToUsers, kAttribPurposeAddToUsers);
    WriteUserButtonsRow(*p, kTextRemoveGroupFromUsers, kAttribPurposeRemoveFromUsers);
    p->EndTitledSection();
    p->BeginTitledSection(kTextGroupsAndResources, 0);
    WritePurposeRow(*p, kTextAddGroupToResources, kAttribPurposeAddToResources);
    WritePurposeRow(*p, kTextRemoveGroupFromResources, kAttribPurposeRemoveFromResources);
    p->EndTitledSection();
  } else {
    // Equipments have no purpose buttons, so only the open section is closed.
    p->EndTitledSection();
  }
  p->EndImageSideLayout();
}

// The menu panel: one tree of the group, equipment and class folders with their items, one of the zones.
std::string TNodAttribFolderSet::GetMenuScript() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return std::string();
  // These are the page codes of the item tables that the folder's WritePage dispatches on, so a
  // click on a branch opens the table of its kind.
  constexpr int32_t kPageGroups = 2, kPageEquipments = 3, kPageClasses = 4;
  struct TBranch {
    TNodAttribFolder* Folder;
    uint32_t Caption;
    int32_t Page;
  };
  const TBranch branches[] = {{GroupFolder(), kTextGroups, kPageGroups},
                              {EquipmentFolder(), kTextEquipments, kPageEquipments},
                              {ClassFolder(), kTextClasses, kPageClasses}};
  // The node the request is for decides which branch is opened and which item is marked.
  TNod* selected = p->GetItemNode(ClassTNod);
  p->BeginSlideGroup(-100, -100, 0);
  p->BeginSlidePanel(kTextAttributes, 0, true, 0, false);
  auto* tree = new THTMLTree(this, nullptr, "Att", false, false, "WMain");
  for (const TBranch& b : branches) {
    // The equipment branch shows only when there are equipments.
    if (b.Folder == nullptr || (b.Page == kPageEquipments && b.Folder->GetCount() == 0)) continue;
    const bool open = selected != nullptr && selected->Parent() == b.Folder;
    TTreeItem* branch = tree->AddItem(nullptr, GetText(b.Caption), NodePageUrl(b.Folder, b.Page),
                                      THTMLTree::ItemImage(b.Folder), false, open, "", 0);
    for (TNod* item = b.Folder->FirstChild(); item != nullptr; item = item->NextSibling()) {
      // Children that are not items of the folder's kind are left out of the menu.
      if (!item->IsOfClass(b.Folder->GetItemClass())) continue;
      // The caption is the name followed by the title if there is one, for example "G012 Stores";
      // without a title the name stands alone.
      std::string caption = item->GetName();
      if (TNod* title = item->ChildById(kAttribTitle); title != nullptr && !GetAsText(*title).empty())
        caption += " " + GetAsText(*title);
      tree->AddItem(branch, caption, NodePageUrl(item, kPageDefault), THTMLTree::ItemImage(item),
                    item == selected, false, "", 0);
    }
  }
  tree->Render();
  if (TNodFolderAttribZone* zones = ZoneFolder()) {
    auto* zone_tree = new THTMLTree(this, nullptr, "AttZ", false, false, "WMain");
    TTreeItem* root = zone_tree->AddItem(nullptr, zones->GetLabel(), NodePageUrl(zones, kPageDefault),
                                         THTMLTree::ItemImage(zones), false, true, "", 0);
    // Only zones directly below the zone folder are listed here, unlike the zone grid, which goes
    // through all levels.
    for (TNod* zone = zones->FirstChild(); zone != nullptr; zone = zone->NextSibling())
      if (dynamic_cast<TNodAttribZone*>(zone) != nullptr)
        zone_tree->AddItem(root, zone->GetLabel().empty() ? zone->GetName() : zone->GetLabel(),
                           NodePageUrl(zone, kPageDefault), THTMLTree::ItemImage(zone), zone == selected,
                           false, "", 0);
    zone_tree->Render();
  }
  p->EndSlidePanel();
  p->EndSlideGroup();
  // The panel has been written straight into the page buffer, so there is no script text left to
  // return.
  return std::string();
}

// ---- pieces for other pages

void WriteAttribSetRow(TNodAttribFolder* folder, TNodPropAttribSet* property, bool editable, TNod* owner,
                       uint32_t title_prefix_id, uint32_t label_id) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || folder == nullptr) return;
  p->BeginLabelRow(label_id != 0 ? Text(label_id) : folder->GetLabel());
  p->Write("<table><tr><td>");
  const int32_t icon = static_cast<int32_t>(folder->GetIconPos());
  // The pop-up link needs a property to point to. Without one, or when not editable, the picture
  // is shown without a link.
  if (editable && property != nullptr) {
    // The rows size the pop-up window: 23 items give (23 + 4) / 5 = 5 rows and 22 * 5 + 50 = 160
    // in height. The limit of 20 is also the page size of the set editor, which gives at most 490.
    int rows = std::clamp((folder->GetCount() + 4) / 5, 0, 20);
    std::string prompt =
        Text(title_prefix_id) + " " + (owner != nullptr ? "\"" + owner->GetLabel() + "\"" : "");
    // WriteSetEditorPage reads both parameters: LINK finds the property to edit and PROMPT becomes
    // the title.
    std::string params = AppendUrlParam("LINK", property->GetPath()) + AppendUrlParam("PROMPT", prompt);
    p->WriteNodePopupLink(folder, kAttribSetEditorPage, params, "", false, false,
                          static_cast<int16_t>(22 * rows + 50), 1000, 0, 0, icon, "");
  } else {
    p->WriteLibImage(icon, "");
  }
  p->Write("</td><td><i>");
  // The joined labels stop once they reach 100 characters, so a large set does not stretch the
  // row.
  p->WriteEscaped(AttribSetToLabels(folder, property != nullptr ? property->GetSet() : TAttribSet{}, 100));
  p->Write("</i></td></tr></table>");
  p->EndLabelRow();
}

void WriteAttribChoiceRow(TNodAttribFolder* folder, TNod* number, TNodPropAttribSet* allowed, bool close_row,
                          bool open_row, uint32_t label_id, bool offer_none, bool editable) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || folder == nullptr || number == nullptr) return;
  const std::string label = label_id != 0 ? Text(label_id) : folder->GetLabel();
  // With open_row false the caller has already started the table row, and the label gets a cell of
  // its own. With close_row false the caller must also end the row, so several choices can share
  // one.
  if (open_row) {
    p->BeginLabelRow(label);
  } else {
    p->Write("<td>");
    p->WriteSpanText(label, true, false);
    p->Write("</td><td>");
  }
  const int32_t value = GetAsLong(*number);
  // Without a property that limits the choice, the set is filled so that every item of the folder
  // is offered.
  TAttribSet allowed_set;
  if (allowed != nullptr)
    allowed_set = allowed->GetSet();
  else
    AttribSetFill(allowed_set);
  if (editable && MayWrite(number)) {
    // The select carries the path of the number node, so the page buffer stores the choice when
    // the form is posted and no further code is needed here.
    p->BeginSelect(0, 0, number->GetPath(), false, "", false);
    if (offer_none) p->AddOption("-1", "---", value < 0, "");
    for (TNodAttrib* item : Items(*folder)) {
      int n = item->Number();
      if (!AttribSetHas(allowed_set, static_cast<int16_t>(n))) continue;
      p->AddOption(std::to_string(n), AttribLabel(folder, n), n == value, "");
    }
    p->EndSelect();
  } else {
    // A negative number means no choice and reads "---", the same text as the option offered for
    // -1.
    p->WriteSpanText(value >= 0 ? AttribLabel(folder, value) : "---", false, true);
  }
  p->Write("</td><td>");
  // A number whose item does not exist, for instance after the count was lowered, gives no link;
  // the folder's picture is shown instead.
  TNod* chosen = value >= 0 ? folder->ItemById(value) : nullptr;
  if (chosen != nullptr)
    p->WriteNodeLink(chosen, kPageDefault, 0, static_cast<int32_t>(chosen->GetIconPos()), "WChoice", "", "");
  else
    p->WriteLibImage(static_cast<int32_t>(folder->GetIconPos()), "");
  p->Write("</td>");
  if (close_row) p->Write("</tr>");
}

void WriteAttribSetEditor(TNodAttribFolder* folder, TNodPropAttribSet* property, std::string_view title,
                          bool allow_class_groups, bool editable, int page_size) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || folder == nullptr) return;
  p->WriteSectionTitleRow(title.empty() ? folder->GetLabel() : std::string(title));
  p->Write("<tr><td colspan=\"100\">");
  // A null property fails MayWrite, so the grid is then read-only. A page that embeds this editor
  // applies its posted boxes with ApplyAttribSetForm, which must run before the page is written.
  WriteItemsGrid(*p, *folder, property, allow_class_groups, editable && MayWrite(property), page_size);
  p->Write("</td></tr>");
}

bool ApplyAttribSetForm(TNod* node, TNodPropAttribSet* property) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || node == nullptr) return false;
  std::vector<TPosted> actions = ReadPostedActions(*p);
  // As this is not a pop-up, kActionBack is ignored and the answer is always true, so it is not
  // looked at.
  ApplySetActions(*p, actions, property, false);
  // The answer tells whether the user may write the property, not whether anything was changed.
  return MayWrite(property);
}

namespace {

// The pairs of check boxes of the items, four to a row under the two pictures, paged when asked.
void WriteUserGroupPairs(THTMLBuffer& page, TNodAttribFolderGroup* folder,
                         const std::vector<TNodAttrib*>& items, const TAttribSet& set_a,
                         const TAttribSet& set_b, int32_t picture_a, int32_t picture_b, bool editable,
                         bool paged) {
  THTMLBuffer* p = &page;
  // Four pairs to a row, rounded up: 10 items give (10 + 3) / 4 = 3 rows.
  const size_t rows = (items.size() + 3) / 4;
  p->BeginTable(0, 0, -100, "");
  p->Write("<tr>");
  // The two pictures head only the columns that hold items, so three items give three headed
  // columns.
  for (size_t i = 0; i < 4 && i < items.size(); ++i) {
    p->Write("<td>");
    p->WriteLibImage(picture_a, "");
    p->WriteLibImage(picture_b, "");
    p->Write("</td>");
  }
  p->Write("</tr>");
  // A page of 20 rows holds 80 groups.
  if (paged) p->BeginPaging(static_cast<uint16_t>(std::min<size_t>(rows, 65535)), 20);
  for (size_t r = 0; r < rows; ++r) {
    if (paged && !p->NextRowInPage()) continue;
    p->Write("<tr>");
    for (size_t i = r * 4; i < r * 4 + 4 && i < items.size(); ++i) {
      const int n = items[i]->Number();
      // Both boxes of a pair get the same name, so only their order tells them apart when posted.
      // The box of set A must be written first, because ApplyUserGroupsForm takes the first value
      // of a number for A and the second for B.
      const std::string name = MakeControlName(n, 0);
      p->Write("<td><nobr>");
      p->WriteCheckBox(name, "", AttribSetHas(set_a, static_cast<int16_t>(n)), editable);
      p->WriteCheckBox(name, AttribLabel(folder, n), AttribSetHas(set_b, static_cast<int16_t>(n)), editable);
      p->Write("</nobr></td>");
    }
    p->Write("</tr>");
  }
  p->EndTable();
  if (paged) p->WritePager();
}

}  // namespace

void WriteUserGroupsEditor(TNodAttribFolderGroup* folder, TNodPropAttribSet* a, TNodPropAttribSet* b,
                           uint32_t text_b, uint32_t text_a, int32_t picture_b, int32_t picture_a) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || folder == nullptr) return;
  const TAttribSet set_a = a != nullptr ? a->GetSet() : TAttribSet{};
  const TAttribSet set_b = b != nullptr ? b->GetSet() : TAttribSet{};
  // The two sets are edited together, so a user who may write only one of them gets a read-only
  // form.
  const bool editable = MayWrite(a) && MayWrite(b);
  p->BeginTable(0, 0, -100, "");
  p->Write("<tr>");
  // Ties each set to its picture, text and two buttons. The parameters name b before a, while the
  // heads and the boxes put a first.
  const struct {
    int32_t Picture;
    uint32_t Text;
    int Select;
    int Unselect;
  } heads[] = {{picture_a, text_a, kAttribButtonGroupsSelectAllA, kAttribButtonGroupsUnselectAllA},
               {picture_b, text_b, kAttribButtonGroupsSelectAllB, kAttribButtonGroupsUnselectAllB}};
  for (const auto& h : heads) {
    p->Write("<td>");
    p->WriteLibImage(h.Picture, "");
    p->WriteSpanText(Text(h.Text), true, false);
    if (editable) {
      p->WriteSubmitButton(h.Select, Text(kTextSelectAll));
      p->WriteSubmitButton(h.Unselect, Text(kTextUnselectAll));
    }
    p->Write("</td>");
  }
  p->Write("</tr></table>");
  // The class groups stand apart, under their own title: select-all and unselect-all keep them as stored.
  std::vector<TNodAttrib*> items, classes;
  for (TNodAttrib* item : Items(*folder)) (item->IsClassGroup() ? classes : items).push_back(item);
  // Only the ordinary groups are paged; the class groups below are written in full on each page.
  WriteUserGroupPairs(*p, folder, items, set_a, set_b, picture_a, picture_b, editable, true);
  if (classes.empty()) return;
  p->BeginTable(0, 0, -100, "");
  p->BeginLabelRow("");
  p->WriteSpanText(Text(kTextClassGroupsApart), true, false);
  p->EndLabelRow();
  p->EndTable();
  WriteUserGroupPairs(*p, folder, classes, set_a, set_b, picture_a, picture_b, editable, false);
}

bool ApplyUserGroupsForm(TNod* node, TNodPropAttribSet* a, TNodPropAttribSet* b) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || node == nullptr) return false;
  // The request is read even when the rights test below fails, so fields named by a node path are
  // still applied under their own rights.
  std::vector<TPosted> actions = ReadPostedActions(*p);
  if (a == nullptr || b == nullptr || !MayWrite(a) || !MayWrite(b)) return false;
  // Working copies for the posted boxes, taken before any button acts; groups on other pages of
  // the list keep their membership through them. The form keeps set B within set A.
  TAttribSet set_a = a->GetSet(), set_b = b->GetSet();
  TAttribSet first_seen;  // the first box of a pair (set A) was read
  bool store = false;
  for (const TPosted& x : actions) {
    switch (x.Code) {
      case kAttribButtonGroupsSelectAllA:
        a->SelectAll();
        break;
      case kAttribButtonGroupsUnselectAllA:
        // Unselecting all of A leaves what B still holds, since B must stay inside A: with A = {1,
        // 2, 5} and B = {2}, A becomes {2}.
        a->SetSet(b->GetSet());
        break;
      case kAttribButtonGroupsSelectAllB:
        // Selecting all of B selects all of A as well, for the same reason. Clearing B needs no
        // change to A.
        a->SelectAll();
        b->SelectAll();
        break;
      case kAttribButtonGroupsUnselectAllB:
        b->ClearAll();
        break;
      case kActionField: {
        const bool on = StrToBool(x.Value);
        // The first value of a number goes to A and marks it; the second goes to B and removes the
        // mark. If group 7 posts off and then on, it leaves A, enters B and is put back into A,
        // because membership of B requires A.
        if (!AttribSetHas(first_seen, static_cast<int16_t>(x.A))) {
          AttribSetInclude(first_seen, x.A, true);
          AttribSetInclude(set_a, x.A, on);
        } else {
          AttribSetInclude(first_seen, x.A, false);
          AttribSetInclude(set_b, x.A, on);
          if (on) AttribSetInclude(set_a, x.A, true);
        }
        break;
      }
      case kActionEnable:
        store = true;
        break;
      default:
        break;
    }
  }
  // The collected boxes are stored only with kActionEnable, and after the loop, so they replace
  // the result of a select or unselect button in the same request.
  if (store) {
    a->SetSet(set_a);
    b->SetSet(set_b);
  }
  // True means that both sets were writable and the actions were handled, even if nothing had to
  // be stored.
  return true;
}
