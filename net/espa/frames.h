// The paging-system link of protocol 23 (serial or IP): the call record that carries one pager call, the
// line bid that precedes it, and the deframing of what the paging system answers. Everything here is
// bounded: a call record of at most 255 characters between its header and its last field, a receive buffer
// of 512 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Control characters of the link.
enum : uint8_t {
  kEspaSoh = 0x01,
  kEspaStx = 0x02,
  kEspaEtx = 0x03,
  kEspaEot = 0x04,
  kEspaEnq = 0x05,
  kEspaAck = 0x06,
  kEspaNak = 0x15,
  kEspaRs = 0x1E,
  kEspaUs = 0x1F,
};

// The six fields of a call, each kept apart: a text holding "|" or a control byte never moves another field.
struct TEspaCall {
  static constexpr size_t kFieldCount = 6;
  // 1 call address, 2 message text, 3 beep coding, 4 call type, 5 number of transmissions, 6 priority.
  std::array<std::string, kFieldCount> Fields;
  bool Empty() const { return Fields[0].empty() && Fields[1].empty(); }
};

// The line bid: "1", ENQ, "2", ENQ.
std::string_view EspaLineBid();
// The text of a field as the record carries it, in the 7-bit code of the link: control bytes (below 0x20)
// are left out, accented letters become their base letters and other bytes of 0x80 and above blanks
// (StripAccents), so that no byte loses its eighth bit on a 7-bit line or shows as another sign.
std::string EspaFieldText(std::string_view text);
// The record content from the header "1" to the end of field 6 (STX, then "n" US value for each field, the
// fields after the first led by RS), cut to 255 characters.
std::string EspaRecordContent(const TEspaCall& call);
// The XOR of the bytes.
uint8_t EspaBcc(std::string_view bytes);
// The framed record: SOH, the content, ETX and the BCC of the content and the ETX.
std::string EspaFrame(std::string_view content);

// A piece the deframer hands on.
struct TEspaPiece {
  enum Kind : uint8_t { kNone, kRecord, kControl };
  Kind What = kNone;
  // A record: its text after SOH, without ETX and BCC. A control piece: the bytes up to and including the
  // control character.
  std::string Text;
};

// Cuts the paging system's bytes into records (SOH ... ETX BCC, checked) and control pieces (up to an ENQ,
// else EOT, else ACK, else NAK). A record with a wrong BCC, or bytes before it without SOH, are dropped.
class TEspaDeframer {
 public:
  static constexpr size_t kCapacity = 512;
  // Appends received bytes; what does not fit pushes out the oldest bytes.
  void Push(const uint8_t* data, size_t size);
  // The next piece; kNone when nothing more can be cut.
  TEspaPiece Next();
  void Clear() { buffer_.clear(); }
  size_t Pending() const { return buffer_.size(); }
  // Records dropped for their BCC since the start.
  uint32_t BadRecords() const { return bad_records_; }

 private:
  std::string buffer_;
  uint32_t bad_records_ = 0;
};

// The trace of a NAK reason digit: "1" transmission error, "2" busy, "3" invalid message; empty otherwise.
std::string_view EspaNakReason(char digit);
