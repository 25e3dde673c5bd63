/*
 * Sets up the site of a station reached over ZOP, keeps its appointment child and turns the texts
 * the station sends into the fields of a variable. CreateMorlaSite makes a site in the resource
 * registry, the create stage gives it its defaults, and Appointment() finds or creates the
 * "Appoint" child, which also joins the pending list at each reset. An address placed under an
 * appointment takes its text from that appointment, and elsewhere it acts as a plain ZOP address.
 * A variable splits an imported text at "|" into kind, class, code, value and info, and its kind
 * then decides whether it also exports the text at its input pin.
 */
#include "services/alarms/morla_site.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "net/core/protocols.h"
#include "nodes/aliases.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/kind_record.h"
#include "resources/pins.h"
#include "resources/registry.h"
#include "resources/resource_pages.h"
#include "services/alarms/agents_folder.h"
#include "services/alarms/morla_agent.h"
#include "services/alarms/morla_appointment.h"
#include "services/alarms/morla_texts.h"
#include "services/zop/zop_texts.h"
#include "tree/attributes/attributes.h"

ORVO_NOD_CLASS_DEFINE(TNodRessIESiteMorla, TNodRessIESiteTeleZOPImport,
                      NodInfo(kKindBoolean, 656, kIconRess, kTextMorlaSite));
ORVO_NOD_CLASS_DEFINE(TNodPropIEAddressMorla, TNodPropIEAddressZOP, NodInfoDefault(kKindString, 0));
ORVO_NOD_CLASS_DEFINE(TNodRessIEMorla, TNodRessIEProcessClass,
                      NodInfoSystemOnly(kKindBoolean, 657, kIconRess, kTextVJKindOther));

namespace {

constexpr int16_t kMorlaConnectedPosition = 16;
constexpr int16_t kMorlaDateExchangePosition = 17;
constexpr int16_t kVJFaultPosition = 13;
constexpr int16_t kVJSynchroPosition = 15;
constexpr size_t kMorlaIdentityMax = 63;
// The highest kind that is stored. It fits in int16_t, so the cast in SetVJKind cannot overflow
// once the value is clamped.
constexpr int16_t kVJKindMax = 10000;
constexpr int32_t kVJClassMax = 9;
constexpr int kVJShortMax = 16;

TSet48 MorlaSet(uint8_t member) {
  TSet48 set{};
  SetAdd(set, member);
  return set;
}

// Brings a text to a fixed column width: a longer text is cut and a shorter one is padded on the
// right. GetShortStatus relies on this to line up its parts.
std::string PadCut(std::string_view text, int n) {
  return PadRight(CutText(text, static_cast<size_t>(n)), n);
}

}  // namespace

// ======== the site

void TNodRessIESiteMorla::HandleStage(uint8_t stage) {
  // Options and kinds are set ahead of the base call so that they are in place while the base
  // class handles the same stage. The pins, credentials and children are adjusted only after that
  // call.
  if (stage == kNodStageCreate) {
    SetSiteClassOptions(static_cast<uint8_t>(SiteClassOptions() | kTeleHasClassOutputs));
    SetSiteOptions(static_cast<uint16_t>(SiteOptions() | kIESiteLogIn));
    SetStationKinds(MorlaSet(kMorlaKind));
    SetAgentStepKinds(MorlaSet(kProtocolZop));
  }
  TNodRessIESiteTeleZOPImport::HandleStage(stage);
  if (stage == kNodStageCreate) {
    ShowIOPin(*this, kRessFault, false);
    ShowIOPin(*this, kRessSynchro, false);
    ConfigureIOPin(*this, kIESiteConnected, true, true, kMorlaConnectedPosition);
    ConfigureIOPin(*this, kIESiteDateExchange, true, true, kMorlaDateExchangePosition);
    // Stations are delivered with these credentials; the page asks for a password of the site's own.
    SetRemoteIdentity(kDefaultLogin);
    SetPassword(kDefaultPassword);
    SetChildSmall(*this, kKind, static_cast<int8_t>(kMorlaKind));
    SetChildBoolean(*this, kIESiteBuild, true);
    // The link names the agent that handles the appointments. Its target is narrowed to the Morla
    // agent class, and the step is skipped when the property could not be declared.
    if (TNod* link = DeclareProperty(kAPTAgent, ClassTNodAliasTeleAgent, kNodDeclared, 0))
      static_cast<TNodAlias*>(link)->SetTargetClass(ClassTNodAgentTeleMorla);
  } else if (stage == kNodStageStart) {
    // Called for its effect alone: it makes sure that the appointment child exists from the start,
    // and the returned pointer is not needed.
    Appointment();
  }
}

