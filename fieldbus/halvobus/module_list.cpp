/*
 * Shows the module sites of a bus master as a page and carries out the changes an operator asks
 * for there. A button post reaches HandleHlbModuleListPost, which redirects to a form mode;
 * running that form calls one of the four Hlb functions, which return 0 or the text id of an
 * error. Success leads back to the list, while an error reopens the form with the message and the
 * typed texts in the query. Moves and deletions come as query parameters instead and are applied
 * by WriteHlbModuleList before it draws. Sites are looked up by ZID, except for deletion, which
 * goes by node name.
 */
#include "fieldbus/halvobus/module_list.h"

#include <string>

#include "fieldbus/halvobus/catalogue.h"
#include "fieldbus/halvobus/folder.h"
#include "fieldbus/halvobus/network.h"
#include "fieldbus/halvobus/site.h"
#include "fieldbus/halvobus/texts.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/grid.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/paths.h"
#include "nodes/persistence.h"
#include "nodes/values.h"

namespace {

constexpr int32_t kModuleListPageSize = 100;
constexpr int32_t kPicModuleUp = kPicSortAscending;
constexpr int32_t kPicModuleDown = kPicSortDescending;
constexpr int32_t kPicModuleErrors = 4438;
// The posted filter of the trace monitor, and the query parameters of the list.
constexpr int kHlbFieldFilter = 29;
// Carries the text id of a failed action from the post, across the redirect, to the form that
// shows it.
constexpr char kParamMessage[] = "HLBMSG";
constexpr size_t kZidFieldChars = 20;

std::string DescriptorHex(const halvobus::TDescriptor& d) {
  std::string text;
  for (uint8_t b : d) text += ByteToHex(b);
  return text;
}

// Kinds 30 and 31 form one family and 52 to 54 another, so 30 with 31 is true and 31 with 52 is
// false. HlbReplaceModule converts between kinds only inside a family.
bool SameFamily(int a, int b) {
  return ((a == 30 || a == 31) && (b == 30 || b == 31)) || (a >= 52 && a <= 54 && b >= 52 && b <= 54);
}

// Reads typed ZIDs as well as those the list's own arrow links carry, which are written by
// ZidText.
uint32_t ZidOfText(std::string_view text) {
  return static_cast<uint32_t>(TextToId(Trim(text)));
}

// The grid of the module sites of the master's folder, in child (polling) order.
class THMLGridHalvobus : public THTMLGrid {
 public:
  // Ten columns are declared here, and WriteItemCells has to write ten cells in the same order.
  // The five titled columns take consecutive text ids from kTextHlbColumnId; the wider one, c ==
  // 2, is the module title.
  THMLGridHalvobus(TNodNetHlBMaster& net, bool editable)
      : THTMLGrid(&net, nullptr, kModuleListPageSize, true, 0, 0), net_(net), editable_(editable) {
    AddColumn(-1, kAlignCenter, "", false, false, 1);
    AddColumn(-1, kAlignCenter, "", false, false, 2);
    for (int32_t c = 0; c < 5; ++c)
      AddColumn(c == 2 ? -25 : -12, kAlignLeft, GetText(kTextHlbColumnId + static_cast<uint32_t>(c)), false,
                false, 3 + c);
    AddColumn(-12, kAlignLeft, GetText(kTextHlbStatistics), false, false, 8);
    AddColumn(-1, kAlignCenter, "", false, false, 9);
    AddColumn(-1, kAlignCenter, "", false, false, 10);
  }
  void FillItems() override {
    // Children of the folder that are not sites are left out. WriteItemCells relies on this, since
    // it casts each item without a check.
    if (TNodRessHalvoBusFolder* folder = net_.Folder())
      for (TNod* c = folder->FirstChild(); c != nullptr; c = c->NextSibling())
        if (dynamic_cast<TNodRessHalvoBusSite*>(c) != nullptr) AddItem(c);
  }
  void WriteItemCells(TObjQueue* item, int32_t, bool) override {
    auto* site = static_cast<TNodRessHalvoBusSite*>(static_cast<TNod*>(item));
    THTMLBuffer& p = *PageBuffer();
    const std::string zid = halvobus::ZidText(site->Zid());
    BeginStyledRow();
    p.Write("<td><NoBR>");
    // Without edit rights the cell is still written, only empty, so the columns stay aligned.
    if (editable_) {
      p.WriteNodeLink(&net_, kHlbModeList, 0, kPicModuleUp, "", "", AppendUrlParam("UP", zid));
      p.WriteNodeLink(&net_, kHlbModeList, 0, kPicModuleDown, "", "", AppendUrlParam("DW", zid));
    }
    p.Write("</NoBR></td><td>");
    p.WriteNodeLink(site, kPageDefault, 0, static_cast<int32_t>(site->GetCurrentPicture()), "", "", "");
    p.Write("</td>");
    EmitTextCell(zid);
    EmitTextCell(halvobus::KindDisplayName(site->Kind()));
    EmitTextCell(GetChildText(*site, kRessTitle));
    EmitTextCell(site->GetName());
    EmitTextCell(IntToStr(site->SecondsSinceExchange()) + "s");
    const halvobus::THalvoBusStats& s = site->Stats();
    EmitTextCell("Tx:" + IntToZeroFilled(s.TxFrames, 8) + " Rx:" + IntToZeroFilled(s.RxFrames, 8));
    p.Write("<td>");
    p.WriteNodePopupLink(
        site, kHlbSiteStatistics, "", "", false, true, 350, 320, 0,
        static_cast<int32_t>(kTextHlbSeeStatistics),
        site->HasErrors() ? kPicModuleErrors : static_cast<int32_t>(site->GetCurrentPicture()),
        "Info_" + site->GetName());
    p.Write("</td>");
    // A site already marked for deletion stays in the list until it is freed; it shows a note in
    // place of the delete link.
    if (site->PendingFree) {
      EmitTextCellById(static_cast<int32_t>(kTextHlbMarkedDeleted));
    } else if (editable_) {
      WriteConfirmPostCell(p, &net_, kHlbModeDelete, AppendUrlParam("KILL", site->GetName()), kPicDelete,
                           GetText(kTextDelete),
                           GetText(kTextDelete) + ": " + GetChildText(*site, kRessTitle));
    } else {
      p.WriteEmptyCell();
    }
    p.Write("</tr>");
  }

