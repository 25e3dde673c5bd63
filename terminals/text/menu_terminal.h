// The menu terminal `TNodVisualStd` (class 154): the screen a text display terminal of the extension bus
// shows. A home menu of up to four entries (journal, zones, state lists, traces), soft-key labels drawn with
// eight custom glyphs on the bottom line, two optional access codes, the buzzer of its terminal module and
// a return home after an idle delay. menu_terminal.cpp holds the settings, the session, the common
// mechanics, the home page (0) and the code entry page (8); menu_pages.cpp the content pages.
//
// Access codes: digits only, at most 15, shown as "*"; what a terminal types stays in its own session (a
// code typed on one terminal never unlocks another), and a wrong code counts for the terminal's login
// back-off: while it waits, a code is refused without being compared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/visual/frames.h"
#include "net/visual/screen.h"
#include "tree/console/monitor.h"

class TNod;
class THTMLBuffer;
class TNodFnctTrace;
class TNodRess;
class TNodSet;
class TNodAttribZone;

// Child ids of the menu terminal's settings.
enum : int32_t {
  kVisualDelay = 3,
  kVisualGroup = 4,
  kVisualJrnlEnabled = 5,
  kVisualZoneEnabled = 6,
  kVisualEtatEnabled = 7,
  kVisualTraceEnabled = 8,
  kVisualJrnlCodeProtect = 9,
  kVisualZoneCodeProtect = 10,
  kVisualEtatCodeProtect = 11,
  kVisualTraceCodeProtect = 12,
  kVisualCodeCons = 13,
  kVisualCodeComm = 14,
};
constexpr uint32_t kClassIdVisualStd = 154;

// Pages of a terminal session.
enum : uint8_t {
  kVisualPageHome = 0,
  kVisualPageJournalChoice = 1,
  kVisualPageJournalEvent = 2,
  kVisualPageJournalPeriod = 3,
  kVisualPageZones = 4,
  kVisualPageSets = 5,
  kVisualPageResources = 6,
  kVisualPageValue = 7,
  kVisualPageCode = 8,
  kVisualPageTraces = 9,
  kVisualPageSamples = 10,
};
// Access levels.
enum : uint8_t { kVisualLevelNone = 0, kVisualLevelConsult = 2, kVisualLevelCommand = 4 };
inline constexpr size_t kVisualCodeMax = 15;
// The settings tab of the terminal module and its "Actualiser" action.
inline constexpr int32_t kVisualSettingsTab = 39;
inline constexpr int kVisualActionRefresh = 25;
inline constexpr int kVisualPeriodCount = 18;

// The record of one terminal on the menu terminal.
struct TVisualStdSession : TScreenSession {
  uint8_t Page = kVisualPageHome;
  uint8_t ReturnPage = kVisualPageHome;
  uint8_t JournalChoice = 0;
  int View = 0;
  int32_t CurrentEvent = 0;
  TNodAttribZone* CurrentZone = nullptr;
  std::string Menu;
  int Period = 0;
  int32_t RefreshDeadline = 0;
  int32_t IdleDeadline = 0;
  uint16_t BuzzerTimer = 0xFFFF;
  std::string DigitEntry = "0";
  TNodSet* CurrentSet = nullptr;
  TNodRess* CurrentResource = nullptr;
  // The code typed on this terminal (empty: nobody logged in).
  std::string EnteredCode;
};

class TNodVisualStd : public TNodScreen {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WritePage() override;

  bool OpenSession(TSocketVisual& link, std::unique_ptr<TScreenSession>& session) override;
  void Render(TSocketVisual& link, TScreenSession& session, std::string& out, bool partial) override;
  void HandleKey(TSocketVisual& link, TScreenSession& session, bool shifted, uint8_t digit) override;
  void Tick(TSocketVisual& link, TScreenSession& session) override;

  // The settings table of the terminal module's tabs (users of level 3 and above).
  void WriteSettingsTable(THTMLBuffer& page);

  // The level the session's code gives: 4 command, 2 consultation, 0 nothing.
  uint8_t AccessLevel(const TVisualStdSession& s) const;
  // The home menu of the enabled entries: "1=Journal|2=Zones|3=Etats".
  std::string BuildMenu() const;
  int32_t Delay() const { return delay_; }
  TNodFnctTrace* CurrentTrace() const;
  uint8_t EditMode() const { return edit_mode_; }
  const std::string& EditValue() const { return edit_value_; }

  // ---- the content pages (menu_pages.cpp)
  static std::string JournalChoiceText(int choice, int period);
  static std::string PeriodName(int period);
  static int32_t PeriodStart(int32_t t, int period);
  void SelectTrace(bool forward);
  bool FindJournalEvent(TVisualStdSession& s, bool newer);
  void StepSet(TVisualStdSession& s, bool next);

