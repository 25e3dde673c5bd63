#include "web/http_server.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/net_text.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "kit/emit.h"
#include "kit/kept_form.h"
#include "kit/kept_markup.h"
#include "kit/page_reuse.h"
#include "net/core/circuit.h"
#include "net/core/connection.h"
#include "net/core/ip_network.h"
#include "net/core/registry.h"
#include "nodes/node.h"
#include "nodes/paths.h"
#include "nodes/properties.h"
#include "nodes/users.h"
#include "nodes/values.h"
#include "web/explorer/explore_page.h"
#include "web/files/user_files.h"
#include "web/files/web_files.h"

uint32_t HttpBodyLimit = kHttpBodyDefault;
int64_t HttpHeldLimit = kHttpHeldDefault;
TWebSessionHooks WebSessionHooks;

namespace {

constexpr uint32_t kTextKeepAliveName = 930001;
constexpr uint32_t kTextCorsName = 930002;
constexpr int32_t kTextKeepAliveLabel = 45799;
constexpr int32_t kTextCorsLabel = 45916;
constexpr int32_t kTextDeletedObject = 45696;
constexpr size_t kLineMax = 255;
// The session folder's page code of the login form.
constexpr int32_t kPageLogin = 1;

TProtocolRegistration HttpRegistration{MessagerieClassOf<TMessagerieHTTP>()};

int64_t HeldBytes = 0;

// The head of a connection that has none yet.
const THttpRequestHead NoRequest;

// The queue gives its storage back once it drained past this size (a burst leaves no large block behind).
constexpr uint32_t kQueueKeep = 65536;
// The page, its head and the answer head keep their storage for the next request of the connection up to
// this size each; a large page or upload gives its blocks back instead of pinning them to an idle peer.
constexpr uint32_t kPageKeep = 262144;
// A head up to this size is kept with its parse for the connection's next request.
constexpr size_t kParsedHeadKeep = 1024;

// Gives the storage of an emptied buffer back when it grew past kPageKeep.
void DropLargeStorage(TBuffer& buffer) {
  if (buffer.Capacity() > kPageKeep) buffer.Clear();
}

std::string WithoutControls(std::string_view s) {
  // Most texts hold no control character: copied whole.
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) >= 32) ++i;
  std::string out(s.substr(0, i));
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) >= 32) out.push_back(s[i]);
  return out;
}

// s up to its first blank or tab.
std::string_view UpToBlank(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
  return s.substr(0, i);
}

std::string_view SkipBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

// Text safe inside a quoted header value: no control characters and no quotes.
std::string HeaderSafe(std::string_view s) {
  std::string out;
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 32 && c != '"' && c != '\\') out.push_back(c);
  return out;
}

void AppendLine(TBuffer& b, std::string_view line) {
  b.AppendStr(line);
  b.AppendStr("\r\n");
}

