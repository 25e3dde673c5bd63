/*
 * Keeps a resource's readings in a ring inside the node's own buffer and exposes the settings that
 * shape it as child properties. The owner's periodic CheckStep decides whether a reading is due
 * and AddRecord stores it, calling back through FieldValue for the value of each data field. Class
 * and field-list changes meet in ApplyFieldList, which keeps or empties the readings. The buffer
 * is checked late: loading, a new value or an early capacity change clears validated_, and the
 * next Ring() call does the check. Code that needs the readings therefore goes through Ring(),
 * after making sure that Buffer() is not null.
 */
#include "resources/store/zca_store.h"

#include <algorithm>

#include "kernel/identity.h"
#include "nodes/journal_event.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/resource.h"
#include "resources/store/zca_texts.h"

ORVO_NOD_CLASS_DEFINE(TNodZCA, TNodVarBLOB, NodInfoSystemOnly(kKindBlob, 0, kIconBlob, 0));

namespace {

// The journal line of a loaded store whose ring was broken and is now empty.
constexpr std::string_view kRepairedText = "Flux vide: enregistrements incoherents";

// Names, types and order the same: the records keep their layout.
bool SameLayout(const TZCAFieldList& a, const TZCAFieldList& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].Name != b[i].Name || a[i].Type != b[i].Type) return false;
  return true;
}

}  // namespace

