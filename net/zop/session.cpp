/*
 * Speaks both sides of a request and answer protocol over one connection: it answers the peer's
 * requests on the node tree and sends its own pings, reads and writes. Bytes enter through
 * Receive, the reassembler turns them into messages, and HandleMessage passes each to the handler
 * of its kind, which reads on from work_. Answers and requests are composed in out_ and go through
 * StartMessage to the segmenter. The tick drives logins, timeouts and remaining segments. access_
 * holds what the peer may do here, while peer_state_ holds how far the peer has accepted this
 * side.
 */
#include "net/zop/session.h"

#include <algorithm>

#include "kernel/binding.h"
#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/timers.h"
#include "kernel/version.h"
#include "net/core/circuit.h"
#include "net/core/ip_network.h"
#include "net/core/network.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"
#include "nodes/class_factory.h"
#include "nodes/node.h"
#include "nodes/paths.h"
#include "nodes/persistence.h"
#include "nodes/users.h"
#include "nodes/values.h"
#include "tree/console/monitor.h"

constinit TZopPeerHooks ZopPeerHooks;
// Shared by the sessions: each stop leaves the number after its own last reference, so the next
// session does not start on the same one. 0 means that none has been chosen yet.
uint8_t ZopNextStartReference = 0;

namespace {

TProtocolRegistration ZopRegistration{MessagerieClassOf<TMessagerieZOP>()};

// Failed logins per address: from the fourth the address waits longer and longer.
TLoginBackoff& ZopLoginBackoff() {
  // One table for all sessions, so an address that reconnects does not start again with a clean
  // count.
  static TLoginBackoff backoff;
  return backoff;
}

// Tree operations of Edite.
enum : uint8_t {
  // Operations 6 and 7 have no constant, but EditNode accepts them through the range from
  // kEditMoveFirst to kEditMoveLast.
  kEditChildCreate = 1,
  kEditKill = 2,
  kEditRename = 3,
  kEditDuplique = 4,
  kEditMoveFirst = 5,
  kEditMoveLast = 8,
  kEditPublicSet = 17,
  kEditPublicClear = 18,
};
// Indexed by the operation byte received; OnEdite refuses values above 18, which keeps the index
// inside the table.
constexpr const char* kEditNames[19] = {"?",
                                        "ChildCreate",
                                        "Kill",
                                        "Rename",
                                        "Duplique",
                                        "MoveFirst",
                                        "MovePrev",
                                        "MoveNext",
                                        "MoveLast",
                                        "Changed",
                                        "GetClass",
                                        "GetClassFamille",
                                        "GetClassStructure",
                                        "GetValue",
                                        "GetValueFamille",
                                        "GetValueStructure",
                                        "PutValue",
                                        "PublicSet",
                                        "PublicClear"};

std::string TwoDigits(uint8_t n) {
  return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10);
}

uint8_t ClampStatus(uint8_t status) {
  // The status comes from the peer and can be any byte; 9 is the highest code that has a name, so
  // 200 is passed on as 9.
  return std::min<uint8_t>(status, 9);
}

}  // namespace

void TMessagerieZOP::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("ZOP", kProtocolZop, &SocketClassOf<TSocketZOP>, out);
}

TSocketZOP::TSocketZOP(const TConnectionRecord& record) : TSocketMono(record) {}

TSocketZOP::~TSocketZOP() {
  // Ends the subscription, or the node would go on calling a session that no longer exists.
  Bind(nullptr);
}

// ======== life cycle

