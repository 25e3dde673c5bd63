/*
 * Implements the state and housekeeping of a communication site: a connected flag with a timeout,
 * exchange statistics, synchro and need-export flags, and the building of its points. A protocol
 * reports each exchange through MarkExchangeDone, which sets the flag, date and count that Process
 * later tests against the local clock. A build runs in order: Build is raised, ResetPendingList
 * opens the list, AddPendingItem collects the announced points, and FinishBuild reorders the
 * points, drops the unlisted ones and closes the list. Child values are served from plain members,
 * and commands arrive as changes of child nodes in NodeChanged.
 */
#include "resources/points/ie_site.h"

#include <algorithm>

#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/points/import_export.h"

ORVO_NOD_CLASS_DEFINE(TNodRessIESite, TNodRess, NodInfo(kKindBoolean, 544, kIconRess, kTextIESite));
// The address base reports the plain text property, so stored trees need no id of their own for it.
ORVO_NOD_CLASS_DEFINE(TNodPropIEAddress, TNodProperty, NodInfo(kKindString, 23, kIconRess, 0));

namespace {

// RebuildAll recognizes the trace blocks to free by comparing GetClassId with these two numbers.
constexpr uint32_t kClassTraceIEDigital = 627;
constexpr uint32_t kClassTraceIEAnalog = 628;
// Limits both a written CountExchange and the increments of MarkExchangeDone, so the two paths
// share one ceiling.
constexpr int32_t kCountExchangeMax = 999999999;

bool IsPoint(const TNod* node) {
  return node != nullptr && node->IsOfClass(ClassTNodRessImportExport_);
}

// Calls fn on every import/export point of the subtree below top, in pre-order; fn answers false to stop.
template <class F>
bool WalkPoints(TNod* top, F&& fn) {
  // The top node itself is not passed to fn. Points nested below other points are visited too, and
  // a false from fn unwinds through all levels of the recursion, so one refusal ends the whole
  // walk.
  for (TNod* c = top->FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (IsPoint(c) && !fn(static_cast<TNodRessImportExport_*>(c))) return false;
    if (!WalkPoints(c, fn)) return false;
  }
  return true;
}

// Starting point of the backward loops; a node without children gives nullptr, so those loops
// simply do not run.
TNod* LastChildOf(const TNod& node) {
  TNod* first = node.FirstChild();
  return first != nullptr ? static_cast<TNod*>(first->Last()) : nullptr;
}

// The local clock of the tree (seconds since 2000), refreshed once per second by the root.
int32_t LocalClock(const TNod& node) {
  // Falls back to NowLocal when the node has no tree state or the root has not set the time yet; a
  // clock of 0 would keep Process from detecting a timeout.
  TNodTreeState* tree = node.TreeState();
  return tree != nullptr && tree->LocalTime != 0 ? static_cast<int32_t>(tree->LocalTime) : NowLocal();
}

}  // namespace

// ---- the address property

void TNodPropIEAddress::HandleStage(uint8_t stage) {
  TNodProperty::HandleStage(stage);
  // The type is copied once, at creation, and stays 0 when the parent is not an import/export
  // point. The class test must come before the cast.
  if (stage == kNodStageCreate && IsPoint(Parent()))
    value_type_ = static_cast<TNodRessImportExport_*>(Parent())->GetValueType();
}

// Reading and writing go through the virtual text pair, so a protocol's address class changes what
// is stored by overriding GetAddressText and SetAddressText alone.
bool TNodPropIEAddress::GetValue(TZODValue& value) {
  ValueFromStr(value, GetAddressText());
  return true;
}

bool TNodPropIEAddress::SetValue(const TZODValue& value) {
  SetAddressText(ValueAsStr(value));
  return true;
}

std::string TNodPropIEAddress::GetAddressText() {
  return "?";
}
void TNodPropIEAddress::SetAddressText(std::string_view) {}
void TNodPropIEAddress::ApplyAddressField(THTMLBuffer&, std::string_view, int32_t) {}
void TNodPropIEAddress::WriteAddressEditor(THTMLBuffer&, bool) {}

// ---- life cycle

