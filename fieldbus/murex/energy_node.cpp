/*
 * Turns energy meter records into measures of a single-phase or three-phase node.
 * ApplyPhaseMeasures copies a record into last_, indexed by measure table row, and PublishMeasures
 * passes the values to the children that exist. The children are output pins when view_mode_ is 0
 * and import resources when it is 1; profil_ holds one '0' or '1' character per row for the
 * selection. kind_ decides which rows belong to the node and must be set before children are made.
 * Process steps the record store and derives the fault state from the store and the phase
 * statuses.
 */
#include "fieldbus/murex/energy_node.h"

#include <algorithm>
#include <cmath>

#include "fieldbus/meters/measures.h"
#include "fieldbus/murex/texts.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/registry.h"
#include "resources/store/data_storage.h"
#include "resources/store/zca_store.h"

using energy::kMeasureRows;
using energy::kNodeSingle;
using energy::kNodeThree;
using energy::MeasureRow;
using energy::RowOfKind;

ORVO_NOD_CLASS_DEFINE(TNodRessNEM, TNodRess, NodInfoSystemOnly(kKindBoolean, 148, kIconRess, kTextNEM));
ORVO_NOD_CLASS_DEFINE(TNodRessNEMTri, TNodRessNEM,
                      NodInfoSystemOnly(kKindBoolean, 149, kIconRess, kTextNEMTri));

namespace {

constexpr int kEnergyRowsEnd = 15;  // rows 0..14 are energies, published unrounded

// SetChildValue uses this to limit energy values to plus or minus kNemIndexLimit, while the other
// measures are stored without a limit. Ids 41 to 43 lie in the single-phase range, which ends at
// 49; the other three groups are reached by the three-phase kind only.
bool IsEnergyProperty(int32_t id) {
  return (id >= 41 && id <= 43) || (id >= 50 && id <= 52) || (id >= 59 && id <= 61) || (id >= 69 && id <= 71);
}

// Null when the node has no store child or the child is of another class, so callers test the
// result before use.
TNodZCA* RecordStoreOf(const TNodRessNEM& node) {
  return dynamic_cast<TNodZCA*>(node.ChildById(kRessZCA));
}
bool HasRecordStore(const TNodRessNEM& node) {
  return RecordStoreOf(node) != nullptr;
}

// The record classes that fit a layout (0 single-phase, 1 three-phase star, 2 three-phase delta): all
// measures, active and reactive, active only; the last one is taken when the store is made.
constexpr int kLayoutClasses[3][3] = {{10, 13, 16}, {11, 14, 17}, {12, 15, 18}};

}  // namespace

// The bits are tested from the highest down and the first one set wins: 0x60 gives 1, not 2.
// Process and GetStateText treat codes 1 and 3 as faults, and 0 and 2 as normal.
int PhaseStatusCode(uint32_t v) {
  if ((v & 0x40) != 0) return 1;
  if ((v & 0x20) != 0) return 2;
  if ((v & 0x10) != 0) return 3;
  return 0;
}

// Phase 1 gets the whole low byte; phases 2 and 3 get their four bits moved up to bits 4 to 7,
// where PhaseStatusCode looks for them. With the word 0x4210, phase 1 gives 0x10, phase 2 gives
// 0x20 and phase 3 gives 0x40, hence codes 3, 2 and 1.
uint8_t PhaseStatusBits(const TNodRessNEM& node, int k) {
  const uint16_t w = node.StatusWord();
  if (k <= 1) return static_cast<uint8_t>(w & 0xFF);
  return static_cast<uint8_t>((w >> (4 * (k - 1))) & 0xF0);
}

void SetIndexWriteFlag(TNodRessNEM& node, int e, bool pending) {
  // Entries are numbered from 1 to 9; a number outside that range is ignored.
  if (e >= 1 && e <= 9) node.IndexEntry(e).Pending = pending;
}

bool RequestZCAReclass(TNodRessNEM& node) {
  (void)node;
  return HasRecordStore(node);
}

// ======== life cycle and properties

