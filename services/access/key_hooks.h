// What the lower layers reach of the key box through their hooks: the DORIX badge commands, the users'
// stored key lists and the zones that key holders leave. The key box node installs them at its creation
// and removes them when it goes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

void InstallKeyBoxHooks();
void RemoveKeyBoxHooks();

// A DORIX badge command (BDG?, BDG!, BDG+?, BDG+!) on its line: 0 with the answer written, else the answer
// kind (1 done, 8 refused: no key box, or nothing selected).
uint8_t ServeBadgeCommand(std::string_view keyword, std::string_view line, std::string& answer);
