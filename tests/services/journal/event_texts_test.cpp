/*
 * Checks the texts made from a journal event: the expansion of caret tags into its fields, the
 * preview built on a sample event, the type letters in both directions, the padded site label and
 * the help table of the tags. The expected texts rest on the journal fixture, which supplies the
 * English language, the plant name and a clock that stands still; tests that need French switch
 * the language themselves.
 */
#include "services/journal/event_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/page_buffer.h"
#include "testing/journal_fixture.h"

namespace {

TJrnlEvent SampleEvent() {
  TJrnlEvent e;
  e.ID = 42;
  e.DateOrg = EncodeDateTime(2026, 3, 9, 7, 5, 1);
  e.Site.Set("North");
  e.Caption.Set("Pump");
  e.State.Set("Fault");
  e.Kind = kJrnlDisappearance;
  e.URL.Set("/orvo/RESS/Pump");
  return e;
}

}  // namespace

using EventTextsTest = JournalTest;

TEST_F(EventTextsTest, TagsExpandToTheEventsFields) {
  struct Case {
    const char* Text;
    std::string Expected;
  };
  // Letter tags work in both cases and an unknown tag gives nothing for a digit but stays as
  // written for a letter. A double caret also stays and shields what follows, so the 5 in "^x^^5%"
  // is not expanded; a lone caret at the end is dropped.
  const Case cases[] = {
      {"^1", "0000000042"},
      {"^2", "09/03/2026 07:05:01"},
      {"^3|^4|^5", "North|Pump|Fault"},
      {"^6", "Disappearance"},
      {"^7", "/orvo/RESS/Pump"},
      {"^8", "Plant"},
      {"^9", ""},
      {"^5 ^2^T^3", "Fault 09/03/2026 07:05:01\tNorth"},
      {"a^Lb^lc^Rd^re^Tf^tg", "a\nb\nc\rd\re\tf\tg"},
      {"^x^^5%", "^x^^5%"},
      {"end^", "end"},
  };
  const TJrnlEvent e = SampleEvent();
  for (const Case& c : cases) EXPECT_EQ(FormatEventText(e, c.Text), c.Expected) << c.Text;
  EXPECT_EQ(jrnl_->FormatEventText(e, "^4"), "Pump");
  // Cut at 255 characters.
  std::string long_text(250, 'x');
  // 250 characters and the first "Fault" make exactly 255, so the second is cut away whole.
  EXPECT_EQ(FormatEventText(e, long_text + "^5^5").size(), 255u);
  // Kind 0: no type text, the letter "?".
  TJrnlEvent none = e;
  none.Kind = 0;
  EXPECT_EQ(FormatEventText(none, "[^6]"), "[]");
  SetLanguage(0);
  EXPECT_EQ(FormatEventText(e, "^6"), "Disparition");
}

TEST_F(EventTextsTest, ThePreviewUsesTheSampleEvent) {
  EXPECT_EQ(FormatSampleEventText("^1 ^3 ^4 ^5 ^6 ^8"), "0000054728 Site Ress0001 ON Apparition Plant");
  EXPECT_EQ(FormatSampleEventText("^2"), FormatSecs(NowLocal(), 2));
}

TEST_F(EventTextsTest, TypeLettersBothWays) {
  TJrnlEvent e;
  // Indexed by kind; 0 and 5 lie outside the four known kinds and give a question mark.
  const char letters[] = {'?', '.', 'A', 'D', '#', '?'};
  for (uint8_t kind = 0; kind <= 5; ++kind) {
    e.Kind = kind;
    EXPECT_EQ(EventTypeChar(e), letters[kind]) << int(kind);
  }
  struct Case {
    const char* Text;
    uint8_t Newer, Older;
  };
  // The flag changes the reading of some letters: "+" is 1 with true and 2 with false.
  const Case cases[] = {
      {"", 0, 0},  {"Disp", 3, 3}, {"C", 1, 1}, {"+", 1, 2}, {"#x", 4, 4}, {"A", 2, 2}, {"-", 1, 2},
      {"=", 1, 3}, {".", 1, 3},    {"!", 1, 1}, {"P", 1, 1}, {"c", 1, 1},  {"z", 1, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EventTypeFromText(c.Text, true), c.Newer) << c.Text;
    EXPECT_EQ(EventTypeFromText(c.Text, false), c.Older) << c.Text;
  }
}

TEST_F(EventTextsTest, SiteLabelPaddedToFifteen) {
  TJrnlEvent e;
  // The control character is dropped before padding: five letters and ten blanks make fifteen.
  e.Site.Set("No\x01rth");
  EXPECT_EQ(EventSiteLabelPadded(e), "North          ");
  e.Site.Set("A site label longer than fifteen");
  EXPECT_EQ(EventSiteLabelPadded(e), "A site label lo");
}

TEST_F(EventTextsTest, TagHelpRowsNameEachTagEscaped) {
  // French is chosen because its labels contain apostrophes, which the escaping checks below need.
  SetLanguage(0);
  THTMLBuffer b;
  TCurrentPageScope scope(&b);
  WriteEventTagHelp();
  const std::string page(b.View());
  size_t rows = 0;
  for (size_t at = page.find("<tr>"); at != std::string::npos; at = page.find("<tr>", at + 1)) ++rows;
  EXPECT_EQ(rows, 8u);
  for (char tag = '1'; tag <= '8'; ++tag)
    EXPECT_NE(page.find(std::string("font-style:italic;\"><nobr>^") + tag + "</nobr>"), std::string::npos)
        << tag;
  EXPECT_EQ(page.find("l'"), std::string::npos) << "the apostrophes of the labels are escaped";
  EXPECT_NE(page.find("<nobr>ID&nbsp;de&nbsp;l&#39;"), std::string::npos) << page.substr(0, 300);
}
