// Modbus sites and address ranges. A site (`TNodRessIESiteModBus`) stands for one device on a Modbus
// connection; below it, address ranges (`TNodRessIEModBusAddRange`) describe blocks of coils or registers
// of one kind, and below each range its variables are made one per element. A master reads each range in
// one request and writes its variables one at a time; a slave serves a remote master from the same ranges.
// The site's exchange record carries one request and its answer between the session and the site.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fieldbus/modbus/frames.h"
#include "kit/grid.h"
#include "nodes/node.h"
#include "resources/points/ie_site.h"

class TNodRessImportExport_;
class TNodRessIEModBusAddRange;

// Child ids of the site.
enum : int32_t { kMBSiteAddress = 46, kMBSiteWakeUp = 47, kMBSiteWakeUpDelay = 48 };
// Child ids of the range.
enum : int32_t {
  kMBRangeKind = 35,
  kMBRangeFormat = 36,
  kMBRangeAddress = 37,
  kMBRangeCount = 38,
  kMBRangeImportDelay = 39,
  kMBRangeExportDelay = 40,
  kMBRangeHoldDelay = 41,
  kMBRangeStatus = 42,
  kMBRangeSigned = 43,
};
// Page codes and commands.
enum : int32_t {
  kMBServiceParameters = 13,
  kMBServiceMemory = 38,
  kMBServiceManage = 39,
  kMBCommandAddRange = 38,
  kMBCommandResync = 37,
  kMBCommandKindExport = 38,
  kMBCommandKindBoth = 39,
  kMBCommandKindImport = 40,
};
// Exchange status (the range Status).
enum : uint8_t {
  kMBStatusNone = 0,
  kMBStatusOk = 1,
  kMBStatusFunction = 2,
  kMBStatusAddress = 3,
  kMBStatusData = 4,
  kMBStatusBusy = 5,
  kMBStatusTimeOut = 6,
  kMBStatusOther = 7,
};

constexpr uint32_t kClassIdModbusSite = 616;
constexpr uint32_t kClassIdModbusRange = 617;
constexpr int32_t kMBSuspendSeconds = 30;
constexpr size_t kMBItemsMax = 1000;
constexpr size_t kMBPathMax = 127;

// One row of the kind table.
struct TModbusKind {
  uint32_t NameText;
  uint8_t Read;
  uint8_t Write;  // 0: never written
  uint8_t Size;   // registers per variable
  uint8_t Bytes;  // data bytes per variable (0 for bits)
  const TNodClass* (*VariableClass)();
  const char* Prefix;
  int32_t Max;
};
const TModbusKind& ModbusKind(uint8_t kind);
// "Mot interne [R/W=3/6]"; kinds 10 and 11 " [R=17]".
std::string ModbusKindLabel(uint8_t kind);
std::string ModbusStatusText(uint8_t status);
std::string ModbusFormatText(uint8_t format);
bool ModbusBitKind(uint8_t kind);
bool ModbusWordKind(uint8_t kind);   // 2, 3, 12, 13
bool Modbus16BitKind(uint8_t kind);  // 8, 9
bool ModbusFloatKind(uint8_t kind);  // 4, 5, 11

// The exchange record of a site.
struct TModbusExchange {
  uint8_t Status = kMBStatusNone;
  modbus::TPdu Pdu;
  uint16_t ExportNumber = 0;
  bool Tcp = false;
  uint16_t Transaction = 0;
  std::string RangePath;
  uint16_t ItemCount = 0;
  std::array<uint16_t, kMBItemsMax> Items{};
  void Clear();
};

// One counter for the whole system, 1..65535 (0 never used).
uint16_t NextModbusTransactionId();

class TNodRessIESiteModBus : public TNodRessIESite {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void Process() override;
  const TNodClass& GetAddressClass() const override;
  std::string WriteStatusExtra() override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  void UpdateSynchro(TNodRessImportExport_* point, bool value) override;
  void SetSynchro(bool on) override;

  // ---- master
  // Places the next request in the exchange record; false when there is none.
  bool PrepareRequest(bool tcp);
  // Applies the answer the session stored in the exchange record.
  void ApplyReply();
  void Suspend();
  bool Suspended() const { return suspended_; }

  // ---- slave: serves the request in the exchange record and leaves the answer there.
  void ServeRequest();

  TModbusExchange& Exchange() { return exchange_; }
  uint8_t SlaveAddress() const { return static_cast<uint8_t>(address_); }
  bool WakeUp() const { return wake_up_; }
  int32_t WakeUpDelay() const { return wake_up_delay_; }

 private:
  bool NextExportRequest();
  bool NextImportRequest();
  bool BuildWrite(TNodRessIEModBusAddRange& range, TNodRessImportExport_& variable);
  bool ApplyReplyItem(TNodRessIEModBusAddRange& range, TNodRessImportExport_& variable, size_t i);
  TNodRessIEModBusAddRange* FirstRange() const;
  TNodRessIEModBusAddRange* NextRange(TNod* after) const;
  // The ranges below the site in the order of its children, made again at the first use after a change of
  // the tree that can add, free or move a node (NodPathChanges): a request looks them up without a walk
  // over the site's children.
  const std::vector<TNodRessIEModBusAddRange*>& Ranges();
  // The variable in service that serves the address for the function: from `hint` when it serves it, else
  // from the first range below the site that does (which `hint` then names).
  TNodRessImportExport_* FindModbusVariable(uint16_t address, uint8_t function,
                                            TNodRessIEModBusAddRange*& hint);
  // Each starts its look-ups at `range`, the range that serves the request's first address.
  void ServeReadBits(TNodRessIEModBusAddRange* range);
  void ServeReadRegisters(TNodRessIEModBusAddRange* range);
  // One word variable's register into out (two bytes; zeros when it gives none), its export acknowledged.
  void ServeWord(TNodRessImportExport_& variable, const TNodRessIEModBusAddRange& range, uint8_t* out);
  void ServeWriteBits(TNodRessIEModBusAddRange* range);
  void ServeWriteRegisters(TNodRessIEModBusAddRange* range);

