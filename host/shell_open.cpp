#include "host/shell_open.h"

#include "host/program_start.h"

TShellOpener::~TShellOpener() {
  Reap();
}

bool TShellOpener::ShellOpen(const std::string& target) {
  if (target.empty() || target.find('\0') != std::string::npos) return false;
  std::string program = opener_;
  std::string argument = target;
  // A target that starts with "-" would be read as an option by the opener.
  if (!argument.empty() && argument[0] == '-') argument = "./" + argument;
  char* argv[] = {program.data(), argument.data(), nullptr};
  const pid_t pid = SpawnDetached(program.c_str(), argv, true, false);
  if (pid < 0) return false;
  children_.push_back(pid);
  return true;
}

void TShellOpener::Reap() {
  ReapEnded(children_);
}
