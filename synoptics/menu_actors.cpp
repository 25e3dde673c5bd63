/*
 * Draws a drop-down or bar menu by writing script variables and an item array into the page, and
 * answers clicks on its hyperlink items. WriteContent writes the parameters, the dominant style
 * and one entry for each shown item, then starts the browser script. A hyperlink entry carries
 * just a role built from the item's place in Items(), and GetParam turns that role back into the
 * item and its navigation script. A variable entry instead posts the opposite value of its Boolean
 * through a page form. Ids, function names and the VarDyn field name must therefore agree between
 * WriteContent, WriteVariables, ItemEntry and WriteRefreshScript.
 */
#include "synoptics/menu_actors.h"

#include <algorithm>
#include <cmath>

#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/aliases.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "synoptics/actor_texts.h"
#include "synoptics/frame_actors.h"
#include "synoptics/more_actor_texts.h"
#include "synoptics/synoptic_page.h"
#include "synoptics/synoptic_texts.h"
#include "web/styles/web_styles.h"

ORVO_NOD_CLASS_DEFINE(TNodWebActMenuFolderItem, TNodFolder,
                      NodInfoSystemOnly(kKindNil, 2, kNodDefaultIcon, kTextActItemsStructure));
ORVO_NOD_CLASS_DEFINE(TNodWebActMenu, TNodWebActeur,
                      NodInfo(kKindBoolean, 539, kNodDefaultIcon, kTextActMenu));
ORVO_NOD_CLASS_DEFINE(TNodWebActMenuItem, TNodVarBoolean,
                      NodInfo(kKindBoolean, 540, kNodDefaultIcon, kTextActMenuItem));

namespace {

// Pictures of the menu script: the submenu arrow, the bar and list separators and the default item icon.
constexpr int32_t kPicMenuArrow = 16788;
constexpr int32_t kPicMenuBarSeparator = 2131152;
constexpr int32_t kPicMenuListSeparator = 2132046;
constexpr int32_t kPicMenuItemIcon = 4525;

// Limits stored titles and also composed labels, so a nested item's label is cut to the same
// length as a plain title.
constexpr size_t kMenuTitleMax = 63;
constexpr size_t kMenuLinkMax = 127;

// A double-quoted script string of the item array: "</script>" cannot close the script.
std::string Quoted(std::string_view text) {
  return "\"" + Escape(text, kEscapeScriptString) + "\"";
}

// Gives the fixed-width suffix of the per-menu script names, so 7 becomes 0007 and the function is
// WChangeVar0007.
std::string Number4(int32_t n) {
  return IntToZeroFilled(n, 4);
}

std::string ColourValue(int32_t colour) {
  return ColorToText(colour);
}

// The value goes out as raw script, so the caller passes a finished expression such as a number.
// Plain text must go through VarText, which quotes and escapes it.
void Var(std::string& out, std::string_view name, std::string_view value) {
  out += "var " + std::string(name) + "=" + std::string(value) + ";\r";
}

// Writes a two-element array for the settings that take a pair of values; both elements are quoted
// and escaped here.
void Var2(std::string& out, std::string_view name, std::string_view a, std::string_view b) {
  out += "var " + std::string(name) + "=[" + Quoted(a) + "," + Quoted(b) + "];\r";
}

void VarText(std::string& out, std::string_view name, std::string_view value) {
  Var(out, name, Quoted(value));
}

// The URL of a link with its parameter: "?ArgScript=" and the parameter encoded for a query.
std::string LinkWithParam(std::string_view link, std::string_view param) {
  // The link itself is kept as it is and only the parameter is encoded. An empty parameter adds
  // nothing, so a plain link stays unchanged.
  std::string url(link);
  if (!param.empty()) url += "?ArgScript=" + Escape(param, kEscapeUrlQuery);
  return url;
}

}  // namespace

