/*
 * Implements the points that stand for the resources of a remote DORIX station: a ZEL-NET
 * variable, a variant filled from the station's "R=" description, and a raw command whose answer
 * text becomes its output. Received values end in ImportString; for the variables, the status text
 * and the one-character code then yield the output text, and the code alone gives the on/off
 * state. In the other direction Process copies the linked input text into the input field and
 * reports a changed export value, and GetExportString hands that field out. Setting a code or a
 * status does not recompute the output: that happens when a text is imported.
 */
#include "services/dorix/dorix_points.h"

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "net/dorix/frames.h"
#include "nodes/values.h"
#include "resources/kind_record.h"
#include "resources/pins.h"
#include "resources/registry.h"
#include "resources/resource_pages.h"
#include "services/dorix/dorix_site.h"
#include "services/dorix/dorix_texts.h"

ORVO_NOD_CLASS_DEFINE(TNodRessIEZelNet, TNodRessIEProcessClass,
                      NodInfoSystemOnly(kKindBoolean, 650, kIconRess, kTextDorixVariable));
// A point built from a description is stored as a ZEL-NET resource.
ORVO_NOD_CLASS_DEFINE(TNodRessZNR, TNodRessIEZelNet,
                      NodInfoSystemOnly(kKindBoolean, 650, kIconRess, kTextDorixVariable));
// The command derives directly from the import/export base, not from the ZEL-NET resource, so the
// status, code and derived-output logic above does not apply to it.
ORVO_NOD_CLASS_DEFINE(TNodRessCmdDorix, TNodRessImportExport_,
                      NodInfo(kKindBoolean, 660, kIconRess, kTextDorixCommand));

namespace {

// Limits the whole label, including the "R" and address prefix that GetLabel puts in front.
constexpr size_t kZelNetLabelMax = 63;
constexpr int16_t kZelNetOutputPosition = 6;
constexpr int16_t kZelNetStatusPosition = 8;
constexpr int16_t kZelNetCodePosition = 10;
constexpr int16_t kZelNetFaultPosition = 13;
constexpr int16_t kZelNetSynchroPosition = 15;
constexpr int16_t kZelNetInputPosition = 18;

// The codes that make the raw state true. The test is case-sensitive and differs from the one for
// the output text: 'P' gives the output "1" but no raw on state, while '+' sets the state and
// leaves the output to the status text.
bool IsZelNetOnCode(char code) {
  return code == '+' || code == '-' || code == 'A';
}

// Searches from the right, so "a:b:c" gives "c". A text without a colon and a text ending in one
// both give an empty string, which callers take as "no value here".
std::string LastColonField(std::string_view text) {
  const size_t colon = text.rfind(':');
  return colon == std::string_view::npos ? std::string() : std::string(text.substr(colon + 1));
}

// The size test keeps the unsigned subtraction from wrapping; a text of n characters or fewer is
// returned whole.
std::string LastChars(std::string_view text, size_t n) {
  return std::string(text.size() > n ? text.substr(text.size() - n) : text);
}

// Gives an empty string when the pin is missing or of another class. The lookup by class is what
// makes the static_cast valid.
std::string InLinkTextOf(TNod& owner) {
  TNod* pin = owner.ChildByIdOfClass(kIEInLink, ClassTNodPropIOInString);
  return pin != nullptr ? static_cast<TNodPropIOInString*>(pin)->GetValue() : std::string();
}

}  // namespace

// The text after the last colon wins over the code: "Temp: 21.5" gives "21.5" whatever the code.
// "Pump:" has nothing after its colon, so code 'A' gives "1" and '.' gives "0". With another code
// the last eight characters of the status are used, trimmed.
std::string DorixOutputOfStatus(std::string_view status, char code) {
  std::string out;
  if (status.find(':') != std::string_view::npos) out = Trim(LastColonField(status));
  if (!out.empty()) return out;
  if (code == '.') return "0";
  if (code == 'A' || code == 'P' || code == 'a' || code == 'p') return "1";
  return Trim(LastChars(status, 8));
}

