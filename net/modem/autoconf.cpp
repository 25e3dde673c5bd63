/*
 * Finds out what is at the other end of a modem call and starts a matching protocol on a
 * connection. Two paths share the state: ReceiveSerial scans incoming bytes, answers the peer's
 * questions and stores what it says about its kind, identity and application, while Step asks the
 * missing questions and moves the state on. An announced host goes straight to opening a
 * connection, other identified peers go through a site lookup first, and both lead to the exchange
 * state, where bytes pass to the circuit and silence closes the link. Start must run first, since
 * it clears what an earlier call left.
 */
#include "net/modem/autoconf.h"

#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "kernel/net_text.h"
#include "kernel/serial.h"
#include "kernel/timers.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/core/connection_record.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"
#include "net/core/remote_action.h"
#include "net/core/tele.h"
#include "net/modem/frames.h"
#include "nodes/values.h"

ORVO_NOD_CLASS_DEFINE(TNodProtocolAutoConf, TNodSubProtocol,
                      NodInfo(kKindBoolean, 520, 0, kTextAutoConfCaption));

constinit TAutoConfSiteHooks AutoConfSiteHooks;

namespace {

constexpr int32_t kRetryDelay = 10;
// First allowance of silence after the exchange opens; once traffic is seen, Tempo takes over.
constexpr int32_t kExchangeStartSeconds = 20;
constexpr size_t kIdentityMax = 15;
constexpr uint32_t kAnswerSpan = 16;
// Connection kinds of the requests.
constexpr uint8_t kCnxClient = 1, kCnxMultiServer = 2, kCnxMonoServer = 3;

// StartExchange keeps the scanner on for these protocols and turns it off for the rest, whose
// bytes then pass unread.
bool IsTextProtocol(uint8_t protocol) {
  return protocol == kProtocolDorix || protocol == kProtocolTerminal || protocol == kProtocolTusca ||
         protocol == kProtocolDorixPlus;
}

std::string EscText(std::string_view rest) {
  return "ESC+\"" + std::string(rest) + "\"";
}

}  // namespace

void TNodProtocolAutoConf::HandleStage(uint8_t stage) {
  if (stage == kNodStageFree) {
    if (TModemLinkHost* host = Host()) host->ReleaseAutoConfSlot(this);
  }
  TNodSubProtocol::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareProperty(kTempo, ClassTNodPropVirtualShort, kNodDeclared, kTextAutoConfTempo);
  DeclareProperty(kAutoCreateSite, ClassTNodPropVirtualSmall, kNodDeclared, kTextAutoConfMode);
  SetAsBoolean(*this, true);
  if (TModemLinkHost* host = Host()) host->ClaimAutoConfSlot(this);
}

bool TNodProtocolAutoConf::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kTempo:
      ValueFromLong(value, tempo_);
      return true;
    case kAutoCreateSite:
      ValueFromLong(value, mode_);
      return true;
    default:
      return TNodSubProtocol::GetChildValue(id, value);
  }
}

namespace {

constexpr int16_t kAutoConfTempoMin = 10;
constexpr int16_t kAutoConfTempoMax = 3600;

}  // namespace

bool TNodProtocolAutoConf::GetChildRange(int32_t id, TChildRange& range) const {
  static constexpr TChildRangeRow kRanges[] = {
      {kTempo, kAutoConfTempoMin, kAutoConfTempoMax},
  };
  // The limits are the constants SetChildValue stores with, so the announced range and the
  // accepted one stay equal.
  return FindChildRange(kRanges, id, range) || TNodSubProtocol::GetChildRange(id, range);
}

bool TNodProtocolAutoConf::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kTempo:
      return StoreChildShortClamped(*this, id, value, tempo_, kAutoConfTempoMin, kAutoConfTempoMax);
    case kAutoCreateSite:
      // 0 binds to sites that exist, 1 also creates a missing one, 2 asks the peer nothing and
      // opens the first enabled connection.
      return StoreChildSmallClamped(*this, id, value, mode_, 0, 2);
    default:
      return TNodSubProtocol::SetChildValue(id, value);
  }
}

TModemLinkHost* TNodProtocolAutoConf::Host() const {
  return dynamic_cast<TModemLinkHost*>(Parent());
}

// ======== sub-protocol

