/*
 * Turns the command line into a TProgramOptions and holds the one copy the running program reads.
 * ParseCommandLine walks the arguments once and fills the caller's structure, with small parsers
 * checking digits, ports and settings; it does not touch the stored copy. SetProgramOptions must
 * be called with the result before ProgramOptions shows it. When parsing fails, the options
 * handled before the bad one stay in the caller's structure.
 */
#include "host/options.h"

#include <arpa/inet.h>

#include <cstring>

#include "kernel/fields.h"

namespace {

TProgramOptions Options;

// Decimal digits only, 1 to max_digits of them (at most 9: the value fits an int).
bool ParseDigits(const std::string& text, size_t max_digits, int& value) {
  // The length limit comes before the arithmetic, so v cannot overflow: nine digits give at most
  // 999999999. Signs and spaces are refused, and value is left alone on failure.
  if (text.empty() || text.size() > max_digits) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = v;
  return true;
}

// Five digits still allow 99999, hence the range check. Port 0 is accepted, and leading zeros
// count towards the five digits.
bool ParsePort(const std::string& text, int& port) {
  int value = 0;
  if (!ParseDigits(text, 5, value) || value > 65535) return false;
  port = value;
  return true;
}

// "SECTION.KEY=VALUE": the section is the text before the first ".", the key the text up to the first "=".
bool ParseSetting(const std::string& text, TSettingWrite& out) {
  // Cutting at the first "=" leaves later ones in the value: "A.B=c=d" gives section A, key B and
  // value "c=d".
  size_t eq = text.find('=');
  if (eq == std::string::npos) return false;
  std::string name = text.substr(0, eq);
  size_t dot = name.find('.');
  // Section and key must both be non-empty, but the value may be empty. The dot is looked for only
  // before the "=", so "A.B.C=1.5" gives section A and key "B.C".
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return false;
  out.Section = name.substr(0, dot);
  out.Key = name.substr(dot + 1);
  out.Value = text.substr(eq + 1);
  return true;
}

}  // namespace

// The password length and the default folder are written out here as plain text, so a change of
// kAdminPasswordMax or of the DataDir default must be repeated by hand.
std::string UsageText() {
  return "usage: orvo [--data-dir DIR] [--gui] [--save-on-exit yes|no] [--set SECTION.KEY=VALUE]...\n"
         "            [--http-port N] [--listen ADDR] [--admin-password PASSWORD] [--trace] [--trace-save]\n"
         "            [--clock-control-fd N] [--version] [--help]\n"
         "  --data-dir DIR         application folder (default ./orvo-data)\n"
         "  --gui                  show the desktop window (needs a display)\n"
         "  --save-on-exit yes|no  answer to the save question when closed by a signal (default yes)\n"
         "  --set SECTION.KEY=VALUE  write a key of the settings file before start (repeatable)\n"
         "  --http-port N          same as --set COM.HTTPDefPort=N\n"
         "  --listen ADDR          IPv4 address the servers listen on and client connections start\n"
         "                         from (same as --set COM.HTTPListen=ADDR; default: all interfaces)\n"
         "  --admin-password PASSWORD  the password of the Admin account, at most 15 characters (also\n"
         "                         --set USER.AdminPassword=...); without it a first start writes a random\n"
         "                         one to DIR/initial-admin-password\n"
         "  --trace                show the trace monitor from the start (headless: frames go to the log)\n"
         "  --trace-save           same as --trace, and the frames are appended to MONITOR.Txt\n"
         "  --clock-control-fd N   testing aid: the inherited pipe descriptor N moves the clock forward, a\n"
         "                         line \"+MS\" by MS milliseconds (wall clock and uptime alike)\n"
         "  --version              print the version and exit\n"
         "  --help                 print this text and exit\n";
}

