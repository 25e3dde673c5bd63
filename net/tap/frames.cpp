/*
 * Builds the byte strings sent to a paging centre and sorts the lines that come back. A page
 * passes through TapBlockText, which cleans and bounds its fields, then TapBlock, which adds the
 * checksum, and last TapApplyParity, which may rewrite bit 7 of the finished bytes. The checksum
 * ignores bit 7, so parity does not upset it. Received bytes go through TTapLineAssembler, whose
 * lines TapReadReply classifies.
 */
#include "net/tap/frames.h"

#include <bit>

#include "kernel/fields.h"

namespace {
// STX, CR, CR, ETX around the two fields; three checksum characters and a CR after them.
constexpr size_t kTapBlockOverhead = 4 + 3 + 1;

std::string TapFieldText(std::string_view text, size_t n) {
  return ReplaceControlChars(text.substr(0, n), ' ');
}
}  // namespace

std::string TapChecksum(std::string_view text) {
  uint32_t sum = 0;
  for (char c : text) sum += static_cast<uint8_t>(c) & 0x7F;
  // Each character carries four bits as 0x30 to 0x3F, so values above 9 are not hexadecimal
  // letters: a sum of 0x1A7 gives "1:7".
  std::string out(3, '0');
  out[0] = static_cast<char>(((sum >> 8) & 0x0F) | 0x30);
  out[1] = static_cast<char>(((sum >> 4) & 0x0F) | 0x30);
  out[2] = static_cast<char>((sum & 0x0F) | 0x30);
  return out;
}

std::string TapBlockText(std::string_view pager_id, std::string_view message) {
  const size_t room = kTapBlockMax - kTapBlockOverhead;
  const std::string id = TapFieldText(pager_id, room);
  // The id is served first and the message gets the rest: of the 247 bytes of room (255 less 8), a
  // 10-byte id leaves 237 for the message.
  const std::string text = TapFieldText(message, room - id.size());
  std::string out;
  out.reserve(id.size() + text.size() + 4);
  out.push_back(static_cast<char>(kTapStx));
  out += id;
  out.push_back(static_cast<char>(kTapCr));
  out += text;
  out.push_back(static_cast<char>(kTapCr));
  out.push_back(static_cast<char>(kTapEtx));
  return out;
}

std::string TapBlock(std::string_view text) {
  std::string out(text);
  out += TapChecksum(text);
  out.push_back(static_cast<char>(kTapCr));
  return out;
}

std::string TapLogin(std::string_view password) {
  std::string out = "\x1bPG1";
  out.append(password);
  out.push_back(static_cast<char>(kTapCr));
  return out;
}

uint8_t TapWithParity(uint8_t byte, uint8_t mode) {
  if (mode != kTapParityEven) return byte;
  const auto low = static_cast<uint8_t>(byte & 0x7F);
  // 0x41 has two ones and stays 0x41; 0x43 has three and becomes 0xC3.
  return (std::popcount(low) & 1) != 0 ? static_cast<uint8_t>(low | 0x80) : low;
}

void TapApplyParity(std::string& bytes, uint8_t mode) {
  if (mode != kTapParityEven) return;
  for (char& c : bytes) c = static_cast<char>(TapWithParity(static_cast<uint8_t>(c), mode));
}

void TTapLineAssembler::Push(const uint8_t* data, size_t size, uint8_t mode) {
  for (size_t i = 0; i < size; ++i) {
    if (buffer_.size() >= kCapacity) buffer_.clear();  // no line is this long
    const uint8_t b = mode == kTapParityEven ? static_cast<uint8_t>(data[i] & 0x7F) : data[i];
    buffer_.push_back(static_cast<char>(b));
  }
}

bool TTapLineAssembler::Next(std::string& line) {
  const size_t cr = buffer_.find(static_cast<char>(kTapCr));
  if (cr == std::string::npos) return false;
  line.assign(buffer_, 0, cr);
  buffer_.erase(0, cr + 1);
  return true;
}

TTapReply TapReadReply(std::string_view line) {
  // The prompt is looked for anywhere in the line and before the first byte is examined, so text
  // or control bytes ahead of "ID=" do not hide it.
  if (UpperCase(line).find("ID=") != std::string::npos) return TTapReply::kIdPrompt;
  if (line.empty()) return TTapReply::kOther;
  switch (static_cast<uint8_t>(line[0])) {
    case kTapAck:
      return TTapReply::kAck;
    case kTapNak:
    case kTapRs:
      return TTapReply::kNegative;
    case kTapEsc:
      if (line.size() > 1 && static_cast<uint8_t>(line[1]) == kTapEot) return TTapReply::kDisconnect;
      if (line.find("[p") != std::string_view::npos) return TTapReply::kGoAhead;
      return TTapReply::kOther;
    default:
      return TTapReply::kOther;
  }
}