void TNodProtocolAutoConf::Start() {
  sniffing_ = true;
  in_block_ = block_end_ = false;
  kind_text_.clear();
  version_.clear();
  identity_.clear();
  peer_kind_ = 0;
  ppp_seen_ = false;
  peer_protocol_ = 0;
  stop_request_ = false;
  host_protocol_ = 0;
  state_ = kStarted;
  tries_ = 0;
  cnx_kind_ = kCnxClient;
  ResultCode = kResultWait;
  // For an incoming call this is how long the peer may speak first before StepIdentify asks its
  // first question.
  SecTimerArm(timer_, 2);
  Trace(kTraceEvent, Prefix() + "Start");
  Step();
}

void TNodProtocolAutoConf::Stop() {
  if (state_ != kStopped && state_ != kExchange) Trace(kTraceEvent, Prefix() + "Stop");
  // An error set earlier survives; a result of Ok or Wait becomes Abort.
  if (ResultCode == kResultOk || ResultCode == kResultWait) ResultCode = kResultAbort;
  state_ = kStopped;
}

void TNodProtocolAutoConf::CloseLink(uint8_t reason) {
  if (TModemLinkHost* host = Host()) host->CloseLink(reason);
}

std::string TNodProtocolAutoConf::SystemIdentity() const {
  THard* hard = Hard();
  return hard != nullptr ? hard->ConfigReadStr("SYSTEM", "IDENTITY", "") : std::string();
}

bool JoinsRunningCall(bool call_under_way, uint8_t host_protocol, uint8_t connection_protocol,
                      uint8_t connection_status, uint8_t transport, uint8_t peer_kind) {
  return call_under_way && connection_protocol == host_protocol && connection_status == 2 && transport == 0 &&
         peer_kind == 2;
}

// Null unless the dial connection's stored record carries an action number that is still known and
// under way; AnsweredIdentity then gives this system's own identity, and StepAnnounced opens a new
// request.
TRemoteAction* TNodProtocolAutoConf::DialAction() const {
  TModemLinkHost* host = Host();
  TNodConnexion* cnx = host != nullptr ? host->DialConnexion() : nullptr;
  const uint32_t id = cnx != nullptr ? cnx->StoredRecord().ActionId() : 0;
  TRemoteAction* action = id != 0 ? RemoteActionHooks.FindById(id) : nullptr;
  return action != nullptr && action->RemoteActionUnderWay() ? action : nullptr;
}

std::string TNodProtocolAutoConf::AnsweredIdentity() const {
  if (TRemoteAction* action = DialAction()) return action->RemoteActionSiteName();
  return SystemIdentity();
}

// ======== the line

void TNodProtocolAutoConf::ReceiveSerial(TSerial* serial) {
  if (serial == nullptr) return;
  TModemLinkHost* host = Host();
  TModemExchange* exchange = host != nullptr ? host->ExchangeCircuit() : nullptr;
  const uint8_t dial_mode = host != nullptr ? host->DialMode() : uint8_t{kDialDirect};
  ppp_detection_ = state_ != kExchange && dial_mode != kDialDirect && dial_mode != kDialDirect2;
  // kWait leaves the bytes on the line for the next call, kKept means the scanner has dealt with
  // them, and kPass moves one byte to the exchange circuit, or drops it when there is none. The
  // byte moves with its parity bit, since the scanner masks only its own copy.
  while (serial->RxCount() > 0 && !ppp_seen_ && !stop_request_) {
    const TScan scan = Analyse(*serial);
    if (scan == kWait) break;
    if (scan == kKept) continue;
    uint8_t b = 0;
    serial->GetByte(b);
    if (exchange != nullptr) exchange->PushByte(b);
  }
  // The PPP frame stays on the line for PPP to read.
  if (ppp_seen_) {
    ResultCode = kResultErrorUnknown;
    Halt();
    return;
  }
  if (stop_request_) CloseLink(kResultEnd);
}

void TNodProtocolAutoConf::Skip(TSerial& line, uint32_t n) {
  uint8_t b;
  for (uint32_t i = 0; i < n; ++i) line.GetByte(b);
}

// Unlike SendRequest, adds no parity and leaves the timer alone, so answering the peer does not
// delay this side's next question.
void TNodProtocolAutoConf::Answer(const std::string& bytes, const std::string& shown) {
  if (WriteProc)
    WriteProc(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint16_t>(bytes.size()));
  Trace(kTraceTx, Prefix() + shown);
}

