/*
 * Collects trace rows in memory and writes them to a time-stamped text file on request. Start
 * empties the buffer and takes the zero point for later rows; before it has run, Line adds nothing
 * and Flush returns false. Times are OLE dates, split by floor into a whole day and a fraction
 * that becomes milliseconds.
 */
#include "shell/debug_log.h"

#include <time.h>

#include <cmath>
#include <cstdio>

#include "shell/host_files.h"

namespace {

constexpr double kOleUnixEpoch = 25569.0;  // 1970-01-01 as an OLE date

// Days since 1970-01-01 to a civil date.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  // Shifts day 0 to 1 March of year 0, so a leap day falls at the end of a counted year. For z =
  // 0: era 4, doe 135080, yoe 369, doy 306, mp 10, giving 1 January 1970.
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

}  // namespace

int32_t MsOfDay(double oleDate) {
  double day = std::floor(oleDate);
  int64_t ms = std::llround((oleDate - day) * 86400000.0);
  // Rounding can reach a full day; the clamp keeps the result within 0 to 86399999.
  if (ms >= 86400000) ms = 86399999;
  if (ms < 0) ms = 0;
  return static_cast<int32_t>(ms);
}

std::string DateTimeStampText(double oleDate) {
  double day = std::floor(oleDate);
  int64_t ms = std::llround((oleDate - day) * 86400000.0);
  int64_t days = static_cast<int64_t>(day - kOleUnixEpoch);
  // A time that rounds up to midnight moves to the next day, so the stamp never shows hour 24.
  if (ms >= 86400000) {
    ms -= 86400000;
    ++days;
  }
  int y, m, d;
  CivilFromDays(days, y, m, d);
  char text[40];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d.%03d", y, m, d, static_cast<int>(ms / 3600000),
                static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                static_cast<int>(ms % 1000));
  return text;
}

double TDebugLog::LocalNow() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm local;
  time_t secs = ts.tv_sec;
  localtime_r(&secs, &local);
  double localSecs = static_cast<double>(secs) + static_cast<double>(local.tm_gmtoff);
  return kOleUnixEpoch + (localSecs + static_cast<double>(ts.tv_nsec / 1000000) / 1000.0) / 86400.0;
}

TDebugLog::TDebugLog(THostFiles& files, TNow now) : files_(files), now_(now ? now : &TDebugLog::LocalNow) {}

void TDebugLog::Start() {
  buffer_.clear();
  // Only a reservation: the string can still grow past kCapacity.
  if (!started_) buffer_.reserve(kCapacity);
  started_ = true;
  start_ = MsOfDay(now_());
}

void TDebugLog::Line(const std::string& text1, const std::string& text2, double time) {
  if (!started_) return;
  int32_t now = MsOfDay(now_());
  buffer_ += std::to_string(now - start_);
  buffer_ += '\t';
  // A zero time leaves the second column empty but keeps its tab, so rows still have four columns.
  if (time != 0) {
    std::string since = std::to_string(now - MsOfDay(time));
    if (since.size() > 15) since.resize(15);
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
  // The rows are dropped even when writing fails or was not asked for.
  buffer_.clear();
  return ok;
}
