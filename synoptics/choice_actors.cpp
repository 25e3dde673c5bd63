/*
 * Draws three actors on a synoptic page: a graph, a drop-down list of fixed items and a list of
 * sites filtered by group. Each declares its child properties at the create stage, maps child ids
 * to fields in GetChildValue and SetChildValue, writes its property rows in PreparePage and its
 * HTML in WriteContent. Output goes to CurrentPageBuffer, and the page-writing methods do nothing
 * when there is none. The graph picks between an embedded control and an iframe by GraphMode. The
 * two lists take a posted choice through SetParam, which goes on to SetChildValue; the drop-down
 * keeps it in Value, while the site list also keeps it in a session variable and draws from there.
 */
#include "synoptics/choice_actors.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/attrib_set.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/points/ie_site.h"
#include "resources/registry.h"
#include "services/graphs/graph_folder.h"
#include "synoptics/frame_actors.h"
#include "synoptics/more_actor_texts.h"
#include "synoptics/synoptic_page.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/attributes/attribute_pages.h"
#include "tree/attributes/attributes.h"

ORVO_NOD_CLASS_DEFINE(TNodWebActGrph, TNodWebActeur,
                      NodInfo(kKindBoolean, 537, kNodDefaultIcon, kTextActGrapher));
ORVO_NOD_CLASS_DEFINE(TNodWebActDropDownList, TNodWebActeur,
                      NodInfo(kKindBoolean, 688, kNodDefaultIcon, kTextActDropDown));
ORVO_NOD_CLASS_DEFINE(TNodWebActSiteList, TNodWebActeur,
                      NodInfo(kKindBoolean, 679, kNodDefaultIcon, kTextActSiteList));

