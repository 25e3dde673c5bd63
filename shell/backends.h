// The two window frameworks of the program: headless (no display; questions answered by a stated policy and
// logged) and the desktop window (FLTK, when built in and a display is there).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/form.h"

class TEventLoop;
class TMainFiche;
class TMainView;
class TMonitorView;
class TWMonitor;

// A framework that can also draw the main window and open a browser.
class TShellBackend : public TFormBackend {
 public:
  // The view of the main window; nil when nothing is drawn.
  virtual std::unique_ptr<TMainView> CreateMainView(TMainFiche& form) = 0;
  // The view of the trace window; nil when nothing is drawn.
  virtual std::unique_ptr<TMonitorView> CreateMonitorView(TWMonitor& form);
  // Opens an address in the desktop's browser; false without a desktop.
  virtual bool OpenBrowser(const std::string& url) = 0;
  // While set, questions are answered by the headless policy even on a desktop: a close requested by a
  // signal has nobody in front of the screen.
  void SetUnattended(bool on) { unattended_ = on; }
  bool Unattended() const { return unattended_; }

 private:
  bool unattended_ = false;
};

// Headless: every question is answered by its kind (see TQuestion) and logged with its answer; the fault box
// is logged too, and a fault box that repeats with the same text within 10 s is counted instead of logged.
class THeadlessBackend : public TShellBackend {
 public:
  using TClock = uint64_t (*)();  // milliseconds of a monotonic clock
  static constexpr uint64_t kFaultRepeatMs = 10000;

  explicit THeadlessBackend(bool save_on_exit, TClock clock = nullptr);
  ~THeadlessBackend() override;

  bool Confirm(const std::string& text, bool default_yes, TQuestion kind) override;
  void ShowError(const std::string& text) override;
  bool IsDesktop() const override { return false; }
  std::unique_ptr<TMainView> CreateMainView(TMainFiche& form) override;
  bool OpenBrowser(const std::string& url) override;

  // Fault boxes counted but not logged since the last logged one.
  uint32_t SuppressedFaults() const { return suppressed_; }

 private:
  void FlushSuppressed();

  bool save_on_exit_;
  TClock clock_;
  std::string last_fault_;
  uint64_t last_fault_ms_ = 0;
  uint32_t suppressed_ = 0;
};

// Whether the desktop window is built into this program.
bool DesktopBuiltIn();
// The desktop framework on the display named by $DISPLAY; nil with the reason in `why` when it is not built
// in or no display can be opened.
std::unique_ptr<TShellBackend> CreateDesktopBackend(TEventLoop& loop, bool save_on_exit, std::string& why);
