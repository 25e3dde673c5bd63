// The DALI master slot module, its sectors and its ballast records.
//
// `TNodRessKEDADali` masters one DALI line. The controller keeps the whole configuration: ballast records
// (`TNodBallastDali`, one per control gear, in the module's "Ballasts" folder) with their short addresses,
// and sectors (`TNodRessSecteurDali`, resources under the module) that carry the levels, the fade time and
// the set point of the ballasts linked to them. On every gateway poll the module refills its command queue
// (fieldbus/gateway/dali_queue.h) from its sectors, sends what fits and reads the answers back into the
// ballasts. The module also searches the line for ballasts, readdresses the whole line (rebuild) and makes
// one ballast wink.
//
// A sector commands its ballasts one by one, or, synchronised, through a DALI group of its own (one of 16):
// a set point change then goes out once as group arc power. Ballasts are supervised once a second: one
// that leaves every command unanswered for 120 s counts as not answering.
//
// Request: length, 8, control (0x01 search, 0x03 rebuild until acknowledged; 0x08 while a ballast winks),
// sequence number, then the wink address or up to ten items. Reply: length, flags, type, status (bit 0
// search accepted, bit 1 search result, bit 2 ready, bit 4 short circuit), payload.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fieldbus/gateway/dali_queue.h"
#include "fieldbus/gateway/slot_module.h"
#include "nodes/variables.h"

class TNodBallastDali;
class TNodRessSecteurDali;
class TNodAlias;

constexpr uint32_t kClassIdKedaDali = 215;
constexpr uint32_t kClassIdBallastDali = 454;
constexpr uint32_t kClassIdSecteurDali = 455;

// Module children.
enum : int32_t {
  kDaliCount = 36,
  kDaliCountOk = 37,
  kDaliDetectedCC = 38,
  kDaliBallasts = 39,
};

// Sector children.
enum : int32_t {
  kSectSet = 35,
  kSectSetPoint = 36,
  kSectCount = 37,
  kSectCountOk = 38,
  kSectSyncSector = 39,
  kSectGroupDali = 40,
  kSectMaxLevel = 41,
  kSectMinLevel = 42,
  kSectFadeTime = 43,
  kSectPwOnLevel = 44,
  kSectDefLevel = 45,
  kSectManual = 46,
  kSectManualVal = 47,
};

// Ballast children.
enum : int32_t {
  kBallAddress = 1,
  kBallConnected = 2,
  kBallLibelle = 3,
  kBallFaultID = 4,
  kBallWink = 5,
  kBallSector = 6,
};

// Pages and posted codes.
enum : int32_t {
  kDaliTabNetwork = 11,
  kSectTabBallasts = 11,
  kSectTabParameters = 13,
  kDaliPageList = 1041,
  kDaliPageEditBallasts = 1042,
  kDaliPageEditSectors = 1043,
  kDaliPageWink = 1044,
  kDaliPageRebuild = 1045,
  kDaliActionEndSearch = 25,
  kDaliActionSearch = 26,
  kDaliActionAddBallast = 27,
  kDaliActionAddSector = 25,
  kSectActionSend = 25,
};

// Pending command bits of ballasts and (0x01..0x20) sectors.
enum : uint16_t {
  kDaliPendSetPoint = 0x01,
  kDaliPendMaxLevel = 0x02,
  kDaliPendMinLevel = 0x04,
  kDaliPendFadeTime = 0x08,
  kDaliPendPowerOn = 0x10,
  kDaliPendFailure = 0x20,
  kDaliPendSettings = 0x3F,
  kDaliPendPhysMin = 0x80,
  kDaliPendStatus = 0x100,
  kDaliPendGroups = 0x400,
  kDaliPendAddGroup = 0x800,
  kDaliPendRemoveGroup = 0x1000,
};

// IEC 62386-102 command bytes the sectors and ballasts send.
enum : uint8_t {
  kDaliCmdStoreMaxLevel = 42,
  kDaliCmdStoreMinLevel = 43,
  kDaliCmdStoreFailureLevel = 44,
  kDaliCmdStorePowerOnLevel = 45,
  kDaliCmdStoreFadeTime = 46,
  kDaliCmdAddToGroup = 96,
  kDaliCmdRemoveFromGroup = 112,
  kDaliCmdQueryStatus = 144,
  kDaliCmdQueryPhysMin = 154,
  kDaliCmdQueryGroupsLow = 192,
  kDaliCmdQueryGroupsHigh = 193,
};

