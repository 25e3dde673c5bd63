/*
 * Keeps the exchange bookkeeping of a point that passes a value between the tree and its protocol
 * site. Each direction holds two numbers: ExportValueChanged and NewImportRequest raise the
 * request number, ExportDone and ImportReceived store the served one, and the direction is pending
 * while they differ. Process turns the pending states and the last failures into Synchro and
 * Fault, and SetSynchro passes each change on to the site. This base stores no exchanged value, so
 * its getters give neutral values and its import operations only serve the request. The site is
 * looked up at the create stage, before the properties that depend on it are declared.
 */
#include "resources/points/import_export.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "nodes/values.h"
#include "resources/points/ie_site.h"
#include "tree/process/process_root.h"

// Abstract: a point is always one of the typed points or a protocol's own class.
ORVO_NOD_CLASS_DEFINE(TNodRessImportExport_, TNodRess, NodInfoSystemOnly(kKindBoolean, 0, kIconRess, 0),
                      nullptr);

// 59999 gives 60000 and 60000 gives 1. 0 is skipped because it is the reset state of both numbers:
// the first request after a reset becomes 1 and so differs from a served number of 0.
uint16_t NextExchangeNumber(uint16_t number) {
  return number < kIEExchangeNumberMax ? static_cast<uint16_t>(number + 1) : 1;
}

// The counter stops at its limit instead of wrapping. The false answer lets ImportReceived leave
// out the change signal once the count no longer moves.
bool CountUp(uint32_t& counter) {
  if (counter >= kIECountMax) return false;
  ++counter;
  return true;
}

namespace {

// The search starts at the node itself, whereas NearestSiteAbove starts at the parent. Null when
// the chain up to the root holds no process.
TNodProcess* ProcessAbove(TNod* node) {
  for (TNod* p = node; p != nullptr; p = p->Parent()) {
    if (p->IsOfClass(ClassTNodProcess)) return static_cast<TNodProcess*>(p);
  }
  return nullptr;
}

TNodRessIESite* NearestSiteAbove(TNod* node) {
  for (TNod* p = node->Parent(); p != nullptr; p = p->Parent()) {
    if (p->IsOfClass(ClassTNodRessIESite)) return static_cast<TNodRessIESite*>(p);
  }
  return nullptr;
}

}  // namespace

// ---- life cycle

void TNodRessImportExport_::HandleStage(uint8_t stage) {
  TNodRess::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      // Must come before DeclareIEProperties, which asks the site for its address class. The
      // result is null for a point outside a site, so later uses of site_ test it.
      site_ = NearestSiteAbove(this);
      ConfigureIOPin(*this, kRessFault, false, true, 12);
      ConfigureIOPin(*this, kRessSynchro, false, true, 14);
      DeclareIEProperties();
      hyper_status_ = "^1";
      break;
    case kNodStageStart:
      ReplayKind();
      break;
    case kNodStageStop:
      if (site_ != nullptr) site_->ForgetPendingItem(this);
      // After this GetAddressText answers an empty text instead of reading the child.
      address_ = nullptr;
      break;
    default:
      break;
  }
}

