// The byte side of the line terminal: the escape sequences with which a peer of a listening connection asks
// for another protocol. No nodes here.
#pragma once

#include <cstddef>
#include <cstdint>

// The protocol that an escape sequence anywhere in the bytes asks for (ESC "W06", "W20", "W03", looked for
// in this order), or 0 when there is none.
uint8_t TerminalSwitchRequest(const uint8_t* bytes, size_t n);
