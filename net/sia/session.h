// Protocol 40 "SIA": the transmitter side of the alarm-receiver reporting link over TCP or UDP. A session
// is opened by an alarm action (its id in the connection record), sends one message (the user's next
// pending event in the DCS form, else a supervision message "NULL"), waits 10 s for the receiver's answer
// and ends: acknowledged (0 "Ok"), refused by "DUH" (3 "End") or after three unanswered or negative sends
// (15 "End Tenta"). The action reports the outcome on its first step flag.
//
// The connection carries the account number (`AccNumber`), the account prefix (`AccPrefix`), the mark
// `CryptEn` and, for enciphered messages, the key `CryptKey` (hex; a secret: never shown nor traced). A
// message marked encrypted without a usable key is sent in clear without the mark, and the trace says so.
#pragma once

#include <cstdint>
#include <string>

#include "net/core/messagerie.h"
#include "net/core/socket.h"
#include "net/sia/frames.h"
#include "nodes/journal_event.h"

class TNodConnexion;

// What the session needs of the action that opened its connection: the alarm transmission implements it.
class TSiaTransmission {
 public:
  // Whether the action is in its phase 2 "Initialization".
  virtual bool SiaInitializing() const = 0;
  // Sets the action's first step flag, and makes its next attempt due at once.
  virtual void SiaSetStepFlag(uint8_t state) = 0;
  virtual void SiaAttemptNow() = 0;
  // The user's next event to send; false (the record empty) when there is none or no user or journal.
  virtual bool SiaNextEvent(TJrnlEvent& event) = 0;
  // Marks the event sent for the action's user.
  virtual void SiaMarkSent(int32_t event_id) = 0;
  // The sequence number of the action's connection choice, its advance after an acknowledgement, and the
  // re-arming of that connection's supervision deadline.
  virtual uint16_t SiaSequence() const = 0;
  virtual void SiaAdvanceSequence() = 0;
  virtual void SiaRearmSupervision() = 0;
  // The code and reference of the event's resource (the defaults when it is not in the agent's table).
  virtual void SiaCodeOf(const TJrnlEvent& event, std::string& code, uint16_t& reference) = 0;

 protected:
  ~TSiaTransmission() = default;
};

class TSocketSIA : public TSocketMono {
 public:
  // Steps.
  enum : uint8_t {
    kStepDone = 0,
    kStepFetch = 1,
    kStepSend = 2,
    kStepWait = 4,
    kStepAcknowledged = 5,
    kStepNegative = 6,
    kStepRefused = 7,
  };
  static constexpr int32_t kAnswerSeconds = 10;
  static constexpr uint8_t kMaxSends = 3;
  static constexpr size_t kFieldMax = 15;

  using TSocketMono::TSocketMono;
  void Event(uint8_t kind) override;
  // An answer line of the receiver.
  uint8_t Receive(TBuffer& buffer) override;

  uint8_t Step() const { return step_; }
  uint8_t SendCount() const { return send_count_; }

 private:
  TSiaTransmission* Transmission() const;
  void Tick(TSiaTransmission& action);
  void Send(TSiaTransmission& action);
  void FailedSend();
  void ReadConnexion();

  uint8_t step_ = kStepDone;
  TJrnlEvent event_;
  bool has_event_ = false;
  uint8_t send_count_ = 0;
  int32_t deadline_ = 0;
  int32_t sent_event_id_ = 0;
  uint16_t sent_sequence_ = 0;
  std::string account_;
  std::string prefix_;
  bool encrypted_ = false;
  TSiaKey key_;
  std::unique_ptr<TBuffer> message_;
};

class TMessagerieSIA : public TMessagerieMono {
 public:
  // The connection's own properties.
  enum : int32_t { kAccNumber = 30, kAccPrefix = 31, kCryptEn = 32, kCryptKey = 33 };

  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieSIA";
  static void GetInfo(TProtocolInfo& out);
  static uint16_t GetConnexionFlags() { return kCnxFlagUdpSelectable; }
  static void InitConnexion(TNodConnexion* cnx);
  static void BuildConfigPage(TNodConnexion* cnx);
  static bool HandlePost(TNodConnexion* cnx, int field);

  void Event(uint8_t kind) override;
  // Reassembles the receiver's lines and hands each to the session.
  uint8_t Receive(TBuffer& buffer) override;

 private:
  TSiaLineAssembler lines_;
};
