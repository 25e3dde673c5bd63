// An e-mail message as the SMTP client sends it: the buffer holds the header lines and the body; beside it
// the sender and recipient addresses, the send status and the recipient's result, which the client writes.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/buffer.h"

class TMail : public TBuffer {
 public:
  // Status.
  enum : uint8_t {
    kMailReady = 1,
    kMailSent = 3,
    kMailDeferred = 4,
    kMailRefused = 6,
    kMailStorageFull = 7,
  };
  // Recipient result.
  enum : uint8_t { kRecipientAccepted = 1, kRecipientRefused = 2 };

  TMail() : TBuffer(1024, 1024) {}

  uint8_t Status = 0;
  std::string Sender;     // at most 63 characters
  std::string Recipient;  // at most 63 characters
  uint8_t RecipientResult = 0;
};
