// The browser interface's frameset: the GUI node (child 38 "GUI" of the process root) writes one frameset
// page whose five frames are its own page codes (title strip, logo strip, top menu, main frame and the
// right-hand choice frame). It owns the web menu folder and the skins folder and chooses the home page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/hook.h"
#include "nodes/variables.h"

// Child ids of the GUI node.
enum : int32_t { kGuiMenu = 1, kGuiSkins = 2, kGuiPPC = 3 };

// The class of the small-screen home page (child 3 "PPC"), installed by the program; without it, or without
// a session folder, the GUI node has no such child.
extern THook<const TNodClass*()> SmallScreenHomeClassHook;

// Page codes of the GUI node (matched on their high byte).
enum : int32_t {
  kGuiPageFrameset = 0,
  kGuiPageLogo = 256,
  kGuiPageTitle = 512,
  kGuiPageTopMenu = 768,
  kGuiPageChoice = 1024,
  kGuiPageWelcome = 1280,
  kGuiPageResource = 1536,
};

class TNodGUIMenuFolder;

class TNodGUI : public TNodVarString {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void WritePage() override;

  TNodGUIMenuFolder* MenuFolder() const { return menu_; }
  TNod* SkinsFolder() const { return ChildById(kGuiSkins); }

 private:
  void WriteFrameset();
  void WriteFrame(std::string_view name, int32_t code);
  void WriteShortHead();
  void WriteTitleStrip();
  void WritePageFrame(int32_t code);

  TNodGUIMenuFolder* menu_ = nullptr;
};

// The system's GUI node (the first one created); nil without one.
extern TNodGUI* SystemGuiNode;

// The URL path of the home page: empty without a GUI node; the GUI value when it holds a "/"; else the
// frameset (a value "SYN" names the first synoptic page, of which there is none yet).
std::string GuiHomePath();
// The logo strip's banner (the login page writes it too).
void WriteLogoBanner();
// The script reference of frame data in the frameset: kind 1 choice frame, 2 main frame, 3 top menu.
std::string FrameDataRef(int kind, int index);
std::string BuildCloseSubWindowScript();
std::string BuildSlideAddGroupScript(std::string_view frame, std::string_view group, std::string_view title,
                                     std::string_view picture, bool open);
std::string BuildSlideOpenScript(std::string_view frame, std::string_view group, std::string_view item);

ORVO_NOD_CLASS(TNodGUI);