// Content-Length: digits only (blanks around allowed); anything else, a sign or a leading zero included, is a
// bad length (a proxy in front may read such a length otherwise, and the two would split the stream apart).
bool ParseLength(std::string_view v, uint64_t& n) {
  v = SkipBlanks(v);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  if (v.empty() || v.size() > 18 || (v.size() > 1 && v[0] == '0')) return false;
  n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

// The body framing fields: Content-Length once (or repeated with the same value), Transfer-Encoding never
// together with it, and no blank between such a field's name and its colon.
void ReadFramingField(std::string_view raw_name, std::string_view value, THttpRequestHead& out) {
  std::string_view name = UpToBlank(raw_name);
  bool length = SameText(name, "Content-Length");
  bool chunks = SameText(name, "Transfer-Encoding");
  if (!length && !chunks) return;
  if (name.size() != raw_name.size()) out.BadFraming = true;
  if (chunks) {
    out.HasTransferEncoding = true;
  } else {
    uint64_t n = 0;
    if (!ParseLength(value, n) || (out.HasContentLength && n != out.ContentLength))
      out.BadLength = true;
    else
      out.ContentLength = n;
    out.HasContentLength = true;
  }
  if (out.HasTransferEncoding && out.HasContentLength) out.BadFraming = true;
}

// The options of a Connection field: a comma-separated list of tokens, letter case ignored. "close" and
// "keep-alive" decide whether the connection stays open; other tokens name hop-by-hop fields.
void ReadConnectionOptions(std::string_view value, THttpRequestHead& out) {
  while (!value.empty()) {
    size_t comma = value.find(',');
    std::string_view token = value.substr(0, comma);
    while (!token.empty() && (token.front() == ' ' || token.front() == '\t')) token.remove_prefix(1);
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.remove_suffix(1);
    if (SameText(token, "close"))
      out.CloseAsked = true;
    else if (SameText(token, "keep-alive"))
      out.KeepAliveAsked = true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
}

// The connection's endpoints (local and client address and port) when the socket's circuit is an IP
// circuit, zero otherwise: those the circuit took when its socket was opened or accepted, else (a circuit
// that keeps none) those it reports.
TIpEndpoint ConnectionEndpoints(TCv* cv) {
  auto* ip = dynamic_cast<TCvIP*>(cv);
  if (ip == nullptr) return TIpEndpoint{};
  TIpEndpoint e = ip->Endpoints();
  if (e.Address == 0 && e.Port == 0 && e.PeerAddress == 0 && e.PeerPort == 0) e = ip->GetEndpoints();
  return e;
}

}  // namespace

// ---- texts and small helpers

int64_t HttpHeldBytes() {
  return HeldBytes;
}

std::string HttpServerIdentification() {
  return " orvo v9.8.1 05/11/2018";
}

std::string HttpStatusText(int code) {
  switch (code) {
    case 200:
      return "200 Ok";
    case 201:
      return "201 Created";
    case 202:
      return "202 Accepted";
    case 204:
      return "204 No Content";
    case 300:
      return "300 Multiple Choices";
    case 301:
      return "301 Moved Permanently";
    case 302:
      return "302 Moved Temporarily";
    case 304:
      return "304 Not Modified";
    case 400:
      return "400 Bad Request";
    case 401:
      return "401 Unauthorized";
    case 403:
      return "403 Forbidden";
    case 404:
      return "404 Not Found";
    case 405:
      return "405 Method not Allowed";
    case 406:
      return "406 Not Acceptable";
    case 410:
      return "410 Gone";
    case 415:
      return "415 Unsupported media Type";
    case 418:
      return "418 I'm a teapot";
    case 500:
      return "500 Internal Server Error";
    case 501:
      return "501 Not Implemented";
    case 502:
      return "502 Bad Gateway";
    case 503:
      return "503 Service Unavailable";
    default:
      return std::to_string(code);
  }
}

bool IsApiPath(std::string_view path) {
  // Both names start with a "/": only the places of one are compared.
  for (size_t at = path.find('/'); at != std::string_view::npos; at = path.find('/', at + 1)) {
    const std::string_view from = path.substr(at);
    if (SameText(from.substr(0, 10), "/orvo/ria/") || SameText(from.substr(0, 9), "/web/api/")) return true;
  }
  return false;
}

bool AllowedCorsOrigin(std::string_view list, std::string_view origin, std::string& answer) {
  answer.clear();
  if (list == "*") {
    answer = "*";
    return true;
  }
  while (!list.empty()) {
    size_t bar = list.find('|');
    std::string_view entry = list.substr(0, bar);
    if (!entry.empty() && !origin.empty() && (SameText(entry, origin) || entry == "*")) {
      answer = std::string(origin);
      return true;
    }
    if (bar == std::string_view::npos) break;
    list.remove_prefix(bar + 1);
  }
  return false;
}

int32_t StripSessionPrefix(std::string& path) {
  if (path.size() < 15 || path.compare(0, 5, "/WSID") != 0) return 0;
  int32_t id = 0;
  for (size_t i = 5; i < 15; ++i) {
    char c = path[i];
    if (c < '0' || c > '9') return 0;
    id = static_cast<int32_t>((static_cast<int64_t>(id) * 10 + (c - '0')) & 0x7FFFFFFF);
  }
  path.erase(0, 15);
  if (path.empty()) path = "/";
  return id;
}

namespace {

// The header fields the head parse reads; the others are skipped without a look at their value.
enum class THeadField : uint8_t {
  kOther,
  kAuthorization,
  kFrom,
  kIfModifiedSince,
  kConnection,
  kContentEncoding,
  kContentLength,
  kTransferEncoding,
  kAcceptLanguage,
  kOrigin,
  kReferer,
  kClientOs,  // UA-OS and User-Agent
  kPixels,
  kHost,
};

// The field a header name stands for: its length and first letter pick the one candidate most names are
// told apart by, before the whole name is compared.
THeadField HeadFieldOf(std::string_view name) {
  struct TName {
    std::string_view Text;
    THeadField Field;
  };
  static constexpr TName kRead[] = {{"Authorization", THeadField::kAuthorization},
                                    {"From", THeadField::kFrom},
                                    {"If-Modified-Since", THeadField::kIfModifiedSince},
                                    {"Connection", THeadField::kConnection},
                                    {"Content-Encoding", THeadField::kContentEncoding},
                                    {"Content-Length", THeadField::kContentLength},
                                    {"Transfer-Encoding", THeadField::kTransferEncoding},
                                    {"Accept-Language", THeadField::kAcceptLanguage},
                                    {"Origin", THeadField::kOrigin},
                                    {"Referer", THeadField::kReferer},
                                    {"UA-OS", THeadField::kClientOs},
                                    {"User-Agent", THeadField::kClientOs},
                                    {"UA-pixels", THeadField::kPixels},
                                    {"Host", THeadField::kHost}};
  if (name.empty()) return THeadField::kOther;
  const char first = UpCaseChar(name[0]);
  for (const TName& read : kRead)
    if (read.Text.size() == name.size() && UpCaseChar(read.Text[0]) == first && SameText(name, read.Text))
      return read.Field;
  return THeadField::kOther;
}

// Text without its control characters (a header line's CR among them): the text itself when its only one
// is a last CR or it has none, else a cleaned copy in `scratch`.
std::string_view WithoutControls(std::string_view s, std::string& scratch) {
  size_t end = s.size();
  if (end > 0 && s[end - 1] == '\r') --end;
  size_t i = 0;
  while (i < end && static_cast<unsigned char>(s[i]) >= 32) ++i;
  if (i == end) return s.substr(0, end);
  scratch = WithoutControls(s);
  return scratch;
}

}  // namespace

bool ParseHttpRequestHead(std::string_view head, THttpRequestHead& out) {
  out = THttpRequestHead();
  size_t eol = head.find('\n');
  std::string_view line = head.substr(0, eol);
  static constexpr std::string_view kMethods[] = {"GET ", "HEAD ", "POST ", "OPTIONS ", "PUT ", "DELETE "};
  size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return false;
  std::string_view m = line.substr(0, blank + 1);
  for (int i = 0; i < 6; ++i)
    if (m == kMethods[i]) out.Method = static_cast<uint8_t>(i + 1);
  if (out.Method == 0) return false;
  std::string_view rest = line.substr(blank + 1);
  size_t end = rest.find(' ');
  std::string_view target = rest.substr(0, end);
  size_t q = target.find('?');
  out.Path = CutText(target.substr(0, q), kLineMax);
  if (q != std::string_view::npos) out.Query = CutText(target.substr(q + 1), kLineMax);
  out.SessionId = StripSessionPrefix(out.Path);
  out.ApiPath = IsApiPath(out.Path);
  std::string scratch;
  std::string_view version =
      end == std::string_view::npos ? std::string_view() : WithoutControls(rest.substr(end + 1), scratch);
  if (version == "HTTP/1.0")
    out.Version = 1;
  else if (version == "HTTP/1.1")
    out.Version = 2;
  else {
    out.Method = 0;
    return false;
  }
  // Header lines up to the empty line.
  size_t pos = eol == std::string_view::npos ? head.size() : eol + 1;
  while (pos < head.size()) {
    size_t next = head.find('\n', pos);
    std::string_view raw =
        head.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
    pos = next == std::string_view::npos ? head.size() : next + 1;
    if (raw.empty() || raw[0] == '\r') break;
    std::string_view l = raw.substr(0, kLineMax);
    size_t colon = l.find(':');
    if (colon == std::string_view::npos) continue;
    const THeadField field = HeadFieldOf(UpToBlank(l.substr(0, colon)));
    if (field == THeadField::kOther) continue;
    const std::string_view value = WithoutControls(l.substr(colon + 1), scratch);
    switch (field) {
      case THeadField::kAuthorization:
        out.Authorization = value;
        break;
      case THeadField::kFrom:
        out.From = CutText(value, 127);
        break;
      case THeadField::kIfModifiedSince:
        out.IfModifiedSince = ParseDateTime(SkipBlanks(value), 10);
        break;
      case THeadField::kConnection:
        ReadConnectionOptions(value, out);
        break;
      case THeadField::kContentEncoding:
        out.ContentEncoding = CutText(value, 31);
        out.HasContentEncoding = true;
        break;
      case THeadField::kContentLength:
      case THeadField::kTransferEncoding:
        ReadFramingField(l.substr(0, colon), value, out);
        break;
      case THeadField::kAcceptLanguage:
        out.AcceptLanguage = value;
        break;
      case THeadField::kOrigin:
        out.Origin = SkipBlanks(value);
        break;
      case THeadField::kReferer:
        out.Referer = SkipBlanks(value);
        break;
      case THeadField::kClientOs:
        if (value.find("Windows CE") != std::string_view::npos) out.ClientKind = 5;
        break;
      case THeadField::kPixels: {
        std::string_view v = SkipBlanks(value);
        size_t x = v.find('x');
        if (x != std::string_view::npos) {
          out.ScreenWidth = static_cast<uint16_t>(StrToIntClamped(v.substr(0, x), 0, 2000));
          out.ScreenHeight = static_cast<uint16_t>(StrToIntClamped(v.substr(x + 1), 0, 2000));
        }
        break;
      }
      case THeadField::kHost: {
        out.Host = SkipBlanks(value);
        size_t first = l.find(':');
        size_t second = first == std::string_view::npos ? first : l.find(':', first + 1);
        out.HostPort = second == std::string_view::npos
                           ? 80
                           : static_cast<uint16_t>(
                                 StrToIntClamped(WithoutControls(l.substr(second + 1), scratch), 0, 65535));
        break;
      }
      case THeadField::kOther:
        break;
    }
  }
  // Persistent connections as HTTP/1.1 has them: kept unless either side says "close"; an HTTP/1.0 client
  // keeps its connection only when it asks to.
  out.KeepAlive = !out.CloseAsked && (out.Version == 2 || out.KeepAliveAsked);
  return true;
}

namespace {

// The "host[:port]" part of an absolute URL ("scheme://host[:port]/..."); empty when there is none.
std::string_view UrlAuthority(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  url.remove_prefix(scheme + 3);
  return url.substr(0, url.find_first_of("/?#"));
}

}  // namespace

bool IsCrossSiteRequest(const THttpRequestHead& request) {
  std::string_view from = !request.Origin.empty() ? request.Origin : request.Referer;
  if (from.empty()) return false;
  // An opaque origin ("null": a sandboxed frame, a file, a redirect across sites) is never this site.
  return !SameText(UrlAuthority(from), request.Host);
}

// ---- the protocol

void TMessagerieHTTP::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("HTTP", kProtocolHttp, &SocketClassOf<TSocketHTTP>, out);
}