void TNodZCA::HandleStage(uint8_t stage) {
  TNodVarBLOB::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      DeclareProperty(kZCACustomerProp, ClassTNodPropVirtualString, kNodDeclaredCarried, 0);
      DeclareProperty(kZCAParentProp, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kZCAClassProp, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kZCAFieldsProp, ClassTNodPropVirtualBLOB, kNodDeclared, 0);
      DeclareProperty(kZCAErrorProp, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      DeclareProperty(kZCASizeProp, ClassTNodPropVirtualLong, kNodDeclaredCarriedValueNotSaved, 0);
      DeclareProperty(kZCATopCountProp, ClassTNodPropVirtualLong, kNodDeclaredCarried, 0);
      DeclareProperty(kZCATopPeriodProp, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      DeclareProperty(kZCATopGMTProp, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclareProperty(kZCATopOffsetProp, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kZCACapacityProp, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kZCANotPersistProp, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      // Only the base fields are set up here. The owner's record class is noted, and its full list
      // is built at the start stage, unless a class applied in between has already cleared
      // class_pending_.
      owner_ = NearestResourceOf(Parent());
      record_class_ = owner_ != nullptr ? std::max(0, owner_->GetZCARecordKind()) : 0;
      InitZCABaseFields(fields_);
      break;
    case kNodStageStart:
      if (class_pending_) ApplyClass(record_class_);
      ExchangeClientSubscribe(true, *this);
      subscribed_ = true;
      if (RunningExchangeClient() == nullptr && customer_ == 0) customer_ = -1;
      // With inhibit set no reading can result: a period boundary found due at this moment is
      // dropped. The trigger level is left at false, so a trigger already high at the next step
      // counts as a rise.
      CheckStep(false, true);
      break;
    case kNodStageStop:
    case kNodStageFree:
      // Stop and free share this branch; the flag makes the unsubscription happen once when both
      // stages come. The customer number is queued for cancelling only when this node stops while
      // its tree goes on running, not when the whole tree is stopping.
      if (subscribed_) {
        ExchangeClientSubscribe(false, *this);
        subscribed_ = false;
        const TNodTreeState* tree = TreeState();
        if (stage == kNodStageStop && (tree == nullptr || !tree->Stopping)) QueueCancel();
      }
      break;
    default:
      break;
  }
}

std::string TNodZCA::GetChildName(int32_t id) const {
  switch (id) {
    case kZCACustomerProp:
      return "ZCI";
    case kZCAParentProp:
      return "ZCIParent";
    case kZCAClassProp:
      return "ZCAClass";
    case kZCACapacityProp:
      return "DBRecMax";
    case kZCAFieldsProp:
      return "ZCAFields";
    case kZCAErrorProp:
      return "Error";
    case kZCASizeProp:
      return "ZCASize";
    case kZCATopCountProp:
      return "TopCount";
    case kZCATopPeriodProp:
      return "TopPeriod";
    case kZCATopGMTProp:
      return "TopGMT";
    case kZCATopOffsetProp:
      return "TopOffset";
    case kZCANotPersistProp:
      return "NotPersist";
    default:
      return TNodVarBLOB::GetChildName(id);
  }
}

bool TNodZCA::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kZCACustomerProp:
      ValueFromStr(value, CustomerCodeText(customer_));
      return true;
    case kZCAParentProp:
      ValueFromStr(value, parent_ != 0 ? CustomerCodeText(parent_) : std::string());
      return true;
    case kZCAClassProp:
      ValueFromLong(value, record_class_);
      return true;
    case kZCACapacityProp:
      ValueFromLong(value, capacity_);
      return true;
    case kZCAFieldsProp: {
      TBuffer* scratch = ScratchBuffer();
      scratch->Clear();
      ExportFieldList(*scratch);
      ValueFromBlob(value, scratch);
      return true;
    }
    case kZCAErrorProp:
      ValueFromSmall(value, static_cast<int8_t>(error_));
      return true;
    case kZCASizeProp:
      ValueFromLong(value, static_cast<int32_t>(GetSize()));
      return true;
    case kZCATopCountProp:
      ValueFromLong(value, top_count_);
      return true;
    case kZCATopPeriodProp:
      ValueFromSmall(value, static_cast<int8_t>(top_period_));
      return true;
    case kZCATopGMTProp:
      ValueFromBool(value, top_gmt_);
      return true;
    case kZCATopOffsetProp:
      ValueFromLong(value, top_offset_);
      return true;
    case kZCANotPersistProp:
      ValueFromBool(value, not_persist_);
      return true;
    default:
      return TNodVarBLOB::GetChildValue(id, value);
  }
}

bool TNodZCA::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kZCACustomerProp:
      // Outside loading a written customer code is ignored, yet the write is still answered as
      // handled.
      if (Loading()) customer_ = ParseCustomerCode(ValueAsStr(value));
      return true;
    case kZCAParentProp: {
      const int32_t parent = ParseCustomerCode(ValueAsStr(value));
      // A store cannot be its own parent, but 0 (no parent) is accepted whatever the customer
      // number is. A real change drops the schema acknowledgements, so the next data element
      // carries the full header.
      if (parent != parent_ && (parent == 0 || parent != customer_)) {
        parent_ = parent;
        ForgetSchemaAcks();
        ChildChanged(kZCAParentProp);
      }
      return true;
    }
    case kZCAClassProp: {
      const int wanted = std::max(0, ValueAsLong(value));
      // Loading applies the class even when it equals the current one, since that builds its list
      // and clears class_pending_. Later, an unchanged class does nothing, and a return to class 0
      // needs an editable store; negative values count as 0.
      if (Loading() || (wanted != record_class_ && (wanted != 0 || editable_))) {
        if (ApplyClass(wanted)) ChildChanged(kZCAClassProp);
      }
      return true;
    }
    case kZCACapacityProp:
      ChangeCapacity(ValueAsLong(value));
      ChildChanged(kZCACapacityProp);
      return true;
    case kZCAFieldsProp:
      // Once loaded, only a store of class 0 takes a written field list; with any other class the
      // list follows from the class.
      if (Loading() || record_class_ == 0) {
        const TBuffer* blob = ValueAsBuffer(value);
        std::string text = blob != nullptr ? std::string(blob->View()) : ValueAsStr(value);
        ImportFieldList(text);
      }
      return true;
    case kZCAErrorProp:
      SetExchangeStatus(ValueAsLong(value));
      return true;
    // The size is derived from the buffer, so a written value is accepted and dropped.
    case kZCASizeProp:
      return true;
    case kZCATopCountProp:
      top_count_ = std::clamp(ValueAsLong(value), 0, kZCATopCountMax);
      return true;
    case kZCATopPeriodProp:
      top_period_ = ClampPeriodChoice(ValueAsLong(value));
      return true;
    case kZCATopGMTProp:
      top_gmt_ = ValueAsBool(value);
      return true;
    case kZCATopOffsetProp:
      top_offset_ = std::clamp(ValueAsLong(value), -kZCAOffsetMax, kZCAOffsetMax);
      return true;
    case kZCANotPersistProp:
      not_persist_ = ValueAsBool(value);
      return true;
    default:
      return TNodVarBLOB::SetChildValue(id, value);
  }
}

