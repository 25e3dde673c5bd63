// The codec of the central-site event transfer: frames that begin with ESC "5" and a type letter, have a
// fixed length by type and end with a check character (the sum of the characters before it modulo 64,
// written as 128 minus that value, or 64 for 0); a sent frame is followed by CR. Characters are 7-bit: sent
// with even parity in bit 7, bit 7 cleared on reception.
//
// "P" (5 characters) is the central site's poll, "Q" (140) the transmitter's event report, "R" and "X" (4)
// the central site's receipt. The ESC "5" ACK frame (3 characters) has no room for a check character: it is
// taken as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr char kTuscaEsc = 0x1B;
constexpr char kTuscaAck = 0x06;
constexpr size_t kTuscaReportLength = 140;
// The longest frame ("F" with "N").
constexpr size_t kTuscaFrameMax = 248;

// The check character of the characters before it.
char TuscaCheck(std::string_view text);
// The length of the frame at the start of `data` (ESC, "5", its type letter ...), check character
// included: 0 for an unknown type letter, -1 while the letter (or the fourth character that "F" needs) has
// not arrived.
int TuscaFrameLength(std::string_view data);
// The frames a side sends, check character and CR included: the poll, the receipt, and the closing string
// of the central site (four blanks, ESC, "9", "g": no check, no CR).
std::string TuscaPoll();
std::string TuscaReceipt();
std::string TuscaClosing();
// Every byte with even parity in bit 7.
std::string TuscaWithParity(std::string_view bytes);

// The event of a report, as the fields of the frame carry it.
struct TTuscaReport {
  int32_t Id = 0;         // the last four digits go
  int32_t DateOrg = 0;    // local seconds since 2000
  char Type = '?';        // ".", "A", "D", "#" or "?"
  char Group = '0';       // "0" + the first attribute group 0..15 of the event
  int32_t Reference = 0;  // the resource's number, 3 digits
  std::string ClassName;  // "???" without resource
  std::string Status;
  std::string Label;
};
// The report's 139 characters and its check character (CR not included); without event every field is
// filled with ".".
std::string TuscaReportFrame(const TTuscaReport* report);
// The type letter of a journal event kind: 1 ".", 2 "A", 3 "D", 4 "#", any other "?".
char TuscaTypeOfKind(uint8_t kind);
// The journal event kind of a received type letter: "!", "C", "P", "c" 1; "+", "-", "A" 2; ".", "=", "D" 3;
// any other 4.
uint8_t TuscaKindOfType(char type);

// A received report read back (the frame checked before): whether it carries an event ("...." as its id
// does not), its fields at their fixed places.
struct TTuscaReceived {
  bool Empty = true;
  int32_t DateOrg = 0;
  char Type = '?';
  int32_t Reference = 0;
  std::string Status;
  std::string Label;
};
TTuscaReceived TuscaReadReport(std::string_view frame);

// What TuscaScan found at the start of the received bytes.
enum class TTuscaScan : uint8_t {
  kNeedMore,  // the frame is not complete yet (or fewer than 3 bytes wait)
  kUnknown,   // ESC "5" and a letter of no known frame: the bytes stay
  kBadCheck,  // a whole frame whose check character is wrong: all received bytes are thrown away
  kFrame,     // `frame` holds the frame (check character included), taken out of `data`
};
// Clears bit 7 of the new bytes, drops leading bytes up to ESC "5" and takes the first frame out.
TTuscaScan TuscaScan(std::string& data, std::string& frame);
