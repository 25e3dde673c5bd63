#include "testing/browser.h"

#include <stdlib.h>
#include <unistd.h>

#include <sstream>

#include "testing/tcp_client.h"

namespace fs = std::filesystem;

bool BrowserToolsPresent() {
  const std::string modules = std::string(ORVO_TEST_SOURCE_DIR) + "/assets/web/node_modules/playwright-core";
  return access("/usr/bin/node", X_OK) == 0 && access("/usr/bin/chromium", X_OK) == 0 &&
         access(modules.c_str(), F_OK) == 0;
}

// ---------------------------------------------------------------------------------------------------------
// TTestProgram

TTestProgram::TTestProgram(const std::string& tag) {
  std::string pattern = "/tmp/orvo-" + tag + "-XXXXXX";
  if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
}

TTestProgram::~TTestProgram() {
  process_.reset();
  if (!dir_.empty()) {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
}

bool TTestProgram::Start(const std::string& password, const std::vector<std::string>& more) {
  if (dir_.empty()) return false;
  http_port_ = FreePort();
  std::vector<std::string> args = {
      ORVO_BINARY, "--data-dir", DataDir().string(), "--http-port", std::to_string(http_port_),
      "--listen",  "127.0.0.1",  "--admin-password", password,      "--save-on-exit",
      "no"};
  args.insert(args.end(), more.begin(), more.end());
  process_ = std::make_unique<TProcess>();
  return process_->Start(args) &&
         process_->WaitFor("HTTP listening on 127.0.0.1:" + std::to_string(http_port_) + "\n");
}

bool TTestProgram::StartAndClose(const std::string& password) {
  if (dir_.empty()) return false;
  process_ = std::make_unique<TProcess>();
  return process_->Start({ORVO_BINARY, "--data-dir", DataDir().string(), "--http-port",
                          std::to_string(FreePort()), "--listen", "127.0.0.1", "--admin-password",
                          password}) &&
         process_->WaitFor("\nready\n") && process_->Stop() == 0;
}

bool TTestProgram::WaitFor(const std::string& text, double seconds) {
  return process_ != nullptr && process_->WaitFor(text, seconds);
}

int TTestProgram::Stop() {
  return process_ != nullptr ? process_->Stop() : -1;
}

std::string TTestProgram::Output() const {
  return process_ != nullptr ? process_->Output() : std::string();
}

std::string TTestProgram::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(http_port_) + std::string(path);
}

// ---------------------------------------------------------------------------------------------------------
// Page scripts

fs::path ScreenshotFolder(std::string_view sub, const std::vector<std::string>& shots) {
  const fs::path folder = fs::path(ORVO_TEST_BINARY_DIR) / sub;
  fs::create_directories(folder);
  for (const std::string& shot : shots) fs::remove(folder / shot);
  return folder;
}

TCaptured RunPageScript(std::string_view script, const std::vector<std::string>& args, double seconds,
                        const std::function<void()>& serve) {
  std::vector<std::string> command = {"/usr/bin/node", (fs::path(ORVO_TEST_SOURCE_DIR) / script).string()};
  command.insert(command.end(), args.begin(), args.end());
  return RunCaptured(command, serve, seconds);
}

std::string LineOf(const std::string& out, std::string_view key) {
  const std::string start = std::string(key) + " ";
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(start, 0) == 0) return line.substr(start.size());
  return std::string();
}
