// The seam through which a module site drives its key reader point: the reader resource lives with the key
// box above the bus layer (class 344, made by class id), and implements this interface. The site hands it
// the rest of a data reply, asks for its poll bytes and its read or write request, passes on key events
// (replies of command 10) and the result of every acknowledgement.
#pragma once

#include <cstdint>
#include <span>

#include "fieldbus/halvobus/frames.h"

constexpr uint32_t kClassIdHlbKeyReader = 344;
constexpr int kHlbKindKeyReader = 20;  // the module kind that carries a key reader point

class THlbKeyReaderPoint {
 public:
  virtual ~THlbKeyReaderPoint() = default;
  // The reader's bytes of a data reply: from the position to the end, all of them.
  virtual void TakeReaderReply(std::span<const uint8_t> reply, size_t end, size_t& position) = 0;
  virtual void AppendReaderPoll(halvobus::TBusBytes& request) = 0;
  // A pending fallback request: true with write set for command 11, clear for command 10; taking it clears
  // it.
  virtual bool TakeReaderRequest(bool& write) = 0;
  // The request's block after the first payload byte 1.
  virtual void AppendReaderRequest(halvobus::TBusBytes& request, bool write) = 0;
  virtual void TakeReaderEvent(std::span<const uint8_t> payload) = 0;
  virtual void TakeReaderAcknowledge(uint8_t result) = 0;
};
