/*
 * Keeps one synoptic page, whose properties give its title, size, background, refresh rate and
 * style and whose actor children are drawn on it. WritePage takes a request through a fixed order:
 * actor edits, a click, renumbering, deletion, posted fields, then the writer picked by the page
 * code. The view and edit pages are outer shells that load an inner page, live or editable, in a
 * frame. Posts name actors by number, so the numbers must follow child order before posted fields
 * are read. Script events run along the way, and the answer to a post event can replace the page.
 */
#include "synoptics/synoptic_page.h"

#include <algorithm>

#include "functions/script/script_nodes.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/actor_call.h"
#include "kit/emit.h"
#include "kit/emit_rows.h"
#include "kit/page_buffer.h"
#include "kit/session_nodes.h"
#include "nodes/aliases.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/persistence.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/resource.h"
#include "services/users/user.h"
#include "synoptics/list_actors.h"
#include "synoptics/render_tools.h"
#include "synoptics/synoptic_texts.h"
#include "synoptics/web_actor.h"
#include "tree/attributes/attributes.h"
#include "web/styles/web_styles.h"

ORVO_NOD_CLASS_DEFINE(TNodSynoptique, TNodVarBoolean,
                      NodInfo(kKindBoolean, 528, kPicSynoptic, kTextSynClass));

namespace {

struct TSynProperty {
  int32_t Id;
  const TNodClass* Cls;
  const char* Name;
};

// HandleStage declares the children from this table and GetChildName names them from it. Apart
// from Style, the entries keep their value in a field of the page, so a new one of that kind also
// needs a case in GetChildValue and SetChildValue. Style is an alias and is left to the base class
// there.
constexpr TSynProperty kSynProperties[] = {
    {kSynIdentity, &ClassTNodPropVirtualString, "Identity"},
    {kSynWorkWidth, &ClassTNodPropVirtualShort, "WorkWidth"},
    {kSynWorkHeight, &ClassTNodPropVirtualShort, "WorkHeight"},
    {kSynPictUrl, &ClassTNodPropVirtualString, "PictURL"},
    {kSynPictStretch, &ClassTNodPropVirtualBoolean, "PictStretch"},
    {kSynRefresh, &ClassTNodPropVirtualShort, "Refresh"},
    {kSynStyle, &ClassTNodAlias, "Style"},
};

TZODValue LongValue(int32_t x) {
  TZODValue v;
  ValueFromLong(v, x);
  return v;
}

// Clamps before narrowing, so a number out of range stops at the nearest bound instead of
// wrapping: 40000 with an upper bound of 32767 gives 32767.
int16_t ShortOf(const TZODValue& value, int32_t lo, int32_t hi) {
  return static_cast<int16_t>(std::clamp(ValueAsLong(value), lo, hi));
}

// A number field of a browser's text: decimal digits with an optional sign, 0 for anything else.
int32_t FieldNumber(std::string_view text) {
  return StrToIntClamped(text, -kSynPositionLimit, kSynPositionLimit);
}

// Splits "a.b.c..." into its first `count` fields and the rest (everything after the count-th dot).
bool SplitFields(std::string_view value, int count, std::string_view* fields, std::string_view& rest) {
  // With a count of 4, "10.20.30.40.A.B" leaves "A.B" in rest, so a path may hold dots of its own.
  // Exactly four parts pass with an empty rest; fewer return false, possibly with some fields
  // already filled. The results are views, so the text must outlive them.
  for (int i = 0; i < count; ++i) {
    const size_t dot = value.find('.');
    if (dot == std::string_view::npos) {
      if (i + 1 < count) return false;
      fields[i] = value;
      rest = std::string_view();
      return true;
    }
    fields[i] = value.substr(0, dot);
    value.remove_prefix(dot + 1);
  }
  rest = value;
  return true;
}

// Allows one sign and at most nine digits, so the number fits an int32_t: 999999999 is below
// 2147483647. A sign alone is refused.
bool IsNumberText(std::string_view text) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  if (text.empty() || text.size() > 9) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool PageMayEdit(const THTMLBuffer& p) {
  return p.WritePermission && p.UserLevel >= kSynEditLevel;
}

}  // namespace

bool IsActorClass(const TNodClass& cls) {
  return NodClassInherits(&cls, ClassTNodWebActeur);
}

