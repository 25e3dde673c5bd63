// A program started by an end-to-end test: its standard output and error go to one pipe that the test reads,
// it runs without DISPLAY (plus any extra environment entries), and it is killed if the test ends first.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

// Seconds of the monotonic clock.
inline double Now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

class TProcess {
 public:
  TProcess() = default;
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;
  ~TProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }

  // Starts args[0] (a path, or a name looked up in PATH) with the other entries as its arguments.
  bool Start(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {}) {
    if (args.empty() || pid_ > 0) return false;
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    posix_spawn_file_actions_adddup2(&fa, p[1], 2);
    std::vector<std::string> own = args;
    std::vector<char*> argv;
    for (std::string& a : own) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.push_back(*e);
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int rc = posix_spawnp(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(p[1]);
    if (rc != 0) {
      pid_ = -1;
      close(p[0]);
      return false;
    }
    fd_ = p[0];
    return true;
  }

  // Reads output until it holds `text`; false after the time limit or at the end of the output.
  bool WaitFor(const std::string& text, double seconds = 20) {
    double end = Now() + seconds;
    while (output_.find(text) == std::string::npos) {
      double left = end - Now();
      if (left <= 0 || !ReadSome(static_cast<int>(left * 1000) + 1))
        return output_.find(text) != std::string::npos;
    }
    return true;
  }

  void Signal(int signo) {
    if (pid_ > 0) kill(pid_, signo);
  }

  // Waits for the exit and reads the rest of the output: the exit status, 128 + the signal for a death by
  // signal, -1 after the time limit.
  int Wait(double seconds = 30) {
    if (pid_ <= 0) return -1;
    double end = Now() + seconds;
    while (Now() < end) {
      ReadSome(20);
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        while (ReadSome(50)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return -1;
  }

  // Closes the program as its window's close button does (SIGTERM) and waits for the exit.
  int Stop(double seconds = 15) {
    Signal(SIGTERM);
    return Wait(seconds);
  }

  const std::string& Output() const { return output_; }
  pid_t Pid() const { return pid_; }

 private:
  bool ReadSome(int ms) {
    if (fd_ < 0) return false;
    struct pollfd pfd = {fd_, POLLIN, 0};
    if (poll(&pfd, 1, ms) <= 0) return false;
    char chunk[4096];
    ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n <= 0) return false;
    output_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::string output_;
};
