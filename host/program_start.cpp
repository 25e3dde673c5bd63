/*
 * Starts host programs through posix_spawn and keeps the pids of those started by StartProgram
 * until they are collected. Each such start first reaps the ended ones, which frees their places
 * before the limit is checked. SpawnDetached and ReapEnded keep no state, so another owner can use
 * them with its own list of pids.
 */
#include "host/program_start.h"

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

pid_t SpawnDetached(const char* program, char* const argv[], bool search_path, bool stdin_from_null) {
  // The child gets the default signal handling, an empty mask (the loop blocks SIGTERM and SIGINT) and its
  // own process group.
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return -1;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // The mask, the default signals and the group take effect only through these flags; group 0
  // makes the child's pid its own group id.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_t* file_actions = nullptr;
  if (stdin_from_null) {
    if (posix_spawn_file_actions_init(&actions) != 0) {
      posix_spawnattr_destroy(&attr);
      return -1;
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    file_actions = &actions;
  }
  pid_t pid = 0;
  const int rc = search_path ? posix_spawnp(&pid, program, file_actions, &attr, argv, environ)
                             : posix_spawn(&pid, program, file_actions, &attr, argv, environ);
  if (file_actions != nullptr) posix_spawn_file_actions_destroy(file_actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

void ReapEnded(std::vector<pid_t>& children) {
  for (size_t i = 0; i < children.size();) {
    int status = 0;
    const pid_t r = waitpid(children[i], &status, WNOHANG);
    // A waitpid error also drops the entry, so a pid that can no longer be waited for does not
    // hold a place. The last pid fills the gap and i stays, so that pid is checked next: with 10
    // ended, {10, 20, 30} becomes {30, 20}.
    if (r == children[i] || r < 0) {
      children[i] = children.back();
      children.pop_back();
    } else {
      ++i;
    }
  }
}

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
  // The pointers are taken once words is complete, because a reallocation could move the
  // characters of short strings.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const pid_t pid = SpawnDetached(path.c_str(), argv.data(), false, true);
  if (pid < 0) return false;
  Started().push_back(pid);
  return true;
}

void ReapStartedPrograms() {
  ReapEnded(Started());
}

size_t StartedProgramCount() {
  return Started().size();
}