void TNodRessIESite::HandleStage(uint8_t stage) {
  TNodRess::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      ConfigureIOPin(*this, kRessFault, false, true, 8);
      ConfigureIOPin(*this, kRessSynchro, false, true, 10);
      GetOrCreateIOPin(*this, kIESiteConnected, ClassTNodPropIOOutVirtualDigital, 14, true, false,
                       "Connected");
      GetOrCreateIOPin(*this, kIESiteDateExchange, ClassTNodPropIOOutVirtualString, 16, true, false,
                       "DateExchange");
      GetOrCreateIOPin(*this, kIESiteCountExchange, ClassTNodPropIOOutVirtualAnalog, 18, true, false,
                       "CountExchange");
      // The option bits are tested here, while the children are declared. A bit set later would
      // leave the site acting on a child that was not created.
      if (HasSiteOption(kIESiteHasNeedExport))
        GetOrCreateIOPin(*this, kIESiteNeedExport, ClassTNodPropIOOutVirtualDigital, 6, true, false,
                         "NeedExport");
      DeclareProperty(kIESiteBuild, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      if (HasSiteOption(kIESiteHasBuildBySrc))
        DeclareProperty(kIESiteBuildBySrc, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclareProperty(kIESiteBuildAll, ClassTNodPropProcedure, kNodDeclaredValueNotSaved, 0);
      if (HasSiteOption(kIESiteDoExportPin))
        GetOrCreateIOPin(*this, kIESiteDoExport, ClassTNodPropIOInBoolean, 16, true, false, "DoExport");
      if (HasSiteOption(kIESiteDoImportPin))
        GetOrCreateIOPin(*this, kIESiteDoImport, ClassTNodPropIOInBoolean, 18, true, false, "DoImport");
      connexion_alias_ = DeclareProperty(kIESiteConnexion, ClassTNodAlias, kNodDeclared, 0);
      // Overwrites any earlier timeout, so a subclass has to call SetConnectTimeout after this
      // base stage has run.
      connect_timeout_ = kIESiteDefaultTimeout;
      ActivationText = kTextIEIfUnconnected;
      break;
    case kNodStageStart:
      // Passing false forces a walk over the points, so Synchro starts from their present state.
      UpdateSynchro(nullptr, false);
      // A Connected value loaded from the configuration drops at the first cycle.
      date_exchange_ = 1;
      break;
    case kNodStageFree:
      FreePendingList();
      break;
    default:
      break;
  }
}

// ---- properties

std::string TNodRessIESite::GetChildName(int32_t id) const {
  switch (id) {
    case kIESiteConnected:
      return "Connected";
    case kIESiteDateExchange:
      return "DateExchange";
    case kIESiteCountExchange:
      return "CountExchange";
    case kIESiteNeedExport:
      return "NeedExport";
    case kIESiteBuild:
      return "Build";
    case kIESiteBuildBySrc:
      return "BuildBySrc";
    case kIESiteBuildAll:
      return "BuildAll";
    case kIESiteDoExport:
      return "DoExport";
    case kIESiteDoImport:
      return "DoImport";
    case kIESiteConnexion:
      return "Connexion";
    default:
      return TNodRess::GetChildName(id);
  }
}

bool TNodRessIESite::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kIESiteConnected:
      ValueFromBool(value, connected_);
      return true;
    case kIESiteDateExchange:
      // The date is signed in the member but unsigned in the value; without the clamp a negative
      // date would turn into a huge one.
      ValueFromTime(value, static_cast<uint32_t>(std::max(date_exchange_, 0)));
      return true;
    case kIESiteCountExchange:
      ValueFromDouble(value, count_exchange_);
      return true;
    case kIESiteNeedExport:
      ValueFromBool(value, need_export_);
      return true;
    case kIESiteBuild:
      ValueFromBool(value, build_);
      return true;
    case kIESiteBuildBySrc:
      ValueFromBool(value, build_by_src_);
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

bool TNodRessIESite::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kIESiteConnected:
      StoreChildBoolean(*this, id, value, connected_);
      return true;
    case kIESiteDateExchange:
      StoreChildTime(*this, id, value, date_exchange_);
      return true;
    case kIESiteCountExchange:
      StoreChildLongClamped(*this, id, value, count_exchange_, 0, kCountExchangeMax);
      return true;
    case kIESiteNeedExport:
      return true;  // only the points' Mode bits move it
    case kIESiteBuild:
      StoreChildBoolean(*this, id, value, build_);
      return true;
    case kIESiteBuildBySrc:
      StoreChildBoolean(*this, id, value, build_by_src_);
      return true;
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

void TNodRessIESite::NodeChanged(TNod* node) {
  // Ids are local to a parent: 39 is Build on the site but the address property on a point.
  // Testing the parent keeps changes deeper in the tree from being taken for the site's own
  // children.
  if (node != nullptr && node != this && node->Parent() == this) {
    switch (node->Id()) {
      case kIESiteConnected:
        // The raw state is on while the site is in service but unconnected. ServiceChanged applies
        // the same formula, because either operand can change on its own.
        SetRawState(!connected_ && InService());
        return;
      case kIESiteBuildAll:
        // The command runs on a true value; the return to false does nothing and is not passed to
        // the base class.
        if (GetAsBoolean(*node)) RebuildAll();
        return;
      case kIESiteDoExport:
        if (GetAsBoolean(*node)) ExportAll();
        return;
      case kIESiteDoImport:
        if (GetAsBoolean(*node)) ImportAll();
        return;
      default:
        break;
    }
  }
  TNodRess::NodeChanged(node);
}

// ---- cycle and status

void TNodRessIESite::Process() {
  // The sum is made in 64 bits so that a late date plus the timeout cannot overflow. The
  // comparison is strict: with a last exchange at 1000 and a timeout of 60, the site is still
  // connected at 1060 and drops at 1061.
  if (connected_ && static_cast<int64_t>(date_exchange_) + connect_timeout_ < LocalClock(*this))
    SetConnected(false);
}

void TNodRessIESite::ServiceChanged() {
  SetRawState(!connected_ && InService());
}

std::string TNodRessIESite::GetStateText() {
  std::string text = GetText(connected_ ? kTextIEConnected : kTextIEUnconnected);
  if (!peer_label_.empty()) text += " (" + peer_label_ + ")";
  // Why a site without exchanges stays unconnected when its connection cannot carry any: none chosen, or
  // the connection switched off.
  if (!connected_) {
    auto* alias = static_cast<TNodAlias*>(ChildByIdOfClass(kIESiteConnexion, ClassTNodAlias));
    TNod* cnx = alias != nullptr ? alias->Target() : nullptr;
    // A connection node that reads false counts as switched off, and its label is added so the
    // user can find it.
    if (cnx == nullptr)
      text += " (" + GetText(kTextIENoConnexion) + ")";
    else if (!GetAsBoolean(*cnx))
      text += " (" + GetText(kTextIEConnexionOff) + " " + cnx->GetLabel() + ")";
  }
  std::string extra = WriteStatusExtra();
  if (!extra.empty()) text += " " + extra;
  return text;
}

void TNodRessIESite::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  record.Picture = kPicIESite;
  record.CategoryText = kTextIESiteCategory;
}

