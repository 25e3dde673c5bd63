// The menu actor of a synoptic page (539) and its items (540): a drop-down or bar menu drawn in the browser
// by the menu script (assets/scripts/synoptic_menu.js, started by apy_init()).
//
// Purpose: the actor writes the script's parameter variables (colours and font of its style), the item
// array built from the TNodWebActMenuItem nodes below its items folder (child 19 "Item"), a hidden field
// that tells the script which items show in the dominant style, and the function WChangeVar<NNNN> through
// which a variable item posts the new value of its Boolean. Item kinds: 0 separator, 1 hyperlink (its
// link asks the synoptic page for the item, role = index + 4, whose answer navigates), 2 variable.
//
// Contract: an item is written only while it and every Boolean ancestor up to the root are true. Every
// text written into the item array is a script string ("</script>" cannot end the script); a variable
// item posts a field named by its variable's path, which the page kit's posted-field reader stores only
// when the request may write and the user has the variable's write level. GetParam of a role below 4
// answers nothing.
//
// Example:
//   auto* menu = TNod::Create(ClassTNodWebActMenu, "ACT_1", page);
//   auto* item = TNod::Create(ClassTNodWebActMenuItem, "Home", menu->ItemsFolder());
//   SetAsText(*item->ChildById(kMenuItemLink), "/orvo/SYN/SYN_2");
//   // menuItems: ["|Home","/orvo/SYN/SYN_1-7?ITEM=C_00040001&","","","","_self"],
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nodes/named.h"
#include "synoptics/web_actor.h"

enum : int32_t {
  kActMenuStyleActif = 14,
  kActMenuHorizontal = 15,
  kActMenuFloatable = 16,
  kActMenuPopUp = 17,
  kActMenuFrame = 18,
  kActMenuItems = 19,
  kMenuItemKind = 1,
  kMenuItemEnabled = 2,
  kMenuItemTitle = 3,
  kMenuItemLink = 4,
  kMenuItemParam = 5,
  kMenuItemFrame = 6,
  kMenuItemIcon = 7,
  kMenuItemIconFalse = 8,
  kMenuItemSelected = 9,
  kMenuItemPath = 10,
  kMenuItemHeight = 11,
  kMenuItemWidth = 12,
};

// Item kinds.
enum : uint8_t {
  kMenuItemSeparator = 0,
  kMenuItemHyperLink = 1,
  kMenuItemVariable = 2,
};

// The browser menu script's file id.
constexpr int32_t kFileSynopticMenu = 990603;

// The font text of a style for the menu script, a JSON object: {"font": "normal", "fontWeight":
// "bold","fontSize": " 13px","fontFamily": " Arial"} with a size and a family, else {"fontStyle": ...}.
std::string MenuFontText(const TTextStyle& style);

class TNodWebActMenuItem;

class TNodWebActMenuFolderItem : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  std::string GetLabel() const override;
};

class TNodWebActMenu : public TNodWebActeur {
 public:
  TNodWebActMenu() {
    Options = kActNoLibAlign + kActNoHint + kActNoStates + kActNoStateLinks + kActNoBackground;
  }
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void PreparePage() override;
  void WriteContent(uint8_t mode, const TTextStyle& style) override;
  void WriteRefreshScript(const TTextStyle& style) override;
  // The navigation script of the item of the role (role - 3, 1-based, in tree order).
  void GetParam(int32_t role, std::string& text) override;
  TNod* ItemsFolder() const { return items_; }
  // The items below the actor in tree order.
  std::vector<TNodWebActMenuItem*> Items() const;
  // The digits of the dominant style, one an item written into the menu.
  std::string DominantDigits() const;
  bool Horizontal = false;
  bool Floatable = false;
  bool PopUp = false;
  std::string Frame;

 private:
  void WriteVariables(THTMLBuffer& p, const TTextStyle& style);
  std::string ItemEntry(TNodWebActMenuItem& item, int32_t index, uint8_t mode);
  TNod* items_ = nullptr;
  TNod* style_actif_ = nullptr;
};

class TNodWebActMenuItem : public TNodVarBoolean {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  std::string GetLabel() const override;
  TNod* GetLinkedNode() const override;
  bool Visible() const { return value_; }
  // Visible, and every Boolean ancestor true.
  bool Shown() const;
  // Selected's value.
  bool IsSelected() const;
  // The Boolean variable of a variable item; nullptr when Path does not resolve.
  TNod* PathTarget() const;
  // Parent steps up to the menu actor.
  int32_t Depth() const;
  uint8_t Kind = kMenuItemHyperLink;
  bool Enabled = true;
  std::string Title, Link, Param;
  std::string Frame = "_parent";
  std::string Icon, IconFalse;
  std::string Height = "800", Width = "800";

 private:
  TNod* selected_ = nullptr;
  TNod* path_ = nullptr;
};

ORVO_NOD_CLASS(TNodWebActMenuFolderItem);
ORVO_NOD_CLASS(TNodWebActMenu);
ORVO_NOD_CLASS(TNodWebActMenuItem);
