/*
 * Writes the sections of a modem network's page into CurrentPageBuffer, with the buffer's PageCode
 * deciding which of them appear. Sections that write rows for the network's children point
 * CurrentNode at the network first and put the previous node back at the end, because the buffer
 * is shared with the rest of the page. The statistics reset is a round trip: WriteModemPageExtra
 * adds a button whose script submits a hidden field, and HandleModemPostField answers that action
 * by resetting the counters.
 */
#include "net/pages/modem_pages.h"

#include <string>

#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/net_text.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "net/core/connection.h"
#include "net/core/network.h"
#include "net/core/sub_protocol.h"
#include "nodes/values.h"

namespace {

// Indexed by modem kind, so the order must follow the kind numbers. A longer table also needs the
// bound of 8 in ModemKindText raised.
constexpr uint32_t kKindTexts[] = {122675, 122751, 122826, 122906, 122985, 123065, 123144, 123212};
constexpr int32_t kPageTraceRing = 1000;
// The kind set is a 16-bit mask, so this can grow to 15 at most before the set needs a wider type.
constexpr int kRemoteKindMax = 14;

THTMLBuffer* Page() {
  return CurrentPageBuffer;
}

// Every filled slot is called whatever the page code; no tab is picked out here.
void WriteSubProtocolPages(const TModemPageView& v) {
  for (TNodSubProtocol* sub : {v.Hayes, v.AutoConf, v.Ppp})
    if (sub != nullptr) sub->WriteStatusPage();
}

void WriteKindRow(const TModemPageView& v, THTMLBuffer& p) {
  const uint8_t kind = v.Host.ModemKind();
  if (!v.KindSelectable || !p.WritePermission) {
    p.WriteLabelNoteRowById(kTextModemKind, GetText(ModemKindText(kind)));
    return;
  }
  // Items are "number=name" joined by '|', with '#' before the current one: kinds 1 and 2 with 2
  // current give "1=A|#2=B".
  std::string choices;
  auto add = [&](uint8_t k) {
    if (!choices.empty()) choices += '|';
    // The parentheses matter: + binds tighter than ?:, so without them the current kind would add
    // a bare "#" and lose its number and name.
    choices += (k == kind ? "#" : "") + IntToStr(k) + "=" + GetText(ModemKindText(k));
  };
  for (uint8_t k : {kModemPstnExternal, kModemGsmExternal, kModemTetraTeltronic, kModemTetraMotorola}) add(k);
  if (v.Embedded) add(kModemPstnInternal), add(kModemGsmInternal);
  p.WriteLabelChoiceRow(GetText(kTextModemKind), choices, 0, v.Net.ChildById(kModemNetKind));
}

}  // namespace

uint32_t ModemKindText(uint8_t kind) {
  // A kind of 8 or more takes the text of kind 0 instead of reading past the table.
  return kKindTexts[kind < 8 ? kind : 0];
}

void WriteModemConfigPage(const TModemPageView& v) {
  THTMLBuffer* p = Page();
  if (p == nullptr) return;
  TNod* saved = p->CurrentNode;
  p->CurrentNode = &v.Net;
  const int32_t code = p->PageCode;
  // Codes 1 to 4 go to the sub-protocols; the call test, 6, lies outside that range. A code that
  // matches no branch writes nothing but still reaches the restore of CurrentNode.
  if (code >= kModemPageHayes && code <= 4) {
    WriteSubProtocolPages(v);
  } else if (code == kModemPageCallTest) {
    p->WriteSectionTitleRow(GetText(kTextModemCallTest));
    p->WriteChildTextInputRowById(kTextModemTestNumber, kModemNetPhoneNumber, 20);
  } else if (code == kPageDefault) {
    const uint8_t kind = v.Host.ModemKind();
    p->WriteSectionTitleRow(GetText(kTextModemSection));
    WriteKindRow(v, *p);
    // A range test: it holds only while the module and internal kinds are numbered without a gap
    // between these two. They get no format row.
    const bool module_or_internal = kind >= kModemPstnModule && kind <= kModemGsmInternal;
    if (!module_or_internal) p->WriteChildTextInputRowById(kTextModemFormat, kModemNetFormat, 60);
    // Decides both the incoming number and dial rows here and the statistics section below. A
    // Teltronic modem gets those, but not the PIN, server and SMS rows, which are for GSM kinds.
    const bool statistics = IsGsmModemKind(kind) || kind == kModemTetraTeltronic;
    if (statistics) {
      p->WriteChildTextInputRowById(kTextModemIncoming, kModemNetModemNumber, 20);
      p->WriteChildRowById(kTextModemDialAllowed, kModemNetEnabledDial);
    }
    if (IsGsmModemKind(kind)) {
      // The PIN is a secret: a blank password field that leaves it unchanged.
      p->WriteLabelTextInputRowById(kTextModemPin, 4, true, p->WritePermission,
                                    v.Net.ChildById(kModemNetGsmPin), false, 0, "new-password");
      p->WriteChildTextInputRowById(kTextModemServer, kModemNetGsmServer, 20);
      p->WriteChildRowById(kTextModemSmsAllowed, kModemNetSmsTxEnabled);
    }
    if (statistics) {
      p->WriteSectionTitleRow(GetText(kTextModemStatistics));
      if (IsGsmModemKind(kind)) {
        TModemSmsServices& sms = v.Host.SmsServices();
        p->WriteLabelNoteRowById(kTextModemSmsReceived, UIntToStr(sms.RxCount()));
        p->WriteLabelNoteRowById(kTextModemSmsSent, UIntToStr(sms.TxCount()));
        if (sms.HasStack()) p->WriteLabelNoteRowById(kTextModemSmsWaiting, UIntToStr(sms.StackCount()));
      }
      // The signal row depends on a driver being present, not on a GSM kind, so it stands outside
      // the SMS counters' test.
      if (TModemDriver* driver = v.Host.SmsServices().Driver())
        p->WriteLabelNoteRowById(kTextModemSignal, IntToStr(driver->Signal()) + "%");
    }
    p->WriteSectionTitleRow(GetText(kTextModemProtocols));
    WriteSubProtocolPages(v);
  }
  p->CurrentNode = saved;
}

