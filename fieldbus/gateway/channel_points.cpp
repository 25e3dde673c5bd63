/*
 * Translates between the point nodes of a KEDA module and the byte records exchanged with it. The
 * free Encode and Decode functions find a point's type by dynamic_cast and pass the record on; a
 * null or unmatched point leaves the record as the caller filled it, apart from the closing
 * channel of a valve. Replies land in fields such as raw_ or measurement_, from which
 * ReadHardwareInput feeds the node, while commands reach Encode through Output(), hardware_ or
 * pending values. Several Encode methods consume a one-shot (count preset, duty, valve run, safety
 * value), so an encoded record has to be sent, not built twice or dropped. An analog input reply
 * is checked against the code of the last Encode, so requests and replies must stay paired.
 */
#include "fieldbus/gateway/channel_points.h"

#include <algorithm>
#include <cmath>

#include "fieldbus/gateway/io_modules.h"
#include "fieldbus/gateway/slot_module.h"
#include "fieldbus/gateway/texts.h"
#include "kernel/clock.h"
#include "nodes/values.h"
#include "resources/pins.h"

ORVO_NOD_CLASS_DEFINE(TNodRessKedaDI, TNodRessDI_,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKedaDI, kIconRess, kTextKedaDIClass));
ORVO_NOD_CLASS_DEFINE(TNodRessKedaAlarm, TNodRessAlarm,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKedaAlarm, kIconRess, kTextKedaAlarmClass));
ORVO_NOD_CLASS_DEFINE(TNodRessKedaDO, TNodRessDO_,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKedaDO, kIconRess, kTextKedaDOClass));
ORVO_NOD_CLASS_DEFINE(TNodRessKedaDOCP, TNodRess,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKedaDOCP, kIconRess, kTextKedaDOCPClass));
ORVO_NOD_CLASS_DEFINE(TNodRessKeda_SVA, TNodRess_SVAxxx,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKedaSva, kIconRess, kTextKedaSvaClass));
ORVO_NOD_CLASS_DEFINE(TNodRessKedaPID_SVA, TNodRess_PID_SVAxxx,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKedaPIDSva, kIconRess, kTextKedaPIDSvaClass));
ORVO_NOD_CLASS_DEFINE(TNodRessKedaAI, TNodRessAI_,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKedaAI, kIconRess, kTextKedaAIClass));
ORVO_NOD_CLASS_DEFINE(TNodRessKedaAO, TNodRessAO_,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKedaAO, kIconRess, kTextKedaAOClass));
ORVO_NOD_CLASS_DEFINE(TNodRessKedaAVA, TNodRessXXX_AV,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKedaAVA, kIconRess, kTextKedaAVAClass));
ORVO_NOD_CLASS_DEFINE(TNodRessKedaFP, TNodRessBasic_FP,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKedaFP, kIconRess, kTextKedaFPClass));
// Derives from TNodRessKedaFP, so the casts in EncodePilotWireChannel and DecodePilotWireChannel
// catch this class too and it needs no codec of its own.
ORVO_NOD_CLASS_DEFINE(TNodRessKedaFPDirect, TNodRessKedaFP,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKedaFPDirect, kIconRess,
                                        kTextKedaFPDirectClass));

namespace {

// Input flags (request and reply).
enum : uint8_t {
  // The same bit means different things by direction: 0x02 is a fault in a reply but the
  // falling-edge option in a request, and 0x04 is a valid count in a reply but a preset in a
  // request.
  kInReplyState = 0x01,
  kInReplyFault = 0x02,
  kInReplyCountValid = 0x04,
  kInFall = 0x02,
  kInPreset = 0x04,
  kInInService = 0x08,
  kInForced = 0x40,
};
// Output flags.
enum : uint8_t {
  kOutOn = 0x01,
  kOutSafety = 0x02,
  // Steady, positive and negative pulse are values of one two-bit field (0x04, 0x08, 0x0C), not
  // independent flags. Assign one of them; ORing steady onto a positive pulse would give a
  // negative pulse.
  kOutSteady = 0x04,
  kOutPositivePulse = 0x08,
  kOutNegativePulse = 0x0C,
  kOutChrono = 0x10,
  kOutForced = 0x40,
  // Marks a byte whose low seven bits are a percentage. From 64 % up that number uses the 0x40
  // bit, so kOutForced cannot be combined with it.
  kOutDuty = 0x80,
};
// Analog flags.
enum : uint8_t {
  kAiCodeMask = 0x0F,
  kAiFilter = 0x10,
  kAiOutOfService = 0x20,
  kAiForced = 0x40,
  // Shares 0x80 with kAoSafety: in a reply the bit reports an error, in an analog output request
  // it marks the safety value.
  kAiError = 0x80,
  kAoKindMask = 0x1F,
  kAoForced = 0x40,
  kAoSafety = 0x80,
};
// Pilot-wire flags.
enum : uint8_t { kFpOrderMask = 0x07, kFpForced = 0x08, kFpSafety = 0x80 };

constexpr uint16_t kAiConstant = 500;
// The AC integration value of a digital input.
constexpr uint32_t kAcIntegration = 65535;
constexpr int32_t kIntegrationMax = 60000;
// Milliseconds. KedaDurationWord divides by ten, so the longest pulse becomes 60000 and still fits
// the 16-bit word of the record.
constexpr int32_t kPulseDelayMax = 600000;
constexpr int32_t kTeleBreakerDelayMax = 1893455999;
// Counted in the hundredths of a second that go on the wire, so a valve run is cut at 600 seconds.
constexpr int32_t kValveDurationMax = 60000;
// Firmware (12 bits) from which the analog modules take the mains filter bit.
constexpr uint16_t kFilterVersion = 0x200;
// Pilot-wire mismatches counted at most, and the count from which a mismatch sets Fault.
constexpr int kFpMismatchMax = 6;
constexpr int kFpMismatchFault = 5;

// Words and longs travel low byte first: 1500 (0x05DC) is written as DC 05.
void PutWord(std::span<uint8_t> at, uint16_t x) {
  at[0] = static_cast<uint8_t>(x & 0xFF);
  at[1] = static_cast<uint8_t>(x >> 8);
}

void PutLong(std::span<uint8_t> at, uint32_t x) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(x >> (8 * i));
}

