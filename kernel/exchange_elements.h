// Exchange elements in HTTP bodies: the ZEP command element of the data-center exchange and the ZAS element
// of the update service. Each is one tag-like line of attributes followed directly by a block of raw data
// whose length the tag states, so a body holds any number of elements back to back. The buffer writes them
// (`TBuffer::AppendZepCmd`, `TBuffer::AppendZasElement`) and parses them from its read position, which then
// stands past the element (`TBuffer::ParseZepCmd`, `TBuffer::ParseZasElement`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TBuffer;

// Encodings of a ZEP data block: raw ("N"), "R" (neither written nor read), hexadecimal ("H"), Base64 ("B").
enum : uint8_t { kZepDataRaw = 0, kZepDataR = 1, kZepDataHex = 2, kZepDataBase64 = 3 };

// Command indexes 1..15 (0: a name outside the table).
enum : uint8_t { kZepCommandCount = 15 };

// One ZEP element in memory.
struct TZepCommand {
  std::string ID;  // letters and digits, up to 15
  uint8_t Command = 0;
  std::string Status;    // the ST attribute, up to 31
  std::string Argument;  // the ARG attribute, up to 127
  uint8_t Encoding = kZepDataRaw;
  // The data block (decoded), owned by the caller; it must exist before parsing.
  TBuffer* Data = nullptr;
};

// "BP", "ZID" ... "ESDSyn" for 1..15; empty outside.
std::string_view ZepCommandName(int index);
// The index of a command name compared without case; 0 for a name outside the table.
uint8_t ZepCommandIndex(std::string_view name);
// The text cut to the maximum, every byte below 32 or above 126 and every double quote replaced by "_",
// and a final "." replaced by "_".
std::string ZepAttributeText(std::string_view text, size_t maximum);