 private:
  struct TFlags {
    bool JrnlEnabled = true;
    bool ZoneEnabled = true;
    bool EtatEnabled = true;
    bool TraceEnabled = false;
    bool JrnlProtect = false;
    bool ZoneProtect = false;
    bool EtatProtect = false;
    bool TraceProtect = false;
  };
  bool* FlagOf(int32_t id);

  // ---- common mechanics and pages 0 and 8 (menu_terminal.cpp)
  static std::string Line(int row, std::string_view text);
  static std::string RawLine(int row, std::string_view text);
  static std::string GlyphSet(bool set_b);
  static std::string Glyphs(std::initializer_list<int> slots);
  void RenderHome(TVisualStdSession& s, std::string& out) const;
  void RenderCode(TVisualStdSession& s, std::string& out) const;
  void KeyHome(TSocketVisual& link, TVisualStdSession& s, uint8_t digit);
  void KeyCode(TSocketVisual& link, TVisualStdSession& s, uint8_t digit);
  void OpenItem(TSocketVisual& link, TVisualStdSession& s);
  void Guard(TVisualStdSession& s, uint8_t page, bool protect);
  bool CodeMatches(const std::string& code) const;
  void StopBeep(TSocketVisual& link);
  void Refuse(TSocketVisual& link);

  // ---- content pages (menu_pages.cpp)
  void RenderJournalChoice(TVisualStdSession& s, std::string& out) const;
  void RenderJournalEvent(TVisualStdSession& s, std::string& out) const;
  void RenderJournalPeriod(TVisualStdSession& s, std::string& out) const;
  void RenderZones(TVisualStdSession& s, std::string& out) const;
  void RenderSets(TVisualStdSession& s, std::string& out) const;
  void RenderResources(TSocketVisual& link, TVisualStdSession& s, std::string& out) const;
  void RenderValue(TVisualStdSession& s, std::string& out);
  void RenderTraces(std::string& out) const;
  void RenderSamples(std::string& out) const;
  void KeyJournalChoice(TSocketVisual& link, TVisualStdSession& s, uint8_t digit);
  void KeyJournalEvent(TSocketVisual& link, TVisualStdSession& s, uint8_t digit);
  void KeyJournalPeriod(TSocketVisual& link, TVisualStdSession& s, uint8_t digit);
  void KeyZones(TSocketVisual& link, TVisualStdSession& s, uint8_t digit);
  void KeySets(TSocketVisual& link, TVisualStdSession& s, uint8_t digit);
  void KeyResources(TSocketVisual& link, TVisualStdSession& s, uint8_t digit);
  void KeyValue(TSocketVisual& link, TVisualStdSession& s, uint8_t digit);
  void KeyAnalogValue(TSocketVisual& link, TVisualStdSession& s, uint8_t digit, bool basic);
  void KeyChoiceValue(TSocketVisual& link, TVisualStdSession& s, uint8_t digit);
  void KeyTraces(TSocketVisual& link, TVisualStdSession& s, uint8_t digit);
  void KeySamples(TSocketVisual& link, TVisualStdSession& s, uint8_t digit);
  void LeaveValue(TSocketVisual& link, TVisualStdSession& s);
  void ReadFirstSample();
  void StepSample(bool newer);
  std::vector<TNodSet*> Sets() const;
  std::vector<TNodRess*> ResourcesOf(const TNodSet* set) const;
  TNodAttribZone* FirstZone() const;
  static std::vector<TNodAttribZone*> Zones();
  // The label of the current resource's choice item number n (1-based), without "#".
  static std::string ChoiceLabel(const std::string& list, int n, std::string* value);
  static int CurrentChoiceIndex(const std::string& list);

  int32_t delay_ = 60;
  TFlags flags_;
  std::string code_cons_;
  std::string code_comm_;
  std::string edit_value_;
  uint8_t edit_mode_ = 1;
  TNod* current_trace_ = nullptr;
  int32_t last_sample_time_ = 0;
  bool last_digital_ = false;
  double last_analog_ = 0;
  double last_percentage_ = 0;
  bool sample_read_ = false;
  TLoginBackoff backoff_;
};

// Whether a terminal can type the code: digits only, at most 15 (empty: no code).
bool IsTypableCode(std::string_view code);
// The terminal module above the screen, or nullptr (a screen not under a terminal module).
TNod* VisualModuleOf(const TNod& screen);

ORVO_NOD_CLASS(TNodVisualStd);
