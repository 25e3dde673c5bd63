// The rules of the administration commands that need no tree: step lists, report codes, the command
// record, the file-name rules (what a command may name on the flash disk, labels, backup names), the
// package check and the clean-flash patterns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/buffer.h"
#include "services/remote_admin/admin_rules.h"

namespace admin_rules_test {

// A package of `size` bytes named `name` whose checksum word holds the additive checksum (plus `skew`).
std::vector<uint8_t> MakePackage(const std::string& name, size_t size, uint32_t skew = 0,
                                 uint32_t declared = 0) {
  // Every byte starts at zero, so whatever the later steps leave alone, such as the rest of the
  // name area, has a fixed value and the checksum can be repeated.
  std::vector<uint8_t> p(size, 0);
  // The name is stored with its length in byte 0 and its characters from byte 1. It must stay
  // below byte 72, where the length word begins.
  p[0] = static_cast<uint8_t>(name.size());
  std::copy(name.begin(), name.end(), p.begin() + 1);
  // Filler from byte 100 on gives the sum something to add up; the cast keeps the low 8 bits, so i
  // = 100 stores 700 mod 256 = 188.
  for (size_t i = 100; i < size; ++i) p[i] = static_cast<uint8_t>(i * 7);
  // A `declared` of 0 stands for the true size; another value builds a package whose length word
  // disagrees with its bytes.
  const uint32_t length = declared != 0 ? declared : static_cast<uint32_t>(size);
  // Both words are written low byte first: a length of 1000 (0x3E8) gives E8 03 00 00 at bytes 72
  // to 75.
  for (int i = 0; i < 4; ++i) p[72 + i] = static_cast<uint8_t>(length >> (8 * i));
  // The sum comes last, with name, filler and length in place and bytes 80 to 83 still zero. A
  // wrong `declared` length therefore still gets the sum of its own bytes.
  const uint32_t sum = AdminPackageChecksum(p.data(), p.size()) + skew;
  for (int i = 0; i < 4; ++i) p[80 + i] = static_cast<uint8_t>(sum >> (8 * i));
  return p;
}

bool Valid(const std::vector<uint8_t>& p) {
  TBuffer b;
  b.Append(p.data(), static_cast<uint32_t>(p.size()));
  return AdminPackageValid(b);
}

std::string NameOf(const std::vector<uint8_t>& p) {
  TBuffer b;
  b.Append(p.data(), static_cast<uint32_t>(p.size()));
  return AdminPackageName(b);
}

TEST(AdminRules, EachCommandHasItsStepListAndUnknownNumbersNone) {
  // The position in this table is the command number. Commands 1 to 11 end with step 38, 12 to 14
  // consist of step 41 alone, and number 0 has no steps.
  const std::vector<std::vector<int>> lists = {
      {},
      {2, 10, 12, 16, 34, 19, 38},
      {4, 10, 13, 16, 34, 20, 38},
      {6, 10, 16, 18, 38},
      {9, 10, 15, 38},
      {8, 10, 14, 22, 38},
      {24, 26, 29, 38},
      {22, 25, 26, 29, 38},
      {31, 38},
      {27, 29, 38},
      {32, 38},
      {22, 38},
      {41},
      {41},
      {41},
  };
  for (int n = 0; n <= 14; ++n) {
    std::vector<int> got;
    // A script can hold zero entries, which are not steps; they are dropped here so that only real
    // steps are compared.
    for (uint8_t s : AdminScript(n))
      if (s != 0) got.push_back(s);
    EXPECT_EQ(got, lists[static_cast<size_t>(n)]) << n;
  }
  // A number outside 0 to 14, negative ones included, still gives a script that can be indexed,
  // and its first entry is 0.
  for (int n : {-3, 15, 100}) EXPECT_EQ(AdminScript(n)[0], 0) << n;
}

TEST(AdminRules, ReportIndexesGiveTheirCodes) {
  // The codes run in blocks: in these cases indexes 15 to 32 give index + 85 and 34 to 53 give
  // index + 166, so 18 becomes 103 and 38 becomes 204. Indexes past either end, 54 and -1, give 0.
  const std::vector<std::pair<int, int>> cases = {
      {0, 0},    {11, 11},  {15, 100}, {16, 101}, {17, 102}, {18, 103}, {26, 111}, {27, 112},
      {31, 116}, {32, 117}, {34, 200}, {38, 204}, {48, 214}, {53, 219}, {54, 0},   {-1, 0}};
  for (const auto& [index, code] : cases) EXPECT_EQ(AdminReportCode(index), code) << index;
  EXPECT_EQ(AdminCommandName(11),
            "Sauvegarde locale du param\xe9"
            "trage");
  // A number without a name is shown as its decimal digits.
  EXPECT_EQ(AdminCommandName(15), "15");
}

TEST(AdminRules, TheCommandRecordKeepsItsFieldsAtTheirOffsets) {
  TAdminCommand c;
  c.Number = 4;
  c.Track = 1;
  c.Source = "boot.q9par";
  c.Destination = std::string(300, 'd');
  c.Size = 40000;
  c.Option = "Restart|x";
  // The 0xEE fill exposes bytes the writer skips: the 0 expected at 1288 can only come from
  // WriteAdminRecord.
  std::vector<uint8_t> record(kAdminRecordSize, 0xEE);
  WriteAdminRecord(c, record.data());
  EXPECT_EQ(record[0], 4);
  EXPECT_EQ(record[4], 1);
  // Each text is a length byte with room for 255 characters: the source at 5, the destination at 5
  // + 256 = 261, then the size at 261 + 256 = 517 and the option at 521.
  EXPECT_EQ(record[5], 10);
  EXPECT_EQ(record[261], 255);  // cut to 255
  // The size is stored low byte first: 40000 is 0x9C40, so 0x40 lies at 517 and 0x9C at 518.
  EXPECT_EQ(record[517] | record[518] << 8, 40000);
  EXPECT_EQ(record[521], 9);
  EXPECT_EQ(record[1288], 0);
  const TAdminCommand back = ReadAdminRecord(record.data());
  EXPECT_EQ(back.Source, "boot.q9par");
  EXPECT_EQ(back.Destination, std::string(255, 'd'));
  EXPECT_EQ(back.Size, 40000u);
  // Letter case does not count, and the word is found although "|x" follows it in the option.
  EXPECT_TRUE(AdminOptionIs(back.Option, "restart"));
  EXPECT_FALSE(AdminOptionIs(back.Option, "Apply"));
}

TEST(AdminRules, OnlyFlatFlashDiskNamesPass) {
  struct TCase {
    std::string Name;
    bool Flat;
  };
  for (const TCase& k : std::vector<TCase>{{"boot.q9par", true},
                                           {"Config.ini", true},
                                           {"a b-c_d.ZQ7", true},
                                           {"", false},
                                           {"/", false},
                                           {"..", false},
                                           {".", false},
                                           {"../boot.q9par", false},
                                           {"a/b", false},
                                           {"a\\b", false},
                                           {"/etc/passwd", false},
                                           {"C:boot.ini", false},
                                           {":Folder.file", false},
                                           {"x..y", false},
                                           {std::string("a\x01", 2), false},
                                           {std::string(256, 'a'), false}}) {
    // Letters, digits, spaces, '-', '_' and single dots pass. Slashes of both kinds, colons, "..",
    // a lone dot, control characters and the empty name do not, nor does a name of 256 characters,
    // one more than a length byte can express.
    EXPECT_EQ(IsAdminFlatName(k.Name), k.Flat) << k.Name;
  }
}

TEST(AdminRules, LabelsOfTheSourceForms) {
  struct TCase {
    std::string Source, Destination, WantDestination, WantLabel;
  };
  for (const TCase& k : std::vector<TCase>{
           {"G:Projet:", "", "", "Projet"},
           {"g:Projet", "x", "x", "Projet"},
           {"#Logo", ":Web.Pictures|logo.gif", ":Web.Pictures", "logo.gif"},
           {"#Logo", ":Web.Pictures", ":Web.Pictures", "FILE_Logo"},
           {"#Logo", "d|", "d", "FILE_Logo"},
           {"G:#Logo:", "", "", "FILE_Logo"},
           {"boot.q9par", "dest", "dest", "boot.q9par"},
       }) {
    // DeriveAdminLabel changes the destination in place, so each case works on a copy. Text after
    // '|' becomes the label and is cut from the destination; with nothing after the bar, the
    // "FILE_" label is used and the bar still goes.
    std::string dest = k.Destination, label;
    DeriveAdminLabel(k.Source, dest, label);
    EXPECT_EQ(dest, k.WantDestination) << k.Source;
    EXPECT_EQ(label, k.WantLabel) << k.Source;
  }
}

TEST(AdminRules, BackupAndFittedNames) {
  EXPECT_EQ(BackupFileName("Projet.ZQ7"), "Projet_.ZQ7");
  // The stem is shortened to make room for the underscore: 21 letters become 18, and 18 + 1 + 4
  // gives a name of 23 characters.
  EXPECT_EQ(BackupFileName("ABCDEFGHIJKLMNOPQRSTU.ZQ7"), "ABCDEFGHIJKLMNOPQR_.ZQ7");
  EXPECT_EQ(FitPackageDestination("orvo.Q7APP"), "orvo.Q7APP");
  // The stem is cut to 13 letters and the extension stays whole, 13 + 6 = 19 characters. The next
  // case starts from a clipped ".Q7AP" and gets the full extension back.
  EXPECT_EQ(FitPackageDestination("ABCDEFGHIJKLMNOPQ.Q7APP"), "ABCDEFGHIJKLM.Q7APP");
  EXPECT_EQ(FitPackageDestination("ABCDEFGHIJKLM_.Q7AP"), "ABCDEFGHIJKLM.Q7APP");
  EXPECT_TRUE(IsAdminFlatName(AdminTemporaryName("Projet.ZQ7")));
  EXPECT_NE(AdminTemporaryName("Projet.ZQ7"), "Projet.ZQ7");
}

TEST(AdminRules, PackagesAreCheckedByNameLengthAndChecksum) {
  const std::vector<uint8_t> good = MakePackage("ORVO.9.8.1", 1000);
  // The name ends at its first dot, so the version digits take no part in the acceptance test.
  EXPECT_EQ(NameOf(good), "ORVO");
  EXPECT_TRUE(AdminPackageAccepted(NameOf(good)));
  EXPECT_TRUE(Valid(good));
  EXPECT_TRUE(Valid(MakePackage("orvo.x", 1001)));  // a last partial word
  EXPECT_FALSE(Valid(MakePackage("ORVO.x", 1000, 1)));
  // Length and checksum agree here, so it is the size of 344 bytes alone that is refused.
  EXPECT_FALSE(Valid(MakePackage("ORVO.x", 344)));
  // The length word says 1001 for 1000 bytes, while the checksum was made over that very word and
  // matches.
  EXPECT_FALSE(Valid(MakePackage("ORVO.x", 1000, 0, 1001)));
  EXPECT_FALSE(AdminPackageAccepted(NameOf(MakePackage("OTHER.1", 1000))));
  EXPECT_FALSE(AdminPackageAccepted(""));
}

TEST(AdminRules, CleanPatternsChooseTheirFiles) {
  struct TCase {
    std::string Pattern;
    uint8_t Mode;
    std::vector<std::string> Matched;
  };
  const std::vector<std::string> files = {"a.BAK",      "b.bak",   "Projet.ZQ7",
                                          "Projet.txt", "x.Q7APP", "Config.ini"};
  for (const TCase& k : std::vector<TCase>{
           {"*.BAK", kCleanByExt, {"a.BAK", "b.bak"}},
           {"*.*", kCleanAll, files},
           {"Projet.*", kCleanByName, {"Projet.ZQ7", "Projet.txt"}},
           {"projet.txt", kCleanExact, {"Projet.txt"}},
           {"", kCleanKinds, {"a.BAK", "b.bak", "Projet.ZQ7", "x.Q7APP"}},
       }) {
    const TCleanPattern p = MakeCleanPattern(k.Pattern);
    EXPECT_EQ(p.Mode, k.Mode) << k.Pattern;
    std::vector<std::string> got;
    for (const std::string& f : files)
      if (CleanPatternMatches(p, f)) got.push_back(f);
    // The comparison includes order, which is that of `files`. Extensions and names match without
    // regard to case, and the empty pattern picks a fixed set of kinds that leaves out Projet.txt
    // and Config.ini.
    EXPECT_EQ(got, k.Matched) << k.Pattern;
  }
}

}  // namespace admin_rules_test
