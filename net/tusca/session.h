// Protocol 14 "Tusca": journal events between an alarm transmitter and a central site, in either role by the
// connection's kind.
//
// Server role (Multi-Server, Mono-Server or Server Agent: the transmitter): every poll "P" is answered with
// the next event of the session's user (the user of the call's action; else, when the connection's
// `SYSAcces` is set, the built-in user "System") as a report "Q"; a receipt "R" (or "X") marks the last
// reported event sent and is answered with ACK. An empty report confirms the call's transfer. 15 s without
// a valid frame close the session (13 "Time-Out").
//
// Client role (any other kind: the central site): polls, records each reported event into the own journal
// for the DORIX site the connection serves, confirms it and polls again until the report is empty, then
// sends the closing string and ends (3 "End"); three unanswered polls 10 s apart end it with 15.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/hook.h"
#include "net/core/messagerie.h"
#include "net/core/socket.h"
#include "net/tusca/frames.h"

// What the client role needs of the DORIX sites, which lie above the framework (services/dorix installs it).
struct TTuscaClientHooks {
  // Records a received event for the site: the site's variable with the reported number, else the site
  // itself. False (nothing recorded) when the node is no DORIX site.
  THook<bool(TNod* site, const TTuscaReceived& report)> RecordEvent;
};
extern TTuscaClientHooks TuscaClientHooks;

class TSocketTusca : public TSocketMono {
 public:
  enum : uint8_t {
    kStepStart = 0,
    kStepServer = 1,
    kStepPoll = 2,
    kStepWait = 3,
    kStepClose = 7,
    kStepClosing = 8,
  };
  static constexpr int32_t kServerSeconds = 15;
  static constexpr int32_t kPollSeconds = 10;
  static constexpr int32_t kClosingSeconds = 4;
  static constexpr uint8_t kPollLimit = 3;
  // Received bytes kept while no frame is complete.
  static constexpr size_t kPendingMax = 512;

  using TSocketMono::TSocketMono;
  void Event(uint8_t kind) override;
  uint8_t Receive(TBuffer& buffer) override;

  uint8_t Step() const { return step_; }
  uint8_t PollCount() const { return poll_count_; }
  int32_t LastSentId() const { return last_sent_id_; }

 private:
  void Tick();
  void OnServerFrame(const std::string& frame);
  void OnClientFrame(const std::string& frame);
  void AnswerPoll();
  // The user the server works for: the user of the call's action, else with `SYSAcces` the built-in user
  // "System"; nullptr without one.
  TNod* SessionUser() const;
  // Adds the check character and CR when asked, sets the parity and sends; a failed send makes the deadline
  // due at once.
  void SendFrame(std::string_view bytes);

  uint8_t step_ = kStepStart;
  int32_t deadline_ = 0;
  uint8_t poll_count_ = 0;
  int32_t last_sent_id_ = 0;
  std::string rx_;
};

class TMessagerieTusca : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieTusca";
  static void GetInfo(TProtocolInfo& out);
  // A connection that is no Customer: the row "Rights of user SYSTEM".
  static void BuildConfigPage(TNodConnexion* cnx);
};
