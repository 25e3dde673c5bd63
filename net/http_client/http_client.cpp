/*
 * Runs HTTP requests one after another over a Customer connection, driven by ticks and by the
 * bytes the line delivers. A tick acts on the phase: prepare builds the request with the owner's
 * help, send pushes it out, and wait watches the deadline while the reader collects the header and
 * then the body. The owner is reached through notifications: the socket's copy of the exchange is
 * written to the record before the call, and the phase alone is read back. Once a response is
 * complete, the owner sets the prepare phase for another request, or the next tick closes the
 * socket.
 */
#include "net/http_client/http_client.h"

#include <cstring>

#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/timers.h"
#include "kernel/version.h"
#include "kernel/zod.h"
#include "net/core/connection.h"
#include "net/core/monitor.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"

namespace {
TProtocolRegistration HttpCustomerRegistration{MessagerieClassOf<TMessagerieHTTPCustomer>()};

// Offsets of the fields in the exchange record's protocol part.
constexpr size_t kOffPhase = 0;
constexpr size_t kOffEventCode = 1;
// The fields are packed without padding, so the pointers are unaligned and have to be copied with
// memcpy. With 8-byte pointers the buffers are at 2, 10, 18 and 26, the status at 34, the length
// at 38, the received count at 42 and the response state at 46.
constexpr size_t kOffRequestHeader = 2;
constexpr size_t kOffRequestBody = kOffRequestHeader + sizeof(TBuffer*);
constexpr size_t kOffResponseHeader = kOffRequestBody + sizeof(TBuffer*);
constexpr size_t kOffResponseBody = kOffResponseHeader + sizeof(TBuffer*);
constexpr size_t kOffStatus = kOffResponseBody + sizeof(TBuffer*);
constexpr size_t kOffContentLength = kOffStatus + 4;
constexpr size_t kOffReceived = kOffContentLength + 4;
constexpr size_t kOffResponseState = kOffReceived + 4;

template <class T>
T Get(const TSocketExchange& e, size_t offset) {
  T v;
  std::memcpy(&v, e.Part.data() + offset, sizeof v);
  return v;
}

template <class T>
void Put(TSocketExchange& e, size_t offset, T v) {
  std::memcpy(e.Part.data() + offset, &v, sizeof v);
}

std::string BufferText(const TBuffer* b) {
  return b != nullptr ? std::string(b->View().substr(0, 255)) : std::string();
}
}  // namespace

THttpExchange ReadHttpExchange(const TSocketExchange& exchange) {
  THttpExchange h;
  h.Phase = exchange.Part[kOffPhase];
  h.EventCode = exchange.Part[kOffEventCode];
  h.RequestHeader = Get<TBuffer*>(exchange, kOffRequestHeader);
  h.RequestBody = Get<TBuffer*>(exchange, kOffRequestBody);
  h.ResponseHeader = Get<TBuffer*>(exchange, kOffResponseHeader);
  h.ResponseBody = Get<TBuffer*>(exchange, kOffResponseBody);
  h.Status = Get<int32_t>(exchange, kOffStatus);
  h.ContentLength = Get<int32_t>(exchange, kOffContentLength);
  h.Received = Get<int32_t>(exchange, kOffReceived);
  h.ResponseState = exchange.Part[kOffResponseState];
  return h;
}

// The record receives plain pointers; the buffers still belong to the socket, which must clear
// them here before freeing one.
void WriteHttpExchange(TSocketExchange& exchange, const THttpExchange& http) {
  exchange.Part[kOffPhase] = http.Phase;
  exchange.Part[kOffEventCode] = http.EventCode;
  Put(exchange, kOffRequestHeader, http.RequestHeader);
  Put(exchange, kOffRequestBody, http.RequestBody);
  Put(exchange, kOffResponseHeader, http.ResponseHeader);
  Put(exchange, kOffResponseBody, http.ResponseBody);
  Put(exchange, kOffStatus, http.Status);
  Put(exchange, kOffContentLength, http.ContentLength);
  Put(exchange, kOffReceived, http.Received);
  exchange.Part[kOffResponseState] = http.ResponseState;
}

