#include "kernel/zod.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "kernel/clock.h"
#include "kernel/conversions.h"

void TZODValue::SetStr(std::string_view text) {
  size_t n = text.size() < kShortStrMax ? text.size() : kShortStrMax;
  Value.Raw[0] = static_cast<uint8_t>(n);
  if (n > 0) std::memcpy(Value.Raw + 1, text.data(), n);  // an empty view may carry no pointer
}

// ---- constructors

void ValueClear(TZODValue& v) {
  v.Clear();
}

void ValueInit(TZODValue& v, uint8_t kind) {
  ValueClear(v);
  v.Kind = kind;
}

void ValueFromBool(TZODValue& v, bool x) {
  ValueInit(v, kKindBoolean);
  v.Value.Bool = x ? 1 : 0;
}

void ValueFromSmall(TZODValue& v, int8_t x) {
  ValueInit(v, kKindSmall);
  v.Value.Small = x;
}

void ValueFromShort(TZODValue& v, int16_t x) {
  ValueInit(v, kKindShort);
  v.Value.Short = x;
}

void ValueFromLong(TZODValue& v, int32_t x) {
  ValueInit(v, kKindLong);
  v.Value.Long = x;
}

void ValueFromSingle(TZODValue& v, float x) {
  ValueInit(v, kKindSingle);
  v.Value.Single = x;
}

void ValueFromDouble(TZODValue& v, double x) {
  ValueInit(v, kKindDouble);
  v.Value.Double = x;
}

void ValueFromStr(TZODValue& v, std::string_view x) {
  ValueInit(v, kKindString);
  v.SetStr(x);
}

void ValueFromBlob(TZODValue& v, TBuffer* blob) {
  ValueInit(v, kKindBlob);
  v.Value.Blob = blob;
}

void ValueFromTime(TZODValue& v, uint32_t seconds) {
  ValueInit(v, kKindString);
  if (seconds != 0) v.SetStr(FormatSecs(seconds, 8));
}

void ValueClearNumber(TZODValue& v) {
  std::memset(v.Value.Raw, 0, 10);
}

// ---- conversions

namespace {

// The blob's text: its first 255 bytes (the blob's read position moves).
std::string BlobText(const TZODValue& v) {
  std::string text;
  if (v.Value.Blob != nullptr) v.Value.Blob->GetAsStr(text);
  return text;
}

bool HasBlob(const TZODValue& v) {
  return v.Kind == kKindBlob && v.Value.Blob != nullptr;
}

int32_t AsInt32(const TZODValue& v) {
  switch (v.Kind) {
    case kKindBoolean:
      return v.Value.Bool != 0 ? 1 : 0;
    case kKindSmall:
      return v.Value.Small;
    case kKindShort:
      return v.Value.Short;
    case kKindLong:
      return v.Value.Long;
    case kKindSingle:
      return FloatToInt(v.Value.Single);
    case kKindDouble:
      return FloatToInt(v.Value.Double);
    case kKindString:
      return StrToInt(v.Str());
    case kKindBlob:
      return HasBlob(v) ? StrToInt(BlobText(v)) : 0;
    default:
      return 0;
  }
}

}  // namespace

bool ValueAsBool(const TZODValue& v) {
  switch (v.Kind) {
    case kKindBoolean:
      return v.Value.Bool != 0;
    case kKindSmall:
      return v.Value.Small > 0;
    case kKindShort:
      return v.Value.Short > 0;
    case kKindLong:
      return v.Value.Long > 0;
    case kKindSingle:
      return v.Value.Single > 0;
    case kKindDouble:
      return v.Value.Double > 0;
    case kKindString:
      return StrToBool(v.Str());
    case kKindBlob:
      return HasBlob(v) && StrToBool(BlobText(v));
    default:
      return false;
  }
}

int8_t ValueAsSmall(const TZODValue& v) {
  return ClampToInt8(AsInt32(v));
}

int16_t ValueAsShort(const TZODValue& v) {
  return ClampToInt16(AsInt32(v));
}

int32_t ValueAsLong(const TZODValue& v) {
  return AsInt32(v);
}

