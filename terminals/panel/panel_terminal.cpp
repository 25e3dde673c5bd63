/*
 * Drives one graphic panel from two sides: connection events lead through OnPanelEvent to Tick,
 * which reads the panel's answers and lets the current page draw, while Process watches deadlines
 * and leaves its wishes in flags and in the navigation record for a later Tick. Pages move the
 * operator by rewriting that shared record, and Tick checks it before each drawing. A login
 * compares the entered code with the profiles kept below the user nodes, and fills the session
 * whose level and groups hold the operator's rights. The page base puts the alarm popup in front
 * of whichever page is current.
 */
#include "terminals/panel/panel_terminal.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "fieldbus/gateway/firmware_update.h"
#include "kernel/conversions.h"
#include "kernel/hard.h"
#include "kernel/texts.h"
#include "kernel/timers.h"
#include "net/zgp/zgp.h"
#include "nodes/attrib_set.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/points/ie_points.h"
#include "services/users/user.h"
#include "services/users/user_folder.h"
#include "services/users/user_hooks.h"
#include "terminals/panel/panel_screens.h"
#include "terminals/panel/panel_texts.h"

ORVO_NOD_CLASS_DEFINE(TNodRessVisual2, TNodRess, NodInfoDefault(kKindBoolean, 155));
ORVO_NOD_CLASS_DEFINE(TNodVisual2_Page, TNodVarBoolean, NodInfoDefault(kKindBoolean, 0));
ORVO_NOD_CLASS_DEFINE(TNodVisual2, TNodVarBoolean, NodInfoDefault(kKindBoolean, 0));

namespace {

constexpr int16_t kPinConnectedAt = 7;
constexpr int16_t kPinMessAlarmAt = 8;
constexpr int16_t kPinSetAlarmAt = 9;
constexpr int16_t kPinStateAlarmAt = 10;
constexpr uint8_t kFileNameMax = 255;
constexpr uint8_t kTesselPathMax = 127;
constexpr uint8_t kMessHomeMax = 63;
constexpr uint8_t kProfilePathMax = 127;
constexpr int32_t kProfileRefresh = 1;
constexpr size_t kAppNameSize = 13;
// The back-off of the login page counts against one key: the panel.
constexpr uint32_t kPanelBackOffKey = 0;

// A missing child or one whose value cannot be read counts as false.
bool ChildBool(TNod* child) {
  TZODValue v;
  return child != nullptr && child->GetValue(v) && ValueAsBool(v);
}

// The user node's hook: the profile follows `Visual2Ena`.
void FollowPanelProfile(TNod& user, bool enabled) {
  if (enabled) {
    // The hook may be called again for a user who already has a profile; that profile, with its
    // code and filter, is then left as it is.
    if (user.ChildById(kUserVisual2) == nullptr) {
      TNod* profile = user.DeclareProperty(kUserVisual2, ClassTNodVisual2, kNodDeclared, 0);
      // A profile added to a user who is already past the New and Created states is given its
      // start stage here.
      if (profile != nullptr && user.State() != kNodStateNew && user.State() != kNodStateCreated)
        profile->RunStage(kNodStageStart);
    }
  } else {
    // The code goes with the profile, so LoginByCode no longer finds this user.
    user.DeleteChildById(kUserVisual2, ClassTNodVisual2);
  }
}

struct TPanelProfileHook {
  // The constructor of this single static object installs the hook during static initialisation,
  // so no other code has to call it.
  TPanelProfileHook() { UserPanelProfileHook.Install(&FollowPanelProfile); }
} PanelProfileHook;

}  // namespace

// Accepts null, and returns null when there is no profile; LoginByCode and CheckCode lean on both
// to pass over children that are not users with a panel.
TNodVisual2* PanelProfileOf(TNod* user) {
  return user == nullptr ? nullptr
                         : static_cast<TNodVisual2*>(user->ChildByIdOfClass(kUserVisual2, ClassTNodVisual2));
}

// ======== the terminal resource

