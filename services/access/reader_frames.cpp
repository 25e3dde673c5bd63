/*
 * Turns the bytes exchanged with a key reader's bus module into key codes and back, and runs the
 * job that keeps a local copy of the module's fallback table in step. DecodeKeyCode,
 * DoorConfigByte and PollByte keep no state. TFallbackJob is a state machine: Step raises a read
 * or write request, the Append methods build its payload, and TakeEvent or TakeAck records the
 * answer in the slot's Status, which a later Step looks at to move on. Capture and the delete
 * methods just mark slots and set ChangesPending; Step does the sending.
 */
#include "services/access/reader_frames.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "services/access/key_box.h"

namespace keyreader {

namespace {

// The code text: the bytes last to first.
std::string ReversedText(std::span<const uint8_t> bytes) {
  return std::string(bytes.rbegin(), bytes.rend());
}

// The caller must make sure that n does not exceed the bytes given. For 0x39, 0x30 and n = 2 the
// result is 0x39 + 0x30 * 256 = 12345.
uint32_t LittleEndian(std::span<const uint8_t> bytes, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return v;
}

}  // namespace

std::string EmptySlotCode() {
  return std::string(kSlotCodeBytes, '\0');
}

std::string HexOfBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) out += ByteToHex(static_cast<uint8_t>(c));
  return out;
}

std::string ReaderFormatName(uint8_t format) {
  switch (format) {
    case kFormatGeneric:
      return "Generic";
    case kFormatDallas:
      return "Dallas";
    case kFormatIso2:
      return "ISO2";
    case kFormatIso2TwoBlocks:
      return "ISO2 2Blocs";
    case kFormatWiegand:
      return "Wiegand 26/30/37 bits";
    default:
      return "?";
  }
}

uint8_t ReaderKeyKind(uint8_t format) {
  switch (format) {
    case kFormatDallas:
      return kKeyKindDallas;
    case kFormatIso2:
    case kFormatIso2TwoBlocks:
      return kKeyKindIso2;
    case kFormatWiegand:
      return kKeyKindWiegand;
    default:
      return kKeyKindUndefined;
  }
}

bool DecodeKeyCode(std::span<const uint8_t> bytes, uint8_t encode, uint8_t format, TDecodedCode& out) {
  if (bytes.empty()) return false;
  const std::string text = ReversedText(bytes);
  TDecodedCode code;
  // A keypad decoding wins over the reader format. The widths fit the largest numbers: 65535 has 5
  // digits and 16777215 has 8.
  if (encode == kEncode16 || encode == kEncode24) {
    const size_t n = encode == kEncode16 ? 2 : 3;
    if (bytes.size() < n) return false;
    code.Value = IntToZeroFilled(LittleEndian(bytes, n), encode == kEncode16 ? 5 : 8);
    code.Raw = text.substr(0, kRawCodeMax);
  } else if (format == kFormatIso2TwoBlocks) {
    if (bytes.size() < kIso2TwoBlocksMin) return false;
    // The 14-byte minimum keeps both cuts inside the text. With exactly 14 bytes, the value comes
    // from frame bytes 5 down to 0 and the second block from bytes 9 down to 6.
    code.Value = HexOfBytes(std::string_view(text).substr(8, 6));
    code.Block2 = text.substr(4, 4);
    code.Raw = text.substr(8, 6);
  } else {
    code.Value = HexOfBytes(text).substr(0, kValueMax);
    // The bytes that the (cut) hexadecimal text stands for.
    code.Raw = text.substr(0, std::min(kRawCodeMax, code.Value.size() / 2));
  }
  // Filled aside and moved at the end, so that a refused code leaves the caller's result as it
  // was.
  out = std::move(code);
  return true;
}