namespace {

// Jurl is one comma-separated text, and the child ids kActGraphJurl1 to kActGraphJurl5 address its
// fields 1 to 5.
constexpr int kJurlFields = 5;

// A value of the control's "|"-separated parameter string: without "|".
std::string ParamValue(std::string_view text) {
  // A bar left in the value would start a new parameter: "A|GROPL" has to arrive as "AGROPL", not
  // as a value followed by a switch.
  std::string out(text);
  out.erase(std::remove(out.begin(), out.end(), '|'), out.end());
  return out;
}

// Value and text are escaped here, but style goes into the attribute as it stands, so callers must
// pass finished CSS without double quotes.
void WriteOption(THTMLBuffer& p, std::string_view value, std::string_view text, bool selected,
                 std::string_view style) {
  p.Write("<option value=\"");
  EscapeOnto(p, value, kEscapeHtmlAttribute);
  p.Write("\"");
  if (!style.empty()) p.Write(" style=\"" + std::string(style) + "\"");
  if (selected) p.Write(" selected");
  p.Write(">");
  p.WriteEscaped(text);
  p.Write("</option>");
}

// The message box shown where no graph can be drawn (as HTML).
std::string NoGraphBox() {
  // The markup uses single-quoted attributes and is complete HTML: WriteContent writes it
  // directly, while WriteControl must escape it once more to place it in a script string.
  std::string box =
      "<div style='position absolute; margin: 0px auto; width: 350px; color: #a94442; background-color: "
      "#f2dede; "
      "border:1px solid #ebccd1; padding: 50px; border-raduis: 3px;font-weight: bold;'>";
  box += Escape(GetText(kTextGraphNoActiveX) + ". " + GetText(kTextGraphAskAdministrator), kEscapeHtmlCell);
  box += "</div>";
  return box;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Shared helpers

std::vector<TChoiceItem> ParseChoiceItems(std::string_view list) {
  // Order and duplicates are kept. For example " a = One =x|b" gives the pair "a", "One" and then
  // "b", "b", since an item without "=" serves as both value and caption. An empty list gives no
  // items, but a trailing bar, as in "a|", adds an item with two empty texts.
  std::vector<TChoiceItem> items;
  if (list.empty()) return items;
  size_t start = 0;
  for (;;) {
    const size_t bar = list.find('|', start);
    const std::string_view item = list.substr(start, bar == std::string_view::npos ? bar : bar - start);
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      items.push_back({Trim(item), Trim(item)});
    } else {
      // Fields 1 and 2 of "=": a second "=" ends the value.
      const std::string_view rest = item.substr(eq + 1);
      items.push_back({Trim(item.substr(0, eq)), Trim(rest.substr(0, rest.find('=')))});
    }
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return items;
}

// Fields count from 1, and a field past the end reads as empty: in "a,,c" field 2 is empty, field
// 3 is "c" and field 4 is empty too. An n below 1 reads the first field, because the loop does not
// run.
std::string JurlField(std::string_view jurl, int n) {
  for (int i = 1; i < n; ++i) {
    const size_t comma = jurl.find(',');
    if (comma == std::string_view::npos) return std::string();
    jurl.remove_prefix(comma + 1);
  }
  return std::string(jurl.substr(0, jurl.find(',')));
}

// Splits the text, replaces field n and joins it again; an n out of range changes no field.
// Setting field 4 of "a,b" to "x,y" gives "a,b,,xy,".
std::string SetJurlField(std::string_view jurl, int n, std::string_view value) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t comma = jurl.find(',', start);
    fields.emplace_back(jurl.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Padding gives every field number from 1 to 5 a slot to write to. Fields beyond the fifth are
  // kept. The result is therefore never empty: clearing all five leaves ",,,,".
  if (fields.size() < kJurlFields) fields.resize(kJurlFields);
  std::string v(value);
  // A comma inside the value would shift all later fields by one, so commas are dropped before
  // joining.
  v.erase(std::remove(v.begin(), v.end(), ','), v.end());
  if (n >= 1 && n <= static_cast<int>(fields.size())) fields[static_cast<size_t>(n - 1)] = v;
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) out += (i == 0 ? "" : ",") + fields[i];
  return out;
}

std::string AutoSubmitAttribute(const TNodWebActeur& actor) {
  // The handler sends the page form to the live page with the changed element's id as ITEM, so the
  // select that carries it must have an id. Escaping follows the reverse of the browser's
  // decoding: first the address for the script string, then the whole script for the HTML
  // attribute.
  const std::string live = NodePageUrl(actor.ViewNode(), kSynPageLive);
  return " onChange=\"" +
         Escape(
             "document.WFORM.action='" + ScriptArgument(live) + "?ITEM='+this.id; document.WFORM.submit();",
             kEscapeHtmlAttribute) +
         "\"";
}

// ---------------------------------------------------------------------------------------------------------
// The graph actor

void TNodWebActGrph::HandleStage(uint8_t stage) {
  TNodWebActeur::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // The loop needs the graph ids to be contiguous from kActGraphKind to kActGraphGrff. The class
  // picked for an id must agree with the value type GetChildValue returns for it: boolean for five
  // ids, small for kActGraphGrff, string for the rest.
  for (int32_t id = kActGraphKind; id <= kActGraphGrff; ++id) {
    const bool boolean = id == kActGraphKind || id == kActGraphOgrph || id == kActGraphGropl ||
                         id == kActGraphGrhl || id == kActGraphGrhn;
    const TNodClass& cls = boolean               ? ClassTNodPropVirtualBoolean
                           : id == kActGraphGrff ? ClassTNodPropVirtualSmall
                                                 : ClassTNodPropVirtualString;
    DeclareProperty(id, cls, kNodDeclared, 0);
  }
  // Set after the base class has handled the create stage, so that these sizes replace whatever it
  // put there.
  Width = 600;
  Height = 400;
}

std::string TNodWebActGrph::GetChildName(int32_t id) const {
  // Indexed by distance from kActGraphKind, so the names must stay in the order of the ids; a new
  // id inside the range needs its name at the same position.
  static const char* const names[] = {"Kind",  "GRPP",  "GRPPS", "OGRPH", "GROPL", "MOTRA", "JURL1",
                                      "JURL2", "JURL3", "JURL4", "JURL5", "GRHL",  "GRHN",  "GRFF"};
  if (id >= kActGraphKind && id <= kActGraphGrff) return names[id - kActGraphKind];
  return TNodWebActeur::GetChildName(id);
}

bool TNodWebActGrph::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kActGraphKind:
    case kActGraphOgrph:
    case kActGraphGropl:
    case kActGraphGrhl:
    case kActGraphGrhn: {
      const bool v = id == kActGraphKind    ? Kind
                     : id == kActGraphOgrph ? Ogrph
                     : id == kActGraphGropl ? Gropl
                     : id == kActGraphGrhl  ? Grhl
                                            : Grhn;
      ValueFromBool(value, v);
      return true;
    }
    case kActGraphGrpp:
    case kActGraphGrpps:
    case kActGraphMotra:
      ValueFromStr(value, id == kActGraphGrpp ? Grpp : id == kActGraphGrpps ? Grpps : Motra);
      return true;
    case kActGraphGrff:
      ValueFromSmall(value, static_cast<int8_t>(Grff));
      return true;
    default:
      if (id >= kActGraphJurl1 && id <= kActGraphJurl5) {
        // Turns the id into a one-based field number: kActGraphJurl1 reads field 1, kActGraphJurl5
        // field 5.
        ValueFromStr(value, JurlField(Jurl, id - kActGraphJurl1 + 1));
        return true;
      }
      return TNodWebActeur::GetChildValue(id, value);
  }
}