std::string TNodRessIESiteMorla::GetChildName(int32_t id) const {
  if (id == kAPTAgent) return "APTAgent";
  return TNodRessIESiteTeleZOPImport::GetChildName(id);
}

void TNodRessIESiteMorla::GetKindRecord(TKindRecord& record) {
  TNodRessIESiteTeleZOPImport::GetKindRecord(record);
  record.CategoryText = kTextZopCategory;
}

const TNodClass& TNodRessIESiteMorla::GetAddressClass() const {
  return ClassTNodPropIEAddressMorla;
}

TNodRessIEMorlaAppointment* TNodRessIESiteMorla::Appointment() {
  if (appointment_ != nullptr && appointment_->Parent() == this) return appointment_;
  appointment_ = nullptr;
  // The child is searched by id, then by name, and created only when neither gives a node of the
  // right class. The result is null when there is no registry or the creation fails, so callers
  // must test it.
  TNod* child = ChildById(kAppointment);
  if (child == nullptr) child = FindChildByName("Appoint");
  if (child == nullptr || !child->IsOfClass(ClassTNodRessIEMorlaAppointment)) {
    TNodFolderRessource* registry = ResourceRegistry();
    child = registry != nullptr ? registry->CreateChild(ClassTNodRessIEMorlaAppointment, this, "Appoint")
                                : nullptr;
    if (child == nullptr) return nullptr;
    // Only a newly created child gets the default title; one that was found keeps the title it
    // has.
    SetChildText(*child, kRessTitle, GetText(kTextMorlaAppointment));
  }
  // A child found by name or just created gets the fixed id here, so that the search by id finds
  // it next time.
  child->SetId(kAppointment);
  appointment_ = static_cast<TNodRessIEMorlaAppointment*>(child);
  return appointment_;
}

bool TNodRessIESiteMorla::UsesDefaultCredentials() const {
  // Both must still equal the values set at creation, so changing either the login or the password
  // removes the note that WritePageBody shows.
  return SameText(Login(), kDefaultLogin) && Password() == kDefaultPassword;
}

void TNodRessIESiteMorla::ResetPendingList() {
  TNodRessIESiteTeleZOPImport::ResetPendingList();
  // Added after the base class has done its own reset, so that the appointment takes part in the
  // exchange along with the site's other items. Without an appointment, the list stays as the base
  // class left it.
  if (TNodRessIEMorlaAppointment* appointment = Appointment()) AddPendingItem(appointment);
}

void TNodRessIESiteMorla::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNodRessIESiteTeleZOPImport::WritePageBody(page, service);
  // The note is limited to users of level 3 and above, who also see the agent row on the
  // communication page.
  if (service == kServiceParameters && UserLevelAtLeast(3) && UsesDefaultCredentials()) {
    page.BeginTableRightColWide();
    page.WriteLabelNoteRow("", GetText(kTextMorlaWeakCredentials));
    page.EndTable();
  }
  if (service != kServiceCommunication || !UserLevelAtLeast(3)) return;
  TNodFolderTelegestion* folder = AgentsFolder();
  TNod* link = ChildById(kAPTAgent);
  // The agent row needs both the agents folder and the link property; without either it is left
  // out. This return comes before CurrentNode is changed, so there is nothing to restore.
  if (folder == nullptr || link == nullptr) return;
  // The rows below are written with this site as the page's current node. The previous node is put
  // back at the end, since whatever is written next on the page depends on it.
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextMorlaAppointment);
  page.BeginLabelRow(GetText(kTextMorlaAgentRow));
  folder->WriteAgentChoice(*link, ClassTNodAgentTeleMorla, MorlaSet(kProtocolZop));
  page.EndLabelRow();
  page.EndTable();
  page.CurrentNode = saved;
}

// Returns null when there is no registry or when the new resource is not a Morla site. The caller
// therefore has to test the result before using it.
TNodRessIESiteMorla* CreateMorlaSite(std::string_view identity, TNod* connection) {
  TNodFolderRessource* registry = ResourceRegistry();
  if (registry == nullptr) return nullptr;
  auto* site =
      dynamic_cast<TNodRessIESiteMorla*>(registry->CreateResource(ClassTNodRessIESiteMorla, registry));
  if (site == nullptr) return nullptr;
  // Trimming comes before cutting, so surrounding blanks do not use up the 63 characters: five
  // blanks followed by a 63-character identity keep the whole identity. The same text serves as
  // identity and as title.
  const std::string trimmed = CutText(Trim(identity), kMorlaIdentityMax);
  site->StoreIdentity(trimmed);
  SetChildText(*site, kRessTitle, trimmed);
  SetChildSmall(*site, TNodRessIESiteTele::kKind, static_cast<int8_t>(TNodRessIESiteMorla::kMorlaKind));
  SetChildBoolean(*site, kIESiteBuild, true);
  // The connection is stored by its path. A null connection is accepted and leaves the site's
  // connection setting as it was.
  if (connection != nullptr) SetChildText(*site, kIESiteConnexion, connection->GetPath());
  return site;
}

