// The current and energy sensor module on the extension bus (`TNodRessHalvoBusMurex`, class 572, kind 57 of
// the module catalogue): nine current inputs in three sectors, each unused, one three-phase circuit or one to
// three single-phase circuits, three voltage inputs fed by a voltage module or a virtual voltage, a radio
// link with a six-digit access code. Each measurement cycle polls the three sectors, then sends rest polls
// until the cycle's period (1, 5 or 10 s) turns; a sector's measures go to the energy nodes of its circuits,
// children of the site held in point slots 1..12 (slot 4(s-1)+1 the three-phase node "NEMTri"+s, slot
// 4(s-1)+1+j the single-phase node "NEM"+(3(s-1)+j)).
//
// Site and module each stamp their configuration and circuit labels with the time of the last change; the
// later stamp wins: the site writes its own with command 11 (blocks 0x80 configuration, 0x81 index
// initialisations, 0x82 labels, 0x83 radio and access code) or reads the module's back with command 10. A
// firmware file of the data folder ("MUREXV2.Q6APP" header) is sent in blocks of 130 bytes with command 31,
// each block tried at most four times, in place of every other rest poll.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fieldbus/halvobus/site.h"
#include "fieldbus/murex/energy_node.h"
#include "fieldbus/murex_v2/frames.h"

class TNodHalvoBUS_COM;

// Child ids of the module site.
enum : int32_t {
  kMxToggleBLE = 42,
  kMxMurex3U = 43,
  kMxRunBLE = 44,
  kMxCode = 45,
  kMxVirtVolt = 46,
  kMxDateConfig = 47,
  kMxDateLibelle = 48,
  kMxCycleKind = 49,
  kMxSectorType1 = 50,  // 50..52
  kMxPhaseCount1 = 53,  // 53..55
  kMxMapU1 = 56,        // 56..64
  kMxSensorType1 = 65,  // 65..73
  kMxFileUpd = 74,
};
// Page codes and posted buttons.
enum : int32_t {
  kMxTabParameters = 13,
  kMxActionFirmware = 25,
  kMxActionRadio = 26,
  kMxActionCode = 27,
};
// Pending writes (block of command 11) and read-backs (command 10).
enum : uint8_t {
  kMxWriteConfig = 0x01,
  kMxWriteIndex = 0x02,
  kMxWriteLabels = 0x04,
  kMxWriteAllLabels = 0x08,
  kMxWriteRadio = 0x10,
  kMxReadConfig = 0x01,
  kMxReadLabels = 0x02,
};
// Firmware transfer states and results.
enum : uint8_t {
  kMxFwIdle = 0,
  kMxFwStart = 1,
  kMxFwSend = 2,
  kMxFwSent = 3,
  kMxFwEnd = 4,
};
enum : uint8_t {
  kMxFwNone = 0,
  kMxFwRunning = 1,
  kMxFwDone = 2,
  kMxFwInterrupted = 3,
  kMxFwUpToDate = 4,
  kMxFwCommFailure = 5,
  kMxFwFlashFailure = 6,
  kMxFwChecksum = 7,
  kMxFwFileAccess = 8,
  kMxFwBadFormat = 9,
};

constexpr int kMxSlots = 12;
constexpr uint32_t kPicMxModule = 918500;

class TNodRessHalvoBusMurex : public TNodRessHalvoBusSite, public TEnergyNodeOwner {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  std::string GetStateText() override;
  void Process() override;
  // The sensor module's own picture, in its kind record and as its current picture.
  void GetKindRecord(TKindRecord& record) override;
  uint32_t GetCurrentPicture() override;

  // The module site's contract.
  void ParseReply(std::span<const uint8_t> reply, size_t end, size_t& position) override;
  void BuildPoll(halvobus::TBusBytes& request) override;
  void CreatePoints() override;
  void BuildExtraRequest(halvobus::TBusBytes& request) override;
  // A replacing module receives the site's configuration and labels.
  void ModuleReplaced() override { StampConfigAndLabels(); }

  // TEnergyNodeOwner.
  bool IsSensorModule() const override { return true; }
  int LoopTypeOfNode(const TNodRessNEM& node) const override;
  void RequestIndexWrite(TNodRessNEM& node) override;
  void MarkLabelsChanged() override;