void WriteModemConnexionTabs(const TModemPageView& v) {
  THTMLBuffer* p = Page();
  if (p == nullptr) return;
  const struct {
    TNodSubProtocol* Sub;
    const char* Caption;
    int32_t Code;
  } tabs[] = {{v.Hayes, "Hayes", kModemPageHayes},
              {v.AutoConf, "AutoConf", kModemPageAutoConf},
              {v.Ppp, "PPP", kModemPagePpp}};
  // A filled slot whose value is off gets no tab, though the default page still calls its status
  // page.
  for (const auto& t : tabs)
    if (t.Sub != nullptr && t.Sub->Value()) p->WriteTab(t.Caption, &v.Net, t.Code, "", 0);
}

void WriteModemLinkPage(const TModemPageView& v) {
  THTMLBuffer* p = Page();
  if (p == nullptr || v.Running == nullptr) return;
  TNod* saved = p->CurrentNode;
  p->CurrentNode = &v.Net;
  p->WriteLabelNoteRowById(kTextModemRunning, v.Running->GetName());
  TModemDriver* driver = v.Host.SmsServices().Driver();
  // The test call is offered only when the driver is idle and a number has been stored; with no
  // driver neither command row appears.
  if (driver != nullptr && driver->IsModemIdle() && !GetChildText(v.Net, kModemNetPhoneNumber).empty())
    p->WriteChildCommandRow(kTextModemStartTest, 0, kModemNetCall, p->WritePermission);
  if (driver != nullptr && driver->IsInCall())
    p->WriteChildCommandRow(kTextModemStopCall, 0, kModemNetReset, p->WritePermission);
  const int32_t code = p->PageCode;
  // The sub-protocol writes its status under this page code. The requested code is put back
  // afterwards, so that whatever is written next still sees the page that was asked for.
  p->PageCode = kSubProtocolStatusPage;
  v.Running->WriteStatusPage();
  p->PageCode = code;
  p->CurrentNode = saved;
}

void WriteModemPageExtra(const TModemPageView& v) {
  THTMLBuffer* p = Page();
  // The extra buttons belong to the default page, and only while the network's monitor is on.
  if (p == nullptr || p->PageCode != kPageDefault || !v.Net.MonitorOn()) return;
  TNodConnexion* dial = v.Host.DialConnexion();
  if (TraceEnabled && dial != nullptr && dial->TraceRingOn())
    p->AddHeaderButton(kPicCnxMonitor, GetText(kTextModemSharedMonitor),
                       p->BuildPopupScript(dial, kPageTraceRing, "", dial->GetName(), 700, 500, true));
  // A form submitted from script sends no button name, so the action travels as a hidden input
  // carrying that name. The name is escaped because it sits inside a quoted script string.
  if (IsGsmModemKind(v.Host.ModemKind()))
    p->AddHeaderButton(kPicNetMonitor, GetText(kTextModemResetStats),
                       "var I=document.createElement('input');I.type='hidden';I.name='" +
                           Escape(p->ButtonName(kModemActionResetSms), kEscapeScriptString) +
                           "';document.forms[0].appendChild(I);document.forms[0].submit();");
}

bool HandleModemPostField(const TModemPageView& v, int field, int action) {
  (void)field;
  THTMLBuffer* p = Page();
  // False leaves the post to other handlers; the page code must match too, since the button exists
  // only on the default page.
  if (p == nullptr || p->PageCode != kPageDefault || action != kModemActionResetSms) return false;
  // Without write permission the action still counts as handled, but the counters stay as they
  // are.
  if (!p->WritePermission) return true;
  v.Host.SmsServices().ResetSmsCounters();
  return true;
}

void WriteRemoteKindChoice(int32_t label_text, TNod* property, uint16_t kind_set) {
  THTMLBuffer* p = Page();
  if (p == nullptr || property == nullptr) return;
  int32_t current = GetAsLong(*property);
  // Clamping comes before the loop so that an out-of-range value can still match an item: -3
  // selects kind 0 and 20 selects kind 14.
  if (current < 0) current = 0;
  if (current > kRemoteKindMax) current = kRemoteKindMax;
  std::string choices;
  for (int k = 0; k <= kRemoteKindMax; ++k) {
    // A set of 5 (bits 0 and 2) offers kinds 0 and 2; with the value 2 the text becomes
    // "0=A|#2=B".
    if (kind_set != 0 && (kind_set & (1u << k)) == 0) continue;
    if (!choices.empty()) choices += '|';
    choices += (k == current ? "#" : "") + IntToStr(k) + "=" + PeerKindText(k);
  }
  p->WriteLabelChoiceRow(GetText(label_text), choices, 0, property);
}
