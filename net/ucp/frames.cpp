/*
 * Builds the submission frame of an SMS and cuts the centre's answers out of a byte stream. For
 * sending, UcpSubmitFields encodes recipient and message and UcpFrame adds length, checksum and
 * the STX and ETX around them. For receiving, UcpCutFrame takes one piece per call from the
 * caller's pending bytes, and UcpResultAck reads the verdict from its text. UcpAddressValid has to
 * be asked before the fields are made, because they take the recipient as it is.
 */
#include "net/ucp/frames.h"

#include <algorithm>

#include "kernel/checksums.h"
#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "kernel/fields.h"

namespace {
constexpr size_t kUcpAddressDigitsMax = 16;
constexpr char kGsmEscape = 0x1B;
// Reference, "/", 5-digit length, "/O/30/", the closing "/" and 2 checksum digits.
constexpr size_t kUcpFrameOverhead = 17;
}  // namespace

bool UcpAddressValid(std::string_view address) {
  // The "+" is not counted among the 16 digits, and a "+" alone is refused as empty.
  if (!address.empty() && address.front() == '+') address.remove_prefix(1);
  if (address.empty() || address.size() > kUcpAddressDigitsMax) return false;
  for (char c : address)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string UcpSubmitFields(std::string_view recipient, bool modem, std::string_view originator,
                            std::string_view message) {
  std::string fields(recipient);
  if (modem) {
    fields.push_back('/');
    fields.append(originator);
    fields.append(8, '/');
  } else {
    fields.append(9, '/');
  }
  // The message as GSM default-alphabet codes, two digits each: as many codes as fit beside the address
  // within the fields, 127 at most, an escape never parted from the code it leads.
  const std::string codes = AnsiToGsm7(message);
  // A 12-character recipient without modem gives 21 characters of fields, leaving (255 - 21) / 2 =
  // 117 codes. The inner min keeps the unsigned subtraction from wrapping when a long originator
  // already fills the fields.
  const size_t room =
      std::min(kUcpMessageChars, (kUcpFieldsMax - std::min(fields.size(), kUcpFieldsMax)) / 2);
  size_t taken = 0;
  while (taken < codes.size()) {
    // An escape and its code count as one step of two, so with room for only one more code the
    // pair is left out whole.
    const size_t step = codes[taken] == kGsmEscape && taken + 1 < codes.size() ? 2 : 1;
    if (taken + step > room) break;
    taken += step;
  }
  fields += StrToHex(std::string_view(codes).substr(0, taken), false);
  return CutText(fields, kUcpFieldsMax);
}

uint8_t UcpChecksum(std::string_view text) {
  return Sum8Of(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string UcpFrame(std::string_view fields) {
  std::string body = "01/";
  // Fields of 100 characters state the length "00117"; STX and ETX are not counted.
  body += IntToZeroFilled(static_cast<int64_t>(fields.size() + kUcpFrameOverhead), 5);
  body += "/O/30/";
  body.append(fields);
  body.push_back('/');
  std::string frame(1, kUcpStx);
  frame += body;
  frame += ByteToHex(UcpChecksum(body));
  frame.push_back(kUcpEtx);
  return frame;
}

TUcpCut UcpCutFrame(std::string& pending, std::string& text) {
  text.clear();
  const size_t etx = pending.find(kUcpEtx);
  if (etx == std::string::npos) {
    if (pending.size() > kUcpPendingMax) pending.clear();
    return TUcpCut::kNone;
  }
  std::string piece = pending.substr(0, etx + 1);
  pending.erase(0, etx + 1);
  const size_t stx = piece.find(kUcpStx);
  // Bytes before the STX are skipped as noise; a piece with nothing between STX and ETX is
  // dropped.
  if (piece.size() <= 4 || stx == std::string::npos || stx + 1 >= etx) return TUcpCut::kDropped;
  text = piece.substr(stx + 1, piece.size() - stx - 2);
  // The two checksum digits must exist, or the size() - 2 below would wrap.
  if (text.size() < 2) return TUcpCut::kDropped;
  const std::string_view covered(text.data(), text.size() - 2);
  const int stated = HexDigitValue(text[text.size() - 2]) * 16 + HexDigitValue(text.back());
  return stated == UcpChecksum(covered) ? TUcpCut::kFrame : TUcpCut::kBadChecksum;
}

char UcpResultAck(std::string_view text) {
  // In "01/nnnnn/R/30/A" offset 9 is the "R" and offset 14 the "A".
  if (text.size() < 15 || text[9] != 'R') return '\0';
  return text[14];
}

std::string UcpTraceText(std::string_view text) {
  return CutText(ReplaceControlChars(text, ' '), 63);
}
