/*
 * Sends one mail over SMTP as a state machine driven by the tick event. Receive only stores bytes;
 * each tick cuts one reply line from them, hands its code to Handle, and Handle queues the next
 * command and moves the step. SendPending then passes the queued bytes on in the same tick.
 * Outcomes go through Quit or Finish, which keep the close code until the last step has drained
 * both send buffers. The start event must come first, since it creates the buffers.
 */
#include "net/smtp/smtp_client.h"

#include <cstring>

#include "kernel/binding.h"
#include "kernel/buffer.h"
#include "kernel/encodings.h"
#include "kernel/fields.h"
#include "kernel/timers.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"
#include "net/smtp/frames.h"
#include "net/smtp/mail.h"

namespace {
TProtocolRegistration SmtpRegistration{MessagerieClassOf<TMessagerieSMTP>()};

// The trace of the authentication answers.
constexpr std::string_view kHiddenSecret = "****";
}  // namespace

THook<TMail*(uint32_t action_id)> SmtpActionMailHook;

TMail* SmtpExchangeMail(const TSocketExchange& exchange) {
  // The address itself is copied as raw bytes, so the record needs no pointer alignment.
  // SetSmtpExchangeMail writes the same layout; change both together.
  TMail* mail = nullptr;
  std::memcpy(&mail, exchange.Part.data(), sizeof mail);
  return mail;
}

void SetSmtpExchangeMail(TSocketExchange& exchange, TMail* mail) {
  std::memcpy(exchange.Part.data(), &mail, sizeof mail);
}

void TMessagerieSMTP::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("SMTP", kProtocolSmtp, &SocketClassOf<TSocketSMTP>, out);
}

TSocketSMTP::~TSocketSMTP() = default;

void TSocketSMTP::Event(uint8_t kind) {
  TSocketMono::Event(kind);
  switch (kind) {
    case kTeleEventStart:
      tx_ = std::make_unique<TBuffer>(1000, 256);
      rx_ = std::make_unique<TBuffer>(1000, 256);
      secret_ = std::make_unique<TBuffer>(256, 256);
      step_ = kStepIdle;
      result_ = kResultEnd;
      break;
    case kTeleEventStop:
      // Receive, Command and SecretCommand test for these null pointers, so a late call after the
      // stop event does nothing harmful to the buffers.
      tx_.reset();
      rx_.reset();
      secret_.reset();
      break;
    case kTeleEventTick:
      Tick();
      break;
    default:
      break;
  }
}

uint8_t TSocketSMTP::Receive(TBuffer& buffer) {
  if (rx_ == nullptr) return kResultErrorMemory;
  // With 65000 bytes stored, only 536 more are taken. The incoming buffer is emptied in either
  // case, so the excess is lost rather than offered again.
  uint32_t room = rx_->Size() < kReceiveCap ? kReceiveCap - rx_->Size() : 0;
  rx_->Append(buffer.Data(), buffer.Size() < room ? buffer.Size() : room);
  buffer.Reset();
  return kResultOk;
}

void TSocketSMTP::Command(std::string_view text) {
  if (text.empty() || tx_ == nullptr) return;
  tx_->AppendStr(text);
  tx_->AppendCRLF();
  Log(kTraceTx, text);
}

void TSocketSMTP::SecretCommand(std::string_view text) {
  if (text.empty() || secret_ == nullptr) return;
  secret_->AppendStr(text);
  secret_->AppendCRLF();
  Log(kTraceTx, kHiddenSecret);
}

void TSocketSMTP::SendPending() {
  TMessagerie* m = GetMessagerie();
  if (m == nullptr) return;
  if (tx_->Size() > 0) m->Send(*tx_);
  // The secret follows what was queued before it (the server answers it only after it came).
  if (tx_->Size() == 0 && secret_->Size() > 0) {
    // The former value is put back instead of true, so a trace that was already off stays off.
    bool trace = TraceEnabled;
    TraceEnabled = false;
    m->Send(*secret_);
    TraceEnabled = trace;
  }
}

// The deadline runs from the entry into a step. A reply that does not change the step does not
// prolong it.
void TSocketSMTP::SetStep(uint8_t step) {
  step_ = step;
  SecTimerArm(deadline_, kStepSeconds);
}

