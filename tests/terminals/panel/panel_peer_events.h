// What the loopback tests have our panel peer (tests/net/zgp/zgp_panel.py) send, as the hex text of its
// --events arguments, and where it draws the screen it was shown.
#pragma once

#include <string>
#include <string_view>

#include "kit/panel/display.h"
#include "testing/run_folder.h"

namespace panel_peer {

inline std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The identification event: valid, application 9000, the current package format, panel `panel`, hardware 1.
inline std::string IdentEvent(int panel = 42) {
  std::string e(kPanelIdentSize, '\0');
  e[0] = static_cast<char>(kPanelEvtIdent);
  e[1] = 1;
  e[2] = static_cast<char>(9000 & 0xFF);
  e[3] = static_cast<char>(9000 >> 8);
  e[6] = static_cast<char>(kPanelPackageFormat & 0xFF);
  e[7] = static_cast<char>(kPanelPackageFormat >> 8);
  const std::string text = "PANEL\tV2.7";
  e[10] = static_cast<char>(text.size());
  e.replace(11, text.size(), text);
  e[42] = static_cast<char>(panel);
  e[46] = 1;
  return Hex(e);
}

// The picture of the last screen, in the running test's own folder (build/test-runs/<test>-<pid>/look/panel).
inline std::string ScreenPicture(const std::string& name) {
  return (ScreenshotFolder("look/panel", {name}) / name).string();
}

}  // namespace panel_peer