// FollowScriptAnswer writes the result into a script line without quotes, so other characters are
// dropped, not escaped: "parent.frames[1]" becomes "parent.frames1". Dots stay because a frame may
// be named by a dotted expression.
std::string ScriptIdentifier(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    if (ok) out.push_back(c);
  }
  return CutText(out, 63);
}

// ---------------------------------------------------------------------------------------------------------
// Node operations

void TNodSynoptique::HandleStage(uint8_t stage) {
  TNodVarBoolean::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  for (const TSynProperty& p : kSynProperties) DeclareProperty(p.Id, *p.Cls, kNodDeclared, 0);
  group_ = DeclareNamedChild(kSynGroup, ClassTNodPropAttribSetGroupe, kNodDeclared, "Group");
  // The set starts with the groups all selected, so IsVisibleToUser lets in a user who has a view
  // group until the selection is narrowed.
  if (auto* set = dynamic_cast<TNodPropAttribSet*>(group_)) set->SelectAll();
  script_ =
      static_cast<TNodScriptSyn*>(DeclareNamedChild(kSynScript, ClassTNodScriptSyn, kNodDeclared, "Script"));
  value_ = true;
}

// The node's name stands in for an empty identity, so a page without one can still be told apart
// in lists.
std::string TNodSynoptique::GetLabel() const {
  return CutText(Identity.empty() ? GetName() : Identity, kSynLabelMax);
}

TNod* TNodSynoptique::GetLinkedNode() const {
  return ChildById(kSynIdentity);
}

std::string TNodSynoptique::GetChildName(int32_t id) const {
  for (const TSynProperty& p : kSynProperties)
    if (p.Id == id) return p.Name;
  if (id == kSynGroup) return "Group";
  if (id == kSynScript) return "Script";
  return TNodVarBoolean::GetChildName(id);
}

bool TNodSynoptique::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kSynIdentity:
      ValueFromStr(value, Identity);
      return true;
    case kSynWorkWidth:
      ValueFromShort(value, WorkWidth);
      return true;
    case kSynWorkHeight:
      ValueFromShort(value, WorkHeight);
      return true;
    case kSynPictUrl:
      ValueFromStr(value, PictUrl);
      return true;
    case kSynPictStretch:
      ValueFromBool(value, PictStretch);
      return true;
    case kSynRefresh:
      ValueFromShort(value, Refresh);
      return true;
    default:
      return TNodVarBoolean::GetChildValue(id, value);
  }
}

// Cuts or clamps the value first and calls ChildChanged only if the stored result differs: writing
// 70000 to a WorkWidth already at 32767 is no change. The answer is true even then, since it says
// that the id was handled, not that something changed.
bool TNodSynoptique::SetChildValue(int32_t id, const TZODValue& value) {
  bool changed = false;
  auto store_text = [&](std::string& field) {
    std::string v = CutText(ValueAsStr(value), kSynTextMax);
    changed = v != field;
    field = std::move(v);
  };
  auto store_short = [&](int16_t& field, int32_t lo, int32_t hi) {
    const int16_t v = ShortOf(value, lo, hi);
    changed = v != field;
    field = v;
  };
  switch (id) {
    case kSynIdentity:
      store_text(Identity);
      break;
    case kSynWorkWidth:
      store_short(WorkWidth, -32768, 32767);
      break;
    case kSynWorkHeight:
      store_short(WorkHeight, -32768, 32767);
      break;
    case kSynPictUrl:
      store_text(PictUrl);
      break;
    case kSynPictStretch: {
      const bool v = ValueAsBool(value);
      changed = v != PictStretch;
      PictStretch = v;
      break;
    }
    case kSynRefresh:
      store_short(Refresh, 0, kSynRefreshMax);
      break;
    default:
      return TNodVarBoolean::SetChildValue(id, value);
  }
  if (changed) ChildChanged(id);
  return true;
}

// Null when the alias is missing or does not lead to a web style. PageStyle relies on that check
// for its static_cast.
TNod* TNodSynoptique::StyleNode() const {
  auto* alias = dynamic_cast<TNodAlias*>(ChildById(kSynStyle));
  TNod* target = alias != nullptr ? ResolveAlias(alias->GetTarget()) : nullptr;
  return dynamic_cast<TNodWebStyle*>(target);
}

TTextStyle TNodSynoptique::PageStyle() const {
  auto* style = static_cast<TNodWebStyle*>(StyleNode());
  return style != nullptr ? style->Style() : TTextStyle{};
}

