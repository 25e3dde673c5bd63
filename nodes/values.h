// Node values: the rules that decide whether a value is shown, saved or restored; typed getters and setters
// for a node and for a child addressed by id; and two families of helpers with which node classes keep
// property values in plain fields of their own and still notify changes:
//   - update helpers (a new value from code): when it differs, the field takes it and the child property with
//     the id is notified; the answer tells whether it differed;
//   - store helpers (a new value from a typed value record, from a page or a file): when it differs, the
//   field
//     takes it and the target node (or the owner) is notified; the answer is that notification's result, so
//     a node that is not running changes its field and answers false.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/hook.h"
#include "kernel/zod.h"
#include "nodes/kept_text.h"
#include "nodes/node.h"

class TNodFolder;

// ---- value rules
// SetValue only when the node's value is persistent (flag bit 5); used when loading.
bool SetValueIfPersistent(TNod& node, const TZODValue& value);
bool IsValuePersistent(const TNod& node);
// Whether `node` is the child `id` of `owner` (and not the owner itself): the property a NodeChanged is
// about.
bool IsOwnChild(const TNod* owner, const TNod* node, int32_t id);
// Sets or clears the mark (flag bit 6); true when it changed. A node of a model subtree asks its root
// instead (events 17 and 18) and the answer is true.
bool SetFlagged(TNod& node, bool on);

// ---- typed access (no value reads as 0, false, empty or nullptr)
bool GetAsBoolean(TNod& node);
int8_t GetAsSmall(TNod& node);
int16_t GetAsShort(TNod& node);
int32_t GetAsLong(TNod& node);
float GetAsSingle(TNod& node);
double GetAsDouble(TNod& node);
std::string GetAsText(TNod& node);
// The blob, or for another kind its text in the shared scratch buffer.
TBuffer* GetAsBuffer(TNod& node);
bool SetAsBoolean(TNod& node, bool x);
bool SetAsSmall(TNod& node, int8_t x);
bool SetAsShort(TNod& node, int16_t x);
bool SetAsLong(TNod& node, int32_t x);
bool SetAsDouble(TNod& node, double x);
bool SetAsText(TNod& node, std::string_view x);
bool SetAsBuffer(TNod& node, TBuffer* x);

// ---- child access by id (a missing child reads as 0, false, empty or nullptr and ignores writes)
bool GetChildBoolean(const TNod& owner, int32_t id);
int8_t GetChildSmall(const TNod& owner, int32_t id);
int16_t GetChildShort(const TNod& owner, int32_t id);
int32_t GetChildLong(const TNod& owner, int32_t id);
double GetChildDouble(const TNod& owner, int32_t id);
std::string GetChildText(const TNod& owner, int32_t id);
TBuffer* GetChildBuffer(const TNod& owner, int32_t id);
bool SetChildBoolean(const TNod& owner, int32_t id, bool x);
bool SetChildSmall(const TNod& owner, int32_t id, int8_t x);
bool SetChildShort(const TNod& owner, int32_t id, int16_t x);
bool SetChildLong(const TNod& owner, int32_t id, int32_t x);
bool SetChildDouble(const TNod& owner, int32_t id, double x);
bool SetChildText(const TNod& owner, int32_t id, std::string_view x);
bool SetChildBuffer(const TNod& owner, int32_t id, TBuffer* x);

// ---- update helpers (owner, child id, new value, field)
bool UpdateCharField(TNod& owner, int32_t id, char value, char& field);
bool UpdateByteField(TNod& owner, int32_t id, uint8_t value, uint8_t& field);
bool UpdateByteField(TNod& owner, int32_t id, bool value, bool& field);
bool UpdateShortField(TNod& owner, int32_t id, int16_t value, int16_t& field);
bool UpdateLongField(TNod& owner, int32_t id, int32_t value, int32_t& field);
// Floats differ when one is less or greater than the other, or when exactly one is NaN.
bool UpdateSingleField(TNod& owner, int32_t id, float value, float& field);
bool UpdateDoubleField(TNod& owner, int32_t id, double value, double& field);
// The whole text is compared; the field keeps at most max_length characters.
bool UpdateStringField(TNod& owner, int32_t id, std::string_view value, std::string& field,
                       size_t max_length);
// The text cut to n characters is compared and stored.
bool UpdateTruncatedField(TNod& owner, int32_t id, std::string_view value, std::string& field, size_t n);
// The text is read as a date and time (format 8) and the seconds are compared.
bool UpdateTimeField(TNod& owner, int32_t id, std::string_view value, int32_t& field);

// ---- store helpers (owner, target node or nullptr for the owner, record, field[, bounds])
bool StoreBoolean(TNod& owner, TNod* target, const TZODValue& value, bool& field);
bool StoreSmall(TNod& owner, TNod* target, const TZODValue& value, int8_t& field);
bool StoreSmallClamped(TNod& owner, TNod* target, const TZODValue& value, int8_t& field, int8_t min,
                       int8_t max);
bool StoreShort(TNod& owner, TNod* target, const TZODValue& value, int16_t& field);
bool StoreShortClamped(TNod& owner, TNod* target, const TZODValue& value, int16_t& field, int16_t min,
                       int16_t max);
