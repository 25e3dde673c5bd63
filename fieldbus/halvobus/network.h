// Extension bus networks: a network node whose medium is one bus link on a host COM port (`TComHalvoBUS`).
// `TNodNetHlB` holds what both roles share: the bus properties, the link, the frame handler and request
// source the link calls, the rings of module identifiers and the answers the controller gives when it is
// addressed as a module. `TNodNetHlBMaster` (class 97) holds the bus: it identifies the modules, keeps one
// module site per module in the module folder, polls them in turn, broadcasts the time every 60 s and passes
// the token when several masters share the bus. `TNodNetHlBSlave` (class 98) makes the controller a module of
// a bus driven by another master.
//
// The port is watched on the main loop, so that an answer is handled, and the next request sent, in the loop
// turn it arrives; the network's tick sends what the link has to send and reads the port itself whenever a
// decision of the tick may hang on bytes that came after the loop woke (an answer awaited, a time-out due,
// a frame half received, another master listened to). An idle master between its identify broadcasts leaves
// the reading to the loop, which saves a system call a tick. A master also keeps a timer on the loop that
// wakes it on the modules' shared 25 ms beat, so that the request cadence does not hang on the 10 ms tick.
// The beat runs only while the folder has a site in service; the tick's pass starts it as soon as one comes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "fieldbus/halvobus/catalogue.h"
#include "fieldbus/halvobus/frames.h"
#include "host/com_port.h"
#include "host/event_loop.h"
#include "kernel/net_text.h"
#include "net/core/network.h"
#include "net/host/com_network.h"

class TNodRessHalvoBusFolder;
class TNodRessHalvoBusSite;

// Child ids of the bus networks.
enum : int32_t {
  kHlbNetErrorRx = 8,
  kHlbNetFormat = 9,
  kHlbNetConnected = 10,
  kHlbNetWink = 11,
  kHlbNetMultiM = 12,
  kHlbNetPhase = 13,
  kHlbNetBuild = 14,
  kHlbNetUpDate = 15,
  kHlbNetFault = 16,
  kHlbNetNightLink = 17,
};

// Master phases.
enum : uint8_t {
  kHlbPhaseClosed = 0,
  kHlbPhaseInit = 1,
  kHlbPhaseWaitSilence = 2,
  kHlbPhaseInitIdent = 3,
  kHlbPhaseGetIdent = 4,
  kHlbPhaseScan = 5,
  kHlbPhaseWaitAnswer = 6,
  kHlbPhaseWaitStatus = 7,
  kHlbPhaseWaitToken = 8,
};

constexpr uint32_t kClassIdHlbMaster = 97;
constexpr uint32_t kClassIdHlbSlave = 98;

// The bus link on a COM port: 8 data bits, no parity, 1 stop bit at 9600 (index 6), 19200 (8) or 96000 (any
// other index) bauds, rings of 1024 bytes. The link's frames go through its owner.
class TComHalvoBUS : public TCom {
 public:
  static constexpr uint32_t kRingSize = 1024;

  TComHalvoBUS(std::string_view name, const TSerialSettings& settings, halvobus::THalvoBusLinkOwner* owner);

  uint8_t Open() override;
  uint8_t Transmit() override;
  // The owner notification of the port: the received bytes through the link's receive state machine.
  void ReceiveBytes(TSerial* port);
  // The all-or-nothing write of a wire frame into the transmit ring.
  bool QueueWire(std::span<const uint8_t> wire);

  halvobus::THalvoBusLink Link;

 protected:
  uint32_t LineBauds() const override;
};

class TNodNetHlB : public TNodNet, public TFdOwner, public halvobus::THalvoBusLinkOwner {
 public:
  ~TNodNetHlB() override;
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void ApplyRunState(bool run, uint8_t& status, uint8_t& error) override;
  void Poll() override;
  uint8_t GetMediaKind() const override { return 1; }
  std::string GetInfoText() const override;
  void WriteConfigPage() override;
  bool HandlePostField(int field, int action) override;

  // Answers for request codes the frame handler does not handle itself; empty in the base.
  virtual void HandleOtherRequest(std::span<const uint8_t> frame, uint8_t code, halvobus::TBusBytes& answer);
  // Answer for request code 9; empty in the base.
  virtual void HandleDataRequest(std::span<const uint8_t> frame, halvobus::TBusBytes& answer);

  // THalvoBusLinkOwner: the frame handler, the request source and the port's ring.
  void OnFrame(std::span<const uint8_t> body, halvobus::TBusBytes& answer) override;
  void OnRequestFrame(halvobus::TBusBytes& request) override;
  bool PutWire(std::span<const uint8_t> wire) override;

  // TFdOwner: the port's device (or the master's timer) is readable.
  void FdReady(int fd, uint32_t events) override;

  void ClearStatistics();
  // A line of the node's trace monitor: kind 0 frame sent, 1 frame received, 2 error, 3 information.
  void NetLog(uint8_t kind, std::string_view text);

  TComHalvoBUS* Link() const { return port_.get(); }
  TNodRessHalvoBusFolder* Folder() const { return folder_; }
  bool Connected() const { return connected_; }
  bool MultiM() const { return multi_m_; }
  const TLineSettings& LineSettings() const { return settings_; }
  std::string FormatText() const;
  void SetFormat(std::string_view text);
  uint32_t OwnZid() const { return halvobus::DescriptorZid(own_descriptor_); }
  // The filter of the monitor: frames of other ZIDs are not written (0: none).
  void SetFilterZid(uint32_t zid) { filter_zid_ = zid; }
  uint32_t FilterZid() const { return filter_zid_; }
  // The monitor page's row of the filter: its ZID and the label of the module site that has it.
  void WriteLinkPage() override;

