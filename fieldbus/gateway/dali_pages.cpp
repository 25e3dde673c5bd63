// The DALI pages: the module's "Réseau DALI" tab and its windows (ballast list 1041, ballast editing 1042,
// sector editing 1043, wink 1044, rebuild 1045), the sector's tabs, and the two grids they show.
#include <algorithm>
#include <string>
#include <vector>

#include "fieldbus/gateway/dali.h"
#include "fieldbus/gateway/dali_texts.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/resource_store.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/grid.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/points/regulation_selectors.h"
#include "resources/resource_pages.h"

namespace {

// Pictures of the library: the wink cells and the header buttons.
constexpr int32_t kPicWinkNone = 304;
constexpr int32_t kPicWinkStart = 307;
constexpr int32_t kPicWinkStop = 308;
constexpr int32_t kPicDaliButton = 4525;
// ApplyEditPosts can leave two ballasts with the same typed address, and this palette entry
// colours the cells that IsAddressDuplicated reports.
constexpr int kPaletteDuplicate = 6;
constexpr int32_t kTabRows = 9;
constexpr int32_t kWindowRows = 32;
constexpr int32_t kSectorRows = 16;
constexpr uint16_t kSearchRefreshSeconds = 2;

// The ids tie each AddColumn call to CompareItems. The two grids use separate ranges, 1 to 7 for
// ballasts and 11 to 15 for sectors.
enum : int32_t {
  kColLegend = 1,
  kColAddress = 2,
  kColSector = 3,
  kColPhysMin = 4,
  kColStatus = 5,
  kColWink = 6,
  kColDelete = 7,
  kColEnabled = 11,
  kColSync = 12,
  kColTitle = 13,
  kColSectorStatus = 14,
  kColSectorDelete = 15,
};

// The name of a ballast's address field: "C_" and its serial number on 8 digits.
std::string AddressFieldName(const TNod& ballast) {
  // WriteAddressCell gives the input this name and ApplyEditPosts looks the posted value up under
  // it, so both must go through this function. Serial 42 gives "C_00000042".
  return "C_" + IntToStrPad(ballast.Serial(), 8);
}

// A ballast without a sector yields an empty text, both in its cell and as its sort key.
std::string SectorLabel(const TNodBallastDali& b) {
  const TNodRessSecteurDali* s = b.SectorTarget();
  return s != nullptr ? s->GetLabel() : std::string();
}

// Rows of ballasts for four places: the module's tab and list window (all ballasts, read-only),
// the editing window (all, editable) and a sector's tab (its own ballasts, read-only). The
// constructor adds the columns and WriteItemCells writes the cells, so the two must agree in order
// and number for both values of editable_.
class THTMLGridDaliBallastList : public THTMLGrid {
 public:
  THTMLGridDaliBallastList(TNodRessKEDADali& module, TNodRessSecteurDali* sector, bool editable, int32_t rows)
      : THTMLGrid(&module, nullptr, rows, false, kColLegend, 0),
        module_(module),
        sector_(sector),
        editable_(editable) {
    GroupFilterEnabled = false;
    AddColumn(-20, kAlignLeft, GetText(kTextDaliLegend), true, false, kColLegend);
    AddColumn(-10, kAlignCenter, GetText(kTextDaliAddress), true, false, kColAddress);
    AddColumn(-10, kAlignLeft, GetText(kTextDaliSector), true, false, kColSector);
    AddColumn(-10, kAlignRight, GetText(kTextDaliPhysicalMin), false, false, kColPhysMin);
    AddColumn(0, kAlignLeft, GetText(kTextDaliStatus), false, false, kColStatus);
    // Read-only grids stop at five columns. WriteItemCells tests the same flag before it writes
    // the wink and delete cells.
    if (!editable_) return;
    AddColumn(-5, kAlignCenter, GetText(kTextDaliWink), false, false, kColWink);
    AddColumn(-1, kAlignCenter, "", false, false, kColDelete);
  }

  void FillItems() override {
    for (TNodBallastDali* b : module_.Ballasts()) {
      // A null sector_ means no filter. Otherwise only ballasts linked to that sector are listed,
      // so unassigned ones are left out.
      if (sector_ != nullptr && b->SectorTarget() != sector_) continue;
      // ApplyEditPosts ignores the posted address of a ballast whose flag is set. Listing the
      // ballast clears the flag, so a later post counts again.
      b->Exchanged = false;
      AddItem(b);
    }
  }