void TSocketZOP::Event(uint8_t kind) {
  TSocketMono::Event(kind);
  switch (kind) {
    case kTeleEventStart: {
      // The remainder is taken before the mask: a stamp ending in 537 gives 537 & 15 = 9.
      if (ZopNextStartReference == 0)
        ZopNextStartReference = static_cast<uint8_t>(GetMsStamp() % 1000 & 0x0F);
      reference_ = ZopNextStartReference;
      state_ = kZopStateInit;
      credentials_.clear();
      peer_identity_.clear();
      options_.clear();
      access_ = 0;
      peer_state_ = 0;
      retries_ = 0;
      MsTimerStop(step_timer_);
      MsTimerStop(answer_timer_);
      // The hook's identity wins, then the site's own, then "*", so a ping or pong always has an
      // identity to carry.
      own_identity_ = ZopPeerHooks.ForcedIdentity(*this).substr(0, 63);
      if (own_identity_.empty()) own_identity_ = SiteSettings().Identity.substr(0, 63);
      if (own_identity_.empty()) own_identity_ = "*";
      client_work_ = TZopClientWork();
      segmenter_.Clear();
      reassembler_.Clear();
      break;
    }
    case kTeleEventStop:
      Bind(nullptr);
      // Stays within 1 to 15: a session that ends on reference 7 leaves 8, one that ends on 15
      // leaves 1.
      ZopNextStartReference = reference_ + 1 > 15 ? 1 : static_cast<uint8_t>(reference_ + 1);
      // Overwritten first because clear only sets the length and can leave the characters in
      // memory.
      login_password_.assign(login_password_.size(), '\0');
      login_password_.clear();
      credentials_.assign(credentials_.size(), '\0');
      credentials_.clear();
      break;
    case kTeleEventTick: {
      // Any of the steps below can close the session. Close reports it through this local flag,
      // and from then on no further step runs and no member is touched here. The sending step
      // comes before the frames because ProcessFrames does nothing while a message is still being
      // cut.
      bool closed = false;
      closed_flag_ = &closed;
      if (login_pending_) LoginStep();
      if (!closed) Step();
      if (!closed) SendNextSegment();
      if (!closed) ProcessFrames();
      if (!closed) closed_flag_ = nullptr;
      break;
    }
    default:
      break;
  }
}

void TSocketZOP::Close(uint8_t reason) {
  // The flag is raised and the pointer dropped before the base class closes, so the callers on the
  // stack learn of it without reading a member afterwards.
  if (closed_flag_ != nullptr) *closed_flag_ = true;
  closed_flag_ = nullptr;
  TSocketMono::Close(reason);
}

uint8_t TSocketZOP::Receive(TBuffer& buffer) {
  if (buffer.Size() == 0) return kResultOk;
  // The bytes are stored even when no frame can be handled now; ProcessFrames picks them up at a
  // later tick once the current message is cut or the login is settled.
  reassembler_.Feed(buffer.Data(), buffer.Size());
  buffer.Reset();
  bool closed = false;
  closed_flag_ = &closed;
  ProcessFrames();
  if (!closed) closed_flag_ = nullptr;
  return kResultOk;
}

void TSocketZOP::Step() {
  switch (state_) {
    case kZopStateInit:
      // Access level and peer state were cleared at the start: a peer may have pinged before this first
      // tick.
      state_ = kZopStateIdle;
      MsTimerArm(step_timer_, kFirstPingMs);
      break;
    case kZopStateIdle:
      // A new request would replace a message still being cut, and a pending login still owes the
      // peer its pong.
      if (segmenter_.Busy() || login_pending_ || !MsTimerExpired(step_timer_)) break;
      // Work starts only when a pong has given the peer's identity and accepted this side; until
      // then the session keeps pinging.
      if (!peer_identity_.empty() && peer_state_ != 0) {
        ZopPeerHooks.DoWork(*this);
      } else {
        SendPing(false);
      }
      if (!segmenter_.Busy()) {
        out_.Shrink(true);
        work_.Shrink(true);
      }
      break;
    case kZopStateWaiting:
      // The timeout measures silence, not the whole exchange: it starts again while the own
      // message is still going out and whenever the answer being put together has changed size. A
      // long answer that keeps arriving therefore does not time out.
      if (segmenter_.Busy() || reassembler_.Reassembled() != last_answer_size_) {
        last_answer_size_ = reassembler_.Reassembled();
        MsTimerArm(answer_timer_, kAnswerTimeoutMs);
      } else if (MsTimerExpired(answer_timer_)) {
        if (TraceWanted())
          Trace(kTraceError,
                "## Error Time-Out of " + TwoDigits(reference_) + " " + zop::KindName(pending_kind_));
        ++retries_;
        // A limit of 0 means that timeouts alone never close the session. AnswerReceived sets the
        // count back, so only timeouts in a row add up.
        if (kRetryLimit != 0 && retries_ >= kRetryLimit) {
          Close(kResultTimeOut);
          return;
        }
        state_ = kZopStateIdle;
        Exchange().Result = kResultTimeOut;
        pending_kind_ = 0;
        // The escape is sent only while no message has ever come from the peer. It goes straight
        // to the circuit without framing, and the next request waits for the pause armed here.
        if (!message_received_) {
          MsTimerArm(step_timer_, kEscapePauseMs);
          send_.Reset();
          send_.AppendStr(zop::kEscape);
          if (GetMessagerie() != nullptr) GetMessagerie()->Send(send_);
          send_.Reset();
          Trace(kTraceEvent, "Escape+\"W20\"");
        }
      }
      break;
    default:
      break;
  }
}

// ======== the link

