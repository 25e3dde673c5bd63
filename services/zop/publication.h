// The publication of changes to a ZOP peer (TNodRessZOPExport, "Push Publication", class 345) and the one
// publication folder (TNodZOPExport, child 20 "ZOPExport" of the process root, class 426).
//
// A publication keeps a list of items (published nodes). Every change of an item, journal events of its
// groups (PushJrnl), values received from peers (PushRoute) and control markers ("START", "OVER",
// "BuildBegin", "BuildEnd", "WATCHDOG") go into its change ring (services/zop/change_ring.h). The ZOP
// session of the connection named by PushCnx asks for the next message (BuildNextMessage), sends it as a
// WriteValue to the peer's "ZOPImport" and hands the peer's status back (AcknowledgeMessage); status 0 moves
// the ring on. A build (requested at start, by PushAll, by PushOnCnx or by a subscriber's Ping options)
// writes the current value of every item framed by "BuildBegin" and "BuildEnd|count", one cycle's budget
// at a time and only while the ring is empty. ReadChanges formats the same records for a pull (the
// "GET=" lines of a line protocol) through the TZopPullSource interface of net/zop/pull.h.
//
// Each ring is about 14 MB: at most kPublicationsMax publications hold one at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/zop/pull.h"
#include "nodes/variables.h"
#include "resources/resource.h"
#include "services/zop/change_ring.h"

class TBuffer;
class TNodAlias;
class TNodZOPExport;

// Build request states of B, T and V.
enum : uint8_t { kBuildNone = 0, kBuildRequested = 1, kBuildRunning = 2, kBuildDone = 3 };

class TNodRessZOPExport : public TNodRess, public TZopPullSource {
 public:
  enum : int32_t {
    kItemList = 35,
    kItemAdd = 36,
    kItemSub = 37,
    kItemClear = 38,
    kPushAll = 39,
    kPushClear = 40,
    kPushHold = 41,
    kItemCount = 42,
    kPushWaiting = 43,
    kPushCount = 44,
    kPushConnected = 45,
    kPushWatchDog = 46,
    kPushJrnl = 47,
    kPushRoute = 48,
    kPushOnCnx = 49,
    kPushIdentity = 50,
    kPushLast = 51,
    kTraceIdentExt = 52,
    kPushCnx = 53,
    kPushAutoStart = 54,
  };
  // Page services: the parameter tab.
  enum : int32_t { kServicePublication = 13 };
  static constexpr int32_t kPushCountMax = 2000000000;
  static constexpr int kFailMax = 3;
  // Seconds PushConnected stays on after a session asked for a message.
  static constexpr int32_t kConnectedGrace = 10;
  // Publications that may hold a change ring at the same time.
  static constexpr int kPublicationsMax = 8;
  // The ring size of new publications (tests make it smaller).
  static uint32_t RingSize;

  const TNodClass& Class() const override;
  ~TNodRessZOPExport() override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void Process() override;
  void ServiceChanged() override;
  std::string GetStateText() override;
  void GetKindRecord(TKindRecord& record) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;

  // ---- items
  void AddItem(TNod* node);
  void RemoveItem(TNod* node);
  void RemoveAllItems();
  void MoveItemUp(TNod* node);
  void MoveItemDown(TNod* node);
  const std::vector<TNod*>& Items() const { return items_; }
  void RequestFullBuild() override;
  // The option block a subscriber's Ping writes: bytes 2, 4 and 12 request T, V and B.
  void SetOptionBlock(const uint8_t (&block)[16]);

  // ---- ring writers
  void RecordChange(TNod* node, bool from_change);
  void RecordText(std::string_view text, bool event);
  void RecordControl(std::string_view text);
  void RecordImportedChange(TNod* variable, std::string_view text, int32_t time, uint8_t type);

