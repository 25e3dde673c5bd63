// The mailbox client of the e-mail resource (POP3, RFC 1939), without nodes: a session logs in with USER and
// PASS, asks the count (STAT), fetches one message at a time (RETR), keeps the connection alive while the
// fetched message waits for its acknowledgement (a NOOP once the server has heard nothing for 30 s of the
// kernel's uptime), deletes it (DELE) once acknowledged, goes on with the next one and quits after the last.
//
// The client is driven by two calls, as the script driver protocol drives its resource: Receive with every
// delivery from the server and Transmit at every run of the session (each transmit call advances one step).
// Replies are read whole: a one-line reply once its line end came, a fetched message once its terminating
// "." line came, whatever pieces the server sent them in. A message is kept up to kMessageCap bytes (the
// rest is read and dropped); its dot-stuffed lines are restored.
//
//   TPop3Client c;
//   c.Begin();
//   c.Receive("+OK ready\r\n", filter);          // step 1
//   c.Transmit(out, login, password, ack);       // step 2, then "USER ..." on the next call
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What a fetched message says: sender address, subject, date text and body.
struct TPop3Message {
  std::string Sender;
  std::string Subject;
  std::string DateText;  // the rest of the "Date:" line, empty without one
  bool HasDate = false;
  std::string Body;  // after the empty line; the whole message without one
};

// The message as the server sent it (status line and "." line removed, lines with CR LF, dot-stuffing
// undone), read into `out`. False (sender empty) when it has no "From:" header line or when `filter` is
// not empty and the sender, blanks around it removed, does not contain it (case ignored).
bool ParsePop3Message(std::string_view message, std::string_view filter, TPop3Message& out);

// The lines between the status line and the terminating "." line of a multi-line reply, each ending with
// CR LF, with the leading "." of dot-stuffed lines removed.
std::string UnstuffPop3Lines(std::string_view reply);

class TPop3Client {
 public:
  // Steps of the session (see the source for each one's reply and command).
  enum : uint8_t {
    kStepGreeting = 0,
    kStepUser = 2,
    kStepPass = 5,
    kStepStat = 8,
    kStepCount = 9,
    kStepNext = 10,
    kStepRetr = 12,
    kStepMessage = 13,
    kStepWaiting = 14,
    kStepSkip = 15,
    kStepDele = 17,
    kStepNoop = 20,
    kStepAckCheck = 22,
    kStepQuit = 23,
    kStepFail = 24,
    kStepDone = 25,
  };
  static constexpr size_t kLineMax = 4096;          // a one-line reply longer than this is read as it stands
  static constexpr size_t kMessageCap = 1u << 20;   // bytes of a message kept
  static constexpr int32_t kKeepAliveSeconds = 30;  // a NOOP at most this often while a message waits

  // What a delivery brought.
  enum class TEvent : uint8_t { kNone, kAccepted, kRefused };

  // A new session: step 0, message number 1.
  void Begin();
  // One delivery from the server; the filter applies to a fetched message's sender.
  TEvent Receive(std::string_view bytes, std::string_view filter);
  // One run of the session: the command of the step (with CR LF) appended to `command`. `ack` is read in
  // the acknowledgement step and cleared when taken. False ends the session.
  bool Transmit(std::string& command, std::string_view login, std::string_view password, bool& ack);
  // True once after the fetch of a message began (the previous message's body is then gone).
  bool TakeCleared();

  uint8_t Step() const { return step_; }
  uint32_t Number() const { return number_; }
  uint32_t Count() const { return count_; }
  // The message of the latest kAccepted.
  const TPop3Message& Message() const { return message_; }

 private:
  // Handles one whole one-line reply.
  void OnLine(std::string_view line);
  // Collects a fetched message; kNone until its "." line came.
  TEvent OnMessageBytes(std::string_view bytes, std::string_view filter);
  // Message number + 1: the next one, or the end of the session after the last.
  void NextMessage();

  uint8_t step_ = kStepDone;
  uint32_t number_ = 0;
  uint32_t count_ = 0;
  std::string line_;         // a one-line reply until its line end came
  std::string reply_;        // a fetched message as it comes, kMessageCap at most
  std::string tail_;         // its last bytes, to find the "." line past the cap
  bool collecting_ = false;  // the fetch's status line was "+OK"
  bool cleared_ = false;
  int32_t keep_alive_due_ = 0;  // uptime second of the next NOOP while a message waits
  TPop3Message message_;
};
