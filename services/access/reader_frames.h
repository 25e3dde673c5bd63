// The byte exchange of a key reader with its bus module, with no nodes: decoding the code the module read,
// the two poll bytes, the door configuration byte, and the module's table of 30 fallback keys with the job
// that reads it from the module and writes changes into it.
//
// Every operation is bounded by the bytes it is given: a code too short for its decoding is refused, an
// event for a slot other than the current one changes nothing.
//
//   keyreader::TDecodedCode code;
//   const uint8_t bytes[] = {0x39, 0x30};
//   keyreader::DecodeKeyCode(bytes, keyreader::kEncode16, keyreader::kFormatGeneric, code);  // "12345"
//
//   keyreader::TFallbackJob job;          // reading on
//   job.Step(true, uptime, requests);     // asks the site to read slot 0
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace keyreader {

// Reader formats the module reports (bits 2..4 of its status byte).
enum : uint8_t {
  kFormatGeneric = 0,
  kFormatDallas = 1,
  kFormatIso2 = 2,
  kFormatIso2TwoBlocks = 3,
  kFormatWiegand = 4,
};
// Keypad decodings (KeyEncode).
enum : uint8_t { kEncodeNone = 0, kEncode16 = 1, kEncode24 = 2 };
// Key states reported to the module.
enum : uint8_t { kKeyStateNone = 0, kKeyStateJudging = 1, kKeyStateAccepted = 2, kKeyStateRefused = 3 };
// Bits of the module's status byte.
enum : uint8_t {
  kStatusCodeRead = 0x01,
  kStatusFormatShift = 2,
  kStatusFormatMask = 0x07,
  kStatusFlag = 0x80
};
// Bits of the first poll byte.
enum : uint8_t {
  kPollJudging = 0x02,
  kPollAccepted = 0x04,
  kPollSelfLearning = 0x08,
  kPollZoneOutOfService = 0x10,
  kPollZoneAlarmIS = 0x20,
  kPollZoneAlarmOS = 0x40,
  kPollReaderFlag = 0x80,
};
// Fallback slot statuses.
enum : uint8_t {
  kSlotEmpty = 0,
  kSlotReading = 1,
  kSlotToWrite = 2,
  kSlotToDelete = 3,
  kSlotPresent = 4,
  kSlotWriteRefused = 5,
  kSlotDeleteRefused = 6,
  kSlotFailed = 7,
};
// Acknowledgement results the site passes on.
enum : uint8_t { kAckDone = 1, kAckRefused = 6 };
// Fallback job states.
enum : uint8_t {
  kJobIdle = 0,
  kJobReadSlot = 1,
  kJobWaitRead = 2,
  kJobFindChange = 3,
  kJobSendChange = 4,
  kJobWaitChange = 5,
};

constexpr int kFallbackSlots = 30;
constexpr size_t kSlotCodeBytes = 6;  // code bytes of an event and of a write request
constexpr size_t kRawCodeMax = 7;
constexpr size_t kValueMax = 31;
constexpr size_t kIso2TwoBlocksMin = 14;  // bytes of an ISO2 2-block code
constexpr int32_t kJobTimeoutSeconds = 15;
constexpr int kChangeTries = 3;

// The empty code: six zero bytes.
std::string EmptySlotCode();
// Upper-case hexadecimal text of the bytes, two digits each.
std::string HexOfBytes(std::string_view bytes);
// The name of a reader format: "Generic", "Dallas", "ISO2", "ISO2 2Blocs", "Wiegand 26/30/37 bits", else "?".
std::string ReaderFormatName(uint8_t format);
// The key-box kind of a reader format (1 Dallas 3, 2 and 3 ISO2 2, 4 Wiegand 1, else 0).
uint8_t ReaderKeyKind(uint8_t format);

struct TDecodedCode {
  std::string Value;   // what the reader judges (31 characters)
  std::string Raw;     // the code as read, at most 7 bytes (the fallback table's form)
  std::string Block2;  // the second block of an ISO2 2-block code
};
// Decodes the code bytes of a status reply, in frame order. False (out untouched) for no bytes, fewer than
// 2 (16-bit keypad) or 3 (24-bit keypad) bytes, or an ISO2 2-block code under 14 bytes.
bool DecodeKeyCode(std::span<const uint8_t> bytes, uint8_t encode, uint8_t format, TDecodedCode& out);

// The door configuration byte the poll carries.
struct TDoorSettings {
  bool DoorManagement = false;
  bool ZoneManagement = false;
  uint8_t DoorKind = 0;   // 0 standard, 1 entry, 2 exit
  uint8_t DoorTempo = 0;  // 0..7
  bool DoorDI = false;
  bool DoorNotDO = false;
  bool DOFree = false;
  bool DoorConf = false;
};
uint8_t DoorConfigByte(const TDoorSettings& s);

// The first poll byte.
struct TPollState {
  uint8_t KeyState = 0;
  bool SelfLearning = false;
  bool ZoneOutOfService = false;
  bool ZoneAlarmIS = false;
  bool ZoneAlarmOS = false;  // already "while out of service"
  bool ReaderFlag = false;
};
uint8_t PollByte(const TPollState& s);

struct TFallbackSlot {
  std::string Code;  // at most 7 bytes
  uint8_t Status = kSlotEmpty;
};

// What the job asks of the bus site.
struct TSiteRequests {
  bool Read = false;
  bool Write = false;
};

// The reader's copy of the module's fallback table and the job that keeps it in step.
class TFallbackJob {
 public:
  std::array<TFallbackSlot, kFallbackSlots> Slots;
  uint8_t State = kJobIdle;
  uint8_t Current = 0;
  bool ReadingOn = true;
  bool SiteLost = false;
  bool ChangesPending = false;
  int32_t Deadline = 0;
  uint8_t Retries = 0;

  // Connection tracking: reading stops while the module is away and starts again when it is back.
  void TrackConnection(bool connected);
  // One step of the job per reader cycle.
  void Step(bool connected, int32_t uptime, TSiteRequests& requests);
  // The read request's payload (after the site's first byte 1): the current slot.
  void AppendReadRequest(std::string& out) const;
  // The write request's payload: the current slot, then its code's 6 bytes last character first (the empty
  // code for a slot to delete).
  void AppendWriteRequest(std::string& out) const;
  // A key event: slot number, then up to 6 code bytes in frame order. False when it is not for the current
  // slot (nothing changes).
  bool TakeEvent(std::span<const uint8_t> payload);
  // An acknowledgement result for the current slot, while a change waits for it (others are ignored).
  void TakeAck(uint8_t result);
  // Fallback self-learning: the raw code into its own slot or the first empty one; false when all are taken.
  bool Capture(std::string_view raw);
  // Page actions: one slot (clamped 0..29) or every used slot to delete.
  void DeleteSlot(int slot);
  void DeleteAll();

 private:
  void NextChange();
};

}  // namespace keyreader
