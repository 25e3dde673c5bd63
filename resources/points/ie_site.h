// TNodRessIESite: the base of every protocol site, the resource standing for one remote device, meter,
// module or peer station. Its import/export points (resources/points/import_export.h) are its descendants.
// The site tells whether the device answers (Connected, dropping after ConnectTimeout seconds without an
// exchange), when and how often it was exchanged with, whether exports wait (Synchro, NeedExport), and
// builds its points when a peer announces them (Build, the pending list, FinishBuild).
//
// A protocol derives its site from this class and overrides what it needs: GetAddressClass (the class of
// the address property its points carry, derived from TNodPropIEAddress), GetIdentity / SetIdentity,
// WriteStatusExtra, ConnectTimeout (SetConnectTimeout at its stage 1). Its sockets call MarkExchangeDone
// after every successful exchange and MarkDisconnected when the link is lost; the rest runs by itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nodes/named.h"
#include "resources/resource.h"

class TNodRessImportExport_;

// Child ids of the site.
enum : int32_t {
  kIESiteConnected = 35,
  kIESiteDateExchange = 36,
  kIESiteCountExchange = 37,
  kIESiteNeedExport = 38,
  kIESiteBuild = 39,
  kIESiteBuildBySrc = 40,
  kIESiteBuildAll = 41,
  kIESiteDoExport = 42,
  kIESiteDoImport = 43,
  kIESiteConnexion = 44,
  kIESiteFirstKindId = 45,  // the first child id a protocol's site may use
};

// SiteOptions known to the base (set by a subclass before the base's stage 1; other bits are the
// subclass's).
enum : uint16_t {
  kIESiteHasNeedExport = 0x02,  // NeedExport, and the points' Mode check boxes
  kIESiteDoExportPin = 0x04,
  kIESiteDoImportPin = 0x08,
  kIESiteHasBuildBySrc = 0x80,
};

// Commands of the site's tool bar (posted button codes).
enum : int32_t { kIESiteCommandResetCounters = 39, kIESiteCommandRemoveUnvalidated = 40 };

constexpr int32_t kIESiteDefaultTimeout = 60;
constexpr size_t kIESitePeerLabelMax = 63;

// Text ids of the site.
constexpr uint32_t kTextIESite = 954800;               // "Site"
constexpr uint32_t kTextIESiteCategory = 954801;       // "Communication interface"
constexpr uint32_t kTextIEConnected = 954802;          // "Connected"
constexpr uint32_t kTextIEUnconnected = 954803;        // "Unconnected"
constexpr uint32_t kTextIEIfUnconnected = 954804;      // "If unconnected"
constexpr uint32_t kTextIERemoveUnvalidated = 954805;  // "Delete devalidated variables"
constexpr uint32_t kTextIEResetStatistics = 954806;    // "Initialize the Statistics"
constexpr uint32_t kPicIESite = 901001;
constexpr uint32_t kPicIESiteRemove = 356141;
constexpr uint32_t kPicIESiteReset = 901002;

// The address property (child 39) of an import/export point. Its value, read, written and saved, is its
// address text. A protocol derives its own address class and overrides the four operations.
class TNodPropIEAddress : public TNodProperty {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  // A text value holding GetAddressText.
  bool GetValue(TZODValue& value) override;
  // SetAddressText with the value as text.
  bool SetValue(const TZODValue& value) override;

  // ---- virtual operations, in slot order
  // 1. "?" here.
  virtual std::string GetAddressText();
  // 2. Ignored here.
  virtual void SetAddressText(std::string_view text);
  // 3. One posted field of the point's Parameters tab; nothing here.
  virtual void ApplyAddressField(THTMLBuffer& page, std::string_view value, int32_t field);
  // 4. The address rows of the point's Parameters tab; nothing here.
  virtual void WriteAddressEditor(THTMLBuffer& page, bool editable);

  // The value type of the owning point, read at stage 1.
  uint8_t ValueType() const { return value_type_; }

 private:
  uint8_t value_type_ = 0;
};

ORVO_NOD_CLASS(TNodPropIEAddress);

class TNodRessIESite : public TNodRess {
 public:
  const TNodClass& Class() const override;

  // ---- resource operations
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  // Drops Connected after ConnectTimeout seconds without an exchange; nothing else.
  void Process() override;
  // "Connected" or "Unconnected", then " (" PeerLabel ")".
  std::string GetStateText() override;
  void GetKindRecord(TKindRecord& record) override;
  void ServiceChanged() override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;

