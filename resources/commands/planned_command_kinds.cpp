// The planned-command companions of the state, digital, analog and text points: what each describes of
// its point, the state fields it reports, the value a command carries and how it is kept in the table.
#include <algorithm>
#include <bit>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "resources/commands/planned_commands.h"
#include "resources/resource.h"

ORVO_NOD_CLASS_DEFINE(TNodPTC_Etat, TNodPTC, NodInfo(kKindBoolean, 725, kNodDefaultIcon, 979200));
ORVO_NOD_CLASS_DEFINE(TNodPTC_Digital, TNodPTC, NodInfo(kKindBoolean, 720, kNodDefaultIcon, 979201));
ORVO_NOD_CLASS_DEFINE(TNodPTC_Analog, TNodPTC, NodInfo(kKindBoolean, 721, kNodDefaultIcon, 979202));
ORVO_NOD_CLASS_DEFINE(TNodPTC_Text, TNodPTC, NodInfo(kKindBoolean, 722, kNodDefaultIcon, 979203));

namespace {

constexpr size_t kPTCTextMax = 255;
constexpr size_t kPTCValueTextMax = 31;
constexpr size_t kPTCUnitTextMax = 15;
constexpr size_t kPTCCommandTextMax = 63;
constexpr size_t kPTCTextElement = 64;  // a length byte and 63 bytes

// The unit of the state's texts and flags.
const uint32_t UnitOfState = PTCUnit(0, 4, 0);

void AppendTime(std::string& out, int32_t time) {
  AppendRecordField(out, TimeToShortText(time));
}

// Field n (from 1) of a command's first record; empty when it is missing.
std::string CommandField(std::string_view body, size_t n) {
  // A missing field and an empty one both come back as empty text, so the callers refuse both with
  // one test. Fields count from 1: n = 4 reads fields[3].
  const std::vector<std::string> fields = ReadRecordFields(body);
  return n >= 1 && n <= fields.size() ? fields[n - 1] : std::string();
}

// Only the first four characters, in upper case, are compared, so "Active" is known by its "ACTI"
// and "Inactive" by its "INAC". Any other text is read as a number and is true above zero: "1"
// gives true, "0" and "-1" give false.
bool BooleanOfText(std::string_view text) {
  const std::string head = UpperCase(text.substr(0, 4));
  if (head == "TRUE" || head == "ACTI") return true;
  if (head == "FALS" || head == "INAC") return false;
  return StrToFloat(text) > 0;
}

// An entry's double: 8 bytes, little-endian.
double ReadDouble(const uint8_t* p) {
  // The bytes are put together by shifts, so an entry reads the same whatever the byte order of
  // the machine. WriteDouble must keep the same order, because these bytes also go into the Blob
  // of the table.
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(p[i]) << (8 * i);
  return std::bit_cast<double>(bits);
}
void WriteDouble(uint8_t* p, double x) {
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}

std::string WireNumber(double x, int decimals) {
  return FloatToTextSep(x, decimals, '.', false);
}

}  // namespace

// ======== state

void TNodPTC_Etat::SetUpCommands() {
  // An element size of 0 leaves the value area empty: EntryValue gives nullptr for this kind and
  // the table's Blob stays empty.
  SetKind(kPTCKindState, 0, 0);
}

void TNodPTC_Etat::Update(int status_code) {
  TNodRess* owner = Owner();
  if (owner == nullptr) return;
  StoreQuality(status_code);
  const std::string text = owner->GetStateText();
  if (status_code == status_code_ && owner->Witness() == witness_ && owner->Fault() == fault_ &&
      text == status_text_)
    return;
  status_code_ = status_code;
  witness_ = owner->Witness();
  fault_ = owner->Fault();
  status_text_ = CutText(text, kPTCTextMax);
  changed_ = NowUtc();
  MarkStateChanged();
}

void TNodPTC_Etat::WriteCommandList(std::string& out) {
  // Fields have no names in a state record, only places, so these lines must keep the order of
  // WriteCommandState: text, witness, fault, time.
  AppendDescriptionLine(out, status_text_, UnitOfState, "");
  AppendDescriptionLine(out, witness_ ? "1" : "0", UnitOfState, "");
  AppendDescriptionLine(out, fault_ ? "1" : "0", UnitOfState, "");
  AppendDescriptionLine(out, TimeToShortText(changed_), PTCTimeUnit(), "");
}

void TNodPTC_Etat::WriteCommandState(std::string& out) {
  AppendRecordField(out, status_text_);
  AppendRecordField(out, witness_ ? "1" : "0");
  AppendRecordField(out, fault_ ? "1" : "0");
  AppendTime(out, changed_);
}

