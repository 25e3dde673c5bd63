// The panel's composite drawing operations: the commands each appends, with the fixed coordinates, ids and
// pictures the pages rely on, the text fit against the package fonts and the entry request.
#include "kit/panel/drawing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/net_text.h"
#include "kit/panel/package.h"

namespace panel_drawing_test {

using TBytes = std::vector<uint8_t>;

// Takes only the DataLength bytes after the header, so the walkers below start on a command code
// and stop at the end of the last command.
TBytes Data(const TZUIDisplayAbstract& d) {
  return TBytes(d.Packet().begin() + kPanelHeaderSize,
                d.Packet().begin() + kPanelHeaderSize + d.DataLength());
}

// The size of the command at `at` (from its code and, for texts, its length byte).
size_t SizeAt(const TBytes& b, size_t at) {
  // Commands 58 and 63 carry their text length right after the code, 59 and 62 after two more
  // bytes. A code not listed counts as one byte, so a new command with arguments needs its size
  // here, or Codes and Command would read its arguments as further commands.
  switch (b[at]) {
    case 58:
    case 63:
      return 2 + b[at + 1];
    case 59:
    case 62:
      return 4 + b[at + 3];
    case 5:
    case 31:
    case 252:
      return 2;
    case 22:
    case 23:
      return 4;
    case 26:
      return 5;
    case 52:
    case 53:
    case 54:
      return 9;
    case 61:
      return 7;
    case 251:
      return 35;
    default:
      return 1;
  }
}

// The codes of the packet's commands in order.
std::vector<int> Codes(const TZUIDisplayAbstract& d) {
  TBytes b = Data(d);
  std::vector<int> out;
  // Each step moves on by at least one byte, since the smallest size is 1, so the walk ends even
  // on an unknown code.
  for (size_t at = 0; at < b.size(); at += SizeAt(b, at)) out.push_back(b[at]);
  return out;
}

// The nth command with the code, from its code byte on; empty when there is none.
TBytes Command(const TZUIDisplayAbstract& d, int code, int nth = 0) {
  TBytes b = Data(d);
  // The && counts nth down only on a matching code: with nth 1 the first match is passed over and
  // the second is returned.
  for (size_t at = 0; at < b.size(); at += SizeAt(b, at))
    if (b[at] == code && nth-- == 0)
      return TBytes(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + SizeAt(b, at)));
  return {};
}

// Words are stored low byte first. The cast brings the sign back, so the bytes FF FF read as -1,
// which the picture check of the title bar needs.
int16_t I16(const TBytes& b, size_t at) {
  return static_cast<int16_t>(b[at] | b[at + 1] << 8);
}

TEST(PanelDrawing, ATitleBarWithASecondLineDrawsItsButtonsTitleAndBody) {
  TZUIDisplaySender d(kPanelWidth, kPanelHeight);
  PanelNewPage(d);
  PanelTitleBar("Menu", "Sub", true, 18, d);
  // The leading 250, 22, 27, 54 are missing in the next test, which starts with PanelBeginPacket
  // instead of PanelNewPage. The second 31, 22, 26, 63 group draws the second line.
  EXPECT_EQ(Codes(d),
            (std::vector<int>{250, 22, 27, 54, 27, 251, 27, 251, 31, 22, 26, 63, 31, 22, 26, 63, 61}));
  // Offsets into a button command count its code as byte 0: the key is at 1, the style at 2, and
  // 16-bit words follow from 3 on.
  TBytes back = Command(d, 251, 0), forward = Command(d, 251, 1);
  EXPECT_EQ(back[1], kPanelKeyBack);
  EXPECT_EQ(back[2], kPanelStylePicture);
  EXPECT_EQ(I16(back, 3), 5);
  EXPECT_EQ(I16(back, 7), 40);
  EXPECT_EQ(I16(back, 11), -1);
  EXPECT_EQ(I16(back, 13), kPanelPictureBack);
  EXPECT_EQ(forward[1], kPanelKeyForward);
  EXPECT_EQ(I16(forward, 3), 277);
  EXPECT_EQ(I16(forward, 13), kPanelPictureForward);
  EXPECT_EQ(I16(Command(d, 26, 0), 3), 18);  // the title moves up for the second line
  EXPECT_EQ(Command(d, 61), (TBytes{61, 18, 0, 0, 0, 38, 0}));
}

