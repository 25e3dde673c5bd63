// Aliases and links.
//
// An alias (TNodAlias) stands for another node of the tree, its target, named by a path. The path is the
// alias's value (saved as text); while the tree runs it is resolved into a direct reference, with the
// alias subscribed as a listener of its target. A path whose node does not exist (yet, or any more) stays
// pending: the alias shows it in braces and resolves it again whenever the tree's count of creations and
// destructions moves. States: empty (no path), waiting (pending path, cycling), bound (target subscribed).
//
// A link (TNodLinkR) is an alias placed as child 1 of a variable: each time its target changes it copies
// the target's value into that variable. TNodLinkRCpl passes the complement (negation) of the value;
// TNodLinkRCplDyn does so while its property 1 "Not" is true. A typed alias (TNodAliasBoolean ...
// TNodAliasBLOB, TNodAliasBooleanCPL) is a variable that declares such a link as its child 1 "Link".
//
// ResolveAlias gives the final node behind a chain of aliases, or nullptr for a dangling or circular chain.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nodes/named.h"
#include "nodes/variables.h"

// Text ids: the class names, the link child's name and the "Not" switch.
constexpr uint32_t kTextAlias = 913001;      // "Alias"
constexpr uint32_t kTextLinkR = 913002;      // "Lien en lecture"
constexpr uint32_t kTextLinkRCpl = 913003;   // "Lien en lecture complémenté"
constexpr uint32_t kTextLinkChild = 913004;  // "Link"
constexpr uint32_t kTextNot = 913005;        // "Not"

// Child ids: the "Link" child of typed aliases and the "Not" switch of switchable read links.
enum : int32_t { kAliasLink = 1, kLinkNot = 1 };

class TNodAlias : public TNodMajor {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  // A String record with the path; "{" path "}" while the path is pending.
  bool GetValue(TZODValue& value) override;
  // The record's text goes to SetPath.
  bool SetValue(const TZODValue& value) override;

  // The listener subscribed on the target: kind 0 makes the node the target; kind 1 (unsubscribed or
  // target going away) keeps the target's path pending and starts cycling; kind 2 announces the alias.
  virtual void TargetEvent(TNod* node, int kind);

  // "---" changes nothing; otherwise the text is reduced to a node path (AliasPathOfText) and looked up.
  void SetPath(std::string_view text);
  // Resolves first; the target's path (relative when the path was relative), else the pending path.
  std::string GetPath();
  // Resolves first; the target or nullptr.
  TNod* GetTarget();
  // Looks the pending path up when there is no target; binds and announces when found.
  void Resolve();
  // Restricts later resolutions to nodes of the class; a current target of another class is let go.
  void SetTargetClass(const TNodClass& cls);
  // Unsubscribes from the target and drops the pending path.
  void Release();

  // State without resolving.
  TNod* Target() const { return target_; }
  const std::string& PendingPath() const { return pending_; }
  bool IsRelative() const { return relative_; }
  const TNodClass& TargetClass() const { return *target_class_; }

 protected:
  TNodListener Listener();
  uint32_t TreeCounter() const;

  TNod* target_ = nullptr;
  std::string pending_;  // the path while unresolved; empty = none
  bool relative_ = false;
  const TNodClass* target_class_ = &ClassTNod;
  bool releasing_ = false;
  uint32_t own_id_ = 0;
  int32_t snapshot_ = 0;
};

class TNodLinkR : public TNodAlias {
 public:
  const TNodClass& Class() const override;
  // A change of the link itself pushes the target's value into the parent; children go to the base hook.
  void NodeChanged(TNod* node) override;
  // After the alias handling, the parent's value is persistent only while the link has no target.
  void TargetEvent(TNod* node, int kind) override;

 protected:
  // Passes the target's value (complemented when asked) to the parent.
  void PushValue(bool complement);
};

class TNodLinkRCpl : public TNodLinkR {
 public:
  const TNodClass& Class() const override;
  void NodeChanged(TNod* node) override;
};

