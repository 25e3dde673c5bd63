// The backup agent's own tabs: "Connection" (the monitored link, the primary agent and the backup call's
// settings) and, with discrimination, "Discriminant groups".
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/net_text.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/pages/choice_rows.h"
#include "nodes/aliases.h"
#include "nodes/values.h"
#include "services/alarms/agents_folder.h"
#include "services/alarms/backup_agent.h"
#include "services/alarms/backup_texts.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/attributes/attribute_pages.h"
#include "tree/attributes/attributes.h"

namespace {

// The protocols a monitored connection may speak: ZOP alone while a publication is watched.
TSet48 BackupMonitoredProtocols(bool with_publication) {
  TSet48 set{};
  if (with_publication) {
    SetAdd(set, kProtocolZop);
    return set;
  }
  for (uint8_t p : {kProtocolDorix, kProtocolZop, kProtocolDorixPlus}) SetAdd(set, p);
  return set;
}

// The name of a protocol number as the protocol choices show it.
std::string BackupProtocolName(uint8_t protocol) {
  if (protocol == 0) return "---";
  for (const auto& [number, name] : ProtocolChoiceList(TSet48{}))
    if (number == protocol) return name;
  return IntToStr(protocol);
}

}  // namespace

void TNodAgentTeleSecours::WriteExtraTabs(THTMLBuffer& page) {
  page.WriteTabById(kTextBackupConnection, this, kPageConnection, "", 0);
  if (r_only_on_change_) page.WriteTabById(kTextDiscriminantGroups, this, kPageGroups, "", 0);
}

void TNodAgentTeleSecours::HandlePageCommand(THTMLBuffer& page, int code) {
  if (!page.WritePermission) return;
  if (page.PageCode == kPageGroups && r_only_on_change_) {
    ApplyAttribSetForm(this, dynamic_cast<TNodPropAttribSet*>(ChildById(kGroup)));
    return;
  }
  if (page.PageCode != kPageConnection || code != kPostSameAsMonitored) return;
  auto* tcp = dynamic_cast<TNodConnexionTCP*>(cnx_);
  if (tcp == nullptr) return;
  // Copied only as far as this agent can carry it: a dotted address and a port.
  SetChildText(*this, kDestIP, GetChildText(*tcp, kCnxDestIP));
  SetChildLong(*this, kDestPort, GetChildLong(*tcp, kCnxDestPort));
}

void TNodAgentTeleSecours::WriteTabContent(THTMLBuffer& page) {
  if (page.PageCode == kPageGroups) {
    if (r_only_on_change_)
      WriteAttribSetEditor(GroupFolder(), dynamic_cast<TNodPropAttribSet*>(ChildById(kGroup)),
                           GetText(kTextDiscriminantGroups), false, page.WritePermission, 20);
    return;
  }
  if (page.PageCode != kPageConnection) {
    TNodAgentTelegestion::WriteTabContent(page);
    return;
  }
  page.BeginTitledSection(kTextBackupMonitoring, 0);
  WriteConnexionChoice(GetText(kTextBackupConnection), ChildById(kCnx),
                       BackupMonitoredProtocols(publication_ != nullptr), ClassTNodConnexion, nullptr, false);
  if (publication_ != nullptr)
    page.WriteLabelNoteRow(GetText(kTextPublicationMonitoring),
                           IntToStr(line_off_delay_) + " " + GetText(kTextSecondsUnit));
  else
    page.WriteChildTextInputRowById(kTextSilentIsLoss, kLineOffDelay, 10);
  if (r_only_on_change_)
    page.WriteLabelCheckBoxRow(GetText(kTextLanOnlyOnChange), page.WritePermission,
                               ChildById(kLOnlyOnChange));
  // The primary: a sibling backup agent other than this one and other than those this one is the primary of.
  if (TNod* link = ChildById(kASupervise)) {
    TNod* target = ResolveAlias(link);
    page.BeginLabelRow(GetText(kTextPrimaryAgent));
    page.BeginSelect(1, 0, link->GetPath(), false, "", !page.WritePermission);
    page.AddOption("", "---", target == nullptr, "");
    for (TNod* c = Parent() != nullptr ? Parent()->FirstChild() : nullptr; c != nullptr;
         c = c->NextSibling()) {
      auto* other = dynamic_cast<TNodAgentTeleSecours*>(c);
      if (other == nullptr || other == this || other->PrimaryAgent() == this) continue;
      page.AddOption(other->GetPath(), other->GetLabel(), other == target, "");
    }
    page.EndSelect();
    page.EndLabelRow();
  }
  page.EndTitledSection();

  page.BeginTitledSection(kTextPstnRescue, 0);
  page.WriteChildTextInputRowById(kTextBackupPhone, kPhoneNumber, 31);
  page.WriteChildTextInputRowById(kTextBackupUser, kUser, 40);
  // The password never goes into the page: the field starts blank and a blank field keeps it.
  page.WriteLabelTextInputRowById(kTextBackupPassword, 30, true, page.WritePermission, ChildById(kPSW), false,
                                  0, "new-password");
  if (publication_ == nullptr)
    page.WriteLabelNoteRow(GetText(kTextBackupProtocol), BackupProtocolName(MonitoredProtocol()));
  page.BeginLabelRow(GetText(kTextDestinationAddress));
  page.WriteNodeTextInput(15, false, ChildById(kDestIP), "", "off", !page.WritePermission, "");
  if (page.WritePermission) {
    page.Write("&nbsp;");
    page.WriteSubmitButton(kPostSameAsMonitored, GetText(kTextSameAsMonitored));
  }
  page.EndLabelRow();
  page.WriteChildTextInputRowById(kTextDestinationPort, kDestPort, 6);
  page.WriteLabelCheckBoxRow(GetText(kTextPstnOnlyOnChange), page.WritePermission, ChildById(kROnlyOnChange));
  if (r_only_on_change_) page.WriteChildTextInputRowById(kTextDiscriminationCallMax, kDelayDiscr, 6);
  page.EndTitledSection();
}