void TMessagerieHTTP::InitConnexion(TNodConnexion* cnx) {
  if (cnx == nullptr) return;
  if (TNod* p = cnx->DeclareProperty(kHttpKeepAlive, ClassTNodPropLong, kNodDeclared, kTextKeepAliveName);
      p != nullptr && GetAsLong(*p) == 0)
    SetAsLong(*p, 30);
  // The list of allowed cross-origin callers starts empty: no origin is echoed until one is configured.
  cnx->DeclareProperty(kHttpCorsOrigins, ClassTNodPropString, kNodDeclared, kTextCorsName);
}

void TMessagerieHTTP::BuildConfigPage(TNodConnexion* cnx) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (cnx == nullptr || page == nullptr) return;
  const std::pair<int32_t, int32_t> rows[] = {{kHttpKeepAlive, kTextKeepAliveLabel},
                                              {kHttpCorsOrigins, kTextCorsLabel}};
  // The rows are formed once for the connection (its address, and the tree's path changes for its
  // children) and the language; the values are written in at every page.
  static std::array<TKeptForm, 8> forms;
  const auto address = reinterpret_cast<uintptr_t>(cnx);
  TKeptForm& kept = forms[(address >> 4) % forms.size()];
  TKeptKey& key = kept.NewKey();
  AppendKeyPart(key, static_cast<int64_t>(address));
  AppendKeyPart(key, static_cast<int64_t>(NodPathChanges));
  AppendKeyPart(key, CurrentLanguage());
  kept.Write(*page, {}, [&] {
    for (auto [id, label] : rows) {
      TNod* child = cnx->ChildById(id);
      if (child == nullptr) continue;
      page->Write("<tr><td align=left>");
      page->WriteEscaped(TextView(label));
      page->Write("</td><td>");
      {
        TKeptFormHole hole(*page, TFormHoleKind::kValueText, child);
        page->WriteEscaped(GetAsText(*child));
      }
      page->Write("</td></tr>");
    }
  });
}

TSocketHTTP::TSocketHTTP(const TConnectionRecord& record) : TSocketMono(record), request_(&NoRequest) {}

namespace {
// Overwrites a text that held credentials before its memory goes back to the allocator.
void WipeText(std::string& text) {
  sodium_memzero(text.data(), text.size());
  text.clear();
}
}  // namespace

TSocketHTTP::~TSocketHTTP() {
  if (CurrentPageBuffer == page_.get()) CurrentPageBuffer = nullptr;
  ReleaseHeld();
  // A connection keeps its last head and Authorization field (with their BASIC credentials) while it is
  // open: nothing of them outlives it.
  for (std::string* text : {&authorization_.Field, &authorization_.Basic, &parsed_.Bytes,
                            &parsed_.Head.Authorization, &parsed_.Head.Query, &wlog_})
    WipeText(*text);
}

TNod* TSocketHTTP::ConnexionNode() const {
  return dynamic_cast<TNod*>(GetConnexion());
}

std::string TSocketHTTP::AllowedOrigins() const {
  TNod* cnx = ConnexionNode();
  return cnx != nullptr ? GetChildText(*cnx, kHttpCorsOrigins) : std::string();
}

void TSocketHTTP::Close(uint8_t reason) {
  if (closed_flag_ != nullptr) *closed_flag_ = true;
  phase_ = 0;
  method_ = 0;
  TSocketMono::Close(reason);
}

void TSocketHTTP::Event(uint8_t kind) {
  TSocketMono::Event(kind);
  if (kind == kTeleEventStop) {
    if (CurrentPageBuffer == page_.get()) CurrentPageBuffer = nullptr;
    page_.reset();
    header_.reset();
    pending_.reset();
    pending_read_ = head_scanned_ = 0;
    ReleaseHeld();
  } else if (kind == kTeleEventStart) {
    TNod* cnx = ConnexionNode();
    int32_t t = cnx != nullptr ? GetChildLong(*cnx, kHttpKeepAlive) : 30;
    if (cnx != nullptr && cnx->ChildById(kHttpKeepAlive) == nullptr) t = 30;
    keep_alive_timeout_ = t < 5 ? 5 : t > 900 ? 900 : t;
    endpoints_ = ConnectionEndpoints(GetCv());
    Reset();
  } else if (kind == kTeleEventTick) {
    HandleRequest();
  }
}