bool TNodProtocolAutoConf::SendRequest(const std::string& text, const std::string& shown) {
  if (text.empty()) return true;
  if (!WriteProc) {
    ResultCode = kResultErrorMemory;
    Halt();
    return false;
  }
  // Even parity sets the top bit where the seven data bits hold an odd number of ones: ESC W ? is
  // 1B 57 3F and goes out as 1B D7 3F.
  const std::string bytes = AddEvenParity(text);
  WriteProc(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint16_t>(bytes.size()));
  Trace(kTraceTx, Prefix() + shown);
  SecTimerArm(timer_, kRequestSeconds);
  return true;
}

// Decides on the first byte with the parity bit masked off and consumes nothing while a sequence
// is still incomplete, so after kWait the scan starts again from the same byte.
TNodProtocolAutoConf::TScan TNodProtocolAutoConf::Analyse(TSerial& line) {
  if (!sniffing_) return kPass;
  uint8_t raw = 0;
  if (line.PeekByte(raw, 0) != kResultOk) return kWait;
  const uint8_t b = raw & 0x7F;
  // Between STX and ETX bytes pass without being interpreted, so an ESC or ENQ inside a block is
  // not taken for a question. The ETX passes too, and only the byte after it leaves the block.
  if (in_block_) {
    if (!block_end_) {
      if (b == kETX) block_end_ = true;
      return kPass;
    }
    in_block_ = block_end_ = false;  // this byte ends the block and is read normally
  }
  switch (b) {
    case kSOH:
      return PeerAnswer(line);
    case kSTX:
      in_block_ = true;
      Skip(line, 1);
      return kKept;
    case kENQ:
      Skip(line, 1);
      Trace(kTraceRx, Prefix() + "ENQ (Kind ?)");
      // The literal is split because a hex escape takes in the hex digits that follow it: \x012C
      // would be one escape, not SOH and then 2C.
      Answer(
          "\x01"
          "2C\x04",
          "SOH+\"2C\"+EOT (Kind = 2C)");
      return kKept;
    case kDC3:
      if (line.RxCount() < 2) return kWait;
      Skip(line, 2);
      return kKept;
    case kESC:
      return EscapeSequence(line);
    case '~': {
      if (!ppp_detection_) return kPass;
      static constexpr uint8_t kHeads[][5] = {
          {0xFF, 0x03, 0xC0}, {0xFF, 0x7D, 0x23, 0xC0}, {0x7D, 0xDF, 0x7D, 0x23, 0xC0}};
      static constexpr uint32_t kLengths[] = {3, 4, 5};
      bool waiting = false;
      // Each head is compared from the byte after '~', on the low seven bits. A mismatch drops
      // that head, while a match cut short by the end of the line waits: FF 03 alone waits for its
      // third byte, FF 04 fits no head and passes.
      for (size_t h = 0; h < 3; ++h) {
        bool match = true, complete = true;
        for (uint32_t i = 0; i < kLengths[h] && match; ++i) {
          uint8_t c = 0;
          if (line.PeekByte(c, i + 1) != kResultOk) {
            complete = false;
            break;
          }
          match = (c & 0x7F) == (kHeads[h][i] & 0x7F);
        }
        if (match && complete) {
          // Nothing is consumed here, so it is this flag that ends the loop in ReceiveSerial.
          ppp_seen_ = true;
          Trace(kTraceRx, Prefix() + "PPP Magic Header");
          return kKept;
        }
        if (match && !complete) waiting = true;
      }
      return waiting ? kWait : kPass;
    }
    default:
      return kPass;
  }
}

