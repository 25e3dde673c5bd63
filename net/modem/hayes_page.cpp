// The modem driver's sections on its network's pages: the phase on the status lines (in detail for experts),
// and on the driver's own tab the modem's model and revision, the init commands and dial prefixes, and the
// GPRS set-up (its password only as a blank field).
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "net/modem/hayes.h"

namespace {

enum : uint32_t {
  kTextPhase = 20106,
  kTextModem = 9343,
  kTextModel = 9428,
  kTextRevision = 20139,
  kTextInitRow = 119081,
  kTextPrefixesRow = 119239,
  kTextGprsSection = 9369,
  kTextGprsMode = 7655,
  kTextGprsClass = 14613,
  kTextImeiRow = 119542,
  kTextApnRow = 119452,
  kTextLogOnRow = 38354,
  kTextPswRow = 38422,
  kTextTetraTeltronic = 123144,
  kTextTetraMotorola = 123212,
};

constexpr int32_t kPageHayes = 1;

}  // namespace

void TNodProtocolHayes::WriteStatusPage() {
  TNodSubProtocol::WriteStatusPage();
  THTMLBuffer* p = CurrentPageBuffer;
  // Without a current page there is nothing to write to, so the call ends after the base class has
  // had its turn.
  if (p == nullptr) return;
  p->CurrentNode = this;
  const uint8_t kind = Kind();
  if (p->PageCode == kSubProtocolStatusPage) {
    if (p->ExpertUser) p->WriteLabelNoteRowById(kTextPhase, StateName(state_));
    return;
  }
  if (p->PageCode != kPageHayes) return;
  const bool editable = p->WritePermission;
  if (kind != kModemTetraMotorola) {
    p->WriteSectionTitleRow(GetText(kTextModem));
    p->WriteLabelNoteRowById(kTextModel, model_);
    p->WriteLabelNoteRowById(kTextRevision, revision_);
  }
  p->WriteSectionTitleRow(GetText(kTextParameters));
  p->WriteLabelTextInputRowById(kTextInitRow, 60, false, editable, ChildById(kInit), false, 0, "off");
  p->WriteLabelTextInputRowById(kTextPrefixesRow, 10, false, editable, ChildById(kPrefixes), false, 0, "off");
  // Init commands and dial prefixes are shown for every kind, but the section below is written
  // just for GSM and TETRA kinds.
  if (!IsGsmModemKind(kind) && !IsTetraModemKind(kind)) return;
  const uint32_t section = kind == kModemTetraTeltronic  ? kTextTetraTeltronic
                           : kind == kModemTetraMotorola ? kTextTetraMotorola
                                                         : kTextGprsSection;
  p->WriteSectionTitleRow(GetText(section));
  std::string choices;
  const uint32_t names[] = {kTextGprsNo, kTextGprsOnClient, kTextGprsPermanent};
  for (uint8_t i = 0; i < 3; ++i) {
    // Builds the list as value=text pairs joined by bars, with a hash before the current one: a
    // gprs_enabled_ of 1 gives 0=..|#1=..|2=.., and a value above 2 marks none.
    if (!choices.empty()) choices += '|';
    choices += (i == gprs_enabled_ ? "#" : "") + IntToStr(i) + "=" + GetText(names[i]);
  }
  if (editable)
    p->WriteLabelChoiceRow(GetText(kTextGprsMode), choices, 0, ChildById(kGPRSEnabled));
  else
    p->WriteLabelNoteRowById(kTextGprsMode, GetText(names[gprs_enabled_ < 3 ? gprs_enabled_ : 0]));
  // TETRA kinds stop here, so the class, IMEI, access point and log-on rows are for GSM modems.
  if (!IsGsmModemKind(kind)) return;
  p->WriteLabelNoteRowById(kTextGprsClass, gprs_class_);
  p->WriteLabelNoteRowById(kTextImeiRow, imei_);
  p->WriteLabelTextInputRowById(kTextApnRow, 31, false, editable, ChildById(kGPRSAPN), false, 0, "off");
  p->WriteLabelTextInputRowById(kTextLogOnRow, 31, false, editable, ChildById(kLogOn), false, 0, "off");
  // Unlike the rows above, this one passes true and the new-password token, which in HTML
  // autocomplete asks the browser not to fill in a stored password.
  p->WriteLabelTextInputRowById(kTextPswRow, 15, true, editable, ChildById(kPSW), false, 0, "new-password");
}