  int16_t address_ = 0;
  bool wake_up_ = false;
  int16_t wake_up_delay_ = 1000;
  TModbusExchange exchange_;
  bool suspended_ = false;
  int32_t suspend_deadline_ = 0;
  std::string write_range_path_;
  std::string write_variable_path_;
  std::string read_range_path_;
  bool write_pass_ = false;
  std::vector<TNodRessIEModBusAddRange*> ranges_;
  uint32_t ranges_made_at_ = 0;  // NodPathChanges when ranges_ was made
  bool ranges_made_ = false;
};

class TNodRessIEModBusAddRange : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  std::string GetStateText() override;
  void Process() override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  void ChildAdded(TNod* child) override;
  void ChildRemoved(TNod* child) override;

  // Sizes, class and prefix from the kind; creates and frees variables to Count.
  void ConfigureKind();
  // The variable whose element holds the address; nullptr when none.
  TNodRessImportExport_* VariableAt(uint16_t address) const;
  // Variable i (1..Count); nullptr when missing.
  TNodRessImportExport_* Variable(int32_t i) const;
  void ExportAll();
  void ImportAll();
  // The variable in service that serves a request of the function at the address; nullptr when none.
  TNodRessImportExport_* ServedVariable(uint16_t address, uint8_t function) const;
  // The variables in service that serve consecutive registers from the address for the function, as
  // ServedVariable would answer them one by one, up to out.size() of them and up to the first that is not
  // served; only for a kind of one register per variable (0 for the others). Answers how many it wrote.
  size_t ServedRun(uint16_t address, uint8_t function, std::span<TNodRessImportExport_*> out) const;
  // The variable's index in its range (from its name), 0 when it has none.
  static int32_t IndexOf(const TNod& variable);
  // The Modbus address of variable i.
  uint16_t AddressOf(int32_t i) const;

  uint8_t Kind() const { return kind_; }
  uint8_t Format() const { return format_; }
  uint16_t Address() const { return address_; }
  int32_t Count() const { return count_; }
  bool Signed() const { return signed_; }
  uint8_t Status() const { return status_; }
  uint8_t ElementSize() const { return ModbusKind(kind_).Size; }
  bool Polled() const { return polled_; }
  void SetPolled(bool on) { polled_ = on; }
  bool Exception() const { return exception_; }
  void SetStatus(uint8_t status);
  void SetException(bool on) { exception_ = on; }
  bool ReadHoldPassed() const;
  bool WriteHoldPassed() const;
  void HoldReads();
  void HoldWrites();
  int32_t HoldDelay() const { return hold_delay_; }
  // Bit i of the pending-synchronisation set.
  void SetPending(int32_t i, bool on);
  bool AnyPending() const;

 private:
  uint8_t kind_ = 0;
  uint8_t format_ = 0;
  uint16_t address_ = 0;
  int32_t count_ = 1;
  int32_t import_delay_ = 10;
  int32_t export_delay_ = 0;
  int32_t hold_delay_ = 10;
  uint8_t status_ = 0;
  bool signed_ = false;
  bool polled_ = true;
  bool started_ = false;
  bool exception_ = false;
  int32_t read_deadline_ = 0;
  int32_t write_deadline_ = 0;
  int32_t read_hold_ = 0;
  int32_t write_hold_ = 0;
  std::array<uint64_t, (kMBItemsMax + 63) / 64> pending_{};
  // The variables by index (slot i for variable i), made at the first look-up after the children changed,
  // so that serving a register builds no name; a slot is checked against its variable's name when used
  // after a change of the tree that can rename or move a node (NodPathChanges), not at every use.
  struct TSlot {
    TNodRessImportExport_* Variable = nullptr;
    uint32_t CheckedAt = 0;  // NodPathChanges when the slot was last found right
  };
  mutable std::vector<TSlot> by_index_;
  mutable bool index_made_ = false;
  // Variable i (1..Count): while no node of any tree was made, freed, renamed or moved since its slot was
  // last found right, the slot still is.
  TNodRessImportExport_* IndexedVariable(int32_t i) const {
    if (index_made_ && by_index_.size() == static_cast<size_t>(count_) + 1) {
      const TSlot& slot = by_index_[static_cast<size_t>(i)];
      if (slot.CheckedAt == NodPathChanges) return slot.Variable;
    }
    return RecheckVariable(i);
  }
  void MakeIndex() const;
  // Variable i when its slot may be out of date: the index made again, or the slot checked.
  TNodRessImportExport_* RecheckVariable(int32_t i) const;
  TNodRessImportExport_* VariableByName(int32_t i) const;
};

// The memory table of a range: one row per variable (address, legend, values, status, counters).
class THTMLGridMBMemoryDisplay : public THTMLGrid {
 public:
  explicit THTMLGridMBMemoryDisplay(TNodRessIEModBusAddRange* range);
  void FillItems() override;
  void WriteItemCells(TObjQueue* item, int32_t index, bool flag) override;
};

ORVO_NOD_CLASS(TNodRessIESiteModBus);
ORVO_NOD_CLASS(TNodRessIEModBusAddRange);

// The Modbus site whose Connexion alias is the listener node; nullptr for any other listener.
TNodRessIESiteModBus* ModbusSiteOfListener(TNod* alias);
// The first Modbus site in service among the connection's listeners whose Address is the unit.
TNodRessIESiteModBus* FindModbusSiteByAddress(TNod* connection, uint8_t unit);