TNodProtocolAutoConf::TScan TNodProtocolAutoConf::EscapeSequence(TSerial& line) {
  uint8_t c1 = 0, c2 = 0, c3 = 0;
  if (line.PeekByte(c1, 1) != kResultOk) return kWait;
  c1 &= 0x7F;
  if (c1 == '9') {
    if (line.PeekByte(c2, 2) != kResultOk) return kWait;
    c2 &= 0x7F;
    // All three bytes go before the letter is looked at, so an unknown ESC 9 command is swallowed
    // rather than passed on.
    Skip(line, 3);
    switch (c2) {
      case 'g':
        stop_request_ = true;
        Trace(kTraceRx, Prefix() + EscText("9g") + " (Stop Modem)");
        break;
      case 'l':
      case 'm':
        Trace(kTraceRx,
              Prefix() + EscText(std::string("9") + static_cast<char>(c2)) + " (Return Modem, Dont'Care)");
        break;
      case 'z': {
        Trace(kTraceRx, Prefix() + EscText("9z") + " (Identity ?)");
        // Control characters go before the cut so that they take no room. The answer has a fixed
        // width: a name of 7 characters gets 8 blanks, and 17 bytes leave with SOH and EOT.
        const std::string id =
            PadRight(CutText(RemoveControlChars(AnsweredIdentity()), kIdentityMax), kIdentityMax);
        Answer("\x01" + id + "\x04", "SOH+\"" + id + "\"+EOT (Identity = " + id + ")");
        break;
      }
      case '{':
        Trace(kTraceRx, Prefix() + "ESC+$7B (Version ?)");
        Answer("\x01???\x04", "SOH+\"???\"+EOT (Version = ?\?\?)");
        break;
      default:
        break;
    }
    return kKept;
  }
  if (c1 == ':' || c1 == ';') {
    const uint32_t n = c1 == ':' ? 4 : 5;
    if (line.RxCount() < n) return kWait;
    Skip(line, n);
    return kKept;
  }
  if (c1 != 'W' && c1 != 'w') return kPass;
  if (line.PeekByte(c2, 2) != kResultOk) return kWait;
  c2 &= 0x7F;
  if (c2 >= '0' && c2 <= '9') {
    if (line.PeekByte(c3, 3) != kResultOk) return kWait;
    c3 &= 0x7F;
    if (c3 < '0' || c3 > '9') return kPass;
    Skip(line, 4);
    const int32_t application = (c2 - '0') * 10 + (c3 - '0');
    const uint8_t protocol = ProtocolOfApplication(application);
    const std::string digits = ApplicationDigits(application);
    Trace(kTraceRx, Prefix() + EscText(std::string(1, static_cast<char>(c1)) + digits) +
                        " (Application ID = " + digits + ")");
    // A capital W with a known protocol is an announcement and moves the state on, so the next
    // Step opens the connection without further questions; a small w is only an answer and is just
    // remembered. Once the exchange runs, neither changes the state.
    if (c1 == 'W' && protocol != kProtocolNone && state_ != kExchange) {
      state_ = kHostAnnounced;
      host_protocol_ = protocol;
    }
    peer_protocol_ = protocol;
    return kKept;
  }
  if (c2 == '?') {
    Skip(line, 3);
    Trace(kTraceRx, Prefix() + EscText("W?") + " (Application ID ?)");
    TModemLinkHost* host = Host();
    TNodConnexion* cnx = host != nullptr ? host->DialConnexion() : nullptr;
    // On an incoming call this side names no protocol of its own and answers with the digits for
    // kProtocolNone.
    const uint8_t protocol = (cnx != nullptr && !IsIncomingCall()) ? cnx->CnxProtocol() : kProtocolNone;
    const std::string digits = ApplicationDigits(ApplicationOfProtocol(protocol));
    Answer("\x1Bw" + digits, EscText("w" + digits) + " (Application ID = " + digits + ")");
    return kKept;
  }
  return kPass;
}

