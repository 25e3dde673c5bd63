// The key box on its own: the key text rule and the short texts, look-ups with significant characters,
// duplicates, validity, deletions, copies, stored binary key lists, and the key file in txt and csv.
#include "services/access/key_box.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/texts.h"
#include "testing/clock.h"

namespace keybox_test {

// Returns an owning pointer; the caller keeps the buffer alive while the box reads from it.
std::unique_ptr<TBuffer> Text(const std::string& s) {
  auto b = std::make_unique<TBuffer>();
  b->AppendStr(s);
  return b;
}

// Gives ranges and single groups, each closed by a semicolon: groups 1, 2, 3 and 7 become
// "1-3;7;".
std::string Groups(const TAttribSet& set) {
  return AttribSetToString(set, kAttribMax, ';');
}

// A binary key list: the version word, then one 244-byte record per key.
struct TRecordList {
  std::vector<uint8_t> Bytes;
  // The version is stored low byte first, so version 1 is the bytes 01 00.
  explicit TRecordList(uint16_t version)
      : Bytes{static_cast<uint8_t>(version), static_cast<uint8_t>(version >> 8)} {}
  // Texts have a length byte in front: the code at 0 with its characters from 1, the label at 32
  // with its characters from 33. Nothing checks the lengths, so a code may have at most 31
  // characters and a label at most 63 before they run into the next field.
  void Add(const std::string& code, uint8_t status, uint8_t kind, const std::string& label = "") {
    std::vector<uint8_t> r(kKeyRecordBytes, 0);
    r[0] = static_cast<uint8_t>(code.size());
    std::copy(code.begin(), code.end(), r.begin() + 1);
    r[32] = static_cast<uint8_t>(label.size());
    std::copy(label.begin(), label.end(), r.begin() + 33);
    r[96] = 0x06;  // groups 1 and 2
    r[232] = 7;    // use count
    r[240] = status;
    r[241] = kind;
    Bytes.insert(Bytes.end(), r.begin(), r.end());
  }
  std::unique_ptr<TBuffer> Buffer() const {
    auto b = std::make_unique<TBuffer>();
    b->Append(Bytes.data(), static_cast<uint32_t>(Bytes.size()));
    return b;
  }
};

class KeyBox : public ::testing::Test {
 protected:
  void SetUp() override {
    // The language is restored after each test. French is set because the expected title line of
    // the key file contains French words.
    language_ = CurrentLanguage();
    SetLanguage(kLangFrench);
  }
  void TearDown() override { SetLanguage(language_); }
  // AddKey leaves a new key disabled, so the wanted status is set afterwards. Null comes back
  // unchanged when the box refuses the key.
  TEKeyRec* Add(const std::string& code, uint8_t kind, uint8_t status = kKeyEnabled) {
    TEKeyRec* key = box_.AddKey(code, kind, true);
    if (key != nullptr) key->KeyStatus = status;
    return key;
  }

  // Declared before the box, so the clock is in place when the box is built and outlives it.
  TManualClock clock_{800000000};
  TEKeyBox box_{100};
  int language_ = 0;
};

}  // namespace keybox_test

using keybox_test::KeyBox;