void TNodRessVisual2::HandleStage(uint8_t stage) {
  if (stage == kNodStageCreate) SetRawState(false);
  TNodRess::HandleStage(stage);
  if (stage == kNodStageCreate) ActivationText = kTextPanelWhenDisconnected;
  if (stage == kNodStageCreate) {
    TNod* alias = DeclareProperty(kPanelConnexion, ClassTNodAliasConnexion, kNodDeclared, 0);
    // Panel events reach this object through this callback, which is bound to `this`; stage 5
    // replaces it with an empty one, so that the connection does not call into the resource
    // afterwards.
    if (auto* a = dynamic_cast<TNodAliasConnexion*>(alias))
      a->SetCallback(TCnxOwnerCallback::Bind<&TNodRessVisual2::OnPanelEvent>(this));
    GetOrCreateIOPin(*this, kPanelConnected, ClassTNodPropIOOutVirtualDigital, kPinConnectedAt, true, false,
                     "Connected");
    GetOrCreateIOPin(*this, kPanelMessAlarm, ClassTNodPropIOInString, kPinMessAlarmAt, true, false,
                     "MessAlarm");
    GetOrCreateIOPin(*this, kPanelSetAlarm, ClassTNodPropIOInBoolean, kPinSetAlarmAt, true, false,
                     "SetAlarm");
    GetOrCreateIOPin(*this, kPanelStateAlarm, ClassTNodPropIOOutVirtualDigital, kPinStateAlarmAt, true, false,
                     "StateAlarm");
    // The values of the virtual children live in members of this object and are reached by id. A
    // new one needs a case in GetChildValue and SetChildValue and a name in GetChildName.
    DeclareProperty(kPanelTimeOut, ClassTNodPropVirtualShort, kNodDeclared, 0);
    DeclareProperty(kPanelTempoRetro, ClassTNodPropVirtualShort, kNodDeclared, 0);
    DeclareProperty(kPanelTempoExtinc, ClassTNodPropVirtualShort, kNodDeclared, 0);
    DeclareProperty(kPanelFileUpd, ClassTNodPropVirtualString, kNodDeclared, 0);
    for (int32_t id :
         {kPanelTesselMode, kPanelTesselAcces, kPanelTesselMenu, kPanelTesselDvlList, kPanelPEnCours})
      DeclareProperty(id, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
    DeclareProperty(kPanelTesselPath, ClassTNodPropVirtualString, kNodDeclared, 0);
    DeclareProperty(kPanelTesselLevel, ClassTNodPropVirtualShort, kNodDeclared, 0);
    DeclareProperty(kPanelMessHome, ClassTNodPropVirtualString, kNodDeclared, 0);
    DeclareProperty(kPanelPHome, ClassTNodVisual2_PHome, kNodDeclared, 0);
    DeclareProperty(kPanelPLogin, ClassTNodVisual2_PLogin, kNodDeclared, 0);
    DeclareProperty(kPanelPMenu, ClassTNodVisual2_PMainMenu, kNodDeclared, 0);
    DeclarePanelContentPages(*this);
    DeclareProperty(kPanelPSelect, ClassTNodVisual2_PSelection, kNodDeclared, 0);
    nav_ = TPanelNav{kPanelPHome, kPanelStepFirst, 0, 0};
    session_ = TPanelSession();
    alarm_ = kPanelAlarmNone;
  } else if (stage == kNodStageStart) {
    // A time-out of 0 switches the inactivity logout off; Process and Tick make the same test
    // before they arm this deadline.
    if (time_out_ != 0) SecTimerArm(inactivity_deadline_, time_out_);
    SecTimerArm(watchdog_deadline_, kPanelWatchdogSeconds);
  } else if (stage == 5) {
    if (auto* a = dynamic_cast<TNodAliasConnexion*>(ChildById(kPanelConnexion)))
      a->SetCallback(TCnxOwnerCallback());
  }
}

std::string TNodRessVisual2::GetChildName(int32_t id) const {
  switch (id) {
    case kPanelConnexion:
      return "Connexion";
    case kPanelConnected:
      return "Connected";
    case kPanelMessAlarm:
      return "MessAlarm";
    case kPanelSetAlarm:
      return "SetAlarm";
    case kPanelStateAlarm:
      return "StateAlarm";
    case kPanelTimeOut:
      return "TimeOut";
    case kPanelTempoRetro:
      return "TempoRetro";
    case kPanelTempoExtinc:
      return "TempoExtinc";
    case kPanelFileUpd:
      return "FileUpd";
    case kPanelTesselMode:
      return "TesselMode";
    case kPanelTesselPath:
      return "TesselPath";
    case kPanelTesselAcces:
      return "TesselAcces";
    case kPanelTesselLevel:
      return "TesselLevel";
    case kPanelTesselMenu:
      return "TesselMenu";
    case kPanelTesselDvlList:
      return "TesselDvlList";
    case kPanelMessHome:
      return "MessHome";
    case kPanelPHome:
      return "PHome";
    case kPanelPLogin:
      return "PLogin";
    case kPanelPMenu:
      return "PMenu";
    case kPanelPSelect:
      return "PSelect";
    case kPanelPEnCours:
      return "PEnCours";
    default: {
      // An empty name means that the id is not one of the content pages, so the base class is
      // asked.
      std::string content = PanelContentChildName(id);
      return content.empty() ? TNodRess::GetChildName(id) : content;
    }
  }
}

bool TNodRessVisual2::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kPanelConnected:
      ValueFromBool(value, connected_);
      return true;
    case kPanelStateAlarm:
      ValueFromBool(value, state_alarm_);
      return true;
    case kPanelTimeOut:
      ValueFromShort(value, time_out_);
      return true;
    case kPanelTempoRetro:
      ValueFromShort(value, tempo_retro_);
      return true;
    case kPanelTempoExtinc:
      ValueFromShort(value, tempo_extinc_);
      return true;
    case kPanelFileUpd:
      ValueFromStr(value, file_upd_);
      return true;
    case kPanelTesselMode:
      ValueFromBool(value, tessel_mode_);
      return true;
    case kPanelTesselPath:
      ValueFromStr(value, tessel_path_);
      return true;
    case kPanelTesselAcces:
      ValueFromBool(value, tessel_acces_);
      return true;
    case kPanelTesselLevel:
      ValueFromShort(value, tessel_level_);
      return true;
    case kPanelTesselMenu:
      ValueFromBool(value, tessel_menu_);
      return true;
    case kPanelTesselDvlList:
      ValueFromBool(value, tessel_dvl_list_);
      return true;
    case kPanelMessHome:
      ValueFromStr(value, mess_home_);
      return true;
    case kPanelPEnCours:
      ValueFromBool(value, en_cours_);
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

bool TNodRessVisual2::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kPanelConnected:
    case kPanelStateAlarm:
      return true;  // outputs of the resource
    case kPanelTimeOut:
      StoreChildShort(*this, id, value, time_out_);
      return true;
    case kPanelTempoRetro:
      // The flag is raised when the store reports a change; the new delays then go to the panel
      // with the next Tick, as there is no display to send on here.
      if (StoreChildShortClamped(*this, id, value, tempo_retro_, 0, kPanelDelayMax)) delays_changed_ = true;
      return true;
    case kPanelTempoExtinc:
      if (StoreChildShortClamped(*this, id, value, tempo_extinc_, 0, kPanelDelayMax)) delays_changed_ = true;
      return true;
    case kPanelFileUpd:
      StoreChildString(*this, id, value, file_upd_, kFileNameMax);
      return true;
    case kPanelTesselMode:
      StoreChildBoolean(*this, id, value, tessel_mode_);
      return true;
    case kPanelTesselPath:
      StoreChildString(*this, id, value, tessel_path_, kTesselPathMax);
      return true;
    case kPanelTesselAcces:
      StoreChildBoolean(*this, id, value, tessel_acces_);
      return true;
    case kPanelTesselLevel:
      StoreChildShortClamped(*this, id, value, tessel_level_, kPanelTesselLevelDefault, kPanelTesselLevelMax);
      return true;
    case kPanelTesselMenu:
      StoreChildBoolean(*this, id, value, tessel_menu_);
      return true;
    case kPanelTesselDvlList:
      StoreChildBoolean(*this, id, value, tessel_dvl_list_);
      return true;
    case kPanelMessHome:
      StoreChildString(*this, id, value, mess_home_, kMessHomeMax);
      return true;
    case kPanelPEnCours:
      StoreChildBoolean(*this, id, value, en_cours_);
      return true;
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

void TNodRessVisual2::NodeChanged(TNod* node) {
  if (node != nullptr && node->Parent() == this && node->Id() == kPanelSetAlarm) {
    // A request counts only while the panel is connected and no other alarm is waiting or shown;
    // it is not queued for later. The popup itself is opened by the page base on a following Tick.
    if (connected_ && alarm_ == kPanelAlarmNone && ChildBool(node)) alarm_ = kPanelAlarmRequested;
    return;
  }
  TNodRess::NodeChanged(node);
}

void TNodRessVisual2::ServiceChanged() {
  TNodRess::ServiceChanged();
  // Also has SetConnected work out the raw state again, since that depends on being in service.
  if (!InService()) SetConnected(false);
}

std::string TNodRessVisual2::GetStateText() {
  if (!connected_) return GetText(kTextPanelDisconnected);
  std::string text = GetText(kTextPanelConnected);
  if (file_status_ == kPanelFileRunning) text += " (" + GetText(kTextPanelUploadRunning) + ")";
  if (file_status_ == kPanelFileWrongFormat) text += " (" + GetText(kTextPanelWrongFormat) + ")";
  return text;
}

// The pin is announced on a change only, but the raw state is set on each call because it has a
// second input: it is true for a panel in service and disconnected, and false for one that is
// connected or out of service.
void TNodRessVisual2::SetConnected(bool on) {
  const bool was = connected_;
  connected_ = on;
  if (was != on) ChildChanged(kPanelConnected);
  SetRawState(InService() && !connected_);
}

// The StateAlarm pin follows Shown alone. Going from Requested to None changes alarm_ but
// announces nothing, as the pin was already false.
void TNodRessVisual2::SetAlarmState(uint8_t state) {
  alarm_ = state;
  const bool shown = state == kPanelAlarmShown;
  if (shown == state_alarm_) return;
  state_alarm_ = shown;
  ChildChanged(kPanelStateAlarm);
}

// Reads the pin anew on each call and returns a reference to the member that holds the copy, so
// the text lasts until the next call.
const std::string& TNodRessVisual2::MessAlarm() {
  TZODValue v;
  TNod* pin = ChildById(kPanelMessAlarm);
  mess_alarm_ = pin != nullptr && pin->GetValue(v) ? ValueAsStr(v) : std::string();
  return mess_alarm_;
}

bool TNodRessVisual2::PageEnabled(int32_t id) {
  return ChildBool(Page(id));
}

TNodVisual2_Page* TNodRessVisual2::Page(int32_t id) const {
  return static_cast<TNodVisual2_Page*>(ChildByIdOfClass(id, ClassTNodVisual2_Page));
}

// The version is the second of the tab-separated fields, cut to 31 characters: "APP\t2.10\tX" has
// its first tab at 3, leaving "2.10\tX", whose tab at 4 gives "2.10". Without a second tab the
// rest of the text is taken, and without a first one the version is empty.
void TNodRessVisual2::StoreIdent(const TPanelIdent& ident) {
  const size_t tab = ident.Text.find('\t');
  std::string version = tab == std::string::npos ? std::string() : ident.Text.substr(tab + 1);
  version_text_ = version.substr(0, std::min(version.find('\t'), size_t{31}));
  panel_id_ = ident.PanelId;
  hardware_ = ident.Hardware;
}

// Switching on merely notes the wish, and Tick starts the transfer. Switching off clears the
// running flag as well, so later ticks stop watching the upload and go back to serving the page.
void TNodRessVisual2::RequestFileUpload(bool on) {
  file_request_ = on;
  if (on) return;
  file_running_ = false;
  file_status_ = kPanelFileNone;
}

void TNodRessVisual2::GoHome(int16_t step) {
  nav_ = TPanelNav{kPanelPHome, step, 0, 0};
}

void TNodRessVisual2::OnPanelEvent(TNodConnexion*, TNetSocket* session, TSocketExchange&, uint8_t event) {
  auto* zgp = dynamic_cast<TSocketZGP*>(session);
  if (zgp == nullptr) return;
  if (event == kSockAttached) attach_pending_ = true;  // the session's display may come after its attach
  if (zgp->Display() == nullptr) return;
  switch (event) {
    case kSockClosed:
      attach_pending_ = false;
      Closed();
      return;
    case kSockAttached:
    case kSockProtocolEvent:
      // An attach that came before the display existed is made up for here: the first protocol
      // event with a display runs Attached before its Tick.
      if (attach_pending_) {
        attach_pending_ = false;
        Attached(*zgp->Display());
      }
      if (event == kSockProtocolEvent) Tick(*zgp->Display());
      return;
    default:
      return;
  }
}

void TNodRessVisual2::Closed() {
  SetAlarmState(kPanelAlarmNone);
  SetConnected(false);
}

void TNodRessVisual2::Attached(TZUIDisplaySender& d) {
  // The panel counts as disconnected until it answers the status request sent here; Tick marks it
  // connected when that answer arrives.
  SetConnected(false);
  PanelBeginPacket(0, d);
  PanelStatusRequest(d);
  PanelSetDelays(tempo_retro_, tempo_extinc_, d);
  PanelSend(d);
}

// The order matters: upload first, then pending requests, then the panel's answers, then the page,
// which thus sees the connection state and navigation those answers led to. While a started upload
// is still running the tick ends early, so neither requests nor page drawings go out during the
// transfer.
void TNodRessVisual2::Tick(TZUIDisplaySender& d) {
  // Kept to tell, after the page has drawn, whether it moved the operator and from which step.
  const TPanelNav before = nav_;
  if (file_request_) {
    if (!file_running_) {
      StartFileUpload(d);
    } else {
      file_status_ = PanelUploadStatus(d);
      if (file_status_ != kPanelFileDone && file_status_ != kPanelFileFailed) return;
      file_request_ = false;
      file_running_ = false;
    }
  }
  if (status_request_) {
    PanelBeginPacket(0, d);
    PanelStatusRequest(d);
    PanelSend(d);
    status_request_ = false;
  }
  if (delays_changed_) {
    PanelBeginPacket(0, d);
    PanelSetDelays(tempo_retro_, tempo_extinc_, d);
    PanelSend(d);
    delays_changed_ = false;
  }
  TakeMeasure(d);
  uint8_t status = 0;
  if (PanelTakeStatus(status, d)) {
    alive_ = true;
    if (status == 2) {
      // A panel that restarts during an update of the home page keeps its navigation.
      if (nav_.Step < kPanelStepIdent || nav_.Step > kPanelStepRestart) {
        // Any other step is abandoned, because a restarted panel no longer shows the page that
        // step belonged to.
        GoHome(kPanelStepFirst);
        SetAlarmState(kPanelAlarmNone);
      }
      SetConnected(true);
    } else if (!connected_) {
      // This is the first answer since the connection was lost, so the operator starts again at
      // home. Later answers of this kind leave the navigation alone.
      SetConnected(true);
      GoHome(kPanelStepFirst);
    }
  }
  if (nav_.Page == kPanelPJrnl || nav_.Page == kPanelPEtats || nav_.Page == kPanelPTesselDisp) {
    // The Tessel display has no period of its own here and borrows that of the states page.
    TNodVisual2_Page* source = Page(nav_.Page == kPanelPJrnl ? kPanelPJrnl : kPanelPEtats);
    const int16_t period = source != nullptr ? source->Refresh() : 0;
    // Armed again on each tick that is not waiting for keys, so the period counts from the last
    // drawing; once the page waits for keys the deadline runs out and Process turns it into a
    // redraw.
    if (period != 0 && nav_.Step != kPanelStepKeys) SecTimerArm(refresh_deadline_, period);
  }
  // The drawing below uses the page pointer without testing it, so a page number out of range or
  // without a child is replaced by the home page first.
  if (nav_.Page < kPanelPHome || nav_.Page > kPanelPTesselDisp || Page(nav_.Page) == nullptr)
    GoHome(kPanelStepFirst);
  if (connected_) Page(nav_.Page)->DrawPage(d, nav_, *this);
  if (nav_.Page != before.Page) {
    SecTimerArm(watchdog_deadline_, kPanelWatchdogSeconds);
    // Draw and Refresh are steps Process sets by itself, so a page change that starts from them
    // does not count as the operator's activity and does not put off the logout.
    if (before.Step != kPanelStepDraw && before.Step != kPanelStepRefresh && time_out_ != 0)
      SecTimerArm(inactivity_deadline_, time_out_);
  }
}

void TNodRessVisual2::TakeMeasure(TZUIDisplaySender& d) {
  float measure = 0;
  if (!PanelTakeMeasure(measure, d)) return;
  // The panel's temperature goes to the child "Sonde", an imported real point made when missing.
  const std::string name = GetText(kTextPanelProbe);
  TNod* probe = nullptr;
  // The point is found by class and name, not by id, so after a rename the next measure creates a
  // new one.
  for (TNod* c = FirstChild(); c != nullptr && probe == nullptr; c = c->NextSibling())
    if (c->IsOfClass(ClassTNodRessIEReal) && c->GetName() == name) probe = c;
  if (probe == nullptr) {
    probe = TNod::Create(ClassTNodRessIEReal, name, this);
    if (probe == nullptr) return;
    probe->RunStage(kNodStageStart);
  }
  static_cast<TNodRessIEReal*>(probe)->ImportDouble(measure, 0);
}

// The file must begin with the application name for the panel's hardware. Only the file's bytes
// are raised to upper case, so the expected names have to be in upper case themselves; a file
// shorter than the name is refused before it is read.
bool PanelAppFileMatches(const TBuffer& file, uint32_t hardware) {
  const std::string_view want = hardware == kPanelSecondHardware ? kPanelAppName3 : kPanelAppName2;
  if (file.Size() < want.size()) return false;
  for (size_t i = 0; i < want.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(file.Data()[i])) != want[i]) return false;
  return true;
}

