/*
 * Records the changes of chosen nodes in a ring and delivers them to a peer, as pushed messages or
 * as pulled lines. ItemEvent turns a node's change into a record, Process advances full builds and
 * refreshes the outputs, and BuildNextMessage formats from Read on without releasing anything.
 * AcknowledgeMessage moves Read once the peer has accepted, while ReadChanges moves it as it
 * reads. The folder keeps no list of its own: publications subscribe to it, and connections and
 * journal lines find them through those listeners. ResetRing must have made a ring before anything
 * can be recorded.
 */
#include "services/zop/publication.h"

#include <algorithm>

#include "kernel/binding.h"
#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "net/core/connection.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/kind_record.h"
#include "resources/pins.h"
#include "resources/points/ie_points.h"
#include "resources/points/ie_site.h"
#include "resources/registry.h"
#include "services/histories/trace_blocks.h"
#include "services/journal/journal.h"
#include "services/users/user.h"
#include "services/users/user_folder.h"
#include "services/zop/push_text.h"
#include "services/zop/zop_texts.h"
#include "tree/process/process_root.h"
#include "tree/sets/node_sets.h"
#include "tree/system/system_node.h"

ORVO_NOD_CLASS_DEFINE(TNodRessZOPExport, TNodRess, NodInfo(kKindBoolean, 345, kIconRess, kTextPublication));
ORVO_NOD_CLASS_DEFINE(TNodZOPExport, TNodVarBoolean,
                      NodInfoSystemOnly(kKindBoolean, 426, kNodDefaultIcon, kTextPublicationFolder));

// Read when ResetRing makes a ring, so a new value applies to rings made later and leaves existing
// ones at their size.
uint32_t TNodRessZOPExport::RingSize = TExportIOJrnl::kDefaultSize;
constinit THook<TZopPullSource*(const TNod* connection)> ZopPullSourceOf;

namespace {

// The first folder created takes this place. It is tested for null wherever it is used, since a
// publication can be made or freed while there is no folder.
TNodZOPExport* ThePublicationFolder = nullptr;
// Rings alive over all publications, held below kPublicationsMax by ResetRing. Whatever frees a
// ring must count it down once: the destructor, the stop stage and ResetRing do.
int RingsInUse = 0;

// The size of a record's Text, which also keeps the length within the 8 bits of TextLength.
constexpr size_t kRecordTextMax = 127;
constexpr const char* kDefaultIdentity = "orvo-Data-PC";
constexpr int16_t kFirstPinPosition = 2;

// The value types fall into four groups: 1 is Boolean, 2 to 4 are kept in Long, 5 and 6 in Double,
// and 7 is text.
bool IsIntegerType(uint8_t type) {
  return type >= 2 && type <= 4;
}
bool IsRealType(uint8_t type) {
  return type == 5 || type == 6;
}

// The value text of a record: "True"/"False", decimal, a double with up to 8 decimals, the text.
std::string RecordValueText(const TExportRecord& record) {
  if (record.Type == 1) return record.Long != 0 ? "True" : "False";
  if (IsIntegerType(record.Type)) return IntToStr(record.Long);
  if (IsRealType(record.Type)) return FloatToStr(record.Double);
  return std::string(record.TextView());
}

// Tabs separate the fields of a line and carriage returns end it, so a control character left in a
// label or value would shift what the peer reads.
std::string NoControls(std::string_view text) {
  return ReplaceControlChars(text, ' ');
}

// The node that marks a record as a journal line: RecordText stores it, and both line formats
// compare against it.
TNod* JournalNode() {
  TNodProcess* root = ProcessRoot();
  return root != nullptr ? root->ChildById(kProcessJRNL) : nullptr;
}

// The ZNVarLabel of the nearest resource above the node (not the node itself); empty when none.
std::string ParentZNVarLabel(TNod* node) {
  TNodRess* ress = node != nullptr && node->Parent() != nullptr ? NearestResourceOf(node->Parent()) : nullptr;
  return ress != nullptr ? GetChildText(*ress, kRessZNVarLabel) : std::string();
}

void PublishJournalLine(std::string_view line, const TAttribSet& groups) {
  if (ThePublicationFolder != nullptr) ThePublicationFolder->PublishJournalEvent(groups, line);
}

bool JournalPublishing() {
  return ThePublicationFolder != nullptr && ThePublicationFolder->IsJournalOn();
}

TZopPullSource* PullSourceOf(const TNod* connection) {
  return ThePublicationFolder != nullptr ? ThePublicationFolder->PublicationOf(connection) : nullptr;
}

}  // namespace

TNodZOPExport* PublicationFolder() {
  return ThePublicationFolder;
}

int PublicationRingsInUse() {
  return RingsInUse;
}

// ======== the publication: life cycle and properties

TNodRessZOPExport::~TNodRessZOPExport() {
  // The stop stage has already reset the ring and given its count back, so this counts only a ring
  // that is still held.
  if (ring_ != nullptr) --RingsInUse;
  // A publication made and freed without running (the resource kinds' catalogue makes one of each class)
  // still listens to the folder it joined at its creation.
  if (ThePublicationFolder != nullptr)
    ThePublicationFolder->Unsubscribe(NodeListener<&TNodRessZOPExport::ItemEvent>(this));
}

