// The graphic panel terminal: the resource that stands for one remote graphic panel (class 155), the pages
// it drives, and the panel profile of a user.
//
// Contract: the resource hears the ZGP session of its `Connexion` through the connection's owner callback.
// At attach it asks the panel's status and sends its delays; on every tick of the link it serves an
// application upload, the status request, changed delays, the panel's measure and status, then calls the
// current page's DrawPage while the panel is connected. Its resource cycle runs the inactivity time-out
// (logs the operator out), the 15 s watchdog (asks the status again; marks a panel that never answered as
// disconnected) and the refresh of list pages. Pages move the operator by rewriting the navigation record.
// A panel code is a number 1..999999 typed on the login page; five wrong codes in a row make the page wait
// before it checks the next one (the web login's back-off).
//
//   TNodRessVisual2* panel = ...;               // child of the process tree, `Connexion` to a ZGP link
//   panel->Tick(display);                       // what the link's tick event does
//   panel->Nav();                               // {51, 4, 0, 0}: the home screen waits for a touch
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/buffer.h"
#include "kit/panel/display.h"
#include "kit/panel/drawing.h"
#include "net/core/connection.h"
#include "resources/resource.h"
#include "services/users/user.h"
#include "tree/attributes/attributes.h"
#include "web/sessions/sessions.h"

class TNodUser;
class TNodVisual2_Page;

// Child ids of the terminal resource.
enum : int32_t {
  kPanelConnexion = 35,
  kPanelConnected = 36,
  kPanelMessAlarm = 37,
  kPanelSetAlarm = 38,
  kPanelStateAlarm = 39,
  kPanelTimeOut = 40,
  kPanelTempoRetro = 41,
  kPanelTempoExtinc = 42,
  kPanelFileUpd = 43,
  kPanelTesselMode = 44,
  kPanelTesselPath = 45,
  kPanelTesselAcces = 46,
  kPanelTesselMenu = 47,
  kPanelTesselDvlList = 48,
  kPanelMessHome = 49,
  kPanelTessel = 50,
  kPanelPHome = 51,
  kPanelPLogin = 52,
  kPanelPMenu = 53,
  kPanelPSelect = 54,
  kPanelPJrnl = 55,
  kPanelPEnCours = 56,
  kPanelPEtats = 57,
  kPanelPEtatRess = 58,
  kPanelPTesselList = 59,
  kPanelPTesselDisp = 60,
  kPanelTesselLevel = 61,
};

// Steps of the pages.
enum : int16_t {
  kPanelStepFirst = 0,
  kPanelStepDraw = 1,
  kPanelStepRedraw = 2,
  kPanelStepKeys = 4,
  kPanelStepEntry = 5,
  kPanelStepRefresh = 6,
  kPanelStepReturn = 7,
  kPanelStepAnswer = 8,
  kPanelStepIdent = 9,
  kPanelStepUpload = 10,
  kPanelStepRestart = 11,
  kPanelStepRequest = 12,
  kPanelStepSetup = 13,
};

// Alarm pop-up states.
enum : uint8_t { kPanelAlarmNone = 0, kPanelAlarmRequested = 1, kPanelAlarmShown = 2 };
// Upload status of an application file sent from `FileUpd`.
enum : uint8_t {
  kPanelFileNone = 0,
  kPanelFileRunning = 1,
  kPanelFileDone = 2,
  kPanelFileFailed = 3,
  kPanelFileWrongFormat = 4,
};

// The resource page's tab "Paramètres" and the posted code of the upload button.
inline constexpr int32_t kPanelServiceParameters = 13;
// The tab "Tessel" (level 3, while the Tessel list page is enabled) and its actions on one screen (ITEM).
inline constexpr int32_t kPanelServiceTessel = 14;
enum : int32_t {
  kTesselPageDuplicate = 1045,
  kTesselPageDelete = 1046,
  kTesselPageUp = 1047,
  kTesselPageDown = 1048,
};
inline constexpr int kPanelActionUpload = 25;

