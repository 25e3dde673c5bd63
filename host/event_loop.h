// The main loop: one thread, one epoll set. A 10 ms periodic timer drives the tick (ticks missed while the
// program was busy are not queued: one late tick runs, not a burst), file descriptors of sockets and serial
// ports are watched for read and write readiness and handed to their owners, and SIGTERM / SIGINT arrive as
// events of the same loop. Nothing runs concurrently.
//
// RunOnce may be called again from inside a callback (a modal box keeps the loop going while it waits); the
// event list of each call is on its own stack, so owners must expect a readiness that a nested call already
// consumed (non-blocking descriptors answer EAGAIN).
#pragma once

#include <signal.h>

#include <cstdint>
#include <memory>
#include <vector>

class TClockControl;

// Readiness bits delivered to a watch owner.
constexpr uint32_t kFdRead = 1;   // readable, or the peer hung up (a read then answers 0 or an error)
constexpr uint32_t kFdWrite = 2;  // writable
constexpr uint32_t kFdError = 4;  // an error or hang-up condition on the descriptor

class TFdOwner {
 public:
  virtual void FdReady(int fd, uint32_t events) = 0;

 protected:
  ~TFdOwner() = default;
};

class TLoopClient {
 public:
  // Every 10 ms.
  virtual void LoopTick() = 0;
  // SIGTERM or SIGINT.
  virtual void LoopSignal(int signo) = 0;
  // An exception left a tick, a signal or a watch owner.
  virtual void LoopFault(const char* message) = 0;

 protected:
  ~TLoopClient() = default;
};

class TEventLoop {
 public:
  static constexpr int kTickMs = 10;

  TEventLoop();
  ~TEventLoop();
  TEventLoop(const TEventLoop&) = delete;
  TEventLoop& operator=(const TEventLoop&) = delete;

  // Creates the epoll set, the tick timer and the signal descriptor (SIGTERM and SIGINT are blocked for the
  // process and read from it). False with errno set on failure.
  bool Open(TLoopClient* client);
  void Close();

  // Watches a descriptor for the given readiness bits (kFdRead / kFdWrite); replaces an existing watch.
  bool Watch(int fd, uint32_t events, TFdOwner* owner);
  // Changes the bits of an existing watch.
  bool Modify(int fd, uint32_t events);
  // Stops watching; a readiness of this descriptor already read in the current batch is not delivered.
  void Unwatch(int fd);

  // Lets the parent move the clock forward through the pipe whose read end is `fd` (host/clock_control.h):
  // before each tick, the next part of the skips asked for is applied. False when `fd` is not the read end
  // of a pipe. The skipped clock stays installed until the loop is destroyed, after Close.
  bool WatchClockControl(int fd);

  // Waits up to timeoutMs (-1 forever, 0 not at all) and delivers what is ready.
  void RunOnce(int timeout_ms);
  // Runs until Stop() (a Stop() before Run() makes Run() return at once).
  void Run();
  void Stop() { running_ = false; }
  bool Running() const { return running_; }

  // Ticks delivered since Open.
  uint64_t TickCount() const { return ticks_; }
  // The epoll descriptor (readable when something is ready): lets another event loop wait on this one.
  int Fd() const { return epoll_fd_; }

 private:
  struct TWatch {
    TFdOwner* Owner = nullptr;
    uint32_t Generation = 0;
    uint32_t Events = 0;
  };

  void Deliver(uint64_t data, uint32_t epoll_events);
  // Deliver, with an exception reported to the client's fault handler and the loop going on.
  void DeliverGuarded(uint64_t data, uint32_t epoll_events);

  int epoll_fd_ = -1;
  int timer_fd_ = -1;
  int signal_fd_ = -1;
  bool masked_ = false;
  sigset_t old_mask_{};
  TLoopClient* client_ = nullptr;
  std::vector<TWatch> watches_;  // by descriptor number
  uint32_t generation_ = 0;
  uint64_t ticks_ = 0;
  bool running_ = false;
  std::unique_ptr<TClockControl> clock_control_;
};