double ValueAsDouble(const TZODValue& v) {
  switch (v.Kind) {
    case kKindBoolean:
      return v.Value.Bool != 0 ? 1 : 0;
    case kKindSmall:
      return v.Value.Small;
    case kKindShort:
      return v.Value.Short;
    case kKindLong:
      return v.Value.Long;
    case kKindSingle:
      return v.Value.Single;
    case kKindDouble:
      return v.Value.Double;
    case kKindString:
      return StrToFloat(v.Str());
    case kKindBlob:
      return HasBlob(v) ? StrToFloat(BlobText(v)) : 0;
    default:
      return 0;
  }
}

float ValueAsSingle(const TZODValue& v) {
  if (v.Kind == kKindSingle) return v.Value.Single;
  return DoubleToSingle(ValueAsDouble(v));
}

std::string ValueAsStr(const TZODValue& v) {
  switch (v.Kind) {
    case kKindBoolean:
      return v.Value.Bool != 0 ? "True" : "False";
    case kKindSmall:
      return IntToStr(v.Value.Small);
    case kKindShort:
      return IntToStr(v.Value.Short);
    case kKindLong:
      return IntToStr(v.Value.Long);
    case kKindSingle:
      return FloatToStr(v.Value.Single);
    case kKindDouble:
      return FloatToStr(v.Value.Double);
    case kKindString:
      return std::string(v.Str());
    case kKindBlob:
      return BlobText(v);
    default:
      return std::string();
  }
}

TBuffer* ValueAsBuffer(const TZODValue& v) {
  if (v.Kind == kKindBlob) return v.Value.Blob;
  if (v.Kind < kKindBoolean || v.Kind > kKindString) return nullptr;
  std::string text = ValueAsStr(v);
  if (text.empty() || !ResetScratchBuffer()) return nullptr;
  TBuffer* scratch = ScratchBuffer();
  if (!scratch->SetAsStr(text)) return nullptr;
  return scratch;
}

uint32_t ValueSize(const TZODValue& v) {
  switch (v.Kind) {
    case kKindSmall:
      return 1;
    case kKindShort:
      return 2;
    case kKindLong:
    case kKindSingle:
      return 4;
    case kKindDouble:
      return 8;
    case kKindString:
      return v.Value.Raw[0];
    case kKindBlob:
      return v.Value.Blob != nullptr ? v.Value.Blob->Size() : 0;
    default:
      return 0;
  }
}

// ---- shared scratch buffer

namespace {
TBuffer* Scratch = nullptr;
constexpr uint32_t kScratchKeptCapacity = 1u << 20;
}  // namespace

TBuffer* ScratchBuffer() {
  if (Scratch == nullptr) Scratch = new TBuffer(0, 65536);
  return Scratch;
}

bool ResetScratchBuffer() {
  TBuffer* scratch = ScratchBuffer();
  if (scratch == nullptr) return false;
  // The storage is kept for the next blob (a load reads thousands; giving the block back would allocate and
  // zero 64 KB for each), unless one large blob made it grow: that block is given back.
  if (scratch->Capacity() > kScratchKeptCapacity) return scratch->Clear();
  scratch->Reset();
  return true;
}

// ---- header byte

uint8_t ZodHeaderByte(const TZODValue& v, bool with_node_part) {
  // The level bits are bits 4 and 5, as ZodSplitHeaderByte reads them.
  static_assert(kLevelFirst == 0x01 && kLevelLast == 0x02);
  uint8_t h = static_cast<uint8_t>((v.Kind & 0x0F) | (v.LevelBits & (kLevelFirst | kLevelLast)) << 4);
  if (with_node_part) h |= 0x40;
  if (v.Kind == kKindBoolean && v.Value.Bool != 0) h |= 0x80;
  return h;
}

void ZodSplitHeaderByte(uint8_t header, TZODValue& v, bool& has_node_part) {
  v.Kind = header & 0x0F;
  v.LevelBits = static_cast<uint8_t>((header >> 4) & 0x03);
  has_node_part = (header & 0x40) != 0;
  if (v.Kind == kKindBoolean) v.Value.Bool = (header & 0x80) != 0 ? 1 : 0;
}

// ---- stream

