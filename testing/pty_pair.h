// Pseudo-terminals for the tests of serial ports.
//
// `TPtyPair`: two connected pseudo-terminals made by socat, reached through two links in a temporary folder;
// what is written to one end comes out of the other. The port under test opens the near end, the test
// plays the peer on the far end. Killing socat makes both ends go away, as a device that is unplugged.
//
// `TPtyLeader`: one pseudo-terminal made in the test process; the port under test opens the follower path,
// the test reads and writes the leader (reopening the follower any number of times).
#pragma once

#include <sys/types.h>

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
