// Protocol 23 "ESPA": pager calls to a paging system on a serial or IP connection. A session is opened by
// an alarm action (its id in the connection record); it fetches the user's next event as the six fields
// of a call, bids for the line ("1" ENQ "2" ENQ), sends the call record once the paging system answers the
// bid with ACK, ends the exchange with EOT once the record is acknowledged, and closes with 3 "End" when
// nothing more is to be sent. Every wait lasts 12 s; three unanswered waits in a row end the action with 13
// "Time-Out" (retried), three NAKs in a row with 8 "Error Param" (not retried).
#pragma once

#include <cstdint>
#include <string>

#include "net/core/messagerie.h"
#include "net/core/socket.h"
#include "net/espa/frames.h"

// What the session needs of the action that opened its connection: the pager call action implements it.
class TEspaTransmission {
 public:
  // The next call to send, when the action is waiting or initializing and its user has an event pending:
  // the action then waits in its initialization and keeps the event's id. False when there is nothing to
  // send (the action may have ended meanwhile, for want of a user, a journal or an agent).
  virtual bool EspaFetchCall(TEspaCall& call) = 0;
  // Sets the action's first step flag.
  virtual void EspaSetStepFlag(uint8_t state) = 0;
  // The record was acknowledged: the action waits for its confirmation.
  virtual void EspaTransmitted() = 0;
  // Ends the action with the result.
  virtual void EspaFail(uint8_t result) = 0;

 protected:
  ~TEspaTransmission() = default;
};

class TSocketESPA : public TSocketMono {
 public:
  enum : uint8_t {
    kStepStart = 1,
    kStepBid = 2,
    kStepEnd = 4,
    kStepRecord = 5,
    kStepWaitBid = 6,
    kStepWaitRecord = 7,
  };
  static constexpr int32_t kWaitSeconds = 12;
  static constexpr int32_t kRxExtensionSeconds = 2;
  static constexpr uint8_t kFailureLimit = 3;

  using TSocketMono::TSocketMono;
  void Event(uint8_t kind) override;
  // One piece cut by the protocol object: a control piece or a checked record.
  uint8_t Receive(TBuffer& buffer) override;

  uint8_t Step() const { return step_; }
  uint8_t Failures() const { return failures_; }
  // Received bytes move the end of the current wait 2 s later.
  void ExtendWait();

 private:
  TEspaTransmission* Transmission() const;
  void Tick();
  void SendBid(TEspaTransmission& action);
  void SendControl(std::string_view bytes, std::string_view trace);
  void Failed(TEspaTransmission* action, uint8_t result);

  uint8_t step_ = kStepStart;
  uint8_t failures_ = 0;
  int32_t deadline_ = 0;
  TEspaCall call_;
};

class TMessagerieESPA : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieESPA";
  static void GetInfo(TProtocolInfo& out);

  void Event(uint8_t kind) override;
  // Cuts the bytes into records and control pieces and hands each to the session.
  uint8_t Receive(TBuffer& buffer) override;
  // Frames the record content and sends it; a frame still pending (the circuit took it not yet) is sent
  // again unchanged instead, and one the circuit refuses (1 "No") is dropped.
  uint8_t SendRecord(std::string_view content);
  bool RecordPending() const { return !pending_.empty(); }

 private:
  TEspaDeframer rx_;
  std::string pending_;
};