namespace {

// A record without blob content fits in 1 + 256 + 36 bytes.
constexpr size_t kRecordRoom = 320;

// A string of up to this many bytes is read and written as one block of this size (past its length, the
// value bytes of a record are never read).
constexpr size_t kShortCopy = 32;

// x in big-endian byte order.
template <class TWord>
TWord BigEndian(TWord x) {
  if constexpr (std::endian::native == std::endian::little) {
    if constexpr (sizeof x == 2) return __builtin_bswap16(x);
    if constexpr (sizeof x == 4) return __builtin_bswap32(x);
    if constexpr (sizeof x == 8) return __builtin_bswap64(x);
  }
  return x;
}

// Encoder writing at a cursor: into a record's own bytes, or straight into the free room at the end of a
// stream that has at least kRecordRoom bytes of it. Multi-byte numbers are big-endian.
struct TRecordBytes {
  uint8_t* Start;
  uint8_t* At;
  explicit TRecordBytes(uint8_t* start) : Start(start), At(start) {}
  size_t Len() const { return static_cast<size_t>(At - Start); }
  void Put(uint8_t b) { *At++ = b; }
  void Put16(uint16_t x) {
    x = BigEndian(x);
    std::memcpy(At, &x, 2);
    At += 2;
  }
  void Put32(uint32_t x) {
    x = BigEndian(x);
    std::memcpy(At, &x, 4);
    At += 4;
  }
  void Put64(uint64_t x) {
    x = BigEndian(x);
    std::memcpy(At, &x, 8);
    At += 8;
  }
  void PutBytes(const void* p, size_t n) {
    if (n == 0) return;
    std::memcpy(At, p, n);
    At += n;
  }
  // The first n bytes of an area of kArea bytes (n <= kArea), copied as the whole area in one fixed move;
  // the bytes past n land in the record's room beyond its end, where the record's next field or nothing
  // goes.
  template <size_t kArea>
  void PutFromArea(const void* area, size_t n) {
    std::memcpy(At, area, kArea);
    At += n;
  }
};

// Bounded reader over the bytes of a buffer from its read position. Unchecked (kChecked false), it reads
// without bounds checks: only for a record that surely lies whole before the end (see HasRecordRoom).
template <bool kChecked>
struct TRecordReaderOf {
  const uint8_t* Data;
  size_t Size;
  size_t Pos;
  bool Room(size_t n) const { return !kChecked || Size - Pos >= n; }
  bool Get(uint8_t& b) {
    if (!Room(1)) return false;
    b = Data[Pos++];
    return true;
  }
  bool Get16(uint16_t& x) {
    if (!Room(2)) return false;
    x = static_cast<uint16_t>(Data[Pos] << 8 | Data[Pos + 1]);
    Pos += 2;
    return true;
  }
  bool Get32(uint32_t& x) {
    if (!Room(4)) return false;
    if constexpr (std::endian::native == std::endian::little) {
      // One load and a byte swap: every record of a load reads one to three of these.
      uint32_t raw;
      std::memcpy(&raw, Data + Pos, 4);
      x = __builtin_bswap32(raw);
    } else {
      x = static_cast<uint32_t>(Data[Pos]) << 24 | static_cast<uint32_t>(Data[Pos + 1]) << 16 |
          static_cast<uint32_t>(Data[Pos + 2]) << 8 | Data[Pos + 3];
    }
    Pos += 4;
    return true;
  }
  bool GetBytes(void* dst, size_t n) {
    if (!Room(n)) return false;
    if (n > 0) std::memcpy(dst, Data + Pos, n);
    Pos += n;
    return true;
  }
};

// True when the record at pos lies whole before size whatever its fields say: it has no blob content and
// kRecordRoom bytes are left (the longest such record is shorter).
bool HasRecordRoom(const uint8_t* data, size_t size, size_t pos) {
  return pos < size && size - pos >= kRecordRoom && (data[pos] & 0x0F) != kKindBlob;
}

// Encodes the record's header byte and payload at r; a blob's content is not written (only its length).
// Inlined into both paths of PutValue, so that the cursor stays in a register.
[[gnu::always_inline]] inline void PutHeaderAndPayload(TRecordBytes& r, const TZODValue& v,
                                                       bool with_node_part) {
  r.Put(ZodHeaderByte(v, with_node_part));
  switch (v.Kind & 0x0F) {
    case kKindSmall:
      r.Put(static_cast<uint8_t>(v.Value.Small));
      break;
    case kKindShort:
      r.Put16(static_cast<uint16_t>(v.Value.Short));
      break;
    case kKindLong:
      r.Put32(static_cast<uint32_t>(v.Value.Long));
      break;
    case kKindSingle: {
      uint32_t bits;
      std::memcpy(&bits, &v.Value.Single, 4);
      r.Put32(bits);
      break;
    }
    case kKindDouble: {
      uint64_t bits;
      std::memcpy(&bits, &v.Value.Double, 8);
      r.Put64(bits);
      break;
    }
    case kKindString: {
      const uint8_t len = v.Value.Raw[0];
      r.Put(len);
      if (len <= kShortCopy) {
        r.PutFromArea<kShortCopy>(v.Value.Raw + 1, len);
      } else {
        r.PutBytes(v.Value.Raw + 1, len);
      }
      break;
    }
    case kKindBlob:
      r.Put32(v.Value.Blob != nullptr ? v.Value.Blob->Size() : 0);
      break;
    default:
      break;
  }
}

// Encodes the node part at r (inlined as PutHeaderAndPayload).
[[gnu::always_inline]] inline void PutNodePart(TRecordBytes& r, const TZODValue& v) {
  r.Put(v.NodeFlags);
  if (v.NodeFlags & 0x80) {
    if (v.Serial > 0) r.Put32(static_cast<uint32_t>(v.Serial) + 65535u);
    r.Put32(v.ClassId);
  }
  uint8_t name_len = v.NameLen <= kNodeNameMax ? v.NameLen : kNodeNameMax;
  uint8_t name_byte = name_len;
  if (v.Unit != 0) name_byte |= 0x40;
  if (v.Attribute != 0) name_byte |= 0x20;
  r.Put(name_byte);
  r.PutFromArea<sizeof v.NameChars>(v.NameChars, name_len);
  if (v.Unit != 0) r.Put32(static_cast<uint32_t>(v.Unit));
  if (v.Attribute != 0) r.Put16(static_cast<uint16_t>(v.Attribute));
}

}  // namespace

