/*
 * Implements nodes that refer to another node by path and follow it. An alias holds either a
 * subscribed target or a pending path text; Resolve turns the second into the first, and is tried
 * at start, whenever the path or target is asked for, and in the run stage once the tree counter
 * has moved. The target's events come back through TargetEvent, which binds, unbinds or announces
 * a change. Links build on this: their own change makes them push the target's value, complemented
 * or not, into their parent node.
 */
#include "nodes/aliases.h"

#include <vector>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "nodes/paths.h"
#include "nodes/properties.h"
#include "nodes/values.h"

ORVO_NOD_CLASS_DEFINE(TNodAlias, TNodMajor, NodInfo(kKindString, 48, 4436, kTextAlias));
ORVO_NOD_CLASS_DEFINE(TNodAliasTeleAgent, TNodAlias, NodInfo(kKindString, 48, 4436, kTextAlias));
ORVO_NOD_CLASS_DEFINE(TNodLinkR, TNodAlias, NodInfo(kKindString, 57, 4525, kTextLinkR));
ORVO_NOD_CLASS_DEFINE(TNodLinkRCpl, TNodLinkR, NodInfo(kKindString, 59, 4606, kTextLinkRCpl));
ORVO_NOD_CLASS_DEFINE(TNodLinkRCplDyn, TNodLinkRCpl, NodInfoDefault(kKindString, 61));

// These typed classes derive from the plain variable classes, not from TNodAlias, so ResolveAlias
// stops at them instead of following them.
ORVO_NOD_CLASS_DEFINE(TNodAliasBoolean, TNodVarBoolean, NodInfoDefault(kKindBoolean, 49));
ORVO_NOD_CLASS_DEFINE(TNodAliasSmall, TNodVarSmall, NodInfoDefault(kKindSmall, 50));
ORVO_NOD_CLASS_DEFINE(TNodAliasShort, TNodVarShort, NodInfoDefault(kKindShort, 51));
ORVO_NOD_CLASS_DEFINE(TNodAliasLong, TNodVarLong, NodInfoDefault(kKindLong, 52));
ORVO_NOD_CLASS_DEFINE(TNodAliasSingle, TNodVarSingle, NodInfoDefault(kKindSingle, 53));
ORVO_NOD_CLASS_DEFINE(TNodAliasDouble, TNodVarDouble, NodInfoDefault(kKindDouble, 54));
ORVO_NOD_CLASS_DEFINE(TNodAliasString, TNodVarString, NodInfoDefault(kKindString, 55));
ORVO_NOD_CLASS_DEFINE(TNodAliasBLOB, TNodVarBLOB, NodInfoDefault(kKindBlob, 56));
ORVO_NOD_CLASS_DEFINE(TNodAliasBooleanCPL, TNodVarBoolean, NodInfoDefault(kKindBoolean, 550));

const TNodClass& TNodAliasBooleanCPL::LinkClass() const {
  return ClassTNodLinkRCplDyn;
}

TNod* DeclareLinkChild(TNod& owner, const TNodClass& cls) {
  return owner.DeclareProperty(kAliasLink, cls, 0xB7, kTextLinkChild);
}

// ---- TNodAlias

TNodListener TNodAlias::Listener() {
  return TNod::NodeListener<&TNodAlias::TargetEvent>(this);
}

uint32_t TNodAlias::TreeCounter() const {
  TNodTreeState* tree = TreeState();
  return tree != nullptr ? tree->TreeChangeCount : 0;
}

void TNodAlias::HandleStage(uint8_t stage) {
  TNodMajor::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      target_ = nullptr;
      pending_.clear();
      relative_ = false;
      target_class_ = &ClassTNod;
      releasing_ = false;
      return;
    case kNodStageStart:
      Resolve();
      // Switched on even when Resolve has just succeeded, because the run stage makes the one
      // announcement and then switches it off.
      SetCyclic(true);
      return;
    case kNodStageRun:
      own_id_ = static_cast<uint32_t>(Id());
      if (target_ != nullptr) {
        // Bound: announce once so that a link pushes its value when the tree runs.
        SetCyclic(false);
        Changed();
      } else if (static_cast<int32_t>(TreeCounter()) != snapshot_) {
        // Searched again only when the counter differs from the last attempt, so a path that
        // cannot be found costs one comparison per run. Resolve announces a success itself, so no
        // Changed is needed here.
        Resolve();
        if (target_ != nullptr || pending_.empty()) SetCyclic(false);
        snapshot_ = static_cast<int32_t>(TreeCounter());
      } else if (pending_.empty()) {
        SetCyclic(false);
      }
      return;
    case kNodStageFree:
      Release();
      return;
    default:
      return;
  }
}

