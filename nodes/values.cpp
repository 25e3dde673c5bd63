/*
 * Moves values between nodes, TZODValue records and the plain fields in which nodes keep their
 * data. The typed getters and setters convert through a temporary record, and the child variants
 * look the node up by id first. The Update helpers write a field and report through the owner's
 * ChildChanged; the Store helpers convert a record, write the field and, with a few exceptions
 * noted below, call Changed on the target node or on the owner. Both groups compare first and stay
 * silent when nothing differs, and they assign the field before notifying, so that a handler reads
 * the new value. The clock functions at the end run a stage on the root once the clock is set.
 */
#include "nodes/values.h"

#include <cmath>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "nodes/named.h"
#include "nodes/page_hooks.h"
#include "nodes/root.h"

// constinit makes the compiler reject an initializer that would run at startup, so the hooks are
// already in a defined state when the constructors of other static objects run.
constinit TNodPageHooks NodPageHooks;

namespace {

constexpr int kTimeFormat = 8;  // YYYYMMDDhhmmss

// Notifies the target node, or the owner when there is none.
bool NotifyStored(TNod& owner, TNod* target) {
  // The answer of Changed becomes the result of the store helper, so that result is the notified
  // node's answer and not simply "the field differed".
  return target != nullptr ? target->Changed() : owner.Changed();
}

// Stores values that compare exactly. Floating-point fields go through StoreFloatField instead,
// because with == a NaN never equals itself and would count as a change at every store.
template <class T>
bool StoreField(TNod& owner, TNod* target, T value, T& field) {
  if (value == field) return false;
  field = value;
  return NotifyStored(owner, target);
}

// Limits x to min..max: with 0..100, 120 becomes 100 and -5 becomes 0. A NaN comes back unchanged,
// as both comparisons are false for it.
template <class T>
T Clamp(T x, T min, T max) {
  return x < min ? min : (x > max ? max : x);
}

// Two NaNs count as equal and a NaN against a number as different, so a value that stays NaN is
// reported once. +0.0 and -0.0 count as equal, since neither is less than the other.
template <class T>
bool FloatsDiffer(T a, T b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) != std::isnan(b);
  return a < b || a > b;
}

template <class T>
bool StoreFloatField(TNod& owner, TNod* target, T value, T& field) {
  if (!FloatsDiffer(value, field)) return false;
  field = value;
  return NotifyStored(owner, target);
}

// The Update counterpart of StoreField: the owner is told which child id changed, no child is
// looked up here, and the result is true after each write.
template <class T>
bool UpdateField(TNod& owner, int32_t id, T value, T& field) {
  if (value == field) return false;
  field = value;
  owner.ChildChanged(id);
  return true;
}

// `compared` decides whether anything happens and `stored` is what gets written. They are separate
// because StoreString compares the whole text but stores it cut, while the other callers pass the
// same text twice.
bool StoreText(TNod& owner, TNod* target, std::string_view compared, std::string_view stored,
               std::string& field) {
  if (compared == field) return false;
  field.assign(stored);
  return NotifyStored(owner, target);
}

}  // namespace

// ---- value rules

bool IsValuePersistent(const TNod& node) {
  return (node.Flags() & kNodValuePersistent) != 0;
}

// Both the parent and the id must match, so a deeper descendant or a node of another branch with
// the same id is refused, as is a null node.
bool IsOwnChild(const TNod* owner, const TNod* node, int32_t id) {
  return node != nullptr && node != owner && node->Parent() == owner && node->Id() == id;
}

// SetValue is not called at all on a node without the persistent flag. False therefore means
// either that the node is not persistent or that SetValue itself answered false.
bool SetValueIfPersistent(TNod& node, const TZODValue& value) {
  return IsValuePersistent(node) && node.SetValue(value);
}