bool TZOD::PutValue(const TZODValue& v, bool with_node_part) {
  // A record without blob content is encoded in place when the stream has room for any such record: the
  // common case of a save, kept apart from the blob and growth path so that it needs no record-sized area
  // of its own (a save calls this once a node).
  const uint32_t old_size = Size();
  if ((v.Kind & 0x0F) != kKindBlob && Capacity() - old_size >= kRecordRoom) [[likely]] {
    TRecordBytes r(Data() + old_size);
    PutHeaderAndPayload(r, v, with_node_part);
    if (with_node_part) PutNodePart(r, v);
    return SetSize(old_size + static_cast<uint32_t>(r.Len()));
  }
  return PutValueSlow(v, with_node_part);
}

bool TZOD::PutValueSlow(const TZODValue& v, bool with_node_part) {
  uint8_t own[kRecordRoom];
  const uint32_t old_size = Size();
  TRecordBytes r(own);
  PutHeaderAndPayload(r, v, with_node_part);
  // The blob content goes between the payload length and the node part: flush what is encoded so far.
  // A record that cannot be appended whole is taken back, so the stream never holds half a record.
  const TBuffer* blob = (v.Kind & 0x0F) == kKindBlob ? v.Value.Blob : nullptr;
  if (blob != nullptr && blob->Size() != 0) {
    if (!Append(r.Start, static_cast<uint32_t>(r.Len()))) return false;
    if (!Append(blob->Data(), blob->Size())) {
      DeleteRange(old_size, Size(), false);
      return false;
    }
    r.At = r.Start;
  }
  if (with_node_part) PutNodePart(r, v);
  if (r.Len() == 0) return true;
  if (Append(r.Start, static_cast<uint32_t>(r.Len()))) return true;
  DeleteRange(old_size, Size(), false);
  return false;
}

