// The push button of a synoptic page (536) and the agenda button (571) preset to open the agenda web
// application.
//
// Purpose: a captioned button (or frameless box, NoCadre) with an optional icon and roll-over icon that
// performs one of eight actions (Action, kActButton...): open URL in Frame, submit or reset the page form,
// reload the page, go back or forward, go up to the enclosing synoptic page, or print.
//
// Contract: action 0 works in two steps: the click asks the synoptic page for the button's item (page
// code 7), and GetParam(3) answers the script that opens URL in Frame, which the live page runs. Every
// text written into an attribute's script is a quoted script argument and HTML-escaped; a frame name
// other than an identifier path goes through WFrameSearch. The agenda button recomputes URL from
// RessSelect and the serial number of the node SelectValue names at every page write.
//
// Example:
//   auto* agenda = TNod::Create(ClassTNodWebActBtnAgenda, "ACT_2", page);
//   agenda->SetChildValue(kActAgendaSelect, Str("1"));
//   agenda->SetChildValue(kActAgendaValue, Str(":orvo.RESS.R00042"));   // serial 42
//   // written: URL "/orvo/RIA/Agenda?resourceFilter=42&resourceId=42", opened in a new 800 x 600 window
#pragma once

#include <cstdint>
#include <string>

#include "synoptics/text_actors.h"

enum : int32_t {
  kActButtonAction = 15,
  kActButtonNoCadre = 16,
  kActButtonIcon = 17,
  kActButtonUrl = 18,
  kActButtonFrame = 19,
  kActButtonWinHeight = 20,
  kActButtonWinWidth = 21,
  kActButtonWinToolBar = 22,
  kActButtonRollOver = 23,
  kActAgendaSelect = 25,
  kActAgendaValue = 26,
};

// Button actions.
enum : uint8_t {
  kActButtonOpen = 0,
  kActButtonSubmit = 1,
  kActButtonReset = 2,
  kActButtonReload = 3,
  kActButtonBack = 4,
  kActButtonForward = 5,
  kActButtonUp = 6,
  kActButtonPrint = 7,
};

// Option bits of the button's property window.
enum : uint16_t {
  kActNoActionRow = 0x0100,
  kActNoUrlRow = 0x0200,
  kActNoToolBarRow = 0x0400,
};

class TNodWebActBouton : public TNodWebActTxtStat_ {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void PreparePage() override;
  void WriteContent(uint8_t mode, const TTextStyle& style) override;
  // Role 3 while Enabled: the script that opens URL in Frame; empty otherwise.
  void GetParam(int32_t role, std::string& text) override;
  // The onClick script of the action (not yet HTML-escaped).
  std::string ActionScript();
  uint8_t Action = kActButtonOpen;
  bool NoCadre = false;
  std::string Icon = "/ZIL0308";
  std::string RollOver;
  std::string Url;
  std::string Frame = "_parent";
  std::string WinHeight = "300";
  std::string WinWidth = "300";
  bool WinToolBar = false;
};

class TNodWebActBtnAgenda : public TNodWebActBouton {
 public:
  TNodWebActBtnAgenda() {
    Options = static_cast<uint16_t>(kActNoStates) + kActNoActionRow + kActNoUrlRow + kActNoToolBarRow;
  }
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void PreparePage() override;
  void WriteContent(uint8_t mode, const TTextStyle& style) override;
  // The agenda address of the selection: by the serial number of the node SelectValue names.
  std::string AgendaUrl() const;
  std::string RessSelect;
  std::string SelectValue;
};

ORVO_NOD_CLASS(TNodWebActBouton);
ORVO_NOD_CLASS(TNodWebActBtnAgenda);