std::string MenuFontText(const TTextStyle& style) {
  std::string part;
  // The part deliberately ends in a closing quote in every case, because the code below may insert
  // text just before that last character.
  switch (style.FontStyle) {
    case 1:
      part = "\"normal\", \"fontWeight\": \"bold\"";
      break;
    case 2:
      part = "\"italic\", \"fontWeight\": \"normal\"";
      break;
    case 3:
      part = "\"italic\", \"fontWeight\": \"bold\"";
      break;
    default:
      part = "\"normal\"";
      break;
  }
  // The family name is free text inside a JSON string, so it is escaped before it is joined. The
  // size is converted from points to pixels, and a size of 0 or less counts as not set.
  const std::string family = Escape(style.FontName, kEscapeJsonString);
  const std::string px = style.FontSize > 0 ? " " + IntToStr(PtToPx(style.FontSize)) + "px" : std::string();
  if (style.FontSize > 0 && !family.empty())
    return "{\"font\": " + part + ",\"fontSize\": \"" + px + "\",\"fontFamily\": \" " + family + "\"}";
  // Without both: the size or the family joins the last value.
  std::string tail = px;
  if (!family.empty()) tail += " " + family;
  // Inserting at size - 1 lands inside the last quoted value. With the default style, 13px and no
  // family, "normal" becomes "normal 13px" and the result is {"fontStyle": "normal 13px"}.
  if (!tail.empty()) part.insert(part.size() - 1, tail);
  return "{\"fontStyle\": " + part + "}";
}

// ---------------------------------------------------------------------------------------------------------
// The items folder and the items

std::string TNodWebActMenuFolderItem::GetLabel() const {
  // The folder shows its owner's label instead of one of its own, and is empty while it has no
  // parent.
  return Parent() != nullptr ? CutText(Parent()->GetLabel(), kMenuTitleMax) : std::string();
}

void TNodWebActMenuItem::HandleStage(uint8_t stage) {
  TNodVarBoolean::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // The loop relies on the item ids running without gaps from kMenuItemKind to kMenuItemWidth. An
  // id added inside the range becomes a string property unless it is given a class here, and it
  // also needs a name in GetChildName.
  for (int32_t id = kMenuItemKind; id <= kMenuItemWidth; ++id) {
    const TNodClass& cls = id == kMenuItemKind       ? ClassTNodPropVirtualSmall
                           : id == kMenuItemEnabled  ? ClassTNodPropVirtualBoolean
                           : id == kMenuItemSelected ? ClassTNodAliasBoolean
                           : id == kMenuItemPath     ? ClassTNodAlias
                                                     : ClassTNodPropVirtualString;
    TNod* child = DeclareProperty(id, cls, kNodDeclared, 0);
    // These two children are aliases that IsSelected and PathTarget read later, so their nodes are
    // kept instead of being looked up by id at each call.
    if (id == kMenuItemSelected) selected_ = child;
    if (id == kMenuItemPath) path_ = child;
  }
  // A new item starts visible and takes its node name as title, so it can appear in the menu
  // before anything is configured.
  value_ = true;
  Title = CutText(GetName(), kMenuTitleMax);
}

std::string TNodWebActMenuItem::GetChildName(int32_t id) const {
  // The order must follow the item ids, since the name is picked by id - kMenuItemKind: id 9 reads
  // names[8], "Selected".
  static const char* const names[] = {"Kind", "Enabled",   "Title",    "Link", "Param",  "Frame",
                                      "Icon", "IconFalse", "Selected", "Path", "Height", "Width"};
  if (id >= kMenuItemKind && id <= kMenuItemWidth) return names[id - kMenuItemKind];
  return TNodVarBoolean::GetChildName(id);
}

namespace {

struct TItemText {
  std::string* Field;
  size_t Max;
};

// Pairs each text property with its field and length limit, so that reading and writing share one
// table. A null Field means the id is not a text of the item, and the callers pass it on to the
// base class.
TItemText ItemText(TNodWebActMenuItem& item, int32_t id) {
  switch (id) {
    case kMenuItemTitle:
      return {&item.Title, kMenuTitleMax};
    case kMenuItemLink:
      return {&item.Link, kMenuLinkMax};
    case kMenuItemParam:
      return {&item.Param, kActUrlMax};
    case kMenuItemFrame:
      return {&item.Frame, kActFrameNameMax};
    case kMenuItemIcon:
      return {&item.Icon, kMenuLinkMax};
    case kMenuItemIconFalse:
      return {&item.IconFalse, kMenuLinkMax};
    case kMenuItemHeight:
      return {&item.Height, kMenuLinkMax};
    case kMenuItemWidth:
      return {&item.Width, kMenuLinkMax};
    default:
      return {nullptr, 0};
  }
}

}  // namespace

