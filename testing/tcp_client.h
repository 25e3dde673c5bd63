// Loopback sockets for tests and benchmarks: the address of a loopback port, a free port to give a server,
// a plain client connection to one, and whether something accepts connections on a port (now, or within a
// time limit while a started program opens it).
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

// 127.0.0.1:port.
sockaddr_in LoopbackAddress(uint16_t port);

// A port that was free on 127.0.0.1 a moment ago (the kernel's pick for a bound, then closed socket), never
// one this process was given before.
uint16_t FreePort(int type = SOCK_STREAM);

// A blocking TCP connection to 127.0.0.1:port; -1 when it is refused.
int ConnectLoopback(uint16_t port);

// True when something accepts TCP connections on 127.0.0.1:port now (a connection is made and closed).
bool Listening(uint16_t port);

// Polls Listening every 20 ms until it is true or `seconds` have passed; the last answer.
bool WaitListening(uint16_t port, double seconds = 10);
