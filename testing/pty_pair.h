// Pseudo-terminals for the tests of serial ports.
//
// `TPtyPair`: two connected pseudo-terminals made by socat, reached through two links in a temporary folder;
// what is written to one end comes out of the other. The port under test opens the near end, the test
// plays the peer on the far end. Killing socat makes both ends go away, as a device that is unplugged.
//
// `TPtyLeader`: one pseudo-terminal made in the test process; the port under test opens the follower path,
// the test reads and writes the leader (reopening the follower any number of times).
//
// `TAnswerWatch`: whether the peer on the far end of a line may still be answering what the program wrote,
// for a test that runs the program on the manual clock while its peer keeps real time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

class TPtyPair {
 public:
  TPtyPair();
  ~TPtyPair();
  TPtyPair(const TPtyPair&) = delete;
  TPtyPair& operator=(const TPtyPair&) = delete;

  // True once both links exist.
  bool Ready() const { return ready_; }
  const std::string& Near() const { return near_; }
  const std::string& Far() const { return far_; }
  // Opens the far end (raw, non-blocking); false when it cannot be opened.
  bool OpenFar();
  bool WriteFar(std::string_view bytes);
  // What the far end received, waiting until `want` bytes came or `ms` passed.
  std::string ReadFar(size_t want, int ms = 3000);
  // Ends socat: both ends go away.
  void Kill();
  // socat's process id; -1 once it has ended.
  pid_t Pid() const { return pid_; }

 private:
  std::string dir_;
  std::string near_;
  std::string far_;
  pid_t pid_ = -1;
  int far_fd_ = -1;
  bool ready_ = false;
};

class TPtyLeader {
 public:
  TPtyLeader();
  ~TPtyLeader();
  TPtyLeader(const TPtyLeader&) = delete;
  TPtyLeader& operator=(const TPtyLeader&) = delete;

  bool Ready() const { return fd_ >= 0; }
  const std::string& Follower() const { return follower_; }
  int Fd() const { return fd_; }
  bool Write(std::string_view bytes);
  // What the leader received, waiting until `want` bytes came or `ms` passed.
  std::string Read(size_t want, int ms = 3000);

 private:
  int fd_ = -1;
  std::string follower_;
};

// From the program's last write to a line until the first bytes come back (at most `seconds` of real time,
// scaled by the test time factor of testing/deadline.h),
// the peer may be answering: a test that runs the program on the manual clock moves the clock slowly then,
// so that no answer is overtaken by the program's timers, and fast otherwise.
class TAnswerWatch {
 public:
  explicit TAnswerWatch(double seconds = 0.3) : seconds_(seconds) {}
  // After a turn of the program: the bytes it queued to its lines so far, the bytes it received from them so
  // far, and whether queued bytes were still waiting to be written at the start or end of the turn. Whether
  // an answer may be on its way.
  bool Awaited(int64_t queued, int64_t received, bool waiting);

 private:
  double seconds_;
  int64_t queued_ = 0;
  int64_t received_ = 0;
  double since_ = -1;  // the real time of the last write not answered yet; -1 once answered
};
