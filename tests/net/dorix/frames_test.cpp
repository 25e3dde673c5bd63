// The DORIX line codec: the 6-bit check character, framing, the line reader's rules for control bytes
// (lone LF, ESC "W" sequences, other ESC sequences), its bound, the status lines and their answer kinds,
// file names and dial characters.
#include "net/dorix/frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/buffer.h"

namespace dorix_frames_test {

using dorix::TLineStep;

// What one feed of bytes came to. Lines holds the accepted lines without check character and line
// end but with their last tab; of Refused the tests look only at the count.
struct TRead {
  std::vector<std::string> Lines;
  std::vector<std::string> Refused;
};

// Feeds all bytes at once, then steps the reader until it reports kIdle. A refused line does not
// end the loop, so lines after it are still collected. Each call has its own reader, so nothing is
// carried from one case to the next.
TRead ReadAll(const std::string& bytes) {
  dorix::TLineReader reader;
  reader.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  TRead out;
  for (TLineStep s; (s = reader.Next()) != TLineStep::kIdle;)
    (s == TLineStep::kLine ? out.Lines : out.Refused).push_back(reader.Line());
  return out;
}

// The plain frame most tests build on: no address, number or leading CR. FrameLine closes the
// fields with a tab, so "IDENT?" is read back as "IDENT?\t".
std::string Framed(const std::string& fields, uint8_t end = dorix::kCr) {
  dorix::TFrame frame;
  frame.End = end;
  std::string out;
  dorix::FrameLine(fields, frame, out);
  return out;
}

TEST(DorixFrames, CheckCharacterIsAtSignForAMultipleOf64AndDelForARestOfOne) {
  // 128 minus the rest would give 128 for a rest of 0, which does not fit in 7 bits; 64 takes its
  // place and keeps the sum a multiple of 64.
  EXPECT_EQ(dorix::CheckChar(std::string(1, '@')), '@');  // 64
  EXPECT_EQ(dorix::CheckChar("A"), 127);                  // 65: rest 1
  // The bytes sum to 444, rest 60, so the check is 68, 'D'; 444 + 68 = 512 = 8 * 64. The tab
  // counts too.
  EXPECT_EQ(dorix::CheckChar("IDENT?\t"), 128 - (('I' + 'D' + 'E' + 'N' + 'T' + '?' + 9) % 64));
  // Covered bytes plus the check character always sum to a multiple of 64.
  for (const std::string fields : {"IDENT?", "ETAT?\t001\t010", "STATUT\t000\tOk", "x"}) {
    const std::string line = Framed(fields);
    unsigned sum = 0;
    // Stops before the last byte: the CR is outside the sum, the check character inside it.
    for (size_t i = 0; i + 1 < line.size(); ++i) sum += static_cast<uint8_t>(line[i]);
    EXPECT_EQ(sum % 64, 0u) << fields;
    EXPECT_EQ(line.back(), '\r');
  }
}

TEST(DorixFrames, AddressNumberLeadingCrAndLineFeedFrameAroundTheFields) {
  dorix::TFrame frame;
  frame.Identity = "ST1";
  frame.Addressed = true;
  frame.Number = 42;
  frame.LeadingCr = true;
  frame.LineFeed = true;
  std::string out;
  dorix::FrameLine("IDENT?", frame, out);
  // What the check covers: the quoted address, the number padded to five digits, the fields and
  // each tab. The leading CR and the line end stay out of it.
  const std::string covered = "\"ST1\"\t#00042\tIDENT?\t";
  EXPECT_EQ(out, "\r" + covered + static_cast<char>(dorix::CheckChar(covered)) + "\r\n");
  // Read back: the leading CR is passed over, the line keeps its address and number.
  const TRead read = ReadAll(out);
  ASSERT_EQ(read.Lines.size(), 1u);
  EXPECT_EQ(read.Lines[0], covered);
}

TEST(DorixFrames, TheLineReaderAppliesItsRulesToEachCase) {
  const std::string ident = Framed("IDENT?");
  const std::string ident_etx = Framed("IDENT?", dorix::kEtx);
  struct TCase {
    const char* Name;
    std::string Bytes;
    std::vector<std::string> Lines;
    // A count, since text dropped by a control byte or too short to be a line is not reported as
    // refused.
    size_t Refused;
  } const cases[] = {
      {"a valid line", ident, {"IDENT?\t"}, 0},
      {"a valid line ended by ETX", ident_etx, {"IDENT?\t"}, 0},
      {"a blank in place of the check, then CR", "KEY\t \r", {"KEY\t"}, 0},
      {"a blank in place of the check, then ETX", "KEY\t \x03", {}, 1},
      {"only blanks", "    \r", {}, 1},
      {"fewer than 2 bytes before CR", "A\r" + ident, {"IDENT?\t"}, 0},
      {"a bad check character", "IDENT?\tA\r", {}, 1},
      {"a lone LF discards the partial line before it", "JUNK\n" + ident, {"IDENT?\t"}, 0},
      {"ESC W and two bytes are skipped with what precedes them",
       "IDE\x1BW06" + ident + "\x1BW20" + ident,
       {"IDENT?\t", "IDENT?\t"},
       0},
      {"ESC and another byte discard everything through it", "JUNK\x1BX" + ident, {"IDENT?\t"}, 0},
      {"another control byte discards what came before", "JU\x01" + ident, {"IDENT?\t"}, 0},
      {"the wake sequence's blank line is refused, its ESC W skipped",
       dorix::WakeSequence(6) + ident,
       {"IDENT?\t"},
       1},
      {"bit 7 is cleared before anything else", std::string("\xC9") + ident.substr(1), {"IDENT?\t"}, 0},
  };
  for (const TCase& c : cases) {
    const TRead read = ReadAll(c.Bytes);
    EXPECT_EQ(read.Lines, c.Lines) << c.Name;
    EXPECT_EQ(read.Refused.size(), c.Refused) << c.Name;
  }
}

TEST(DorixFrames, AnEscapeAtTheEndWaitsForItsSequence) {
  dorix::TLineReader reader;
  // ESC W takes two more bytes and only one is here. Were the sequence given up now, the "6" that
  // follows would stand before IDENT? and spoil its check.
  const std::string part = "\x1BW0";
  reader.Feed(reinterpret_cast<const uint8_t*>(part.data()), part.size());
  EXPECT_EQ(reader.Next(), TLineStep::kIdle);
  const std::string rest = "6" + Framed("IDENT?");
  reader.Feed(reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
  ASSERT_EQ(reader.Next(), TLineStep::kLine);
  EXPECT_EQ(reader.Line(), "IDENT?\t");
}

TEST(DorixFrames, MoreThan64KiBWithoutALineEndAreEmptied) {
  dorix::TLineReader reader;
  const std::string flood(dorix::kReceiveMax + 100, 'A');
  reader.Feed(reinterpret_cast<const uint8_t*>(flood.data()), flood.size());
  EXPECT_EQ(reader.Next(), TLineStep::kIdle);
  EXPECT_EQ(reader.Kept(), 0u);
  // A huge single feed keeps the reader bounded too, and the next line is read.
  const std::string huge(5 * dorix::kReceiveMax, 'B');
  reader.Feed(reinterpret_cast<const uint8_t*>(huge.data()), huge.size());
  // Measured before Next runs, so Feed itself has to limit what it keeps.
  EXPECT_LE(reader.Kept(), 2 * dorix::kReceiveMax);
  EXPECT_EQ(reader.Next(), TLineStep::kIdle);
  // The LF discards any 'B' still held, which would otherwise become part of the line.
  const std::string ident = "\n" + Framed("IDENT?");
  reader.Feed(reinterpret_cast<const uint8_t*>(ident.data()), ident.size());
  ASSERT_EQ(reader.Next(), TLineStep::kLine);
  EXPECT_EQ(reader.Line(), "IDENT?\t");
}

TEST(DorixFrames, StatusLinesAndTheAnswerKindsOfTheirCodes) {
  // Kind 42 gives the same line as kind 11.
  const std::pair<uint8_t, const char*> status[] = {
      {1, "STATUT\t000\tOk"},           {2, "STATUT\t001\tEnd"},
      {3, "STATUT\t001\tFIN"},          {4, "STATUT\t128\tErr.Protocol"},
      {6, "STATUT\t130\tErr.Checksum"}, {7, "STATUT\t131\tErr.Cmd"},
      {8, "STATUT\t132\tErr.Acces"},    {9, "STATUT\t133\tErr.Parameter"},
      {13, "STATUT\t002\tBusy"},        {17, "STATUT\t146\tToken Incorrect"},
      {11, "STATUT\t129\tErr.Syntax"},  {42, "STATUT\t129\tErr.Syntax"},
  };
  for (const auto& [kind, text] : status) {
    std::string out;
    dorix::AppendStatus(out, kind);
    EXPECT_EQ(out, text) << int(kind);
  }
  // Not the reverse of the table above: kind 11 is written as 129, which reads back as 5, and kind
  // 3 as 001, which reads back as 2. Codes outside the table's known ones, "0" included, give 11.
  const std::pair<const char*, uint8_t> kinds[] = {
      {"000", 1},  {"004", 1},  {"001", 2},  {"002", 13}, {"005", 16}, {"128", 4},  {"129", 5},  {"136", 5},
      {"130", 6},  {"131", 7},  {"132", 8},  {"135", 8},  {"133", 9},  {"134", 10}, {"137", 14}, {"140", 14},
      {"141", 15}, {"142", 14}, {"145", 14}, {"146", 17}, {"200", 11}, {"0", 11},   {"abc", 11}, {"", 11},
  };
  for (const auto& [code, kind] : kinds) EXPECT_EQ(dorix::AnswerKindOfCode(code), kind) << code;
}

TEST(DorixFrames, FieldsNumbersFileNamesDialCharactersAndTheFileCheck) {
  // Fields count from 1, the empty fourth one included. The last tab ends "x" and does not open a
  // sixth field.
  const dorix::TFields f("FSAVE!\tRUN\t12\t\tx\t");
  EXPECT_EQ(f.Count(), 5);
  EXPECT_EQ(f.Field(1), "FSAVE!");
  EXPECT_EQ(f.Int(3), 12);
  EXPECT_EQ(f.Field(4), "");
  EXPECT_EQ(f.Field(9), "");
  EXPECT_EQ(f.Int(2), 0);  // not a number
  for (const char* good : {"Structure.ZQ7", "a.txt", "X"}) EXPECT_TRUE(dorix::IsBaseFileName(good)) << good;
  // Besides separators and the drive colon, two dots are refused even inside a name, and so is a
  // tab, which would split the field in a line.
  for (const char* bad : {"", "..", "../x", "a/b", "a\\b", "C:x", ".", "a..b", "x\ty"})
    EXPECT_FALSE(dorix::IsBaseFileName(bad)) << bad;
  // Digits, 'A', 'T' and '*' stay; the 'H', the CR, the semicolon and the other punctuation go.
  EXPECT_EQ(dorix::DialCharacters("+33 (1) 23-45;ATH0\r*9"), "3312345AT0*9");
  std::string bytes;
  EXPECT_TRUE(dorix::DecodeHexPairs("616263", bytes));
  EXPECT_EQ(bytes, "abc");
  // An odd number of digits is refused, as is a character that is not hexadecimal.
  EXPECT_FALSE(dorix::DecodeHexPairs("61626", bytes));
  EXPECT_FALSE(dorix::DecodeHexPairs("6G", bytes));
  // The file check: the CRC-32 register without its final inversion, low byte first.
  TBuffer b;
  b.AppendStr("abc");
  b.AppendCRC32();
  // The usual CRC-32 of "abc" is 0x352441C2; without the inversion it is 0xCADBBE3D, stored from
  // 3D up to CA after the three text bytes.
  EXPECT_EQ(b.View().substr(3), std::string("\x3D\xBE\xDB\xCA"));
  EXPECT_TRUE(b.CheckCRC32());
  // Four blanks ended by ETX, then ESC W and the number in two digits. The reader refuses the
  // blanks as a line and skips the rest.
  EXPECT_EQ(dorix::WakeSequence(6), std::string("    \x03\x1BW06"));
  std::string p = "A";  // 0x41: two one bits
  // Parity goes into bit 7, which the reader clears, so a line sent this way still passes its
  // check: 'I' travels as 0xC9.
  dorix::ApplyEvenParity(p);
  EXPECT_EQ(p, "A");
  p = "C\r";  // 0x43: three one bits; CR 0x0D: three
  dorix::ApplyEvenParity(p);
  EXPECT_EQ(p, std::string("\xC3\x8D"));
}

}  // namespace dorix_frames_test
