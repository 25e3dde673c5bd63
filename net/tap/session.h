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

// What the session needs of the call action that opened its connection and of its agent and user.
class TTapTransmission {
 public:
  // The action's first step flag, and its change.
  virtual uint8_t TapStepFlag() const = 0;
  virtual void TapSetStepFlag(uint8_t state) = 0;
  // The agent's "8 Bits Parity", password and message template.
  virtual bool TapEightBits() const = 0;
  virtual std::string TapPassword() const = 0;
  virtual std::string TapTemplate() const = 0;
  // The user link's pager identifier; the user's diffusion groups and last transmitted event id.
  virtual std::string TapPagerId() const = 0;
  virtual TAttribSet TapGroups() const = 0;
  virtual int32_t TapLastEventIdTx() const = 0;
  // Marks the event sent for the user.
  virtual void TapMarkSent(int32_t event_id) = 0;

 protected:
  ~TTapTransmission() = default;
};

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
  TTapTransmission* Transmission() const;
  void Tick();
  void NextEvent(TTapTransmission& action);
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