void TSocketHTTP::Reset() {
  if (CurrentPageBuffer == page_.get()) CurrentPageBuffer = nullptr;
  // One page buffer and one answer head per connection: each request starts from the initial state of the
  // page (nothing of the previous request stays) on the storage the previous ones left. Their growth is
  // not cleared: every byte is appended before it is read.
  if (page_) {
    ResetPageForNextRequest(*page_);
    DropLargeStorage(*page_);
    DropLargeStorage(page_->Head);
  } else {
    page_ = std::make_unique<THTMLBuffer>();
    page_->SetUnclearedGrowth(true);
    page_->Head.SetUnclearedGrowth(true);
  }
  page_->LocalAddress = endpoints_.Address;
  page_->LocalPort = endpoints_.Port;
  page_->RemoteAddress = endpoints_.PeerAddress;
  page_->RemotePort = endpoints_.PeerPort;
  if (header_) {
    header_->Reset();
    DropLargeStorage(*header_);
  } else {
    header_ = std::make_unique<TBuffer>(512, 512);
    header_->SetUnclearedGrowth(true);
  }
  phase_ = 0;
  method_ = 0;
  serving_ = false;
  last_seen_length_ = 0;
  status_ = 200;
  request_ = &NoRequest;
  keep_alive_ = false;
  wlog_.clear();
  basic_given_ = false;
  session_named_ = false;
  waiting_login_ = false;
  deadline_ = GetUptime() + keep_alive_timeout_;
}

uint8_t TSocketHTTP::Receive(TBuffer& buffer) {
  if (buffer.Size() == 0) return kResultWait;
  if (!page_) {
    buffer.Reset();
    return kResultErrorParam;
  }
  if (!QueueInput(buffer)) return kResultErrorParam;
  // More than one request may need: the peer goes (what all connections hold is checked once the queue
  // has given the current request its bytes).
  if (QueuedBytes() > kHttpHeadCap + HttpBodyLimit) {
    Close(kResultFull);
    return kResultOk;
  }
  HandleRequest();
  return kResultOk;
}

bool TSocketHTTP::QueueInput(TBuffer& buffer) {
  if (!pending_) pending_ = std::make_unique<TBuffer>(0, 4096);
  CompactInput();
  bool ok = pending_->Append(buffer.Data(), buffer.Size());
  buffer.Reset();
  return ok;
}

// Drops the taken bytes from the front of the queue: at once when all are taken, else only when they are
// the larger part (so each byte moves at most a few times, whatever the number of pipelined requests).
void TSocketHTTP::CompactInput() {
  if (!pending_ || pending_read_ == 0) return;
  if (pending_read_ >= pending_->Size()) {
    pending_->Reset();
    if (pending_->Capacity() > kQueueKeep) pending_->Shrink(true);
    pending_read_ = head_scanned_ = 0;
    return;
  }
  if (pending_read_ < kQueueKeep || pending_read_ < pending_->Size() / 2) return;
  pending_->DeleteRange(0, pending_read_, false);
  head_scanned_ = head_scanned_ > pending_read_ ? head_scanned_ - pending_read_ : 0;
  pending_read_ = 0;
}

uint32_t TSocketHTTP::QueuedBytes() const {
  return pending_ ? pending_->Size() - pending_read_ : 0;
}

// Empty lines before a request line are passed over, as HTTP/1.1 asks of a server (RFC 9112, 2.2): clients
// that end a posted body with a line end put one in front of their next request. A lone CR waits for the
// byte after it.
void TSocketHTTP::SkipEmptyLines() {
  if (!pending_) return;
  const std::string_view queued = pending_->View();
  while (pending_read_ < queued.size()) {
    if (queued[pending_read_] == '\n') {
      ++pending_read_;
    } else if (queued[pending_read_] == '\r' && pending_read_ + 1 < queued.size() &&
               queued[pending_read_ + 1] == '\n') {
      pending_read_ += 2;
    } else {
      break;
    }
  }
  head_scanned_ = std::max(head_scanned_, pending_read_);
}

// Whether the queue starts with the connection's last head (kept, it ends with the only CR LF CR LF in it):
// then that head is the next one, and `end` the offset of its CR LF CR LF, found without a search.
bool TSocketHTTP::KeptHeadQueued(uint32_t& end) const {
  const std::string& kept = parsed_.Bytes;
  if (kept.empty() || QueuedBytes() < kept.size() ||
      std::memcmp(pending_->Data() + pending_read_, kept.data(), kept.size()) != 0)
    return false;
  end = pending_read_ + static_cast<uint32_t>(kept.size()) - 4;
  return true;
}

// The end of the next head in the queue (the offset of its CR LF CR LF); the search goes on where the last
// one stopped and looks no further than a head may reach.
bool TSocketHTTP::FindHeadEnd(uint32_t& end) {
  if (QueuedBytes() < 4) return false;
  uint32_t from = std::max(pending_read_, head_scanned_ > 3 ? head_scanned_ - 3 : 0);
  uint32_t until = std::min<uint32_t>(pending_->Size(), pending_read_ + kHttpHeadCap + 4);
  if (from >= until) return false;
  std::string_view window = pending_->View().substr(from, until - from);
  size_t at = window.find("\r\n\r\n");
  if (at == std::string_view::npos) {
    head_scanned_ = until;
    return false;
  }
  end = from + static_cast<uint32_t>(at);
  return true;
}

// Moves queued bytes of the body into the page buffer, no more than the body still needs.
void TSocketHTTP::TakeBody(uint64_t need) {
  if (page_->Size() >= need || QueuedBytes() == 0) return;
  uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(need - page_->Size(), QueuedBytes()));
  if (!page_->Append(pending_->Data() + pending_read_, n)) return;
  pending_read_ += n;
  head_scanned_ = std::max(head_scanned_, pending_read_);
}

bool TSocketHTTP::UpdateHeld() {
  int64_t queued = QueuedBytes();
  int64_t now = std::max<int64_t>(queued - kHttpHeadCap, 0);
  if (phase_ == 1) now += static_cast<int64_t>(request_->ContentLength);
  HeldBytes += now - held_;
  held_ = now;
  return now == 0 || HeldBytes <= HttpHeldLimit;
}

void TSocketHTTP::ReleaseHeld() {
  HeldBytes -= held_;
  held_ = 0;
}

void TSocketHTTP::ArmSendDeadline() {
  send_left_ = UINT32_MAX;
  deadline_ = GetUptime() + keep_alive_timeout_;
}

bool TSocketHTTP::SendStalled() {
  uint32_t left = AnswerBytesLeft();
  if (left < send_left_) {
    send_left_ = left;
    deadline_ = GetUptime() + keep_alive_timeout_;
  }
  return GetUptime() >= deadline_;
}

bool TSocketHTTP::CheckInactivity(bool rearm_on_growth) {
  if (rearm_on_growth && page_->Size() > last_seen_length_) {
    last_seen_length_ = page_->Size();
    deadline_ = GetUptime() + keep_alive_timeout_;
  }
  return GetUptime() >= deadline_;
}

void TSocketHTTP::RefuseBare(const char* status) {
  header_->Reset();
  // The status line alone with the word that the connection closes after it, so that a client that
  // pipelined more requests knows why they got no answer.
  AppendLine(*header_, std::string("HTTP/1.1 ") + status);
  AppendLine(*header_, "Connection: close");
  header_->AppendStr("\r\n");
  page_->TBuffer::Reset();  // a refused request's body is never sent back
  page_->Head.Reset();
  keep_alive_ = false;
  method_ = 0;
  phase_ = 2;
  ArmSendDeadline();
}

