// The data-center client's pages: the status with its statistics and manual call buttons (10), the
// parameters (13, level 3), and the lists of its record-store and published-point senders (38, 39; in a
// window of their own 1041, 1042).
#include <string>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/identity.h"
#include "kernel/net_text.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/pages/choice_rows.h"
#include "resources/period_rows.h"
#include "resources/resource_pages.h"
#include "resources/store/zca_store.h"
#include "services/zep_client/reflection_editor.h"
#include "services/zep_client/sender_grid.h"
#include "services/zep_client/zep_client.h"

namespace {

// Each list has two codes, one for its tab and one for its own window. WritePageBody folds the
// pair into one case and passes the difference on as the grid's window flag.
enum : int32_t {
  kServiceParameters = 13,
  kServiceStores = 38,
  kServicePoints = 39,
  kServiceStoresWindow = 1041,
  kServicePointsWindow = 1042,
};
// ButtonName turns these numbers into the field names of the buttons. WriteStatusBody writes those
// names and ApplyFormField compares against them, so both must use the same number for the same
// action.
enum : int { kButtonReset = 25, kButtonSync = 26, kButtonAll = 27, kButtonAbort = 28 };

enum : int32_t {
  kTextZepParameters = 904514,    // "Paramètres"
  kTextStoreList = 904515,        // "Liste des flux"
  kTextPointList = 904516,        // "Liste des reflets"
  kTextState = 904517,            // "Etat:"
  kTextLocalDates = 904518,       // "Dates locales"
  kTextClock = 904519,            // "Horloge"
  kTextLastExchange = 904520,     // "Dernier échange"
  kTextNextCall = 904521,         // "Prochain appel"
  kTextStatistics = 904522,       // "Statistiques des échanges avec le Data-Center"
  kTextExchanges = 904523,        // "Echanges"
  kTextErrors = 904524,           // "Echanges en erreur"
  kTextResetStats = 904525,       // "Initialiser les statistiques"
  kTextReset = 904526,            // "Initialiser"
  kTextManual = 904527,           // "Connexion manuelle au Data-Center"
  kTextSync = 904528,             // "Synchronisation des structures"
  kTextSendAll = 904529,          // "Envoi de toutes les données"
  kTextConnect = 904530,          // "Connexion"
  kTextSuspend = 904531,          // "Suspendre la connexion"
  kTextDisconnect = 904532,       // "Déconnexion"
  kTextAccount = 904533,          // "Compte d'affaire"
  kTextAccountField = 904534,     // "Identifiant de l'affaire (ZAC)"
  kTextZepAutomatic = 904535,     // "Echanges automatiques"
  kTextZepPeriod = 904536,        // "Périodicité des échanges"
  kTextDelayMax = 904537,         // "Durée maximum d'une connexion (s)"
  kTextScenario = 904538,         // "Scénario de connexion"
  kTextScenarios = 904539,        // "Connexion à 1 Data-Center|Connexion à 1 Data-Center avec Secours"
  kTextSideA = 904540,            // "Connexions Data-Center"
  kTextSideAMain = 904541,        // "Connexions principales au Data-Center (A)"
  kTextSideBBackup = 904542,      // "Connexions de secours (B)"
  kTextConnection1 = 904543,      // "Connexion 1"
  kTextConnection2 = 904544,      // "Connexion 2"
  kTextTries = 904545,            // "Tentatives de connexion"
  kTextBiggerWindow = 904546,     // "Voir dans une plus grande fenêtre"
  kTextEdit = 904561,             // "Editer"
  kTextWithReflections = 904556,  // "Ressources avec reflets"
  kTextAddReflections = 904557,   // "Ajouter des reflets"
};

// The set offered for both connections of a side. It holds one protocol, so the choice rows are
// built for HTTP customer connections alone.
TSet48 CustomerProtocols() {
  TSet48 set{};
  SetAdd(set, kProtocolHttpCustomer);
  return set;
}

}  // namespace

// The base tabs come first. The parameters tab is added from user level 3 up, and WritePageBody
// tests the level again because a service code can reach it without its tab having been drawn.
void TNodZEPCustomerRess::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  if (UserLevelAtLeast(3)) page.WriteTabById(kTextZepParameters, this, kServiceParameters, "", 0);
  page.WriteTabById(kTextStoreList, this, kServiceStores, "", 0);
  page.WriteTabById(kTextPointList, this, kServicePoints, "", 0);
}

void TNodZEPCustomerRess::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRess::WriteTabToolbar(page, service);
  if (service == kServiceStores || service == kServicePoints) {
    // The popup opens the same list under its window code: from 38 the button leads to 1041, from
    // 39 to 1042.
    const int32_t window = service == kServiceStores ? kServiceStoresWindow : kServicePointsWindow;
    page.AddHeaderPopupButton(static_cast<int32_t>(kPictureRess), kTextBiggerWindow, "", "ZepCustList", 600,
                              1000, true, this, window);
    // The editor is offered for published points only, from the same level that WritePage requires
    // before it draws the editor.
    if (service == kServicePoints && page.UserLevel >= 3)
      page.AddHeaderPopupButton(static_cast<int32_t>(kPictureRess), kTextEdit, "", "ZepCustPTEdit", 600, 1000,
                                true, this, kZepPTEditWithCompanion);
  }
}

