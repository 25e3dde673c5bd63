/*
 * Draws the actors of a synoptic page that show or take a text: a hyperlink, a static text, an
 * entry field and a multi-line note. The hyperlink keeps its text in a string of its own, while
 * the others keep it in a child variable node and cut it to a length limit. Creation declares the
 * properties, the child value methods read and write them, and WriteContent draws the element. For
 * the variable-based actors WriteRefreshScript later patches that same element in the browser
 * through its id, and a text entered by the operator comes back through SetParam.
 */
#include "synoptics/text_actors.h"

#include <algorithm>
#include <cctype>

#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/picking.h"
#include "nodes/aliases.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "synoptics/actor_texts.h"
#include "synoptics/render_tools.h"
#include "synoptics/synoptic_texts.h"
#include "web/styles/web_styles.h"

// The three classes whose names end in an underscore serve as parents here: they are registered
// with NodInfoSystemOnly and share one text id, while the four concrete actors each have their
// own. The second argument names the parent class, the same one the overrides below fall back on.
ORVO_NOD_CLASS_DEFINE(TNodWebActTxtStat_, TNodWebActeur,
                      NodInfoSystemOnly(kKindBoolean, 525, kNodDefaultIcon, kTextActActor), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodWebActTexteIcon_, TNodWebActTxtStat_,
                      NodInfoSystemOnly(kKindBoolean, 525, kNodDefaultIcon, kTextActActor), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodWebActHyperLink, TNodWebActTexteIcon_,
                      NodInfo(kKindBoolean, 532, kNodDefaultIcon, kTextActHyperLink));
ORVO_NOD_CLASS_DEFINE(TNodWebActTxtEd_, TNodWebActeur,
                      NodInfoSystemOnly(kKindBoolean, 525, kNodDefaultIcon, kTextActActor), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodWebActStatic, TNodWebActTxtEd_,
                      NodInfo(kKindBoolean, 531, kNodDefaultIcon, kTextActText));
ORVO_NOD_CLASS_DEFINE(TNodWebActInput, TNodWebActTxtEd_,
                      NodInfo(kKindBoolean, 529, kNodDefaultIcon, kTextActInput));
ORVO_NOD_CLASS_DEFINE(TNodWebActInputNote, TNodWebActInput,
                      NodInfo(kKindBoolean, 530, kNodDefaultIcon, kTextActNote));

namespace {

constexpr size_t kTxtMax = 255;
constexpr size_t kFrameMax = 31;
constexpr uint32_t kTxtNeedCalendar = 8, kTxtNeedDuration = 1024, kTxtNeedColour = 4096;
constexpr int32_t kTxtDurationHelp = 40989;
constexpr int32_t kTxtDurationTitle = 41141;
constexpr int32_t kTxtDurationUnits[] = {1535, 1526, 1517, 1510};
constexpr int32_t kTxtChooseColor = 41669;
constexpr int32_t kPicColourPalette = 43290;

// The value is cut before it is compared, so a text that differs from the stored one only past max
// counts as unchanged and raises no ChildChanged. With max 31, a frame name of 40 characters is
// stored cut to 31. The result is true even when nothing changed, because the property was
// handled.
bool TxtStoreText(TNod& owner, int32_t id, const TZODValue& value, std::string& field, size_t max) {
  std::string v = CutText(ValueAsStr(value), max);
  if (v == field) return true;
  field = std::move(v);
  owner.ChildChanged(id);
  return true;
}

// Clamps before narrowing to 16 bits, since the other order would let a large value wrap. With a
// range of 0 to 255, 70000 is stored as 255, whereas casting first would make it 4464.
// ChildChanged is raised only when the clamped value differs from the field.
bool TxtStoreShort(TNod& owner, int32_t id, const TZODValue& value, int16_t& field, int32_t lo, int32_t hi) {
  const auto v = static_cast<int16_t>(std::clamp(ValueAsLong(value), lo, hi));
  if (v == field) return true;
  field = v;
  owner.ChildChanged(id);
  return true;
}

// Zero or less means that the actor sets no limit of its own, and 255 applies instead: 0 gives
// 255, 50 gives 50.
int32_t TxtLimitOf(int16_t max) {
  return max > 0 ? max : 255;
}

// The style attribute with the vertical alignment forced to the top.
std::string TopAlignedStyle(const TTextStyle& style, bool element) {
  // Works on a copy, because the callers still use the unchanged style for the table around the
  // text.
  TTextStyle s = style;
  s.AlignV = 1;
  return TextStyleAttribute(s, element);
}

// The cell variant of the style: the style without the actor's own (frame) background.
TTextStyle CellVariant(const TTextStyle& style) {
  // Used for the CSS of the entry field and the note themselves; the label around them still
  // receives the full style. As in InputColour, -1 stands for no colour.
  TTextStyle s = style;
  s.FrameColor = -1;
  return s;
}

// The colour of a colour field's text: six hexadecimal digits after an optional "#", -1 for anything else.
int32_t InputColour(std::string_view text) {
  // The form is checked before ColorFromText sees the text: "#FF8000" and "FF8000" both pass,
  // while "#FF80" gives -1. The cast to unsigned char is needed because isxdigit is undefined for
  // negative char values.
  if (!text.empty() && text[0] == '#') text.remove_prefix(1);
  if (text.size() != 6 || !std::all_of(text.begin(), text.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) != 0;
      }))
    return -1;
  return ColorFromText(text, -1);
}

}  // namespace

