/*
 * Turns module replies into point values and point settings into the bytes sent back. TakeReply
 * decodes a point's share of the reply into fields, the hardware-read methods pass those fields on
 * as the input value, and UpdateHardwareOutput prepares what the append methods send. Outputs keep
 * the last wanted state or byte, compare it with the one read back in each complete reply and ask
 * their site for a write when the two differ. The points share one read position, so each must
 * consume exactly its own number of bytes, in the order the site walks them. The remaining methods
 * store the settings and draw their page rows.
 */
#include "fieldbus/halvobus/points.h"

#include <algorithm>

#include "fieldbus/halvobus/site.h"
#include "fieldbus/halvobus/texts.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/sensor_conversion.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/points/regulation_selectors.h"

ORVO_NOD_CLASS_DEFINE(TNodRessHalvoBus_DI, TNodRessDI_,
                      NodInfoSystemOnly(kKindBoolean, kClassIdHlbDI, kIconRess, kTextHlbDiClass));
ORVO_NOD_CLASS_DEFINE(TNodRessHalvoBus_DO, TNodRessDO_,
                      NodInfoSystemOnly(kKindBoolean, kClassIdHlbDO, kIconRess, kTextHlbDoClass));
ORVO_NOD_CLASS_DEFINE(TNodRessHalvoBus_AI, TNodRessAI_,
                      NodInfoSystemOnly(kKindBoolean, kClassIdHlbAI, kIconRess, kTextHlbAiClass));
ORVO_NOD_CLASS_DEFINE(TNodRessHalvoBus_AO, TNodRessAO_,
                      NodInfoSystemOnly(kKindBoolean, kClassIdHlbAO, kIconRess, kTextHlbAoClass));
// The display output has no id of its own: it is stored as an analog output.
ORVO_NOD_CLASS_DEFINE(TNodRessHalvoBus_AOAF, TNodRessHalvoBus_AO,
                      NodInfoSystemOnly(kKindBoolean, kClassIdHlbAO, kIconRess, kTextHlbAoClass));

using halvobus::TBusBytes;

namespace {

// Integration times (ms) by index: modules of version below 0x20, and from 0x20 on.
constexpr int32_t kHlbIntegrationOld[8] = {1, 2, 5, 10, 25, 100, 200, 250};
constexpr int32_t kHlbIntegrationNew[8] = {1, 50, 100, 200, 500, 1000, 2000, 5000};
// Module kinds whose analog inputs give sixteenths of a degree.
constexpr int kHlbKindSixteenthsA = 10;
constexpr int kHlbKindSixteenthsB = 28;
constexpr int kHlbKindFaultPin = 2;

bool ReadsSixteenths(int kind) {
  return kind == kHlbKindSixteenthsA || kind == kHlbKindSixteenthsB;
}

// A byte of 0..255 from a value, truncated toward zero (NaN gives 0).
uint8_t ByteOf(double x) {
  // The clamp comes before the narrowing cast, so out-of-range values stop at the ends instead of
  // wrapping: 25.9 gives 25, -3 gives 0 and 300 gives 255.
  return static_cast<uint8_t>(std::clamp<int32_t>(FloatToInt(x), 0, 255));
}

// The byte of a percentage: 2.55 a percent, computed so that 100 % gives 255 exactly.
uint8_t PercentByte(double percent) {
  // Multiplying before dividing matters because the result is truncated: 100 * 2.55 in floating
  // point falls just under 255 and would give 254. 50 % is 127.5 and gives 127.
  return ByteOf(percent * 255.0 / 100.0);
}

// The reply bytes of a point when the reply still holds all of them (a short reply leaves the point as it
// is and ends the walk).
bool TakeBytes(std::span<const uint8_t> reply, size_t end, size_t& position, size_t size,
               const uint8_t*& at) {
  // The end given by the caller may lie past what was received, so the shorter of the two limits
  // the read.
  end = std::min(end, reply.size());
  // With end 6, position 5 and size 2, the point would need byte 6, which is outside. The position
  // then jumps to 6, so the points after it fail the same test instead of reading bytes that
  // belong to this one.
  if (position + size > end) {
    position = end;
    return false;
  }
  // The pointer looks straight into the reply buffer, nothing is copied, so it must not be kept
  // after the reply is gone.
  at = reply.data() + position;
  position += size;
  return true;
}

// Stores the state and notifies only on a real change. The field is set before ChildChanged, so a
// reader that asks for the child's value during the notification gets the new state.
void SetOutputPin(TNod& owner, int32_t id, bool& field, bool on) {
  if (field == on) return;
  field = on;
  owner.ChildChanged(id);
}

// "Etat au repos": open/closed (or closed/open) choice of a Boolean child.
void WriteRestStateRow(THTMLBuffer& page, TNod& owner, int32_t id, uint32_t choices, bool editable) {
  // Without the child there is nothing to show or edit, so no row is written.
  TNod* child = owner.ChildById(id);
  if (child == nullptr) return;
  if (!editable) {
    page.WriteLabelNoteRow(GetText(kTextHlbRestState), GetChildText(owner, id));
    return;
  }
  // A false value selects the first caption and a true value the second. Inputs and outputs pass
  // caption pairs in opposite order, so the pair must match the meaning of the owner's inversion
  // flag.
  page.WriteLabelChoiceRow(GetText(kTextHlbRestState),
                           IndexedChoiceText(GetText(choices), GetChildBoolean(owner, id) ? 1 : 0), 0, child);
}

}  // namespace