// Each byte is widened to uint32_t before shifting; as a promoted int, a top byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t TakeLong(std::span<const uint8_t> at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

// The firmware version of the point's module (low 12 bits), 0 when its parent is no slot module.
uint16_t ModuleVersion(const TNod& point) {
  // The version bits above the low twelve are dropped, so 0x1200 compares equal to kFilterVersion.
  // The 0 given for any other parent keeps version-dependent options off.
  const auto* module = dynamic_cast<const TNodRessKEDA*>(point.Parent());
  return module != nullptr ? static_cast<uint16_t>(module->Version() & 0xFFF) : 0;
}

bool ParentIsClass(const TNod& point, uint32_t class_id) {
  return point.Parent() != nullptr && NodClassIdOf(point.Parent()->Class()) == class_id;
}

// ---- probe curves: resistance ratio R/R0 of a temperature, and its inverse by bisection over the range
struct TProbeCurve {
  // Ratio must rise steadily from Low to High: ProbeTemperature takes the values at both ends as
  // the limits of the valid range and bisects between them.
  double Low;
  double High;
  double (*Ratio)(double t);
};

// Callendar-Van Dusen equation, whose cubic factor applies below 0 °C only. At 100 °C the ratio is
// 1 + 0.39083 - 0.005775 = 1.385055; at -100 °C it is about 0.60256.
double PlatinumRatio(double t) {
  constexpr double kA = 3.9083e-3;
  constexpr double kB = -5.775e-7;
  constexpr double kC = -4.183e-12;
  const double r = 1 + kA * t + kB * t * t;
  return t < 0 ? r + kC * (t - 100) * t * t * t : r;
}

// At 100 °C this gives about 1.6178, against about 1.5000 for NickelRatio5000, so picking the
// wrong nickel curve shifts the temperature by many degrees.
double NickelRatio6180(double t) {
  const double t2 = t * t;
  return 1 + 5.485e-3 * t + 6.650e-6 * t2 + 2.805e-11 * t2 * t2 - 2.0e-17 * t2 * t2 * t2;
}

double NickelRatio5000(double t) {
  const double t2 = t * t;
  return 1 + 4.427e-3 * t + 5.172e-6 * t2 + 5.585e-9 * t2 * t;
}

constexpr TProbeCurve kPlatinum{-200, 850, PlatinumRatio};
constexpr TProbeCurve kNickel6180{-60, 250, NickelRatio6180};
constexpr TProbeCurve kNickel5000{-50, 150, NickelRatio5000};

// Inverts the curve. Ratios beyond either end return the signed kKedaProbeOutOfRange instead of
// being clamped, so a caller can tell a bad probe reading from a real temperature at the limit.
double ProbeTemperature(const TProbeCurve& curve, double ratio) {
  // Has to come first: each comparison with NaN is false, so NaN would pass both range tests and
  // the bisection would settle on the low end, -200 for platinum, as if it had been measured.
  if (std::isnan(ratio)) return -kKedaProbeOutOfRange;
  if (ratio < curve.Ratio(curve.Low)) return -kKedaProbeOutOfRange;
  if (ratio > curve.Ratio(curve.High)) return kKedaProbeOutOfRange;
  double low = curve.Low;
  double high = curve.High;
  // Sixty halvings shrink even the 1050-degree platinum range to about 1e-15, beyond what a double
  // near these temperatures resolves, so the loop needs no tolerance test.
  for (int i = 0; i < 60; ++i) {
    const double mid = (low + high) / 2;
    (curve.Ratio(mid) < ratio ? low : high) = mid;
  }
  return (low + high) / 2;
}

}  // namespace

// =========================================================================================================
// Conversions

uint8_t KedaMeasurementCode(int convert) {
  // Indexed by the Convert property. Several conversions share a code (3 and 5 both give 2), so a
  // code alone does not tell which conversion a reply was measured for.
  static constexpr uint8_t kCodes[] = {4, 0, 1, 2, 3, 2, 3, 3, 3};
  return convert >= 0 && convert <= kKedaAiConvertMax ? kCodes[convert] : 0;
}

// The code sets the number of decimals in the raw integer: 1234567 reads as 123.4567 with code 0,
// 1234.567 with code 2 and 12.34567 with code 4. Any other code passes the integer through
// unscaled.
double KedaScaleMeasurement(uint8_t code, int32_t raw) {
  switch (code) {
    case 0:
    case 1:
      return raw / 10000.0;
    case 2:
    case 3:
      return raw / 1000.0;
    case 4:
      return raw / 100000.0;
    default:
      return raw;
  }
}

double PlatinumProbeTemperature(int kind, double ohms) {
  // The curves work on R/R0, so the reading is divided by the probe's resistance at 0 °C. With
  // kind 0, 138.5055 ohms gives a ratio of 1.385055 and so 100 °C.
  return ProbeTemperature(kPlatinum, ohms / (kind == 1 ? 1000.0 : 100.0));
}

double NickelProbeTemperature(int kind, double ohms) {
  // Both nickel kinds have 1000 ohms at 0 °C; kind selects the curve, not the divisor as it does
  // for platinum.
  return ProbeTemperature(kind == 1 ? kNickel5000 : kNickel6180, ohms / 1000.0);
}

// Only the four probe conversions change the number; all others return the scaled measurement as
// it is.
double KedaConvertMeasurement(int convert, double measurement) {
  switch (convert) {
    case kKedaAiPt100:
      return PlatinumProbeTemperature(0, measurement);
    case kKedaAiPt1000:
      return PlatinumProbeTemperature(1, measurement);
    case kKedaAiNi1000A:
      return NickelProbeTemperature(0, measurement);
    case kKedaAiNi1000B:
      return NickelProbeTemperature(1, measurement);
    default:
      return measurement;
  }
}