uint8_t DoorConfigByte(const TDoorSettings& s) {
  if (!s.DoorManagement) return s.ZoneManagement ? 1 : 0;
  uint8_t b = 0;
  if (s.DoorKind == 0)
    b = s.DoorDI ? 3 : (s.DOFree ? 6 : 2);
  else
    b = s.DoorConf ? 0 : (s.DOFree ? 6 : 2);
  // The pulse sits in bits 4 to 6, above the door mode. A standard door with DOFree, DoorTempo 5
  // and DoorNotDO gives 6 | 0x50 | 0x80 = 0xD6.
  b |= static_cast<uint8_t>((s.DoorTempo & 7) << 4);
  if (s.DoorNotDO && s.DoorTempo != 0) b |= 0x80;
  return b;
}

uint8_t PollByte(const TPollState& s) {
  uint8_t b = 0;
  if (s.KeyState == kKeyStateJudging) b |= kPollJudging;
  // Self-learning hides an accepted key, but not the judging bit: both together give 0x0A. A
  // refused key sets no bit.
  if (s.SelfLearning)
    b |= kPollSelfLearning;
  else if (s.KeyState == kKeyStateAccepted)
    b |= kPollAccepted;
  if (s.ZoneOutOfService) b |= kPollZoneOutOfService;
  if (s.ZoneAlarmIS) b |= kPollZoneAlarmIS;
  if (s.ZoneAlarmOS) b |= kPollZoneAlarmOS;
  if (s.ReaderFlag) b |= kPollReaderFlag;
  return b;
}

void TFallbackJob::TrackConnection(bool connected) {
  if (!connected) {
    ReadingOn = false;
    SiteLost = true;
  } else if (SiteLost) {
    // Restarts reading just once per return of the module; otherwise a finished reading would
    // begin again at each connected call.
    ReadingOn = true;
    SiteLost = false;
  }
}

void TFallbackJob::Step(bool connected, int32_t uptime, TSiteRequests& requests) {
  // Current is left at 30 after the last slot was read, so the index is wrapped to stay inside the
  // array.
  TFallbackSlot& slot = Slots[Current % kFallbackSlots];
  switch (State) {
    case kJobIdle:
      if (!connected) return;
      if (ReadingOn) {
        Current = 0;
        State = kJobReadSlot;
      } else if (ChangesPending) {
        Retries = 0;
        State = kJobFindChange;
      }
      return;
    case kJobReadSlot:
      if (!ReadingOn) {
        State = kJobIdle;
        return;
      }
      slot.Status = kSlotReading;
      requests.Read = true;
      Deadline = uptime + kJobTimeoutSeconds;
      State = kJobWaitRead;
      return;
    case kJobWaitRead:
      // One unanswered slot ends the whole reading: ReadingOn is cleared, and kJobReadSlot then
      // falls back to idle. A request sent at uptime 100 still waits at 115 and fails at 116.
      if (uptime > Deadline || !connected) {
        slot.Status = kSlotFailed;
        ReadingOn = false;
      }
      if (slot.Status == kSlotReading) return;
      if (++Current < kFallbackSlots) {
        State = kJobReadSlot;
      } else {
        ReadingOn = false;
        State = kJobIdle;
      }
      return;
    case kJobFindChange:
      NextChange();
      return;
    case kJobSendChange:
      requests.Write = true;
      Deadline = uptime + kJobTimeoutSeconds;
      State = kJobWaitChange;
      return;
    case kJobWaitChange:
      if (uptime <= Deadline && connected) {
        switch (slot.Status) {
          case kSlotEmpty:
          case kSlotPresent:
            Retries = 0;
            State = kJobFindChange;
            return;
          case kSlotFailed:
            State = kJobFindChange;
            return;
          case kSlotWriteRefused:
          case kSlotDeleteRefused:
            // Starting from zero retries, the first two refusals put the slot back to its pending
            // status and send it again; the third gives up.
            if (++Retries < kChangeTries) {
              slot.Status = slot.Status == kSlotWriteRefused ? kSlotToWrite : kSlotToDelete;
              State = kJobSendChange;
              return;
            }
            break;
          case kSlotToWrite:
          case kSlotToDelete:
            return;
          default:
            break;
        }
      }
      // Reached on a timeout, a lost connection or the last refusal. The failed status keeps
      // NextChange from picking the slot again.
      slot.Status = kSlotFailed;
      Retries = 0;
      State = kJobFindChange;
      return;
    default:
      State = kJobIdle;
      return;
  }
}