// ======== the address

std::string TNodPropIEAddressMorla::GetAddressText() {
  auto* appointment = dynamic_cast<TNodRessIEMorlaAppointment*>(Parent());
  if (appointment == nullptr) return TNodPropIEAddressZOP::GetAddressText();
  const std::string text = appointment->GetAddressText();
  // The base setter is named explicitly because the override below drops every text when the
  // parent is an appointment; a plain call would store nothing. The stored copy is thus refreshed
  // at each read.
  TNodPropIEAddressZOP::SetAddressText(text);
  return text;
}

void TNodPropIEAddressMorla::SetAddressText(std::string_view text) {
  // Under an appointment the address is derived, so a text written from outside is ignored without
  // an error.
  if (dynamic_cast<TNodRessIEMorlaAppointment*>(Parent()) == nullptr)
    TNodPropIEAddressZOP::SetAddressText(text);
}

// ======== the variable

void TNodRessIEMorla::HandleStage(uint8_t stage) {
  if (stage == kNodStageCreate) AddKindOptions(kNoDelays | kNoJournal);
  TNodRessIEProcessClass::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // The default status shows the value and the info, the same template that GetStateText uses when
  // this property is empty.
  SetChildText(*this, kIEHyperStatus, "^1 ^3");
  DeclareProperty(kVJKind, ClassTNodPropVirtualShort, kNodDeclared, 0);
  GetOrCreateIOPin(*this, kVJValue, ClassTNodPropIOOutVirtualString, 6, true, true, "VJValue");
  GetOrCreateIOPin(*this, kVJCode, ClassTNodPropIOOutVirtualString, 8, true, true, "VJCode");
  GetOrCreateIOPin(*this, kVJInfo, ClassTNodPropIOOutVirtualString, 10, true, true, "VJInfo");
  // A variable without input pins has no "InLink" child, which is why Process and
  // SetFromRemoteText both check for a missing pin.
  if (!HasIEOption(kIENoInputPins)) {
    GetOrCreateIOPin(*this, kIEInLink, ClassTNodPropIOInString, 6, true, true, "InLink");
    GetOrCreateIOPin(*this, kIEInput, ClassTNodPropIOOutVirtualString, 18, true, false, "Input");
  }
  ConfigureIOPin(*this, kRessFault, true, true, kVJFaultPosition);
  ConfigureIOPin(*this, kRessSynchro, true, true, kVJSynchroPosition);
}

std::string TNodRessIEMorla::GetChildName(int32_t id) const {
  switch (id) {
    case kVJKind:
      return "VJKind";
    case kVJValue:
      return "VJValue";
    case kVJCode:
      return "VJCode";
    case kVJInfo:
      return "VJInfo";
    default:
      return TNodRessIEProcessClass::GetChildName(id);
  }
}

bool TNodRessIEMorla::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kIEInput:
      ValueFromStr(value, input_);
      return true;
    case kVJKind:
      ValueFromShort(value, vj_kind_);
      return true;
    case kVJValue:
      ValueFromStr(value, vj_value_);
      return true;
    case kVJCode:
      // The code is held as a single character and handed out as a one-character string, so a
      // reader gets a blank, not an empty text, when no code was received.
      ValueFromStr(value, std::string(1, vj_code_));
      return true;
    case kVJInfo:
      ValueFromStr(value, vj_info_);
      return true;
    default:
      return TNodRessIEProcessClass::GetChildValue(id, value);
  }
}

bool TNodRessIEMorla::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kIEInput:
      UpdateTruncatedField(*this, kIEInput, ValueAsStr(value), input_, kTextMax);
      return true;
    case kVJKind:
      // Kind and code go through their setters, which the import uses as well, so clamping and
      // change notices are the same for a page entry and a received text.
      SetVJKind(ValueAsLong(value));
      return true;
    case kVJValue:
      UpdateTruncatedField(*this, kVJValue, ValueAsStr(value), vj_value_, kTextMax);
      return true;
    case kVJCode:
      SetVJCode(ValueAsStr(value));
      return true;
    case kVJInfo:
      UpdateTruncatedField(*this, kVJInfo, ValueAsStr(value), vj_info_, kTextMax);
      return true;
    default:
      return TNodRessIEProcessClass::SetChildValue(id, value);
  }
}

