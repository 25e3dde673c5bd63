/*
 * Gives tests raw byte channels over pseudo-terminals, either through a socat child process that
 * links two of them or through a leader opened in this process. Both kinds use non-blocking
 * descriptors and share the poll-driven read and write loops below. The far end of a socat pair is
 * opened on first use and closed when the child is ended. A separate watch judges from byte
 * counters whether an answer may still be on its way.
 */
#include "testing/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "testing/process.h"

namespace {

// The result can be shorter than want when the time runs out, and longer, since each read takes up
// to 512 bytes. With ms 0 it makes a single pass without blocking.
std::string ReadUntil(int fd, size_t want, int ms) {
  std::string got;
  if (fd < 0) return got;
  const double end = Deadline(ms / 1000.0);
  // One read at least, then until enough came or the time is up.
  do {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, ms > 0 ? 20 : 0);
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
  } while (got.size() < want && Now() < end);
  return got;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A full terminal buffer is not a failure: wait up to 50 ms for room, then retry the same
    // bytes.
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 50);
      continue;
    }
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void MakeRaw(int fd) {
  struct termios tio {};
  if (::tcgetattr(fd, &tio) != 0) return;
  ::cfmakeraw(&tio);
  ::tcsetattr(fd, TCSANOW, &tio);
}

}  // namespace

TPtyPair::TPtyPair() {
  char tmpl[] = "/tmp/orvo-pty-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return;
  dir_ = tmpl;
  near_ = dir_ + "/near";
  far_ = dir_ + "/far";
  pid_ = TSpawn()
             .Open(1, "/dev/null", O_WRONLY)
             .Open(2, "/dev/null", O_WRONLY)
             .UnblockSignals()
             .Start({"socat", "pty,raw,echo=0,link=" + near_, "pty,raw,echo=0,link=" + far_});
  const double end = Deadline(5);
  struct stat st {};
  while (pid_ > 0 && Now() < end) {
    // stat follows the links, so success means that the terminal behind each one exists too.
    if (::stat(near_.c_str(), &st) == 0 && ::stat(far_.c_str(), &st) == 0) {
      ready_ = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TPtyPair::~TPtyPair() {
  Kill();
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

bool TPtyPair::OpenFar() {
  if (far_fd_ < 0) far_fd_ = ::open(far_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (far_fd_ >= 0) MakeRaw(far_fd_);
  return far_fd_ >= 0;
}

bool TPtyPair::WriteFar(std::string_view bytes) {
  return (far_fd_ >= 0 || OpenFar()) && WriteAll(far_fd_, bytes);
}

std::string TPtyPair::ReadFar(size_t want, int ms) {
  if (far_fd_ < 0 && !OpenFar()) return {};
  return ReadUntil(far_fd_, want, ms);
}

void TPtyPair::Kill() {
  if (far_fd_ >= 0) ::close(far_fd_);
  far_fd_ = -1;
  // After a first call pid_ is -1, so the destructor can follow an explicit Kill; passing -1 to
  // kill would signal every process it may reach.
  if (pid_ > 0) {
    // socat ends on SIGTERM; one that has not ended after a generous while (a loaded machine) is killed,
    // so that the wait is bounded whatever state its pseudo-terminals are in.
    ::kill(pid_, SIGTERM);
    const double end = Deadline(20);
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (Now() > end) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  pid_ = -1;
}

TPtyLeader::TPtyLeader() {
  fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return;
  // The follower cannot be opened until it is unlocked, so its path is published only after both
  // calls succeed.
  if (::grantpt(fd_) != 0 || ::unlockpt(fd_) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  follower_ = ::ptsname(fd_);
  MakeRaw(fd_);
  ::fcntl(fd_, F_SETFL, O_NONBLOCK);
}

TPtyLeader::~TPtyLeader() {
  if (fd_ >= 0) ::close(fd_);
}

bool TPtyLeader::Write(std::string_view bytes) {
  return fd_ >= 0 && WriteAll(fd_, bytes);
}

std::string TPtyLeader::Read(size_t want, int ms) {
  return ReadUntil(fd_, want, ms);
}

// A write is tested first, so it restarts the window even when bytes arrived in the same turn.
// With 0.3 seconds and a time factor of 1, a write at 10.0 answers true until 10.3 or until the
// received count changes; since_ is then -1 and the answer stays false until the next write.
bool TAnswerWatch::Awaited(int64_t queued, int64_t received, bool waiting) {
  if (waiting || queued != queued_) {
    queued_ = queued;
    received_ = received;
    since_ = Now();
    return true;
  }
  if (received != received_) {
    received_ = received;
    since_ = -1;
    return false;
  }
  return since_ >= 0 && Now() - since_ < Scaled(seconds_);
}