bool TNodWebActMenuItem::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kMenuItemKind) {
    ValueFromSmall(value, static_cast<int8_t>(Kind));
    return true;
  }
  if (id == kMenuItemEnabled) {
    ValueFromBool(value, Enabled);
    return true;
  }
  const TItemText text = ItemText(*this, id);
  if (text.Field == nullptr) return TNodVarBoolean::GetChildValue(id, value);
  ValueFromStr(value, *text.Field);
  return true;
}

bool TNodWebActMenuItem::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kMenuItemKind) {
    // Values outside the three kinds are pulled to the nearest one: 7 is stored as 2 and -1 as 0.
    // A change is reported only when the stored kind differs, yet the call succeeds either way.
    const auto v = static_cast<uint8_t>(std::clamp(ValueAsLong(value), 0, 2));
    if (v != Kind) {
      Kind = v;
      ChildChanged(id);
    }
    return true;
  }
  if (id == kMenuItemEnabled) return StoreActorBool(*this, id, value, Enabled);
  const TItemText text = ItemText(*this, id);
  if (text.Field == nullptr) return TNodVarBoolean::SetChildValue(id, value);
  return StoreActorText(*this, id, value, *text.Field, text.Max);
}

std::string TNodWebActMenuItem::GetLabel() const {
  // The label is built recursively through the parent items, for example "File -> Open". Each
  // level cuts its own result, so in a deep or long chain the end of the path, including this
  // item's title, can be lost.
  if (auto* parent = dynamic_cast<const TNodWebActMenuItem*>(Parent()))
    return CutText(parent->GetLabel() + " -> " + Title, kMenuTitleMax);
  return Title;
}

TNod* TNodWebActMenuItem::GetLinkedNode() const {
  // Only an item that does not sit directly below another item links to its Title child; a submenu
  // item links to nothing.
  return dynamic_cast<const TNodWebActMenuItem*>(Parent()) != nullptr ? nullptr : ChildById(kMenuItemTitle);
}

bool TNodWebActMenuItem::Shown() const {
  if (!Visible()) return false;
  // The walk goes past the menu actor up to the root, so a false Boolean anywhere above hides the
  // item and its whole submenu. An ancestor whose value cannot be read does not hide it.
  for (const TNod* n = Parent(); n != nullptr; n = n->Parent()) {
    if (auto* b = dynamic_cast<const TNodVarBoolean*>(n)) {
      TZODValue v;
      if (const_cast<TNodVarBoolean*>(b)->GetValue(v) && !ValueAsBool(v)) return false;
    }
  }
  return true;
}

bool TNodWebActMenuItem::IsSelected() const {
  // The alias exists only after the create stage; before that the item counts as not selected.
  return selected_ != nullptr && GetAsBoolean(*selected_);
}

TNod* TNodWebActMenuItem::PathTarget() const {
  auto* alias = dynamic_cast<TNodAlias*>(path_);
  return alias != nullptr ? alias->GetTarget() : nullptr;
}

int32_t TNodWebActMenuItem::Depth() const {
  int32_t depth = 0;
  // The item itself is counted, and so is the items folder. An item directly in the folder has
  // depth 2, and one below that item has depth 3.
  for (const TNod* n = this; n != nullptr && dynamic_cast<const TNodWebActMenu*>(n) == nullptr;
       n = n->Parent())
    ++depth;
  return depth;
}

// ---------------------------------------------------------------------------------------------------------
// The menu actor

void TNodWebActMenu::HandleStage(uint8_t stage) {
  TNodWebActeur::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  style_actif_ = DeclareProperty(kActMenuStyleActif, ClassTNodAlias, kNodDeclared, 0);
  DeclareProperty(kActMenuHorizontal, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kActMenuFloatable, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kActMenuPopUp, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kActMenuFrame, ClassTNodPropVirtualString, kNodDeclared, 0);
  // The folder is kept because PreparePage opens it for editing and ItemsFolder hands it out.
  // Items() does not use it and walks all children of the actor instead.
  items_ = DeclareNamedChild(kActMenuItems, ClassTNodWebActMenuFolderItem, kNodDeclared, "Item");
  Width = Height = 100;
}