void TNodRessZOPExport::HandleStage(uint8_t stage) {
  if (stage == kNodStageCreate) ActivationText = kTextIfUnconnected;
  if (stage == kNodStageStop) {
    // On stop the publication first leaves the folder, so it is no longer found for a connection
    // or a journal line while its items and ring go.
    if (ThePublicationFolder != nullptr)
      ThePublicationFolder->Unsubscribe(NodeListener<&TNodRessZOPExport::ItemEvent>(this));
    RemoveAllItems();
    if (ring_ != nullptr) --RingsInUse;
    ring_.reset();
    ring_in_service_ = false;
  }
  TNodRess::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate: {
      push_watchdog_ = 30;
      DeclareProperty(kItemList, ClassTNodPropVirtualBLOB, kNodDeclared, 0);
      // Writable from forms like any setting; they read back empty, so nothing of them is kept.
      DeclareProperty(kItemAdd, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kItemSub, ClassTNodPropVirtualString, kNodDeclared, 0);
      // One counter numbers the pins across the calls below: the four inputs take 2 to 5, the
      // three integer outputs 6 to 8 and PushConnected 9. Reordering the ids moves the pins.
      int16_t position = kFirstPinPosition;
      for (int32_t id : {kItemClear, kPushAll, kPushClear, kPushHold})
        GetOrCreateIOPin(*this, id, ClassTNodPropIOInBoolean, position++, id == kPushHold, false,
                         GetChildName(id));
      for (int32_t id : {kItemCount, kPushWaiting, kPushCount})
        GetOrCreateIOPin(*this, id, ClassTNodPropIOOutVirtualInteger, position++, true, true,
                         GetChildName(id));
      GetOrCreateIOPin(*this, kPushConnected, ClassTNodPropIOOutVirtualDigital, position++, true, true,
                       GetChildName(kPushConnected));
      DeclareProperty(kPushWatchDog, ClassTNodPropVirtualLong, kNodDeclared, 0);
      for (int32_t id : {kPushJrnl, kPushRoute, kPushOnCnx})
        DeclareProperty(id, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclareProperty(kPushIdentity, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kPushLast, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclareProperty(kTraceIdentExt, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclareProperty(kPushCnx, ClassTNodAlias, kNodDeclared, 0);
      DeclareProperty(kPushAutoStart, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      ShowIOPin(*this, kRessFault, true);
      // This subscription is what makes the publication known to the folder; Publications() walks
      // the folder's listeners.
      if (ThePublicationFolder != nullptr)
        ThePublicationFolder->Subscribe(NodeListener<&TNodRessZOPExport::ItemEvent>(this));
      break;
    }
    case kNodStageStart:
      // ResetRing cancels every build, so the full build is requested after it. The item list
      // comes last, since SetItemListText holds its paths back until this stage.
      ResetRing();
      RequestFullBuild();
      ApplyItemList();
      break;
    default:
      break;
  }
}

// The table is indexed by the distance from kItemList, so its order must match the ids and the ids
// must run without a gap up to kPushAutoStart.
std::string TNodRessZOPExport::GetChildName(int32_t id) const {
  static constexpr const char* kNames[] = {
      "ItemList",  "ItemAdd",      "ItemSub",   "ItemClear",     "PushAll",      "PushClear",    "PushHold",
      "ItemCount", "PushWaiting",  "PushCount", "PushConnected", "PushWatchDog", "PushJrnl",     "PushRoute",
      "PushOnCnx", "PushIdentity", "PushLast",  "TraceIdentExt", "PushCnx",      "PushAutoStart"};
  if (id >= kItemList && id <= kPushAutoStart) return kNames[id - kItemList];
  return TNodRess::GetChildName(id);
}

bool TNodRessZOPExport::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kItemList: {
      // Before the paths are resolved the pending text is returned as it was set, so a list read
      // back early is not lost.
      const std::string text = list_pending_ ? pending_list_ : ItemListText();
      auto* buffer = new TBuffer(static_cast<uint32_t>(text.size()) + 1, 1024);
      buffer->Append(text.data(), static_cast<uint32_t>(text.size()));
      ValueFromBlob(value, buffer);
      return true;
    }
    case kItemAdd:
    case kItemSub:
      ValueFromStr(value, "");
      return true;
    case kItemCount:
      ValueFromLong(value, static_cast<int32_t>(items_.size()));
      return true;
    case kPushWaiting:
      ValueFromLong(value, push_waiting_);
      return true;
    case kPushCount:
      ValueFromLong(value, push_count_);
      return true;
    case kPushConnected:
      ValueFromBool(value, push_connected_);
      return true;
    case kPushWatchDog:
      ValueFromLong(value, push_watchdog_);
      return true;
    case kPushJrnl:
      ValueFromBool(value, push_jrnl_);
      return true;
    case kPushRoute:
      ValueFromBool(value, push_route_);
      return true;
    case kPushOnCnx:
      ValueFromBool(value, push_on_cnx_);
      return true;
    case kPushIdentity:
      ValueFromStr(value, push_identity_);
      return true;
    case kPushLast:
      ValueFromBool(value, push_last_);
      return true;
    case kTraceIdentExt:
      ValueFromBool(value, trace_ident_ext_);
      return true;
    case kPushAutoStart:
      ValueFromBool(value, push_auto_start_);
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

bool TNodRessZOPExport::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    // The list is accepted as a blob or as plain text; a value that is not a blob, or has none, is
    // read as a string.
    case kItemList: {
      TBuffer* buffer = value.Kind == kKindBlob ? value.Value.Blob : nullptr;
      SetItemListText(buffer != nullptr
                          ? std::string_view(reinterpret_cast<const char*>(buffer->Data()), buffer->Size())
                          : std::string_view(ValueAsStr(value)));
      return true;
    }
    case kItemAdd:
    case kItemSub: {
      const std::string path = ValueAsStr(value);
      // The path is resolved from this node. An empty or unknown path counts as handled and
      // changes nothing.
      TNod* node = path.empty() ? nullptr : FindByPath(this, path);
      if (node == nullptr) return true;
      auto apply = [&](TNod* n) { id == kItemAdd ? AddItem(n) : RemoveItem(n); };
      if (auto* set = dynamic_cast<TNodSet*>(node)) {
        // A set stands for its members, which are numbered from 1; the set itself does not become
        // an item.
        for (uint32_t i = 1; i <= set->MemberCount(); ++i) apply(set->Member(i));
      } else {
        apply(node);
      }
      return true;
    }
    // These are outputs: a write is reported as handled and dropped, so the base class does not
    // get it.
    case kItemCount:
    case kPushWaiting:
    case kPushCount:
    case kPushConnected:
      return true;
    case kPushWatchDog:
      return StoreLong(*this, nullptr, value, push_watchdog_);
    case kPushJrnl:
      return StoreBoolean(*this, nullptr, value, push_jrnl_);
    case kPushRoute:
      return StoreBoolean(*this, nullptr, value, push_route_);
    case kPushOnCnx:
      return StoreBoolean(*this, nullptr, value, push_on_cnx_);
    case kPushIdentity:
      UpdateTruncatedField(*this, kPushIdentity, ValueAsStr(value), push_identity_, kSiteIdentityMax);
      return true;
    case kPushLast:
      return StoreBoolean(*this, nullptr, value, push_last_);
    case kTraceIdentExt:
      return StoreBoolean(*this, nullptr, value, trace_ident_ext_);
    case kPushAutoStart:
      return StoreBoolean(*this, nullptr, value, push_auto_start_);
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

// The command inputs act on a change notice that finds them true. Their return to false does
// nothing.
void TNodRessZOPExport::NodeChanged(TNod* node) {
  if (node != nullptr && node->Parent() == this) {
    const bool on = node->IsOfClass(ClassTNodPropIOInBoolean) && GetAsBoolean(*node);
    if (node->Id() == kItemClear && on) RemoveAllItems();
    if (node->Id() == kPushAll && on) RequestFullBuild();
    if (node->Id() == kPushClear && on) ResetRing();
  }
  TNodRess::NodeChanged(node);
}

void TNodRessZOPExport::ServiceChanged() {
  // ring_in_service_ is the service state of the last reset. Comparing with it keeps a repeated
  // notice from emptying a ring that holds waiting changes.
  if (ring_in_service_ != InService()) ResetRing();
  // The raw state is the alarm sense: true while the publication is in service and no peer is
  // connected.
  SetRawState(InService() && !push_connected_);
}

std::string TNodRessZOPExport::GetStateText() {
  return GetText(push_connected_ ? kTextConnected : kTextUnconnected);
}

void TNodRessZOPExport::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  record.CategoryText = kTextZopCategory;
}

// ======== items

void TNodRessZOPExport::AddItem(TNod* node) {
  if (node == nullptr || node == this) return;
  if (std::find(items_.begin(), items_.end(), node) != items_.end()) return;
  node->Subscribe(NodeListener<&TNodRessZOPExport::ItemEvent>(this));
}

// Only unsubscribes; items_ and the ring are tidied by ItemEvent on kNodListenerGone.
void TNodRessZOPExport::RemoveItem(TNod* node) {
  if (node != nullptr) node->Unsubscribe(NodeListener<&TNodRessZOPExport::ItemEvent>(this));
}

void TNodRessZOPExport::RemoveAllItems() {
  // Works on a copy, because the Gone event erases from items_ and would upset a loop over the
  // list itself.
  const std::vector<TNod*> items = items_;
  for (TNod* node : items) node->Unsubscribe(NodeListener<&TNodRessZOPExport::ItemEvent>(this));
  items_.clear();
  ChildChanged(kItemCount);
}

// The order of items_ is the order of a full build and of the saved item list. The first item
// cannot move up, nor an unknown node at all.
void TNodRessZOPExport::MoveItemUp(TNod* node) {
  auto at = std::find(items_.begin(), items_.end(), node);
  if (at != items_.end() && at != items_.begin()) std::iter_swap(at, at - 1);
}

void TNodRessZOPExport::MoveItemDown(TNod* node) {
  auto at = std::find(items_.begin(), items_.end(), node);
  if (at != items_.end() && at + 1 != items_.end()) std::iter_swap(at, at + 1);
}

// One handler receives the events of the folder and of the items. It is the place where items_
// gains and loses single nodes.
void TNodRessZOPExport::ItemEvent(TNod* node, int kind) {
  if (node == ThePublicationFolder) return;  // the folder finds its publications among its listeners
  switch (kind) {
    case kNodListenerAdded:
      if (std::find(items_.begin(), items_.end(), node) == items_.end()) {
        items_.push_back(node);
        ChildChanged(kItemCount);
      }
      break;
    case kNodListenerGone: {
      auto at = std::find(items_.begin(), items_.end(), node);
      if (at == items_.end()) break;
      items_.erase(at);
      // Ring records hold the node's plain pointer, which the line formats would follow, so they
      // are freed together with the item.
      if (ring_ != nullptr) ring_->DropNode(node);
      ChildChanged(kItemCount);
      break;
    }
    case kNodChanged:
      // Changes made while out of service are not kept; the full build requested at the start
      // stage reads the values afresh.
      if (InService()) RecordChange(node, true);
      break;
    default:
      break;
  }
}

// Each path is ended by a carriage return, the separator that ApplyItemList splits on.
std::string TNodRessZOPExport::ItemListText() const {
  std::string text;
  for (TNod* node : items_) text.append(node->GetPath()).append("\r");
  return text;
}

// The new list replaces the present items. Outside the running stages it is only stored, and the
// start stage applies it.
void TNodRessZOPExport::SetItemListText(std::string_view text) {
  RemoveAllItems();
  pending_list_ = std::string(text);
  list_pending_ = true;
  if (State() >= kNodStageStart && State() < kNodStageStop) ApplyItemList();
}

void TNodRessZOPExport::ApplyItemList() {
  if (!list_pending_) return;
  list_pending_ = false;
  std::string_view rest = pending_list_;
  // For two paths each ended by a carriage return, the loop takes the first, then the second, and
  // stops with nothing left. Blank or unresolved paths are skipped. The views point into
  // pending_list_, so it is cleared only after the loop.
  while (!rest.empty()) {
    const size_t cr = rest.find('\r');
    const std::string path = Trim(rest.substr(0, cr));
    rest = cr == std::string_view::npos ? std::string_view() : rest.substr(cr + 1);
    if (TNod* node = path.empty() ? nullptr : FindByPath(this, path)) AddItem(node);
  }
  pending_list_.clear();
}

void TNodRessZOPExport::RequestFullBuild() {
  build_b_ = kBuildRequested;
}

// Sets all three builds at once from bytes 2, 4 and 12. A zero byte also cancels a build of that
// kind that is requested or running.
void TNodRessZOPExport::SetOptionBlock(const uint8_t (&block)[16]) {
  build_t_ = block[2] != 0 ? kBuildRequested : kBuildNone;
  build_v_ = block[4] != 0 ? kBuildRequested : kBuildNone;
  build_b_ = block[12] != 0 ? kBuildRequested : kBuildNone;
}

// Only B and T are tested; another letter gets the state of the V build.
uint8_t TNodRessZOPExport::BuildState(char letter) const {
  return letter == 'B' ? build_b_ : letter == 'T' ? build_t_ : build_v_;
}

bool TNodRessZOPExport::IsTraceBlock(const TNod* node) const {
  return node != nullptr && node->IsOfClass(ClassTNodFnctTrace);
}

// ======== ring writers

void TNodRessZOPExport::RecordChange(TNod* node, bool from_change) {
  if (node == nullptr || ring_ == nullptr) return;
  TNodRess* ress = NearestResourceOf(node);
  // The values of a resource out of service are not published.
  if (ress != nullptr && !ress->InService()) return;
  const uint8_t type = node->GetInfo().ValueKind;
  // A node whose type has no place in a record is removed from the items, so its later changes do
  // not come back here.
  if (type < 1 || type > 7) {
    RemoveItem(node);
    return;
  }
  TExportRecord* slot = nullptr;
  if (push_last_ && !ring_->Empty() && !IsTraceBlock(node)) {
    // With push_last_ a change may overwrite the node's waiting record instead of adding one. The
    // search runs back from the newest record and stops at LastSent, because what is in a message
    // must not change. With LastSent 4 and Write 8 it looks at 7, 6 and 5. Trace blocks are left
    // out, since each of their samples is a dated value of its own.
    for (uint32_t i = ring_->Prev(ring_->Write); i != ring_->LastSent && i != ring_->Prev(ring_->Read);
         i = ring_->Prev(i)) {
      TExportRecord& r = ring_->At(i);
      if (r.Used != 0 && r.Node == node) {
        slot = &r;
        break;
      }
    }
  }
  if (slot == nullptr) {
    bool lost = false;
    slot = &ring_->Append(lost);
  }
  slot->Used = 1;
  slot->Forced = 0;
  slot->Type = type;
  slot->Node = node;
  slot->Time = NowUtc();
  (void)from_change;
  if (type == 1) {
    slot->Long = GetAsBoolean(*node) ? 1 : 0;
  } else if (IsIntegerType(type)) {
    slot->Long = GetAsLong(*node);
  } else if (IsRealType(type)) {
    slot->Double = GetAsDouble(*node);
  } else if (IsTraceBlock(node)) {
    auto* trace = static_cast<TNodFnctTrace*>(node);
    // The sample's own date goes in front of its value, separated by a bar, because the record's
    // Time holds the moment of recording. FormatPullLine takes the two fields apart again.
    slot->SetText(FormatSecs(trace->LastSampleTime(), 8) + "|" + GetAsText(*node));
  } else {
    slot->SetText(GetAsText(*node));
  }
}

// Time doubles as a marker: an event is dated now, while a state line from a build gets 0 and is
// dated when it is formatted.
void TNodRessZOPExport::RecordText(std::string_view text, bool event) {
  if (ring_ == nullptr) return;
  bool lost = false;
  TExportRecord& record = ring_->Append(lost);
  record.Used = 1;
  record.Type = 7;
  record.Node = JournalNode();
  record.Time = event ? NowUtc() : 0;
  record.SetText(CutText(text, kRecordTextMax));
}

void TNodRessZOPExport::RecordControl(std::string_view text) {
  if (ring_ == nullptr) return;
  bool full = false;
  TExportRecord& record = ring_->Append(full);
  record.Used = 1;
  record.Type = 7;
  // A record in use without a node is a control marker, which the formats write as a line of the
  // site.
  record.Node = nullptr;
  record.Time = NowUtc();
  record.SetText(text);
  // Append has already given up the oldest record. Dropping one more makes room for the OVER
  // marker, so the nested call finds the ring no longer full and the recursion ends there. In a
  // ring of 4 with Write 1 and Read 2, Append leaves Write 2 and Read 3; Read then goes to 0, and
  // OVER fills 2 with Write at 3.
  if (!full) return;
  ring_->Read = ring_->Next(ring_->Read);
  ring_->LastSent = ring_->Read;
  RecordControl("OVER");
}

// Routes a value received from elsewhere, as text and with its own time, into the ring. The given
// type decides how the text is converted and which field holds it.
void TNodRessZOPExport::RecordImportedChange(TNod* variable, std::string_view text, int32_t time,
                                             uint8_t type) {
  if (ring_ == nullptr || variable == nullptr || type < 1 || type > 7) return;
  // The record points at a child of the variable, not at the variable itself, and the child's id
  // depends on the variable's class.
  TNod* node = nullptr;
  if (variable->IsOfClass(ClassTNodRessIEReal) || variable->IsOfClass(ClassTNodRessIEInteger))
    node = variable->ChildById(58);
  else if (variable->IsOfClass(ClassTNodRessIEDigital) || variable->IsOfClass(ClassTNodRessIEString))
    node = variable->ChildById(49);
  bool lost = false;
  TExportRecord& record = ring_->Append(lost);
  record.Used = 1;
  record.Type = type;
  record.Node = node;
  record.Time = time;
  if (type == 1)
    record.Long = StrToBool(text) ? 1 : 0;
  else if (IsIntegerType(type))
    record.Long = StrToInt(text);
  else if (IsRealType(type))
    record.Double = StrToFloat(text);
  else
    record.SetText(CutText(text, kRecordTextMax));
}

// Makes, empties or frees the ring to suit the service state, cancels the builds and leaves START
// as the first record. Waiting changes are lost, so a build wanted afterwards has to be requested
// after this call.
void TNodRessZOPExport::ResetRing() {
  ring_in_service_ = InService();
  if (InService()) {
    // Once kPublicationsMax rings exist the publication goes on without one: the recording methods
    // return at once and there is nothing to send.
    if (ring_ == nullptr && RingsInUse < kPublicationsMax) {
      ring_ = std::make_unique<TExportIOJrnl>(RingSize);
      ++RingsInUse;
    } else if (ring_ != nullptr) {
      ring_->Clear();
    }
    push_count_ = 0;
    ChildChanged(kPushCount);
  } else {
    // Out of service the whole block of records is given back, which also leaves a place for
    // another publication.
    if (ring_ != nullptr) --RingsInUse;
    ring_.reset();
  }
  if (ring_ != nullptr) ring_->Write = ring_->Read = ring_->LastSent = 0;
  build_b_ = build_t_ = build_v_ = kBuildNone;
  build_cursor_ = 0;
  RecordControl("START");
}

// ======== the cycle

void TNodRessZOPExport::Process() {
  const bool starting =
      build_b_ == kBuildRequested || build_t_ == kBuildRequested || build_v_ == kBuildRequested;
  if (starting) {
    // Taken before the loop below turns the requests into running builds, after which a new B
    // could not be told from one already under way.
    const bool b_starts = build_b_ == kBuildRequested;
    for (uint8_t* state : {&build_b_, &build_t_, &build_v_})
      if (*state == kBuildRequested) *state = kBuildRunning;
    // A new request restarts the walk over the items for the running builds too; the cursor counts
    // from 1.
    build_cursor_ = 1;
    build_counter_ = 0;
    // Only a B build walks the registered resources for their journal state. A T or V build clears
    // the cursor, unless a B build is running and still needs it.
    if (b_starts) {
      TNodFolderRessource* registry = ResourceRegistry();
      resource_cursor_ = registry != nullptr && !registry->RegisteredNodes().empty()
                             ? registry->RegisteredNodes().front()
                             : nullptr;
    } else if (build_b_ != kBuildRunning) {
      resource_cursor_ = nullptr;
    }
  }
  BuildStep();
  UpdateOutputs();
  // Uses the waiting count that UpdateOutputs has just refreshed. A hold keeps the connection from
  // being started.
  if (push_auto_start_ && push_waiting_ > 0 && !GetChildBoolean(*this, kPushHold)) {
    auto* cnx = dynamic_cast<TNodConnexion*>(PushConnexion());
    // With no connection to start, the option switches itself off and reports the change, so it is
    // not tried again each turn.
    if (cnx == nullptr) {
      push_auto_start_ = false;
      ChildChanged(kPushAutoStart);
    } else {
      // The connection's own automatic start is turned off so that waiting changes decide when it
      // opens. A Status other than 0 is left as it is.
      cnx->SetAutoStart(false);
      if (cnx->Status() == 0) cnx->SetStatus(1);
    }
  }
}

// Writes the next portion of the running builds into the ring: the items first, then the journaled
// resources, then the closing count.
void TNodRessZOPExport::BuildStep() {
  const bool running = build_b_ == kBuildRunning || build_t_ == kBuildRunning || build_v_ == kBuildRunning;
  if (!running || ring_ == nullptr) return;
  // A build waits for the ring to empty; the first turn may follow control markers not yet sent ("START"),
  // so that the first message after a start carries the whole build.
  bool only_markers = build_cursor_ == 1;
  for (uint32_t i = ring_->Read; only_markers && i != ring_->Write; i = ring_->Next(i))
    only_markers = ring_->At(i).Used == 0 || ring_->At(i).Node == nullptr;
  if (!ring_->Empty() && !only_markers) return;
  if (build_cursor_ == 1) RecordControl("BuildBegin");
  TNodFolderRessource* registry = ResourceRegistry();
  // Limits the steps of one call to the registry's node count. With 5 items and a count of 3, the
  // first call records three; a later one, once the ring is empty, records two and writes BuildEnd
  // with 5.
  uint32_t budget = registry != nullptr ? registry->GetTotalCount() : 0;
  bool ended = false;
  while (budget > 0 && !ended) {
    --budget;
    if (build_cursor_ >= 1 && build_cursor_ <= items_.size()) {
      TNod* item = items_[build_cursor_ - 1];
      const bool trace = IsTraceBlock(item);
      // A T build takes the trace blocks, a V build the other items, and a B build both.
      if ((trace && (build_b_ == kBuildRunning || build_t_ == kBuildRunning)) ||
          (!trace && (build_b_ == kBuildRunning || build_v_ == kBuildRunning))) {
        RecordChange(item, false);
        // Counts the items gone through, not the journal lines; this is the number sent with
        // BuildEnd.
        ++build_counter_;
      }
      ++build_cursor_;
      continue;
    }
    // The items are done. Without the journal option, or with no resource left, the build ends.
    if (!push_jrnl_ || resource_cursor_ == nullptr) {
      ended = true;
      break;
    }
    // The build state of the journaled resources, one per turn.
    const std::vector<TNod*>& nodes = registry->RegisteredNodes();
    // The resource may have left the registry since the last call, so its pointer is only searched
    // for until it is found. If it is gone, the walk over the resources stops.
    auto at = std::find(nodes.begin(), nodes.end(), resource_cursor_);
    if (at == nodes.end()) {
      resource_cursor_ = nullptr;
      continue;
    }
    // Only journaled resources in service that share a group with this publication are announced.
    if (auto* ress = dynamic_cast<TNodRess*>(*at); ress != nullptr && ress->InService() &&
                                                   ress->Jrnl() != 0 &&
                                                   AttribSetIntersects(ress->GetGroupSet(), GetGroupSet())) {
      // The order is path, label, date, state and a closing sign, matching the fields 1 to 5 that
      // FormatPushLine cuts out again.
      std::string text = ress->GetPath();
      text.append("|").append(ress->GetLabel()).append("|").append(FormatSecs(NowUtc(), 8));
      text.append("|").append(ress->GetStatusText()).append("|#");
      RecordText(text, false);
    }
    resource_cursor_ = at + 1 != nodes.end() ? *(at + 1) : nullptr;
  }
  if (!ended) return;
  // The build's count, for the subscriber to drop what was not announced.
  bool full = false;
  // Append clears the node, so this is a control marker like those of RecordControl, but with the
  // count in Long. FormatPushLine puts the number in the line's code when it is not 0.
  TExportRecord& record = ring_->Append(full);
  record.Used = 1;
  record.Type = 7;
  record.Time = NowUtc();
  record.SetText("BuildEnd");
  record.Long = build_counter_;
  for (uint8_t* state : {&build_b_, &build_t_, &build_v_})
    if (*state == kBuildRunning) *state = kBuildDone;
}

void TNodRessZOPExport::UpdateOutputs() {
  const int32_t waiting = ring_ != nullptr ? static_cast<int32_t>(ring_->Waiting()) : 0;
  UpdateLongField(*this, kPushWaiting, waiting, push_waiting_);
  const bool was_connected = push_connected_;
  // The peer counts as connected until the deadline, which BuildNextMessage and ReadChanges move
  // on by kConnectedGrace at each call. A deadline of 0 means no peer has called yet.
  UpdateByteField(*this, kPushConnected, GetUptime() <= push_deadline_ && push_deadline_ != 0,
                  push_connected_);
  // Only the passage from unconnected to connected asks for a build, not each refresh while the
  // peer stays.
  if (push_connected_ && !was_connected && push_on_cnx_) RequestFullBuild();
  SetFault(fail_count_ >= kFailMax);
  SetRawState(InService() && !push_connected_);
}

TNod* TNodRessZOPExport::PushConnexion() const {
  return ResolveAlias(ChildById(kPushCnx));
}

// The publication's own identity comes first, then the site's, then the default name. Control
// characters are replaced because the identity becomes a field of header and lines.
std::string TNodRessZOPExport::GetIdentity() const {
  std::string identity = push_identity_;
  if (identity.empty()) identity = SiteSettings().Identity;
  if (identity.empty()) identity = kDefaultIdentity;
  return CutText(NoControls(identity), kSiteIdentityMax);
}

// ======== the session's side

std::unique_ptr<TBuffer> TNodRessZOPExport::BuildNextMessage() {
  // The call itself shows that a session is there, so it extends the deadline even when no message
  // results.
  push_deadline_ = GetUptime() + kConnectedGrace;
  if (ring_ == nullptr || !InService() || PushConnexion() == nullptr || fail_count_ >= kFailMax)
    return nullptr;
  const bool hold = GetChildBoolean(*this, kPushHold);
  // Records dropped with their item are passed over.
  while (!ring_->Empty() && ring_->At(ring_->Read).Used == 0 && ring_->At(ring_->Read).Node == nullptr &&
         ring_->At(ring_->Read).Type != 0)
    ring_->Read = ring_->Next(ring_->Read);
  // A hold takes effect only once the ring has run empty: until then hold_latch_ is false and the
  // waiting records still go out. After that they are kept back until the input falls.
  if ((hold_latch_ && hold) || ring_->Empty()) {
    hold_latch_ = hold;
    // With nothing to send and no hold, a marker is put into the ring for a later call to send. At
    // the initial 30 seconds, one written at 1000 is followed by the next no earlier than 1030.
    if (!hold_latch_ && push_watchdog_ > 0 && NowLocal() >= next_watchdog_) {
      RecordControl("WATCHDOG");
      next_watchdog_ = NowLocal() + push_watchdog_;
    }
    return nullptr;
  }
  hold_latch_ = false;
  std::string header = GetIdentity();
  std::string credentials;
  if (TNodFolderUser* users = GlobalUserFolder()) {
    // The built-in user "System" names this publisher to its subscribers; its password is kept as a hash
    // only, so the header carries its identity alone.
    TNodUser* system = users->GetSystemUser();
    if (system != nullptr && system->Enabled() && !system->Identity().empty())
      credentials = system->Identity();
  }
  // The header is built like a line, with its fields separated by tabs and a carriage return at
  // the end: identity, user, a fixed code, time zone offset and summer time.
  header.append("\t").append(credentials).append("\t2C\t").append(IntToStr(GetTimeZoneOffset()));
  header.append("\t").append(GetSummerTime() ? "True" : "False").append("\t\r");
  auto message = std::make_unique<TBuffer>(kPushMessageMax, 256);
  message->Append(header.data(), static_cast<uint32_t>(header.size()));
  bool taken = false;
  for (uint32_t i = ring_->Read; i != ring_->Write; i = ring_->Next(i)) {
    const TExportRecord& record = ring_->At(i);
    // A record dropped in the middle ends the message here. Once the lines before it are
    // acknowledged, Read reaches it and the loop above passes over it.
    if (record.Used == 0) break;
    const std::string line = FormatPushLine(i);
    // Counts the carriage return and one byte more, so the message stays below kPushMessageMax. A
    // line that does not fit opens the next message.
    if (message->Size() + line.size() + 2 >= kPushMessageMax) break;
    message->Append(line.data(), static_cast<uint32_t>(line.size()));
    message->Append("\r", 1);
    // Moves only with lines really put into the message, because the acknowledgement releases
    // everything up to this index.
    ring_->LastSent = i;
    taken = true;
  }
  if (!taken) return nullptr;
  return message;
}

// Status 0 releases the records of the last message and clears the failures; 3 counts one more
// failure, up to kFailMax. With another status nothing is released and nothing is counted.
void TNodRessZOPExport::AcknowledgeMessage(uint8_t status) {
  last_status_ = status;
  if (status == 0) {
    fail_count_ = 0;
    if (ring_ != nullptr) ring_->Read = ring_->Next(ring_->LastSent);
    // A successful push shows life by itself, so the next watchdog marker is put off by a full
    // interval.
    next_watchdog_ = NowLocal() + std::max<int32_t>(push_watchdog_, 0);
    if (push_count_ < kPushCountMax) ++push_count_;
    ChildChanged(kPushCount);
  } else if (status == 3) {
    fail_count_ = std::min(fail_count_ + 1, kFailMax);
  }
  UpdateOutputs();
}

// ======== formats

std::string TNodRessZOPExport::ItemPath(TNod* node) const {
  return node != nullptr ? node->GetPath() : std::string();
}

std::string TNodRessZOPExport::ItemLabel(TNod* node) const {
  if (node == nullptr) return std::string();
  // With the extended option a trace block is named after its resource as well: label Flow under
  // resource Pump gives Pump.Flow.
  if (IsTraceBlock(node) && trace_ident_ext_) {
    TNodRess* ress = node->Parent() != nullptr ? NearestResourceOf(node->Parent()) : nullptr;
    return ress != nullptr ? ress->GetLabel() + "." + node->GetLabel() : node->GetLabel();
  }
  return node->GetLabel();
}

// Formats one record as a push line: date, path, label, code and value, separated by tabs. The
// record's node decides the form: none for a control marker, the journal node for a journal line,
// otherwise an item.
std::string TNodRessZOPExport::FormatPushLine(uint32_t index) const {
  if (ring_ == nullptr || index >= ring_->Size()) return std::string();
  const TExportRecord& record = ring_->At(index);
  std::string line;
  line.reserve(160);
  line = FormatSecs(record.Time, 8);
  const std::string_view text = record.TextView();
  if (record.Node == nullptr) {
    // The code carries a number only on BuildEnd with a count other than 0.
    const bool numbered = text == "BuildEnd" && record.Long != 0;
    line.append("\tSITE\t").append(GetIdentity()).append("\t");
    line.append(FormatPushCode('V', 7, false, true, false, numbered, record.Long)).append("\t").append(text);
  } else if (record.Node == JournalNode()) {
    // The journal's line: source path|label|origin date|state|type|groups.
    const bool event = record.Time != 0;
    if (!event) line = FormatSecs(NowUtc(), 8);
    line.append("\t")
        .append(NoControls(FieldView(text, 1, '|')))
        .append("\t")
        .append(NoControls(FieldView(text, 2, '|')));
    line.append("\t").append(FormatPushCode(event ? 'E' : 'J', 7, false, true, false)).append("\t");
    line.append(FieldView(text, 3, '|')).append("|").append(NoControls(FieldView(text, 4, '|'))).append("|");
    line.append(FieldView(text, 5, '|'));
    if (event) line.append("|").append(FieldView(text, 6, '|'));
  } else {
    TNod* node = record.Node;
    const bool trace = IsTraceBlock(node);
    // A trace's value was stored as text along with its date, so the type in the code comes from
    // the block's class instead: 1 for digital traces, 6 for the others.
    const uint8_t type =
        trace
            ? (node->IsOfClass(ClassTNodFnctTraceDigital) || node->IsOfClass(ClassTNodFnctTraceIEDigital) ? 1
                                                                                                          : 6)
            : record.Type;
    const bool w = (node->Flags() & 0x20) != 0;
    const bool r = (node->Flags() & 0x10) != 0;
    line.append("\t").append(ItemPath(node)).append("\t").append(NoControls(ItemLabel(node))).append("\t");
    line.append(FormatPushCode(trace ? 'T' : 'V', type, w, r, record.Forced != 0)).append("\t");
    line.append(trace ? NoControls(text) : NoControls(RecordValueText(record)));
    // The extra label is taken from the nearest resource above the node, and is added only when it
    // is not empty.
    if (ZelNetOn() && !trace) {
      const std::string zn = ParentZNVarLabel(node);
      if (!zn.empty()) line.append("\t").append(NoControls(zn));
    }
  }
  return CutText(line, kPushLineMax);
}

// Formats one record for a reader that pulls. The line begins with the index plus 1, which keeps 0
// free to mean that no position was given; a free record gives an empty text, which ReadChanges
// skips.
std::string TNodRessZOPExport::FormatPullLine(uint32_t index) const {
  if (ring_ == nullptr || index >= ring_->Size()) return std::string();
  const TExportRecord& record = ring_->At(index);
  if (record.Used == 0) return std::string();
  std::string line = "#" + IntToStr(static_cast<int32_t>(index) + 1);
  const std::string_view text = record.TextView();
  if (record.Node == nullptr) {
    line.append("\tSITE.").append(GetIdentity()).append("\t").append(text);
    return line;
  }
  if (record.Node == JournalNode()) {
    line.append("\t")
        .append(NoControls(FieldView(text, 2, '|')))
        .append("\t")
        .append(FieldView(text, 1, '|'));
    line.append("\t").append(FieldView(text, 3, '|'));
    return line;
  }
  TNod* node = record.Node;
  TNodFolderRessource* registry = ResourceRegistry();
  std::string site_identity;
  // A value below a site is named by the identity of the nearest site above it. Other values, or a
  // site without identity, get the identity of this system's site.
  for (TNod* n = node->Parent(); n != nullptr; n = n->Parent())
    if (auto* site = dynamic_cast<TNodRessIESite*>(n)) {
      site_identity = site->GetIdentity();
      break;
    }
  if (site_identity.empty()) site_identity = SiteSettings().Identity;
  line.append("\t").append(FormatSecs(record.Time, 8)).append("\t");
  line.append(registry != nullptr ? registry->GetPath() : std::string()).append(".").append(site_identity);
  line.append(".Var.");
  if (IsTraceBlock(node)) {
    line.append(FieldView(GetChildText(*node, 2), 2, '|')).append("\t");
    // The record holds the date before the value; the pulled line gives the value first.
    line.append(NoControls(FieldView(text, 2, '|'))).append("|").append(FieldView(text, 1, '|'));
    return line;
  }
  if (ZelNetOn()) {
    TNodRess* ress = NearestResourceOf(node);
    if (ress != nullptr) line.append(GetChildText(*ress, kRessZNVarLabel));
  }
  std::string value = NoControls(RecordValueText(record));
  // Booleans and texts are sent in capitals, so True becomes TRUE; numbers stay as they are.
  if (record.Type == 1 || record.Type == 7) value = UpperCase(value);
  line.append("\t").append(value);
  return line;
}

// ======== pull

void TNodRessZOPExport::ReadChanges(int32_t from_number, int32_t from_time, std::string& answer,
                                    int max_lines) {
  (void)from_time;  // a time does not position the reading
  push_deadline_ = GetUptime() + kConnectedGrace;
  answer.clear();
  if (ring_ == nullptr || !InService() || PushConnexion() == nullptr || fail_count_ >= kFailMax) return;
  const bool hold = GetChildBoolean(*this, kPushHold);
  if ((hold_latch_ && hold) || ring_->Empty()) {
    hold_latch_ = hold;
    answer = kZopPullEmpty;
    return;
  }
  hold_latch_ = false;
  uint32_t cursor = ring_->LastSent;
  if (from_number > 0) {
    if (static_cast<int32_t>(ring_->LastSent) == from_number) {
      answer = kZopPullNothingNew;
      return;
    }
    // Continue after the line that carried the number.
    cursor = static_cast<uint32_t>(from_number - 1) % ring_->Size();
    cursor = ring_->Next(cursor);
  } else if (ring_->At(cursor).Used != 0 && cursor != ring_->Read) {
    cursor = ring_->Next(cursor);
  } else {
    cursor = ring_->Read;
  }
  // At least one step and no more than the records waiting. Skipped records use up a step too.
  int n = std::max(1, std::min<int>(max_lines, static_cast<int>(ring_->Waiting())));
  for (; n > 0 && cursor != ring_->Write; --n) {
    const std::string line = FormatPullLine(cursor);
    if (!line.empty()) {
      if (answer.empty()) answer = "GET=";
      answer.append("\t").append(line);
      ring_->LastSent = cursor;
      // A pull has no acknowledgement: a record is released as soon as its line is in the answer.
      ring_->Read = ring_->Next(ring_->LastSent);
    }
    cursor = ring_->Next(cursor);
  }
  if (answer.empty()) answer = kZopPullEmpty;
}

// ======== the folder

TNodZOPExport::~TNodZOPExport() {
  // Covers a folder destroyed without passing through the free stage, so that the global pointer
  // does not outlive it.
  if (ThePublicationFolder == this) ThePublicationFolder = nullptr;
}

void TNodZOPExport::HandleStage(uint8_t stage) {
  TNodVarBoolean::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      // A later folder does not replace the first. The hooks below are installed only by the
      // folder that holds the place, because their functions go through the global pointer.
      if (ThePublicationFolder == nullptr) ThePublicationFolder = this;
      SetAsBoolean(*this, true);
      if (ThePublicationFolder == this) {
        JournalPublishHooks.Publishing.Install(&JournalPublishing);
        JournalPublishHooks.Publish.Install(&PublishJournalLine);
        ZopPullSourceOf.Install(&PullSourceOf);
      }
      break;
    case kNodStageFree:
      if (ThePublicationFolder == this) {
        // Only the folder in charge clears the pointer and the hooks; another folder's end leaves
        // publishing as it is.
        ThePublicationFolder = nullptr;
        JournalPublishHooks.Publishing.Remove();
        JournalPublishHooks.Publish.Remove();
        ZopPullSourceOf.Remove();
      }
      break;
    default:
      break;
  }
}

std::string TNodZOPExport::GetChildName(int32_t id) const {
  switch (id) {
    case kList:
      return "List";
    case kWatchDog:
      return "WatchDog";
    case kJrnl:
      return "Jrnl";
    case kIERoute:
      return "IERoute";
    case kConnexion:
      return "Connexion";
    default:
      return TNodVarBoolean::GetChildName(id);
  }
}

bool TNodZOPExport::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kList && (id < kWatchDog || id > kConnexion)) return TNodVarBoolean::SetChildValue(id, value);
  // Settings of older trees: handed to the first publication (made for a non-empty list).
  std::vector<TNodRessZOPExport*> publications = Publications();
  TNodRessZOPExport* first = publications.empty() ? nullptr : publications.front();
  // A publication is created only for a list that has content. Other old settings are dropped when
  // there is no publication to take them.
  if (first == nullptr && id == kList && value.Kind == kKindBlob && value.Value.Blob != nullptr &&
      value.Value.Blob->Size() > 0)
    if (TNodFolderRessource* registry = ResourceRegistry())
      first = dynamic_cast<TNodRessZOPExport*>(
          registry->CreateChild(ClassTNodRessZOPExport, registry, "RZOPExport"));
  // The shift by 35 holds only while the folder's ids from kWatchDog to kConnexion and the
  // matching ids of a publication run in the same order without a gap.
  if (first != nullptr) first->SetChildValue(id == kList ? TNodRessZOPExport::kItemList : id + 35, value);
  // The setting now lives in the publication, so the folder's old child is released; this is
  // deferred, as its value may still be in use here.
  if (TNod* child = ChildById(id)) child->FreeLater(true);
  return true;
}