// Produces the inside of a quoted script string; the caller writes the quotes around it. Quotes
// and backslashes are escaped, line ends become \n, and the remaining control characters are
// dropped.
std::string ActorScriptString(std::string_view text) {
  const size_t blanks = static_cast<size_t>(std::count(text.begin(), text.end(), ' ') +
                                            std::count(text.begin(), text.end(), '\t'));
  // A blank written as \xa0 takes four characters instead of one, so each blank adds three. The
  // no-break form is used only while that total stays within 255: 200 characters with 10 blanks
  // count 230 and get it, but with 20 blanks they count 260 and keep plain spaces. The other
  // escapes are not counted, so the result can still be longer.
  const bool nbsp = text.size() + 3 * blanks <= 255;
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\r':
        out += "\\n";
        // Skips the LF of a CR LF pair, which would otherwise give a second line break.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        break;
      case '\n':
        out += "\\n";
        break;
      case '"':
      case '\'':
      case '\\':
        out.push_back('\\');
        out.push_back(c);
        break;
      case '<':
        // Keeps a text that contains a closing script tag from ending the script block it is
        // written into.
        out += "\\x3C";
        break;
      case ' ':
      case '\t':
        out += nbsp ? "\\xa0" : " ";
        break;
      default:
        // Compared as unsigned: where char is signed, bytes from 0x80 up are negative and would be
        // dropped along with the control characters.
        if (static_cast<unsigned char>(c) >= 0x20) out.push_back(c);
        break;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// The text kept in a field, and its icon

void TNodWebActTxtStat_::HandleStage(uint8_t stage) {
  TNodWebActeur::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // A new actor starts out showing its own label. The property declared next is served from this
  // field by GetChildValue and SetChildValue.
  Value = GetLabel();
  DeclareProperty(kActTextValue, ClassTNodPropVirtualString, kNodDeclared, 0);
}

std::string TNodWebActTxtStat_::GetChildName(int32_t id) const {
  return id == kActTextValue ? "Value" : TNodWebActeur::GetChildName(id);
}

// Each class answers for its own ids and hands the rest to its parent, so a request climbs until
// it meets the class that declared the property. A new property therefore needs its
// DeclareProperty call and a matching case in the name, get and set methods alike.
bool TNodWebActTxtStat_::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kActTextValue) return TNodWebActeur::GetChildValue(id, value);
  ValueFromStr(value, Value);
  return true;
}

bool TNodWebActTxtStat_::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kActTextValue) return TNodWebActeur::SetChildValue(id, value);
  return TxtStoreText(*this, id, value, Value, kTxtMax);
}

// The parent goes first, so that whatever it writes stands above this row. The subclasses repeat
// the pattern, which puts the most general rows at the top.
void TNodWebActTxtStat_::PreparePage() {
  TNodWebActeur::PreparePage();
  if (THTMLBuffer* p = CurrentPageBuffer) p->WriteChildTextInputRow(GetText(kTextActText), kActTextValue, 50);
}