// Same order of choice as DorixOutputOfStatus, but for a state and value pair, and the result is
// not trimmed: "Temp: 21.5" keeps the space before the number.
std::string DorixValueOfState(std::string_view state, std::string_view value) {
  if (value.find(':') != std::string_view::npos) {
    std::string last = LastColonField(value);
    if (!last.empty()) return last;
  }
  // An empty state becomes a blank, which matches neither test below, so the value text decides.
  const char s = state.empty() ? ' ' : state[0];
  if (s == '.') return "0";
  if (s == 'A' || s == 'a' || s == 'P' || s == 'p') return "1";
  return LastChars(value, 8);
}

// ======== the ZEL-NET resource

void TNodRessIEZelNet::HandleStage(uint8_t stage) {
  // The options are added before the base class handles the creation stage, so they are already
  // set while it runs; the pins and the property follow after it. Other stages go to the base
  // class only.
  if (stage == kNodStageCreate) AddKindOptions(kNoDelays | kNoJournal);
  TNodRessIEProcessClass::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareProperty(kZNKind, ClassTNodPropVirtualShort, kNodDeclared, 0);
  GetOrCreateIOPin(*this, kOutput, ClassTNodPropIOOutVirtualString, kZelNetOutputPosition, true, true,
                   "Output");
  GetOrCreateIOPin(*this, kZNStatus, ClassTNodPropIOOutVirtualString, kZelNetStatusPosition, true, false,
                   "ZNStatus");
  GetOrCreateIOPin(*this, kZNCode, ClassTNodPropIOOutVirtualString, kZelNetCodePosition, true, false,
                   "ZNCode");
  // Shares its position with the Output pin, one being an input and the other an output.
  GetOrCreateIOPin(*this, kIEInLink, ClassTNodPropIOInString, kZelNetOutputPosition, true, true, "InLink");
  GetOrCreateIOPin(*this, kIEInput, ClassTNodPropIOOutVirtualString, kZelNetInputPosition, true, false,
                   "Input");
  ConfigureIOPin(*this, kRessFault, false, true, kZelNetFaultPosition);
  ConfigureIOPin(*this, kRessSynchro, false, true, kZelNetSynchroPosition);
}

std::string TNodRessIEZelNet::GetChildName(int32_t id) const {
  switch (id) {
    case kZNKind:
      return "ZNKind";
    case kOutput:
      return "Output";
    case kZNStatus:
      return "ZNStatus";
    case kZNCode:
      return "ZNCode";
    case kIEInLink:
      return "InLink";
    case kIEInput:
      return "Input";
    default:
      return TNodRessIEProcessClass::GetChildName(id);
  }
}

bool TNodRessIEZelNet::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kZNKind:
      ValueFromShort(value, zn_kind_);
      return true;
    case kOutput:
      ValueFromStr(value, output_);
      return true;
    case kZNStatus:
      ValueFromStr(value, status_);
      return true;
    case kZNCode:
      ValueFromStr(value, std::string(1, code_));
      return true;
    case kIEInput:
      ValueFromStr(value, input_);
      return true;
    default:
      return TNodRessIEProcessClass::GetChildValue(id, value);
  }
}

bool TNodRessIEZelNet::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kZNKind: {
      // The display kind names the sprite class: the companion follows at once.
      const bool changed = StoreChildShort(*this, id, value, zn_kind_);
      // Before the point has started the new kind is only stored.
      if (changed && HasStarted()) UpdateSpriteCompanion();
      return changed;
    }
    // Output, status and code are stored independently here, so forcing one from the simulation
    // page leaves the others as they are. A forced output lasts until the next imported text
    // derives it again.
    case kOutput:
      UpdateTruncatedField(*this, id, ValueAsStr(value), output_, kTextMax);
      return true;
    case kZNStatus:
      UpdateTruncatedField(*this, id, ValueAsStr(value), status_, kTextMax);
      return true;
    case kZNCode: {
      const std::string text = ValueAsStr(value);
      // Only the first character counts, and an empty text becomes a blank, so the code is always
      // exactly one character.
      SetZNCode(text.empty() ? ' ' : text[0]);
      return true;
    }
    case kIEInput:
      UpdateTruncatedField(*this, id, ValueAsStr(value), input_, kTextMax);
      return true;
    default:
      return TNodRessIEProcessClass::SetChildValue(id, value);
  }
}