// Turns a value into thousandths of a volt or milliamp. A plain value is multiplied by 1000, so
// 7.5 V gives 7500. With percent or regulated set the value is a percentage: 50 gives 5000 for
// volts and 10000 for milliamps. Volts stop at 10000; milliamps stop at 22000, or at 20000 when
// regulated.
uint32_t KedaAnalogOutputValue(double value, int convert, bool percent, bool regulated) {
  const bool milliamps = convert == kKedaSignalMilliamps;
  double factor = 1000;
  if (percent || regulated) factor = milliamps ? 200 : 100;
  double top = 10000;
  if (milliamps) top = regulated ? 20000 : 22000;
  const double x = std::trunc(value * factor);
  // Filters NaN, zero and negatives before the cast, since converting a negative or NaN double to
  // an unsigned integer is undefined. The upper limit is applied while x is still a double for the
  // same reason.
  if (std::isnan(x) || x <= 0) return 0;
  return static_cast<uint32_t>(std::min(x, top));
}

// Divides by ten, which turns milliseconds into hundredths of a second: 1500 gives 150, and 1 to 9
// give 0. The argument is 64-bit and clamped after the division, so a large delay saturates at
// 65535 instead of wrapping.
uint16_t KedaDurationWord(int64_t value) {
  return static_cast<uint16_t>(std::clamp<int64_t>(value / 10, 0, 65535));
}

// Neither Keda valve class derives from the other, so both have to be tested. A null pointer is no
// valve, because dynamic_cast yields null for it.
bool IsKedaValve(const TNod* point) {
  return dynamic_cast<const TNodRessKeda_SVA*>(point) != nullptr ||
         dynamic_cast<const TNodRessKedaPID_SVA*>(point) != nullptr;
}

// =========================================================================================================
// Record builders and readers

void EncodeInputChannel(TNod* point, std::span<uint8_t, kKedaInputRequestSize> record) {
  if (auto* di = dynamic_cast<TNodRessKedaDI*>(point)) di->Encode(record);
  if (auto* alarm = dynamic_cast<TNodRessKedaAlarm*>(point)) alarm->Encode(record);
}

void DecodeInputChannel(TNod* point, std::span<const uint8_t, kKedaInputReplySize> record) {
  if (auto* di = dynamic_cast<TNodRessKedaDI*>(point)) di->Decode(record);
  if (auto* alarm = dynamic_cast<TNodRessKedaAlarm*>(point)) alarm->Decode(record);
}

namespace {

// The valve an output channel belongs to and whether it is its opening channel; nullptr when none.
TNod* ChannelValve(TNod* point, TNod* previous, bool& opening) {
  // A valve takes two neighbouring channels, but its node sits on the first. A null point after a
  // valve is therefore that valve's closing channel, while a null point after anything else
  // belongs to no valve. A non-null point never falls back to the previous one, so a node placed
  // right after a valve takes over that channel.
  opening = point != nullptr;
  if (IsKedaValve(point)) return point;
  if (point == nullptr && IsKedaValve(previous)) return previous;
  return nullptr;
}

}  // namespace

// The caller has to pass the point of the preceding channel as previous; without it the closing
// output of a valve gets no record.
void EncodeOutputChannel(TNod* point, TNod* previous, std::span<uint8_t, kKedaOutputRequestSize> record) {
  bool opening = false;
  if (TNod* valve = ChannelValve(point, previous, opening)) {
    if (auto* sva = dynamic_cast<TNodRessKeda_SVA*>(valve)) sva->Encode(opening, record);
    if (auto* pid = dynamic_cast<TNodRessKedaPID_SVA*>(valve)) pid->Encode(opening, record);
    return;
  }
  if (auto* out = dynamic_cast<TNodRessKedaDO*>(point)) out->Encode(record);
  if (auto* docp = dynamic_cast<TNodRessKedaDOCP*>(point)) docp->Encode(record);
}

void DecodeOutputChannel(TNod* point, TNod* previous, uint8_t reply) {
  const bool on = (reply & kOutOn) != 0;
  bool opening = false;
  if (TNod* valve = ChannelValve(point, previous, opening)) {
    if (auto* sva = dynamic_cast<TNodRessKeda_SVA*>(valve)) sva->Decode(opening, on);
    if (auto* pid = dynamic_cast<TNodRessKedaPID_SVA*>(valve)) pid->Decode(opening, on);
    return;
  }
  // Chrono-proportional outputs have no decoder, so their reply byte is ignored.
  if (auto* out = dynamic_cast<TNodRessKedaDO*>(point)) out->Decode(reply);
}

void EncodeAnalogInputChannel(TNod* point, std::span<uint8_t, kKedaAnalogInRequestSize> record) {
  if (auto* ai = dynamic_cast<TNodRessKedaAI*>(point)) ai->Encode(record);
}

void DecodeAnalogInputChannel(TNod* point, std::span<const uint8_t, kKedaAnalogInReplySize> record) {
  if (auto* ai = dynamic_cast<TNodRessKedaAI*>(point)) ai->Decode(record);
}

void EncodeAnalogOutputChannel(TNod* point, std::span<uint8_t, kKedaAnalogOutRequestSize> record) {
  if (auto* ao = dynamic_cast<TNodRessKedaAO*>(point)) ao->Encode(record);
  if (auto* ava = dynamic_cast<TNodRessKedaAVA*>(point)) ava->Encode(record);
}

void DecodeAnalogOutputChannel(TNod* point, uint8_t reply) {
  if (auto* ao = dynamic_cast<TNodRessKedaAO*>(point)) ao->Decode(reply);
  if (auto* ava = dynamic_cast<TNodRessKedaAVA*>(point)) ava->Decode(reply);
}

void EncodePilotWireChannel(TNod* point, uint8_t& record) {
  if (auto* fp = dynamic_cast<TNodRessKedaFP*>(point)) record = fp->Encode();
}

void DecodePilotWireChannel(TNod* point, uint8_t reply) {
  if (auto* fp = dynamic_cast<TNodRessKedaFP*>(point)) fp->Decode(reply);
}

// =========================================================================================================
// Digital input

