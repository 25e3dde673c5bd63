// The record store of a resource: its built-in child 28 "ZCA", whose value is the ring of readings
// (resources/store/zca_ring.h), with the properties that shape it (class, field list, capacity, period)
// and the reading cycle its owner drives.
//
//   TNodZCA* store = ...;                       // made by TNodRess::UpdateZCACompanion
//   store->CheckStep(cmd, false);               // once a second: a reading on a rising cmd or at a period
//   store->AddRecord(2, 0);                     // or a reading now, kind 2
//
// The readings ask the owner for each data field (TNodRess::GetZCAInputValue). A change of the list's
// names, types or order empties the store; a change of labels, units or formats keeps it. A loaded buffer
// that breaks the ring (count, newest slot, time order) is rebuilt empty with a journal line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "nodes/variables.h"
#include "resources/commands/exchange.h"
#include "resources/period_clock.h"
#include "resources/store/zca_fields.h"
#include "resources/store/zca_ring.h"

class THTMLBuffer;
class TNodRess;

// Page codes of the owner's page that the store serves.
enum : int32_t {
  kZCATabState = 10,
  kZCATabSettings = 14,
  kZCATabStructure = 15,
  kZCATabEditor = 16,
  kZCATabExport = 28,
  kZCATabImport = 29,
  kZCATabClassModel = 1038,
};

// Child ids of the store's properties.
enum : int32_t {
  kZCACustomerProp = 1,
  kZCAParentProp = 2,
  kZCAClassProp = 3,
  kZCACapacityProp = 4,
  kZCAFieldsProp = 5,
  kZCAErrorProp = 6,
  kZCASizeProp = 7,
  kZCATopCountProp = 8,
  kZCATopPeriodProp = 9,
  kZCATopGMTProp = 10,
  kZCATopOffsetProp = 11,
  kZCANotPersistProp = 13,
};
// Reading kinds.
enum : uint8_t { kZCAFirstPeriodic = 1, kZCAPeriodic = 2, kZCAFirstEvent = 3, kZCAEvent = 4 };
inline constexpr int32_t kZCATopCountMax = 2000000000;
inline constexpr int32_t kZCAOffsetMax = 604800;
inline constexpr int kZCAInitialCapacity = 10;
inline constexpr int kZCAExchangeOk = 1;
inline constexpr int kZCAExchangeNone = 2;
// A data section stops taking readings once it reached this size.
inline constexpr uint32_t kZCADataSoftMax = 16385;
inline constexpr size_t kZCAEventDescriptionMax = 255;

// The store takes part in the data-center exchange as a sender of kind 2 (resources/store/zca_exchange.cpp):
// "ZCANew" until a data center gave it a customer number, then "ZCAData" with the header (in full while
// the data center of the call has not acknowledged the store's schema) and the readings that data center
// has not accepted yet.
class TNodZCA : public TNodVarBLOB, public TExchangeHandler, private TZCAValueSource {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  // The records page: counts, the clear button (level 3) and the newest 1,000 readings, newest first.
  void WritePage() override;

  // Changing the store and its properties takes level 3.
  int8_t GetChildWriteLevel() const override;

  // ---- the owner's tabs (resources/store/zca_store_tabs.cpp)
  // The body of one of the owner's page codes above; nothing for the others.
  void WriteOwnerTab(THTMLBuffer& page, int32_t service);
  // The header buttons of the settings and structure tabs.
  void WriteOwnerToolbar(THTMLBuffer& page, int32_t service);
  // The posted buttons and the uploaded structure of the owner's tabs, the export and the upload form, for
  // a user of level 3 who may write; true when the answer is complete (a download, the upload form).
  bool HandleOwnerPost(THTMLBuffer& page, int32_t service);
  // The store's settings rows: customer code, class, period, capacity and NotPersist.
  virtual void WriteSection(THTMLBuffer& page, bool with_period);

  // ---- the structure editor's rules, set by the store's kind or its owner
  // Fields the list keeps besides the step fields (fixed) and may hold at most (allowed).
  void SetFieldCountLimits(int fixed, int allowed);
  // The name prefix ("F001", "F002" ...), type and unit code of a field the editor adds.
  void SetNewFieldDefaults(std::string_view prefix, uint8_t type, int32_t unit_code);
  // The editor speaks of series ("Ajouter une série") instead of data fields.
  void SetSeriesWording(bool on) { series_wording_ = on; }
  int MaximumFieldCount() const { return max_fields_; }

  // ---- for the owner
  void BindOwner(bool editable) { editable_ = editable; }
  // The unit parts every data field shares (a kind whose series all have the first one's unit): the
  // structure editor sets them for all fields at once, and not field by field.
  void SetCommonUnitParts(const TZCACommonUnitParts& parts) { common_parts_ = parts; }
  const TZCACommonUnitParts& CommonUnitParts() const { return common_parts_; }
  bool Editable() const { return editable_; }
  void SetPeriodicInhibit(bool on) { periodic_inhibit_ = on; }
  // The labels of the two reading kinds on the settings tab and the description shown beside the event
  // label (cut to 255 characters; empty: no event row); a label 0 is the store's own. Kept in memory: the
  // owner sets them at each bind.
  void SetReadingTexts(int32_t event_label, int32_t periodic_label, std::string_view event_description);
  const std::string& EventDescription() const { return event_description_; }
  // The clock the period boundaries and "now" are read on (the kernel's by default); the caller keeps it.
  void SetPeriodClock(const TPeriodClock& clock) { clock_ = &clock; }
  // A reading on a rising trigger (kind 4, not while inhibit is set) or at a period boundary (kind 2).
  bool CheckStep(bool trigger, bool inhibit);
  // A reading of the kind at the time (0: now); the first reading of a store turns 2 into 1 and 4 into 3.
  bool AddRecord(uint8_t kind, int32_t time);
  void ClearRecords();