void TNodRessNEM::HandleStage(uint8_t stage) {
  // Set before the base class handles the stage, so that TNodRess already sees the option while it
  // creates the node.
  if (stage == kNodStageCreate) SetKindOptions(KindOptions() | kZCACapable);
  TNodRess::HandleStage(stage);
  if (stage == kNodStageCreate) {
    // The kind is read from the class because the three-phase HandleStage runs this one first, and
    // the selection and the children made below already depend on it.
    kind_ = IsOfClass(ClassTNodRessNEMTri) ? kNodeThree : kNodeSingle;
    // Status 1 counts as a fault, so the node reports one until a status without fault arrives.
    status_[0] = 1;
    status_[1] = 0;
    status_[2] = 0;
    view_mode_ = 0;
    ResetProfilChoice();
    SyncMeasureChildren(false);
    DeclareProperty(kNemProfilChoice, ClassTNodPropVirtualString, kNodDeclared, 0);
    DeclareProperty(kNemViewMode, ClassTNodPropVirtualSmall, kNodDeclared, 0);
    DeclareProperty(kNemStatusPhase, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  } else if (stage == kNodStageStart) {
    // Without a store at start the request stays pending, and Process gives the store its class
    // once there is one. A store that already exists keeps the class it has.
    reclass_pending_ = !HasRecordStore(*this);
  }
}

void TNodRessNEMTri::HandleStage(uint8_t stage) {
  TNodRessNEM::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // The base has just set these two phases to 0, which suits a single-phase node; here they start
  // in the same state as phase 1.
  status_[1] = 1;
  status_[2] = 1;
  DeclareProperty(kNemStatusPhase2, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kNemStatusPhase3, ClassTNodPropVirtualSmall, kNodDeclared, 0);
}

std::string TNodRessNEM::GetChildName(int32_t id) const {
  switch (id) {
    case kNemProfilChoice:
      return "ProfilChoice";
    case kNemViewMode:
      return "ViewMode";
    case kNemStatusPhase:
      return "StatusPhase";
    case kNemStatusPhase2:
      // A single-phase node has no phase 2 or 3, so these ids are left to the base class, as they
      // are when values are read or written.
      return kind_ == kNodeThree ? "StatusPhase_2" : TNodRess::GetChildName(id);
    case kNemStatusPhase3:
      return kind_ == kNodeThree ? "StatusPhase_3" : TNodRess::GetChildName(id);
    default:
      break;
  }
  if (id >= kNemFirstValue && id <= kNemLastValue)
    for (int row = 0; row < kMeasureRows; ++row)
      if (RowOfKind(row, kind_) && MeasureRow(row).Property == id) return MeasureRow(row).Name;
  return TNodRess::GetChildName(id);
}

double TNodRessNEM::ValueProperty(int32_t id) const {
  // values_ starts at kNemFirstValue, so the id is shifted before indexing. An id outside the
  // range reads as 0.
  return id >= kNemFirstValue && id <= kNemLastValue ? values_[id - kNemFirstValue] : 0;
}

bool TNodRessNEM::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kNemProfilChoice:
      ValueFromStr(value, profil_);
      return true;
    case kNemViewMode:
      ValueFromSmall(value, view_mode_);
      return true;
    case kNemStatusPhase:
      ValueFromSmall(value, status_[0]);
      return true;
    case kNemStatusPhase2:
    case kNemStatusPhase3:
      if (kind_ != kNodeThree) break;
      ValueFromSmall(value, status_[id - kNemStatusPhase]);
      return true;
    default:
      // 49 is the last value id of a single-phase node; higher ids go to the base class unless the
      // node is three-phase.
      if (id >= kNemFirstValue && id <= (kind_ == kNodeThree ? kNemLastValue : 49)) {
        ValueFromDouble(value, values_[id - kNemFirstValue]);
        return true;
      }
      break;
  }
  return TNodRess::GetChildValue(id, value);
}