void TMessagerieHTTPCustomer::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("HTTP Customer", kProtocolHttpCustomer, &SocketClassOf<TSocketHTTPCustomer>, out);
}

// The result is kept in r before the tick, since s may no longer exist afterwards. An empty
// delivery returns without a tick. After any other, the tick lets a failure close the socket, or
// the next request be prepared, without delay.
uint8_t TMessagerieHTTPCustomer::Receive(TBuffer& buffer) {
  auto* s = dynamic_cast<TSocketHTTPCustomer*>(FirstSocket());
  if (s == nullptr) return kResultErrorParam;
  if (buffer.Size() == 0) return kResultWait;
  uint8_t r = s->Receive(buffer);
  s->Event(kTeleEventTick);  // may close and free the socket
  return r;
}

TSocketHTTPCustomer::TSocketHTTPCustomer(const TConnectionRecord& record) : TSocketMono(record) {}

TSocketHTTPCustomer::~TSocketHTTPCustomer() = default;

// Only the phase comes back from the record; other changes the owner makes to the fields are
// overwritten by the next write. The buffers are shared through their pointers, so what the owner
// writes into them is seen directly.
void TSocketHTTPCustomer::Notify(uint8_t code) {
  http_.EventCode = code;
  WriteHttpExchange(Exchange(), http_);
  NotifyConnexion(kSockProtocolEvent);
  // The owner answers through the phase and the buffers' contents.
  http_.Phase = ReadHttpExchange(Exchange()).Phase;
}

void TSocketHTTPCustomer::Event(uint8_t kind) {
  TSocketMono::Event(kind);
  switch (kind) {
    case kTeleEventStart:
      request_header_ = std::make_unique<TBuffer>(4096, 4096);
      request_body_ = std::make_unique<TBuffer>(65536, 65536);
      http_ = THttpExchange();
      http_.RequestHeader = request_header_.get();
      http_.RequestBody = request_body_.get();
      WriteHttpExchange(Exchange(), http_);
      break;
    case kTeleEventStop:
      // The record is cleared before the buffers are freed, so it holds no dangling pointer.
      http_.RequestHeader = http_.RequestBody = http_.ResponseHeader = http_.ResponseBody = nullptr;
      WriteHttpExchange(Exchange(), http_);
      request_header_.reset();
      request_body_.reset();
      response_header_.reset();
      response_body_.reset();
      break;
    case kTeleEventTick:
      Tick();
      break;
    default:
      break;
  }
}

void TSocketHTTPCustomer::Tick() {
  if (request_header_ == nullptr || request_body_ == nullptr) {
    Close(kResultErrorMemory);
    return;
  }
  // Tested before the phase: Fail also marks the response complete, and the wait phase would
  // otherwise close with kResultEnd and lose the reason.
  if (failure_ != 0) {
    Close(failure_);
    return;
  }
  switch (http_.Phase) {
    case THttpExchange::kPhasePrepare:
      Prepare();
      break;
    case THttpExchange::kPhaseSend:
      SendRequest();
      break;
    case THttpExchange::kPhaseWait:
      if (http_.ResponseState == THttpExchange::kResponseHeader) {
        if (SecTimerExpired(deadline_)) Close(kResultTimeOut);
      } else if (http_.ResponseState == THttpExchange::kResponseBody) {
        // Progress is measured in body bytes kept, not in deliveries: a tick that finds Received
        // changed restarts the 120 seconds. Chunk framing alone does not.
        if (http_.Received != last_seen_) {
          last_seen_ = http_.Received;
          SecTimerArm(deadline_, kWaitSeconds);
        }
        if (SecTimerExpired(deadline_)) Close(kResultTimeOut);
      } else {
        Close(kResultEnd);
      }
      break;
    default:
      Close(kResultEnd);
      break;
  }
}

void TSocketHTTPCustomer::ResetResponse() {
  http_.Status = http_.ContentLength = http_.Received = 0;
  http_.ResponseState = THttpExchange::kResponseNone;
  chunked_ = false;
  decoder_.Reset();
  if (response_header_ != nullptr) response_header_->Reset();
  if (response_body_ != nullptr) response_body_->Reset();
}