  // ---- virtual operations of the sites, in slot order
  // 1. Class of the points' address property; TNodPropIEAddress here (the points get none).
  virtual const TNodClass& GetAddressClass() const;
  // 2. and 3. The identity of the site (its label here; setting is ignored).
  virtual std::string GetIdentity();
  virtual void SetIdentity(std::string_view text);
  // 4. Prepares the pending list: emptied while building, else freed with Build := false (no signal).
  virtual void ResetPendingList();
  // 5. CountExchange := 0 (no signal) and ResetImportCount of every import/export point among the children.
  virtual void ResetCounters();
  // 6. Frees the disabled points among the children, last first, except protected ones.
  virtual void RemoveUnvalidated();
  // 7. Synchro := value when true, else whether any point of the subtree in service has Synchro.
  virtual void UpdateSynchro(TNodRessImportExport_* point, bool value);
  // 8. Extra text of the status line; none here.
  virtual std::string WriteStatusExtra();

  // ---- operations for protocols
  // Connected := true, DateExchange := the local clock, CountExchange + 1 (stops at 999999999).
  void MarkExchangeDone();
  // Adds the point to the pending list (once) while the list exists.
  void AddPendingItem(TNodRessImportExport_* item);
  // Takes a point that stops off the pending list (the list does not own its points).
  void ForgetPendingItem(TNodRessImportExport_* item);
  // Ends a build: with a list and an expected count of 0 or the listed count, the listed points are put
  // in list order and the import/export children not listed are freed. The list is freed in every case.
  void FinishBuild(int32_t expected_count);
  bool IsBuilding() const { return build_ || build_by_src_; }
  bool HasPendingList() const { return has_pending_list_; }
  void StorePeerLabel(std::string_view text);
  // Frees the import/export children and the imported trace blocks, then raises Build.
  void RebuildAll();
  void ExportAll();
  void ImportAll();

  // ---- state
  bool Connected() const { return connected_; }
  int32_t DateExchange() const { return date_exchange_; }
  int32_t CountExchange() const { return count_exchange_; }
  bool NeedExport() const { return need_export_; }
  int32_t ConnectTimeout() const { return connect_timeout_; }
  const std::string& PeerLabel() const { return peer_label_; }
  uint16_t SiteOptions() const { return site_options_; }
  bool HasSiteOption(uint16_t option) const { return (site_options_ & option) != 0; }
  const std::vector<TNodRessImportExport_*>& PendingList() const { return pending_; }
  // Raised or lowered by the points' Mode bits (signalled when it changes).
  void SetNeedExportFromPoint(bool on);

 protected:
  // The tool-bar button of an installer page that adds a child resource (a protocol's address range), and
  // the posted field that does it: true when the field was that button (the child is made when allowed).
  void WriteAddChildButton(THTMLBuffer& page, uint32_t caption_text, int32_t command);
  bool ApplyAddChild(THTMLBuffer& page, std::string_view name, int32_t command, uint32_t class_id);
  void SetSiteOptions(uint16_t options) { site_options_ = options; }
  void SetConnectTimeout(int32_t seconds) { connect_timeout_ = seconds; }

 private:
  void SetConnected(bool on);
  void FreePendingList();

  bool connected_ = false;
  int32_t date_exchange_ = 0;
  int32_t count_exchange_ = 0;
  bool need_export_ = false;
  bool build_ = false;
  bool build_by_src_ = false;
  TNod* connexion_alias_ = nullptr;
  int32_t connect_timeout_ = kIESiteDefaultTimeout;
  std::string peer_label_;
  std::vector<TNodRessImportExport_*> pending_;
  bool has_pending_list_ = false;
  uint16_t site_options_ = 0;
};

ORVO_NOD_CLASS(TNodRessIESite);

// Marks the site disconnected (Connected := false, signalled when it changes).
void MarkDisconnected(TNodRessIESite& site);
// "---", or the label of the node the Connexion alias resolves to.
std::string GetSiteConnexionLabel(TNodRessIESite& site);
// The first import/export point of the site's subtree (pre-order) with the label index; nullptr for a
// negative index or none.
TNodRessImportExport_* FindVariableByLabelIndex(TNodRessIESite& site, int32_t index);
