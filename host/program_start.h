// Starting a host program from the system: the program's absolute path and an argument vector go straight to
// posix_spawn (no shell, no search of PATH), so no text can become a command. The caller never waits: the
// programs that have ended are collected by ReapStartedPrograms (called at each start and by the owners'
// cyclic work), and at most kMaxStartedPrograms run at a time.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

constexpr size_t kMaxStartedPrograms = 16;

// Starts a child with the default signal handling, an empty signal mask and its own process group, without
// waiting: through posix_spawnp (PATH searched) or posix_spawn, standard input from /dev/null or inherited.
// The child's pid, or -1.
pid_t SpawnDetached(const char* program, char* const argv[], bool search_path, bool stdin_from_null);
// Collects the children of the list that have ended, without waiting, and drops them from it.
void ReapEnded(std::vector<pid_t>& children);

// Starts the program with the arguments (argv[0] is the path itself); standard input reads /dev/null. False
// when the path is not absolute, too many programs run, or the start fails.
bool StartProgram(const std::string& path, const std::vector<std::string>& arguments);
// Collects the started programs that have ended, without waiting.
void ReapStartedPrograms();
// Started programs not collected yet.
size_t StartedProgramCount();
