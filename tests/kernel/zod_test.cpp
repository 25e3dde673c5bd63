/*
 * Checks the byte format of typed values in a stream, the conversions between value kinds, and the
 * helpers for names and references. Many record tests run over the EncodeCases table, which pairs
 * a value with its exact bytes: Encode writes the value into a stream of its own, and Load puts
 * bytes into a stream and rewinds it for reading. Those bytes are then decoded, skipped, cut short
 * or followed by other records. The read position is checked along with the fields, because a
 * wrong end would make the next record start in the wrong place.
 */
#include "kernel/zod.h"

#include "kernel/hooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The check is an EXPECT because an ASSERT can only stand in a function that returns void. After a
// failed write the bytes are still returned, so the caller's comparison fails as well.
Bytes Encode(const TZODValue& v, bool with_node_part) {
  TZOD stream(64, 64);
  EXPECT_TRUE(stream.PutValue(v, with_node_part));
  return Bytes(stream.Data(), stream.Data() + stream.Size());
}

// Empty input skips the append, since an empty vector may have a null data pointer. The ASSERT
// ends only this helper, not the test that called it.
void Load(TZOD& stream, const Bytes& bytes) {
  stream.Reset();
  if (!bytes.empty()) {
    ASSERT_TRUE(stream.Append(bytes.data(), static_cast<uint32_t>(bytes.size())));
  }
  stream.Seek(0);
}

// Builds a Nil value, so that everything after the header byte 0x40 belongs to the node part. The
// class and serial reach the stream only when flags contain 0x80. A nonzero serial then goes in
// front of the class as 0xFFFF + serial: 5 is written as 0x00010004, followed by class 33 as
// 0x00000021. With serial 0 only the class is written.
TZODValue NodeRecord(uint8_t flags, uint32_t class_id, int32_t serial, std::string_view name) {
  TZODValue v;
  ValueInit(v, kKindNil);
  v.NodeFlags = flags;
  v.ClassId = class_id;
  v.Serial = serial;
  v.SetName(name);
  return v;
}

// One value and its encoding. Expected is used both ways, as the output wanted from PutValue and
// as the input given to GetValue, so a case must hold a record that survives the round trip.
struct TEncodeCase {
  const char* What;
  std::function<TZODValue()> Make;
  bool WithNodePart;
  Bytes Expected;
};

// The header byte holds the kind in its low four bits, the level bits at 0x10 and 0x20, 0x40 when
// a node part follows, and 0x80 as the value of a Boolean. For example, 0xD1 is 0x80 + 0x40 + 0x10
// + 1: a true Boolean with a node part, first of its siblings. Numbers are stored high byte first.
// The node part follows the value: flags, the optional class and serial, a byte with the name
// length in its low five bits, the name, then unit and attribute.
std::vector<TEncodeCase> EncodeCases() {
  return {
      {"Boolean true",
       [] {
         TZODValue v;
         ValueFromBool(v, true);
         return v;
       },
       false,
       {0x81}},
      {"Boolean false",
       [] {
         TZODValue v;
         ValueFromBool(v, false);
         return v;
       },
       false,
       {0x01}},
      {"Long 1, first and last",
       [] {
         TZODValue v;
         ValueFromLong(v, 1);
         // Both level bits are set. They sit four bits higher in the header, so 3 becomes 0x30,
         // and with kind 4 the header is 0x34.
         v.LevelBits = 3;
         return v;
       },
       false,
       {0x34, 0x00, 0x00, 0x00, 0x01}},
      {"String AB",
       [] {
         TZODValue v;
         ValueFromStr(v, "AB");
         return v;
       },
       false,
       {0x07, 0x02, 0x41, 0x42}},
      {"Small -2",
       [] {
         TZODValue v;
         ValueFromSmall(v, -2);
         return v;
       },
       false,
       {0x02, 0xFE}},
      {"Short 0x1234",
       [] {
         TZODValue v;
         ValueFromShort(v, 0x1234);
         return v;
       },
       false,
       {0x03, 0x12, 0x34}},
      {"Long -2",
       [] {
         TZODValue v;
         ValueFromLong(v, -2);
         return v;
       },
       false,
       {0x04, 0xFF, 0xFF, 0xFF, 0xFE}},
      {"Single 1.0",
       [] {
         TZODValue v;
         ValueFromSingle(v, 1.0f);
         return v;
       },
       false,
       {0x05, 0x3F, 0x80, 0, 0}},
      {"Double -2.0",
       [] {
         TZODValue v;
         ValueFromDouble(v, -2.0);
         return v;
       },
       false,
       {0x06, 0xC0, 0x00, 0, 0, 0, 0, 0, 0}},
      {"Nil",
       [] {
         TZODValue v;
         ValueClear(v);
         return v;
       },
       false,
       {0x00}},
      {"Empty string",
       [] {
         TZODValue v;
         ValueFromStr(v, "");
         return v;
       },
       false,
       {0x07, 0x00}},
      {"Nil blob",
       [] {
         TZODValue v;
         // A null blob still writes its four length bytes, all zero, so the reader needs no
         // special case to find the end of the record.
         ValueFromBlob(v, nullptr);
         return v;
       },
       false,
       {0x08, 0, 0, 0, 0}},
      {"Node part, class 33, no serial",
       [] { return NodeRecord(0x80, 33, 0, ""); },
       true,
       {0x40, 0x80, 0x00, 0x00, 0x00, 0x21, 0x00}},
      {"Node part, class 33, serial 5",
       [] { return NodeRecord(0x80, 33, 5, ""); },
       true,
       {0x40, 0x80, 0x00, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x21, 0x00}},
      {"Node part without id block",
       [] { return NodeRecord(0x35, 33, 5, "Ab"); },
       true,
       {0x40, 0x35, 0x02, 'A', 'b'}},
      {"Node part with unit and attribute",
       [] {
         TZODValue v = NodeRecord(0xB5, 2, 0, "X");
         // A nonzero unit and attribute are announced by the bits 0x20 and 0x40 of the name length
         // byte: 0x61 is a name of one character with both fields after it. The unit takes four
         // bytes and the attribute two, so -2 ends the record as 0xFF, 0xFE. When they are zero,
         // as in the other cases, neither the bits nor the fields are written.
         v.Unit = 0x01020304;
         v.Attribute = -2;
         return v;
       },
       true,
       {0x40, 0xB5, 0, 0, 0, 2, 0x61, 'X', 1, 2, 3, 4, 0xFF, 0xFE}},
      {"Boolean with node part, first",
       [] {
         TZODValue v;
         ValueFromBool(v, true);
         v.LevelBits = kLevelFirst;
         // 0x97 contains 0x80, so the class is written as four zero bytes although it is 0; the
         // serial of 0 adds nothing.
         v.NodeFlags = 0x97;
         v.SetName("On");
         return v;
       },
       true,
       {0xD1, 0x97, 0, 0, 0, 0, 0x02, 'O', 'n'}},
  };
}

