/*
 * Stands in for a screen: questions get an answer fixed by their kind, and questions, errors and
 * refused browser calls go to the log. Repeated fault boxes are the exception: they are counted,
 * and the count is logged before the next fault box that is logged, or on destruction.
 */
#include "shell/backends.h"

#include <time.h>

#include "host/log.h"
#include "shell/main_window.h"

namespace {

uint64_t MonotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// Gives only the reason shown in the log; the answer is chosen in Confirm, so both switches must
// change together.
const char* PolicyText(TQuestion kind, bool default_yes) {
  switch (kind) {
    case TQuestion::kOnLine:
      return "close request goes on";
    case TQuestion::kQuit:
      return "close request";
    case TQuestion::kSave:
      return "--save-on-exit";
    case TQuestion::kFault:
      return "keep running";
    default:
      return default_yes ? "default button Yes" : "default button No";
  }
}

}  // namespace

THeadlessBackend::THeadlessBackend(bool save_on_exit, TClock clock)
    : save_on_exit_(save_on_exit), clock_(clock ? clock : MonotonicMs) {}

THeadlessBackend::~THeadlessBackend() {
  FlushSuppressed();
}

void THeadlessBackend::FlushSuppressed() {
  if (suppressed_ == 0) return;
  ShellLog("fault box: the same fault " + std::to_string(suppressed_) + " more time" +
           (suppressed_ == 1 ? "" : "s"));
  suppressed_ = 0;
}

bool THeadlessBackend::Confirm(const std::string& text, bool default_yes, TQuestion kind) {
  bool answer = default_yes;
  switch (kind) {
    case TQuestion::kOnLine:
    case TQuestion::kQuit:
      answer = true;
      break;
    case TQuestion::kSave:
      answer = save_on_exit_;
      break;
    case TQuestion::kFault:
      answer = false;
      break;
    case TQuestion::kGeneral:
      break;
  }
  if (kind == TQuestion::kFault) {
    uint64_t now = clock_();
    // The time is that of the last logged box, not of the last repeat. The same fault at 0, 4000
    // and 9999 ms is logged once and counted twice; at 10000 ms the count is written and the fault
    // logged again.
    if (text == last_fault_ && now - last_fault_ms_ < kFaultRepeatMs) {
      ++suppressed_;
      return answer;
    }
    // Comes before the new fault is logged, so the count follows the fault it belongs to.
    FlushSuppressed();
    last_fault_ = text;
    last_fault_ms_ = now;
    ShellLog("fault box: " + text + " -> No (" + PolicyText(kind, default_yes) + ")");
    return answer;
  }
  ShellLog("question: " + text + " -> " + (answer ? "Yes" : "No") + " (" + PolicyText(kind, default_yes) +
           ")");
  return answer;
}

void THeadlessBackend::ShowError(const std::string& text) {
  ShellLog("error: " + text);
}

std::unique_ptr<TMainView> THeadlessBackend::CreateMainView(TMainFiche&) {
  return nullptr;
}

bool THeadlessBackend::OpenBrowser(const std::string& url) {
  ShellLog("browser: cannot open " + url + " without the desktop window");
  return false;
}