// Installers see every page. Others need a view group in common with the page's set; a request
// without a user node, or a page without its group child, is refused.
bool TNodSynoptique::IsVisibleToUser(const THTMLBuffer& page) const {
  if (page.UserLevel >= kSynEditLevel) return true;
  auto* groups = dynamic_cast<TNodPropAttribSet*>(group_);
  if (groups == nullptr) return false;
  auto* user = dynamic_cast<TNodUser*>(page.User);
  if (user == nullptr) return false;
  TAttribSet met;
  AttribSetIntersection(groups->GetSet(), user->GetViewGroups(), met);
  return !AttribSetIsEmpty(met);
}

uint32_t TNodSynoptique::ActorCount() const {
  uint32_t n = 0;
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling())
    if (dynamic_cast<TNodWebActeur*>(c) != nullptr) ++n;
  return n;
}

// Numbers run from 1 in child order, which leaves 0 free for "no actor". Actors waiting to be
// freed are numbered too, so those after them keep their numbers until the node is gone;
// FindActorByNumber skips the waiting ones.
void TNodSynoptique::RenumberActors() {
  uint16_t n = 0;
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling())
    if (auto* actor = dynamic_cast<TNodWebActeur*>(c)) actor->Number = ++n;
}

TNodWebActeur* TNodSynoptique::FindActorByNumber(int32_t number) const {
  if (number <= 0) return nullptr;
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    auto* actor = dynamic_cast<TNodWebActeur*>(c);
    if (actor != nullptr && actor->Number == number && !actor->PendingFree) return actor;
  }
  return nullptr;
}

// The role comes back with the actor because the id names one element of it. Test the pointer and
// not the role: a readable id whose number fits no actor still returns null.
TNodWebActeur* TNodSynoptique::ActorFromItem(std::string_view item, int32_t& role) const {
  int32_t number = 0;
  role = 0;
  if (!ParseActorElementId(item, role, number)) return nullptr;
  return FindActorByNumber(number);
}

void TNodSynoptique::ApplyPlacement(TNodWebActeur& actor, std::string_view value) {
  std::string_view f[4];
  std::string_view rest;
  if (!SplitFields(value, 4, f, rest)) return;
  actor.SetChildValue(kActTop, LongValue(FieldNumber(f[0])));
  actor.SetChildValue(kActLeft, LongValue(FieldNumber(f[1])));
  actor.SetChildValue(kActHeight, LongValue(FieldNumber(f[2])));
  actor.SetChildValue(kActWidth, LongValue(FieldNumber(f[3])));
}

// ---------------------------------------------------------------------------------------------------------
// The drop of a new actor

namespace {

// The class of the actor a dropped resource makes: the model's class, else the class last made from a drop;
// resource actors only.
const TNodClass* ResourceActorClass(THTMLBuffer& p, TNodWebActeur*& model) {
  model = static_cast<TNodWebActeur*>(GetSessionVarNode(p, kActLastParamVar, nullptr, ClassTNodWebActeur));
  const TNodClass* cls = nullptr;
  if (model != nullptr) {
    cls = &model->Class();
  } else {
    const int32_t id =
        p.GetSessionVarInt(kSynLastZodClassVar, static_cast<int32_t>(NodClassIdOf(ClassTNodWebActRess)));
    cls = &NodClassById(static_cast<uint32_t>(id));
  }
  // A remembered class that is not for resources falls back to TNodWebActRess. The model is
  // dropped with it, so the caller does not copy an actor of the wrong kind.
  if (!NodClassInherits(cls, ClassTNodWebActForRess)) {
    cls = &ClassTNodWebActRess;
    model = nullptr;
  }
  return cls;
}

// Places a copy of the model in the model's column (dropped within its height + 20 px of its left edge) or
// row (within its width + 20 px of its top), next to it on the side of the drop.
void PlaceNearModel(TNodWebActeur& actor, const TNodWebActeur& model) {
  // Reads the actor's Top and Left as the point of the drop, so ApplyPlacement must run first.
  // With a model at top 100, left 200, 30 high and 80 wide, a drop at top 150, left 230 is 30 from
  // the left edge, under 50, and lands at top 130, left 200. The column test comes first and wins
  // when both fit; a drop that matches neither stays where it fell.
  actor.SetActorSize(model.Width, model.Height);
  const int32_t height = model.Height, width = model.Width;
  int32_t top = actor.Top, left = actor.Left;
  if (std::abs(left - model.Left) < height + 20) {
    left = model.Left;
    top = top > model.Top ? model.Top + height : model.Top - height;
  } else if (std::abs(top - model.Top) < width + 20) {
    top = model.Top;
    left = left > model.Left ? model.Left + width : model.Left - width;
  }
  actor.SetChildValue(kActTop, LongValue(std::clamp(top, -kSynPositionLimit, kSynPositionLimit)));
  actor.SetChildValue(kActLeft, LongValue(std::clamp(left, -kSynPositionLimit, kSynPositionLimit)));
}

}  // namespace

