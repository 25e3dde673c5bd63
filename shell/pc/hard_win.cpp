/*
 * Answers the hardware object's file, settings and debug log calls from one host folder and a
 * profile file. Init comes first: it opens the folder and, if that works, loads the profile,
 * without which settings reads give back their defaults. Boolean and integer settings are stored
 * as text, so those calls convert and pass through ConfigReadStr and ConfigWriteStr. ConfigRewind
 * and ConfigNextKey share a key list that holds the position of a walk through one section.
 */
#include "shell/pc/hard_win.h"

#include <unistd.h>

#include <climits>

#include "host/log.h"
#include "host/options.h"
#include "kernel/binding.h"
#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"

namespace {
constexpr const char* kProfileFile = "param/orvo-Data-PC.INI";
}

THard_Win* HardWin() {
  return dynamic_cast<THard_Win*>(Hard());
}

THard_Win::~THard_Win() {
  // Repeated from Done for an object freed without it: the registered binding holds a pointer to
  // this object.
  UnregisterMonitorDevice(TMonitorDevice::Bind<&THard_Win::ConsoleDevice>(this));
}

void THard_Win::Init() {
  // Registered before the folder is opened, so the device is there even when Init returns early.
  RegisterMonitorDevice(TMonitorDevice::Bind<&THard_Win::ConsoleDevice>(this));
  if (!files_.Open(ProgramOptions().DataDir, open_error_)) return;
  profile_ = std::make_unique<TProfileFile>(files_, kProfileFile);
  if (!profile_->Load() && profile_->Damaged())
    ShellLog("the profile file " + std::string(kProfileFile) + " is damaged: its values are ignored");
}

bool THard_Win::ConsoleDevice(TMonitor& console, uint8_t mode, std::string& text) {
  if (mode == kDeviceName) {
    text = "Windows";
    return true;
  }
  console.Print("\r\n Windows > " + text + " ");
  text = " ? -> ...";
  return false;
}

void THard_Win::Done() {
  UnregisterMonitorDevice(TMonitorDevice::Bind<&THard_Win::ConsoleDevice>(this));
  keys_.reset();
  profile_.reset();
}

void THard_Win::Restart() {
  RequestRestart();
}

std::string THard_Win::GetAppDir() {
  return files_.AppDir();
}

std::string THard_Win::GetParamDir() {
  return files_.IsOpen() ? files_.ParamDir() : std::string();
}

bool THard_Win::WriteFile(const std::string& name, TBuffer& buffer) {
  return files_.WriteFile(name, buffer.Data(), buffer.Size());
}

bool THard_Win::AppendFile(const std::string& name, TBuffer& buffer) {
  return files_.AppendFile(name, buffer.Data(), buffer.Size());
}

bool THard_Win::ReadFile(const std::string& name, TBuffer& buffer) {
  // Emptied first, so a failed read leaves no old content behind for the caller.
  buffer.SetSize(0);
  std::string content;
  if (!files_.ReadFile(name, content)) return false;  // at most THostFiles::kMaxReadBytes
  if (!buffer.SetSize(0) || !buffer.Append(content.data(), static_cast<uint32_t>(content.size()))) {
    buffer.SetSize(0);
    return false;
  }
  buffer.Seek(0);
  return true;
}

std::string THard_Win::GetAppName() {
  char path[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the count n; a failure gives
  // -1 and an empty name.
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  std::string name = n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
  return CutText(name, 63);
}

std::string THard_Win::GetAppFileDir() {
  std::string name = GetAppName();
  // The separator stays in the result: "/opt/app/prog" gives "/opt/app/", and a name without one
  // gives an empty string.
  size_t at = name.find_last_of(":\\/");
  return at == std::string::npos ? std::string() : name.substr(0, at + 1);
}

void THard_Win::ListDirectory(const std::string& folder, TBuffer& buffer, bool folders, bool recurse,
                              const std::string& pattern) {
  std::vector<std::string> entries;
  files_.ListDirectory(folder, entries, folders, recurse, pattern);
  for (const std::string& e : entries) buffer.AppendPStr(e);
}

bool THard_Win::ConfigReadBool(const std::string& section, const std::string& key, bool def) {
  return StrToBool(ConfigReadStr(section, key, def ? "True" : "False"));
}

void THard_Win::ConfigWriteBool(const std::string& section, const std::string& key, bool value) {
  ConfigWriteStr(section, key, value ? "True" : "False");
}

int32_t THard_Win::ConfigReadInt(const std::string& section, const std::string& key, int32_t def) {
  return StrToInt(ConfigReadStr(section, key, std::to_string(def)));
}

void THard_Win::ConfigWriteInt(const std::string& section, const std::string& key, int32_t value) {
  ConfigWriteStr(section, key, std::to_string(value));
}

std::string THard_Win::ConfigReadStr(const std::string& section, const std::string& key,
                                     const std::string& def) {
  std::string value = profile_ ? profile_->ReadString(section, key, def) : def;
  return CutText(value, 255);
}

void THard_Win::ConfigWriteStr(const std::string& section, const std::string& key, const std::string& value) {
  if (profile_) profile_->WriteString(section, key, value);
}

void THard_Win::ConfigRewind() {
  if (!keys_) keys_ = std::make_unique<std::vector<std::string>>();
  keys_->clear();
}

bool THard_Win::ConfigNextKey(const std::string& section, std::string& entry, int max_length) {
  if (!keys_) keys_ = std::make_unique<std::vector<std::string>>();
  // An empty list means a new walk. With the keys left and top in section Main it becomes left,
  // top, Main: two calls hand out the keys, the third finds Main alone and answers false. Without
  // that last entry the walk would start over. Until a rewind the section argument is ignored, as
  // values are read under the stored name.
  if (keys_->empty()) {
    if (profile_) *keys_ = profile_->SectionKeys(section);
    keys_->push_back(section);  // the section name stays as the last entry until the next rewind
  }
  if (keys_->size() <= 1) return false;
  std::string key = keys_->front();
  entry = key + "=" + ConfigReadStr(keys_->back(), key, "");
  // A negative max_length means no limit. The cut counts the whole entry: with 6, "left=120"
  // becomes "left=1".
  if (max_length >= 0 && entry.size() > static_cast<size_t>(max_length))
    entry.resize(static_cast<size_t>(max_length));
  keys_->erase(keys_->begin());
  return true;
}

bool THard_Win::ConfigDeleteKey(const std::string& section, const std::string& key) {
  if (!profile_) return false;
  // Removing a key that is not there is no failure.
  const std::string missing("\x01");
  // The marker is passed as the default, so getting it back is taken to mean that the key is
  // absent.
  if (profile_->ReadString(section, key, missing) == missing) return true;
  return profile_->DeleteKey(section, key);
}

void THard_Win::DebugLogStart() {
  // Created at the first start and kept for later ones; until then DebugLogLine and DebugLogFlush
  // do nothing.
  if (!debug_log_) debug_log_ = std::make_unique<TDebugLog>(files_);
  debug_log_->Start();
}

void THard_Win::DebugLogLine(const std::string& text1, const std::string& text2, double ole_date) {
  if (debug_log_) debug_log_->Line(text1, text2, ole_date);
}

void THard_Win::DebugLogFlush(bool write) {
  if (debug_log_) debug_log_->Flush(write);
}