 private:
  TNodNetHlBMaster& net_;
  bool editable_;
};

// The query's actions on the list: a site marked for deletion, a site moved up or down.
void ApplyListQuery(THTMLBuffer& p, TNodRessHalvoBusFolder& folder) {
  // Runs before the page is drawn, so the list already shows the result. KILL counts only in
  // delete mode, and the page code is then set back to the list so that the normal list page is
  // drawn.
  std::string value;
  if (p.PageCode == kHlbModeDelete && p.GetParam("KILL", value, 19)) {
    if (auto* site = dynamic_cast<TNodRessHalvoBusSite*>(folder.FindChildByName(value)))
      site->FreeLater(true);
    p.PageCode = kHlbModeList;
  }
  for (const char* name : {"UP", "DW"}) {
    if (!p.GetParam(name, value, kZidFieldChars)) continue;
    TNodRessHalvoBusSite* site = folder.FindSite(ZidOfText(value));
    if (site == nullptr) continue;
    // At either end of the sites the neighbour is null or some other child; the cast below then
    // fails and the site stays where it is.
    TNod* other = name[0] == 'U' ? site->PrevSibling() : site->NextSibling();
    // Sites move among sites only; the folder's own properties stay where they are.
    if (dynamic_cast<TNodRessHalvoBusSite*>(other) != nullptr)
      MoveAmongSiblings(site, name[0] == 'U' ? kMoveUp : kMoveDown);
    p.RemoveParam(name);
  }
}

// Writes either the six action buttons, in list and delete mode, or the two-field form of the
// chosen action with its cancel and run buttons.
void WriteToolbar(THTMLBuffer& p, TNodNetHlBMaster& net, int32_t mode, uint32_t message) {
  if (mode == kHlbModeList || mode == kHlbModeDelete) {
    p.Write("<tr><td colspan=2>");
    p.BeginButtonBar();
    // The order must follow the six consecutive texts from kTextHlbCopy on, because the label is
    // picked by index. The change-id form also counts on it when it takes kTextHlbCopy + 3 as its
    // label.
    const int buttons[] = {kHlbListCopy,     kHlbListReplace, kHlbListAdd,
                           kHlbListChangeId, kHlbListFind,    kHlbListClearStatistics};
    for (int i = 0; i < 6; ++i)
      p.WriteSubmitButton(buttons[i], GetText(kTextHlbCopy + static_cast<uint32_t>(i)));
    p.EndButtonBar();
    p.Write("</td></tr>");
    return;
  }
  std::string first, second;
  // A and B bring back what was typed before a failed run, so the operator can correct it.
  p.GetParam("A", first, kZidFieldChars);
  p.GetParam("B", second, kZidFieldChars);
  uint32_t first_label = kTextHlbCopyFrom, second_label = kTextHlbCopyTo;
  if (mode == kHlbModeReplace) first_label = kTextHlbReplaceId, second_label = kTextHlbPerId;
  if (mode == kHlbModeChangeId) first_label = kTextHlbCopy + 3, second_label = kTextHlbPerId;
  if (mode == kHlbModeAdd) first_label = kTextHlbFormId;
  p.WriteLabelControlInputRow(static_cast<int32_t>(first_label), mode, kHlbFieldFirstId, first, true,
                              kZidFieldChars);
  // When adding, the second field is a choice of module kind and not a ZID, so B holds a kind
  // number.
  if (mode == kHlbModeAdd) {
    p.BeginLabelRow(GetText(kTextHlbFormKind));
    halvobus::WriteKindChoice(p, StrToInt(second), MakeControlName(mode, kHlbFieldSecondId), false);
    p.EndLabelRow();
  } else {
    p.WriteLabelControlInputRow(static_cast<int32_t>(second_label), mode, kHlbFieldSecondId, second, true,
                                kZidFieldChars);
  }
  p.BeginLabelRow(message != 0 ? " ### " + GetText(message) : std::string());
  p.BeginButtonBar();
  p.WriteSubmitButton(kHlbListCancel, GetText(kTextCancel));
  p.WriteSubmitButton(kHlbListRun, GetText(kTextEnable));
  p.EndButtonBar();
  p.EndLabelRow();
  (void)net;
}

}  // namespace