void TNodRessImportExport_::DeclareIEProperties() {
  DeclareProperty(kIEKind, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kIEMode, ClassTNodPropVirtualLong, kNodDeclared, 0);
  DeclareProperty(kIEInManual, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kIEOutManual, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  // An address child that already exists is taken over, even without a site; a new one is declared
  // only when none was found.
  address_ = ChildById(kIEAddress);
  if (site_ != nullptr && address_ == nullptr && !HasIEOption(kIENoAddress)) {
    const TNodClass& cls = site_->GetAddressClass();
    // The plain TNodPropIEAddress does not count as an address class here: the point gets an
    // address property only when the site names a class derived from it.
    if (&cls != &ClassTNodPropIEAddress && NodClassInherits(&cls, ClassTNodPropIEAddress))
      address_ = DeclareProperty(kIEAddress, cls, kNodDeclared, 0);
  }
  DeclareProperty(kIEHyperStatus, ClassTNodPropVirtualString, kNodDeclared, 0);
  if (HasIEOption(kIEDoExportPin))
    GetOrCreateIOPin(*this, kIEDoExport, ClassTNodPropIOInBoolean, 1, true, false, "DoExport");
  if (HasIEOption(kIEDoImportPin))
    GetOrCreateIOPin(*this, kIEDoImport, ClassTNodPropIOInBoolean, 3, true, false, "DoImport");
  DeclareProperty(kIEImportCpt, ClassTNodPropVirtualLong, kNodDeclaredValueNotSaved, 0);
}

void TNodRessImportExport_::ReplayKind() {
  UpdatePinsForKind();
}

// ---- properties

std::string TNodRessImportExport_::GetChildName(int32_t id) const {
  switch (id) {
    case kIEKind:
      return "Kind";
    case kIEMode:
      return "Mode";
    case kIEInManual:
      return "InManual";
    case kIEOutManual:
      return "OutManual";
    case kIEAddress:
      return "Address";
    case kIEHyperStatus:
      return "HyperStatus";
    case kIEDoExport:
      return "DoExport";
    case kIEDoImport:
      return "DoImport";
    case kIEInLink:
      return "InLink";
    case kIEInput:
      return "Input";
    case kIEImportCpt:
      return "ImportCpt";
    default:
      return TNodRess::GetChildName(id);
  }
}

bool TNodRessImportExport_::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kIEKind:
      ValueFromSmall(value, static_cast<int8_t>(kind_));
      return true;
    case kIEMode:
      ValueFromLong(value, mode_);
      return true;
    case kIEInManual:
      ValueFromSmall(value, static_cast<int8_t>(in_manual_));
      return true;
    case kIEOutManual:
      ValueFromSmall(value, static_cast<int8_t>(out_manual_));
      return true;
    case kIEHyperStatus:
      ValueFromStr(value, hyper_status_);
      return true;
    case kIEImportCpt:
      // The cast loses nothing, since CountUp holds the counter at or below 999999999, which fits
      // a signed 32-bit value.
      ValueFromLong(value, static_cast<int32_t>(import_cpt_));
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

namespace {

// A small property kept in an unsigned byte, clamped to 0..high, signalled when it changes (after the
// field holds the new value, so that the change handlers read it).
void StoreByteClamped(TNod& owner, int32_t id, const TZODValue& value, uint8_t& field, int8_t high) {
  // Clamping happens while the value is still signed: with high = 2, a 5 is stored as 2 and a -1
  // as 0. Converted to unsigned first, -1 would become 255 and end up as 2.
  const int8_t v = std::clamp<int8_t>(ValueAsSmall(value), 0, high);
  UpdateByteField(owner, id, static_cast<uint8_t>(v), field);
}

}  // namespace

bool TNodRessImportExport_::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kIEKind:
      StoreByteClamped(*this, id, value, kind_, kIEExportOnly);
      return true;
    case kIEMode:
      StoreChildLong(*this, id, value, mode_);
      return true;
    case kIEInManual:
      StoreByteClamped(*this, id, value, in_manual_, 2);
      return true;
    case kIEOutManual:
      StoreByteClamped(*this, id, value, out_manual_, 2);
      return true;
    case kIEHyperStatus:
      StoreChildTruncated(*this, id, value, hyper_status_, kIEHyperStatusMax);
      return true;
    case kIEImportCpt:
      return true;  // a counter: read only
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

void TNodRessImportExport_::DefaultHyperStatus(std::string_view text) {
  if (hyper_status_.empty()) hyper_status_ = std::string(text);
}

// Reacts to direct children only. Kind, DoExport and DoImport are settled here and do not reach
// the base class. The two pins act when their value is true; a change back to false does nothing.
void TNodRessImportExport_::NodeChanged(TNod* node) {
  if (node != nullptr && node != this && node->Parent() == this) {
    switch (node->Id()) {
      case kIEKind:
        UpdatePinsForKind();
        return;
      case kIEDoExport:
        if (GetAsBoolean(*node)) ExportValueChanged();
        return;
      case kIEDoImport:
        if (GetAsBoolean(*node)) NewImportRequest();
        return;
      default:
        break;
    }
  }
  TNodRess::NodeChanged(node);
}

// ---- cycle and service

void TNodRessImportExport_::Process() {
  SetFault(import_fault_ || export_fault_);
  // Only needed to call GetPendingImport; the number itself is not used here.
  uint16_t number = 0;
  SetSynchro(HasPendingExport() || GetPendingImport(number));
}

void TNodRessImportExport_::SetSynchro(bool on) {
  // Without this test the site would be told at each Process call, not just when the state
  // changes.
  if (on == Synchro()) return;
  TNodRess::SetSynchro(on);
  if (site_ != nullptr) site_->UpdateSynchro(this, on);
}

// Taking a point out of service drops its pending requests, counts and faults, so it does not come
// back with an old exchange still waiting.
void TNodRessImportExport_::ServiceChanged() {
  if (!InService()) ResetExchangeState();
}

void TNodRessImportExport_::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  record.Picture = kPicIEBoth;
}

