// The home, login and main-menu pages of the graphic panel.
#include <memory>
#include <string_view>

#include "kernel/resource_store.h"
#include "kernel/texts.h"
#include "kernel/timers.h"
#include "kit/panel/package.h"
#include "services/zas/zas.h"
#include "terminals/panel/panel_terminal.h"
#include "terminals/panel/panel_texts.h"
#include "terminals/panel/tessel_screens.h"

// Takes a panel from its first contact to the operator's menu. The home page sends the
// configuration, reads the identification, and uploads an application file or package, relays a
// request or draws the home, depending on the answer. A touch there leads to the login page, which
// opens a session and chooses the landing page, and the main menu leads on from there. Each
// DrawPage call handles one step and returns at once, so waiting means leaving nav.Step unchanged.
// In nav, Third and Parameter carry the page and step to return to, or the target a selection page
// is to open.
ORVO_NOD_CLASS_DEFINE(TNodVisual2_PHome, TNodVisual2_Page, NodInfoDefault(kKindBoolean, 0));
ORVO_NOD_CLASS_DEFINE(TNodVisual2_PLogin, TNodVisual2_Page, NodInfoDefault(kKindBoolean, 0));
ORVO_NOD_CLASS_DEFINE(TNodVisual2_PMainMenu, TNodVisual2_Page, NodInfoDefault(kKindBoolean, 0));

