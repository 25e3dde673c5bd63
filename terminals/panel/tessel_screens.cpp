// The Tessel screens: the abstract screen, the folder of screens (class 145) and the six-resource screen
// (class 144) with its drawing and key handling on the graphic panel.
#include "terminals/panel/tessel_screens.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/resource_store.h"
#include "kit/panel/package.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "resources/points/local_points.h"
#include "services/setpoints/setpoints.h"
#include "services/users/user.h"

// Tessel screens are tree nodes that store their settings as child properties and draw themselves
// on the panel. TNodTessel holds the label and draws the title bar and navigation buttons; the
// folder adds a picture, and the six-resource screen adds slots linked to resources through
// aliases. DrawScreen is the single entry for drawing, keys and entered texts, and nav.Step tells
// which is meant. A slot key toggles a digital set-point, starts a value entry for an analog one
// or opens the resource's page. The entry is finished in a later DrawScreen call, with entering_
// carrying the set-point's path between the two.
ORVO_NOD_CLASS_DEFINE(TNodTessel, TNodVarBoolean, NodInfoDefault(kKindBoolean, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodTesselFolder, TNodTessel, NodInfoDefault(kKindBoolean, 145));
ORVO_NOD_CLASS_DEFINE(TNodTessel6Ress, TNodTessel, NodInfoDefault(kKindBoolean, 144));

namespace tessel_screens {

constexpr size_t kLabelMax = 63;
constexpr size_t kAddressMax = 127;
constexpr size_t kSlotTextMax = 15;
// One more than the highest picture index: valid indexes run from 1 to 7, and 0 means no picture.
constexpr int kPanelArtCount = 8;
constexpr int16_t kPanelArtNone = 152;
constexpr int16_t kPanelArtFirst = 128;
constexpr int16_t kPanelArtScreenBack = 125;
constexpr int16_t kPanelArtTextOn = 143;
constexpr int16_t kPanelArtTextOff = 142;
constexpr uint8_t kFontLabel = 1;
constexpr uint8_t kFontMark = 3;
// The display page names this step by its plain value 3, so both places must change together.
constexpr int16_t kStepFrame = 3;
constexpr int kFolderPicture = 6;
// Picture indexes of a slot whose address is empty.
constexpr int kIndexDigitalOn = 1;
constexpr int kIndexDigitalOff = 2;
constexpr int kIndexAnalogSetPoint = 3;
constexpr int kIndexOther = 5;

// Slots count from 1 and fill rows of three: slot 1 gives 25, slot 3 gives 225, and slot 4 starts
// again at 25.
int16_t SlotX(int slot) {
  return static_cast<int16_t>(((slot - 1) % 3) * 100 + 25);
}
int16_t SlotY(int slot) {
  // Integer division picks the row: slots 1 to 3 give 55, and slots 4 to 6 give 145.
  return static_cast<int16_t>((slot / 4) * 90 + 55);
}

bool IsDigital(const TNodRess& r) {
  return dynamic_cast<const TNodRessSetPointDigital*>(&r) != nullptr ||
         dynamic_cast<const TNodRessBasicDigital_*>(&r) != nullptr;
}

}  // namespace tessel_screens

// Each index owns two neighbouring pictures, off first and on second. Index 3 gives 128 + 2 * 2 =
// 132 for off and 133 for on; index 0 or 8 gives kPanelArtNone for both.
int16_t TesselPictureOff(int index) {
  using namespace tessel_screens;
  if (index <= 0 || index >= kPanelArtCount) return kPanelArtNone;
  return static_cast<int16_t>(kPanelArtFirst + 2 * (index - 1));
}

int16_t TesselPictureOn(int index) {
  using namespace tessel_screens;
  if (index <= 0 || index >= kPanelArtCount) return kPanelArtNone;
  return static_cast<int16_t>(kPanelArtFirst + 2 * (index - 1) + 1);
}

// Turns a library address into a picture index by comparing file positions with the off pictures
// of the package. An address meant for the on state must therefore also name the off picture's
// file: if that is picture 132, the result is 3. A wrong prefix, a file not found or a file
// outside the seven pairs gives 0.
int TesselPictureIndex(std::string_view address) {
  using namespace tessel_screens;
  if (address.size() < 5 || address.substr(0, 4) != "/ZIL") return 0;
  const int number = std::clamp(StrToInt(address.substr(4)), 0, 9999);
  const auto file = static_cast<int32_t>(GetLibraryFilePos(number));
  if (file == 0) return 0;
  for (int index = 1; index < kPanelArtCount; ++index)
    if (PanelPackagePicture(static_cast<uint32_t>(TesselPictureOff(index))) == file) return index;
  return 0;
}

int32_t TesselSerialOf(TNod& node) {
  // Serial 0 means not numbered yet. The root then numbers the nodes, so that callers can store
  // the serial and find the node by it later; without a TNodRoot at the top the result stays 0.
  if (node.Serial() == 0)
    if (auto* root = dynamic_cast<TNodRoot*>(node.Root())) root->NumberUnnumbered();
  return node.Serial();
}

TNod* TesselFolderOf(const TNodRessVisual2& terminal) {
  return terminal.ChildById(kPanelTessel);
}

std::string TesselPathOf(const TNodRessVisual2& terminal, const TNod& screen) {
  return GetPathFrom(&screen, TesselFolderOf(terminal), false);
}

TNodTessel* TesselAtPath(const TNodRessVisual2& terminal, std::string_view path) {
  TNod* tessel = TesselFolderOf(terminal);
  // Only a path that goes down from the folder: no ":" from the root and no "." that climbs out.
  if (tessel == nullptr || path.empty() || path.front() == '.' || path.front() == ':') return nullptr;
  // The added dot makes the search start at the Tessel folder, so "a.b" is looked up as ".a.b". A
  // node found there that is not a Tessel screen gives null.
  return dynamic_cast<TNodTessel*>(FindByPath(tessel, "." + std::string(path)));
}

std::string TesselAuthorText(TNodRessVisual2& terminal, const TNodTessel& screen) {
  auto* user = reinterpret_cast<TNodUser*>(terminal.Session().User);
  // Without a logged-in user the change is signed by place: terminal "Hall" and screen "Lights"
  // give "Hall(Lights)".
  const std::string text =
      user != nullptr ? user->Identity() : terminal.GetLabel() + "(" + screen.GetLabel() + ")";
  return text.substr(0, tessel_screens::kLabelMax);
}

// ======== the abstract screen

void TNodTessel::HandleStage(uint8_t stage) {
  TNodVarBoolean::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareProperty(kTesselLibelle, ClassTNodPropVirtualString, kNodDeclared, 0);
  // The value is not saved because it is computed from Kind() at each read.
  DeclareProperty(kTesselType, ClassTNodPropVirtualSmall, kNodDeclaredValueNotSaved, 0);
  // A new screen starts with its node name as label. GetLabel falls back on the name as well,
  // should the label be emptied later.
  if (libelle_.empty()) libelle_ = GetName();
}

std::string TNodTessel::GetChildName(int32_t id) const {
  switch (id) {
    case kTesselLibelle:
      return "Libelle";
    case kTesselType:
      return "Type";
    default:
      return TNodVarBoolean::GetChildName(id);
  }
}

bool TNodTessel::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kTesselLibelle:
      ValueFromStr(value, libelle_);
      return true;
    case kTesselType:
      ValueFromSmall(value, static_cast<int8_t>(Kind()));
      return true;
    default:
      return TNodVarBoolean::GetChildValue(id, value);
  }
}

