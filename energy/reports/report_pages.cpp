// The pages of the report: the Status tab (the newest table of a chosen kind), the Archives tab (the tables
// of a chosen kind, the archive grid), and for installers the Table, Columns, Parameters and Presentation
// tabs.
#include <string>

#include "energy/reports/report.h"
#include "energy/reports/report_texts.h"
#include "energy/reports/summary_tables.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kit/emit.h"
#include "kit/grid.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/small_screen.h"
#include "nodes/values.h"
#include "resources/points/regulation_selectors.h"
#include "resources/resource_pages.h"

namespace {

// The selectors of the Status and Archives tabs post as controls (1, 1) and (2, 1).
constexpr int32_t kBilanStateControl = 1;
constexpr int32_t kBilanArchivesControl = 2;
// Width in pixels of each kind's column in the head row of the Parameters table.
constexpr int16_t kBilanKindColumnWidth = 100;
constexpr const char* kBilanWindowFeatures =
    "width=950,height=600,resizable=yes,toolbar=no,scrollbars=yes,top=150,left=50";

// The script that opens a table's page in the "TGrid" window and brings it to the front.
std::string OpenTableScript(THTMLBuffer& page, const TNod& table) {
  // The address sits inside a script string in single quotes, hence the script escaping here;
  // callers still have to escape the whole script once more for the onclick attribute. Since the
  // window name is fixed, opening a second table reuses the same window. A browser that blocks the
  // popup returns null, so focus is called only on a real window.
  return "var w=window.open('" +
         Escape(page.NodeUrlWithParams(&table, kBilanPageTable, ""), kEscapeScriptQuotes) + "','TGrid','" +
         kBilanWindowFeatures + "');if(w)w.focus();";
}

void WriteOption(THTMLBuffer& page, int value, std::string_view caption, bool selected) {
  page.AddOption(IntToStr(value), caption, selected, "");
}

// A choice list "value=caption|..." of texts first..first+count-1 for the values from, the current one
// marked.
std::string TextChoices(uint32_t first, int count, int from, int current) {
  std::string choices;
  for (int i = 0; i < count; ++i) {
    if (i != 0) choices += '|';
    // The '#' goes in front of the current value. Values 0 to 2 with current 1 give
    // "0=...|#1=...|2=...". A current value outside the range leaves the list without a mark.
    if (from + i == current) choices += '#';
    choices += IntToStr(from + i) + "=" + GetText(static_cast<int32_t>(first) + i);
  }
  return choices;
}

}  // namespace

// ======== the archive grid

class THTMLGridBilanFolder : public THTMLGrid {
 public:
  THTMLGridBilanFolder(TNod* target, TNod& folder, int32_t rows_per_page)
      : THTMLGrid(target, nullptr, rows_per_page, false, 2, 0), folder_(folder) {
    THTMLBuffer* page = PageBuffer();
    // Without a page buffer the user counts as no installer and the delete column is left out.
    installer_ = page != nullptr && page->UserLevel >= 3;
    AddColumn(0, kAlignCenter, "", false, false, 1);
    AddColumn(0, kAlignLeft, GetText(kTextBilanDate), true, false, 2);
    AddColumn(0, kAlignCenter, GetText(kTextBilanView), false, false, 3);
    AddColumn(0, kAlignLeft, GetText(kTextBilanName), false, false, 4);
    // WriteItemCells tests the same installer_ flag before it writes the fifth cell. Both tests
    // must agree, or the rows would have a different number of cells than the head.
    if (installer_) AddColumn(0, kAlignCenter, GetText(kTextBilanDelete), false, false, 5);
  }
  int CompareItems(TObjQueue* a, TObjQueue* b, int32_t column_id) override {
    (void)column_id;
    // The comparison uses the display names whichever column is asked for. In names of the form
    // D20240115~txt the year comes first, then month and day, so text order among them is also
    // date order.
    return CompareTextLocale(static_cast<TNod*>(a)->GetDisplayName(),
                             static_cast<TNod*>(b)->GetDisplayName());
  }
  void FillItems() override {
    // Children of other classes are skipped. WriteItemCells casts each item to TNodBilan without a
    // check and relies on this filter.
    for (TNod* c = folder_.FirstChild(); c != nullptr; c = c->NextSibling())
      if (c->IsOfClass(ClassTNodBilan)) AddItem(c);
  }
  void WriteItemCells(TObjQueue* item, int32_t index, bool flag) override {
    (void)index;
    (void)flag;
    auto* table = static_cast<TNodBilan*>(item);
    THTMLBuffer& p = *PageBuffer();
    BeginStyledRow();
    p.Write("<td>");
    p.WriteLibImageTitleText(static_cast<int32_t>(table->GetInfo().Icon),
                             GetText(static_cast<int32_t>(table->GetInfo().NameText)));
    p.Write("</td>");
    p.WriteTextCell(TNodRessBilan::KindDateText(table->Kind(), table->Date()), false);
    p.Write("<td>");
    p.BeginLibImage(kPicBilanView);
    p.Write(" title=\"");
    p.WriteEscaped(GetText(kTextBilanSeeSummary));
    p.Write("\" style=\"cursor:pointer;\" onclick=\"");
    // Two layers of escaping are needed: OpenTableScript quotes the address for the script string,
    // and this call quotes the finished script for the double-quoted attribute around it.
    EscapeOnto(p, OpenTableScript(p, *table), kEscapeHtmlAttribute);
    p.Write("\"></td>");
    p.WriteTextCell(table->GetDisplayName(), false);
    if (installer_) p.WriteDeleteNodeCell(table);
    p.Write("</tr>");
  }

