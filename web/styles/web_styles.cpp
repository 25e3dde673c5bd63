/*
 * Keeps the named styles: each style node holds one text style record, and its properties are only
 * views of that record. One table gives the properties their ids, names, classes and limits; the
 * create stage declares them from it, and GetChildValue and SetChildValue use it to tell a style's
 * own ids from those of the base class. Values are cleaned or clamped on the way in, and a change
 * is reported only when the stored value differs. MergeWebStyle lays the record over a caller's
 * defaults. The folder registers itself at its create stage so that other code can find it.
 */
#include "web/styles/web_styles.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/paths.h"
#include "nodes/persistence.h"
#include "nodes/values.h"
#include "web/styles/style_texts.h"

ORVO_NOD_CLASS_DEFINE(TNodFolderWebStyle, TNodMajor, NodInfo(0, 0, kPicStyle, kTextStyles));
ORVO_NOD_CLASS_DEFINE(TNodWebStyle, TNodVarStr63, NodInfo(kKindString, 527, kPicStyle, kTextStyle));
ORVO_NOD_CLASS_DEFINE(TNodPropWSColor, TNodPropVirtualString, NodInfoDefault(kKindString, 0));

THook<void(std::string& names)> FrameNamesHook;

namespace {

// Not owned: set by the folder's create stage and cleared by its destructor.
TNodFolderWebStyle* TheStyleFolder = nullptr;

// One row of the table that drives declaration, naming and clamping of the properties.
struct TStyleProperty {
  int32_t Id;
  const char* Name;
  const TNodClass* Cls;
  // The 0 rows are handled by the colour, font name and font size branches of SetChildValue before
  // the limit is used. A small property left at 0 could never store anything but 0.
  int32_t Max;  // the largest value of a small property (0: not a small property)
};

// A new small property needs a row here and a case in both SmallField and SetSmallField; a new
// colour needs a row and a case in ColourField.
constexpr TStyleProperty kStyleProperties[] = {
    {kStyleTextColor, "TextColor", &ClassTNodPropVirtualString, 0},
    {kStyleBackColor, "BackColor", &ClassTNodPropVirtualString, 0},
    {kStyleFrameColor, "FrameColor", &ClassTNodPropVirtualString, 0},
    {kStyleShadowColor, "ShadowColor", &ClassTNodPropVirtualString, 0},
    {kStyleFontName, "FontName", &ClassTNodPropVirtualString, 0},
    {kStyleFontSize, "FontSize", &ClassTNodPropVirtualShort, 0},
    {kStyleFontStyle, "FontStyle", &ClassTNodPropVirtualSmall, 3},
    {kStyleAlignV, "AlignV", &ClassTNodPropVirtualSmall, 8},
    {kStyleAlignH, "AlignH", &ClassTNodPropVirtualSmall, 4},
    {kStyleOpacity, "Opacity", &ClassTNodPropVirtualSmall, 100},
    {kStyleFKindAlarm, "FKindAlarm", &ClassTNodPropVirtualSmall, 8},
    {kStyleFKindFault, "FKindFault", &ClassTNodPropVirtualSmall, 8},
    {kStyleFKindSyncro, "FKindSyncro", &ClassTNodPropVirtualSmall, 8},
};

// Null tells the callers that the id is not a style property and belongs to the base class.
const TStyleProperty* StylePropertyOf(int32_t id) {
  for (const TStyleProperty& p : kStyleProperties)
    if (p.Id == id) return &p;
  return nullptr;
}

// Returns the place of the colour inside the record, so one function serves reading and writing;
// null also serves as the test for "not a colour".
int32_t* ColourField(TTextStyle& s, int32_t id) {
  switch (id) {
    case kStyleTextColor:
      return &s.TextColor;
    case kStyleBackColor:
      return &s.BackColor;
    case kStyleFrameColor:
      return &s.FrameColor;
    case kStyleShadowColor:
      return &s.ShadowColor;
    default:
      return nullptr;
  }
}

// The small fields as one signed value (the opacity is kept signed in the record).
int32_t SmallField(const TTextStyle& s, int32_t id) {
  switch (id) {
    case kStyleFontStyle:
      return s.FontStyle;
    case kStyleAlignV:
      return s.AlignV;
    case kStyleAlignH:
      return s.AlignH;
    case kStyleOpacity:
      return s.Opacity;
    case kStyleFKindAlarm:
      return s.AlarmEffect;
    case kStyleFKindFault:
      return s.FaultEffect;
    case kStyleFKindSyncro:
      return s.SyncEffect;
    default:
      return 0;
  }
}

void SetSmallField(TTextStyle& s, int32_t id, int32_t v) {
  // The narrowing casts lose nothing because SetChildValue has clamped the value to the table's
  // limit, at most 100, which fits a signed byte.
  switch (id) {
    case kStyleFontStyle:
      s.FontStyle = static_cast<uint8_t>(v);
      break;
    case kStyleAlignV:
      s.AlignV = static_cast<uint8_t>(v);
      break;
    case kStyleAlignH:
      s.AlignH = static_cast<uint8_t>(v);
      break;
    case kStyleOpacity:
      s.Opacity = static_cast<int8_t>(v);
      break;
    case kStyleFKindAlarm:
      s.AlarmEffect = static_cast<uint8_t>(v);
      break;
    case kStyleFKindFault:
      s.FaultEffect = static_cast<uint8_t>(v);
      break;
    case kStyleFKindSyncro:
      s.SyncEffect = static_cast<uint8_t>(v);
      break;
    default:
      break;
  }
}

}  // namespace