bool SetFlagged(TNod& node, bool on) {
  // For a node in the model state the flags are not touched here: the request is posted to the
  // root as an event, and the answer is true without comparing it with the current flag.
  if (node.State() == kNodStateModel) {
    if (auto* root = dynamic_cast<TNodRoot*>(node.TreeState())) root->PostFlagEvent(&node, on);
    return true;
  }
  // The bit operations promote to int, hence the casts back to uint8_t. Only kNodMarked is set or
  // cleared; the other flags keep their values.
  const uint8_t flags =
      on ? static_cast<uint8_t>(node.Flags() | kNodMarked) : static_cast<uint8_t>(node.Flags() & ~kNodMarked);
  // Asking for the state the node already has skips SetFlags and answers false.
  if (flags == node.Flags()) return false;
  node.SetFlags(flags);
  return true;
}

// ---- typed access

bool GetAsBoolean(TNod& node) {
  // A node that gives no value reads as false. The getters below do the same with 0, an empty text
  // or nullptr, so a caller cannot tell a failed read from a real zero.
  TZODValue v;
  return node.GetValue(v) && ValueAsBool(v);
}
int8_t GetAsSmall(TNod& node) {
  TZODValue v;
  return node.GetValue(v) ? ValueAsSmall(v) : 0;
}
int16_t GetAsShort(TNod& node) {
  TZODValue v;
  return node.GetValue(v) ? ValueAsShort(v) : 0;
}
int32_t GetAsLong(TNod& node) {
  TZODValue v;
  return node.GetValue(v) ? ValueAsLong(v) : 0;
}
float GetAsSingle(TNod& node) {
  TZODValue v;
  return node.GetValue(v) ? ValueAsSingle(v) : 0.0f;
}
double GetAsDouble(TNod& node) {
  TZODValue v;
  return node.GetValue(v) ? ValueAsDouble(v) : 0.0;
}
std::string GetAsText(TNod& node) {
  TZODValue v;
  return node.GetValue(v) ? ValueAsStr(v) : std::string();
}
// Hands out a pointer instead of a copy of the bytes, unlike the text getter; nullptr when the
// node gives no value.
TBuffer* GetAsBuffer(TNod& node) {
  TZODValue v;
  return node.GetValue(v) ? ValueAsBuffer(v) : nullptr;
}

// Each setter wraps its argument in a record of the matching type and passes it to the node's
// SetValue, whose answer is returned unchanged.
bool SetAsBoolean(TNod& node, bool x) {
  TZODValue v;
  ValueFromBool(v, x);
  return node.SetValue(v);
}
bool SetAsSmall(TNod& node, int8_t x) {
  TZODValue v;
  ValueFromSmall(v, x);
  return node.SetValue(v);
}
bool SetAsShort(TNod& node, int16_t x) {
  TZODValue v;
  ValueFromShort(v, x);
  return node.SetValue(v);
}
bool SetAsLong(TNod& node, int32_t x) {
  TZODValue v;
  ValueFromLong(v, x);
  return node.SetValue(v);
}
bool SetAsDouble(TNod& node, double x) {
  TZODValue v;
  ValueFromDouble(v, x);
  return node.SetValue(v);
}
bool SetAsText(TNod& node, std::string_view x) {
  TZODValue v;
  ValueFromStr(v, x);
  return node.SetValue(v);
}
bool SetAsBuffer(TNod& node, TBuffer* x) {
  TZODValue v;
  ValueFromBlob(v, x);
  return node.SetValue(v);
}

// ---- child access by id