namespace {

// Decodes the record at pos into v (cleared); end: where it ends. False when it is cut short.
template <bool kChecked>
bool DecodeRecord(const uint8_t* data, size_t size, size_t pos, TZODValue& v, size_t& end) {
  TRecordReaderOf<kChecked> in{data, size, pos};
  uint8_t header;
  if (!in.Get(header)) return false;
  bool has_node_part;
  ZodSplitHeaderByte(header, v, has_node_part);
  switch (v.Kind) {
    case kKindSmall: {
      uint8_t b;
      if (!in.Get(b)) return false;
      v.Value.Small = static_cast<int8_t>(b);
      break;
    }
    case kKindShort: {
      uint16_t x;
      if (!in.Get16(x)) return false;
      v.Value.Short = static_cast<int16_t>(x);
      break;
    }
    case kKindLong: {
      uint32_t x;
      if (!in.Get32(x)) return false;
      v.Value.Long = static_cast<int32_t>(x);
      break;
    }
    case kKindSingle: {
      uint32_t x;
      if (!in.Get32(x)) return false;
      std::memcpy(&v.Value.Single, &x, 4);
      break;
    }
    case kKindDouble: {
      uint32_t hi, lo;
      if (!in.Get32(hi) || !in.Get32(lo)) return false;
      uint64_t bits = static_cast<uint64_t>(hi) << 32 | lo;
      std::memcpy(&v.Value.Double, &bits, 8);
      break;
    }
    case kKindString: {
      uint8_t len;
      if (!in.Get(len)) return false;
      if (len <= kShortCopy && in.Size - in.Pos >= kShortCopy) {
        // A short string is copied as a block of fixed size: only its length's bytes count.
        std::memcpy(v.Value.Raw + 1, in.Data + in.Pos, kShortCopy);
        in.Pos += len;
      } else if (!in.GetBytes(v.Value.Raw + 1, len)) {
        return false;
      }
      v.Value.Raw[0] = len;
      break;
    }
    case kKindBlob: {
      uint32_t len;
      if (!in.Get32(len)) return false;
      size_t left = in.Size - in.Pos;
      // 0x80000000 means "the rest of the stream"; a longer stated length takes what is left.
      size_t take = (len == 0x80000000u || len > left) ? left : len;
      if (len != 0) {
        if (!ResetScratchBuffer()) return false;
        TBuffer* scratch = ScratchBuffer();
        if (take != 0 && !scratch->Append(in.Data + in.Pos, static_cast<uint32_t>(take))) return false;
        v.Value.Blob = scratch;
        in.Pos += take;
      }
      break;
    }
    default:
      break;
  }
  if (has_node_part) {
    uint8_t flags;
    if (!in.Get(flags)) return false;
    v.NodeFlags = flags;
    if (flags & 0x80) {
      uint32_t word;
      if (!in.Get32(word)) return false;
      if (static_cast<int32_t>(word) > 65535) {
        v.Serial = static_cast<int32_t>(word - 65535u);
        if (!in.Get32(word)) return false;
      }
      v.ClassId = word;
    }
    uint8_t name_byte;
    if (!in.Get(name_byte)) return false;
    // The name is taken where it lies in the record, cut to a node name's length. Where the longest record
    // surely lies ahead (unchecked), the whole name area is copied at once; only NameLen of it counts.
    const size_t len = name_byte & 0x1F;
    if (!in.Room(len)) return false;
    const char* name = reinterpret_cast<const char*>(in.Data + in.Pos);
    if constexpr (kChecked) {
      v.SetName(std::string_view(name, len));
    } else {
      std::memcpy(v.NameChars, name, kNodeNameMax);
      v.NameLen = static_cast<uint8_t>(len < kNodeNameMax ? len : kNodeNameMax);
    }
    in.Pos += len;
    if (name_byte & 0x40) {
      uint32_t unit;
      if (!in.Get32(unit)) return false;
      v.Unit = static_cast<int32_t>(unit);
    }
    if (name_byte & 0x20) {
      uint16_t attr;
      if (!in.Get16(attr)) return false;
      v.Attribute = static_cast<int16_t>(attr);
    }
  }
  end = in.Pos;
  return true;
}

}  // namespace

bool TZOD::GetValue(TZODValue& v) {
  v.Clear();
  const uint8_t* data = Data();
  const size_t pos = Position();
  size_t end = 0;
  const bool ok = HasRecordRoom(data, Size(), pos) ? DecodeRecord<false>(data, Size(), pos, v, end)
                                                   : DecodeRecord<true>(data, Size(), pos, v, end);
  if (!ok) return false;
  Seek(static_cast<uint32_t>(end));
  return true;
}

bool TZOD::PeekValue(TZODValue& v) {
  uint32_t pos = Position();
  bool ok = GetValue(v);
  Seek(pos);
  return ok;
}