TNodFolderWebStyle* WebStyleFolder() {
  return TheStyleFolder;
}

int32_t StyleColorFromValue(const TZODValue& value, int32_t current) {
  // The current colour is passed along as the result for texts that mean "keep". Numbers skip the
  // text rules and meet only the clamp: -5 becomes -1 (unset) and 0x1000000 becomes 0xFFFFFF.
  int32_t colour = value.Kind == kKindString ? ColorFromText(ValueAsStr(value), current) : ValueAsLong(value);
  return std::clamp(colour, -1, 0xFFFFFF);
}

std::string StyleFontName(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Without the unsigned cast, bytes from 0x80 up could be negative and would be dropped as
    // control characters, which would damage accented names.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && std::string_view(";{}\"'<>\\").find(c) == std::string_view::npos) out += c;
  }
  // Cutting comes after filtering, so removed characters do not use up the 31.
  return CutText(out, 31);
}

TTextStyle MergeWebStyle(const TNod* style, const TTextStyle& base) {
  // The cast gives null for a null node and for a node of another class; both leave the base as it
  // is.
  const auto* named = dynamic_cast<const TNodWebStyle*>(style);
  if (named == nullptr) return base;
  const TTextStyle& s = named->Style();
  TTextStyle out = base;
  // Unset is -1 for colours because 0 is a real colour, black.
  if (s.TextColor != -1) out.TextColor = s.TextColor;
  if (s.BackColor != -1) out.BackColor = s.BackColor;
  if (s.FrameColor != -1) out.FrameColor = s.FrameColor;
  if (s.ShadowColor != -1) out.ShadowColor = s.ShadowColor;
  if (!s.FontName.empty()) out.FontName = s.FontName;
  if (s.FontSize != 0) out.FontSize = s.FontSize;
  // A zero means "not set", so a style cannot switch off what the base sets: a bold base stays
  // bold under a style with font style 0.
  if (s.FontStyle != 0) out.FontStyle = s.FontStyle;
  if (s.AlignV != 0) out.AlignV = s.AlignV;
  if (s.AlignH != 0) out.AlignH = s.AlignH;
  if (s.Opacity > 0) out.Opacity = s.Opacity;
  if (s.AlarmEffect != 0) out.AlarmEffect = s.AlarmEffect;
  if (s.FaultEffect != 0) out.FaultEffect = s.FaultEffect;
  if (s.SyncEffect != 0) out.SyncEffect = s.SyncEffect;
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// The folder

TNodFolderWebStyle::~TNodFolderWebStyle() {
  // The test matters when a newer folder has registered itself in the meantime: destroying the
  // older one must not unregister it.
  if (TheStyleFolder == this) TheStyleFolder = nullptr;
}

void TNodFolderWebStyle::HandleStage(uint8_t stage) {
  TNodMajor::HandleStage(stage);
  if (stage == kNodStageCreate) TheStyleFolder = this;
}

// ---------------------------------------------------------------------------------------------------------
// A style

void TNodWebStyle::HandleStage(uint8_t stage) {
  TNodVarStr63::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // The record gets its defaults before the properties that expose it are declared.
  InitTextStyle(style_);
  for (const TStyleProperty& p : kStyleProperties) DeclareProperty(p.Id, *p.Cls, kNodDeclared, 0);
}

std::string TNodWebStyle::GetChildName(int32_t id) const {
  const TStyleProperty* p = StylePropertyOf(id);
  return p != nullptr ? std::string(p->Name) : TNodVarStr63::GetChildName(id);
}

std::string TNodWebStyle::GetLabel() const {
  return Value().empty() ? GetName() : std::string(Value());
}

bool TNodWebStyle::GetChildValue(int32_t id, TZODValue& value) {
  // Colours are tried first and leave as text, the form that StyleColorFromValue reads back.
  if (int32_t* colour = ColourField(style_, id)) {
    ValueFromStr(value, ColorToText(*colour));
    return true;
  }
  const TStyleProperty* p = StylePropertyOf(id);
  if (p == nullptr) return TNodVarStr63::GetChildValue(id, value);
  if (id == kStyleFontName) {
    ValueFromStr(value, style_.FontName);
  } else if (id == kStyleFontSize) {
    ValueFromShort(value, style_.FontSize);
  } else {
    ValueFromSmall(value, static_cast<int8_t>(SmallField(style_, id)));
  }
  return true;
}

bool TNodWebStyle::SetChildValue(int32_t id, const TZODValue& value) {
  // The table is asked first, so that foreign ids reach the base class before a branch below can
  // take them for small fields.
  const TStyleProperty* p = StylePropertyOf(id);
  if (p == nullptr) return TNodVarStr63::SetChildValue(id, value);
  bool changed = false;
  if (int32_t* colour = ColourField(style_, id)) {
    int32_t v = StyleColorFromValue(value, *colour);
    changed = v != *colour;
    *colour = v;
  } else if (id == kStyleFontName) {
    std::string v = StyleFontName(ValueAsStr(value));
    // The comparison uses the cleaned name, so input that differs only in removed characters
    // counts as no change.
    changed = v != style_.FontName;
    style_.FontName = v;
  } else if (id == kStyleFontSize) {
    // Clamped before the cast, which would otherwise wrap: 40000 is stored as 32767 and not as
    // -25536.
    auto v = static_cast<int16_t>(std::clamp(ValueAsLong(value), -32768, 32767));
    changed = v != style_.FontSize;
    style_.FontSize = v;
  } else {
    // Out-of-range input is moved to the nearest limit and not refused: an opacity of 150 is
    // stored as 100, an AlignH of -1 as 0.
    int32_t v = std::clamp(ValueAsLong(value), 0, p->Max);
    changed = v != SmallField(style_, id);
    SetSmallField(style_, id, v);
  }
  // Reported after the record has been updated, and only for a real difference. An unchanged value
  // still returns true, since it was accepted.
  if (changed) ChildChanged(id);
  return true;
}

// ---------------------------------------------------------------------------------------------------------
// A stand-alone colour property

bool TNodPropWSColor::GetValue(TZODValue& value) {
  ValueFromStr(value, ColorToText(Colour));
  return true;
}

bool TNodPropWSColor::SetValue(const TZODValue& value) {
  int32_t v = StyleColorFromValue(value, Colour);
  // Writing the same colour again succeeds without a change report; this includes texts that keep
  // the current colour.
  if (v == Colour) return true;
  Colour = v;
  Changed();
  return true;
}