// The lookup asks for the pin class as well as the id, and the static_cast below relies on that
// check.
void WriteCommandLinkRow(THTMLBuffer& page, TNod& owner, int32_t id, bool editable) {
  TNod* pin = owner.ChildByIdOfClass(id, ClassTNodPropIO);
  if (pin == nullptr) return;
  page.BeginLabelRow(GetText(kTextHlbCommandLink));
  WriteIOPinCell(page, *static_cast<TNodPropIO*>(pin), editable);
  page.EndLabelRow();
}

// TakeBytes has internal linkage here; this wrapper lets point classes defined elsewhere walk the
// reply by the same rules.
bool TakePointReplyBytes(std::span<const uint8_t> reply, size_t end, size_t& position, size_t size,
                         const uint8_t*& at) {
  return TakeBytes(reply, end, position, size, at);
}

// The dynamic_cast gives nullptr both for a point without a parent and for a parent of another
// class, so callers have to test the result.
TNodRessHalvoBusSite* PointSite(const TNod& point) {
  return dynamic_cast<TNodRessHalvoBusSite*>(point.Parent());
}

// Kind 0 matches none of the special kinds tested here, so a point without a site behaves like one
// of an ordinary module.
int PointModuleKind(const TNod& point) {
  const TNodRessHalvoBusSite* site = PointSite(point);
  return site != nullptr ? site->Kind() : 0;
}

// =========================================================================================================
// Digital input

void TNodRessHalvoBus_DI::HandleStage(uint8_t stage) {
  // The base class handles the stage first, so the out-of-service state set below is the one that
  // remains.
  TNodRessDI_::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      TNodVarBoolean::value_ = false;  // out of service until the user switches it on
      DeclareProperty(kHlbDiIntegration, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      DeclareProperty(kHlbDiNot, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclareProperty(kHlbDiMinPulse, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kHlbDiFall, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      GetOrCreateIOPin(*this, kHlbDiClear, ClassTNodPropIOInBoolean, 6, true, false, "Clear");
      GetOrCreateIOPin(*this, kHlbDiCountIndex, ClassTNodPropIOOutVirtualInteger, 18, true, false,
                       "CountIndex");
      ConfigureIOPin(*this, kBasicDigValue, false, true, 9);
      ConfigureIOPin(*this, kBasicDigInput, false, true, 15);
      // The kind is read through the parent, so the point must already hang under its site when
      // this stage runs; otherwise the fault pin is left unconfigured.
      kind2_ = PointModuleKind(*this) == kHlbKindFaultPin;
      if (kind2_) ConfigureIOPin(*this, kRessFault, false, true, 12);
      return;
    case kNodStageStart:
      // The published value is debounced_ != not_, so starting with both equal gives false until a
      // reply says otherwise, whether the input is inverted or not.
      debounced_ = not_;
      return;
    default:
      return;
  }
}

std::string TNodRessHalvoBus_DI::GetChildName(int32_t id) const {
  switch (id) {
    case kHlbDiIntegration:
      return "Integration";
    case kHlbDiNot:
      return "Not";
    case kHlbDiMinPulse:
      return "MinPulse";
    case kHlbDiFall:
      return "Fall";
    default:
      return TNodRessDI_::GetChildName(id);
  }
}

bool TNodRessHalvoBus_DI::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kHlbDiIntegration:
      ValueFromSmall(value, integration_);
      return true;
    case kHlbDiNot:
      ValueFromBool(value, not_);
      return true;
    case kHlbDiMinPulse:
      ValueFromLong(value, min_pulse_);
      return true;
    case kHlbDiFall:
      ValueFromBool(value, fall_);
      return true;
    case kHlbDiCountIndex:
      ValueFromLong(value, count_index_);
      return true;
    default:
      return TNodRessDI_::GetChildValue(id, value);
  }
}

