// The ZOP peer protocol (number 3, "ZOP") on one circuit: the messagerie carries whole messages (the link
// codec of net/zop/frames.h), and its one session composes and interprets them.
//
// The same session serves both ends of a link. As a server it answers requests on the tree reachable from
// its connection (read and write single values, read a subtree as typed-value records, import a subtree,
// edit the tree), checks the peer's identity and credentials and hands publications pushed by the peer to
// the subscription (through ZopPeerHooks). As a client it identifies itself with a Ping and, once the peer
// answered, exchanges what the peer sites and the publication above this layer give it (ZopPeerHooks).
//
// Every request carries a 4-bit reference that its answer repeats; one own request is outstanding at a
// time, answered within 15 s, three time-outs in a row close the session with 13 "Time-Out". Access level:
// 0 at start, 1 once the peer pinged (or answered a Ping), 2 after a login of an Installer or Administrator.
// Value reads and writes and tree edits need level 2; a publication needs level 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/hook.h"
#include "kernel/zod.h"
#include "net/core/messagerie.h"
#include "net/core/socket.h"
#include "net/zop/frames.h"

class TNod;
class TSocketZOP;

// Message kinds (high nibble of the header byte).
enum : uint8_t {
  kZopReadZOD = 1,
  kZopWriteZOD = 2,
  kZopReadValue = 3,
  kZopWriteValue = 4,
  kZopLinkStart = 5,
  kZopLinkValue = 6,
  kZopLinkStop = 7,
  kZopPing = 8,
  kZopEdite = 9,
  kZopAgent = 10,
  kZopPong = 11,
  kZopLinkAck = 12,
  kZopRepValue = 13,
  kZopRepZOD = 14,
  kZopStatus = 15,
};

// Status codes of Pong and Status.
enum : uint8_t {
  kZopOk = 0,
  kZopBusy = 1,
  kZopNotFound = 2,
  kZopNotPermiss = 3,
  kZopTooBig = 5,
  kZopErrTrame = 8,
};

// Session states.
enum : uint8_t { kZopStateInit = 0, kZopStateIdle = 1, kZopStateWaiting = 2 };

// The path a peer writes its publications to.
inline constexpr std::string_view kZopImportPath = "ZOPImport";

// What the peer sites, the publication and the subscription (above this layer) do for a session. Empty
// hooks: no site is found, a publication is refused with 3 (no subscription folder), nothing is exchanged.
struct TZopPeerHooks {
  // The registered ZOP import site of that identity when it is in service (BindSite), else nullptr.
  THook<TNod*(std::string_view identity)> FindSite;
  // Whether the site asks for its credentials before it is bound (a site with a password).
  THook<bool(TNod* site)> SiteHasPassword;
  // A publication message pushed by the peer: 0 or 3.
  THook<uint8_t(TNod* connection, TSocketZOP& session, const TZODValue& record), kZopNotPermiss>
      HandlePublication;
  // The client's exchange once the peer is known: sends at most one request through the session's
  // composing operations (nothing sent: nothing to do now).
  THook<void(TSocketZOP& session)> DoWork;
  // The answer to the exchange DoWork sent: a Status (status) or, for a read, a RepValue (record).
  THook<void(TSocketZOP& session, uint8_t status, const TZODValue* record)> ExchangeDone;
  // The option letters of a Ping received ("E", "T", "V", "B"; possibly none): for the publication the
  // session's connection carries.
  THook<void(TSocketZOP& session, std::string_view letters)> PublicationOptions;
  // The identity the session announces in its Pings (the forced identity of its publication); empty: the
  // system's site name.
  THook<std::string(TSocketZOP& session)> ForcedIdentity;
};

// What the client side remembers of the exchange in progress (kept by the session, filled by DoWork).
struct TZopClientWork {
  bool PublicationSent = false;  // the outstanding WriteValue carries a publication message
  bool ExportSent = false;       // ... a variable's value
  bool ImportRead = false;       // the outstanding ReadValue reads a variable (or the clock)
  std::string ExchangePath;      // the local path of that variable
  uint16_t RequestId = 0;
  int32_t SiteIndex = 0;      // 1-based position among the connection's sites; 0 none
  int32_t VariableIndex = 0;  // 1-based walk through the site's variables; 0 none
  void Clear() { PublicationSent = ExportSent = ImportRead = false; }
};
extern TZopPeerHooks ZopPeerHooks;

// The reference the next session starts with; 0 at program start (the first session takes it from the
// clock).
extern uint8_t ZopNextStartReference;

class TMessagerieZOP : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieZOP";
  static void GetInfo(TProtocolInfo& out);
};

