// Tessel screens: operator screens of the graphic panel showing up to six resources as picture or text
// buttons with their states, kept in the folder `Tessel` of the terminal resource and grouped in folders;
// and the panel pages that walk that tree (the list, child 59) and show one screen (the display, 60).
//
// Contract: a screen draws itself and takes the operator's keys in DrawScreen, called by the display page
// with the page's step in the navigation record. A slot is drawn only when its link leads to a resource
// the operator may see; its key acts only when the operator may command that resource (PanelMayCommand):
// a digital set-point toggles and records who did it, an analog set-point asks its new value, any other
// resource opens the resource page. The list page enters at most 10 folder levels.
//
//   TNodTessel6Ress* screen = ...;             // child of the terminal's Tessel folder
//   screen->ChildById(kTesselLinkFirst)->SetValue(Str(":PROCESS.RESSOURCES.R00001"));
//   nav = TPanelNav{kPanelPTesselDisp, 0, kPanelPMenu, 0};
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "terminals/panel/panel_screens.h"

// Child ids of the screens.
enum : int32_t {
  kTesselLibelle = 1,
  kTesselType = 2,
  kTesselFolderImg = 3,
  kTesselLinkFirst = 3,
  kTesselKindFirst = 9,
  kTesselImgOffFirst = 15,
  kTesselImgOnFirst = 21,
  kTesselTextFirst = 27,
};
inline constexpr int kTesselSlots = 6;
// The display page's step that waits for the start delay of the Tessel home.
inline constexpr int16_t kTesselStepStart = -1;
inline constexpr int kTesselLevelMax = 10;
// Kinds of screens (property Type) and of slots.
enum : uint8_t { kTesselKindFolder = 0, kTesselKindSixResources = 1 };
enum : uint8_t { kTesselSlotPicture = 0, kTesselSlotText = 1 };

// The pair of package pictures of a picture index 0..7 (0: none).
int16_t TesselPictureOff(int index);
int16_t TesselPictureOn(int index);
// The index 1..7 of the panel picture a picture-library address ("/ZIL" and four digits) stands for; 0 when
// it is none of them.
int TesselPictureIndex(std::string_view address);

// The abstract screen.
class TNodTessel : public TNodVarBoolean {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  std::string GetLabel() const override;
  // The page: the kind's text and the label as title, the label row, then the kind's rows.
  void WritePage() override;
  virtual void WriteKindRows(THTMLBuffer& page, bool editable);

  // Draws the screen (steps 0, 2, 3 and 6) or takes the key (step 4) or the entered text (step 5); the
  // base draws the frame and the title.
  virtual void DrawScreen(TNodVisual2_Page& page, TNodRessVisual2& terminal, std::string_view text,
                          uint8_t key, bool from_list, TPanelNav& nav, TZUIDisplaySender& d);
  virtual int GetPictureIndex(int slot, TNodRess& resource);
  virtual int GetDefaultPicture();
  virtual int16_t GetListPicture() const = 0;
  virtual uint8_t Kind() const = 0;

 private:
  std::string libelle_;
};

class TNodTesselFolder : public TNodTessel {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  int GetDefaultPicture() override;
  // With button navigation: the folder's picture and its preview.
  void WriteKindRows(THTMLBuffer& page, bool editable) override;
  int16_t GetListPicture() const override { return 144; }
  uint8_t Kind() const override { return kTesselKindFolder; }

 private:
  std::string img_;
};

class TNodTessel6Ress : public TNodTessel {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void DrawScreen(TNodVisual2_Page& page, TNodRessVisual2& terminal, std::string_view text, uint8_t key,
                  bool from_list, TPanelNav& nav, TZUIDisplaySender& d) override;
  int GetPictureIndex(int slot, TNodRess& resource) override;
  // The six slots, two a row, and the preview of the screen as the panel draws it.
  void WriteKindRows(THTMLBuffer& page, bool editable) override;
  int GetDefaultPicture() override { return 7; }
  int16_t GetListPicture() const override { return 145; }
  uint8_t Kind() const override { return kTesselKindSixResources; }
  // The resource of slot 1..6 (its link followed through alias chains); nullptr when none.
  TNodRess* SlotResource(int slot) const;