  // Only the legend, address and sector columns are added with their first flag true, and only
  // they have a case here. Addresses compare as numbers, so 9 comes before 10 and a ballast
  // without address (255) comes after address 63.
  int CompareItems(TObjQueue* a, TObjQueue* b, int32_t column_id) override {
    auto* x = static_cast<TNodBallastDali*>(a);
    auto* y = static_cast<TNodBallastDali*>(b);
    switch (column_id) {
      case kColLegend:
        return CompareTextLocale(x->GetLabel(), y->GetLabel());
      case kColAddress:
        return CompareInt(x->Address(), y->Address());
      case kColSector:
        return CompareTextLocale(SectorLabel(*x), SectorLabel(*y));
      default:
        return 0;
    }
  }

  void WriteItemCells(TObjQueue* item, int32_t, bool) override {
    // The cast holds because FillItems adds nothing but ballasts.
    auto* b = static_cast<TNodBallastDali*>(item);
    THTMLBuffer& p = *PageBuffer();
    BeginStyledRow();
    if (editable_) {
      p.Write("<td>");
      p.WriteNodeTextInput(40, false, b->ChildById(kBallLibelle), "", "", false, "");
      p.Write("</td>");
    } else {
      p.WriteTextCell(b->GetLabel(), true);
    }
    WriteAddressCell(p, *b);
    WriteSectorCell(p, *b);
    p.WriteAlignedTextCell(IntToStr(b->PhysicalMinimum()) + " %", kAlignRight, true);
    p.WriteTextCell(b->StatusText(), true);
    if (editable_) {
      WriteWinkCell(p, *b);
      // A winking ballast gets an empty cell instead of the delete link. The cell is still written
      // so that the row keeps its seven columns.
      if (b->Winks())
        p.WriteEmptyCell();
      else
        p.WriteDeleteNodeCell(b);
    }
    p.Write("</tr>");
  }

 private:
  void WriteAddressCell(THTMLBuffer& p, TNodBallastDali& b) {
    // No address is stored as 255 but edited as "-1", the text ApplyEditPosts turns back into
    // kNoAddress. The read-only grid leaves the cell empty instead.
    const std::string text = b.Address() == dali::kNoAddress ? std::string("-1") : IntToStr(b.Address());
    p.Write("<td style=\"text-align:center;");
    if (module_.IsAddressDuplicated(b)) {
      p.Write("background-color:");
      p.Write(PaletteColor(kPaletteDuplicate));
      p.Write(";");
    }
    p.Write("\">");
    if (editable_)
      p.WriteReadOnlyInput(6, false, false, "", AddressFieldName(b), text);
    else
      p.WriteEscaped(b.Address() == dali::kNoAddress ? std::string() : text);
    p.Write("</td>");
  }

  // The sector can be chosen only in the editable grid, while the ballast is not winking and its
  // link node exists. In the other cases the label is written as plain text.
  void WriteSectorCell(THTMLBuffer& p, TNodBallastDali& b) {
    TNod* link = b.ChildById(kBallSector);
    if (!editable_ || b.Winks() || link == nullptr) {
      p.WriteTextCell(SectorLabel(b), true);
      return;
    }
    p.Write("<td>");
    // The select is named by the path of the link node and each option's value is a sector's path.
    // The empty value stands for no sector and is preselected when the ballast has none.
    p.BeginSelect(1, 0, link->GetPath(), false, "", false);
    p.AddOption("", "---", b.SectorTarget() == nullptr, "");
    for (TNodRessSecteurDali* s : module_.Sectors())
      p.AddOption(s->GetPath(), s->GetLabel(), b.SectorTarget() == s, "");
    p.EndSelect();
    p.Write("</td>");
  }

  // A wink cell: the picture of the library, linked to page 1044 for the ballast when it may wink or stop.
  void WriteWinkPicture(THTMLBuffer& p, TNodBallastDali* link, int32_t picture, uint32_t title) {
    p.Write("<td style=\"text-align:center;\">");
    if (link != nullptr) {
      p.Write("<a href=\"");
      // The URL addresses the module, since its HandlePageAction serves the wink page. The ballast
      // travels in the ITEM parameter and is read back there with GetItemNode.
      p.WriteEscaped(p.NodeUrlWithParams(&module_, kDaliPageWink, AppendUrlParam("ITEM", GetUrlPath(link))));
      p.Write("\">");
    }
    p.Write("<img src=\"");
    p.WriteEscaped(LibraryPictureUrl(picture));
    p.Write("\" border=\"0\"");
    if (title != 0) {
      p.Write(" title=\"");
      p.WriteEscaped(GetText(title));
      p.Write("\"");
    }
    p.Write(">");
    if (link != nullptr) p.Write("</a>");
    p.Write("</td>");
  }

