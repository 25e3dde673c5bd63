// TNodRessImportExport_: the base of every data point whose value travels between the tree and a protocol
// site (TNodRessIESite, resources/points/ie_site.h). A point is imported (its value comes from a device or
// a peer), exported (its value goes to one), or both (Kind).
//
// The exchange contract. Per direction the point keeps a request number raised by the point and a served
// number set by the site; the numbers run 1..60000 and wrap to 1. A protocol serves a point like this:
//   export (Kind 0 or 2): for each point in service with HasPendingExport, read the value with one of the
//     GetExport... getters (which also gives the number), send it, then ExportDone (number) and the site's
//     MarkExchangeDone; on failure RequestExport (or RequestExportNumber): the point stays pending.
//   import (Kind 0 or 1): GetPendingImport (number) tells whether a value is asked for and which number
//     serves it; hand the value over with ImportBoolean / ImportBLOB / ImportDouble / ImportString (or
//     ImportTypedValue) and that number; on failure RequestImport.
//   after any successful exchange the site's MarkExchangeDone; when the link is lost MarkDisconnected.
// A served number equal to the request number ends the pending state; a stale one leaves it pending.
// Every contract operation checks the Kind first and answers false when the direction does not apply.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/fields.h"
#include "resources/resource.h"

class TNodRessIESite;

// Child ids of the import/export base.
enum : int32_t {
  kIEKind = 35,
  kIEMode = 36,
  kIEInManual = 37,
  kIEOutManual = 38,
  kIEAddress = 39,
  kIEHyperStatus = 40,
  kIEDoExport = 41,
  kIEDoImport = 42,
  kIEInLink = 43,  // the typed points' input pin and its value (resources/points/ie_points.h)
  kIEInput = 44,
  kIEImportCpt = 45,
  kIEFirstTypedId = 46,  // the first child id of the typed points
};

// Kind: direction of the point.
enum : uint8_t { kIEBoth = 0, kIEImportOnly = 1, kIEExportOnly = 2 };

// Mode bits: the site's NeedExport follows the exports.
enum : int32_t { kIEModeRaiseNeedExport = 0x2, kIEModeAckNeedExport = 0x4 };

// IEOptions: set by a subclass before the base's stage 1.
enum : uint16_t {
  kIENoAddress = 0x0001,          // no address property, no Kind selector
  kIEDoExportPin = 0x0004,        // the input pin DoExport (41)
  kIEDoImportPin = 0x0008,        // the input pin DoImport (42)
  kIENoInputPins = 0x0010,        // the typed points declare no InLink and Input pins
  kIEProtected = 0x0020,          // the site's removal of devalidated points keeps it
  kIEHideExportChoice = 0x0100,   // the Kind selector offers no "Export"
  kIENoOperationalMode = 0x0200,  // no "Operational mode" section on the Parameters tab
  kIENoAddressEditor = 0x0400,    // the address property writes no editor rows
  kIENoStatusFormatTab = 0x0800,  // no "Status Format" tab
};

// Page services (page codes) of the tabs the import/export points add to the resource page.
enum : int32_t {
  kIEServiceStatistics = 40,
  kIEServiceParameters = 41,
  kIEServiceStatusFormat = 42,
  kIEServiceDiagram = 43,
  kIEServiceOutput = 44,  // the digital point's "Output processing" tab
};

// Control codes of the Parameters tab (the Mode check boxes carry the bit number as field).
enum : int32_t { kIEControlMode = 45 };

constexpr uint16_t kIEExchangeNumberMax = 60000;
constexpr uint32_t kIECountMax = 999999999;
constexpr uint8_t kIEFaultCodeRequest = 9;
constexpr size_t kIEHyperStatusMax = 255;
constexpr size_t kIEAddressTextMax = 127;

// Text ids of the import/export base.
constexpr uint32_t kTextIEStatistics = 954700;  // "Statistics"
constexpr uint32_t kTextIEKind = 954701;        // "Kind"
constexpr uint32_t kTextIEBoth = 954702;        // "Import/Export"
constexpr uint32_t kTextIEImport = 954703;      // "Import"
constexpr uint32_t kTextIEExport = 954704;      // "Export"

// Pictures of the kind record and of the pages: import/export, import, export (drawn from the shared set).
constexpr uint32_t kPicIEBoth = kPictureRess;
constexpr uint32_t kPicIEImport = 4525;
constexpr uint32_t kPicIEExport = 20470;

