#include "testing/program_ports.h"

#include <signal.h>

#include <charconv>
#include <string>
#include <system_error>

#include "testing/browser.h"
#include "testing/process.h"
#include "testing/tcp_client.h"

namespace {

// The notice of the server's listening, up to the port: " FTP listening on ".
std::string ListenNotice(std::string_view server, bool failed) {
  return " " + std::string(server) + (failed ? " cannot listen on " : " listening on ");
}

}  // namespace

uint16_t ServerPortOf(const std::string& output, std::string_view server) {
  // The server's name begins the line or follows its network's ("LAN: "), never a longer name's end.
  const std::string notice = ListenNotice(server, false).substr(1);
  uint16_t port = 0;
  for (size_t at = output.find(notice); at != std::string::npos; at = output.find(notice, at + 1)) {
    const size_t end = output.find('\n', at);
    if (end == std::string::npos) break;  // the line is not whole yet
    if (at > 0 && output[at - 1] != ' ' && output[at - 1] != '\n') continue;
    const size_t colon = output.rfind(':', end);
    if (colon == std::string::npos || colon < at) continue;
    // The whole rest of the line is the port: digits only, at most 65535.
    uint16_t number = 0;
    const char* last = output.data() + end;
    const auto [stop, error] = std::from_chars(output.data() + colon + 1, last, number);
    if (error == std::errc() && stop == last) port = number;
  }
  return port;
}

uint16_t WaitServerPort(TTestProgram& program, std::string_view server, uint16_t other, double seconds) {
  for (const double end = Deadline(seconds);; program.WaitFor("\n\x01", 0.1)) {
    const uint16_t port = ServerPortOf(program.Output(), server);
    if (port != 0 && port != other) return port;
    if (Now() > end) return 0;
  }
}

std::vector<uint16_t> StartOnFreePorts(
    const std::vector<std::string>& servers,
    const std::function<TProcess*(const std::vector<uint16_t>& ports)>& start, double seconds,
    const std::string& address) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::vector<uint16_t> ports;
    for (size_t i = 0; i < servers.size(); ++i) ports.push_back(FreePort());
    TProcess* program = start(ports);
    if (program == nullptr) return {};
    // What this start says follows the output of the earlier ones (a TProcess started again keeps them).
    const size_t from = program->Output().size();
    const auto says = [&](const std::string& text) {
      return program->Output().find(text, from) != std::string::npos;
    };
    bool taken = false;
    for (const double end = Deadline(seconds); !taken;) {
      size_t listening = 0;
      for (size_t i = 0; i < servers.size(); ++i) {
        const std::string where = address + ":" + std::to_string(ports[i]);
        if (says(ListenNotice(servers[i], false) + where + "\n")) ++listening;
        if (says(ListenNotice(servers[i], true) + where + ":")) taken = true;
      }
      if (listening == servers.size()) return ports;
      if (taken) break;
      if (Now() > end) return {};
      // Reads what comes for a tenth of a second; Wait answers the exit status of a program that has ended
      // (one that is not the program, or a bad command line), -1 while it runs.
      if (program->Wait(0.1) != -1) return {};
    }
    program->Signal(SIGKILL);
    program->Wait();
  }
  return {};
}

uint16_t StartOnFreeHttpPort(TProcess& program,
                             const std::function<std::vector<std::string>(uint16_t port)>& args,
                             const std::vector<std::string>& extra_env) {
  const std::vector<uint16_t> ports = StartOnFreePorts({"HTTP"}, [&](const std::vector<uint16_t>& given) {
    return program.Start(args(given[0]), extra_env) ? &program : nullptr;
  });
  return ports.empty() ? 0 : ports[0];
}

uint16_t StartServing(TTestProgram& program, const std::string& password, std::string_view server,
                      const std::string& setting, const std::vector<std::string>& more) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const uint16_t port = FreePort();
    std::vector<std::string> args = {"--set", setting + "=" + std::to_string(port)};
    args.insert(args.end(), more.begin(), more.end());
    if (!program.Start(password, args)) return 0;
    const std::string where = "127.0.0.1:" + std::to_string(port);
    // Generous: a loaded machine may take long to open the servers.
    for (const double end = Deadline(60); Now() < end;) {
      if (program.WaitFor(ListenNotice(server, false) + where + "\n", 0.1)) return port;
      if (program.Output().find(ListenNotice(server, true) + where + ":") != std::string::npos) break;
    }
    if (program.Output().find(ListenNotice(server, true) + where + ":") == std::string::npos) return 0;
    program.Stop();
  }
  return 0;
}