bool TNodRessNEM::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kNemProfilChoice:
      StoreChildTruncated(*this, id, value, profil_, kNemProfilMax);
      // While the tree is loading, the children are brought into line with the restored selection.
      // At other times only the text is stored here; SetMeasureSelected is the path that changes
      // child and selection together.
      if (const TNodTreeState* tree = TreeState(); tree != nullptr && tree->Loading)
        SyncMeasureChildren(false);
      return true;
    case kNemViewMode: {
      const int32_t mode = Clamp(ValueAsLong(value), 0, 1);
      // Writing the current mode again must stop here, since the step below destroys and rebuilds
      // the measure children. Input is clamped first, so 5 counts as 1.
      if (mode == view_mode_) return true;
      view_mode_ = static_cast<int8_t>(mode);
      // The new mode has to be in view_mode_ already, because it decides which sort of child is
      // created.
      SyncMeasureChildren(true);
      ChildChanged(kNemViewMode);
      return true;
    }
    case kNemStatusPhase:
      StoreChildSmallClamped(*this, id, value, status_[0], 0, 3);
      return true;
    case kNemStatusPhase2:
    case kNemStatusPhase3:
      if (kind_ != kNodeThree) break;
      StoreChildSmallClamped(*this, id, value, status_[id - kNemStatusPhase], 0, 3);
      return true;
    default:
      if (id >= kNemFirstValue && id <= (kind_ == kNodeThree ? kNemLastValue : 49)) {
        double& field = values_[id - kNemFirstValue];
        if (IsEnergyProperty(id))
          StoreChildDoubleClamped(*this, id, value, field, -kNemIndexLimit, kNemIndexLimit);
        else
          StoreChildDouble(*this, id, value, field);
        return true;
      }
      break;
  }
  return TNodRess::SetChildValue(id, value);
}

void TNodRessNEM::NodeChanged(TNod* node) {
  TNodRess::NodeChanged(node);
  // Changes deeper in the tree, or of nodes under another parent, are of no concern here.
  if (node == nullptr || node->Parent() != this) return;
  if (node->Id() == kRessTitle) {
    TEnergyNodeOwner* owner = Owner();
    if (owner != nullptr && owner->IsSensorModule()) {
      owner->MarkLabelsChanged();
      const std::string title = GetAsText(*node);
      // Titles are cut to their first 20 characters when the node belongs to a sensor module. A
      // title that already fits is not written again, so the cut does not repeat itself.
      if (title.size() > 20) SetAsText(*node, title.substr(0, 20));
      label_changed_ = true;
    }
  } else if (node->Id() == kRessZCAEnabled) {
    TZODValue on;
    // Enabling the store only records the request; the class is set in Process, once the store
    // child can be found.
    if (GetChildValue(kRessZCAEnabled, on) && ValueAsBool(on)) reclass_pending_ = true;
  }
}

// ======== the sensor behind the node

TEnergyNodeOwner* TNodRessNEM::Owner() const {
  return dynamic_cast<TEnergyNodeOwner*>(Parent());
}

// Without an owner, or with ring sensor kind 0, the answer is false, so a three-phase node then
// counts as star.
bool TNodRessNEM::IsDeltaConnection() const {
  const TEnergyNodeOwner* owner = Owner();
  return owner != nullptr && owner->RingSensorKind() != 0 && owner->IsThreeWire();
}

// The result picks the row of kLayoutClasses. A three-phase node in delta gives 2 and so the
// classes 12, 15 and 18.
int TNodRessNEM::ZCALayoutKind() const {
  if (kind_ != kNodeThree) return 0;
  return IsDeltaConnection() ? 2 : 1;
}

bool TNodRessNEM::RowOffered(int row) const {
  if (!RowOfKind(row, kind_)) return false;
  // In delta, a row is offered only if it has a three-wire index; in the other layouts, belonging
  // to the kind is enough.
  return kind_ != kNodeThree || !IsDeltaConnection() || energy::ThreeWireIndex(row) >= 0;
}

int16_t TNodRessNEM::PinPosition(int row) const {
  const energy::TMeasureRow& r = MeasureRow(row);
  if (kind_ != kNodeThree) return r.SinglePosition;
  if (IsDeltaConnection()) {
    const int n = energy::ThreeWireIndex(row);
    // Delta has its own pin positions, counted over the rows that have a three-wire index. A row
    // without one falls back to its star position.
    return n >= 0 ? energy::ThreeWirePosition(n) : r.ThreePosition;
  }
  return r.ThreePosition;
}

