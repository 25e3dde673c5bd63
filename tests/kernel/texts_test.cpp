/*
 * Tests the look-up of texts by id and language, and the generator that builds the text store. The
 * fixture lays out a small table in memory and binds it; the bound store and the current language
 * are shared by the look-ups, so TearDown restores the built-in store and French. Other tests read
 * the built-in store, the last of them comparing it with every list file it was made from. The
 * generator tests run the tool as a child process and check its exit status and its messages.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/encodings.h"
#include "kernel/resource_store.h"
#include "kernel/texts.h"

namespace {

// A small store with hand-made entries, bound for the duration of a test.
class TextStoreFixture : public ::testing::Test {
 protected:
  // The store keeps raw pointers into table_ and index_, so every AddEntry must come before store_
  // is filled: a later one could reallocate the vectors and leave the pointers dangling.
  void SetUp() override {
    // Entry 1 holds the languages' own names, which LanguageName and LanguageList read. It has all
    // six texts and so needs no end byte.
    AddEntry(1, {"Francais", "English", "Deutsch", "Italiano", "Espagnol", "Catalan"}, false);
    AddEntry(10, {"Bonjour", "Hello", "", "Ciao"}, true);  // German empty, ends after Italian
    AddEntry(20, {"Seul"}, true);                          // French only
    AddEntry(30, {"", "Only English"}, true);              // no French
    AddEntry(40, {"a|b|c", "x|y|z"}, true);
    store_ = {table_.data(), static_cast<uint32_t>(table_.size()), nullptr, 0, nullptr, 0,
              index_.data(), static_cast<uint32_t>(index_.size()), nullptr, 0, nullptr, 0};
    BindResourceStore(&store_);
    SetLanguage(kLangFrench);
  }
  void TearDown() override {
    BindResourceStore(&BuiltInResourceStore);
    SetLanguage(kLangFrench);
  }

  // Writes one entry as a length byte and the characters for each text, with 255 as the mark of an
  // early end. {"Seul"} becomes 4, S, e, u, l, 255.
  void AddEntry(uint32_t id, std::vector<std::string> texts, bool end_early) {
    // The offset is taken before the texts are appended, so it points at the entry's first length
    // byte.
    index_.push_back({id, static_cast<uint32_t>(table_.size())});
    for (const auto& text : texts) {
      // One byte holds the length and 255 is the end mark, so a text here may have at most 254
      // bytes.
      table_.push_back(static_cast<uint8_t>(text.size()));
      table_.insert(table_.end(), text.begin(), text.end());
    }
    if (end_early) table_.push_back(255);
  }

  std::vector<uint8_t> table_;
  std::vector<TTextIndexEntry> index_;
  TResourceStore store_{};
};

TEST_F(TextStoreFixture, LanguageLookupAndFallback) {
  struct Case {
    int32_t Id;
    int Language;
    bool Fallback;
    const char* Expected;
  };
  // An empty text, a text after the early end and an absent slot are treated alike: French with
  // fallback, empty without. Entry 30 in German stays empty even with fallback, since its French
  // is empty too.
  const Case cases[] = {
      {10, kLangFrench, true, "Bonjour"}, {10, kLangEnglish, true, "Hello"},
      {10, kLangGerman, true, "Bonjour"}, {10, kLangGerman, false, ""},
      {10, kLangItalian, true, "Ciao"},   {10, kLangSpanish, true, "Bonjour"},  // after the early end
      {10, kLangSpanish, false, ""},      {10, kLangPolish, true, "Bonjour"},   // absent slot
      {20, kLangCatalan, true, "Seul"},   {30, kLangEnglish, true, "Only English"},
      {30, kLangGerman, true, ""},        {1, kLangCatalan, false, "Catalan"},
      {0, kLangFrench, true, ""},         {11, kLangFrench, true, ""},  // not an entry id
      {999999, kLangFrench, true, ""},    {-5, kLangFrench, true, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetTextLang(c.Id, c.Language, c.Fallback), c.Expected)
        << "id " << c.Id << " language " << c.Language << " fallback " << c.Fallback;
    // The current language's text without a copy is the same text (an absent slot selects French).
    SetLanguage(c.Language);
    // TextView always falls back and uses the current language, so only rows with fallback can be
    // compared. The Polish row is skipped because SetLanguage selected French instead.
    if (c.Fallback && CurrentLanguage() == c.Language) {
      EXPECT_EQ(TextView(c.Id), c.Expected) << "id " << c.Id << " language " << c.Language;
    }
    SetLanguage(kLangFrench);
  }
}

TEST_F(TextStoreFixture, CurrentLanguageAndSelection) {
  EXPECT_EQ(GetText(10), "Bonjour");
  EXPECT_TRUE(SetLanguage(kLangEnglish));
  EXPECT_EQ(GetText(10), "Hello");
  // The result tells whether the request differs from the current language; asking for English
  // twice changes nothing.
  EXPECT_FALSE(SetLanguage(kLangEnglish));
  EXPECT_TRUE(SetLanguage(kLangGerman));
  EXPECT_EQ(GetText(10), "Bonjour");
  // Polish is absent: French is selected, and the request differed from German.
  EXPECT_TRUE(SetLanguage(kLangPolish));
  EXPECT_EQ(CurrentLanguage(), kLangFrench);
  EXPECT_TRUE(SetLanguage(kLangCatalan));
  EXPECT_TRUE(SetLanguage(42));  // outside 0..6 counts as French
  EXPECT_EQ(CurrentLanguage(), kLangFrench);
  // -1 counts as French, which is already selected, so nothing changes.
  EXPECT_FALSE(SetLanguage(-1));
}

// The texts looked up are found again in the store bound now: binding another store (or none) forgets
// where the previous one kept them, ids without entry included, in every language.
TEST_F(TextStoreFixture, TextsFollowTheBoundStore) {
  for (int round = 0; round < 2; ++round) {  // the second round reads what the first one kept
    EXPECT_EQ(GetText(10), "Bonjour");
    EXPECT_EQ(GetText(11), "");
    EXPECT_EQ(GetTextLang(10, kLangEnglish, false), "Hello");
  }
  // Another store: entries 11 and 20 (French, English, then the early end), none at 10.
  const uint8_t table[] = {4, 'O', 'n', 'z', 'e', 6,   'E', 'l', 'e', 'v', 'e', 'n', 255,
                           5, 'A', 'u', 't', 'r', 'e', 5,   'O', 't', 'h', 'e', 'r', 255};
  // The first entry takes 1 + 4 bytes for "Onze", 1 + 6 for "Eleven" and the end byte, 13 in all,
  // so the second one starts at 13.
  const TTextIndexEntry index[] = {{11, 0}, {20, 13}};
  const TResourceStore other = {table, sizeof table, nullptr, 0,       nullptr, 0, index,
                                2,     nullptr,      0,       nullptr, 0};
  BindResourceStore(&other);
  struct Case {
    int32_t Id;
    int Language;
    const char* Expected;
  };
  // Id 10 had a text in the previous store, 11 had none and 20 had another one, so an answer kept
  // from that store would show in each case.
  const Case cases[] = {{10, kLangFrench, ""},      {10, kLangEnglish, ""},
                        {11, kLangFrench, "Onze"},  {11, kLangEnglish, "Eleven"},
                        {20, kLangFrench, "Autre"}, {20, kLangEnglish, "Other"}};
  for (const Case& c : cases) {
    SetLanguage(c.Language);
    EXPECT_EQ(GetText(c.Id), c.Expected) << "id " << c.Id << " language " << c.Language;
    // The second ask may be answered from what the first one kept and must agree with it.
    EXPECT_EQ(GetText(c.Id), c.Expected) << "again: id " << c.Id << " language " << c.Language;
  }
  BindResourceStore(nullptr);
  EXPECT_EQ(GetText(11), "");
  // Binding the fixture's store again also ends the use of the local table before it goes out of
  // scope.
  BindResourceStore(&store_);
  SetLanguage(kLangFrench);
  EXPECT_EQ(GetText(10), "Bonjour");
  EXPECT_EQ(GetText(20), "Seul");
}

TEST_F(TextStoreFixture, RawTextsFieldsAndEntrySize) {
  // English is selected to show that the raw readers ignore the language: they return the first,
  // French text.
  SetLanguage(kLangEnglish);
  EXPECT_EQ(GetRawText(40), "a|b|c");
  // Fields count from 1 and choices from 0, so field 2 is "b" while choice 2 is "c".
  EXPECT_EQ(GetRawTextField(40, 2), "b");
  EXPECT_EQ(GetRawTextChoice(40, 0), "a");
  EXPECT_EQ(GetRawTextChoice(40, 2), "c");
  EXPECT_EQ(GetRawTextChoice(40, 3), "");
  EXPECT_EQ(GetRawText(0), "");
  EXPECT_EQ(RawTextView(40), "a|b|c");
  EXPECT_EQ(RawTextView(0), "");
  std::string text = "x=";
  // The 5 limits the whole string, not the part added: "x=" leaves room for three characters,
  // "a|b".
  AppendRawText(text, 5, 40);
  EXPECT_EQ(text, "x=a|b");
  // Entry 20: length byte, 4 characters, end byte: 6 bytes, 5 after the first length byte.
  EXPECT_EQ(TextEntrySize(20), 5);
  // Six length bytes and 45 characters make 51 bytes; the first length byte isn't counted, which
  // leaves 50. This entry has no end byte.
  EXPECT_EQ(TextEntrySize(1), 6 + 8 + 7 + 7 + 8 + 8 + 7 - 1);
  EXPECT_EQ(TextEntrySize(0), 0);
  EXPECT_EQ(TextEntrySize(12345), 0);
}

// An id without entry answers the same when asked again, when the store's look-up is kept from the first
// ask.
TEST_F(TextStoreFixture, IdsWithoutEntryAnswerTheSameWhenAskedAgain) {
  // 11 falls between two existing ids, the other two lie beyond the last one.
  for (int32_t id : {11, 12345, 999999}) {
    for (int ask = 1; ask <= 2; ++ask) {
      // The answer for a missing id is -1 because 0 is a real offset, that of entry 1.
      EXPECT_EQ(TextEntryOffset(id), -1) << "id " << id << " ask " << ask;
      EXPECT_EQ(TextEntrySize(id), 0) << "id " << id << " ask " << ask;
      EXPECT_EQ(RawTextView(id), "") << "id " << id << " ask " << ask;
      EXPECT_EQ(GetText(id), "") << "id " << id << " ask " << ask;
    }
  }
}

TEST_F(TextStoreFixture, UnboundStoreAnswersEmpty) {
  BindResourceStore(nullptr);
  EXPECT_EQ(GetText(10), "");
  EXPECT_EQ(GetRawText(10), "");
  EXPECT_EQ(RawTextView(10), "");
  EXPECT_EQ(TextView(10), "");
  EXPECT_EQ(TextEntrySize(10), 0);
  EXPECT_EQ(LanguageList(), "");
}

TEST_F(TextStoreFixture, TextFromTable) {
  const int32_t table[] = {10, -1, 20};
  // The value 5 is the first of the range 5 to 7, so it selects table[0], text id 10.
  EXPECT_EQ(TextFromTable(5, 5, 7, table), "Bonjour");
  EXPECT_EQ(TextFromTable(6, 5, 7, table), "");  // negative id
  EXPECT_EQ(TextFromTable(7, 5, 7, table), "Seul");
  EXPECT_EQ(TextFromTable(4, 5, 7, table), "");
  // The range would allow 8, but its index 3 lies outside the three elements; the array's own
  // length is a limit as well.
  EXPECT_EQ(TextFromTable(8, 5, 9, table), "");  // in range but past the table
}

TEST_F(TextStoreFixture, LanguageNamesAndList) {
  EXPECT_EQ(LanguageName(kLangGerman), "Deutsch");
  EXPECT_EQ(LanguageName(kLangPolish), "");
  // The "#" marks the current language. Number 5 is missing because Polish has no text, and number
  // 6 reads the sixth stored text.
  EXPECT_EQ(LanguageList(), "#0=Francais|1=English|2=Deutsch|3=Italiano|4=Espagnol|6=Catalan");
  SetLanguage(kLangCatalan);
  EXPECT_EQ(LanguageList(), "0=Francais|1=English|2=Deutsch|3=Italiano|4=Espagnol|#6=Catalan");
}

TEST_F(TextStoreFixture, LangFieldOfLiteral) {
  struct Case {
    int Language;
    const char* Literal;
    const char* Expected;
  };
  // The fields follow the order of the stored texts, so Catalan takes the sixth. Short fields
  // count as missing only for the other languages: the French "O" stands as it is.
  const Case cases[] = {
      {kLangFrench, "Oui|Yes|Ja|Si|Si|Si", "Oui"},
      {kLangEnglish, "Oui|Yes|Ja|Si|Si|Si", "Yes"},
      {kLangCatalan, "Oui|Yes|Ja|Si|Si|Sí", "Sí"},
      {kLangGerman, "Oui|Yes|?x|Si", "Oui"},   // "?" and one more character: French
      {kLangGerman, "Oui|Yes|J|Si", "Oui"},    // one character: French
      {kLangGerman, "Oui|Yes||Si", "Oui"},     // empty: French
      {kLangGerman, "Oui|Yes|?xy|Si", "?xy"},  // three characters are a text
      {kLangSpanish, "Oui|Yes", "Oui"},        // missing field
      {kLangFrench, "O|Y", "O"},
  };
  for (const auto& c : cases) {
    SetLanguage(c.Language);
    EXPECT_EQ(GetLangField(c.Literal), c.Expected) << c.Literal << " in " << c.Language;
  }
}

TEST(Languages, FromBrowserHeader) {
  SetLanguage(kLangFrench);
  struct Case {
    const char* Header;
    int Expected;
  };
  // The elements are tried from left to right and the first known language wins, whatever its case
  // or region: "xx, it" passes over xx and gives Italian. Polish is answered even though a store
  // may have no Polish texts.
  const Case cases[] = {
      {"de-CH, de;q=0.9, en;q=0.8", kLangGerman},
      {"pt-BR,pt;q=0.9", kLangFrench},  // nothing matches: the current language
      {"EN-us", kLangEnglish},
      {"xx, it", kLangItalian},
      {"  es;q=1", kLangSpanish},
      {"pl", kLangPolish},
      {"ca-ES", kLangCatalan},
      {"", kLangFrench},
      {"xx,,en", kLangFrench},  // an empty element ends the search
  };
  for (const auto& c : cases) EXPECT_EQ(LanguageFromHeader(c.Header), c.Expected) << c.Header;
  // Under English the unmatched header gives English, which shows that the default is the current
  // language and not a fixed French.
  SetLanguage(kLangEnglish);
  EXPECT_EQ(LanguageFromHeader("pt"), kLangEnglish);
  SetLanguage(kLangFrench);
}

// The store built from assets/texts.
TEST(BuiltStore, QuotedIdsInFrenchAndEnglish) {
  SetLanguage(kLangFrench);
  EXPECT_EQ(GetText(70), "Lundi");
  EXPECT_EQ(DayName(7), "Dimanche");
  EXPECT_EQ(DayName(0), "Lundi");  // clamped
  // Texts are kept in a single-byte code page, where the accented letter is E9; GetTextUtf8 turns
  // the same letter into the two bytes C3 A9.
  EXPECT_EQ(MonthName(2), "F\xE9vrier");
  EXPECT_EQ(GetTextUtf8(452), "F\xC3\xA9vrier");
  // Month 13 is clamped to December. The literal is split because the "c" after \xE9 would be read
  // as another hex digit.
  EXPECT_EQ(MonthName(13),
            "D\xE9"
            "cembre");
  SetLanguage(kLangEnglish);
  EXPECT_EQ(GetText(70), "Monday");
  EXPECT_EQ(MonthName(8), "August");
  EXPECT_EQ(GetText(0), "");
  EXPECT_EQ(GetText(0x7FFFFFFF), "");
  SetLanguage(kLangFrench);
  EXPECT_EQ(LanguageList(), "#0=Francais|1=English|2=Deutsch|3=Italiano|4=Espagnol|6=Catalan");
}

// The generator refuses an id given twice with different texts and names both lines.
TEST(StoreGenerator, DuplicateIdWithOtherTextsFails) {
  // The tests run from <build>/tests/.
  const std::string binary_dir =
      std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string();
  // The process id keeps test runs at the same time out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("orvo_store_gen_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // generator reads it.
    std::ofstream(dir / "a.txt") << "1\tFrancais\tEnglish\n5\tUn\tOne\n";
    std::ofstream(dir / "b.txt") << "# comment\n5\tUn\tOne\n\n6\tDeux\n5\tUn\tUne\n";
  }
  const std::string generator = binary_dir + "/tools/store_generator";
  // The error output is merged into the standard output, since popen reads only the latter.
  const std::string command = generator + " " + (dir / "out").string() + " " + (dir / "out.d").string() +
                              " --texts " + (dir / "a.txt").string() + " " + (dir / "b.txt").string() +
                              " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[256];
  while (fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
  const int status = pclose(pipe);
  EXPECT_NE(status, 0);
  // The message has to name both places: the conflicting line and the one that gave the id first.
  EXPECT_NE(output.find("b.txt:5"), std::string::npos) << output;
  EXPECT_NE(output.find("a.txt:2"), std::string::npos) << output;

  // The same id with the same texts is accepted.
  std::ofstream(dir / "b.txt") << "5\tUn\tOne\n";
  EXPECT_EQ(std::system((generator + " " + (dir / "out").string() + " " + (dir / "out.d").string() +
                         " --texts " + (dir / "a.txt").string() + " " + (dir / "b.txt").string())
                            .c_str()),
            0);
  std::filesystem::remove_all(dir);
}

// Inputs the generator refuses, each with a message that names the place.
TEST(StoreGenerator, RefusesBadInputWithItsPlace) {
  const std::string binary_dir =
      std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string();
  const std::string generator = binary_dir + "/tools/store_generator";
  const auto dir = std::filesystem::temp_directory_path() / ("orvo_store_bad_" + std::to_string(::getpid()));
  struct Case {
    const char* Name;
    std::string Texts;     // the text list (id 1 is prepended unless the case is about it)
    std::string Manifest;  // empty: none
    std::string Library;   // empty: none
    const char* Message;   // part of the error
  };
  const std::string gif = "GIF89a\x01\x00\x01\x00";
  // The text cases name the faulty line of t.txt where there is one. 255 characters are one too
  // many because that length byte marks the end of an entry. The later cases keep a valid text
  // list, so only the manifest or library can be the cause.
  const Case cases[] = {
      {"no language names", "5\tUn\n", "", "", "text id 1"},
      {"not an id", "1\tFr\nx5\tUn\n", "", "", "t.txt:2"},
      {"bad UTF-8", "1\tFr\n5\tb\xC3(\n", "", "", "t.txt:2: the text is not valid UTF-8"},
      {"cut UTF-8", "1\tFr\n5\tab\xC3\n", "", "", "t.txt:2: the text is not valid UTF-8"},
      {"outside the code page", "1\tFr\n5\t\xE4\xB8\x80\n", "", "", "U+4E00"},
      {"too long", "1\tFr\n5\t" + std::string(255, 'x') + "\n", "", "", "longer than 254"},
      {"seven languages", "1\tFr\n5\ta\tb\tc\td\te\tf\tg\n", "", "", "more than six"},
      {"missing file", "1\tFr\n", "/a.gif\tnone.gif\n", "", "m/manifest.txt:1: the file"},
      {"same served path", "1\tFr\n", "/a.gif\tp.gif\n/a.gif\tp.gif\n", "", "already given at"},
      {"same file id", "1\tFr\n", "/a.gif\tp.gif\t77\n/b.gif\tp.gif\t77\n", "", "file id 77"},
      {"served path escapes", "1\tFr\n", "/../a.gif\tp.gif\n", "", "served path"},
      {"library index", "1\tFr\n", "", "575\t1\tp.gif\n", "library index outside"},
      {"library twice", "1\tFr\n", "", "3\t1\tp.gif\n3\t1\tp.gif\n", "already given at"},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty directory, so a manifest or output of the case before can't
    // affect it.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "m");
    std::ofstream(dir / "t.txt", std::ios::binary) << c.Texts;
    // The picture lies beside the manifest and library lists, which name it without a directory.
    std::ofstream(dir / "m" / "p.gif", std::ios::binary) << gif;
    std::string command = generator + " " + (dir / "out").string() + " " + (dir / "out.d").string() +
                          " --texts " + (dir / "t.txt").string();
    // The option is passed only when the case has a manifest; the library below is handled the
    // same way.
    if (!c.Manifest.empty()) {
      std::ofstream(dir / "m" / "manifest.txt", std::ios::binary) << c.Manifest;
      command += " --manifests " + (dir / "m" / "manifest.txt").string();
    }
    if (!c.Library.empty()) {
      std::ofstream(dir / "m" / "library.txt", std::ios::binary) << c.Library;
      command += " --library " + (dir / "m" / "library.txt").string();
    }
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char chunk[512];
    while (fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
    // pclose waits for the generator and returns its status. Both a failing status and the
    // expected message are required, so a failure for another reason doesn't pass.
    EXPECT_NE(pclose(pipe), 0) << c.Name;
    EXPECT_NE(output.find(c.Message), std::string::npos) << c.Name << ": " << output;
  }
  std::filesystem::remove_all(dir);
}

// Every text of every list under assets/texts reads back from the built store in each language, with
// French where a language has none.
TEST(BuiltStore, AnswersEveryListedTextWithFrenchFallback) {
  const char* source = std::getenv("ORVO_SOURCE_DIR");
  // The lists are read from the source tree, so the test fails at once when the variable isn't
  // set.
  ASSERT_NE(source, nullptr);
  int checked = 0, fallbacks = 0;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::filesystem::path(source) / "assets/texts")) {
    if (entry.path().extension() != ".txt") continue;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      // getline leaves the carriage return of a CRLF line, which would otherwise become part of
      // the last text.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> fields;
      size_t start = 0;
      // The loop adds the fields that end in a tab; the rest of the line, which has none after it,
      // is added below.
      for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
        fields.push_back(line.substr(start, tab - start));
      }
      fields.push_back(line.substr(start));
      // An id and six texts. Languages missing at the end of a line become empty strings and are
      // then expected to fall back to French.
      fields.resize(7);
      const int32_t id = std::stoi(fields[0]);
      // The lists are UTF-8 while the store answers in its single-byte code page, so the expected
      // texts are converted first.
      const std::string french = Utf8ToAnsi(fields[1]);
      // Maps the columns after the id to languages and must keep their order; Polish has no
      // column.
      const int slots[6] = {kLangFrench, kLangEnglish, kLangGerman, kLangItalian, kLangSpanish, kLangCatalan};
      for (int k = 0; k < 6; ++k) {
        const std::string own = Utf8ToAnsi(fields[k + 1]);
        EXPECT_EQ(GetTextLang(id, slots[k], true), own.empty() ? french : own)
            << entry.path() << " id " << id;
        EXPECT_EQ(GetTextLang(id, slots[k], false), own) << entry.path() << " id " << id;
        // Counts the places where French really stood in, so the last check shows that the
        // fallback was exercised by the lists.
        if (own.empty() && !french.empty()) ++fallbacks;
      }
      EXPECT_EQ(GetRawText(id), french);
      ++checked;
    }
  }
  // Without a minimum the test would pass when the directory held no lists at all.
  EXPECT_GT(checked, 20);
  EXPECT_GT(fallbacks, 0);
}

}  // namespace
