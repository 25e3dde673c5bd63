// Opening a document or an address with the desktop's own handler (xdg-open), started directly with an
// argument vector (no shell, so the text cannot become a command). Started programs are reaped by Reap().
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class TShellOpener {
 public:
  // The program that opens documents; a test may point it elsewhere.
  explicit TShellOpener(std::string opener = "xdg-open") : opener_(std::move(opener)) {}
  ~TShellOpener();

  // Starts the opener with the target as its one argument; true when it was started.
  bool ShellOpen(const std::string& target);
  // Collects the programs that have ended.
  void Reap();
  size_t Running() const { return children_.size(); }

 private:
  std::string opener_;
  std::vector<pid_t> children_;
};