std::string TNodWebActMenu::GetChildName(int32_t id) const {
  switch (id) {
    case kActMenuStyleActif:
      return "StyleActif";
    case kActMenuHorizontal:
      return "Horizontal";
    case kActMenuFloatable:
      return "Floatable";
    case kActMenuPopUp:
      return "PopUp";
    case kActMenuFrame:
      return "Frame";
    case kActMenuItems:
      return "Item";
    default:
      return TNodWebActeur::GetChildName(id);
  }
}

bool TNodWebActMenu::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kActMenuHorizontal:
    case kActMenuFloatable:
    case kActMenuPopUp:
      // The three flags share one branch, so the last arm of this choice stands for kActMenuPopUp.
      // A further id added to the cases above needs its own arm.
      ValueFromBool(value, id == kActMenuHorizontal  ? Horizontal
                           : id == kActMenuFloatable ? Floatable
                                                     : PopUp);
      return true;
    case kActMenuFrame:
      ValueFromStr(value, Frame);
      return true;
    default:
      return TNodWebActeur::GetChildValue(id, value);
  }
}

bool TNodWebActMenu::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kActMenuHorizontal:
      return StoreActorBool(*this, id, value, Horizontal);
    case kActMenuFloatable:
      return StoreActorBool(*this, id, value, Floatable);
    case kActMenuPopUp:
      return StoreActorBool(*this, id, value, PopUp);
    case kActMenuFrame:
      return StoreActorText(*this, id, value, Frame, kActFrameNameMax);
    default:
      return TNodWebActeur::SetChildValue(id, value);
  }
}

// The position in this list, hidden items included, is the index from which ItemEntry builds a
// role and to which GetParam maps it back. Changing the walk order would make clicks reach the
// wrong item.
std::vector<TNodWebActMenuItem*> TNodWebActMenu::Items() const {
  std::vector<TNodWebActMenuItem*> out;
  // Pre-order walk of the subtree.
  const TNod* node = FirstChild();
  while (node != nullptr) {
    if (auto* item = dynamic_cast<TNodWebActMenuItem*>(const_cast<TNod*>(node))) out.push_back(item);
    if (node->FirstChild() != nullptr) {
      node = node->FirstChild();
      continue;
    }
    while (node != nullptr && node != this && node->NextSibling() == nullptr) node = node->Parent();
    // The climb above stops at the actor, so siblings of the menu are not entered. Reaching the
    // actor means the last branch is done.
    if (node == nullptr || node == this) break;
    node = node->NextSibling();
  }
  return out;
}

// Hidden items give no digit, which keeps the digits in step with the entries written into
// menuItems. With three shown items and the second a selected hyperlink the result is "010"; a
// selected variable item still gives 0.
std::string TNodWebActMenu::DominantDigits() const {
  std::string digits;
  for (TNodWebActMenuItem* item : Items())
    if (item->Shown()) digits += item->IsSelected() && item->Kind == kMenuItemHyperLink ? '1' : '0';
  return digits;
}

void TNodWebActMenu::PreparePage() {
  TNodWebActeur::PreparePage();
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  WriteStyleSelectRow(kTextActDominantStyle, style_actif_);
  p->WriteChildRow(GetText(kTextActHorizontalRow), kActMenuHorizontal);
  WriteTargetSelectRow(kTextActDefaultFrame, this, kActMenuFrame);
  if (items_ == nullptr) return;
  p->Write("<tr><td colspan=2>");
  // The count in the button covers all items below the actor, including those currently hidden
  // from the menu.
  p->WritePopupButton(
      items_, 0, "", "WFrame_" + ScriptIdentifier(GetName()),
      GetText(kTextActItemsStructure) + " (" + IntToStr(static_cast<int32_t>(Items().size())) + ")", 550, 800,
      130);
  p->Write("</td></tr>");
}

