// The controls of the set-points on the graphic panel's resource page: choice buttons of 140 x 32 pixels
// below the page's state lines. A key or an entered text changes the value only when the page says the
// operator may command the set-point, and records the panel's operator as the author.
#include <string>
#include <string_view>

#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/panel/drawing.h"
#include "services/setpoints/setpoint_table.h"
#include "services/setpoints/setpoint_texts.h"
#include "services/setpoints/setpoints.h"

namespace setpoints_panel {

constexpr int16_t kWidth = 140;
constexpr int16_t kHeight = 32;
constexpr int16_t kColumnX = 90;
// The resource page's step that draws the page again.
constexpr int16_t kStepRedraw = 6;
// The digital and analog controls both answer to key 7, which is no clash because each class reads
// the key in its own DrawPanelWidget. The table's keys start at 8 and run up with its entries.
enum : uint8_t { kKeyFalse = 6, kKeyTrue = 7, kKeyValue = 7, kKeyFirstEntry = 8 };
// The table's entries: two columns, 35 pixels a row.
constexpr int16_t kTableLeftX = 10;
constexpr int16_t kTableRightX = 160;
constexpr int16_t kTableFirstY = 97;
constexpr int16_t kTableRowHeight = 35;

void Choice(int16_t x, int16_t y, std::string_view label, uint8_t id, bool current, TZUIDisplayAbstract& d) {
  PanelAddButton(x, y, kWidth, kHeight, label, id, kPanelPictureChoice, kPanelPictureChoiceDown,
                 TPanelChoice{true, current}, d);
}

// With a terminal, both the identity context and the logged user come from it. Without one, the
// set-point itself is the context and no user is passed.
std::string Author(TNodRess& resource, TNodRess* terminal) {
  return PanelUserIdentity(terminal != nullptr ? static_cast<const TNod&>(*terminal) : resource,
                           terminal != nullptr ? terminal->PanelLoggedUser() : nullptr);
}

}  // namespace setpoints_panel

void TNodRessSetPointDigital::DrawPanelWidget(TNodRess* terminal, TNod*, std::string_view text, uint8_t key,
                                              bool allowed, TPanelNav& nav, TZUIDisplaySender& display) {
  using namespace setpoints_panel;
  if (!allowed) return;
  // Key 0 is the drawing pass. Both buttons take their mark from value_, so exactly one of them
  // shows as current.
  if (key == 0) {
    if (!text.empty()) return;
    Choice(kColumnX, 110, false_str_, kKeyFalse, !value_, display);
    Choice(kColumnX, 150, true_str_, kKeyTrue, value_, display);
    return;
  }
  if (key != kKeyFalse && key != kKeyTrue) return;
  SetValueFromText(key == kKeyTrue ? "1" : "0");
  SetUserIdentity(Author(*this, terminal));
  nav.Step = kStepRedraw;
}

void TNodRessSetPointAnalog::DrawPanelWidget(TNodRess* terminal, TNod*, std::string_view text, uint8_t key,
                                             bool allowed, TPanelNav& nav, TZUIDisplaySender& display) {
  using namespace setpoints_panel;
  if (!allowed) return;
  // The entered text comes back with key 0, just like a drawing pass, so the wait step must be
  // tested first. An empty text leaves the value and its author as they were; the page is drawn
  // again in both cases.
  if (key == 0 && nav.Step == kPanelStepWaitEntry) {
    if (!text.empty()) {
      SetValueFromText(text);
      SetUserIdentity(Author(*this, terminal));
    }
    nav.Step = kStepRedraw;
    return;
  }
  if (key == 0) {
    if (text.empty()) Choice(kColumnX, 110, GetText(kTextSetPointCategory), kKeyValue, false, display);
    return;
  }
  if (key != kKeyValue) return;
  std::string value;
  uint8_t kind = 0;
  GetValueText(value, kPanelEntryMax, kind);
  // A leading '#' is dropped so that the entry field starts with the value alone.
  if (!value.empty() && value.front() == '#') value.erase(0, 1);
  PanelShowText(kPanelEntryValue, value, nav, display);
}

void TNodRessSetPoint::DrawPanelWidget(TNodRess*, TNod*, std::string_view text, uint8_t key, bool allowed,
                                       TPanelNav& nav, TZUIDisplaySender& display) {
  using namespace setpoints_panel;
  if (!allowed) return;
  if (key == 0 && nav.Step == kPanelStepWaitEntry) {
    if (!text.empty()) SetValueFromText(text);
    nav.Step = kStepRedraw;
    return;
  }
  if (key == 0) {
    if (!text.empty()) return;
    for (int i = 0; i < count_; ++i) {
      const auto x = i % 2 == 0 ? kTableLeftX : kTableRightX;
      // Entries fill the rows from left to right: the fourth (i = 3) stands at x = 160, y = 97 +
      // 35 = 132, and gets key 11.
      const auto y = static_cast<int16_t>(kTableFirstY + kTableRowHeight * (i / 2));
      Choice(x, y, EntryText(i + 1), static_cast<uint8_t>(kKeyFirstEntry + i), manual_ == i + 1, display);
    }
    return;
  }
  // Keys beyond the current count are ignored, so an old button cannot select an entry that is
  // gone. Key 11 gives 11 - 8 + 1 = 4, the one-based number that manual_ is compared with.
  if (key < kKeyFirstEntry || key >= kKeyFirstEntry + count_) return;
  SetValueFromText(IntToStr(key - kKeyFirstEntry + 1));
  nav.Step = kStepRedraw;
}