// The mail's status is written before the server answers QUIT. If that answer never comes, the
// close code becomes the time-out but the status stays. Needs mail_, which Tick sets before it
// starts any step.
void TSocketSMTP::Quit(uint8_t status, uint8_t code) {
  mail_->Status = status;
  result_ = code;
  Command("QUIT");
  step_ = kStepQuit;
  SecTimerArm(deadline_, kQuitSeconds);
}

// Does not close by itself: a later tick does so when both buffers are empty.
void TSocketSMTP::Finish(uint8_t code) {
  result_ = code;
  step_ = kStepEnd;
}

void TSocketSMTP::SetRecipient(uint8_t result) {
  mail_->RecipientResult = result;
  if (result == TMail::kRecipientRefused) mail_->Status = TMail::kMailRefused;
  if (result != TMail::kRecipientAccepted) {
    Quit(TMail::kMailRefused, kResultErrorParam);
    return;
  }
  Command("DATA");
  SetStep(kStepData);
}

void TSocketSMTP::MailFrom() {
  Command("MAIL FROM:<" + SmtpAddress(mail_->Sender) + ">");
  SetStep(kStepMailFrom);
}

void TSocketSMTP::AskAuthentication() {
  // Mechanisms this client can answer, in its order of preference.
  static constexpr struct {
    uint8_t Bit;
    const char* Command;
  } kOrder[] = {
      {kSmtpAuthLogin, "AUTH LOGIN"}, {kSmtpAuthPlain, "AUTH PLAIN"}, {kSmtpAuthCramMd5, "AUTH CRAM-MD5"}};
  // The first match wins and no second mechanism is tried: a server offering PLAIN and CRAM-MD5 is
  // asked for PLAIN. Without a mail password mechanisms_ stays 0, and the loop falls through to
  // MAIL FROM.
  for (const auto& m : kOrder) {
    if ((mechanisms_ & m.Bit) == 0) continue;
    asked_ = m.Bit;
    Command(m.Command);
    SetStep(kStepAuthFirst);
    return;
  }
  MailFrom();
}

void TSocketSMTP::AnswerChallenge() {
  const std::string user = SmtpAddress(mail_->Sender);
  const std::string& password = SiteSettings().MailPassword;
  // Only LOGIN gets to this step: its first challenge is answered with the user name, its second
  // with the password. The other two mechanisms need a single answer.
  if (step_ == kStepAuthSecond) {
    // 189 bytes become 252 Base64 characters, 254 with CR LF.
    SecretCommand(Base64EncodeBytes(CutText(password, 189)));
    SetStep(kStepAuthResult);
    return;
  }
  switch (asked_) {
    case kSmtpAuthLogin:
      Command(Base64EncodeBytes(user));
      SetStep(kStepAuthSecond);
      break;
    case kSmtpAuthPlain:
      SecretCommand(SmtpPlainResponse(user, password));
      SetStep(kStepAuthResult);
      break;
    default:
      SecretCommand(SmtpCramMd5Response(user, password, challenge_));
      SetStep(kStepAuthResult);
      break;
  }
}

void TSocketSMTP::Tick() {
  if (tx_ == nullptr || rx_ == nullptr || secret_ == nullptr) {
    Close(kResultErrorMemory);
    return;
  }
  if (mail_ == nullptr) {
    // Keep this call ahead of the read below, so that a mail put into the exchange record during
    // the call is found.
    NotifyConnexion(kSockProtocolEvent);
    // The owner's mail first; a connection opened by a remote-management action has none, whatever the
    // protocol byte says, and sends the action's mail.
    if (Exchange().Protocol == kProtocolSmtp) mail_ = SmtpExchangeMail(Exchange());
    if (mail_ == nullptr && Record().ActionId() != 0) mail_ = SmtpActionMailHook(Record().ActionId());
    if (mail_ == nullptr) {
      Close(kResultEnd);
      return;
    }
  }
  if (step_ == kStepIdle) {
    // A mail that is not ready keeps the status it came with; the session just says QUIT.
    if (mail_->Status == TMail::kMailReady)
      SetStep(kStepGreeting);
    else
      Quit(mail_->Status, kResultEnd);
  } else if (step_ == kStepEnd) {
    if (tx_->Size() == 0 && secret_->Size() == 0) {
      // Return straight after Close: SendPending uses the buffers without a null test, and the
      // stop event frees them.
      Close(result_);
      return;
    }
  } else if (SecTimerExpired(deadline_)) {
    // A time-out while waiting for QUIT's answer must not call Quit again, as that would rearm the
    // five seconds each time and the socket would not end.
    if (step_ == kStepGreeting || step_ == kStepQuit)
      Finish(kResultTimeOut);
    else
      Quit(TMail::kMailDeferred, kResultTimeOut);
  } else {
    std::string line;
    if (CutSmtpReplyLine(*rx_, line) && !line.empty()) {
      Log(kTraceRx, line + "\r\n");
      int code = SmtpReplyCode(line);
      std::string_view text = SmtpReplyText(line);
      // Lines with code 0 are searched for the AUTH list too, though they are not passed to
      // Handle.
      if (step_ == kStepEhlo && (code == 0 || code == 250) && !SiteSettings().MailPassword.empty()) {
        uint8_t offered = 0;
        if (ReadSmtpAuthLine(text, offered)) {
          mechanisms_ = offered;
          challenge_.clear();
        }
      }
      // Stored before Handle runs, because AnswerChallenge reads it for CRAM-MD5.
      if (code == 334) challenge_ = CutText(Trim(text), 255);
      if (code != 0) Handle(code);
    }
  }
  SendPending();
}