// Makes an actor from top.left.height.width.what, where the last part is the path of a node or the
// id of an actor class. A resource gets the class picked by ResourceActorClass, another node a
// TNodWebActNOD, an id its own class. Malformed text returns null before any node is made.
TNodWebActeur* TNodSynoptique::CreateDroppedActor(THTMLBuffer& p, std::string_view value) {
  std::string_view fields[4];
  std::string_view text;
  if (!SplitFields(value, 4, fields, text) || text.empty()) return nullptr;
  for (std::string_view f : fields)
    if (!IsNumberText(f)) return nullptr;
  // The path is tried first, so a number counts as a class id only when no node is found under it.
  TNod* found = FindByPath(this, text);
  TNodWebActeur* model = nullptr;
  const TNodClass* cls = nullptr;
  if (found == nullptr) {
    if (!IsNumberText(text)) return nullptr;
    const int32_t id = StrToInt(text);
    if (id <= 0 || id > 1024) return nullptr;
    cls = &NodClassById(static_cast<uint32_t>(id));
  } else if (dynamic_cast<TNodRess*>(found) != nullptr) {
    cls = ResourceActorClass(p, model);
  } else {
    cls = &ClassTNodWebActNOD;
  }
  // The id may name a class that is no actor, cannot be created, is a placeholder or is kept for
  // the system; none of these may end up on a page.
  if (cls == nullptr || !IsActorClass(*cls) || cls->Creator == nullptr || cls->Placeholder ||
      NodClassIsSystemOnly(*cls))
    return nullptr;
  const std::string name = MakeNumberedName("ACT_");
  TNod* made = nullptr;
  if (model != nullptr && model->Parent() == this) {
    // The copy goes under the model's parent: only a model of this very page is copied.
    made = Duplicate(model, name);
  } else {
    // A model on another page still gives its class through cls, but not its settings, size or
    // position.
    model = nullptr;
    made = FindOrCreateChild(cls, name, true);
  }
  auto* actor = dynamic_cast<TNodWebActeur*>(made);
  if (actor == nullptr) return nullptr;
  // A drop by class id has no node behind it, so there is nothing to bind and no label to take
  // over.
  if (auto* bound = dynamic_cast<TNodWebActNOD*>(actor); bound != nullptr && found != nullptr) {
    bound->SetTarget(found);
    SetAsText(*actor->ChildById(kActIdentity), CutText(found->GetLabel(), kActIdentityMax));
  }
  ApplyPlacement(*actor, value);
  // Comes after ApplyPlacement because it corrects the dropped position and replaces the size. The
  // copy then becomes the model, so a series of drops lines up one after the other.
  if (model != nullptr) {
    PlaceNearModel(*actor, *model);
    SetSessionVarNode(p, kActLastParamVar, actor);
  }
  // ResourceActorClass reads this back when a later resource is dropped while the session holds no
  // model.
  p.SetSessionVarInt(kSynLastZodClassVar, static_cast<int32_t>(actor->GetInfo().ClassId));
  RenumberActors();
  return actor;
}

// ---------------------------------------------------------------------------------------------------------
// The steps of the page

void TNodSynoptique::RunScriptEvent(uint8_t code, TNodWebActeur* actor, const std::string& arg,
                                    std::string& text, int32_t role) {
  // text goes in and out: if it is not empty it is sent to the script in place of arg, and
  // afterwards it holds the script's answer. Without a script child it is left as it came. An
  // event of the whole page has no actor and sends number 0.
  if (script_ == nullptr) return;
  std::string result;
  std::string event_text = text.empty() ? arg : text;
  int32_t column = 0, row = 0;
  if (role > 0) SplitItemIndex(role, column, row);
  RunSynopticScriptEvent(*script_, code, static_cast<int16_t>(actor != nullptr ? actor->Number : 0), result,
                         actor, kSynTextMax, event_text, static_cast<int16_t>(column),
                         static_cast<int16_t>(row));
  text = result;
}

