// The connection form (the rows of a connection on its network node's page) and the choice rows by which
// other pages pick a connection, a protocol number or a protocol role.
#include <array>
#include <string>

#include "kernel/fields.h"
#include "kernel/net_text.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "kit/emit.h"
#include "kit/kept_form.h"
#include "kit/kept_markup.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "net/core/connection.h"
#include "net/core/monitor.h"
#include "net/core/network.h"
#include "net/core/page_hooks.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"
#include "net/pages/choice_rows.h"
#include "net/pages/monitor_page.h"
#include "nodes/aliases.h"
#include "nodes/hard_node.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/registry.h"
#include "resources/resource.h"

namespace {

constexpr int16_t kTitleInputSize = 32;
constexpr int32_t kTextCnxSwitchedOff = 972113;  // the connection is off: how to open it

// Sets a setting: through its property node when it has one, else through the node's child values.
void SetChildLong(TNod& node, int32_t id, int32_t n) {
  TZODValue v;
  ValueFromLong(v, n);
  if (TNod* child = node.ChildById(id))
    child->SetValue(v);
  else
    node.SetChildValue(id, v);
}

// A read-only row showing a fixed Boolean as a disabled, checked or unchecked box.
void WriteFixedCheckRow(THTMLBuffer& p, int32_t label_id, bool checked) {
  p.BeginLabelRow(TextView(label_id));
  p.WriteCheckBox("", "", checked, false);
  p.EndLabelRow();
}

bool UnderRadioBridgeSite(const TNod& node) {
  for (const TNod* n = node.Parent(); n != nullptr; n = n->Parent())
    if (NodClassIdOf(n->Class()) == kClassIdRadioBridgeSite) return true;
  return false;
}

// The nodes whose links point at the connection: the owners of the alias nodes among its listeners.
void WriteListenerRows(THTMLBuffer& p, TNodConnexion& cnx) {
  TNod* root = cnx.Root();
  for (uint32_t i = 1, seen = 0; seen < cnx.ListenerCount() && i <= 4096; ++i) {
    TNodListener l = cnx.GetListener(i);
    if (l.IsEmpty()) continue;
    ++seen;
    // A listener is known only by its object: it is shown when it is a node of the tree (a link).
    const void* object = l.Object();
    for (TNod* n = root; n != nullptr; n = NodNextInTree(n, root, false)) {
      if (static_cast<const void*>(n) != object) continue;
      TNod* owner = n->Parent() != nullptr && n->Parent()->IsOfClass(ClassTNodRess) ? n->Parent() : n;
      p.BeginLabelRow("");
      p.WriteNodeLink(owner, kPageDefault, 0, static_cast<int32_t>(owner->GetIconPos()), "",
                      owner->GetLabel(), "");
      p.EndLabelRow();
      break;
    }
  }
}

void WriteConnexionPage(TNodConnexion& cnx) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  if (p->PageCode == kCnxPageMonitor) {
    if (TNetMonitor* m = cnx.Monitor())
      WriteMonitorPage(*m);
    else
      p->Clear(false);
    return;
  }
  TNod* parent = cnx.Parent();
  if (parent == nullptr || !parent->IsOfClass(ClassTNodNet)) {
    cnx.TNodVarBoolean::WritePage();
    return;
  }
  auto* net = static_cast<TNodNet*>(parent);
  // The network's page with this connection's tab: its page code counts the connections before it.
  int32_t code = kNetPageFirstConnexion;
  for (TNod* c = net->FirstChild(); c != nullptr && c != &cnx; c = c->NextSibling())
    if (AsConnexion(c) != nullptr && !c->PendingFree) ++code;
  p->PageCode = code;
  p->RemoveParam("ITEM");
  p->CurrentNode = net;
  net->WritePage();
}

void WriteConnexionForm(TNodConnexion& cnx, uint16_t flags) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  p->BeginTitledSection(kTextCnxSection, 0);
  cnx.WriteSettingsRows(flags);
  p->EndTitledSection();
  cnx.WriteProtocolRows();
}

// Brings the stored kind to the one the protocol's flags fix, if they fix one; whether they do.
bool ApplyForcedKind(TNodConnexionAbstract& cnx, uint16_t flags) {
  uint8_t forced = (flags & kCnxFlagCustomerOnly)      ? kCnxKindCustomer
                   : (flags & kCnxFlagMultiServerOnly) ? kCnxKindMultiServer
                   : (flags & kCnxFlagMonoServerOnly)  ? kCnxKindMonoServer
                                                       : kCnxKindNone;
  if (forced != kCnxKindNone && cnx.StoredRecord().Kind() != forced) SetChildLong(cnx, kCnxKind, forced);
  return forced != kCnxKindNone;
}

