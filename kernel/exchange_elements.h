// Exchange elements in HTTP bodies: the ZEP command element of the data-center exchange and the ZAS element
// of the update service. Each is one tag-like line of attributes followed directly by a block of raw data
// whose length the tag states, so a body holds any number of elements back to back. The buffer writes them
// (`TBuffer::AppendZepCmd`, `TBuffer::AppendZasElement`) and parses them from its read position, which then
// stands past the element (`TBuffer::ParseZepCmd`, `TBuffer::ParseZasElement`).
//
// A ZEP element on the wire:
//
//   \r<ZEP CMD="GF" ID="ID2" ST="3|" ARG="boot.txt|0|16384|" DATA="8|B|"/>AQIDBAU=
//
// CMD, ID, ST (when not empty), ARG (when not empty) and DATA (when there is data: the byte count of the
// encoded block, "|", the encoding letter, "|") in that order; the block follows "/>" directly. Reading:
//
//   TBuffer data;
//   TZepCommand cmd;
//   cmd.Data = &data;
//   while (body.ParseZepCmd(cmd)) Handle(cmd);   // false at the end of the body or at a broken element
//
// A reader examines the first 255 characters of a tag; it refuses the "R" encoding, a byte count that is not
// decimal or above kZepDataMax, and a hexadecimal or Base64 block that does not decode (hexadecimal digits
// of either case are read); a refused element leaves the record's data empty and the read position at the
// end of the buffer. An element whose block is shorter than its count is accepted with empty data and ends
// the body. A writer answers true without writing for an element of command 0, false when the buffer
// cannot grow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TBuffer;

// Encodings of a ZEP data block: raw ("N"), "R" (neither written nor read), hexadecimal ("H"), Base64 ("B").
enum : uint8_t { kZepDataRaw = 0, kZepDataR = 1, kZepDataHex = 2, kZepDataBase64 = 3 };

// Command numbers 1..15 (0: no command, or a name outside the table).
enum : uint8_t {
  kZepNone = 0,
  kZepBP = 1,
  kZepZID = 2,
  kZepGF = 3,
  kZepPF = 4,
  kZepPTSyn = 5,
  kZepPTPAR = 6,
  kZepPTVAL = 7,
  kZepEVENT = 8,
  kZepZCASyn = 9,
  kZepZCANew = 10,
  kZepZCACancel = 11,
  kZepZCAData = 12,
  kZepQJSch = 13,
  kZepQJData = 14,
  kZepQJDSyn = 15,
  kZepCommandCount = 15
};

// The largest encoded block a reader accepts (its byte count), 256 KB: a request body's own cap.
inline constexpr uint32_t kZepDataMax = 262144;
// Lengths of the attributes as a record keeps them.
inline constexpr size_t kZepIdMax = 15;
inline constexpr size_t kZepStatusMax = 31;
inline constexpr size_t kZepArgumentMax = 127;

// One ZEP element in memory.
struct TZepCommand {
  std::string ID;              // letters and digits, up to 15
  uint8_t Command = kZepNone;  // an element of command 0 is not written
  std::string Status;          // the ST attribute, up to 31
  std::string Argument;        // the ARG attribute, up to 127
  uint8_t Encoding = kZepDataRaw;
  // The data block (decoded), owned by the caller; it must exist before parsing.
  TBuffer* Data = nullptr;
};

// "BP", "ZID" ... "QJDSyn" for 1..15; empty outside.
std::string_view ZepCommandName(int index);
// The number of a command name compared without case; 0 for a name outside the table. The earlier names of
// the domain-sharing commands, "ESSch", "ESData" and "ESDSyn", read as 13, 14 and 15.
uint8_t ZepCommandIndex(std::string_view name);
// The text cut to the maximum, every byte below 32 or above 126, every double quote and every ">" replaced
// by "_" (a ">" would end the tag for a reader), and a final "." or "=" replaced by "_" (a value ending in
// " ARG=" would read as that attribute).
std::string ZepAttributeText(std::string_view text, size_t maximum);