TEST(KeyTexts, TheKeyTextRuleAndTheShortTexts) {
  // Letters become upper case, and blanks, control characters and bytes outside ASCII are dropped.
  // The cut at 31 comes afterwards: in the last row the blanks are gone first, so "12" and 29
  // nines remain.
  struct {
    std::string In, Out;
  } codes[] = {{"ab c-1", "ABC-1"},
               {"   ", ""},
               {"a\tb\x01"
                "c\x7f\xe9",
                "ABC"},
               {std::string(40, 'x'), std::string(31, 'X')},
               {"  12 " + std::string(35, '9'), "12" + std::string(29, '9')}};
  for (const auto& c : codes) EXPECT_EQ(SanitizeKeyCode(c.In), c.Out) << c.In;

  struct {
    const char* Text;
    uint8_t Kind;
  } kinds[] = {{"", 0},    {"wiegand", 1}, {"W", 1},    {"iso2", 2},
               {"ISO", 0}, {"Dallas", 3},  {"assa", 4}, {"x", 0}};
  for (const auto& c : kinds) EXPECT_EQ(KeyKindFromText(c.Text), c.Kind) << c.Text;
  EXPECT_EQ(KeyKindName(4), "ASSA ABLOY");
  // Unknown or empty text gives 3, disabled, so a misspelt status never enables a key.
  struct {
    const char* Text;
    uint8_t Status;
  } statuses[] = {{"Enabled", 2}, {"new", 1}, {"obsolete", 4}, {"Disabled", 3}, {"", 3}, {"?", 3}};
  for (const auto& c : statuses) EXPECT_EQ(KeyStatusFromText(c.Text), c.Status) << c.Text;
  EXPECT_EQ(KeyStatusText(0), "?");
  // Each letter stands for one bit, from the lowest upwards, and a capital means the bit is set. 9
  // is 1 plus 8, so the first and fourth letters, D and A, are capitals.
  EXPECT_EQ(KeyApplicText(9), "DkcAz");
  EXPECT_EQ(KeyApplicFromText("DkcAz"), 9);
  // Case carries the meaning here, unlike in the other short texts: all small letters mean no bit
  // is set.
  EXPECT_EQ(KeyApplicFromText("dkcaz"), 0);
  uint8_t passage = 9;
  EXPECT_TRUE(PassageKindFromName("pbout", passage));
  EXPECT_EQ(passage, kPassagePBOut);
  EXPECT_FALSE(PassageKindFromName("nope", passage));
  // On an unknown name the output is still written: it falls back to the standard kind instead of
  // keeping the old value.
  EXPECT_EQ(passage, kPassageStd);
}

// With six significant characters AB12AB34 counts as 12AB34. The third key has the same
// significant part, so the first search also shows that the key added earlier is returned.
TEST_F(KeyBox, FindsCodesByTheirSignificantCharactersAndKind) {
  box_.SetKeySize(1);  // 6 significant characters
  TEKeyRec* wiegand = Add("AB12AB34", kKeyKindWiegand);
  TEKeyRec* dallas = Add("EF99AB34", kKeyKindDallas);
  Add("12AB34", kKeyKindWiegand);
  EXPECT_EQ(box_.FindKey("CD12AB34", true, kKeyKindWiegand), static_cast<int32_t>(wiegand->Number));
  // A search for the ASSA ABLOY kind also reaches the Wiegand key, and the lower-case code is put
  // into upper case first.
  EXPECT_EQ(box_.FindKey("cd12ab34", true, kKeyKindAssaAbloy), static_cast<int32_t>(wiegand->Number));
  // Without significant characters the whole code has to match, and CD12AB34 was never stored.
  EXPECT_EQ(box_.FindKey("CD12AB34", false, kKeyKindWiegand), 0);
  EXPECT_EQ(box_.FindKey("CD99AB34", true, kKeyKindWiegand), 0) << "a Dallas key is not a Wiegand key";
  EXPECT_EQ(box_.FindKey("CD99AB34", true, kKeyKindDallas), 0) << "Dallas codes compare whole";
  EXPECT_EQ(box_.FindKey("EF99AB34", true, kKeyKindDallas), static_cast<int32_t>(dallas->Number));
  TEKeyRec* any = Add("77", kKeyKindUndefined);
  // A stored key of undefined kind answers a search for any of the kinds; here a Dallas search
  // finds it.
  EXPECT_EQ(box_.FindKey("77", true, kKeyKindDallas), static_cast<int32_t>(any->Number));
  EXPECT_EQ(box_.SignificantCode("12AB34", true), "12AB34");
  box_.SetKeySize(0);
  // Size 0 leaves four significant characters. The positions before them are filled with zeros, so
  // the comparison code keeps its length of six.
  EXPECT_EQ(box_.SignificantCode("12AB34", true), "00AB34");
}

