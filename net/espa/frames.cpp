/*
 * Builds the bytes sent to the paging system and cuts its answers into pieces. On the way out,
 * each call field is cleaned, joined with separators into the record content, then wrapped with
 * its check byte. On the way in, Push collects bytes in whatever chunks they arrive and Next is
 * called repeatedly until it returns kNone. An incomplete record stays buffered between calls.
 */
#include "net/espa/frames.h"

#include "kernel/fields.h"

namespace {
// The content between SOH and ETX is at most this long.
constexpr size_t kEspaContentMax = 255;
}  // namespace

std::string_view EspaLineBid() {
  // An array without a terminating NUL, so sizeof gives exactly 4; being static, it outlives the
  // returned view.
  static constexpr char kBid[] = {'1', static_cast<char>(kEspaEnq), '2', static_cast<char>(kEspaEnq)};
  return {kBid, sizeof kBid};
}

std::string EspaFieldText(std::string_view text) {
  return StripAccents(RemoveControlChars(text));
}

std::string EspaRecordContent(const TEspaCall& call) {
  std::string out;
  out.reserve(64);
  out.push_back('1');
  out.push_back(static_cast<char>(kEspaStx));
  for (size_t i = 0; i < TEspaCall::kFieldCount; ++i) {
    if (i > 0) out.push_back(static_cast<char>(kEspaRs));
    out.push_back(static_cast<char>('1' + i));
    out.push_back(static_cast<char>(kEspaUs));
    // Address "12" and text "Feu" give: 1 STX 1 US 12 RS 2 US Feu RS 3 US and so on. An empty
    // field still keeps its number and separators.
    out += EspaFieldText(call.Fields[i]);
  }
  return CutText(out, kEspaContentMax);
}

uint8_t EspaBcc(std::string_view bytes) {
  uint8_t x = 0;
  for (char c : bytes) x ^= static_cast<uint8_t>(c);
  return x;
}

std::string EspaFrame(std::string_view content) {
  std::string out;
  out.reserve(content.size() + 3);
  out.push_back(static_cast<char>(kEspaSoh));
  out.append(content);
  out.push_back(static_cast<char>(kEspaEtx));
  // substr(1) leaves SOH out of the sum. For content "1" the BCC is 0x31 ^ 0x03 = 0x32.
  out.push_back(static_cast<char>(EspaBcc(out.substr(1))));
  return out;
}

void TEspaDeframer::Push(const uint8_t* data, size_t size) {
  if (size >= kCapacity) {
    buffer_.assign(reinterpret_cast<const char*>(data + size - kCapacity), kCapacity);
    return;
  }
  // With 500 bytes held and 20 arriving, the 8 oldest go.
  if (buffer_.size() + size > kCapacity) buffer_.erase(0, buffer_.size() + size - kCapacity);
  buffer_.append(reinterpret_cast<const char*>(data), size);
}

TEspaPiece TEspaDeframer::Next() {
  TEspaPiece piece;
  for (;;) {
    const size_t etx = buffer_.find(static_cast<char>(kEspaEtx));
    // The BCC is the byte after ETX and can have any value, so it is taken by position. An ETX in
    // last place has no BCC yet and is not cut as a record.
    if (etx != std::string::npos && etx + 1 < buffer_.size()) {
      const auto bcc = static_cast<uint8_t>(buffer_[etx + 1]);
      const std::string cut = buffer_.substr(0, etx + 1);
      buffer_.erase(0, etx + 2);
      const size_t soh = cut.find(static_cast<char>(kEspaSoh));
      if (soh == std::string::npos) continue;  // no start: dropped
      const std::string_view body = std::string_view(cut).substr(soh + 1);
      // The body still includes ETX here, matching what EspaFrame sums; ETX is removed only from
      // the text handed on.
      if (EspaBcc(body) != bcc) {
        ++bad_records_;
        continue;
      }
      piece.What = TEspaPiece::kRecord;
      piece.Text.assign(body.substr(0, body.size() - 1));
      return piece;
    }
    size_t at = std::string::npos;
    // The search goes by kind, not by position: ACK followed by ENQ comes out as one piece ending
    // at the ENQ.
    for (uint8_t c : {kEspaEnq, kEspaEot, kEspaAck, kEspaNak}) {
      at = buffer_.find(static_cast<char>(c));
      if (at != std::string::npos) break;
    }
    if (at == std::string::npos) return piece;
    piece.What = TEspaPiece::kControl;
    piece.Text = buffer_.substr(0, at + 1);
    buffer_.erase(0, at + 1);
    return piece;
  }
}

std::string_view EspaNakReason(char digit) {
  switch (digit) {
    case '1':
      return "Erreur de transmission";
    case '2':
      return "Busy";
    case '3':
      return "Message invalide";
    default:
      return {};
  }
}