// ======== measure children

void TNodRessNEM::ResetProfilChoice() {
  // The text gets one character per table row, rows of the other kind included, so that the row
  // number can be used directly as the index.
  profil_.assign(kMeasureRows, '0');
  for (int row = 0; row < kMeasureRows; ++row)
    if (RowOffered(row)) profil_[row] = '1';
  ChildChanged(kNemProfilChoice);
}

void TNodRessNEM::SyncMeasureChildren(bool delete_first) {
  // Needed when the view changes: the lookups below search by the class of the new view and would
  // not find the children left from the old one.
  if (delete_first) DeleteMeasureChildren();
  for (int row = 0; row < kMeasureRows; ++row) {
    const energy::TMeasureRow& r = MeasureRow(row);
    if (view_mode_ == 0) {
      TNod* pin = FindChildByNameOfClass(r.Name, ClassTNodPropIO);
      if (RowSelected(row)) {
        if (!RowOfKind(row, kind_)) continue;
        // An existing pin keeps its published state and gets its position again, which may have
        // moved with the connection. A pin with the same name but another id is left alone.
        if (pin != nullptr && pin->Id() == r.Property)
          ConfigureIOPin(*this, r.Property, IsPinPublished(*pin), true, PinPosition(row));
        else if (pin == nullptr)
          CreateMeasureChild(row, PinPosition(row));
      } else if (pin != nullptr && RowOfKind(row, kind_)) {
        pin->Destroy();
      }
    } else {
      TNod* child = FindChildByNameOfClass(r.Name, ClassTNodRessImportMesure);
      if (RowSelected(row)) {
        if (child == nullptr && RowOfKind(row, kind_)) CreateMeasureChild(row, 0);
      } else if (child != nullptr && RowOfKind(row, kind_)) {
        child->Destroy();
      }
    }
  }
  // After a full delete the children have just been created in row order. Otherwise a newly added
  // one may stand behind the others, so the order is restored.
  if (view_mode_ != 0 && !delete_first) ReorderMeasureChildren();
}

void TNodRessNEM::DeleteMeasureChildren() {
  for (TNod* c = FirstChild(); c != nullptr;) {
    // The next sibling is read before the child can be destroyed; afterwards the child must not be
    // touched. Matching goes by name alone, so children of either view are removed.
    TNod* next = c->NextSibling();
    const std::string name = c->GetName();
    for (int row = 0; row < kMeasureRows; ++row) {
      if (name == MeasureRow(row).Name) {
        c->Destroy();
        break;
      }
    }
    c = next;
  }
}

void TNodRessNEM::ReorderMeasureChildren() {
  // Each child is moved to the front, so the walk runs backwards: moving rows 10, 5 and 0 in turn
  // leaves 0, 5, 10. The measures end up ahead of the other children.
  for (int row = kMeasureRows - 1; row >= 0; --row) {
    if (!RowOfKind(row, kind_)) continue;
    if (TNod* child = FindChildByName(MeasureRow(row).Name)) MoveAmongSiblings(child, kMoveFirst);
  }
}