bool TNodZCA::GetValue(TZODValue& value) {
  // With NotPersist set the value reads as an empty blob, while the readings stay in the buffer
  // and remain reachable through Ring().
  if (!not_persist_) return TNodVarBLOB::GetValue(value);
  TBuffer* scratch = ScratchBuffer();
  scratch->Clear();
  ValueFromBlob(value, scratch);
  return true;
}

bool TNodZCA::SetValue(const TZODValue& value) {
  TNodVarBLOB::SetValue(value);
  validated_ = false;
  return true;
}

bool TNodZCA::Loading() const {
  const TNodTreeState* tree = TreeState();
  return tree != nullptr && tree->Loading;
}

void TNodZCA::SetExchangeStatus(int status) {
  // Codes 0 to 16 are kept and anything outside becomes 15: both -1 and 17 are stored as 15.
  const int clamped = status < 0 || status > 16 ? 15 : status;
  if (clamped == error_) return;
  error_ = clamped;
  ChildChanged(kZCAErrorProp);
}

// The base fields are checked before Prepare because the ring refers to fields_ and derives its
// record layout from it. Only a broken ring is journalled; a buffer rebuilt for a layout or length
// mismatch is emptied without a line. Buffer() is dereferenced, so the caller must have tested it.
TZCARing TNodZCA::Ring() {
  TZCARing ring(*Buffer(), fields_, capacity_);
  if (!validated_) {
    validated_ = true;
    CheckZCABaseFields(fields_);
    if (ring.Prepare(false) == TZCAPrepared::kRepaired && owner_ != nullptr)
      owner_->PostJournalEventEx(kJrnlSystem, kRepairedText, 0, 0);
  }
  return ring;
}

void TNodZCA::ChangeCapacity(int capacity) {
  const uint32_t record_size = ZCARecordLayout(fields_).RecordSize;
  // The record size limits the result: with records of 3,296 bytes, 64 MiB less the 256-byte
  // header holds at most 20,360 of them, whatever larger number is asked.
  const int clamped = ClampZCACapacity(capacity, record_size);
  if (Buffer() == nullptr) {
    capacity_ = clamped;
    return;
  }
  // While loading or before the first access the buffer is checked against the new capacity later.
  if (Loading() || !validated_) {
    capacity_ = clamped;
    validated_ = false;
    return;
  }
  // The ring must be opened with the old capacity, which tells where its slots wrap; capacity_ is
  // replaced only after the readings have been moved, with the value the ring settled on.
  TZCARing ring = Ring();
  ring.ChangeCapacity(clamped);
  capacity_ = ring.Capacity();
  Changed();
}

void TNodZCA::FieldValue(std::string_view name, int, TZODValue& value, uint8_t& quality) {
  // Quality 2 stands when there is no owner. The clamp keeps a large code bad: 256 cut to a byte
  // would become 0, the good quality.
  int32_t code = 2;
  if (owner_ != nullptr) owner_->GetZCAInputValue(name, value, code);
  quality = static_cast<uint8_t>(std::clamp(code, 0, 255));
}

