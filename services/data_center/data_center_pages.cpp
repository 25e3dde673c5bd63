// The pages of the remote-unit records and of the reflection points: their status tabs (page 10) with the
// command section of a reflection ("Télécommande": the command state and the buttons 38 "Envoyer" and 39
// "Annuler"). Every text from a unit (titles, labels, software names) is written escaped by the rows.
#include <string>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "nodes/values.h"
#include "resources/resource_pages.h"
#include "services/data_center/reflections.h"
#include "services/data_center/remote_units.h"

namespace {

enum : uint32_t {
  kTextDcStateRow = 992720,
  kTextDcCommandSection = 992721,
  kTextDcCommandStatus = 992722,
  kTextDcSend = 992723,
  kTextDcCancel = 992724,
  kTextDcCommandStateFirst = 992725,  // "Aucune" .. "# Erreur #", states 0..5
  kTextDcValueToSend = 992731,
  kTextDcCurrentValue = 992732,
  kTextDcLastExchange = 992740,
  kTextDcExchanges = 992741,
  kTextDcSoftName = 992742,
  kTextDcSoftVersion = 992743,
  kTextDcSoftDate = 992744,
  kTextDcUrl = 992745,
  kTextDcGmtOffset = 992746,
  kTextDcSummerTime = 992747,
  kTextDcNextCall = 992748,
  kTextDcLastStart = 992749,
  kTextDcNo = 992750,
  kTextDcYes = 992751,
};
// Posted actions of the reflection pages.
enum : int { kDcActionSendCommand = 38, kDcActionCancelCommand = 39 };
constexpr uint16_t kDcCommandRefreshSeconds = 5;

std::string LocalDate(int32_t utc) {
  return utc == 0 ? std::string() : FormatSecsOrEmpty(UtcToLocal(utc), 0);
}

std::string GmtOffsetText(int32_t secs) {
  const int32_t minutes = (secs < 0 ? -secs : secs) / 60;
  return std::string(secs < 0 ? "-" : "") + TwoDigits(minutes / 60) + ":" + TwoDigits(minutes % 60);
}

bool IsReflectionService(int32_t service) {
  return service == kRessServiceState || service == 13 || service == 37;
}

}  // namespace

// ---- reflection points

bool TNodRessPTS::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                 std::string_view value) {
  if (IsReflectionService(service) && page.UserLevel >= 2) {
    if (name == page.ButtonName(kDcActionSendCommand)) {
      SetExchangeState(kCmdWaiting);
      return false;
    }
    if (name == page.ButtonName(kDcActionCancelCommand)) {
      SetExchangeState(kCmdModified);
      return false;
    }
  }
  return TNodRess::ApplyFormField(page, service, name, value);
}

void TNodRessPTS::WriteCommandSection(THTMLBuffer& page, bool shown) {
  if (!shown || !CommandClassAllows()) return;
  page.WriteSubtitleRow(GetText(kTextDcCommandSection));
  page.WriteLabelNoteRow(GetText(kTextDcCommandStatus), GetText(kTextDcCommandStateFirst + cmd_state_));
  if (cmd_state_ == kCmdWaiting || cmd_state_ == kCmdSent) page.RefreshPeriod = kDcCommandRefreshSeconds;
  if (!PageMayEdit(page) || page.UserLevel < 2 || cmd_state_ == kCmdSent) return;
  page.BeginLabelRow("");
  if (cmd_state_ == kCmdWaiting)
    page.WriteSubmitButton(kDcActionCancelCommand, GetText(kTextDcCancel));
  else
    page.WriteSubmitButton(kDcActionSendCommand, GetText(kTextDcSend));
  page.EndLabelRow();
}

void TNodRessPTS::WritePageBody(THTMLBuffer& page, int32_t service) {
  if (service != kRessServiceState) {
    TNodRess::WritePageBody(page, service);
    return;
  }
  page.BeginTableRightCol(200, 23);
  page.WriteLabelNoteRow(GetText(kTextDcStateRow), GetStatusText());
  WriteKindRows(page);
  WriteCommandSection(page, Commandable() && OffersCommandEntry());
  page.EndTable();
}

void TNodRessPTS::WriteKindRows(THTMLBuffer& page) {
  (void)page;
}

void TNodRessPTS_Digital::WriteKindRows(THTMLBuffer& page) {
  if (!Commandable()) return;
  const bool editable = CommandClassAllows() && PageMayEdit(page) && !PinLinked(kPtsValueCmd);
  const bool on = GetChildBoolean(*this, kPtsValueCmd);
  if (editable) {
    const std::string choices =
        std::string(on ? "" : "#") + "0=" + TextFalse() + "|" + (on ? "#" : "") + "1=" + TextTrue();
    page.WriteChildChoiceRow(GetText(kTextDcValueToSend), kPtsValueCmd, choices, 150);
  } else {
    page.WriteLabelNoteRow(GetText(kTextDcValueToSend), on ? TextTrue() : TextFalse());
  }
}

void TNodRessPTS_Analog::WriteKindRows(THTMLBuffer& page) {
  if (!Commandable()) return;
  page.WriteLabelNoteRow(GetText(kTextDcCurrentValue),
                         ValueText() + (UnitText().empty() ? "" : " " + UnitText()));
  if (CommandClassAllows() && PageMayEdit(page) && !PinLinked(kPtsValueCmd))
    page.WriteChildTextInputRow(GetText(kTextDcValueToSend), kPtsValueCmd, 10);
  else
    page.WriteLabelNoteRow(GetText(kTextDcValueToSend), FloatToStr(GetChildDouble(*this, kPtsValueCmd)));
}

// ---- remote-unit records

void TNodRessZEPUTL::WritePageBody(THTMLBuffer& page, int32_t service) {
  if (service != kRessServiceState) {
    TNodRess::WritePageBody(page, service);
    return;
  }
  page.BeginTableRightCol(250, 23);
  page.WriteLabelNoteRow(GetText(kTextDcStateRow), GetStatusText());
  page.WriteLabelNoteRow(GetText(kTextDcLastExchange), LocalDate(date_exchange_));
  page.WriteLabelNoteRow(GetText(kTextDcExchanges), IntToStr(count_exchange_));
  page.WriteLabelNoteRow(GetText(kTextDcSoftName), soft_name_);
  page.WriteLabelNoteRow(GetText(kTextDcSoftVersion), soft_version_);
  page.WriteLabelNoteRow(GetText(kTextDcSoftDate), LocalDate(soft_date_));
  page.WriteLabelNoteRow(GetText(kTextDcUrl), url_);
  page.WriteLabelNoteRow(GetText(kTextDcGmtOffset), GmtOffsetText(gmt_offset_));
  page.WriteLabelNoteRow(GetText(kTextDcSummerTime), GetText(win_sum_ ? kTextDcYes : kTextDcNo));
  page.WriteLabelNoteRow(GetText(kTextDcNextCall), LocalDate(next_call_));
  page.WriteLabelNoteRow(GetText(kTextDcLastStart), LocalDate(start_date_));
  page.EndTable();
}