bool GetChildBoolean(const TNod& owner, int32_t id) {
  // A missing child reads like a child without a value: false here, and 0, an empty text or
  // nullptr in the getters that follow.
  TNod* child = owner.ChildById(id);
  return child != nullptr && GetAsBoolean(*child);
}
int8_t GetChildSmall(const TNod& owner, int32_t id) {
  TNod* child = owner.ChildById(id);
  return child != nullptr ? GetAsSmall(*child) : 0;
}
int16_t GetChildShort(const TNod& owner, int32_t id) {
  TNod* child = owner.ChildById(id);
  return child != nullptr ? GetAsShort(*child) : 0;
}
int32_t GetChildLong(const TNod& owner, int32_t id) {
  TNod* child = owner.ChildById(id);
  return child != nullptr ? GetAsLong(*child) : 0;
}
double GetChildDouble(const TNod& owner, int32_t id) {
  TNod* child = owner.ChildById(id);
  return child != nullptr ? GetAsDouble(*child) : 0.0;
}
std::string GetChildText(const TNod& owner, int32_t id) {
  TNod* child = owner.ChildById(id);
  return child != nullptr ? GetAsText(*child) : std::string();
}
TBuffer* GetChildBuffer(const TNod& owner, int32_t id) {
  TNod* child = owner.ChildById(id);
  return child != nullptr ? GetAsBuffer(*child) : nullptr;
}

// The owner can be const because only the child is written. False covers both a missing child and
// a SetValue that answered false.
bool SetChildBoolean(const TNod& owner, int32_t id, bool x) {
  TNod* child = owner.ChildById(id);
  return child != nullptr && SetAsBoolean(*child, x);
}
bool SetChildSmall(const TNod& owner, int32_t id, int8_t x) {
  TNod* child = owner.ChildById(id);
  return child != nullptr && SetAsSmall(*child, x);
}
bool SetChildShort(const TNod& owner, int32_t id, int16_t x) {
  TNod* child = owner.ChildById(id);
  return child != nullptr && SetAsShort(*child, x);
}
bool SetChildLong(const TNod& owner, int32_t id, int32_t x) {
  TNod* child = owner.ChildById(id);
  return child != nullptr && SetAsLong(*child, x);
}
bool SetChildDouble(const TNod& owner, int32_t id, double x) {
  TNod* child = owner.ChildById(id);
  return child != nullptr && SetAsDouble(*child, x);
}
bool SetChildText(const TNod& owner, int32_t id, std::string_view x) {
  TNod* child = owner.ChildById(id);
  return child != nullptr && SetAsText(*child, x);
}
bool SetChildBuffer(const TNod& owner, int32_t id, TBuffer* x) {
  TNod* child = owner.ChildById(id);
  return child != nullptr && SetAsBuffer(*child, x);
}

// ---- update helpers

bool UpdateCharField(TNod& owner, int32_t id, char value, char& field) {
  return UpdateField(owner, id, value, field);
}
bool UpdateByteField(TNod& owner, int32_t id, uint8_t value, uint8_t& field) {
  return UpdateField(owner, id, value, field);
}
// Overload for flags kept as bool, which cannot bind to the uint8_t reference of the version
// above.
bool UpdateByteField(TNod& owner, int32_t id, bool value, bool& field) {
  return UpdateField(owner, id, value, field);
}
bool UpdateShortField(TNod& owner, int32_t id, int16_t value, int16_t& field) {
  return UpdateField(owner, id, value, field);
}
bool UpdateLongField(TNod& owner, int32_t id, int32_t value, int32_t& field) {
  return UpdateField(owner, id, value, field);
}

// Uses FloatsDiffer rather than UpdateField, so a reading that stays NaN does not notify the owner
// at every update.
bool UpdateSingleField(TNod& owner, int32_t id, float value, float& field) {
  if (!FloatsDiffer(value, field)) return false;
  field = value;
  owner.ChildChanged(id);
  return true;
}

bool UpdateDoubleField(TNod& owner, int32_t id, double value, double& field) {
  if (!FloatsDiffer(value, field)) return false;
  field = value;
  owner.ChildChanged(id);
  return true;
}

// The uncut value is compared, and only what is stored goes through CutText. A value that the cut
// shortens therefore still differs from the field at the next call and notifies again;
// UpdateTruncatedField compares after cutting.
bool UpdateStringField(TNod& owner, int32_t id, std::string_view value, std::string& field,
                       size_t max_length) {
  if (value == field) return false;
  field = CutText(value, max_length);
  owner.ChildChanged(id);
  return true;
}

