// The DORIX line codec: every message is one line of TAB-separated fields, ended by a TAB, a check
// character and CR (or ETX), optionally followed by LF. Free of nodes and bounded: the receive side keeps
// at most kReceiveMax bytes without a line end.
//
// Line on the wire: [CR (client requests)] ["identity" TAB] [#nnnnn TAB] fields... TAB check end [LF].
// The check character makes the byte sum of everything from the address (or the first field) through the
// TAB before it a multiple of 64: 128 - (sum mod 64), the at sign when the sum already is one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/buffer.h"

namespace dorix {

constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kEnq = 0x05;
// Received bytes kept without a complete line; more are dropped.
constexpr size_t kReceiveMax = 65536;
// The largest frame number; the next one after it is 0.
constexpr int32_t kFrameNumberMax = 50000;

// Answer kinds: what a status line says (servers write them; client sessions hand them to their step
// machines). 0 is a data line, 12 no answer.
enum : uint8_t {
  kAnswerData = 0,
  kAnswerOk = 1,
  kAnswerEnd = 2,
  kAnswerFin = 3,
  kAnswerProtocol = 4,
  kAnswerSyntaxPeer = 5,
  kAnswerChecksum = 6,
  kAnswerCmd = 7,
  kAnswerAcces = 8,
  kAnswerParameter = 9,
  kAnswerRange = 10,
  kAnswerSyntax = 11,
  kAnswerNone = 12,
  kAnswerBusy = 13,
  kAnswerRefused = 14,
  kAnswerFull = 15,
  kAnswerPending = 16,
  kAnswerToken = 17,
};

// Appends the status line of an answer kind: "STATUT" TAB code TAB text (no framing).
void AppendStatus(std::string& out, uint8_t kind);
// The answer kind of a received status code field.
uint8_t AnswerKindOfCode(std::string_view code);

// The check character of the covered bytes (64..127).
uint8_t CheckChar(std::string_view covered);

// How a line is framed.
struct TFrame {
  std::string_view Identity;  // the address, written quoted when Addressed
  bool Addressed = false;
  int32_t Number = -1;  // -1: no frame number
  bool LeadingCr = false;
  uint8_t End = kCr;
  bool LineFeed = false;
};
// Frames the fields (TAB-separated, without the trailing TAB) into out (replacing its content).
void FrameLine(std::string_view fields, const TFrame& frame, std::string& out);
// Frames a line again that already ends with its TAB (a relayed line): its trailing TAB is removed, then
// TAB, a new check character, the end character and the LF.
void ReframeLine(std::string_view line, uint8_t end, bool line_feed, std::string& out);

// Sets bit 7 of each byte so that every byte has an even number of one bits.
void ApplyEvenParity(std::string& bytes);
// Bytes of 128 and more replaced through the accent-removal table (7-bit texts on the line).
void RemoveAccents(std::string& text);

// The wake sequence a client sends before its first request: four blanks, ETX, ESC "W" and n on 2 digits.
std::string WakeSequence(int n);

// The receive side: bytes in (bit 7 cleared), checked lines out.
enum class TLineStep : uint8_t {
  kIdle,     // no complete line (more bytes needed)
  kLine,     // Line() passed the check: without check character, ending with the TAB before it
  kRefused,  // Line() failed the check (traced and dropped by the caller)
};

class TLineReader {
 public:
  // Appends received bytes with bit 7 cleared. Bytes that would make the kept data exceed twice
  // kReceiveMax while a reader does not take lines are dropped with what was kept.
  void Feed(const uint8_t* data, size_t size);
  // The next line. A control byte other than STX, TAB, CR, ETX, LF and ESC "W" x x discards what came
  // before it and sets ErrorSeen(). Idle: when more than kReceiveMax bytes are kept without a line end,
  // they are dropped.
  TLineStep Next();
  const std::string& Line() const { return line_; }
  // The end character of the last line extracted (CR or ETX).
  uint8_t EndByte() const { return end_byte_; }
  // A control byte was met since the last call to TakeError.
  bool TakeError() {
    const bool e = error_;
    error_ = false;
    return e;
  }
  size_t Kept() const { return rx_.Size(); }
  void Clear() {
    rx_.Reset();
    line_.clear();
  }

 private:
  TBuffer rx_{1024, 1024};
  std::string line_;
  uint8_t end_byte_ = kCr;
  bool error_ = false;
};

// Splits a line (ending with TAB or not) into its fields: field n counted from 1; a missing field is empty.
class TFields {
 public:
  explicit TFields(std::string_view line);
  std::string_view Field(int n) const;
  int Count() const { return count_; }
  // The number a field reads as: 0 when it is not a number.
  int32_t Int(int n) const;

 private:
  static constexpr int kMax = 64;
  std::string_view parts_[kMax];
  int count_ = 0;
};

// The fields of a long answer (journal records, trace samples): split at the TABs, at most kFieldListMax
// fields (what follows the last one is dropped).
constexpr size_t kFieldListMax = 1024;
void SplitFields(std::string_view line, std::vector<std::string_view>& out);

// ---- file transfers and dialling
// A name a peer may give for a flash file: a base name (no "/", "\", ":", no "..", no control byte, not
// empty, at most kFileNameMax characters).
constexpr size_t kFileNameMax = 64;
bool IsBaseFileName(std::string_view name);
// The largest file moved in one transfer.
constexpr uint32_t kTransferMax = 8u << 20;
// Decodes pairs of hexadecimal digits (either case); false on an odd length or a non-hex digit.
bool DecodeHexPairs(std::string_view text, std::string& out);
// Keeps only dial characters (digits, * # A-D , @ P T W; letters in either case), at most 47.
std::string DialCharacters(std::string_view number);

}  // namespace dorix
