/*
 * Adds two live values, a radio level and a host address, to a bus module site. Each value can
 * arrive through its setter or through SetChildValue, which ends in the same setter, so limits and
 * change notices are handled in one place. Ids other than these two go on to the base site. The
 * values are shown on the identity page.
 */
#include "fieldbus/halvobus/gsm_site.h"

#include <algorithm>

#include "fieldbus/halvobus/texts.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/resource_pages.h"

ORVO_NOD_CLASS_DEFINE(TNodRessHalvoBusGSM, TNodRessHalvoBusSite,
                      NodInfoSystemOnly(kKindBoolean, kClassIdHlbGsm, kIconRess, kTextHlbGsmClass));
ORVO_NOD_CLASS_DEFINE(TNodRessHalvoBusGSMTorq, TNodRessHalvoBusGSM,
                      NodInfoSystemOnly(kKindBoolean, kClassIdHlbGsmTorq, kIconRess, kTextHlbGsmTorqClass));

void TNodRessHalvoBusGSM::HandleStage(uint8_t stage) {
  // The base site handles the stage first, so its own part is done before the two children are
  // added or reset.
  TNodRessHalvoBusSite::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      GetOrCreateIOPin(*this, kHlbGsmRadioLevel, ClassTNodPropIOOutVirtualAnalog, 16, true, false,
                       "RadioLevel");
      DeclareProperty(kHlbGsmHostIp, ClassTNodPropVirtualString, kNodDeclared, 0);
      return;
    case kNodStageStart:
      // Both values describe a running modem, so each start begins from "no signal" and "no
      // address".
      SetRadioLevel(0);
      SetHostAddress("");
      return;
    default:
      return;
  }
}

std::string TNodRessHalvoBusGSM::GetChildName(int32_t id) const {
  switch (id) {
    case kHlbGsmRadioLevel:
      return "RadioLevel";
    case kHlbGsmHostIp:
      return "HoteIP";
    default:
      return TNodRessHalvoBusSite::GetChildName(id);
  }
}

bool TNodRessHalvoBusGSM::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kHlbGsmRadioLevel:
      ValueFromDouble(value, radio_level_);
      return true;
    case kHlbGsmHostIp:
      ValueFromStr(value, host_ip_);
      return true;
    default:
      return TNodRessHalvoBusSite::GetChildValue(id, value);
  }
}

bool TNodRessHalvoBusGSM::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kHlbGsmRadioLevel:
      // Clamped while still 32 bits wide: 300 becomes 100, whereas narrowing it first would give
      // 44.
      SetRadioLevel(static_cast<uint8_t>(std::clamp<int32_t>(FloatToInt(ValueAsDouble(value)), 0, 100)));
      return true;
    case kHlbGsmHostIp:
      SetHostAddress(ValueAsStr(value));
      return true;
    default:
      return TNodRessHalvoBusSite::SetChildValue(id, value);
  }
}

void TNodRessHalvoBusGSM::SetRadioLevel(uint8_t level) {
  level = std::min<uint8_t>(level, 100);
  // An unchanged level raises no ChildChanged, so repeated reports of the same value cause no
  // notices.
  if (level == radio_level_) return;
  radio_level_ = level;
  ChildChanged(kHlbGsmRadioLevel);
}

void TNodRessHalvoBusGSM::SetHostAddress(std::string_view address) {
  const std::string text = CutText(address, 15);
  if (text == host_ip_) return;
  host_ip_ = text;
  ChildChanged(kHlbGsmHostIp);
}

void TNodRessHalvoBusGSM::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNodRessHalvoBusSite::WritePageBody(page, service);
  if (service != kRessServiceIdentity) return;
  page.BeginTableRightColWide();
  page.WriteLabelNoteRowById(kTextHlbRadioLevel, IntToStr(radio_level_) + " %");
  page.WriteLabelNoteRowById(kTextHlbHostIp, host_ip_.empty() ? std::string("---") : host_ip_);
  page.EndTable();
}