// Puts a duplicate of A in the place of B: the copy gets B's name and ZID, and A itself is
// unchanged. Both sites must exist and differ, otherwise nothing is touched.
uint32_t HlbCopyModule(TNodRessHalvoBusFolder& folder, uint32_t zid_a, uint32_t zid_b) {
  TNodRessHalvoBusSite* a = folder.FindSite(zid_a);
  TNodRessHalvoBusSite* b = folder.FindSite(zid_b);
  if (a == nullptr || b == nullptr || a == b) return kTextHlbIdError;
  const std::string name = CutText(b->GetName(), 19);
  // B lives on until it is freed, so it has to give up its name before the copy can take it.
  // Cutting to 14 characters leaves room for the five of "_Kill" within the limit of 19.
  b->Rename(CutText(name, 14) + "_Kill");
  b->FreeLater(true);
  auto* copy = dynamic_cast<TNodRessHalvoBusSite*>(Duplicate(a, name));
  if (copy == nullptr) return kTextHlbIdError;
  copy->SetZid(zid_b);
  return 0;
}

// Moves A onto B's ZID and drops B, so A's node with its settings now serves the module that B
// stood for. Unlike HlbCopyModule it makes no new node, and A's former ZID is left without a site.
uint32_t HlbReplaceModule(TNodRessHalvoBusFolder& folder, uint32_t zid_a, uint32_t zid_b) {
  TNodRessHalvoBusSite* a = folder.FindSite(zid_a);
  TNodRessHalvoBusSite* b = folder.FindSite(zid_b);
  if (a == nullptr || b == nullptr || a == b) return kTextHlbIdError;
  // Within a family A first takes over B's type byte, written as descriptor text through the
  // site's format property. With A of kind 30 and B of kind 31, A is asked to become a 31.
  if (a->Kind() != b->Kind() && SameFamily(a->Kind(), b->Kind())) {
    halvobus::TDescriptor d = a->Descriptor();
    d[halvobus::kDescType] = b->Descriptor()[halvobus::kDescType];
    SetChildText(*a, kHlbSiteFormat, DescriptorHex(d));
  }
  // Kind is read afresh, so this stops both unrelated kinds and a conversion that A did not
  // accept. B is marked for deletion only after this point.
  if (a->Kind() != b->Kind()) return kTextHlbDifferentKind;
  b->FreeLater(true);
  a->SetZid(zid_b);
  a->ModuleReplaced();
  return 0;
}