bool TSocketHTTP::StepHead() {
  page_->RawAnswer = false;
  SkipEmptyLines();
  uint32_t end = 0;
  const bool kept_head = KeptHeadQueued(end);
  if (!kept_head && !FindHeadEnd(end)) {
    if (QueuedBytes() > kHttpHeadCap) {
      RefuseBare("400 Bad Request");
      return true;
    }
    if (CheckInactivity(false)) {
      Close(kResultTimeOut);
      return false;
    }
    return false;
  }
  if (end + 4 - pending_read_ > kHttpHeadCap) {
    RefuseBare("400 Bad Request");
    return true;
  }
  introduced_ = true;
  // The whole head leaves the queue (it is bounded by the cap above); the bytes after it start the body.
  const std::string_view head = pending_->View().substr(pending_read_, end + 4 - pending_read_);
  pending_read_ = head_scanned_ = end + 4;
  last_seen_length_ = 0;
  header_->Reset();
  page_->SessionId = 0;
  page_->User = nullptr;
  page_->UserLevel = 0;
  // A client sends the same head again and again on its connection (the same page, the same fields): its
  // parse is the one of the previous request then, read where it is. A long head is parsed each time and
  // not kept.
  if (!kept_head) {
    parsed_.Accepted = ParseHttpRequestHead(head, parsed_.Head);
    if (head.size() <= kParsedHeadKeep)
      parsed_.Bytes.assign(head);
    else
      std::string().swap(parsed_.Bytes);
  }
  request_ = &parsed_.Head;
  keep_alive_ = request_->KeepAlive;
  if (!parsed_.Accepted) {
    RefuseBare("501 Not Implemented");
    return true;
  }
  method_ = request_->Method;
  page_->UrlPath = request_->Path;
  page_->Query = request_->Query;
  page_->ClientKind = request_->ClientKind;
  page_->ScreenWidth = request_->ScreenWidth;
  page_->ScreenHeight = request_->ScreenHeight;
  page_->HostText = request_->Host;
  page_->HostPort = request_->HostPort;
  page_->FromText = request_->From;
  if (!request_->AcceptLanguage.empty())
    page_->RequestLanguage = LanguageFromHeader(request_->AcceptLanguage);
  int32_t session = request_->SessionId;
  // Components calling the web services name their session in the query (from its tenth character on);
  // a "WLOG" parameter (identity ":" password) logs in, and is removed from the query at once so that the
  // credentials go no further.
  if (session == 0 && request_->ApiPath && page_->Query.size() > 9)
    session = StrToInt(std::string_view(page_->Query).substr(9));
  // The logins of "WLOG" and BASIC are made when the request is served, once their password checks (off the
  // loop) have given their verdicts.
  std::string wlog;
  if (page_->GetParam("WLOG", wlog)) {
    page_->RemoveParam("WLOG");
    // identity ":" password; a second ":" ends the password.
    const size_t colon = wlog.find(':');
    if (session == 0 && colon != std::string::npos) wlog_ = wlog.substr(0, wlog.find(':', colon + 1));
  }
  // Authorization: "#" and a session id for components that cannot carry the URL prefix, else BASIC.
  if (request_->Authorization != authorization_.Field) ReadAuthorization(request_->Authorization);
  if (authorization_.NamesSession) {
    session = authorization_.Session;
    session_named_ = true;
  }
  basic_given_ = !authorization_.Basic.empty();
  page_->SessionId = session;
  if (request_->BadLength || request_->BadFraming) {
    RefuseBare("400 Bad Request");
    return true;
  }
  if (request_->HasTransferEncoding) {
    RefuseBare("501 Not Implemented");
    return true;
  }
  if (request_->ContentLength > HttpBodyLimit) {
    RefuseBare("413");
    return true;
  }
  if (request_->ContentLength > 0 &&
      HeldBytes + static_cast<int64_t>(request_->ContentLength) > HttpHeldLimit) {
    RefuseBare("503 Service Unavailable");
    return true;
  }
  phase_ = 1;
  deadline_ = GetUptime() + keep_alive_timeout_;
  return true;
}

// Decodes a new Authorization field: a session it names, or BASIC credentials (whose kept login goes).
void TSocketHTTP::ReadAuthorization(std::string_view field) {
  TAuthorization& a = authorization_;
  a.Field = field;
  a.Basic.clear();
  a.NamesSession = false;
  a.Session = 0;
  a.Kept = TKeptLogin();
  std::string_view text = SkipBlanks(field);
  size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return;
  std::string_view scheme = text.substr(0, blank);
  std::string_view word = SkipBlanks(text.substr(blank + 1));
  word = word.substr(0, word.find(' '));
  TBuffer b(0, 0);
  b.AppendStr(word.substr(0, 255));
  std::string credentials;
  if (b.Base64Decode()) credentials = CutText(b.View(), 127);
  if (!credentials.empty() && credentials[0] == '#') {
    int32_t n = 0;
    for (size_t i = 1; i < credentials.size() && credentials[i] >= '0' && credentials[i] <= '9'; ++i)
      n = static_cast<int32_t>((static_cast<int64_t>(n) * 10 + (credentials[i] - '0')) & 0x7FFFFFFF);
    a.Session = n;
    a.NamesSession = true;
  } else if (SameText(scheme, "BASIC") && credentials.find(':') != std::string::npos) {
    a.Basic = std::move(credentials);
  }
}

void TSocketHTTP::StepBody() {
  uint64_t need = request_->ContentLength;
  TakeBody(need);
  if (need == 0 || page_->Size() >= need) {
    serving_ = true;
    last_seen_length_ = 0;
    page_->ExpiresStamp = 1;
    page_->LastModifiedStamp = 0;
    page_->RequestMethod = method_;
    header_->Reset();
    ServeNode();
    serving_ = false;
    if (waiting_login_) return;  // served again on a later tick, once the password checks gave their verdicts
    if (method_ != 0 && !page_->RawAnswer) WriteAnswerHead();
    phase_ = 2;
    ArmSendDeadline();
    return;
  }
  if (CheckInactivity(true)) Close(kResultTimeOut);
}

uint32_t TSocketHTTP::AnswerBytesLeft() const {
  return header_->Size() + page_->Head.Size() + page_->Size();
}