uint32_t TNodRessImportExport_::GetCurrentPicture() {
  if (kind_ == kIEImportOnly) return kPicIEImport;
  if (kind_ == kIEExportOnly) return kPicIEExport;
  return kPicIEBoth;
}

std::string TNodRessImportExport_::GetStateText() {
  TTemplateArgs args;
  // Clearing comes first because the base's FillHyperStatusTags leaves the arguments untouched.
  ClearTemplateArgs(args);
  FillHyperStatusTags(args);
  return ExpandTemplate(hyper_status_.empty() ? std::string_view("^5 ^7") : std::string_view(hyper_status_),
                        args);
}

// ---- virtual operations: the neutral answers of the base

void TNodRessImportExport_::FillHyperStatusTags(TTemplateArgs&) {}
void TNodRessImportExport_::WriteConversionRows(THTMLBuffer&, int32_t, int32_t, bool) {}

void TNodRessImportExport_::ResetImportCount() {
  if (import_cpt_ != 0) {
    import_cpt_ = 0;
    ChildChanged(kIEImportCpt);
  }
  import_errors_ = 0;
}

void TNodRessImportExport_::UpdatePinsForKind() {
  const bool shown = kind_ != kIEImportOnly;
  ShowIOPin(*this, kIEInLink, shown);
  ShowIOPin(*this, kIEInput, shown);
}

uint8_t TNodRessImportExport_::GetValueType() {
  return 0;
}

// A new request replaces one still waiting. With ImportNo going from 4 to 5, an answer carrying 4
// leaves the point pending and one carrying 5 ends it.
void TNodRessImportExport_::NewImportRequest() {
  if (Imports()) import_no_ = NextExchangeNumber(import_no_);
}

bool TNodRessImportExport_::ImportBoolean(bool, uint16_t number) {
  return ImportReceived(number);
}
bool TNodRessImportExport_::ImportBLOB(int32_t, uint16_t number) {
  return ImportReceived(number);
}
bool TNodRessImportExport_::ImportDouble(double, uint16_t number) {
  return ImportReceived(number);
}
bool TNodRessImportExport_::ImportString(std::string_view, uint16_t number) {
  return ImportReceived(number);
}

std::string TNodRessImportExport_::GetAddressText() {
  // Only the peer protocol's address (a later subsystem's class, recognised by name) has a textual form
  // that peers read; any other address answers an empty text.
  if (address_ == nullptr || !NodClassInheritsNamed(&address_->Class(), "TNodPropIEAddressZOP")) return {};
  return CutText(static_cast<TNodPropIEAddress*>(address_)->GetAddressText(), kIEAddressTextMax);
}

