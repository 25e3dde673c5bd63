// Command line of the program:
//   orvo [--data-dir DIR] [--gui] [--save-on-exit yes|no] [--set SECTION.KEY=VALUE]... [--http-port N]
//        [--listen ADDR] [--admin-password PASSWORD] [--trace] [--trace-save] [--clock-control-fd N]
//        [--version] [--help]
// The parsed options are kept for the whole run; the settings writes (--set, --http-port, --listen) go to the
// settings file by the hardware layer before the tree is built.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Settings key of the address the servers listen on: the web, TELNET and FTP servers, and every other TCP or
// UDP server whose connection names no address of its own (empty or missing: all interfaces).
constexpr const char* kListenSection = "COM";
constexpr const char* kListenKey = "HTTPListen";

// The longest password Admin may be given on the command line: a user's password holds at most 15
// characters, and a longer one would be cut to a password nobody types.
constexpr size_t kAdminPasswordMax = 15;

// One settings write from the command line, in the order given.
struct TSettingWrite {
  std::string Section;  // e.g. "COM"
  std::string Key;      // e.g. "HTTPDefPort"
  std::string Value;
};

struct TProgramOptions {
  std::string DataDir = "orvo-data";
  bool Gui = false;
  bool SaveOnExit = true;
  std::vector<TSettingWrite> Settings;  // --set, --http-port and --listen, in command-line order
  int HttpPort = -1;                    // --http-port, -1 when not given
  // --admin-password (or --set USER.AdminPassword=...): the password Admin gets at start; empty when not
  // given. Never written to the settings file.
  std::string AdminPassword;
  bool Trace = false;      // --trace: the trace window from the start (headless: to the log)
  bool TraceSave = false;  // --trace-save: --trace with saving to MONITOR.Txt switched on
  // --clock-control-fd: the read end of a pipe inherited from the parent, through which it moves the clock
  // forward (host/clock_control.h; a testing aid); -1 when not given.
  int ClockControlFd = -1;
  bool ShowVersion = false;
  bool ShowHelp = false;
};

// Parses the arguments (argv[0] is the program name). False with a message in `error` for an unknown option,
// a missing or malformed value.
bool ParseCommandLine(int argc, const char* const* argv, TProgramOptions& options, std::string& error);

// The usage text (ends with a line end).
std::string UsageText();

// The options of the running program (set once by the program start-up; defaults before).
const TProgramOptions& ProgramOptions();
void SetProgramOptions(const TProgramOptions& options);