 private:
  void DrawSlots(TNodRessVisual2& terminal, TPanelNav& nav, TZUIDisplaySender& d);
  void WritePreview(THTMLBuffer& page);
  void TakeSlotKey(int slot, TNodVisual2_Page& page, TNodRessVisual2& terminal, TPanelNav& nav,
                   TZUIDisplaySender& d);

  uint8_t kinds_[kTesselSlots] = {};
  std::string img_off_[kTesselSlots];
  std::string img_on_[kTesselSlots];
  std::string texts_[kTesselSlots];
  // The analog set-point whose value is being entered (its path).
  std::string entering_;
};

// NOLINTBEGIN(readability-identifier-naming): the classes keep their stored names.
class TNodVisual2_TesselList : public TNodVisual2_Page {
 public:
  const TNodClass& Class() const override;
  void DrawPage(TZUIDisplaySender& d, TPanelNav& nav, TNodRessVisual2& terminal) override;
  int Level() const { return level_; }
  TNod* Folder() const { return folder_; }

 private:
  void DrawList(TZUIDisplaySender& d, TNodRessVisual2& terminal);
  void TakeKey(uint8_t key, TPanelNav& nav, TNodRessVisual2& terminal);
  // The folder shown, found again by its serial number (nullptr when it is gone).
  TNod* ResolveFolder(const TNodRessVisual2& terminal) const;

  TNod* folder_ = nullptr;
  int32_t folder_serial_ = 0;
  int level_ = 1;
  int first_ = 1;
  int32_t left_serial_[kTesselLevelMax] = {};
  int left_first_[kTesselLevelMax] = {};
  int32_t lines_[kPanelLines] = {};
};

class TNodVisual2_TesselDisp : public TNodVisual2_Page {
 public:
  const TNodClass& Class() const override;
  void DrawPage(TZUIDisplaySender& d, TPanelNav& nav, TNodRessVisual2& terminal) override;
  // The screen shown next and whether it was opened from the list (the back button is then drawn).
  void ShowScreen(TNodTessel& screen, bool from_list);
  // The Tessel home: the screen, not from the list, drawn once the start delay (seconds) has run out.
  void StartHome(TNodTessel& screen, int32_t delay);
  bool FromList() const { return from_list_; }

 private:
  int32_t serial_ = 0;
  bool from_list_ = false;
  int32_t start_deadline_ = 0;
};
// NOLINTEND(readability-identifier-naming)

ORVO_NOD_CLASS(TNodTessel);
ORVO_NOD_CLASS(TNodTesselFolder);
ORVO_NOD_CLASS(TNodTessel6Ress);
ORVO_NOD_CLASS(TNodVisual2_TesselList);
ORVO_NOD_CLASS(TNodVisual2_TesselDisp);

// The serial number of a screen or folder; a node made since the tree was last numbered is numbered first.
int32_t TesselSerialOf(TNod& node);

// The terminal's Tessel folder (child 50), nullptr when it has none.
TNod* TesselFolderOf(const TNodRessVisual2& terminal);
// A screen's path inside the terminal's Tessel folder ("Hall", "Floor.Hall"), as `TesselPath` holds it,
// and the screen such a path names (nullptr when none).
std::string TesselPathOf(const TNodRessVisual2& terminal, const TNod& screen);
TNodTessel* TesselAtPath(const TNodRessVisual2& terminal, std::string_view path);
// The text recorded as the author of a change made on a screen: the logged-in user's identity, else the
// terminal's label followed by the screen's label in parentheses, cut to 63 characters.
std::string TesselAuthorText(TNodRessVisual2& terminal, const TNodTessel& screen);
