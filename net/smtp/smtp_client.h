// The SMTP client (protocol 9, "SMTP"): one socket sends one e-mail. The mail comes from the exchange
// record (when its protocol byte is 9) or, when the owner put none there, from the remote-management action
// that opened the connection;
// the socket runs greeting, EHLO, AUTH (only when the system's mail password is set), MAIL FROM, RCPT TO,
// DATA, the message and QUIT, then writes the outcome into the mail's status and recipient result and
// closes with it: 0 sent, 8 refused, 10 temporary failure, 6 server storage full, 13 no answer in time.
//
// The message is dot-stuffed with CR LF line ends, addresses cannot carry CR or LF, and the
// authentication answers are never traced.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kernel/hook.h"
#include "net/core/messagerie.h"
#include "net/core/socket.h"

class TBuffer;
class TMail;

// The SMTP part of the exchange record: the mail to send.
TMail* SmtpExchangeMail(const TSocketExchange& exchange);
void SetSmtpExchangeMail(TSocketExchange& exchange, TMail* mail);

// The mail that the remote-management action with the id prepares (nil when there is none); installed by
// the alarm transmission.
extern THook<TMail*(uint32_t action_id)> SmtpActionMailHook;

class TSocketSMTP : public TSocketMono {
 public:
  // Steps: what the socket waits for.
  enum : uint8_t {
    kStepIdle = 0,
    kStepGreeting = 1,
    kStepEhlo = 2,
    kStepAuthFirst = 3,
    kStepAuthSecond = 4,
    kStepAuthResult = 5,
    kStepMailFrom = 6,
    kStepRcptTo = 7,
    kStepData = 8,
    kStepMessage = 9,
    kStepQuit = 10,
    kStepEnd = 11,
  };
  static constexpr int32_t kStepSeconds = 120;
  static constexpr int32_t kQuitSeconds = 5;
  // A server that sends more than this without a line end is not an SMTP server: the rest is dropped.
  static constexpr uint32_t kReceiveCap = 65536;

  using TSocketMono::TSocketMono;
  ~TSocketSMTP() override;
  void Event(uint8_t kind) override;
  uint8_t Receive(TBuffer& buffer) override;

  uint8_t Step() const { return step_; }
  uint8_t Mechanisms() const { return mechanisms_; }

 private:
  void Tick();
  void Handle(int code);
  // Appends a command with CR LF and traces it.
  void Command(std::string_view text);
  // A command that carries a secret: traced as "****" and sent on its own with the trace switched off, so
  // that the circuit's trace of the bytes it sends does not show it either.
  void SecretCommand(std::string_view text);
  void SendPending();
  void SetStep(uint8_t step);
  void Quit(uint8_t status, uint8_t code);
  void Finish(uint8_t code);
  void SetRecipient(uint8_t result);
  void MailFrom();
  void AskAuthentication();
  void AnswerChallenge();

  uint8_t mechanisms_ = 0;
  uint8_t asked_ = 0;  // the mechanism asked with AUTH
  std::string challenge_;
  std::unique_ptr<TBuffer> tx_;
  std::unique_ptr<TBuffer> rx_;
  std::unique_ptr<TBuffer> secret_;
  uint8_t step_ = kStepIdle;
  int32_t deadline_ = 0;
  TMail* mail_ = nullptr;
  uint8_t result_ = 3;
};

class TMessagerieSMTP : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieSMTP";
  static void GetInfo(TProtocolInfo& out);
  static uint16_t GetConnexionFlags() { return kCnxFlagNoAutoStart | kCnxFlagCustomerOnly; }
};