// The state row's text: the run state and the last result; a connection switched off (a new one is) never
// opens, and the row says so and how to open it.
std::string StateText(TNodConnexionAbstract& cnx) {
  std::string state = RunStateText(cnx.Status()) + ", " + ResultCodeText(cnx.Error());
  if (!cnx.Value()) state += " - " + GetText(kTextCnxSwitchedOff);
  return state;
}

// The rows of every connection; the state is a hole of a kept form.
void FormAbstractSettingsRows(THTMLBuffer& p, TNodConnexionAbstract& cnx, uint16_t flags, bool forced,
                              std::string_view state) {
  p.WriteLabelCheckBoxRow(TextView(kTextCnxValid), p.WritePermission, &cnx);
  p.BeginLabelRow(TextView(kTextCnxState));
  {
    TKeptFormHole hole(p, TFormHoleKind::kGivenNote);
    p.WriteSpanText(state, false, true);
  }
  p.EndLabelRow();
  p.WriteLabelTextInputRow(TextView(kTextLegend), kTitleInputSize, false, true, cnx.ChildById(kNetTitle), "",
                           "", "", false, "");
  if (NetMonitorOn())
    p.WriteLabelCheckBoxRow(TextView(kTextCnxMonitor), p.WritePermission, cnx.ChildById(kCnxMonitor));
  // A protocol that never starts by itself keeps AutoStart off (SetAutoStart): no row for it.
  if (!(flags & kCnxFlagNoAutoStart))
    p.WriteLabelCheckBoxRow("AutoStart", p.WritePermission, cnx.ChildById(kCnxAutoStart));
  const uint8_t kind = cnx.StoredRecord().Kind();
  if (!forced && p.WritePermission)
    p.WriteLabelChoiceRow(TextView(kTextCnxMode), KindChoiceText(kind), 0, cnx.ChildById(kCnxKind));
  else
    p.WriteLabelNoteRowById(kTextCnxMode, ConnectionKindText(kind));
  if (kind == kCnxKindMultiServer || kind == kCnxKindMonoServer)
    p.WriteLabelTextInputRow(TextView(kTextCnxMaxWait), 10, false, true, cnx.ChildById(kCnxWDServer), "", "",
                             "", false, "");
}

// The rows a TCP connection adds: the side its kind talks to, UDP.
void FormTcpSettingsRows(THTMLBuffer& p, TNodConnexionTCP& cnx, uint16_t flags) {
  const uint8_t kind = cnx.StoredRecord().Kind();
  if (kind == kCnxKindCustomer) {
    if (!(flags & kCnxFlagNoDestPort))
      p.WriteLabelTextInputRow(TextView(kTextCnxDestPortRow), 6, false, true, cnx.ChildById(kCnxDestPort), "",
                               "", "", false, "");
    if (!(flags & kCnxFlagNoDestAddress))
      p.WriteLabelTextInputRow(TextView(kTextCnxDestAddressRow), 32, false, true, cnx.ChildById(kCnxDestIP),
                               "", "", "", false, "");
  } else if ((kind == kCnxKindMultiServer || kind == kCnxKindMonoServer) && !(flags & kCnxFlagNoHostPort)) {
    p.WriteLabelTextInputRow(TextView(kTextCnxHostPortRow), 6, false, true, cnx.ChildById(kCnxHotePort), "",
                             "", "", false, "");
  }
  if (flags & kCnxFlagUdpSelectable)
    p.WriteLabelCheckBoxRow(TextView(kTextCnxUdpRow), p.WritePermission, cnx.ChildById(kCnxUDP));
  else if (flags & kCnxFlagUdpForced)
    WriteFixedCheckRow(p, kTextCnxUdpRow, true);  // the record takes UDP from the flags; nothing is stored
}