// Cuts before comparing: with n = 3, "abcdef" against a field "abc" is no change. Here n = 0 gives
// an empty text, whereas StoreTruncated reads 0 as kShortStrMax.
bool UpdateTruncatedField(TNod& owner, int32_t id, std::string_view value, std::string& field, size_t n) {
  const std::string_view cut = value.substr(0, n);
  if (cut == field) return false;
  field.assign(cut);
  owner.ChildChanged(id);
  return true;
}

// The parsed number is compared, not the text, so two spellings that parse to the same time are no
// change.
bool UpdateTimeField(TNod& owner, int32_t id, std::string_view value, int32_t& field) {
  return UpdateField(owner, id, ParseDateTime(value, kTimeFormat), field);
}

// ---- store helpers

bool StoreBoolean(TNod& owner, TNod* target, const TZODValue& value, bool& field) {
  // The record is converted to the type of the field before the comparison, here and in the
  // helpers below, so a record of another kind that converts to the current value is no change.
  return StoreField(owner, target, ValueAsBool(value), field);
}
bool StoreSmall(TNod& owner, TNod* target, const TZODValue& value, int8_t& field) {
  return StoreField(owner, target, ValueAsSmall(value), field);
}
// The limits apply after the conversion to int8_t and before the comparison. With 0..100 and a
// field at 100, a record of 120 is clamped to 100 and changes nothing.
bool StoreSmallClamped(TNod& owner, TNod* target, const TZODValue& value, int8_t& field, int8_t min,
                       int8_t max) {
  return StoreField(owner, target, Clamp(ValueAsSmall(value), min, max), field);
}
bool StoreShort(TNod& owner, TNod* target, const TZODValue& value, int16_t& field) {
  return StoreField(owner, target, ValueAsShort(value), field);
}
bool StoreShortClamped(TNod& owner, TNod* target, const TZODValue& value, int16_t& field, int16_t min,
                       int16_t max) {
  return StoreField(owner, target, Clamp(ValueAsShort(value), min, max), field);
}
bool StoreLong(TNod& owner, TNod* target, const TZODValue& value, int32_t& field) {
  return StoreField(owner, target, ValueAsLong(value), field);
}
bool StoreLongClamped(TNod& owner, TNod* target, const TZODValue& value, int32_t& field, int32_t min,
                      int32_t max) {
  return StoreField(owner, target, Clamp(ValueAsLong(value), min, max), field);
}
bool StoreSingle(TNod& owner, TNod* target, const TZODValue& value, float& field) {
  return StoreFloatField(owner, target, ValueAsSingle(value), field);
}
bool StoreSingleClamped(TNod& owner, TNod* target, const TZODValue& value, float& field, float min,
                        float max) {
  return StoreFloatField(owner, target, Clamp(ValueAsSingle(value), min, max), field);
}
bool StoreDouble(TNod& owner, TNod* target, const TZODValue& value, double& field) {
  return StoreFloatField(owner, target, ValueAsDouble(value), field);
}
bool StoreDoubleClamped(TNod& owner, TNod* target, const TZODValue& value, double& field, double min,
                        double max) {
  return StoreFloatField(owner, target, Clamp(ValueAsDouble(value), min, max), field);
}

// The returned view points into the record or into `converted`, so both must outlive it. The
// caller supplies `converted` for that reason; it is written only when the record is not a string.
std::string_view RecordText(const TZODValue& value, std::string& converted) {
  // A string record is read in place (a configuration's load stores one per text variable).
  if (value.Kind == kKindString) return value.Str();
  converted = ValueAsStr(value);
  return converted;
}

bool StoreString(TNod& owner, TNod* target, const TZODValue& value, std::string& field, size_t max_length) {
  std::string converted;
  const std::string_view text = RecordText(value, converted);
  // The whole text is compared and the cut one stored. With max_length 3 and a field "abc", "abcd"
  // is written as "abc" and still notifies.
  return StoreText(owner, target, text, text.substr(0, max_length), field);
}