bool TNodTessel::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kTesselLibelle:
      StoreChildString(*this, id, value, libelle_, tessel_screens::kLabelMax);
      return true;
    case kTesselType:
      // A write to the type is accepted and ignored, since the type follows from the class.
      return true;
    default:
      return TNodVarBoolean::SetChildValue(id, value);
  }
}

std::string TNodTessel::GetLabel() const {
  return libelle_.empty() ? GetName() : libelle_;
}

int TNodTessel::GetPictureIndex(int, TNodRess&) {
  return 0;
}

int TNodTessel::GetDefaultPicture() {
  return 0;
}

// Draws what the screens have in common and leaves nav.Step unchanged, so that an overriding
// DrawScreen can still branch on the same step. In the key and entry steps it returns without
// drawing.
void TNodTessel::DrawScreen(TNodVisual2_Page&, TNodRessVisual2& terminal, std::string_view, uint8_t,
                            bool from_list, TPanelNav& nav, TZUIDisplaySender& d) {
  using namespace tessel_screens;
  const int16_t step = nav.Step;
  if (step != kPanelStepFirst && step != kPanelStepRedraw && step != kStepFrame && step != kPanelStepRefresh)
    return;
  PanelNewPage(d);
  // A refresh leaves out the title. The frame step repaints just the title bar, which an entry has
  // overwritten, while the first and redraw steps also bring back the background picture.
  if (step != kPanelStepRefresh) {
    if (step == kStepFrame) {
      PanelSetColour(PanelColour(kPanelTitleBarColour), d);
      PanelMark(d);
      PanelFillRect(0, 0, kPanelWidth, kPanelTitleBarHeight, d);
    } else {
      PanelTitleBackground(d);
      PanelSetBackColour(PanelColour(kPanelBackColour), d);
      PanelPicture(kPanelArtScreenBack, 0, kPanelTitleBarHeight, d);
    }
    PanelTitle(GetLabel(), d);
  }
  if (!terminal.TesselMode() || terminal.TesselAcces())
    PanelButton(277, 0, 40, 40, kPanelStylePicture, kPanelNoPicture, kPanelPictureForward, kPanelKeyForward,
                d);
  // Back leads to the list, so it is offered only on a screen that was opened from there.
  if (from_list)
    PanelButton(5, 0, 40, 40, kPanelStylePicture, kPanelNoPicture, kPanelPictureBack, kPanelKeyBack, d);
  PanelSelectFont(kFontLabel, d);
  PanelSend(d);
}