bool TSocketHTTP::StepSend() {
  if (AnswerBytesLeft() > 0) {
    // The answer head, the page's front (a page finished apart) and the page leave in one write, straight
    // from their buffers: a page written after its head would wait for the peer's delayed acknowledgement
    // of the head (small segments are held back while one is unacknowledged). What the circuit cannot take
    // now waits joined in the first buffer that has bytes, for later steps.
    TBuffer* parts[TCv::kMaxSendParts];
    size_t count = 0;
    for (TBuffer* part : {header_.get(), &page_->Head, static_cast<TBuffer*>(page_.get())})
      if (part->Size() > 0) parts[count++] = part;
    uint8_t r = GetMessagerie()->SendParts(std::span<TBuffer* const>(parts, count));
    if (r == kResultWait) r = kResultOk;
    if (r != kResultOk) {
      Close(r);
      return false;
    }
    if (AnswerBytesLeft() > 0) {
      // The rest goes out on later steps, unless the peer has taken nothing for the keep-alive time-out:
      // then the answer and what the circuit still holds of it are dropped.
      if (!SendStalled()) return false;
      if (auto* cv = dynamic_cast<TCvIP*>(GetCv())) cv->ClearTx();
      Close(kResultTimeOut);
      return false;
    }
  }
  phase_ = 0;
  method_ = 0;
  if (!keep_alive_ || page_->RawAnswer) {
    Close(kResultEnd);
    return false;
  }
  Reset();
  return true;
}

void TSocketHTTP::HandleRequest() {
  if (in_handle_) return;  // a nested call from inside Send
  if (!page_ || !header_) {
    Close(kResultErrorMemory);
    return;
  }
  in_handle_ = true;
  bool closed = false;
  closed_flag_ = &closed;
  // One call runs the request as far as it can go: head, body, page and answer in the same step; a kept-alive
  // connection goes on with bytes of the next request that already arrived.
  for (int guard = 0; guard < 64; ++guard) {
    if (phase_ == 0) {
      bool go_on = StepHead();
      if (closed) return;  // the socket is freed
      if (!go_on) break;
    }
    if (phase_ == 1 && !serving_) {
      StepBody();
      if (closed) return;
      if (phase_ != 2) break;
    }
    if (phase_ == 2) {
      bool go_on = StepSend();
      if (closed) return;
      if (!go_on || QueuedBytes() == 0) break;  // nothing of a next request yet
    }
  }
  closed_flag_ = nullptr;
  in_handle_ = false;
  CompactInput();
  if (!UpdateHeld() && QueuedBytes() > kHttpHeadCap) Close(kResultFull);
}

void TSocketHTTP::WriteNotFound() {
  THTMLBuffer& p = *page_;
  p.Clear(true);
  p.BeginPage("Not Found", 16, false, 3);
  p.Write("<fieldset><legend>");
  p.WriteLibImage(8464, "");
  p.Write("</legend>");
  p.Write("Not Found (404) \"");
  p.WriteEscaped(p.UrlPath);
  p.Write("\"");
  p.Write("</fieldset>");
  p.EndPage(TPageEnd::kApart);
}

void TSocketHTTP::ServeNode() {
  THTMLBuffer& p = *page_;
  status_ = 200;
  p.SiteRoot = GetLinkNode();
  p.NetworkNode = GetNet();
  TNod* node = NodeOfUrl();
  if (node == nullptr) {
    status_ = 404;
  } else if (ChangesState() && IsCrossSiteRequest(*request_)) {
    CurrentPageBuffer = &p;
    AnswerCrossSite();
  } else if (!LogInWithCredentials(node)) {
    // A password check runs: the request is served again once its verdict is in (nothing was written).
    CurrentPageBuffer = nullptr;
    return;
  } else if (status_ == 503) {
    CurrentPageBuffer = &p;
    AnswerBusy();
  } else {
    CurrentPageBuffer = &p;
    p.ScanPostedFields();
    BindRequestSession();
    ReadScreenOptions();
    UserServices.SetActingUser(p.User);
    switch (RightOn(node)) {
      case TRight::kDelete:
        AnswerDelete(node);
        break;
      case TRight::kRead:
        AnswerPage(node);
        break;
      case TRight::kRefused:
        AnswerRefused(node);
        break;
    }
    if (p.SessionId != 0) WebSessionHooks.Touch(p, p.RemoteAddress);
    UserServices.SetActingUser(nullptr);
  }
  FinishAnswer();
  CurrentPageBuffer = nullptr;
}

// Whether the request may change something: any method but GET, HEAD and OPTIONS, the delete code, or
// parameters (fields of the query are applied to nodes, and some name actions).
bool TSocketHTTP::ChangesState() const {
  return (method_ != kHttpGet && method_ != kHttpHead && method_ != kHttpOptions) ||
         page_->PageCode == kPageDelete || !page_->Query.empty();
}

// A request that would change something, sent by a page of another site: refused, and nothing is read
// of its body or query.
void TSocketHTTP::AnswerCrossSite() {
  THTMLBuffer& p = *page_;
  p.Clear(true);
  status_ = 403;
  p.BeginPage("Forbidden", 16, false, 3);
  p.Write("Forbidden (403)");
  p.EndPage(TPageEnd::kApart);
}

// URL to node: the path (before the first "-") names a node under the site root, the number after it the
// page code; an empty path is the home page, a picture library path the library node. Nil when the path
// names nothing inside the site. Resets the request's user (the session step binds it again).
TNod* TSocketHTTP::NodeOfUrl() {
  THTMLBuffer& p = *page_;
  const std::string& path = p.UrlPath;
  if (path.empty() || p.SiteRoot == nullptr) return nullptr;
  p.User = nullptr;
  p.UserLevel = 0;
  p.SmallScreen = p.ClientKind == 5 || p.HasParam("PPCScreen");
  bool explore = p.HasParam("Explore");
  size_t dash = path.find('-');
  std::string part = path.substr(0, dash);
  int32_t code = kPageDefault;
  if (dash != std::string::npos) {
    std::string_view rest = std::string_view(path).substr(dash + 1);
    code = StrToInt(rest.substr(0, rest.find('-')));
  }
  if (part.size() <= 1) {
    if (explore) {
      part = "/";
    } else {
      code = kPageDefault;
      part = DefaultHomePath();
    }
  }
  p.PageCode = code;
  int32_t picture_code = 0;
  if (PictureLibraryNode != nullptr && PictureLibraryPageCode(part, picture_code)) {
    p.PageCode = picture_code;
    return PictureLibraryNode;
  }
  // The same few pages are asked again and again: the node path of the last one (as looked up: without a
  // leading "." or ":", one is put in front so that it goes down from the site root), and their nodes, are
  // kept from one request to the next.
  static std::string last_part, node_path, looked_up;
  if (part != last_part) {
    node_path = UrlToNodePath(part);
    last_part = part;
    looked_up.clear();
    if (!node_path.empty() && node_path[0] != '.' && node_path[0] != ':') looked_up.push_back('.');
    looked_up += node_path;
  }
  if (node_path.empty() || node_path == ":") {
    TNod* node = explore ? p.SiteRoot->Root() : p.SiteRoot;
    return node != nullptr ? node : p.SiteRoot;
  }
  static TPathLookups url_nodes;
  TNod* node = url_nodes.Find(p.SiteRoot, looked_up);
  // A path of web file names ("/WEB/my logo.gif") is walked name by name; it counts only inside the site.
  if (node == nullptr) node = FindWebPathNode(part, p.SiteRoot->Root());
  return node != nullptr && IsInside(node, p.SiteRoot) ? node : nullptr;
}