void TNodRessIEMorla::SetVJCode(std::string_view text) {
  // Only the first character counts, so "+5" is stored as '+', and an empty text becomes a blank.
  // Storing the same code again sends no change notice.
  const char code = text.empty() ? ' ' : text[0];
  if (code == vj_code_) return;
  vj_code_ = code;
  ChildChanged(kVJCode);
}

void TNodRessIEMorla::SetVJKind(int32_t kind) {
  // Out-of-range kinds are pulled to the nearest bound: -5 becomes 0 and 20000 becomes 10000. The
  // comparison below uses the clamped value, so repeating an excessive kind is not seen as a
  // change.
  const auto stored = static_cast<int16_t>(std::clamp<int32_t>(kind, 0, kVJKindMax));
  if (stored == vj_kind_) return;
  vj_kind_ = stored;
  ChildChanged(kVJKind);
}

void TNodRessIEMorla::NodeChanged(TNod* node) {
  if (node != nullptr && node->Parent() == this) {
    if (node->Id() == kIEKind) {
      // An import-only variable has nothing to send, so its synchronisation and input pins are
      // hidden; they come back for the other kinds.
      const bool shown = Kind() != kIEImportOnly;
      for (int32_t id : {static_cast<int32_t>(kRessSynchro), static_cast<int32_t>(kIEInLink),
                         static_cast<int32_t>(kIEInput)})
        ShowIOPin(*this, id, shown);
    } else if (node->Id() == kVJKind) {
      // Only a remote control is exchanged in both directions; the other station kinds are import
      // only. Setting kIEKind here is what leads to the branch above, which then shows or hides
      // the pins.
      SetChildSmall(*this, kIEKind,
                    static_cast<int8_t>(vj_kind_ == kKindRemoteControl ? kIEBoth : kIEImportOnly));
    }
  }
  // The base class is told of every change, including a null node and nodes that are not children
  // of this variable.
  TNodRessIEProcessClass::NodeChanged(node);
}

void TNodRessIEMorla::Process() {
  TNodRessIEProcessClass::Process();
  if (Kind() == kIEBoth || Kind() == kIEExportOnly) {
    TNod* in_link = ChildById(kIEInLink);
    // The text is cut before the comparison because input_ holds a cut text. Comparing the full
    // text would make an overlong input look changed at each pass and raise an export every time.
    const std::string text = in_link != nullptr ? CutText(GetAsText(*in_link), kTextMax) : std::string();
    if (in_link != nullptr && text != input_) {
      input_ = text;
      ChildChanged(kIEInput);
      // Input_ is updated before the export is announced, because GetExportValue sends what input_
      // holds.
      ExportValueChanged();
    }
  }
  // The raw state follows the last code alone: on for '+', '-' or 'A', off for anything else,
  // including the blank of a variable that has no code.
  SetRawState(vj_code_ == '+' || vj_code_ == '-' || vj_code_ == 'A');
}

void TNodRessIEMorla::GetKindRecord(TKindRecord& record) {
  TNodRessIEProcessClass::GetKindRecord(record);
  // The names of kinds 768 to 773 must be six consecutive texts in kind order: 770 gives
  // kTextVJKind768 + 2. Other kinds share one general name.
  record.NameText = vj_kind_ >= 768 && vj_kind_ <= 773
                        ? kTextVJKind768 + static_cast<uint32_t>(vj_kind_ - 768)
                        : kTextVJKindOther;
}

std::string TNodRessIEMorla::GetStateText() {
  TTemplateArgs args;
  ClearTemplateArgs(args);
  // Arguments count from 0 but tags from 1, so args[0] fills ^1. The order must match the help
  // written by WriteHyperStatusHelp.
  args[0] = vj_value_;
  args[1] = std::string(1, vj_code_);
  args[2] = vj_info_;
  return ExpandTemplate(HyperStatus().empty() ? std::string_view("^1 ^3") : std::string_view(HyperStatus()),
                        args);
}

void TNodRessIEMorla::WriteHyperStatusHelp(THTMLBuffer& page) {
  page.WriteLabelNoteRow("^1", GetText(kTextVJValueTag));
  page.WriteLabelNoteRow("^2", GetText(kTextVJCodeTag));
  page.WriteLabelNoteRow("^3", GetText(kTextVJInfoTag));
  page.WriteLabelNoteRow("^T", GetText(kTextTabCharacterTag));
}

