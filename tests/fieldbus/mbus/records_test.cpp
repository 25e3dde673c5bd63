// The record decoder: DIF, DIFE, VIF, VIFE and LVAR read in place, the value decodings, and the bounds of
// records cut short.
#include "fieldbus/mbus/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fieldbus/mbus/texts.h"
#include "kernel/texts.h"

namespace mbus_records_test {

using namespace mbus;

// The int parameters let hex values above 0x7F and character literals stand in one list; each is
// narrowed to a byte here. The decoder reads in place, so callers keep the vector in a row or a
// named variable for as long as they use the record.
std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (int b : list) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// The first record of the bytes.
TRecord First(const std::vector<uint8_t>& bytes) {
  TRecordReader reader(bytes);
  TRecord r;
  // ASSERT_EQ needs a function that returns void, so a failed step is only reported here and the
  // caller still gets r.
  EXPECT_EQ(reader.Next(r), kStepRecord);
  return r;
}

// Values are stored low byte first, and the VIF gives the power of ten. BCD 23 F1 reads as F123:
// the top digit F is the sign, giving -123, and VIF 10 scales it by 1e-6. In the LVAR rows the
// byte after the VIF gives both kind and length: C2 is two bytes of positive BCD, D1 one byte of
// negative BCD, E1 a one-byte integer. Infinities are held at 99999999999999 with their sign.
TEST(MBusRecords, DecodesNumbers) {
  const struct {
    const char* Why;
    std::vector<uint8_t> In;
    double Number;
  } rows[] = {
      {"BCD 23 F1 is negative", Bytes({0x0A, 0x10, 0x23, 0xF1}), -123 * 1e-6},
      {"BCD 78 56 34 12 times the scale", Bytes({0x0C, 0x13, 0x78, 0x56, 0x34, 0x12}), 12345678 * 1e-3},
      {"1-byte integer FF", Bytes({0x01, 0x16, 0xFF}), -1},
      {"3-byte integer 00 00 80", Bytes({0x03, 0x16, 0x00, 0x00, 0x80}), -8388608},
      {"6-byte integer keeps its low 32 bits", Bytes({0x06, 0x16, 0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x34}), -1},
      {"real 1.5 with VIF 13", Bytes({0x05, 0x13, 0x00, 0x00, 0xC0, 0x3F}), 0.0015},
      {"real with every exponent bit set", Bytes({0x05, 0x13, 0x00, 0x00, 0x80, 0x7F}), 99999999999999.0},
      {"negative infinity", Bytes({0x05, 0x13, 0x00, 0x00, 0x80, 0xFF}), -99999999999999.0},
      {"energy 10^-3 Wh .. 10^4", Bytes({0x02, 0x07, 0x10, 0x00}), 16 * 1e4},
      {"VIFE FD 48: voltage 10^-1", Bytes({0x02, 0xFD, 0x48, 0x64, 0x00}), 10},
      {"a combinable scale of 1", Bytes({0x01, 0x96, 0x7B, 0x05}), 5 * 1e0},
      {"LVAR C2: positive BCD of 2 bytes", Bytes({0x0D, 0x16, 0xC2, 0x34, 0x12}), 1234},
      {"LVAR D1: negative BCD", Bytes({0x0D, 0x16, 0xD1, 0x42}), -42},
      {"LVAR E1: integer", Bytes({0x0D, 0x16, 0xE1, 0xFE}), -2},
      {"error-state value reads 0", Bytes({0x31, 0x16, 0x07}), 0},
  };
  for (const auto& row : rows) {
    const TRecord r = First(row.In);
    const TValue v = DecodeValue(r);
    EXPECT_FALSE(v.IsText) << row.Why;
    // The tolerance is relative for large numbers and about 1e-9 near zero, so one check serves
    // both -0.000123 and 99999999999999.
    EXPECT_NEAR(v.Number, row.Number, 1e-9 * (1 + std::abs(row.Number))) << row.Why;
  }
}

// Type F packs the date into bits. In 1E 0C 71 15 the minute is 1E = 30 and the hour 0C = 12; the
// low five bits of 71 give day 17, the low four of 15 give month 5, and the year joins 1 from the
// top of 15 with 3 from the top of 71: 1 * 8 + 3 = 11. Fields out of range are held at the nearest
// valid value: minute 63 becomes 59, hour 31 becomes 23, day 0 becomes 1 and month 15 becomes 12.
TEST(MBusRecords, DecodesDatesAndTexts) {
  const struct {
    const char* Why;
    std::vector<uint8_t> In;
    std::string Text;
  } rows[] = {
      {"type F", Bytes({0x04, 0x6D, 0x1E, 0x0C, 0x71, 0x15}), "17/05/11 12:30"},
      {"type G", Bytes({0x02, 0x6C, 0x71, 0x15}), "17/05/11"},
      {"type F fields held", Bytes({0x04, 0x6D, 0x3F, 0x1F, 0x00, 0x0F}), "01/12/00 23:59"},
      {"LVAR text in reverse", Bytes({0x0D, 0x78, 0x03, 'C', 'B', 'A'}), "ABC"},
  };
  for (const auto& row : rows) {
    const TValue v = DecodeValue(First(row.In));
    EXPECT_TRUE(v.IsText) << row.Why;
    EXPECT_EQ(v.Text, row.Text) << row.Why;
  }
}

// Storage takes its lowest bit from the DIF and four more from each DIFE; tariff gains two bits
// per DIFE and sub-unit one. For C4 C1 50 the storage is 1 + (1 << 1) = 3, the tariff 0 + (1 << 2)
// = 4 and the sub-unit 1 + (1 << 1) = 3. The function is bits 4 and 5 of the DIF.
TEST(MBusRecords, ReadsTheFieldsOfTheDifAndItsExtensions) {
  const struct {
    const char* Why;
    std::vector<uint8_t> In;
    uint8_t Function;
    uint32_t Storage, Tariff, SubUnit;
  } rows[] = {
      {"DIFE 10: tariff 1", Bytes({0x84, 0x10, 0x13, 0, 0, 0, 0}), 0, 0, 1, 0},
      {"DIFE 40: sub-unit 1", Bytes({0x84, 0x40, 0x13, 0, 0, 0, 0}), 0, 0, 0, 1},
      {"DIF 4C: storage 1", Bytes({0x4C, 0x13, 0, 0, 0, 0}), 0, 1, 0, 0},
      {"DIFE 01: storage 2", Bytes({0x84, 0x01, 0x13, 0, 0, 0, 0}), 0, 2, 0, 0},
      {"two DIFEs", Bytes({0xC4, 0xC1, 0x50, 0x13, 0, 0, 0, 0}), 0, 3, 1 << 2, 3},
      {"maximum", Bytes({0x14, 0x13, 0, 0, 0, 0}), 1, 0, 0, 0},
      {"minimum", Bytes({0x24, 0x13, 0, 0, 0, 0}), 2, 0, 0, 0},
  };
  for (const auto& row : rows) {
    const TRecord r = First(row.In);
    EXPECT_EQ(r.Function, row.Function) << row.Why;
    EXPECT_EQ(r.Storage, row.Storage) << row.Why;
    EXPECT_EQ(r.Tariff, row.Tariff) << row.Why;
    EXPECT_EQ(r.SubUnit, row.SubUnit) << row.Why;
  }
}

// Units are single-byte Latin-1 text, B3 being the superscript three and B0 the degree sign. The
// literal before "C" is split because C is a hex digit and would otherwise be taken into the
// escape.
TEST(MBusRecords, NamesQuantitiesAndUnits) {
  const struct {
    std::vector<uint8_t> In;
    uint32_t Name;
    std::string Unit;
  } rows[] = {
      {Bytes({0x04, 0x13, 0, 0, 0, 0}), kTextMBusVolume, "m\xB3"},
      {Bytes({0x02, 0x5B, 0, 0}), kTextMBusTemperature,
       "\xB0"
       "C"},
      {Bytes({0x02, 0x22, 0, 0}), kTextMBusDuration, "H."},
      {Bytes({0x02, 0xFD, 0x17, 0, 0}), kTextMBusAccessCount + 0x17 - 0x08, ""},
      {Bytes({0x02, 0xFB, 0x01, 0, 0}), kTextMBusEnergy, "MWh"},
      {Bytes({0x02, 0x79, 0, 0}), kTextMBusReserved, ""},
      {Bytes({0x02, 0x7F, 0, 0}), kTextMBusSpecific, ""},
      {Bytes({0x02, 0xBB, 0x22, 0, 0}), kTextMBusVolumeFlow, "m\xB3/h/h"},
  };
  for (const auto& row : rows) {
    const TRecord r = First(row.In);
    EXPECT_EQ(r.NameId, row.Name);
    EXPECT_EQ(RecordUnit(r), row.Unit);
  }
  // A plain-text VIF: its characters in reverse order give the name.
  const auto plain_bytes = Bytes({0x02, 0x7C, 0x02, 'h', 'W', 0x05, 0x00});
  // The byte after VIF 7C is the length of the name, 2 here; the value 05 00 follows the
  // characters.
  const TRecord plain = First(plain_bytes);
  EXPECT_EQ(RecordName(plain), "Wh");
  EXPECT_EQ(DecodeValue(plain).Number, 5);
  EXPECT_EQ(GetText(kTextMBusFunction0),
            "Valeur instantan\xE9"
            "e");
}

// The same reader is called again and again, each step moving past what it returned.
TEST(MBusRecords, WalksRecordsAndStopsAtMarkers) {
  // Two records, then the more-records DIF.
  const auto data = Bytes({0x01, 0x13, 0x05, 0x02, 0x5B, 0x10, 0x00, 0x1F, 0x01, 0x13, 0x07});
  TRecordReader reader(data);
  TRecord r;
  ASSERT_EQ(reader.Next(r), kStepRecord);
  EXPECT_EQ(r.Bytes.size(), 3u);
  ASSERT_EQ(reader.Next(r), kStepRecord);
  EXPECT_EQ(DecodeValue(r).Number, 16);
  EXPECT_EQ(reader.Next(r), kStepMoreRecords);
  // The three bytes after 1F would form a record, but the marker closes this telegram, so they are
  // not read.
  EXPECT_EQ(reader.Next(r), kStepEnd);

  // Manufacturer data: DIF 0F and the 8 bytes after it are skipped.
  const auto wired = Bytes({0x0F, 1, 2, 3, 4, 5, 6, 7, 8, 0xAA, 0xBB});
  TRecordReader w(wired);
  ASSERT_EQ(w.Next(r), kStepManufacturer);
  EXPECT_EQ(w.ManufacturerData().size(), 2u);
  EXPECT_EQ(w.ManufacturerData()[0], 0xAA);
  // With the letters form the marker is 0D FD 3B and 14 bytes are skipped; a DIF 0F is a record.
  const auto radio = Bytes({0x0D, 0xFD, 0x3B, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0x7A});
  // The 14 bytes include the three of the marker itself, unlike the eight counted after 0F, which
  // leaves only 7A.
  TRecordReader rl(radio, true);
  ASSERT_EQ(rl.Next(r), kStepManufacturer);
  EXPECT_EQ(rl.ManufacturerData().size(), 1u);
}

TEST(MBusRecords, BadInputEndsTheAnswerWithinItsBytes) {
  // The blocks share r while their bytes end with each block, so r has to be filled again before
  // it is used.
  TRecord r;
  {
    // A record past the end takes what remains and ends the answer.
    const auto d = Bytes({0x04, 0x13, 0x01, 0x02});
    TRecordReader reader(d);
    ASSERT_EQ(reader.Next(r), kStepRecord);
    EXPECT_TRUE(r.Truncated);
    EXPECT_EQ(r.Value.size(), 2u);
    // The two bytes left of four still decode, low byte first: 0x0201 = 513, times 1e-3.
    EXPECT_DOUBLE_EQ(DecodeValue(r).Number, 0x0201 * 1e-3);
    EXPECT_EQ(reader.Next(r), kStepEnd);
  }
  {
    // A DIFE chain longer than eleven: the rest is skipped and the record still reads.
    std::vector<uint8_t> d = {0x81};
    // Bit 7 set in 8F announces another DIFE; the 0F after the loop has it clear and ends the
    // chain, so 13 is the VIF and 09 the value.
    for (int k = 0; k < 20; ++k) d.push_back(0x8F);
    d.push_back(0x0F);
    d.push_back(0x13);
    d.push_back(0x09);
    TRecordReader reader(d);
    ASSERT_EQ(reader.Next(r), kStepRecord);
    EXPECT_DOUBLE_EQ(DecodeValue(r).Number, 9 * 1e-3);
    EXPECT_EQ(reader.Next(r), kStepEnd);
  }
  {
    // A DIFE or VIFE chain that runs past the end reads no record.
    for (const auto& d : {Bytes({0x84, 0x80, 0x80}), Bytes({0x04, 0x93, 0xA2}), Bytes({0x02, 0xFD}),
                          Bytes({0x02, 0x7C, 0x05, 'a'}), Bytes({0x0D, 0x13})}) {
      // The last two inputs break off elsewhere: a name of five characters with one present, and a
      // variable-length record without its LVAR byte.
      TRecordReader reader(d);
      EXPECT_EQ(reader.Next(r), kStepEnd);
    }
  }
  {
    // Reserved LVAR values set no length: the next byte is the next record.
    const auto d = Bytes({0x0D, 0x13, 0xFB, 0x01, 0x13, 0x03});
    TRecordReader reader(d);
    ASSERT_EQ(reader.Next(r), kStepRecord);
    // FB is consumed as the LVAR, so the next step starts at 01 13 03.
    EXPECT_TRUE(r.Value.empty());
    ASSERT_EQ(reader.Next(r), kStepRecord);
    EXPECT_DOUBLE_EQ(DecodeValue(r).Number, 3 * 1e-3);
  }
}

TEST(MBusRecords, ReadsTheHeaderAndTracesValues) {
  const auto d = Bytes({0x78, 0x56, 0x34, 0x12, 0x24, 0x40, 0x01, 0x07, 0x55, 0x00, 0x00, 0x00});
  THeader h;
  ASSERT_TRUE(ReadHeader(d, h));
  // The identification is BCD, low byte first, so its hex digits read as the printed meter number.
  EXPECT_EQ(h.Identification, 0x12345678u);
  EXPECT_EQ(h.Manufacturer, 0x4024);
  EXPECT_EQ(h.Medium, 7);
  EXPECT_EQ(h.Access, 0x55);
  // One byte short of the 12-byte header is refused.
  EXPECT_FALSE(ReadHeader({d.data(), 11}, h));
  const auto bcd = Bytes({0x0A, 0x10, 0x23, 0xF1});
  const TRecord r = First(bcd);
  // The trace prints the number it is given, here the unscaled -123, beside the raw bytes and the
  // DIF 0A in binary.
  EXPECT_EQ(ValueTrace(r, -123), "23|F1=-123(DIF=00001010)");
}

}  // namespace mbus_records_test