bool TNodRessHalvoBus_DI::GetChildRange(int32_t id, TChildRange& range) const {
  static constexpr TChildRangeRow kRanges[] = {
      {kHlbDiMinPulse, 0, kHlbMaxMinPulse},
  };
  // The local table answers for the minimum pulse and the base class for the other ids. The upper
  // limit is the same constant SetChildValue clamps to, and the two must stay equal.
  return FindChildRange(kRanges, id, range) || TNodRessDI_::GetChildRange(id, range);
}

bool TNodRessHalvoBus_DI::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kHlbDiIntegration:
      // The limits 0 to 7 keep the index inside the eight-entry time tables and within the three
      // bits it has in the poll byte.
      return StoreSmallClamped(*this, nullptr, value, integration_, 0, 7);
    case kHlbDiNot:
      return StoreBoolean(*this, nullptr, value, not_);
    case kHlbDiMinPulse:
      return StoreLongClamped(*this, nullptr, value, min_pulse_, 0, kHlbMaxMinPulse);
    case kHlbDiFall:
      return StoreBoolean(*this, nullptr, value, fall_);
    case kHlbDiCountIndex: {
      int32_t count = count_index_;
      // The new count is clamped into a local copy, so count_index_ itself changes only in
      // SetCountIndex, which also sends the notification.
      if (!StoreLongClamped(*this, nullptr, value, count, 0, INT32_MAX)) return false;
      SetCountIndex(count);
      return true;
    }
    default:
      return TNodRessDI_::SetChildValue(id, value);
  }
}

void TNodRessHalvoBus_DI::SetCountIndex(int32_t count) {
  if (count == count_index_) return;
  count_index_ = count;
  ChildChanged(kHlbDiCountIndex);
}

// The first byte carries the state in bit 0 and the fault in bit 4; the second is a pulse counter
// that wraps at 256. A short reply returns before the state, the fault or the count is touched.
void TNodRessHalvoBus_DI::TakeReply(std::span<const uint8_t> reply, size_t end, size_t& position) {
  const uint8_t* at = nullptr;
  if (!TakeBytes(reply, end, position, 2, at)) return;
  const bool s = (at[0] & 0x01) != 0;
  const int32_t now = GetUptime();
  // An accepted change starts a hold during which the opposite state is ignored. With min_pulse_ 3
  // and a change taken at uptime 100, replies at 101 and 102 cannot flip the state; one at 103
  // can. With 0, each differing reply is taken at once.
  if (s != debounced_ && now >= hold_deadline_) {
    hold_deadline_ = now + min_pulse_;
    debounced_ = s;
  }
  SetFault((at[0] & 0x10) != 0);
  const uint8_t c = at[1];
  if (c != last_counter_) {
    if (!GetChildBoolean(*this, kHlbDiClear)) {
      // The count stops at its top instead of wrapping to a negative number.
      const int32_t added = static_cast<uint8_t>(c - last_counter_);
      SetCountIndex(count_index_ > INT32_MAX - added ? INT32_MAX : count_index_ + added);
    }
    // The counter is remembered even while Clear is on, so pulses received during that time are
    // dropped rather than added once Clear goes off.
    last_counter_ = c;
  }
}