// The settings rows are formed once for what shapes them and copied with their values, states and the
// state text written in: the key names the connection and its children (address, flags, the tree's path
// changes for names and children), the language, the rights, the protocol's flags, the kind, the monitor
// setting and the page state the rows read. A size asked for the next field is used by the first field
// written: such rows are written in place.
template <typename TForm>
void WriteSettingsForm(THTMLBuffer& p, TNodConnexionAbstract& cnx, uint16_t flags, std::string_view state,
                       TForm&& form) {
  if (p.NextInputSize != 0) {
    form();
    return;
  }
  static std::array<TKeptForm, 32> forms;
  const auto address = reinterpret_cast<uintptr_t>(&cnx);
  const auto language = static_cast<uint8_t>(CurrentLanguage());
  TKeptForm& kept = forms[((address >> 4) ^ (p.WritePermission ? 7u : 0u) ^ language * 13u) % forms.size()];
  TKeptKey& key = kept.NewKey();
  AppendKeyPart(key, static_cast<int64_t>(address));
  AppendKeyPart(key, static_cast<int64_t>(NodPathChanges));
  // The flags of the node and its children, eight to a part.
  uint64_t packed = cnx.Flags();
  int in_part = 1;
  for (const TNod* c = cnx.FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (in_part == 8) {
      AppendKeyPart(key, static_cast<int64_t>(packed));
      packed = 0;
      in_part = 0;
    }
    packed |= static_cast<uint64_t>(c->Flags()) << (8 * in_part++);
  }
  AppendKeyPart(key, static_cast<int64_t>(packed));
  AppendKeyPart(key, in_part);
  const uint64_t settings = language | (p.WritePermission ? 1u << 8 : 0u) | (p.LabelsRight ? 1u << 9 : 0u) |
                            (NetMonitorOn() ? 1u << 10 : 0u) |
                            static_cast<uint64_t>(cnx.StoredRecord().Kind()) << 16 |
                            static_cast<uint64_t>(flags) << 32;
  AppendKeyPart(key, static_cast<int64_t>(settings));
  AppendKeyPart(key, p.FontStyleDeclarations);
  const std::string_view texts[] = {state};
  kept.Write(p, texts, form);
}

void WriteAbstractSettingsRows(TNodConnexionAbstract& cnx, uint16_t flags) {
  THTMLBuffer& p = *CurrentPageBuffer;
  const std::string state = StateText(cnx);
  const bool forced = ApplyForcedKind(cnx, flags);
  WriteSettingsForm(p, cnx, flags, state, [&] { FormAbstractSettingsRows(p, cnx, flags, forced, state); });
}

void WriteTcpSettingsRows(TNodConnexionTCP& cnx, uint16_t flags) {
  THTMLBuffer& p = *CurrentPageBuffer;
  const std::string state = StateText(cnx);
  const bool forced = ApplyForcedKind(cnx, flags);
  const uint8_t kind = cnx.StoredRecord().Kind();
  // A kind changed since the previous form (none before the first) clears the ports of the other side.
  if (cnx.LastFormKind != kCnxKindNone && cnx.LastFormKind != kind) {
    if (kind == kCnxKindCustomer) {
      SetChildLong(cnx, kCnxHotePort, 0);
    } else if (kind == kCnxKindMultiServer || kind == kCnxKindMonoServer) {
      SetChildLong(cnx, kCnxDestPort, 0);
      if (TNod* dest = cnx.ChildById(kCnxDestIP)) {
        TZODValue empty;
        ValueFromStr(empty, "");
        dest->SetValue(empty);
      }
    }
  }
  cnx.LastFormKind = kind;
  WriteSettingsForm(p, cnx, flags, state, [&] {
    FormAbstractSettingsRows(p, cnx, flags, forced, state);
    FormTcpSettingsRows(p, cnx, flags);
  });
}

void WriteProtocolRows(TNodConnexionAbstract& cnx) {
  THTMLBuffer& p = *CurrentPageBuffer;
  p.BeginTitledSection(kTextCnxApplication, 0);
  TSet48 only{};
  if (UnderRadioBridgeSite(cnx)) SetAdd(only, kProtocolEnOcean);
  WriteProtocolChoice(TextView(kTextCnxProtocolRow), cnx.ChildById(kCnxProtocol), only);
  ProtocolClassOf(cnx.StoredRecord().Protocol()).BuildConfigPage(&cnx);
  p.EndTitledSection();
  if (cnx.ListenerCount() > 0) {
    p.BeginTitledSection(kTextCnxLinks, 0);
    WriteListenerRows(p, cnx);
    p.EndTitledSection();
  }
}

bool HandleFormPost(TNodConnexionAbstract& cnx, int field, int action) {
  if (action != kActionField) return false;
  return ProtocolClassOf(cnx.StoredRecord().Protocol()).HandlePost(&cnx, field);
}

// The connection nodes' forms are written here: installed once into the framework's page hooks.
struct TConnexionPageHooks {
  TConnexionPageHooks() {
    NetPageHooks.WriteConnexionPage.Install(&WriteConnexionPage);
    NetPageHooks.WriteConnexionForm.Install(&WriteConnexionForm);
    NetPageHooks.WriteAbstractSettingsRows.Install(&WriteAbstractSettingsRows);
    NetPageHooks.WriteTcpSettingsRows.Install(&WriteTcpSettingsRows);
    NetPageHooks.WriteProtocolRows.Install(&WriteProtocolRows);
    NetPageHooks.HandleFormPost.Install(&HandleFormPost);
  }
} ConnexionPageHooks;

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Choice rows