void TSocketZOP::SendNextSegment() {
  // A new segment is cut only when send_ is empty, so bytes the circuit has not yet taken go
  // first. kResultWait leaves them for the next tick; any other result except kResultOk closes the
  // session with that reason.
  if (send_.Size() == 0) {
    if (!segmenter_.Busy()) return;
    bool header = false;
    // Without a circuit a frame of 1024 is assumed, which lets a segment hold 509 bytes.
    const int max_frame = GetCv() != nullptr ? GetCv()->GetMaxFrame() : 1024;
    if (!segmenter_.Next(max_frame, frame_, header)) return;
    send_.AppendStr(frame_);
  }
  if (GetMessagerie() == nullptr) return;
  const uint8_t r = GetMessagerie()->Send(send_);
  if (r != kResultOk && r != kResultWait) Close(r);
}

void TSocketZOP::ProcessFrames() {
  // Bounded so that a peer sending without pause cannot hold the caller; refused frames and single
  // segments count towards the limit too.
  for (int i = 0; i < kFramesPerTurn; ++i) {
    // A received frame waits while an own message is being cut (half duplex at the message level), and
    // requests wait while a login is checked.
    if (segmenter_.Busy() || login_pending_) return;
    const zop::TStep step = reassembler_.Step();
    if (step == zop::TStep::kIdle) return;
    if (step != zop::TStep::kMessage) continue;
    // HandleMessage may close the session, and its caller may be watching for the same thing. The
    // inner flag takes over for the call; afterwards the outer one is either raised or put back.
    bool closed = false;
    bool* outer = closed_flag_;
    closed_flag_ = &closed;
    HandleMessage(reassembler_.Message());
    if (closed) {
      if (outer != nullptr) *outer = true;
      return;
    }
    closed_flag_ = outer;
  }
}

void TSocketZOP::StartMessage() {
  if (out_.Size() > zop::kMessageMax) {
    // Never sent: a peer could not take it back.
    out_.Reset();
    return;
  }
  // The segmenter gets its own copy, so out_ can be composed again while segments are still
  // leaving. The first segment goes at once, the others one per tick.
  segmenter_.Message().assign(out_.View());
  segmenter_.Start();
  SendNextSegment();
}

// ======== composing

void TSocketZOP::BeginMessage(uint8_t reference, uint8_t kind) {
  out_.Reset();
  // Kind 8 with reference 5 makes the header byte 0x85; HandleMessage splits it the same way.
  out_.AppendByte(static_cast<uint8_t>(kind << 4 | (reference & 0x0F)));
}

void TSocketZOP::BeginRequest(uint8_t kind) {
  // Runs through 0 to 15 and round again. An answer must carry this number, which is how a late
  // answer to an earlier request is told apart.
  reference_ = reference_ >= 15 ? 0 : static_cast<uint8_t>(reference_ + 1);
  BeginMessage(reference_, kind);
}

void TSocketZOP::SendRequest(uint8_t kind) {
  StartMessage();
  MsTimerArm(answer_timer_, kAnswerTimeoutMs);
  last_answer_size_ = 0;
  // From here Step watches answer_timer_, and pending_kind_ tells the answer handlers which
  // request they are closing.
  state_ = kZopStateWaiting;
  pending_kind_ = kind;
}

void TSocketZOP::SendStatus(uint8_t reference, uint8_t code) {
  // Starting the message again discards whatever was composed before, so a handler can give up on
  // a half-built answer and send a status instead.
  BeginMessage(reference, kZopStatus);
  out_.AppendByte(code);
  if (TraceWanted()) TraceMessage(kTraceTx, reference, kZopStatus, zop::StatusName(code));
  StartMessage();
}

void TSocketZOP::SendPong(uint8_t reference, uint8_t code) {
  BeginMessage(reference, kZopPong);
  out_.AppendPStr(own_identity_);
  out_.AppendByte(code);
  if (TraceWanted())
    TraceMessage(kTraceTx, reference, kZopPong, own_identity_ + "|" + (code == 0 ? "Ok" : "Refused"));
  StartMessage();
}

void TSocketZOP::SendReadValue(std::string_view path) {
  BeginRequest(kZopReadValue);
  out_.AppendPStr(path);
  if (TraceWanted()) TraceMessage(kTraceTx, reference_, kZopReadValue, path);
  SendRequest(kZopReadValue);
}