// Compares the kind and the value only. The level bits and node fields are left to the tests,
// because not every case writes a node part.
bool SameValue(const TZODValue& a, const TZODValue& b) {
  if (a.Kind != b.Kind) return false;
  switch (a.Kind) {
    case kKindString:
      return a.Str() == b.Str();
    case kKindBlob:
      // Blobs are equal here when both are present or both are absent. Their content is compared
      // in BlobTakesItsBytesOrWhatIsLeft.
      return (a.Value.Blob == nullptr) == (b.Value.Blob == nullptr);
    default:
      // All eight raw bytes are compared, even for a Small that uses one of them. The decoder must
      // therefore leave the unused bytes just as the ValueFrom functions do.
      return std::memcmp(a.Value.Raw, b.Value.Raw, 8) == 0;
  }
}

}  // namespace

TEST(ZodRecord, EncodesToTheExactBytesAndDecodesBack) {
  for (const TEncodeCase& c : EncodeCases()) {
    SCOPED_TRACE(c.What);
    TZODValue v = c.Make();
    EXPECT_EQ(Encode(v, c.WithNodePart), c.Expected);

    TZOD stream(0, 64);
    Load(stream, c.Expected);
    TZODValue back;
    ASSERT_TRUE(stream.GetValue(back));
    // The decode must use up the whole record; stopping early would pass the field checks and
    // still break the next read.
    EXPECT_EQ(stream.Position(), c.Expected.size());
    EXPECT_TRUE(SameValue(back, v));
    EXPECT_EQ(back.LevelBits, v.LevelBits);
    if (c.WithNodePart) {
      EXPECT_EQ(back.NodeFlags, v.NodeFlags);
      EXPECT_EQ(back.Name(), v.Name());
      EXPECT_EQ(back.Unit, v.Unit);
      EXPECT_EQ(back.Attribute, v.Attribute);
      // Without 0x80 the class and serial are not in the stream. The case "Node part without id
      // block" sets 33 and 5, which the decoded record cannot know.
      if (v.NodeFlags & 0x80) {
        EXPECT_EQ(back.ClassId, v.ClassId);
        EXPECT_EQ(back.Serial, v.Serial);
      }
    }
  }
}

