// The ports of the servers of a program started by a test (TTestProgram), as its log tells them: "LAN: FTP
// listening on 127.0.0.1:2121", "LAN: SNMP listening on 127.0.0.1:40001".
//
// A server of a connection given port 0 binds a port the system picks and logs it: a test reads it with
// WaitServerPort, so that no other program can take it between a pick and the bind. The FTP and TELNET
// servers cannot pick their own (their port 0 means the standard port); StartServing gives them a free port
// and starts the program again on another one when the server says the port is taken, as Start does for HTTP.
// StartOnFreePorts is that start for any of the program's servers, also of a program in a TProcess of the
// test's own (Start is made of it).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TProcess;
class TTestProgram;

// Starts the built program with its servers named in `servers` (their names in the log: "HTTP", "TELNET",
// "FTP") on free ports of 127.0.0.1: `start(ports)` starts it with ports[i] given to servers[i] and
// "--listen", "127.0.0.1" on its command line, and answers its process (nullptr when it could not start).
// Another program can take a port between the pick and the program's bind: the server then says that it
// cannot listen there, and the program is killed (no close: nothing is saved) and started again on other
// ports, a few times at the most. The ports, in the order of `servers`, once each server says it listens on
// its own (on `address`: the program's --listen); empty when the program ended or did not say so within
// `seconds` of a start. `start` is called for every start: a test whose start changes the data folder (a
// damaged image set aside) puts it back there.
std::vector<uint16_t> StartOnFreePorts(
    const std::vector<std::string>& servers,
    const std::function<TProcess*(const std::vector<uint16_t>& ports)>& start, double seconds = 60,
    const std::string& address = "127.0.0.1");

// StartOnFreePorts for the web server alone, the program started in `program` with `args(port)` and the
// extra environment entries (TProcess::Start): the port, 0 when it did not listen there. A program started
// again keeps the output of the earlier starts in front.
//
//   TProcess p;
//   ASSERT_NE(StartOnFreeHttpPort(p, [&](uint16_t port) {
//     return std::vector<std::string>{ORVO_BINARY, "--data-dir", data, "--http-port", std::to_string(port),
//                                     "--listen", "127.0.0.1"};
//   }), 0) << p.Output();
uint16_t StartOnFreeHttpPort(TProcess& program,
                             const std::function<std::vector<std::string>(uint16_t port)>& args,
                             const std::vector<std::string>& extra_env = {});

// The port the program's server (its name in the log: "SNMP", "FTP") last said it listens on, from the whole
// lines of `output`; 0 while it said none.
uint16_t ServerPortOf(const std::string& output, std::string_view server);

// Reads the program's output until its server says it listens on a port other than `other` (a server that
// opened again on a port of its own pick): that port; 0 when it did not say so in `seconds`.
uint16_t WaitServerPort(TTestProgram& program, std::string_view server, uint16_t other = 0,
                        double seconds = 20);

// Starts the program (TTestProgram::Start with the password and `more`) with the server on a free port
// given by its setting ("COM.FTPDefPort", "COM.TELNETDefPort"), until the server listens there: the port,
// 0 when it did not (after a few other ports, when another program took each first).
uint16_t StartServing(TTestProgram& program, const std::string& password, std::string_view server,
                      const std::string& setting, const std::vector<std::string>& more = {});