bool ParseCommandLine(int argc, const char* const* argv, TProgramOptions& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool has_inline = false;
    if (arg.rfind("--", 0) == 0) {
      // Only the first "=" separates option and value, so "--set=COM.HTTPDefPort=80" leaves
      // "--set" in arg and "COM.HTTPDefPort=80" in value.
      size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg.resize(eq);
        has_inline = true;
      }
    }
    // Takes the value after "=" if there was one, else consumes the next argument by advancing the
    // loop's own index. That argument is taken as it stands, even when it starts with "--". An
    // inline value may be empty, as in "--data-dir=", so options that cannot accept this test for
    // it themselves.
    auto need_value = [&]() -> bool {
      if (has_inline) return true;
      if (i + 1 >= argc) {
        error = "option " + arg + " needs a value";
        return false;
      }
      value = argv[++i];
      return true;
    };
    // Refuses a value given to a plain switch, such as "--gui=yes".
    auto no_value = [&]() -> bool {
      if (has_inline) error = "option " + arg + " takes no value";
      return !has_inline;
    };
    if (arg == "--data-dir") {
      if (!need_value()) return false;
      if (value.empty()) {
        error = "option --data-dir needs a folder";
        return false;
      }
      options.DataDir = value;
    } else if (arg == "--gui") {
      if (!no_value()) return false;
      options.Gui = true;
    } else if (arg == "--save-on-exit") {
      if (!need_value()) return false;
      if (value == "yes") {
        options.SaveOnExit = true;
      } else if (value == "no") {
        options.SaveOnExit = false;
      } else {
        error = "option --save-on-exit takes yes or no, not '" + value + "'";
        return false;
      }
    } else if (arg == "--set") {
      if (!need_value()) return false;
      TSettingWrite write;
      if (!ParseSetting(value, write)) {
        error = "option --set takes SECTION.KEY=VALUE, not '" + value + "'";
        return false;
      }
      // The Admin password is a secret: it is applied to the account and never stored as a setting.
      if (SameText(write.Section, "USER") && SameText(write.Key, "AdminPassword")) {
        // Checked here because a longer password is refused outright rather than shortened. The
        // size counts bytes, so an accented letter in UTF-8 uses more than one.
        if (write.Value.size() > kAdminPasswordMax) {
          error = "USER.AdminPassword takes at most " + std::to_string(kAdminPasswordMax) + " characters";
          return false;
        }
        options.AdminPassword = write.Value;
        // Skips the push_back below, which is what keeps the password out of the settings list.
        continue;
      }
      // Writes are appended without looking for duplicates, so two for the same key both stay, in
      // command-line order.
      options.Settings.push_back(std::move(write));
    } else if (arg == "--admin-password") {
      if (!need_value()) return false;
      if (value.empty()) {
        error = "option --admin-password needs a password";
        return false;
      }
      if (value.size() > kAdminPasswordMax) {
        error = "option --admin-password takes at most " + std::to_string(kAdminPasswordMax) + " characters";
        return false;
      }
      options.AdminPassword = value;
    } else if (arg == "--http-port") {
      if (!need_value()) return false;
      int port = 0;
      if (!ParsePort(value, port)) {
        error = "option --http-port takes a port number 0..65535, not '" + value + "'";
        return false;
      }
      options.HttpPort = port;
      // The port is stored as the parsed number, not as typed: "00080" is written as "80".
      options.Settings.push_back({"COM", "HTTPDefPort", std::to_string(port)});
    } else if (arg == "--listen") {
      if (!need_value()) return false;
      in_addr address{};
      // Used only as a check: the parsed address is dropped and the text itself is stored. Host
      // names such as "localhost" fail, since inet_pton resolves nothing.
      if (::inet_pton(AF_INET, value.c_str(), &address) != 1) {
        error = "option --listen takes an IPv4 address such as 127.0.0.1, not '" + value + "'";
        return false;
      }
      options.Settings.push_back({kListenSection, kListenKey, value});
    } else if (arg == "--trace" || arg == "--trace-save") {
      if (!no_value()) return false;
      options.Trace = true;
      // Both spellings share this branch so that saving also turns the trace on; a later plain
      // --trace does not switch saving off again.
      if (arg == "--trace-save") options.TraceSave = true;
    } else if (arg == "--clock-control-fd") {
      if (!need_value()) return false;
      // Parses straight into the option, which works because ParseDigits leaves it unchanged when
      // the text is refused.
      if (!ParseDigits(value, 9, options.ClockControlFd)) {
        error = "option --clock-control-fd takes a descriptor number, not '" + value + "'";
        return false;
      }
    } else if (arg == "--version") {
      if (!no_value()) return false;
      // Parsing goes on after --version and --help, so a bad option later on the line still makes
      // the whole call fail.
      options.ShowVersion = true;
    } else if (arg == "--help") {
      if (!no_value()) return false;
      options.ShowHelp = true;
    } else {
      // Quotes argv[i] because arg has already lost any "=value" part. Arguments without leading
      // dashes end up here too.
      error = "unknown option '" + std::string(argv[i]) + "'";
      return false;
    }
  }
  return true;
}

// Hands out a reference to the stored copy, so a caller that keeps it sees the new values after a
// later SetProgramOptions.
const TProgramOptions& ProgramOptions() {
  return Options;
}

// Copies the whole structure without a lock, so it must not run while another thread reads the
// options.
void SetProgramOptions(const TProgramOptions& options) {
  Options = options;
}