// The address prefix appears only when the registry exists, its kRegistryZNLibRess flag is set and
// the point has a ZEL-NET address; otherwise the plain label is returned. The cut comes after the
// prefix is added, so a long label loses its end and never its address.
std::string TNodRessIEZelNet::GetLabel() const {
  const std::string label = TNodRessIEProcessClass::GetLabel();
  TNodFolderRessource* registry = ResourceRegistry();
  auto* address = dynamic_cast<TNodPropIEAddressZN*>(ChildById(kIEAddress));
  if (registry == nullptr || address == nullptr || !GetChildBoolean(*registry, kRegistryZNLibRess))
    return label;
  return CutText("R" + IntToStrPad(address->Address(), 3) + " " + label, kZelNetLabelMax);
}

// Reacts only to this point's own kIEKind child. A point that only imports has nothing to send, so
// its two sending pins are hidden; the base class is told of the change in either case.
void TNodRessIEZelNet::NodeChanged(TNod* node) {
  if (node != nullptr && node->Parent() == this && node->Id() == kIEKind) {
    const bool shown = Kind() != kIEImportOnly;
    ShowIOPin(*this, kIEInLink, shown);
    ShowIOPin(*this, kIEInput, shown);
  }
  TNodRessIEProcessClass::NodeChanged(node);
}

void TNodRessIEZelNet::Process() {
  TNodRessIEProcessClass::Process();
  if (ChildById(kIEInLink) == nullptr) return;
  if (Exports()) {
    const std::string text = InLinkTextOf(*this);
    // An empty link text means that there is nothing to send: the input field keeps its last text.
    // The sequence "5", "", "5" therefore reports one export, because the second "5" still equals
    // the stored input.
    if (!text.empty() && text != input_) {
      UpdateTruncatedField(*this, kIEInput, text, input_, kTextMax);
      ExportValueChanged();
    }
  }
  // Repeated on each pass, so a code set through its property also reaches the raw state.
  SetRawState(IsZelNetOnCode(code_));
}

std::string TNodRessIEZelNet::GetStateText() {
  TTemplateArgs args;
  ClearTemplateArgs(args);
  args[0] = status_;
  args[1] = std::string(1, code_);
  args[2] = output_;
  // Without a template of its own the point shows "^1", the plain status text.
  return ExpandTemplate(HyperStatus().empty() ? std::string_view("^1") : std::string_view(HyperStatus()),
                        args);
}

void TNodRessIEZelNet::WriteHyperStatusHelp(THTMLBuffer& page) {
  page.WriteLabelNoteRow("^1", GetText(kTextDorixTagStatus));
  page.WriteLabelNoteRow("^2", GetText(kTextDorixTagCode));
  page.WriteLabelNoteRow("^3", GetText(kTextDorixTagOutput));
  page.WriteLabelNoteRow("^T", GetText(kTextDorixTagTab));
}

void TNodRessIEZelNet::SetFromRemoteText(std::string_view text) {
  auto* pin = dynamic_cast<TNodPropIOIn*>(ChildById(kIEInLink));
  // A linked pin takes its text from the link, so a remote text is written only to a free pin.
  if (pin != nullptr && !pin->IsLinked()) SetAsText(*pin, text);
}

void TNodRessIEZelNet::GetKindRecord(TKindRecord& record) {
  TNodRessIEProcessClass::GetKindRecord(record);
  record.NameText = kTextDorixVariable;
  record.CategoryText = kTextDorixCategory;
}