TEST(PanelDrawing, ATitleBarWithoutSecondLineCentresTheTitleAt25) {
  TZUIDisplaySender d(kPanelWidth, kPanelHeight);
  PanelBeginPacket(0, d);
  PanelTitleBar("Menu", "", false, 18, d);
  EXPECT_EQ(Codes(d), (std::vector<int>{27, 251, 27, 251, 31, 22, 26, 63, 61}));
  // Command 26 holds x and then y as words: 159, 0 is x 159 and 25, 0 is y 25.
  EXPECT_EQ(Command(d, 26), (TBytes{26, 159, 0, 25, 0}));
}

TEST(PanelDrawing, ChoiceButtonsTakeTheirStyleFromEnabledAndCurrent) {
  struct Case {
    TPanelChoice Choice;
    // When the first flag is false the style is 0 whatever the second says; with the first set,
    // the second raises it from 4 to 12.
    uint8_t Style;
  } cases[] = {{{true, true}, 12}, {{true, false}, 4}, {{false, true}, 0}, {{false, false}, 0}};
  for (const Case& c : cases) {
    TZUIDisplaySender d(kPanelWidth, kPanelHeight);
    PanelBeginPacket(0, d);
    PanelAddButton(10, 50, 140, 32, "Automatique et plus", 20, kPanelPictureChoice, kPanelPictureChoiceDown,
                   c.Choice, d);
    TBytes b = Command(d, 251);
    // The command has a fixed size: 20 bytes up to the text and 15 characters of text. The caption
    // has 19 characters, so "plus" is cut off. The assertion also keeps the reads below inside the
    // vector.
    ASSERT_EQ(b.size(), 35u);
    EXPECT_EQ(b[2], c.Style);
    EXPECT_EQ(I16(b, 15), 10);
    EXPECT_EQ(I16(b, 17), 50);
    EXPECT_EQ(b[19], 15);
    EXPECT_EQ(std::string(b.begin() + 20, b.end()), "Automatique et ");
  }
}

TEST(PanelDrawing, AListLineDrawsLabelMiddleAndColouredValue) {
  TZUIDisplaySender d(kPanelWidth, kPanelHeight);
  PanelBeginPacket(0, d);
  // The three texts share y 53 and divide the width: the label runs from 13 to at most 69, the
  // middle text from 70 to 223, and the value ends at 319, the last pixel of a 320 wide line.
  PanelListLine(0, 40, 320, 32, "R1", "Pump", "On", 0x00FF00, 10, d);
  EXPECT_EQ(Codes(d), (std::vector<int>{251, 31, 26, 59, 26, 59, 22, 26, 59, 22}));
  TBytes button = Command(d, 251);
  EXPECT_EQ(button[2], kPanelStyleListLine);
  EXPECT_EQ(I16(button, 11), kPanelPictureListLine);
  EXPECT_EQ(Command(d, 26, 0), (TBytes{26, 13, 0, 53, 0}));
  EXPECT_EQ(I16(Command(d, 59, 0), 1), 69);
  EXPECT_EQ(Command(d, 26, 1), (TBytes{26, 70, 0, 53, 0}));
  EXPECT_EQ(I16(Command(d, 59, 1), 1), 223);
  EXPECT_EQ(Command(d, 22, 0), (TBytes{22, 0, 0xFF, 0}));
  EXPECT_EQ(I16(Command(d, 59, 2), 1), 319);
  // A second colour command follows the value, so that text drawn after the line does not take
  // over the value's colour.
  EXPECT_EQ(Command(d, 22, 1), (TBytes{22, 0xB0, 0xB0, 0xB0}));
}

TEST(PanelDrawing, CharacterWidthsComeFromThePackageFonts) {
  EXPECT_EQ(PanelCharWidth(' ', 0), 8);  // 144 bits over 18 rows
  EXPECT_EQ(PanelCharWidth('A', 7), 0);  // no such font record
  // Character 233 is measured with glyph index 130.
  std::span<const uint8_t> f = PanelFontRecord(2);
  // The offsets count bits, so the distance between two neighbours is the size of one glyph, and
  // dividing by the rows gives its width. Font 1 is measured in record 2: font numbers are one
  // below record numbers.
  uint32_t from = GetU32LE(f.data() + kPanelFontOffsetsAt + 4 * 130);
  uint32_t to = GetU32LE(f.data() + kPanelFontOffsetsAt + 4 * 131);
  EXPECT_EQ(PanelCharWidth(233, 1), static_cast<int>((to - from) / f[kPanelFontHeightAt]));
}

