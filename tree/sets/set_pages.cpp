// The web pages of the sets and of the folder of sets.
//
// Every change a page makes (members added, removed, moved or cleared, searches started or stopped, labels,
// sets created, moved, copied or freed) is checked against the user's write level on the set or folder it
// touches, whatever the page offered; the export is given only to users of level 4 and up.
#include <algorithm>
#include <memory>
#include <string>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "kit/tree.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/persistence.h"
#include "nodes/values.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/attributes/attribute_pages.h"
#include "tree/attributes/attributes.h"
#include "tree/sets/node_sets.h"
#include "tree/sets/set_grids.h"

namespace {

// Texts of the set pages (assets/texts/tree/sets.txt).
enum : int32_t {
  kTextSets = 915629,
  kTextEmptySet = 915603,
  kTextExport = 915601,
  kTextImport = 915602,
  kTextVariableExplorer = 915600,
  kTextItems = 915604,
  kTextObjectSearch = 915606,
  kTextResourceSearch = 915607,
  kTextSetUse = 915608,
  kTextUseIE = 915609,
  kTextUsePPC = 915610,
  kTextUseProcess = 915611,
  kTextObjectFilter = 915612,
  kTextRootObject = 915613,
  kTextObjectType = 915614,
  kTextResourceFilter = 915617,
  kTextRootResource = 915618,
  kTextResourceType = 915619,
  kTextEnabled = 915620,
  kTextRunningAction = 915624,
  kTextId = 915625,
  kTextKind = 915626,
  kTextAddress = 915627,
  kTextValue = 915628,
  kTextDisabled = 915631,
  kTextFile = 915632,
  kTextSetName = 915430,
};

constexpr int32_t kPicSet = 4201;
constexpr int32_t kPicRunning = 24126;
constexpr int kRowsSet = 20;
constexpr int kRowsFolder = 30;
constexpr uint32_t kClassIdOfResources = 62;

bool IsResource(const TNod& node) {
  return node.IsOfClass(NodClassById(kClassIdOfResources));
}

// A grid below the tabs or the header, in a table of one cell so that it takes the height of its rows.
void RenderGridInCell(THTMLBuffer& p, THTMLGrid& grid) {
  grid.Prepare();
  p.Write(
      "<table border=\"0\" width=\"100%\" cellpadding=\"1\" style=\"border-collapse:collapse;\"><tr><td>");
  grid.Render();
  p.Write("</td></tr></table>");
}

// A value text without control characters.
std::string PlainValue(TNod& node) {
  std::string text = GetAsText(node);
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 32; }),
             text.end());
  return text;
}

// The position of a member in the list, zero-padded to the digits of the count.
std::string Position(uint32_t position, uint32_t count) {
  return IntToStrPad(static_cast<int32_t>(position), static_cast<int>(std::to_string(count).size()));
}

