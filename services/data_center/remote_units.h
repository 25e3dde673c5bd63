// The remote-unit records of the data center: one TNodRessZEPUTL (173) per unit that calls, all in the one
// global TNodRessZEPFolder (172). A record holds the unit's ZID and account, the date and count of its
// requests, what its birth data says (software, address, clock, next call), the file transfers between the
// data center and the unit, and, as children, the reflection points of the points the unit publishes.
//
// The server (services/data_center/zdc_server.h) finds or creates the record of each request, lets it
// apply the birth element, answer every further element and fill the closing answer:
//
//   TNodRessZEPUTL* unit = folder->FindUnit(zid);            // an index, not a walk
//   if (unit->TakeAccount(account)) status = unit->ApplyBirth(birth);
//   status = unit->ProcessItem(element, answer, code, level);
//   status = unit->CloseAnswer(closing);
//
// The record's witness comes on when the unit has not called for WDDelay seconds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kernel/buffer.h"
#include "kernel/exchange_elements.h"
#include "resources/resource.h"
#include "resources/resource_folder.h"

class TNodRessPTS;
class TNodRessZEPUTL;

// Child ids of the record (51 "Account" binds the unit's project account code).
enum : int32_t {
  kUtlDateExchange = 35,
  kUtlCountExchange = 36,
  kUtlCmdSend = 37,
  kUtlCmdCancel = 38,
  kUtlZID = 39,
  kUtlWDDelay = 40,
  kUtlGFileName = 41,
  kUtlSoftClass = 42,
  kUtlSoftName = 43,
  kUtlSoftVersion = 44,
  kUtlSoftDate = 45,
  kUtlURL = 46,
  kUtlGMTOffset = 47,
  kUtlWinSum = 48,
  kUtlNextCall = 49,
  kUtlStartDate = 50,
  kUtlAccount = 51,
};

// Transfer states of the upload (PF) and the fetch (GF).
enum : uint8_t {
  kTransferIdle = 0,
  kTransferAsked = 1,
  kTransferRunning = 2,
  kTransferDone = 3,
  kTransferError = 4
};

inline constexpr int32_t kUtlCountMax = 2000000000;
inline constexpr int32_t kUtlWDDelayMax = 604800;
inline constexpr int32_t kUtlWDDelayDefault = 900;
inline constexpr uint32_t kUtlTransferMax = 67108864;  // the largest offset or size an element may name
inline constexpr uint32_t kUtlUploadCap = 4 << 20;     // an upload grows as its chunks come, up to this
inline constexpr uint32_t kUtlFetchChunkMax = 16384;
inline constexpr uint32_t kUtlUploadChunk = 102400;

// NOLINTNEXTLINE(readability-identifier-naming): the stored class keeps its name.
class TNodRessZEPFolder : public TNodRessFolder {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;

  // The global folder (the first created), nullptr while there is none.
  static TNodRessZEPFolder* Global();
  // The record of the ZID in the folder's subtree; nullptr for none.
  TNodRessZEPUTL* FindUnit(int32_t zid);
  // A new record with that ZID, account and the title "UTL [<ZID>]"; nullptr when it cannot be made.
  TNodRessZEPUTL* CreateUnit(int32_t zid, int32_t account);
  // The index of records by ZID (records keep it current as their ZID changes).
  void IndexUnit(int32_t old_zid, int32_t new_zid, TNodRessZEPUTL* unit);
  size_t IndexedUnits() const { return units_.size(); }

 private:
  std::unordered_map<int32_t, TNodRessZEPUTL*> units_;
};