bool TSocketZOP::SendWriteValue(std::string_view path, const TZODValue& value) {
  BeginRequest(kZopWriteValue);
  out_.AppendPStr(path);
  TZODValue record = value;
  // Both level bits mark the record as the only one of its level, since a single value travels
  // without a tree around it. A value that cannot be encoded returns false and nothing is sent.
  record.LevelBits = kLevelFirst | kLevelLast;
  record.NodeFlags = 0;
  if (!out_.PutValue(record, false)) return false;
  // A publication is traced by its path alone: its header names the publisher's credentials.
  if (TraceWanted())
    TraceMessage(kTraceTx, reference_, kZopWriteValue,
                 path == kZopImportPath ? std::string(path) : std::string(path) + " <- " + ValueAsStr(value));
  SendRequest(kZopWriteValue);
  return true;
}

bool TSocketZOP::SendPing(bool login) {
  // Cleared on each ping, because OnPong reads a non-empty credentials_ as the sign that this ping
  // was a login. A login without configured credentials returns false before a reference is used
  // up.
  credentials_.clear();
  if (login) {
    const std::string user = Record().Login();
    const std::string password = Record().PSW();
    credentials_ = password.empty() ? user : user + ":" + password;
    if (credentials_.empty()) return false;
  }
  BeginRequest(kZopPing);
  out_.AppendPStr(own_identity_);
  out_.AppendPStr(credentials_);
  out_.AppendPStr(options_);
  // The password never reaches a trace: the user alone is shown.
  if (TraceWanted()) {
    const std::string user = credentials_.substr(0, credentials_.find(':'));
    TraceMessage(kTraceTx, reference_, kZopPing, own_identity_ + "|" + user + "|" + options_);
  }
  SendRequest(kZopPing);
  return true;
}

// ======== binding

void TSocketZOP::Bind(TNod* node) {
  if (bound_ == node) return;
  if (bound_ != nullptr) bound_->Unsubscribe(TNodListener::Bind<&TSocketZOP::BoundEvent>(this));
  bound_ = nullptr;
  // bound_ is not set here: BoundEvent sets it when the node reports the listener as added, and
  // clears it when the node goes away.
  if (node != nullptr) node->Subscribe(TNodListener::Bind<&TSocketZOP::BoundEvent>(this));
}

void TSocketZOP::BoundEvent(TNod* node, int kind) {
  if (kind == kNodListenerAdded) bound_ = node;
  if (kind == kNodListenerGone && bound_ == node) bound_ = nullptr;
}

bool TSocketZOP::BindSite(std::string_view identity, bool credentials_checked) {
  if (identity.empty()) return false;
  // The old binding goes first, so an unknown or refused identity leaves the session unbound
  // instead of tied to the previous site.
  Bind(nullptr);
  TNod* site = ZopPeerHooks.FindSite(identity);
  if (site == nullptr) return false;
  // A site that keeps a password is bound only to a peer whose credentials were checked.
  if (ZopPeerHooks.SiteHasPassword(site) && !credentials_checked) return false;
  Bind(site);
  return true;
}

uint32_t TSocketZOP::PeerAddress() const {
  auto* ip = dynamic_cast<TCvIP*>(GetCv());
  // Peers on a circuit that is not IP all count as address 0 and so share one entry in the login
  // backoff.
  return ip != nullptr ? ip->GetEndpoints().PeerAddress : 0;
}

// ======== traces

void TSocketZOP::Trace(uint8_t kind, std::string_view text) {
  if (TraceWanted()) Log(kind, text);
}

void TSocketZOP::TraceMessage(uint8_t trace_kind, uint8_t reference, uint8_t kind, std::string_view text) {
  std::string line = TwoDigits(reference) + " " + zop::KindName(kind);
  line += text;
  Log(trace_kind, line);
}

void TSocketZOP::ReferenceError(uint8_t kind, uint8_t reference) {
  // Only traces: an answer with the wrong reference leaves the state alone, and the wait goes on
  // until the right answer or the timeout.
  if (!TraceWanted()) return;
  Log(kTraceError, std::string("## Error ") + zop::KindName(kind) + " (Ref.Org " + TwoDigits(reference_) +
                       " <> Ref.Rx " + TwoDigits(reference) + ")");
}

// ======== received