  void WriteWinkCell(THTMLBuffer& p, TNodBallastDali& b) {
    // While some ballast of the module winks, only the winking one carries a link, to stop it. The
    // others show the neutral picture, so no second wink can be started from the grid.
    if (module_.SomeBallastWinks()) {
      if (b.Winks())
        WriteWinkPicture(p, &b, kPicWinkStop, kTextDaliStopWink);
      else
        WriteWinkPicture(p, nullptr, kPicWinkNone, 0);
      return;
    }
    const TNodRessSecteurDali* s = b.SectorTarget();
    // Starting is offered only to a ballast that has an address, is switched on by its value, is
    // connected and belongs to a sector in service. One failed condition gives the picture without
    // a link.
    if (b.Address() != dali::kNoAddress && b.Value() && b.Connected() && s != nullptr && s->InService())
      WriteWinkPicture(p, &b, kPicWinkStart, kTextDaliStartWink);
    else
      WriteWinkPicture(p, nullptr, kPicWinkNone, 0);
  }

  TNodRessKEDADali& module_;
  TNodRessSecteurDali* sector_;
  bool editable_;
};

// One row per sector of the module, with its on/off value, title, state and delete link. The
// synchronous column exists only with enough sectors, and sync_column_ keeps the header and the
// rows in step about it.
class THTMLGridDaliEditSector : public THTMLGrid {
 public:
  explicit THTMLGridDaliEditSector(TNodRessKEDADali& module)
      : THTMLGrid(&module, nullptr, kSectorRows, true, 0, 0), module_(module) {
    GroupFilterEnabled = false;
    // Fixed once, before the columns are added, and reused for each row. The editing window builds
    // the grid after the posted actions, so a sector just added is already counted. The sector's
    // parameter tab uses the same threshold for its check box.
    sync_column_ = module.Sectors().size() > kDaliNoGroup;
    AddColumn(-5, kAlignCenter, GetText(kTextDaliEnabled), false, false, kColEnabled);
    if (sync_column_) AddColumn(-5, kAlignCenter, GetText(kTextDaliSynchronous), false, false, kColSync);
    AddColumn(-20, kAlignLeft, GetText(kTextDaliLegend), false, false, kColTitle);
    AddColumn(0, kAlignLeft, GetText(kTextDaliStatus), false, false, kColSectorStatus);
    AddColumn(-1, kAlignCenter, "", false, false, kColSectorDelete);
  }

  void FillItems() override {
    for (TNodRessSecteurDali* s : module_.Sectors()) AddItem(s);
  }

  void WriteItemCells(TObjQueue* item, int32_t, bool) override {
    auto* s = static_cast<TNodRessSecteurDali*>(item);
    THTMLBuffer& p = *PageBuffer();
    BeginStyledRow();
    // The enabled cell edits the sector node's own value, whereas the synchronous and title cells
    // edit child nodes.
    p.WriteNodeValueCell(s, true, 0);
    if (sync_column_) p.WriteNodeValueCell(s->ChildById(kSectSyncSector), true, 0);
    p.Write("<td>");
    p.WriteNodeTextInput(40, false, s->ChildById(kRessTitle), "", "", false, "");
    p.Write("</td>");
    p.WriteTextCell(s->GetStateText(), true);
    p.WriteDeleteNodeCell(s);
    p.Write("</tr>");
  }

 private:
  TNodRessKEDADali& module_;
  bool sync_column_ = false;
};

// Whether the request may change the module from its DALI windows: an installer with write permission.
bool MayEdit(const THTMLBuffer& page, const TNodRess& node) {
  // The same test guards the posted edits, the wink, the rebuild and the header buttons of the
  // editing window, so the buttons shown match what will be accepted.
  return page.UserLevel >= 3 && page.WritePermission && node.PageMayInstall(page);
}

}  // namespace

// =========================================================================================================
// The module

void TNodRessKEDADali::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessKEDA::AddPageTabs(page, service);
}

