/*
 * Forwards a synoptic actor's drawing, colour, size, parameter and input requests to the node its
 * Path property designates. Methods fill the payload of a TActorCall and pass it to CallTarget,
 * which adds the common fields, applies the session's access levels and hands the record to the
 * target's AnswerActorCall. Results come back in the same record, or as markup and child nodes
 * made by the target. Param holds the display kind and parents the display parameters, so a new
 * path or kind sends the create call again.
 */
#include "synoptics/node_actor.h"

#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/picking.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/resource.h"
#include "synoptics/actor_texts.h"
#include "synoptics/render_tools.h"

ORVO_NOD_CLASS_DEFINE(TNodWebActNOD, TNodWebActeur,
                      NodInfo(kKindBoolean, 538, kNodDefaultIcon, kTextActObject));
ORVO_NOD_CLASS_DEFINE(TNodPropActNodParam, TNodPropSmall, NodInfoDefault(kKindSmall, 0));

namespace {

bool IsContentKind(uint8_t kind) {
  return kind == kActCallContent || kind == kActCallRefresh;
}

// The get-parameter kind belongs here because answers act on it: a push button pulses its target
// and an icon flips it. Both therefore need the write level.
bool IsChangeKind(uint8_t kind) {
  return kind == kActCallSetParam || kind == kActCallGetParam;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Node operations

void TNodWebActNOD::HandleStage(uint8_t stage) {
  TNodWebActeur::HandleStage(stage);
  if (stage == kNodStageCreate) {
    if (!NoPath) DeclareProperty(kActNodPath, ClassTNodAlias, kNodDeclared, 0);
    if (!NoModify) DeclareProperty(kActNodModify, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
    if (!NoReturnAutoLine)
      DeclareProperty(kActNodReturnAutoLine, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
    // Param is declared last. Until param_ is set SendCreate returns at once, so a change reported
    // by the earlier declarations cannot ask for parameters that have no parent yet.
    param_ = DeclareProperty(kActNodParam, ClassTNodPropActNodParam, kNodDeclared, 0);
    SendCreate();
  } else if (stage == kNodStageStart) {
    TActorCall call;
    CallTarget(kActCallStart, 0, call);
  }
}

std::string TNodWebActNOD::GetChildName(int32_t id) const {
  switch (id) {
    case kActNodPath:
      return "Path";
    case kActNodModify:
      return "Modify";
    case kActNodReturnAutoLine:
      return "ReturnAutoLine";
    case kActNodParam:
      return "Param";
    default:
      return TNodWebActeur::GetChildName(id);
  }
}

bool TNodWebActNOD::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kActNodModify || id == kActNodReturnAutoLine) {
    ValueFromBool(value, id == kActNodModify ? Modify : ReturnAutoLine);
    return true;
  }
  return TNodWebActeur::GetChildValue(id, value);
}

bool TNodWebActNOD::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kActNodModify || id == kActNodReturnAutoLine) {
    bool& field = id == kActNodModify ? Modify : ReturnAutoLine;
    const bool v = ValueAsBool(value);
    if (v != field) {
      field = v;
      ChildChanged(id);
    }
    return true;
  }
  return TNodWebActeur::SetChildValue(id, value);
}

void TNodWebActNOD::NodeChanged(TNod* node) {
  // These three ids do not reach the base class. A new path may lead to a target that has not made
  // its parameters yet, so the create call goes out again.
  if (node != nullptr && node != this && node->Parent() == this &&
      (node->Id() == kActNodPath || node->Id() == kActNodModify || node->Id() == kActNodReturnAutoLine)) {
    SendCreate();
    return;
  }
  TNodWebActeur::NodeChanged(node);
}

bool TNodWebActNOD::GetStatusTexts(std::string& text1, std::string& text2) {
  if (TNod* target = Target()) return target->GetStatusTexts(text1, text2);
  return TNodWebActeur::GetStatusTexts(text1, text2);
}

void TNodWebActNOD::SendCreate() {
  // The answer declares and sets child nodes, which can report changes and lead back here;
  // creating_ stops that recursion.
  if (param_ == nullptr || creating_) return;
  creating_ = true;
  TActorCall call;
  CallTarget(kActCallCreate, 0, call);
  creating_ = false;
}

// ---------------------------------------------------------------------------------------------------------
// The calls