namespace {

// The end of the record that starts at pos, found from its header and length fields without decoding it;
// false when the record is cut short (where GetValue fails).
template <bool kChecked>
bool RecordEnd(const uint8_t* data, size_t size, size_t pos, uint8_t& header, size_t& end) {
  TRecordReaderOf<kChecked> in{data, size, pos};
  if (!in.Get(header)) return false;
  size_t payload = 0;
  switch (header & 0x0F) {
    case kKindSmall:
      payload = 1;
      break;
    case kKindShort:
      payload = 2;
      break;
    case kKindLong:
    case kKindSingle:
      payload = 4;
      break;
    case kKindDouble:
      payload = 8;
      break;
    case kKindString: {
      uint8_t len;
      if (!in.Get(len)) return false;
      payload = len;
      break;
    }
    case kKindBlob: {
      uint32_t len;
      if (!in.Get32(len)) return false;
      size_t left = in.Size - in.Pos;
      // As GetValue reads it: "the rest of the stream", or a longer stated length, takes what is left.
      payload = (len == 0x80000000u || len > left) ? left : len;
      break;
    }
    default:
      break;
  }
  if (!in.Room(payload)) return false;
  in.Pos += payload;
  if (header & 0x40) {
    uint8_t flags;
    if (!in.Get(flags)) return false;
    if (flags & 0x80) {
      uint32_t word;
      if (!in.Get32(word)) return false;
      if (static_cast<int32_t>(word) > 65535 && !in.Get32(word)) return false;
    }
    uint8_t name_byte;
    if (!in.Get(name_byte)) return false;
    size_t rest = (name_byte & 0x1F) + ((name_byte & 0x40) ? 4 : 0) + ((name_byte & 0x20) ? 2 : 0);
    if (!in.Room(rest)) return false;
    in.Pos += rest;
  }
  end = in.Pos;
  return true;
}

// RecordEnd, unchecked where the record surely lies whole before the end.
bool MeasureRecord(const uint8_t* data, size_t size, size_t pos, uint8_t& header, size_t& end) {
  return HasRecordRoom(data, size, pos) ? RecordEnd<false>(data, size, pos, header, end)
                                        : RecordEnd<true>(data, size, pos, header, end);
}

}  // namespace

bool TZOD::SkipValue(uint8_t& header) {
  size_t end = 0;
  if (!MeasureRecord(Data(), Size(), Position(), header, end)) return false;
  Seek(static_cast<uint32_t>(end));
  return true;
}

bool TZOD::SkipValue() {
  uint8_t header = 0;
  return SkipValue(header);
}

bool TZOD::SkipChildren() {
  // Level bits of a header byte: bit 4 first, bit 5 last.
  constexpr uint8_t kFirst = 0x10;
  constexpr uint8_t kLast = 0x20;
  // Whether the next record is whole and opens a list (the children of the record before it).
  auto next_is_first = [this] {
    uint8_t header = 0;
    size_t end = 0;
    return MeasureRecord(Data(), Size(), Position(), header, end) && (header & kFirst) != 0;
  };
  if (!next_is_first()) return true;
  int depth = 0;
  for (;;) {
    uint8_t header = 0;
    if (!SkipValue(header)) return false;
    if (header & kFirst) ++depth;
    if (header & kLast) --depth;
    if (depth <= 0 && !next_is_first()) return true;
  }
}

// ---- families and helpers

uint8_t KindFamily(uint8_t kind) {
  if (kind == kKindBoolean) return 1;
  if (kind >= kKindSmall && kind <= kKindDouble) return 2;
  if (kind == kKindString) return 3;
  if (kind == kKindBlob) return 4;
  return 0;
}

const char* KindName(uint8_t kind) {
  static constexpr const char* kNames[9] = {"Nil",    "Boolean", "Small",  "Short", "Long",
                                            "Single", "Double",  "String", "BLOB"};
  return kind < 9 ? kNames[kind] : kNames[0];
}

const char* FamilyName(uint8_t family) {
  static constexpr const char* kNames[5] = {"---", "Digital", "Analog", "String", "Blob"};
  return family < 5 ? kNames[family] : kNames[0];
}

uint8_t ValueClassOf(std::string_view name) {
  if (name.size() <= 3) return 0;
  for (uint8_t family = 1; family <= 4; ++family) {
    std::string_view candidate = FamilyName(family);
    if (candidate.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) {
      char a = name[i], b = candidate[i];
      if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
      if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
      same = a == b;
    }
    if (same) return family;
  }
  return 0;
}