inline constexpr int32_t kPanelWatchdogSeconds = 15;
inline constexpr int32_t kPanelRefreshSeconds = 15;
inline constexpr int16_t kPanelDelayMax = 600;
inline constexpr int32_t kPanelCodeMax = 999999;
inline constexpr uint8_t kPanelLevelAll = 100;
// The level of the session the Tessel home opens without a login: 1 (sees, commands nothing) by default.
inline constexpr int16_t kPanelTesselLevelDefault = 1;
inline constexpr int16_t kPanelTesselLevelMax = 4;
inline constexpr uint32_t kPanelBackColour = 0x346EC2;
inline constexpr uint32_t kPanelAppMinVersion2 = 8511;
inline constexpr uint32_t kPanelAppMinVersion3 = 4367;
inline constexpr std::string_view kPanelAppName2 = "VISUAL2.Q9APP";
inline constexpr std::string_view kPanelAppName3 = "VISUAL3.Q9APP";
// The served path of the embedded application file of a hardware generation.
inline constexpr std::string_view kPanelAppPath2 = "/panel/VISUAL2.Q9APP";
inline constexpr std::string_view kPanelAppPath3 = "/panel/VISUAL3.Q9APP";

// Whether an application file is the one of the hardware generation (its first 13 bytes name it, any case).
bool PanelAppFileMatches(const TBuffer& file, uint32_t hardware);

// The operator logged in on the panel; level 0: nobody.
struct TPanelSession {
  uint8_t Level = 0;
  TAttribSet JournalGroups;
  TAttribSet ViewGroups;
  TAttribSet CommandGroups;
  TNodUser* User = nullptr;
};

class TNodRessVisual2 : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void ServiceChanged() override;
  std::string GetStateText() override;
  void Process() override;
  void GetKindRecord(TKindRecord& record) override;
  // The pages: on the identity tab the panel's ZID and version and the application upload; the status;
  // the tab "Paramètres" (level 3).
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  bool HandlePageAction(THTMLBuffer& page, int32_t service) override;

  // The connection's owner callback: ZGP sessions with a display only.
  void OnPanelEvent(TNodConnexion* cnx, TNetSocket* session, TSocketExchange& exchange, uint8_t event);
  // The session events on the display (what OnPanelEvent does for a ZGP session).
  void Closed();
  void Attached(TZUIDisplaySender& d);
  void Tick(TZUIDisplaySender& d);

  TPanelNav& Nav() { return nav_; }
  TPanelSession& Session() { return session_; }
  TNod* PanelLoggedUser() const override;
  bool Connected() const { return connected_; }
  uint8_t AlarmState() const { return alarm_; }
  void SetAlarmState(uint8_t state);
  bool AtHome() const { return at_home_; }
  void SetAtHome(bool on) { at_home_ = on; }
  void MarkActivity() { activity_ = true; }
  int16_t TempoRetro() const { return tempo_retro_; }
  int16_t TempoExtinc() const { return tempo_extinc_; }
  const std::string& MessAlarm();
  const std::string& MessHome() const { return mess_home_; }
  bool TesselMode() const { return tessel_mode_; }
  bool TesselAcces() const { return tessel_acces_; }
  const std::string& TesselPath() const { return tessel_path_; }
  int16_t TesselLevel() const { return tessel_level_; }
  // Opens the operator session of the Tessel home: nobody logged in, the level of `TesselLevel` and every
  // group in the three group sets.
  void OpenTesselHomeSession();
  bool EnCours() const { return en_cours_; }
  // Whether the page child is there and its value is true (the menu entry is enabled).
  bool PageEnabled(int32_t id);
  TNodVisual2_Page* Page(int32_t id) const;
  // The identification the home page stored.
  void StoreIdent(const TPanelIdent& ident);
  const std::string& VersionText() const { return version_text_; }
  uint32_t PanelId() const { return panel_id_; }
  uint32_t Hardware() const { return hardware_; }
  uint8_t FileStatus() const { return file_status_; }
  void RequestFileUpload(bool on);

  // Logs in the first enabled user whose panel profile has the code; answers the session's level (0: none).
  // A code outside 1..999999 logs nobody in; while the back-off holds, no code is checked. A code that logs
  // nobody in leaves the session unchanged.
  uint8_t LoginByCode(std::string_view entered);
  void Logout();

 private:
  void SetConnected(bool on);
  void GoHome(int16_t step);
  void StartFileUpload(TZUIDisplaySender& d);
  void WriteIdentityRows(THTMLBuffer& page, bool editable);
  void WriteParameters(THTMLBuffer& page, bool editable);
  void TakeMeasure(TZUIDisplaySender& d);
  // The Tessel tab (terminals/panel/tessel_web.cpp): its rows and list, the creation of a screen from the
  // posted class (true: the field was the tab's), the actions on one screen (true: answered).
  void WriteTesselTab(THTMLBuffer& page, bool editable);
  bool ApplyTesselField(const THTMLBuffer& page, std::string_view name, std::string_view value);
  bool HandleTesselAction(THTMLBuffer& page);

  TPanelNav nav_{kPanelPHome, kPanelStepFirst, 0, 0};
  TPanelSession session_;
  TLoginBackOff back_off_;
  bool connected_ = false;
  uint8_t alarm_ = kPanelAlarmNone;
  bool state_alarm_ = false;
  int16_t time_out_ = 60;
  int16_t tempo_retro_ = 10;
  int16_t tempo_extinc_ = 180;
  std::string file_upd_;
  bool tessel_mode_ = false;
  std::string tessel_path_;
  bool tessel_acces_ = true;
  int16_t tessel_level_ = kPanelTesselLevelDefault;
  bool tessel_menu_ = false;
  bool tessel_dvl_list_ = true;
  std::string mess_home_;
  bool en_cours_ = true;
  std::string mess_alarm_;
  std::string version_text_;
  uint32_t panel_id_ = 0;
  uint32_t hardware_ = 0;
  bool alive_ = false;
  bool attach_pending_ = false;
  bool at_home_ = false;
  bool status_request_ = false;
  bool delays_changed_ = false;
  bool activity_ = false;
  bool file_request_ = false;
  bool file_running_ = false;
  uint8_t file_status_ = kPanelFileNone;
  uint32_t add_class_ = 0;  // the class posted for a new screen
  int32_t inactivity_deadline_ = 0;
  int32_t watchdog_deadline_ = 0;
  int32_t refresh_deadline_ = 0;
};

