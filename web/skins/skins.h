// Skins: the colours and pictures of the web interface. Pages never write a colour or a background picture
// of the frameset, menus, headers, grids or slide panels themselves: they ask the active skin
// (SkinValueText). Every picture has a default file of the resource store; an installer may replace it by
// writing a picture into the property, which then serves the own picture under its node URL.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kernel/buffer.h"
#include "nodes/properties.h"
#include "nodes/variables.h"

// Property ids of a skin.
enum : int32_t {
  kSkinTitle = 1,
  kSkinTitleBG = 2,
  kSkinWelcome = 3,
  kSkinBGColor = 4,
  kSkinBGChoice = 5,
  kSkinChoiceBV = 6,
  kSkinChoiceBH = 7,
  kSkinMenuBack = 8,
  kSkinMenuTColor = 9,
  kSkinMenuTColorOver = 10,
  kSkinMenuSL = 11,
  kSkinMenuSR = 12,
  kSkinMenuSM = 13,
  kSkinMenuSColor = 14,
  kSkinSubMenuBack = 15,
  kSkinSubMenuBackColor = 16,
  kSkinSubMenuBorderColor = 17,
  kSkinSubMenuSeparatorColor = 18,
  kSkinSubMenuColor = 19,
  kSkinSubMenusColor = 20,
  kSkinSubTitle = 21,
  kSkinTreeBack = 22,
  kSkinRessTitle = 23,
  kSkinActBar = 24,
  kSkinActBarSep = 25,
  kSkinVGris = 26,
  kSkinGrisBack = 27,
  kSkinSlideGroup = 28,
  kSkinSlideBack = 29,
  kSkinRightPanelWidth = 31,
};

// Width of the right-hand panel without an active skin.
constexpr int16_t kSkinDefaultPanelWidth = 250;

// One skin picture: its own picture data, or else the default file of the resource store. Its page serves
// the picture; its value is the picture (a copy of the default when it has none, nothing while the tree
// is saved, so that defaults are never stored).
class TNodVarSkinImg : public TNodPropVirtualBLOB {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  void WritePage() override;

  bool HasOwnData() const { return own_ != nullptr; }
  uint32_t OwnSize() const { return own_ ? own_->Size() : 0; }
  // The default file: its position, or for the title the current language's title picture.
  int32_t DefaultFile() const;
  int32_t DefaultPosition = 0;

 private:
  std::unique_ptr<TBuffer> own_;
};

// A skin (class id 81): its Boolean value makes it a candidate for the active skin. Anyone may read it, so
// that the login page can use its pictures.
class TNodGUISkin : public TNodVarBoolean {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  TNodInfo GetInfo() const override;
  int8_t GetReadLevel() const override { return 0; }
  std::string GetChildName(int32_t id) const override;
};

// The skin that pages use; nil without one.
extern TNodGUISkin* ActiveSkin;

// Chooses the active skin when there is none: the first switched-on skin of the folder, else its first
// child. Called when the GUI node or a skin starts.
void SelectActiveSkin(TNod* skins_folder);
// A property of the active skin as text: a picture's URL path ("-" and its size appended when it has its
// own picture), a colour's text; empty without an active skin or property.
std::string SkinPropertyText(int32_t property);
// The URL of the title picture: the skin's own one, else the library file of the current language. The
// flag tells which.
std::string SkinTitleUrl(bool& own);
// The width of the right-hand panel (property 31), 250 without an active skin.
int16_t SkinHeaderHeight();
// The rest of a title strip's style attribute and its picture: the strip background repeated, the
// title picture on it.
void WriteTitleStripBody();

ORVO_NOD_CLASS(TNodVarSkinImg);
ORVO_NOD_CLASS(TNodGUISkin);