uint32_t HlbAddModule(TNodRessHalvoBusFolder& folder, uint32_t zid, int kind) {
  // The ZID is checked before the kind, so when both are wrong the operator is told about the ZID.
  if (zid == 0) return kTextHlbIdError;
  if (folder.FindSite(zid) != nullptr) return kTextHlbExistingId;
  if (kind < 0 || kind >= halvobus::kKindCount) return kTextHlbKindError;
  // The unknown kind (row 0) gets no site.
  if (folder.AddOrUpdateSite(halvobus::DescriptorFromKind(kind, zid)) == nullptr) return kTextHlbKindError;
  return 0;
}

uint32_t HlbChangeModuleId(TNodRessHalvoBusFolder& folder, uint32_t zid_a, uint32_t zid_b) {
  TNodRessHalvoBusSite* a = folder.FindSite(zid_a);
  // One message covers an unknown A, a zero ZID and a ZID in use. A's own ZID counts as in use, so
  // changing it to itself is refused too.
  if (a == nullptr || zid_b == 0 || folder.FindSite(zid_b) != nullptr) return kTextHlbExistingId;
  a->SetZid(zid_b);
  return 0;
}

void WriteHlbModuleList(TNodNetHlBMaster& net) {
  THTMLBuffer* page = CurrentPageBuffer;
  TNodRessHalvoBusFolder* folder = net.Folder();
  if (page == nullptr || folder == nullptr) return;
  THTMLBuffer& p = *page;
  // The installer acts on the modules of a built-in bus too: the writer's level decides.
  const bool editable = p.WritePermission;
  // Must come before the mode is read, because a deletion switches PageCode back to the list.
  if (editable) ApplyListQuery(p, *folder);
  const int32_t mode = p.PageCode;
  std::string message_text;
  const uint32_t message =
      p.GetParam(kParamMessage, message_text, 8) ? static_cast<uint32_t>(StrToInt(message_text)) : 0;
  // The page keeps itself current, but not while a form is being filled in.
  if (mode != kHlbModeCopy && mode != kHlbModeReplace && mode != kHlbModeAdd && mode != kHlbModeChangeId)
    p.RefreshPeriod = 30;
  // Only list mode opens an extra table row around toolbar and grid; the same flag closes it at
  // the end.
  const bool inside = mode == kHlbModeList;
  if (inside) {
    // The filter belongs to the trace monitor, so its field appears only while the monitor is
    // switched on. A filter of 0 is shown as an empty field.
    if (GetChildBoolean(net, kNetMonitor))
      p.WriteLabelControlInputRow(kTextHlbFilter, kHlbModeList, kHlbFieldFilter,
                                  net.FilterZid() != 0 ? halvobus::ZidText(net.FilterZid()) : std::string(),
                                  editable, 16);
    p.WriteLabelNoteRowById(kTextHlbQuantity, IntToStr(folder->CountOk()) + "/" + IntToStr(folder->Count()));
    p.WriteSubtitleRowById(kTextHlbExpensionSection);
    p.Write("<tr><td colspan=2>");
  }
  p.Write("<table width=100%>");
  if (editable) WriteToolbar(p, net, mode, message);
  p.Write("</table>");
  auto* grid = new THMLGridHalvobus(net, editable);  // owned by the page
  grid->ShowTitleBar = false;
  grid->FitHeight = false;
  grid->Prepare();
  grid->Render();
  if (inside) p.Write("</td></tr>");
}