TEST(PanelDrawing, TextFitCentresWhatFitsAndCutsWhatDoesNot) {
  // Font 0 is 8 pixels a character: 29 characters are 232, 30 are 240.
  struct Case {
    int Width;
    std::vector<int> Codes;
    TBytes Move;
    int16_t Limit;
  } cases[] = {
      {232, {26, 63}, {26, 159, 0, 25, 0}, 0},
      {231, {26, 59}, {26, 45, 0, 25, 0}, 275},
  };
  std::string text(29, 'a');
  for (const Case& c : cases) {
    TZUIDisplaySender d(kPanelWidth, kPanelHeight);
    PanelBeginPacket(0, d);
    // The expected numbers agree with start = x - width / 2 + 1 and limit = start + width - 1.
    // Width 231 gives 159 - 115 + 1 = 45 and 45 + 230 = 275; width 234 gives 43 and 276.
    PanelTextFit(159, 25, static_cast<int16_t>(c.Width), 0, text, d);
    EXPECT_EQ(Codes(d), c.Codes) << c.Width;
    EXPECT_EQ(Command(d, 26), c.Move) << c.Width;
    // Limit 0 marks the centred case. Its packet has no command 59, so Command would return an
    // empty vector and I16 would read outside it.
    if (c.Limit != 0) {
      EXPECT_EQ(I16(Command(d, 59), 1), c.Limit);
    }
  }
  // For x 159 and width 234 a text one pixel too wide starts at 43 and is cut at 276.
  TZUIDisplaySender d(kPanelWidth, kPanelHeight);
  PanelBeginPacket(0, d);
  PanelTextFit(159, 25, 234, 0, std::string(30, 'a'), d);
  EXPECT_EQ(Command(d, 26), (TBytes{26, 43, 0, 25, 0}));
  EXPECT_EQ(I16(Command(d, 59), 1), 276);
}

TEST(PanelDrawing, ShowTextSendsTheEntryRequestInAPacketOfItsOwnAndWaitsForTheText) {
  struct TRecorder {
    std::vector<TBytes> Sent;
    // Bytes 3 and 4 of the packet hold the data length, low byte first, and the data starts at 5.
    // Only the data is kept, so the checks below need no header bytes.
    void Take(const TPanelPacket& p) { Sent.emplace_back(p.begin() + 5, p.begin() + 5 + (p[3] | p[4] << 8)); }
  } r;
  TZUIDisplaySender d(kPanelWidth, kPanelHeight);
  d.SetSendCallback(TPanelSendCallback::Bind<&TRecorder::Take>(&r));
  TPanelNav nav{58, 4, 0, 0};
  PanelShowText(kPanelEntryValue, "21.5", nav, d);
  ASSERT_EQ(r.Sent.size(), 1u);
  // Two commands are expected: 5 with its argument 100, then 62 with the bytes 3 and 15, the text
  // length 4 and the text.
  EXPECT_EQ(r.Sent[0], (TBytes{5, 100, 62, 3, 15, 4, '2', '1', '.', '5'}));
  EXPECT_EQ(nav.Step, kPanelStepWaitEntry);
  // The step is moved off the wait value first; otherwise the last check would pass even if the
  // second call left it alone.
  nav.Step = 4;
  PanelShowText(kPanelEntryValue, std::string(1300, 'x'), nav, d);
  // Six bytes come before the text, two of command 5 and four of command 62. The length is a
  // single byte, so 1300 characters are cut to 255.
  ASSERT_EQ(r.Sent[1].size(), 6u + 255);  // the text is cut to a short string
  EXPECT_EQ(r.Sent[1][5], 255);
  EXPECT_EQ(nav.Step, kPanelStepWaitEntry);
}

TEST(PanelDrawing, PadLeftPutsBlanksInFrontAndCutsTo255) {
  // The number counts the blanks to add, not the final width: "ab" with 3 becomes five characters
  // long.
  EXPECT_EQ(PanelPadLeft("ab", 3), "   ab");
  EXPECT_EQ(PanelPadLeft("ab", 0), "ab");
  EXPECT_EQ(PanelPadLeft(std::string(255, 'x'), 2).size(), 255u);
}

}  // namespace panel_drawing_test