bool TNodZOPExport::IsJournalOn() {
  return GetAsBoolean(*this);
}

std::vector<TNodRessZOPExport*> TNodZOPExport::Publications() {
  std::vector<TNodRessZOPExport*> out;
  // The listener cursor is shared state of the node. It is put back afterwards so that a walk
  // already under way is not disturbed.
  const uint32_t saved = ListenerCursor();
  ResetListenerCursor();
  for (TNod* node = nullptr; NextListenerOfClass(ClassTNodRessZOPExport, node);)
    out.push_back(static_cast<TNodRessZOPExport*>(node));
  SetListenerCursor(saved);
  return out;
}

TNodRessZOPExport* TNodZOPExport::PublicationOf(const TNod* connection) {
  // Needed because a publication without a connection resolves to null too, and would otherwise
  // match.
  if (connection == nullptr) return nullptr;
  // The first publication whose alias leads to this connection wins, so a second one on the same
  // connection is not reached this way.
  for (TNodRessZOPExport* publication : Publications())
    if (publication->PushConnexion() == connection) return publication;
  return nullptr;
}

// An event goes to each publication in service that takes the journal and shares a group with the
// event. The folder's own Boolean switches this off for all of them.
void TNodZOPExport::PublishJournalEvent(const TAttribSet& groups, std::string_view text) {
  if (!IsJournalOn()) return;
  for (TNodRessZOPExport* publication : Publications())
    if (publication->PushJrnl() && publication->InService() &&
        AttribSetIntersects(publication->GetGroupSet(), groups))
      publication->RecordText(text, true);
}

// The same Boolean also stops routed imports. Only publications with the route option receive
// them, and groups play no part here.
void TNodZOPExport::PublishImportedChange(TNod* variable, std::string_view text, int32_t time, uint8_t type) {
  if (!IsJournalOn()) return;
  for (TNodRessZOPExport* publication : Publications())
    if (publication->PushRoute() && publication->InService())
      publication->RecordImportedChange(variable, text, time, type);
}
