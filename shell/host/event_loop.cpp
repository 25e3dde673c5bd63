/*
 * Waits on one epoll instance for a periodic timer, SIGTERM and SIGINT, and the watched
 * descriptors, and hands what arrives to the client or to the descriptor's owner. Open must
 * succeed before Watch; Run repeats RunOnce, which fetches a batch and passes its entries to
 * Deliver. Callbacks may watch and unwatch while a batch is under way: the generation of a watch
 * also travels in the epoll data, so a stale entry is recognised.
 */
#include "shell/host/event_loop.h"

#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

namespace {

// Descriptor slots of the loop's own descriptors in the epoll data (watches carry their generation above).
constexpr uint64_t kTimerTag = 1ull << 63;
// Generations are cut to 30 bits and shifted up by 32, so they reach bit 61 at most and no watch
// can look like either tag.
constexpr uint64_t kSignalTag = 1ull << 62;

uint32_t ToEpoll(uint32_t events) {
  uint32_t e = 0;
  if (events & kFdRead) e |= EPOLLIN | EPOLLRDHUP;
  if (events & kFdWrite) e |= EPOLLOUT;
  return e;
}

}  // namespace

TEventLoop::~TEventLoop() {
  Close();
}

bool TEventLoop::Open(TLoopClient* client) {
  Close();
  client_ = client;
  epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epollFd_ < 0) return false;

  timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (timerFd_ < 0) return false;
  struct itimerspec period {};
  period.it_interval.tv_nsec = kTickMs * 1000000L;
  period.it_value.tv_nsec = kTickMs * 1000000L;
  if (::timerfd_settime(timerFd_, 0, &period, nullptr) != 0) return false;
  struct epoll_event ev {};
  ev.events = EPOLLIN;
  ev.data.u64 = kTimerTag;
  if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, timerFd_, &ev) != 0) return false;

  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  // A signalfd receives signals only while they are blocked; unblocked, SIGTERM would take its
  // normal action instead. The old mask is kept for Close to restore.
  if (::sigprocmask(SIG_BLOCK, &set, &oldMask_) != 0) return false;
  masked_ = true;
  signalFd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signalFd_ < 0) return false;
  ev.events = EPOLLIN;
  ev.data.u64 = kSignalTag;
  if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, signalFd_, &ev) != 0) return false;
  ticks_ = 0;
  running_ = true;
  return true;
}

void TEventLoop::Close() {
  if (signalFd_ >= 0) ::close(signalFd_);
  if (timerFd_ >= 0) ::close(timerFd_);
  if (epollFd_ >= 0) ::close(epollFd_);
  signalFd_ = timerFd_ = epollFd_ = -1;
  if (masked_) ::sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
  masked_ = false;
  watches_.clear();
  running_ = false;
}

bool TEventLoop::Watch(int fd, uint32_t events, TFdOwner* owner) {
  if (epollFd_ < 0 || fd < 0 || !owner) return false;
  if (static_cast<size_t>(fd) >= watches_.size()) watches_.resize(static_cast<size_t>(fd) + 1);
  TWatch& w = watches_[static_cast<size_t>(fd)];
  // epoll refuses to add a descriptor twice, so a slot already owned is modified; the new
  // generation voids events still queued for the former owner.
  bool existing = w.owner != nullptr;
  w.owner = owner;
  w.generation = ++generation_ & 0x3FFFFFFFu;
  w.events = events;
  struct epoll_event ev {};
  ev.events = ToEpoll(events);
  ev.data.u64 = (static_cast<uint64_t>(w.generation) << 32) | static_cast<uint32_t>(fd);
  if (::epoll_ctl(epollFd_, existing ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev) != 0) {
    w.owner = nullptr;
    return false;
  }
  return true;
}

bool TEventLoop::Modify(int fd, uint32_t events) {
  if (fd < 0 || static_cast<size_t>(fd) >= watches_.size()) return false;
  TWatch& w = watches_[static_cast<size_t>(fd)];
  if (!w.owner) return false;
  w.events = events;
  struct epoll_event ev {};
  ev.events = ToEpoll(events);
  ev.data.u64 = (static_cast<uint64_t>(w.generation) << 32) | static_cast<uint32_t>(fd);
  return ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd, &ev) == 0;
}

void TEventLoop::Unwatch(int fd) {
  if (fd < 0 || static_cast<size_t>(fd) >= watches_.size()) return;
  TWatch& w = watches_[static_cast<size_t>(fd)];
  if (!w.owner) return;
  w.owner = nullptr;
  w.generation = 0;
  ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
}

void TEventLoop::Deliver(uint64_t data, uint32_t epollEvents) {
  if (data == kTimerTag) {
    uint64_t expirations = 0;
    if (::read(timerFd_, &expirations, sizeof expirations) != sizeof expirations)
      return;  // taken by a nested call
    // However many expirations the read reports, they make one tick: after a stall of three
    // periods the client gets one LoopTick, not three.
    ++ticks_;
    client_->LoopTick();
    return;
  }
  if (data == kSignalTag) {
    struct signalfd_siginfo info;
    while (::read(signalFd_, &info, sizeof info) == sizeof info)
      client_->LoopSignal(static_cast<int>(info.ssi_signo));
    return;
  }
  // Say descriptor 9 was watched as generation 5, and an earlier callback in the batch closed it
  // and watched a new 9 as generation 6: the entry still says 5 and is dropped below.
  int fd = static_cast<int>(data & 0xFFFFFFFFu);
  uint32_t generation = static_cast<uint32_t>(data >> 32);
  if (fd < 0 || static_cast<size_t>(fd) >= watches_.size()) return;
  const TWatch& w = watches_[static_cast<size_t>(fd)];
  if (!w.owner || w.generation != generation) return;  // unwatched (or replaced) since the wait
  uint32_t events = 0;
  // A hang-up or error also counts as readable where reading was asked for, so the owner's read
  // can meet the end or the error.
  if (epollEvents & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) events |= w.events & kFdRead;
  if (epollEvents & EPOLLOUT) events |= kFdWrite;
  if (epollEvents & (EPOLLHUP | EPOLLERR)) events |= kFdError;
  if (events) w.owner->FdReady(fd, events);
}

void TEventLoop::RunOnce(int timeoutMs) {
  if (epollFd_ < 0) return;
  struct epoll_event events[32];
  int n = ::epoll_wait(epollFd_, events, 32, timeoutMs);
  // On a failed or interrupted wait n is -1 and nothing is delivered. The try stands inside the
  // loop so that one throwing callback does not cost the rest of the batch its delivery.
  for (int i = 0; i < n; ++i) {
    try {
      Deliver(events[i].data.u64, events[i].events);
    } catch (const std::exception& e) {
      client_->LoopFault(e.what());
    } catch (...) {
      client_->LoopFault("unknown exception");
    }
  }
}

void TEventLoop::Run() {
  while (running_) RunOnce(-1);
}
