// Energy measurement nodes: the resource of one measured electrical circuit of a current and energy sensor,
// single-phase (TNodRessNEM, 148) or three-phase with totals (TNodRessNEMTri, 149). A sensor site creates
// them as its children and hands them a measurement record after each good exchange; the node keeps the last
// value of each of the 44 measures of its table (fieldbus/murex/energy_table.h), derives a status per phase
// and its fault, and publishes the measures the user selected (ProfilChoice) either as analog output pins
// of its own (ViewMode 0) or as imported-measure resources beneath it (ViewMode 1). For index initialisation
// it keeps nine index entries with a pending flag each, which the site sends to the sensor and clears.
//
// The site behind the node answers through TEnergyNodeOwner (a seam: ring sensors and sensor modules
// implement it); under any other parent the node behaves as under no sensor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fieldbus/murex/energy_table.h"
#include "resources/resource.h"

// Child ids and page codes.
enum : int32_t {
  kNemProfilChoice = 35,
  kNemViewMode = 36,
  kNemStatusPhase = 37,
  kNemStatusPhase2 = 38,
  kNemStatusPhase3 = 39,
  kNemFirstValue = 40,  // value properties 40..74
  kNemLastValue = 74,
  // Tabs and actions of the page.
  kNemServiceParameters = 38,
  kNemServiceVariables = 39,
  kNemPageSelectAll = 40,
  kNemPageUnselectAll = 41,
  // The index fields and buttons 25..33 (entry id - 24).
  kNemIndexFirstId = 25,
  kNemIndexLastId = 33,
  // The page code of the control names of the index values and of the variable check boxes.
  kNemFieldIndex = 38,
  kNemFieldRow = 39,
};

constexpr double kNemIndexLimit = 180000000000.0;
constexpr size_t kNemProfilMax = 63;

// The measurement record a sensor site hands to a node.
struct TEnergyPhaseMeasures {
  double ActiveEnergy = 0;
  double ReactiveEnergy = 0;
  double ApparentEnergy = 0;
  double Voltage = 0;
  double Current = 0;
  double ActivePower = 0;
  double ReactivePower = 0;
  double ApparentPower = 0;
  double CosPhi = 0;
};

struct TEnergyMeasureRecord {
  uint16_t Status = 0;  // phase n: bit 4n CT reversed, 4n+1 current absent, 4n+2 voltage fault
  double Frequency = 0;
  double TotalCurrent = 0;
  double TotalActiveEnergy = 0;
  double TotalReactiveEnergy = 0;
  double TotalApparentEnergy = 0;
  double TotalActivePower = 0;
  double TotalReactivePower = 0;
  double TotalApparentPower = 0;
  TEnergyPhaseMeasures Phases[3];
};

// Index values read back from a node: entries 1..9 at [0..8]; entries 3g-2..3g of group g hold the active,
// reactive and apparent energy.
struct TEnergyIndexRecord {
  struct TEntry {
    double Value = 0;
    uint8_t Valid = 0;
  };
  TEntry Entries[9];
};

// One index entry of a node.
struct TEnergyIndexEntry {
  double Value = 0;
  bool Pending = false;
};

class TNodRessNEM;

// What a node asks of the sensor site above it.
class TEnergyNodeOwner {
 public:
  virtual ~TEnergyNodeOwner() = default;
  // The kind 1..5 of a ring sensor; 0 for any other site.
  virtual int RingSensorKind() const { return 0; }
  // A ring sensor wired three-wire (its Mode 1).
  virtual bool IsThreeWire() const { return false; }
  // A sensor module on the extension bus.
  virtual bool IsSensorModule() const { return false; }
  // The loop type 0..2 of the node's current input under a sensor module; -1 when unknown.
  virtual int LoopTypeOfNode(const TNodRessNEM& node) const {
    (void)node;
    return -1;
  }
  // A sensor module is told that an index write is pending, and that a node's label changed.
  virtual void RequestIndexWrite(TNodRessNEM& node) { (void)node; }
  virtual void MarkLabelsChanged() {}
};