void TNodWebActTexteIcon_::HandleStage(uint8_t stage) {
  TNodWebActTxtStat_::HandleStage(stage);
  if (stage == kNodStageCreate) DeclareProperty(kActTextIcon, ClassTNodPropVirtualString, kNodDeclared, 0);
}

std::string TNodWebActTexteIcon_::GetChildName(int32_t id) const {
  return id == kActTextIcon ? "Icon" : TNodWebActTxtStat_::GetChildName(id);
}

bool TNodWebActTexteIcon_::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kActTextIcon) return TNodWebActTxtStat_::GetChildValue(id, value);
  ValueFromStr(value, Icon);
  return true;
}

bool TNodWebActTexteIcon_::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kActTextIcon) return TNodWebActTxtStat_::SetChildValue(id, value);
  return TxtStoreText(*this, id, value, Icon, kTxtMax);
}

void TNodWebActTexteIcon_::PreparePage() {
  TNodWebActTxtStat_::PreparePage();
  if (THTMLBuffer* p = CurrentPageBuffer) {
    // This row is built by hand because its content is a picture picker; BeginLabelRow and
    // EndLabelRow must stay paired around it.
    p->BeginLabelRow(GetText(kTextActIconUrlRow));
    EmitPicturePickField(ChildById(kActTextIcon), 35);
    p->EndLabelRow();
  }
}

// ---------------------------------------------------------------------------------------------------------
// The hyperlink

void TNodWebActHyperLink::HandleStage(uint8_t stage) {
  TNodWebActTexteIcon_::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareProperty(kActLinkUrl, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kActLinkFrame, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kActLinkUnderline, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kActLinkParam, ClassTNodPropVirtualString, kNodDeclared, 0);
}

std::string TNodWebActHyperLink::GetChildName(int32_t id) const {
  switch (id) {
    case kActLinkUrl:
      return "URL";
    case kActLinkFrame:
      return "Frame";
    case kActLinkUnderline:
      return "Underline";
    case kActLinkParam:
      return "Param";
    default:
      return TNodWebActTexteIcon_::GetChildName(id);
  }
}

bool TNodWebActHyperLink::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kActLinkUrl:
      ValueFromStr(value, Url);
      return true;
    case kActLinkFrame:
      ValueFromStr(value, Frame);
      return true;
    case kActLinkUnderline:
      ValueFromBool(value, Underline);
      return true;
    case kActLinkParam:
      ValueFromStr(value, LinkParam);
      return true;
    default:
      return TNodWebActTexteIcon_::GetChildValue(id, value);
  }
}

bool TNodWebActHyperLink::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kActLinkUrl:
      return TxtStoreText(*this, id, value, Url, kTxtMax);
    case kActLinkFrame:
      // The frame name is held to 31 characters, against 255 for the URL and the parameter.
      return TxtStoreText(*this, id, value, Frame, kFrameMax);
    case kActLinkUnderline: {
      const bool v = ValueAsBool(value);
      if (v != Underline) {
        Underline = v;
        ChildChanged(id);
      }
      return true;
    }
    case kActLinkParam:
      return TxtStoreText(*this, id, value, LinkParam, kTxtMax);
    default:
      return TNodWebActTexteIcon_::SetChildValue(id, value);
  }
}

void TNodWebActHyperLink::PreparePage() {
  TNodWebActTexteIcon_::PreparePage();
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  EmitUrlPickRow(kTextActUrlRow, kActLinkUrl);
  p->WriteChildTextInputRow(GetText(kTextActParameters), kActLinkParam, 50);
  WriteTargetSelectRow(kTextActFrame, this, kActLinkFrame);
  p->WriteChildRow(GetText(kTextActUnderline), kActLinkUnderline);
}