// The range test needs the codes from kSynPageActorEarlier to kSynPageActorDuplicate to stay
// contiguous. A move turns code into the panel, even if the edit was refused; delete and duplicate
// keep their codes, which WritePage sends to the same panel.
bool TNodSynoptique::ApplyActorEdits(THTMLBuffer& p, int32_t& code) {
  if (code < kSynPageActorEarlier || code > kSynPageActorDuplicate) return false;
  auto* actor = static_cast<TNodWebActeur*>(p.GetItemNode(ClassTNodWebActeur));
  // Only an installer edits, and only the actors of this page.
  if (actor != nullptr && actor->Parent() == this && PageMayEdit(p)) {
    // One step unless told (a shift- or ctrl-click of the arrow adds UpDown=10 or 5), never past the end.
    const int32_t steps =
        p.HasParam("UpDown") ? std::clamp(p.GetParamInt("UpDown"), 0, static_cast<int32_t>(ChildCount())) : 1;
    switch (code) {
      case kSynPageActorEarlier:
        if (steps > 0) MoveAmongSiblingsBy(actor, 1, steps);
        break;
      case kSynPageActorLater:
        if (steps > 0) MoveAmongSiblingsBy(actor, 2, steps);
        break;
      case kSynPageActorDelete:
        if (RequestMayAct()) actor->FreeLater(true);
        break;
      case kSynPageActorDuplicate:
        if (RequestMayAct()) {
          if (auto* copy = dynamic_cast<TNodWebActeur*>(Duplicate(actor, MakeNumberedName("ACT_")))) {
            // Shifted so that the copy does not lie exactly over its original, and held at
            // kSynPositionLimit.
            copy->SetChildValue(kActTop,
                                LongValue(std::min(actor->Top + kSynDuplicateShift, kSynPositionLimit)));
            copy->SetChildValue(kActLeft,
                                LongValue(std::min(actor->Left + kSynDuplicateShift, kSynPositionLimit)));
          }
        }
        break;
      default:
        break;
    }
  }
  if (code == kSynPageActorEarlier || code == kSynPageActorLater) code = kSynPagePanel;
  p.Clear(false);
  return true;
}

void TNodSynoptique::ApplyKill(THTMLBuffer& p) {
  std::string path;
  if (!p.GetParam("KILL", path)) return;
  TNod* node = path.empty() ? nullptr : FindByPath(this, path);
  // Only an actor of this page, and only through the kit's checks (a POST of a user who may delete it).
  if (node != nullptr && node->Parent() == this && dynamic_cast<TNodWebActeur*>(node) != nullptr &&
      PageMayEdit(p)) {
    TNod* saved = p.CurrentNode;
    p.CurrentNode = this;
    DeleteNodeFromKillParam();
    p.CurrentNode = saved;
  }
  // Removed whether or not the deletion was accepted, so no later step of the request acts on it.
  p.RemoveParam("KILL");
}

// Reads an answer of the form address?query|frame and writes a small page whose load script sends
// that frame there: "plan?x=1|parent.left" loads plan with x=1 in parent.left, and without a bar
// the frame is parent. False means that nothing was written and the caller goes on with its own
// page, because the answer was empty or led to no usable node.
bool TNodSynoptique::FollowScriptAnswer(THTMLBuffer& p, const std::string& answer) {
  if (answer.empty()) return false;
  std::string order = answer, frame = "parent";
  if (const size_t bar = order.find('|'); bar != std::string::npos) {
    const std::string named = ScriptIdentifier(order.substr(bar + 1));
    if (!named.empty()) frame = named;
    order.resize(bar);
  }
  std::string url = order, query;
  if (const size_t q = url.find('?'); q != std::string::npos) {
    query = url.substr(q + 1);
    url.resize(q);
  }
  const bool http = url.find("http") != std::string::npos;
  TNod* folder = SynopticFolder();
  TNod* node = nullptr;
  if (!http && folder != nullptr) node = FindByPath(folder, UrlToNodePath(url));
  if (!http && (node == nullptr || node == Root())) return false;
  p.Clear(false);
  p.BeginPage(GetLabel(), 0, false, 5);
  if (http) {
    const std::string target = url + (query.empty() ? "" : "?" + query);
    p.AddLoadScriptLine("ZEL.H.setUrl(" + frame + ",\"" + Escape(target, kEscapeScriptString) + "\");");
  } else {
    // Naming a frame that does not exist can throw in the browser, so the expression is tried on
    // its own and the page itself is the fallback.
    p.AddLoadScriptLine("var targetFrame = self; try { ");
    p.AddLoadScriptLine("targetFrame=" + frame + ";");
    p.AddLoadScriptLine("} catch(e){ if(typeof console !== \"undefined\"){ console.log(e);} }");
    const std::string target = NodePageUrl(node, 0) + (query.empty() ? "" : "?" + query);
    p.AddLoadScriptLine("ZEL.H.setUrl(targetFrame || self,\"" + Escape(target, kEscapeScriptString) + "\");");
  }
  p.EndPage();
  return true;
}