TNod* TNodRessNEM::CreateMeasureChild(int row, int16_t position) {
  const energy::TMeasureRow& r = MeasureRow(row);
  if (view_mode_ == 0)
    return GetOrCreateIOPin(*this, r.Property, ClassTNodPropIOOutVirtualAnalog, position, true, false,
                            r.Name);
  TNodFolderRessource* registry = ResourceRegistry();
  if (registry == nullptr) return nullptr;
  TNod* child = registry->GetOrCreateChild(NodClassById(r.ClassId), this, r.Name, r.Property);
  auto* measure = dynamic_cast<TNodRessImportMesure*>(child);
  if (measure == nullptr) return child;
  measure->SetId(r.Property);
  SetChildText(*measure, kRessTitle, GetText(static_cast<int32_t>(r.Caption)));
  // Limits are given only to rows from 15 on, those after the energies, and only when the sensor
  // yields a column. A ring sensor kind from 1 to 5 takes precedence; otherwise the loop type of a
  // sensor module is used. With column -1 the limits are not written.
  if (measure->IsOfClass(ClassTNodRessImportMI) && row >= 15) {
    int column = -1;
    if (const TEnergyNodeOwner* owner = Owner()) {
      const int kind = owner->RingSensorKind();
      if (kind >= 1 && kind <= 5) {
        column = energy::RingKindColumn(kind);
      } else if (owner->IsSensorModule()) {
        const int loop = owner->LoopTypeOfNode(*this);
        if (loop >= 0 && loop <= 2) column = energy::LoopTypeColumn(loop);
      }
    }
    double minimum = 0, maximum = 0;
    if (column >= 0 && energy::MeasureLimits(row, column, minimum, maximum)) {
      SetChildDouble(*measure, kMeasureWMin, minimum);
      SetChildDouble(*measure, kMeasureWMax, maximum);
    }
  }
  return child;
}

void TNodRessNEM::SetMeasureSelected(int row, bool selected) {
  if (row < 0 || row >= kMeasureRows) return;
  // The text can have been set shorter than the table through SetChildValue. It is padded with '0'
  // so that indexing by row stays inside it.
  if (profil_.size() < static_cast<size_t>(kMeasureRows)) profil_.resize(kMeasureRows, '0');
  const energy::TMeasureRow& r = MeasureRow(row);
  TNod* child = FindChildByName(r.Name);
  if (!selected) {
    if (child != nullptr) child->Destroy();
    profil_[row] = '0';
  } else {
    if (child != nullptr) return;
    CreateMeasureChild(row, PinPosition(row));
    profil_[row] = '1';
    if (view_mode_ != 0) ReorderMeasureChildren();
  }
  ChildChanged(kNemProfilChoice);
}

// ======== measures

void TNodRessNEM::SetStatusPhase(int phase, int8_t status) {
  const int32_t id = phase == 1 ? kNemStatusPhase : phase == 2 ? kNemStatusPhase2 : kNemStatusPhase3;
  // An unchanged status causes no change notice. The phase must be 1 to 3, as it indexes status_
  // directly.
  if (status_[phase - 1] == status) return;
  status_[phase - 1] = status;
  ChildChanged(id);
}

void TNodRessNEM::PublishMeasures() {
  for (int row = 0; row < kMeasureRows; ++row) {
    if (!RowOfKind(row, kind_)) continue;
    const energy::TMeasureRow& r = MeasureRow(row);
    TNod* child = FindChildByName(r.Name);
    // A measure without a child is not published, but its value stays in last_, where
    // GetZCAInputValue still finds it.
    if (child == nullptr) continue;
    if (view_mode_ == 0) {
      // Pins get the energies exactly as received and the other rows after RoundTo; import
      // children below get the unrounded value for every row.
      const double x = row < kEnergyRowsEnd ? last_[row] : RoundTo(last_[row], 2);
      UpdateDoubleField(*this, r.Property, x, values_[r.Property - kNemFirstValue]);
    } else if (auto* measure = dynamic_cast<TNodRessImportMesure*>(child)) {
      measure->SetImportedValue(last_[row]);
    }
  }
}

// A single-phase node takes one phase of the record, chosen by the caller, and puts it in the
// single-phase rows. A phase outside 1 to 3 leaves the node unchanged.
void TNodRessNEM::ApplyPhaseMeasures(const TEnergyMeasureRecord& record, int phase) {
  if (phase < 1 || phase > 3) return;
  const TEnergyPhaseMeasures& m = record.Phases[phase - 1];
  last_[0] = m.ActiveEnergy;
  last_[5] = m.ReactiveEnergy;
  last_[10] = m.ApparentEnergy;
  last_[15] = m.ActivePower;
  last_[20] = m.ReactivePower;
  last_[25] = m.ApparentPower;
  last_[30] = m.Current;
  last_[35] = m.Voltage;
  last_[39] = m.CosPhi;
  last_[43] = record.Frequency;
  status_word_ = record.Status;
  // The status goes to slot 1 whichever phase was read. For phase 3 the word is shifted by 8, so
  // 0x4000 becomes 0x40 and gives code 1.
  SetStatusPhase(
      1, static_cast<int8_t>(PhaseStatusCode(static_cast<uint32_t>(record.Status) >> (4 * (phase - 1)))));
  PublishMeasures();
}