bool TNodAlias::GetValue(TZODValue& value) {
  std::string path = GetPath();
  // GetPath has just tried to resolve, so a path still pending here has no target. It is shown in
  // braces: a pending :A.B reads as {:A.B}.
  if (target_ == nullptr && !pending_.empty()) {
    path = "{" + path + "}";
    path = CutText(path, 255);
  }
  ValueFromStr(value, path);
  return true;
}

bool TNodAlias::SetValue(const TZODValue& value) {
  SetPath(ValueAsStr(value));
  return true;
}

void TNodAlias::TargetEvent(TNod* node, int kind) {
  switch (kind) {
    case kNodListenerAdded:
      // The target is set here, during Subscribe, which is why the callers test target_ again
      // after subscribing.
      target_ = node;
      return;
    case kNodListenerGone:
      // The path must be taken while target_ is still set, since it is computed from the live
      // node. It becomes the pending path, so the alias can bind again later; releasing_ prevents
      // this when the alias itself lets go for good.
      if (!releasing_) pending_ = GetPath();
      target_ = nullptr;
      snapshot_ = static_cast<int32_t>(TreeCounter());
      SetCyclic(true);
      return;
    case kNodChanged:
      Changed();
      return;
    default:
      return;
  }
}

void TNodAlias::SetPath(std::string_view text) {
  if (text == "---") return;
  std::string path = AliasPathOfText(text);
  // GetPath also retries a pending path, so setting the same text again can still bind the alias.
  if (SameText(path, GetPath())) return;
  TNod* before = target_;
  releasing_ = true;
  if (target_ != nullptr) target_->Unsubscribe(Listener());
  releasing_ = false;
  target_ = nullptr;
  pending_.clear();
  if (!path.empty()) {
    // A leading colon marks an absolute path. The form is remembered so that GetPath gives the
    // path back the way it was entered.
    relative_ = path[0] != ':';
    TNod* found = FindByPathOfClass(this, path, *target_class_);
    if (found == nullptr || !found->Subscribe(Listener()) || target_ == nullptr) {
      pending_ = std::move(path);
      // Waiting: try again as the tree changes.
      snapshot_ = static_cast<int32_t>(TreeCounter());
      SetCyclic(true);
    }
  }
  // Replacing one unresolved path by another leaves the target null both times and so announces
  // nothing.
  if (target_ != before) Changed();
}

std::string TNodAlias::GetPath() {
  Resolve();
  if (target_ != nullptr) return relative_ ? GetRelativePath(this, target_) : target_->GetPath();
  return pending_;
}

TNod* TNodAlias::GetTarget() {
  Resolve();
  return target_;
}

// Tries to bind the pending path. The text is cleared only after the subscription has delivered
// the target, so a failed attempt loses nothing and can be repeated.
void TNodAlias::Resolve() {
  if (target_ != nullptr || pending_.empty()) return;
  TNod* found = FindByPathOfClass(this, pending_, *target_class_);
  if (found == nullptr) return;
  bool relative = pending_[0] != ':';
  if (!found->Subscribe(Listener()) || target_ == nullptr) return;
  relative_ = relative;
  pending_.clear();
  Changed();
}

void TNodAlias::SetTargetClass(const TNodClass& cls) {
  if (&cls == target_class_) return;
  // releasing_ stays false here, so the gone event keeps the path as pending and later searches
  // look for it under the new class.
  if (target_ != nullptr && !target_->IsOfClass(cls)) target_->Unsubscribe(Listener());
  target_class_ = &cls;
}

void TNodAlias::Release() {
  if (target_ != nullptr) {
    releasing_ = true;
    target_->Unsubscribe(Listener());
    releasing_ = false;
    target_ = nullptr;
  }
  pending_.clear();
}

std::string AliasPathOfText(std::string_view text) {
  return !text.empty() && text.front() == '/' ? UrlToNodePath(text) : MakePathName(text);
}

// Follows aliases to the first node that is not one. An unbound alias gives null, and so does a
// loop: with A to B to A, the second visit finds A in the list.
TNod* ResolveAlias(TNod* node) {
  // Aliases passed so far; a chain is short, so a linear search is enough.
  std::vector<TNod*> passed;
  while (node != nullptr && node->IsOfClass(ClassTNodAlias)) {
    for (TNod* seen : passed) {
      if (seen == node) return nullptr;
    }
    passed.push_back(node);
    node = static_cast<TNodAlias*>(node)->GetTarget();
  }
  return node;
}

// ---- links

void TNodLinkR::NodeChanged(TNod* node) {
  if (node != this) {
    TNodAlias::NodeChanged(node);
    return;
  }
  PushValue(false);
}