 private:
  TNod& folder_;
  bool installer_ = false;
};

// ======== tabs and posted fields

void TNodRessBilan::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  // Levels below 3 get just the base tabs. WritePageBody tests the level again, so a missing tab
  // is not the only thing that keeps these four pages back.
  if (page.UserLevel < 3) return;
  page.WriteTabById(kTextBilanTableTab, this, kBilanServiceTable, "", 0);
  page.WriteTabById(kTextBilanColumnsTab, this, kBilanServiceColumns, "", 0);
  page.WriteTabById(kTextBilanParamsTab, this, kBilanServiceParams, "", 0);
  page.WriteTabById(kTextBilanLookTab, this, kBilanServiceLook, "", 0);
}

bool TNodRessBilan::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                   std::string_view value) {
  if (TNodRess::ApplyFormField(page, service, name, value)) return true;
  // The selectors are named MakeControlName(control, 1), so the posted index must be 1 and the
  // page code tells which selector was used. Choosing the second kind on the Status tab arrives as
  // control 1 with value 2 and goes through SetChildValue into kBilanState.
  if (page.PostedIndex != 1) return false;
  TZODValue v;
  ValueFromSmall(v, static_cast<int8_t>(StrToInt(value)));
  if (service == kBilanServiceState && page.PostedPageCode == kBilanStateControl)
    SetChildValue(kBilanState, v);
  if (service == kBilanServiceArchives && page.PostedPageCode == kBilanArchivesControl)
    SetChildValue(kBilanArchives, v);
  return false;
}

void TNodRessBilan::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNodRess::WritePageBody(page, service);
  switch (service) {
    case kBilanServiceState:
      WriteStateTab(page);
      return;
    case kBilanServiceArchives:
      WriteArchivesTab(page);
      return;
    default:
      break;
  }
  // The Status and Archives tabs have returned by now; the four setup tabs below need level 3.
  if (page.UserLevel < 3) return;
  if (service == kBilanServiceParams) WriteParamsTab(page);
  if (service == kBilanServiceTable) WriteTableTab(page);
  if (service == kBilanServiceColumns) WriteColumnsTab(page);
  if (service == kBilanServiceLook) WriteLookTab(page);
}

// ======== Status and Archives