// A code that the current step does not list changes nothing, and the deadline keeps running.
void TSocketSMTP::Handle(int code) {
  switch (step_) {
    case kStepGreeting:
      if (code == 220) {
        Command("EHLO " + SmtpHeloName(SiteSettings().Identity));
        SetStep(kStepEhlo);
      } else if (code == 421) {
        Finish(kResultErrorParam);
      }
      break;
    case kStepEhlo:
      if (code == 235 || code == 250)
        AskAuthentication();
      else if (code == 421 || code == 500 || code == 501 || code == 504)
        Quit(TMail::kMailRefused, kResultErrorParam);
      else if (code == 535)
        MailFrom();
      break;
    case kStepAuthFirst:
    case kStepAuthSecond:
      if (code == 334)
        AnswerChallenge();
      else if (code >= 200)
        MailFrom();  // the server refused or ended the authentication: try without
      break;
    case kStepAuthResult:
      // Success and refusal lead to the same place: after 535 the mail is still tried without
      // authentication.
      MailFrom();
      break;
    case kStepMailFrom:
    case kStepRcptTo:
      if (code == 250 || code == 251) {
        if (step_ == kStepMailFrom) {
          Command("RCPT TO:<" + SmtpAddress(mail_->Recipient) + ">");
          SetStep(kStepRcptTo);
        } else {
          SetRecipient(TMail::kRecipientAccepted);
        }
      } else if (code == 421) {
        Quit(TMail::kMailRefused, kResultErrorParam);
      } else if (code == 450 || code == 550 || code == 551 || code == 500 || code == 501 || code == 503 ||
                 code == 553) {
        SetRecipient(TMail::kRecipientRefused);
      } else if (code == 451) {
        Quit(TMail::kMailDeferred, kResultErrorMedia);
      } else if (code == 452 || code == 552) {
        SetRecipient(TMail::kRecipientAccepted);
      }
      break;
    case kStepData:
    case kStepMessage:
      if (code == 250) {
        Quit(TMail::kMailSent, kResultOk);
      } else if (code == 354) {
        AppendSmtpData(*tx_, *mail_);
        SetStep(kStepMessage);
        auto* cnx = dynamic_cast<TNodConnexion*>(GetConnexion());
        // Allows one second per 1000 bytes, in steps of two: 300000 bytes give 300 seconds. Below
        // 122000 bytes the result is at most 120, and the time set by SetStep stands.
        int32_t seconds = static_cast<int32_t>(tx_->Size() / 2000 * 2);
        if (cnx != nullptr && cnx->IsOnModemNetwork() && seconds >= 121) SecTimerArm(deadline_, seconds);
      } else if (code == 421 || code == 500 || code == 501 || code == 503) {
        Quit(TMail::kMailRefused, kResultErrorParam);
      } else if (code == 451 || code == 554) {
        Quit(TMail::kMailDeferred, kResultErrorMedia);
      } else if (code == 452 || code == 552) {
        Quit(TMail::kMailStorageFull, kResultFull);
      } else if (code == 550) {
        // Replaces the acceptance recorded at RCPT TO, as some servers refuse the recipient only
        // after the data.
        SetRecipient(TMail::kRecipientRefused);
      }
      break;
    case kStepQuit:
      // Passes the code that Quit stored, so the answer to QUIT does not alter the outcome.
      if (code == 221 || code == 500) Finish(result_);
      break;
    default:
      break;
  }
}
