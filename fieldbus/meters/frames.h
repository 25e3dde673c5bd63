// The tele-information codec: complete frames cut out of a byte stream (STX ... ETX), the groups of a frame
// (LF label separator data separator checksum CR) and their checksums, in historic mode (separator SP, the
// checksum covering the label, the first SP and the data) and in standard mode (separator HT, the checksum
// covering the final HT too). Bounded: the accumulation keeps at most kTicBufferMax bytes without an ETX, a
// group at most kTicGroupMax characters. No nodes here (fieldbus/meters/decode.h applies a frame to a site).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace meters {

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
constexpr char kLf = 0x0A;
constexpr char kCr = 0x0D;
constexpr char kSp = 0x20;
constexpr char kHt = 0x09;
constexpr size_t kTicBufferMax = 10000;
constexpr size_t kTicGroupMax = 255;
// A frame whose groups fail their checksum this many times ends there.
constexpr int kTicBadGroupsMax = 4;
// A PME-PMI frame holds fewer groups than this.
constexpr int kPmePmiGroupsMax = 62;

// Appends the received bytes to the accumulation buffer and answers true when the buffer now begins with
// one complete frame (STX first, an ETX further on). Bytes before an STX are dropped, a partial frame
// interrupted by a new STX is dropped, more than kTicBufferMax bytes without an ETX empty the buffer.
// `search` is where the next search for ETX starts (kept between calls). The caller cuts the frame with
// CutTicFrame and empties its received bytes itself; one reception may hold several frames, so after each
// cut the caller asks NextTicFrame for the next one until it answers false.
bool ExtractTicFrame(std::string_view received, std::string& buffer, size_t& search);
// The same without new bytes: whether the buffer, once its bytes before an STX are dropped, begins with one
// complete frame.
bool NextTicFrame(std::string& buffer, size_t& search);
// The bytes from the start of the buffer up to and including the first ETX, taken out of the buffer; empty
// when the buffer holds no ETX.
std::string CutTicFrame(std::string& buffer);

// The checksum character of the bytes: (sum AND 0x3F) + 0x20.
char TicChecksum(std::string_view bytes);

// One group read out of a frame.
struct TTicGroup {
  std::string Text;       // the group as cut: LF removed, CR kept
  bool Valid = false;     // the checksum matched
  std::string_view Body;  // label, separators and data (Text without the final separator, checksum, CR)
};

// Cuts the next group out of `rest` (up to and including CR, at most kTicGroupMax characters, every LF
// removed). False when the group is empty (the end of the frame).
bool NextTicGroup(std::string_view& rest, TTicGroup& group, bool standard);

// Splits a body at the separator: the first field, then what follows the separator (empty without one).
void SplitTicField(std::string_view text, char separator, std::string_view& first, std::string_view& rest);
// The count of ":" fields of a data text (1 for a text without ":").
int CountTicFields(std::string_view data);
// Fields first+1 .. first+count (1-based: field 1 is the text up to the first ":") joined with ":".
std::string TicFields(std::string_view data, int first, int count);

// The whole-frame check of a PME-PMI frame (STX and ETX removed): every group matches its checksum and the
// frame holds fewer than kPmePmiGroupsMax groups.
bool CheckPmePmiFrame(std::string_view frame);

}  // namespace meters
