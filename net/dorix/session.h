// The DORIX peer protocol (number 2 "DORIX", 29 "DORIX+") on one circuit: the protocol object reads lines
// (net/dorix/frames.h), routes each to a session, frames and sends the sessions' lines and lets one session
// at a time have a request outstanding (the medium). A connection is a server (it answers the command lines
// of a supervisor through the server step machine, net/dorix/server.h) or a client (its sessions run step
// machines that queue requests to a remote station and take the answers).
//
// Sessions run a small state machine: 1 starting, 2 settling, 3 client ready, 4 client waiting for an
// answer, 5 too many errors, 6 server. Timers are seconds deadlines on the uptime clock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/hook.h"
#include "kernel/object_queue.h"
#include "net/core/messagerie.h"
#include "net/core/socket.h"
#include "net/dorix/frames.h"

class TNod;
class TNodConnexion;
class TSocketDorix;
class TDorixItem;

// The connection properties DORIX declares (30..33).
enum : int32_t {
  kCnxDorixJrnlCycle = 30,
  kCnxDorixEtatCycle = 31,
  kCnxDorixTraceCycle = 32,
  kCnxDorixCycleWD = 33,
};

// Session states.
enum : uint8_t {
  kDorixStarting = 1,
  kDorixSettling = 2,
  kDorixReady = 3,
  kDorixWaiting = 4,
  kDorixTooManyErrors = 5,
  kDorixServer = 6,
};

// Collection bytes (index): journal, traces, states, build.
enum : uint8_t { kCollectJournal = 0, kCollectTraces = 2, kCollectStates = 4, kCollectBuild = 12 };
constexpr size_t kCollectionBytes = 15;

// The client step machines built above the session: the start machine (parameter 1) and the collection
// machines (2 build, 3 states, 4 journal, 5 traces). Empty: a client session has nothing to ask and ends.
struct TDorixClientHooks {
  THook<TDorixItem*(TSocketDorix& session, int32_t parameter)> CreateItem;
  // The collection bytes of the session (its remote-management action's step flags, else its site's
  // options: journal 0, traces 2, states 4, build 12); empty: none.
  THook<void(TSocketDorix& session, uint8_t (&bytes)[kCollectionBytes])> SiteCollection;
  // A collection byte changed: the session's remote-management action takes it as its step flag.
  THook<void(TSocketDorix& session, uint8_t index, uint8_t state)> ActionStepFlag;
  // A client session ends its work: its remote-management action, if any, finishes well.
  THook<void(TSocketDorix& session)> ActionFinishOk;
  // The address a client session gives its requests for its site (a multiplexed site's identity); empty:
  // none.
  THook<std::string(TNod* site)> SiteAddress;
};
extern TDorixClientHooks DorixClientHooks;

// What a session asks of the remote-management action that opened its connection (a call of the action
// queue, found through the action id of the connection record). Empty: no action queue, nothing asked.
struct TDorixActionHooks {
  // An exchange took place: the session's action, if any, re-arms its exchange watchdog.
  THook<void(TSocketDorix& session)> ArmWatchdog;
  // Whether the session's action calls a supervisor that waits for the call prompt (ENQ) before it speaks.
  THook<bool(TSocketDorix& session)> PromptedCall;
};
extern TDorixActionHooks DorixActionHooks;

class TMessagerieDorix : public TMessagerie {
 public:
  using TMessagerie::TMessagerie;
  ~TMessagerieDorix() override;
  static constexpr const char* kClassName = "TMessagerieDorix";
  static void GetInfo(TProtocolInfo& out);
  static void InitConnexion(TNodConnexion* cnx);
  static void BuildConfigPage(TNodConnexion* cnx);

  void Event(uint8_t kind) override;
  bool Matches(const TConnectionRecord& record) const override;
  uint8_t OpenSocket(TCnxPort* cnx, const TConnectionRecord& record) override;
  // 0 after handling a line, 1 when a server line was addressed to another station, 2 when no complete
  // valid line was found.
  uint8_t Receive(TBuffer& buffer) override;

  // Frames the fields for the session and sends them (SendRaw).
  uint8_t SendLine(TSocketDorix& session, std::string_view fields);
  // Traces the bytes as sent, applies even parity when set and sends them.
  uint8_t SendRaw(std::string bytes, TSocketDorix* session);
  // A client request: refused (false) while another session holds the medium or when the send fails.
  bool SendRequest(TSocketDorix& session, std::string_view fields, int32_t wait_s);