void TNodRessIEZelNet::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessIEProcessClass::AddPageTabs(page, service);
  if (UserLevelAtLeast(4)) page.WriteTabById(kTextDorixSimulation, this, kServiceSimulation, "", 0);
}

void TNodRessIEZelNet::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNodRessIEProcessClass::WritePageBody(page, service);
  // The row writers below work on the page's current node, so it is switched to this point and put
  // back at the end for whoever writes next.
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  // The choice is offered only while the kind is one of the three it lists; with another value the
  // row is left out, since no entry could be marked as current.
  if (service == kIEServiceParameters && (zn_kind_ == 0 || zn_kind_ == 100 || zn_kind_ == 200)) {
    page.BeginTableRightColWide();
    page.WriteSubtitleRowById(kTextDorixDisplayKind);
    std::string choices;
    const std::pair<int, uint32_t> kinds[] = {
        {0, kTextDorixDigital}, {100, kTextDorixAnalogic}, {200, kTextDorixString}};
    for (const auto& [value, text] : kinds) {
      if (!choices.empty()) choices += '|';
      // '#' marks the current entry: for kind 100 the list reads "0=...|#100=...|200=...", with
      // the texts in place of the dots.
      if (value == zn_kind_) choices += '#';
      choices += IntToStr(value) + "=" + GetText(text);
    }
    page.WriteChildChoiceRow("Sprite", kZNKind, choices, 150);
    page.EndTable();
  } else if (service == kServiceSimulation && UserLevelAtLeast(3)) {
    page.BeginTableRightColWide();
    page.WriteSubtitleRowById(kTextDorixForcing);
    page.WriteChildTextInputRow("Output", kOutput, 16);
    page.WriteChildTextInputRow("ZNStatus", kZNStatus, 16);
    page.WriteChildTextInputRow("ZNCode", kZNCode, 1);
    page.EndTable();
  }
  page.CurrentNode = saved;
}

bool TNodRessIEZelNet::GetImportFormat(uint8_t& code) {
  code = kDorixFormatStateRead;
  return true;
}

bool TNodRessIEZelNet::GetExportFormat(uint8_t& code) {
  code = kDorixFormatStateWrite;
  return true;
}

// Boolean, integer and floating-point values are turned into text and pass through ImportString,
// so status and output are derived in one place for all of them.
bool TNodRessIEZelNet::ImportBoolean(bool value, uint16_t number) {
  return ImportString(value ? "True" : "False", number);
}
bool TNodRessIEZelNet::ImportBLOB(int32_t value, uint16_t number) {
  return ImportString(IntToStr(value), number);
}
bool TNodRessIEZelNet::ImportDouble(double value, uint16_t number) {
  return ImportString(FloatToStrDot(value), number);
}

bool TNodRessIEZelNet::ImportString(std::string_view text, uint16_t number) {
  // When the base class refuses the text, status and output stay untouched.
  if (!TNodRessIEProcessClass::ImportString(text, number)) return false;
  if (text != status_) UpdateTruncatedField(*this, kZNStatus, text, status_, kTextMax);
  // Uses the code already stored, so a caller that has both a new code and a new text must set the
  // code first for the output to reflect it.
  DeriveOutput();
  return true;
}

void TNodRessIEZelNet::DeriveOutput() {
  UpdateTruncatedField(*this, kOutput, DorixOutputOfStatus(status_, code_), output_, kTextMax);
}

bool TNodRessIEZelNet::GetExportString(std::string& text, size_t max_length, uint16_t& number) {
  // The base class supplies the pending result and the number; the text it returns is replaced by
  // the input field, which is filled in even when nothing is pending.
  const bool pending = TNodRessIEProcessClass::GetExportString(text, max_length, number);
  text = CutText(input_, max_length);
  return pending;
}

// A NUL is stored as a blank, and an unchanged code returns before any notification or sprite
// update.
void TNodRessIEZelNet::SetZNCode(char code) {
  if (code == '\0') code = ' ';
  if (code == code_) return;
  code_ = code;
  ChildChanged(kZNCode);
  // Without a display kind of its own the code names the sprite class.
  if (HasStarted() && !HasFixedSpriteKind()) UpdateSpriteCompanion();
}

