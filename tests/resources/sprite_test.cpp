// The sprite base's HTML blocks: the scale mapping with its threshold cases, the bar graph's cells, the
// counter and seven-segment displays, pictures with and without a link, and the framed table.
#include <gtest/gtest.h>

#include <string>

#include "kit/page_buffer.h"
#include "resources/sprite.h"
#include "testing/resources.h"

namespace sprite_test {

// Fixture with a bare base sprite, not attached to a point, whose blocks are written into page_
// and searched as text. The tests call page_.Clear between blocks, because output is appended and
// would otherwise be counted twice.
class SpriteBlocks : public ::testing::Test {
 protected:
  void SetUp() override { sprite_ = static_cast<TNodSprite*>(rig_.Add(ClassTNodSprite, "Sprite")); }
  std::string Text() const { return std::string(page_.View()); }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  TResourceRig rig_;
  // Made by the rig and not deleted here; valid as long as rig_ lives.
  TNodSprite* sprite_ = nullptr;
  THTMLBuffer page_;
};

// Splits N pixels into three zones with a mark of one pixel at each threshold on the scale.
// Positions are cut down, not rounded: with N = 19, 30 and 70 percent give 5.7 and 13.3, so 5 and
// 13, and the zones are 4, 7 and 6; with two marks that makes 19.
TEST_F(SpriteBlocks, ScaleToPixelsPlacesValueAndThresholds) {
  struct Case {
    const char* What;
    double Low, High, Minimum, Maximum, Value;
    // -1 means that the zone is not drawn. Equal thresholds at 50 give 99 and 100 with a single
    // mark between them, and no middle zone. A value above the maximum is held at N.
    int32_t N, Position, Below, Between, Above;
  } cases[] = {
      {"thresholds inside", 30, 70, 0, 100, 50, 200, 100, 59, 79, 60},
      {"both thresholds above the maximum", 150, 170, 0, 100, 50, 200, 100, -1, 200, -1},
      {"both thresholds below the minimum", -50, -10, 0, 100, 50, 200, 100, -1, 200, -1},
      {"thresholds around the scale", -50, 150, 0, 100, 50, 200, 100, -1, 200, -1},
      {"low below the minimum, high inside", -10, 70, 0, 100, 50, 200, 100, -1, 139, 60},
      {"high above the maximum, low inside", 30, 150, 0, 100, 50, 200, 100, 59, 140, -1},
      {"equal thresholds", 50, 50, 0, 100, 10, 200, 20, 99, -1, 100},
      {"zero span, value above the minimum: full", 0, 0, 5, 5, 6, 23, 23, -1, 23, -1},
      {"zero span, value at the minimum: empty", 0, 0, 5, 5, 5, 23, 0, -1, 23, -1},
      {"value above the maximum", 30, 70, 0, 100, 1000, 19, 19, 4, 7, 6},
      {"far thresholds saturate", -1e300, 1e300, 0, 100, 50, 200, 100, -1, 200, -1},
  };
  for (const Case& c : cases) {
    THysteresis t;
    t.Low = c.Low;
    t.High = c.High;
    // Thresholds such as 1e300 give pixel positions no int32_t can hold, so they must be limited
    // before conversion; the result is the same as for thresholds just outside the scale.
    TSpriteScale s = sprite_->ScaleToPixels(c.N, t, c.Minimum, c.Maximum, c.Value);
    EXPECT_EQ(s.Position, c.Position) << c.What;
    EXPECT_EQ(s.Below, c.Below) << c.What;
    EXPECT_EQ(s.Between, c.Between) << c.What;
    EXPECT_EQ(s.Above, c.Above) << c.What;
  }
}

// Draws the split of the scale test as HTML, first with both thresholds on the scale and a black
// frame, then with both above it and the alarm set.
TEST_F(SpriteBlocks, TheBargraphDrawsThreeSegmentsAndTwoMarks) {
  THysteresis t;
  t.Low = 30;
  t.High = 70;
  // The high zone's colour comes late in the argument list, after the scale and apart from the
  // other two zone colours.
  sprite_->WriteBargraph(page_, "#0000FF", "#00FF00", t, false, 0, 100, 0, "#FF0000", 50);
  std::string html = Text();
  EXPECT_NE(html.find("<td style=\"width:59px;background-color:#0000FF;\"></td>"), std::string::npos) << html;
  EXPECT_NE(html.find("<td style=\"width:79px;background-color:#00FF00;\"></td>"), std::string::npos);
  EXPECT_NE(html.find("<td style=\"width:60px;background-color:#FF0000;\"></td>"), std::string::npos);
  EXPECT_EQ(Count(html, "<td style=\"width:1px;background-color:#000000;\">"), 2u);
  EXPECT_NE(html.find("border:2px solid #000000;"), std::string::npos);
  EXPECT_NE(html.find("<div style=\"left:97px;"), std::string::npos) << "the cursor at 100 - 3";
  // Thresholds off the scale: one middle segment, no marks; in alarm the frame is red.
  page_.Clear(false);
  t.Low = 150;
  t.High = 170;
  sprite_->WriteBargraph(page_, "#0000FF", "#00FF00", t, true, 0, 100, 1, "#FF0000", 50);
  html = Text();
  EXPECT_NE(html.find("<td style=\"width:200px;background-color:#00FF00;\"></td>"), std::string::npos)
      << html;
  EXPECT_EQ(Count(html, "width:1px;"), 0u);
  // The high zone has the same red but is not drawn here, and the border in the pattern ties the
  // match to the frame.
  EXPECT_NE(html.find("border:2px solid #FF0000;"), std::string::npos);
}

// Whole digits are white on black and the decimals take the colours passed in. The comma only
// switches between the two and gets no cell.
TEST_F(SpriteBlocks, CounterAndSegmentDisplays) {
  sprite_->WriteDigitCells(page_, "0012,5", "#FFFF00", false, true, "#0000FF");
  std::string html = Text();
  const std::string black = "<td style=\"border:0px;width:10px;background-color:#000000;color:#FFFFFF;\">";
  EXPECT_EQ(Count(html, black), 4u) << html;
  for (const char* digit : {"0", "1", "2"}) EXPECT_NE(html.find(black + digit + "</td>"), std::string::npos);
  EXPECT_EQ(html.find(">,<"), std::string::npos) << "no cell for the comma";
  EXPECT_NE(html.find("<td style=\"border:0px;width:10px;background-color:#FFFF00;color:#0000FF;\">5</td>"),
            std::string::npos)
      << html;
  // Seven segments: 12:30 gives five pictures; a letter gives an empty black cell.
  page_.Clear(false);
  sprite_->WriteSegmentDigits(page_, "12:30");
  html = Text();
  // The colon has a picture of its own: four digits and the colon make five.
  EXPECT_EQ(Count(html, "<img"), 5u) << html;
  page_.Clear(false);
  sprite_->WriteSegmentDigits(page_, "A");
  html = Text();
  EXPECT_EQ(Count(html, "<img"), 0u);
  EXPECT_NE(html.find("<td style=\"border:0px;background-color:#000000;\"></td>"), std::string::npos) << html;
  EXPECT_NE(SegmentDigitPicture('7'), 0);
  // 0 is the answer for a character without a picture, for which the display writes the empty
  // black cell seen above.
  EXPECT_EQ(SegmentDigitPicture('x'), 0);
}

TEST_F(SpriteBlocks, PicturesLinksAndFrames) {
  // An empty link must give a plain picture without a click handler. The title is escaped and its
  // blanks become "&nbsp;".
  sprite_->WriteIconLink(page_, kPicSpriteConnected, "", "Pump <1>", "3", "3");
  std::string html = Text();
  EXPECT_EQ(html.find("OnClick"), std::string::npos) << html;
  EXPECT_EQ(html.back(), '>');
  EXPECT_NE(html.find("title=\"Pump&nbsp;&lt;1&gt;\""), std::string::npos) << html;
  page_.Clear(false);
  // The handler is written inside single quotes, so a raw quote in the link would end the
  // attribute early.
  sprite_->WriteIconLink(page_, kPicSpriteConnected, "/a'b", "", "3", "3");
  html = Text();
  EXPECT_NE(html.find(" OnClick='window.open(\""), std::string::npos) << html;
  EXPECT_EQ(html.find("a'b"), std::string::npos) << "the quote cannot close the attribute";
  page_.Clear(false);
  // The buffer must be empty before this call, since the check is on its size.
  sprite_->WriteIcon(page_, 0, kTextSpriteConnected, "3", "3");
  EXPECT_EQ(page_.Size(), 0u) << "picture 0 writes no image";
  sprite_->FramedTable(page_, "Extension X", false);
  html = Text();
  EXPECT_NE(html.find("title=\"Non&nbsp;connect"), std::string::npos) << html;
  EXPECT_NE(html.find("border:1 Solid #777777;background-color:#CACACA;"), std::string::npos);
  EXPECT_NE(html.find(">Extension&nbsp;X</span>"), std::string::npos);
  page_.Clear(false);
  THysteresis t;
  t.Low = 10;
  t.High = 20;
  // Both limits are inclusive: exactly 10 already counts as low and exactly 20 as high.
  sprite_->ThresholdIcon(page_, t, 10);
  EXPECT_NE(Text().find("title=\"Niveau&nbsp;bas\""), std::string::npos) << Text();
  page_.Clear(false);
  sprite_->ThresholdIcon(page_, t, 20);
  EXPECT_NE(Text().find("title=\"Niveau&nbsp;haut\""), std::string::npos) << Text();
}

}  // namespace sprite_test