class TNodRessNEM : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  bool HandlePageAction(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  std::string GetStateText() override;
  void WriteZCAClassRow(THTMLBuffer& page, bool editable) override;
  void Process() override;
  bool GetZCAInputValue(std::string_view field, TZODValue& value, int32_t& code) override;
  void GetKindRecord(TKindRecord& record) override;
  void AdjustPictureSize(TKindRecord& record) override;

  // ---- operations of the node kinds, in slot order
  // Clears the pending flags of the node's index entries.
  virtual void ResetPhaseStates();
  // Takes the measures of phase n (1..3) of the record (a three-phase node takes the whole record).
  virtual void ApplyPhaseMeasures(const TEnergyMeasureRecord& record, int phase);
  // Fills the index record with the current energies of group g (a three-phase node: all three groups).
  virtual void ReadMeasures(int group, TEnergyIndexRecord& index);

  // ---- measure children
  void ResetProfilChoice();
  void SyncMeasureChildren(bool delete_first);
  void DeleteMeasureChildren();
  void ReorderMeasureChildren();
  TNod* CreateMeasureChild(int row, int16_t position);
  void SetMeasureSelected(int row, bool selected);
  void ReadMeasureGroup(int group, int start_row, TEnergyIndexRecord& index);

  // ---- what the sensor behind the node says
  TEnergyNodeOwner* Owner() const;
  bool IsDeltaConnection() const;
  int ZCALayoutKind() const;

  uint8_t Kind() const { return kind_; }
  const std::string& ProfilChoice() const { return profil_; }
  bool RowSelected(int row) const {
    return row >= 0 && static_cast<size_t>(row) < profil_.size() && profil_[row] == '1';
  }
  int8_t ViewMode() const { return view_mode_; }
  int8_t StatusPhase(int phase) const { return phase >= 1 && phase <= 3 ? status_[phase - 1] : 0; }
  double LastMeasure(int row) const { return row >= 0 && row < energy::kMeasureRows ? last_[row] : 0; }
  double ValueProperty(int32_t id) const;
  uint16_t StatusWord() const { return status_word_; }
  // Index entries 1..9.
  TEnergyIndexEntry& IndexEntry(int e) { return index_[e < 1 || e > 9 ? 0 : e - 1]; }
  // The phase number 1..3 of a single-phase node of a sensor module (0 otherwise), set by the module.
  int PhaseNumber() const { return phase_number_; }
  void SetPhaseNumber(int phase) { phase_number_ = phase; }
  bool LabelChanged() const { return label_changed_; }
  void ClearLabelChanged() { label_changed_ = false; }
  bool IndexRequest() const { return index_request_; }
  void SetIndexRequest(bool on) { index_request_ = on; }
  bool ReclassPending() const { return reclass_pending_; }

 protected:
  void SetStatusPhase(int phase, int8_t status);
  void PublishMeasures();
  // The position of the row's pin by the kind and the wiring; -1 when the row has none here.
  int16_t PinPosition(int row) const;
  // Whether the row is offered on this node (its kind; under a three-wire sensor only the three-wire rows).
  bool RowOffered(int row) const;

  uint8_t kind_ = energy::kNodeSingle;
  std::string profil_;
  int8_t view_mode_ = 0;
  int8_t status_[3] = {1, 0, 0};
  double values_[kNemLastValue - kNemFirstValue + 1] = {};
  double last_[energy::kMeasureRows] = {};
  TEnergyIndexEntry index_[9];
  int phase_number_ = 0;
  bool label_changed_ = false;
  bool index_request_ = false;
  uint16_t status_word_ = 0;
  bool reclass_pending_ = false;
  int32_t last_second_ = -1;

 private:
  void WriteParameters(THTMLBuffer& page, bool editable);
  void WriteIndexRow(THTMLBuffer& page, std::string_view caption, int32_t first_id, bool editable);
  void WriteVariables(THTMLBuffer& page, bool editable);
  void WritePhaseLines(THTMLBuffer& page);
  void ApplyIndexValue(int32_t id, std::string_view text);
  void ApplyIndexWrite(int32_t id);
  int IndexEntryOfId(int32_t id) const;
};

class TNodRessNEMTri : public TNodRessNEM {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void ResetPhaseStates() override;
  void ApplyPhaseMeasures(const TEnergyMeasureRecord& record, int phase) override;
  void ReadMeasures(int group, TEnergyIndexRecord& index) override;
};

ORVO_NOD_CLASS(TNodRessNEM);
ORVO_NOD_CLASS(TNodRessNEMTri);

// The status code 0..3 of a phase's bits (bits 4..6 of v): 1 voltage fault, 2 current absent, 3 CT reversed.
int PhaseStatusCode(uint32_t v);
// The status bits of phase k with its CT-reversed, current-absent and voltage-fault bits at bits 4, 5, 6.
uint8_t PhaseStatusBits(const TNodRessNEM& node, int k);
// Sets or clears the pending flag of index entry e (1..9).
void SetIndexWriteFlag(TNodRessNEM& node, int e, bool pending);
// The record store is to take its class again at the next processing; true when there is a store.
bool RequestZCAReclass(TNodRessNEM& node);