void TNodLinkR::TargetEvent(TNod* node, int kind) {
  // The base class goes first because it updates target_, which decides the flag below. While
  // bound, the parent takes its value from the target and is not marked persistent; once unbound,
  // it is again.
  TNodAlias::TargetEvent(node, kind);
  if ((kind == kNodListenerAdded || kind == kNodListenerGone) && Parent() != nullptr) {
    uint8_t flags = Parent()->Flags();
    if (target_ != nullptr) {
      flags &= static_cast<uint8_t>(~kNodValuePersistent);
    } else {
      flags |= kNodValuePersistent;
    }
    Parent()->SetFlags(flags);
  }
}

void TNodLinkR::PushValue(bool complement) {
  TNod* target = GetTarget();
  TNod* parent = Parent();
  if (target == nullptr || parent == nullptr) return;
  TZODValue value;
  // Without a stored value the parent keeps what it has.
  if (!target->GetValueIfStored(value)) return;
  if (!complement) {
    parent->SetValueFromLink(target, value);
    return;
  }
  TZODValue negated;
  // The complement is made in the parent's kind, not the target's, so the same source can be
  // inverted as a boolean or negated as a number.
  ComplementValue(value, parent->GetInfo().ValueKind, negated);
  parent->SetValueFromLink(target, negated);
}

void TNodLinkRCpl::NodeChanged(TNod* node) {
  if (node != this) {
    TNodAlias::NodeChanged(node);
    return;
  }
  PushValue(true);
}

void TNodLinkRCplDyn::HandleStage(uint8_t stage) {
  TNodLinkRCpl::HandleStage(stage);
  if (stage == kNodStageCreate) DeclareProperty(kLinkNot, ClassTNodPropVirtualBoolean, 0xB7, kTextNot);
}

bool TNodLinkRCplDyn::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kLinkNot) return TNodLinkRCpl::GetChildValue(id, value);
  ValueFromBool(value, not_);
  return true;
}

bool TNodLinkRCplDyn::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kLinkNot) return TNodLinkRCpl::SetChildValue(id, value);
  StoreChildBoolean(*this, kLinkNot, value, not_);
  return true;
}

void TNodLinkRCplDyn::NodeChanged(TNod* node) {
  // A change of the Not child pushes as well, so switching it updates the parent without waiting
  // for the target to change.
  if (node == this || (node != nullptr && node->Parent() == this && node->Id() == kLinkNot)) {
    PushValue(not_);
    return;
  }
  TNodAlias::NodeChanged(node);
}

// ---- complement

namespace {

// The first four characters of the text in upper case start with the word.
bool BeginsWith(const std::string& text, const char* word) {
  for (size_t i = 0; i < 4; ++i) {
    if (i >= text.size()) return false;
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

// Text starting with a digit or minus is negated as a number, so 12 becomes -12. Otherwise the
// first four letters decide: Inactive matches INAC and gives the true text, Active gives the false
// text. Empty text counts as false, and other text is returned unchanged.
std::string ComplementText(const std::string& text) {
  if (!text.empty() && (text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) {
    return FloatToStr(-StrToFloat(text));
  }
  if (text.empty() || BeginsWith(text, "FALS") || BeginsWith(text, "INAC")) return BoolToStr(true);
  if (BeginsWith(text, "TRUE") || BeginsWith(text, "ACTI")) return BoolToStr(false);
  return text;
}

}  // namespace

// Converts the source to the requested kind first and complements the result in that kind.
void ComplementValue(const TZODValue& source, uint8_t kind, TZODValue& out) {
  switch (kind) {
    case kKindBoolean:
      ValueFromBool(out, !ValueAsBool(source));
      return;
    case kKindSmall:
      // The negation is done in int and then narrowed, so -128 becomes 128 and wraps back to -128.
      ValueFromSmall(out, static_cast<int8_t>(-ValueAsSmall(source)));
      return;
    case kKindShort:
      ValueFromShort(out, static_cast<int16_t>(-ValueAsShort(source)));
      return;
    case kKindLong:
      // Negation in 32 bits: the lowest value stays itself rather than overflowing.
      ValueFromLong(out, static_cast<int32_t>(0u - static_cast<uint32_t>(ValueAsLong(source))));
      return;
    case kKindSingle:
      ValueFromSingle(out, -ValueAsSingle(source));
      return;
    case kKindDouble:
      ValueFromDouble(out, -ValueAsDouble(source));
      return;
    case kKindString:
      ValueFromStr(out, ComplementText(ValueAsStr(source)));
      return;
    case kKindBlob:
      // A blob has no complement; its bytes pass through as they are.
      ValueFromBlob(out, ValueAsBuffer(source));
      return;
    default:
      // For other kinds the source is ignored and only an initialised value of that kind is
      // returned.
      ValueInit(out, kind);
      return;
  }
}