// ======== the folder of screens

void TNodTesselFolder::HandleStage(uint8_t stage) {
  TNodTessel::HandleStage(stage);
  if (stage == kNodStageCreate)
    DeclareProperty(kTesselFolderImg, ClassTNodPropVirtualString, kNodDeclared, 0);
}

std::string TNodTesselFolder::GetChildName(int32_t id) const {
  return id == kTesselFolderImg ? std::string("Img") : TNodTessel::GetChildName(id);
}

bool TNodTesselFolder::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kTesselFolderImg) return TNodTessel::GetChildValue(id, value);
  ValueFromStr(value, img_);
  return true;
}

bool TNodTesselFolder::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kTesselFolderImg) return TNodTessel::SetChildValue(id, value);
  StoreChildString(*this, id, value, img_, tessel_screens::kAddressMax);
  return true;
}

int TNodTesselFolder::GetDefaultPicture() {
  // Without an address the folder gets index 6, pictures 138 and 139. An address that matches no
  // package picture gives index 0 and so kPanelArtNone.
  return img_.empty() ? tessel_screens::kFolderPicture : TesselPictureIndex(img_);
}

// ======== the six-resource screen

void TNodTessel6Ress::HandleStage(uint8_t stage) {
  TNodTessel::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // Each slot has one property in each of five id blocks. The methods below recover the slot from
  // the id with a remainder, so the blocks must start at whole multiples of kTesselSlots from
  // kTesselLinkFirst.
  for (int n = 0; n < kTesselSlots; ++n) {
    DeclareProperty(kTesselLinkFirst + n, ClassTNodAlias, kNodDeclared, 0);
    DeclareProperty(kTesselKindFirst + n, ClassTNodPropVirtualSmall, kNodDeclared, 0);
    DeclareProperty(kTesselImgOffFirst + n, ClassTNodPropVirtualString, kNodDeclared, 0);
    DeclareProperty(kTesselImgOnFirst + n, ClassTNodPropVirtualString, kNodDeclared, 0);
    DeclareProperty(kTesselTextFirst + n, ClassTNodPropVirtualString, kNodDeclared, 0);
  }
}

std::string TNodTessel6Ress::GetChildName(int32_t id) const {
  // Ids below the first block get 0 here, which avoids a negative remainder; they end up in the
  // base class.
  const std::string n = IntToStr(id >= kTesselLinkFirst ? (id - kTesselLinkFirst) % kTesselSlots + 1 : 0);
  if (id >= kTesselLinkFirst && id < kTesselKindFirst) return "Link" + n;
  if (id >= kTesselKindFirst && id < kTesselImgOffFirst) return "Kind" + n;
  if (id >= kTesselImgOffFirst && id < kTesselImgOnFirst) return "ImgOff" + n;
  if (id >= kTesselImgOnFirst && id < kTesselTextFirst) return "ImgOn" + n;
  if (id >= kTesselTextFirst && id < kTesselTextFirst + kTesselSlots) return "Text" + n;
  return TNodTessel::GetChildName(id);
}

bool TNodTessel6Ress::GetChildValue(int32_t id, TZODValue& value) {
  // For ids below the blocks n may be negative, so it is used as an index only after a range test.
  // Link ids also go to the base class, as the links are alias children and not fields.
  const int n = (id - kTesselLinkFirst) % kTesselSlots;
  if (id >= kTesselKindFirst && id < kTesselImgOffFirst) {
    ValueFromSmall(value, static_cast<int8_t>(kinds_[n]));
  } else if (id >= kTesselImgOffFirst && id < kTesselImgOnFirst) {
    ValueFromStr(value, img_off_[n]);
  } else if (id >= kTesselImgOnFirst && id < kTesselTextFirst) {
    ValueFromStr(value, img_on_[n]);
  } else if (id >= kTesselTextFirst && id < kTesselTextFirst + kTesselSlots) {
    ValueFromStr(value, texts_[n]);
  } else {
    return TNodTessel::GetChildValue(id, value);
  }
  return true;
}