// At size 0 the codes 11AB34 and 22AB34 both compare as 00AB34, so a and b are duplicates although
// their texts differ.
TEST_F(KeyBox, DuplicatesShareTheirComparisonKeyAndDeletingOneLeavesTheOtherFindable) {
  box_.SetKeySize(0);
  TEKeyRec* a = Add("11AB34", kKeyKindWiegand);
  TEKeyRec* b = Add("22AB34", kKeyKindWiegand);
  TEKeyRec* c = Add("22AB34", kKeyKindDallas);
  TEKeyRec* d = Add("99AB34", kKeyKindAssaAbloy);
  box_.CheckDuplicates();
  EXPECT_EQ(a->Duplicate, 1);
  EXPECT_EQ(b->Duplicate, 1);
  EXPECT_EQ(c->Duplicate, 0) << "another kind";
  EXPECT_EQ(d->Duplicate, 0) << "ASSA ABLOY codes compare whole";
  EXPECT_TRUE(box_.DuplicatesPresent());
  // The number is kept apart from the record because it is needed again after that slot has been
  // freed.
  const uint32_t second = b->Number;
  ASSERT_TRUE(box_.DeleteKey(a->Number));
  EXPECT_EQ(box_.FindKey("00AB34", true, kKeyKindWiegand), static_cast<int32_t>(second))
      << "the freed slot does not shadow the live duplicate";
  // Deleting a also updates the mark of its former partner; CheckDuplicates is not called again
  // here.
  EXPECT_EQ(b->Duplicate, 0);
  EXPECT_FALSE(box_.DuplicatesPresent());
  // A reused slot starts from zeros.
  b->KeyPIN.Set("4321");
  a = box_.GetKey(second);
  ASSERT_TRUE(box_.DeleteKey(second));
  TEKeyRec* again = box_.AddKey("NEW", kKeyKindDallas, true);
  ASSERT_NE(again, nullptr);
  // Two slots are free by now. The check accepts either, as long as the box reuses one and does
  // not grow.
  EXPECT_LE(again->Number, second);
  EXPECT_TRUE(again->KeyPIN.Empty());
  EXPECT_EQ(again->KeyStatus, kKeyDisabled);
  EXPECT_EQ(again->PassageKind, kPassagePBCancel);
}

// A value of 0 means no limit for both dates and for the use limit. Keys past their end become
// obsolete, while a key whose birth lies ahead is refused but keeps its status, since it can still
// become valid.
TEST_F(KeyBox, ValidityEndsKeysByDateAndUseLimit) {
  const int32_t now = NowUtc();
  struct {
    const char* What;
    int32_t Birth, Dead;
    uint32_t Count, Limit;
    bool Valid;
    uint8_t Status;
  } cases[] = {{"plain", 0, 0, 5, 0, true, kKeyEnabled},
               {"expired", 0, now - 1, 0, 0, false, kKeyObsolete},
               {"not yet", now + 10, 0, 0, 0, false, kKeyEnabled},
               {"limit reached", 0, 0, 3, 3, false, kKeyObsolete},
               {"under limit", 0, 0, 2, 3, true, kKeyEnabled}};
  // CheckValidity does more than answer: it also writes the new status into the key, so both
  // results are compared.
  for (const auto& c : cases) {
    TEKeyRec* key = Add(std::string("K") + c.What, kKeyKindWiegand);
    key->GMTBirthTime = c.Birth;
    key->GMTDeadTime = c.Dead;
    key->KeyUseCount = c.Count;
    key->KeyUseLimit = c.Limit;
    EXPECT_EQ(box_.CheckValidity(key), c.Valid) << c.What;
    EXPECT_EQ(key->KeyStatus, c.Status) << c.What;
  }
  TEKeyRec* disabled = Add("OFF", kKeyKindWiegand, kKeyDisabled);
  EXPECT_FALSE(box_.CheckValidity(disabled));
  EXPECT_FALSE(box_.CheckValidity(nullptr));
}

// An existing target is overwritten in place. It takes label, PIN and status from the source but
// keeps its own number and code, and its use count starts again from 0.
TEST_F(KeyBox, CopyKeyOverwritesAnExistingCodeButKeepsItsNumber) {
  TEKeyRec* source = Add("SRC", kKeyKindWiegand);
  // Chosen so that the copy suffix does not fit: 28 characters plus " (C" make 31, where the label
  // is cut.
  source->Label.Set(std::string(28, 'L'));
  // The duplication right is not passed on, so a copy keeps the zone right only.
  source->KeyApplic = kKeyApplicDuplication | kKeyApplicZone;
  source->KeyUseCount = 9;
  source->KeyPIN.Set("12");
  TEKeyRec* target = Add("DST", kKeyKindWiegand, kKeyDisabled);
  const uint32_t number = target->Number;
  TEKeyRec* copy = box_.CopyKey("dst", source->Number);
  // The lower-case "dst" led to the existing record, so no second key was created and the old
  // pointer is still the right one.
  ASSERT_EQ(copy, target);
  EXPECT_EQ(copy->Number, number);
  EXPECT_EQ(copy->Code.View(), "DST");
  EXPECT_EQ(copy->Label.Str(), std::string(28, 'L') + " (C");
  EXPECT_EQ(copy->KeyApplic, kKeyApplicZone);
  EXPECT_EQ(copy->KeyUseCount, 0u);
  EXPECT_EQ(copy->KeyStatus, kKeyEnabled);
  EXPECT_EQ(copy->KeyPIN.View(), "12");
  EXPECT_EQ(copy->LastUseTime, NowUtc());
  // No key has number 99, so there is nothing to copy.
  EXPECT_EQ(box_.CopyKey("X", 99), nullptr);
}