void TNodRessVisual2::StartFileUpload(TZUIDisplaySender& d) {
  // Cleared first so that each early return ends the request; only an upload that has really begun
  // sets it again below.
  file_request_ = false;
  // Only a flat name of the flash disk is read: a name from a page never reaches outside it.
  THard* hard = Hard();
  TBuffer content;
  if (!IsFlatFileName(file_upd_) || hard == nullptr || !hard->ReadFile(file_upd_, content) ||
      content.Size() == 0)
    return;
  // Checked before the first byte is sent, so a file meant for the other hardware does not reach
  // the panel.
  if (!PanelAppFileMatches(content, hardware_)) {
    file_status_ = kPanelFileWrongFormat;
    return;
  }
  PanelUploadFile(&content, d);
  if (PanelUploadStatus(d) == kPanelUploadFailed) {  // a header that names more bytes than the file holds
    file_status_ = kPanelFileFailed;
    return;
  }
  file_request_ = true;  // the next ticks watch the display's upload status
  file_running_ = true;
  file_status_ = kPanelFileRunning;
}

void TNodRessVisual2::Process() {
  TNodRess::Process();
  // Activity noted since the last call is taken into account before the deadline is tested, so an
  // operator who has just acted is not logged out.
  if (activity_) {
    if (time_out_ != 0) SecTimerArm(inactivity_deadline_, time_out_);
    activity_ = false;
  }
  if (time_out_ != 0 && SecTimerExpired(inactivity_deadline_)) {
    // No logout happens in the Answer and Setup steps or while at_home_ is set; the deadline is
    // armed again all the same, so the test comes back after another full period.
    if (nav_.Step != kPanelStepAnswer && nav_.Step != kPanelStepSetup && !at_home_) {
      Logout();
      // Logout comes before the move, so the home page is drawn without the old rights; the Draw
      // step marks the change as not made by the operator.
      GoHome(kPanelStepDraw);
    }
    SecTimerArm(inactivity_deadline_, time_out_);
  }
  if (SecTimerExpired(watchdog_deadline_)) {
    if (!alive_) {
      SetConnected(false);
      SetAlarmState(kPanelAlarmNone);
    }
    // Process has no display to send on, so it leaves a flag and the next Tick sends the request.
    status_request_ = true;
    SecTimerArm(watchdog_deadline_, kPanelWatchdogSeconds);
  }
  // A page in another step is already about to draw or is busy with an exchange, and changing its
  // step here would cut that short.
  if (nav_.Step != kPanelStepKeys) return;
  const bool journal = nav_.Page == kPanelPJrnl;
  if (!journal && nav_.Page != kPanelPEtats && nav_.Page != kPanelPTesselDisp) return;
  TNodVisual2_Page* source = Page(journal ? kPanelPJrnl : kPanelPEtats);
  if (source == nullptr || source->Refresh() == 0 || !SecTimerExpired(refresh_deadline_)) return;
  // While the alarm popup is shown the step stays at Keys, so the list is not drawn over it and
  // the popup's key is still awaited. The refresh is merely put off by one period.
  if (alarm_ != kPanelAlarmShown) nav_.Step = journal ? kPanelStepDraw : kPanelStepRefresh;
  SecTimerArm(refresh_deadline_, source->Refresh());
}