bool TNodZCA::AddRecord(uint8_t kind, int32_t time) {
  if (Buffer() == nullptr || owner_ == nullptr) return false;
  TZCARing ring = Ring();
  if (time == 0) time = clock_->NowUtc();
  // Times must strictly increase for the ring's searches, so a second reading within the same
  // second is refused, as are readings after the clock was set back, until it passes the newest
  // time.
  if (time <= ring.NewestTime()) return false;
  // The flag lives in memory and is cleared only by a successful Add. The first reading after a
  // reload is thus marked as a first one again, while ClearRecords does not bring the mark back.
  if (first_reading_) {
    if (kind == kZCAPeriodic) kind = kZCAFirstPeriodic;
    if (kind == kZCAEvent) kind = kZCAFirstEvent;
  }
  if (!ring.Add(kind, time, *this, *clock_)) return false;
  first_reading_ = false;
  // This counts readings added since the last clear, not those held: 25 readings in an empty ring
  // of 10 give 25 here and 10 in the ring. The limit also keeps the sum within 32 bits.
  top_count_ = std::min(top_count_ + 1, kZCATopCountMax);
  Changed();
  return true;
}

bool TNodZCA::CheckStep(bool trigger, bool inhibit) {
  if (owner_ != nullptr && NodClassInheritsNamed(&owner_->Class(), "TNodRessScriptZCA")) return false;
  uint8_t kind = 0;
  // The level is remembered even under inhibit, so a rise during inhibit is lost and gives no
  // reading when inhibit ends.
  if (trigger != last_trigger_) {
    last_trigger_ = trigger;
    if (trigger && !inhibit) kind = kZCAEvent;
  }
  period_.GMT = top_gmt_;
  period_.Offset = top_offset_;
  // The boundary is evaluated at each step that gets here, before the inhibits are looked at. When
  // it coincides with a trigger rise the event wins, and one reading of kind 4 is added rather
  // than two with the same time.
  const bool due = PeriodBoundaryDue(top_period_, period_, *clock_);
  if (due && !periodic_inhibit_ && kind == 0 && !inhibit) kind = kZCAPeriodic;
  return kind != 0 && AddRecord(kind, 0);
}

void TNodZCA::ClearRecords() {
  if (Buffer() == nullptr) return;
  Ring().Clear();
  top_count_ = 0;
  period_.Last = 0;
  Changed();
}

bool TNodZCA::ApplyClass(int record_class) {
  TZCAFieldList list;
  // A class that yields no list leaves the store untouched, including class_pending_.
  if (!BuildClassFieldList(record_class, list)) return false;
  record_class_ = record_class;
  class_pending_ = false;
  ApplyFieldList(list);
  return true;
}

void TNodZCA::ApplyFieldList(const TZCAFieldList& list) {
  // Compared before fields_ is overwritten. Swapping two fields of the same type leaves record
  // size and offsets alike, so Prepare could not notice it; the reset asked for below keeps old
  // values from appearing under the wrong name.
  const bool same = SameLayout(list, fields_);
  fields_ = list;
  ForgetSchemaAcks();
  CheckZCABaseFields(fields_);
  if (Buffer() == nullptr) return;
  // A loaded buffer that holds readings is taken as it is; it is checked at its first access.
  if (Loading() && GetSize() >= kZCAHeaderSize && TZCARing(*Buffer(), fields_, capacity_).NewestSlot() != 0) {
    validated_ = false;
    return;
  }
  TZCARing ring(*Buffer(), fields_, capacity_);
  ring.Prepare(!same);
  validated_ = true;
  if (owner_ != nullptr && owner_->HasStarted()) owner_->BindZCAInputs(*this);
  Changed();
}

void TNodZCA::ExportFieldList(TBuffer& out) const {
  WriteZCAFieldLines(out, fields_, true);
}

bool TNodZCA::ImportFieldList(std::string_view text) {
  TZCAFieldList list;
  ReadZCAFieldList(text, list);
  if (record_class_ != 0) {
    TZCAFieldList built;
    BuildClassFieldList(record_class_, built);
    // Flags come from the class by position, not by name, whatever the text says; fields beyond
    // the class's list keep the flags they were read with.
    for (size_t n = 0; n < std::min(list.size(), built.size()); ++n) list[n].Flags = built[n].Flags;
  }
  ApplyFieldList(list);
  return true;
}
