// Programs started by tests and benchmarks: a spawner that wires a child's standard streams and environment,
// a program whose output a test reads while it runs (end-to-end tests start the built program with it), and
// a program run to its end with its output and error captured.
#pragma once

#include <spawn.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "testing/deadline.h"

// The environment of this process without the entries that start with `prefix` ("DISPLAY="), then `extra`.
std::vector<std::string> EnvironmentWithout(const std::string& prefix,
                                            const std::vector<std::string>& extra = {});

// Starts a program with posix_spawn: the child's descriptors and signal mask set up as told, the environment
// of this process or a given one.
class TSpawn {
 public:
  TSpawn();
  ~TSpawn();
  TSpawn(const TSpawn&) = delete;
  TSpawn& operator=(const TSpawn&) = delete;

  // The child's descriptor `to` is a copy of `fd`.
  TSpawn& Dup(int fd, int to);
  // The child closes `fd`.
  TSpawn& Close(int fd);
  // The child's descriptor `to` is `path` opened with `flags` ("/dev/null" for a silent standard error).
  TSpawn& Open(int to, const char* path, int flags);
  // The child starts with no signal blocked (a test's main loop blocks the signals it handles).
  TSpawn& UnblockSignals();
  // The child's environment, in place of this process's.
  TSpawn& Environment(std::vector<std::string> env);

  // Starts args[0] (a path, or a name looked up in PATH) with the other entries as its arguments; the
  // child's process id, -1 when it could not be started.
  pid_t Start(const std::vector<std::string>& args);

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  bool own_environment_ = false;
  std::vector<std::string> environment_;
};

// A program started by a test: its standard output and error go to one pipe that the test reads, it runs
// without DISPLAY (plus any extra environment entries) and with no signal blocked, and it is killed if the
// test ends first. The time limits of its waits are bounds on an event, scaled by the test time factor
// (testing/deadline.h).
class TProcess {
 public:
  TProcess() = default;
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;
  ~TProcess();

  // Starts args[0] (a path, or a name looked up in PATH) with the other entries as its arguments. A program
  // started again after its end keeps the output of the earlier runs in front.
  bool Start(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {});
  // The child of the next Start inherits `fd` (this process keeps its own) as descriptor kPassedFd.
  static constexpr int kPassedFd = 3;
  void PassToChild(int fd) { passed_fd_ = fd; }

  // Reads output until it holds `text`; false after the time limit or at the end of the output.
  bool WaitFor(const std::string& text, double seconds = 20);
  // Reads output until the part of it after its first `from` bytes holds `text` (what came since the output
  // was `from` bytes long: WaitForAfter(Output().size(), "\n") waits for the next line); false after the time
  // limit or at the end of the output.
  bool WaitForAfter(size_t from, const std::string& text, double seconds = 20);
  // Reads output until the program says on which port it listens (ListeningPort, TCP or UDP by `type`): that
  // port; 0 after the time limit or at the end of the output. For a listener that picks its own port, so that
  // no other program can take it between a pick and a bind: socat "-d", "-d", "TCP-LISTEN:0,bind=127.0.0.1",
  // ..., or a script of the tests given port 0 (it prints the same notice once bound).
  uint16_t WaitListeningPort(double seconds = 20, int type = SOCK_STREAM);

  void Signal(int signo);

  // Waits for the exit and reads the rest of the output: the exit status, 128 + the signal for a death by
  // signal, -1 after the time limit.
  int Wait(double seconds = 30);

  // Closes the program as its window's close button does (SIGTERM) and waits for the exit (generously: on a
  // loaded machine closing and saving can take tens of seconds).
  int Stop(double seconds = 60);

  const std::string& Output() const { return output_; }
  pid_t Pid() const { return pid_; }

 private:
  bool ReadSome(int ms);

  pid_t pid_ = -1;
  int fd_ = -1;
  int passed_fd_ = -1;
  std::string output_;
};

// The port of a listener's notice "listening on [UDP ]AF=2 ADDRESS:PORT" (what socat started with "-d -d"
// says once its "TCP-LISTEN:0" or "UDP-LISTEN:0" is bound), from the first whole such line of `notices`
// (with "UDP " for SOCK_DGRAM, without for SOCK_STREAM); 0 while there is none.
uint16_t ListeningPort(const std::string& notices, int type = SOCK_STREAM);

// Starts a peer server that must be told its port and cannot pick its own (dnsmasq, nginx, the command lines
// of pyftpdlib and aiosmtpd): `args(port)` on a free port of 127.0.0.1 (`type`: SOCK_STREAM, SOCK_DGRAM),
// then reads its output until it says `ready`. Another program can take the port between the pick and the
// peer's bind: a peer that then ends, or says "Address already in use", is started again on another port, a
// few times at the most. The port it listens on; 0 when it did not get ready in `seconds` (the output of
// every start stays in `peer`). A peer that can pick its own is given port 0 and read with WaitListeningPort
// instead.
//
//   TProcess dnsmasq;
//   const uint16_t port = StartOnFreePort(dnsmasq, [](uint16_t p) {
//     return std::vector<std::string>{"dnsmasq", "--keep-in-foreground", "--port=" + std::to_string(p), ...};
//   }, "started", SOCK_DGRAM);
//   ASSERT_NE(port, 0) << dnsmasq.Output();
uint16_t StartOnFreePort(TProcess& peer, const std::function<std::vector<std::string>(uint16_t port)>& args,
                         const std::string& ready, int type = SOCK_STREAM, double seconds = 20);

// Whether the process runs or waits for a processor (or for the disk), rather than sleeping until its input
// comes or a time passes; false for a process that has ended or is not there (pid <= 0).
bool ProcessBusy(pid_t pid);

// What a program run to its end left: its exit status (-1 when it did not exit by itself in time) and what
// it wrote to its standard output and error.
struct TCaptured {
  int Status = -1;
  std::string Out;
  std::string Err;
};

// Runs a program to its end with its standard output and error captured apart. While it runs, `serve` is
// called between reads (a test's main loop serving the program's requests); without it the reads wait for
// output. After `seconds` the program is killed.
TCaptured RunCaptured(const std::vector<std::string>& args, const std::function<void()>& serve = nullptr,
                      double seconds = 20);

// curl with the arguments, silent but for errors, 60 seconds at the most, never through a proxy.
TCaptured RunCurl(std::vector<std::string> args, const std::function<void()>& serve = nullptr);

// A page fetched, and fields ("name=value", each value URL-encoded as curl's --data-urlencode does; none: an
// empty body) posted, with the administrator's BASIC credentials: what the end-to-end tests drive a
// program's pages with. The request goes from this process on a connection of its own (a curl started for
// each cost some 14 ms of CPU); the URL is "http://<IPv4 address>:<port>/<path>". Both answer the body of
// the answer, whatever its status; a request that could not finish (no connection, no whole answer within
// 60 s, scaled) answers "" and is reported on the standard error.
std::string AdminGet(const std::string& url, const std::string& password);
std::string AdminPost(const std::string& url, const std::string& password,
                      const std::vector<std::string>& fields = {});
// A page's text as a person reads it: its escaped blanks ("&nbsp;") are blanks.
std::string AsRead(std::string page);