bool TNodTessel6Ress::SetChildValue(int32_t id, const TZODValue& value) {
  using namespace tessel_screens;
  const int n = (id - kTesselLinkFirst) % kTesselSlots;
  if (id >= kTesselKindFirst && id < kTesselImgOffFirst) {
    int8_t kind = 0;
    // The store works on a signed byte while kinds_ is unsigned, hence the local copy; the clamp
    // leaves 0 or 1.
    StoreChildSmallClamped(*this, id, value, kind, 0, 1);
    kinds_[n] = static_cast<uint8_t>(kind);
  } else if (id >= kTesselImgOffFirst && id < kTesselImgOnFirst) {
    StoreChildString(*this, id, value, img_off_[n], kAddressMax);
  } else if (id >= kTesselImgOnFirst && id < kTesselTextFirst) {
    StoreChildString(*this, id, value, img_on_[n], kAddressMax);
  } else if (id >= kTesselTextFirst && id < kTesselTextFirst + kTesselSlots) {
    StoreChildString(*this, id, value, texts_[n], kSlotTextMax);
  } else {
    return TNodTessel::SetChildValue(id, value);
  }
  return true;
}

// Null covers a slot out of range, a missing alias, and a link that leads nowhere or to a node
// that is not a resource. Callers treat all of these as an empty slot.
TNodRess* TNodTessel6Ress::SlotResource(int slot) const {
  if (slot < 1 || slot > kTesselSlots) return nullptr;
  auto* alias = dynamic_cast<TNodAlias*>(ChildById(kTesselLinkFirst + slot - 1));
  if (alias == nullptr) return nullptr;
  return dynamic_cast<TNodRess*>(ResolveAlias(alias));
}

int TNodTessel6Ress::GetPictureIndex(int slot, TNodRess& resource) {
  using namespace tessel_screens;
  if (slot < 1 || slot > kTesselSlots) return 0;
  const int n = slot - 1;
  if (IsDigital(resource)) {
    // The state selects the index, and DrawSlots then passes both pictures of that index. With
    // empty addresses, on gives index 1, pictures 128 and 129, and off gives index 2, pictures 130
    // and 131.
    const bool on = resource.GetStateChar() == 'A';
    const std::string& address = on ? img_on_[n] : img_off_[n];
    if (address.empty()) return on ? kIndexDigitalOn : kIndexDigitalOff;
    return TesselPictureIndex(address);
  }
  // A resource that is not digital has no on state here, so its on address is not used.
  if (img_off_[n].empty())
    return dynamic_cast<TNodRessSetPointAnalog*>(&resource) != nullptr ? kIndexAnalogSetPoint : kIndexOther;
  return TesselPictureIndex(img_off_[n]);
}

void TNodTessel6Ress::DrawSlots(TNodRessVisual2& terminal, TPanelNav& nav, TZUIDisplaySender& d) {
  using namespace tessel_screens;
  PanelBeginPacket(0, d);
  // In these steps the base has not drawn the background picture. The two bands cover y 125 to 143
  // and 215 to 233, where the status texts stand at 137 and 227, so old texts do not show under
  // the new ones.
  if (nav.Step == kStepFrame || nav.Step == kPanelStepRefresh) {
    PanelMark(d);
    PanelSetColour(PanelColour(0x202020), d);
    PanelFillRect(0, 125, kPanelWidth, 19, d);
    PanelFillRect(0, 215, kPanelWidth, 19, d);
  }
  PanelSetColour(PanelColour(kPanelTextColour), d);
  PanelMark(d);
  PanelSend(d);
  const TPanelSession& session = terminal.Session();
  for (int slot = 1; slot <= kTesselSlots; ++slot) {
    TNodRess* r = SlotResource(slot);
    // An empty slot and one the session may not view look the same: nothing is drawn for them.
    if (r == nullptr || !PanelMayView(session, *r)) continue;
    const int16_t x = SlotX(slot);
    const int16_t y = SlotY(slot);
    // Slots 1 to 6 become ids 8 to 13; DrawScreen subtracts 7 again when the key comes back.
    const auto id = static_cast<uint8_t>(slot + 7);
    PanelBeginPacket(0, d);
    PanelSetColour(PanelColour(kPanelTextColour), d);
    if (kinds_[slot - 1] == kTesselSlotText) {
      PanelAddButton(x, y, 70, 70, texts_[slot - 1], id, kPanelArtTextOn, kPanelArtTextOff,
                     TPanelChoice{false, false}, d);
    } else {
      const int index = GetPictureIndex(slot, *r);
      PanelButton(x, y, 70, 70, kPanelStylePicture, TesselPictureOn(index), TesselPictureOff(index), id, d);
    }
    // A slot that may be viewed but not commanded is still drawn, with a mark on its button.
    if (!PanelMayCommand(session, *r)) PanelButtonMark(id, d);
    if (dynamic_cast<TNodRessSetPointDigital*>(r) != nullptr) {
      PanelSelectFont(kFontMark, d);
      PanelMoveTo(static_cast<int16_t>(x - 15), static_cast<int16_t>(y + 64), d);
      PanelText("A", d);
      PanelSelectFont(kFontLabel, d);
    }
    PanelTextFit(static_cast<int16_t>(x + 35), static_cast<int16_t>(y + 82), 100, kFontLabel,
                 r->GetStatusText(), d);
    PanelSend(d);
  }
  nav.Step = kPanelStepKeys;
}