// The answers carry no type; the distance to EOT tells them apart: 2 characters are a kind, 3 a
// version, and other lengths an identity. Nothing is taken until an EOT, a broken answer or the
// full span is seen.
TNodProtocolAutoConf::TScan TNodProtocolAutoConf::PeerAnswer(TSerial& line) {
  uint32_t eot = 0;
  for (uint32_t i = 1; i < kAnswerSpan; ++i) {
    uint8_t c = 0;
    if (line.PeekByte(c, i) != kResultOk) return kWait;
    c &= 0x7F;
    if (c == kSOH || c == kESC) {
      Skip(line, 1);  // a broken answer: only its SOH goes
      return kKept;
    }
    if (c == kEOT) {
      eot = i;
      break;
    }
  }
  auto text = [&](uint32_t from, uint32_t count) {
    std::string out;
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t c = 0;
      line.PeekByte(c, from + i);
      out.push_back(static_cast<char>(c & 0x7F));
    }
    return out;
  };
  if (eot == 3) {
    kind_text_ = text(1, 2);
    Skip(line, 4);
    peer_kind_ = PeerKindCode(kind_text_[0], kind_text_[1]);
    Trace(kTraceRx,
          Prefix() + "SOH+\"" + kind_text_ + "\"+EOT (Peer Kind = " + PeerKindText(peer_kind_) + ")");
    // Clearing the timer lets the next Step ask the next question at once instead of waiting out
    // the request delay.
    if (peer_kind_ != 0 && state_ == kIdentifying) timer_ = 0;
    return kKept;
  }
  if (eot == 4) {
    version_ = text(1, 3);
    Skip(line, 5);
    Trace(kTraceRx, Prefix() + "SOH+\"" + version_ + "\"+EOT (Peer Version = " + version_ + ")");
    return kKept;
  }
  // EOT at offset 6 means 5 characters and 7 bytes to skip. Without one in the span, the 15
  // characters behind SOH are taken as a full-width identity.
  const uint32_t length = eot != 0 ? eot - 1 : static_cast<uint32_t>(kIdentityMax);
  identity_ = RemoveControlChars(text(1, length));
  Skip(line, 1 + length + (eot != 0 ? 1 : 0));
  Trace(kTraceRx, Prefix() + "SOH+\"" + identity_ + "\"" + (eot != 0 ? "+EOT" : "") +
                      " (Peer Identity = " + identity_ + ")");
  if (state_ == kIdentifying) timer_ = 0;
  return kKept;
}

// ======== steps

void TNodProtocolAutoConf::Step() {
  switch (state_) {
    case kStarted:
      if (mode_ == 2) {
        StepFirstConnection();
        break;
      }
      if (IsIncomingCall()) {
        state_ = kIdentifying;
        cnx_kind_ = kCnxClient;
        break;
      }
      {
        TModemLinkHost* host = Host();
        const uint8_t dial_mode = host != nullptr ? host->DialMode() : uint8_t{kDialDirect};
        if (dial_mode == kDialIp) {
          ResultCode = kResultErrorUnknown;
          Halt();
        } else if (dial_mode == kDialDirect || dial_mode == kDialDirect2) {
          TModemExchange* exchange = host != nullptr ? host->ExchangeCircuit() : nullptr;
          // A direct line is not questioned: a connection must already be attached to the circuit.
          if (exchange != nullptr && exchange->ExchangeConnexion() != nullptr) {
            ResultCode = kResultOk;
            Trace(kTraceEvent, Prefix() + "Exchange");
            StartExchange();
          } else {
            ResultCode = kResultErrorParam;
            Halt();
          }
        } else {
          ResultCode = kResultErrorParam;
          Halt();
        }
      }
      break;
    case kHostAnnounced:
      StepAnnounced();
      break;
    case kIdentifying:
      if (SecTimerExpired(timer_)) StepIdentify();
      break;
    case kBinding:
      StepBinding();
      break;
    case kExchange: {
      TModemLinkHost* host = Host();
      TModemExchange* exchange = host != nullptr ? host->ExchangeCircuit() : nullptr;
      if (exchange == nullptr || !exchange->StartData()) {
        CloseLink(kResultErrorUnknown);
      } else if (host->LineTxPending() > 0 || host->LineTraffic() != traffic_) {
        // Bytes went either way since the last look: the exchange goes on for Tempo seconds more.
        traffic_ = host->LineTraffic();
        SecTimerArm(timer_, tempo_);
      } else if (SecTimerExpired(timer_)) {
        CloseLink(kResultTimeOut);
      }
      break;
    }
    default:
      break;
  }
}