namespace {

// Time left to the panel after an upload before the configuration and identification start again.
constexpr int32_t kRestartSeconds = 15;
constexpr uint8_t kHomeButton = 1;
constexpr int16_t kHomeLogo = 3;
constexpr int16_t kHomeBackground = 0;
constexpr uint8_t kCodeDigits = 6;
// Keys of the main menu.
enum : uint8_t {
  kMenuSetup = 2,
  kMenuHome = 8,
  kMenuJournal = 9,
  kMenuEnCours = 10,
  kMenuStates = 11,
  kMenuTessel = 12
};
// Must equal the journal page's own kStepOngoing, which it compares with nav.Step to show ongoing
// events.
constexpr int16_t kStepOngoing = 19;

void HomeScreen(TZUIDisplaySender& d, TPanelNav& nav, TNodRessVisual2& terminal) {
  terminal.SetAtHome(true);
  // Read before nav.Step is overwritten at the end. A refresh draws neither background nor logo,
  // only the button and the message.
  const bool refresh = nav.Step == kPanelStepRefresh;
  PanelNewPage(d);
  // One button as large as the screen, so a touch anywhere on the home counts as a key.
  TPanelButton button;
  button.Style = kPanelStylePicture;
  button.Width = kPanelWidth;
  button.Height = kPanelHeight;
  button.Picture1 = kPanelNoPicture;
  button.Picture2 = refresh ? kPanelNoPicture : kHomeBackground;
  PanelButtonRecord(kHomeButton, button, d);
  if (!refresh) PanelPicture(kHomeLogo, 260, 10, d);
  PanelSetColour(PanelColour(kPanelBackColour), d);
  PanelSelectFont(2, d);
  PanelTextFit(159, 236, kPanelWidth, 2, terminal.MessHome(), d);
  PanelSend(d);
  nav.Step = kPanelStepKeys;
}

// In Tessel home mode the home is the screen `TesselPath` names: the display page shows it after the start
// delay (one second when the start flag is set, which it clears), in a session opened without a login
// with the terminal's `TesselLevel`. False (the standard home is drawn) without the mode, the list page or
// the screen.
bool TesselHome(TPanelNav& nav, TNodRessVisual2& terminal, bool& start_flag) {
  if (!terminal.TesselMode() || !terminal.PageEnabled(kPanelPTesselList)) return false;
  TNodTessel* screen = TesselAtPath(terminal, terminal.TesselPath());
  auto* display = dynamic_cast<TNodVisual2_TesselDisp*>(terminal.Page(kPanelPTesselDisp));
  // The checks come before any change, so on false nav and start_flag are as they were and the
  // caller can draw the standard home.
  if (screen == nullptr || display == nullptr) return false;
  terminal.SetAtHome(true);
  display->StartHome(*screen, start_flag ? 1 : 0);
  start_flag = false;
  terminal.OpenTesselHomeSession();
  nav = TPanelNav{kPanelPTesselDisp, kTesselStepStart, kPanelPTesselList, kPanelStepFirst};
  return true;
}

void SendConfiguration(TZUIDisplaySender& d, TNodRessVisual2& terminal) {
  // The settings lie between PanelConfigBegin and PanelConfigEnd and go out in one packet. The
  // home page sends them at its first step, hence again after a restart or a failed upload.
  PanelBeginPacket(0, d);
  PanelConfigBegin(d);
  PanelSetLanguage(static_cast<uint8_t>(CurrentLanguage()), d);
  PanelSetLevel(kPanelLevelAll, d);
  PanelSetDelays(terminal.TempoRetro(), terminal.TempoExtinc(), d);
  PanelConfigEnd(d);
  PanelSend(d);
}

// Step 9: the identification decides whether the panel needs its package first; a panel that holds it
// sets the start flag.
void Identify(TZUIDisplaySender& d, TPanelNav& nav, TNodRessVisual2& terminal, bool& start_flag) {
  TPanelIdent ident;
  // Nothing received yet: the step stays and the next call asks again.
  if (!PanelTakeIdent(ident, d)) return;
  // An answer that is no valid identification sends the page to the step that takes a request from
  // the panel and relays it.
  if (!ident.Valid) {
    nav.Step = kPanelStepRequest;
    return;
  }
  terminal.StoreIdent(ident);
  const uint32_t minimum =
      ident.Hardware == kPanelSecondHardware ? kPanelAppMinVersion3 : kPanelAppMinVersion2;
  // The application comes before the package: a panel below its minimum gets the file, restarts
  // and is identified again, and only then is its package format compared.
  if (ident.Version < minimum) {
    // The embedded application file of the generation; without it the panel is identified again.
    const std::string_view path = ident.Hardware == kPanelSecondHardware ? kPanelAppPath3 : kPanelAppPath2;
    std::unique_ptr<TBuffer> file = GetEmbeddedFile(FindEmbeddedFile(path));
    if (file == nullptr) {
      nav.Step = kPanelStepFirst;
      return;
    }
    PanelUploadFile(file.get(), d);
    nav.Step = kPanelStepUpload;
    return;
  }
  if (ident.PackageFormat == kPanelPackageFormat) {
    // Kept in the page until TesselHome uses it to shorten the first start delay to one second.
    start_flag = true;
    nav.Step = kPanelStepDraw;
    return;
  }
  PanelUploadPackage(d);
  nav.Step = kPanelStepUpload;
}

// A request of the panel goes to the update-service client (any earlier relay forgotten); true when the
// client took it.
bool RelayRequest(TZUIDisplaySender& d, uint32_t& number) {
  TPanelRequest request;
  TNodZAS* zas = UpdateServiceClient();
  if (!PanelTakeRequest(request, d) || zas == nullptr) return false;
  zas->ResetRelay();
  if (!zas->StartRelay(static_cast<int32_t>(request.Number), request.Text, "")) return false;
  // Written only once the client has taken the request; the page keeps it to match the answer in
  // AnswerRelay.
  number = request.Number;
  return true;
}

// The relayed request's answer, sent once the client has it; a relay the client no longer holds (expired)
// is answered as failed, so that the page does not wait for it for ever.
bool AnswerRelay(TZUIDisplaySender& d, uint32_t number) {
  TNodZAS* zas = UpdateServiceClient();
  std::string answer;
  // The same conversion as in RelayRequest, so the client is asked for the number it was given.
  const auto n = static_cast<int32_t>(number);
  if (zas == nullptr || !zas->TakeRelayAnswer(n, answer)) {
    // Only a client still working on this number makes the page wait; without a client the failure
    // is answered at once.
    if (zas != nullptr && zas->RelayPending(n)) return false;
    answer = std::string(kZasRelayFailed);
  }
  PanelBeginPacket(0, d);
  PanelAnswer(number, answer, d);
  PanelSend(d);
  return true;
}

// Where the operator lands after the login: the profile's home screen when its page is there, else the main
// menu. Any screen but the menu first gets the background colour.
TPanelNav HomeScreenNav(TZUIDisplaySender& d, int home, TNodRessVisual2& terminal) {
  TPanelNav target{kPanelPMenu, kPanelStepFirst, 0, 0};
  // The selection page is set as the way back, so the back key of the journal leads there and not
  // to the login.
  if (home == 1) target = TPanelNav{kPanelPJrnl, kPanelStepFirst, kPanelPSelect, 0};
  if (home == 2) target = TPanelNav{kPanelPJrnl, kStepOngoing, kPanelPSelect, 0};
  if (home == 3) target = TPanelNav{kPanelPEtats, kPanelStepFirst, kPanelPSelect, 0};
  if (home == 4 && terminal.PageEnabled(kPanelPTesselList))
    target = TPanelNav{kPanelPTesselList, kPanelStepFirst, kPanelPMenu, 0};
  // Guarantees that the returned page exists, on which ApplyProfileFilter relies when it uses the
  // page without a test.
  if (terminal.Page(target.Page) == nullptr) target = TPanelNav{kPanelPMenu, kPanelStepFirst, 0, 0};
  // The profile's number decides, not the target: home 4 without its page still sends the colour,
  // then shows the menu.
  if (home == 0) return target;
  PanelBeginPacket(0, d);
  PanelSetBackColour(PanelColour(kPanelBackColour), d);
  PanelSend(d);
  return target;
}

// The profile's filter goes to the journal or states page the operator lands on.
void ApplyProfileFilter(const TNodVisual2& profile, TPanelNav& nav, TNodRessVisual2& terminal) {
  if (auto* selection = dynamic_cast<TNodVisual2_PSelection*>(terminal.Page(kPanelPSelect)))
    selection->ResetListKind();
  TPanelFilter& filter = terminal.Page(nav.Page)->Filter();
  // Clears what the previous operator chose, so at most one of set, zone and equipment is in force
  // afterwards.
  filter = TPanelFilter();
  switch (profile.FilterScreen()) {
    case 1:
      filter.SetPath = profile.SetPath();
      // The list kind becomes the step with which the journal's back key opens the selection page,
      // so a profile filtered by set returns to the list of sets.
      nav.Parameter = kPanelListSets;
      return;
    case 2:
      filter.ZonePath = profile.ZonePath();
      nav.Parameter = kPanelListZones;
      return;
    case 3:
      filter.Equip = static_cast<uint8_t>(profile.EquipID());
      nav.Parameter = kPanelListEquipment;
      return;
    default:
      return;
  }
}

}  // namespace