void TNodRessBilan::WriteStateTab(THTMLBuffer& page) {
  page.BeginTableRightColWide();
  page.WriteLabelNoteRow(GetText(kTextBilanStateLabel), GetStatusText());
  // With no kind on there is nothing to choose. The table must still be closed before leaving,
  // because the rows are already open in the page.
  if (!AnyKindOn()) {
    page.EndTable();
    return;
  }
  page.BeginLabelRow("");
  page.BeginSelect(0, 0, MakeControlName(kBilanStateControl, 1), true, "", false);
  // Option values are the kind plus one, which leaves 0 free for "no choice".
  WriteOption(page, 0, "---", state_ == 0);
  for (int k = 0; k < kSummaryKindCount; ++k) {
    // A kind that is on but has no table yet gets no option, since its title is built from the
    // date of its newest table.
    TNodBilan* table = kinds_[k].Enabled ? NewestTable(k) : nullptr;
    if (table != nullptr) WriteOption(page, k + 1, KindTitle(k, table->Date()), state_ == k + 1);
  }
  page.EndSelect();
  page.EndLabelRow();
  page.EndTable();
  // Undoes the shift of the option values: state_ 3 means kind 2, and 0 becomes -1, which shows no
  // table. state_ must stay within 0 to kSummaryKindCount, because it indexes kinds_ directly. The
  // enabled flag is tested again since the chosen kind may have been switched off after it was
  // selected.
  const int kind = state_ - 1;
  TNodBilan* table = kind >= 0 && kinds_[kind].Enabled ? NewestTable(kind) : nullptr;
  if (table == nullptr) return;
  page.Write("<div class=\"nobr\" style=\"width:200px;cursor:pointer;padding:4px;\" onclick=\"");
  EscapeOnto(page, OpenTableScript(page, *table), kEscapeHtmlAttribute);
  page.Write("\">");
  page.WriteLibImage(kPicBilanView, "");
  page.Write("&nbsp;");
  page.WriteEscaped(GetText(kTextBilanBiggerWindow));
  page.Write("</div><table style=\"width:100%\"><tr><td>");
  table->WriteGrid(this, 11, true);
  page.Write("</td></tr></table>");
}

void TNodRessBilan::WriteArchivesTab(THTMLBuffer& page) {
  page.BeginTableRightColWide();
  page.BeginLabelRow("");
  page.BeginSelect(0, 0, MakeControlName(kBilanArchivesControl, 1), true, "", false);
  WriteOption(page, 0, "---", archives_ == 0);
  for (int k = 0; k < kSummaryKindCount; ++k) {
    // Unlike the Status tab, a kind is listed here as soon as its folder exists, even when the
    // folder holds no table yet.
    TNodFolderWithLibelle* folder = kinds_[k].Enabled ? Folder(k) : nullptr;
    if (folder != nullptr) WriteOption(page, k + 1, folder->GetLabel(), archives_ == k + 1);
  }
  page.EndSelect();
  page.EndLabelRow();
  page.EndTable();
  // Same shift as on the Status tab: 0 means no choice and gives -1, so the grid is left out.
  // archives_ has to stay within 0 to kSummaryKindCount as well.
  const int kind = archives_ - 1;
  TNodFolderWithLibelle* folder = kind >= 0 && kinds_[kind].Enabled ? Folder(kind) : nullptr;
  if (folder == nullptr) return;
  auto* grid = new THTMLGridBilanFolder(this, *folder, 8);
  // The caption and the row style are set on the grid before Prepare and Render run, which then
  // work with eight rows per page.
  grid->ExtraText = folder->GetLabel();
  grid->SmallRows = true;
  grid->Prepare();
  grid->Render();
}

// ======== Parameters

void TNodRessBilan::WriteEventSelector(THTMLBuffer& page, int kind) {
  TNod* node = ChildById(kBilanEventDay + kind);
  if (node == nullptr) return;
  // A stored event above the last known one is shown as 0, so the list still has a marked entry.
  const int current = kinds_[kind].Event <= kBilanEventDiffused ? kinds_[kind].Event : 0;
  page.WriteNodeChoiceSelect(TextChoices(kTextBilanEventNo, 3, 0, current), 0, node);
}