// Draws icon and text in a table, and makes it a link only in view mode with the actor enabled; in
// the other modes the same picture appears without a link. BeginLink and EndLink hang on the same
// flag, so that the markup stays balanced.
void TNodWebActHyperLink::WriteContent(uint8_t mode, const TTextStyle& style) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  const bool interactive = mode == kActModeView && Enabled;
  const std::string label = GetLabel();
  WriteActorLabelOpen(label, this, style);
  const std::string trimmed = Trim(Url);
  // An address with "file:" anywhere in it is used as typed, less the outer blanks; others pass
  // through MakePageUrl.
  std::string url = trimmed.find("file:") != std::string::npos ? trimmed : MakePageUrl(trimmed);
  // Escaped for a query, so that a character such as & inside the parameter does not start another
  // argument.
  if (!LinkParam.empty()) url += "?ArgScript=" + Escape(LinkParam, kEscapeUrlQuery);
  if (interactive) p.BeginLink(url, Frame, "", Underline, "");
  p.Write("\r<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\" width=\"100%\" " +
          TextStyleAttribute(style, true) + "><tr><td style=\"vertical-align: middle\"><nobr>");
  if (!Icon.empty()) {
    p.Write("<img align=\"middle\" src=\"");
    // The address stands inside a quoted attribute, where a bare quote would end src early.
    EscapeOnto(p, MakePageUrl(Icon), kEscapeHtmlAttribute);
    p.Write("\" Border=\"0\" >");
  }
  p.Write("</td><td><font" + TopAlignedStyle(style, true) + ">");
  p.WriteEscaped(Value);
  p.Write("</font></nobr></td></tr></table>");
  if (interactive) p.EndLink();
  WriteActorLabelClose(label, this, style);
}

// ---------------------------------------------------------------------------------------------------------
// The text kept in a text variable

void TNodWebActTxtEd_::HandleStage(uint8_t stage) {
  TNodWebActeur::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // The node has to exist before the label can be stored in it. The label goes in without a cut
  // here, and Text() applies the limit on reading. The later methods all allow for a null
  // value_node_.
  value_node_ = DeclareProperty(kActTextValue, ClassTNodAliasString, kNodDeclared, 0);
  if (value_node_ != nullptr) SetAsText(*value_node_, GetLabel());
}

std::string TNodWebActTxtEd_::GetChildName(int32_t id) const {
  return id == kActTextValue ? "Value" : TNodWebActeur::GetChildName(id);
}

// Cuts on reading as well, since the variable can hold more than the current limit, for instance
// after MaxLength was lowered. Without the node the text is empty.
std::string TNodWebActTxtEd_::Text() const {
  if (value_node_ == nullptr) return std::string();
  return CutText(GetAsText(*value_node_), static_cast<size_t>(TxtLimitOf(MaxLength)));
}

// Cuts to the same limit as Text(); without the node the text is dropped silently.
void TNodWebActTxtEd_::StoreText(std::string_view text) {
  if (value_node_ != nullptr)
    SetAsText(*value_node_, CutText(text, static_cast<size_t>(TxtLimitOf(MaxLength))));
}

void TNodWebActTxtEd_::PreparePage() {
  TNodWebActeur::PreparePage();
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || value_node_ == nullptr) return;
  p->BeginLabelRow(GetText(kTextActText));
  // The size passed is the length limit held between 1 and 30: a limit of 10 gives 10, while 50,
  // or 255 for no limit, gives 30.
  p->WriteNodeValueWithLink(value_node_,
                            static_cast<int16_t>(std::clamp<int32_t>(TxtLimitOf(MaxLength), 1, 30)), true);
  p->EndLabelRow();
}

// ---------------------------------------------------------------------------------------------------------
// The static text

void TNodWebActStatic::WriteContent(uint8_t, const TTextStyle& style) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  const std::string label = GetLabel();
  p.Write("\r<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\" width=\"100%\" " +
          TextStyleAttribute(style, true) + "><tr><td>");
  WriteActorLabelOpen(label, this, style);
  // The id sits on the element that directly holds the text, because WriteRefreshScript replaces
  // that element's first child. Markup placed before the text would break the refresh.
  p.Write("<nobr><font " + ElementIdAttribute(kActRoleMain) + TopAlignedStyle(style, true) + ">");
  p.WriteEscaped(CutText(Text(), kTxtMax));
  p.Write("</font></nobr></td></tr></table>");
  WriteActorLabelClose(label, this, style);
}