void TNodRessKedaDI::HandleStage(uint8_t stage) {
  // The base class runs first in every stage, so the pins configured below already exist if it
  // creates them and the defaults set here win over its own.
  TNodRessDI_::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      TNodVarBoolean::value_ = false;  // out of service until the installer switches it on
      // AC is a choice under this module class only. Under kClassIdKeda512 no property is
      // declared, because AcIntegration holds there whatever ac_ says.
      if (ParentIsClass(*this, kClassIdKeda501))
        DeclareProperty(kKedaDiAC, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclareProperty(kKedaDiIntegration, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kKedaDiNot, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclareProperty(kKedaDiFall, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      GetOrCreateIOPin(*this, kKedaDiClear, ClassTNodPropIOInBoolean, 18, true, false, "Clear");
      GetOrCreateIOPin(*this, kKedaDiCountIndex, ClassTNodPropIOOutVirtualInteger, 18, true, false,
                       "CountIndex");
      ConfigureIOPin(*this, kBasicDigValue, false, true, 9);
      ConfigureIOPin(*this, kBasicDigInput, false, true, 12);
      ConfigureIOPin(*this, kRessFault, false, true, 15);
      return;
    case kNodStageStart:
      // Before the first reply raw_ equals not_, so ReadHardwareInput yields false. Starting from
      // plain false would make an inverted input report true until the module answers.
      raw_ = not_;
      return;
    default:
      return;
  }
}

std::string TNodRessKedaDI::GetChildName(int32_t id) const {
  switch (id) {
    case kKedaDiAC:
      return "AC";
    case kKedaDiIntegration:
      return "Integration";
    case kKedaDiNot:
      return "Not";
    case kKedaDiFall:
      return "Fall";
    default:
      return TNodRessDI_::GetChildName(id);
  }
}

bool TNodRessKedaDI::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kKedaDiAC:
      ValueFromBool(value, ac_);
      return true;
    case kKedaDiIntegration:
      ValueFromLong(value, integration_);
      return true;
    case kKedaDiNot:
      ValueFromBool(value, not_);
      return true;
    case kKedaDiFall:
      ValueFromBool(value, fall_);
      return true;
    case kKedaDiCountIndex:
      ValueFromLong(value, count_index_);
      return true;
    default:
      return TNodRessDI_::GetChildValue(id, value);
  }
}

bool TNodRessKedaDI::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kKedaDiAC:
      return StoreBoolean(*this, nullptr, value, ac_);
    case kKedaDiIntegration:
      return StoreLongClamped(*this, nullptr, value, integration_, 0, kIntegrationMax);
    case kKedaDiNot:
      return StoreBoolean(*this, nullptr, value, not_);
    case kKedaDiFall:
      return StoreBoolean(*this, nullptr, value, fall_);
    case kKedaDiCountIndex: {
      // The clamped write goes through a local because SetCountIndex compares with the old count;
      // storing straight into count_index_ would make the two equal and skip ChildChanged.
      int32_t count = count_index_;
      if (!StoreLongClamped(*this, nullptr, value, count, 0, INT32_MAX)) return false;
      SetCountIndex(count);
      return true;
    }
    default:
      return TNodRessDI_::SetChildValue(id, value);
  }
}

// Acts on the rising edge of Clear. clear_ keeps the last level, so a Clear held true resets the
// count once and does not hold it at zero.
void TNodRessKedaDI::NodeChanged(TNod* node) {
  TNodRessDI_::NodeChanged(node);
  if (node == nullptr || node->Parent() != this || node->Id() != kKedaDiClear) return;
  const bool clear = GetChildBoolean(*this, kKedaDiClear);
  if (clear && !clear_) {
    SetCountIndex(0);
    // Zeroing count_index_ alone would not last, since the next valid reply would bring back the
    // module's count. The pending preset makes Encode send the zero and makes Decode ignore counts
    // until then.
    preset_pending_ = true;
  }
  clear_ = clear;
}

void TNodRessKedaDI::SetCountIndex(int32_t count) {
  if (count == count_index_) return;
  count_index_ = count;
  ChildChanged(kKedaDiCountIndex);
}

bool TNodRessKedaDI::AcIntegration() const {
  return ac_ || ParentIsClass(*this, kClassIdKeda512);
}

// The four bytes after the flags carry either the integration value or a count, and kInPreset says
// which. A preset takes that one record even on an AC input; the next record returns to the
// integration value, so the integration is missing for one request.
void TNodRessKedaDI::Encode(std::span<uint8_t, kKedaInputRequestSize> record) {
  uint8_t flags = 0;
  if (fall_) flags |= kInFall;
  if (InService()) flags |= kInInService;
  if (Manual() != 0) flags |= kInForced;
  uint32_t x = static_cast<uint32_t>(integration_);
  if (preset_pending_) {
    flags |= kInPreset;
    x = static_cast<uint32_t>(count_index_);
    // Cleared when the record is built, not when it is acknowledged. If the module still has no
    // valid count, Decode sees the bit clear and raises the preset again.
    preset_pending_ = false;
  } else if (AcIntegration()) {
    x = kAcIntegration;
  }
  record[0] = flags;
  PutLong(record.subspan<1>(), x);
}

void TNodRessKedaDI::Decode(std::span<const uint8_t, kKedaInputReplySize> record) {
  raw_ = (record[0] & kInReplyState) != 0;
  SetFault((record[0] & kInReplyFault) != 0);
  // Without the valid bit the module's count is not taken; the count held here is sent to the
  // module instead, so the total survives on this side.
  if ((record[0] & kInReplyCountValid) == 0) {
    preset_pending_ = true;
  } else if (!preset_pending_) {
    // The module counts in 32 unsigned bits but the property is a signed long, so larger counts
    // stop at INT32_MAX instead of turning negative.
    SetCountIndex(static_cast<int32_t>(std::min<uint32_t>(TakeLong(record.subspan<1>()), INT32_MAX)));
  }
}

void TNodRessKedaDI::ReadHardwareInput() {
  StoreInput(raw_ != not_);
}

// =========================================================================================================
// Intrusion alarm input

void TNodRessKedaAlarm::HandleStage(uint8_t stage) {
  TNodRessAlarm::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeleteChildById(kAlarmInLink, ClassTNodPropIOInBoolean);  // the detector is the module's input
  DeclareProperty(kKedaAlarmIntegration, ClassTNodPropVirtualLong, kNodDeclared, 0);
}

std::string TNodRessKedaAlarm::GetChildName(int32_t id) const {
  return id == kKedaAlarmIntegration ? "Integration" : TNodRessAlarm::GetChildName(id);
}

bool TNodRessKedaAlarm::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kKedaAlarmIntegration) return TNodRessAlarm::GetChildValue(id, value);
  ValueFromLong(value, integration_);
  return true;
}