void TNodRessIESite::SetConnected(bool on) {
  UpdateByteField(*this, kIESiteConnected, on, connected_);
}

// ---- virtual operations of the sites

const TNodClass& TNodRessIESite::GetAddressClass() const {
  return ClassTNodPropIEAddress;
}

std::string TNodRessIESite::GetIdentity() {
  return GetLabel();
}
void TNodRessIESite::SetIdentity(std::string_view) {}

void TNodRessIESite::ResetPendingList() {
  // An open but empty list differs from no list: has_pending_list_ lets AddPendingItem accept
  // points and FinishBuild act even when nothing was announced.
  if (IsBuilding()) {
    pending_.clear();
    has_pending_list_ = true;
    return;
  }
  FreePendingList();
  build_ = false;
}

void TNodRessIESite::ResetCounters() {
  count_exchange_ = 0;
  // Goes through the direct children, not the whole subtree as WalkPoints does.
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (IsPoint(c)) static_cast<TNodRessImportExport_*>(c)->ResetImportCount();
  }
}

void TNodRessIESite::RemoveUnvalidated() {
  for (TNod* c = LastChildOf(*this); c != nullptr;) {
    // The neighbour is read before the child may be released, so the loop does not depend on the
    // links of a node handed to FreeLater.
    TNod* previous = c->PrevSibling();
    if (IsPoint(c)) {
      auto* point = static_cast<TNodRessImportExport_*>(c);
      if (!GetAsBoolean(*point) && !point->HasIEOption(kIEProtected)) point->FreeLater(true);
    }
    c = previous;
  }
}

void TNodRessIESite::UpdateSynchro(TNodRessImportExport_*, bool value) {
  // A true value settles the result without a walk. Otherwise the walk stops at the first point
  // that is in service and has Synchro; lowering one point's flag therefore leaves the site's flag
  // up while another still needs it.
  bool any = value;
  if (!any) {
    WalkPoints(this, [&any](TNodRessImportExport_* p) {
      any = p->InService() && p->Synchro();
      return !any;
    });
  }
  TNodRess::SetSynchro(any);
}

std::string TNodRessIESite::WriteStatusExtra() {
  return {};
}

// ---- operations for protocols

void TNodRessIESite::MarkExchangeDone() {
  SetConnected(true);
  UpdateLongField(*this, kIESiteDateExchange, LocalClock(*this), date_exchange_);
  // The last step goes from 999999998 to 999999999, after which the count stays put. The member is
  // incremented directly, hence the explicit ChildChanged.
  if (count_exchange_ <= kCountExchangeMax - 1) {
    ++count_exchange_;
    ChildChanged(kIESiteCountExchange);
  }
}