// Returns the level of the user logged in, or 0 when the code is refused.
uint8_t TNodRessVisual2::LoginByCode(std::string_view entered) {
  // A code that logs nobody in leaves the session as it was (the Tessel home's session stays open).
  const int32_t now = GetUptime();
  // During the back-off the code is not compared at all, and the attempt is not counted as a
  // further failure.
  if (!back_off_.MayTry(kPanelBackOffKey, now)) return 0;
  // Digits only: a sign, blanks or letters are no code.
  const bool digits = !entered.empty() && std::all_of(entered.begin(), entered.end(),
                                                      [](char c) { return c >= '0' && c <= '9'; });
  // Nine digits reach at most 999999999, which fits in 32 bits, whereas ten might not. Text that
  // is refused here becomes 0, which fails the range test below and so counts as a failed attempt;
  // leading zeros are dropped, so "0042" is tried as 42.
  const int32_t code = digits && entered.size() <= 9 ? StrToInt(entered) : 0;
  TNodFolderUser* users = GlobalUserFolder();
  // Starting at 1 keeps out profiles without a code, which hold 0, and those CheckCode has turned
  // negative because of a duplicate.
  if (code >= 1 && code <= kPanelCodeMax && users != nullptr) {
    for (TNod* c = users->FirstChild(); c != nullptr; c = c->NextSibling()) {
      auto* user = dynamic_cast<TNodUser*>(c);
      TNodVisual2* profile = PanelProfileOf(user);
      // The profile is looked up before the user is tested, which works because PanelProfileOf
      // accepts null. The first match wins, and this is why codes have to be unique.
      if (user == nullptr || !user->Value() || profile == nullptr || profile->Code() != code) continue;
      // Starts from an empty session, so that nothing of the previous operator's rights remains.
      session_ = TPanelSession();
      session_.Level = user->Kind();
      session_.JournalGroups = UserJournalGroups(user);
      session_.ViewGroups = user->GetViewGroups();
      session_.CommandGroups = user->GetCommandGroups();
      session_.User = user;
      back_off_.Succeeded(kPanelBackOffKey);
      return session_.Level;
    }
  }
  // Reached by malformed, out-of-range and unknown codes alike, so each of them lengthens the
  // count of failures.
  back_off_.Failed(kPanelBackOffKey, now);
  return 0;
}

