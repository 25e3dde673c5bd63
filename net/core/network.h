// Network nodes: the node of the object tree that stands for one medium (the LAN, a serial port, a modem,
// the extension bus). Its own Boolean value means "enabled". It owns the medium's circuits (through
// `TNetHost`), opens circuits for connection nodes, runs its circuits on every scheduler pass and keeps a
// Status (run state of the medium) and an Error (result code of the medium).
//
// This is the framework core of the node; the medium classes override `ApplyRunState`, `Poll`, `CreateCv`
// and `GetMediaKind`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "net/core/circuit.h"
#include "net/core/monitor.h"
#include "net/core/trace_ring.h"
#include "nodes/properties.h"
#include "nodes/variables.h"

class TNodConnexion;

// Child ids of network nodes. Status, Error and Title carry the same ids on connection nodes.
enum : int32_t {
  kNetStatus = 1,
  kNetError = 2,
  kNetTitle = 3,
  kNetInfo = 4,
  kNetReport = 5,
  kNetMonitor = 6,
  kNetMonitorExport = 7,
};
// Page codes of a network node's page: 0 its settings, 1..5 the medium's pages, 6 the connection list,
// 7 the trace ring, 8 and up the connection children in child order.
enum : int32_t {
  kNetPageConnexions = 6,
  kNetPageMonitor = 7,
  kNetPageFirstConnexion = 8,
};
// Posted actions of a network node's page (beside the kit's add, delete and back buttons).
constexpr int kNetActionReset = 1;
// Pictures of the network pages (embedded GIF files).
enum : int32_t {
  kPicNetConnector = 901001,
  kPicNetReset = 901002,
  kPicNetMonitor = 901003,
  kPicCnxMonitor = 901004,
};

// Child id of the port settings text of serial networks (a COM port, the extension bus): port, speed,
// parity, data bits and stop bits joined by "|".
constexpr int32_t kNetComPortSettings = 9;

// Property classes of Status and Error (Small values).
class TNodPropVirtualNetStatus : public TNodPropVirtualSmall {
 public:
  const TNodClass& Class() const override;
};

class TNodPropVirtualNetError : public TNodPropVirtualSmall {
 public:
  const TNodClass& Class() const override;
};

class TNodNet : public TNodVarBoolean, public TNetHost {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetLabel() const override;
  bool IsAvailable() const override { return !Value(); }
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  // While a restart holds the node off, a save stores it on: the value the restart gives back.
  bool GetValue(TZODValue& value) override;

  // TNetHost
  bool NetEnabled() const override { return Value(); }
  uint8_t NetStatus() const override { return status_; }
  uint8_t NetError() const override { return error_; }
  bool MonitorOn() const override { return monitor_; }
  bool AddToRing(uint8_t kind, std::string_view line) override;
  TNod* HostNode() override { return this; }
  TNod* RootNode() override { return Root(); }

  // The medium opens or closes and reports its state; empty in the base (status 0, error 0 stay).
  virtual void ApplyRunState(bool run, uint8_t& status, uint8_t& error);
  // Medium work at the start of every tick; empty in the base.
  virtual void Poll() {}
  virtual uint8_t GetMediaKind() const { return 0; }
  // The "Info" property text; empty in the base.
  virtual std::string GetInfoText() const { return std::string(); }
  // Frees the trace ring and makes a new one while Monitor is on.
  virtual void RebuildMonitor();

  void SetRunning(bool run);
  void SetStatus(uint8_t status);
  void SetError(uint8_t code);
  // The connection child of that name and of the connection class, made and started when missing; an empty
  // name becomes "Cnx_" and the smallest free number. Nil when the network offers no connections.
  TNodConnexion* GetOrCreateConnexion(std::string_view name);
  std::string GetStatusText() const;
  // Page action "Network Reset": an enabled node is switched off 5 s from now and on again 5 s later.
  void ScheduleRestart();
  bool RestartPending() const { return restart_ != TRestartPhase::kNone; }
  // The trace ring while Monitor is on (and a ring could be made), else nil.
  TNetMonitor* Monitor() const { return dynamic_cast<TNetMonitor*>(ring_.get()); }
  const TNodClass& ConnexionClass() const { return *cnx_class_; }

  // ---- the page, written by the framework's pages (net/pages: see net/core/page_hooks.h)
  void WritePage() override;
  // The medium's buttons and scripts before the header form; empty in the base.
  virtual void WritePageExtra() {}
  // The tab of the connection list (page code 6).
  virtual void WriteConnexionsPage();
  // A posted action of the node's own page; true ends the page.
  virtual bool HandlePostField(int field, int action) {
    (void)field, (void)action;
    return false;
  }
  // The medium's settings rows (page codes 0 to 6); empty in the base.
  virtual void WriteConfigPage() {}
  // The section listing the circuits.
  virtual void WriteReport();
  // True when the page request being served arrived through this network.
  virtual bool IsWebNet() const;
  // The medium's link sub-protocol on the monitor page; empty in the base.
  virtual void WriteLinkPage() {}
  // The text id of the monitor button's caption; 0: the framework's.
  virtual int32_t MonitorCaptionText() const { return 0; }
  virtual uint32_t GetIcon() const { return icon_ != 0 ? icon_ : GetIconPos(); }

 protected:
  const TNodClass* cnx_class_ = &ClassTNod;
  uint32_t icon_ = 0;

 private:
  bool reapply_ = false;
  uint8_t status_ = 0;
  uint8_t error_ = 0;
  std::string title_;
  bool monitor_ = false;
  std::unique_ptr<TTraceRing> ring_;
  // A restart first waits to switch the node off, then holds it off until it switches it on again.
  enum class TRestartPhase : uint8_t { kNone, kOffSoon, kHeldOff };
  TRestartPhase restart_ = TRestartPhase::kNone;
  int32_t restart_time_ = 0;

  void RestartStep();
};

ORVO_NOD_CLASS(TNodNet);
ORVO_NOD_CLASS(TNodPropVirtualNetStatus);
ORVO_NOD_CLASS(TNodPropVirtualNetError);

// Text ids of the property names shared by network and connection nodes (assets/texts/net/framework.txt).
enum : uint32_t {
  kTextNetStatus = 910001,
  kTextNetError = 910002,
  kTextNetTitle = 910003,
  kTextNetMonitor = 910004,
  kTextNetInfo = 911000,
  kTextNetReport = 911001,
  kTextNetMonitorExport = 911002,
};