// The phase argument is not used, since the three phases are read together. Phase p goes to the
// block's first row plus p, so active energy fills rows 1 to 3 and its total row 4. Voltage and
// CosPhi have no total, which is why their blocks are shorter.
void TNodRessNEMTri::ApplyPhaseMeasures(const TEnergyMeasureRecord& record, int) {
  for (int p = 0; p < 3; ++p) {
    const TEnergyPhaseMeasures& m = record.Phases[p];
    last_[1 + p] = m.ActiveEnergy;
    last_[6 + p] = m.ReactiveEnergy;
    last_[11 + p] = m.ApparentEnergy;
    last_[16 + p] = m.ActivePower;
    last_[21 + p] = m.ReactivePower;
    last_[26 + p] = m.ApparentPower;
    last_[31 + p] = m.Current;
    last_[36 + p] = m.Voltage;
    last_[40 + p] = m.CosPhi;
  }
  last_[4] = record.TotalActiveEnergy;
  last_[9] = record.TotalReactiveEnergy;
  last_[14] = record.TotalApparentEnergy;
  last_[19] = record.TotalActivePower;
  last_[24] = record.TotalReactivePower;
  last_[29] = record.TotalApparentPower;
  last_[34] = record.TotalCurrent;
  last_[43] = record.Frequency;
  status_word_ = record.Status;
  for (int p = 1; p <= 3; ++p)
    SetStatusPhase(
        p, static_cast<int8_t>(PhaseStatusCode(static_cast<uint32_t>(record.Status) >> (4 * (p - 1)))));
  PublishMeasures();
}

void TNodRessNEM::ReadMeasureGroup(int group, int start_row, TEnergyIndexRecord& index) {
  if (group < 1 || group > 3) return;
  for (int j = 0; j < 3; ++j) {
    const int row = start_row + 5 * j;
    const energy::TMeasureRow& r = MeasureRow(row);
    TNod* child = FindChildByName(r.Name);
    if (child == nullptr) continue;
    // Each group owns three consecutive entries for active, reactive and apparent energy: group 2
    // with j = 1 gives entry 4. A measure without a child leaves its entry as the caller passed
    // it.
    TEnergyIndexRecord::TEntry& entry = index.Entries[3 * group - 3 + j];
    if (view_mode_ == 0) {
      entry.Value = values_[r.Property - kNemFirstValue];
    } else {
      TZODValue v;
      // In the import view the index is read from the child itself; a child of another class gives
      // 0.
      entry.Value = child->IsOfClass(ClassTNodRessImportMC) && child->GetChildValue(kMeasureIndex, v)
                        ? ValueAsDouble(v)
                        : 0;
    }
    entry.Valid = 1;
  }
}

void TNodRessNEM::ReadMeasures(int group, TEnergyIndexRecord& index) {
  ReadMeasureGroup(group, 0, index);
}

void TNodRessNEMTri::ReadMeasures(int, TEnergyIndexRecord& index) {
  // Group g starts at row g, so group 2 reads rows 2, 7 and 12 into entries 3 to 5. The totals in
  // rows 4, 9 and 14 are not read.
  for (int g = 1; g <= 3; ++g) ReadMeasureGroup(g, g, index);
}

void TNodRessNEM::ResetPhaseStates() {
  // A single-phase node clears the first three entries only; the three-phase class clears the
  // whole array.
  for (int e = 1; e <= 3; ++e) index_[e - 1].Pending = false;
}

void TNodRessNEMTri::ResetPhaseStates() {
  for (TEnergyIndexEntry& entry : index_) entry.Pending = false;
}

