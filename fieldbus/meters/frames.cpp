/*
 * Finds STX to ETX frames in a byte stream that arrives in pieces, then reads a frame group by
 * group and checks each checksum. The functions keep no state of their own: the caller owns the
 * buffer and `search` and must pass the same pair each time. A true answer leaves the frame at the
 * front of the buffer, where CutTicFrame takes it out before the next search.
 */
#include "fieldbus/meters/frames.h"

namespace meters {

bool ExtractTicFrame(std::string_view received, std::string& buffer, size_t& search) {
  if (received.empty()) return false;
  buffer.append(received.data(), received.size());
  return NextTicFrame(buffer, search);
}

bool NextTicFrame(std::string& buffer, size_t& search) {
  if (buffer.empty()) return false;
  if (buffer[0] != kStx) {
    const size_t stx = buffer.find(kStx);
    if (stx == std::string::npos)
      buffer.clear();
    else
      buffer.erase(0, stx);
    search = 0;
  }
  // The caller may have shortened the buffer since the last call, which would leave `search`
  // beyond its end.
  if (search > buffer.size()) search = 0;
  size_t etx = buffer.find(kEtx, search);
  if (etx != std::string::npos) {
    // A new STX before the ETX: the frame it interrupted is dropped.
    const size_t stx = buffer.find_last_of(kStx, etx);
    // With STX a STX b ETX the last STX is at 2, so two bytes go and STX b ETX remains.
    if (stx != std::string::npos && stx > 0) buffer.erase(0, stx);
    search = 0;
    return true;
  }
  if (buffer.size() > kTicBufferMax) buffer.clear();
  search = buffer.size();
  return false;
}

std::string CutTicFrame(std::string& buffer) {
  const size_t etx = buffer.find(kEtx);
  if (etx == std::string::npos) return {};
  std::string frame = buffer.substr(0, etx + 1);
  buffer.erase(0, etx + 1);
  return frame;
}

char TicChecksum(std::string_view bytes) {
  uint32_t sum = 0;
  for (char c : bytes) sum += static_cast<uint8_t>(c);
  // The result lies between 0x20 and 0x5F: "AB" sums to 0x83, the mask leaves 0x03, and the
  // character is 0x23.
  return static_cast<char>((sum & 0x3F) + 0x20);
}

bool NextTicGroup(std::string_view& rest, TTicGroup& group, bool standard) {
  group.Text.clear();
  group.Valid = false;
  group.Body = {};
  size_t end = rest.find(kCr);
  end = end == std::string_view::npos ? rest.size() : end + 1;
  const std::string_view cut = rest.substr(0, end < kTicGroupMax ? end : kTicGroupMax);
  // The whole group is consumed even when its text was cut, so the next call starts after the CR.
  rest.remove_prefix(end);
  for (char c : cut)
    if (c != kLf) group.Text.push_back(c);
  if (group.Text.empty()) return false;
  std::string_view t = group.Text;
  if (t.back() == kCr) t.remove_suffix(1);
  // What is left: body, separator, checksum.
  if (t.size() < 2) return true;
  const char checksum = t.back();
  const std::string_view covered = standard ? t.substr(0, t.size() - 1) : t.substr(0, t.size() - 2);
  group.Valid = TicChecksum(covered) == checksum;
  // Body views group.Text, so it is lost when the next call refills the group.
  group.Body = t.substr(0, t.size() - 2);
  return true;
}

void SplitTicField(std::string_view text, char separator, std::string_view& first, std::string_view& rest) {
  const size_t at = text.find(separator);
  if (at == std::string_view::npos) {
    first = text;
    rest = {};
  } else {
    first = text.substr(0, at);
    rest = text.substr(at + 1);
  }
}

int CountTicFields(std::string_view data) {
  int count = 1;
  for (char c : data) count += c == ':' ? 1 : 0;
  return count;
}

// `first` counts from 0: "a:b:c" with first 1 and count 2 gives "b:c".
std::string TicFields(std::string_view data, int first, int count) {
  std::string out;
  int field = 0;
  size_t start = 0;
  for (;;) {
    const size_t at = data.find(':', start);
    const std::string_view f =
        data.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    if (field >= first && field < first + count) {
      if (field > first) out.push_back(':');
      out.append(f);
    }
    ++field;
    if (at == std::string_view::npos || field >= first + count) break;
    start = at + 1;
  }
  return out;
}

bool CheckPmePmiFrame(std::string_view frame) {
  int groups = 0;
  TTicGroup group;
  while (NextTicGroup(frame, group, false)) {
    if (!group.Valid) return false;
    // 61 groups pass and the 62nd fails; a frame without groups passes.
    if (++groups >= kPmePmiGroupsMax) return false;
  }
  return true;
}

}  // namespace meters