// A record far from the end of the stream (read without bounds checks) decodes and skips as the same
// record at the very end (read with them): the same fields, ending at the same place.
TEST(ZodRecord, RecordsFarFromTheEndReadAsAtTheEnd) {
  std::vector<std::pair<std::string, Bytes>> records;
  for (const TEncodeCase& c : EncodeCases()) records.emplace_back(c.What, c.Expected);
  // Built by hand with the largest lengths the format can state: 255 in the text's length byte and
  // 31 in the five bits of the name length. The record takes 2 + 255 + 10 + 31 + 6 = 304 bytes.
  Bytes longest = {0x47, 255};
  longest.insert(longest.end(), 255, 'z');
  const Bytes node_part = {0x80, 0, 1, 0, 4, 0, 0, 0, 33, 0x7F};
  longest.insert(longest.end(), node_part.begin(), node_part.end());
  longest.insert(longest.end(), 31, 'n');
  longest.insert(longest.end(), {1, 2, 3, 4, 0, 9});
  records.emplace_back("longest string, serial, class, 31-character name, unit and attribute", longest);
  for (const auto& [what, record] : records) {
    SCOPED_TRACE(what);
    Bytes far = record;
    // The padding is larger than the longest record of 304 bytes. The records used here must not
    // include a blob that takes the rest of the stream, since it would swallow the padding and
    // differ between the two streams.
    far.insert(far.end(), 400, 0x00);  // Nil records after it
    TZOD at_end(0, 64);
    TZOD before(0, 64);
    Load(at_end, record);
    Load(before, far);
    TZODValue a;
    TZODValue b;
    ASSERT_TRUE(at_end.GetValue(a));
    ASSERT_TRUE(before.GetValue(b));
    EXPECT_EQ(before.Position(), record.size());
    EXPECT_TRUE(SameValue(b, a));
    EXPECT_EQ(b.LevelBits, a.LevelBits);
    EXPECT_EQ(b.NodeFlags, a.NodeFlags);
    EXPECT_EQ(b.ClassId, a.ClassId);
    EXPECT_EQ(b.Serial, a.Serial);
    EXPECT_EQ(b.Name(), a.Name());
    EXPECT_EQ(b.Unit, a.Unit);
    EXPECT_EQ(b.Attribute, a.Attribute);
    uint8_t header = 0;
    before.Seek(0);
    ASSERT_TRUE(before.SkipValue(header));
    EXPECT_EQ(before.Position(), record.size());
    // SkipValue hands back the header byte unchanged, with its level and node bits, so a caller
    // can follow the tree without decoding values.
    EXPECT_EQ(header, record[0]);
  }
}

TEST(ZodRecord, TruncatedRecordFailsAndKeepsThePosition) {
  for (const TEncodeCase& c : EncodeCases()) {
    SCOPED_TRACE(c.What);
    // A first complete record, then every cut of the case's record: the first reads, the cut one fails.
    Bytes lead = {0x81};
    // The loop stops before the full length, where the record would read. Cut 0 is the plain end
    // of the stream, which must fail in the same way.
    for (size_t cut = 0; cut < c.Expected.size(); ++cut) {
      Bytes bytes = lead;
      bytes.insert(bytes.end(), c.Expected.begin(), c.Expected.begin() + static_cast<long>(cut));
      TZOD stream(0, 64);
      Load(stream, bytes);
      TZODValue v;
      ASSERT_TRUE(stream.GetValue(v));
      EXPECT_FALSE(stream.GetValue(v)) << "cut at " << cut;
      // Position 1 is the end of the leading record. A failed read returns there even when some
      // fields of the cut record had already been read.
      EXPECT_EQ(stream.Position(), 1u) << "cut at " << cut;
      EXPECT_FALSE(stream.PeekValue(v));
      EXPECT_EQ(stream.Position(), 1u);
    }
  }
}