  // ---- the session's side
  // The next push message (header and record lines, below 1300 bytes), or nullptr.
  std::unique_ptr<TBuffer> BuildNextMessage();
  void AcknowledgeMessage(uint8_t status);
  // The identity of the header: PushIdentity, else the site name, else "orvo-Data-PC" (63, no controls).
  std::string GetIdentity() const;
  uint32_t GetPendingCount() const { return static_cast<uint32_t>(items_.size()); }

  // ---- pull (TZopPullSource)
  void ReadChanges(int32_t from_number, int32_t from_time, std::string& answer, int max_lines) override;

  // ---- formats
  std::string FormatPushLine(uint32_t index) const;
  std::string FormatPullLine(uint32_t index) const;

  // ---- state
  TExportIOJrnl* Ring() const { return ring_.get(); }
  TNod* PushConnexion() const;
  uint8_t BuildState(char letter) const;
  int FailCount() const { return fail_count_; }
  int32_t PushCount() const { return push_count_; }
  bool PushConnected() const { return push_connected_; }
  bool PushJrnl() const { return push_jrnl_; }
  bool PushRoute() const { return push_route_; }
  uint8_t LastStatus() const { return last_status_; }
  // The listener on the items (and on the publication folder, which finds its publications by it).
  void ItemEvent(TNod* node, int kind);

 private:
  void ResetRing();
  void BuildStep();
  bool IsTraceBlock(const TNod* node) const;
  void ApplyItemList();
  void SetItemListText(std::string_view text);
  std::string ItemListText() const;
  std::string ItemPath(TNod* node) const;
  std::string ItemLabel(TNod* node) const;
  void UpdateOutputs();
  void WriteParameters(THTMLBuffer& page);

  std::vector<TNod*> items_;
  std::string pending_list_;
  bool list_pending_ = false;
  std::unique_ptr<TExportIOJrnl> ring_;
  bool ring_in_service_ = false;
  uint8_t build_b_ = kBuildNone;
  uint8_t build_t_ = kBuildNone;
  uint8_t build_v_ = kBuildNone;
  uint32_t build_cursor_ = 0;
  TNod* resource_cursor_ = nullptr;
  int32_t build_counter_ = 0;
  bool hold_latch_ = false;
  int fail_count_ = 0;
  uint8_t last_status_ = 0;
  int32_t push_deadline_ = 0;
  int32_t next_watchdog_ = 0;
  int32_t push_count_ = 0;
  int32_t push_waiting_ = 0;
  bool push_connected_ = false;
  int32_t push_watchdog_ = 30;
  bool push_jrnl_ = false;
  bool push_route_ = false;
  bool push_on_cnx_ = false;
  std::string push_identity_;
  bool push_last_ = false;
  bool trace_ident_ext_ = false;
  bool push_auto_start_ = false;
};

ORVO_NOD_CLASS(TNodRessZOPExport);

class TNodZOPExport : public TNodVarBoolean {
 public:
  enum : int32_t { kList = 1, kWatchDog = 9, kJrnl = 10, kIERoute = 11, kConnexion = 12 };
  const TNodClass& Class() const override;
  ~TNodZOPExport() override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WritePage() override;
  int8_t GetReadLevel() const override { return 3; }
  int8_t GetWriteLevel() const override { return 3; }

  bool IsJournalOn();
  void PublishJournalEvent(const TAttribSet& groups, std::string_view text);
  void PublishImportedChange(TNod* variable, std::string_view text, int32_t time, uint8_t type);
  // The publications that listen to the folder, in listener order.
  std::vector<TNodRessZOPExport*> Publications();
  // The publication whose PushCnx names the connection node; nullptr when none.
  TNodRessZOPExport* PublicationOf(const TNod* connection);

 private:
  // The folder page's frame set (the item list and the variables tree) and the tree.
  void WriteFrames(THTMLBuffer& p);
  void WritePicker(THTMLBuffer& p);

  bool publishing_installed_ = false;
};

ORVO_NOD_CLASS(TNodZOPExport);

// The global publication folder; nullptr while there is none.
TNodZOPExport* PublicationFolder();
// Publications holding a change ring now.
int PublicationRingsInUse();