// What a list page shows: all, one set, one zone, one class or one equipment (the selection page writes
// it into the page it leads to; 255: no class, no equipment).
inline constexpr uint8_t kPanelFilterNone = 255;
struct TPanelFilter {
  std::string SetPath;
  std::string ZonePath;
  uint8_t Class = kPanelFilterNone;
  uint8_t Equip = kPanelFilterNone;
};
// Kinds of a list of the selection page, also the filter kind a list page is given.
enum : int16_t {
  kPanelListNone = 0,
  kPanelListSets = 14,
  kPanelListZones = 15,
  kPanelListClasses = 16,
  kPanelListEquipment = 17,
};
inline constexpr size_t kPanelListLines = 8;
// One line of a page's list: the path of the line's node and, for attributes, its number.
struct TPanelListLine {
  std::string Text;
  int32_t Value = 0;
};

// A node a list of the selection page offers: its path, its attribute number (sets and zones: 0), its label
// (zones indented by their level).
struct TPanelChoiceNode {
  std::string Path;
  int32_t Number = 0;
  std::string Label;
};
// The sets, zones (pre-order), classes or equipment of the tree, by list kind.
std::vector<TPanelChoiceNode> PanelChoiceNodes(int16_t kind);

// The base of the panel's pages: property 1 `Refresh` (seconds), the list position and eight list lines.
// DrawPage of the base shows the alarm pop-up over the page and clears it on a key.
// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodVisual2_Page : public TNodVarBoolean {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  virtual void DrawPage(TZUIDisplaySender& d, TPanelNav& nav, TNodRessVisual2& terminal);
  int16_t Refresh() const { return refresh_; }
  TPanelFilter& Filter() { return filter_; }
  // First line shown: (position - 1) x 8 + 1.
  uint8_t ListPosition() const { return list_position_; }
  void SetListPosition(uint8_t position) { list_position_ = position; }
  std::array<TPanelListLine, kPanelListLines>& Lines() { return lines_; }

 private:
  int16_t refresh_ = 0;
  TPanelFilter filter_;
  uint8_t list_position_ = 1;
  std::array<TPanelListLine, kPanelListLines> lines_;
};