void TSocketZOP::HandleMessage(std::string_view message) {
  // The shortest useful message is the header byte and one byte of content.
  if (message.size() < 2) return;
  message_received_ = true;
  work_.Reset();
  // Copied so that the handlers can read field by field; each starts just after the header byte.
  work_.Append(message.data(), static_cast<uint32_t>(message.size()));
  work_.Seek(0);
  uint8_t header = 0;
  work_.ReadByte(header);
  const uint8_t r = header & 0x0F;
  switch (header >> 4) {
    case kZopReadZOD:
      OnReadZOD(r);
      break;
    case kZopWriteZOD:
      OnWriteZOD(r);
      break;
    case kZopReadValue:
      OnReadValue(r);
      break;
    case kZopWriteValue:
      OnWriteValue(r);
      break;
    case kZopPing:
      OnPing(r);
      break;
    case kZopEdite:
      OnEdite(r);
      break;
    case kZopAgent:
      OnAgent(r);
      break;
    case kZopPong:
      OnPong(r);
      break;
    case kZopRepValue:
      OnRepValue(r);
      break;
    case kZopRepZOD:
      OnRepZOD(r);
      break;
    case kZopStatus:
      OnStatus(r);
      break;
    default:
      break;  // 0, LinkStart, LinkValue, LinkStop and LinkAck are not interpreted
  }
}

void TSocketZOP::OnReadZOD(uint8_t r) {
  uint8_t options = 0;
  std::string path;
  if (!work_.ReadByte(options) || !work_.ReadPStr(path, kShortStrMax)) return SendStatus(r, kZopErrTrame);
  if (access_ < 2) return SendStatus(r, kZopNotPermiss);
  path.resize(std::min(path.size(), kPathNameMax));
  TNod* top = FindLinkedPath(path);
  if (top == nullptr) return SendStatus(r, kZopNotFound);
  BeginMessage(r, kZopRepZOD);
  out_.AppendByte(options);
  // Bit 0x80 adds the node part to each record. Bit 0x40 limits the answer to the node and its
  // direct children; without it the whole subtree is walked.
  const bool node_part = (options & 0x80) != 0;
  const bool children_only = (options & 0x40) != 0;
  TZODValue record;
  auto put = [&](TNod* n) {
    FillRecord(*n, node_part, false, record);
    // The size is tested after each record, so a large tree stops the walk early instead of being
    // composed in full and then thrown away.
    return out_.PutValue(record, node_part) && out_.Size() <= zop::kMessageMax;
  };
  bool fits = put(top);
  if (children_only) {
    for (TNod* c = top->FirstChild(); fits && c != nullptr; c = c->NextSibling()) fits = put(c);
  } else {
    for (TNod* n = NodNextInTree(top, top, false); fits && n != nullptr; n = NodNextInTree(n, top, false))
      fits = put(n);
  }
  if (!fits) return SendStatus(r, kZopTooBig);
  if (TraceWanted()) TraceMessage(kTraceTx, r, kZopRepZOD, path);
  StartMessage();
}

void TSocketZOP::OnWriteZOD(uint8_t r) {
  uint8_t options = 0;
  std::string path;
  if (!work_.ReadByte(options) || !work_.ReadPStr(path, kShortStrMax)) return SendStatus(r, kZopErrTrame);
  if (access_ < 2) return SendStatus(r, kZopNotPermiss);
  TNod* node = FindLinkedPath(path.substr(0, kPathNameMax));
  if (node == nullptr) return SendStatus(r, kZopNotFound);
  TZOD stream;
  // All that follows the path is the tree to import, copied into a stream of its own that is read
  // from the start.
  stream.Append(work_.Data() + work_.Position(), work_.Size() - work_.Position());
  stream.Seek(0);
  TNod* child = ImportChildFromStream(node, &stream, "", 0, (options & 0x20) != 0);
  if (TraceWanted()) TraceMessage(kTraceRx, r, kZopWriteZOD, path);
  SendStatus(r, child != nullptr ? kZopOk : kZopNotPermiss);
}

void TSocketZOP::OnReadValue(uint8_t r) {
  std::string path;
  if (!work_.ReadPStr(path, kShortStrMax)) return SendStatus(r, kZopErrTrame);
  path.resize(std::min(path.size(), kPathNameMax));
  uint8_t status = kZopOk;
  TNod* node = nullptr;
  TZODValue value;
  // The right is tested before the path is looked up, so a peer without it gets the same status
  // whether the node exists or not.
  if (access_ < 2)
    status = kZopNotPermiss;
  else if ((node = FindLinkedPath(path)) == nullptr || !node->GetValueIfStored(value))
    status = kZopNotFound;
  if (status == kZopOk) {
    value.LevelBits = kLevelFirst | kLevelLast;
    value.NodeFlags = 0;
    BeginMessage(r, kZopRepValue);
    if (!out_.PutValue(value, false)) {
      status = kZopErrTrame;
    } else {
      if (TraceWanted()) {
        const std::string_view bytes = out_.View().substr(1);
        TraceMessage(kTraceTx, r, kZopRepValue, "ZOD=" + std::string(bytes.substr(0, bytes.find('\0'))));
      }
      return StartMessage();
    }
  }
  if (TraceWanted())
    TraceMessage(kTraceError, r, kZopReadValue, path + " = " + (node != nullptr ? GetAsText(*node) : ""));
  SendStatus(r, status);
}

