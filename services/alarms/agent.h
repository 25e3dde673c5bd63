// TNodAgentTelegestion: the base of every remote-management agent (the alarm agents per medium, the
// tele-supervision, appointment and backup agents). An agent is a Boolean variable under the agents folder
// whose value means "enabled". It holds the delays and attempt count its actions copy when they are made,
// runs its medium's cyclic work while enabled, reports a status, offers two control links (abort all,
// delete all) and writes its configuration page with tabs.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/net_text.h"
#include "nodes/variables.h"

class TATAction;
class THTMLBuffer;

class TNodAgentTelegestion : public TNodVarBoolean {
 public:
  // Child ids.
  enum : int32_t {
    kTitle = 1,
    kAbort = 2,
    kReset = 3,
    kDelayOk = 4,
    kDelayError = 5,
    kDelayTenta = 6,
    kMaxTenta = 7,
    kDelayDisabled = 8,
    kDelayWDExch = 9,
    kModemSet = 10,
  };
  // Page codes (tabs).
  enum : int32_t { kPageParameters = 0, kPageClients = 1, kPageActions = 2 };
  // Status.
  enum : uint8_t { kStatusStop = 0, kStatusStart = 1, kStatusRun = 2 };
  // Ranges of the settings.
  static constexpr int32_t kDelayMin = 10;
  static constexpr int32_t kDelayKeepMax = 2419200;
  static constexpr int32_t kDelayTentaMax = 604800;
  static constexpr int32_t kMaxTentaMax = 1000000;
  static constexpr int32_t kDelayWDExchMax = 120;
  static constexpr size_t kTitleMax = 63;

  const TNodClass& Class() const override;
  ~TNodAgentTelegestion() override;
  void HandleStage(uint8_t stage) override;
  uint32_t GetIconPos() const override;
  // Title when not empty, else the node name.
  std::string GetLabel() const override;
  TNod* GetLinkedNode() const override;
  bool IsAvailable() const override { return !value_; }
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void NodeChanged(TNod* node) override;
  void WritePage() override;

  // ---- status
  uint8_t GetStatus() const;
  bool HasSubStateError() const { return sub_state_ != 0 && sub_state_ != 2; }
  // The run-state text, and " (" result text of the sub-state ")" while in error.
  std::string StatusText() const;
  uint8_t SubState() const { return sub_state_; }

  // ---- the queue as the agent sees it
  // False while an action of this agent for the target is unfinished, or failed and still inhibits it.
  bool IsTargetFree(const TNod* target) const;
  // The local time until which a failed action of this agent holds the target (no new action for it
  // before), or 0 when none holds it now.
  int32_t HeldUntil(const TNod* target) const;
  int32_t CountActions() const;
  // The node set the ModemSet link names, else nullptr.
  TNod* GetModemSet() const;
  // The links to the agent whose nearest ancestor of the class exists.
  int32_t CountClientLinks(const TNodClass& cls);

  int32_t DelayOk() const { return delay_ok_; }
  int32_t DelayError() const { return delay_error_; }
  int32_t DelayTenta() const { return delay_tenta_; }
  int32_t MaxTenta() const { return max_tenta_; }
  int32_t DelayDisabled() const { return delay_disabled_; }
  int32_t DelayWDExch() const { return delay_wd_exch_; }

  // ---- virtual operations, in slot order
  virtual void OnActionPhase(TATAction& action, uint8_t phase) { (void)action, (void)phase; }
  virtual void SetSubState(uint8_t code) { sub_state_ = code; }
  virtual void CyclicWork() {}
  virtual void WriteExtraTabs(THTMLBuffer& page) { (void)page; }
  virtual void HandlePageCommand(THTMLBuffer& page, int code) { (void)page, (void)code; }
  virtual void WriteTabContent(THTMLBuffer& page);
  virtual void WriteParameterRows(THTMLBuffer& page) { (void)page; }
  virtual void PreparePage(THTMLBuffer& page) { (void)page; }
  virtual TSet48 GetProtocolSet() const { return TSet48{}; }

  // Settings of the class, fixed at creation.
  int32_t PagePicture = 0;
  const TNodClass* TargetClass = nullptr;  // nullptr: no clients tab
  uint32_t TargetCaption = 0;

 protected:
  std::string title_;
  int32_t delay_ok_ = 60;
  int32_t delay_error_ = 3600;
  int32_t delay_tenta_ = 60;
  int32_t max_tenta_ = 3;
  int32_t delay_disabled_ = 600;
  int32_t delay_wd_exch_ = 2;
  uint8_t sub_state_ = 0;
};

ORVO_NOD_CLASS(TNodAgentTelegestion);