// The order follows the header text: the owner answers the first event with the request line and
// its own headers, without a blank line, then Host is added, then the body is asked for, because
// its size goes into Content-Length, and the blank line closes the header last.
void TSocketHTTPCustomer::Prepare() {
  ResetResponse();
  request_header_->Reset();
  request_body_->Reset();
  Notify(THttpExchange::kEventRequest);
  auto* tcp = dynamic_cast<TNodConnexionTCP*>(GetConnexion());
  if (request_header_->Size() == 0 || tcp == nullptr) {
    Close(kResultErrorParam);
    return;
  }
  TZODValue v;
  TNod* dest = tcp->ChildById(kCnxDestIP);
  // Control characters are dropped so that a stored value cannot break the header line. Without a
  // stored destination the name is empty; "srv" with port 8080 gives srv:8080.
  std::string host = dest != nullptr && dest->GetValue(v) ? RemoveControlChars(ValueAsStr(v)) : std::string();
  // A server on another port than 80 expects it in the Host line.
  if (Record().DestPort() != 80) host += ":" + IntToStr(Record().DestPort());
  request_header_->AppendHeaderLine("Host", host);
  Notify(THttpExchange::kEventBody);
  if (request_body_->Size() > 0)
    request_header_->AppendHeaderLine("Content-Length", UIntToStr(request_body_->Size()));
  request_header_->AppendCRLF();
  // Traces show the request without its credentials (an Authorization field, password members of a body).
  Log(kTraceTx, MaskSecrets(BufferText(request_header_.get())));
  if (request_body_->Size() > 0) Log(kTraceTx, MaskSecrets(BufferText(request_body_.get())));
  http_.Phase = THttpExchange::kPhaseSend;
}

void TSocketHTTPCustomer::SendRequest() {
  TMessagerie* m = GetMessagerie();
  if (m == nullptr) return;
  uint8_t r = kResultOk;
  // The body is tried only once Send has accepted the header, which keeps the two in order. The
  // size tests let a later tick skip a part that has already gone.
  if (request_header_->Size() > 0) r = m->Send(*request_header_);
  if (r == kResultOk && request_body_->Size() > 0) r = m->Send(*request_body_);
  if (r == kResultWait) return;  // the rest goes on the next tick
  if (r != kResultOk) {
    Close(r);
    return;
  }
  http_.ResponseState = THttpExchange::kResponseHeader;
  SecTimerArm(deadline_, kWaitSeconds);
  http_.Phase = THttpExchange::kPhaseWait;
}

// Only notes the reason, because Receive is still at work on the delivery; Tick does the closing.
// Marking the response complete makes Receive ignore further bytes.
void TSocketHTTPCustomer::Fail(uint8_t reason) {
  failure_ = reason;
  http_.ResponseState = THttpExchange::kResponseComplete;
}

uint8_t TSocketHTTPCustomer::Receive(TBuffer& buffer) {
  const uint8_t* bytes = buffer.Data();
  uint32_t n = buffer.Size();
  uint8_t answer = kResultOk;
  switch (http_.ResponseState) {
    case THttpExchange::kResponseHeader: {
      if (response_header_ == nullptr) response_header_ = std::make_unique<TBuffer>(4096, 4096);
      http_.ResponseHeader = response_header_.get();
      uint32_t before = response_header_->Size();
      if (!response_header_->Append(bytes, n)) {
        http_.ResponseState = THttpExchange::kResponseComplete;
        answer = kResultErrorMedia;
        break;
      }
      // The blank line may begin in an earlier delivery.
      uint32_t end = 0;
      // With 100 bytes held that end in CR LF CR, the search restarts at 97 and finds the mark
      // once the LF arrives at 100; starting at 100 would miss it.
      if (response_header_->FindStr("\r\n\r\n", before >= 3 ? before - 3 : 0, true, end)) {
        HeaderComplete(end);
      } else if (response_header_->Size() > kHeaderCap) {
        Log(kTraceError, "Header too big");
        Fail(kResultTooBig);
      }
      break;
    }
    case THttpExchange::kResponseBody:
      TakeBody(bytes, n, false);
      break;
    default:
      Log(kTraceRx, std::string_view(reinterpret_cast<const char*>(bytes), n < 255 ? n : 255));
      break;
  }
  buffer.Reset();
  return answer;
}