// Sends only the text, with the same cut at 255 as WriteContent, so that the first display and the
// refreshes agree. The style is not sent again.
void TNodWebActStatic::WriteRefreshScript(const TTextStyle&) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  OpenPatchScript(kActRoleMain);
  // The bare name firstChild depends on the scope set up between OpenPatchScript and
  // ClosePatchScript, so the statement has to stay between them. The test avoids a script error on
  // an element that has no text node.
  p->AddLoadScript("if(firstChild) firstChild.nodeValue=\"" + ActorScriptString(CutText(Text(), kTxtMax)) +
                   "\";\r");
  ClosePatchScript();
}

// ---------------------------------------------------------------------------------------------------------
// The entry field

void TNodWebActInput::HandleStage(uint8_t stage) {
  TNodWebActTxtEd_::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // Starting limit, set at creation only; a later change of the input type replaces it in
  // NodeChanged.
  MaxLength = 50;
  DeclareProperty(kActInputLenMax, ClassTNodPropVirtualShort, kNodDeclared, 0);
  DeclareProperty(kActInputSize, ClassTNodPropVirtualShort, kNodDeclared, 0);
  DeclareProperty(kActInputType, ClassTNodPropVirtualSmall, kNodDeclared, 0);
}

std::string TNodWebActInput::GetChildName(int32_t id) const {
  switch (id) {
    case kActInputLenMax:
      return "LenMax";
    case kActInputSize:
      return "InputSize";
    case kActInputType:
      return "InputType";
    default:
      return TNodWebActTxtEd_::GetChildName(id);
  }
}

bool TNodWebActInput::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kActInputLenMax:
      ValueFromShort(value, MaxLength);
      return true;
    case kActInputSize:
      ValueFromShort(value, InputSize);
      return true;
    case kActInputType:
      ValueFromSmall(value, static_cast<int8_t>(InputType));
      return true;
    default:
      return TNodWebActTxtEd_::GetChildValue(id, value);
  }
}

bool TNodWebActInput::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kActInputLenMax:
      // Zero is accepted here and means no limit of its own, as TxtLimitOf reads it. The size
      // below starts at 1, because HTML does not allow a size or cols of zero.
      return TxtStoreShort(*this, id, value, MaxLength, 0, 255);
    case kActInputSize:
      return TxtStoreShort(*this, id, value, InputSize, 1, 255);
    case kActInputType: {
      // An unknown type moves to the nearest end of the range: -1 becomes 0 and 9 becomes 4.
      const auto v = static_cast<uint8_t>(std::clamp(ValueAsLong(value), 0, 4));
      if (v != InputType) {
        // Stored before ChildChanged, because NodeChanged takes the type from this field and not
        // from the node it is given.
        InputType = v;
        ChildChanged(id);
      }
      return true;
    }
    default:
      return TNodWebActTxtEd_::SetChildValue(id, value);
  }
}

// A change of the input type resets the maximum length to suit it: 10 for a date, 7 for a colour
// ("#" and six digits, the longest form InputColour accepts), 50 otherwise. This overwrites a
// length entered by hand, so the type should be set first and the length after it. Other
// notifications go to the parent.
void TNodWebActInput::NodeChanged(TNod* node) {
  if (node != nullptr && node->Parent() == this && node->Id() == kActInputType) {
    const int16_t len = InputType == kActInputDate ? 10 : InputType == kActInputColour ? 7 : 50;
    UpdateShortField(*this, kActInputLenMax, len, MaxLength);
    return;
  }
  TNodWebActTxtEd_::NodeChanged(node);
}

// Only an actor whose label stands at one of the positions from left to bottom has a background;
// for other values of LibAlign the answer is -1, no colour.
int32_t TNodWebActInput::BackgroundColor(const TTextStyle& style) {
  return LibAlign >= kLibAlignLeft && LibAlign <= kLibAlignBottom ? TNodWebActeur::BackgroundColor(style)
                                                                  : -1;
}

void TNodWebActInput::PreparePage() {
  TNodWebActTxtEd_::PreparePage();
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  p->WriteChildRow(GetText(kTextActLenMax), kActInputLenMax);
  p->WriteChildRow(GetText(kTextActInputSize), kActInputSize);
  WriteInputTypeRow(ChildById(kActInputType));
}

