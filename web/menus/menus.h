// The top menu of the web frameset: the menu folder (child 1 "Menu" of the GUI node) holds up to five
// groups, each up to 20 entries that nodes registered (kit/menu_entries.h). The folder's page is the
// top-menu frame: the group tabs the user's level reaches and the current group's entries. An entry's page
// fills the right-hand "WChoice" frame with the user, a log-off link and the target's own menu, and sends
// the main frame to the target's page.
#pragma once

#include <cstdint>
#include <string>

#include "kit/menu_entries.h"
#include "nodes/properties.h"
#include "nodes/variables.h"

class TNodGUIMenu;
class TNodGUISubMenu;

// Page codes of the menu folder: the hidden keep-alive frame.
enum : int32_t { kMenuPageKeepAlive = 1 };
constexpr int kMenuGroups = 5;
constexpr int kMenuEntriesPerGroup = 20;

// A menu item: a group or an entry. Its Boolean value switches it on; its read level is the user kind it
// needs. Items exist only while the tree runs (they are never saved).
class TNodGUIMenuAbstract : public TNodPropBoolean {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  TNodInfo GetInfo() const override;
  std::string GetChildName(int32_t id) const override;
  int8_t GetReadLevel() const override { return static_cast<int8_t>(Level); }
  // Whether the request's user sees the item: switched on, level reached, expert flag, enable node on.
  bool VisibleToUser() const;
  // Forgets the target when it goes away.
  void TargetEvent(TNod* node, int kind);
  void SetTarget(TNod* target);
  TNod* Target() const { return target_; }
  std::string CaptionText() const;

  uint16_t Code = 0;
  uint8_t Group = 0;
  uint8_t Level = 0;
  int32_t Caption = 0;
  int32_t Key = 0;
  bool ExpertOnly = false;
  TNod* EnableNode = nullptr;
  uint8_t Order = 0;

 private:
  TNod* target_ = nullptr;
};

class TNodGUIMenu : public TNodGUIMenuAbstract {
 public:
  const TNodClass& Class() const override;
  TNodGUISubMenu* Entries[kMenuEntriesPerGroup + 1] = {};
};

class TNodGUISubMenu : public TNodGUIMenuAbstract {
 public:
  const TNodClass& Class() const override;
  void WritePage() override;
  // The entry's page URL (page code 0) with the parameter "ITEM=" and the item's URL path.
  std::string UrlFor(const TNod* item) const;

 private:
  void WriteChoiceFrame(const std::string& target_menu);
};

// The menu folder: its value is the code of the entry opened when the menu first loads (0 none).
class TNodGUIMenuFolder : public TNodVarLong {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  void WritePage() override;

  int32_t AddEntry(const TMenuEntryRequest& request);
  TNodGUIMenuAbstract* FindEntry(int32_t code) const;
  bool RemoveEntry(int32_t code);
  // The first entry, in tree order, with that target and key.
  TNodGUISubMenu* FindSubMenu(const TNod* target, int32_t key) const;
  TNodGUISubMenu* FindEntryOf(const TNod* target) const;
  // The select of the start page (the folder's value): "Welcome page" or one of the entries.
  void WriteHomeSelect(THTMLBuffer& page);

  TNodGUIMenu* Groups[kMenuGroups + 1] = {};

 private:
  void WriteKeepAlivePage();
  void WriteMenuScripts();
  void WriteGroupTabs(int current_group);
  void WriteEntries(const TNodGUIMenu* group);
};

// The system's menu folder; nil without one.
extern TNodGUIMenuFolder* SystemMenuFolder;

// The URL of the entry of the target with key 0, with "ITEM=" + the item's URL path; empty without one.
std::string SubMenuUrlFor(const TNod* target, const TNod* item);
// Load scripts pointing the right-hand frame at the target's menu, or reloading it.
void RefreshChoiceFrameFor(const TNod* target, const TNod* item);
void ReloadChoiceFrame();

ORVO_NOD_CLASS(TNodGUIMenuAbstract);
ORVO_NOD_CLASS(TNodGUIMenu);
ORVO_NOD_CLASS(TNodGUISubMenu);
ORVO_NOD_CLASS(TNodGUIMenuFolder);