void TNodRessKEDADali::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRessKEDA::WriteTabToolbar(page, service);
  if (service != kDaliTabNetwork) return;
  // Up to 16 ballasts open a window 470 high, and from the 17th on it is 910.
  const int16_t height = Ballasts().size() > 16 ? 910 : 470;
  page.AddHeaderPopupButton(kPicDaliButton, kTextDaliBiggerWindow, "", "DaliListBallast", 800, height, true,
                            this, kDaliPageList);
  // Only the user level is tested here. Write permission and PageMayInstall are tested by MayEdit
  // once the window handles its request.
  if (page.UserLevel >= 3)
    page.AddHeaderPopupButton(kPicDaliButton, kTextDaliEdit, "", "DaliEditBallast", 1200, height, true, this,
                              kDaliPageEditBallasts);
}

void TNodRessKEDADali::WritePageBody(THTMLBuffer& page, int32_t service) {
  if (service != kDaliTabNetwork) {
    TNodRessKEDA::WritePageBody(page, service);
    return;
  }
  // No sector filter and no editing. Prepare comes before Render, as for the other grids here.
  auto* grid = new THTMLGridDaliBallastList(*this, nullptr, false, kTabRows);  // owned by the page
  grid->Prepare();
  grid->Render();
}

// Serves the windows by page code and passes unknown codes to the base class. A true result means
// the request was handled, including when the action itself was refused.
bool TNodRessKEDADali::HandlePageAction(THTMLBuffer& page, int32_t service) {
  switch (service) {
    case kDaliPageList:
      WriteListPage(page);
      return true;
    case kDaliPageEditBallasts:
    case kDaliPageEditSectors:
      // Posts are applied before the page is written, so the lists, tab counts and buttons already
      // show their effect.
      ApplyEditPosts(page, service);
      WriteEditPage(page, service);
      return true;
    case kDaliPageWink:
      // The ballast is named by the request, so its type and its module are both checked before it
      // is toggled. A ballast of another module changes nothing.
      if (MayEdit(page, *this))
        if (auto* b = dynamic_cast<TNodBallastDali*>(page.GetItemNode(ClassTNodBallastDali));
            b != nullptr && b->Module() == this)
          b->ToggleWink();
      // The redirect follows whether or not the wink was toggled. Reloading the resulting page
      // therefore asks for the editing window and does not toggle again.
      page.RedirectToNode(this, kDaliPageEditBallasts, "");
      return true;
    case kDaliPageRebuild:
      // Readdressing every ballast goes only by the confirmed POST of an installer.
      if (MayEdit(page, *this) && RequestMayAct() && !SomeBallastWinks()) StartRebuild();
      page.RedirectToNode(this, kDaliPageEditBallasts, "");
      return true;
    default:
      return TNodRessKEDA::HandlePageAction(page, service);
  }
}

// Applies no posts and passes 0 as the button mask, so the window only displays. It shows 32 rows
// per page where the tab shows 9.
void TNodRessKEDADali::WriteListPage(THTMLBuffer& page) {
  auto* grid = new THTMLGridDaliBallastList(*this, nullptr, false, kWindowRows);  // owned by the page
  page.Clear(true);
  page.MarkGridPresent();
  grid->Prepare();
  page.BeginHeaderForm(GetText(kTextDaliNetworkTab), static_cast<int32_t>(GetIconPos()), this, kDaliPageList,
                       0, true);
  grid->Render();
}