// Differs from Text() when MaxLength is 0: a variable holding 300 characters comes back whole
// here, while Text() would cut it to 255.
std::string TNodWebActInput::ShownText() const {
  if (value_node_ == nullptr) return std::string();
  std::string text = GetAsText(*value_node_);
  if (MaxLength > 0) text = CutText(text, static_cast<size_t>(MaxLength));
  return text;
}

// Takes the text entered by the operator. Enabled is tested here too, because the readonly
// attribute only restrains the browser and a request could still carry a value. StoreText applies
// the length limit again for the same reason.
void TNodWebActInput::SetParam(int32_t role, std::string_view text) {
  if (!Enabled || role != kActRoleMain) return;
  StoreText(text);
}

void TNodWebActInput::WriteContent(uint8_t, const TTextStyle& style) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  const std::string text = ShownText();
  // The date, duration and colour types call script functions from the markup below, so each asks
  // for the scripts it needs; the other types ask for none.
  if (InputType == kActInputDate) p.RequireScripts(kTxtNeedCalendar);
  if (InputType == kActInputDuration) p.RequireScripts(kTxtNeedDuration);
  if (InputType == kActInputColour) p.RequireScripts(kTxtNeedColour);
  const std::string label = GetLabel();
  WriteActorLabelOpen(label, this, style);
  // Only the password type changes the HTML input type. The others stay plain text fields, and
  // their helpers are attached by script.
  p.Write("<input" + ElementIdAttribute(kActRoleMain) +
          (InputType == kActInputPassword ? " type=\"password\" size=\"" : " type=\"text\" size=\"") +
          IntToStr(InputSize) + "\" ");
  p.Write(" value=\"");
  EscapeOnto(p, text, kEscapeHtmlAttribute);
  p.Write("\" maxlength=\"" + IntToStr(TxtLimitOf(MaxLength)) + "\"");
  if (!Enabled) p.Write(" readonly");
  const TTextStyle cell = CellVariant(style);
  std::string css = BuildTextStyle(cell, false);
  if (InputType == kActInputDate) {
    p.Write(" onfocus=\"WCalendar(this," + IntToStr(kPicActCalendar) +
            ");\" onchange=\"WCalendarDoClose();\"");
  } else if (InputType == kActInputColour) {
    const int32_t colour = InputColour(text);
    css += ColorStyle(colour, true);
    // A dark colour gets a separate text colour to stay readable. The three channels are summed
    // and compared with 357, out of a possible 765: #204060 gives 32 + 64 + 96 = 192 and gets it,
    // #C0C0C0 gives 576 and does not. The order of the channels does not matter to the sum.
    if (colour != -1 && ((colour >> 16) & 0xFF) + ((colour >> 8) & 0xFF) + (colour & 0xFF) < 357)
      css += "color:" + PaletteColor(22) + ";";
  }
  if (!css.empty()) p.Write(" style=\"" + css + "\"");
  p.Write(">");
  const std::string id = ElementId(kActRoleMain);
  if (InputType == kActInputDuration) {
    p.BeginLibImage(kPicHelper);
    p.Write(" alt=\"");
    p.WriteEscaped(GetText(kTxtDurationHelp));
    // The id is written without quotes, so the script receives the element itself: browsers expose
    // elements under their id as global names. The id must therefore remain a valid script
    // identifier.
    p.Write("\" style=\"cursor:pointer;position:relative;\" onclick=\"WFctTimeToSec(event, this," + id +
            ",'");
    // Two escapes in this order: first for the quoted script string, then for the HTML attribute
    // around it. The browser undoes the attribute layer first, so swapping them would let an
    // apostrophe in a translated text end the string.
    EscapeOnto(p, Escape(LibFileUrlOfKind(kPicActCalendar, 2), kEscapeScriptQuotes), kEscapeHtmlAttribute);
    p.Write("','");
    EscapeOnto(p, Escape(GetText(kTxtDurationTitle), kEscapeScriptQuotes), kEscapeHtmlAttribute);
    // Each pass closes the previous string argument and opens the next, and the write after the
    // loop closes the last one. The call thus receives the file address, the title and the four
    // unit texts in the order of kTxtDurationUnits.
    for (int32_t unit : kTxtDurationUnits) {
      p.Write("','");
      EscapeOnto(p, Escape(GetText(unit), kEscapeScriptQuotes), kEscapeHtmlAttribute);
    }
    p.Write("');\">");
  } else if (InputType == kActInputColour) {
    const std::string caption = GetText(kTxtChooseColor);
    p.BeginLibImage(kPicHelper);
    p.Write(" alt=\"");
    p.WriteEscaped(caption);
    p.Write("\" style=\"cursor:pointer;position:relative;\" onclick=\"WColorPicker(this," + id + ",'");
    // Same double escape as for the duration helper.
    EscapeOnto(p, Escape(caption, kEscapeScriptQuotes), kEscapeHtmlAttribute);
    p.Write("','");
    EscapeOnto(p, Escape(LibFileUrlOfKind(kPicColourPalette, 2), kEscapeScriptQuotes), kEscapeHtmlAttribute);
    p.Write("','middle');\">");
  }
  WriteActorLabelClose(label, this, style);
}