// `end` is where the four-byte mark begins, so with end = 200 the body starts at 204.
void TSocketHTTPCustomer::HeaderComplete(uint32_t end) {
  http_.Status = HttpResponseStatus(response_header_->View());
  // What follows the blank line is body; the header keeps its blank line.
  std::unique_ptr<TBuffer> rest = response_header_->CutRange(end + 4, response_header_->Size(), false);
  if (response_body_ == nullptr) response_body_ = std::make_unique<TBuffer>(65536, 65536);
  http_.ResponseBody = response_body_.get();
  response_body_->Reset();
  // Outside 200 to 299 the response completes at once with whatever body bytes came along; later
  // ones are not collected, and neither length nor chunking is looked at.
  if (http_.Status < 200 || http_.Status > 299) {
    if (rest != nullptr)
      response_body_->Append(rest->Data(), rest->Size() < kBodyCap ? rest->Size() : kBodyCap);
    Complete();
    return;
  }
  http_.Received = 0;
  chunked_ = HttpIsChunked(response_header_->View());
  if (!chunked_) {
    int32_t length = 0;
    THttpLength kind = HttpContentLength(response_header_->View(), length);
    if (kind == THttpLength::kInvalid) {
      Log(kTraceError, "Content-Length ?");
      Fail(kResultErrorParam);
      return;
    }
    if (static_cast<uint32_t>(length) > kBodyCap) {
      Log(kTraceError, "Content-Length " + IntToStr(length) + " too big");
      Fail(kResultTooBig);
      return;
    }
    http_.ContentLength = length;
  }
  http_.ResponseState = THttpExchange::kResponseBody;
  last_seen_ = 0;
  SecTimerArm(deadline_, kWaitSeconds);
  // Called even with nothing after the header, so that a body of length 0 completes here instead
  // of waiting for bytes that do not come.
  TakeBody(rest != nullptr ? rest->Data() : nullptr, rest != nullptr ? rest->Size() : 0, true);
}

void TSocketHTTPCustomer::TakeBody(const uint8_t* bytes, uint32_t n, bool first) {
  if (response_body_ == nullptr) response_body_ = std::make_unique<TBuffer>(65536, 65536);
  http_.ResponseBody = response_body_.get();
  bool done = false;
  if (chunked_) {
    switch (decoder_.Feed(bytes, n, *response_body_, kBodyCap)) {
      case THttpChunkDecoder::TResult::kMore:
        break;
      case THttpChunkDecoder::TResult::kDone:
        done = true;
        break;
      case THttpChunkDecoder::TResult::kError:
        Log(kTraceError, "Chunk ?");
        Fail(kResultErrorParam);
        return;
      case THttpChunkDecoder::TResult::kTooBig:
        Log(kTraceError, "Body too big");
        Fail(kResultTooBig);
        return;
    }
  } else {
    // Bytes past the announced length are not kept.
    uint32_t length = static_cast<uint32_t>(http_.ContentLength);
    // With 1000 announced and 900 held there is room for 100, so a piece of 150 keeps 100. The
    // test before the subtraction keeps the unsigned difference from wrapping.
    uint32_t room = response_body_->Size() < length ? length - response_body_->Size() : 0;
    response_body_->Append(bytes, n < room ? n : room);
    done = response_body_->Size() >= length;
  }
  http_.Received = static_cast<int32_t>(response_body_->Size());
  // The header's delivery tells progress only when more is to come; every later piece tells it.
  if (!first || !done) Notify(THttpExchange::kEventProgress);
  if (done) Complete();
}

// The state changes before the notification so the owner sees a finished response. The buffers are
// emptied right after it, so the owner must take what it needs during the call.
void TSocketHTTPCustomer::Complete() {
  http_.ResponseState = THttpExchange::kResponseComplete;
  Log(kTraceRx, MaskSecrets(BufferText(response_header_.get())));
  Log(kTraceRx, MaskSecrets(BufferText(response_body_.get())));
  Notify(THttpExchange::kEventComplete);
  if (response_header_ != nullptr) response_header_->Reset();
  if (response_body_ != nullptr) response_body_->Reset();
}
