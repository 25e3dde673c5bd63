// The pages of the appointment resource: the records on the state tab, the counters on the statistics tab,
// the reset of the appointments, the event settings and the small-screen fields.
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "resources/resource_pages.h"
#include "services/alarms/morla_appointment.h"
#include "services/alarms/morla_texts.h"

namespace {

// Widths in pixels, in the cell order of WriteRecordRow: pin name, SMS mark, date, label, phone,
// priority, duration, status, update date. A new column needs a width here, a cell there, a
// heading text, and new values for the literal colspans 9 and 8 below.
constexpr int16_t kAptColumnWidths[] = {10, 10, 120, 300, 300, 20, 30, 200, 120};
constexpr int kAptColumnCount = 9;

}  // namespace

void TNodRessIEMorlaAppointment::AddPageTabs(THTMLBuffer& page, int32_t service) {
  // The appointment has no import/export tabs of its own.
  TNodRess::AddPageTabs(page, service);
}

void TNodRessIEMorlaAppointment::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRessImportExport_::WriteTabToolbar(page, service);
  // ApplyFormField tests the same services and right before it acts on this button. Change both
  // conditions together, or a button is shown whose command goes to the base class instead of
  // resetting the appointments.
  if ((service == kRessServiceState || service == kRessServiceExtra1) && PageMayInstall(page))
    page.AddHeaderSubmitButton(kPicCancel, GetText(kTextAptReset), kCommandReset);
}

bool TNodRessIEMorlaAppointment::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                                std::string_view value) {
  // The condition is tested again here because the posted field is handled apart from the drawing
  // of the button. A reset posted from another tab, or without the install right, falls through to
  // the base class.
  if ((service == kRessServiceState || service == kRessServiceExtra1) && PageMayInstall(page) &&
      THTMLBuffer::PostedActionCode(name) == kCommandReset) {
    ResetAppointments();
    return true;
  }
  return TNodRessImportExport_::ApplyFormField(page, service, name, value);
}

void TNodRessIEMorlaAppointment::WritePageBody(THTMLBuffer& page, int32_t service) {
  switch (service) {
    case kRessServiceState:
      TNodRessImportExport_::WritePageBody(page, service);
      WriteStatusTable(page);
      break;
    // The statistics tab replaces the base body, while the state tab above adds its table below
    // it.
    case kRessServiceExtra1:
      page.BeginTableRightColWide();
      page.WriteSubtitleRowById(kTextMorlaAppointment);
      page.WriteLabelNoteRowById(kTextAptSucceeded, IntToStrGrouped(cpt_ack_));
      page.WriteLabelNoteRowById(kTextAptLostCount, IntToStrGrouped(cpt_lost_));
      page.EndTable();
      break;
    default:
      TNodRessImportExport_::WritePageBody(page, service);
      break;
  }
}

void TNodRessIEMorlaAppointment::WriteStatusTable(THTMLBuffer& page) {
  page.BeginTableRightColWide();
  // The clock is shown in UTC because the record dates are UTC too, so a reader can compare them
  // directly with the table.
  page.WriteLabelNoteRow(GetText(kTextAptClock) + " UTC", FormatSecs(NowUtc(), 2));
  page.EndTable();
  page.BeginTable(0, 1, -100, "");
  page.BeginRow(0, 0);
  for (int i = 0; i < kAptColumnCount; ++i) {
    page.Write("<th style=\"width:" + IntToStr(kAptColumnWidths[i]) + "px\">");
    // The name column has no heading, so the texts start one column later: column 1 takes
    // kTextAptColSms and column 8 takes kTextAptColSms + 7. Those eight text ids must stay
    // consecutive and in column order.
    if (i > 0)
      page.WriteEscaped(GetText(static_cast<int32_t>(kTextAptColSms + static_cast<uint32_t>(i - 1))));
    page.Write("</th>");
  }
  page.Write("</tr>");
  auto subtitle = [&](uint32_t text_id) {
    page.Write("<tr><td colspan=\"9\"><b>");
    page.WriteEscaped(GetText(static_cast<int32_t>(text_id)));
    page.Write("</b></td></tr>");
  };
  subtitle(kTextAptNextTitle);
  WriteRecordRow(page, kSchedule);
  subtitle(kTextAptToTakeTitle);
  WriteRecordRow(page, kToMake);
  subtitle(kTextAptStationList);
  for (int32_t id = kAPT0; id <= kAPT4; ++id) WriteRecordRow(page, id);
  page.EndTable();
}

void TNodRessIEMorlaAppointment::WriteRecordRow(THTMLBuffer& page, int32_t pin_id) {
  // Pin ids map straight to record indexes: kSchedule (51) gives 0, kToMake (52) gives 1 and kAPT4
  // (57) gives 6. The index is not checked here, so callers must pass an id from kSchedule to
  // kAPT4.
  const MorlaAppointment& record = Record(pin_id - kSchedule);
  page.BeginRow(0, 0);
  page.WriteTextCell(GetChildName(pin_id), false);
  if (record.Empty()) {
    // The name cell is already written, so the blank cell spans the other eight columns and closes
    // the row itself.
    page.Write("<td colspan=\"8\"></td></tr>");
    return;
  }
  // Both branches write exactly one cell; without the empty one, every later cell of the row would
  // move a column to the left.
  if (record.SMS)
    page.WriteAlignedImageCell(kPicCommand, static_cast<int32_t>(kTextAptBySms), 0);
  else
    page.WriteEmptyCell();
  page.WriteTextCell(FormatSecs(record.Date, 2), false);
  page.WriteTextCell(record.Label, false);
  page.WriteTextCell(record.Phone, false);
  page.WriteTextCell(IntToStr(record.Priority), false);
  page.WriteTextCell(TwoDigits(record.Duration) + "s", false);
  page.WriteTextCell(AppointmentStatusText(record.Status), false);
  // An update date of 0 means none is known; the cell stays blank rather than showing the start of
  // the year 2000.
  page.WriteTextCell(record.Updating != 0 ? FormatSecs(record.Updating, 2) : std::string(), false);
  page.Write("</tr>");
}

void TNodRessIEMorlaAppointment::WriteEventSettings(THTMLBuffer& page, int32_t service, bool editable) {
  TNodRessImportExport_::WriteEventSettings(page, service, editable);
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextAptEvents);
  page.WriteLabelCheckBoxRow(GetText(kTextAptSucceeded), editable, ChildById(kEventOnAck));
  page.WriteLabelCheckBoxRow(GetText(kTextAptLostCount), editable, ChildById(kEventOnLost));
  page.EndTable();
}

void TNodRessIEMorlaAppointment::WriteSmallScreenFields(THTMLBuffer& page) {
  // The unsigned counter is widened to 64 bits, so a count above 2147483647 does not turn
  // negative.
  page.WriteSpanText(GetText(kTextAptSucceeded) + ": " + IntToStr(static_cast<int64_t>(cpt_ack_)), false,
                     false);
  page.Write("<br>");
  page.WriteSpanText(GetText(kTextAptLostCount) + ": " + IntToStr(static_cast<int64_t>(cpt_lost_)), false,
                     false);
}