bool StoreTruncated(TNod& owner, TNod* target, const TZODValue& value, std::string& field, size_t n) {
  std::string converted;
  // n = 0 selects kShortStrMax as the length. The cut text is also the one compared, so a longer
  // text that matches the field after cutting is no change.
  const std::string_view cut = RecordText(value, converted).substr(0, n == 0 ? kShortStrMax : n);
  return StoreText(owner, target, cut, cut, field);
}

// The name is put through MakeNodeName before the comparison, so an input that yields the present
// name neither writes nor notifies.
bool StoreName(TNod& owner, TNod* target, const TZODValue& value, std::string& field) {
  const std::string name = MakeNodeName(ValueAsStr(value));
  return StoreText(owner, target, name, name, field);
}

// Copies the bytes of the record's buffer into the field's own buffer; the field never takes over
// the source pointer.
bool StoreBuffer(TNod& owner, TNod* target, const TZODValue& value, TBuffer*& field) {
  const TBuffer* source = ValueAsBuffer(value);
  const uint32_t size = source != nullptr ? source->Size() : 0;
  // A missing buffer and an empty one mean the same: the field is emptied but keeps its TBuffer
  // object, and a field that is null or already empty is no change.
  if (size == 0) {
    if (field == nullptr || field->Size() == 0) return false;
    field->Clear();
    return NotifyStored(owner, target);
  }
  // Compares contents, not pointers. This also covers a record that refers to the field's own
  // buffer, which SetSize(0) below would empty before it could be copied.
  if (field != nullptr && field->View() == source->View()) return false;
  // The buffer is created at the first non-empty value and stays with the field, whose holder has
  // to delete it.
  if (field == nullptr) field = new TBuffer();
  // The steps run in this order and stop at the first that fails, which gives false and no
  // notification.
  if (!field->SetSize(0) || !field->Append(source->Data(), size) || !field->Resize(size, true)) return false;
  return NotifyStored(owner, target);
}

// The child is only the node to notify. When the id has no child, the field is still stored and
// the owner is notified instead, whereas SetChildBoolean does nothing in that case. The wrappers
// down to StoreChildName work alike.
bool StoreChildBoolean(TNod& owner, int32_t id, const TZODValue& value, bool& field) {
  return StoreBoolean(owner, owner.ChildById(id), value, field);
}
bool StoreChildSmall(TNod& owner, int32_t id, const TZODValue& value, int8_t& field) {
  return StoreSmall(owner, owner.ChildById(id), value, field);
}
bool StoreChildSmallClamped(TNod& owner, int32_t id, const TZODValue& value, int8_t& field, int8_t min,
                            int8_t max) {
  return StoreSmallClamped(owner, owner.ChildById(id), value, field, min, max);
}
bool StoreChildShort(TNod& owner, int32_t id, const TZODValue& value, int16_t& field) {
  return StoreShort(owner, owner.ChildById(id), value, field);
}
bool StoreChildShortClamped(TNod& owner, int32_t id, const TZODValue& value, int16_t& field, int16_t min,
                            int16_t max) {
  return StoreShortClamped(owner, owner.ChildById(id), value, field, min, max);
}
bool StoreChildLong(TNod& owner, int32_t id, const TZODValue& value, int32_t& field) {
  return StoreLong(owner, owner.ChildById(id), value, field);
}
bool StoreChildLongClamped(TNod& owner, int32_t id, const TZODValue& value, int32_t& field, int32_t min,
                           int32_t max) {
  return StoreLongClamped(owner, owner.ChildById(id), value, field, min, max);
}
bool StoreChildSingle(TNod& owner, int32_t id, const TZODValue& value, float& field) {
  return StoreSingle(owner, owner.ChildById(id), value, field);
}
bool StoreChildSingleClamped(TNod& owner, int32_t id, const TZODValue& value, float& field, float min,
                             float max) {
  return StoreSingleClamped(owner, owner.ChildById(id), value, field, min, max);
}
bool StoreChildDouble(TNod& owner, int32_t id, const TZODValue& value, double& field) {
  return StoreDouble(owner, owner.ChildById(id), value, field);
}
bool StoreChildDoubleClamped(TNod& owner, int32_t id, const TZODValue& value, double& field, double min,
                             double max) {
  return StoreDoubleClamped(owner, owner.ChildById(id), value, field, min, max);
}
bool StoreChildString(TNod& owner, int32_t id, const TZODValue& value, std::string& field,
                      size_t max_length) {
  return StoreString(owner, owner.ChildById(id), value, field, max_length);
}
bool StoreChildTruncated(TNod& owner, int32_t id, const TZODValue& value, std::string& field, size_t n) {
  return StoreTruncated(owner, owner.ChildById(id), value, field, n);
}
bool StoreChildName(TNod& owner, int32_t id, const TZODValue& value, std::string& field) {
  return StoreName(owner, owner.ChildById(id), value, field);
}