TEST(ZodRecord, SkipEndsWhereTheDecodeEndsAndFailsWhereItFails) {
  std::vector<std::pair<std::string, Bytes>> records;
  for (const TEncodeCase& c : EncodeCases()) records.emplace_back(c.What, c.Expected);
  records.emplace_back("blob", Bytes{0x08, 0, 0, 0, 3, 'a', 'b', 'c'});
  // The length 0x80000000 is not a size but a mark that the blob runs to the end of the stream.
  records.emplace_back("blob of the rest of the stream", Bytes{0x08, 0x80, 0, 0, 0, 'x', 'y'});
  records.emplace_back("blob longer than what is left", Bytes{0x08, 0, 0, 0, 9, 'p', 'q'});
  records.emplace_back(
      "serial, class, unit and attribute",
      Bytes{0x44, 0, 0, 0, 7, 0x80, 0, 1, 0, 4, 0, 0, 0, 33, 0x62, 'A', 'b', 0, 0, 0, 5, 0, 9});
  for (const auto& [what, record] : records) {
    SCOPED_TRACE(what);
    // Every cut of the record after a first complete one: where the decode reads, the skip ends at the same
    // place with the record's header byte; where the decode fails, so does the skip, and nothing moves.
    for (size_t cut = 0; cut <= record.size(); ++cut) {
      Bytes bytes = {0x81};
      bytes.insert(bytes.end(), record.begin(), record.begin() + static_cast<long>(cut));
      TZOD decoded(0, 64);
      TZOD skipped(0, 64);
      Load(decoded, bytes);
      Load(skipped, bytes);
      TZODValue v;
      uint8_t header = 0;
      ASSERT_TRUE(decoded.GetValue(v));
      ASSERT_TRUE(skipped.SkipValue(header));
      EXPECT_EQ(header, 0x81);
      // A cut does not always make the read fail: a blob with a complete length field takes
      // whatever bytes are left, so "blob" cut to 6 bytes reads as "a". The decode's own result is
      // therefore the measure for the skip.
      const bool read = decoded.GetValue(v);
      EXPECT_EQ(skipped.SkipValue(header), read) << "cut at " << cut;
      EXPECT_EQ(skipped.Position(), decoded.Position()) << "cut at " << cut;
      // The header is compared only after a successful skip; its value after a failed one is not
      // relied on.
      if (read) {
        EXPECT_EQ(header, record[0]);
      }
    }
  }
}

TEST(ZodRecord, BlobTakesItsBytesOrWhatIsLeft) {
  TBuffer blob(0, 16);
  ASSERT_TRUE(blob.Append("abc", 3));
  TZODValue v;
  ValueFromBlob(v, &blob);
  Bytes bytes = Encode(v, false);
  EXPECT_EQ(bytes, (Bytes{0x08, 0, 0, 0, 3, 'a', 'b', 'c'}));

  // The trailing 0x81 tells the length rules apart. After an exact length of 3 it stays outside
  // the blob as the next record, while a blob marked as the rest of the stream takes it in as
  // content.
  struct {
    const char* What;
    Bytes Stream;
    std::string Content;
  } cases[] = {
      {"exact", {0x08, 0, 0, 0, 3, 'a', 'b', 'c', 0x81}, "abc"},
      {"rest of the stream", {0x08, 0x80, 0, 0, 0, 'x', 'y', 'z', 0x81}, std::string("xyz\x81")},
      {"stated length beyond the end", {0x08, 0, 0, 0, 9, 'p', 'q'}, "pq"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TZOD stream(0, 64);
    Load(stream, c.Stream);
    TZODValue back;
    ASSERT_TRUE(stream.GetValue(back));
    ASSERT_EQ(back.Kind, kKindBlob);
    ASSERT_NE(back.Value.Blob, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.Value.Blob->Data()), back.Value.Blob->Size()),
              c.Content);
    // The size is that of the bytes received, not the stated one: a stated 9 with "pq" left gives
    // 2.
    EXPECT_EQ(ValueSize(back), c.Content.size());
  }

  // A zero length leaves the reference empty.
  TZOD stream(0, 64);
  Load(stream, {0x08, 0, 0, 0, 0});
  TZODValue back;
  ASSERT_TRUE(stream.GetValue(back));
  EXPECT_EQ(back.Value.Blob, nullptr);
}

// The stream states 25 characters, "a" to "y", but a record keeps 19. The position must still pass
// all 25 and reach 28, or the next read would begin inside the name.
TEST(ZodRecord, NameInStreamIsCutTo19) {
  Bytes bytes = {0x40, 0x05, 25};
  for (int i = 0; i < 25; ++i) bytes.push_back(static_cast<uint8_t>('a' + i));
  TZOD stream(0, 64);
  Load(stream, bytes);
  TZODValue v;
  ASSERT_TRUE(stream.GetValue(v));
  EXPECT_EQ(v.Name(), "abcdefghijklmnopqrs");
  EXPECT_EQ(stream.Position(), bytes.size());
}