// Below 60000 adds 1, otherwise 1: numbers run 1..60000 and return to 0 only through a reset.
uint16_t NextExchangeNumber(uint16_t number);
// Adds 1 unless the counter is at 999999999; false at the limit.
bool CountUp(uint32_t& counter);

// NOLINTNEXTLINE(readability-identifier-naming): an abstract base keeps its trailing "_" in its name.
class TNodRessImportExport_ : public TNodRess {
 public:
  const TNodClass& Class() const override;

  // ---- resource operations
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void SetSynchro(bool on) override;
  // Fault and Synchro from the exchange state; the typed points call it first in their Process.
  void Process() override;
  void ServiceChanged() override;
  void GetKindRecord(TKindRecord& record) override;
  uint32_t GetCurrentPicture() override;
  // The template HyperStatus ("^5 ^7" when empty) expanded over FillHyperStatusTags.
  std::string GetStateText() override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;

  // ---- virtual operations of the import/export points, in slot order
  // 1. Fills the nine status tags; none here.
  virtual void FillHyperStatusTags(TTemplateArgs& args);
  // 2. The legend of the tags on the "Status Format" tab.
  virtual void WriteHyperStatusHelp(THTMLBuffer& page);
  // 3. A conversion diagram at (x, y) in pixels; nothing here.
  virtual void WriteConversionRows(THTMLBuffer& page, int32_t x, int32_t y, bool import_side);
  // 4. ImportCpt := 0 (signalled), ImportErrors := 0.
  virtual void ResetImportCount();
  // 5. Hides InLink and Input for Kind 1, shows them otherwise.
  virtual void UpdatePinsForKind();
  // 6. Value type of the point (1 Boolean, 2 number, 3 text); 0 here.
  virtual uint8_t GetValueType();
  // 7. Asks for a new import (Kind < 2).
  virtual void NewImportRequest();
  // 8. to 11. A site hands over an imported value with the number it serves; the base serves the request
  // (ImportReceived) and stores nothing.
  virtual bool ImportBoolean(bool value, uint16_t number);
  virtual bool ImportBLOB(int32_t value, uint16_t number);
  virtual bool ImportDouble(double value, uint16_t number);
  virtual bool ImportString(std::string_view text, uint16_t number);
  // 12. The address as text (127 characters) when the address property is a peer address; empty here.
  virtual std::string GetAddressText();
  // 13. The last imported value as text; empty here.
  virtual std::string GetImportedValueText();
  // 14. Format code of the imported values for peer protocols; false here.
  virtual bool GetImportFormat(uint8_t& code);
  // 15. The value to export changed: raises ExportNo (Kind 0 or 2) and the site's NeedExport (Mode bit 1).
  virtual void ExportValueChanged();
  // 16. The site acknowledges the export with its number; false for Kind 1.
  virtual bool ExportDone(uint16_t number);
  // 17. to 21. The value to export and the number to acknowledge; they answer HasPendingExport.
  virtual bool GetExportBoolean(bool& value, uint16_t& number);
  virtual bool GetExportBLOB(int32_t& value, uint16_t& number);
  virtual bool GetExportDouble(double& value, uint16_t& number);
  virtual bool GetExportString(std::string& text, size_t max_length, uint16_t& number);
  virtual bool GetExportValue(TZODValue& record, uint16_t& number, std::string& address);
  // 22. The address text GetExportValue gives: as GetAddressText.
  virtual std::string GetExportAddressText();
  // 23. to 26. The last imported value; they answer HasPendingExport and ExportNo like the export getters.
  virtual bool GetImportedBoolean(bool& value, uint16_t& number);
  virtual bool GetImportedInteger(int32_t& value, uint16_t& number);
  virtual bool GetImportedDouble(double& value, uint16_t& number);
  virtual bool GetImportedString(std::string& text, size_t max_length, uint16_t& number);
  // 27. The value to export as text; empty here.
  virtual std::string GetExportValueText();
  // 28. Format code of the exported values for peer protocols; false here.
  virtual bool GetExportFormat(uint8_t& code);

  // ---- the contract (sites and protocol sockets)
  bool HasPendingExport() const;
  bool GetPendingImport(uint16_t& number) const;
  bool ImportReceived(uint16_t number);
  bool RequestImport();
  bool RequestExport();
  bool RequestExportNumber(uint16_t number);
  void ResetExchangeState();
  // Sets up a point that a peer protocol announces: import-only unless keep_kind, the title when the
  // Title is empty or holds "?", the label index, the announced value imported, the import fault.
  void ConfigureFromPeer(std::string_view value, bool keep_kind, bool import_fault, std::string_view title,
                         std::string_view label);

