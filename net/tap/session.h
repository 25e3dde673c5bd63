// Protocol 25 "TAP": pages to a paging centre over a modem call. Once the call's link is up the session
// logs in (CR, the centre's "ID=" prompt, ESC "PG1" and the password, the centre's go-ahead ESC "[p"),
// sends every pending event of the user as one message block, each acknowledged by the centre, and hangs
// up with EOT CR. Three failed exchanges for one message (time-outs, NAK or RS), or during the login, end
// the call as refused; so does the centre's ESC EOT. The outcome goes to the call action's first step flag
// (3 confirmed, 4 refused). The password is sent to the centre and never traced.
#pragma once

#include <cstdint>
#include <string>

#include "net/core/messagerie.h"
#include "net/core/socket.h"
#include "net/tap/frames.h"
#include "nodes/attrib_set.h"

class TRemoteAction;
class TUserAccount;

// The setting of the call action's agent that the session obeys, by the id under which the agent keeps it
// (TRemoteAction::RemoteAgentSetting): "8 Bits Parity" (0: seven data bits with even parity).
enum : int32_t { kTapSettingEightBits = 15 };

class TSocketTAP : public TSocketMono {
 public:
  enum : uint8_t {
    kStepLinkUp = 0,
    kStepNext = 1,
    kStepHello = 2,
    kStepWaitId = 3,
    kStepLogin = 4,
    kStepWaitGo = 5,
    kStepBlock = 6,
    kStepWaitAck = 7,
    kStepDone = 8,
    kStepRefused = 9,
  };
  static constexpr int32_t kIdSeconds = 5;
  static constexpr int32_t kWaitSeconds = 12;
  static constexpr uint8_t kFailureLimit = 3;

  using TSocketMono::TSocketMono;
  void Event(uint8_t kind) override;
  // One line of the centre, without its CR.
  uint8_t Receive(TBuffer& buffer) override;

  uint8_t Step() const { return step_; }
  uint8_t ParityMode() const { return parity_; }
  int32_t LastId() const { return last_id_; }

 private:
  // The call action, while the session has its user; nullptr otherwise.
  TRemoteAction* Transmission() const;
  void Tick();
  void NextEvent(TRemoteAction& action);
  void SendControl(std::string bytes, std::string_view trace);
  void CountFailure(uint8_t back_to, bool time_out);

  uint8_t step_ = kStepRefused;
  uint8_t parity_ = kTapParityNone;
  uint8_t failures_ = 0;
  int32_t deadline_ = 0;
  TAttribSet groups_{};
  int32_t last_id_ = 0;
  int32_t current_id_ = 0;
  std::string message_;
  std::string pager_id_;
};

class TMessagerieTAP : public TMessagerieMono {
 public:
  // Posted fields of the connection page: the parity choice, the button "Acquire all".
  enum : int { kPostParity = 1, kPostAcquireAll = 2 };

  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieTAP";
  static void GetInfo(TProtocolInfo& out);
  static void BuildConfigPage(TNodConnexion* cnx);
  static bool HandlePost(TNodConnexion* cnx, int field);

  void Event(uint8_t kind) override;
  // Cuts the centre's bytes into lines and hands each to the session.
  uint8_t Receive(TBuffer& buffer) override;
  // Sends the block text with its checksum and CR in the parity mode; a block the circuit has not taken
  // yet is sent again unchanged instead.
  uint8_t SendBlock(std::string_view text, uint8_t parity);
  bool BlockPending() const { return !pending_.empty(); }

 private:
  TTapLineAssembler lines_;
  std::string pending_;
};