// Opens a session without a user: all groups are filled in, which leaves the configured level to
// limit what can be done.
void TNodRessVisual2::OpenTesselHomeSession() {
  session_ = TPanelSession();
  session_.Level = static_cast<uint8_t>(tessel_level_);
  AttribSetFill(session_.JournalGroups);
  AttribSetFill(session_.ViewGroups);
  AttribSetFill(session_.CommandGroups);
}

void TNodRessVisual2::Logout() {
  session_ = TPanelSession();
}

// ======== the page base

void TNodVisual2_Page::HandleStage(uint8_t stage) {
  TNodVarBoolean::HandleStage(stage);
  if (stage == kNodStageCreate) DeclareProperty(kProfileRefresh, ClassTNodPropVirtualShort, kNodDeclared, 0);
}

std::string TNodVisual2_Page::GetChildName(int32_t id) const {
  return id == kProfileRefresh ? std::string("Refresh") : TNodVarBoolean::GetChildName(id);
}

// Refresh is the redraw period handed to the seconds timer; 0 means that the page is not redrawn
// by time.
bool TNodVisual2_Page::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kProfileRefresh) return TNodVarBoolean::GetChildValue(id, value);
  ValueFromShort(value, refresh_);
  return true;
}

bool TNodVisual2_Page::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kProfileRefresh) return TNodVarBoolean::SetChildValue(id, value);
  StoreChildShort(*this, id, value, refresh_);
  return true;
}