bool TNodRessKedaAlarm::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kKedaAlarmIntegration) return TNodRessAlarm::SetChildValue(id, value);
  return StoreLongClamped(*this, nullptr, value, integration_, 0, kIntegrationMax);
}

// Alarm inputs use the same record layout as digital inputs but send neither preset nor forced
// flags, and the count bytes of the reply are not read.
void TNodRessKedaAlarm::Encode(std::span<uint8_t, kKedaInputRequestSize> record) const {
  record[0] = InService() ? kInInService : 0;
  PutLong(record.subspan<1>(), static_cast<uint32_t>(integration_));
}

void TNodRessKedaAlarm::Decode(std::span<const uint8_t, kKedaInputReplySize> record) {
  raw_ = (record[0] & kInReplyState) != 0;
  SetFault((record[0] & kInReplyFault) != 0);
}

// =========================================================================================================
// Digital output

void TNodRessKedaDO::HandleStage(uint8_t stage) {
  TNodRessDO_::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  GetOrCreateIOPin(*this, kKedaDoBackValue, ClassTNodPropIOOutVirtualDigital, 7, true, false, "BackValue");
  DeclareProperty(kKedaDoKind, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kKedaDoNot, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kKedaDoDefValue, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kKedaDoDelay, ClassTNodPropVirtualLong, kNodDeclared, 0);
}

std::string TNodRessKedaDO::GetChildName(int32_t id) const {
  switch (id) {
    case kKedaDoBackValue:
      return "BackValue";
    case kKedaDoKind:
      return "Kind";
    case kKedaDoNot:
      return "Not";
    case kKedaDoDefValue:
      return "DefValue";
    case kKedaDoDelay:
      return "Delay";
    default:
      return TNodRessDO_::GetChildName(id);
  }
}

bool TNodRessKedaDO::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kKedaDoBackValue:
      ValueFromBool(value, back_value_);
      return true;
    case kKedaDoKind:
      ValueFromSmall(value, kind_);
      return true;
    case kKedaDoNot:
      ValueFromBool(value, not_);
      return true;
    case kKedaDoDefValue:
      ValueFromBool(value, def_value_);
      return true;
    case kKedaDoDelay:
      ValueFromLong(value, delay_);
      return true;
    default:
      return TNodRessDO_::GetChildValue(id, value);
  }
}

// BackValue is readable above but has no write case here: its value comes from Decode, that is
// from what the module reports.
bool TNodRessKedaDO::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kKedaDoKind:
      return StoreSmallClamped(*this, nullptr, value, kind_, kKedaDoSimple, kKedaDoTeleBreaker);
    case kKedaDoNot:
      return StoreBoolean(*this, nullptr, value, not_);
    case kKedaDoDefValue:
      return StoreBoolean(*this, nullptr, value, def_value_);
    // The kind held at the moment of writing selects the range, so Kind must be written before
    // Delay. With a pulse kind still set, 0 is stored as 1 and 900000 as 600000.
    case kKedaDoDelay:
      // The range follows the kind: seconds of a remote switch (0 unlimited), else a pulse in ms.
      return kind_ == kKedaDoTeleBreaker
                 ? StoreLongClamped(*this, nullptr, value, delay_, 0, kTeleBreakerDelayMax)
                 : StoreLongClamped(*this, nullptr, value, delay_, 1, kPulseDelayMax);
    default:
      return TNodRessDO_::SetChildValue(id, value);
  }
}

// For a remote switch each rising edge of the command toggles the output, and an optional deadline
// switches it off. With a delay of 30 and a press at uptime 100 the deadline is 130, and the first
// read from then on turns it off. A second press before that turns it off at once and clears the
// deadline. Other kinds follow the command directly.
void TNodRessKedaDO::ReadHardwareInput() {
  const bool command = GetChildBoolean(*this, kBasicDigInLink);
  if (kind_ != kKedaDoTeleBreaker) {
    StoreInput(command);
    // Tracked for the other kinds as well, so changing to a remote switch while the command is
    // held does not count as a press.
    last_command_ = command;
    return;
  }
  const int32_t now = GetUptime();
  if (command && !last_command_) {
    toggled_ = !toggled_;
    on_deadline_ = toggled_ && delay_ > 0 ? now + delay_ : 0;
  } else if (toggled_ && on_deadline_ != 0 && command == last_command_ && now >= on_deadline_) {
    toggled_ = false;
    on_deadline_ = 0;
  }
  last_command_ = command;
  StoreInput(toggled_);
}

void TNodRessKedaDO::UpdateHardwareOutput() {
  // Comparing with != inverts Output() when the right side is true. Pulse kinds ignore Not, since
  // their polarity is already given by the kind sent in Encode.
  hardware_ = Output() != (not_ && (kind_ == kKedaDoSimple || kind_ == kKedaDoTeleBreaker));
}

// The kind picks the base value and On, safety and forced are ORed onto it. A positive pulse that
// is on, with no other option, gives 0x09, and a delay of 1500 ms is sent as 150.
void TNodRessKedaDO::Encode(std::span<uint8_t, kKedaOutputRequestSize> record) const {
  uint8_t flags = kOutSteady;
  if (kind_ == kKedaDoPositivePulse) flags = kOutPositivePulse;
  if (kind_ == kKedaDoNegativePulse) flags = kOutNegativePulse;
  if (hardware_) flags |= kOutOn;
  if (def_value_) flags |= kOutSafety;
  if (Manual() != 0) flags |= kOutForced;
  record[0] = flags;
  PutWord(record.subspan<1>(), KedaDurationWord(delay_));
}

void TNodRessKedaDO::Decode(uint8_t reply) {
  UpdateByteField(*this, kKedaDoBackValue, (reply & kOutOn) != 0, back_value_);
}

// =========================================================================================================
// Chrono-proportional output

