// The controls of the local digital and analog points on the graphic panel's resource page: choice buttons
// 140 x 32 at x 90 below the page's two state lines. A key or a text changes the point only when the page
// says the operator may command it.
#include <string>
#include <string_view>

#include "kernel/texts.h"
#include "kit/panel/drawing.h"
#include "resources/points/local_points.h"
#include "resources/points/local_texts.h"

namespace local_points_panel {

constexpr int16_t kButtonX = 90;
constexpr int16_t kButtonWidth = 140;
constexpr int16_t kButtonHeight = 32;
constexpr int16_t kFirstRowY = 110;
constexpr int16_t kSecondRowY = 150;
constexpr int16_t kThirdRowY = 190;
// The resource page's step that draws the page again.
constexpr int16_t kStepRedraw = 6;
// Button ids (the keys that come back).
enum : uint8_t { kKeyAutomatic = 5, kKeyFalse = 6, kKeyTrue = 7 };

void Choice(int16_t y, std::string_view label, uint8_t id, bool current, TZUIDisplayAbstract& d) {
  PanelAddButton(kButtonX, y, kButtonWidth, kButtonHeight, label, id, kPanelPictureChoice,
                 kPanelPictureChoiceDown, TPanelChoice{true, current}, d);
}

}  // namespace local_points_panel

void TNodRessBasicDigital_::DrawPanelWidget(TNodRess*, TNod*, std::string_view text, uint8_t key,
                                            bool allowed, TPanelNav& nav, TZUIDisplaySender& display) {
  using namespace local_points_panel;
  if (!allowed) return;
  if (key == 0) {
    if (!text.empty()) return;
    Choice(kFirstRowY, GetText(kTextLocalAutomatic), kKeyAutomatic, manual_ == 0, display);
    Choice(kSecondRowY, true_str_, kKeyTrue, manual_ == 1, display);
    Choice(kThirdRowY, false_str_, kKeyFalse, manual_ == 2, display);
    return;
  }
  const char* choice = key == kKeyAutomatic ? "0" : key == kKeyTrue ? "1" : key == kKeyFalse ? "2" : nullptr;
  if (choice == nullptr) return;
  SetValueFromText(choice);
  nav.Step = kStepRedraw;
}

void TNodRessBasicAnalog_::DrawPanelWidget(TNodRess*, TNod*, std::string_view text, uint8_t key, bool allowed,
                                           TPanelNav& nav, TZUIDisplaySender& display) {
  using namespace local_points_panel;
  if (!allowed) return;
  if (key == 0 && nav.Step == kPanelStepWaitEntry) {
    // The entered value forces the point; an empty entry changes nothing.
    if (!text.empty()) SetValueFromText("#" + std::string(text));
    nav.Step = kStepRedraw;
    return;
  }
  if (key == 0) {
    if (!text.empty()) return;
    Choice(kFirstRowY, GetText(kTextLocalAutomatic), kKeyAutomatic, manual_ == 0, display);
    Choice(kSecondRowY, GetText(kTextLocalForced), kKeyTrue, manual_ != 0, display);
    return;
  }
  if (key == kKeyAutomatic) {
    SetValueFromText("0");
    nav.Step = kStepRedraw;
  } else if (key == kKeyTrue) {
    std::string value;
    uint8_t kind = 0;
    GetValueText(value, kPanelEntryMax, kind);
    if (!value.empty() && value.front() == '#') value.erase(0, 1);
    PanelShowText(kPanelEntryValue, value, nav, display);
  }
}