  // ---- state
  uint8_t Kind() const { return kind_; }
  bool Exports() const { return kind_ == kIEBoth || kind_ == kIEExportOnly; }
  bool Imports() const { return kind_ < kIEExportOnly; }
  int32_t Mode() const { return mode_; }
  uint8_t InManual() const { return in_manual_; }
  uint8_t OutManual() const { return out_manual_; }
  uint16_t ExportNo() const { return export_no_; }
  uint16_t ExportAckNo() const { return export_ack_no_; }
  uint16_t ImportNo() const { return import_no_; }
  uint16_t ImportServedNo() const { return import_served_no_; }
  uint32_t ExportCount() const { return export_count_; }
  uint32_t ExportErrors() const { return export_errors_; }
  uint32_t ImportCount() const { return import_cpt_; }
  uint32_t ImportErrors() const { return import_errors_; }
  bool ExportFault() const { return export_fault_; }
  bool ImportFault() const { return import_fault_; }
  uint8_t ExportFaultCode() const { return export_fault_code_; }
  uint8_t ImportFaultCode() const { return import_fault_code_; }
  // A protocol may store its own fault code after RequestImport / RequestExport.
  void SetImportFaultCode(uint8_t code) { import_fault_code_ = code; }
  void SetExportFaultCode(uint8_t code) { export_fault_code_ = code; }
  TNodRessIESite* Site() const { return site_; }
  TNod* AddressProp() const { return address_; }
  uint16_t IEOptions() const { return ie_options_; }
  bool HasIEOption(uint16_t option) const { return (ie_options_ & option) != 0; }
  const std::string& HyperStatus() const { return hyper_status_; }

 protected:
  // Subclasses set their options before the base's stage 1.
  void SetIEOptions(uint16_t options) { ie_options_ = options; }
  void AddIEOptions(uint16_t options) { ie_options_ |= options; }
  // Sets HyperStatus when it is empty (the typed points' defaults).
  void DefaultHyperStatus(std::string_view text);
  // The Kind replayed at stage 2 (pins and sprite follow the loaded Kind).
  void ReplayKind();
  // Page parts of the typed points: rows of the state tab after "Status:", and the "Operation Value" rows
  // of the Parameters tab.
  virtual void WriteStateRows(THTMLBuffer& page, bool editable);
  virtual void WriteOperationValueRows(THTMLBuffer& page, bool editable);

 private:
  void DeclareIEProperties();
  void SetNeedExport(bool on);
  void WriteStatisticsBody(THTMLBuffer& page);
  void WriteParametersBody(THTMLBuffer& page, bool editable);
  void WriteStatusFormatBody(THTMLBuffer& page, bool editable);
  void WriteDiagramBody(THTMLBuffer& page);

  uint8_t kind_ = kIEBoth;
  int32_t mode_ = 0;
  TNod* address_ = nullptr;
  std::string hyper_status_;
  uint32_t import_cpt_ = 0;
  uint8_t in_manual_ = 0;
  uint16_t export_no_ = 0;
  uint16_t export_ack_no_ = 0;
  uint32_t export_count_ = 0;
  uint32_t export_errors_ = 0;
  bool export_fault_ = false;
  uint8_t export_fault_code_ = 0;
  uint8_t out_manual_ = 0;
  uint16_t import_no_ = 0;
  uint16_t import_served_no_ = 0;
  uint32_t import_errors_ = 0;
  bool import_fault_ = false;
  uint8_t import_fault_code_ = 0;
  TNodRessIESite* site_ = nullptr;
  uint16_t ie_options_ = 0;
};

ORVO_NOD_CLASS(TNodRessImportExport_);

// Hands a typed value record to a point by its kind: Boolean to ImportBoolean, Small to Single (as a
// double) and Double to ImportDouble, String to ImportString; any other kind is refused (false).
bool ImportTypedValue(TNodRessImportExport_& point, const TZODValue& record, uint16_t number);

// The Kind selector of a point's page ("Kind": "Import/Export", "Import", "Export" unless hide_export).
void WriteIEKindSelector(THTMLBuffer& page, std::string_view caption, TNodRessImportExport_& point,
                         bool hide_export);
