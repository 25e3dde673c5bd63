// Named web styles: an installer defines text looks (colours, font, alignments, transparency, state
// effects) once, as styles in the style folder, and actors of synoptic pages refer to a style by its path.
// A style keeps one text style record (kit/text_style.h) that its 13 properties read and write; the
// actor merges the style over its own defaults (MergeWebStyle).
//
// The folder's page is a frameset: the list of styles (page code 1, frame "WStyleList") beside the editor
// of the selected style (frame "WStyleEdite"). The selectors at the end are the rows that actor pages place
// on their own edit pages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/hook.h"
#include "kit/text_style.h"
#include "nodes/named.h"
#include "nodes/properties.h"
#include "nodes/variables.h"

class TNod;

// Property ids of a style (their names: "TextColor", "BackColor"... see the source).
enum : int32_t {
  kStyleTextColor = 1,
  kStyleBackColor = 2,
  kStyleFrameColor = 3,
  kStyleShadowColor = 4,
  kStyleFontName = 5,
  kStyleFontSize = 6,
  kStyleFontStyle = 7,
  kStyleAlignV = 8,
  kStyleAlignH = 9,
  kStyleOpacity = 10,
  kStyleFKindAlarm = 11,
  kStyleFKindFault = 12,
  kStyleFKindSyncro = 13,
};

// Page codes of the style folder: the list, then the actions on the style named by ITEM (delete, move up,
// move down, duplicate); any other code is the editor frameset.
enum : int32_t {
  kStylePageFrameset = 0,
  kStylePageList = 1,
  kStylePageDelete = 2,
  kStylePageMoveUp = 3,
  kStylePageMoveDown = 4,
  kStylePageDuplicate = 5,
};

// Rows of the list page.
constexpr uint16_t kStyleRowsPerPage = 15;
// The icon of a style and of the folder (a text variable's icon).
constexpr int32_t kPicStyle = 307;

// The style folder "Styles" (child 0 of the synoptic folder). Installers read and write it.
class TNodFolderWebStyle : public TNodMajor {
 public:
  const TNodClass& Class() const override;
  ~TNodFolderWebStyle() override;
  void HandleStage(uint8_t stage) override;
  int8_t GetReadLevel() const override { return 3; }
  int8_t GetWriteLevel() const override { return 3; }
  void WritePage() override;

 private:
  void ApplyItemAction(int32_t code);
  void WriteList();
  void WriteFrameset(TNod* selected);
};

// One named style: its string value is the legend; its label the legend or, when empty, its name.
class TNodWebStyle : public TNodVarStr63 {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  std::string GetLabel() const override;
  TNod* GetLinkedNode() const override { return const_cast<TNodWebStyle*>(this); }
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WritePage() override;

  const TTextStyle& Style() const { return style_; }

 private:
  TTextStyle style_;
};

// A colour property of other nodes: a 32-bit colour (-1 unset) read and written as colour text.
class TNodPropWSColor : public TNodPropVirtualString {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;

  int32_t Colour = -1;
};

ORVO_NOD_CLASS(TNodFolderWebStyle);
ORVO_NOD_CLASS(TNodWebStyle);
ORVO_NOD_CLASS(TNodPropWSColor);

// The system's style folder (the last one created; nil when none).
TNodFolderWebStyle* WebStyleFolder();

// A font name as stored: at most 31 characters, without the characters that would end a CSS declaration
// or the attribute it is written into.
std::string StyleFontName(std::string_view text);
// A colour from its text: empty or "." keeps the current colour, "---" unsets, else up to six hexadecimal
// digits with an optional "#"; a number value is taken as it is. Clamped to -1..0xFFFFFF.
int32_t StyleColorFromValue(const TZODValue& value, int32_t current);

// The base record with every field the style sets replacing it (a colour not -1, a font name, a non-zero
// size, font style, alignment or effect, an opacity above 0). Without a style: the base.
TTextStyle MergeWebStyle(const TNod* style, const TTextStyle& base);

// ---- selectors of actor pages (written into the current page buffer)

// A label row with the style select (named by the property's path, drawn in the chosen style) and a
// button that opens the style folder in the pop-up "WFrameStyle".
void WriteStyleSelectRow(int32_t label_id, TNod* property);
void WriteStyleSelect(TNod* property);
// A label row with a text input bound to the owner's property and a choice of the link targets and of the
// frame names FrameNamesHook gives.
void WriteTargetSelectRow(int32_t label_id, TNod* owner, int32_t property_id);
// A frame name as stored: cut to 31 characters.
std::string StoreChildFrameName(std::string_view value);
// A label row with the label-position select (0..4, and 5 "In the Center" when with_centre).
void WriteLabelPositionRow(int32_t label_id, TNod* property, bool with_centre);
// Rows of the style editor: a select named by the property's path with the list's options.
void WriteFontStyleChoiceRow(int32_t label_id, TNod* property);
void WriteAlignVChoiceRow(int32_t label_id, TNod* property);
void WriteAlignHChoiceRow(int32_t label_id, TNod* property);
void WriteEffectChoiceRow(int32_t label_id, TNod* property);

// The names of the named-frame actors of the synoptic pages (appended to the list, "|"-separated);
// empty until the synoptic actors exist.
extern THook<void(std::string& names)> FrameNamesHook;