namespace {

void AlarmPopup(TZUIDisplaySender& d, TNodRessVisual2& terminal) {
  PanelNewPage(d);
  PanelSetLevel(kPanelLevelAll, d);
  // The delays are set to zero while the popup is up; DrawPage sends the configured ones again
  // when it closes.
  PanelSetDelays(0, 0, d);
  PanelMark(d);
  PanelSetColour(PanelColour(kPanelAlarmBackColour), d);
  PanelFillRect(9, 50, 300, 179, d);
  PanelSetColour(PanelColour(kPanelAlarmColour), d);
  PanelFrameRect(9, 50, 300, 179, d);
  PanelPicture(146, 29, 60, d);
  PanelSelectFont(2, d);
  PanelSetColour(PanelColour(kPanelAlarmColour), d);
  PanelMoveTo(159, 100, d);
  PanelTextCentred(GetText(kTextPanelAlarm), d);
  PanelSetColour(PanelColour(kPanelTextColour), d);
  PanelSelectFont(1, d);
  PanelMoveTo(19, 139, d);
  PanelTextCut(280, terminal.MessAlarm(), d);
  PanelSend(d);
  // The button goes out in a second packet, begun without PanelNewPage so that the popup just
  // drawn stays in place.
  PanelBeginPacket(0, d);
  PanelMark(d);
  PanelSetColour(PanelColour(kPanelTextColour), d);
  PanelAddButton(88, 186, 140, 32, "OK", 8, kPanelPictureChoice, kPanelPictureChoiceDown,
                 TPanelChoice{false, false}, d);
  PanelSend(d);
}

}  // namespace