char TNodRessIEMorla::GetStateChar() {
  return vj_code_;
}

std::string TNodRessIEMorla::GetShortStatus() {
  std::string text;
  // The layouts fill the 16 characters of the short status exactly: 13 + 1 + 2 for 770, 1 + 1 + 3
  // + 1 + 10 for 771 and 773, 5 + 1 + 10 for 772. The final cut and padding bring the other kinds
  // to the same width.
  switch (vj_kind_) {
    case 768:
    case 769:
      text = vj_info_;
      break;
    case 770:
      text = PadCut(vj_info_, 13) + ":" + PadCut(vj_value_, 2);
      break;
    case 771:
    case 773:
      text = std::string(1, vj_code_) + " " + PadCut(vj_info_, 3) + ":" + PadCut(vj_value_, 10);
      break;
    case 772:
      text = PadCut(vj_info_, 5) + ":" + PadCut(vj_value_, 10);
      break;
    default:
      text = vj_value_ + " " + vj_info_;
      break;
  }
  return PadCut(StripAccents(text), kVJShortMax);
}

void TNodRessIEMorla::SetFromRemoteText(std::string_view text) {
  auto* pin = dynamic_cast<TNodPropIOIn*>(ChildById(kIEInLink));
  // A remote text is written to the pin only while the pin has no link, because a linked pin gets
  // its value from its source. Process then picks the text up and announces the export.
  if (pin != nullptr && pin->Link() == nullptr) SetAsText(*pin, text);
}

bool TNodRessIEMorla::ImportBoolean(bool value, uint16_t number) {
  // Boolean, integer and floating values are turned into text so that all imports pass through
  // ImportString, with its acceptance check and its parser.
  return ImportString(BoolToStr(value), number);
}
bool TNodRessIEMorla::ImportBLOB(int32_t value, uint16_t number) {
  return ImportString(IntToStr(value), number);
}
bool TNodRessIEMorla::ImportDouble(double value, uint16_t number) {
  return ImportString(FloatToStr(SanitizeFloat(value)), number);
}

bool TNodRessIEMorla::ImportString(std::string_view text, uint16_t number) {
  // A refused import leaves every field untouched. An accepted text such as "771|3|+|12.5|abc"
  // gives kind 771, class 3, code '+', value "12.5" and info "abc".
  if (!ImportReceived(number)) return false;
  SetVJKind(StrToIntClamped(FieldView(text, 1, '|'), 0, kVJKindMax));
  if (TNod* cls = ChildById(kRessClass))
    SetAsLong(*cls, StrToIntClamped(FieldView(text, 2, '|'), 0, kVJClassMax));
  SetVJCode(FieldView(text, 3, '|'));
  UpdateTruncatedField(*this, kVJValue, FieldView(text, 4, '|'), vj_value_, kTextMax);
  UpdateTruncatedField(*this, kVJInfo, FieldView(text, 5, '|'), vj_info_, kTextMax);
  return true;
}

bool TNodRessIEMorla::GetExportValue(TZODValue& record, uint16_t& number, std::string& address) {
  const bool pending = TNodRessIEProcessClass::GetExportValue(record, number, address);
  // The base class decides whether an export is pending and fills in number and address; the value
  // it wrote is then replaced by the input text. This must stay after the base call, or the base
  // value would be sent.
  ValueFromStr(record, input_);
  return pending;
}

void TNodRessIEMorla::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessIEProcessClass::AddPageTabs(page, service);
  if (page.UserLevel >= 4) page.WriteTabById(kTextVJSimulation, this, kServiceSimulation, "", 0);
}

void TNodRessIEMorla::WritePageBody(THTMLBuffer& page, int32_t service) {
  // The simulation page stands alone: it does not include the base body, and below user level 3 it
  // stays empty.
  if (service != kServiceSimulation) {
    TNodRessIEProcessClass::WritePageBody(page, service);
    return;
  }
  if (page.UserLevel < 3) return;
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextVJForcing);
  page.WriteChildTextInputRowById(kTextVJValueTag, kVJValue, 40);
  // Whatever is typed here, SetVJCode keeps only the first character.
  page.WriteChildTextInputRowById(kTextVJCodeTag, kVJCode, 2);
  page.WriteChildTextInputRowById(kTextVJInfoTag, kVJInfo, 40);
  page.EndTable();
  page.CurrentNode = saved;
}