class TSocketZOP : public TSocketMono {
 public:
  static constexpr uint16_t kAnswerTimeoutMs = 15000;
  static constexpr uint16_t kRetryLimit = 3;
  static constexpr uint16_t kFirstPingMs = 1000;
  static constexpr uint16_t kEscapePauseMs = 2000;
  // Failed logins after which the session is closed with 12 "Refused".
  static constexpr int kLoginFailuresMax = 3;
  // Frames taken per receive or tick; the rest wait for the next tick.
  static constexpr int kFramesPerTurn = 64;

  explicit TSocketZOP(const TConnectionRecord& record);
  ~TSocketZOP() override;

  void Event(uint8_t kind) override;
  void Close(uint8_t reason) override;
  uint8_t Receive(TBuffer& buffer) override;
  // Once the peer pinged or answered a Ping.
  bool PeerIntroduced() const override { return access_ >= 1; }

  // ---- composing (the message buffer; replies keep the state, requests wait for their answer)
  void BeginMessage(uint8_t reference, uint8_t kind);
  void BeginRequest(uint8_t kind);
  void SendRequest(uint8_t kind);
  TZOD& Compose() { return out_; }
  void SendStatus(uint8_t reference, uint8_t code);
  void SendPong(uint8_t reference, uint8_t code);
  void SendReadValue(std::string_view path);
  bool SendWriteValue(std::string_view path, const TZODValue& value);
  // Ping with the identity, the credentials (when asked and there are some) and the option letters; false
  // when a login was asked but there are no credentials.
  bool SendPing(bool login);
  // Binds the in-service ZOP import site of that identity; a site with a password is bound only after its
  // credentials were checked (`credentials_checked`).
  bool BindSite(std::string_view identity, bool credentials_checked);

  // ---- received: one complete message (at least 2 bytes)
  void HandleMessage(std::string_view message);

  // ---- state
  uint8_t State() const { return state_; }
  uint8_t AccessLevel() const { return access_; }
  uint8_t PeerState() const { return peer_state_; }
  uint8_t OwnReference() const { return reference_; }
  uint8_t PendingKind() const { return pending_kind_; }
  const std::string& PeerIdentity() const { return peer_identity_; }
  const std::string& OwnIdentity() const { return own_identity_; }
  TZopClientWork& ClientWork() { return client_work_; }
  TNod* BoundNode() const { return bound_; }
  bool LoginPending() const { return login_pending_; }
  uint16_t RetryCount() const { return retries_; }
  int LoginFailures() const { return login_failures_; }

 private:
  void Step();
  void SendNextSegment();
  void ProcessFrames();
  void StartMessage();
  void Trace(uint8_t kind, std::string_view text);
  void TraceMessage(uint8_t trace_kind, uint8_t reference, uint8_t kind, std::string_view text);
  void AnswerReceived();
  void Bind(TNod* node);
  void BoundEvent(TNod* node, int kind);
  uint32_t PeerAddress() const;

  // ---- requests received
  void OnReadZOD(uint8_t reference);
  void OnWriteZOD(uint8_t reference);
  void OnReadValue(uint8_t reference);
  void OnWriteValue(uint8_t reference);
  void OnPing(uint8_t reference);
  void OnEdite(uint8_t reference);
  void OnAgent(uint8_t reference);
  void OnPong(uint8_t reference);
  void OnRepValue(uint8_t reference);
  void OnRepZOD(uint8_t reference);
  void OnStatus(uint8_t reference);
  void ReferenceError(uint8_t kind, uint8_t reference);
  // A login asked for by a Ping: checked off the loop; the Pong goes when the verdict is in.
  void StartLogin(uint8_t reference, std::string_view credentials);
  void LoginStep();
  void LoginFailed(uint8_t code);
  uint8_t EditNode(uint8_t operation, uint32_t class_id, TNod* node, std::string_view argument);

  zop::TSegmenter segmenter_;
  zop::TReassembler reassembler_;
  std::string frame_;
  TBuffer send_{1024, 1024};
  TZOD out_{256, 1024};    // the message being composed
  TZOD work_{4096, 4096};  // the message being read
  uint8_t state_ = kZopStateInit;
  uint8_t reference_ = 0;
  uint8_t pending_kind_ = 0;
  uint8_t access_ = 0;
  uint8_t peer_state_ = 0;
  std::string own_identity_;
  std::string credentials_;
  std::string options_;
  std::string peer_identity_;
  uint16_t step_timer_ = 0;
  uint16_t answer_timer_ = 0;
  uint16_t retries_ = 0;
  size_t last_answer_size_ = 0;
  bool message_received_ = false;
  TNod* bound_ = nullptr;
  TZopClientWork client_work_;
  // login
  bool login_pending_ = false;
  uint8_t login_reference_ = 0;
  std::string login_user_;
  std::string login_password_;
  int login_failures_ = 0;
  // Set while a receive or a tick runs: Close marks it, since the session is freed by its close.
  bool* closed_flag_ = nullptr;
};
