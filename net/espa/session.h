// Protocol 23 "ESPA": pager calls to a paging system on a serial or IP connection. A session is opened by
// an alarm action (its id in the connection record); it fetches the user's next event from the action and
// makes it the six fields of a call, bids for the line ("1" ENQ "2" ENQ), sends the call record once the
// paging system answers the bid with ACK, ends the exchange with EOT once the record is acknowledged, and
// closes with 3 "End" when nothing more is to be sent. Every wait lasts 12 s; three unanswered waits in a row
// end the action with 13 "Time-Out" (retried), three NAKs in a row with 8 "Error Param" (not retried).
#pragma once

#include <cstdint>
#include <string>

#include "net/core/messagerie.h"
#include "net/core/socket.h"
#include "net/espa/frames.h"

class TRemoteAction;

// The settings of the pager call action's agent that a call sends, by the ids under which the agent keeps
// them (TRemoteAction::RemoteAgentSetting): the beep coding, the call type, the number of transmissions and
// the priority.
enum : int32_t {
  kEspaSettingBeep = 13,
  kEspaSettingCall = 14,
  kEspaSettingSendCount = 15,
  kEspaSettingPriority = 16,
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
  // The next call of the action: its recipient, the event's message and the agent's settings; false when
  // nothing is left to send.
  static bool FetchCall(TRemoteAction& action, TEspaCall& call);
  void Tick();
  void SendBid(TRemoteAction& action);
  void SendControl(std::string_view bytes, std::string_view trace);
  void Failed(TRemoteAction* action, uint8_t result);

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