int TNodPTC_Etat::ApplyCommand(int32_t, int32_t, std::string_view) {
  return kPTCRefused;
}

// ======== digital

void TNodPTC_Digital::SetUpCommands() {
  SetKind(kPTCKindDigital, 1, 0);
}

void TNodPTC_Digital::Describe(std::string_view title, uint32_t unit, bool command, std::string_view text0,
                               std::string_view text1) {
  // The title is compared exactly, the two value texts without case, so a change of case alone in
  // those keeps the old text and asks for no new description.
  DescribeText(title_, title, kPTCTextMax, false);
  if (unit != unit_ || command != command_) {
    unit_ = unit;
    command_ = command;
    MarkModified();
  }
  DescribeText(text0_, text0, kPTCValueTextMax, true);
  DescribeText(text1_, text1, kPTCValueTextMax, true);
  UpdateActiveBit();
}

bool TNodPTC_Digital::Poll(int quality, bool& value) {
  const bool changed = value != value_;
  // value comes in as the point's present value and, when the result is true, goes out as the
  // commanded one. value_ keeps what was polled, so a command that takes effect shows up as a
  // change at a later poll.
  value_ = value;
  const int entry = TakePoll(quality, changed, changed_);
  if (entry == 0) return false;
  // TakePoll has already freed the entry, but it clears just the time and number; the value byte
  // is still there to read.
  value = *EntryValue(entry) != 0;
  return true;
}

std::string TNodPTC_Digital::ValueTexts() const {
  return text0_ + "|" + text1_ + "|";
}

void TNodPTC_Digital::WriteCommandList(std::string& out) {
  AppendDescriptionLine(out, value_ ? "1" : "0", unit_, ValueTexts());
  AppendDescriptionLine(out, TimeToShortText(changed_), PTCTimeUnit(), "");
  AppendDescriptionLine(out, "", command_ ? PTCUnit(0, 7, 0) : PTCUnit(0, 6, 0), ValueTexts());
}

void TNodPTC_Digital::WriteCommandState(std::string& out) {
  AppendRecordField(out, value_ ? "1" : "0");
  AppendTime(out, changed_);
  // The empty field holds the place of the command. BuildStateItem writes the quality first, so
  // the record is quality, value, time, command, and ApplyCommand finds a command's value in that
  // fourth field.
  AppendRecordEmpty(out);
}

int TNodPTC_Digital::ApplyCommand(int32_t time, int32_t number, std::string_view body) {
  const std::string field = CommandField(body, 4);
  if (field.empty()) return kPTCRefused;
  int entry = 0;
  const int result = PlanCommand(time, number, entry);
  // entry is 0 unless the command was planned, and EntryValue(0) is nullptr, so the result must be
  // tested before the write.
  if (result == kPTCPlanned) *EntryValue(entry) = BooleanOfText(field) ? 1 : 0;
  return result;
}

std::string TNodPTC_Digital::CommandValueText(int entry) {
  const uint8_t* value = EntryValue(entry);
  // An entry out of range reads as off, and a state without its own text falls back to "True" or
  // "False".
  const bool on = value != nullptr && *value != 0;
  const std::string& text = on ? text1_ : text0_;
  return !text.empty() ? text : std::string(on ? "True" : "False");
}

// ======== analog

void TNodPTC_Analog::SetUpCommands() {
  SetKind(kPTCKindAnalog, 8, 0);
}

void TNodPTC_Analog::Describe(std::string_view title, uint32_t unit, std::string_view unit_text, int decimals,
                              double maximum, double minimum) {
  DescribeText(title_, title, kPTCTextMax, false);
  // Clamped before the comparison: 12 is kept as 8 and compares equal at the next call, where the
  // raw number would ask for a new description each time.
  decimals = std::clamp(decimals, 0, 8);
  if (unit != unit_ || decimals != decimals_ || maximum != maximum_ || minimum != minimum_) {
    unit_ = unit;
    decimals_ = decimals;
    maximum_ = maximum;
    minimum_ = minimum;
    MarkModified();
  }
  DescribeText(unit_text_, unit_text, kPTCUnitTextMax, true);
  UpdateActiveBit();
}

bool TNodPTC_Analog::Poll(int quality, double& value) {
  const bool changed = value != value_;
  value_ = value;
  const int entry = TakePoll(quality, changed, changed_);
  if (entry == 0) return false;
  value = ReadDouble(EntryValue(entry));
  return true;
}