// Draws the body for one service code with this node as the page's current node. The previous node
// is put back at the end, so a case must leave by break: a return would leave the page pointing
// here for whatever is drawn next.
void TNodZEPCustomerRess::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  switch (service) {
    case kRessServiceState:
      WriteStatusBody(page);
      break;
    case kServiceParameters:
      // Below level 3 the body stays empty; the request does not fall through to the base class.
      if (UserLevelAtLeast(3)) WriteParametersBody(page);
      break;
    case kServiceStores:
    case kServiceStoresWindow:
      WriteSenderGrid(page, kExchangeModeStore, service == kServiceStoresWindow);
      break;
    case kServicePoints:
    case kServicePointsWindow:
      WriteSenderGrid(page, kExchangeModePoint, service == kServicePointsWindow);
      break;
    default:
      TNodRess::WritePageBody(page, service);
      break;
  }
  page.CurrentNode = saved;
}

// Shows the state, the dates and the exchange counters to every reader of the page. Write
// permission only decides whether the buttons are added.
void TNodZEPCustomerRess::WriteStatusBody(THTMLBuffer& page) {
  const bool editable = page.WritePermission && IsPageEditable(page);
  page.BeginTableRightColWide();
  page.WriteLabelNoteRowById(kTextState, GetStatusText());
  // A date of 0 means there is none. The clock row appears only when at least one of the two dates
  // is shown, to give them something to be compared with.
  if (date_exchange_ != 0 || next_call_ != 0) {
    page.WriteSubtitleRowById(kTextLocalDates);
    page.WriteLabelNoteRowById(kTextClock, FormatSecs(NowLocal(), 2));
    // The stored dates are in UTC and are converted for display, while NowLocal already gives
    // local time and must not be converted again.
    if (date_exchange_ != 0)
      page.WriteLabelNoteRowById(kTextLastExchange, FormatSecs(UtcToLocal(date_exchange_), 2));
    if (next_call_ != 0) page.WriteLabelNoteRowById(kTextNextCall, FormatSecs(UtcToLocal(next_call_), 2));
  }
  page.WriteSubtitleRowById(kTextStatistics);
  // With side A alone a counter is a bare number such as 12. In the other modes both sides go into
  // one text, such as A: 12 / B: 3.
  auto counters = [this](int32_t a, int32_t b) {
    if (dc_mode_ == kZepSideAOnly) return IntToStr(Counter(a));
    return " A: " + IntToStr(Counter(a)) + "   /   B: " + IntToStr(Counter(b));
  };
  page.WriteLabelNoteRowById(kTextExchanges, counters(kZepDCAExchange, kZepDCBExchange));
  page.WriteLabelNoteRowById(kTextErrors, counters(kZepDCAError, kZepDCBError));
  if (editable) {
    page.BeginLabelRow(GetText(kTextResetStats));
    page.WriteButtonInput(page.ButtonName(kButtonReset), GetText(kTextReset), 1, 120);
    page.EndLabelRow();
    page.WriteSubtitleRowById(kTextManual);
    page.BeginLabelRow(GetText(kTextSync));
    page.WriteButtonInput(page.ButtonName(kButtonSync), GetText(kTextConnect), 1, 120);
    page.EndLabelRow();
    page.BeginLabelRow(GetText(kTextSendAll));
    page.WriteButtonInput(page.ButtonName(kButtonAll), GetText(kTextConnect), 1, 120);
    page.EndLabelRow();
    page.BeginLabelRow(GetText(kTextSuspend));
    page.WriteButtonInput(page.ButtonName(kButtonAbort), GetText(kTextDisconnect), 1, 120);
    page.EndLabelRow();
  }
  page.EndTable();
}

