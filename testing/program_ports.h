// The ports of the servers of a program started by a test (TTestProgram), as its log tells them: "LAN: FTP
// listening on 127.0.0.1:2121", "LAN: SNMP listening on 127.0.0.1:40001".
//
// A server of a connection given port 0 binds a port the system picks and logs it: a test reads it with
// WaitServerPort, so that no other program can take it between a pick and the bind. The FTP and TELNET
// servers cannot pick their own (their port 0 means the standard port); StartServing gives them a free port
// and starts the program again on another one when the server says the port is taken, as Start does for HTTP.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TTestProgram;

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