// The logins of the request's head ("WLOG", BASIC): their password checks run off the loop, so the request
// waits (false) until their verdicts are in; then the sessions are opened (or found) and the session the
// request names becomes the one of the login. Status 503 when the checks per second are spent or too many
// wait.
bool TSocketHTTP::LogInWithCredentials(TNod* node) {
  THTMLBuffer& p = *page_;
  waiting_login_ = false;
  TLoginSessions sessions;
  sessions.KeptBasic = authorization_.Kept;
  const std::string_view basic = basic_given_ ? std::string_view(authorization_.Basic) : std::string_view();
  const TLoginsState state = WebSessionHooks.LoginsReady(p, node, wlog_, basic, sessions);
  if (basic_given_) authorization_.Kept = sessions.KeptBasic;
  switch (state) {
    case TLoginsState::kWait:
      waiting_login_ = true;
      return false;
    case TLoginsState::kBusy:
      status_ = 503;
      break;
    case TLoginsState::kReady:
      if (!wlog_.empty() && !session_named_) p.SessionId = sessions.Wlog;
      if (sessions.Basic != 0) p.SessionId = sessions.Basic;
      break;
  }
  wlog_.clear();
  basic_given_ = false;
  return true;
}

// Answer to a request whose login could not be checked now (the checks of this second are spent).
void TSocketHTTP::AnswerBusy() {
  THTMLBuffer& p = *page_;
  p.Clear(true);
  p.BeginPage("Service Unavailable", 16, false, 3);
  p.Write("Service Unavailable (503)");
  p.EndPage(TPageEnd::kApart);
}

// Session: binds the page buffer to the request's session, and logs it off when the query asks for it.
void TSocketHTTP::BindRequestSession() {
  THTMLBuffer& p = *page_;
  WebSessionHooks.BindSession(p, p.SessionId);
  if (p.SessionId != 0 && ContainsText("DoLogOff", p.Query)) WebSessionHooks.LogOff(p);
}

// The screen options of the request's parameters: touch screen, second screen, no menu.
void TSocketHTTP::ReadScreenOptions() {
  THTMLBuffer& p = *page_;
  if (p.Query.empty()) {  // no parameter: none of the options
    p.TouchScreen = p.SecondScreen = p.NoMenu = false;
    return;
  }
  std::string touch;
  p.GetParam("TScreen", touch);
  p.TouchScreen = StrToBool(WithoutControls(touch));
  std::string v;
  p.SecondScreen = p.GetParam("SScreen", v) && StrToBool(v);
  p.NoMenu = p.GetParam("NoMenu", v) && StrToBool(v);
}

// Rights: a delete request is a POST (the confirmation page's "Yes"; a GET of the delete code only shows that
// page) and needs the write level on the node and its parent, and a node that is neither built in nor the
// tree's root or the site root; reading needs the read level and, for a bound session, the session layer's
// consent.
TSocketHTTP::TRight TSocketHTTP::RightOn(TNod* node) const {
  THTMLBuffer& p = *page_;
  if (p.PageCode == kPageDelete && method_ == kHttpPost && node != p.SiteRoot && UserMayDelete(node))
    return TRight::kDelete;
  if (UserLevelAtLeast(node->GetReadLevel()) && (p.SessionId == 0 || WebSessionHooks.MayAccess(p, node)))
    return TRight::kRead;
  return TRight::kRefused;
}

// Answer to an allowed delete: the node goes at the next scheduler pass and the page says so.
void TSocketHTTP::AnswerDelete(TNod* node) {
  THTMLBuffer& p = *page_;
  p.Clear(true);
  p.WriteEscaped(GetText(kTextDeletedObject));
  node->FreeLater(true);
}

// Answer to an allowed read: the node applies the query and writes its page (or the delete confirmation);
// 304 when the page has not changed since the client's copy.
void TSocketHTTP::AnswerPage(TNod* node) {
  THTMLBuffer& p = *page_;
  // The page edits the node's settings: a node that keeps its own value stricter than its settings (a
  // built-in account) still offers them; each posted field is checked against its own node's level.
  p.WritePermission = UserLevelAtLeast(node->GetChildWriteLevel());
  p.CurrentNode = node;
  p.ApplyQueryToNode();
  // "KillConf", or a GET of the delete code, asks for the delete confirmation; its Yes posts to the delete
  // code above.
  const bool confirm =
      ContainsText("KillConf", p.Query) || (p.PageCode == kPageDelete && UserMayDelete(node));
  if (p.PageCode == kPageDelete) p.PageCode = kPageDefault;
  if (confirm)
    p.WriteDeleteConfirmPage(node);
  else if (p.HasParam("Explore"))
    NodeExplorePage(node);
  else
    node->WritePage();
  p.EndPage(TPageEnd::kApart);
  if (p.LastModifiedStamp > 0 && request_->IfModifiedSince >= p.LastModifiedStamp) {
    p.Clear(false);
    status_ = 304;
  }
}

// Answer to a refused request: an API path gets 410 (or the CORS answer to OPTIONS); a page request the
// session folder's login page, or a plain 403 page when there is none.
void TSocketHTTP::AnswerRefused(TNod* node) {
  THTMLBuffer& p = *page_;
  p.WritePermission = false;
  TNod* folder = WebSessionHooks.SessionFolder();
  if (node == folder && p.PageCode == kPageLogin) {
    // The login form itself is open to everyone.
  } else if (IsApiPath(p.UrlPath)) {
    if (method_ == kHttpOptions)
      p.CorsAnswer = true;
    else
      status_ = 410;
    p.Clear(false);
  } else {
    p.PageCode = kPageDefault;
    p.SetParam("LINK", p.UrlPath);
  }
  if (status_ == 410 || method_ == kHttpOptions) return;
  if (folder != nullptr) {
    p.CurrentNode = folder;
    folder->WritePage();
    p.EndPage(TPageEnd::kApart);
  } else {
    // No login page in this program: the request is refused plainly.
    p.Clear(true);
    status_ = 403;
    p.BeginPage("Forbidden", 16, false, 3);
    p.Write("Forbidden (403)");
    p.EndPage(TPageEnd::kApart);
  }
}

// The final status: the page's own override, else the not-found page (status 404) for a path that named
// no node.
void TSocketHTTP::FinishAnswer() {
  THTMLBuffer& p = *page_;
  if (p.StatusOverride != 0) {
    status_ = p.StatusOverride;
    p.StatusOverride = 0;
  } else if (status_ == 404) {
    // The page says it and the status too, so that monitoring tools see the failure.
    WriteNotFound();
  }
}

