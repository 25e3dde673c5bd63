// The program built without the desktop window framework.
#include "shell/backends.h"

bool DesktopBuiltIn() {
  return false;
}

std::unique_ptr<TShellBackend> CreateDesktopBackend(TEventLoop&, bool, std::string& why) {
  why = "the desktop window is not built into this program";
  return nullptr;
}