// Packs the integration index into bits 1 to 3, the held state into bit 0 and the fault into bit
// 4. Index 5 with the state on and no fault gives 10 + 1, that is 0x0B.
void TNodRessHalvoBus_DI::AppendPoll(TBusBytes& request) const {
  uint8_t b = static_cast<uint8_t>((integration_ & 0x07) << 1);
  if (debounced_) b |= 0x01;
  if (Fault()) b |= 0x10;
  request.Push(b);
}

void TNodRessHalvoBus_DI::ReadHardwareInput() {
  // The inversion is applied here and not in TakeReply, so debounced_ stays the module's own
  // state, which AppendPoll sends back.
  StoreInput(debounced_ != not_);
}

void TNodRessHalvoBus_DI::Process() {
  TNodRessDI_::Process();
  // TakeReply only stops adding while Clear is on; this is what brings the count to zero, even
  // when no reply arrives. A count already at zero skips the pin read.
  if (count_index_ != 0 && GetChildBoolean(*this, kHlbDiClear)) SetCountIndex(0);
}

// The same stored index means different times on different modules: index 5 is 100 ms below
// version 0x20 and 1000 ms from there on. A point without a site gets the older table. The index
// is what goes to the module, so the table affects only the captions.
const int32_t* TNodRessHalvoBus_DI::IntegrationTimes(const TNod& point) {
  const TNodRessHalvoBusSite* site = PointSite(point);
  if (site != nullptr && site->Descriptor()[halvobus::kDescVersion] >= 0x20) return kHlbIntegrationNew;
  return kHlbIntegrationOld;
}

void TNodRessHalvoBus_DI::WriteInputSettings(THTMLBuffer& page, bool editable) {
  page.WriteSubtitleRowById(kTextHlbInputParameters);
  const int32_t* times = IntegrationTimes(*this);
  if (editable) {
    std::string captions;
    // Builds a single list separated by bars, "1 ms|50 ms|..." for the newer table, in index
    // order, so the position of a caption equals the value stored.
    for (int i = 0; i < 8; ++i) captions += (i != 0 ? "|" : "") + IntToStr(times[i]) + " ms";
    page.WriteLabelChoiceRow(GetText(kTextHlbIntegration), IndexedChoiceText(captions, integration_), 0,
                             ChildById(kHlbDiIntegration));
  } else {
    page.WriteLabelNoteRow(GetText(kTextHlbIntegration), IntToStr(times[integration_ & 7]) + " ms");
  }
  WriteChildInputRow(page, *this, kTextHlbMinPulse, kHlbDiMinPulse, editable);
  WriteChildInputRow(page, *this, kTextHlbFall, kHlbDiFall, editable);
  WriteRestStateRow(page, *this, kHlbDiNot, kTextHlbOpenClosed, editable);
}

// =========================================================================================================
// Digital output

void TNodRessHalvoBus_DO::HandleStage(uint8_t stage) {
  TNodRessDO_::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  GetOrCreateIOPin(*this, kHlbDoBackValue, ClassTNodPropIOOutVirtualDigital, 20, true, false, "BackValue");
  DeclareProperty(kHlbDoNot, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kHlbDoDefault, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
}

std::string TNodRessHalvoBus_DO::GetChildName(int32_t id) const {
  switch (id) {
    case kHlbDoNot:
      return "NotDO";
    case kHlbDoDefault:
      return "DefDO";
    default:
      return TNodRessDO_::GetChildName(id);
  }
}

bool TNodRessHalvoBus_DO::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kHlbDoBackValue:
      ValueFromBool(value, back_value_);
      return true;
    case kHlbDoNot:
      ValueFromBool(value, not_do_);
      return true;
    case kHlbDoDefault:
      ValueFromBool(value, def_do_);
      return true;
    default:
      return TNodRessDO_::GetChildValue(id, value);
  }
}

bool TNodRessHalvoBus_DO::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kHlbDoBackValue:
      return false;  // read back from the module
    case kHlbDoNot:
      return StoreBoolean(*this, nullptr, value, not_do_);
    case kHlbDoDefault:
      return StoreBoolean(*this, nullptr, value, def_do_);
    default:
      return TNodRessDO_::SetChildValue(id, value);
  }
}

void TNodRessHalvoBus_DO::UpdateHardwareOutput() {
  // The comparison acts as an exclusive or: with the inversion on, an output that is off commands
  // the module's output on.
  commanded_ = Output() != not_do_;
}

