// Protocol 26 "EMI/UCP": sends a user's next journal event as one short message to an SMS centre over the
// call that an alarm action placed (its id in the connection record). Once the link is up (the action's
// exchange state 1), the session formats the event with the agent's template, submits it (operation 30,
// the text in hexadecimal), waits 12 s for the centre's result and resends at most twice. A positive result
// marks the event sent and ends the call well (exchange state 3, 0 "Ok"); a negative one, a recipient that
// is no number or three unanswered sends end it refused (state 4, 3 "End"). Nothing pending: state 3.
#pragma once

#include <cstdint>
#include <string>

#include "net/core/messagerie.h"
#include "net/core/socket.h"
#include "nodes/attrib_set.h"

class TRemoteAction;
class TUserAccount;

class TSocketEMI_UCP : public TSocketMono {
 public:
  enum : uint8_t {
    kStepLink = 0,
    kStepFetch = 1,
    kStepSend = 2,
    kStepWait = 3,
    kStepDone = 4,
    kStepFailed = 5,
  };
  static constexpr int32_t kAnswerSeconds = 12;
  static constexpr int kSendLimit = 3;
  static constexpr size_t kMessageMax = 255;
  static constexpr size_t kErrorMax = 31;

  using TSocketMono::TSocketMono;
  void Event(uint8_t kind) override;
  // A frame of the centre (between STX and ETX, checksum included).
  uint8_t Receive(TBuffer& buffer) override;

  uint8_t Step() const { return step_; }
  int SendCount() const { return send_count_; }

 private:
  void Tick(TRemoteAction& action);
  void Fetch(TRemoteAction& action);
  void SendMessage(TRemoteAction& action);
  void Fail(std::string text);

  uint8_t step_ = kStepFailed;
  bool has_buffer_ = false;
  int32_t deadline_ = 0;
  int send_count_ = 0;
  TAttribSet groups_{};
  int32_t last_id_ = 0;
  int32_t current_id_ = 0;
  std::string message_;
  std::string error_;
};

class TMessagerieEMI_UCP : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieEMI_UCP";
  static void GetInfo(TProtocolInfo& out);

  void Event(uint8_t kind) override;
  // Cuts the centre's frames out of the received bytes and hands each valid one to the session.
  uint8_t Receive(TBuffer& buffer) override;
  // Frames the operation fields and sends them; a frame the circuit did not take yet is sent again as it
  // was, whatever the fields.
  uint8_t SendOperation(const std::string& fields);

 private:
  std::string rx_;
  std::string tx_;
};