void TNodRessKedaDOCP::HandleStage(uint8_t stage) {
  TNodRess::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  TNodVarBoolean::value_ = false;
  GetOrCreateIOPin(*this, kKedaDocpInLink, ClassTNodPropIOInInteger, 6, true, true, "InLink");
  GetOrCreateIOPin(*this, kKedaDocpOutput, ClassTNodPropIOOutVirtualInteger, 10, true, false, "Output");
  DeclareProperty(kKedaDocpDefValue, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kKedaDocpPeriod, ClassTNodPropVirtualLong, kNodDeclared, 0);
  DeclareProperty(kKedaDocpManual, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kKedaDocpManualVal, ClassTNodPropVirtualLong, kNodDeclared, 0);
}

std::string TNodRessKedaDOCP::GetChildName(int32_t id) const {
  switch (id) {
    case kKedaDocpInLink:
      return "InLink";
    case kKedaDocpOutput:
      return "Output";
    case kKedaDocpDefValue:
      return "DefValue";
    case kKedaDocpPeriod:
      return "Period";
    case kKedaDocpManual:
      return "Manual";
    case kKedaDocpManualVal:
      return "ManualVal";
    default:
      return TNodRess::GetChildName(id);
  }
}

bool TNodRessKedaDOCP::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kKedaDocpOutput:
      ValueFromLong(value, output_);
      return true;
    case kKedaDocpDefValue:
      ValueFromBool(value, def_value_);
      return true;
    case kKedaDocpPeriod:
      ValueFromLong(value, period_);
      return true;
    case kKedaDocpManual:
      ValueFromSmall(value, manual_);
      return true;
    case kKedaDocpManualVal:
      ValueFromLong(value, manual_val_);
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

bool TNodRessKedaDOCP::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kKedaDocpDefValue:
      return StoreBoolean(*this, nullptr, value, def_value_);
    case kKedaDocpPeriod:
      return StoreLongClamped(*this, nullptr, value, period_, 1000, kPulseDelayMax);
    case kKedaDocpManual:
      return StoreSmallClamped(*this, nullptr, value, manual_, 0, 2);
    case kKedaDocpManualVal:
      return StoreLongClamped(*this, nullptr, value, manual_val_, 0, 100);
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

// Prepares a duty byte only when the command changes. output_ keeps the command as given, while
// the duty sent is limited to 0 to 100: a command of 130 shows 130 on Output and sends 100 %.
void TNodRessKedaDOCP::Process() {
  TNodRess::Process();
  const int32_t command = manual_ != 0 ? manual_val_ : GetChildLong(*this, kKedaDocpInLink);
  if (command == output_) return;
  output_ = command;
  ChildChanged(kKedaDocpOutput);
  // The 0x80 mark keeps this non-zero even for 0 %, which lets 0 in pending_duty_ stand for
  // nothing to send. A command of 35 gives 0x80 + 35 = 0xA3.
  pending_duty_ = static_cast<uint8_t>(kOutDuty + std::clamp(output_, 0, 100));
}

// A new duty takes the whole flag byte for one record; later records return to the chrono flags
// with safety and forced. Out of service, the output is sent as steady and off, and a pending duty
// is kept until the point is back in service.
void TNodRessKedaDOCP::Encode(std::span<uint8_t, kKedaOutputRequestSize> record) {
  if (!InService()) {
    record[0] = kOutSteady;
  } else if (pending_duty_ != 0) {
    record[0] = pending_duty_;
    pending_duty_ = 0;
  } else {
    record[0] =
        static_cast<uint8_t>(kOutChrono | (def_value_ ? kOutSafety : 0) | (manual_ != 0 ? kOutForced : 0));
  }
  PutWord(record.subspan<1>(), KedaDurationWord(period_));
}

// =========================================================================================================
// Three-point valves: the point's channel opens, the next one closes

namespace {

// The record of one valve output for a run command (tenths of seconds, > 0 opens).
template <typename TValve>
void EncodeValveOutput(TValve& valve, bool opening, std::span<uint8_t, kKedaOutputRequestSize> record) {
  uint8_t flags = kOutSteady;
  uint16_t duration = 0;
  const int32_t command = valve.Command();
  const bool ours = opening ? command > 0 : command < 0;
  if (valve.InService() && ours) {
    flags = kOutPositivePulse;
    if (valve.CommandPending()) {
      flags = kOutPositivePulse | kOutOn;
      // Widened before negation, because the negative of INT32_MIN does not fit in 32 bits. Tenths
      // become hundredths of a second on the wire: a command of -25 runs the closing output for
      // 250, or 2.5 seconds.
      const int64_t tenths = command < 0 ? -static_cast<int64_t>(command) : command;
      duration = static_cast<uint16_t>(std::min<int64_t>(tenths * 10, kValveDurationMax));
      // Taken only by the channel that runs it, so the other channel's record cannot consume the
      // command first. With nothing pending, this channel still gets the pulse kind but without On
      // and with duration 0, which starts no new run.
      valve.TakeCommand();
    }
  }
  record[0] = flags;
  PutWord(record.subspan<1>(), duration);
}

// Opening wins if both bits are set.
int32_t ValveMotion(bool open, bool close) {
  if (open) return 1;
  return close ? -1 : 0;
}

}  // namespace

void TNodRessKeda_SVA::Encode(bool opening, std::span<uint8_t, kKedaOutputRequestSize> record) {
  EncodeValveOutput(*this, opening, record);
}

// Each channel's reply brings one bit, so the motion combines it with the other channel's bit from
// its last reply. Between the two replies of one exchange the state can mix old and new bits.
void TNodRessKeda_SVA::Decode(bool opening, bool on) {
  (opening ? open_bit_ : close_bit_) = on;
  ApplyValveState(ValveMotion(open_bit_, close_bit_));
}

void TNodRessKedaPID_SVA::Encode(bool opening, std::span<uint8_t, kKedaOutputRequestSize> record) {
  EncodeValveOutput(*this, opening, record);
}

void TNodRessKedaPID_SVA::Decode(bool opening, bool on) {
  (opening ? open_bit_ : close_bit_) = on;
  ApplyValveState(ValveMotion(open_bit_, close_bit_));
}

// =========================================================================================================
// Analog input