std::string TNodRessImportExport_::GetImportedValueText() {
  return {};
}

bool TNodRessImportExport_::GetImportFormat(uint8_t& code) {
  code = 0;
  return false;
}

// Several changes before the site gets round to the point merge into one pending export. With
// ExportNo and ExportAckNo both 7, two changes give 9 against 7, and a single ExportDone (9)
// settles both.
void TNodRessImportExport_::ExportValueChanged() {
  if (!Exports()) return;
  export_no_ = NextExchangeNumber(export_no_);
  if (mode_ & kIEModeRaiseNeedExport) SetNeedExport(true);
}

// The success is recorded whatever the number: the fault is cleared and the count raised. Only the
// comparison in HasPendingExport decides whether the point is done, so ExportDone (7) with
// ExportNo at 8 leaves it pending.
bool TNodRessImportExport_::ExportDone(uint16_t number) {
  if (!Exports()) return false;
  export_ack_no_ = number;
  export_fault_ = false;
  export_fault_code_ = 0;
  ::CountUp(export_count_);
  if (mode_ & kIEModeAckNeedExport) SetNeedExport(false);
  return true;
}

void TNodRessImportExport_::SetNeedExport(bool on) {
  if (site_ != nullptr) site_->SetNeedExportFromPoint(on);
}

// The outputs are written even when the answer is false. The caller must give this same number
// back to ExportDone, so that a value that changes while it is being sent stays pending under its
// newer number.
bool TNodRessImportExport_::GetExportBoolean(bool& value, uint16_t& number) {
  value = false;
  number = export_no_;
  return HasPendingExport();
}
bool TNodRessImportExport_::GetExportBLOB(int32_t& value, uint16_t& number) {
  value = 0;
  number = export_no_;
  return HasPendingExport();
}
bool TNodRessImportExport_::GetExportDouble(double& value, uint16_t& number) {
  value = 0;
  number = export_no_;
  return HasPendingExport();
}
bool TNodRessImportExport_::GetExportString(std::string& text, size_t, uint16_t& number) {
  text.clear();
  number = export_no_;
  return HasPendingExport();
}
bool TNodRessImportExport_::GetExportValue(TZODValue& record, uint16_t& number, std::string& address) {
  ValueClear(record);
  number = export_no_;
  // Goes through the virtual operation, so a subclass can export under another address than the
  // one GetAddressText gives.
  address = GetExportAddressText();
  return HasPendingExport();
}

std::string TNodRessImportExport_::GetExportAddressText() {
  return GetAddressText();
}

// Calls the virtual export getter, so a subclass that overrides GetExportBoolean changes this
// answer too. The integer and double versions work the same way.
bool TNodRessImportExport_::GetImportedBoolean(bool& value, uint16_t& number) {
  return GetExportBoolean(value, number);
}
bool TNodRessImportExport_::GetImportedInteger(int32_t& value, uint16_t& number) {
  return GetExportBLOB(value, number);
}
bool TNodRessImportExport_::GetImportedDouble(double& value, uint16_t& number) {
  return GetExportDouble(value, number);
}
bool TNodRessImportExport_::GetImportedString(std::string& text, size_t max_length, uint16_t& number) {
  // The qualified name bypasses virtual dispatch: the text is empty here even when a subclass
  // overrides GetExportString.
  return TNodRessImportExport_::GetExportString(text, max_length, number);
}

std::string TNodRessImportExport_::GetExportValueText() {
  return {};
}

bool TNodRessImportExport_::GetExportFormat(uint8_t& code) {
  code = 0;
  return false;
}

// ---- the contract

bool TNodRessImportExport_::HasPendingExport() const {
  // Tests for difference, not for order, so the wrap does no harm: ExportNo 1 against ExportAckNo
  // 60000 is pending.
  return Exports() && export_no_ != export_ack_no_;
}