constexpr uint8_t kDaliNoGroup = 16;
constexpr int kDaliMaxBallasts = 64;
constexpr int kDaliMaxSectors = 64;

// Arc power level of a percentage (IEC 62386 logarithmic curve, truncated; 0 for 0 %, 254 for 100 %),
// and back (clamped to 0..100).
int PercentToArcLevel(int percent);
int ArcLevelToPercent(int arc);
// The fade time value stored in the gear for a FadeTime choice 0..5.
uint8_t DaliFadeValue(int choice);

class TNodRessKEDADali : public TNodRessKEDA {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void Process() override;
  std::string GetStateText() override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  bool HandlePageAction(THTMLBuffer& page, int32_t service) override;
  bool ParseReply(std::span<uint8_t> entry) override;
  void BuildRequest(std::span<uint8_t> entry, uint16_t room) override;

  // ---- what sectors and ballasts use
  TNod* BallastFolder() const { return ballasts_; }
  // The ballast records of the folder, in folder order (those marked for freeing left out).
  std::vector<TNodBallastDali*> Ballasts() const;
  std::vector<TNodRessSecteurDali*> Sectors() const;
  TNodRessSecteurDali* FirstSector() const;
  // The first ballast record with the short address, nullptr when none.
  TNodBallastDali* BallastByAddress(uint8_t address) const;
  // Another ballast record of the module has the same address (not 255).
  bool IsAddressDuplicated(const TNodBallastDali& ballast) const;
  void RecountSectors();
  void RequestRecount() { recount_pending_ = true; }
  uint8_t WinkAddress() const { return wink_address_; }
  void SetWinkAddress(uint8_t address) { wink_address_ = address; }
  bool SomeBallastWinks() const { return wink_address_ != dali::kNoAddress; }
  bool DetectedCC() const { return detected_cc_; }
  dali::TDaliQueue& Queue() { return queue_; }

  // ---- search, rebuild, records
  bool SearchRunning() const { return search_running_; }
  bool SearchCommandPending() const { return search_pending_; }
  bool Rebuilding() const { return rebuild_; }
  void StartSearch();
  // Every ballast loses its address and counts as not answering, then the search readdresses them.
  void StartRebuild();
  void StopSearch();
  // The records for the short addresses found (made when missing).
  void ApplySearchResult(const std::vector<uint8_t>& addresses);
  // A new record "B" + the lowest free two-digit number, in service, linked to the first sector.
  TNodBallastDali* AddBallast(uint8_t address);
  TNodRessSecteurDali* AddSector();
  // Taking address v for the ballast: another ballast that has it exchanges address, sector link and
  // physical minimum with it (both marked as exchanged in this post).
  void TakeAddress(TNodBallastDali& ballast, uint8_t address);
  // The control byte the next request carries.
  uint8_t ControlByte() const;
  uint8_t Sequence() const { return sequence_; }
  bool ModuleReady() const { return ready_; }

 private:
  void Refill();
  void ReadAnswers(std::span<const uint8_t> payload);
  void Recount();
  void WriteListPage(THTMLBuffer& page);
  void WriteEditPage(THTMLBuffer& page, int32_t code);
  void ApplyEditPosts(THTMLBuffer& page, int32_t code);

  dali::TDaliQueue queue_;
  TNod* ballasts_ = nullptr;
  uint8_t count_ = 0;
  uint8_t count_ok_ = 0;
  bool detected_cc_ = false;
  uint8_t sequence_ = 0;
  size_t sector_cursor_ = 0;
  bool ready_ = true;
  bool search_running_ = false;
  bool search_pending_ = false;
  bool rebuild_ = false;
  int32_t search_deadline_ = 0;
  uint8_t wink_address_ = dali::kNoAddress;
  bool recount_pending_ = true;
  int32_t last_second_ = -1;
};

