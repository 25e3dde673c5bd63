// The node-bound actor: a synoptic actor that draws nothing by itself. It designates a target node (property
// 14 "Path") and asks that node, through TNod::AnswerActorCall with an actor-call record (kit/actor_call.h),
// to write its control, give the background colour and size mode, create the display parameters under
// property 17 "Param" and write their rows on the actor's property window.
//
// Contract for subclasses (hooks after those of TNodWebActeur, in slot order):
//   - CallTarget(kind, code, call): fills the common part of the record and sends it to Target(); the
//     caller fills the payload first. Refused silently (false) without a target. While a request is served,
//     the session user must reach the target's read level for content calls (else nothing is drawn) and
//     its write level for set-parameter and activate calls (else nothing changes); below the write level
//     the control is drawn read-only.
//   - Target(): the node the calls go to (base: TargetAlias()).
//   - TargetAlias(): the node property 14 designates, aliases followed; nullptr when none or dangling.
//   - SetTarget(node): stores the node's path in property 14.
//   - Set the switches (NoPath, NoPathRow, NoModify, NoReturnAutoLine) before stage 1.
//
// Example:
//   auto* actor = static_cast<TNodWebActNOD*>(TNod::Create(ClassTNodWebActNOD, "A1", page));
//   actor->SetTarget(variable);   // the variable now draws its control for the actor
//   actor->WriteOuterDiv(kActModeView, page_style);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nodes/properties.h"
#include "synoptics/web_actor.h"

// Property ids of the node-bound actor.
enum : int32_t {
  kActNodPath = 14,
  kActNodModify = 15,
  kActNodReturnAutoLine = 16,
  kActNodParam = 17,
};

class TNodWebActNOD : public TNodWebActeur {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  bool GetStatusTexts(std::string& text1, std::string& text2) override;

  int32_t BackgroundColor(const TTextStyle& style) override;
  bool StateFlag(int32_t state) override;
  uint8_t SizeMode() override;
  void WriteRefreshScript(const TTextStyle& style) override;
  void PreparePage() override;
  void AfterPage() override;
  void WriteContent(uint8_t mode, const TTextStyle& style) override;
  void SetParam(int32_t role, std::string_view text) override;
  void GetParam(int32_t role, std::string& text) override;

  virtual bool CallTarget(uint8_t kind, uint16_t code, TActorCall& call);
  virtual TNod* Target();
  virtual TNod* TargetAlias();
  virtual void SetTarget(TNod* node);

  // The display parameters' parent (property 17), nullptr before stage 1.
  TNod* Param() const { return param_; }

  bool Modify = false;
  bool ReturnAutoLine = false;
  // Set-up switches, set by subclasses before stage 1 (NoModify is also set by the default answer, which
  // writes its own Modify row).
  bool NoPath = false;
  bool NoPathRow = false;
  bool NoModify = false;
  bool NoReturnAutoLine = false;

 private:
  // Sends the create call (kind 6) once, not again while it runs.
  void SendCreate();
  TNod* param_ = nullptr;
  bool creating_ = false;
};

// The display kind property (17): a Small whose value is the display kind (255 until one is chosen); its
// children are the display parameters. A new value makes the actor send the create call.
class TNodPropActNodParam : public TNodPropSmall {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool SetValue(const TZODValue& value) override;
  // The names the parameters were created with (ActCallParamCreate), else the name the current display
  // kind gives the id.
  std::string GetChildName(int32_t id) const override;
  void NameChild(int32_t id, std::string_view name);

 private:
  std::vector<std::pair<int32_t, std::string>> names_;
};

ORVO_NOD_CLASS(TNodWebActNOD);
ORVO_NOD_CLASS(TNodPropActNodParam);

// Whether the call's parameter node lacks the child (ActCallParamMissing, kit/actor_call.h) stays the test
// before a whole parameter set is made. ActCallParamCreate declares the child of the actor's parameter node
// by id, class and name (flags 0xB7) and sets it from the default text only when it did not exist; the
// child, nullptr without a parameter node.
TNod* ActCallParamCreate(const TActorCall& call, int32_t id, const TNodClass& cls,
                         std::string_view default_text, std::string_view name);
