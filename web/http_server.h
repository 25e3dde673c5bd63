// The HTTP server protocol (number 8, "HTTP"): every accepted connection of an HTTP connection node gets one
// TSocketHTTP. The socket collects the request, parses the request line and header fields, resolves the path
// to a node, checks the user's levels against the node's, lets the node write its page into the page buffer
// and sends the status line, the header fields and the page. The answer is built and handed to the circuit in
// the same step in which the request became complete.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kernel/hook.h"
#include "kernel/net_text.h"
#include "kit/page_buffer.h"
#include "net/core/messagerie.h"
#include "net/core/protocols.h"
#include "net/core/socket.h"

class TNod;

// The properties the HTTP protocol declares on its connection nodes (in the protocol's own range): the
// keep-alive time in seconds and the list of allowed cross-origin callers.
enum : int32_t { kHttpKeepAlive = 30, kHttpCorsOrigins = 31 };

// Bounds of what a request may carry. A head longer than the cap is refused with a bare 400 status line; a
// body longer than `HttpBodyLimit` with a bare 413 status line. The limit is the setting COM.HTTPMaxBody
// (bytes, 1024 up to 64 MiB, 1 MiB when not set), read when the program's window is shown.
constexpr uint32_t kHttpHeadCap = 16384;
constexpr int32_t kHttpBodyDefault = 1 << 20;
constexpr int32_t kHttpBodyMax = 64 << 20;
extern uint32_t HttpBodyLimit;

// Memory held for requests by all connections together: announced bodies and queued bytes past a head's
// worth. A body that would pass the limit is refused with a bare 503 status line; a connection whose queued
// bytes would pass it is closed (6 "Full"). The limit is the setting COM.HTTPMaxBuffered (MiB, 1 up to 1024,
// 64 when not set), read when the program's window is shown.
constexpr int64_t kHttpHeldDefault = 64 << 20;
constexpr int64_t kHttpHeldMax = int64_t{1} << 30;
extern int64_t HttpHeldLimit;
// What the connections hold now (bytes).
int64_t HttpHeldBytes();

// The server's product identification (the "Server:" line).
std::string HttpServerIdentification();
std::string HttpStatusText(int code);
bool IsApiPath(std::string_view path);
// Origin answer of the CORS lines for an allowed list ("|"-separated, "*" allows all); false when the
// origin is not allowed.
bool AllowedCorsOrigin(std::string_view allowed_list, std::string_view origin, std::string& answer);
// Strips a "/WSID" + ten digits prefix from the path; the session id (0 without prefix).
int32_t StripSessionPrefix(std::string& path);

// The parsed request head.
struct THttpRequestHead {
  uint8_t Method = 0;   // 1 GET .. 6 DELETE, 0 refused
  uint8_t Version = 0;  // 1 HTTP/1.0, 2 HTTP/1.1
  std::string Path;     // undecoded, at most 255 characters
  std::string Query;    // as sent (percent-encoded), at most 255 characters
  int32_t SessionId = 0;
  bool ApiPath = false;  // IsApiPath(Path)
  // The connection stays open after the answer: an HTTP/1.1 request unless its Connection field names
  // "close", an HTTP/1.0 request only when it names "keep-alive".
  bool KeepAlive = false;
  bool KeepAliveAsked = false;  // the Connection field names "keep-alive"
  bool CloseAsked = false;      // the Connection field names "close"
  bool HasContentLength = false;
  bool BadLength = false;  // negative, not a number, leading zeros, or two lengths that differ
  bool BadFraming =
      false;  // Transfer-Encoding together with Content-Length, or blanks before a framing colon
  bool HasTransferEncoding = false;  // bodies in chunks are not taken: such a request is refused
  uint64_t ContentLength = 0;
  std::string ContentEncoding;  // with its leading blank, 31 characters
  bool HasContentEncoding = false;
  std::string Authorization;
  std::string From;
  int32_t IfModifiedSince = 0;
  std::string Origin;
  std::string Referer;
  std::string Host;
  uint16_t HostPort = 80;
  std::string AcceptLanguage;
  uint8_t ClientKind = 3;
  uint16_t ScreenWidth = 0, ScreenHeight = 0;
};
// Parses a complete request head (through its blank line). False when the method or version is refused.
bool ParseHttpRequestHead(std::string_view head, THttpRequestHead& out);
// Whether the request comes from a page of another site: its Origin (or, without one, its Referer) names
// a host and port other than its Host field.
bool IsCrossSiteRequest(const THttpRequestHead& request);

