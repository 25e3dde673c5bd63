#include "host/clock_control.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

int64_t ParseClockSkipLine(const std::string& line) {
  // "+" and 1..7 digits (the largest skip has 7).
  if (line.size() < 2 || line.size() > 8 || line[0] != '+') return -1;
  int64_t ms = 0;
  for (size_t i = 1; i < line.size(); ++i) {
    if (line[i] < '0' || line[i] > '9') return -1;
    ms = ms * 10 + (line[i] - '0');
  }
  return ms >= 1 && ms <= kClockSkipMaxMs ? ms : -1;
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
  if (pending_ms_ == 0) return;
  const int64_t step = std::min(pending_ms_, kClockSkipStepMs);
  source_->Skip(step);
  pending_ms_ -= step;
  if (pending_ms_ == 0) ShellLog("clock skipped " + std::to_string(total_ms_) + " ms in all");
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
  const int64_t ms = ParseClockSkipLine(line_);
  if (ms < 0) {
    Refuse("'" + line_ + "'");
    return;
  }
  pending_ms_ += ms;
  total_ms_ += ms;
}

void TClockControl::Refuse(const std::string& why) {
  ShellLog("clock control: refused " + why + " (a line is +MS, MS from 1 to " +
           std::to_string(kClockSkipMaxMs) + ")");
}