bool TNodWebActGrph::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kActGraphKind:
      return StoreActorBool(*this, id, value, Kind);
    case kActGraphOgrph:
      return StoreActorBool(*this, id, value, Ogrph);
    case kActGraphGropl:
      return StoreActorBool(*this, id, value, Gropl);
    case kActGraphGrhl:
      return StoreActorBool(*this, id, value, Grhl);
    case kActGraphGrhn:
      return StoreActorBool(*this, id, value, Grhn);
    case kActGraphGrpp:
      return StoreActorText(*this, id, value, Grpp, 63);
    case kActGraphGrpps:
      return StoreActorText(*this, id, value, Grpps, 63);
    case kActGraphMotra:
      return StoreActorText(*this, id, value, Motra, 127);
    case kActGraphGrff: {
      // Out-of-range input is pulled to the nearest end rather than refused: 7 is stored as 2 and
      // -1 as 0. These are the same three values the select in PreparePage offers.
      const auto v = static_cast<uint8_t>(std::clamp(ValueAsLong(value), 0, 2));
      if (v != Grff) {
        Grff = v;
        ChildChanged(id);
      }
      return true;
    }
    default:
      if (id >= kActGraphJurl1 && id <= kActGraphJurl5) {
        // One field cannot be stored alone: the whole Jurl is rebuilt around the new value and
        // stored. The limit kActUrlMax is thus given for the joined text of all fields, not for
        // each one.
        TZODValue jurl;
        ValueFromStr(jurl, SetJurlField(Jurl, id - kActGraphJurl1 + 1, ValueAsStr(value)));
        return StoreActorText(*this, id, jurl, Jurl, kActUrlMax);
      }
      return TNodWebActeur::SetChildValue(id, value);
  }
}

void TNodWebActGrph::PreparePage() {
  TNodWebActeur::PreparePage();
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  // The rows follow what the chosen output can use. A single trace (Kind) needs only its address,
  // other graphs need the preparation fields, and the legend, navigation and follow rows matter to
  // GrapherUrl alone.
  const uint8_t mode = GraphMode();
  p->WriteChildRow(GetText(kTextActMonoTrace), kActGraphKind);
  if (mode != kGraphModeGrapher) p->WriteChildRow(GetText(kTextActEditButtons), kActGraphOgrph);
  if (Kind) {
    p->WriteChildTextInputRow(GetText(kTextActTraceAddress), kActGraphMotra, 50);
  } else {
    if (mode == kGraphModeBrowserControl) p->WriteChildRow(GetText(kTextActPrepList), kActGraphGropl);
    if (mode != kGraphModeGrapher) p->WriteChildTextInputRow(GetText(kTextActBasePrep), kActGraphGrpp, 50);
    p->WriteChildTextInputRow(GetText(kTextActPrepFilter), kActGraphGrpps, 50);
    if (mode == kGraphModeBrowserControl)
      for (int i = 1; i <= kJurlFields; ++i)
        p->WriteChildTextInputRow(GetText(kTextActJoker) + IntToStr(i), kActGraphJurl1 + i - 1, 50);
  }
  if (mode != kGraphModeGrapher) return;
  p->WriteChildRow(GetText(kTextActHideLegend), kActGraphGrhl);
  p->WriteChildRow(GetText(kTextActHideNav), kActGraphGrhn);
  TNod* grff = ChildById(kActGraphGrff);
  if (grff == nullptr) return;
  p->BeginLabelRow(GetText(kTextActForceFollow));
  p->Write("<select name=\"");
  EscapeOnto(*p, grff->GetPath(), kEscapeHtmlAttribute);
  p->Write("\">");
  // The three captions must be consecutive texts starting at kTextActFollowKeep, in the order of
  // the Grff values 0, 1 and 2.
  for (int i = 0; i < 3; ++i) WriteOption(*p, IntToStr(i), GetText(kTextActFollowKeep + i), i == Grff, "");
  p->Write("</select>");
  p->EndLabelRow();
}

