// The pages of the IEC 60870-5-104 sites and ranges: the site's parameters (common address, connection)
// and tool bar, the range's definition (Type, time tag, address, count, change memory) and its reporting
// (on change, threshold, periodic report), with the overlap warning.
#include "fieldbus/iec104/site.h"
#include "fieldbus/iec104/texts.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/net_text.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/pages/choice_rows.h"
#include "resources/resource_pages.h"

namespace {

constexpr int32_t kPicOverlapWarning = 8464;  // the error mark

// "#1=Entrée bit|2=..." for the Types 1..10.
// One item of a choice list: "#" before the current value, the value, "=", the label, "|".
void AddChoice(std::string& text, int value, int current, std::string_view label) {
  // Marks the item equal to the current value; with no match the list goes out without a mark. For
  // value 2 and current 2 the item reads "#2=label|".
  if (value == current) text += '#';
  text += IntToStr(value);
  text += '=';
  text += label;
  text += '|';
}

std::string TypeChoices(int current) {
  std::string text;
  // Types 11 to 14 have table rows but are not offered, so a range holding one of them would show
  // no marked item.
  for (int type = 1; type <= 10; ++type) AddChoice(text, type, current, GetText(Iec104Type(type).Label));
  return text;
}

std::string DateChoices(int current) {
  std::string text;
  // Relies on the three Date labels having consecutive text ids: Date 2 reads kTextI4Date0 + 2.
  for (int date = 0; date <= 2; ++date) AddChoice(text, date, current, GetText(kTextI4Date0 + date));
  return text;
}

// "---" and the period codes from 6 on by their labels.
std::string PeriodChoices(int current) {
  std::string text;
  AddChoice(text, 0, current, "---");
  // Codes 1 to 5 are skipped, so a range set to one of them gets a list without a mark, not even
  // on "---".
  for (int code = kIec104FirstOfferedPeriod; code <= kPeriodCodeMax; ++code)
    AddChoice(text, code, current, PeriodLabel(code));
  return text;
}

}  // namespace

// ======== site

void TNodRessIESiteIEC104::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  // The button carries the same command code that ApplyFormField tests; the two must stay equal
  // for the click to add a range.
  WriteAddChildButton(page, kTextI4AddRange, kIec104CommandAddRange);
  TNodRessIESite::WriteTabToolbar(page, service);
}

bool TNodRessIESiteIEC104::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                          std::string_view value) {
  // The base class sees the field only when ApplyAddChild returns false, so an add command is not
  // handled twice.
  return ApplyAddChild(page, name, kIec104CommandAddRange, kClassIdIec104Range) ||
         TNodRessIESite::ApplyFormField(page, service, name, value);
}

void TNodRessIESiteIEC104::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessIESite::AddPageTabs(page, service);
  // WritePageBody tests the same level again, because the body can be asked for by its service
  // code; change both together.
  if (page.UserLevel >= 3) page.WriteTabById(kTextI4Parameters, this, kIec104ServiceParameters, "", 0);
}

void TNodRessIESiteIEC104::WritePageBody(THTMLBuffer& page, int32_t service) {
  if (service != kIec104ServiceParameters) {
    TNodRessIESite::WritePageBody(page, service);
    return;
  }
  if (page.UserLevel < 3) return;
  // The row calls below pass child ids without a node, so the page's current node must be this
  // site while they run. It is put back at the end; a return added in between would leave the
  // caller's page on the wrong node.
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextI4Communication);
  page.WriteChildTextInputRowById(kTextI4SiteAddress, kIec104SiteAddress, 5);
  // A set with a single member limits the connection choice to the IEC 104 protocol.
  TSet48 protocols{};
  SetAdd(protocols, kProtocolIec104);
  WriteConnexionChoice(GetText(kTextI4Connexion), ChildById(kIESiteConnexion), protocols, ClassTNodConnexion,
                       nullptr, false);
  page.EndTable();
  page.CurrentNode = saved;
}