void TNodRessBilan::WriteParamsTab(THTMLBuffer& page) {
  const bool editable = PageMayInstall(page);
  const bool any_on = AnyKindOn();
  bool any_event = false;
  // Only kinds that are on count. A kind that was switched off keeps its event setting, but that
  // alone does not bring up the attachment row.
  for (const TKind& k : kinds_)
    any_event = any_event || (k.Enabled && (k.Event == kBilanEventPlain || k.Event == kBilanEventDiffused));
  page.Write("<table class=\"WParam\"><tr><td></td>");
  for (int k = 0; k < kSummaryKindCount; ++k) {
    page.Write("<td style=\"width:" + IntToStr(kBilanKindColumnWidth) + "px;text-align:center;\"><b>");
    page.WriteEscaped(GetText(kTextBilanHeadDay + static_cast<uint32_t>(k)));
    page.Write("</b></td>");
  }
  page.Write("</tr>");
  // Writes one table row with a cell for every kind. The cell is opened and closed here even when
  // the callback writes nothing, which keeps the columns lined up for kinds that are off.
  const auto row = [&](uint32_t label, auto&& cell) {
    page.Write("<tr><td class=\"nobr\">");
    page.WriteEscaped(GetText(static_cast<int32_t>(label)));
    page.Write("</td>");
    for (int k = 0; k < kSummaryKindCount; ++k) {
      page.Write("<td style=\"text-align:center;\">");
      cell(k);
      page.Write("</td>");
    }
    page.Write("</tr>");
  };
  // The one row that offers a control for kinds that are off too, because this is where they are
  // switched on. The rows after it appear step by step: maximum and event once a kind is on,
  // attachment once such a kind also has an event.
  row(kTextBilanCreation, [&](int k) { page.WriteNodeCheckBox(editable, ChildById(kBilanEnableDay + k)); });
  if (any_on) {
    row(kTextBilanMaxTables, [&](int k) {
      // MaxIdOf steps by two because each maximum is followed by the last-row time of its kind:
      // kind 2 has its maximum at 44 + 4 = 48.
      if (kinds_[k].Enabled) page.WriteNodeTextInput(5, false, ChildById(MaxIdOf(k)), "", "", !editable, "");
    });
    row(kTextBilanClosingEvent, [&](int k) {
      if (kinds_[k].Enabled) WriteEventSelector(page, k);
    });
  }
  if (any_event) {
    row(kTextBilanAttach, [&](int k) {
      const TKind& kk = kinds_[k];
      if (kk.Enabled && (kk.Event == kBilanEventPlain || kk.Event == kBilanEventDiffused))
        WriteExportFormatSelector(page, *ChildById(kBilanJoinDay + k), editable);
    });
  }
  page.Write("</table>");
  // The start settings below apply to kinds that are on, so without one the page ends here.
  if (!any_on) return;
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextBilanParamsTab);
  page.WriteChildTextInputRowById(kTextBilanDayStart, kBilanHour, 4);
  if (kinds_[kSummaryWeek].Enabled) {
    std::string days;
    for (int d = 1; d <= 7; ++d)
      days +=
          std::string(d == 1 ? "" : "|") + (d == day_of_week_ ? "#" : "") + IntToStr(d) + "=" + DayName(d);
    page.WriteChildChoiceRow(GetText(kTextBilanWeekStart), kBilanDayOfWeek, days, 0);
  }
  // The start day is offered for the year kinds as well as for the month, while the start month
  // below is offered for the year kinds alone.
  if (kinds_[kSummaryMonth].Enabled || kinds_[kSummaryYearDay].Enabled || kinds_[kSummaryYearMonth].Enabled)
    page.WriteChildTextInputRowById(kTextBilanMonthStart, kBilanDay, 4);
  if (kinds_[kSummaryYearDay].Enabled || kinds_[kSummaryYearMonth].Enabled) {
    std::string months;
    for (int m = 1; m <= 12; ++m)
      months += std::string(m == 1 ? "" : "|") + (m == month_ ? "#" : "") + IntToStr(m) + "=" + MonthName(m);
    page.WriteChildChoiceRow(GetText(kTextBilanYearStart), kBilanMonth, months, 0);
  }
  page.EndTable();
}

// ======== Table, Columns, Presentation

void TNodRessBilan::WriteTableTab(THTMLBuffer& page) {
  // Class 0 stands for a column without a pin and is offered as "---". The others are the pin
  // classes that BilanPinClass knows.
  static constexpr int32_t kClasses[] = {0, kBilanPinAbsolute, kBilanPinRelative, kBilanPinRelCum,
                                         kBilanPinIntegral};
  page.Write("<table class=\"WParam\">");
  for (int n = 1; n <= kBilanColumns; ++n) {
    // Two columns share one table row: odd numbers open it and even numbers close it. This relies
    // on kBilanColumns being even; an odd count would leave the last row open.
    if (n % 2 == 1) page.Write("<tr>");
    page.Write("<td class=\"nobr\">");
    page.WriteEscaped(GetText(kTextBilanColumn) + " " + TwoDigits(n));
    page.Write("</td><td>");
    std::string choices;
    for (int32_t cls : kClasses) {
      if (!choices.empty()) choices += '|';
      // Column numbers start at 1 but the array at 0: column 7 is column_class_[6] and its child
      // id is 83 + 6 = 89.
      if (cls == column_class_[n - 1]) choices += '#';
      choices += IntToStr(cls) + "=" + (cls == 0 ? std::string("---") : BilanPinKindLabel(cls));
    }
    page.WriteNodeChoiceSelect(choices, 0, ChildById(kBilanTC01 + n - 1));
    page.Write("</td>");
    if (n % 2 == 0) page.Write("</tr>");
  }
  page.Write("</table>");
}