TEST_F(KeyBox, AFullBoxRefusesNewKeys) {
  TEKeyBox small(2);
  EXPECT_NE(small.AddKey("A1", 0, true), nullptr);
  EXPECT_NE(small.AddKey("A2", 0, true), nullptr);
  EXPECT_EQ(small.AddKey("A3", 0, true), nullptr);
  // FindOrAddKey fails just as AddKey does when the code is unknown and no slot is left.
  EXPECT_EQ(small.FindOrAddKey("A3", 0), nullptr);
  EXPECT_NE(small.FindOrAddKey("a2", 0), nullptr) << "an existing key is still found";
  EXPECT_EQ(small.Count(), 2u);
}

// A missing or empty list counts as a successful load of nothing. Another version is refused
// before any record is taken, which the count of 0 confirms.
TEST_F(KeyBox, LoadRecordsTakesVersionZeroListsOnly) {
  EXPECT_TRUE(box_.LoadRecords(nullptr));
  TBuffer empty;
  EXPECT_TRUE(box_.LoadRecords(&empty));
  keybox_test::TRecordList v1(1);
  v1.Add("AA11", kKeyEnabled, kKeyKindWiegand);
  auto b1 = v1.Buffer();
  EXPECT_FALSE(box_.LoadRecords(b1.get()));
  EXPECT_EQ(box_.Count(), 0u);

  keybox_test::TRecordList v0(0);
  v0.Add("aa11", kKeyEnabled, kKeyKindWiegand, "Hall");
  // Values out of range do not reject the record: the status becomes disabled and the kind
  // undefined.
  v0.Add("BB22", 9, 7);  // unknown status and kind
  v0.Add("CC33", kKeyFree, kKeyKindDallas);
  auto b0 = v0.Buffer();
  EXPECT_TRUE(box_.LoadRecords(b0.get()));
  EXPECT_EQ(box_.Count(), 2u) << "a record of status 0 frees its slot";
  // The record held "aa11"; codes are put into upper case on loading too, so the search for AA11
  // finds it.
  TEKeyRec* a = box_.GetKey(box_.FindKey("AA11", false, 0));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Label.View(), "Hall");
  EXPECT_EQ(a->KeyUseCount, 7u);
  EXPECT_EQ(keybox_test::Groups(a->Groups), "1-2;");
  TEKeyRec* b = box_.GetKey(box_.FindKey("BB22", false, 0));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->KeyStatus, kKeyDisabled);
  EXPECT_EQ(b->KeyKind, kKeyKindUndefined);

  TEKeyBox small(1);
  // The list has two records that need a slot and this box has one, so the load reports failure.
  EXPECT_FALSE(small.LoadRecords(b0.get())) << "a record without a free slot";
}

TEST_F(KeyBox, TheTxtLineOfAKeyIsTheKeyFileLine) {
  TEKeyRec* key = Add("12AB", kKeyKindWiegand);
  key->Label.Set("Hall");
  // Three neighbouring groups and a single one, so the written line shows both a range and a lone
  // number.
  for (int g : {1, 2, 3, 7}) AttribSetInclude(key->Groups, g, true);
  key->KeyUseCount = 4;
  key->KeyApplic = kKeyApplicOutput | kKeyApplicPassage;
  TBuffer out;
  // The third argument selects the semicolon form and the last one whether PINs are written. Each
  // call replaces what the buffer held before.
  ASSERT_TRUE(box_.WriteKeyFile(false, &out, false, true));
  const std::string text(out.View());
  const std::string title =
      "Code\tLibell\xe9\tGroupe\tGMTBirthTime\tGMTDeadTime\tKeyUseCount\tKeyUseLimit\tKeyStatus\tKeyKind\tKey"
      "Applic\t"
      "KeyPIN\tKeyOwner\r\n";
  // Times never set are 0 and appear as the start of the year 2000. The code stands in brackets,
  // and the capitals in dkCAz mark the two rights given above.
  EXPECT_EQ(
      text,
      title + "[12AB]\tHall\t1-3;7;\t20000101000000\t20000101000000\t4\t0\tEnabled\tWiegand\tdkCAz\t\t\r\n");
  // A confirmation code is in the stored form only.
  key->KeyPIN.Set("9876");
  box_.WriteKeyFile(false, &out, true, true);
  EXPECT_NE(out.View().find(";dkCAz;9876;\r\n"), std::string_view::npos);
  // In the csv form the semicolon separates fields, so groups are closed by a bar instead.
  EXPECT_NE(out.View().find(";1-3|7|;"), std::string_view::npos);
  box_.WriteKeyFile(false, &out, true, false);
  // Without PINs the field stays in the line but is empty, so the columns keep their places.
  EXPECT_EQ(out.View().find("9876"), std::string_view::npos);
  EXPECT_NE(out.View().find(";dkCAz;;\r\n"), std::string_view::npos);
  // Obsolete keys are never written.
  key->KeyStatus = kKeyObsolete;
  box_.WriteKeyFile(false, &out, false, true);
  EXPECT_EQ(out.View(), title);
}

