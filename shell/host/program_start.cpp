/*
 * Starts external programs without waiting for them and keeps their process ids in one list until
 * they are found to have ended. StartProgram reaps first, so ended programs give their places back
 * before the limit is tested. The list is a static without a lock, so calls must come from one
 * thread.
 */
#include "shell/host/program_start.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

std::vector<pid_t>& Started() {
  static std::vector<pid_t> started;
  return started;
}

}  // namespace

bool StartProgram(const std::string& path, const std::vector<std::string>& arguments) {
  ReapStartedPrograms();
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return false;
  if (Started().size() >= kMaxStartedPrograms) return false;
  std::vector<std::string> words;
  words.reserve(arguments.size() + 1);
  words.push_back(path);
  for (const std::string& a : arguments) {
    if (a.find('\0') != std::string::npos) return false;
    words.push_back(a);
  }
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not change from here until posix_spawn
  // has returned.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  // The child gets the default signal handling, an empty mask (the loop blocks SIGTERM and SIGINT), its own
  // process group and /dev/null as standard input.
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return false;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    posix_spawnattr_destroy(&attr);
    return false;
  }
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return false;
  Started().push_back(pid);
  return true;
}

// Waits for the listed ids alone, so children started elsewhere keep their exit status; an id that
// waitpid rejects is dropped too. The last entry fills the gap and i stays put: {10, 11, 12} with
// 10 ended becomes {12, 11}, and 12 is looked at next.
void ReapStartedPrograms() {
  std::vector<pid_t>& started = Started();
  for (size_t i = 0; i < started.size();) {
    int status = 0;
    const pid_t r = waitpid(started[i], &status, WNOHANG);
    if (r == started[i] || r < 0) {
      started[i] = started.back();
      started.pop_back();
    } else {
      ++i;
    }
  }
}

// Ended programs still count until the next reap.
size_t StartedProgramCount() {
  return Started().size();
}