void TNodRessBilan::WriteColumnsTab(THTMLBuffer& page) {
  page.BeginTableRightColWide();
  page.BeginLabelRow(GetText(kTextBilanConfigure));
  std::string choices;
  // When the chosen column has no pin, the loop below skips it and nothing would be marked. This
  // extra entry keeps the current choice visible: with config_ 4 the list starts with "#4=---".
  if (Pin(config_) == nullptr) choices = "#" + IntToStr(config_) + "=---";
  for (int n = 1; n <= kBilanColumns; ++n) {
    TNodPropIOInBilanTrack* pin = Pin(n);
    if (pin == nullptr) continue;
    if (!choices.empty()) choices += '|';
    if (n == config_) choices += '#';
    choices += IntToStr(n) + "=" + GetText(kTextBilanColumn) + " " + TwoDigits(n);
    if (!pin->Libelle().empty()) choices += " = " + pin->Libelle();
  }
  page.WriteNodeChoiceSelect(choices, 0, ChildById(kBilanConfig));
  // config_ must lie within 1 to kBilanColumns, as it indexes the array here. The label is empty
  // for a column of class 0, and then no kind is written.
  const std::string kind = BilanPinKindLabel(column_class_[config_ - 1]);
  if (!kind.empty()) page.WriteEscaped(" " + GetText(kTextBilanKind) + " : " + kind);
  page.EndLabelRow();
  if (TNodPropIOInBilanTrack* pin = Pin(config_)) {
    // The pin's rows name their fields by child id alone and take the node from the page.
    // CurrentNode is therefore switched to the pin for this call and put back afterwards, so that
    // later output refers to the former node again.
    TNod* saved = page.CurrentNode;
    page.CurrentNode = pin;
    pin->WriteSettingsRows(page);
    page.CurrentNode = saved;
  }
  page.EndTable();
}

void TNodRessBilan::WriteLookTab(THTMLBuffer& page) {
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextBilanFormat);
  page.WriteLabelCheckBoxRow(GetText(kTextBilanColumnTitles), PageMayInstall(page), ChildById(kBilanColName));
  page.WriteLabelCheckBoxRow(GetText(kTextBilanRowTitles), PageMayInstall(page), ChildById(kBilanRowName));
  page.WriteSubtitleRowById(kTextBilanHtmlView);
  page.WriteChildColorRowById(kBilanTextColor, kTextBilanTextColour, true, true, 0, true);
  page.WriteChildColorRowById(kBilanBackColor, kTextBilanBackground, true, true, 0, true);
  page.WriteChildColorRowById(kBilanColorLevelMin, kTextBilanColourMin, true, true, 0, true);
  page.WriteChildColorRowById(kBilanColorLevelMax, kTextBilanColourMax, true, true, 0, true);
  page.EndTable();
}

// ======== the small-screen detail

void TNodRessBilan::WriteSmallScreenRows(THTMLBuffer& page) {
  TNodRess::WriteSmallScreenRows(page);
  // The links are left out for a viewer whose page is not editable; the base rows above are
  // already written.
  if (!IsPageEditable(page)) return;
  bool first = true;
  for (int k = 0; k < kSummaryKindCount; ++k) {
    TNodBilan* table = kinds_[k].Enabled ? NewestTable(k) : nullptr;
    if (table == nullptr) continue;
    // The row break goes between entries, not after each one. With the first kind off and the next
    // two showing tables, one break is written, between those two.
    if (!first) PPCEmitLastCellRow();
    first = false;
    page.WriteNodeLink(table, kBilanPageTable, 0, static_cast<int32_t>(table->GetIconPos()), "", "", "");
    page.Write(" <b>");
    page.WriteEscaped(KindTitle(k, table->Date()));
    page.Write("</b>");
  }
}