// Returns true when the response is complete, after a redirect or a followed script answer, and
// WritePage then stops. A click on a resource actor enters even without posted actions, so that
// its post event runs. code changes in place when the post switches between edit and layout.
bool TNodSynoptique::ApplyPostedFields(THTMLBuffer& p, int32_t& code, const std::string& arg_script,
                                       bool resource_click) {
  if (!((p.PostedActions && !p.RefreshPosted) || resource_click)) return false;
  // Posts of the view and of the live page (a menu's variable item names its variable) may store a node
  // for an operator; the posted-field reader still checks each node's own write level.
  if (code == kSynPageView || code == kSynPageLive) p.WritePermission = p.UserLevel >= 2;
  int32_t role = 0;
  std::string item;
  TNodWebActeur* clicked = p.GetParamStr("ITEM", item) ? ActorFromItem(item, role) : nullptr;
  std::string kept_text;
  int32_t kept_role = 0;
  // Kept apart because some actions change code inside the loop, while later entries must still be
  // read by the page they were posted from.
  const int32_t posted_code = code;
  if (p.BeginPostedActions()) {
    std::string value;
    int action = 0;
    while (p.NextPostedAction(value, action)) {
      switch (action) {
        case kActionField: {
          // For a posted field the page code carries the role of the element and the index carries
          // the actor's number.
          const int32_t field_role = p.PostedPageCode;
          TNodWebActeur* actor = FindActorByNumber(p.PostedIndex);
          if (actor == nullptr) break;
          if (posted_code == kSynPageLayout && field_role == kActRoleEditInput && !value.empty()) {
            if (PageMayEdit(p)) ApplyPlacement(*actor, value);
          } else if (posted_code == kSynPageLive && field_role >= kActRoleMain) {
            actor->SetParam(field_role, value);
            // The clicked actor's own value is kept, as the post event after the loop receives it
            // as its text.
            if (actor == clicked) {
              kept_text = value;
              kept_role = field_role;
            }
          }
          break;
        }
        case kActionCancel:
          p.DeleteSessionVar("GS_" + IntToStr(Serial()));
          break;
        case kActionEnable:
          if (posted_code == kSynPageLayout) code = kSynPageEdit;
          break;
        case kActionAdd:
          if (PageMayEdit(p)) CreateDroppedActor(p, value);
          break;
        case kActionDelete:
          if (PageMayEdit(p) && RequestMayAct() && Parent() != nullptr && UserMayDelete(this)) {
            p.Clear(false);
            // The redirect needs the parent, so it is written before the page is marked for
            // freeing; the rest of the post is then left unread.
            p.RedirectToNode(Parent(), 0, "");
            FreeLater(true);
            return true;
          }
          break;
        case kSynActionAsLayout:
          if (posted_code == kSynPageEditInner) code = kSynPageLayout;
          break;
        case kSynActionAsEdit:
          if (posted_code == kSynPageEditInner) code = kSynPageEdit;
          break;
        default:
          break;
      }
    }
  }
  // Runs after the loop, so posted values are already stored when the script is called.
  if (clicked != nullptr && script_ != nullptr) {
    std::string text = kept_text;
    RunScriptEvent(kSynScriptPost, clicked, arg_script, text, kept_role);
    if (FollowScriptAnswer(p, text)) return true;
  }
  return false;
}

