// The pages of domain sharing: the share resource's status and its connection choice (13, level 3); the
// domain's status with the broadcast buttons, its parameters (13, level 3, edited from level 4) and the
// unit table (38, level 2; addresses and the reference mark edited from level 4).
#include <string>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/net_text.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/pages/choice_rows.h"
#include "resources/pins.h"
#include "resources/resource_pages.h"
#include "services/access/key_folder.h"
#include "services/sharing/domain_sharing.h"

namespace {

// Each number is used twice: AddPageTabs offers the tab under it and WritePageBody picks the body
// by it. Both places test the user level, because a service number can be requested without its
// tab having been drawn.
enum : int32_t { kQJServiceParameters = 13, kQJServiceUnits = 38 };
// A code becomes a field name through ButtonName, once when the button is written and once in
// ApplyFormField when the posted name is compared. A button therefore works only if both places
// use the same constant.
enum : int {
  kQJButtonStructures = 25,
  kQJButtonAllData = 26,
  kQJButtonStop = 27,
  kQJButtonSync = 28,
  kQJButtonResetStats = 29,
};

enum : int32_t {
  kTextQJPParameters = 996530,      // "Paramètres"
  kTextQJPUnits = 996531,           // "UTL"
  kTextQJPState = 996532,           // "Etat:"
  kTextQJPCommand = 996533,         // "Commande de diffusion aux UTL"
  kTextQJPBroadcast = 996534,       // "Diffusion"
  kTextQJPBroadcastSch = 996535,    // "Diffusion des structures"
  kTextQJPBroadcastAll = 996536,    // "Diffusion de toutes les données"
  kTextQJPStop = 996537,            // "Stop"
  kTextQJPSuspend = 996538,         // "Suspendre la diffusion en cours"
  kTextQJPSyncRequest = 996539,     // "Demande de synchronisation"
  kTextQJPSync = 996540,            // "Synchronisation"
  kTextQJPSyncUnit = 996541,        // "Synchronisation de l'UTL"
  kTextQJPDomainName = 996542,      // "Nom du domaine"
  kTextQJPDomainCode = 996543,      // "Code du domaine"
  kTextQJPSecurity = 996544,        // "Sécurité"
  kTextQJPLocked = 996545,          // "N'accepte plus les changements de structure"
  kTextQJPSaveSync = 996546,        // "Sauvegarde après synchronisation des structures"
  kTextQJPPermissions = 996547,     // "Autorisations de partage"
  kTextQJPReference = 996548,       // "Référent"
  kTextQJPRefStructures = 996549,   // "Accepte et diffuse les structures"
  kTextQJPStructures = 996550,      // "Accepte les structures"
  kTextQJPUnitList = 996551,        // "Liste des UTL"
  kTextQJPGCEZ = 996552,            // "Groupes,classes,équipements et zones"
  kTextQJPKeyBox = 996553,          // "Boite à clés"
  kTextQJPRefKeys = 996554,         // "Accepte et diffuse les données et structures"
  kTextQJPKeys = 996555,            // "Accepte et diffuse les données, accepte les structures"
  kTextQJPCommunication = 996556,   // "Communication"
  kTextQJPWatchDog = 996557,        // "WatchDog (s)"
  kTextQJPMinSleep = 996558,        // "Attente minimum entre diffusion (s)"
  kTextQJPTenta = 996559,           // "Tentatives de diffusion (par UTL)"
  kTextQJPColumnName = 996560,      // "Libellé"
  kTextQJPColumnSoftware = 996561,  // "Logiciel"
  kTextQJPColumnAddress = 996562,   // "Adresse"
  kTextQJPColumnSuccess = 996563,   // "Succès diffusion"
  kTextQJPColumnFailure = 996564,   // "Echec diffusion"
  kTextQJPColumnLastSend = 996565,  // "Dernière diffusion"
  kTextQJPColumnReceived = 996566,  // "Succès réception"
  kTextQJPColumnLastRecv = 996567,  // "Dernière réception"
  kTextQJPColumnStatus = 996568,    // "Statut"
  kTextQJPResetStats = 996569,      // "Réinitialise les statistiques"
  kTextQJPConnection = 996570,      // "Connexion"
  kTextQJPStatusOk = 996571,        // "OK"
  kTextQJPStatusError = 996572,     // "Erreur"
};

// Holds a single protocol, so the choice list is given HTTP Customer as the one accepted kind of
// connection.
TSet48 QJCustomerProtocols() {
  TSet48 set{};
  SetAdd(set, kProtocolHttpCustomer);
  return set;
}

// The text is escaped here, so callers pass it raw; markup handed in would show as plain
// characters. An empty string still yields a cell, which keeps the columns aligned.
void QJWriteCell(THTMLBuffer& page, std::string_view text) {
  page.Write("<td>");
  EscapeOnto(page, text, kEscapeHtmlText);
  page.Write("</td>");
}

// Zero stands for "never happened" and gives an empty text instead of a date at the start of the
// clock. Other values are UTC and are converted to local time before formatting.
std::string QJDateText(int32_t utc) {
  return utc != 0 ? FormatSecs(UtcToLocal(utc), 2) : std::string();
}

// The grid's fields of a row: 7 the address, 8 the reference mark.
constexpr int32_t kQJFieldAddress = 7;
constexpr int32_t kQJFieldReference = 8;

// The label and the caption are text ids, not texts, while the code is one of the button codes
// above.
void QJWriteButtonRow(THTMLBuffer& page, int32_t label, int code, int32_t caption) {
  page.BeginLabelRow(GetText(label));
  page.WriteButtonInput(page.ButtonName(code), GetText(caption), 1, 200);
  page.EndLabelRow();
}

}  // namespace

