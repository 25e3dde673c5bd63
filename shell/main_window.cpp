/*
 * Drives the kernel from a window's events and timer. Showing the window reads the settings and
 * clamps them into limits; a later tick event builds the node tree while rebuild_pending_ is set.
 * DoTimer runs the kernel tick first, then either runs a cycle and broadcasts the tick event, or
 * asks for a rebuild when the kernel is not running. The close event finishes writes before it
 * frees the tree, and closed_ makes the closing paths tell the host once.
 */
#include "shell/main_window.h"

#include <algorithm>
#include <exception>

#include "host/log.h"
#include "host/profile_file.h"
#include "host/shell_texts.h"
#include "kernel/fields.h"
#include "net/host/host_sockets.h"
#include "services/users/passwords.h"
#include "shell/kernel_link.h"
#include "shell/pc/application_file.h"
#include "web/http_server.h"

namespace {
TMainFiche* TheMainFiche = nullptr;
}

TMainFiche* MainFiche() {
  return TheMainFiche;
}

TMainFiche::TMainFiche(TKernelLink& kernel, TProfileFile* profile, TMainHost& host)
    : kernel_(kernel), profile_(profile), host_(host) {
  SetBounds(0, 0, kClientWidth, kClientHeight);
  SetCaption(kAppTitle);
  TheMainFiche = this;
}

TMainFiche::~TMainFiche() {
  DestroyForm();
  // The test keeps a window constructed later registered when an earlier one is destroyed.
  if (TheMainFiche == this) TheMainFiche = nullptr;
}

void TMainFiche::FormCreate() {
  if (profile_) LoadWindowPos(profile_, *this, "Main");
}

void TMainFiche::FormShow() {
  ShowForm();
}

void TMainFiche::SetVersionText(int index, const std::string& text) {
  // index runs from 1 to 3, so label 3 is version_txt_[2]. The text is kept even without a view,
  // so VersionText can still return it.
  version_txt_[index - 1] = text;
  if (MainView()) MainView()->SetVersionText(index, text);
}

void TMainFiche::SetLogoVisible(bool visible) {
  logo_visible_ = visible;
  if (MainView()) MainView()->SetLogoVisible(visible);
}

std::string TMainFiche::IdentityText() {
  std::string text = " ZID:" + kernel_.IdentityNumberText();
  return CutText(text, 20);
}

// The limits that keep many or greedy peers from taking the program's descriptors and memory.
void TMainFiche::ReadConnexionLimits() {
  int32_t per_client =
      kernel_.ConfigReadInt("COM", "TCPMaxPerClient", static_cast<int32_t>(TAcceptLimits().PerClient));
  int32_t total =
      kernel_.ConfigReadInt("COM", "TCPMaxConnexions", static_cast<int32_t>(TAcceptLimits().Total));
  // Clamping happens while the value is still signed: a setting of -1 becomes 1, not a huge
  // unsigned limit.
  AcceptLimits.PerClient = static_cast<uint32_t>(std::clamp<int32_t>(per_client, 1, 65535));
  AcceptLimits.Total = static_cast<uint32_t>(std::clamp<int32_t>(total, 1, 65535));
  int32_t held_mib =
      kernel_.ConfigReadInt("COM", "HTTPMaxBuffered", static_cast<int32_t>(kHttpHeldDefault >> 20));
  // The setting counts MiB: 3 gives 3,145,728 bytes. Widening to 64 bits comes before the shift,
  // which could overflow 32 bits from 2048 MiB on.
  HttpHeldLimit = static_cast<int64_t>(std::clamp<int32_t>(held_mib, 1, kHttpHeldMax >> 20)) << 20;
  // Password checks per second, every server and client address together (each costs tens of ms of the
  // helper thread).
  const int32_t checks = kernel_.ConfigReadInt("COM", "LoginChecksPerSecond",
                                               static_cast<int32_t>(TPasswordChecks::kDefaultBudget));
  TPasswordChecks::SetBudget(static_cast<uint32_t>(
      std::clamp<int32_t>(checks, 1, static_cast<int32_t>(TPasswordChecks::kMaxBudget))));
}

