// Module sites: one resource per module of the extension bus (`TNodRessHalvoBusSite`, class 564) under the
// module folder. The site keeps the module's descriptor and kind, builds the next request for the module
// every 25 ms (an addressed identify while the module is not connected, else a wink, a write, a subclass's
// own request or a poll), hands it to the master when the polling pass reaches it, parses the reply into its
// points and keeps the module's statistics. The module is lost 20 s after its last exchange. Module classes
// derive from it and override the virtual operations `ParseReply`, `BuildPoll`, `CreatePoints` and
// `BuildExtraRequest`. `TNodRessHalvoBusBEO` (class 701) is the radio bridge's site.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fieldbus/halvobus/catalogue.h"
#include "fieldbus/halvobus/frames.h"
#include "fieldbus/halvobus/sprites.h"
#include "resources/resource.h"

// Child ids of the site.
enum : int32_t {
  kHlbSiteId = 35,
  kHlbSiteError = 36,
  kHlbSiteKind = 37,
  kHlbSiteConnected = 38,
  kHlbSiteWink = 39,
  kHlbSiteOption = 40,
  kHlbSiteFormat = 41,
};
// Page codes of the site.
enum : int32_t {
  kHlbSiteTabConfig = 38,
  kHlbSiteStatistics = 1041,
};

constexpr uint32_t kClassIdHlbSite = 564;
constexpr uint32_t kClassIdHlbBridge = 701;
// The sensor module's site (fieldbus/murex_v2) and the bus gateway's (fieldbus/gateway), made by the
// folder for modules of their kinds.
constexpr uint32_t kClassIdHlbSensorModule = 572;
constexpr uint32_t kClassIdHlbGateway = 199;
// The text terminal's site (terminals/text), made by the folder for modules of its kind.
constexpr uint32_t kClassIdHlbDisplayTerminal = 662;
constexpr int kHlbMaxPoints = 64;
// Times of a module: its request period, its answer time-out, its loss after silence.
constexpr int64_t kHlbCycleMs = 25;
constexpr uint16_t kHlbAnswerTimeoutMs = 500;
constexpr int32_t kHlbLossSeconds = 20;
// A module that does not answer is asked again at every this many turns of the polling pass.
constexpr uint16_t kHlbUnconnectedTurns = 500;