// Collects the declarations in one string and writes them in a single call. They are global script
// variables and must stand in the page before apy_init() runs, which WriteContent calls last.
void TNodWebActMenu::WriteVariables(THTMLBuffer& p, const TTextStyle& style) {
  std::string v;
  Var(v, "isHorizontal", Horizontal ? "1" : "0");
  Var(v, "pressedItem", "-2");
  VarText(v, "blankImage", LibFileUrl(kPicTransparentSpacer));
  // Single quotes are used because the font text is itself JSON full of double quotes.
  Var(v, "fontStyle", "'" + Escape(MenuFontText(style), kEscapeScriptString) + "'");
  Var2(v, "fontColor", ColourValue(style.TextColor),
       ColourValue(style.FrameColor >= 0 ? (style.TextColor ^ 0xFFFFFF) & 0xFFFFFF : style.FrameColor));
  Var2(v, "fontDecoration", "none", "none");
  Var2(v, "itemBackColor", ColourValue(style.BackColor), ColourValue(style.FrameColor));
  Var(v, "itemBorderWidth", "0");
  VarText(v, "itemAlign", style.AlignH == 2 ? "center" : style.AlignH == 3 ? "right" : "left");
  Var2(v, "itemBorderColor", "#000000", "#000000");
  Var2(v, "itemBorderStyle", "solid", "solid");
  Var2(v, "itemBackImage", "", "");
  VarText(v, "menuBackImage", "");
  VarText(v, "menuBackColor", ColourValue(style.BackColor));
  VarText(v, "menuBorderColor", "#000000");
  VarText(v, "menuBorderStyle", "solid");
  Var(v, "menuBorderWidth", "0");
  // The style holds opacity and the script takes its complement, so an opacity of 70 gives a
  // transparency of 30. The clamp keeps out-of-range opacities within 0 to 100.
  Var(v, "transparency", IntToStr(std::clamp(100 - style.Opacity, 0, 100)));
  v += "var transition=24;var transDuration=200;";
  VarText(v, "shadowColor", ColourValue(style.ShadowColor));
  // A negative shadow colour means no shadow, so its length becomes 0.
  Var(v, "shadowLen", style.ShadowColor < 0 ? "0" : "4");
  // A width below 1 is written as an empty string instead of a number.
  Var(v, "menuWidth", Width >= 1 ? IntToStr(Width) : std::string("\"\""));
  VarText(v, "itemCursor", "pointer");
  VarText(v, "itemTarget", Frame);
  VarText(v, "statusString", "text");
  v += "var subMenuAlign = \"left\";\rvar iconTopWidth  = 16;\rvar iconTopHeight = 16;\r";
  Var(v, "iconWidth", "16");
  Var(v, "iconHeight", "16");
  VarText(v, "arrowImageMain", LibFileUrl(kPicMenuArrow));
  VarText(v, "arrowImageSub", LibFileUrl(kPicMenuArrow));
  Var(v, "arrowWidth", "7");
  Var(v, "arrowHeight", "7");
  Var(v, "itemSpacing", "1");
  Var(v, "itemPadding", "3");
  VarText(v, "separatorImage", LibFileUrl(Horizontal ? kPicMenuBarSeparator : kPicMenuListSeparator));
  VarText(v, "separatorWidth", "100%");
  VarText(v, "separatorHeight", "5");
  VarText(v, "separatorAlignment", "center");
  VarText(v, "separatorVImage", LibFileUrl(kPicMenuListSeparator));
  VarText(v, "separatorVWidth", "5");
  VarText(v, "separatorVHeight", "16");
  v +=
      "var moveCursor = \"move\";\rvar movable = 0;\rvar absolutePos = 0;\rvar posX = 20;\rvar posY = 100;\r";
  v += "var floatable=1;\r";
  Var(v, "floatable", Floatable ? "1" : "0");
  Var(v, "floatIterations", "5");
  VarText(v, "pathPrefix", "");
  Var(v, "popupMode", PopUp ? "1" : "0");
  // Tells the script the name of the hidden field that WriteContent creates and WriteRefreshScript
  // fills; all three must build it from the same ElementId.
  VarText(v, "VarDynRef", "VarDyn" + ElementId(kActRoleDiv));
  p.Write(v);
}