uint32_t FamilyPictureId(uint8_t family, int set) {
  static constexpr uint32_t kSet0[5] = {1, 98, 203, 307, 407};
  static constexpr uint32_t kSet1[5] = {502, 599, 703, 814, 926};
  if (family > 4) return 0;
  return set == 1 ? kSet1[family] : kSet0[family];
}

int8_t ClampToInt8(int32_t x) {
  return static_cast<int8_t>(x < -128 ? -128 : x > 127 ? 127 : x);
}

int16_t ClampToInt16(int32_t x) {
  return static_cast<int16_t>(x < -32768 ? -32768 : x > 32767 ? 32767 : x);
}

float DoubleToSingle(double x) {
  return static_cast<float>(x);
}

void ReverseBytes(const void* src, void* dst, size_t n) {
  if (n < 1 || n > 12) return;
  uint8_t tmp[12];
  std::memcpy(tmp, src, n);
  auto* out = static_cast<uint8_t*>(dst);
  for (size_t i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
}

std::string ObjRefText(uint32_t handle) {
  std::string text = "[";
  for (int shift = 28; shift >= 0; shift -= 4) text += kHexDigits[(handle >> shift) & 0x0F];
  text += "]";
  return text;
}

uint32_t ParseObjRef(std::string_view text) {
  size_t open = text.find('[');
  if (open == std::string_view::npos) return 0;
  size_t close = text.find(']', open + 1);
  if (close == std::string_view::npos || close - open - 1 != 8) return 0;
  uint32_t value = 0;
  for (size_t i = open + 1; i < close; ++i) {
    const int digit = DecodeHexDigit(text[i], kHexAnyCase);
    if (digit < 0) return 0;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  return value;
}

namespace {

// The characters a name keeps as they are once it has begun: letters, "_", "~" and digits.
constexpr auto kNameWordChars = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[static_cast<size_t>(c)] =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '~' || (c >= '0' && c <= '9');
  }
  return table;
}();

}  // namespace

size_t SanitizeNameInto(std::string_view text, size_t max_len, bool keep_path_chars, char* out) {
  size_t n = 0;
  // A name taken as it is (the common case: a name a node already had) is copied by a table walk; the
  // rules below go on from the first character that needs them.
  const size_t run_max = text.size() < max_len ? text.size() : max_len;
  if (run_max > 0 && !(text[0] >= '0' && text[0] <= '9') && kNameWordChars[static_cast<uint8_t>(text[0])]) {
    while (n < run_max && kNameWordChars[static_cast<uint8_t>(text[n])]) {
      out[n] = text[n];
      ++n;
    }
  }
  for (char c : text.substr(n)) {
    if (n >= max_len) break;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '~') {
      out[n++] = c;
    } else if (c >= '0' && c <= '9') {
      if (n > 0) out[n++] = c;
    } else if (c == ' ') {
      if (n > 0) out[n++] = '_';
    } else if (keep_path_chars && (c == '.' || c == ':')) {
      out[n++] = c;
    }
  }
  return n;
}

namespace {

// Whether SanitizeNameInto gives the text (at most a node name's length) back as it stands: empty, or
// word characters only, the first of them no digit.
bool IsNodeNameAsIs(const char* text, size_t len) {
  if (len > 0 && text[0] >= '0' && text[0] <= '9') return false;
  for (size_t i = 0; i < len; ++i) {
    if (!kNameWordChars[static_cast<uint8_t>(text[i])]) return false;
  }
  return true;
}

}  // namespace

TNodeName::TNodeName(const TZODValue& record) : len_(record.NameLen) {
  static_assert(sizeof chars_ == sizeof record.NameChars);
  std::memcpy(chars_, record.NameChars, sizeof chars_);
  if (len_ > kNodeNameMax || !IsNodeNameAsIs(chars_, len_))
    len_ = SanitizeNameInto(record.Name(), kNodeNameMax, false, chars_);
}

std::string SanitizeName(std::string_view text, size_t max_len, bool keep_path_chars) {
  std::string out(max_len < text.size() ? max_len : text.size(), '\0');
  out.resize(SanitizeNameInto(text, max_len, keep_path_chars, out.data()));
  return out;
}