// Applies a POST in two passes, first the button actions and then, for the ballast window only,
// the typed addresses. Requests by another method or without the right to edit leave the module as
// it is.
void TNodRessKEDADali::ApplyEditPosts(THTMLBuffer& page, int32_t code) {
  if (!MayEdit(page, *this) || page.RequestMethod != kHttpPost) return;
  std::string value;
  int action = 0;
  page.BeginPostedActions();
  while (page.NextPostedAction(value, action)) {
    // The sector window knows a single action. Skipping the rest keeps a post to that page from
    // starting or stopping a search.
    if (code == kDaliPageEditSectors) {
      if (action == kDaliActionAddSector) AddSector();
      continue;
    }
    // This action can only stop, unlike the search action below, which toggles. The stop button
    // shown during a rebuild posts this one, so a click that arrives after the rebuild has ended
    // does not start a new search.
    if (action == kDaliActionEndSearch) StopSearch();
    // One action serves both the start and the stop button, and search_running_ decides which is
    // meant. A start is ignored while a ballast winks.
    if (action == kDaliActionSearch) {
      if (search_running_)
        StopSearch();
      else if (!SomeBallastWinks())
        StartSearch();
    }
    // The new ballast starts without an address, which can then be typed in its row.
    if (action == kDaliActionAddBallast) AddBallast(dali::kNoAddress);
  }
  if (code != kDaliPageEditBallasts) return;
  for (TNodBallastDali* b : Ballasts()) {
    // A ballast without a posted field, such as one that was not on the displayed rows, keeps its
    // address.
    if (!page.FindPostedField(AddressFieldName(*b), value, 16)) continue;
    const std::string typed = Trim(value);
    if (typed.empty() || b->Exchanged) continue;
    // Tested before IsDigits, which would reject the minus sign.
    if (typed == "-1") {
      TakeAddress(*b, dali::kNoAddress);
      continue;
    }
    // Two digits at most keep the conversion far from overflow. "63" is taken, "64" passes here
    // but fails the range test below, and "007" is dropped for its length. Rejected text leaves
    // the address unchanged without a message.
    if (!IsDigits(typed) || typed.size() > 2) continue;
    const int32_t v = StrToInt(typed);
    if (v >= 0 && v < dali::kShortAddresses) TakeAddress(*b, static_cast<uint8_t>(v));
  }
}

// Writes the ballast or the sector window. Both share the header form and the two tabs, and differ
// in the grid and in the header buttons.
void TNodRessKEDADali::WriteEditPage(THTMLBuffer& page, int32_t code) {
  const bool ballasts = code == kDaliPageEditBallasts;
  THTMLGrid* grid =
      ballasts ? static_cast<THTMLGrid*>(new THTMLGridDaliBallastList(*this, nullptr, true, kWindowRows))
               : static_cast<THTMLGrid*>(new THTMLGridDaliEditSector(*this));  // owned by the page
  page.Clear(true);
  page.MarkGridPresent();
  grid->Prepare();
  const bool edit = MayEdit(page, *this);
  if (ballasts && edit) {
    if (search_running_) {
      // The page reloads itself every 2 seconds while a search runs, so that newly found ballasts
      // appear. Without a search the period is not set here.
      page.RefreshPeriod = kSearchRefreshSeconds;
      page.AddHeaderSubmitButton(kPicDaliButton,
                                 GetText(rebuild_ ? kTextDaliStopRebuild : kTextDaliStopSearch),
                                 rebuild_ ? kDaliActionEndSearch : kDaliActionSearch);
    } else if (Present() && !SomeBallastWinks()) {
      // The rebuild goes to its own page code through a confirmation, while the search is a plain
      // submit handled by ApplyEditPosts. Both are offered only when the module is present, no
      // search runs and no ballast winks.
      page.AddHeaderConfirmButton(kPicDaliButton, GetText(kTextDaliRebuild),
                                  GetText(kTextDaliRebuildWarning) + " !", "", kDaliPageRebuild, this);
      page.AddHeaderSubmitButton(kPicDaliButton, GetText(kTextDaliSearch), kDaliActionSearch);
    }
    // Independent of the search state, so a ballast can also be added while a search runs. The
    // button disappears at kDaliMaxBallasts.
    if (Ballasts().size() < static_cast<size_t>(kDaliMaxBallasts))
      page.AddHeaderSubmitButton(kPicAdd, GetText(kTextDaliAddBallast), kDaliActionAddBallast);
  }
  if (!ballasts && edit && Sectors().size() < static_cast<size_t>(kDaliMaxSectors))
    page.AddHeaderSubmitButton(kPicAdd, GetText(kTextDaliAddSector), kDaliActionAddSector);
  // The edits of the window go by its validate button (or Enter in a field).
  const uint64_t buttons = edit ? (uint64_t{1} << kActionEnable) | (uint64_t{1} << kActionCancel) : 0;
  // The header buttons have all been added by now. Passing the window's own code brings its posts
  // back to the same window, where ApplyEditPosts tells ballasts from sectors by it.
  page.BeginHeaderForm(GetText(kTextDaliNetworkTab), static_cast<int32_t>(GetIconPos()), this, code, buttons,
                       true);
  page.BeginTabBar();
  page.WriteTab(GetText(kTextDaliBallasts) + " (" + IntToStr(static_cast<int32_t>(Ballasts().size())) + ")",
                this, kDaliPageEditBallasts, "", 0);
  page.WriteTab(GetText(kTextDaliSectors) + " (" + IntToStr(static_cast<int32_t>(Sectors().size())) + ")",
                this, kDaliPageEditSectors, "", 0);
  page.EndTabBar();
  grid->Render();
}