  // ---- the list and its text form
  const TZCAFieldList& FieldList() const { return fields_; }
  int RecordClass() const { return record_class_; }
  bool ApplyClass(int record_class);
  // The list becomes the given one: the readings are kept when names, types and order are the same.
  void ApplyFieldList(const TZCAFieldList& list);
  void ExportFieldList(TBuffer& out) const;
  bool ImportFieldList(std::string_view text);

  // ---- the ring, prepared (a view on the buffer: valid until the buffer or the list changes)
  TZCARing Ring();
  int32_t TopCount() const { return top_count_; }
  int ExchangeStatus() const { return error_; }
  void SetExchangeStatus(int status);
  int Capacity() const { return capacity_; }
  bool NotPersist() const { return not_persist_; }

  // ---- the data-center exchange
  // The sender callback of the client: the events of resources/commands/exchange.h.
  bool HandleExchangeEvent(TExchangeEvent& event) override;
  // Hands the customer number to the client's cancel list.
  void QueueCancel();
  // Unless the store never exchanges (-1): the readings go, then customer number 0 and no schema acks.
  void ForgetCustomerNumber();
  // No current schema, none acknowledged: the next data element carries the full header.
  void ForgetSchemaAcks();
  int32_t Customer() const { return customer_; }
  int32_t ParentCustomer() const { return parent_; }
  const std::string& SchemaName() const { return schema_; }
  const std::string& AckedSchema(int side) const { return acked_schema_[side & 1]; }
  int32_t NewestTimeSent() const { return newest_sent_; }

 protected:
  // Rows a kind of store writes in its structure editor, under the buttons (the editor is open).
  virtual void WriteEditorExtraRows(THTMLBuffer& page);
  // The posted controls of those rows, read before the editor's own fields: true when they changed the
  // edited list, and the rest of the post is then ignored (it names the former field positions).
  virtual bool ApplyEditorControls(THTMLBuffer& page);
  // The list being edited; nullptr while the editor is closed.
  TZCAFieldsEdite* Editor() { return editor_.get(); }

 private:
  void WriteFieldReport(THTMLBuffer& page);
  // The structure editor (resources/store/zca_store_editor.cpp).
  void WriteEditorPage(THTMLBuffer& page);
  void WriteEditorGrid(THTMLBuffer& page, int selected);
  void WriteSelectedField(THTMLBuffer& page, int selected);
  void HandleEditorPost(THTMLBuffer& page);
  void ApplyEditorFields(THTMLBuffer& page, int selected);
  void WriteCommonUnitSection(THTMLBuffer& page);
  void OpenEditor();
  void WriteClassModelPage(THTMLBuffer& page);
  bool ExchangeReady();
  void BuildExchangeElement(TExchangeItem& item, int side);
  void TakeExchangeAnswer(TExchangeItem& item, int side);
  bool SchemaAcked(int side) const;
  bool UnsentReadings(int side);
  int WriteReadings(TZCARing& ring, int side, TBuffer& out);
  void FieldValue(std::string_view name, int index, TZODValue& value, uint8_t& quality) override;
  bool Loading() const;
  void ChangeCapacity(int capacity);

  TNodRess* owner_ = nullptr;
  const TPeriodClock* clock_ = &KernelPeriodClock();
  TZCAFieldList fields_;
  TPeriodState period_;
  int record_class_ = 0;
  int capacity_ = kZCAInitialCapacity;
  int error_ = kZCAExchangeNone;
  int32_t top_count_ = 0;
  int top_period_ = 0;
  bool top_gmt_ = false;
  int32_t top_offset_ = 0;
  bool not_persist_ = false;
  bool editable_ = false;
  TZCACommonUnitParts common_parts_;
  bool validated_ = false;
  bool first_reading_ = true;
  bool class_pending_ = true;
  bool last_trigger_ = false;
  bool periodic_inhibit_ = false;
  int32_t event_label_ = 0;     // 0: the store's own "Relevé automatique"
  int32_t periodic_label_ = 0;  // 0: the store's own "Relevé périodique"
  std::string event_description_;
  int32_t customer_ = 0;  // 0 none yet, -1 no data-center client
  int32_t parent_ = 0;
  std::string schema_;
  std::string acked_schema_[2];
  int32_t newest_sent_ = 0;
  bool subscribed_ = false;
  std::string new_prefix_ = "F";
  uint8_t new_type_ = kZCADouble;
  int32_t new_unit_code_ = 0;
  int min_fields_ = kZCAStepFieldCount;
  int max_fields_ = kZCAFieldMax;
  bool series_wording_ = false;
  std::unique_ptr<TZCAFieldsEdite> editor_;  // open between the editor's requests
  bool editor_closed_ = false;               // the next editor page closes its window
};
ORVO_NOD_CLASS(TNodZCA);

// The header button "Voir la ressource: <label>" that opens the page of the running data-center client in
// the choice frame, while that client is a resource in service; nothing otherwise.
void AddExchangeClientButton(THTMLBuffer& page);

// The record stores registered with the data-center client, in its order: StartZCAStoreScan (false
// without a client), then NextZCAStore until it answers nullptr.
bool StartZCAStoreScan();
TNodZCA* NextZCAStore();