bool StoreChildDoubleRounded(TNod& owner, int32_t id, const TZODValue& value, int decimals, double min,
                             double max, double& field) {
  double x = ValueAsDouble(value);
  // Equal limits mean no limits, so passing 0 and 0 lets 12.5 through, while 0 and 10 turn it into
  // 10.
  if (min != max) x = Clamp(x, min, max);
  // A negative count of decimals leaves the value unrounded. Rounding comes before the comparison,
  // so an input that rounds to the stored value is no change.
  if (decimals >= 0) x = RoundTo(x, decimals);
  if (!FloatsDiffer(x, field)) return false;
  field = x;
  // Reports through the owner with the id and looks up no child, unlike the other StoreChild
  // helpers.
  owner.ChildChanged(id);
  return true;
}

bool StoreChildTime(TNod& owner, int32_t id, const TZODValue& value, int32_t& field) {
  const int32_t seconds = ParseDateTime(ValueAsStr(value), kTimeFormat);
  TNod* child = owner.ChildById(id);
  // Here the child must exist: without it the field keeps its value and nobody is notified. After
  // a store the answer is true whatever Changed returns.
  if (seconds == field || child == nullptr) return false;
  field = seconds;
  child->Changed();
  return true;
}

// Brings a color text to the form "#" plus at most six characters, cut further when `length` is
// smaller. "ff8800aa" becomes "#ff8800aa", then "#ff8800", and with a length of 4 "#ff8". An empty
// text gives "#". The characters are not checked to be hexadecimal digits.
bool StoreChildColor(TNod& owner, int32_t id, const TZODValue& value, size_t length, std::string& field) {
  const std::string text = ValueAsStr(value);
  std::string color;
  if (text.empty() || text.front() != '#') color.push_back('#');
  color.append(text);
  // Resizing to the smaller of the two sizes can only shorten; a plain resize(7) would pad a short
  // text with NUL characters.
  color.resize(color.size() < 7 ? color.size() : 7);
  color.resize(color.size() < length ? color.size() : length);
  TNod* child = owner.ChildById(id);
  // As in StoreChildTime, a missing child means that nothing is stored.
  if (color == field || child == nullptr) return false;
  field = color;
  child->Changed();
  return true;
}

// ---- clock

bool AdjustClock(TNod& node, int32_t seconds, uint16_t limit) {
  // The stage runs only after the clock was set, so its handlers already read the new time; when
  // SetClockUtc refuses, nothing is announced.
  if (!SetClockUtc(seconds, limit)) return false;
  // A node without a root still gets true, as the clock has been set and only the announcement is
  // left out.
  if (TNod* top = node.Root()) top->RunStage(kNodStageClockChanged);
  return true;
}

// Same sequence for a date given in local time: the record is turned into seconds and
// SetClockLocal takes the place of SetClockUtc.
bool AdjustClockFromDateTime(TNod& node, const TDateRecord& date, uint16_t limit) {
  if (!SetClockLocal(DateRecordToSecs(date), limit)) return false;
  if (TNod* top = node.Root()) top->RunStage(kNodStageClockChanged);
  return true;
}