void TNodRessHalvoBus_DO::AppendPoll(TBusBytes& request) {
  // The command is refreshed first, so the poll byte, a later write and the comparison in
  // TakeReply work from the current output value.
  UpdateHardwareOutput();
  // Bit 0 is the wanted state and bit 7 the safety state. The safety state goes out uninverted, as
  // the user set it.
  request.Push(static_cast<uint8_t>((commanded_ ? 0x01 : 0x00) | (def_do_ ? 0x80 : 0x00)));
}

// Sends the state worked out by the last UpdateHardwareOutput and does not recompute it.
void TNodRessHalvoBus_DO::AppendWrite(TBusBytes& request) const {
  request.Push(commanded_ ? 0x01 : 0x00);
}

void TNodRessHalvoBus_DO::TakeReply(std::span<const uint8_t> reply, size_t end, size_t& position) {
  const uint8_t* at = nullptr;
  if (!TakeBytes(reply, end, position, 2, at)) return;
  SetOutputPin(*this, kHlbDoBackValue, back_value_, (at[0] & 0x01) != 0);
  // The request is repeated with each complete reply that still shows the wrong state, so a write
  // that had no effect is asked for again.
  if (commanded_ != back_value_)
    if (TNodRessHalvoBusSite* site = PointSite(*this)) site->RequestDigitalWrite();
}

void TNodRessHalvoBus_DO::WriteInputSettings(THTMLBuffer& page, bool editable) {
  WriteCommandLinkRow(page, *this, kBasicDigInLink, editable);
}

void TNodRessHalvoBus_DO::WriteOutputSettings(THTMLBuffer& page, bool editable) {
  page.WriteSubtitleRowById(kTextHlbOutputParameters);
  WriteRestStateRow(page, *this, kHlbDoNot, kTextHlbClosedOpen, editable);
  WriteChildInputRow(page, *this, kTextHlbSafetyValue, kHlbDoDefault, editable);
}

// =========================================================================================================
// Analog input

void TNodRessHalvoBus_AI::HandleStage(uint8_t stage) {
  TNodRessAI_::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  TNodVarBoolean::value_ = false;  // out of service until the user switches it on
  DeclareProperty(kHlbAiFilter, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kHlbAiOffset, ClassTNodPropVirtualLong, kNodDeclared, 0);
  DeclareProperty(kHlbAiConvert, ClassTNodPropConvert, kNodDeclared, 0);
  filter_ = false;
  // The filter record must be in its reset state before TakeReply first passes a reading through
  // it.
  Filter5Reset(filter_record_);
}

std::string TNodRessHalvoBus_AI::GetChildName(int32_t id) const {
  switch (id) {
    case kHlbAiFilter:
      return "Filter";
    case kHlbAiOffset:
      return "Offset";
    case kHlbAiConvert:
      return "Convert";
    default:
      return TNodRessAI_::GetChildName(id);
  }
}

bool TNodRessHalvoBus_AI::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kHlbAiFilter:
      ValueFromBool(value, filter_);
      return true;
    case kHlbAiOffset:
      ValueFromLong(value, offset_);
      return true;
    default:
      return TNodRessAI_::GetChildValue(id, value);
  }
}

bool TNodRessHalvoBus_AI::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kHlbAiFilter:
      if (!StoreBoolean(*this, nullptr, value, filter_)) return false;
      // Resetting here keeps readings from an earlier period of use out of the filter when it is
      // switched on again.
      Filter5Reset(filter_record_);
      return true;
    case kHlbAiOffset:
      return StoreLong(*this, nullptr, value, offset_);
    default:
      return TNodRessAI_::SetChildValue(id, value);
  }
}

// A missing conversion child, or one of another class, counts as no conversion, so callers need no
// test of their own.
int8_t TNodRessHalvoBus_AI::ConvertKind() const {
  const auto* convert = dynamic_cast<const TNodPropConvert*>(ChildById(kHlbAiConvert));
  return convert != nullptr ? convert->Kind() : int8_t{kConvertNone};
}