void WriteCsvDownload(THTMLBuffer& p, TNodSet& set) {
  TBuffer csv;
  set.ExportCsv(csv);
  p.Clear(true);
  p.Append(csv.Data(), csv.Size());
  p.SetDownload(2, GetText(kTextSetName), true, "csv");
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// The set page

void TNodSet::WritePage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  const bool can_write = UserLevelAtLeast(GetWriteLevel());
  int32_t code = p->PageCode;

  // Members named in the query (a member is removed only by the confirmed POST of its delete cell).
  if (can_write) {
    if (TNod* kill = p->GetParamNode("KILL", ClassTNod); kill != nullptr && RequestMayAct())
      RemoveMember(kill);
    if (TNod* add = p->GetParamNode("NOD", ClassTNod)) AddMember(add);
  }
  p->RemoveParam("KILL");
  p->RemoveParam("NOD");

  // The import form (a sub-window) and the uploaded file.
  if (code == kSetPageImportForm) {
    p->Clear(true);
    p->WriteUploadForm(kTextFile, this, kSetPageImport, kSetButtonImport, 0, kTextImport, 0, true, 0, "");
    return;
  }
  if (code == kSetPageImport) {
    std::string name;
    std::unique_ptr<TBuffer> file = p->ExtractUploadedFile(name, 255);
    if (file != nullptr && can_write && UserLevelAtLeast(4) &&
        StoreAdmits(THard::TStoreUse::kTree, file->Size())) {
      size_t dot = name.rfind('.');
      bool csv = dot != std::string::npos && UpperCase(name.substr(dot + 1)) == "CSV";
      ImportCsv(file->View(), csv, static_cast<int8_t>(p->UserLevel));
    }
    p->Clear(true);
    p->BeginPage("", 0, false, 3);
    p->AddLoadScript("ZEL.H.reload(parent);");
    return;
  }

  // Clear and member moves.
  if (code == kSetPageClear || code == kSetPageMemberUp || code == kSetPageMemberDown) {
    if (can_write && code == kSetPageClear && RequestMayAct()) Clear();
    if (can_write && (code == kSetPageMemberUp || code == kSetPageMemberDown)) {
      if (TNod* item = p->GetItemNode(ClassTNod)) MoveMember(item, code == kSetPageMemberUp ? -1 : 1);
    }
    code = kSetPageMembers;
  }

  // Posted buttons and label inputs.
  if (p->BeginPostedActions()) {
    std::string value;
    int posted = 0;
    while (p->NextPostedAction(value, posted)) {
      switch (posted) {
        case kSetButtonStop:
          if (can_write) StopAction();
          code = kSetPageMembers;
          break;
        case kSetButtonAdd:
        case kSetButtonRemove:
          if (can_write && (code == kSetPageObjectSearch || code == kSetPageResourceSearch))
            WriteAction(posted == kSetButtonAdd ? kSetActionAdd : kSetActionRemove,
                        code == kSetPageResourceSearch);
          break;
        case kActionBack:
          p->RedirectToNode(Parent(), kPageDefault, "");
          return;
        case kSetButtonExport:
          if (UserLevelAtLeast(4)) {
            WriteCsvDownload(*p, *this);
            return;
          }
          break;
        case kActionField: {
          // "C_" + the member's serial number as 4 + 4 digits: that member's label.
          int32_t serial = p->PostedPageCode * 10000 + p->PostedIndex;
          TNod* member = FindBySerial(Root(), serial);
          auto* resource = dynamic_cast<TSetResource*>(member);
          if (resource != nullptr && Contains(member) && IsResource(*member) &&
              UserLevelAtLeast(member->GetWriteLevel()))
            resource->SetResourceLabel(CutText(value, 63));
          break;
        }
        default:
          break;
      }
    }
  }
  if (action_ > kSetActionRefused) {
    code = kSetPageRunning;
  } else if (code == kSetPageRunning) {
    code = kSetPageMembers;
  }
  if (code >= kSetPageParameters && code <= kSetPageResourceSearch && !UserLevelAtLeast(3))
    code = kSetPageMembers;
  p->PageCode = code;

  // Header: "Set" "label" (count), explorer, export and import, delete.
  std::string title = GetText(kTextSetName) + " \"" + GetLabel() + "\"";
  if (!members_.empty()) title += "  (" + std::to_string(members_.size()) + ")";
  // The header's own buttons are collected before the header form, which writes them.
  if (code == kSetPageMembers) {
    p->AddHeaderButton(
        kPicChoices, GetText(kTextVariableExplorer),
        BuildOpenSubWindowScript(NodePageUrl(Root(), kPageDefault), "WExplore", 750, 500, false, false));
    if (UserLevelAtLeast(4)) {
      p->AddHeaderSubmitButton(kPicPrint, GetText(kTextExport), kSetButtonExport);
      p->AddHeaderPopupButton(kPicAdd, kTextImport, "", "WImport", 750, 150, false, this, kSetPageImportForm);
    }
  }
  if (can_write && code != kSetPageRunning)
    p->AddHeaderConfirmButton(kPicDelete, GetText(kTextDelete), GetText(kTextEmptySet) + " ?", "",
                              kSetPageClear, this);
  // A writer's edits are posted with validate (Enter in a field presses it); the running page only shows.
  const uint64_t buttons = can_write && code != kSetPageRunning
                               ? HeaderButtons({kActionEnable, kActionCancel, kActionBack})
                               : HeaderButtons({kActionBack});
  p->BeginHeaderForm(title, kPicSet, this, code, buttons, true);
  if (code == kSetPageRunning) {
    p->RefreshPeriod = 2;
    p->BeginTableRightCol(200, 22);
    p->BeginLabelRow(GetText(kTextRunningAction) + "...");
    p->WriteImageSubmit(kSetButtonStop, kPicRunning, 0, true);
    p->EndLabelRow();
    p->EndTable();
    return;
  }
  p->BeginTabBar();
  p->WriteTabById(kTextItems, this, kSetPageMembers, "", 0);
  if (UserLevelAtLeast(3)) {
    p->WriteTabById(kTextParameters, this, kSetPageParameters, "", 0);
    p->WriteTabById(kTextObjectSearch, this, kSetPageObjectSearch, "", 0);
    p->WriteTabById(kTextResourceSearch, this, kSetPageResourceSearch, "", 0);
  }
  p->EndTabBar();

  switch (code) {
    case kSetPageParameters:
      p->BeginTitledSection(kTextSetName, 0);
      p->WriteChildTextInputRowById(kTextLegend, kSetTitle, 63);
      p->EndTitledSection();
      p->BeginTitledSection(kTextSetUse, 0);
      p->WriteLabelCheckBoxRow(GetText(kTextUseIE), can_write, ChildById(kSetUseIE));
      p->WriteLabelCheckBoxRow(GetText(kTextUsePPC), can_write, ChildById(kSetUsePPC));
      p->WriteLabelCheckBoxRow(GetText(kTextUseProcess), can_write, ChildById(kSetUseProcess));
      p->EndTitledSection();
      break;
    case kSetPageObjectSearch:
    case kSetPageResourceSearch: {
      const bool resources = code == kSetPageResourceSearch;
      p->BeginTitledSection(resources ? kTextResourceFilter : kTextObjectFilter, 0);
      p->WriteChildTextInputRowById(resources ? kTextRootResource : kTextRootObject, kSetFilterRoot, 50);
      p->WriteChildTextInputRowById(resources ? kTextResourceType : kTextObjectType, kSetFilterZODClass, 10);
      p->WriteChildTextInputRowById(kTextLegend, kSetFilterLibelle, 50);
      if (resources) {
        WriteEnabledFilterRow(kTextEnabled, ChildById(kSetFilterRessEnabled));
        WriteAttribSetRow(GroupFolder(), filter_group_, can_write, this, 0, kTextGroups);
        WriteAttribSetRow(ClassFolder(), filter_class_set_, can_write, this, 0, kTextClasses);
        if (EquipmentFolder() != nullptr && EquipmentFolder()->GetCount() > 0)
          WriteAttribSetRow(EquipmentFolder(), filter_equipment_, can_write, this, 0, kTextEquipment);
      }
      p->WriteHrRow();
      p->WriteLabelImageSubmitRow(GetText(kTextAdd), kPicAdd, kTextAdd, kSetButtonAdd);
      p->WriteLabelImageSubmitRow(GetText(kTextDelete), kPicDelete, kTextDelete, kSetButtonRemove);
      p->EndTitledSection();
      break;
    }
    default: {
      auto* grid = new THTMLGridSet(this, kRowsSet, UserLevelAtLeast(3), can_write);  // the page's
      RenderGridInCell(*p, *grid);
      break;
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// The members grid

THTMLGridSet::THTMLGridSet(TNodSet* set, int32_t page_size, bool editor, bool can_write)
    : THTMLGrid(set, nullptr, page_size, true, 0, 0), Editor(editor), CanWrite(can_write) {
  AddColumn(-1, kAlignLeft, GetText(kTextId), false, false, 1);
  AddColumn(-1, kAlignCenter, "", false, false, 2);
  AddColumn(-1, kAlignCenter, "", false, false, 3);
  AddColumn(-10, kAlignLeft, GetText(kTextKind), false, false, 4);
  AddColumn(-25, kAlignLeft, GetText(kTextLegend), false, false, 5);
  AddColumn(-30, kAlignLeft, GetText(kTextAddress), false, false, 6);
  AddColumn(-20, kAlignLeft, GetText(kTextValue), false, false, 7);
  AddColumn(-1, kAlignCenter, "", false, false, 8);
}

void THTMLGridSet::FillItems() {
  auto* set = static_cast<TNodSet*>(Node());
  for (uint32_t i = 1; i <= set->MemberCount(); ++i) AddItem(set->Member(i));
}

void THTMLGridSet::WriteItemCells(TObjQueue* item, int32_t index, bool) {
  auto* set = static_cast<TNodSet*>(Node());
  auto* m = static_cast<TNod*>(item);
  THTMLBuffer& p = *PageBuffer();
  const uint32_t count = set->MemberCount();
  BeginStyledRow();
  p.WriteTextCell(Position(static_cast<uint32_t>(index), count), false);
  if (Editor && CanWrite) {
    std::string param = AppendUrlParamNodeName("ITEM", m);
    p.Write("<td class=\"nobr\">");
    p.WriteNodeLink(set, kSetPageMemberUp, 0, kPicPrevious, "", "", param);
    p.WriteNodeLink(set, kSetPageMemberDown, 0, kPicNext, "", "", param);
    p.Write("</td>");
  } else {
    p.WriteEmptyCell();
  }
  p.Write("<td>");
  if (IsResource(*m) && Editor) {
    p.WriteNodeLink(m, kPageDefault, 0, m->GetInfo().Icon, "WChoice", "", "");
  } else {
    p.WriteLibImage(static_cast<int32_t>(m->GetInfo().Icon), "");
  }
  p.Write("</td>");
  p.WriteTextCell(NodClassLabel(m->Class()), false);
  if (IsResource(*m)) {
    p.Write("<td>");
    p.WriteReadOnlyInput(30, false, !(CanWrite && UserLevelAtLeast(m->GetWriteLevel())), "",
                         MakeControlName(m->Serial() / 10000, m->Serial() % 10000), m->GetLabel());
    p.Write("</td>");
  } else {
    p.WriteTextCell(m->GetLabel(), false);
  }
  p.WriteTextCell(m->GetPath(), false);
  p.WriteTextCell(PlainValue(*m), false);
  if (Editor && CanWrite) {
    p.WriteDeleteItemCell(m, set, kSetPageMembers);
  } else {
    p.WriteEmptyCell();
  }
  p.Write("</tr>");
}

// ---------------------------------------------------------------------------------------------------------
// The grid of the sets

THTMLGridFolderSet::THTMLGridFolderSet(TNodFolderSet* folder, int32_t page_size, bool editor,
                                       std::string_view filter)
    : THTMLGrid(folder, nullptr, page_size, true, 0, 0), Editor(editor), Filter(UpperCase(filter)) {
  if (Editor) {
    AddColumn(-1, kAlignCenter, "", false, false, 1);
    AddColumn(-1, kAlignCenter, "", false, false, 2);
    AddColumn(-40, kAlignLeft, GetText(kTextLegend), false, false, 3);
    AddColumn(-30, kAlignLeft, GetText(kTextLabel), false, false, 4);
    AddColumn(-10, kAlignLeft, GetText(kTextItems), false, false, 5);
    AddColumn(-1, kAlignCenter, "", false, false, 6);
    AddColumn(-1, kAlignCenter, "", false, false, 7);
  } else {
    AddColumn(-1, kAlignCenter, "", false, false, 1);
    AddColumn(-99, kAlignLeft, GetText(kTextLegend), false, false, 2);
  }
}

void THTMLGridFolderSet::FillItems() {
  for (TNod* c = Node()->FirstChild(); c != nullptr; c = c->NextSibling()) {
    auto* s = dynamic_cast<TNodSet*>(c);
    if (s == nullptr || s->PendingFree) continue;
    if (!Filter.empty() && UpperCase(s->GetLabel()).find(Filter) == std::string::npos &&
        UpperCase(s->GetName()).find(Filter) == std::string::npos)
      continue;
    AddItem(s);
  }
}

void THTMLGridFolderSet::WriteItemCells(TObjQueue* item, int32_t, bool) {
  auto* s = static_cast<TNodSet*>(item);
  TNod* folder = Node();
  THTMLBuffer& p = *PageBuffer();
  BeginStyledRow();
  if (Editor) {
    EmitMoveArrowsCell(s, folder, kSetFolderPageMoveUp, kSetFolderPageMoveDown);
    p.WriteToolIconCell(s, kSetPageMembers, "", kPicSet, s->GetLabel());
    p.Write("<td class=\"nobr\">");
    p.WriteNodeLink(s, kSetPageMembers, 0, 0, "", s->GetLabel(), "");
    p.Write("</td>");
    p.WriteTextCell(s->GetName(), false);
    p.WriteTextCell(std::to_string(s->MemberCount()), false);
    WriteConfirmPostCell(p, folder, kSetFolderPageDuplicate, AppendUrlParamNodeName("ITEM", s), kPicAdd,
                         GetText(kTextWouldYouDuplicate),
                         ActionQuestion(kTextWouldYouDuplicate, s->GetLabel()));
    p.WriteDeleteItemCell(s, folder, kSetFolderPageList);
  } else {
    p.WriteToolIconCell(s, kSetPageMembers, "", kPicSet, s->GetLabel());
    p.WriteTextCell(s->GetLabel(), false);
  }
  p.Write("</tr>");
}

// ---------------------------------------------------------------------------------------------------------
// The folder page

void TNodFolderSet::WritePage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  const bool can_write = UserLevelAtLeast(GetWriteLevel());
  int32_t code = p->PageCode;
  if (code >= kSetFolderPageMoveUp && code <= kSetFolderPageDuplicate) {
    auto* set = dynamic_cast<TNodSet*>(p->GetItemNode(ClassTNodSet));
    if (can_write && set != nullptr && set->Parent() == this) {
      int32_t by = std::max(1, p->GetParamInt("UpDown"));
      if (code == kSetFolderPageMoveUp) MoveAmongSiblingsBy(set, kMoveUp, by);
      if (code == kSetFolderPageMoveDown) MoveAmongSiblingsBy(set, kMoveDown, by);
      // Deleting and copying come only from a confirmed POST.
      if (code == kSetFolderPageFree && RequestMayAct()) set->Destroy();
      if (code == kSetFolderPageDuplicate && RequestMayAct()) DuplicateSet(set);
    }
    code = kSetFolderPageList;
  }
  if (can_write) {
    if (TNod* kill = p->GetParamNode("KILL", ClassTNodSet)) {
      if (kill->Parent() == this && UserMayDelete(kill) && RequestMayAct()) kill->Destroy();
    }
  }
  p->RemoveParam("KILL");
  if (p->BeginPostedActions()) {
    std::string value;
    int posted = 0;
    while (p->NextPostedAction(value, posted))
      if (posted == kActionAdd && can_write) CreateSet("", nullptr, false);
  }
  p->PageCode = code;
  // The posted body has been read: the page starts afresh.
  p->Clear(true);
  const bool editor = UserLevelAtLeast(3) && can_write;
  p->BeginHeaderForm(GetText(kTextSets), kPicSet, this, kSetFolderPageList,
                     editor ? HeaderButtons({kActionAdd}) : 0, true);
  std::string filter;
  p->GetParam("FILTER", filter);
  auto* grid = new THTMLGridFolderSet(this, kRowsFolder, editor, filter);  // the page's
  RenderGridInCell(*p, *grid);
}

// ---------------------------------------------------------------------------------------------------------

void WriteEnabledFilterRow(int32_t label_id, TNod* node) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || node == nullptr) return;
  int32_t value = std::clamp(GetAsLong(*node), -1, 1);
  p->BeginLabelRow(GetText(label_id));
  p->BeginSelect(1, 0, node->GetPath(), false, "", !p->WritePermission);
  p->AddOption("-1", "---", value == -1, "");
  p->AddOption("0", GetText(kTextDisabled), value == 0, "");
  p->AddOption("1", GetText(kTextEnabled), value == 1, "");
  p->EndSelect();
  p->EndLabelRow();
}

// ---------------------------------------------------------------------------------------------------------
// The sets in the trees of menu pages

void WriteSetTreeItems(THTMLTree& tree, TTreeItem* parent, const TNod* current, bool all_sets,
                       std::string_view parameter, int32_t page_code, const TNod* target, bool pocket,
                       bool status, int32_t picture) {
  TNodFolderSet* folder = SetFolder();
  if (folder == nullptr || target == nullptr) return;
  const std::string url = NodePageUrl(target, page_code) + "?";
  TTreeItem* sets = nullptr;
  for (TNod* c = folder->FirstChild(); c != nullptr; c = c->NextSibling()) {
    auto* s = dynamic_cast<TNodSet*>(c);
    if (s == nullptr || s->PendingFree) continue;
    if (!all_sets && !((status && s->UseIE()) || (pocket && s->UsePPC()))) continue;
    if (sets == nullptr)
      sets = tree.AddItem(parent, GetText(kTextSets), url + AppendUrlParam(parameter, "") + "ZODClass=0&",
                          picture, false, true, "", 0);
    tree.AddItem(sets, s->GetLabel(), url + AppendUrlParam(parameter, GetUrlPath(s)), picture, s == current,
                 false, s->GetPath(), 0);
  }
}