void TNodZEPCustomerRess::WriteParametersBody(THTMLBuffer& page) {
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextAccount);
  page.WriteChildTextInputRowById(kTextAccountField, kZepAccount, 25);
  page.WriteSubtitleRowById(kTextZepAutomatic);
  WritePeriodRow(page, *this,
                 TPeriodRowLayout{kTextZepPeriod, 0, kZepTopPeriod, kZepTopOffset, kZepTopGMT, 6, 21});
  page.WriteChildTextInputRowById(kTextDelayMax, kZepDelayCnxMax, 6);
  // The stored scenario is turned into its text by position, so the order of the choices in
  // kTextScenarios has to follow the values of dc_mode_.
  page.WriteChildChoiceRow(GetText(kTextScenario), kZepDCMode,
                           IndexedChoiceText(GetText(kTextScenarios), dc_mode_), 300);
  // Writes the rows of one side. The second connection is the child at first + 1, so the two
  // connection ids of a side must stay consecutive.
  const auto side = [&](int32_t title, bool with_suffix, const char* suffix, int32_t first, int32_t tries) {
    page.WriteSubtitleRow(GetText(title) + (with_suffix ? suffix : ""));
    WriteConnexionChoice(GetText(kTextConnection1), ChildById(first), CustomerProtocols(), ClassTNodConnexion,
                         nullptr, false);
    WriteConnexionChoice(GetText(kTextConnection2), ChildById(first + 1), CustomerProtocols(),
                         ClassTNodConnexion, nullptr, false);
    page.WriteChildTextInputRowById(kTextTries, tries, 3);
  };
  // The titles follow the scenario. With a backup, side A is titled as the main connections and
  // side B as the backup; with both sides in use they share one title and are told apart by the
  // suffix; with A alone the plain title is enough.
  side(dc_mode_ == kZepSideBBackup ? kTextSideAMain : kTextSideA, dc_mode_ == kZepBothSides, " A", kZepCnxA1,
       kZepTentaA);
  // Side B's rows are left out while the scenario uses side A alone. They appear once the page is
  // drawn with another stored scenario.
  if (dc_mode_ != kZepSideAOnly)
    side(dc_mode_ == kZepSideBBackup ? kTextSideBBackup : kTextSideA, dc_mode_ == kZepBothSides, " B",
         kZepCnxB1, kZepTentaB);
  page.EndTable();
}

void TNodZEPCustomerRess::WriteSenderGrid(THTMLBuffer& page, uint8_t kind, bool window) {
  // The grid's constructor is not given the page, so the page has to be made current before the
  // grid is created.
  TCurrentPageScope scope(&page);
  auto* grid = new THMLGridZEPSender(this, kind, window);  // owned by the page
  // A window has no tab to name the list, so it gets a title with the number of rows. The count is
  // read before Prepare and must not come to depend on it.
  if (window) {
    page.WriteSubtitleRow(GetText(kind == kExchangeModeStore ? kTextStoreList : kTextPointList) + " (" +
                          IntToStr(grid->RowCount()) + ")");
  }
  grid->Prepare();
  grid->Render();
}

// Returns true when the field was handled. The base class is asked first; what it declines is
// tried as one of the buttons, where the name alone decides the action and the posted value is not
// read.
bool TNodZEPCustomerRess::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                         std::string_view value) {
  if (TNodRess::ApplyFormField(page, service, name, value)) return true;
  // Button names are looked at on the state and parameters pages only, so a field of the same name
  // posted from a list page is left unhandled.
  if (service != kRessServiceState && service != kServiceParameters) return false;
  if (name == page.ButtonName(kButtonReset)) {
    ResetStatistics();
  } else if (name == page.ButtonName(kButtonSync)) {
    RaiseReason(kZepReasonSync);
  } else if (name == page.ButtonName(kButtonAll)) {
    RaiseReason(kZepReasonAll);
  } else if (name == page.ButtonName(kButtonAbort)) {
    Abort();
  } else {
    return false;
  }
  return true;
}

// Draws the reflection editor in place of the usual page when the page code is one of its two
// modes. With no current page, another code or a level below 3, the base class draws the page.
void TNodZEPCustomerRess::WritePage() {
  THTMLBuffer* p = CurrentPageBuffer;
  const bool editor =
      p != nullptr && (p->PageCode == kZepPTEditWithCompanion || p->PageCode == kZepPTEditWithout);
  if (!editor || p->UserLevel < 3) {
    TNodRess::WritePage();
    return;
  }
  const int32_t code = p->PageCode;
  auto* grid = new THMLGridZEPPTEdit(this, code == kZepPTEditWithCompanion);  // owned by the page
  // The filter comes from the posted fields, so it is read before the page is cleared and before
  // Prepare builds the grid.
  grid->ReadPostedFilter();
  // The posted fields first: the selectors and editors by their paths, then a removal.
  std::string value;
  int action = 0;
  p->BeginPostedActions();
  // The body is empty because each call works through the next posted action by itself. The value
  // and action it hands back are not needed here.
  while (p->NextPostedAction(value, action)) {
  }
  std::string removed;
  // A removal needs the right to install and the mode that lists resources with reflections. The
  // field carries the point's number as text, read up to 15 characters.
  if (PageMayInstall(*p) && code == kZepPTEditWithCompanion &&
      p->FindPostedField(kZepPTEditRemoveField, removed, 15))
    ZepRemovePublishedPoint(StrToInt(removed));
  p->Clear(false);
  // Prepare runs after the posted edits and the removal, so the grid is built from the state they
  // leave.
  grid->Prepare();
  // "Valider" first: Enter in the page's selectors posts them as a validation.
  p->BeginHeaderForm(GetLabel(), static_cast<int32_t>(GetInfo().Icon), this, code,
                     HeaderButtons({kActionEnable, kActionRefresh}), true);
  p->BeginTabBar();
  // The two tabs are the two page codes, and the code in turn sets the flag given to the grid's
  // constructor above.
  p->WriteTabById(kTextWithReflections, this, kZepPTEditWithCompanion, "", 0);
  p->WriteTabById(kTextAddReflections, this, kZepPTEditWithout, "", 0);
  p->EndTabBar();
  grid->Render();
  p->EndTable();
}