// Builds the "|"-separated parameter string for the control. OGRPH and GROPL are written when
// their flags are off, and GROPL always accompanies a single trace. With level 3, Kind and Ogrph
// off, Gropl on, Grpp "A|B" and the other texts empty, the result is "GRPH=7|NOP=|OGRPH|GRPP=AB".
std::string TNodWebActGrph::ControlParams(int level) const {
  std::string params = std::string("GRPH=") + (level >= 3 ? "7" : "1") + "|NOP=";
  if (!Ogrph) params += "|OGRPH";
  if (Kind) {
    params += "|MOTRA=" + ParamValue(Motra) + "|GROPL";
  } else {
    if (!Gropl) params += "|GROPL";
    if (!Grpp.empty()) params += "|GRPP=" + ParamValue(Grpp);
    if (!Grpps.empty()) params += "|GRPPS=" + ParamValue(Grpps);
    if (!Jurl.empty()) params += "|JURL=" + ParamValue(Jurl);
  }
  return params;
}

std::string TNodWebActGrph::GrapherUrl() const {
  // An empty result means that no grapher is installed; WriteContent tests for it and shows the
  // message box instead of an iframe.
  if (!BuildGrapherUrlHook) return std::string();
  const std::string trace = Kind ? Motra : std::string();
  std::string url = BuildGrapherUrlHook(trace, true);
  // Each addition starts with "&", so the address from the hook must already contain its "?". With
  // Kind on, Motra "M1", Grhl on, Grhn off and Grff 2, the part after the api value is
  // "&dataID=TRA_M1&hl&ff=2&ro".
  url += "&api=" + Escape(ElementId(kActRoleDiv), kEscapeUrlQuery);
  url += "&dataID=TRA_" + Escape(trace, kEscapeUrlQuery);
  if (!Kind) url += "&pf=" + Escape(Grpps, kEscapeUrlQuery);
  if (Grhl) url += "&hl";
  if (Grhn) url += "&hn";
  url += "&ff=" + IntToStr(Grff) + "&ro";
  return url;
}

void TNodWebActGrph::WriteControl(THTMLBuffer& p, int kind, const TTextStyle& style) {
  // The check runs in the browser, since only there is it known whether the control can load. It
  // relies on the page having defined isActiveXSupported.
  p.Write(
      "<script type=\"text/javascript\">\rif(!window.isActiveXSupported()){ "
      "window.document.body.insertAdjacentHTML(\"beforeend\", \"");
  // The box stands inside a double-quoted script literal, so its quotes and line ends must be
  // escaped for the script on top of its own HTML escaping.
  p.Write(Escape(NoGraphBox(), kEscapeScriptString));
  p.Write("\");\r}\r</script>\r");
  // The OBJECT tag must still be open after this call: the next write adds the style attribute and
  // the closing ">", then come the parameters and the end tag. Nothing else may be written between
  // these steps.
  WriteGraphObject(p, kind, -100, -100, true, "ID=\"" + Escape(GetLabel(), kEscapeHtmlAttribute) + "\"",
                   false);
  p.Write(TextStyleAttribute(style, false) + ">");
  p.Write("<param name=language value=\"" + IntToStr(p.RequestLanguage) + "\">");
  p.Write("<param name=HostAdd value=\"");
  EscapeOnto(p, GraphObjectHost(p, kind), kEscapeHtmlAttribute);
  p.Write("\"><param name=AcxParams value=\"");
  EscapeOnto(p, ControlParams(p.UserLevel), kEscapeHtmlAttribute);
  p.Write("\"></OBJECT>");
}

void TNodWebActGrph::WriteContent(uint8_t, const TTextStyle& style) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  const uint8_t mode = GraphMode();
  if (mode == kGraphModeBrowserControl || mode == kGraphModeDesktopTool) {
    // The object kind is 1 for the browser control and 3 for the desktop tool; any other mode
    // falls through to the iframe.
    WriteControl(p, mode == kGraphModeBrowserControl ? 1 : 3, style);
    return;
  }
  const std::string url = GrapherUrl();
  if (url.empty()) {
    p.Write(NoGraphBox());
    return;
  }
  p.Write("<iframe" + ElementIdAttribute(kActRoleMain) +
          " frameborder=\"0\" style=\"width:100%;height:100%;\" src=\"");
  EscapeOnto(p, url, kEscapeHtmlAttribute);
  p.Write("\"></iframe>");
}