class TNodRessSecteurDali : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void Process() override;
  void ServiceChanged() override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  std::string GetStateText() override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;

  TNodRessKEDADali* Module() const;
  // ManualVal while Manual; 0 for a set point of 0; else the set point within MinLevel..MaxLevel.
  int SetPointLevel() const;
  // With a group the bits go to the sector, else to every ballast in service, answering and linked here.
  void MarkPending(uint16_t bits);
  // Queues this sector's ballast and group commands; false when the queue filled up on the way.
  bool QueueCommands(dali::TDaliQueue& queue);
  // The smallest group no sector of the module uses; 16 when all are used (SyncSector is then cleared).
  uint8_t FindFreeGroup();
  void Recount();
  // A ballast reports its physical minimum (percent): MinLevel rises to it when below.
  void RaisePhysicalMinimum(int percent);
  std::vector<TNodBallastDali*> LinkedBallasts() const;

  uint8_t Group() const { return group_; }
  bool SyncSector() const { return sync_; }
  int MinLevel() const { return min_level_; }
  int MaxLevel() const { return max_level_; }
  int FadeTime() const { return fade_time_; }
  int PowerOnLevel() const { return power_on_level_; }
  int FailureLevel() const { return failure_level_; }
  bool IsManual() const { return manual_ != 0; }
  uint16_t Pending() const { return pending_; }
  int Count() const { return count_; }
  int CountOk() const { return count_ok_; }
  bool LampFailure() const { return lamp_failure_ != 0; }
  bool SectorFault() const { return fault_; }

 private:
  void QueueGroupCommands(dali::TDaliQueue& queue);
  void SyncChanged();
  int ClampLevel(int level) const;
  void Supervise();

  uint16_t pending_ = 0;
  size_t ballast_cursor_ = 0;
  int highest_phys_min_ = 0;
  uint8_t lamp_failure_ = 0;
  bool fault_ = false;
  int32_t last_second_ = -1;
  uint8_t count_ = 0;
  uint8_t count_ok_ = 0;
  bool sync_ = true;
  uint8_t group_ = kDaliNoGroup;
  int8_t max_level_ = 100;
  int8_t min_level_ = 0;
  int8_t fade_time_ = 0;
  int8_t power_on_level_ = 50;
  int8_t failure_level_ = 50;
  int8_t manual_ = 0;
  double manual_val_ = 0;
};

class TNodBallastDali : public TNodVarBoolean {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  // Libelle when not empty, else the node name.
  std::string GetLabel() const override;

  TNodRessKEDADali* Module() const;
  // The sector the link leads to, nullptr when none.
  TNodRessSecteurDali* SectorTarget() const;
  void SetSectorLink(TNodRessSecteurDali* sector);
  void QueueCommands(dali::TDaliQueue& queue, TNodRessSecteurDali& sector);
  void ApplyAnswer(const dali::TDaliEntry& entry, uint8_t status, uint8_t answer);
  void CheckGroups(uint16_t bits, uint16_t mask);
  void Supervise();
  void ToggleWink();
  std::string StatusText() const;

  uint8_t Address() const { return address_; }
  void SetAddress(uint8_t address);
  bool Connected() const { return connected_; }
  bool Winks() const { return wink_; }
  int FaultId() const { return fault_id_; }
  int PhysicalMinimum() const { return phys_min_; }
  void SetPhysicalMinimum(int percent) { phys_min_ = percent; }
  uint16_t Pending() const { return pending_; }
  void AddPending(uint16_t bits) { pending_ |= bits; }
  uint8_t LastStatus() const { return last_status_; }
  uint8_t LastAnswer() const { return last_answer_; }
  uint16_t RemoveMask() const { return remove_mask_; }
  bool GroupsSettled() const { return groups_settled_; }
  void RequestGroupCheck();
  // REMOVE FROM GROUP for that group alone.
  void RemoveFromGroup(uint8_t group);
  // The answer deadline passes at once: the ballast counts as not answering from its next supervision.
  void LoseAnswer();
  bool Exchanged = false;

 private:
  void SetConnected(bool on);

  uint8_t address_ = dali::kNoAddress;
  bool connected_ = false;
  std::string libelle_;
  int8_t fault_id_ = 0;
  bool wink_ = false;
  TNodAlias* sector_ = nullptr;
  int phys_min_ = 0;
  uint8_t last_status_ = dali::kStatusAnswered;
  uint8_t last_answer_ = 0;
  int32_t status_poll_ = 0;
  int32_t answer_deadline_ = 0;
  int32_t wink_end_ = 0;
  int32_t group_check_ = 0;
  uint16_t pending_ = 0;
  bool groups_settled_ = false;
  bool check_running_ = false;
  bool check_requested_ = false;
  uint16_t remove_mask_ = 0;
  uint8_t group_to_add_ = kDaliNoGroup;
};

ORVO_NOD_CLASS(TNodRessKEDADali);
ORVO_NOD_CLASS(TNodRessSecteurDali);
ORVO_NOD_CLASS(TNodBallastDali);