// NOLINTBEGIN(readability-identifier-naming): the classes keep their stored names.
class TNodVisual2_PHome : public TNodVisual2_Page {
 public:
  const TNodClass& Class() const override;
  void DrawPage(TZUIDisplaySender& d, TPanelNav& nav, TNodRessVisual2& terminal) override;

 private:
  int32_t restart_deadline_ = 0;
  uint32_t request_ = 0;  // the panel's request being relayed
  // Set when the panel already held the current package: the Tessel home then waits one second.
  bool start_flag_ = false;
};

class TNodVisual2_PLogin : public TNodVisual2_Page {
 public:
  const TNodClass& Class() const override;
  void DrawPage(TZUIDisplaySender& d, TPanelNav& nav, TNodRessVisual2& terminal) override;
};

class TNodVisual2_PMainMenu : public TNodVisual2_Page {
 public:
  const TNodClass& Class() const override;
  void DrawPage(TZUIDisplaySender& d, TPanelNav& nav, TNodRessVisual2& terminal) override;

 private:
  uint32_t request_ = 0;  // the panel's request being relayed
};

// The choice of all objects, one set, one zone, one class or one equipment for the page named by the
// navigation record's third field; the choice becomes that page's filter.
class TNodVisual2_PSelection : public TNodVisual2_Page {
 public:
  const TNodClass& Class() const override;
  void DrawPage(TZUIDisplaySender& d, TPanelNav& nav, TNodRessVisual2& terminal) override;
  int16_t ListKind() const { return list_kind_; }
  void ResetListKind() { list_kind_ = kPanelListNone; }
  bool ChoiceShown() const { return choice_shown_; }

 private:
  void DrawChoice(TZUIDisplaySender& d, TPanelNav& nav);
  void DrawList(TZUIDisplaySender& d, TPanelNav& nav);
  void TakeKey(uint8_t key, TPanelNav& nav, TNodRessVisual2& terminal);
  bool choice_shown_ = false;
  int16_t list_kind_ = kPanelListNone;
};
// NOLINTEND(readability-identifier-naming)

// Child ids of a panel profile.
enum : int32_t {
  kProfileCode = 1,
  kProfileHomeScreen = 2,
  kProfileFilterScreen = 3,
  kProfileSetPath = 4,
  kProfileZonePath = 5,
  kProfileEquipID = 6,
};

// The panel profile of one user: the child 38 "VISUAL2" of the user while its `Visual2Ena` is set.
class TNodVisual2 : public TNodVarBoolean, public TUserPageBlock {
 public:
  // The rows of the user's preferences tab: the code (typed, never shown), the home screen and its filter.
  void WriteUserBlock(THTMLBuffer& page, bool editable) override;
  // The filter of the home screen: "Tous" and the kinds the installation has, then the set, zone or
  // equipment chosen.
  void WriteFilterRows(THTMLBuffer& page);
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  // Stores the code clamped to 0..999999, unless another user's profile holds it: then the stored code is
  // the negative of the previous one (shown to the user's page as refused).
  void CheckCode(int32_t code);
  int32_t Code() const { return code_; }
  int8_t HomeScreen() const { return home_screen_; }
  int8_t FilterScreen() const { return filter_screen_; }
  const std::string& SetPath() const { return set_path_; }
  const std::string& ZonePath() const { return zone_path_; }
  int8_t EquipID() const { return equip_id_; }

 private:
  int32_t code_ = 0;
  int8_t home_screen_ = 0;
  int8_t filter_screen_ = 0;
  std::string set_path_;
  std::string zone_path_;
  int8_t equip_id_ = 0;
};

ORVO_NOD_CLASS(TNodRessVisual2);
ORVO_NOD_CLASS(TNodVisual2_Page);
ORVO_NOD_CLASS(TNodVisual2_PHome);
ORVO_NOD_CLASS(TNodVisual2_PLogin);
ORVO_NOD_CLASS(TNodVisual2_PMainMenu);
ORVO_NOD_CLASS(TNodVisual2_PSelection);
ORVO_NOD_CLASS(TNodVisual2);

// The panel profile of the user, nullptr when it has none.
TNodVisual2* PanelProfileOf(TNod* user);