namespace {

// The lines of an answer head that change at most once a second or with the stamp they show ("Date:",
// "Expires:"): written again only when their second changes, not for every answer.
class TAnswerDateLine {
 public:
  explicit TAnswerDateLine(std::string_view name) : name_(name) {}
  std::string_view Of(int32_t secs) {
    if (!made_ || secs != secs_) {
      line_.assign(name_);
      line_ += FormatSecs(secs, 10);
      line_ += "\r\n";
      secs_ = secs;
      made_ = true;
    }
    return line_;
  }

 private:
  std::string_view name_;
  std::string line_;
  int32_t secs_ = 0;
  bool made_ = false;
};

// The texts of the last plain answer head before and after its length's digits, and what they show.
class TKeptAnswerHead {
 public:
  struct TKey {
    int Status = 0;
    bool KeepAlive = false, KeepAliveAsked = false;
    int ContentKind = 0, CharsetKind = 0;
    int32_t Now = 0, Expires = 0;
    friend bool operator==(const TKey&, const TKey&) = default;
  };
  bool Holds(const TKey& key) const { return made_ && key == key_; }
  void Keep(const TKey& key) {
    key_ = key;
    made_ = true;
  }
  std::string Front, Back;

 private:
  TKey key_;
  bool made_ = false;
};

// The content type lines by content and character set kind, made once each.
std::string_view ContentTypeLine(int content_kind, int charset_kind) {
  constexpr int kKinds = 16, kCharsets = 16;
  static std::string lines[kKinds][kCharsets];
  static bool made[kKinds][kCharsets] = {};
  if (content_kind < 0 || content_kind >= kKinds || charset_kind < 0 || charset_kind >= kCharsets) {
    static std::string other;
    other = ContentTypeHeader(content_kind, charset_kind);
    if (!other.empty()) other += "\r\n";
    return other;
  }
  std::string& line = lines[content_kind][charset_kind];
  if (!made[content_kind][charset_kind]) {
    line = ContentTypeHeader(content_kind, charset_kind);
    if (!line.empty()) line += "\r\n";
    made[content_kind][charset_kind] = true;
  }
  return line;
}

}  // namespace

// Whether the answer head has none of the lines that only some answers carry (an encoding, a download
// name, a modification date, cross-origin lines): such heads are the same for every answer of the same
// status, connection line, content type and second, but for the length.
bool TSocketHTTP::PlainAnswerHead() const {
  const THTMLBuffer& p = *page_;
  return !request_->HasContentEncoding && !(p.ContentEncodingKind >= 1 && p.ContentEncodingKind <= 3) &&
         p.DownloadName.empty() && p.LastModifiedStamp == 0 &&
         !(p.CorsAnswer || status_ == 410 || method_ == kHttpOptions);
}

// The answer head up to the length's digits: status, server, connection and encoding lines.
void TSocketHTTP::WriteHeadFront(TBuffer& h) const {
  static const std::string server_line = "Server:" + HttpServerIdentification() + "\r\n";
  if (status_ == 200) {
    h.AppendStr("HTTP/1.1 200 Ok\r\n");
  } else {
    h.AppendStr("HTTP/1.1 ");
    AppendLine(h, HttpStatusText(status_));
  }
  h.AppendStr(server_line);
  // The client learns whether the connection stays: "close" on every answer after which the server
  // closes, the keep-alive it asked for echoed otherwise (HTTP/1.1 keeps it without a word).
  if (!keep_alive_)
    h.AppendStr("Connection: close\r\n");
  else if (request_->KeepAliveAsked)
    h.AppendStr("Connection: Keep-Alive\r\n");
  if (request_->HasContentEncoding)
    AppendLine(h, "Content-Encoding:" + HeaderSafe(request_->ContentEncoding));
  h.AppendStr("Content-Length: ");
}

// The answer head after the length's digits, through its blank line.
void TSocketHTTP::WriteHeadBack(TBuffer& h) const {
  static TAnswerDateLine date_line("Date: "), expires_line("Expires: ");
  const THTMLBuffer& p = *page_;
  h.AppendStr("\r\n");
  h.AppendStr(ContentTypeLine(p.ContentKind, p.CharsetKind));
  static const char* const encodings[] = {"", "content-encoding: gzip", "content-encoding: deflate",
                                          "content-encoding: gzip2"};
  if (p.ContentEncodingKind >= 1 && p.ContentEncodingKind <= 3)
    AppendLine(h, encodings[p.ContentEncodingKind]);
  if (!p.DownloadName.empty())
    AppendLine(h, "Content-Disposition:attachment; filename=\"" + HeaderSafe(p.DownloadName) + "\"");
  // Page URLs carry the session: they must never leave this site in a Referer.
  h.AppendStr("Referrer-Policy: same-origin\r\n");
  h.AppendStr(date_line.Of(NowUtc()));
  h.AppendStr(expires_line.Of(p.ExpiresStamp));
  if (p.LastModifiedStamp != 0) AppendLine(h, "Last-Modified: " + FormatSecs(p.LastModifiedStamp, 10));
  if (p.CorsAnswer || status_ == 410 || method_ == kHttpOptions) {
    std::string answer;
    bool allowed = GetConnexion() != nullptr && AllowedCorsOrigin(AllowedOrigins(), request_->Origin, answer);
    AppendLine(h, "Access-Control-Allow-Headers:Content-Type, authorization, access-control-allow-origin");
    AppendLine(h, "Access-Control-Allow-Methods:GET, POST, PUT, DELETE, PATCH, OPTIONS");
    if (allowed) {
      AppendLine(h, "Access-Control-Allow-Origin:" + HeaderSafe(answer));
      // Credentials go only with an origin that was named, never with the wildcard.
      if (answer != "*") AppendLine(h, "Access-Control-Allow-Credentials: true");
    }
  }
  h.AppendStr("\r\n");
}

void TSocketHTTP::WriteAnswerHead() {
  THTMLBuffer& p = *page_;
  TBuffer& h = *header_;
  const uint32_t length = method_ == kHttpHead ? 0 : p.Head.Size() + p.Size();
  if (PlainAnswerHead()) {
    // A plain head is written from the texts before and after the length's digits of the last plain head,
    // made again when what they show changed.
    static TKeptAnswerHead kept;
    const TKeptAnswerHead::TKey key{status_,       keep_alive_,   request_->KeepAliveAsked,
                                    p.ContentKind, p.CharsetKind, NowUtc(),
                                    p.ExpiresStamp};
    if (!kept.Holds(key)) {
      TBuffer part(0, 0);
      WriteHeadFront(part);
      kept.Front.assign(part.View());
      part.Reset();
      WriteHeadBack(part);
      kept.Back.assign(part.View());
      kept.Keep(key);
    }
    h.AppendStr(kept.Front);
    h.AppendDecimal(length);
    h.AppendStr(kept.Back);
  } else {
    WriteHeadFront(h);
    h.AppendDecimal(length);
    WriteHeadBack(h);
  }
  if (length == 0) {
    p.Head.Reset();
    p.TBuffer::Reset();
  }
}