void TNodRessHalvoBus_AI::TakeReply(std::span<const uint8_t> reply, size_t end, size_t& position) {
  const uint8_t* at = nullptr;
  if (!TakeBytes(reply, end, position, 2, at)) return;
  const uint8_t h = at[0];
  // The reading is a sign and a 14-bit magnitude, not two's complement: bit 7 is the sign, bit 6
  // forces the largest magnitude, 16383, and the low six bits are the high part. Bytes 0x81 0x10
  // give 1 * 256 + 16 = 272, then -272.
  int32_t raw = (h & 0x40) != 0 ? 16383 : (h & 0x3F) * 256 + at[1];
  if ((h & 0x80) != 0) raw = -raw;
  // Filtering follows the sign, so the filter sees signed readings. The offset is added later, so
  // changing it leaves the filter record undisturbed.
  if (filter_) raw = Filter5Update(raw, filter_record_);
  raw_ = raw;
}

void TNodRessHalvoBus_AI::AppendPoll(TBusBytes& request) const {
  // Bit 7 tells the module whether the chosen conversion is of a resistive kind, so changing the
  // conversion also changes the next poll.
  request.Push(TNodPropConvert::KindIsResistive(ConvertKind()) ? 0x80 : 0x00);
}

void TNodRessHalvoBus_AI::ReadHardwareInput() {
  // The offset may be any 32-bit number, so the sum is made in 64 bits and then clamped; a 32-bit
  // sum could overflow.
  const int64_t v = int64_t{raw_} + offset_;
  const int32_t n = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  // The offset counts in raw units, before scaling. On a module giving sixteenths, raw 344 is 21.5
  // and an offset of 16 adds one degree. Other modules go through the selected conversion.
  StoreInput(ReadsSixteenths(PointModuleKind(*this)) ? n * 0.0625
                                                     : TNodPropConvert::ConvertReading(ConvertKind(), n));
}

void TNodRessHalvoBus_AI::WriteInputSettings(THTMLBuffer& page, bool editable) {
  page.WriteSubtitleRowById(kTextHlbInputParameters);
  WriteChildInputRow(page, *this, kTextHlbNoiseFilter, kHlbAiFilter, editable);
  WriteChildInputRow(page, *this, kTextHlbOffset, kHlbAiOffset, editable);
  // ReadHardwareInput ignores the conversion for these modules, so its row is left out.
  if (ReadsSixteenths(PointModuleKind(*this))) return;
  const auto* convert = dynamic_cast<TNodPropConvert*>(ChildById(kHlbAiConvert));
  if (convert == nullptr) return;
  if (editable)
    page.WriteLabelChoiceRow(GetText(kTextHlbConversion), convert->ChoiceList(), 0, ChildById(kHlbAiConvert));
  else
    page.WriteLabelNoteRow(GetText(kTextHlbConversion), TNodPropConvert::KindLabel(convert->Kind()));
}

// =========================================================================================================
// Analog output

void TNodRessHalvoBus_AO::HandleStage(uint8_t stage) {
  TNodRessAO_::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareProperty(kHlbAoDefault, ClassTNodPropVirtualLong, kNodDeclared, 0);
  // During loading, this class cannot yet tell a plain output from a stored display output. The
  // mode child gives the stored mode a place to go, and the wider limits keep a stored safety
  // value of 200 from being cut to 100.
  if (TNodTreeState* tree = TreeState(); tree != nullptr && tree->Loading) {
    DeclareProperty(kHlbAoScreenMode, ClassTNodPropVirtualSmall, kNodDeclared, 0);
    def_min_ = -99;
    def_max_ = 255;
  }
}

void TNodRessHalvoBus_AO::DropStoredDisplayMode() {
  // The exact class is compared because a display output is also an analog output by inheritance
  // and must keep its mode. A point without the mode child has nothing to drop, which also makes a
  // second call harmless.
  if (&Class() != &ClassTNodRessHalvoBus_AO || ChildById(kHlbAoScreenMode) == nullptr) return;
  DeleteChildById(kHlbAoScreenMode, ClassTNodPropVirtualSmall);
  screen_mode_ = 0;
  def_min_ = 0;
  def_max_ = 100;
  // The limits are narrowed first and the safety value is then brought inside them: 200 becomes
  // 100 and -20 becomes 0.
  def_ao_ = std::clamp(def_ao_, def_min_, def_max_);
}