bool TNodRessImportExport_::GetPendingImport(uint16_t& number) const {
  // Set before the test and therefore valid on a false answer as well; ConfigureFromPeer relies on
  // this.
  number = import_no_;
  return Imports() && import_no_ != import_served_no_;
}

bool TNodRessImportExport_::ImportReceived(uint16_t number) {
  if (!Imports()) return false;
  import_served_no_ = number;
  import_fault_ = false;
  import_fault_code_ = 0;
  if (::CountUp(import_cpt_)) ChildChanged(kIEImportCpt);
  return true;
}

// Records a failed import; it does not ask for one. The served number stays as it is, so a pending
// request remains pending, and the fault lasts until ImportReceived or a reset clears it.
bool TNodRessImportExport_::RequestImport() {
  if (!Imports()) return false;
  import_fault_ = true;
  import_fault_code_ = kIEFaultCodeRequest;
  ::CountUp(import_errors_);
  return true;
}

bool TNodRessImportExport_::RequestExport() {
  if (!Exports()) return false;
  export_fault_ = true;
  export_fault_code_ = kIEFaultCodeRequest;
  ::CountUp(export_errors_);
  return true;
}

// Unlike RequestExport, this also stores the number as acknowledged. Given the current ExportNo,
// it ends the pending state with the fault set, and the value is not offered again until the next
// change; an older number leaves the point pending.
bool TNodRessImportExport_::RequestExportNumber(uint16_t number) {
  if (!RequestExport()) return false;
  export_ack_no_ = number;
  return true;
}

// With all four numbers at 0 neither direction is pending. Kind, Mode and HyperStatus are settings
// and are kept.
void TNodRessImportExport_::ResetExchangeState() {
  export_no_ = export_ack_no_ = import_no_ = import_served_no_ = 0;
  export_count_ = export_errors_ = import_errors_ = 0;
  export_fault_ = import_fault_ = false;
  export_fault_code_ = import_fault_code_ = 0;
  if (import_cpt_ != 0) {
    import_cpt_ = 0;
    ChildChanged(kIEImportCpt);
  }
  SetFault(false);
  // Goes through the override, so a site that was told of a pending exchange also hears that it
  // has ended.
  SetSynchro(false);
}

void TNodRessImportExport_::ConfigureFromPeer(std::string_view value, bool keep_kind, bool import_fault,
                                              std::string_view title, std::string_view label) {
  // Comes first because the import below depends on Kind: an export-only point takes the announced
  // value only after this switch, and with keep_kind it ignores the value.
  if (!keep_kind && kind_ != kIEImportOnly) SetChildSmall(*this, kIEKind, kIEImportOnly);
  if (!title.empty() && (Title().empty() || Title().find('?') != std::string::npos))
    SetChildText(*this, kRessTitle, CutText(title, kRessLabelMax));
  if (!label.empty()) {
    TNodProcess* process = ProcessAbove(this);
    if (process != nullptr && process->ZelNet()) SetChildText(*this, kRessZNVarLabel, label);
  }
  if (Imports()) {
    uint16_t number = 0;
    // The answer is ignored, only the number matters: the announced value serves whatever request
    // is current. With ImportNo 3 and ImportServedNo 2, the served number becomes 3 and nothing is
    // left pending.
    GetPendingImport(number);
    ImportString(value, number);
  }
  // Must stay after ImportString, because ImportReceived clears the import fault and would wipe
  // out the announced one.
  import_fault_ = import_fault;
}

// ---- free operations

bool ImportTypedValue(TNodRessImportExport_& point, const TZODValue& record, uint16_t number) {
  switch (record.Kind) {
    case kKindBoolean:
      return point.ImportBoolean(record.Value.Bool != 0, number);
    case kKindSmall:
    case kKindShort:
    case kKindLong:
    case kKindSingle:
    case kKindDouble:
      return point.ImportDouble(ValueAsDouble(record), number);
    case kKindString:
      return point.ImportString(record.Str(), number);
    default:
      return false;
  }
}