void TNodRessIESite::SetNeedExportFromPoint(bool on) {
  if (HasSiteOption(kIESiteHasNeedExport)) UpdateByteField(*this, kIESiteNeedExport, on, need_export_);
}

void TNodRessIESite::AddPendingItem(TNodRessImportExport_* item) {
  if (!has_pending_list_ || item == nullptr) return;
  // A point announced twice keeps its first position, which matters because FinishBuild uses the
  // list as the final order.
  if (std::find(pending_.begin(), pending_.end(), item) == pending_.end()) pending_.push_back(item);
}

// The list holds bare pointers that FinishBuild dereferences, so a point has to be taken off
// before it is destroyed. An unlisted item changes nothing.
void TNodRessIESite::ForgetPendingItem(TNodRessImportExport_* item) {
  pending_.erase(std::remove(pending_.begin(), pending_.end(), item), pending_.end());
}

void TNodRessIESite::FinishBuild(int32_t expected_count) {
  // On a mismatch, such as 5 expected and 3 listed, no point is moved or freed and Build stays
  // raised; only the list is dropped. An expected count of 0 accepts any list, so an empty one
  // leads to all direct import/export children being freed.
  if (has_pending_list_ && (expected_count == 0 || static_cast<size_t>(expected_count) == pending_.size())) {
    build_ = false;
    // Each point is placed right after its predecessor. With children C, A, B and the list A, B,
    // C, B stays after A, then C moves behind B, giving A, B, C. Neighbours in the list with
    // different parents are left where they are.
    for (size_t i = 1; i < pending_.size(); ++i) {
      if (pending_[i]->Parent() == pending_[i - 1]->Parent()) MoveAfter(pending_[i], pending_[i - 1]);
    }
    for (TNod* c = LastChildOf(*this); c != nullptr;) {
      TNod* previous = c->PrevSibling();
      if (IsPoint(c) && std::find(pending_.begin(), pending_.end(), c) == pending_.end()) c->FreeLater(true);
      c = previous;
    }
  }
  FreePendingList();
}

void TNodRessIESite::FreePendingList() {
  pending_.clear();
  // clear alone keeps the capacity; this asks for the memory of a large build to be given back.
  pending_.shrink_to_fit();
  has_pending_list_ = false;
}

void TNodRessIESite::StorePeerLabel(std::string_view text) {
  peer_label_ = CutText(text, kIESitePeerLabelMax);
}

void TNodRessIESite::RebuildAll() {
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    // The loop reads NextSibling after FreeLater, so it relies on the node staying linked until
    // its deferred release.
    if (IsPoint(c)) c->FreeLater(true);
  }
  if (TNodFolder* fnct = FnctFolder()) {
    for (TNod* c = fnct->FirstChild(); c != nullptr; c = c->NextSibling()) {
      uint32_t id = c->GetClassId();
      if (id == kClassTraceIEDigital || id == kClassTraceIEAnalog) c->FreeLater(true);
    }
  }
  // Raised last, once the old points and trace blocks have been marked for release.
  SetChildBoolean(*this, kIESiteBuild, true);
}

void TNodRessIESite::ExportAll() {
  WalkPoints(this, [](TNodRessImportExport_* p) {
    p->ExportValueChanged();
    return true;
  });
}

void TNodRessIESite::ImportAll() {
  WalkPoints(this, [](TNodRessImportExport_* p) {
    p->NewImportRequest();
    return true;
  });
}

// ---- free operations

void MarkDisconnected(TNodRessIESite& site) {
  // Goes through the child value, since SetConnected is private to the class. DateExchange is left
  // alone and keeps the time of the last successful exchange.
  SetChildBoolean(site, kIESiteConnected, false);
}

std::string GetSiteConnexionLabel(TNodRessIESite& site) {
  auto* alias = static_cast<TNodAlias*>(site.ChildByIdOfClass(kIESiteConnexion, ClassTNodAlias));
  TNod* target = alias != nullptr ? alias->Target() : nullptr;
  return target != nullptr ? target->GetLabel() : std::string("---");
}

TNodRessImportExport_* FindVariableByLabelIndex(TNodRessIESite& site, int32_t index) {
  if (index < 0) return nullptr;
  TNodRessImportExport_* found = nullptr;
  WalkPoints(&site, [&found, index](TNodRessImportExport_* p) {
    if (p->LabelIndex() == index) found = p;
    // Stops the walk at the first match, so with duplicate indexes the earliest point in pre-order
    // wins.
    return found == nullptr;
  });
  return found;
}