void TNodSynoptique::WritePage() {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  if (!IsVisibleToUser(p)) {
    p.Clear(false);
    p.Write(kSynAccessRefused);
    return;
  }
  int32_t code = p.PageCode;
  // The browser asks for refreshes by itself, so they do not count as activity of the user.
  if (code != kSynPageRefresh) p.MarkActivity();
  std::string arg_script;
  if (code == kSynPageView) p.GetParam("ArgScript", arg_script);
  ApplyActorEdits(p, code);
  std::string click_script;
  bool resource_click = false;
  if (code == kSynPageActivate) {
    std::string item;
    int32_t role = 0;
    TNodWebActeur* actor = p.GetParamStr("ITEM", item) ? ActorFromItem(item, role) : nullptr;
    if (actor != nullptr) {
      p.GetParam("ArgScript", arg_script);
      // Kept for WriteLivePage, which adds it to the lines run when the page loads.
      actor->GetParam(role, click_script);
      std::string text;
      RunScriptEvent(kSynScriptClick, actor, arg_script, text, role);
      p.Clear(false);
      // The click event's answer is not followed here. For a resource, this flag makes
      // ApplyPostedFields run the post event, whose answer is.
      resource_click = dynamic_cast<TNodWebActRess*>(actor) != nullptr;
    }
    code = kSynPageLive;
  }
  if (code == kSynPageActorDownload) {
    std::string item;
    int32_t role = 0;
    if (TNodWebActeur* actor = p.GetParamStr("ITEM", item) ? ActorFromItem(item, role) : nullptr) {
      actor->WriteDownload();
      return;
    }
  }
  // ApplyPostedFields finds actors by number, so the numbers must match the child order again
  // after ApplyActorEdits.
  RenumberActors();
  ApplyKill(p);
  if (ApplyPostedFields(p, code, arg_script, resource_click)) return;
  p.Clear(false);
  p.RemoveParam("ITEM");
  p.RequireScripts(1u << kScriptGui);
  // Tested after the post, which may have changed code. Below the edit level the view, live and
  // refresh pages are open, and other codes show the view.
  if (p.UserLevel < kSynEditLevel && code != kSynPageView && code != kSynPageLive && code != kSynPageRefresh)
    code = kSynPageView;
  p.PageCode = code;
  switch (code) {
    case kSynPageView:
    case kSynPageEdit:
      WriteOuterPage(p, code, arg_script);
      break;
    case kSynPageEditor:
      WriteEditorFrameset(p);
      break;
    case kSynPageEditInner:
    case kSynPageLayout:
      WriteInnerEditPage(p, code);
      break;
    case kSynPageLive:
      WriteLivePage(p, click_script);
      break;
    case kSynPageRefresh:
      WriteRefreshPage(p);
      break;
    case kSynPagePanel:
    case kSynPageActorDelete:
    case kSynPageActorDuplicate:
      WriteEditorPanel(p, code);
      break;
    default:
      WriteOuterPage(p, kSynPageView, arg_script);
      break;
  }
}

// ---------------------------------------------------------------------------------------------------------
// The view, edit, live and refresh pages

void TNodSynoptique::WriteOuterPage(THTMLBuffer& p, int32_t code, const std::string& arg_script) {
  if (!Visible()) return;
  TNod* style_node = StyleNode();
  const TTextStyle style = PageStyle();
  int background = 0;
  if (style_node != nullptr && style.BackColor >= 0) {
    SetCustomPaletteColor(style.BackColor);
    background = 25;
  }
  p.BeginPage(GetLabel(), background, false, 5);
  if (code == kSynPageEdit) {
    p.AddScriptLink(kFileSynopticLayout);
    p.BeginPlainForm("", this, code, 0, false, false);
    p.Write("<input type=\"hidden\" id=\"C_0000\" name=\"BP_13\" value=\"\">");
    p.Write("<div class=\"WDDDropNewAct\" style=\"z-index:0;position:absolute;top:0;left:0;width:" +
            IntToStr(WorkWidth) + "px;height:" + IntToStr(WorkHeight) +
            "px;border-width:1px;border-style:dotted;\" ></div>");
    WriteBackgroundImage(PictUrl, 0, PictStretch, WorkHeight, WorkWidth, true);
  } else {
    p.AddLoadScriptLine("document.body.style.marginTop = 0;");
    p.AddLoadScriptLine("document.body.style.marginLeft = 0;");
    std::string text;
    // The answer stays in this local text, so a view event cannot send the browser elsewhere as a
    // post event can.
    RunScriptEvent(kSynScriptView, nullptr, arg_script, text, 0);
    WriteBackgroundImage(PictUrl, 0, PictStretch, WorkHeight, WorkWidth, false);
  }
  const int32_t inner = code == kSynPageEdit ? kSynPageEditInner : kSynPageLive;
  // The edit frame is held between 100 and 3000 wide, so a page whose WorkWidth is 0 still has
  // room to work in; the view takes the width as stored.
  const int16_t width =
      code == kSynPageEdit ? static_cast<int16_t>(std::clamp<int32_t>(WorkWidth, 100, 3000)) : WorkWidth;
  WritePositionedFrame(NodePageUrl(this, inner), 2, 0, 0, width, WorkHeight);
  p.EndPage();
}

