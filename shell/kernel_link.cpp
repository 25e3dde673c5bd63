/*
 * Answers the shell's calls without a node tree: the tick, run state and counters go to the
 * kernel's free functions, the root is a mere flag, and settings live in a map in memory. Reads
 * and writes of settings meet because both build the map key with SettingName.
 */
#include "shell/kernel_link.h"

#include <cstdlib>

#include "host/options.h"
#include "kernel/binding.h"
#include "kernel/conversions.h"
#include "kernel/identity.h"
#include "shell/trace_window.h"

namespace {

// Section net with key Port gives NET.PORT, so lookups ignore case for the letters a to z; other
// bytes stay as they are.
std::string SettingName(const std::string& section, const std::string& key) {
  std::string name = section + "." + key;
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return name;
}

}  // namespace

TKernelLink::TKernelLink(const std::vector<TSettingWrite>& settings) {
  // Of several writes to one name the last wins.
  for (const TSettingWrite& w : settings) settings_[SettingName(w.Section, w.Key)] = w.Value;
}

// The leading :: matters here and in the next three methods: without it the call would find the
// member itself and recurse for ever.
uint8_t TKernelLink::KernelTick() {
  return ::KernelTick();
}
void TKernelLink::SetKernelRunning() {
  ::SetKernelRunning();
}
void TKernelLink::RequestRestart() {
  ::RequestRestart();
}
void TKernelLink::ResetKernelCounters() {
  ::ResetKernelCounters();
}

bool TKernelLink::BuildRootTree() {
  root_ = true;
  return true;
}

void TKernelLink::FreeRootTree() {
  root_ = false;
}
bool TKernelLink::HasRoot() const {
  return root_;
}
void TKernelLink::RunCycle() {}
bool TKernelLink::SaveConfiguration() {
  return true;
}
bool TKernelLink::WritePending() {
  return false;
}
void TKernelLink::FinishWrites() {}
bool TKernelLink::HasHardwareNode() const {
  return false;
}
void TKernelLink::SetHttpPort(uint16_t) {}
bool TKernelLink::HasTcpIpLayer() const {
  return false;
}
std::optional<uint16_t> TKernelLink::HttpServerPort() {
  return std::nullopt;
}
uint8_t TKernelLink::WebServerState(std::string&) {
  return kWebServerNone;
}
bool TKernelLink::IsOnline() {
  return false;
}
std::optional<std::string> TKernelLink::RunningNodePath() {
  return std::nullopt;
}
std::string TKernelLink::IdentityNumberText() {
  return std::string();
}

int32_t TKernelLink::ConfigReadInt(const std::string& section, const std::string& key, int32_t def) {
  auto it = settings_.find(SettingName(section, key));
  if (it == settings_.end()) return def;
  // Decimal text; anything else reads as 0, as the kernel's conversion does.
  const std::string& v = it->second;
  char* end = nullptr;
  // The default above serves a missing name only. 12 reads as 12, 12a as 0 and 99999999999 as
  // INT32_MAX; strtoll stops at its own limits, so still longer numbers are clamped as well.
  long long n = std::strtoll(v.c_str(), &end, 10);
  if (v.empty() || *end != '\0') return 0;
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(n);
}

void TKernelLink::ConfigWriteInt(const std::string& section, const std::string& key, int32_t value) {
  settings_[SettingName(section, key)] = std::to_string(value);
}

// Defined here because the header merely declares TWMonitor, and unique_ptr needs the full type to
// delete it.
TKernelLink::~TKernelLink() = default;

// The trace window is made once and set up directly (event 0 takes the trace hook; it is not put in the
// window list); later calls only show it again.
void TKernelLink::ShowMonitor() {
  if (!monitor_) {
    monitor_ = CreateTraceWindow();
    monitor_->FormEvent(TWForm::kEventCreate);
  }
  monitor_->ShowWindow();
}

// TraceWindow() answers null afterwards, and the next ShowMonitor makes a new window.
void TKernelLink::FreeMonitor() {
  monitor_.reset();
}