void TSocketZOP::OnWriteValue(uint8_t r) {
  std::string path;
  if (!work_.ReadPStr(path, kShortStrMax)) return SendStatus(r, kZopErrTrame);
  TZODValue value;
  uint8_t status = kZopOk;
  // The import path is the one write open to access level 1; a write to any other path needs the
  // full level 2. In both branches the value is decoded only after the access test has passed.
  if (path == kZopImportPath) {
    // A publication: the peer must have introduced itself with a Ping first.
    if (access_ < 1)
      status = kZopNotPermiss;
    else if (!work_.GetValue(value))
      status = kZopErrTrame;
    else if (value.Kind != kKindBlob)
      status = kZopErrTrame;
    else
      status = ZopPeerHooks.HandlePublication(dynamic_cast<TNod*>(GetConnexion()), *this, value);
    ResetScratchBuffer();
  } else if (access_ < 2) {
    status = kZopNotPermiss;
  } else {
    TNod* node = FindLinkedPath(path.substr(0, kPathNameMax));
    if (node == nullptr)
      status = kZopNotFound;
    else if (!work_.GetValue(value))
      status = kZopErrTrame;
    else
      status = SetValueIfPersistent(*node, value) ? kZopOk : kZopNotPermiss;
    ResetScratchBuffer();
  }
  if (TraceWanted())
    TraceMessage(kTraceRx, r, kZopWriteValue,
                 path == kZopImportPath ? path : path + " <- " + (status == kZopOk ? ValueAsStr(value) : ""));
  SendStatus(r, status);
}

void TSocketZOP::OnPing(uint8_t r) {
  if (GetNet() != nullptr) {
    if (auto* net = dynamic_cast<TNodNet*>(GetNet()->HostNode())) net->SetStatus(2);
  }
  std::string identity;
  if (!work_.ReadPStr(identity, kShortStrMax)) return SendStatus(r, kZopErrTrame);
  // Raises only a level of 0, so a repeated ping does not take away a level gained by a login.
  if (access_ == 0) access_ = 1;
  const uint32_t rest = work_.Size() - work_.Position();
  // Exactly two bytes after the identity mark the short form of the ping, which has no credentials
  // to check, so it is answered at once.
  if (rest == 2) {
    BindSite(identity, false);
    if (TraceWanted()) TraceMessage(kTraceRx, r, kZopPing, identity + "(ZOP vI)");
    return SendPong(r, kZopOk);
  }
  std::string credentials;
  work_.ReadPStr(credentials, kShortStrMax);
  std::string letters;
  // The option block belongs to the publication the connection carries.
  if (work_.ReadPStr(letters, kShortStrMax)) ZopPeerHooks.PublicationOptions(*this, letters);
  if (TraceWanted()) {
    const std::string user = credentials.substr(0, credentials.find(':'));
    TraceMessage(kTraceRx, r, kZopPing, identity + "|" + user + "|" + letters);
  }
  // Without credentials the pong can go now; with them it waits until LoginStep has a verdict.
  if (credentials.empty()) {
    BindSite(identity, false);
    return SendPong(r, kZopOk);
  }
  StartLogin(r, credentials);
  // StartLogin took its own copies, so this one can be overwritten at once.
  credentials.assign(credentials.size(), '\0');
}

void TSocketZOP::StartLogin(uint8_t r, std::string_view credentials) {
  Bind(nullptr);
  // Split at the first colon only: "user:a:b" gives the password "a:b", and without a colon the
  // password is empty.
  const size_t colon = credentials.find(':');
  login_user_ = std::string(credentials.substr(0, colon));
  login_password_ =
      colon == std::string_view::npos ? std::string() : std::string(credentials.substr(colon + 1));
  login_reference_ = r;
  // An address still serving its wait is refused without a password check, and LoginFailed records
  // this attempt as one more failure.
  if (ZopLoginBackoff().WaitMs(PeerAddress(), ReadMonotonicMsNow()) > 0) return LoginFailed(kZopNotPermiss);
  // Set before the first check because the verdict may take several ticks; meanwhile ProcessFrames
  // holds back further messages and the tick calls LoginStep again.
  login_pending_ = true;
  LoginStep();
}

