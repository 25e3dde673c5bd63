// The records that travel inside ZEP elements (the element codec is kernel/exchange_elements.h): the unit
// description and the closing-answer flags as key/value lists, the item line of a point element, the
// identity block of the birth element and the header lines of a ZEP request.
//
//   TZepBirth birth;
//   birth.Time = NowUtc();
//   birth.Identity = {zid, account, counter = NextZepRequestCounter(counter)};
//   birth.Description = &description;                // first request of a connection only
//   AppendZepBirth(body, birth);                      // \r<ZEP CMD="ZID" ID="ID1" ST="..|..|" ARG=".." ...
//
// The data-center side reads it back from the first element of the body with ReadZepBirth.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/buffer.h"
#include "kernel/exchange_elements.h"

// The path of the data-center service, and the header lines of a request to it (each ended by CR LF; the
// HTTP client connection adds Host, Content-Length and the empty line).
inline constexpr std::string_view kZepServerPath = "/orvo/ZEPServer";
std::string ZepRequestHeader(std::string_view path, bool keep_alive);

// The unit's birth data; an absent field is neither written nor applied.
struct TUnitDescription {
  std::optional<int32_t> SoftClass;
  std::optional<std::string> SoftName;     // 31
  std::optional<std::string> SoftVersion;  // 15
  std::optional<int32_t> SoftDate;         // time
  std::optional<std::string> Identity;     // 127
  std::optional<std::string> Label;        // 31
  std::optional<std::string> URL;          // 127
  std::optional<int32_t> GMTOffset;        // seconds
  std::optional<bool> WinSum;
  std::optional<int32_t> MaxFrame;  // bytes
  std::optional<int32_t> StartDate;
  std::optional<int32_t> DomainLevel;  // 0..255
  std::optional<int32_t> NextCall;
  std::optional<int32_t> LastComStatus;     // 0..255: 1 ok, 2 in error
  std::optional<std::string> LastComMedia;  // 31
  friend bool operator==(const TUnitDescription&, const TUnitDescription&) = default;
};
// Appends the present fields as a key/value list: integers in decimal, Booleans "True"/"False", times as
// 14-digit UTC texts, texts cut to their length. False when the buffer cannot grow.
bool AppendUnitDescription(TBuffer& out, const TUnitDescription& description);
// Every field absent, then each known key of the list (without case) read into its field.
void ReadUnitDescription(std::string_view list, TUnitDescription& description);

// The flags of a closing answer: "Wink" and "SavePar" count by their presence alone.
struct TZepAnswerFlags {
  bool Wink = false;
  bool SavePar = false;
  int32_t NextCall = 0;
};
bool AppendZepAnswerFlags(TBuffer& out, const TZepAnswerFlags& flags);
void ReadZepAnswerFlags(std::string_view list, TZepAnswerFlags& flags);

// One line of a point element: four fields, each present or absent.
struct TZepItemLine {
  std::optional<std::string> Value;  // 255
  std::optional<int32_t> Unit;       // packed unit-of-measure code
  std::optional<uint16_t> Attribute;
  std::optional<std::string> Extra;  // 255
  friend bool operator==(const TZepItemLine&, const TZepItemLine&) = default;
};
// Appends the line's four fields (a present one as its text and byte 9, an absent one as byte 24) and CR.
bool AppendZepItemLine(TBuffer& out, const TZepItemLine& line);
// The first line of the text; a field ended by byte 24 is absent.
TZepItemLine ReadZepItemLine(std::string_view text);

// The identity block of the birth element's ARG: the unit's ZID, its project account code and the request
// counter, as three fields of upper-case hexadecimal digit pairs, each ended by "|":
//
//   "0000007B|000004D2|0001|"      ZID 123, account 1234, request 1
//
// The ZID is never 0 nor -1, the counter 1..65535; a block that breaks either, or whose fields are not
// 8, 8 and 4 hexadecimal digits, is refused.
struct TZepIdentity {
  int32_t ZID = 0;
  int32_t Account = 0;
  uint16_t Counter = 1;
  friend bool operator==(const TZepIdentity&, const TZepIdentity&) = default;
};
std::string ZepIdentityText(const TZepIdentity& identity);
bool ParseZepIdentity(std::string_view text, TZepIdentity& identity);
// The counter after this one: 1 after 65535 (and after 0, which is never used).
uint16_t NextZepRequestCounter(uint16_t counter);
// Whether a ZID names a unit (neither 0 nor -1).
inline bool IsUnitZID(int32_t zid) {
  return zid != 0 && zid != -1;
}

// The birth element of a request: CMD "ZID", ID "ID1"; ST the time and the SID; ARG the identity block;
// Base64 data, the unit description when there is one.
struct TZepBirth {
  int32_t Time = 0;
  std::string SID;  // empty for a new session
  TZepIdentity Identity;
  const TUnitDescription* Description = nullptr;
};
bool AppendZepBirth(TBuffer& body, const TZepBirth& birth);
// Reads a parsed "ZID" element: time, SID, identity and the description (absent fields when there is no
// data). False for another command or an identity block that is refused.
bool ReadZepBirth(const TZepCommand& element, TZepBirth& birth, TUnitDescription& description);

// The closing element of an answer: CMD "ZID" with the ID of the request's birth element; ST the status,
// the time and the SID; ARG the server stamp (14 digits, "." and the milliseconds), the file command ("PF",
// "GF" or empty) and the file name; Base64 data, the closing-answer flags.
struct TZepClosing {
  std::string RequestID = "ID1";
  int Status = 0;
  int32_t Time = 0;
  std::string SID;
  int32_t StampTime = 0;
  uint16_t StampMs = 0;  // 0..999
  std::string FileCommand;
  std::string FileName;
  TZepAnswerFlags Flags;
};
// "yyyymmddhhmmss.mmm"; empty for time 0.
std::string ZepStampText(int32_t time, uint16_t ms);
bool AppendZepClosing(TBuffer& body, const TZepClosing& closing);
// Reads a parsed "ZID" element of an answer; false for another command.
bool ReadZepClosing(const TZepCommand& element, TZepClosing& closing);
