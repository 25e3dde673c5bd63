// Typed values: the record in memory (TZODValue), its compact self-describing byte form in a stream
// (TZOD, a byte buffer holding a sequence of records), the constructors and conversions between kinds,
// and the small helpers that go with them (name rules, value families, kind names, object reference texts).
//
// Byte form of one record: a header byte (bits 0-3 kind, bit 4 first of its siblings, bit 5 last of its
// siblings, bit 6 node part follows, bit 7 Boolean value), the payload of the kind (numbers big-endian,
// a string as length byte and characters, a blob as a 4-byte big-endian length and its bytes), then the
// optional node part: flags byte, id block when flag bit 7 is set (serial number + 65535 when there is
// one, then the class id, 4 bytes big-endian each), name byte (bits 0-4 length, bit 6 unit follows,
// bit 5 attribute follows), the name, the unit (4 bytes) and the attribute (2 bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "kernel/buffer.h"

// Value kinds (4 bits). Kinds 9 to 15 carry no payload and read like kind 0.
enum : uint8_t {
  kKindNil = 0,
  kKindBoolean = 1,
  kKindSmall = 2,
  kKindShort = 3,
  kKindLong = 4,
  kKindSingle = 5,
  kKindDouble = 6,
  kKindString = 7,
  kKindBlob = 8,
};

// Level bits of a record: its place among its siblings.
constexpr uint8_t kLevelFirst = 0x01;  // no earlier sibling
constexpr uint8_t kLevelLast = 0x02;   // no later sibling

constexpr size_t kNodeNameMax = 19;
constexpr size_t kPathNameMax = 127;
constexpr size_t kShortStrMax = 255;