// Lines without a bracketed code, such as the title in another language, make no key, and neither
// does an empty pair of brackets. Blanks and a line feed before the bracket are skipped.
TEST_F(KeyBox, ReadingAKeyFileTakesTheFieldsThatAreNotEmpty) {
  auto in = keybox_test::Text(
      "Codice;Descrizione;Gruppo;GMTBirthTime;x\r\n"
      "\n [ab] ;Hall;1-3|7|;20260101120000;;4;10;Enabled;Wiegand;dkCAz;12;\r\n"
      "[CD];Door;;;;;;;;;;\r\n"
      "[];too short\r\n"
      "[EF];Last line without CR;5|;;;;;New;Dallas");
  ASSERT_TRUE(box_.ReadKeyFile(in.get(), true));
  EXPECT_EQ(box_.Count(), 3u);
  TEKeyRec* ab = box_.GetKey(box_.FindKey("AB", false, 0));
  ASSERT_NE(ab, nullptr);
  EXPECT_EQ(ab->Label.View(), "Hall");
  EXPECT_EQ(keybox_test::Groups(ab->Groups), "1-3;7;");
  // The bars of the csv form are read back into the same groups that the txt form writes with
  // semicolons.
  EXPECT_EQ(ab->GMTBirthTime, EncodeDateTime(2026, 1, 1, 12, 0, 0));
  EXPECT_EQ(ab->KeyUseCount, 4u);
  EXPECT_EQ(ab->KeyUseLimit, 10u);
  EXPECT_EQ(ab->KeyStatus, kKeyEnabled);
  EXPECT_EQ(ab->KeyApplic, kKeyApplicOutput | kKeyApplicPassage);
  EXPECT_EQ(ab->KeyPIN.View(), "12");
  TEKeyRec* cd = box_.GetKey(box_.FindKey("CD", false, 0));
  ASSERT_NE(cd, nullptr);
  EXPECT_EQ(cd->KeyStatus, kKeyDisabled) << "a key made by a line without status";
  EXPECT_EQ(cd->KeyKind, kKeyKindUndefined);
  TEKeyRec* ef = box_.GetKey(box_.FindKey("EF", false, 0));
  ASSERT_NE(ef, nullptr) << "a last line without CR is read";
  EXPECT_EQ(ef->KeyKind, kKeyKindDallas);
  EXPECT_EQ(ef->KeyStatus, kKeyNew);

  // Empty fields change nothing (the PIN of a download re-uploaded stays); two fields keep the groups; an
  // empty group field empties them; an empty kind field makes the kind undefined.
  auto again = keybox_test::Text("[AB];Hall 2\r\n[AB];;;;;;;;;;;\r\n");
  ASSERT_TRUE(box_.ReadKeyFile(again.get(), true));
  EXPECT_EQ(ab->Label.View(), "Hall 2");
  EXPECT_EQ(ab->KeyPIN.View(), "12");
  // The second line is responsible: it has a group field, but an empty one. The first line stops
  // after the label and leaves the groups alone.
  EXPECT_TRUE(AttribSetIsEmpty(ab->Groups));
  EXPECT_EQ(ab->KeyKind, kKeyKindUndefined);
  EXPECT_EQ(ab->KeyStatus, kKeyEnabled);
  EXPECT_EQ(box_.Count(), 3u);

  auto clear = keybox_test::Text("  [clear] \r\n[ZZ9]\tNew one\t\r\n");
  ASSERT_TRUE(box_.ReadKeyFile(clear.get(), false));
  // The clear line empties the box before the rest is read, so only the key of the following line
  // remains. It is recognised in lower case and with blanks around it.
  EXPECT_EQ(box_.Count(), 1u);
  EXPECT_NE(box_.FindKey("ZZ9", false, 0), 0);
}