// Derived pages call this before they look at nav.Step. A request that arrives during the Entry or
// Setup step is held as Requested and opens the popup on a later call, when the step has changed,
// so typing is not interrupted.
void TNodVisual2_Page::DrawPage(TZUIDisplaySender& d, TPanelNav& nav, TNodRessVisual2& terminal) {
  if (terminal.AlarmState() == kPanelAlarmRequested && nav.Step != kPanelStepEntry &&
      nav.Step != kPanelStepSetup) {
    terminal.SetAlarmState(kPanelAlarmShown);
    AlarmPopup(d, terminal);
    // Makes the derived page wait for keys instead of drawing over the popup.
    nav.Step = kPanelStepKeys;
  }
  uint8_t key = 0;
  // Whichever key arrives closes the popup. It is consumed here, so the page underneath does not
  // act on it.
  if (terminal.AlarmState() == kPanelAlarmShown && nav.Step == kPanelStepKeys && PanelTakeKey(key, d)) {
    terminal.SetAlarmState(kPanelAlarmNone);
    PanelNewPage(d);
    PanelSetDelays(terminal.TempoRetro(), terminal.TempoExtinc(), d);
    PanelSend(d);
    // The popup has wiped the page, so the step asks for a redraw, which the derived page can
    // carry out in the same call.
    nav.Step = kPanelStepRedraw;
  }
}