  bool MediumTaken(const TSocketDorix& session) const { return holder_ != nullptr && holder_ != &session; }
  void TakeMedium(TSocketDorix& session) {
    if (holder_ == nullptr) holder_ = &session;
  }
  void ReleaseMedium(TSocketDorix& session);

  // The relay between a modem terminal and the line: text for the relay's receive buffer (made on first
  // use), and the text that the terminal sends over this line.
  void QueueRelayText(std::string_view text);
  void QueueRelaySend(std::string_view text);
  // Up to n bytes of the relay receive buffer, taken out of it.
  std::string TakeRelayText(size_t n);
  void FreeRelayBuffers();
  bool RelayReceiveExists() const { return relay_receive_ != nullptr; }

  bool ServerRole() const { return server_; }
  bool AddressedMode() const { return addressed_; }
  void SetAddressedMode() { addressed_ = true; }
  bool EvenParity() const { return even_parity_; }
  void SetEvenParity(bool on) { even_parity_ = on; }
  uint8_t EndByte() const { return end_; }
  bool IsPlus() const;
  int32_t AnswerWait() const { return answer_wait_; }
  int32_t AnswerGuard() const { return answer_guard_; }
  TSocketDorix* Holder() const { return holder_; }
  TSocketDorix* FirstSession() const;

 private:
  // Takes lines out of the reader while the first session can take them.
  uint8_t ProcessLines();
  uint8_t HandleServerLine(std::string& line);
  void HandleClientLine(std::string& line);
  void RelayTick();

  dorix::TLineReader reader_;
  TSocketDorix* holder_ = nullptr;
  bool even_parity_ = true;
  uint8_t end_ = dorix::kCr;
  bool server_ = false;
  bool addressed_ = false;
  int32_t answer_guard_ = 0;
  int32_t answer_wait_ = 0;
  std::unique_ptr<std::string> relay_send_;
  std::unique_ptr<std::string> relay_receive_;
  std::string frame_;
};

class TMessagerieDorixPlus : public TMessagerieDorix {
 public:
  using TMessagerieDorix::TMessagerieDorix;
  static constexpr const char* kClassName = "TMessagerieDorixPlus";
  static void GetInfo(TProtocolInfo& out);
};

// A step machine of a session (server commands, client exchanges). The session queues its requests, asks
// it for each request text and hands it each answer.
class TDorixItem : public TObjQueue {
 public:
  TDorixItem(TSocketDorix& session, int32_t parameter);
  ~TDorixItem() override;

  virtual std::string StepName(int32_t step) const;
  virtual void Queued() {}
  // 0 stop, 1 start, 3 tick.
  virtual void Event(uint8_t kind) { (void)kind; }
  // Writes the request of the step into the buffer; the weight must stay above 0 for it to be sent.
  virtual void BuildRequest(int32_t step, std::string& buffer, int32_t& weight) {
    (void)step, (void)buffer, (void)weight;
  }
  virtual void TakeAnswer(std::string_view keyword, int32_t& step, bool& retry, uint8_t kind,
                          std::string_view line) {
    (void)keyword, (void)step, (void)retry, (void)kind, (void)line;
  }
  // Serves a command line (server): false when the keyword is not its own.
  virtual bool Serve(std::string_view keyword, int32_t flag, std::string& answer, std::string_view line) {
    (void)keyword, (void)flag, (void)answer, (void)line;
    return false;
  }
  // Whether an answer to the last served line is still being prepared (the session answers later).
  virtual bool AnswerPending() const { return false; }
  // The client's start machine queues its login again (the peer asked for one); nothing elsewhere.
  virtual void QueueLogin() {}

  // ---- helpers
  void Enqueue(int32_t step, bool urgent);
  TNod* GetSite() const;
  TNodConnexion* GetConnexion() const;
  TNod* GetUser() const;
  void RaiseInactivity(int32_t cycle);
  void RefreshCollection();
  void SetCollectionState(uint8_t index, uint8_t state);
  bool CollectionDone(uint8_t index);
  // When the session belongs to a remote-management action, re-arms that action's exchange watchdog.
  void ArmActionWatchdog();
  void SendWake(int n);

  TSocketDorix& Session() const { return session_; }
  int32_t Parameter() const { return parameter_; }
  bool FreeMe = false;
  int32_t Errors = 0;
  int32_t RetryDeadline = 0;

 private:
  TSocketDorix& session_;
  int32_t parameter_;
};

class TSocketDorix : public TNetSocket {
 public:
  static constexpr size_t kQueueMax = 100;
  static constexpr int32_t kErrorLimit = 4;
  static constexpr int32_t kTraceAnswerLimit = 200;
  static constexpr int32_t kSecondsMax = 31536000;