// ---- the share resource

void TNodRessPlexar::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  if (UserLevelAtLeast(3)) page.WriteTabById(kTextQJPParameters, this, kQJServiceParameters, "", 0);
}

void TNodRessPlexar::WritePageBody(THTMLBuffer& page, int32_t service) {
  // The body is written with this node as the page's current node, and the caller's node is put
  // back at the end. A return added in between would leave the page on the wrong node.
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  if (service == kRessServiceState) {
    page.BeginTableRightColWide();
    page.WriteLabelNoteRowById(kTextQJPState, GetStateText());
    page.WriteHrRow();
    page.EndTable();
  } else if (service == kQJServiceParameters && UserLevelAtLeast(3)) {
    page.BeginTableRightColWide();
    page.WriteSubtitleRowById(kTextQJPCommunication);
    WriteConnexionChoice(GetText(kTextQJPConnection), ChildById(kPlexarCnx), QJCustomerProtocols(),
                         ClassTNodConnexionTCP, nullptr, false);
    page.EndTable();
  } else {
    TNodRess::WritePageBody(page, service);
  }
  page.CurrentNode = saved;
}

// ---- the domain resource

void TNodRessPlexarDomain::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  // The thresholds differ on purpose of content: a level 2 user gets the unit table but not the
  // parameters, a level 3 user gets both. WritePageBody must keep the same two thresholds.
  if (UserLevelAtLeast(3)) page.WriteTabById(kTextQJPParameters, this, kQJServiceParameters, "", 0);
  if (UserLevelAtLeast(2)) page.WriteTabById(kTextQJPUnits, this, kQJServiceUnits, "", 0);
}

void TNodRessPlexarDomain::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRess::WriteTabToolbar(page, service);
}

void TNodRessPlexarDomain::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  // A user below the level of a known service gets an empty body, since those cases break without
  // calling the base class; only services unknown here reach it.
  switch (service) {
    case kRessServiceState:
      WriteStatusBody(page);
      break;
    case kQJServiceParameters:
      if (UserLevelAtLeast(3)) WriteParametersBody(page);
      break;
    case kQJServiceUnits:
      if (UserLevelAtLeast(2)) WriteUnitGrid(page);
      break;
    default:
      TNodRess::WritePageBody(page, service);
      break;
  }
  page.CurrentNode = saved;
}