void TMainFiche::FormEvent(int code) {
  switch (code) {
    case kEventCreate:
      kernel_.FreeRootTree();
      // Nothing is built here; the flag leaves that to the next tick event.
      rebuild_pending_ = true;
      SetClosePending(false);
      break;
    case kEventShow: {
      SetCaption(kAppTitle);
      SetVersionText(1, kVersionText);
      SetVersionText(2, kVersionDate);
      SetVersionText(3, IdentityText());
      int32_t port = kernel_.ConfigReadInt("COM", "HTTPDefPort", 0);
      // Out-of-range values go to the nearest bound: -1 gives 0 and 70000 gives 65535. The kernel
      // gets the port only after a tree is built.
      http_port_ = static_cast<uint16_t>(port < 0 ? 0 : port > 65535 ? 65535 : port);
      // The largest request body the web server takes; a longer one is refused with 413.
      int32_t body = kernel_.ConfigReadInt("COM", "HTTPMaxBody", static_cast<int32_t>(kHttpBodyDefault));
      HttpBodyLimit = static_cast<uint32_t>(body < 1024 ? 1024 : body > kHttpBodyMax ? kHttpBodyMax : body);
      ReadConnexionLimits();
      break;
    }
    case kEventTick:
      // A failed build leaves the flag set, so the next tick event frees the partial tree and
      // tries again.
      if (rebuild_pending_) {
        kernel_.FreeRootTree();
        kernel_.ResetKernelCounters();
        bool built = kernel_.BuildRootTree();
        SetLogoVisible(true);
        if (built) {
          if (kernel_.HasHardwareNode()) kernel_.SetHttpPort(http_port_);
          kernel_.SetKernelRunning();
          rebuild_pending_ = false;
        }
        SetVersionText(3, IdentityText());
      }
      // A close that waits for the storage is retried here on each tick event until no write is
      // pending.
      if (ClosePending() && !kernel_.WritePending()) CloseButton();
      break;
    case kEventClose:
      kernel_.ConfigWriteInt("COM", "HTTPDefPort", http_port_);
      // Must precede FreeRootTree, because the flash disk is reached through the tree's hardware
      // node.
      kernel_.FinishWrites();
      kernel_.FreeRootTree();
      kernel_.FreeMonitor();
      break;
    default:
      break;
  }
}

void TMainFiche::DoTimer() {
  // A tick that arrives while another is still running is dropped, so cycles never nest.
  if (busy_) return;
  busy_ = true;
  try {
    uint8_t state = kernel_.KernelTick();
    if (state == TKernelLink::kStateRunning) {
      // Pausing stops the cycle and the tick event, but KernelTick above still runs.
      if (!Paused()) {
        if (kernel_.HasRoot()) kernel_.RunCycle();
        BroadcastFormEvent(kEventTick);
      }
    } else {
      // Calling FormEvent directly attempts the rebuild within this same tick, even when paused.
      rebuild_pending_ = true;
      FormEvent(kEventTick);
    }
  } catch (const std::exception& e) {
    // The rest of this tick is dropped; the guard is released first so that ticks arriving while the fault
    // box is open still run the kernel tick.
    busy_ = false;
    HandleException(e.what());
    return;
  } catch (...) {
    busy_ = false;
    HandleException("unknown exception");
    return;
  }
  busy_ = false;
}

bool TMainFiche::IsOnline() {
  return kernel_.IsOnline();
}

void TMainFiche::SaveOnClose() {
  if (profile_) SaveWindowPos(profile_, *this, "Main");
  if (kernel_.SaveConfiguration()) return;
  // A failure already recorded keeps its more exact reason; otherwise SaveFailed records and logs
  // one. Without such hardware object only the log line remains.
  if (THard_DM250* hard = HardDM250(); hard != nullptr && !hard->LastSaveFailed())
    hard->SaveFailed("the save could not start");
  else if (hard == nullptr)
    ShellLog("saving the application file failed");
}

std::string TMainFiche::RunningObjectPath() {
  std::optional<std::string> path = kernel_.RunningNodePath();
  if (!path) return "Object:?";
  std::string text = "Object:" + *path;
  // The limit includes the 7 characters of "Object:", which leaves 120 for the path.
  return CutText(text, 127);
}

void TMainFiche::Terminate() {
  TWFormMain::Terminate();
  if (!closed_) {
    closed_ = true;
    host_.MainWindowClosed();
  }
}

void TMainFiche::CloseButton() {
  if (closed_) return;
  if (!CloseQuery()) return;
  CloseNow();
}

void TMainFiche::CloseNow() {
  if (closed_) return;
  // Set before hiding the window and calling the host, so a nested close returns at once.
  closed_ = true;
  if (View()) View()->Hide();
  host_.MainWindowClosed();
}

void TMainFiche::Monitor() {
  kernel_.ShowMonitor();
}

std::string TMainFiche::BrowserAddress() {
  if (!kernel_.HasTcpIpLayer()) return std::string();
  std::string address = "http://127.0.0.1";
  // A known port 8080 adds ":8080"; without one the browser uses the HTTP default port.
  if (std::optional<uint16_t> port = kernel_.HttpServerPort()) address += ":" + std::to_string(*port);
  return address;
}

void TMainFiche::LanceIE() {
  std::string address = BrowserAddress();
  if (!address.empty()) host_.OpenBrowser(address);
}