// Asks at most one question per call and returns; a later call falls through to the next thing
// still unknown. tries_ counts all questions together, so a peer that is slow with one leaves
// fewer for the rest. When they run out, an unknown kind ends the attempt, while a known kind goes
// on with what has been learnt.
void TNodProtocolAutoConf::StepIdentify() {
  const bool tries_left = tries_ < kTries;
  if (peer_kind_ == 0) {
    if (tries_left) {
      ++tries_;
      SendRequest("   \x03\x05", "ETX+ENQ (Product Kind ?)");
    } else {
      static constexpr uint8_t kPppStart[] = {0xFF, 0x03, 0xC0};
      if (WriteProc) WriteProc(kPppStart, sizeof kPppStart);
      Trace(kTraceTx, Prefix() + "Magic Frame1 PPP");
      ResultCode = kResultErrorUnknown;
      Halt();
    }
    return;
  }
  if (identity_.empty() && tries_left) {
    ++tries_;
    const bool bare = peer_kind_ == 7 || peer_kind_ == 9 || peer_kind_ == 14;
    SendRequest(std::string(bare ? "" : "   ") +
                    "\x1B"
                    "9z",
                EscText("9z") + " (Identity ?)");
    return;
  }
  // A small-w answer does not clear the timer, so the choice below is then made when the request
  // delay is over.
  if ((peer_kind_ == 2 || peer_kind_ == 9 || peer_kind_ == 14) && peer_protocol_ == kProtocolNone &&
      tries_left) {
    ++tries_;
    SendRequest("\x1BW?", EscText("W?") + " (Application ID ?)");
    return;
  }
  // The kind decides the protocol, the connection kind and the path: kind 2 skips the site lookup
  // and goes to StepAnnounced, the others go to StepBinding. Kinds that were asked for an
  // application fall back to kProtocolDorix when none was given.
  switch (peer_kind_) {
    case 2:
      host_protocol_ = peer_protocol_ != kProtocolNone ? peer_protocol_ : kProtocolDorix;
      cnx_kind_ = kCnxMultiServer;
      state_ = kHostAnnounced;
      return;
    case 3:
    case 4:
      host_protocol_ = kProtocolDorix;
      cnx_kind_ = kCnxMonoServer;
      break;
    case 5:
      host_protocol_ = kProtocolZop;
      cnx_kind_ = kCnxClient;
      break;
    case 9:
    case 14:
      host_protocol_ = peer_protocol_ != kProtocolNone ? peer_protocol_ : kProtocolDorix;
      cnx_kind_ = kCnxClient;
      break;
    default:  // 6 and 7 as every other kind, while the process does not ask for the Tusca protocol
      host_protocol_ = kProtocolDorix;
      cnx_kind_ = kCnxClient;
      break;
  }
  state_ = kBinding;
}

bool TNodProtocolAutoConf::OpenRequest(TNodConnexion& cnx, uint8_t protocol, uint8_t kind,
                                       const std::string& password) {
  TConnectionRecord record;
  InitCallRequest(kClassIdModemNetwork, protocol, identity_, "", password, "", kind, peer_kind_, record);
  cnx.SetError(kResultOk);
  cnx.OpenWithRecord(kRetryDelay, record);
  return cnx.Status() != 0;
}

void TNodProtocolAutoConf::StepAnnounced() {
  TModemLinkHost* host = Host();
  TNodConnexion* cnx = host != nullptr ? host->DialConnexion() : nullptr;
  if (cnx != nullptr && host_protocol_ != kProtocolNone) {
    cnx->SetError(kResultOk);
    // A remote-management call of this system already runs the announced protocol with a station on this
    // connection: the exchange goes on as it is, without a new request.
    const TConnectionRecord& record = cnx->StoredRecord();
    const bool running = JoinsRunningCall(DialAction() != nullptr, host_protocol_, cnx->CnxProtocol(),
                                          cnx->Status(), record.Transport(), record.PeerKind());
    if (running || OpenRequest(*cnx, host_protocol_, kCnxMultiServer, "")) {
      StartExchange();
      Trace(kTraceEvent, Prefix() + "Exchange Peer:" + ProtocolName(peer_protocol_) +
                             " Hote:" + ProtocolName(host_protocol_));
    }
  }
  // Whatever failed above leaves the state short of kExchange, and this one test closes the link
  // for all those cases.
  if (state_ != kExchange) CloseLink(kResultNoConnexion);
}