void TNodRessKedaAI::HandleStage(uint8_t stage) {
  TNodRessAI_::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      TNodVarBoolean::value_ = false;
      DeclareProperty(kKedaAiOffset, ClassTNodPropVirtualDouble, kNodDeclared, 0);
      DeclareProperty(kKedaAiConvert, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      DeclareProperty(kKedaAiFilter, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      ConfigureIOPin(*this, kRessFault, false, true, 19);
      return;
    case kNodStageStart:
      // Gives Decode a code to compare with even if a reply is read before the first Encode.
      expected_code_ = KedaMeasurementCode(convert_);
      return;
    default:
      return;
  }
}

std::string TNodRessKedaAI::GetChildName(int32_t id) const {
  switch (id) {
    case kKedaAiOffset:
      return "Offset";
    case kKedaAiConvert:
      return "Convert";
    case kKedaAiFilter:
      return "Filter";
    default:
      return TNodRessAI_::GetChildName(id);
  }
}

bool TNodRessKedaAI::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kKedaAiOffset:
      ValueFromDouble(value, offset_);
      return true;
    case kKedaAiConvert:
      ValueFromSmall(value, convert_);
      return true;
    case kKedaAiFilter:
      ValueFromBool(value, filter_);
      return true;
    default:
      return TNodRessAI_::GetChildValue(id, value);
  }
}

bool TNodRessKedaAI::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kKedaAiOffset:
      return StoreDouble(*this, nullptr, value, offset_);
    case kKedaAiConvert: {
      const int8_t before = convert_;
      const bool done = StoreSmallClamped(*this, nullptr, value, convert_, 0, kKedaAiConvertMax);
      // A measurement of the former kind is never read with the new conversion: Input waits for the next.
      if (convert_ != before) received_ = false;
      return done;
    }
    case kKedaAiFilter:
      return StoreBoolean(*this, nullptr, value, filter_);
    default:
      return TNodRessAI_::SetChildValue(id, value);
  }
}

// Stores the code it asks for, which Decode then demands back. The filter bit is left out for
// older firmware even when Filter is set, and also when the parent is no slot module, since
// ModuleVersion then gives 0.
void TNodRessKedaAI::Encode(std::span<uint8_t, kKedaAnalogInRequestSize> record) {
  expected_code_ = KedaMeasurementCode(convert_);
  uint8_t flags = expected_code_;
  if (filter_ && ModuleVersion(*this) >= kFilterVersion) flags |= kAiFilter;
  if (!InService()) flags |= kAiOutOfService;
  if (Manual() != 0) flags |= kAiForced;
  record[0] = flags;
  PutWord(record.subspan<1>(), kAiConstant);
}

void TNodRessKedaAI::Decode(std::span<const uint8_t, kKedaAnalogInReplySize> record) {
  const uint8_t code = record[0] & kAiCodeMask;
  // A reply for another code would be scaled with the wrong number of decimals, so it counts as a
  // fault just like the error bit. measurement_ keeps its former value, but ReadHardwareInput does
  // not use it while the fault lasts.
  if ((record[0] & kAiError) != 0 || code != expected_code_) {
    input_fault_ = true;
    return;
  }
  // The cast back to signed lets raw values below zero through: 0xFFFFFF9C is -100, which code 0
  // scales to -0.01.
  measurement_ = KedaScaleMeasurement(code, static_cast<int32_t>(TakeLong(record.subspan<1>())));
  received_ = true;
  input_fault_ = false;
}

void TNodRessKedaAI::ReadHardwareInput() {
  // The offset is added after the conversion, so it is in the unit of the result: degrees for a
  // probe, not ohms. Without a good measurement nothing is stored and the input keeps its last
  // value.
  if (received_ && !input_fault_) StoreInput(KedaConvertMeasurement(convert_, measurement_) + offset_);
}

// =========================================================================================================
// Analog outputs

bool TNodRessKedaAI::FilterOffered() const {
  // True only under two module classes and from the firmware that takes the filter bit.
  return (ParentIsClass(*this, kClassIdKeda503) || ParentIsClass(*this, kClassIdKeda511)) &&
         ModuleVersion(*this) >= kFilterVersion;
}

void TNodRessKedaAO::HandleStage(uint8_t stage) {
  TNodRessAO_::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareProperty(kKedaAoDefAO, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kKedaAoAverage, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kKedaAoConvert, ClassTNodPropVirtualSmall, kNodDeclared, 0);
}

std::string TNodRessKedaAO::GetChildName(int32_t id) const {
  switch (id) {
    case kKedaAoDefAO:
      return "DefAO";
    case kKedaAoAverage:
      return "Average";
    case kKedaAoConvert:
      return "Convert";
    default:
      return TNodRessAO_::GetChildName(id);
  }
}

bool TNodRessKedaAO::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kKedaAoDefAO:
      ValueFromDouble(value, def_ao_);
      return true;
    case kKedaAoAverage:
      ValueFromBool(value, average_);
      return true;
    case kKedaAoConvert:
      ValueFromSmall(value, convert_);
      return true;
    default:
      return TNodRessAO_::GetChildValue(id, value);
  }
}

bool TNodRessKedaAO::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kKedaAoDefAO: {
      const double before = def_ao_;
      const bool done = StoreDouble(*this, nullptr, value, def_ao_);
      // Only a real change asks for a safety record; writing the same value again sends nothing
      // extra.
      if (def_ao_ != before) safety_changed_ = true;
      return done;
    }
    case kKedaAoAverage:
      return StoreBoolean(*this, nullptr, value, average_);
    case kKedaAoConvert:
      return StoreSmallClamped(*this, nullptr, value, convert_, kKedaSignalVolts, kKedaSignalMilliamps);
    default:
      return TNodRessAO_::SetChildValue(id, value);
  }
}

void TNodRessKedaAO::UpdateHardwareOutput() {
  hardware_ = Output();
}

// The module holds the safety value itself, so it is sent in a record flagged kAoSafety, which
// takes the place of the output value for one request. The next record carries hardware_ again.
// Average makes the value a percentage: 50 is sent as 5000 for volts and 10000 for milliamps.
void TNodRessKedaAO::Encode(std::span<uint8_t, kKedaAnalogOutRequestSize> record) {
  uint8_t flags = static_cast<uint8_t>(convert_) & kAoKindMask;
  if (Manual() != 0) flags |= kAoForced;
  double x = hardware_;
  if (safety_changed_) {
    flags |= kAoSafety;
    x = def_ao_;
    safety_changed_ = false;
  }
  record[0] = flags;
  PutLong(record.subspan<1>(), KedaAnalogOutputValue(x, convert_, average_, false));
}