// The tree is stored flat in reading order, and the level bits alone carry its shape. A first
// record opens a level and a last record closes it. After A, the records B and C open two levels
// and D and E close them, so the skip ends in front of F.
TEST(ZodStream, SkipChildrenPassesOverTheWholeSubtree) {
  // A(children: B(children: C, D), E), then F, then G.
  TZOD stream(0, 64);
  auto put = [&](int32_t value, uint8_t level) {
    TZODValue v;
    ValueFromLong(v, value);
    v.LevelBits = level;
    ASSERT_TRUE(stream.PutValue(v, false));
  };
  put(1, kLevelFirst);               // A
  put(2, kLevelFirst);               // B
  put(3, kLevelFirst);               // C
  put(4, kLevelLast);                // D
  put(5, kLevelLast);                // E
  // F is neither first nor last: it lies between A and G on the top level, so it opens and closes
  // nothing.
  put(6, 0);                         // F
  put(7, kLevelLast);                // G
  // An only child carries both bits, so its level is opened and closed by one record.
  put(8, kLevelFirst | kLevelLast);  // child of G
  stream.Seek(0);

  TZODValue v;
  ASSERT_TRUE(stream.GetValue(v));  // A
  ASSERT_TRUE(stream.SkipChildren());
  ASSERT_TRUE(stream.GetValue(v));
  EXPECT_EQ(v.Value.Long, 6);

  // A record without a following first-of-siblings record has no children: nothing is skipped.
  ASSERT_TRUE(stream.SkipChildren());
  ASSERT_TRUE(stream.GetValue(v));
  EXPECT_EQ(v.Value.Long, 7);
  ASSERT_TRUE(stream.SkipChildren());
  // Skipping the only child of G has reached the end of the stream, so nothing is left to read.
  EXPECT_FALSE(stream.GetValue(v));
}

TEST(ZodValue, ConversionsBetweenKinds) {
  TBuffer blob(0, 16);
  ASSERT_TRUE(blob.Append("42,9", 4));
  // Makes the value for a row of the table below; Which in that table is the case number here. The
  // blob is captured by reference and outlives the values that point to it.
  auto make = [&](int which) {
    TZODValue v;
    switch (which) {
      case 0:
        ValueFromLong(v, 100000);
        break;
      case 1:
        ValueFromShort(v, -300);
        break;
      case 2:
        ValueFromBool(v, true);
        break;
      case 3:
        ValueFromStr(v, "12,7");
        break;
      case 4:
        ValueFromDouble(v, -3.9);
        break;
      case 5:
        ValueFromBlob(v, &blob);
        break;
      case 6:
        ValueFromBlob(v, nullptr);
        break;
      case 7:
        // Kind 12 has no name or value of its own and must convert like Nil: false, zero and an
        // empty text.
        ValueInit(v, 12);
        break;
      case 8:
        ValueFromSingle(v, 2.5f);
        break;
      case 9:
        ValueFromLong(v, -5);
        break;
    }
    return v;
  };
  // Conversions to a narrower integer stop at its limits instead of wrapping: 100000 becomes 127
  // as a Small and 32767 as a Short. Fractions are cut toward zero, so -3.9 gives -3 and 42.9
  // gives 42. Only positive numbers are true: -300, -3.9 and -5 are all false. Texts use a decimal
  // comma in both directions, and a blob is read as text.
  struct {
    int Which;
    bool AsBool;
    int8_t AsSmall;
    int16_t AsShort;
    int32_t AsLong;
    double AsDouble;
    const char* AsStr;
  } cases[] = {
      {0, true, 127, 32767, 100000, 100000, "100000"},
      {1, false, -128, -300, -300, -300, "-300"},
      {2, true, 1, 1, 1, 1, "True"},
      {3, true, 12, 12, 12, 12.7, "12,7"},
      {4, false, -3, -3, -3, -3.9, "-3,9"},
      {5, true, 42, 42, 42, 42.9, "42,9"},
      {6, false, 0, 0, 0, 0, ""},
      {7, false, 0, 0, 0, 0, ""},
      {8, true, 2, 2, 2, 2.5, "2,5"},
      {9, false, -5, -5, -5, -5, "-5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Which);
    TZODValue v = make(c.Which);
    EXPECT_EQ(ValueAsBool(v), c.AsBool);
    EXPECT_EQ(ValueAsSmall(v), c.AsSmall);
    EXPECT_EQ(ValueAsShort(v), c.AsShort);
    EXPECT_EQ(ValueAsLong(v), c.AsLong);
    EXPECT_DOUBLE_EQ(ValueAsDouble(v), c.AsDouble);
    EXPECT_EQ(ValueAsStr(v), c.AsStr);
  }

  TZODValue d;
  ValueFromDouble(d, 0.1);
  EXPECT_EQ(ValueAsSingle(d), 0.1f);
  // 0.1 has no exact binary form, so widening the Single again shows the precision it lost. This
  // proves the value really went through 32 bits.
  EXPECT_NE(static_cast<double>(ValueAsSingle(d)), 0.1);
  TZODValue big;
  ValueFromDouble(big, 1e12);
  // A Double beyond the range of a Long is also held at the limit.
  EXPECT_EQ(ValueAsLong(big), 2147483647);
}

TEST(ZodValue, BufferAndSizeOfEachKind) {
  TZODValue v;
  ValueFromLong(v, 1234);
  TBuffer* text = ValueAsBuffer(v);
  ASSERT_NE(text, nullptr);
  // The text is placed in the shared scratch buffer, not in one made for the caller, so its
  // content should be used before the buffer is needed again.
  EXPECT_EQ(text, ScratchBuffer());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text->Data()), text->Size()), "1234");
  ValueFromStr(v, "");
  // No text means no buffer: callers must expect nullptr for an empty string as well as for Nil.
  EXPECT_EQ(ValueAsBuffer(v), nullptr);
  ValueClear(v);
  EXPECT_EQ(ValueAsBuffer(v), nullptr);

  // A Boolean has size 0 because its value is a bit of the header byte. A blob without a buffer
  // and the unknown kind 11 also count as 0.
  struct {
    uint8_t Kind;
    uint32_t Size;
  } sizes[] = {{kKindNil, 0},    {kKindBoolean, 0}, {kKindSmall, 1}, {kKindShort, 2}, {kKindLong, 4},
               {kKindSingle, 4}, {kKindDouble, 8},  {kKindBlob, 0},  {11, 0}};
  for (const auto& s : sizes) {
    ValueInit(v, s.Kind);
    EXPECT_EQ(ValueSize(v), s.Size) << int(s.Kind);
  }
  ValueFromStr(v, "hello");
  EXPECT_EQ(ValueSize(v), 5u);
}