// ---------------------------------------------------------------------------------------------------------
// The drop-down list

void TNodWebActDropDownList::HandleStage(uint8_t stage) {
  TNodWebActeur::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareProperty(kActChoiceAutoValid, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  // The items live in this child node and not in a field, so GetChildValue and SetChildValue leave
  // kActDropItemList to the base class. Until the create stage has run, items_ may be null, which
  // ItemList reads as an empty list and SetItemList ignores.
  items_ = DeclareProperty(kActDropItemList, ClassTNodVarBLOB, kNodDeclared, 0);
  DeclareProperty(kActDropValue, ClassTNodPropVirtualString, kNodDeclared, 0);
}

std::string TNodWebActDropDownList::GetChildName(int32_t id) const {
  switch (id) {
    case kActChoiceAutoValid:
      return "AutoValid";
    case kActDropItemList:
      return "ItemList";
    case kActDropValue:
      return "Value";
    default:
      return TNodWebActeur::GetChildName(id);
  }
}

bool TNodWebActDropDownList::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kActChoiceAutoValid) {
    ValueFromBool(value, AutoValid);
    return true;
  }
  if (id == kActDropValue) {
    ValueFromStr(value, Value);
    return true;
  }
  return TNodWebActeur::GetChildValue(id, value);
}

bool TNodWebActDropDownList::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kActChoiceAutoValid) return StoreActorBool(*this, id, value, AutoValid);
  if (id == kActDropValue) return StoreActorText(*this, id, value, Value, kActUrlMax);
  return TNodWebActeur::SetChildValue(id, value);
}

std::string TNodWebActDropDownList::ItemList() const {
  return items_ != nullptr ? GetAsText(*items_) : std::string();
}

void TNodWebActDropDownList::SetItemList(std::string_view text) {
  if (items_ != nullptr) SetAsText(*items_, text);
}

// The role is ignored, as the list has a single value. Going through SetChildValue gives a posted
// choice the same length limit as an edited one.
void TNodWebActDropDownList::SetParam(int32_t, std::string_view text) {
  TZODValue v;
  ValueFromStr(v, text);
  SetChildValue(kActDropValue, v);
}

void TNodWebActDropDownList::PreparePage() {
  TNodWebActeur::PreparePage();
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  p->WriteChildRow(GetText(kTextActAutoValid), kActChoiceAutoValid);
  p->BeginLabelRow(GetText(kTextActItems));
  p->WriteTextArea(50, 5, 0, items_, p->UserLevel >= 2, "");
  p->EndLabelRow();
}

void TNodWebActDropDownList::WriteContent(uint8_t, const TTextStyle& style) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  const std::string label = GetLabel();
  // The same text serves as name and id: the form posts the choice under the name, and the
  // auto-submit script sends the id as ITEM.
  const std::string id = ElementId(kActRoleMain);
  WriteActorLabelOpen(label, this, style);
  p.Write("<select" + CurrentInputStyle(0) + " name=\"" + id + "\" size=\"1\" id=\"" + id + "\"");
  if (AutoValid) p.Write(AutoSubmitAttribute(*this));
  p.Write(" style=\"" + BuildTextStyle(style, true) + "width:" + IntToStr(Width) + "px;\"");
  if (!Enabled) p.Write(" disabled=\"true\" ");
  p.Write(">");
  // ParseChoiceItems trims the item values, so Value is trimmed as well or " a " would never match
  // "a". If no item matches, none is marked and the browser shows the first; if several share the
  // value, all are marked and the browser keeps the last.
  for (const TChoiceItem& item : ParseChoiceItems(ItemList()))
    WriteOption(p, item.Value, item.Caption, item.Value == Trim(Value), "");
  p.Write("</select>");
  WriteActorLabelClose(label, this, style);
}

void TNodWebActDropDownList::WriteRefreshScript(const TTextStyle& style) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  // Writes the whole select again, not just the chosen value, so that a changed item list or
  // Enabled state is carried along. It has to precede the copy script.
  WriteContent(kActModeView, style);
  WriteFrameCopyScript(*p);
}

// ---------------------------------------------------------------------------------------------------------
// The site list