std::string TNodRessHalvoBus_AO::GetChildName(int32_t id) const {
  switch (id) {
    case kHlbAoDefault:
      return "DefAO";
    case kHlbAoScreenMode:
      return "ScreenMode";
    default:
      return TNodRessAO_::GetChildName(id);
  }
}

bool TNodRessHalvoBus_AO::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kHlbAoDefault:
      ValueFromLong(value, def_ao_);
      return true;
    case kHlbAoScreenMode:
      ValueFromSmall(value, screen_mode_);
      return true;
    default:
      return TNodRessAO_::GetChildValue(id, value);
  }
}

// The safety value stays within the output's scale, which the module's kind sets.
bool TNodRessHalvoBus_AO::GetChildRange(int32_t id, TChildRange& range) const {
  if (id != kHlbAoDefault) return TNodRessAO_::GetChildRange(id, range);
  range = {static_cast<double>(def_min_), static_cast<double>(def_max_)};
  return true;
}

bool TNodRessHalvoBus_AO::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kHlbAoDefault:
      // The limits are fields, not constants, so the outcome depends on when the value is stored:
      // the same number may be kept during loading and clamped afterwards.
      return StoreLongClamped(*this, nullptr, value, def_ao_, def_min_, def_max_);
    case kHlbAoScreenMode:
      return StoreSmallClamped(*this, nullptr, value, screen_mode_, 0, 9);
    default:
      return TNodRessAO_::SetChildValue(id, value);
  }
}

void TNodRessHalvoBus_AO::UpdateHardwareOutput() {
  output_byte_ = PercentByte(Output());
}

void TNodRessHalvoBus_AO::AppendPoll(TBusBytes& request) {
  // The poll carries the safety value, scaled like the output. The output value itself travels in
  // AppendWrite.
  request.Push(PercentByte(def_ao_));
}

void TNodRessHalvoBus_AO::AppendWrite(TBusBytes& request) const {
  request.Push(0x00);
  // The output byte comes second, the same place where CompareReply looks for it in the reply.
  request.Push(output_byte_);
}

void TNodRessHalvoBus_AO::CompareReply(std::span<const uint8_t> reply, size_t end, size_t& position,
                                       size_t size) {
  const uint8_t* at = nullptr;
  // The size must be at least 2, because the second byte is read below. It also sets how far the
  // shared position advances, so it must match the point's full reply length.
  if (!TakeBytes(reply, end, position, size, at)) return;
  // Bytes are compared, not percentages, so a change of output too small to alter the byte causes
  // no write.
  if (at[1] != output_byte_)
    if (TNodRessHalvoBusSite* site = PointSite(*this)) site->RequestAnalogWrite();
}

void TNodRessHalvoBus_AO::TakeReply(std::span<const uint8_t> reply, size_t end, size_t& position) {
  CompareReply(reply, end, position, 2);
}

void TNodRessHalvoBus_AO::WriteInputSettings(THTMLBuffer& page, bool editable) {
  WriteCommandLinkRow(page, *this, kBasicAnaInLink, editable);
}

void TNodRessHalvoBus_AO::WriteOutputSettings(THTMLBuffer& page, bool editable) {
  page.WriteLabelNoteRow("", GetText(kTextHlbOutputLimited));
  page.WriteSubtitleRowById(kTextHlbOutputParameters);
  WriteChildInputRow(page, *this, kTextHlbSafetyValuePercent, kHlbAoDefault, editable);
}

// =========================================================================================================
// Display output

namespace {

// These numbers are stored, sent to the module as the second poll byte and used to pick the
// caption, so they cannot be renumbered freely.
enum : int8_t { kScreenDirect = 0, kScreenTenths = 1, kScreenSigned = 2, kScreenDegrees = 3 };

}  // namespace