void TNodRessPlexarDomain::WriteStatusBody(THTMLBuffer& page) {
  const bool editable = page.WritePermission && IsPageEditable(page);
  page.BeginTableRightColWide();
  page.WriteLabelNoteRowById(kTextQJPState, GetStatusText());
  if (editable && UserLevelAtLeast(3)) {
    page.WriteSubtitleRowById(kTextQJPCommand);
    // Broadcasting structures needs level 4 and the reference role, while the other commands need
    // level 3. ApplyFormField repeats these tests, so a change of rights has to be made in both
    // functions.
    if (UserLevelAtLeast(4) && ref_utl_)
      QJWriteButtonRow(page, kTextQJPBroadcastSch, kQJButtonStructures, kTextQJPBroadcast);
    QJWriteButtonRow(page, kTextQJPBroadcastAll, kQJButtonAllData, kTextQJPBroadcast);
    QJWriteButtonRow(page, kTextQJPSuspend, kQJButtonStop, kTextQJPStop);
    auto* sync = dynamic_cast<TNodPropIOIn*>(ChildById(kQJSyncUTL));
    // The manual synchronisation button is offered only while no input is linked to the SyncUTL
    // child. A missing child, or one of another type, makes the cast null and counts as not
    // linked.
    if (sync == nullptr || !sync->IsLinked()) {
      page.WriteSubtitleRowById(kTextQJPSyncRequest);
      QJWriteButtonRow(page, kTextQJPSyncUnit, kQJButtonSync, kTextQJPSync);
    }
  }
  page.EndTable();
}

void TNodRessPlexarDomain::WriteParametersBody(THTMLBuffer& page) {
  // Level 3 may read this page and level 4 may edit it. The two helpers below carry that choice:
  // check boxes receive it as an argument, text rows switch between an input and a plain value.
  const bool editable = page.WritePermission && UserLevelAtLeast(4);
  auto check = [&](const std::string& label, int32_t id) {
    page.WriteLabelCheckBoxRow(label, editable, ChildById(id));
  };
  auto text = [&](int32_t label, int32_t id, int16_t size) {
    if (editable)
      page.WriteChildTextInputRowById(label, id, size);
    else
      page.WriteChildRowById(label, id);
  };
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextQJDomain);
  text(kTextQJPDomainName, kQJDomain, 20);
  text(kTextQJPDomainCode, kQJAccount, 10);
  page.WriteSubtitleRowById(kTextQJPSecurity);
  check(GetText(kTextQJPLocked), kQJSchemaLocked);
  // The save option concerns what happens after structures are synchronised, so its row is left
  // out while structure changes are locked.
  if (!schema_locked_) check(GetText(kTextQJPSaveSync), kQJSaveSync);
  page.WriteSubtitleRowById(kTextQJPPermissions);
  check(GetText(kTextQJPReference), kQJRefUTL);
  // The suffix tells what ticking the box means for this unit: a reference both accepts and
  // broadcasts structures, another unit only accepts them. It brings its own leading space and
  // brackets.
  const std::string structures = " (" + GetText(ref_utl_ ? kTextQJPRefStructures : kTextQJPStructures) + ")";
  check(GetText(kTextQJPUnitList) + structures, kQJShareUTL);
  check(GetText(kTextQJPGCEZ) + structures, kQJShareGCEZ);
  // The key box has its own pair of suffixes because keys are broadcast by every unit, reference
  // or not; only the role for structures differs.
  check(GetText(kTextQJPKeyBox) + " (" + GetText(ref_utl_ ? kTextQJPRefKeys : kTextQJPKeys) + ")",
        kQJShareEKey);
  page.WriteSubtitleRowById(kTextQJPCommunication);
  text(kTextQJPWatchDog, kQJWatchDog, 6);
  text(kTextQJPMinSleep, kQJMinSleep, 6);
  text(kTextQJPTenta, kQJTenta, 3);
  page.EndTable();
}