  // Creates, frees and binds the energy nodes of sector s (1..3) after its type and circuit count; titles
  // are given to created nodes when asked (a user's change, not a read-back).
  void SyncSectorNodes(int s, bool set_titles);
  // The configuration changed here: write it when connected; stamped now.
  void MarkConfigChanged();
  // Both stamps now, so that a replacing module receives the site's configuration and labels.
  void StampConfigAndLabels();

  // The module's serial port "COM1" (nullptr while the points are not made).
  TNodHalvoBUS_COM* SensorPort() const;
  TNodRessNEM* SlotNode(int slot) const { return slot >= 1 && slot <= kMxSlots ? slots_[slot - 1] : nullptr; }
  const murexv2::TSectorConfig& Config() const { return config_; }
  uint8_t WriteFlags() const { return write_flags_; }
  uint8_t ReadFlags() const { return read_flags_; }
  int32_t DateConfig() const { return date_config_; }
  int32_t DateLibelle() const { return date_libelle_; }
  uint8_t ModuleStatus() const { return module_status_; }
  uint8_t FirmwareState() const { return fw_state_; }
  uint8_t FirmwareResult() const { return fw_result_; }
  bool UpdateRequested() const { return update_requested_; }
  // The radio button and the pin: the module toggles its radio.
  void RequestRadioToggle();
  // The access-code button: a code waiting in Code is sent.
  void RequestCodeWrite();
  // The start/cancel button of the firmware update.
  void ToggleUpdate() { update_requested_ = !update_requested_; }

 private:
  void SetSectorType(int s, int type);
  void SetSensorType(int n, const TZODValue& value);
  void KeepSectorNodesFirst();
  void BindSectorNodes();
  void FreeSlot(int slot);
  void ParsePollReply(std::span<const uint8_t> payload);
  // The reply's port section from the position to the end, for the module's port when it is the one.
  void TakePortSection(std::span<const uint8_t> payload, size_t at);
  void CompareStamps(int32_t module_config, int32_t module_labels);
  void TakeConfigReadBack(std::span<const uint8_t> payload);
  void TakeLabelReadBack(std::span<const uint8_t> payload);
  void TakeFirmwareAnswer(std::span<const uint8_t> payload);
  void FirmwareStep(halvobus::TBusBytes& request);
  void BuildConfigBlock(halvobus::TBusBytes& request, uint8_t block);
  void BuildReadRequest(halvobus::TBusBytes& request);
  std::string FirmwareText() const;
  int PeriodTick();
  void SetStamp(int32_t id, int32_t& field, int32_t value);
  void WriteParameters(THTMLBuffer& page, bool editable);
  void WriteRadioRows(THTMLBuffer& page, bool editable);
  void WriteFirmwareRows(THTMLBuffer& page, bool editable);
  void WriteWiring(THTMLBuffer& page);

  murexv2::TSectorConfig config_;
  TNodRessNEM* slots_[kMxSlots] = {};
  bool murex3u_ = false;
  bool run_ble_ = false;
  std::string code_;
  int32_t date_config_ = 0;
  int32_t date_libelle_ = 0;
  int8_t cycle_kind_ = 3;
  std::string file_upd_;
  uint8_t poll_number_ = 0;
  uint8_t last_poll_flags_ = 0;
  uint8_t module_status_ = 0;
  int period_tick_ = -1;
  uint8_t write_flags_ = 0;
  uint8_t read_flags_ = 0;
  bool radio_toggle_ = false;
  bool code_write_ = false;
  bool toggle_pin_ = false;
  // While a read-back stores the module's values, the change reactions that would raise writes keep still.
  bool taking_read_back_ = false;
  // Firmware transfer.
  bool update_requested_ = false;
  bool fw_step_due_ = false;
  uint8_t fw_state_ = kMxFwIdle;
  uint8_t fw_result_ = kMxFwNone;
  std::string fw_file_;
  bool fw_loaded_ = false;
  size_t fw_position_ = 0;
  uint32_t fw_block_offset_ = 0;
  bool fw_last_block_ = false;
  uint8_t fw_tries_ = 0;
};

ORVO_NOD_CLASS(TNodRessHalvoBusMurex);