void TNodRessIEZelNet::SetZNStatus(std::string_view text) {
  // The cut comes before the comparison, so an overlong text whose kept part is unchanged does not
  // count as a change.
  const std::string cut = CutText(text, kTextMax);
  if (SameText(cut, status_)) return;
  status_ = cut;
  ChildChanged(kZNStatus);
}

// Takes a state together with the station's time. The status is stored first, so whoever is
// notified of the code change already reads the matching status. If the code is unchanged the
// method stops there, and no new raw state is dated.
void TNodRessIEZelNet::ApplyRemoteState(int32_t local_time, char code, std::string_view status) {
  SetZNStatus(status);
  if (code == code_) return;
  code_ = code;
  ChildChanged(kZNCode);
  // The time arrives as local time and is converted because the raw state is dated in UTC.
  SetRawStateAt(IsZelNetOnCode(code), static_cast<uint32_t>(LocalToUtc(local_time)));
}

// ======== the described resource

bool TNodRessZNR::GetImportFormat(uint8_t& code) {
  code = kDorixFormatRRead;
  return true;
}

bool TNodRessZNR::GetExportFormat(uint8_t& code) {
  // A remote kind of 0 gives no write format, so the export is refused; ParseRLine sets the kind
  // from the description.
  if (remote_kind_ == 0) return false;
  code = kDorixFormatRWrite;
  return true;
}

bool TNodRessZNR::ParseRLine(std::string_view line, uint16_t number) {
  // Reported before the line is checked, so an answer with another keyword also counts as received
  // for this request number, although the method then returns false.
  ImportReceived(number);
  std::vector<std::string_view> f;
  dorix::SplitFields(line, f);
  // Field numbers start at 1, and a field beyond the end of the line reads as empty, so a short
  // line needs no separate checks below. The views point into the line and must not outlive it.
  auto field = [&f](size_t n) { return n >= 1 && n <= f.size() ? f[n - 1] : std::string_view(); };
  if (field(1) != "R=") return false;
  remote_kind_ = StrToInt(field(3));
  remote_number_ = StrToInt(field(4));
  for (int i = 0; i < 3; ++i) {
    std::string bytes;
    // A configuration that is not made of hexadecimal pairs is taken as empty.
    if (!dorix::DecodeHexPairs(field(5 + static_cast<size_t>(i)), bytes)) bytes.clear();
    remote_config_[i] = CutText(bytes, kRemoteTextMax);
  }
  remote_label_ = CutText(field(8), kRemoteTextMax);
  // Called last, once kind, number, configuration and label all hold the new values.
  RemoteLineTaken();
  return true;
}

// ======== the raw command

void TNodRessCmdDorix::HandleStage(uint8_t stage) {
  if (stage == kNodStageCreate) AddKindOptions(kNoDelays | kNoJournal | kNoWitness);
  TNodRessImportExport_::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  GetOrCreateIOPin(*this, kIEInLink, ClassTNodPropIOInString, 6, true, true, "InLink");
  GetOrCreateIOPin(*this, kIEInput, ClassTNodPropIOOutVirtualString, 18, true, false, "Input");
  GetOrCreateIOPin(*this, kOutput, ClassTNodPropIOOutVirtualString, 6, true, true, "Output");
  DeclareProperty(kSeparator, ClassTNodPropVirtualString, kNodDeclared, 0);
  // A new command works in both directions: its text goes out and the answer comes back into
  // Output.
  SetChildLong(*this, kIEKind, kIEBoth);
}

std::string TNodRessCmdDorix::GetChildName(int32_t id) const {
  switch (id) {
    case kIEInLink:
      return "InLink";
    case kIEInput:
      return "Input";
    case kOutput:
      return "Output";
    case kSeparator:
      return "Separator";
    default:
      return TNodRessImportExport_::GetChildName(id);
  }
}