void TNodVisual2_PHome::DrawPage(TZUIDisplaySender& d, TPanelNav& nav, TNodRessVisual2& terminal) {
  TNodVisual2_Page::DrawPage(d, nav, terminal);
  uint8_t key = 0;
  switch (nav.Step) {
    case kPanelStepFirst:
      SendConfiguration(d, terminal);
      nav.Step = kPanelStepIdent;
      return;
    case kPanelStepIdent:
      Identify(d, nav, terminal, start_flag_);
      return;
    case kPanelStepUpload:
      if (PanelUploadStatus(d) == kPanelUploadDone) {
        // Armed once, on leaving the upload step; the restart step then only watches the deadline.
        SecTimerArm(restart_deadline_, kRestartSeconds);
        nav.Step = kPanelStepRestart;
      } else if (PanelUploadStatus(d) == kPanelUploadFailed) {
        nav.Step = kPanelStepFirst;
      }
      return;
    case kPanelStepRestart:
      if (SecTimerExpired(restart_deadline_)) nav.Step = kPanelStepFirst;
      return;
    case kPanelStepRequest:
      if (RelayRequest(d, request_)) nav.Step = kPanelStepAnswer;
      return;
    case kPanelStepAnswer:
      // Back to the identification rather than the first step, so the configuration is not sent
      // again after each relayed request.
      if (AnswerRelay(d, request_)) nav.Step = kPanelStepIdent;
      return;
    case kPanelStepDraw:
      // Only the draw step tries the Tessel home; redraw and refresh go straight to the standard
      // one.
      if (TesselHome(nav, terminal, start_flag_)) return;
      HomeScreen(d, nav, terminal);
      return;
    case kPanelStepRedraw:
    case kPanelStepRefresh:
      HomeScreen(d, nav, terminal);
      return;
    case kPanelStepKeys:
      // Any key will do. The login gets the refresh step as its way back, so a cancelled login
      // does not send the pictures again.
      if (PanelTakeKey(key, d))
        nav = TPanelNav{kPanelPLogin, kPanelStepFirst, kPanelPHome, kPanelStepRefresh};
      return;
    default:
      return;
  }
}

void TNodVisual2_PLogin::DrawPage(TZUIDisplaySender& d, TPanelNav& nav, TNodRessVisual2& terminal) {
  TNodVisual2_Page::DrawPage(d, nav, terminal);
  if (nav.Step == kPanelStepFirst || nav.Step == kPanelStepRedraw) {
    PanelBeginPacket(0, d);
    PanelSetLevel(kPanelLevelAll, d);
    PanelEntryRequest(kPanelEntryCode, kCodeDigits, "", d);
    PanelSend(d);
    nav.Step = kPanelStepEntry;
    return;
  }
  std::string entered;
  // The step is tested first, so an entry is taken from the panel only while one is awaited.
  if (nav.Step != kPanelStepEntry || !PanelTakeEntry(entered, d)) return;
  // An empty entry cancels the login and returns to the page and step given on opening.
  if (entered.empty()) {
    nav = TPanelNav{nav.Third, nav.Parameter, 0, 0};
    return;
  }
  // 0 means that no user has this code; the first step then asks for it again.
  if (terminal.LoginByCode(entered) == 0) {
    nav.Step = kPanelStepFirst;
    return;
  }
  terminal.SetAtHome(false);
  TNodVisual2* profile = PanelProfileOf(reinterpret_cast<TNod*>(terminal.Session().User));
  // Without a profile the home number is 0, which gives the menu, so the return below is reached
  // before profile is dereferenced.
  nav = HomeScreenNav(d, profile != nullptr ? profile->HomeScreen() : 0, terminal);
  if (nav.Page == kPanelPMenu || nav.Page == kPanelPTesselList) return;
  ApplyProfileFilter(*profile, nav, terminal);
}

