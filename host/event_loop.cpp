#include "host/event_loop.h"

#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "host/clock_control.h"

namespace {

// Descriptor slots of the loop's own descriptors in the epoll data (watches carry their generation above).
constexpr uint64_t kTimerTag = 1ull << 63;
constexpr uint64_t kSignalTag = 1ull << 62;
// Readiness events taken per wait: every socket of a busy server in one turn.
constexpr int kBatch = 64;

uint32_t ToEpoll(uint32_t events) {
  uint32_t e = 0;
  if (events & kFdRead) e |= EPOLLIN | EPOLLRDHUP;
  if (events & kFdWrite) e |= EPOLLOUT;
  return e;
}

}  // namespace

TEventLoop::TEventLoop() = default;

TEventLoop::~TEventLoop() {
  Close();
  clock_control_.reset();
}

bool TEventLoop::Open(TLoopClient* client) {
  Close();
  client_ = client;
  epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd_ < 0) return false;

  timer_fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (timer_fd_ < 0) return false;
  struct itimerspec period {};
  period.it_interval.tv_nsec = kTickMs * 1000000L;
  period.it_value.tv_nsec = kTickMs * 1000000L;
  if (::timerfd_settime(timer_fd_, 0, &period, nullptr) != 0) return false;
  struct epoll_event ev {};
  ev.events = EPOLLIN;
  ev.data.u64 = kTimerTag;
  if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, timer_fd_, &ev) != 0) return false;

  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  if (::sigprocmask(SIG_BLOCK, &set, &old_mask_) != 0) return false;
  masked_ = true;
  signal_fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signal_fd_ < 0) return false;
  ev.events = EPOLLIN;
  ev.data.u64 = kSignalTag;
  if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, signal_fd_, &ev) != 0) return false;
  ticks_ = 0;
  running_ = true;
  return true;
}

void TEventLoop::Close() {
  if (signal_fd_ >= 0) ::close(signal_fd_);
  if (timer_fd_ >= 0) ::close(timer_fd_);
  if (epoll_fd_ >= 0) ::close(epoll_fd_);
  signal_fd_ = timer_fd_ = epoll_fd_ = -1;
  if (masked_) ::sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
  masked_ = false;
  watches_.clear();
  running_ = false;
}

bool TEventLoop::Watch(int fd, uint32_t events, TFdOwner* owner) {
  if (epoll_fd_ < 0 || fd < 0 || !owner) return false;
  if (static_cast<size_t>(fd) >= watches_.size()) watches_.resize(static_cast<size_t>(fd) + 1);
  TWatch& w = watches_[static_cast<size_t>(fd)];
  bool existing = w.Owner != nullptr;
  w.Owner = owner;
  w.Generation = ++generation_ & 0x3FFFFFFFu;
  w.Events = events;
  struct epoll_event ev {};
  ev.events = ToEpoll(events);
  ev.data.u64 = (static_cast<uint64_t>(w.Generation) << 32) | static_cast<uint32_t>(fd);
  // A descriptor closed without Unwatch left the set by itself: its number comes back as a new watch.
  if (::epoll_ctl(epoll_fd_, existing ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev) != 0 &&
      !(existing && errno == ENOENT && ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev) == 0)) {
    w.Owner = nullptr;
    return false;
  }
  return true;
}

bool TEventLoop::Modify(int fd, uint32_t events) {
  if (fd < 0 || static_cast<size_t>(fd) >= watches_.size()) return false;
  TWatch& w = watches_[static_cast<size_t>(fd)];
  if (!w.Owner) return false;
  w.Events = events;
  struct epoll_event ev {};
  ev.events = ToEpoll(events);
  ev.data.u64 = (static_cast<uint64_t>(w.Generation) << 32) | static_cast<uint32_t>(fd);
  return ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &ev) == 0;
}

void TEventLoop::Unwatch(int fd) {
  if (fd < 0 || static_cast<size_t>(fd) >= watches_.size()) return;
  TWatch& w = watches_[static_cast<size_t>(fd)];
  if (!w.Owner) return;
  w.Owner = nullptr;
  w.Generation = 0;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
}

void TEventLoop::Deliver(uint64_t data, uint32_t epoll_events) {
  if (data == kTimerTag) {
    uint64_t expirations = 0;
    if (::read(timer_fd_, &expirations, sizeof expirations) != sizeof expirations)
      return;  // taken by a nested call
    ++ticks_;
    if (clock_control_) clock_control_->BeforeTick();
    client_->LoopTick();
    return;
  }
  if (data == kSignalTag) {
    struct signalfd_siginfo info;
    while (::read(signal_fd_, &info, sizeof info) == sizeof info)
      client_->LoopSignal(static_cast<int>(info.ssi_signo));
    return;
  }
  int fd = static_cast<int>(data & 0xFFFFFFFFu);
  uint32_t generation = static_cast<uint32_t>(data >> 32);
  if (fd < 0 || static_cast<size_t>(fd) >= watches_.size()) return;
  const TWatch& w = watches_[static_cast<size_t>(fd)];
  if (!w.Owner || w.Generation != generation) return;  // unwatched (or replaced) since the wait
  uint32_t events = 0;
  if (epoll_events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) events |= w.Events & kFdRead;
  if (epoll_events & EPOLLOUT) events |= kFdWrite;
  if (epoll_events & (EPOLLHUP | EPOLLERR)) events |= kFdError;
  if (events) w.Owner->FdReady(fd, events);
}

bool TEventLoop::WatchClockControl(int fd) {
  clock_control_.reset();
  auto control = std::make_unique<TClockControl>(*this, fd);
  if (!control->Opened()) return false;
  clock_control_ = std::move(control);
  return true;
}

void TEventLoop::RunOnce(int timeout_ms) {
  if (epoll_fd_ < 0) return;
  struct epoll_event events[kBatch];
  int n = ::epoll_wait(epoll_fd_, events, kBatch, timeout_ms);
  // The tick goes last in a batch: a level-triggered timer is back at the head of the kernel's ready list
  // after every wait, and a tick that runs long (a script at its budget) would otherwise run again before
  // the requests that arrived during it are answered.
  bool tick_due = false;
  for (int i = 0; i < n; ++i) {
    if (events[i].data.u64 == kTimerTag) {
      tick_due = true;
      continue;
    }
    DeliverGuarded(events[i].data.u64, events[i].events);
  }
  if (tick_due) DeliverGuarded(kTimerTag, EPOLLIN);
}

void TEventLoop::DeliverGuarded(uint64_t data, uint32_t epoll_events) {
  try {
    Deliver(data, epoll_events);
  } catch (const std::exception& e) {
    client_->LoopFault(e.what());
  } catch (...) {
    client_->LoopFault("unknown exception");
  }
}

void TEventLoop::Run() {
  while (running_) RunOnce(-1);
}