void TSocketZOP::LoginStep() {
  const TLoginAnswer answer = UserServices.CheckLogin(login_user_, login_password_, PeerAddress());
  // The password has to stay until there is a verdict, because each call passes it again; it is
  // overwritten right after.
  if (answer.Verdict == TLoginVerdict::kPending) return;
  login_pending_ = false;
  login_password_.assign(login_password_.size(), '\0');
  login_password_.clear();
  if (answer.Verdict == TLoginVerdict::kBusy) {
    // Nothing was checked: no failure of the address; the peer pings again later.
    access_ = 1;
    return SendPong(login_reference_, kZopBusy);
  }
  TUserAccount* account = answer.Verdict == TLoginVerdict::kAccepted ? AsUserAccount(answer.User) : nullptr;
  // Full access for an Installer or an Administrator only.
  if (account == nullptr || !account->Enabled() || account->Level() <= 2) return LoginFailed(kZopNotPermiss);
  ZopLoginBackoff().Succeeded(PeerAddress());
  login_failures_ = 0;
  access_ = 2;
  Bind(answer.User);
  SendPong(login_reference_, kZopOk);
}

void TSocketZOP::LoginFailed(uint8_t code) {
  login_pending_ = false;
  // A failed login also lowers a session that had full access before.
  access_ = 1;
  ZopLoginBackoff().Failed(PeerAddress(), ReadMonotonicMsNow());
  // The pong is sent before the limit is tested, so the peer hears of the refusal even when the
  // session closes next. The count belongs to this session and returns to 0 only after an accepted
  // login.
  SendPong(login_reference_, code);
  if (++login_failures_ >= kLoginFailuresMax) {
    Trace(kTraceError, "## Error login refused " + IntToStr(login_failures_) + " times");
    Close(kResultRefused);
  }
}

uint8_t TSocketZOP::EditNode(uint8_t operation, uint32_t class_id, TNod* node, std::string_view argument) {
  // The root of the tree is never killed, renamed, copied or moved from outside.
  const bool is_root = node->Parent() == nullptr;
  switch (operation) {
    case kEditChildCreate: {
      // The name is cleaned first; one with nothing left is refused rather than creating a child
      // without a name.
      const std::string name = MakeNodeName(argument);
      if (name.empty()) return kZopNotPermiss;
      return node->FindOrCreateChild(&NodClassById(class_id), name, true) != nullptr ? kZopOk
                                                                                     : kZopNotPermiss;
    }
    case kEditKill:
      if (is_root || !node->IsAvailable()) return kZopNotPermiss;
      // Freed by the scheduler at its next pass, never under a running request.
      node->FreeLater(true);
      return kZopOk;
    case kEditRename:
      return !is_root && node->Rename(argument) ? kZopOk : kZopNotPermiss;
    case kEditDuplique:
      return !is_root && Duplicate(node, MakeNodeName(argument)) != nullptr ? kZopOk : kZopNotPermiss;
    case kEditPublicSet:
    case kEditPublicClear:
      SetFlagged(*node, operation == kEditPublicSet);
      return kZopOk;
    default:
      // Turns the operations 5 to 8 into the moves 0 to 3: MoveFirst is 0 and MoveLast is 3. Other
      // numbers without a case are answered as a malformed request.
      if (operation >= kEditMoveFirst && operation <= kEditMoveLast)
        return MoveAmongSiblings(node, operation - kEditMoveFirst) ? kZopOk : kZopNotPermiss;
      return kZopErrTrame;
  }
}

void TSocketZOP::OnEdite(uint8_t r) {
  if (access_ < 2) return SendStatus(r, kZopNotPermiss);
  uint8_t operation = 0;
  uint8_t id[4] = {};
  std::string path, argument;
  if (!work_.ReadByte(operation) || !work_.Read(id, 4) || !work_.ReadPStr(path, kShortStrMax) ||
      !work_.ReadPStr(argument, kShortStrMax) || operation > 18)
    return SendStatus(r, kZopErrTrame);
  // Least significant byte first: 34 12 00 00 in hexadecimal is class 0x1234.
  const uint32_t class_id = static_cast<uint32_t>(id[0]) | static_cast<uint32_t>(id[1]) << 8 |
                            static_cast<uint32_t>(id[2]) << 16 | static_cast<uint32_t>(id[3]) << 24;
  TNod* node = FindLinkedPath(path.substr(0, kPathNameMax));
  if (node == nullptr) return SendStatus(r, kZopNotFound);
  const uint8_t status = EditNode(operation, class_id, node, argument);
  if (TraceWanted())
    TraceMessage(kTraceRx, r, kZopEdite, std::string(kEditNames[operation]) + " " + path + " " + argument);
  SendStatus(r, status);
}