void TNodVisual2_PMainMenu::DrawPage(TZUIDisplaySender& d, TPanelNav& nav, TNodRessVisual2& terminal) {
  TNodVisual2_Page::DrawPage(d, nav, terminal);
  if (nav.Step == kPanelStepFirst || nav.Step == kPanelStepRedraw) {
    // With Tessel mode on and no access to this menu, the draw step of the home page is used
    // because it is the one that can start the Tessel display.
    if (!terminal.TesselAcces() && terminal.TesselMode()) {
      nav = TPanelNav{kPanelPHome, kPanelStepDraw, 0, 0};
      return;
    }
    PanelNewPage(d);
    PanelMenuMark(d);
    PanelSetBackColour(PanelColour(kPanelBackColour), d);
    PanelPicture(18, 0, 38, d);
    PanelTitle(GetText(kTextPanelMainMenu), d);
    PanelSelectFont(1, d);
    PanelSetColour(PanelColour(kPanelTextColour), d);
    if (terminal.Session().Level > 1) PanelButton(5, 0, 40, 40, kPanelStylePicture, -1, 84, kMenuSetup, d);
    PanelButton(277, 0, 38, 38, kPanelStylePicture, -1, 85, kMenuHome, d);
    const bool tessel = terminal.PageEnabled(kPanelPTesselList);
    // With the Tessel entry there are two rows, at y = 55 and 145; without it a single row sits at
    // 105.
    const int16_t y0 = tessel ? 55 : 105;
    // The label is centred under its 70-pixel button: an entry at (25, 55) has its text at (60,
    // 137). Columns are fixed, so a disabled page leaves a gap.
    auto entry = [&](int16_t x, int16_t y, int16_t p1, int16_t p2, uint8_t id, std::string_view label) {
      PanelButton(x, y, 70, 70, kPanelStylePicture, p1, p2, id, d);
      PanelMoveTo(static_cast<int16_t>(x + 35), static_cast<int16_t>(y + 82), d);
      PanelTextCentred(label, d);
    };
    if (terminal.PageEnabled(kPanelPJrnl)) entry(25, y0, 91, 90, kMenuJournal, GetText(kTextPanelJournal));
    if (terminal.EnCours()) entry(125, y0, 87, 86, kMenuEnCours, GetText(kTextPanelOngoing));
    if (terminal.PageEnabled(kPanelPEtats)) entry(225, y0, 89, 88, kMenuStates, GetText(kTextPanelStates));
    if (tessel) entry(25, static_cast<int16_t>(y0 + 90), 127, 126, kMenuTessel, GetText(kTextPanelTessel));
    PanelSend(d);
    nav.Step = kPanelStepKeys;
    return;
  }
  uint8_t key = 0;
  if (nav.Step == kPanelStepSetup) {
    // While the setup is open the panel may also send requests; each is relayed and answered, then
    // the page comes back to this step.
    if (PanelTakeSetupDone(d)) {
      terminal.MarkActivity();
      nav.Step = kPanelStepFirst;
    } else if (RelayRequest(d, request_)) {
      nav.Step = kPanelStepAnswer;
    }
    return;
  }
  if (nav.Step == kPanelStepAnswer) {
    if (AnswerRelay(d, request_)) nav.Step = kPanelStepSetup;
    return;
  }
  if (nav.Step != kPanelStepKeys || !PanelTakeKey(key, d)) return;
  switch (key) {
    case kMenuSetup:
      // The level is tested again here, so hiding the button is not the only thing that keeps the
      // setup closed.
      if (terminal.Session().Level <= 1) return;
      PanelBeginPacket(0, d);
      PanelOpenSetup(d);
      PanelSend(d);
      nav.Step = kPanelStepSetup;
      return;
    case kMenuHome:
      nav = TPanelNav{kPanelPHome, kPanelStepDraw, 0, 0};
      return;
    case kMenuJournal:
      nav = TPanelNav{kPanelPSelect, kPanelStepFirst, kPanelPJrnl, 0};
      return;
    case kMenuEnCours:
      // The selection page opens first; 19 travels in Parameter as the journal step that shows
      // ongoing events, where the plain journal passes 0.
      nav = TPanelNav{kPanelPSelect, kPanelStepFirst, kPanelPJrnl, kStepOngoing};
      return;
    case kMenuStates:
      nav = TPanelNav{kPanelPSelect, kPanelStepFirst, kPanelPEtats, 0};
      return;
    case kMenuTessel:
      nav = TPanelNav{kPanelPTesselList, kPanelStepFirst, kPanelPMenu, 0};
      return;
    default:
      return;
  }
}