// What the credentials of a request need before it is served (LoginsReady).
enum class TLoginsState : uint8_t {
  kReady,  // no credentials, or their verdicts are in: serve
  kWait,   // a password check runs: the request is served on a later tick
  kBusy,   // the checks per second are spent or too many wait: the request is answered 503
};

// A BASIC login kept for a connection whose client sends the same Authorization field with every request:
// the session layer answers the next such request from it, without asking for the credentials' verdict
// again, while nothing that decides a login has changed (UserServices.LoginsStamp) and the verdict holds.
struct TKeptLogin {
  int32_t Session = 0;  // 0: none kept
  uint64_t Stamp = 0;   // UserServices.LoginsStamp when the verdict was given
  int32_t Until = 0;    // the uptime up to which the verdict holds
};

// The sessions the logins of a request's head opened or found (0: none, or refused).
struct TLoginSessions {
  int32_t Wlog = 0;
  int32_t Basic = 0;
  // In: the login kept for the same BASIC credentials on this connection (none for other credentials);
  // out: the login to keep for them.
  TKeptLogin KeptBasic;
};

// What the web session layer provides; without it every request runs as the anonymous user (level 0).
struct TWebSessionHooks {
  // Asked before a request for the node is served, with the credentials of its head ("WLOG" and BASIC, each
  // identity ":" password, empty when absent): starts the password checks they and a posted login form need
  // (off the loop) and says whether their verdicts are in (empty: ready, no sessions). Once they are all in
  // (kReady), the head's credentials log in, each credentials checked once: the user's open session from
  // the request's client address, else a new one, goes into `sessions`. BASIC credentials whose login is
  // kept (sessions.KeptBasic) and still holds are not asked again.
  THook<TLoginsState(THTMLBuffer& page, TNod* node, std::string_view wlog, std::string_view basic,
                     TLoginSessions& sessions)>
      LoginsReady;
  // Binds the page buffer to the session (fills session id, user, user level, expert flag).
  THook<void(THTMLBuffer& page, int32_t session_id)> BindSession;
  // Logs the bound session off and clears the user fields.
  THook<void(THTMLBuffer& page)> LogOff;
  // Whether the bound session may access the node (empty: it may).
  THook<bool(THTMLBuffer& page, TNod* node), true> MayAccess;
  // The session folder (login and log-off pages), nil when there is none.
  THook<TNod*()> SessionFolder;
  // Marks the bound session as used by this request from that address.
  THook<void(THTMLBuffer& page, uint32_t remote_address)> Touch;
};
extern TWebSessionHooks WebSessionHooks;

class TSocketHTTP : public TSocketMono {
 public:
  explicit TSocketHTTP(const TConnectionRecord& record);
  ~TSocketHTTP() override;

  void Close(uint8_t reason) override;
  void Event(uint8_t kind) override;
  uint8_t Receive(TBuffer& buffer) override;
  // Once a whole request head came.
  bool PeerIntroduced() const override { return introduced_; }

  void Reset();
  void HandleRequest();
  void ServeNode();
  bool CheckInactivity(bool rearm_on_growth);

  THTMLBuffer* Page() const { return page_.get(); }
  uint8_t Phase() const { return phase_; }
  int32_t KeepAliveTimeOut() const { return keep_alive_timeout_; }

 private:
  // What the user may do with the requested node.
  enum class TRight : uint8_t { kDelete, kRead, kRefused };