void TNodWebActSiteList::HandleStage(uint8_t stage) {
  TNodWebActeur::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareProperty(kActChoiceAutoValid, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  // Kept as a plain node pointer and cast at each use; when the cast fails, the group row is left
  // out and WriteContent lists only "All".
  group_ = DeclareNamedChild(kActSiteGroup, ClassTNodPropAttribSetGroupe, kNodDeclared, "Group");
  // A new list names no group: it lists only "All" until groups are chosen.
  if (auto* groups = dynamic_cast<TNodPropAttribSet*>(group_)) groups->SetSet(TAttribSet());
  DeclareProperty(kActSiteId, ClassTNodPropVirtualLong, kNodDeclared, 0);
}

std::string TNodWebActSiteList::GetChildName(int32_t id) const {
  switch (id) {
    case kActChoiceAutoValid:
      return "AutoValid";
    case kActSiteGroup:
      return "Group";
    case kActSiteId:
      return "SiteID";
    default:
      return TNodWebActeur::GetChildName(id);
  }
}

bool TNodWebActSiteList::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kActChoiceAutoValid) {
    ValueFromBool(value, AutoValid);
    return true;
  }
  if (id == kActSiteId) {
    ValueFromLong(value, SiteId);
    return true;
  }
  return TNodWebActeur::GetChildValue(id, value);
}

bool TNodWebActSiteList::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kActChoiceAutoValid) return StoreActorBool(*this, id, value, AutoValid);
  if (id != kActSiteId) return TNodWebActeur::SetChildValue(id, value);
  const int32_t v = ValueAsLong(value);
  if (v != SiteId) {
    SiteId = v;
    ChildChanged(id);
  }
  // Written even when SiteId has not changed, because the session may hold a different choice and
  // WriteContent draws from the session. Without a current page only the field is updated.
  if (THTMLBuffer* p = CurrentPageBuffer) p->SetSessionVar(SessionKey(), IntToStr(SiteId));
  return true;
}

void TNodWebActSiteList::SetParam(int32_t, std::string_view text) {
  TZODValue v;
  // The posted text is an option value, so it is either "0" for all sites or a site's serial
  // number.
  ValueFromLong(v, StrToInt(text));
  SetChildValue(kActSiteId, v);
}

void TNodWebActSiteList::PreparePage() {
  TNodWebActeur::PreparePage();
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  p->WriteChildRow(GetText(kTextActAutoValid), kActChoiceAutoValid);
  p->WriteChildRow(GetText(kTextActValue), kActSiteId);
  if (auto* groups = dynamic_cast<TNodPropAttribSet*>(group_))
    WriteAttribSetRow(GroupFolder(), groups, p->WritePermission, this, 0, kTextActGroups);
}

void TNodWebActSiteList::WriteContent(uint8_t, const TTextStyle& style) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  const std::string key = SessionKey();
  // The first display in a session starts at "0", all sites, and records that so the variable
  // exists from then on. SiteId is not consulted here; it reaches the list only through the
  // session variable that SetChildValue writes.
  if (!p.HasSessionVar(key)) p.SetSessionVar(key, "0");
  const std::string chosen = p.GetSessionVarStr(key, "0");
  // A copy, so that dropping the frame color does not alter the caller's style. The resulting CSS
  // is used for the select and for each site's option.
  TTextStyle cell = style;
  cell.FrameColor = -1;
  const std::string cell_css = BuildTextStyle(cell, false);
  const std::string id = ElementId(kActRoleMain);
  p.Write("<select style=\"" + cell_css + "width:" + IntToStr(Width) + "px;\" name=\"" + id + "\" id=\"" +
          id + "\"");
  if (AutoValid) p.Write(AutoSubmitAttribute(*this));
  p.Write(">");
  WriteOption(p, "0", GetText(kTextActAll), chosen == "0", "");
  TNodFolderRessource* registry = ResourceRegistry();
  auto* groups = dynamic_cast<TNodPropAttribSet*>(group_);
  if (registry != nullptr && groups != nullptr) {
    const TAttribSet wanted = groups->GetSet();
    for (TNod* node : registry->RegisteredNodes()) {
      auto* site = dynamic_cast<TNodRessIESite*>(node);
      // One common group is enough for a site to be listed. With groups 2 and 5 wanted, a site in
      // 5 and 9 appears and a site in 9 alone does not.
      if (site == nullptr || !AttribSetIntersects(wanted, site->GetGroupSet())) continue;
      const std::string serial = IntToStr(site->Serial());
      // Compared as text, which works because SetChildValue stores the number through the same
      // IntToStr. If the chosen site is no longer listed, no option is marked and the browser
      // shows "All", while the session variable keeps the old serial number.
      WriteOption(p, serial, site->GetLabel(), chosen == serial, cell_css);
    }
  }
  p.Write("</select>");
}