  explicit TSocketDorix(const TConnectionRecord& record);
  ~TSocketDorix() override;

  void Event(uint8_t kind) override;
  void Close(uint8_t reason) override;
  // Once the peer sent a line that was served.
  bool PeerIntroduced() const override { return introduced_; }

  // A checked line routed by the protocol object.
  void ReceiveLine(std::string_view line);
  // Whether the session takes no line now (an answer is being prepared off the loop).
  bool Blocked() const;
  // Closes the session at the end of its current tick (a step machine never closes it under itself).
  void RequestClose(uint8_t reason) { close_reason_ = reason; }
  // Sends the answer a step machine prepared later (a login checked off the loop).
  void SendAnswer(std::string answer);

  // ---- queue and machines
  void QueueRequest(TDorixItem& item, int32_t step, bool urgent);
  void RemoveRequest(size_t n);
  void RemoveRequestsOf(const TDorixItem& item);
  TDorixItem* AddItem(std::unique_ptr<TDorixItem> item);
  void BroadcastEvent(uint8_t kind);
  void FreeItems();
  void SendWake(int n);
  void SendRaw(std::string_view text);
  void LoadCollectionFlags();
  // Reloads the collection bytes and creates the collection machines they ask for (build, states, journal,
  // traces), each started.
  void CreateCollectionItems();
  // The machine made with the creation parameter; nullptr when none.
  TDorixItem* FindItem(int32_t parameter) const;
  // Binds the session to its site (nullptr: none); the session lets go of it when the site goes.
  void BindSite(TNod* site);
  TDorixItem* FirstItem() const { return items_.empty() ? nullptr : items_.front().get(); }

  // ---- state
  uint8_t SessionState() const { return session_state_; }
  bool Accepted() const { return accepted_; }
  const std::string& Identity() const { return identity_; }
  void SetIdentity(std::string_view identity) { identity_ = std::string(identity.substr(0, 63)); }
  int32_t FrameNumber() const { return frame_number_; }
  void SetFrameNumber(int32_t n) { frame_number_ = n; }
  bool LoggedIn() const { return logged_in_; }
  void SetLoggedIn(bool on) { logged_in_ = on; }
  bool Awaiting() const { return awaiting_; }
  size_t QueueSize() const { return queue_.size(); }
  int32_t ErrorCount() const { return errors_; }
  int32_t SentCount() const { return sent_; }
  int32_t AnswerCount() const { return answers_; }
  int32_t WatchdogTime() const { return watchdog_; }
  int32_t InactivityTime() const { return inactivity_time_; }
  void SetInactivityTime(int32_t t) { inactivity_time_ = t; }
  int32_t ServerIdleDeadline() const { return server_idle_; }
  void SetServerIdle(int32_t seconds);
  uint8_t (&Collection())[kCollectionBytes] { return collection_; }
  TNod* Site() const { return site_; }
  TMessagerieDorix* Dorix() const;
  TNodConnexion* ConnexionNode() const;
  // The IPv4 address of the peer, 0 when unknown.
  uint32_t PeerAddress() const;
  // A trace line of the session's connection.
  void Trace(uint8_t kind, std::string_view text);

 private:
  friend class TMessagerieDorix;
  void Start();
  void Step();
  void ServeLine(std::string_view line, std::string_view keyword);
  void DeliverAnswer(std::string_view keyword, std::string_view line, bool timeout, uint8_t kind);
  void TakeAnswer(uint8_t kind);
  bool TakeNextRequest();
  void EnsureServerMachine();
  void Finish();
  void SiteEvent(TNod* node, int kind);

  struct TRequest {
    TDorixItem* Item;
    int32_t Step;
  };
  std::vector<std::unique_ptr<TDorixItem>> items_;
  std::vector<TRequest> queue_;
  std::string buffer_;
  std::string identity_;
  TNod* site_ = nullptr;
  uint8_t collection_[kCollectionBytes] = {};
  uint8_t session_state_ = kDorixStarting;
  bool accepted_ = false;
  bool awaiting_ = false;
  bool logged_in_ = false;
  bool introduced_ = false;
  int32_t sent_ = 0;
  int32_t answers_ = 0;
  int32_t errors_ = 0;
  int32_t frame_number_ = -1;
  int32_t step_timer_ = 0;
  int32_t inactivity_timer_ = 0;
  int32_t inactivity_time_ = 0;
  int32_t server_idle_ = 0;
  int32_t watchdog_ = 60;
  int32_t cycles_[3] = {10, 10, 10};
  bool* closed_flag_ = nullptr;
  uint8_t close_reason_ = 0;
};
