// TNodSprite: the base of the sprites, the small live widgets that show one resource's value in resource
// lists, grids and on the resource page's "Sprite" tab. A sprite is a companion child of its resource
// (child 26 "Sprite", made and freed by TNodRess::UpdateSpriteCompanion) and holds only display settings,
// as declared properties; it never reads the resource. The resource's WriteSprite calls the render
// procedure of its sprite family with the current values, which writes a one-row table, 25 px high, built
// from the blocks below (OpenTable ... ScaleToPixels).
//
// A sprite class derives from TNodSprite, declares its settings at stage 1 (DeclareProperty, flags
// kNodDeclared, values in fields exchanged in GetChildValue / SetChildValue), writes its rows in
// WriteSettingsRows (controls named by the property's path, so the page kit applies what is posted) and
// has a render procedure that its resource calls. Sprite classes report no class id of their own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nodes/named.h"
#include "resources/points/regulation.h"

class THTMLBuffer;

// Pictures of the sprite blocks (embedded file positions).
enum : int32_t {
  kPicSpriteConnected = 974500,    // 25 x 25: a red upright bar with a red line leaving it
  kPicSpriteUnconnected = 974501,  // 25 x 25: the bar with a grey line crossed out
  kPicSpritePointer = 974502,      // 9 x 25: the pointer cursor of the bar graph
  kPicSpriteBar = 974503,          // 7 x 25: the bar cursor of the bar graph
  kPicSpriteThermometer = 974504,  // 12 x 25: the thermometer frame
  kPicSpriteThermometerAlarm = 974505,
};

// Texts of the sprite blocks.
enum : uint32_t {
  kTextSpriteConnected = 974003,
  kTextSpriteUnconnected = 974004,
  kTextSpriteLowLevel = 974005,
  kTextSpriteHighLevel = 974006,
  kTextSpriteNeutralLevel = 974007,
};

// Library entries of the seven-segment characters and of the threshold levels.
enum : int32_t {
  kZilSegmentDigit0 = 313,  // 313..322: the digits 0..9
  kZilSegmentPoint = 323,   // "," and "."
  kZilSegmentColon = 324,
  kZilSegmentQuote = 325,
  kZilSegmentApostrophe = 326,
  kZilLevelLow = 336,
  kZilLevelNeutral = 337,
  kZilLevelHigh = 338,
  kZilSegmentMinus = 450,
  kZilSegmentHash = 451,
};

// Where a value and the two thresholds fall on a scale of n pixels; a segment of -1 is absent and
// suppresses the 1 px mark beside it, 0 is a mark without a segment.
struct TSpriteScale {
  int32_t Position = 0;
  int32_t Below = -1;
  int32_t Between = 0;
  int32_t Above = -1;
};

class TNodSprite : public TNodMajor {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;

  // ---- what the resource page calls
  // A posted field edit while the resource page shows the Sprite tab; nothing in the base.
  virtual void ApplyFormField(THTMLBuffer& page, std::string_view field, int kind);
  // The tool bar of the Sprite tab; nothing in the base.
  virtual void WriteTabToolbar(THTMLBuffer& page);
  // The settings rows of the Sprite tab; nothing in the base.
  virtual void WriteSettingsRows(THTMLBuffer& page);

  // ---- HTML building blocks of the render procedures (margins are decimal texts)
  virtual void OpenTable(THTMLBuffer& page);
  virtual void WriteIcon(THTMLBuffer& page, int32_t picture, uint32_t title_id, std::string_view left,
                         std::string_view right);
  virtual void WriteIconTitled(THTMLBuffer& page, int32_t picture, std::string_view title,
                               std::string_view left, std::string_view right);
  virtual void WriteIconLink(THTMLBuffer& page, int32_t picture, std::string_view link,
                             std::string_view title, std::string_view left, std::string_view right);
  virtual void IconCell(THTMLBuffer& page, int32_t picture, uint32_t title_id);
  virtual void IconTitledCell(THTMLBuffer& page, int32_t picture, std::string_view title);
  virtual void IconLinkCell(THTMLBuffer& page, int32_t picture, std::string_view link,
                            std::string_view title);
  virtual void WriteText(THTMLBuffer& page, std::string_view text, std::string_view left,
                         std::string_view right);
  virtual void TextCell(THTMLBuffer& page, std::string_view text);
  virtual void IconTextCells(THTMLBuffer& page, int32_t picture, uint32_t title_id, std::string_view text);
  virtual void IconTitledTextCells(THTMLBuffer& page, int32_t picture, std::string_view title,
                                   std::string_view text);
  virtual void IconLinkTextCells(THTMLBuffer& page, int32_t picture, std::string_view link,
                                 std::string_view title, std::string_view text);
  virtual void OpenCell(THTMLBuffer& page, int32_t width, int32_t height);
  // The connection picture and the text in a grey frame.
  virtual void FramedTable(THTMLBuffer& page, std::string_view text, bool connected);
  // A counter display: one Courier cell per character.
  virtual void WriteDigitCells(THTMLBuffer& page, std::string_view text, std::string_view colour_a,
                               bool bordered, bool two_colour, std::string_view colour_b);
  // A seven-segment display: one library picture per character.
  virtual void WriteSegmentDigits(THTMLBuffer& page, std::string_view text);
  virtual void WriteStyledLabel(THTMLBuffer& page, std::string_view text, std::string_view text_colour,
                                bool border, bool background, bool italic, bool bold,
                                std::string_view border_colour, std::string_view background_colour);
  // Horizontal 200 px scale with a cursor (0 pointer, 1 bar).
  virtual void WriteBargraph(THTMLBuffer& page, std::string_view low_colour, std::string_view middle_colour,
                             const THysteresis& thresholds, bool alarm, double minimum, double maximum,
                             int cursor, std::string_view high_colour, double value);
  // Tank: a vertical bar of 23 px.
  virtual void BarGauge(THTMLBuffer& page, std::string_view low_colour, std::string_view middle_colour,
                        const THysteresis& thresholds, bool alarm, double minimum, double maximum,
                        std::string_view high_colour, double value);
  // Thermometer: a narrow vertical bar of 19 px in the thermometer frame.
  virtual void LevelGauge(THTMLBuffer& page, uint32_t title_id, std::string_view low_colour,
                          const THysteresis& thresholds, bool alarm, double minimum, double maximum,
                          std::string_view high_colour, std::string_view middle_colour, double value);
  // One of the three level pictures.
  virtual void ThresholdIcon(THTMLBuffer& page, const THysteresis& thresholds, double value);
  virtual TSpriteScale ScaleToPixels(int32_t n, const THysteresis& thresholds, double minimum, double maximum,
                                     double value);
};

ORVO_NOD_CLASS(TNodSprite);

// The picture of library entry n (its embedded file position; 0 when the entry has none).
int32_t SpriteLibraryPicture(int32_t entry);
// The library picture of a seven-segment character; 0 for a character that has none.
int32_t SegmentDigitPicture(char c);