void TNodRessKedaAO::Decode(uint8_t reply) {
  // The reply repeats the signal kind, and a kind other than Convert is a fault too. After Convert
  // changes, a reply still carrying the former kind therefore raises Fault until the module
  // answers with the new one.
  SetFault((reply & kAiError) != 0 || (reply & kAoKindMask) != static_cast<uint8_t>(convert_));
}

void TNodRessKedaAVA::HandleStage(uint8_t stage) {
  TNodRessXXX_AV::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareProperty(kKedaAvaConvert, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  ConfigureIOPin(*this, kPIDOutput, false, true, 6);
}

std::string TNodRessKedaAVA::GetChildName(int32_t id) const {
  return id == kKedaAvaConvert ? "Convert" : TNodRessXXX_AV::GetChildName(id);
}

bool TNodRessKedaAVA::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kKedaAvaConvert) return TNodRessXXX_AV::GetChildValue(id, value);
  ValueFromSmall(value, convert_);
  return true;
}

bool TNodRessKedaAVA::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kKedaAvaConvert)
    return StoreSmallClamped(*this, nullptr, value, convert_, kKedaSignalVolts, kKedaSignalMilliamps);
  // DefAO is stored by the base class, so the change is found by comparing its value before and
  // after the base has handled the write.
  const int8_t before = DefAO();
  const bool done = TNodRessXXX_AV::SetChildValue(id, value);
  if (id == kAVDefAO && DefAO() != before) safety_changed_ = true;
  return done;
}

// Works like the analog output, but the value is a percentage in all cases and full scale is
// exact: 100 gives 10000 for volts and 20000 for milliamps, and anything above is cut there.
void TNodRessKedaAVA::Encode(std::span<uint8_t, kKedaAnalogOutRequestSize> record) {
  uint8_t flags = static_cast<uint8_t>(convert_) & kAoKindMask;
  if (Manual() != kPIDAutomatic) flags |= kAoForced;
  double x = Output();
  if (safety_changed_) {
    flags |= kAoSafety;
    x = DefAO();
    safety_changed_ = false;
  }
  record[0] = flags;
  PutLong(record.subspan<1>(), KedaAnalogOutputValue(x, convert_, true, true));
}

void TNodRessKedaAVA::Decode(uint8_t reply) {
  SetFault((reply & kAiError) != 0 || (reply & kAoKindMask) != static_cast<uint8_t>(convert_));
}

// =========================================================================================================
// Pilot wire

bool TNodRessKedaFP::SetChildValue(int32_t id, const TZODValue& value) {
  // Same before-and-after comparison as in the analog valve: a changed DefValue makes the next
  // Encode send it as the safety order.
  const int8_t before = DefValue();
  const bool done = TNodRessBasic_FP::SetChildValue(id, value);
  if (id == kFPDefValue && DefValue() != before) safety_changed_ = true;
  return done;
}

void TNodRessKedaFPDirect::HandleStage(uint8_t stage) {
  TNodRessKedaFP::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  TNodPropIO* in = GetOrCreateIOPin(*this, kKedaFpInLink, ClassTNodPropIOInInteger, 9, true, true, "InLink");
  auto* input = dynamic_cast<TNodPropIOIn*>(in);
  // An InLink without a source starts at the stop order, so a newly created point does not heat
  // until it is linked or written. A linked input is left to its source.
  if (input != nullptr && !input->IsLinked()) SetAsLong(*input, kFPStopOrder);
}

std::string TNodRessKedaFPDirect::GetChildName(int32_t id) const {
  return id == kKedaFpInLink ? "InLink" : TNodRessKedaFP::GetChildName(id);
}

// Limits the wanted order to what the wire supports, up to kFPComfort2 with six orders and
// kFPStopOrder otherwise, then lowers full comfort by load. With limits of 10 and 20, a load of 15
// gives kFPComfort1 and 25 gives kFPComfort2; a load equal to a limit does not exceed it. Orders
// other than kFPComfort are not touched by the load.
int8_t TNodRessKedaFPDirect::CurrentAutomaticOrder() {
  const int32_t wanted = GetChildLong(*this, kKedaFpInLink);
  auto order =
      static_cast<int8_t>(std::clamp<int32_t>(wanted, kFPComfort, Six() ? kFPComfort2 : kFPStopOrder));
  if (Six() && order == kFPComfort) {
    const int32_t load = GetChildLong(*this, kFPLoad);
    // The second limit is tested first because a load above both limits must end in the stronger
    // reduction.
    if (GetChildLong(*this, kFPLoadLimit2) < load)
      order = kFPComfort2;
    else if (GetChildLong(*this, kFPLoadLimit1) < load)
      order = kFPComfort1;
  }
  return order;
}

uint8_t TNodRessKedaFP::Encode() {
  uint8_t byte = static_cast<uint8_t>(Mode()) & kFpOrderMask;
  if (safety_changed_) {
    // Replaces the order for this one record; the order from Mode() goes out again with the next.
    // The forced bit is added afterwards, so it is present in both sorts of record.
    byte = static_cast<uint8_t>(kFpSafety | (static_cast<uint8_t>(DefValue()) & kFpOrderMask));
    safety_changed_ = false;
  }
  if (Manual() != kFPAutomatic) byte |= kFpForced;
  return byte;
}

// Compares the order in the reply with the current Mode(), so a reply to an order sent just before
// a change counts as a mismatch. Short runs of these are tolerated: six mismatches in a row raise
// the count to 6 without a fault, and the seventh sets it. One matching reply resets the count.
void TNodRessKedaFP::Decode(uint8_t reply) {
  if ((reply & kFpOrderMask) == (static_cast<uint8_t>(Mode()) & kFpOrderMask)) {
    mismatches_ = 0;
    // A matching reply ends a reported mismatch.
    SetFault(false);
    return;
  }
  if (mismatches_ > kFpMismatchFault) SetFault(true);
  // The cap keeps the count from growing during a long failure while leaving it above
  // kFpMismatchFault, so each further mismatch sets Fault again.
  mismatches_ = std::min(mismatches_ + 1, kFpMismatchMax);
}