void TNodRessPlexarDomain::WriteUnitGrid(THTMLBuffer& page) {
  const bool installer = page.WritePermission && UserLevelAtLeast(4);
  if (page.WritePermission && UserLevelAtLeast(3)) {
    page.BeginTableRightColWide();
    QJWriteButtonRow(page, kTextQJPResetStats, kQJButtonResetStats, kTextQJPResetStats);
    page.EndTable();
  }
  // Two headings are written by hand and nine come from the loop, eleven in all. Each row below
  // must write eleven cells in the same order, so a new column needs a change in both places.
  page.Write("<table class=\"qjutl\" cellspacing=0 cellpadding=2 border=1><tr><th>ID</th><th></th>");
  for (int32_t id : {kTextQJPColumnName, kTextQJPColumnSoftware, kTextQJPColumnAddress, kTextQJPColumnSuccess,
                     kTextQJPColumnFailure, kTextQJPColumnLastSend, kTextQJPColumnReceived,
                     kTextQJPColumnLastRecv, kTextQJPColumnStatus}) {
    page.Write("<th>");
    EscapeOnto(page, GetText(id), kEscapeHtmlText);
    page.Write("</th>");
  }
  page.Write("</tr>");
  for (int i = 1; i <= kQJUnitCount; ++i) {
    const TQJUnit& u = Unit(i);
    // Free entries are hidden from readers but shown to a level 4 user, who needs the blank row to
    // enter a new unit.
    if (u.Address == 0 && !installer) continue;
    page.Write("<tr>");
    QJWriteCell(page, IntToStr(i));
    if (installer) {
      // A list is posted even when its blank choice "0" is selected, which lets HandlePageAction
      // clear a mark. An unticked check box would post nothing and look the same as an absent
      // field.
      page.Write("<td><select name=\"");
      page.Write(MakeControlName(i, kQJFieldReference));
      page.Write("\"><option value=\"0\"></option><option value=\"1\"");
      if (u.Reference) page.Write(" selected");
      page.Write(">");
      EscapeOnto(page, GetText(kTextQJPReference), kEscapeHtmlText);
      page.Write("</option></select></td>");
    } else {
      QJWriteCell(page, u.Reference ? GetText(kTextQJPReference) : std::string());
    }
    QJWriteCell(page, u.Name);
    QJWriteCell(page, u.Software);
    // The port is always written, even 80. HandlePageAction builds the same text to detect a
    // change, so both formats must stay identical.
    const std::string address = u.Address != 0 ? IpToStr(u.Address) + ":" + IntToStr(u.Port) : std::string();
    if (installer) {
      // The longest address takes 15 characters, the colon 1 and the port 5, so 21 fit in the 22
      // allowed. HandlePageAction reads the field with the same limit.
      page.Write("<td><input type=\"text\" maxlength=\"22\" size=\"22\" name=\"");
      page.Write(MakeControlName(i, kQJFieldAddress));
      page.Write("\" value=\"");
      EscapeOnto(page, address, kEscapeHtmlAttribute);
      page.Write("\"></td>");
    } else {
      QJWriteCell(page, address);
    }
    // The casts keep the number positive up to 2147483647; kQJCounterMax, 2000000000, lies below
    // that.
    QJWriteCell(page, IntToStr(static_cast<int32_t>(u.Successes)));
    QJWriteCell(page, IntToStr(static_cast<int32_t>(u.Failures)));
    // The failure time shows only while the state is "failed". Once such a unit moves on to
    // waiting or sending, the column returns to its last success, blank if there was none.
    QJWriteCell(page, QJDateText(u.State == kQJUnitFailed ? u.LastFailure : u.LastSuccess));
    QJWriteCell(page, IntToStr(static_cast<int32_t>(u.Receptions)));
    QJWriteCell(page, QJDateText(u.LastReception));
    QJWriteCell(page, u.Display == kQJDisplayOk      ? GetText(kTextQJPStatusOk)
                      : u.Display == kQJDisplayError ? GetText(kTextQJPStatusError)
                                                     : std::string());
    page.Write("</tr>");
  }
  page.Write("</table>");
  if (installer) {
    page.Write("<p><input type=\"submit\" value=\"OK\"></p>");
  }
}

