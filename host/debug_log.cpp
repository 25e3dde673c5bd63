#include "host/debug_log.h"

#include <cmath>

#include "host/host_files.h"
#include "kernel/clock.h"
#include "kernel/fields.h"

int32_t MsOfDay(double ole_date) {
  double day = std::floor(ole_date);
  int64_t ms = std::llround((ole_date - day) * 86400000.0);
  if (ms >= 86400000) ms = 86399999;
  if (ms < 0) ms = 0;
  return static_cast<int32_t>(ms);
}

TDebugLog::TDebugLog(THostFiles& files, TNow now) : files_(files), now_(now ? now : &NowDateTime) {}

void TDebugLog::Start() {
  buffer_.clear();
  if (!started_) buffer_.reserve(kCapacity);
  started_ = true;
  start_ = MsOfDay(now_());
}

void TDebugLog::Line(const std::string& text1, const std::string& text2, double time) {
  if (!started_) return;
  int32_t now = MsOfDay(now_());
  buffer_ += std::to_string(now - start_);
  buffer_ += '\t';
  if (time != 0) {
    std::string since = std::to_string(now - MsOfDay(time));
    since = CutText(since, 15);
    buffer_ += since;
  }
  buffer_ += '\t';
  buffer_ += text1;
  buffer_ += '\t';
  buffer_ += text2;
  buffer_ += "\r\n";
}

bool TDebugLog::Flush(bool write) {
  if (!started_) return false;
  bool ok = true;
  if (write)
    ok = files_.WriteFile(files_.ParamDir() + DateTimeStampText(now_()) + "_DebugMonitor.txt", buffer_);
  buffer_.clear();
  return ok;
}