void TNodProtocolAutoConf::StepBinding() {
  TModemLinkHost* host = Host();
  TNodConnexion* cnx = host != nullptr ? host->DialConnexion() : nullptr;
  // An identity may arrive padded with blanks, which are not part of the name to look up; an empty
  // one neither finds nor creates a site.
  const std::string identity = Trim(identity_);
  TNod* site = identity.empty() ? nullptr : AutoConfSiteHooks.FindSite(host_protocol_, peer_kind_, identity);
  if (site == nullptr && mode_ == 1 && !identity.empty())
    site = AutoConfSiteHooks.CreateSite(host_protocol_, peer_kind_, identity, cnx);
  if (site != nullptr && cnx != nullptr) {
    const std::string password = AutoConfSiteHooks.BindSite(*site, *cnx);
    if (host_protocol_ != kProtocolNone && OpenRequest(*cnx, host_protocol_, cnx_kind_, password)) {
      // The peer has named no application, so it is told which one is used. It goes out with a
      // capital W, the form EscapeSequence treats as an announcement.
      if (peer_protocol_ == kProtocolNone) {
        peer_protocol_ = host_protocol_;
        const std::string digits = ApplicationDigits(ApplicationOfProtocol(host_protocol_));
        const int times = host_protocol_ == kProtocolZop ? 2 : 1;
        for (int i = 0; i < times; ++i)
          SendRequest("\x1BW" + digits, EscText("W" + digits) + " (Application ID !)");
      }
      // Comes after SendRequest, which arms the same timer; the 20 seconds set here must be the
      // ones that remain.
      StartExchange();
      Trace(kTraceEvent, Prefix() + "Exchange");
    }
  }
  if (state_ != kExchange) CloseLink(kResultNoConnexion);
}

// Serves mode 2. Takes the first enabled connection under the parent and calls with this system's
// identity, since nothing was asked of the peer.
void TNodProtocolAutoConf::StepFirstConnection() {
  TNodConnexion* first = nullptr;
  for (TNod* node = Parent() != nullptr ? Parent()->FirstChild() : nullptr; node != nullptr;
       node = node->NextSibling()) {
    auto* cnx = dynamic_cast<TNodConnexion*>(node);
    if (cnx != nullptr && GetAsBoolean(*cnx)) {
      first = cnx;
      break;
    }
  }
  if (first != nullptr) {
    // The status is zeroed so that a value other than 0 after OpenWithRecord shows that this
    // opening took effect.
    first->SetStatus(0);
    first->SetError(kResultOk);
    first->SetAutoStart(false);
    TConnectionRecord record;
    InitCallRequest(kClassIdModemNetwork, first->CnxProtocol(), SystemIdentity(), "", "", "", kCnxClient, 0,
                    record);
    first->OpenWithRecord(kRetryDelay, record);
    if (first->Status() != 0) {
      StartExchange();
      Trace(kTraceEvent, Prefix() + " Cnx:" + first->GetLabel());
    }
  }
  if (state_ != kExchange) CloseLink(kResultNoConnexion);
}

void TNodProtocolAutoConf::StartExchange() {
  TModemLinkHost* host = Host();
  TModemExchange* exchange = host != nullptr ? host->ExchangeCircuit() : nullptr;
  if (exchange == nullptr) {
    CloseLink(kResultErrorUnknown);
    return;
  }
  // The circuit's protocol decides whether the peer's questions are still picked out during the
  // exchange; otherwise its bytes pass untouched.
  sniffing_ = IsTextProtocol(exchange->ExchangeProtocol());
  state_ = kExchange;
  // Starting point for Step: only traffic after this moment extends the timer.
  traffic_ = host->LineTraffic();
  SecTimerArm(timer_, kExchangeStartSeconds);
}

// ======== status

std::string TNodProtocolAutoConf::GetStatusText() const {
  if (state_ == kStopped) return Prefix() + "Idle";
  std::string text = Prefix() + (IsIncomingCall() ? "CallIn" : "CallOut");
  switch (state_) {
    case kStarted:
      return text + " Wait...";
    case kHostAnnounced:
    case kIdentifying:
    case kBinding:
      return text + " (Kind=" + PeerKindText(peer_kind_) + "|Id=\"" + identity_ +
             "\"|Peer=" + ProtocolName(peer_protocol_) + "|Hote=" + ProtocolName(host_protocol_) + ")";
    case kExchange: {
      TModemLinkHost* host = Host();
      TModemExchange* exchange = host != nullptr ? host->ExchangeCircuit() : nullptr;
      // The question marks tell an exchange without a circuit from one whose circuit has no
      // connection, tested next.
      if (exchange == nullptr) return text + " CV ???";
      TNodConnexion* cnx = exchange->ExchangeConnexion();
      if (cnx == nullptr) return text + " Cnx ???";
      return text + " Cnx (Site=" + cnx->StoredRecord().Identity() + "|Cnx=" + cnx->GetPath() +
             "|Protocol=" + ProtocolName(cnx->CnxProtocol()) +
             "|Mode=" + ConnectionKindText(cnx->StoredRecord().Kind()) + ")";
    }
    default:
      return text + "...";
  }
}