// Writes the actors in child order, so moving one among its siblings changes its place in the
// markup. Actors waiting to be freed are left out.
void TNodSynoptique::WriteActorDivs(uint8_t mode) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  const TTextStyle style = PageStyle();
  p->Write("\r");
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    auto* actor = dynamic_cast<TNodWebActeur*>(c);
    if (actor != nullptr && !actor->PendingFree) actor->WriteOuterDiv(mode, style);
  }
  p->Write("\r");
}

// Serves both editing codes: the actors are drawn in layout or edit mode, and the form is opened
// with the same code.
void TNodSynoptique::WriteInnerEditPage(THTMLBuffer& p, int32_t code) {
  std::string title = GetText(kTextSynFormat);
  if (!GetLabel().empty()) title += " \"" + GetLabel() + "\"";
  p.BeginPage(title, 0, false, 5);
  p.AddScriptLink(kFileSynopticLayout);
  p.BeginPlainForm("", this, code, 0, false, false);
  p.Write("<input type=\"hidden\" id=\"C_0000\" name=\"BP_13\" value=\"\">");
  p.AddScriptLine(5, "parent.parent.WChoiceShowHide(0);");
  p.AddScriptLine(6, "parent.parent.WChoiceShowHide(1);");
  p.Write(
      "<span style=\"z-index:0;position:absolute;width:100%;height:100%;\" id=\"" + p.NewElementId() +
      "\" class=\"WDDDropNewAct\" ondragover=\"return WDD2(event);\" ondrop=\"return WDD3(event);\"></span>");
  WriteActorDivs(code == kSynPageLayout ? kActModeLayout : kActModeEdit);
  p.EndPage();
}

void TNodSynoptique::WriteLivePage(THTMLBuffer& p, const std::string& click_script) {
  if (!Visible()) return;
  p.BeginPage(GetLabel(), 0, false, 5);
  p.AddScriptLink(kFileSynopticView);
  p.BeginPlainForm("", this, kSynPageLive, 0, false, false);
  std::string text;
  RunScriptEvent(kSynScriptLive, nullptr, "", text, 0);
  WriteActorDivs(kActModeView);
  // With Refresh at 0 the browser gets no refresh address and the page stays as drawn. Otherwise
  // the address repeats the query of this request, and a Refresh of 5 sets gWVDynTime to 20.
  if (Refresh > 0) {
    p.Write("<DIV id=\"WVDyn\"></DIV>");
    std::string url = NodePageUrl(this, kSynPageRefresh) + "?" + p.Query;
    p.AddLoadScriptLine("gWVDynURL=\"" + Escape(url, kEscapeScriptString) + "\";");
    p.AddLoadScriptLine("gWVDynTime=" + IntToStr(Refresh * 4) + ";");
  }
  p.Write("<Input type=hidden>");
  if (!click_script.empty()) p.AddLoadScriptLine(click_script);
  p.EndPage();
}

// Answers the address that WriteLivePage puts in gWVDynURL. The script event runs first, then each
// actor not waiting to be freed writes its span, and the load line calls WVDOk in the parent
// window once the page has loaded.
void TNodSynoptique::WriteRefreshPage(THTMLBuffer& p) {
  if (!Visible()) return;
  p.BeginPage(GetLabel(), 0, false, 5);
  std::string text;
  RunScriptEvent(kSynScriptRefresh, nullptr, "", text, 0);
  const TTextStyle style = PageStyle();
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    auto* actor = dynamic_cast<TNodWebActeur*>(c);
    if (actor != nullptr && !actor->PendingFree) actor->WriteRefreshSpan(style);
  }
  p.AddLoadScriptLine("parent.WVDOk();");
  p.EndPage();
}
