#include "host/clock_control.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "host/log.h"
#include "kernel/clock.h"

// The readings of the source it replaced, both moved forward by the skips applied so far.
class TClockControl::TSkippedSource final : public TClockSource {
 public:
  explicit TSkippedSource(TClockSource& base) : base_(base) {}

  bool ReadRealtimeMs(int64_t& ms) override {
    if (!base_.ReadRealtimeMs(ms)) return false;
    ms += skipped_ms_;
    return true;
  }
  int64_t ReadMonotonicMs() override { return base_.ReadMonotonicMs() + skipped_ms_; }

  void Skip(int64_t ms) { skipped_ms_ += ms; }

 private:
  TClockSource& base_;
  int64_t skipped_ms_ = 0;
};

namespace {

// The value of 1..`max_digits` decimal digits making up the whole of `text`; nothing otherwise.
std::optional<int64_t> ClockSkipNumber(std::string_view text, size_t max_digits) {
  if (text.empty() || text.size() > max_digits) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::optional<TClockSkip> ParseClockSkipLine(const std::string& line) {
  // "+", 1..7 digits (the largest skip has 7), and optionally "/" and the step's 1..5 digits.
  if (line.empty() || line[0] != '+') return std::nullopt;
  const std::string_view rest = std::string_view(line).substr(1);
  const size_t slash = rest.find('/');
  const std::optional<int64_t> ms = ClockSkipNumber(rest.substr(0, slash), 7);
  if (!ms || *ms < 1 || *ms > kClockSkipMaxMs) return std::nullopt;
  if (slash == std::string_view::npos) return TClockSkip{*ms};
  const std::optional<int64_t> step = ClockSkipNumber(rest.substr(slash + 1), 5);
  if (!step || *step < 1 || *step > kClockSkipStepMaxMs) return std::nullopt;
  return TClockSkip{*ms, *step};
}

TClockControl::TClockControl(TEventLoop& loop, int fd) : loop_(loop), fd_(fd) {
  struct stat st {};
  const int flags = ::fcntl(fd, F_GETFL);
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || flags < 0 ||
      (flags & O_ACCMODE) != O_RDONLY)
    return;
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  if (!loop_.Watch(fd, kFdRead, this)) return;
  replaced_ = &CurrentClockSource();
  source_ = std::make_unique<TSkippedSource>(*replaced_);
  SetClockSource(source_.get());
  opened_ = true;
}

TClockControl::~TClockControl() {
  CloseFd();
  if (opened_) SetClockSource(replaced_);
}

void TClockControl::CloseFd() {
  if (!opened_ || fd_ < 0) return;
  loop_.Unwatch(fd_);
  ::close(fd_);
  fd_ = -1;
}

void TClockControl::BeforeTick() {
  if (pending_.empty()) return;
  TClockSkip& next = pending_.front();
  const int64_t step = std::min(next.Ms, next.StepMs);
  source_->Skip(step);
  next.Ms -= step;
  if (next.Ms == 0) pending_.pop_front();
  if (pending_.empty()) ShellLog("clock skipped " + std::to_string(total_ms_) + " ms in all");
}

void TClockControl::FdReady(int fd, uint32_t events) {
  (void)events;
  if (fd != fd_) return;
  char chunk[256];
  for (;;) {
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;  // EAGAIN: everything written so far is read
    if (n == 0) {
      // The parent closed its end: what it asked for is kept, an unfinished line is not.
      if (!line_.empty() && !overlong_) Refuse("unfinished line '" + line_ + "'");
      ShellLog("clock control closed");
      CloseFd();
      return;
    }
    for (ssize_t i = 0; i < n; ++i) {
      const char c = chunk[i];
      if (c == '\n') {
        if (!overlong_) TakeLine();
        line_.clear();
        overlong_ = false;
      } else if (!overlong_) {
        line_ += c;
        if (line_.size() > kClockLineMax) {
          Refuse("a line longer than " + std::to_string(kClockLineMax) + " characters");
          overlong_ = true;
        }
      }
    }
  }
}

void TClockControl::TakeLine() {
  const std::optional<TClockSkip> skip = ParseClockSkipLine(line_);
  if (!skip) {
    Refuse("'" + line_ + "'");
    return;
  }
  pending_.push_back(*skip);
  total_ms_ += skip->Ms;
}

void TClockControl::Refuse(const std::string& why) {
  ShellLog("clock control: refused " + why + " (a line is +MS or +MS/STEP, MS from 1 to " +
           std::to_string(kClockSkipMaxMs) + ", STEP from 1 to " + std::to_string(kClockSkipStepMaxMs) + ")");
}