class TNodLinkRCplDyn : public TNodLinkRCpl {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  bool Not() const { return not_; }

 private:
  bool not_ = false;
};

// The node path an alias takes for a typed text: a web path ("/orvo/RESS/R00003", the address of the
// node's page) becomes the node path ":orvo.RESS.R00003"; any other text is kept as a path (MakePathName).
std::string AliasPathOfText(std::string_view text);

// The complement of a value for a parent of the kind: Boolean not, numbers negated in the kind, texts
// negated as numbers or as Booleans (else unchanged), blobs unchanged.
void ComplementValue(const TZODValue& source, uint8_t kind, TZODValue& out);

// Declares child 1 "Link" of the class (flags 0xB7) under a typed alias.
TNod* DeclareLinkChild(TNod& owner, const TNodClass& cls);

template <class Var>
class TNodAliasOf : public Var {
 public:
  void HandleStage(uint8_t stage) override {
    Var::HandleStage(stage);
    if (stage == kNodStageCreate) DeclareLinkChild(*this, LinkClass());
  }
  TNod* Link() const { return this->ChildById(kAliasLink); }

 protected:
  virtual const TNodClass& LinkClass() const;
};

// The typed aliases, one a value kind.
class TNodAliasBoolean : public TNodAliasOf<TNodVarBoolean> {
 public:
  const TNodClass& Class() const override;
};
ORVO_NOD_CLASS(TNodAliasBoolean);

class TNodAliasSmall : public TNodAliasOf<TNodVarSmall> {
 public:
  const TNodClass& Class() const override;
};
ORVO_NOD_CLASS(TNodAliasSmall);

class TNodAliasShort : public TNodAliasOf<TNodVarShort> {
 public:
  const TNodClass& Class() const override;
};
ORVO_NOD_CLASS(TNodAliasShort);

class TNodAliasLong : public TNodAliasOf<TNodVarLong> {
 public:
  const TNodClass& Class() const override;
};
ORVO_NOD_CLASS(TNodAliasLong);

class TNodAliasSingle : public TNodAliasOf<TNodVarSingle> {
 public:
  const TNodClass& Class() const override;
};
ORVO_NOD_CLASS(TNodAliasSingle);

class TNodAliasDouble : public TNodAliasOf<TNodVarDouble> {
 public:
  const TNodClass& Class() const override;
};
ORVO_NOD_CLASS(TNodAliasDouble);

class TNodAliasString : public TNodAliasOf<TNodVarString> {
 public:
  const TNodClass& Class() const override;
};
ORVO_NOD_CLASS(TNodAliasString);

class TNodAliasBLOB : public TNodAliasOf<TNodVarBLOB> {
 public:
  const TNodClass& Class() const override;
};
ORVO_NOD_CLASS(TNodAliasBLOB);

// A Boolean alias whose link is switchable: it holds the negation of its target while "Not" is true.
class TNodAliasBooleanCPL : public TNodAliasOf<TNodVarBoolean> {
 public:
  const TNodClass& Class() const override;

 protected:
  const TNodClass& LinkClass() const override;
};

// The link from a user's diffusion argument or a telemetry site to a remote-management agent. It behaves as
// a plain alias (and is stored as one); an agent finds the links that name it by this class among its
// listeners.
class TNodAliasTeleAgent : public TNodAlias {
 public:
  const TNodClass& Class() const override;
};

ORVO_NOD_CLASS(TNodAlias);
ORVO_NOD_CLASS(TNodAliasTeleAgent);
ORVO_NOD_CLASS(TNodLinkR);
ORVO_NOD_CLASS(TNodLinkRCpl);
ORVO_NOD_CLASS(TNodLinkRCplDyn);
ORVO_NOD_CLASS(TNodAliasBooleanCPL);

template <class Var>
const TNodClass& TNodAliasOf<Var>::LinkClass() const {
  return ClassTNodLinkR;
}

// The final node behind a chain of aliases; nullptr when a target is missing or the chain loops.
TNod* ResolveAlias(TNod* node);