  bool StepHead();
  void StepBody();
  bool StepSend();  // false when the socket closed itself
  // The input queue.
  bool QueueInput(TBuffer& buffer);
  void CompactInput();
  uint32_t QueuedBytes() const;
  void SkipEmptyLines();
  bool KeptHeadQueued(uint32_t& end) const;
  bool FindHeadEnd(uint32_t& end);
  void TakeBody(uint64_t need);
  bool UpdateHeld();  // false when all connections together hold too much
  void ReleaseHeld();
  // The send deadline: true when the answer has made no progress for the keep-alive time-out.
  void ArmSendDeadline();
  bool SendStalled();
  // Bytes of the answer still to go: its head, the page's front and the page.
  uint32_t AnswerBytesLeft() const;
  void RefuseBare(const char* status);
  void WriteAnswerHead();
  bool PlainAnswerHead() const;
  void WriteHeadFront(TBuffer& h) const;
  void WriteHeadBack(TBuffer& h) const;
  void WriteNotFound();
  // The steps of ServeNode.
  TNod* NodeOfUrl();
  bool LogInWithCredentials(TNod* node);
  void AnswerBusy();
  void BindRequestSession();
  void ReadScreenOptions();
  TRight RightOn(TNod* node) const;
  void AnswerDelete(TNod* node);
  void AnswerPage(TNod* node);
  void AnswerRefused(TNod* node);
  void AnswerCrossSite();
  bool ChangesState() const;
  void FinishAnswer();
  TNod* ConnexionNode() const;
  std::string AllowedOrigins() const;

  std::unique_ptr<THTMLBuffer> page_;
  std::unique_ptr<TBuffer> header_;
  // The connection's endpoints, taken once when it starts (they never change while it is open).
  TIpEndpoint endpoints_;
  // The input queue: received bytes not yet taken by a request. A head is read from it in place; a body
  // moves into the page buffer as far as it was announced; the rest waits for the next request.
  std::unique_ptr<TBuffer> pending_;
  uint32_t pending_read_ = 0;  // queue bytes already taken
  uint32_t head_scanned_ = 0;  // queue offset up to which no end of head was found
  int64_t held_ = 0;           // what this connection counts in HttpHeldBytes
  uint32_t send_left_ = 0;     // answer bytes still waiting at the last sending step
  // The connection's last head as it came (a head of ordinary size) and its parse.
  struct TParsedHead {
    std::string Bytes;
    THttpRequestHead Head;
    bool Accepted = false;
  } parsed_;
  // The request being served: the parse of its head (parsed_.Head), or an empty head between requests.
  const THttpRequestHead* request_;
  // The connection stays open after the answer: the head's wish, unless the request was refused.
  bool keep_alive_ = false;
  // Credentials of the head, kept until the request is served: "WLOG" identity:password, and whether the
  // Authorization field gave BASIC ones.
  std::string wlog_;
  bool basic_given_ = false;
  // The connection's last Authorization field (its exact bytes) and what it gave: a client sends the same
  // field with each request, decoded once. Its BASIC login is kept while the session layer says it holds.
  struct TAuthorization {
    std::string Field;
    std::string Basic;  // BASIC identity:password, empty for none
    bool NamesSession = false;
    int32_t Session = 0;  // the session named ("#" and its id)
    TKeptLogin Kept;
  } authorization_;
  void ReadAuthorization(std::string_view field);
  bool session_named_ = false;  // the Authorization field named a session ("#" and its id)
  bool waiting_login_ = false;  // the request waits for the verdicts of its password checks
  bool introduced_ = false;     // a whole request head came on this connection
  uint8_t phase_ = 0;           // 0 waiting for the head, 1 waiting for the body, 2 sending
  uint8_t method_ = 0;
  bool serving_ = false;
  bool in_handle_ = false;
  bool* closed_flag_ = nullptr;  // set by Close while HandleRequest runs (the socket is freed then)
  int status_ = 200;
  uint32_t last_seen_length_ = 0;
  int32_t deadline_ = 0;
  int32_t keep_alive_timeout_ = 30;
};

class TMessagerieHTTP : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieHTTP";
  // A client refused for want of room is told to come back in a few seconds.
  static constexpr std::string_view kRefusal =
      "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 5\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  static void GetInfo(TProtocolInfo& out);
  static uint16_t GetConnexionFlags() { return kCnxFlagMultiServerOnly; }
  static void InitConnexion(TNodConnexion* cnx);
  static void BuildConfigPage(TNodConnexion* cnx);
};