std::vector<TNod*> ConnexionChoiceRoots(const TNod* from) {
  (void)from;
  std::vector<TNod*> roots;
  if (TNod* hard = GlobalHardNode()) roots.push_back(hard);
  if (TNod* folder = ResourceRegistry()) roots.push_back(folder);
  return roots;
}

void WriteConnexionChoice(std::string_view label, TNod* link, const TSet48& protocols, const TNodClass& cls,
                          const TSet48* kinds, bool skip_listened) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || link == nullptr) return;
  TNod* target = ResolveAlias(link);
  p->BeginLabelRow(label);
  p->BeginSelect(1, 0, link->GetPath(), false, "", !p->WritePermission);
  p->AddOption("", "---", target == nullptr, "");
  for (TNodConnexion* cnx :
       ConnexionChoiceList(ConnexionChoiceRoots(link), protocols, cls, kinds, skip_listened, target))
    p->AddOption(cnx->GetPath(), cnx->GetLabel(), cnx == target, "");
  p->EndSelect();
  if (target != nullptr) {
    p->Write("&nbsp;");
    p->WriteNodeLink(target, kPageDefault, 0, static_cast<int32_t>(target->GetIconPos()), "", "", "");
  }
  p->EndLabelRow();
}

namespace {

// One number of the protocol choice as the page kit writes it, unselected and selected, whether it is named,
// and what they were made from: the registered class and the language (a protocol may take its name from the
// texts). The registered protocols do not change while the program runs, so the options are made once and
// a page only copies them; a number whose class or language is not the one it was made for is made again.
struct TProtocolOption {
  const TMessagerieClass* Class = nullptr;
  int Language = -1;
  bool Named = false;  // a name other than "...": a registered protocol
  std::string Plain;
  std::string Selected;
};

std::string OptionMarkup(int number, std::string_view name, bool selected) {
  THTMLBuffer scratch;
  scratch.AddOption(std::to_string(number), name, selected, "");
  return std::string(scratch.View());
}

const TProtocolOption& ProtocolOption(int number) {
  static std::array<TProtocolOption, kProtocolCount> options;
  TProtocolOption& option = options[static_cast<size_t>(number)];
  const TMessagerieClass& cls = ProtocolClassOf(number);
  const int language = CurrentLanguage();
  if (option.Class != &cls || option.Language != language) {
    option.Class = &cls;
    option.Language = language;
    const std::string name = cls.Info().Name;
    option.Named = name != "...";
    option.Plain = OptionMarkup(number, name, false);
    option.Selected = OptionMarkup(number, name, true);
  }
  return option;
}

}  // namespace

void WriteProtocolChoice(std::string_view label, TNod* property, const TSet48& protocols) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || property == nullptr) return;
  const int32_t current = GetAsLong(*property);
  // The row is the same for the same label, property (its address, and the tree's path changes for its
  // name), rights, protocols offered, current number, registrations, language and page style: formed once
  // for them.
  static TKeptMarkups kept;
  TKeptKey& key = kept.NewKey();
  AppendKeyPart(key, label);
  AppendKeyPart(key, static_cast<int64_t>(reinterpret_cast<uintptr_t>(property)));
  AppendKeyPart(key, static_cast<int64_t>(NodPathChanges));
  AppendKeyPart(key, current);
  AppendKeyPart(key, CurrentLanguage() | (p->WritePermission ? 1 << 8 : 0) | (p->LabelsRight ? 1 << 9 : 0));
  AppendKeyPart(key, std::string_view(reinterpret_cast<const char*>(protocols.data()), protocols.size()));
  AppendKeyPart(key, static_cast<int64_t>(ProtocolRegistrationChanges()));
  AppendKeyPart(key, p->FontStyleDeclarations);
  kept.Write(*p, [&] {
    p->BeginLabelRow(label);
    TPathBlock path;
    p->BeginSelect(1, 0, property->PathView(path), false, "", !p->WritePermission);
    for (int number = 0; number < kProtocolCount; ++number) {
      const TProtocolOption& option = ProtocolOption(number);
      if (ProtocolChoiceOffers(protocols, number, option.Named))
        p->Write(number == current ? option.Selected : option.Plain);
    }
    p->EndSelect();
    p->EndLabelRow();
  });
}

void WriteRoleChoice(std::string_view label, TNod* property) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || property == nullptr) return;
  const int32_t current = GetAsLong(*property);
  p->BeginLabelRow(label);
  p->BeginSelect(1, 0, property->GetPath(), false, "", !p->WritePermission);
  for (const auto& [number, name] : RoleChoiceList())
    p->AddOption(std::to_string(number), name, number == current, "");
  p->EndSelect();
  p->EndLabelRow();
}