TNod* TNodWebActNOD::TargetAlias() {
  auto* alias = dynamic_cast<TNodAlias*>(ChildById(kActNodPath));
  if (alias == nullptr) return nullptr;
  return ResolveAlias(alias->GetTarget());
}

TNod* TNodWebActNOD::Target() {
  return TargetAlias();
}

void TNodWebActNOD::SetTarget(TNod* node) {
  TNod* alias = ChildById(kActNodPath);
  // A null node leaves the stored path as it was; it does not clear the target.
  if (node != nullptr && alias != nullptr) SetAsText(*alias, node->GetPath());
}

bool TNodWebActNOD::CallTarget(uint8_t kind, uint16_t code, TActorCall& call) {
  call.Kind = kind;
  call.Code = code;
  call.Actor = this;
  call.Modify = Modify ? 1 : 0;
  call.Params = param_;
  // The unset kind is stored as -1 in a signed byte; the cast turns it back into 255.
  call.ParamKind = param_ != nullptr ? static_cast<uint8_t>(GetAsSmall(*param_)) : kActParamKindUnset;
  call.View = ViewNode();
  call.X = Left;
  call.Y = Top;
  call.ActorNumber = Number;
  call.Target = nullptr;
  call.TargetIsResource = 0;
  TNod* target = Target();
  if (target == nullptr) return false;
  // The session's levels on the target decide, whatever the actor's own settings say.
  if (const THTMLBuffer* page = CurrentPageBuffer) {
    const bool may_write = page->WritePermission && UserLevelAtLeast(target->GetWriteLevel());
    // True means that a target exists, not that it answered: WriteContent then draws nothing,
    // where false would bring its dotted placeholder.
    if (IsContentKind(kind) && !UserLevelAtLeast(target->GetReadLevel())) return true;
    if (IsChangeKind(kind) && !may_write) return true;
    if (!may_write) call.Modify = 0;
  }
  call.Permission[0] = call.Modify;
  call.Permission[1] = call.Modify;
  // ReadOnly follows Mode, so callers must set Mode before the call.
  call.ReadOnly = call.Mode == kActModeView ? 0 : 2;
  call.Target = target;
  target->AnswerActorCall(call);
  return true;
}

int32_t TNodWebActNOD::BackgroundColor(const TTextStyle& style) {
  TActorCall call;
  call.Style = style;
  // Stays -1, no colour, when there is no target or the answer sets none.
  call.Colour = -1;
  CallTarget(kActCallBackground, 0, call);
  return call.Colour;
}

bool TNodWebActNOD::StateFlag(int32_t state) {
  if (auto* resource = dynamic_cast<TNodRess*>(Target())) {
    if (state == 0) return resource->WAlarm();
    if (state == 1) return resource->Fault();
    if (state == 2) return resource->Synchro();
  }
  return TNodWebActeur::StateFlag(state);
}

uint8_t TNodWebActNOD::SizeMode() {
  TActorCall call;
  call.AnswerByte = kActSizeUnset;
  if (!CallTarget(kActCallSizeMode, kActRoleMain, call)) return 1;
  return ActCallSizeMode(call);
}

void TNodWebActNOD::WriteRefreshScript(const TTextStyle& style) {
  TActorCall call;
  call.Mode = kActModeView;
  call.Style = style;
  call.Interactive = Enabled ? 1 : 0;
  CallTarget(kActCallRefresh, kActRoleMain, call);
}

void TNodWebActNOD::PreparePage() {
  TNodWebActeur::PreparePage();
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  if (!NoPath && !NoPathRow) EmitObjectPickRow(kTextActPath, kActNodPath);
  if (!NoModify) p.WriteChildRow(GetText(kTextActModify), kActNodModify);
  if (!NoReturnAutoLine) p.WriteChildRow(GetText(kTextActReturnAutoLine), kActNodReturnAutoLine);
  if (param_ == nullptr) return;
  // The answer writes rows relative to the page's current node, so Param takes that place during
  // the call and the former node is put back.
  TNod* saved = p.CurrentNode;
  p.CurrentNode = param_;
  // Catches an actor whose target could not be reached at the create stage. A kind without
  // parameters, such as the check box, sends the call on each page.
  if (param_->FirstChild() == nullptr) SendCreate();
  TActorCall call;
  CallTarget(kActCallParamPage, 0, call);
  p.CurrentNode = saved;
}

void TNodWebActNOD::AfterPage() {
  TActorCall call;
  CallTarget(kActCallAfterPage, 0, call);
}