// Returns true when the post ended in a redirect and false otherwise, also for actions that were
// carried out in place, such as clearing statistics or starting a scan. Without write permission
// nothing is done.
bool HandleHlbModuleListPost(TNodNetHlBMaster& net, int action) {
  THTMLBuffer* page = CurrentPageBuffer;
  TNodRessHalvoBusFolder* folder = net.Folder();
  if (page == nullptr || folder == nullptr || !page->WritePermission) return false;
  THTMLBuffer& p = *page;
  auto go = [&](int32_t mode, std::string_view parameters) {
    p.RedirectToNode(&net, mode, parameters);
    return true;
  };
  switch (action) {
    case kHlbListCopy:
      return go(kHlbModeCopy, "");
    case kHlbListReplace:
      return go(kHlbModeReplace, "");
    case kHlbListAdd:
      return go(kHlbModeAdd, "");
    case kHlbListChangeId:
      return go(kHlbModeChangeId, "");
    case kHlbListCancel:
      return go(kHlbModeList, "");
    case kHlbListClearStatistics:
      // The master and each site keep separate records, so both levels are cleared.
      net.ClearStatistics();
      for (TNod* c = folder->FirstChild(); c != nullptr; c = c->NextSibling())
        if (auto* site = dynamic_cast<TNodRessHalvoBusSite*>(c)) site->ResetStatistics();
      return false;
    case kHlbListFind:
      net.RestartScan();
      return false;
    case kActionField: {
      std::string text;
      if (p.PostedIndex == kHlbFieldFilter &&
          p.FindPostedControl(p.PostedPageCode, kHlbFieldFilter, text, 20))
        net.SetFilterZid(Trim(text).empty() ? 0 : ZidOfText(text));
      return false;
    }
    case kHlbListRun: {
      const int32_t mode = p.PageCode;  // the form posts to its own mode
      std::string first, second;
      p.FindPostedControl(mode, kHlbFieldFirstId, first, kZidFieldChars);
      p.FindPostedControl(mode, kHlbFieldSecondId, second, kZidFieldChars);
      const uint32_t a = ZidOfText(first);
      uint32_t message = 0;
      switch (mode) {
        case kHlbModeCopy:
          message = HlbCopyModule(*folder, a, ZidOfText(second));
          break;
        case kHlbModeReplace:
          message = HlbReplaceModule(*folder, a, ZidOfText(second));
          break;
        case kHlbModeAdd: {
          const std::string kind = Trim(second);
          // An empty choice becomes -1, which HlbAddModule rejects as a kind error.
          message = HlbAddModule(*folder, a, kind.empty() ? -1 : StrToInt(kind));
          break;
        }
        case kHlbModeChangeId:
          message = HlbChangeModuleId(*folder, a, ZidOfText(second));
          break;
        default:
          return false;
      }
      if (message == 0) return go(kHlbModeList, "");
      // The same form opens again with the error's text id and both entries, which WriteToolbar
      // puts back into the fields.
      return go(mode, AppendUrlParamInt(kParamMessage, static_cast<int32_t>(message)) +
                          AppendUrlParam("A", Trim(first)) + AppendUrlParam("B", Trim(second)));
    }
    default:
      return false;
  }
}