std::string TNodPTC_Analog::RangeText() const {
  return WireNumber(minimum_, decimals_) + "|" + WireNumber(maximum_, decimals_) + "|" + IntToStr(decimals_) +
         "|" + unit_text_ + "|";
}

void TNodPTC_Analog::WriteCommandList(std::string& out) {
  AppendDescriptionLine(out, WireNumber(value_, decimals_), unit_, RangeText());
  AppendDescriptionLine(out, TimeToShortText(changed_), PTCTimeUnit(), "");
  AppendDescriptionLine(out, "", PTCUnitWithFunction6(unit_), RangeText());
}

void TNodPTC_Analog::WriteCommandState(std::string& out) {
  AppendRecordField(out, WireNumber(value_, decimals_));
  AppendTime(out, changed_);
  AppendRecordEmpty(out);
}

int TNodPTC_Analog::ApplyCommand(int32_t time, int32_t number, std::string_view body) {
  std::string field = CommandField(body, 4);
  if (field.empty()) return kPTCRefused;
  // A decimal comma is accepted: "12,5" becomes "12.5" before it is read as a number.
  std::replace(field.begin(), field.end(), ',', '.');
  int entry = 0;
  const int result = PlanCommand(time, number, entry);
  if (result != kPTCPlanned) return result;
  WriteDouble(EntryValue(entry), SanitizeFloat(StrToFloat(field)));
  return result;
}

std::string TNodPTC_Analog::CommandValueText(int entry) {
  const uint8_t* p = EntryValue(entry);
  return p != nullptr ? FloatToTextSep(ReadDouble(p), 8, ',', true) : std::string();
}

// ======== text

void TNodPTC_Text::SetUpCommands() {
  SetKind(kPTCKindText, kPTCTextElement, 0);
}

void TNodPTC_Text::Describe(std::string_view title, uint32_t unit, int max_length) {
  DescribeText(title_, title, kPTCTextMax, false);
  if (max_length <= 0 || max_length > 255) max_length = 255;
  if (unit != unit_ || max_length != max_length_) {
    unit_ = unit;
    max_length_ = max_length;
    MarkModified();
  }
  UpdateActiveBit();
}

bool TNodPTC_Text::Poll(int quality, std::string& text, int max_length) {
  // Both sides are compared after the cut, so a difference beyond 255 characters is no change.
  const bool changed = CutText(text, kPTCTextMax) != text_;
  if (changed) text_ = CutText(text, kPTCTextMax);
  const int entry = TakePoll(quality, changed, changed_);
  if (entry == 0) return false;
  // A negative max_length counts as 0 and gives an empty text, though the command has been taken.
  text = CutText(CommandValueText(entry), static_cast<size_t>(std::max(max_length, 0)));
  return true;
}

void TNodPTC_Text::WriteCommandList(std::string& out) {
  const std::string length = IntToStr(max_length_) + "|";
  AppendDescriptionLine(out, text_, unit_, length);
  AppendDescriptionLine(out, TimeToShortText(changed_), PTCTimeUnit(), "");
  AppendDescriptionLine(out, "", PTCUnitWithFunction6(unit_), length);
}

void TNodPTC_Text::WriteCommandState(std::string& out) {
  AppendRecordField(out, CutText(text_, static_cast<size_t>(max_length_)));
  AppendTime(out, changed_);
  AppendRecordEmpty(out);
}

int TNodPTC_Text::ApplyCommand(int32_t time, int32_t number, std::string_view body) {
  const std::string field = CommandField(body, 4);
  if (field.empty()) return kPTCRefused;
  int entry = 0;
  const int result = PlanCommand(time, number, entry);
  if (result != kPTCPlanned) return result;
  // Two limits apply and the smaller wins: a max_length_ of 20 cuts at 20, one of 255 cuts at 63,
  // the room in an element after its length byte.
  const std::string text = CutText(field, std::min(kPTCCommandTextMax, static_cast<size_t>(max_length_)));
  uint8_t* p = EntryValue(entry);
  // The whole element is cleared first, so nothing of a longer earlier text stays in the Blob of
  // the table.
  std::fill(p, p + kPTCTextElement, 0);
  p[0] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), p + 1);
  return result;
}

std::string TNodPTC_Text::CommandValueText(int entry) {
  const uint8_t* p = EntryValue(entry);
  if (p == nullptr) return std::string();
  // The length byte may come from a Blob taken by SetChildValue, which checks the size and count
  // but not the values; the limit keeps the read inside the element.
  const size_t n = std::min<size_t>(p[0], kPTCCommandTextMax);
  return std::string(reinterpret_cast<const char*>(p + 1), n);
}