std::string TNodWebActMenu::ItemEntry(TNodWebActMenuItem& item, int32_t index, uint8_t mode) {
  // The leading bars give the submenu level: depth 2 yields "|" and depth 3 "||". The clamp limits
  // this to ten bars and keeps the length from going below zero.
  const std::string bars(static_cast<size_t>(std::clamp(item.Depth() - 1, 0, 10)), '|');
  if (item.Kind == kMenuItemSeparator) return "[" + Quoted(bars + "-") + "],";
  if (item.Kind == kMenuItemVariable) {
    TNod* target = item.PathTarget();
    // Without a resolved variable the entry is a bare title with no link, so a click posts
    // nothing.
    if (target == nullptr) return "[" + Quoted(bars + item.Title) + "],";
    const bool on = GetAsBoolean(*target);
    // The link carries the opposite of the current value: a variable that is true now posts
    // 'False'. The path is escaped as a script argument first, and the whole link is then quoted
    // again for the item array.
    const std::string link = "javascript:WChangeVar" + Number4(Number) + "('" +
                             ScriptArgument(target->GetPath()) + "','" + (on ? "False" : "True") + "')";
    // The picture shows the current state. Only the true state falls back to the default icon; the
    // false state uses IconFalse as it is.
    std::string icon = on ? (item.Icon.empty() ? LibFileUrl(kPicMenuItemIcon) : MakePageUrl(item.Icon))
                          : MakePageUrl(item.IconFalse);
    return "[" + Quoted(bars + item.Title) + "," + Quoted(link) + "," + Quoted(icon) + "," + Quoted(icon) +
           "," + Quoted("") + "," + Quoted("_self") + "],";
  }
  std::string link;
  TNod* view = ViewNode();
  // Outside view mode the link stays empty, so the menu is drawn but its hyperlinks lead nowhere.
  if (mode == kActModeView && view != nullptr) {
    link =
        NodePageUrl(view, kSynPageActivate) + "?ITEM=" + Escape(ElementId(index + 4), kEscapeUrlQuery) + "&";
    if (!item.Param.empty()) link += "ArgScript=" + Escape(item.Param, kEscapeUrlQuery);
  }
  const std::string icon = MakePageUrl(item.Icon);
  const std::string second = item.IconFalse.empty() ? icon : MakePageUrl(item.IconFalse);
  std::string entry = "[" + Quoted(bars + item.Title) + "," + Quoted(link) + "," + Quoted(icon) + "," +
                      Quoted(second) + "," + Quoted("") + "," + Quoted("_self");
  // A selected item gets a seventh element, "0", which is the index of the single entry
  // WriteContent puts into itemStyles.
  if (item.IsSelected()) entry += "," + Quoted("0");
  return entry + "],";
}

void TNodWebActMenu::WriteContent(uint8_t mode, const TTextStyle& style) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr || mode == kActModeLayout) return;
  THTMLBuffer& p = *page;
  const std::string nnnn = Number4(Number);
  const std::string script_link = LibFileUrlOfKind(kFileSynopticMenu, 6);
  // The head is searched first so that several menus on one page load the script file once.
  if (std::string_view(p.Head.View()).find(script_link) == std::string_view::npos)
    p.AddScriptLink(kFileSynopticMenu);
  // The function is written in two pieces and the second one closes it, so both calls must stay
  // together in this order. The menu number in its name keeps the functions of several menus
  // apart.
  p.AddGlobalScript("\rfunction WChangeVar" + nnnn + "(ThePath,TheVal){\rdocument.getElementById('CTMN" +
                    nnnn + "').value=TheVal;");
  // The CTMN field has no name until a click, so the browser leaves it out of other submits. The
  // function names it after the variable's path, and the form then posts path and new value as one
  // field.
  p.AddGlobalScript("\rdocument.getElementById('CTMN" + nnnn + "').name=ThePath;\rdocument.WFORM.submit();}");
  p.Write("<input type=\"hidden\" name=\"VarDyn" + ElementId(kActRoleDiv) + "\" value=\"\">");
  p.Write("<script type=\"text/javascript\">\r");
  WriteVariables(p, style);
  p.Write("var itemStyles = [\r");
  TTextStyle active;
  auto* alias = dynamic_cast<TNodAlias*>(style_actif_);
  TNod* style_node = alias != nullptr ? alias->GetTarget() : nullptr;
  // A resolved target counts only when it is a web style; otherwise the else branch supplies the
  // dominant look.
  if (style_node != nullptr && dynamic_cast<TNodWebStyle*>(style_node) != nullptr) {
    active = MergeWebStyle(style_node, TTextStyle());
    std::string entry = "['" + Escape("fontStyle=" + MenuFontText(active), kEscapeScriptString) + "'";
    // The second colour is the inverse of the first: 0x000080 is paired with 0xFFFF7F.
    if (active.TextColor > 0)
      entry += "," + Quoted("fontColor=" + ColorToText(active.TextColor) + "," +
                            ColorToText((active.TextColor ^ 0xFFFFFF) & 0xFFFFFF));
    if (active.BackColor > 0)
      entry += "," + Quoted("itemBackColor=" + ColorToText(active.BackColor) +
                            (active.FrameColor > 0 ? "," + ColorToText(active.FrameColor) : std::string()));
    p.Write(entry + "]");
  } else {
    // Without an active style the selected item stands out by size alone: the menu's own font,
    // four points larger, so 10 becomes 14. The copy keeps the caller's style unchanged.
    TTextStyle larger = style;
    larger.FontSize = static_cast<int16_t>(larger.FontSize + 4);
    p.Write("['" + Escape("fontStyle=" + MenuFontText(larger), kEscapeScriptString) + "']");
  }
  p.Write("];\rvar menuItems=[");
  const std::vector<TNodWebActMenuItem*> items = Items();
  // The index passed on is the place among all items, not among the shown ones, since GetParam
  // counts the same way. With the first item hidden, the second still gets role 5.
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i]->Shown()) p.Write("\r" + ItemEntry(*items[i], static_cast<int32_t>(i), mode));
  p.Write("\r];\rapy_init();\r</script>\r<input type=\"hidden\" id=CTMN" + nnnn + ">");
}