// =========================================================================================================
// The sector

bool TNodRessSecteurDali::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                         std::string_view value) {
  // The send button of the state page only marks the set point as pending, so nothing is sent
  // within the request itself. Every other field, and this one on another page, goes to the base
  // class.
  if (service == kRessServiceState && THTMLBuffer::PostedActionCode(name) == kSectActionSend) {
    MarkPending(kDaliPendSetPoint);
    return true;
  }
  return TNodRess::ApplyFormField(page, service, name, value);
}

void TNodRessSecteurDali::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  // Hiding the tab does not replace the level test in WritePageBody, which also covers a direct
  // request for the page.
  if (page.UserLevel >= 3) page.WriteTabById(kTextDaliParameters, this, kSectTabParameters, "", 0);
}

// Writes the body of one tab with this sector as the page's current node, and puts the former node
// back at the end. Calls such as WriteChildRowById receive a child id but no node, so they depend
// on it. The cases must leave with break, as a return would skip the restoring.
void TNodRessSecteurDali::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  const bool editable = page.WritePermission && IsPageEditable(page);
  switch (service) {
    case kRessServiceState:
      page.BeginTableRightColWide();
      page.WriteLabelNoteRowById(kTextDaliStatusColon, GetStatusText());
      page.WriteHrRow();
      // A sector without the mode child gets no selector, and the rest of the table is still
      // written.
      if (TNod* mode = ChildById(kSectManual))
        WriteAutoForcedSelector(page, *mode, ChildById(kSectManualVal), "%", editable);
      page.BeginLabelRow(GetText(kTextDaliSendSetPoint));
      // The post of this button comes back to ApplyFormField under the same service. Without the
      // right to edit, the row keeps its label but has no button.
      if (editable) page.WriteSubmitButton(kSectActionSend, GetText(kTextDaliSend));
      page.EndLabelRow();
      page.EndTable();
      break;
    case kSectTabBallasts:
      // The list comes from the module and is filtered to this sector. A sector without a module
      // shows an empty tab.
      if (TNodRessKEDADali* m = Module()) {
        auto* grid = new THTMLGridDaliBallastList(*m, this, false, kTabRows);  // owned by the page
        grid->Prepare();
        grid->Render();
      }
      break;
    case kSectTabParameters:
      if (page.UserLevel < 3) break;
      page.BeginTableRightColWide();
      page.BeginLabelRow(GetText(kTextDaliMinLevel));
      page.WriteNodeValueEditor(ChildById(kSectMinLevel), editable, 4);
      page.WriteSpanText(" " + GetText(kTextDaliMaximum) + " ", false, false);
      page.WriteNodeValueEditor(ChildById(kSectMaxLevel), editable, 4);
      page.EndLabelRow();
      page.BeginLabelRow(GetText(kTextDaliFadeTime));
      if (TNod* fade = ChildById(kSectFadeTime)) {
        page.BeginSelect(1, 0, fade->GetPath(), false, "", !editable);
        // The fade value is also the offset of its text, so the six texts must have consecutive
        // ids from kTextDaliFade0. Value 3 shows text kTextDaliFade0 + 3.
        for (int i = 0; i <= 5; ++i)
          page.AddOption(IntToStr(i), GetText(kTextDaliFade0 + static_cast<uint32_t>(i)), fade_time_ == i,
                         "");
        page.EndSelect();
      }
      page.EndLabelRow();
      page.WriteChildRowById(kTextDaliPowerOnLevel, kSectPwOnLevel);
      page.WriteChildRowById(kTextDaliFailureLevel, kSectDefLevel);
      page.BeginLabelRow(GetText(kTextDaliSyncSector));
      {
        TNodRessKEDADali* m = Module();
        // With too few sectors the box is still drawn but cannot be changed. A missing module
        // counts the same way.
        const bool choosable = m != nullptr && m->Sectors().size() > kDaliNoGroup;
        page.WriteNodeCheckBox(editable && choosable, ChildById(kSectSyncSector));
      }
      page.EndLabelRow();
      page.EndTable();
      break;
    default:
      TNodRess::WritePageBody(page, service);
      break;
  }
  page.CurrentNode = saved;
}