void TNodTessel6Ress::TakeSlotKey(int slot, TNodVisual2_Page& page, TNodRessVisual2& terminal, TPanelNav& nav,
                                  TZUIDisplaySender& d) {
  TNodRess* r = SlotResource(slot);
  // The link and the rights are checked again, because both may have changed since the slot was
  // drawn.
  if (r == nullptr || !PanelMayView(terminal.Session(), *r)) return;
  // This test stands before all three actions, so even opening the resource's page needs the right
  // to command.
  if (!PanelMayCommand(terminal.Session(), *r)) {
    nav.Step = kPanelStepRefresh;
    return;
  }
  if (auto* digital = dynamic_cast<TNodRessSetPointDigital*>(r)) {
    ToggleDigitalSetPoint(*digital, TesselAuthorText(terminal, *this));
    nav.Step = kPanelStepRefresh;
    return;
  }
  if (auto* analog = dynamic_cast<TNodRessSetPointAnalog*>(r)) {
    // The path is kept, not the pointer, because the text arrives in a later call and the
    // set-point may be gone by then.
    entering_ = analog->GetPath();
    PanelBeginPacket(0, d);
    PanelTitleBackground(d);
    PanelSelectFont(2, d);
    PanelSetColour(PanelColour(kPanelTitleColour), d);
    PanelTextFit(kPanelTitleX, 25, kPanelWidth, 2, analog->GetLabel(), d);
    PanelSend(d);
    std::string value;
    uint8_t kind = 0;
    analog->GetValueText(value, kPanelEntryMax, kind);
    // The entry field starts with the current value, without a leading "#".
    if (!value.empty() && value.front() == '#') value.erase(0, 1);
    PanelShowText(kPanelEntryValue, value, nav, d);
    return;
  }
  // Reached by resources that are neither digital nor analog set-points, such as plain digital
  // points.
  PanelOpenResourcePage(terminal, r->GetPath(), static_cast<int16_t>(page.Id()), kPanelStepFirst, nav);
}

void TNodTessel6Ress::DrawScreen(TNodVisual2_Page& page, TNodRessVisual2& terminal, std::string_view text,
                                 uint8_t key, bool from_list, TPanelNav& nav, TZUIDisplaySender& d) {
  using namespace tessel_screens;
  // The base must run first: it starts the new page on which DrawSlots then places the slots.
  TNodTessel::DrawScreen(page, terminal, text, key, from_list, nav, d);
  switch (nav.Step) {
    case kPanelStepFirst:
    case kPanelStepRedraw:
    case kStepFrame:
    case kPanelStepRefresh:
      DrawSlots(terminal, nav, d);
      return;
    case kPanelStepKeys:
      if (key >= 8 && key < 8 + kTesselSlots) TakeSlotKey(key - 7, page, terminal, nav, d);
      return;
    case kPanelStepEntry: {
      // The set-point is looked up again by its path. If it is gone or the text is empty, nothing
      // is written.
      auto* analog = dynamic_cast<TNodRessSetPointAnalog*>(
          entering_.empty() ? nullptr : FindByPathOfClass(Root(), entering_, ClassTNodRess));
      // The value is taken only while the operator still may command the set-point.
      if (analog != nullptr && !text.empty() && PanelMayCommand(terminal.Session(), *analog))
        SetSetPointFromText(*analog, text, TesselAuthorText(terminal, *this));
      // The path is cleared whatever the outcome, so a later entry cannot write to this set-point
      // by mistake.
      entering_.clear();
      // The next DrawPage call then restores the title bar and draws the slots with their current
      // status.
      nav.Step = kStepFrame;
      return;
    }
    default:
      return;
  }
}