// Copies n bytes (at most 32) by two fixed-size moves that may overlap, or byte by byte under 4: for the
// few bytes of a name, where a call of memcpy costs more than the copy. The areas must not overlap.
inline void CopyFewBytes(void* to, const void* from, size_t n) {
  auto* d = static_cast<char*>(to);
  const auto* s = static_cast<const char*>(from);
  if (n >= 16) {
    std::memcpy(d, s, 16);
    std::memcpy(d + n - 16, s + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(d, s, 8);
    std::memcpy(d + n - 8, s + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(d, s, 4);
    std::memcpy(d + n - 4, s + n - 4, 4);
  } else {
    for (size_t i = 0; i < n; ++i) d[i] = s[i];
  }
}

// The typed value record in memory. Numbers are kept in the machine's order, a string as a short string
// (length byte then up to 255 characters), a blob as a reference to a buffer that the record does not own.
//
// A new or cleared record has every field zero and the value bytes that a number of any kind or a blob
// reference occupies (kValueClearedBytes); the rest of the value area is written only by a string that
// needs it, and only as many bytes as a string's length byte tells are ever read. A record is made for
// every value read from a node: clearing the whole 256-byte area each time cost more than the read. A
// record decoded from a stream may likewise hold stream bytes past its string's length, and past its
// name's length (NameLen) in NameChars.
struct TZODValue {
  TZODValue() { Clear(); }

  uint8_t LevelBits;  // kLevelFirst / kLevelLast
  uint8_t NodeFlags;  // the node's flags; 0 when the record carries no node part
  uint32_t ClassId;
  uint8_t NameLen;
  char NameChars[kNodeNameMax];
  int32_t Serial;     // 0 = none
  int32_t Unit;       // packed unit-of-measure code; 0 is not written
  int16_t Attribute;  // 0 = none
  uint8_t Kind;
  union TValue {
    uint8_t Raw[256];
    uint8_t Bool;
    int8_t Small;
    int16_t Short;
    int32_t Long;
    float Single;
    double Double;
    TBuffer* Blob;
  } Value;

  std::string_view Name() const { return std::string_view(NameChars, NameLen); }
  // Cut to 19 characters. Inline, without a call of memcpy: a save names every record it writes.
  void SetName(std::string_view name) {
    NameLen = static_cast<uint8_t>(name.size() < kNodeNameMax ? name.size() : kNodeNameMax);
    CopyFewBytes(NameChars, name.data(), NameLen);
  }
  // The string value (kind 7): its length byte and characters.
  std::string_view Str() const {
    return std::string_view(reinterpret_cast<const char*>(Value.Raw + 1), Value.Raw[0]);
  }
  void SetStr(std::string_view text);  // cut to 255 characters
  bool HasNodePart() const { return NodeFlags != 0; }

  // The value bytes a clear zeroes: the widest number and a blob reference.
  static constexpr size_t kValueClearedBytes = 16;
  // Every field zero, and the first kValueClearedBytes of the value area.
  void Clear() {
    static_assert(sizeof(TValue) >= kValueClearedBytes && sizeof(double) <= kValueClearedBytes &&
                  sizeof(TBuffer*) <= kValueClearedBytes);
    std::memset(static_cast<void*>(this), 0, offsetof(TZODValue, Value) + kValueClearedBytes);
  }
};
static_assert(std::is_standard_layout_v<TZODValue>, "a record is cleared by its byte layout");

// Record constructors: each clears the record (TZODValue::Clear), sets the kind, then the value.
void ValueClear(TZODValue& v);
void ValueInit(TZODValue& v, uint8_t kind);
void ValueFromBool(TZODValue& v, bool x);
void ValueFromSmall(TZODValue& v, int8_t x);
void ValueFromShort(TZODValue& v, int16_t x);
void ValueFromLong(TZODValue& v, int32_t x);
void ValueFromSingle(TZODValue& v, float x);
void ValueFromDouble(TZODValue& v, double x);
void ValueFromStr(TZODValue& v, std::string_view x);
void ValueFromBlob(TZODValue& v, TBuffer* blob);
// Kind String holding the time (seconds since 2000) in date format 8 (YYYYMMDDhhmmss); empty for 0.
void ValueFromTime(TZODValue& v, uint32_t seconds);
// Zeroes the first 10 value bytes (a number of any kind), keeps everything else.
void ValueClearNumber(TZODValue& v);

// Conversions from a record of any kind. They never fail.
bool ValueAsBool(const TZODValue& v);
int8_t ValueAsSmall(const TZODValue& v);
int16_t ValueAsShort(const TZODValue& v);
int32_t ValueAsLong(const TZODValue& v);
float ValueAsSingle(const TZODValue& v);
double ValueAsDouble(const TZODValue& v);
std::string ValueAsStr(const TZODValue& v);
// The blob for kind 8; for kinds 1 to 7 the value's text in the shared scratch buffer (nullptr when the
// text is empty); nullptr otherwise.
TBuffer* ValueAsBuffer(const TZODValue& v);
// Payload size: Boolean 0, Small 1, Short 2, Long 4, Single 4, Double 8, String its length, Blob its size.
uint32_t ValueSize(const TZODValue& v);

// The shared scratch buffer (64 KB grow step), created on first use and never freed. A blob read from a
// stream and a buffer from ValueAsBuffer live there until the next reset, which empties it and keeps its
// storage (up to 1 MiB) for the next one.
TBuffer* ScratchBuffer();
bool ResetScratchBuffer();

// Header byte.
uint8_t ZodHeaderByte(const TZODValue& v, bool with_node_part);
void ZodSplitHeaderByte(uint8_t header, TZODValue& v, bool& has_node_part);

// A byte buffer holding a sequence of typed value records.
class TZOD : public TBuffer {
 public:
  using TBuffer::TBuffer;

  // Appends the record (and its node part when asked) at the end; false when the buffer cannot grow.
  bool PutValue(const TZODValue& v, bool with_node_part);
  // Decodes the record at the read position and moves past it. False at the end of the data or when the
  // record is cut short; the read position is then where it was.
  bool GetValue(TZODValue& v);
  // GetValue, then the position is restored.
  bool PeekValue(TZODValue& v);
  // Moves past the record at the read position without decoding it (nothing is copied or allocated); false
  // when the record is cut short, the read position then unchanged. The second form answers its header byte.
  bool SkipValue();
  bool SkipValue(uint8_t& header);
  // Skips the records of the child list that follows the record just read.
  bool SkipChildren();

 private:
  // PutValue of a record with blob content, or one the free room cannot take whole.
  [[gnu::noinline]] bool PutValueSlow(const TZODValue& v, bool with_node_part);
};

// Value families: 1 digital, 2 analog, 3 string, 4 blob, 0 none.
uint8_t KindFamily(uint8_t kind);
const char* KindName(uint8_t kind);      // "Nil", "Boolean", ..., "BLOB"
const char* FamilyName(uint8_t family);  // "Digital", "Analog", "String", "Blob", "---"
uint8_t ValueClassOf(std::string_view name);
uint32_t FamilyPictureId(uint8_t family, int set);

int8_t ClampToInt8(int32_t x);
int16_t ClampToInt16(int32_t x);
float DoubleToSingle(double x);
// Copies n bytes (1 to 12) in reverse order; other counts do nothing.
void ReverseBytes(const void* src, void* dst, size_t n);

// Object reference texts: "[" + eight upper-case hexadecimal digits + "]". They carry a 32-bit object
// handle; the caller resolves the handle through its own checked look-up.
std::string ObjRefText(uint32_t handle);
uint32_t ParseObjRef(std::string_view text);  // 0 unless exactly eight hexadecimal digits between brackets

// Name rules for names typed by a user or received from a peer: letters, "_" and "~" are kept, digits and
// spaces (made "_") once something is kept, "." and ":" in paths; at most max_len characters.
std::string SanitizeName(std::string_view text, size_t max_len, bool keep_path_chars);
// The same into out (room for max_len characters); answers the length.
size_t SanitizeNameInto(std::string_view text, size_t max_len, bool keep_path_chars, char* out);
inline std::string MakeNodeName(std::string_view text) {
  return SanitizeName(text, kNodeNameMax, false);
}
inline std::string MakePathName(std::string_view text) {
  return SanitizeName(text, kPathNameMax, true);
}

// MakeNodeName without an allocation: the node name made of a text, held in place.
class TNodeName {
 public:
  explicit TNodeName(std::string_view text) : len_(SanitizeNameInto(text, kNodeNameMax, false, chars_)) {}
  // The node name made of a record's name. A name that is a node name already (the usual case: a name a
  // save wrote) is taken whole, its area copied at once and only checked: a load makes one for every
  // record, and rebuilding it letter by letter was the larger part of the cost.
  explicit TNodeName(const TZODValue& record);
  std::string_view View() const { return std::string_view(chars_, len_); }
  bool Empty() const { return len_ == 0; }

 private:
  char chars_[kNodeNameMax];
  size_t len_;
};