// NOLINTNEXTLINE(readability-identifier-naming): the stored class keeps its name.
class TNodRessZEPUTL : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void ChildAdded(TNod* child) override;
  void ChildRemoved(TNod* child) override;
  void Process() override;
  std::string GetStateText() override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  // Page 1042, a page of its own: the uploaded file's TAB-separated text as a table.
  void WritePage() override;

  // ---- the exchange
  // True when the account matches the record's; an unbound record (account 0) takes it.
  bool TakeAccount(int32_t account);
  int ApplyBirth(const TZepCommand& birth);
  int ProcessItem(const TZepCommand& element, TZepCommand& answer, int& code, int& level);
  int CloseAnswer(TZepCommand& closing);

  // ---- requests of the page (and of tests)
  void RequestSchema() { schema_requested_ = true; }
  void RequestSave() { save_requested_ = true; }
  void SetWink(bool on) { wink_ = on; }
  bool WinkRequested() const { return wink_; }
  void RequestUpload();
  void RequestFetch();
  // The page's buttons: clear a finished or failed transfer (35, 38), abort a running one (36, 39).
  void ClearUpload();
  void AbortUpload();
  void ClearFetch();
  void AbortFetch();
  const std::string& UploadName() const { return upload_name_; }
  uint32_t FetchOffset() const { return fetch_offset_; }
  uint32_t FetchSize() const { return fetch_size_; }
  uint32_t UploadSize() const { return upload_size_; }
  // Every reflection point asked to send its command (state 2) or cancelled (state 1).
  void SendAllCommands();
  void CancelAllCommands();
  // Deletes the reflection points that are switched off.
  void DeleteDisabledReflections();

  // ---- reading
  int32_t ZID() const { return zid_; }
  // False when another record of the folder has that ZID (0 and -1 are always taken).
  bool SetZID(int32_t zid);
  int32_t Account() const { return account_; }
  int32_t DateExchange() const { return date_exchange_; }
  int32_t CountExchange() const { return count_exchange_; }
  int32_t WDDelay() const { return wd_delay_; }
  const std::string& GFileName() const { return gfile_name_; }
  void SetGFileName(std::string_view name);
  uint8_t UploadState() const { return upload_state_; }
  uint8_t FetchState() const { return fetch_state_; }
  const TBuffer& UploadedFile() const { return upload_; }
  const std::string& SoftName() const { return soft_name_; }
  // The reflection point child of that node name (without case); nullptr for none.
  TNodRessPTS* FindReflection(std::string_view node_name);

 private:
  void WriteParametersBody(THTMLBuffer& page);
  int ProcessFetch(const TZepCommand& element, TZepCommand& answer);
  int ProcessUpload(const TZepCommand& element, TZepCommand& answer);
  int ProcessDescription(const TZepCommand& element, TZepCommand& answer, int& code, int& level);
  TNodRessPTS* CreateReflection(std::string_view name, uint32_t info);
  void DropUpload();
  void SignalRequest();

  int32_t zid_ = 0;
  int32_t account_ = 0;
  int32_t date_exchange_ = 0;
  int32_t count_exchange_ = 0;
  int32_t wd_delay_ = kUtlWDDelayDefault;
  std::string gfile_name_;
  int32_t soft_class_ = 0;
  std::string soft_name_, soft_version_, url_;
  int32_t soft_date_ = 0, gmt_offset_ = 0, next_call_ = 0, start_date_ = 0;
  bool win_sum_ = false;
  bool cmd_send_ = false, cmd_cancel_ = false;
  bool wink_ = false, schema_requested_ = false, save_requested_ = false;
  uint8_t upload_state_ = kTransferIdle;
  std::string upload_name_;
  uint32_t upload_size_ = 0;
  TBuffer upload_{0, 4096};
  uint8_t fetch_state_ = kTransferIdle;
  uint32_t fetch_offset_ = 0, fetch_size_ = 0;
  std::unordered_map<std::string, TNodRessPTS*> reflections_;
  bool reflections_dirty_ = true;
};

ORVO_NOD_CLASS(TNodRessZEPFolder);
ORVO_NOD_CLASS(TNodRessZEPUTL);

// "ZPT_0000002A" made a node name (identifier characters, blanks as "_", 19 characters).
std::string ReflectionNodeName(std::string_view point_name);