TEST(ZodValue, TimeAndClearNumber) {
  TZODValue v;
  // Zero stands for "no time" and gives an empty text, not the first moment of the count.
  ValueFromTime(v, 0);
  EXPECT_EQ(v.Kind, kKindString);
  EXPECT_EQ(v.Str(), "");
  // Seconds are counted from the start of 2000. One day, one hour and 61 seconds lead to 2
  // January, 01:01:01, written as year, month, day, hour, minute and second without separators.
  ValueFromTime(v, 86400 + 3600 + 61);
  EXPECT_EQ(v.Str(), "20000102010101");

  ValueFromDouble(v, 3.5);
  v.LevelBits = 2;
  // Only the number is cleared. The kind and the level bits stay, so the record keeps its type and
  // its place in the tree.
  ValueClearNumber(v);
  EXPECT_EQ(v.Kind, kKindDouble);
  EXPECT_EQ(v.Value.Double, 0.0);
  EXPECT_EQ(v.LevelBits, 2);
}

// A record is reused for every kind: whatever an earlier value left in it (a long text, a node part), a
// constructor gives the same record, and the same bytes in the stream, as a new record.
TEST(ZodValue, ARecordReusedAfterALongTextEncodesAsANewOne) {
  TZODValue used;
  ValueFromStr(used, std::string(255, 'x'));
  used.NodeFlags = 0x81;
  used.ClassId = 77;
  used.SetName("SomeName");
  used.Serial = 9;
  const std::vector<std::function<void(TZODValue&)>> kinds = {
      [](TZODValue& v) { ValueFromBool(v, true); },   [](TZODValue& v) { ValueFromSmall(v, -3); },
      [](TZODValue& v) { ValueFromShort(v, -300); },  [](TZODValue& v) { ValueFromLong(v, 123456); },
      [](TZODValue& v) { ValueFromSingle(v, 1.5f); }, [](TZODValue& v) { ValueFromDouble(v, -2.25); },
      [](TZODValue& v) { ValueFromStr(v, "ab"); },    [](TZODValue& v) { ValueFromStr(v, ""); },
      [](TZODValue& v) { ValueInit(v, kKindNil); },   [](TZODValue& v) { ValueFromBlob(v, nullptr); },
  };
  for (size_t i = 0; i < kinds.size(); ++i) {
    // Each kind starts from its own copy of the used record, so one constructor cannot clean up
    // for the next.
    TZODValue reused = used;
    kinds[i](reused);
    TZODValue fresh;
    kinds[i](fresh);
    // The node part is written too, so a leftover flag, class, serial or name would show up as
    // different bytes.
    EXPECT_EQ(Encode(reused, true), Encode(fresh, true)) << "kind case " << i;
    EXPECT_EQ(reused.NodeFlags, 0) << i;
    EXPECT_EQ(reused.ClassId, 0u) << i;
    EXPECT_EQ(reused.NameLen, 0) << i;
    EXPECT_EQ(reused.Serial, 0) << i;
    EXPECT_EQ(ValueAsStr(reused), ValueAsStr(fresh)) << i;
    EXPECT_EQ(ValueAsDouble(reused), ValueAsDouble(fresh)) << i;
  }
  // A new record reads as nothing: kind 0, every number 0, no text, no blob.
  TZODValue none;
  EXPECT_EQ(none.Kind, kKindNil);
  EXPECT_EQ(none.Value.Double, 0.0);
  EXPECT_EQ(none.Value.Blob, nullptr);
  EXPECT_EQ(none.Str(), "");
  EXPECT_EQ(none.Name(), "");
}