// ======== range

void TNodRessIEC104AddRange::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  if (page.UserLevel >= 3) page.WriteTabById(kTextI4Parameters, this, kIec104ServiceParameters, "", 0);
}

void TNodRessIEC104AddRange::WritePageBody(THTMLBuffer& page, int32_t service) {
  if (service != kIec104ServiceParameters) {
    TNodRess::WritePageBody(page, service);
    return;
  }
  if (page.UserLevel < 3) return;
  // Refreshes the overlap flags of all ranges of the site first, since the warning row at the end
  // reads overlap_.
  CheckOverlap();
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  // Two conditions are in play: WritePermission decides whether the extra table cells are written,
  // editable whether a cell holds a list or plain text. A user with permission on a page that is
  // not editable still gets the cells, which keeps the columns aligned.
  const bool editable = page.WritePermission && IsPageEditable(page);
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextI4RangeDefinition);
  page.WriteEditRowById(kTextI4TypeRow);
  if (page.WritePermission) page.Write("<td>");
  if (editable)
    page.WriteNodeChoiceSelect(TypeChoices(type_), 260, ChildById(kIec104RangeType));
  else
    page.WriteEscaped(GetText(Iec104Type(type_).Label));
  if (page.WritePermission) page.Write("</td><td>");
  // For the other Types the cell stays empty but is still opened and closed around this block.
  if (Iec104ReportedType(type_)) {
    if (editable)
      page.WriteNodeChoiceSelect(DateChoices(date_), 180, ChildById(kIec104RangeDate));
    else
      page.WriteEscaped(" " + GetText(kTextI4Date0 + date_));
  }
  if (page.WritePermission) page.Write("</td><td>");
  if (TypeId() != 0) page.WriteEscaped(" T" + IntToStr(TypeId()));
  if (page.WritePermission) page.Write("</td>");
  page.EndEditRow();
  page.WriteChildTextInputRowById(kTextI4AddressRow, kIec104RangeAddress, 8);
  // A Type that allows one object has nothing to enter, so its count is shown as a note.
  if (Iec104Type(type_).Max > 1)
    page.WriteChildTextInputRowById(kTextI4CountRow, kIec104RangeCount, 4);
  else
    page.WriteLabelNoteRowById(kTextI4CountRow, IntToStr(count_));
  if (Iec104ReportedType(type_)) {
    // Memory taken by a full change ring; the sum must match RecordSize(). With a 1-octet element,
    // 170 changes give 6 * 170 = 1020 and are shown in bytes, while 171 give 1026 and are shown in
    // KB.
    const int64_t capacity = static_cast<int64_t>(ElementSize() + 5) * chg_count_max_;
    page.BeginLabelRow(GetText(kTextI4ChgCountMaxRow));
    page.WriteNodeValueEditor(ChildById(kIec104RangeChgCountMax), editable, 8);
    page.WriteEscaped(" (" + (capacity > 1023 ? SizeKbText(capacity) : SizeBytesText(capacity)) + ")");
    page.EndLabelRow();
  }
  page.WriteSubtitleRowById(kTextI4Broadcast);
  page.WriteChildRowById(kTextI4Changed, kIec104RangeChanged);
  // The threshold row needs both a Type from 3 to 5 and reporting on change; the periodic row
  // below does not depend on changed_.
  if (type_ >= 3 && type_ <= 5 && changed_)
    page.WriteChildTextInputRowById(kTextI4Threshold, kIec104RangeThreshold, 10);
  if (Iec104ReportedType(type_))
    page.WriteChildChoiceRow(GetText(kTextI4Periodic), kIec104RangeTopPeriod, PeriodChoices(top_period_),
                             160);
  if (overlap_) page.WriteLabelImageRow(GetText(kTextI4Overlap), kPicOverlapWarning);
  page.EndTable();
  page.CurrentNode = saved;
}