void TNodWebActNOD::WriteContent(uint8_t mode, const TTextStyle& style) {
  TActorCall call;
  call.Mode = mode;
  call.Style = style;
  // Controls take input only in view mode; in other modes even an enabled actor is drawn as not
  // interactive.
  call.Interactive = mode == kActModeView && Enabled ? 1 : 0;
  if (!CallTarget(kActCallContent, kActRoleMain, call)) WriteDottedBox(GetLabel());
}

void TNodWebActNOD::SetParam(int32_t role, std::string_view text) {
  TActorCall call;
  call.Value = CutText(text, kActCallValueMax);
  CallTarget(kActCallSetParam, static_cast<uint16_t>(role), call);
}

void TNodWebActNOD::GetParam(int32_t role, std::string& text) {
  text.clear();
  TActorCall call;
  CallTarget(kActCallGetParam, static_cast<uint16_t>(role), call);
}

// ---------------------------------------------------------------------------------------------------------
// The display kind property

void TNodPropActNodParam::HandleStage(uint8_t stage) {
  TNodPropSmall::HandleStage(stage);
  // Set after the base stage so that the base cannot overwrite it. Stored as -1, which reads as
  // 255 unsigned.
  if (stage == kNodStageCreate) value_ = static_cast<int8_t>(kActParamKindUnset);
}

bool TNodPropActNodParam::SetValue(const TZODValue& value) {
  TNodPropSmall::SetValue(value);
  if (auto* actor = dynamic_cast<TNodWebActNOD*>(Parent())) {
    // During DeclareProperty the actor's param_ is still null, so a value set then sends nothing;
    // HandleStage calls SendCreate afterwards.
    if (actor->Param() == this) {
      TActorCall call;
      actor->CallTarget(kActCallCreate, 0, call);
    }
  }
  return true;
}

std::string TNodPropActNodParam::GetChildName(int32_t id) const {
  for (const auto& [at, name] : names_)
    if (at == id) return name;
  static constexpr const char* kButton[] = {"Icon"};
  static constexpr const char* kIcon[] = {"IconTrue", "IconFalse"};
  static constexpr const char* kGauge[] = {"Horizontal",   "Open",         "Maximum",
                                           "ThresholdMax", "ThresholdMin", "Minimum"};
  static constexpr const char* kValue[] = {"Border", "LibWith", "EditWith", "InputType", "IconShow", "Icon"};
  const uint8_t kind = ClampDisplayKind(static_cast<uint8_t>(value_));
  // Ids start at 1, so id 3 takes names[2]: Maximum for a gauge, EditWith for a value control. Id
  // 3 of an icon, past its two names, gives an empty text.
  auto pick = [id](const char* const* names, int32_t count) {
    return id >= 1 && id <= count ? std::string(names[id - 1]) : std::string();
  };
  if (kind == kActKindCheckBox || kind == kActKindPushButton) return pick(kButton, 1);
  if (kind == kActKindIcon) return pick(kIcon, 2);
  if (kind == kActKindBar || kind == kActKindTank) return pick(kGauge, 6);
  if (kind == kActKindResourceGraph) return std::string();
  return pick(kValue, 6);
}

void TNodPropActNodParam::NameChild(int32_t id, std::string_view name) {
  for (auto& [at, kept] : names_) {
    if (at == id) {
      kept = std::string(name);
      return;
    }
  }
  names_.emplace_back(id, std::string(name));
}

TNod* ActCallParamCreate(const TActorCall& call, int32_t id, const TNodClass& cls,
                         std::string_view default_text, std::string_view name) {
  if (call.Params == nullptr) return nullptr;
  TNod* existing = call.Params->ChildByIdOfClass(id, cls);
  // Ids are shared between kinds, so a child found under another name is a leftover of a different
  // kind and takes the new default, while a matching one keeps its text. The test comes first
  // because the next lines set the name.
  const bool fresh = existing == nullptr || existing->GetName() != name;
  if (auto* param = dynamic_cast<TNodPropActNodParam*>(call.Params)) param->NameChild(id, name);
  TNod* child = call.Params->DeclareNamedChild(id, cls, kNodDeclared, name);
  if (child == nullptr) return nullptr;
  // A parent that is already running has passed its start stage, so a child added now is started
  // here.
  if (child->State() != kNodStateRunning && call.Params->State() == kNodStateRunning)
    child->RunStage(kNodStageStart);
  if (fresh) SetAsText(*child, default_text);
  return child;
}