class TNodRessHalvoBusSite : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  std::string GetStateText() override;
  void Process() override;
  uint32_t GetCurrentPicture() override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  // The module sprite: the connection and the site's points (none for the modules of row 19).
  void WriteSprite(THTMLBuffer& page) override;
  const TNodClass* GetSpriteClass() const override;

  // ---- the contract of module classes, in slot order
  // Parses a data reply from the position (7: the first payload byte) to the end index.
  virtual void ParseReply(std::span<const uint8_t> reply, size_t end, size_t& position);
  // Appends the poll blocks of the points to a command-4 request.
  virtual void BuildPoll(halvobus::TBusBytes& request);
  // Creates or re-creates the points from the descriptor and the option mask; none in the base.
  virtual void CreatePoints();
  virtual void ReservedHook() {}
  // A subclass's own request when the base has nothing to write; empty in the base.
  virtual void BuildExtraRequest(halvobus::TBusBytes& request);
  // The site now drives a newly found module that replaces its own; nothing in the base.
  virtual void ModuleReplaced() {}
  // What the module sprite shows of the site's point array: one view per entry from the first, empty
  // entries and points of other classes left kNone; answers the number of entries filled. None in the base.
  virtual int SpritePointViews(std::span<THlbSpritePoint> views);

  // ---- what the master and the folder use
  void StartRequest(halvobus::TBusBytes& request, uint8_t command) const;
  void SetDescriptor(const halvobus::TDescriptor& descriptor);
  // The identify payload of a known module replaces the descriptor from byte 4 on (kind and points stay).
  void TakeIdentify(std::span<const uint8_t> payload);
  void MarkExchange(uint8_t status);
  void TakeReply(std::span<const uint8_t> frame);
  void TakeStatus(std::span<const uint8_t> frame);
  // The pending request, moved out (the answer timer starts); empty when none waits.
  void TakeRequest(halvobus::TBusBytes& request);
  bool IsDue();
  bool OptionBit(int slot) const { return slot >= 1 && slot <= 32 && ((option_ >> (slot - 1)) & 1) != 0; }
  void MarkLost();
  bool IsMasterCapable() const { return descriptor_[halvobus::kDescType] >= halvobus::kMasterTypeCode; }
  bool HasErrors() const { return stats_.HasErrors(); }
  int32_t SecondsSinceExchange() const;
  void ResetStatistics() { stats_ = halvobus::THalvoBusStats::Fresh(true); }
  // Runs the module's 25 ms cycle when its time has come (the scheduler and the bus's timer both ask).
  void CycleIfDue();
  // The millisecond of the next cycle on the shared 25 ms grid.
  int64_t NextCycleMs() const { return next_cycle_ms_; }

  uint32_t Zid() const { return halvobus::DescriptorZid(descriptor_); }
  void SetZid(uint32_t zid);
  const halvobus::TDescriptor& Descriptor() const { return descriptor_; }
  int Kind() const { return kind_; }
  bool Connected() const { return connected_; }
  uint16_t ErrorBits() const { return error_bits_; }
  // The follow-up flag: while set, the master polls this site again next instead of moving on.
  bool Hold() const { return hold_; }
  void ReleaseHold();
  void ClearHold() { hold_ = false; }
  // The port-frame flag: the frame being built carries the serial port's data. The master's taking of such
  // a frame clears it with the follow-up flag.
  bool PortFrame() const { return port_frame_; }
  // Set by the points: a module output differs from the wanted one, the module is written.
  void RequestDigitalWrite() { do_write_pending_ = true; }
  void RequestAnalogWrite() { ao_write_pending_ = true; }
  // Set by the valves: a run command waits for the valve write (command 11).
  void RequestValveWrite() { valve_write_pending_ = true; }
  bool DigitalWritePending() const { return do_write_pending_; }
  bool AnalogWritePending() const { return ao_write_pending_; }
  bool ValveWritePending() const { return valve_write_pending_; }
  // Whether the module's firmware serves the regulated valve (its version byte).
  bool ServesRegulatedValve() const;
  // The serial port whose data goes into the next poll (1..n).
  uint8_t PortTurn() const { return port_turn_; }
  // The point count of the last creation (serial ports included).
  uint8_t PointCount() const { return point_count_; }
  bool HasPendingRequest() const { return !request_.Empty(); }
  uint16_t AnswerTimeoutMs() const { return answer_timeout_ms_; }
  halvobus::THalvoBusStats& Stats() { return stats_; }
  uint32_t OptionMask() const { return option_; }

 protected:
  // The next cycle runs at the next scheduler pass or bus beat instead of on the 25 ms grid.
  void RunOnNextPass() { next_cycle_ms_ = 0; }

  // Set by subclasses: the master stays on this site (follow-up), the frame carries the port's data.
  bool hold_ = false;
  bool port_frame_ = false;
  uint8_t wink_request_ = 0;
  bool do_write_pending_ = false;
  bool ao_write_pending_ = false;
  bool valve_write_pending_ = false;
  uint16_t answer_timeout_ms_ = kHlbAnswerTimeoutMs;

 private:
  void Cycle();
  void SetConnected(bool on);
  // The points of one class, named prefix + 1, 2 ... in the next slots.
  void CreatePointsOf(const TNodClass& cls, const char* prefix, int count, int& slot, TNod*& previous);
  // The point prefix + n of the class, after previous (which becomes it).
  void CreateNumberedPoint(const TNodClass& cls, const char* prefix, int n, TNod*& previous);
  // Points whose slot's option bit makes them of the regulated class instead of the plain one.
  void CreateRegulatedPoints(const TNodClass& plain, const TNodClass& regulated, const char* prefix,
                             int count, int& slot, TNod*& previous);
  void AppendWriteBlocks(halvobus::TBusBytes& request, bool digital);
  // The valve write: the kind's code, for kinds 15 and 18 the mask of the valves whose command goes out,
  // then every valve's block.
  void AppendValveWrite(halvobus::TBusBytes& request);
  // The key reader point "KeyReader" (class 344, made by class id) in the next slot.
  void CreateKeyReaderPoint(int& slot, TNod*& previous);
  // The first key reader's pending request (command 10 or 11, first payload byte 1); false when none.
  bool AppendKeyReaderRequest(halvobus::TBusBytes& request);
  void WriteStatistics(THTMLBuffer& page);

  halvobus::TDescriptor descriptor_{};
  int kind_ = 0;
  bool connected_ = false;
  uint16_t error_bits_ = 0;
  bool wink_ = false;
  uint32_t option_ = 0;
  uint32_t regulation_ = 0;
  uint8_t port_turn_ = 0;
  bool last_was_write_ = false;
  uint16_t answer_timer_ = 0;
  halvobus::THalvoBusStats stats_;
  uint8_t point_count_ = 0;
  bool points_changed_ = false;
  bool alive_ = false;
  int32_t last_exchange_ = 0;
  halvobus::TBusBytes reply_;
  halvobus::TBusBytes request_;
  uint8_t status_kind_ = 0;
  uint16_t fresh_poll_counter_ = 0;
  int64_t next_cycle_ms_ = 0;
  int64_t last_ress_cycle_ms_ = 0;
};

class TNodRessHalvoBusBEO : public TNodRessHalvoBusSite {
 public:
  const TNodClass& Class() const override;
};

ORVO_NOD_CLASS(TNodRessHalvoBusSite);
ORVO_NOD_CLASS(TNodRessHalvoBusBEO);