// Records written straight into a stream's free room end where their last field ends, whatever their
// text and name lengths (texts and names are moved as whole blocks there): a row of them in one large
// stream is byte for byte the records written apart, and reads back record by record.
TEST(ZodRecord, RecordsWrittenInPlaceAreTheRecordsWrittenApart) {
  // The lengths 31, 32 and 33 lie on both sides of a 32-byte block, while 0 and 255 are the limits
  // of the length byte. Among the names, 19 is the longest a record keeps.
  const size_t text_lengths[] = {0, 1, 31, 32, 33, 255};
  const size_t name_lengths[] = {0, 1, 18, 19};
  std::vector<TZODValue> records;
  for (size_t text : text_lengths) {
    for (size_t name : name_lengths) {
      TZODValue v;
      // Each text length gets its own letter (31 gives "f", 32 gives "g"), so bytes left over from
      // a neighbouring text can be told from the right ones.
      ValueFromStr(v, std::string(text, static_cast<char>('a' + text % 26)));
      v.NodeFlags = 0xB5;
      v.SetName(std::string(name, 'n'));
      // Names of 0 and 18 characters leave the unit out, so those records end with the name
      // itself; after 1 and 19 characters a unit follows. Both kinds of ending are thus tested.
      v.Unit = name % 2 == 0 ? 0 : 0x0A0B0C0D;
      records.push_back(v);
    }
  }
  Bytes apart;
  // The 24 records take at most 286 bytes each, far less than the 65536 bytes given here.
  TZOD row(65536, 65536);
  for (const TZODValue& v : records) {
    const Bytes one = Encode(v, true);
    apart.insert(apart.end(), one.begin(), one.end());
    ASSERT_TRUE(row.PutValue(v, true));
  }
  EXPECT_EQ(Bytes(row.Data(), row.Data() + row.Size()), apart);
  row.Seek(0);
  for (const TZODValue& v : records) {
    TZODValue back;
    ASSERT_TRUE(row.GetValue(back));
    EXPECT_EQ(back.Str(), v.Str());
    EXPECT_EQ(back.Name(), v.Name());
    EXPECT_EQ(back.Unit, v.Unit);
  }
  EXPECT_EQ(row.Position(), row.Size());
}

TEST(ZodHelpers, FamiliesNamesAndPictures) {
  const char* kinds[] = {"Nil",    "Boolean", "Small",  "Short", "Long",
                         "Single", "Double",  "String", "BLOB",  "Nil"};
  // Index 9 lies past the last kind and is named like Nil; the families below treat it the same
  // way.
  for (uint8_t k = 0; k < 10; ++k) EXPECT_STREQ(KindName(k), kinds[k]);
  const uint8_t families[] = {0, 1, 2, 2, 2, 2, 2, 3, 4, 0};
  for (uint8_t k = 0; k < 10; ++k) EXPECT_EQ(KindFamily(k), families[k]) << int(k);
  EXPECT_STREQ(FamilyName(2), "Analog");
  EXPECT_STREQ(FamilyName(9), "---");
  EXPECT_EQ(ValueClassOf("digital"), 1);
  EXPECT_EQ(ValueClassOf("ANALOG"), 2);
  EXPECT_EQ(ValueClassOf("Blob"), 4);
  // The name must match as a whole, though its case does not matter. A shortened or lengthened
  // form gives 0.
  EXPECT_EQ(ValueClassOf("Str"), 0);
  EXPECT_EQ(ValueClassOf("Strings"), 0);
  EXPECT_EQ(FamilyPictureId(0, 0), 1u);
  EXPECT_EQ(FamilyPictureId(4, 0), 407u);
  EXPECT_EQ(FamilyPictureId(3, 1), 814u);
  EXPECT_EQ(ClampToInt8(300), 127);
  EXPECT_EQ(ClampToInt16(-40000), -32768);

  uint8_t in[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  uint8_t out[12] = {};
  ReverseBytes(in, out, 4);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[3], 1);
  uint8_t untouched[13] = {};
  // 13 is more than the 12 bytes the function accepts, so it must leave the output alone.
  ReverseBytes(in, untouched, 13);
  EXPECT_EQ(untouched[0], 0);
}