// ======== the panel profile

void TNodVisual2::HandleStage(uint8_t stage) {
  TNodVarBoolean::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareProperty(kProfileCode, ClassTNodPropVirtualLong, kNodDeclared, 0);
  for (int32_t id : {kProfileHomeScreen, kProfileFilterScreen, kProfileEquipID})
    DeclareProperty(id, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kProfileSetPath, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kProfileZonePath, ClassTNodPropVirtualString, kNodDeclared, 0);
}

std::string TNodVisual2::GetChildName(int32_t id) const {
  switch (id) {
    case kProfileCode:
      return "Code";
    case kProfileHomeScreen:
      return "HomeScreen";
    case kProfileFilterScreen:
      return "FilterScreen";
    case kProfileSetPath:
      return "SetPath";
    case kProfileZonePath:
      return "ZonePath";
    case kProfileEquipID:
      return "EquipID";
    default:
      return TNodVarBoolean::GetChildName(id);
  }
}

bool TNodVisual2::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kProfileCode:
      ValueFromLong(value, code_);
      return true;
    case kProfileHomeScreen:
      ValueFromSmall(value, home_screen_);
      return true;
    case kProfileFilterScreen:
      ValueFromSmall(value, filter_screen_);
      return true;
    case kProfileSetPath:
      ValueFromStr(value, set_path_);
      return true;
    case kProfileZonePath:
      ValueFromStr(value, zone_path_);
      return true;
    case kProfileEquipID:
      ValueFromSmall(value, equip_id_);
      return true;
    default:
      return TNodVarBoolean::GetChildValue(id, value);
  }
}

bool TNodVisual2::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kProfileCode:
      // Goes through CheckCode because the value kept may differ from the one written.
      CheckCode(ValueAsLong(value));
      return true;
    case kProfileHomeScreen:
      StoreChildSmallClamped(*this, id, value, home_screen_, 0, 4);
      return true;
    case kProfileFilterScreen:
      StoreChildSmallClamped(*this, id, value, filter_screen_, 0, 3);
      if (filter_screen_ == 0) set_path_.clear();  // "all" keeps no set
      return true;
    case kProfileSetPath:
      StoreChildString(*this, id, value, set_path_, kProfilePathMax);
      return true;
    case kProfileZonePath:
      StoreChildString(*this, id, value, zone_path_, kProfilePathMax);
      return true;
    case kProfileEquipID:
      StoreChildSmall(*this, id, value, equip_id_);
      return true;
    default:
      return TNodVarBoolean::SetChildValue(id, value);
  }
}

// Keeps positive codes unique among the users, since a login takes the first match. The value is
// clamped first, so a negative one becomes 0, meaning no code, and is not compared with the
// others.
void TNodVisual2::CheckCode(int32_t code) {
  code = std::clamp(code, 0, kPanelCodeMax);
  TNodFolderUser* users = GlobalUserFolder();
  TNod* owner = Parent();
  if (code != 0 && users != nullptr) {
    for (TNod* c = users->FirstChild(); c != nullptr; c = c->NextSibling()) {
      // The profile's own user is left out, otherwise writing the same code again would count as a
      // duplicate.
      TNodVisual2* other = c == owner ? nullptr : PanelProfileOf(c);
      if (other != nullptr && other->Code() == code) {
        // A duplicate is not stored; the old code is made negative instead. A profile holding 1234
        // that asks for a code already taken ends up at -1234, which no login matches. Asking
        // again keeps -1234, and a profile that had 0 stays at 0.
        code = -std::abs(code_);
        break;
      }
    }
  }
  // Reached with the final value, so a write that changes nothing is not announced.
  if (code == code_) return;
  code_ = code;
  ChildChanged(kProfileCode);
}
