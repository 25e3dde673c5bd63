// Speeds that have no termios constant (14400, 56000, 128000 bauds...): set and read through the kernel's
// second terminal interface, which takes any number of bauds.
#pragma once

#include <cstdint>

// Sets input and output speed of the terminal device; false when the device refuses it.
bool SetOtherSpeed(int fd, uint32_t bauds);
// The output speed of the terminal device in bauds; 0 when it cannot be read.
uint32_t ReadOutputSpeed(int fd);