bool StoreLong(TNod& owner, TNod* target, const TZODValue& value, int32_t& field);
bool StoreLongClamped(TNod& owner, TNod* target, const TZODValue& value, int32_t& field, int32_t min,
                      int32_t max);
bool StoreSingle(TNod& owner, TNod* target, const TZODValue& value, float& field);
bool StoreSingleClamped(TNod& owner, TNod* target, const TZODValue& value, float& field, float min,
                        float max);
bool StoreDouble(TNod& owner, TNod* target, const TZODValue& value, double& field);
bool StoreDoubleClamped(TNod& owner, TNod* target, const TZODValue& value, double& field, double min,
                        double max);
bool StoreString(TNod& owner, TNod* target, const TZODValue& value, std::string& field, size_t max_length);
// The text cut to n characters (0 meaning 255).
bool StoreTruncated(TNod& owner, TNod* target, const TZODValue& value, std::string& field, size_t n);
// The same two into a text kept inside the node (TNodText below).
template <size_t N>
bool StoreString(TNod& owner, TNod* target, const TZODValue& value, TNodText<N>& field, size_t max_length);
template <size_t N>
bool StoreTruncated(TNod& owner, TNod* target, const TZODValue& value, TNodText<N>& field, size_t n);
// The text a record sets a text field to: a string record's own characters, read in place; any other
// kind's value converted to its text in `converted`.
std::string_view RecordText(const TZODValue& value, std::string& converted);
// The text normalised to a node name (19 characters).
bool StoreName(TNod& owner, TNod* target, const TZODValue& value, std::string& field);
// A blob copied into the owned buffer (created when missing, storage fitted to its size); an empty value
// empties an existing buffer; no change when the content is equal.
bool StoreBuffer(TNod& owner, TNod* target, const TZODValue& value, TBuffer*& field);

// By-id forms: the owner's child with the id is the target.
bool StoreChildBoolean(TNod& owner, int32_t id, const TZODValue& value, bool& field);
bool StoreChildSmall(TNod& owner, int32_t id, const TZODValue& value, int8_t& field);
bool StoreChildSmallClamped(TNod& owner, int32_t id, const TZODValue& value, int8_t& field, int8_t min,
                            int8_t max);
bool StoreChildShort(TNod& owner, int32_t id, const TZODValue& value, int16_t& field);
bool StoreChildShortClamped(TNod& owner, int32_t id, const TZODValue& value, int16_t& field, int16_t min,
                            int16_t max);
bool StoreChildLong(TNod& owner, int32_t id, const TZODValue& value, int32_t& field);
bool StoreChildLongClamped(TNod& owner, int32_t id, const TZODValue& value, int32_t& field, int32_t min,
                           int32_t max);
bool StoreChildSingle(TNod& owner, int32_t id, const TZODValue& value, float& field);
bool StoreChildSingleClamped(TNod& owner, int32_t id, const TZODValue& value, float& field, float min,
                             float max);
bool StoreChildDouble(TNod& owner, int32_t id, const TZODValue& value, double& field);
bool StoreChildDoubleClamped(TNod& owner, int32_t id, const TZODValue& value, double& field, double min,
                             double max);
bool StoreChildString(TNod& owner, int32_t id, const TZODValue& value, std::string& field, size_t max_length);
bool StoreChildTruncated(TNod& owner, int32_t id, const TZODValue& value, std::string& field, size_t n);
bool StoreChildName(TNod& owner, int32_t id, const TZODValue& value, std::string& field);
// The value as a double, clamped to min..max when they differ, rounded to the decimals when they are 0 or
// more; when it differs the field takes it and the child is notified. Answers whether it differed.
bool StoreChildDoubleRounded(TNod& owner, int32_t id, const TZODValue& value, int decimals, double min,
                             double max, double& field);
// The text read as a date and time (format 8); true when it differed and the child exists.
bool StoreChildTime(TNod& owner, int32_t id, const TZODValue& value, int32_t& field);
// An HTML colour: "#" put in front when missing, cut to 7 characters; the field keeps at most length
// characters. True when it differed and the child exists.
bool StoreChildColor(TNod& owner, int32_t id, const TZODValue& value, size_t length, std::string& field);

// ---- clock
// Ask the time base to set the kernel clock when its drift exceeds the limit; when it was set, the whole tree
// receives the clock-changed stage. The PC time base never sets the clock, so both answer false here.
bool AdjustClock(TNod& node, int32_t seconds, uint16_t limit);
bool AdjustClockFromDateTime(TNod& node, const TDateRecord& date, uint16_t limit);

template <size_t N>
bool StoreString(TNod& owner, TNod* target, const TZODValue& value, TNodText<N>& field, size_t max_length) {
  std::string converted;
  const std::string_view text = RecordText(value, converted);
  if (text == field.View()) return false;
  field.Assign(text.substr(0, max_length));
  return target != nullptr ? target->Changed() : owner.Changed();
}

template <size_t N>
bool StoreTruncated(TNod& owner, TNod* target, const TZODValue& value, TNodText<N>& field, size_t n) {
  std::string converted;
  const std::string_view cut = RecordText(value, converted).substr(0, n == 0 ? kShortStrMax : n);
  if (cut == field.View()) return false;
  field.Assign(cut);
  return target != nullptr ? target->Changed() : owner.Changed();
}