 protected:
  virtual bool IsMaster() const { return false; }
  virtual void HandleReply(uint8_t code, std::span<const uint8_t> body, uint32_t zid,
                           halvobus::TBusBytes& answer);
  virtual void NextRequest(halvobus::TBusBytes& request);
  // The link is polled (the master's step follows).
  virtual void AfterLinkPoll() {}
  // Whether the tick reads the port itself: true unless the loop's report of a readable port is enough,
  // that is unless no decision of this tick depends on bytes that arrive between the loop's wake-up and the
  // network's turn. The base (the slave) always reads.
  virtual bool TickReadsPort() const { return true; }
  void SetConnected(bool on);
  void BuildOwnDescriptor(int kind, uint8_t ports);
  void PushHeard(uint32_t zid);
  bool PopHeard(uint32_t& zid);
  void FreeLink();
  void PollLink();
  // The tick's turn of the link: the whole poll when the port is to be read (TickReadsPort, bytes left in
  // the receive ring, a frame half received, no loop watching the port), else only the transmit side, which
  // asks the request source for the next frame.
  void TickLink();
  // A port whose device went away: logged, freed, the node stopped with "Error Media".
  void DropLostPort();
  // Keeps the module folder (nullptr: none), listening to it: the folder may be deleted before the network
  // (by a person, or as its tree is freed), and then it drops it.
  void SetFolder(TNodRessHalvoBusFolder* folder);

  std::unique_ptr<TComHalvoBUS> port_;
  // The module folder while it lives (see SetFolder).
  TNodRessHalvoBusFolder* folder_ = nullptr;
  halvobus::TDescriptor own_descriptor_{};
  halvobus::TBusBytes status_answer_;
  TLineSettings settings_;
  bool must_identify_ = false;
  bool connected_ = false;
  int32_t last_exchange_ = 0;
  bool wink_ = false;
  bool multi_m_ = false;
  uint8_t wink_on_request_ = 0;
  uint8_t wink_off_request_ = 0;
  int32_t wink_time_ = 0;
  bool scan_now_ = false;
  uint32_t heard_[16] = {};
  uint8_t heard_write_ = 0;
  uint8_t heard_read_ = 0;
  uint32_t filter_zid_ = 0;
  TComPortWatch watch_;

 private:
  void FolderEvent(TNod* node, int kind);
};

class TNodNetHlBMaster : public TNodNetHlB {
 public:
  ~TNodNetHlBMaster() override;
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void ApplyRunState(bool run, uint8_t& status, uint8_t& error) override;
  std::string GetInfoText() const override;
  void FdReady(int fd, uint32_t events) override;

  uint8_t Phase() const { return phase_; }
  // The time broadcast body for a local time (seconds since 2000) and its milliseconds.
  static void BuildTimeBroadcast(halvobus::TBusBytes& body, int32_t local_secs, uint16_t ms, bool night_link);
  // The folder's modules identified and waiting for their sites (ring of 30).
  int NewModulesWaiting() const;
  // Wakes the modules whose 25 ms beat has come and lets the link send what they built.
  void Beat();
  // Whether the beat's timer runs (see UpdateBeat).
  bool Beating() const { return beat_fd_ >= 0; }
  // The search for modules starts again (the page's "Find").
  void RestartScan() { restart_scan_ = true; }
  void WriteConfigPage() override;
  bool HandlePostField(int field, int action) override;
  int32_t MonitorCaptionText() const override;

 protected:
  bool IsMaster() const override { return true; }
  void HandleReply(uint8_t code, std::span<const uint8_t> body, uint32_t zid,
                   halvobus::TBusBytes& answer) override;
  void NextRequest(halvobus::TBusBytes& request) override;
  void AfterLinkPoll() override;
  bool TickReadsPort() const override;

 private:
  void SetPhase(uint8_t phase);
  void EnterScan();
  void Acknowledge(uint32_t zid, halvobus::TBusBytes& answer);
  bool NightLinkValue() const;
  // The beat runs while the link is open and the folder has a site to serve: without one the modules'
  // cycles have nothing to build, and the scheduler's pass alone carries the search for modules.
  void UpdateBeat();
  void ArmBeat();
  void StopBeat();
  void FindOrCreateFolder();

  uint8_t phase_ = kHlbPhaseClosed;
  uint8_t return_phase_ = kHlbPhaseScan;
  uint16_t answer_timer_ = 0;
  uint16_t repeat_ = 0;
  uint16_t poll_count_ = 0;
  bool full_ident_ = false;
  bool restart_scan_ = false;
  bool folder_empty_ = false;
  bool skipped_ = false;
  bool first_pass_ = false;
  int32_t last_master_time_ = 0;
  bool fault_ = false;
  int32_t time_period_ = 60;
  int32_t time_deadline_ = 0;
  uint32_t unregistered_heard_ = 0;
  halvobus::TDescriptor new_modules_[30] = {};
  uint8_t new_write_ = 0;
  uint8_t new_read_ = 0;
  int beat_fd_ = -1;
  TEventLoop* beat_loop_ = nullptr;
};

class TNodNetHlBSlave : public TNodNetHlB {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
};

ORVO_NOD_CLASS(TNodNetHlB);
ORVO_NOD_CLASS(TNodNetHlBMaster);
ORVO_NOD_CLASS(TNodNetHlBSlave);
