#include "shell/host/shell_open.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

TShellOpener::~TShellOpener() {
  Reap();
}

bool TShellOpener::ShellOpen(const std::string& target) {
  if (target.empty() || target.find('\0') != std::string::npos) return false;
  // The child gets the default signal handling and an empty mask (the loop blocks SIGTERM and SIGINT).
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return false;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  std::string program = opener_;
  std::string argument = target;
  // A target that starts with "-" would be read as an option by the opener.
  if (!argument.empty() && argument[0] == '-') argument = "./" + argument;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return false;
  children_.push_back(pid);
  return true;
}

void TShellOpener::Reap() {
  for (size_t i = 0; i < children_.size();) {
    int status = 0;
    pid_t r = waitpid(children_[i], &status, WNOHANG);
    if (r == children_[i] || r < 0) {
      children_[i] = children_.back();
      children_.pop_back();
    } else {
      ++i;
    }
  }
}