void TSocketZOP::OnAgent(uint8_t r) {
  uint8_t request = 0;
  std::string path;
  // A malformed agent message gets no answer, unlike the other requests.
  if (!work_.ReadByte(request) || !work_.ReadPStr(path, kShortStrMax)) return;
  if (request == 1) {
    // No agent node is built in this system: a path names no agent.
    SendStatus(r, kZopNotFound);
  } else if (request == 2 && r != reference_) {
    ReferenceError(kZopAgent, r);
  }
}

void TSocketZOP::AnswerReceived() {
  // pending_kind_ is left alone, because some handlers still need it after the wait has ended.
  MsTimerStop(step_timer_);
  state_ = kZopStateIdle;
  retries_ = 0;
}

void TSocketZOP::OnPong(uint8_t r) {
  if (r != reference_) return;
  if (GetNet() != nullptr) {
    if (auto* net = dynamic_cast<TNodNet*>(GetNet()->HostNode())) net->SetStatus(2);
  }
  std::string identity;
  if (!work_.ReadPStr(identity, kShortStrMax)) return;
  peer_identity_ = identity.substr(0, 63);
  const uint32_t rest = work_.Size() - work_.Position();
  uint8_t status = 0;
  // Three forms are told apart by what follows the identity: nothing, a status of 1 or 10 with one
  // more byte, or a plain status. rest was measured before the status was read, so it includes
  // that byte.
  if (rest == 0) {
    peer_state_ = 1;
    Trace(kTraceRx, TwoDigits(r) + " " + zop::KindName(kZopPong) + peer_identity_ + "|vI");
  } else if (work_.ReadByte(status), (status == 1 || status == 10) && rest == 2) {
    peer_state_ = 1;
    Trace(kTraceRx, TwoDigits(r) + " " + zop::KindName(kZopPong) + peer_identity_ + "|vI|");
  } else if (status != 0) {
    Trace(kTraceRx, TwoDigits(r) + " " + zop::KindName(kZopPong) + peer_identity_ + "|Refused");
    peer_state_ = 0;
    // The first refusal is answered with a login ping. If credentials were already sent, or none
    // are configured, there is nothing more to try and the session closes. The return below skips
    // AnswerReceived, which would cancel the wait that the new ping has just started.
    if (!credentials_.empty() || !SendPing(true)) Close(kResultRefused);
    return;
  } else {
    // 2 stands for an accepted login and survives later pings without credentials; 1 means the
    // peer answered but no login was made.
    peer_state_ = !credentials_.empty() || peer_state_ == 2 ? 2 : 1;
    Trace(kTraceRx, TwoDigits(r) + " " + zop::KindName(kZopPong) + peer_identity_ + "|Ok");
    if (access_ == 0) access_ = 1;
  }
  AnswerReceived();
}

void TSocketZOP::OnRepValue(uint8_t r) {
  if (r != reference_) return ReferenceError(kZopRepValue, r);
  TZODValue value;
  const bool decoded = work_.GetValue(value);
  if (decoded && TraceWanted()) TraceMessage(kTraceRx, r, kZopRepValue, " <- " + ValueAsStr(value));
  // The wait ends before the hook runs, so the hook finds the session idle and not still waiting.
  AnswerReceived();
  if (decoded && pending_kind_ == kZopReadValue) ZopPeerHooks.ExchangeDone(*this, kZopOk, &value);
  pending_kind_ = 0;
  ResetScratchBuffer();
}

void TSocketZOP::OnRepZOD(uint8_t r) {
  if (r != reference_) return ReferenceError(kZopRepZOD, r);
  AnswerReceived();
  pending_kind_ = 0;
}

void TSocketZOP::OnStatus(uint8_t r) {
  uint8_t status = 0;
  if (!work_.ReadByte(status)) return;
  if (r != reference_) {
    ReferenceError(kZopStatus, r);
    Trace(kTraceError, zop::StatusName(status));
    return;
  }
  if (TraceWanted()) TraceMessage(kTraceRx, r, kZopStatus, zop::StatusName(status));
  AnswerReceived();
  // Copied and cleared first, because the login ping below sets pending_kind_ to its own kind.
  const uint8_t pending = pending_kind_;
  pending_kind_ = 0;
  // Only a peer that has not accepted a login gets this second chance. After a login, the same
  // status is a real refusal and is reported as the result of the exchange.
  if (status == kZopNotPermiss && peer_state_ == 1) {
    // The peer wants a login.
    SendPing(true);
    return;
  }
  // Only value reads and writes have a result to report; a status that answers another request
  // merely ends the wait.
  if (pending == kZopReadValue || pending == kZopWriteValue)
    ZopPeerHooks.ExchangeDone(*this, ClampStatus(status), nullptr);
}