// Empty fields change nothing when a line is read. If a freed slot kept its old contents, the new
// key would therefore inherit the label and PIN of the deleted one.
TEST_F(KeyBox, AFileLineNeverBringsBackWhatADeletedKeyHeld) {
  TEKeyRec* old = Add("GONE", kKeyKindWiegand);
  old->Label.Set("Old label");
  old->KeyPIN.Set("1357");
  const uint32_t number = old->Number;
  ASSERT_TRUE(box_.DeleteKey(number));
  auto line = keybox_test::Text("[GONE]\t\t\t\t\t\t\tEnabled\tWiegand\t\t\t\r\n");
  ASSERT_TRUE(box_.ReadKeyFile(line.get(), false));
  TEKeyRec* key = box_.GetKey(box_.FindKey("GONE", false, 0));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->Number, number) << "the first free slot";
  EXPECT_TRUE(key->Label.Empty());
  EXPECT_TRUE(key->KeyPIN.Empty());
  EXPECT_EQ(box_.Count(), 1u);
}

TEST_F(KeyBox, AWrittenFileReadsBackToTheSameKeys) {
  // Status runs through 1 to 4 and kind through 0 to 4, so the combinations vary. Seven of the 30
  // keys are obsolete, from i = 3 to 27 in steps of 4, which leaves 23 to be written.
  for (int i = 0; i < 30; ++i) {
    TEKeyRec* key =
        Add("K" + std::to_string(i), static_cast<uint8_t>(i % 5), static_cast<uint8_t>(1 + i % 4));
    key->Label.Set("Label " + std::to_string(i));
    key->GMTDeadTime = 900000000 + i;
    key->KeyPIN.Set(std::to_string(1000 + i));
    AttribSetInclude(key->Groups, i * 7, true);
  }
  TBuffer file;
  box_.WriteKeyFile(false, &file, false, true);
  TEKeyBox copy(100);
  ASSERT_TRUE(copy.ReadKeyFile(&file, false));
  // Obsolete keys are left out of the file, so the copy is smaller by exactly their number.
  EXPECT_EQ(copy.Count(), box_.Count() - box_.CountObsolete());
  for (uint32_t n = 1; n <= box_.Highest(); ++n) {
    // Nothing was deleted from this box, so each number up to the highest belongs to a key.
    const TEKeyRec* a = box_.GetKey(n);
    if (a->KeyStatus == kKeyObsolete) continue;
    // The copy numbers its keys without gaps, so numbers differ between the boxes and keys are
    // matched by whole code and kind.
    const TEKeyRec* b = copy.GetKey(copy.FindKey(a->Code.View(), false, a->KeyKind));
    ASSERT_NE(b, nullptr) << a->Code.Str();
    EXPECT_EQ(b->Label.View(), a->Label.View());
    EXPECT_EQ(b->KeyPIN.View(), a->KeyPIN.View());
    EXPECT_EQ(b->GMTDeadTime, a->GMTDeadTime);
    EXPECT_EQ(b->KeyStatus, a->KeyStatus);
    EXPECT_EQ(b->KeyKind, a->KeyKind);
    EXPECT_TRUE(AttribSetEqual(b->Groups, a->Groups));
  }
}

// A bit in PeerMask means that this peer still waits for the key: 0x0004 is bit 2, so peer 2 gets
// a and not b.
TEST_F(KeyBox, ScansListTheKeysAPeerStillWaitsFor) {
  TEKeyRec* a = Add("A1", 0);
  TEKeyRec* b = Add("B2", 0);
  a->PeerMask = 0x0004;
  b->PeerMask = 0;
  ASSERT_TRUE(box_.BeginScan());
  EXPECT_EQ(box_.NextScan(false, 2), a);
  EXPECT_EQ(box_.NextScan(false, 2), nullptr);
  // A scan continues behind the last key it returned, so it has to be started again before a
  // second pass.
  ASSERT_TRUE(box_.BeginScan());
  // With true the mask is ignored, and b comes up although no peer waits for it.
  EXPECT_EQ(box_.NextScan(true, 0), a);
  EXPECT_EQ(box_.NextScan(true, 0), b);
  EXPECT_EQ(box_.NextScan(false, 20), nullptr);
}