void TNodWebActMenu::WriteRefreshScript(const TTextStyle&) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  // The lines run in a page loaded inside a frame, so they look for the field in the parent
  // document. Only the digits are refreshed; the item array itself is not written again.
  p->AddLoadScriptLine("MyD=parent.document.getElementByIdOrName(\"VarDyn" + ElementId(kActRoleDiv) + "\");");
  p->AddLoadScriptLine("if(MyD) MyD.value=\"" + DominantDigits() + "\";");
}

void TNodWebActMenu::GetParam(int32_t role, std::string& text) {
  // Clearing first means that every early return below answers with an empty text, so a disabled,
  // missing or linkless item does not navigate.
  text.clear();
  // Roles below 4 name no entry.
  if (!Enabled || role < 4) return;
  const std::vector<TNodWebActMenuItem*> items = Items();
  // Undoes the + 4 of ItemEntry: role 6 reads items[2]. The check on role above keeps this
  // subtraction from wrapping around.
  size_t at = static_cast<size_t>(role - 4);
  while (at < items.size() && !items[at]->Shown()) ++at;
  if (at >= items.size()) return;
  TNodWebActMenuItem& item = *items[at];
  if (!item.Enabled || item.Kind != kMenuItemHyperLink) return;
  const std::string link = Trim(item.Link);
  if (link.empty()) return;
  // The parameter is encoded for the query first and the finished URL is then escaped for the
  // single-quoted script strings below; the order matters because each step protects a different
  // layer.
  const std::string url = ScriptArgument(MakePageUrl(LinkWithParam(link, item.Param)));
  // The menu's Frame applies only when the item's own is empty. As a new item starts with
  // "_parent", the item's Frame must be cleared for the menu's to take effect.
  const std::string target = item.Frame.empty() ? Frame : item.Frame;
  if (target == "_blank") {
    // The window name comes from the item's name, so a second click on the same item reuses its
    // window instead of opening another.
    text = "window.open('" + url + "','" + ScriptArgument(ScriptIdentifier(item.GetName())) +
           "','height=" + ScriptArgument(item.Height) + ",width=" + ScriptArgument(item.Width) +
           ",toolbar=true,resizable=yes');";
  } else if (target == "_top") {
    text = "top.location.href='" + url + "';";
  } else if (target == "_parent") {
    text = "parent.location.href='" + url + "';";
  } else if (target.empty() || target == "_self") {
    text = "document.location.href='" + url + "';";
  } else if (IsScriptIdentifierPath(target)) {
    // The frame name is written as bare script here, which is why it must first pass as an
    // identifier path. The script tries it as a member of the document and otherwise searches the
    // frame by name.
    text = "var MyLink='" + url + "';if (document." + target + ") {" + target +
           ".document.location.href=MyLink;}else {ZEL.H.setUrl(WFrameSearch('" + target + "'),MyLink);}";
  } else {
    // Names that cannot stand as script identifiers go through FrameExpression, which supplies the
    // expression for the frame.
    text = "ZEL.H.setUrl(" + FrameExpression(target) + ",'" + url + "');";
  }
}