void TNodRessHalvoBus_AOAF::HandleStage(uint8_t stage) {
  TNodRessHalvoBus_AO::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // The base class has already declared this child when a file is being loaded; the test avoids
  // declaring it twice.
  if (ChildById(kHlbAoScreenMode) == nullptr)
    DeclareProperty(kHlbAoScreenMode, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  screen_mode_ = kScreenDirect;
  def_min_ = -99;
  def_max_ = 255;
  // The same limits serve the output and the safety value: -99 is the lowest value of the signed
  // mode and 255 the highest of the direct one.
  SetOutputRange(-99, 255);
}

// Limits the command to what the display mode can show before it becomes the point's value, so the
// value seen in the program agrees with the display. The direct mode passes the command on and
// leaves the limiting to the later steps.
void TNodRessHalvoBus_AOAF::ReadHardwareInput() {
  double x = GetChildDouble(*this, kBasicAnaInLink);
  switch (screen_mode_) {
    case kScreenTenths:
      x = std::clamp(x, 0.0, 25.5);
      break;
    case kScreenSigned:
      x = std::clamp(x, -99.0, 99.0);
      break;
    case kScreenDegrees:
      x = std::clamp(x, 0.0, 99.0);
      break;
    default:
      break;
  }
  StoreInput(x);
}

void TNodRessHalvoBus_AOAF::UpdateHardwareOutput() {
  // Each mode maps its range into one byte. Tenths send 21.5 as 215 and reach 255 at 25.5; the
  // signed mode adds 128, so -99 to 99 becomes 29 to 227. The other modes send the whole number as
  // it is.
  switch (screen_mode_) {
    case kScreenTenths:
      output_byte_ = ByteOf(Output() * 10);
      break;
    case kScreenSigned:
      output_byte_ = ByteOf(Output() + 128);
      break;
    default:
      output_byte_ = ByteOf(Output());
      break;
  }
}

// Unlike the plain analog output, the poll carries the current output byte, followed by the mode,
// and no safety value.
void TNodRessHalvoBus_AOAF::AppendPoll(TBusBytes& request) {
  request.Push(output_byte_);
  request.Push(static_cast<uint8_t>(screen_mode_));
}

void TNodRessHalvoBus_AOAF::TakeReply(std::span<const uint8_t> reply, size_t end, size_t& position) {
  // This point takes three reply bytes. The output byte is still the second, so the inherited
  // comparison applies; passing 2 would shift the points that follow by one byte.
  CompareReply(reply, end, position, 3);
}

void TNodRessHalvoBus_AOAF::WriteInputSettings(THTMLBuffer& page, bool editable) {
  page.WriteSubtitleRowById(kTextHlbInputParameters);
  const std::string modes = GetText(kTextHlbScreenModes);
  if (editable) {
    std::string choices;
    // Builds entries of the form "0=...|#1=...|", where the mark # stands before the current mode.
    // The captions are numbered from 1 and the modes from 0, hence i + 1.
    for (int i = 0; i < 4; ++i)
      choices +=
          std::string(i == screen_mode_ ? "#" : "") + IntToStr(i) + "=" + GetField(modes, i + 1, '|') + "|";
    page.WriteLabelChoiceRow(GetText(kTextHlbScreenMode), choices, 0, ChildById(kHlbAoScreenMode));
  } else {
    // The setter accepts modes up to 9 but captions exist for 0 to 3, so a higher stored mode
    // shows the fallback text.
    page.WriteLabelNoteRow(GetText(kTextHlbScreenMode), screen_mode_ <= 3
                                                            ? GetField(modes, screen_mode_ + 1, '|')
                                                            : GetText(kTextConvertNo));
  }
}

// Deliberately writes nothing, which keeps the inherited percentage note and safety-value row off
// the display output's page.
void TNodRessHalvoBus_AOAF::WriteOutputSettings(THTMLBuffer& page, bool editable) {
  (void)page;
  (void)editable;
}

// Copies the point's own value first, then the children's values by name. This point must have
// passed its create stage, since its children and the limits of -99 to 255 must exist before the
// stored values are set. The stored point is only read; removing it is left to the caller.
void TNodRessHalvoBus_AOAF::AdoptValuesOf(TNod& stored) {
  TZODValue value;
  if (stored.GetValue(value)) SetValue(value);
  for (TNod* c = stored.FirstChild(); c != nullptr; c = c->NextSibling()) {
    const std::string name = c->GetName();
    if (name.empty()) continue;
    TNod* mine = FindChildByName(name);
    // A child is matched by class as well as by name, so a value is not handed to a child of a
    // different type.
    if (mine == nullptr || &mine->Class() != &c->Class()) continue;
    if (c->GetValue(value)) mine->SetValue(value);
  }
}