bool TNodRessPlexarDomain::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                          std::string_view value) {
  // The base class gets the field first. After that, true means the field was consumed, even when
  // the user's level was too low and nothing was done; false means the name is not known here or
  // the page may not be written.
  if (TNodRess::ApplyFormField(page, service, name, value)) return true;
  if (!page.WritePermission) return false;
  if (name == page.ButtonName(kQJButtonStructures)) {
    // RequestMode keeps the larger of the pending and the new mode. With all keys (2) already
    // pending, asking for structures (1) leaves 2.
    if (UserLevelAtLeast(4) && ref_utl_) RequestMode(kQJModeStructures);
  } else if (name == page.ButtonName(kQJButtonAllData)) {
    if (!UserLevelAtLeast(3)) return true;
    RequestMode(kQJModeAllData);
    // The test is needed because a higher pending mode wins: with key synchronisation pending,
    // max(4, 2) stays 4 and no events are marked. When 2 is retained, the key box is told which
    // units are concerned, if there is a key box.
    if (requested_mode_ == kQJModeAllData)
      if (TNodEKeyFolder* box = KeyBoxNode()) box->MarkZoneEventsPending(UnitSet());
  } else if (name == page.ButtonName(kQJButtonStop)) {
    if (UserLevelAtLeast(3)) StopBroadcast();
  } else if (name == page.ButtonName(kQJButtonSync)) {
    // This only raises a flag; the page is answered without waiting for the synchronisation.
    if (UserLevelAtLeast(3)) sync_request_ = true;
  } else if (name == page.ButtonName(kQJButtonResetStats)) {
    if (UserLevelAtLeast(3)) ResetStatistics();
  } else {
    return false;
  }
  return true;
}

bool TNodRessPlexarDomain::HandlePageAction(THTMLBuffer& page, int32_t service) {
  // The table changes only on a POST to the unit page by a level 4 user with write permission.
  // Everything else goes straight to the base class.
  if (service != kQJServiceUnits || !page.WritePermission || !UserLevelAtLeast(4) ||
      page.RequestMethod != kHttpPost)
    return TNodRess::HandlePageAction(page, service);
  for (int i = 1; i <= kQJUnitCount; ++i) {
    std::string value;
    if (page.FindPostedControl(i, kQJFieldAddress, value, 22)) {
      const TQJUnit& u = Unit(i);
      const std::string old = u.Address != 0 ? IpToStr(u.Address) + ":" + IntToStr(u.Port) : std::string();
      // Only a changed text is applied, so posting the grid to move a mark does not re-enter ten
      // addresses. An emptied field is passed as the zero address, the value of a free entry; a
      // row that was already free compares equal and is skipped.
      if (value != old)
        SetUnitAddress(i, value.empty() ? std::string_view("0.0.0.0") : std::string_view(value));
    }
    // The address is handled first, so the test sees the entry as this post leaves it: a row just
    // given an address can take its mark at once, and a free row ignores it.
    if (page.FindPostedControl(i, kQJFieldReference, value, 1) && Unit(i).Address != 0)
      MutableUnit(i).Reference = value == "1";
  }
  // The base class runs after the changes and its result decides whether the page goes on, so the
  // grid is then drawn with the new values.
  return TNodRess::HandlePageAction(page, service);
}