void TFallbackJob::NextChange() {
  // The scan restarts at slot 0 each time, so a change marked while another was on its way is
  // found before ChangesPending is cleared.
  for (int n = 0; n < kFallbackSlots; ++n) {
    if (Slots[n].Status == kSlotToWrite || Slots[n].Status == kSlotToDelete) {
      Current = static_cast<uint8_t>(n);
      State = kJobSendChange;
      return;
    }
  }
  ChangesPending = false;
  State = kJobIdle;
}

void TFallbackJob::AppendReadRequest(std::string& out) const {
  out += static_cast<char>(Current);
}

void TFallbackJob::AppendWriteRequest(std::string& out) const {
  const TFallbackSlot& slot = Slots[Current % kFallbackSlots];
  const std::string code = slot.Status == kSlotToDelete ? EmptySlotCode() : slot.Code;
  out += static_cast<char>(Current);
  // A short code is padded with zero bytes, which go out first: "AB" is sent as four zeros, 'B',
  // 'A'. TakeEvent reverses the order again.
  for (size_t i = kSlotCodeBytes; i-- > 0;) out += i < code.size() ? code[i] : '\0';
}

bool TFallbackJob::TakeEvent(std::span<const uint8_t> payload) {
  if (payload.empty() || payload[0] != Current || Current >= kFallbackSlots) return false;
  const std::span<const uint8_t> bytes = payload.subspan(1, std::min(payload.size() - 1, kSlotCodeBytes));
  TFallbackSlot& slot = Slots[Current];
  slot.Code = ReversedText(bytes).substr(0, kRawCodeMax);
  slot.Status = slot.Code == EmptySlotCode() ? kSlotEmpty : kSlotPresent;
  return true;
}

void TFallbackJob::TakeAck(uint8_t result) {
  // Acknowledgements of the site's other writes arrive too: only a change on its way is judged.
  if (State != kJobWaitChange) return;
  TFallbackSlot& slot = Slots[Current % kFallbackSlots];
  if (result == kAckDone) {
    if (slot.Status == kSlotToDelete) {
      slot.Status = kSlotEmpty;
      slot.Code = EmptySlotCode();
    } else {
      slot.Status = kSlotPresent;
    }
  } else if (result == kAckRefused) {
    // Keeps write and delete refusals apart, so that Step knows which change to repeat.
    slot.Status = slot.Status == kSlotToWrite ? kSlotWriteRefused : kSlotDeleteRefused;
  } else {
    slot.Status = kSlotFailed;
  }
}

bool TFallbackJob::Capture(std::string_view raw) {
  const std::string_view code = raw.substr(0, kRawCodeMax);
  TFallbackSlot* target = nullptr;
  // A code already in the table is rewritten in its own slot, so it does not take a second one.
  for (TFallbackSlot& slot : Slots) {
    if (slot.Status != kSlotEmpty && SameText(slot.Code, code)) {
      target = &slot;
      break;
    }
  }
  if (target == nullptr) {
    for (TFallbackSlot& slot : Slots) {
      if (slot.Status == kSlotEmpty) {
        target = &slot;
        break;
      }
    }
  }
  if (target == nullptr) return false;
  target->Code = std::string(code);
  target->Status = kSlotToWrite;
  ChangesPending = true;
  return true;
}

void TFallbackJob::DeleteSlot(int slot) {
  // The code stays in the slot until the module confirms the deletion in TakeAck.
  Slots[std::clamp(slot, 0, kFallbackSlots - 1)].Status = kSlotToDelete;
  ChangesPending = true;
}

void TFallbackJob::DeleteAll() {
  for (TFallbackSlot& slot : Slots)
    if (slot.Status != kSlotEmpty) slot.Status = kSlotToDelete;
  // Set even when no slot was marked; NextChange then finds nothing and clears it.
  ChangesPending = true;
}

}  // namespace keyreader