TEST(ZodHelpers, ObjectReferenceTexts) {
  EXPECT_EQ(ObjRefText(0xABCD), "[0000ABCD]");
  EXPECT_EQ(ParseObjRef("[0000ABCD]"), 0xABCDu);
  // A reference needs both brackets and exactly eight hex digits, but may stand inside a longer
  // text. Anything else gives 0, so a failed parse cannot be told from a reference to 0.
  EXPECT_EQ(ParseObjRef("[ABCD]"), 0u);
  EXPECT_EQ(ParseObjRef("[0000ABCG]"), 0u);
  EXPECT_EQ(ParseObjRef("0000ABCD"), 0u);
  EXPECT_EQ(ParseObjRef("x|[12345678]|y"), 0x12345678u);
}

// Characters are dropped until one that may begin a name; leading spaces and digits may not. After
// that a space becomes "_", and other characters outside letters, digits, "_" and "~" are dropped.
// Paths also keep ":" and ".". The length limit of 19 applies to the result: "Temperature_Sensor
// 17" gives "Temperature_Sensor_".
TEST(ZodHelpers, NameRules) {
  struct {
    std::string In;
    std::string Node;
    std::string Path;
  } cases[] = {
      {"  12 my value!", "my_value", "my_value"},
      {"LIB~GIF", "LIB~GIF", "LIB~GIF"},
      {"9 Lives", "Lives", "Lives"},
      {"a1 b2", "a1_b2", "a1_b2"},
      {":System.Clock", "SystemClock", ":System.Clock"},
      {"\xE9t\xE9 2", "t_2", "t_2"},
      {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrs", "abcdefghijklmnopqrstuvwxyz"},
      {"", "", ""},
      {"!!!", "", ""},
      {"Item42", "Item42", "Item42"},
      {"Item42 b.c:d", "Item42_bcd", "Item42_b.c:d"},
      {"_x9~!y", "_x9~y", "_x9~y"},
      {"Temperature_Sensor_17x", "Temperature_Sensor_", "Temperature_Sensor_17x"},
      {"Temperature_Sensor 17", "Temperature_Sensor_", "Temperature_Sensor_17"},
      {"7up", "up", "up"},
      {"up7", "up7", "up7"},
      {"~_", "~_", "~_"},
      {"Caf\xE9", "Caf", "Caf"},
      {"abcdefghijklmnopqrs", "abcdefghijklmnopqrs", "abcdefghijklmnopqrs"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MakeNodeName(c.In), c.Node) << c.In;
    EXPECT_EQ(MakePathName(c.In), c.Path) << c.In;
    EXPECT_EQ(TNodeName(c.In).View(), c.Node) << c.In;
    EXPECT_EQ(TNodeName(c.In).Empty(), c.Node.empty()) << c.In;
    // A record holds at most a node name's length, and may hold the bytes of a longer name it held
    // before past its own.
    TZODValue record;
    // This name fills all 19 places with characters valid in a node name, so any of them read past
    // the end of the shorter name would appear in the result.
    record.SetName("Zz_9~Zz_9~Zz_9~Zz_9");
    record.SetName(c.In);
    // The expected name is made from record.Name(), not from c.In, because the record cuts the
    // text before the name rules are applied.
    EXPECT_EQ(TNodeName(record).View(), MakeNodeName(record.Name())) << c.In;
  }
  EXPECT_EQ(MakePathName(std::string(200, 'x')).size(), 127u);
}

TEST(ZodRecord, RecordThatCannotBeAppendedWholeLeavesTheStreamAsItWas) {
  TBuffer blob(0, 0);
  // 300 bytes are far more than the stream's first storage has to hold for the header and length,
  // so the content needs a second allocation.
  std::string content(300, 'z');
  ASSERT_TRUE(blob.Append(content.data(), static_cast<uint32_t>(content.size())));
  TZODValue v;
  ValueFromBlob(v, &blob);
  v.NodeFlags = 0x80;
  v.SetName("Data");

  // The first append (header and length) gets its storage, the blob content does not.
  TZOD stream(0, 16);
  FailAllocations(1, 1);
  // An EXPECT lets the test go on to FailAllocations(0) after a failure; an ASSERT would return
  // first and leave the failure setting in place.
  EXPECT_FALSE(stream.PutValue(v, true));
  FailAllocations(0);
  // The header and length were already appended when the content failed, so they must be taken
  // back. Otherwise a reader would meet half a record.
  EXPECT_EQ(stream.Size(), 0u);

  // Nothing can be allocated at all.
  TZOD other(0, 16);
  ValueFromStr(v, "text");
  FailAllocations(1);
  EXPECT_FALSE(other.PutValue(v, false));
  FailAllocations(0);
  EXPECT_EQ(other.Size(), 0u);
  EXPECT_TRUE(other.PutValue(v, false));
  // The stream stays usable after the failure: one header byte, one length byte and the four
  // characters of the text.
  EXPECT_EQ(other.Size(), 6u);
}