bool TNodRessCmdDorix::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kIEInput:
      ValueFromStr(value, input_);
      return true;
    case kOutput:
      ValueFromStr(value, output_);
      return true;
    case kSeparator:
      ValueFromStr(value, std::string(1, separator_));
      return true;
    default:
      return TNodRessImportExport_::GetChildValue(id, value);
  }
}

bool TNodRessCmdDorix::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kIEInput:
      UpdateTruncatedField(*this, id, ValueAsStr(value), input_, kTextMax);
      return true;
    case kOutput:
      UpdateTruncatedField(*this, id, ValueAsStr(value), output_, kTextMax);
      return true;
    case kSeparator: {
      const std::string text = ValueAsStr(value);
      // An empty entry restores '|', so there is always a separator character.
      const char c = text.empty() ? '|' : text[0];
      if (c != separator_) {
        separator_ = c;
        ChildChanged(id);
      }
      return true;
    }
    default:
      return TNodRessImportExport_::SetChildValue(id, value);
  }
}

void TNodRessCmdDorix::Process() {
  TNodRessImportExport_::Process();
  if (!Exports()) return;
  const std::string text = InLinkTextOf(*this);
  // The export is reported only when the stored field changes, so a text that stays on the link is
  // not sent again on every pass. An empty text leaves the last command in place.
  if (!text.empty() && UpdateTruncatedField(*this, kIEInput, text, input_, kTextMax)) ExportValueChanged();
}

std::string TNodRessCmdDorix::GetStateText() {
  if (HyperStatus().empty()) return output_;
  TTemplateArgs args;
  ClearTemplateArgs(args);
  std::string_view rest = output_;
  // Splits the output at '|' into the template arguments: "12||ok" gives "12" for ^1, nothing for
  // ^2 and "ok" for ^3. Fields beyond the size of the argument array are dropped.
  for (size_t i = 0; i < args.size() && !rest.empty(); ++i) {
    const size_t bar = rest.find('|');
    args[i] = std::string(rest.substr(0, bar));
    rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
  }
  return ExpandTemplate(HyperStatus(), args);
}

void TNodRessCmdDorix::WriteHyperStatusHelp(THTMLBuffer& page) {
  for (int i = 1; i <= 9; ++i)
    page.WriteLabelNoteRow("^" + IntToStr(i), GetText(kTextDorixTagField) + " " + IntToStr(i));
}

void TNodRessCmdDorix::GetKindRecord(TKindRecord& record) {
  TNodRessImportExport_::GetKindRecord(record);
  record.NameText = kTextDorixCommand;
  record.CategoryText = kTextDorixCategory;
}

void TNodRessCmdDorix::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNodRessImportExport_::WritePageBody(page, service);
  if (service != kIEServiceParameters || !UserLevelAtLeast(3)) return;
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  page.BeginTableRightColWide();
  page.WriteChildTextInputRowById(kTextDorixSeparator, kSeparator, 1);
  page.EndTable();
  page.CurrentNode = saved;
}

bool TNodRessCmdDorix::GetExportFormat(uint8_t& code) {
  code = kDorixFormatCommand;
  return true;
}

bool TNodRessCmdDorix::ImportString(std::string_view text, uint16_t number) {
  // Output changes only once the base class has accepted the answer.
  if (!TNodRessImportExport_::ImportString(text, number)) return false;
  UpdateTruncatedField(*this, kOutput, text, output_, kTextMax);
  return true;
}

bool TNodRessCmdDorix::GetExportString(std::string& text, size_t max_length, uint16_t& number) {
  // Called for the pending result and the number; the text that goes out is the command held in
  // the input field.
  const bool pending = TNodRessImportExport_::GetExportString(text, max_length, number);
  text = CutText(input_, max_length);
  return pending;
}

std::string TNodRessCmdDorix::GetImportedValueText() {
  // A command that does not import shows no value, even if Output still holds a text.
  return Imports() ? output_ : std::string();
}