// ======== processing and state

void TNodRessNEM::Process() {
  const int32_t second = GetUptime();
  const bool store = HasRecordStore(*this);
  // The work is done once per uptime second, however often Process is called. A pending class
  // change with a store present does not wait for the next second.
  if (second == last_second_ && !(reclass_pending_ && store)) return;
  last_second_ = second;
  bool store_fault = false;
  if (TNodZCA* zca = RecordStoreOf(*this)) {
    if (reclass_pending_) {
      reclass_pending_ = false;
      TZODValue record_class;
      ValueFromLong(record_class, kLayoutClasses[std::clamp(ZCALayoutKind(), 0, 2)][2]);
      // The class is written before the store's start stage is run, so the store starts with it.
      // The request was cleared first, so this happens once per request.
      zca->SetChildValue(kZCAClassProp, record_class);
      zca->RunStage(kNodStageStart);
    }
    zca->CheckStep(false, false);
    store_fault = zca->ExchangeStatus() != kZCAExchangeOk;
  }
  bool fault = store_fault;
  // Any phase with code 1 or 3 raises the fault, as does a store whose exchange status is not
  // kZCAExchangeOk.
  for (int p = 0; p < 3; ++p)
    if (status_[p] == 1 || status_[p] == 3) fault = true;
  SetFault(fault);
  SetRawState(fault);
}

std::string TNodRessNEM::GetStateText() {
  std::string text = GetText(kTextStateNormal);
  for (int p = 0; p < 3; ++p)
    if (status_[p] == 1 || status_[p] == 3) text = GetText(kTextStateFault);
  // The leading word depends on the phases alone. A store problem shows up only inside the
  // brackets, before the size, as in " (DataSize= 128)" when there is none.
  if (TNodZCA* zca = RecordStoreOf(*this)) {
    const int status = zca->ExchangeStatus();
    text += " (" + (status != kZCAExchangeOk ? ExchangeStatusText(status) + ", " : std::string()) +
            "DataSize= " + std::to_string(zca->GetSize()) + ")";
  }
  return text;
}

void TNodRessNEM::WriteZCAClassRow(THTMLBuffer& page, bool editable) {
  TNodZCA* zca = RecordStoreOf(*this);
  if (zca == nullptr) return;
  const int current = zca->RecordClass();
  if (!editable) {
    TNodRess::WriteZCAClassRow(page, editable);
    return;
  }
  std::string choices;
  for (int c : kLayoutClasses[std::clamp(ZCALayoutKind(), 0, 2)]) {
    if (!choices.empty()) choices += "|";
    // The current class is marked with #: in star layout with class 14, the list has the form
    // 11=...|#14=...|17=..., each with its text.
    choices += (c == current ? "#" : "") + std::to_string(c) + "=" + GetText(ZCAClassTextId(c));
  }
  page.WriteLabelChoiceRow(GetText(kTextFluxClass), choices, 300, zca->ChildById(kZCAClassProp));
}

bool TNodRessNEM::GetZCAInputValue(std::string_view field, TZODValue& value, int32_t& code) {
  ValueClear(value);
  // The code stays 2 when no row matches and becomes 0 on a match. The field name is cut to 19
  // characters before it is compared.
  code = 2;
  const std::string_view name = field.substr(0, 19);
  for (int row = 0; row < kMeasureRows; ++row) {
    if (!RowOfKind(row, kind_) || !SameText(name, MeasureRow(row).Name)) continue;
    ValueFromDouble(value, row < kEnergyRowsEnd ? last_[row] : RoundTo(last_[row], 2));
    code = 0;
    return true;
  }
  return false;
}

// The base values go in first, because AdjustPictureSize then replaces the height. In the import
// view that height is kept.
void TNodRessNEM::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  AdjustPictureSize(record);
}

void TNodRessNEM::AdjustPictureSize(TKindRecord& record) {
  // The pins stand on the drawing: it is as tall as the lowest pin position needs.
  if (view_mode_ == 0) record.GridHeight = kind_ == kNodeThree ? 50 : 18;
}