void TNodWebActInput::WriteRefreshScript(const TTextStyle&) {
  THTMLBuffer* p = CurrentPageBuffer;
  // An enabled field is left alone, since a refresh would overwrite what the operator is typing;
  // only a read-only field follows its variable.
  if (p == nullptr || Enabled) return;
  OpenPatchScript(kActRoleMain);
  p->AddLoadScript("value=\"" + ActorScriptString(ShownText()) + "\";\r");
  ClosePatchScript();
}

// ---------------------------------------------------------------------------------------------------------
// The note

void TNodWebActInputNote::HandleStage(uint8_t stage) {
  TNodWebActInput::HandleStage(stage);
  if (stage == kNodStageCreate) DeclareProperty(kActNoteRows, ClassTNodPropVirtualShort, kNodDeclared, 0);
}

std::string TNodWebActInputNote::GetChildName(int32_t id) const {
  return id == kActNoteRows ? "Rows" : TNodWebActInput::GetChildName(id);
}

bool TNodWebActInputNote::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kActNoteRows) return TNodWebActInput::GetChildValue(id, value);
  ValueFromShort(value, Rows);
  return true;
}

bool TNodWebActInputNote::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kActNoteRows) return TNodWebActInput::SetChildValue(id, value);
  // At least one row, at most 100: 0 is stored as 1 and 500 as 100.
  return TxtStoreShort(*this, id, value, Rows, 1, 100);
}

void TNodWebActInputNote::PreparePage() {
  TNodWebActInput::PreparePage();
  if (THTMLBuffer* p = CurrentPageBuffer) p->WriteChildRow(GetText(kTextActRows), kActNoteRows);
}

// Replaces the parent's drawing entirely, so the input type brings no calendar, picker or password
// masking here. It still affects the note through the inherited NodeChanged, which resets the
// maximum length. InputSize serves as the number of columns.
void TNodWebActInputNote::WriteContent(uint8_t, const TTextStyle& style) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  const std::string label = GetLabel();
  WriteActorLabelOpen(label, this, style);
  p.Write("<textarea" + ElementIdAttribute(kActRoleMain) + " cols=\"" + IntToStr(InputSize) + "\" rows=\"" +
          IntToStr(Rows) + "\" maxlength=\"" + IntToStr(TxtLimitOf(MaxLength)) + "\"");
  if (!Enabled) p.Write(" readonly");
  p.Write(" style=\"" + BuildTextStyle(CellVariant(style), false) + "resize: none;\">");
  // The text is the content of the element and not an attribute, hence the text area escape.
  EscapeOnto(p, ShownText(), kEscapeHtmlTextArea);
  p.Write("</textarea>");
  WriteActorLabelClose(label, this, style);
}

// As in the entry field, only a disabled note is refreshed. The text is patched through the first
// child, because a textarea keeps its initial text as a child node and has no value attribute.
void TNodWebActInputNote::WriteRefreshScript(const TTextStyle&) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || Enabled) return;
  OpenPatchScript(kActRoleMain);
  p->AddLoadScript("if(firstChild) firstChild.nodeValue=\"" + ActorScriptString(ShownText()) + "\";\r");
  ClosePatchScript();
}
