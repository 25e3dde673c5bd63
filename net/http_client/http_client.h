// The HTTP client (protocol 28, "HTTP Customer"): the owner of a Customer connection writes a request
// line and its headers (and a body) into buffers of the exchange record when asked, the socket adds the
// Host line (with the port when it is not 80) and the Content-Length, sends the request, reads the
// response and hands it to the owner, and runs the next request on the same connection when the owner
// asks for one.
//
// The response is bounded: a header of more than 64 KiB or a body of more than 16 MiB closes the socket
// with 18 "Too Big", a negative or malformed Content-Length with 8 "Error Param"; a chunked body is
// decoded. 120 s without the header or without body progress close it with 13 "Time-Out".
#pragma once

#include <cstdint>
#include <memory>

#include "net/core/messagerie.h"
#include "net/core/socket.h"
#include "net/http_client/frames.h"

class TBuffer;

// The HTTP part of the exchange record, read and written field by field.
struct THttpExchange {
  // Phase.
  enum : uint8_t { kPhasePrepare = 0, kPhaseSend = 1, kPhaseWait = 2, kPhaseEnd = 3 };
  // Event code of the owner's notifications.
  enum : uint8_t { kEventRequest = 1, kEventBody = 2, kEventProgress = 3, kEventComplete = 4 };
  // Response state.
  enum : uint8_t { kResponseNone = 0, kResponseHeader = 1, kResponseBody = 2, kResponseComplete = 3 };

  uint8_t Phase = kPhasePrepare;
  uint8_t EventCode = 0;
  TBuffer* RequestHeader = nullptr;
  TBuffer* RequestBody = nullptr;
  TBuffer* ResponseHeader = nullptr;
  TBuffer* ResponseBody = nullptr;
  int32_t Status = 0;
  int32_t ContentLength = 0;
  int32_t Received = 0;
  uint8_t ResponseState = kResponseNone;
};
THttpExchange ReadHttpExchange(const TSocketExchange& exchange);
void WriteHttpExchange(TSocketExchange& exchange, const THttpExchange& http);

class TSocketHTTPCustomer : public TSocketMono {
 public:
  static constexpr int32_t kWaitSeconds = 120;
  static constexpr uint32_t kHeaderCap = 65536;
  static constexpr uint32_t kBodyCap = 16u << 20;

  explicit TSocketHTTPCustomer(const TConnectionRecord& record);
  ~TSocketHTTPCustomer() override;
  void Event(uint8_t kind) override;
  // The response reader: takes every byte of the buffer. 10 "Error Media" without a header buffer.
  uint8_t Receive(TBuffer& buffer) override;

  const THttpExchange& Http() const { return http_; }

 private:
  void Tick();
  void Prepare();
  void SendRequest();
  void Notify(uint8_t code);
  // The bytes belong to the body: appended (or decoded when chunked); completes the response when it is.
  // `first`: the bytes that came with the header.
  void TakeBody(const uint8_t* bytes, uint32_t n, bool first);
  void HeaderComplete(uint32_t end);
  void Complete();
  void Fail(uint8_t reason);
  void ResetResponse();

  THttpExchange http_;
  std::unique_ptr<TBuffer> request_header_;
  std::unique_ptr<TBuffer> request_body_;
  std::unique_ptr<TBuffer> response_header_;
  std::unique_ptr<TBuffer> response_body_;
  int32_t deadline_ = 0;
  int32_t last_seen_ = 0;
  bool chunked_ = false;
  THttpChunkDecoder decoder_;
  uint8_t failure_ = 0;  // a response that cannot be read: the next tick closes with it
};

class TMessagerieHTTPCustomer : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieHTTPCustomer";
  static void GetInfo(TProtocolInfo& out);
  static uint16_t GetConnexionFlags() { return kCnxFlagCustomerOnly; }
  // Hands the bytes to the socket's response reader, then runs the socket's tick at once.
  uint8_t Receive(TBuffer& buffer) override;
};
