/*
 * Runs a PPP link over a byte stream on behalf of the node that owns it. Received bytes pass
 * through the decoder to Dispatch, which hands a packet to its protocol's handler or rejects an
 * unknown protocol; outgoing packets are built in the shared tx_ buffer and leave through
 * SendFrame. Step drives the phases LCP, authentication, IPCP and IP, while the receive handlers
 * clear the pending flags that let it move on. One retransmit timer, one retry count and one
 * packet identifier are shared by these phases. Set the credentials before Start, which loads the
 * settings and resets the negotiation.
 */
#include "net/ppp/ppp.h"

#include <algorithm>
#include <cstring>

#include "kernel/checksums.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/net_text.h"
#include "kernel/serial.h"
#include "kernel/texts.h"
#include "kernel/timers.h"
#include "kernel/version.h"
#include "net/core/ip_network.h"
#include "net/core/tele.h"
#include "net/tcpip/stack.h"
#include "nodes/users.h"
#include "nodes/values.h"

ORVO_NOD_CLASS_DEFINE(TNodProtocolPPP, TNodSubProtocol,
                      NodInfo(kKindBoolean, 516, kNodDefaultIcon, kTextPppClass));

namespace {

// Counters are compared with this cap before the addition, so the last addition may pass it by one
// frame; the distance to the int32_t limit of 2147483647 absorbs that.
constexpr int32_t kPppCounterCap = 2000000000;
// Also the time allowed for an echo reply once the link carries IP.
constexpr int32_t kRetransmitSecs = 8;
constexpr uint32_t kDefaultOwn = 0xC0A8020A;   // 192.168.2.10
constexpr uint32_t kDefaultPeer = 0xC0A8020B;  // 192.168.2.11
constexpr size_t kPppHeader = 4;               // address, control, protocol
// The control header takes 4 bytes (code, identifier, 16-bit length), so options and other control
// data start at tx_[8].
constexpr size_t kControlStart = kPppHeader + 4;
constexpr uint8_t kLcpMru = 1, kLcpAccm = 2, kLcpAuth = 3, kLcpMagic = 5, kLcpPfc = 7, kLcpAcfc = 8;
constexpr uint8_t kIpcpAddress = 3, kIpcpPrimaryDns = 129;

// The fallback applies when the child is absent or is not an address property; an address of 0
// stored in the property is returned as it is.
uint32_t AddressOf(const TNod& owner, int32_t id, uint32_t fallback) {
  auto* prop = dynamic_cast<TNodPropAddIP*>(owner.ChildById(id));
  return prop != nullptr ? prop->Address() : fallback;
}

// Arms the timer with zero seconds, so that the next Step which tests it sends without waiting out
// the retransmit interval.
void DueNow(int32_t& timer) {
  SecTimerArm(timer, 0);
}

// The held value of a hold-time setting: 0 means the longest, below 10 s is taken as 10 s.
int16_t HoldTimeRule(int16_t v) {
  // 32767 is the largest int16_t. The results 32767 and 10 map to themselves, so applying the rule
  // twice changes nothing; negative values pass through.
  if (v == 0) return 32767;
  if (v > 0 && v < 10) return 10;
  return v;
}

}  // namespace

void TNodProtocolPPP::HandleStage(uint8_t stage) {
  // The host holds a pointer to this node in its slot, so the slot is given back before the node
  // goes away.
  if (stage == kNodStageFree) {
    if (TPppHost* host = PppHost()) host->ReleasePppSlot(this);
  }
  TNodSubProtocol::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // The setters below look the children up by id, so these rows have to be declared before the
  // defaults are written.
  static const TDeclRow rows[] = {
      {kPppHoteIP, ClassTNodPropAddIP.Info.ClassId, kTextPppHoteIP, kNodDeclared},
      {kPppDestIP, ClassTNodPropAddIP.Info.ClassId, kTextPppDestIP, kNodDeclared},
      {kPppAddCompress, ClassTNodPropBoolean.Info.ClassId, kTextPppAddCompress, kNodDeclared},
      {kPppProtCompress, ClassTNodPropBoolean.Info.ClassId, kTextPppProtCompress, kNodDeclared},
      {kPppACCM, ClassTNodPropStr15.Info.ClassId, kTextPppACCM, kNodDeclared},
      {kPppPAPCanAuth, ClassTNodPropBoolean.Info.ClassId, kTextPppPAPCanAuth, kNodDeclared},
      {kPppPAPWantAuth, ClassTNodPropBoolean.Info.ClassId, kTextPppPAPWantAuth, kNodDeclared},
      {kPppCHAPWantAuth, ClassTNodPropBoolean.Info.ClassId, kTextPppCHAPWantAuth, kNodDeclared},
      {kPppTimeHoldOut, ClassTNodPropShort.Info.ClassId, kTextPppTimeHoldOut, kNodDeclared},
      {kPppTimeHoldIn, ClassTNodPropShort.Info.ClassId, kTextPppTimeHoldIn, kNodDeclared},
      {kPppCumulRxByte, ClassTNodPropLong.Info.ClassId, kTextPppCumulRxByte, kNodDeclared},
      {kPppCumulTxByte, ClassTNodPropLong.Info.ClassId, kTextPppCumulTxByte, kNodDeclared},
      {kPppTimeNoRx, ClassTNodPropShort.Info.ClassId, kTextPppTimeNoRx, kNodDeclared},
  };
  DeclarePropertiesFromTable(rows, std::size(rows));
  SetChildText(*this, kPppHoteIP, "192.168.2.10");
  SetChildText(*this, kPppDestIP, "192.168.2.11");
  SetChildBoolean(*this, kPppAddCompress, true);
  SetChildBoolean(*this, kPppProtCompress, true);
  SetChildText(*this, kPppACCM, "000A0000");
  // Both defaults, 45 and 120, already satisfy HoldTimeRule.
  SetChildShort(*this, kPppTimeHoldOut, 45);
  SetChildShort(*this, kPppTimeHoldIn, 120);
  SetAsBoolean(*this, true);
  if (TPppHost* host = PppHost()) host->ClaimPppSlot(this);
}

// Corrects a setting after it was edited. The value is written back only when the rule changes it,
// so a notification caused by that write finds nothing left to correct: 5 becomes 10, and 10
// stays.
void TNodProtocolPPP::NodeChanged(TNod* node) {
  if (node != nullptr && node->Parent() == this) {
    const int32_t id = node->Id();
    if (id == kPppTimeHoldOut || id == kPppTimeHoldIn) {
      const int16_t v = GetAsShort(*node);
      if (HoldTimeRule(v) != v) SetAsShort(*node, HoldTimeRule(v));
    } else if (id == kPppTimeNoRx) {
      const int16_t v = GetAsShort(*node);
      // Zero is left alone because it switches the receive limit off in permanent mode; 1 to 59
      // become 60.
      if (v > 0 && v < 60) SetAsShort(*node, 60);
    }
  }
  TNodSubProtocol::NodeChanged(node);
}

// The parent is looked up at each call and may not be a PPP host, so callers have to handle
// nullptr.
TPppHost* TNodProtocolPPP::PppHost() const {
  return dynamic_cast<TPppHost*>(Parent());
}

TIpLayer* TNodProtocolPPP::IpLayer() const {
  TPppHost* host = PppHost();
  return host != nullptr ? host->PppIpLayer() : nullptr;
}

// Without a host the answer is -1, the same as for a host without a modem driver; Step then
// applies no hold time.
int TNodProtocolPPP::ModemMode() const {
  TPppHost* host = PppHost();
  return host != nullptr ? host->PppModemMode() : -1;
}

std::string TNodProtocolPPP::GetStatusText() const {
  return GetRawTextChoice(kTextPppPhases, phase_);
}

// The PAP request stores both lengths in single bytes, which is why 255 is the limit.
void TNodProtocolPPP::SetCredentials(std::string_view login, std::string_view password) {
  login_ = CutText(login, 255);
  password_ = CutText(password, 255);
}

// clear() merely sets the length to zero, so the password's characters are overwritten first. With
// login_ empty, a later Start does not expect to authenticate unless the peer asks for it.
void TNodProtocolPPP::ClearCredentials() {
  std::fill(password_.begin(), password_.end(), '\0');
  login_.clear();
  password_.clear();
}

// Resets the stored totals; the counters of the current session, ppp_rx_ and ppp_tx_, keep
// running.
void TNodProtocolPPP::ResetCounters(int32_t code) {
  if (code != 25) return;
  SetChildLong(*this, kPppCumulRxByte, 0);
  SetChildLong(*this, kPppCumulTxByte, 0);
}

// ---------------------------------------------------------------------------------------------------------
// Lifecycle

void TNodProtocolPPP::Start() {
  // Without an IP layer the phase and ResultCode stay as they were, so the link does not begin.
  if (IpLayer() == nullptr) return;
  std::memset(tx_, 0, sizeof tx_);
  decoder_.Reset();
  identifier_ = 0;
  // Read once per link: a changed outgoing hold time counts from the next Start, whereas the
  // incoming one is read whenever ReceiveIp needs it.
  hold_out_ = GetChildShort(*this, kPppTimeHoldOut);
  ResetNegotiation();
  // Data phase.
  ppp_rx_ = ppp_tx_ = ip_rx_ = ip_tx_ = 0;
  sent_waiting_ = idle_mark_ = false;
  echo_armed_ = true;
  SecTimerArm(echo_timer_, 3600);
  unanswered_ = 0;
  ResultCode = kResultWait;
  Trace(kTraceEvent, "PPP Start");
}

// Used by Start and again by RenegotiateLcp, so it leaves the byte counters, identifier_ and the
// credentials untouched. Anything agreed with the peer must be reset here, or it would leak into
// the new negotiation.
void TNodProtocolPPP::ResetNegotiation() {
  // Step tests this limit in modem modes 0 and 1. Ten LCP requests 8 s apart would take 80 s, so
  // against a silent peer these 60 s run out first; in other modes the retry limit decides.
  SecTimerArm(hold_timer_, 60);
  DueNow(retransmit_timer_);
  retries_ = 0;
  phase_ = kPppPhaseLcp;
  own_lcp_pending_ = peer_lcp_pending_ = true;
  peer_request_acked_ = false;
  send_acfc_ = send_pfc_ = false;
  ask_acfc_ = GetChildBoolean(*this, kPppAddCompress);
  ask_pfc_ = GetChildBoolean(*this, kPppProtCompress);
  // In this map bit n stands for control character n. The default 000A0000 sets bits 17 and 19,
  // that is characters 0x11 and 0x13.
  accm_ = HexToInt(GetChildText(*this, kPppACCM));
  echo_pending_ = false;
  // Authentication and IPCP.
  md5_mark_ = 2;
  // No packet identifier equals -1, so a CHAP verdict that arrives before a challenge is ignored.
  peer_challenge_id_ = -1;
  auth_peer_pending_ = false;
  own_protocol_ = 0;
  // An outgoing call with a login expects to identify itself even if the peer has not asked in
  // LCP; StepAuth drops this expectation after two unanswered rounds.
  peer_auth_pending_ = !IsIncomingCall() && !login_.empty();
  peer_protocol_ = 0;
  own_ipcp_pending_ = peer_ipcp_pending_ = true;
  own_address_ = AddressOf(*this, kPppHoteIP, kDefaultOwn);
  peer_address_ = AddressOf(*this, kPppDestIP, kDefaultPeer);
  dns_ = 0;
  ask_dns_ = true;
}

// Ends the link on this side alone: nothing is sent to the peer. The trace appears once, because
// Finish returns false on a link that has already ended.
void TNodProtocolPPP::Stop() {
  if (Finish(kResultEnd)) Trace(kTraceEvent, "PPP Abort");
}

// Ends the link in two steps: the phase becomes failed here, and the next pass through Step's
// switch turns it into ended. An already ended link keeps its phase, but the credentials are
// cleared all the same.
void TNodProtocolPPP::Fail(uint8_t reason) {
  if (phase_ != kPppPhaseEnd) {
    // The first reason wins: once ResultCode holds something other than Ok or Wait, later failures
    // leave it alone.
    if (ResultCode == kResultOk || ResultCode == kResultWait) ResultCode = reason;
    phase_ = kPppPhaseFailed;
  }
  ClearCredentials();
}

// Goes straight to the ended phase and, unlike Fail, keeps the credentials. The result tells the
// caller whether this call was the one that ended the link.
bool TNodProtocolPPP::Finish(uint8_t reason) {
  if (phase_ == kPppPhaseEnd) return false;
  if (ResultCode == kResultOk || ResultCode == kResultWait) ResultCode = reason;
  phase_ = kPppPhaseEnd;
  return true;
}

void TNodProtocolPPP::CheckHoldTimer() {
  if (!SecTimerExpired(hold_timer_)) return;
  TIpLayer* layer = IpLayer();
  // A datagram still waiting means that the line stopped serving traffic, hence Time-Out; with
  // nothing to send, the expiry is an ordinary end.
  Fail(layer != nullptr && layer->HasFrame(GetInterfaceIndex()) ? kResultTimeOut : kResultEnd);
}

void TNodProtocolPPP::Step() {
  const int mode = ModemMode();
  // Mode 2 is left out because StepIp tests the timer itself, and just when a receive limit is
  // set. If the timer fails the link here, the switch below completes the change to ended in the
  // same call.
  if (mode >= 0 && mode != 2) CheckHoldTimer();
  switch (phase_) {
    case kPppPhaseFailed:
      phase_ = kPppPhaseEnd;
      break;
    case kPppPhaseLcp:
      // The timer was made due at reset, so the first request goes out on the first Step. The
      // eleventh expiry without an answer gives up.
      if (own_lcp_pending_ && SecTimerExpired(retransmit_timer_)) {
        if (retries_ >= 10) {
          Fail(kResultNoConnexion);
          break;
        }
        ++retries_;
        SendLcpRequest();
        SecTimerArm(retransmit_timer_, kRetransmitSecs);
      }
      if (!own_lcp_pending_ && !peer_lcp_pending_) {
        phase_ = kPppPhaseAuth;
        // Authentication reuses the timer and the retry count, so both start afresh; otherwise its
        // first round would wait out the rest of the LCP interval.
        DueNow(retransmit_timer_);
        retries_ = 0;
      }
      break;
    case kPppPhaseAuth:
      StepAuth();
      break;
    case kPppPhaseIpcp:
      StepIpcp();
      break;
    case kPppPhaseIp:
      StepIp();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Framing

void TNodProtocolPPP::ReceiveSerial(TSerial* serial) {
  uint8_t b = 0;
  while (serial->GetByte(b) == kResultOk) ReceiveBytes(&b, 1);
}

// The decoder keeps its state between calls, so a frame may be split over several reads, and one
// read may hold several frames. A complete frame is handled before the next byte is decoded, so a
// phase change made by one frame already applies to the next.
void TNodProtocolPPP::ReceiveBytes(const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const TPppRxEvent event = decoder_.Push(data[i]);
    if (event == TPppRxEvent::kNone) continue;
    if (event == TPppRxEvent::kFrame) {
      Dispatch(decoder_.Frame(), decoder_.Length());
      continue;
    }
    // Damaged or aborted frames are not answered; they are just traced, and the peer's own
    // repetition has to make up for them.
    if (!TraceEnabled || !Tracing()) continue;
    const char* label = event == TPppRxEvent::kShort   ? "L<=4 "
                        : event == TPppRxEvent::kAbort ? "Esc! "
                                                       : "FCS! ";
    // A damaged PAP request may still hold a password: its bytes are not shown.
    TPppPacket packet;
    const bool pap = ParsePppFrame(decoder_.Frame(), decoder_.Length(), packet) && packet.Protocol == kPppPap;
    Trace(kTraceError, label + (pap ? std::string("[PAP]") : PppHex(decoder_.Frame(), decoder_.Length())));
  }
}

void TNodProtocolPPP::Count(int32_t& field, size_t n) {
  if (field < kPppCounterCap) field += static_cast<int32_t>(n);
}

// Adds to the session counter and to the stored total. The two are capped separately, since the
// total lives on across links.
void TNodProtocolPPP::CountPpp(int32_t& field, int32_t property, size_t n) {
  Count(field, n);
  const int32_t total = GetChildLong(*this, property);
  if (total < kPppCounterCap) SetChildLong(*this, property, total + static_cast<int32_t>(n));
}

// Checks the phase, counts the bytes and routes the packet. A failed link still gets here until
// Step has ended it, so the handlers test the phase where it matters to them.
void TNodProtocolPPP::Dispatch(const uint8_t* frame, size_t length) {
  if (phase_ == kPppPhaseEnd) return;
  TPppPacket packet;
  if (!ParsePppFrame(frame, length, packet)) {
    ++decoder_.Counters.Short;
    return;
  }
  CountPpp(ppp_rx_, kPppCumulRxByte, length);
  const bool tracing = TraceEnabled && Tracing();
  TPppControl control;
  switch (packet.Protocol) {
    case kPppIp:
      // Leaves before the common trace because ReceiveIp writes its own; it also gets the whole
      // frame's length for its byte counter.
      ReceiveIp(packet.Data, packet.Length, length);
      return;
    case kPppLcp:
    case kPppPap:
    case kPppChap:
    case kPppIpcp:
      if (tracing) Trace(kTraceRx, PppTraceText(packet.Protocol, packet.Data, packet.Length));
      if (!ParsePppControl(packet.Data, packet.Length, control)) return;
      if (packet.Protocol == kPppLcp) ReceiveLcp(control);
      if (packet.Protocol == kPppPap) ReceivePap(control);
      if (packet.Protocol == kPppChap) ReceiveChap(control);
      if (packet.Protocol == kPppIpcp) ReceiveIpcp(control);
      return;
    default:
      break;
  }
  if (tracing) Trace(kTraceError, PppTraceText(packet.Protocol, packet.Data, packet.Length));
  ++rejected_protocols_;
  PutU16BE(tx_ + kControlStart, packet.Protocol);
  // The length 6 is the 4-byte control header plus the 2-byte number of the protocol refused.
  SendControl(kPppLcp, kPppProtocolReject, ++identifier_, 6);
}

// Expects the payload at tx_ + 4 and a length that includes these four header bytes. The header is
// written in full and traced, and then compressed by choosing a later start in the buffer.
void TNodProtocolPPP::SendFrame(uint16_t protocol, size_t length) {
  tx_[0] = 0xFF;
  tx_[1] = 0x03;
  PutU16BE(tx_ + 2, protocol);
  if (TraceEnabled && Tracing())
    Trace(kTraceTx, PppTraceText(protocol, tx_ + kPppHeader, length - kPppHeader));
  size_t start = 0;
  // Protocol compression drops the high byte when it is zero: IP, 0x0021, can shrink to 21, while
  // IPCP, 0x8021, cannot.
  const bool short_protocol = (protocol >> 8) == 0 && send_pfc_;
  // LCP keeps its full header, so the peer can read it whatever compression is in force. For IP
  // the frame starts 21 with both compressions, 00 21 with address compression alone, and FF 03 21
  // with protocol compression alone.
  if (protocol != kPppLcp) {
    if (send_acfc_) {
      start = short_protocol ? 3 : 2;
    } else if (short_protocol) {
      // Moves the address and control bytes one place up, over the protocol's zero high byte, so
      // that the frame stays contiguous from tx_[1].
      tx_[1] = 0xFF;
      tx_[2] = 0x03;
      start = 1;
    }
  }
  const size_t n = PppStuff(tx_ + start, length - start, accm_, phase_ == kPppPhaseLcp, stuffed_);
  // Without a writer the frame is dropped and not counted. With one, the count is of bytes after
  // stuffing, whereas Dispatch counts decoded bytes.
  if (!WriteProc) return;
  WriteProc(stuffed_, static_cast<uint16_t>(n));
  CountPpp(ppp_tx_, kPppCumulTxByte, n);
}

// The caller writes its data at tx_ + kControlStart first. The length covers the control header
// and that data but not the PPP header: a bare answer has length 4 and makes an 8-byte frame.
void TNodProtocolPPP::SendControl(uint16_t protocol, uint8_t code, uint8_t identifier, size_t length) {
  tx_[kPppHeader] = code;
  tx_[kPppHeader + 1] = identifier;
  PutU16BE(tx_ + kPppHeader + 2, static_cast<uint16_t>(length));
  SendFrame(protocol, length + kPppHeader);
}

// ---------------------------------------------------------------------------------------------------------
// LCP

void TNodProtocolPPP::SendLcpRequest() {
  // With both compressions asked, the options take 2 + 2 + 6 bytes, so n ends at 18 and the packet
  // length is 14. Compression options have no value, hence their size of 2.
  size_t n = kControlStart;
  if (ask_pfc_) {
    tx_[n++] = kLcpPfc;
    tx_[n++] = 2;
  }
  if (ask_acfc_) {
    tx_[n++] = kLcpAcfc;
    tx_[n++] = 2;
  }
  tx_[n++] = kLcpAccm;
  tx_[n++] = 6;
  PutU32BE(tx_ + n, accm_);
  n += 4;
  SendControl(kPppLcp, kPppConfigureRequest, ++identifier_, n - kPppHeader);
}

// Called when the peer starts LCP again on an open link. The reset makes the timer due, so the
// request sent here is counted and the timer armed again; otherwise the next Step would send a
// second one.
void TNodProtocolPPP::RenegotiateLcp() {
  Trace(kTraceEvent, "PPP LCP Restart");
  ResetNegotiation();
  ++retries_;
  SendLcpRequest();
  SecTimerArm(retransmit_timer_, kRetransmitSecs);
}

void TNodProtocolPPP::SendEchoRequest() {
  // Four zero bytes stand where the magic number goes, followed by a two-byte mark that ReceiveLcp
  // looks for in the reply. The length 10 is 4 + 4 + 2.
  PutU32BE(tx_ + kControlStart, 0);
  tx_[kControlStart + 4] = 0xA5;
  tx_[kControlStart + 5] = 0xA5;
  SendControl(kPppLcp, kPppEchoRequest, ++identifier_, 10);
  echo_pending_ = true;
}

// Works in two passes: the first finds one verdict for the whole request, the second builds the
// answer from the options that belong to it. A Reject outranks a Nak and stops the scan.
// ReceiveLcp has checked beforehand that the options fit their lengths, which the copying below
// relies on.
void TNodProtocolPPP::LcpConfigureRequest(const TPppControl& c) {
  enum { kAck, kNak, kReject } verdict = kAck;
  const bool chap_wanted = GetChildBoolean(*this, kPppCHAPWantAuth);
  TPppOptions scan(c.Data, c.DataLength);
  while (verdict != kReject && scan.Next()) {
    switch (scan.Type()) {
      case kLcpMru:
        // An MRU of 1500 or more is accepted as it is; 1400, say, is answered with a Nak that
        // proposes 1500.
        if (scan.Size() >= 4 && GetU16BE(scan.Value()) < 1500) verdict = kNak;
        break;
      case kLcpAccm:
        // The peer's map has to contain all of this side's bits. With 000A0000 here, a proposed
        // 00000000 gets a Nak carrying 000A0000, while FFFFFFFF is accepted.
        if (scan.Size() >= 6 && (GetU32BE(scan.Value()) & accm_) != accm_) verdict = kNak;
        break;
      case kLcpMagic:
      case kLcpPfc:
      case kLcpAcfc:
        break;
      case kLcpAuth: {
        peer_auth_pending_ = true;
        const uint16_t protocol = scan.Size() >= 4 ? GetU16BE(scan.Value()) : 0;
        if (protocol == kPppPap) {
          peer_protocol_ = 1;
        } else if (protocol == kPppChap) {
          if (chap_wanted) {
            peer_protocol_ = 2;
            // The byte after the protocol number names the CHAP algorithm, and 5 is MD5. Another
            // algorithm is answered with a Nak, and the mark tells the second pass to put 5 in its
            // place.
            if (scan.Size() >= 5 && scan.Value()[2] == 5) {
              md5_mark_ = 2;
            } else {
              md5_mark_ = 0;
              verdict = kNak;
            }
          }
        } else {
          peer_protocol_ = 0;
          verdict = kReject;
        }
        break;
      }
      default:
        verdict = kReject;
        break;
    }
  }
  const bool pap_can = GetChildBoolean(*this, kPppPAPCanAuth);
  size_t n = kControlStart;
  TPppOptions o(c.Data, c.DataLength);
  while (o.Next()) {
    const uint8_t type = o.Type();
    const uint8_t size = o.Size();
    bool listed = false;
    // An Ack repeats the whole request unchanged, and what the peer asked for takes effect just in
    // this branch, so a refused request alters no send setting.
    if (verdict == kAck) {
      listed = true;
      // The maps are merged, so characters that either side wants escaped are escaped.
      if (type == kLcpAccm && size >= 6) accm_ |= GetU32BE(o.Value());
      if (type == kLcpPfc) send_pfc_ = true;
      if (type == kLcpAcfc) send_acfc_ = true;
    } else if (verdict == kNak) {
      // A Nak lists just the options objected to, each copied with its value replaced by one this
      // side accepts.
      if (type == kLcpMru && size >= 4 && GetU16BE(o.Value()) < 1500) {
        std::memcpy(tx_ + n, o.Option(), size);
        PutU16BE(tx_ + n + 2, 1500);  // the least this side takes
        n += size;
      } else if (type == kLcpAccm && size >= 6) {
        std::memcpy(tx_ + n, o.Option(), size);
        PutU32BE(tx_ + n + 2, accm_);
        n += size;
      } else if (type == kLcpAuth && size >= 5 && GetU16BE(o.Value()) == kPppChap && chap_wanted &&
                 md5_mark_ != 2) {
        std::memcpy(tx_ + n, o.Option(), size);
        // The algorithm is at offset 4 of the option, after type, size and the 2-byte protocol.
        tx_[n + 4] = 5;
        n += size;
      }
      continue;
    } else {
      const bool auth_kept = type == kLcpAuth && size >= 4 &&
                             ((GetU16BE(o.Value()) == kPppPap && pap_can) || GetU16BE(o.Value()) == kPppChap);
      listed = !(type == kLcpMru || type == kLcpAccm || type == kLcpPfc || type == kLcpAcfc || auth_kept);
    }
    if (!listed) continue;
    std::memcpy(tx_ + n, o.Option(), size);
    n += size;
  }
  // A request this side cannot take leaves the peer's side to negotiate again, even after an earlier Ack.
  peer_lcp_pending_ = verdict != kAck;
  // Kept apart from peer_lcp_pending_, which an Ack of this side's own request clears as well.
  // ReceiveLcp needs to know whether the peer's request was truly acknowledged before it treats
  // another one as a restart.
  peer_request_acked_ = verdict == kAck;
  const uint8_t code = verdict == kAck   ? kPppConfigureAck
                       : verdict == kNak ? kPppConfigureNak
                                         : kPppConfigureReject;
  SendControl(kPppLcp, code, c.Id, n - kPppHeader);
}

// Answers to this side's requests count only if they carry the latest identifier_; replies to the
// peer's requests return the peer's own identifier.
void TNodProtocolPPP::ReceiveLcp(const TPppControl& c) {
  switch (c.Code) {
    case kPppConfigureRequest:
      // A request whose options do not fit their lengths is discarded; the peer sends it again.
      if (!PppOptionsWellFormed(c.Data, c.DataLength)) return;
      // RFC 1661: a request on an opened link takes the layers above down and starts LCP again, this side
      // sending its own request before it answers; the peer waits for that request to open its side.
      if (!own_lcp_pending_ && peer_request_acked_) RenegotiateLcp();
      LcpConfigureRequest(c);
      return;
    case kPppConfigureAck:
      // Clears both flags, so the link moves on even if the peer's request has not been
      // acknowledged yet. A request that comes later is then answered without starting LCP over,
      // because peer_request_acked_ is still false.
      if (c.Id == identifier_) own_lcp_pending_ = peer_lcp_pending_ = false;
      return;
    case kPppConfigureNak:
    case kPppConfigureReject: {
      if (c.Id != identifier_) return;
      TPppOptions o(c.Data, c.DataLength);
      while (o.Next()) {
        // Characters are added to the map but not removed, and a compression the peer objects to
        // is not asked for again. Making the timer due then sends the amended request at the next
        // Step.
        if (o.Type() == kLcpAccm && o.Size() >= 6) accm_ |= GetU32BE(o.Value());
        if (o.Type() == kLcpPfc) ask_pfc_ = false;
        if (o.Type() == kLcpAcfc) ask_acfc_ = false;
      }
      DueNow(retransmit_timer_);
      return;
    }
    case kPppTerminateRequest:
      // The answer goes out before the link ends, and Finish rather than Fail is used, so the
      // credentials stay.
      SendControl(kPppLcp, kPppTerminateAck, c.Id, 4);
      Finish(kResultEnd);
      return;
    case kPppTerminateAck:
      if (c.Id == identifier_) Finish(kResultOk);
      return;
    case kPppCodeReject:
    case kPppProtocolReject:
      Fail(kResultErrorUnknown);
      return;
    case kPppEchoRequest: {
      uint8_t* p = tx_ + kControlStart;
      // The reply has a fixed size of 12: the header, the first four data bytes of the request,
      // padded with zeros if it had fewer, and the local time.
      std::memset(p, 0, 4);
      std::memcpy(p, c.Data, std::min<size_t>(c.DataLength, 4));
      PutU32BE(p + 4, static_cast<uint32_t>(NowLocal()));
      SendControl(kPppLcp, kPppEchoReply, c.Id, 12);
      return;
    }
    case kPppEchoReply:
      // The size is tested before the mark is read. A matching reply also moves the next echo an
      // hour away, until the next datagram sent brings it back to a minute.
      if (c.Id == identifier_ && c.DataLength >= 6 && c.Data[4] == 0xA5 && c.Data[5] == 0xA5) {
        echo_pending_ = false;
        echo_armed_ = true;
        SecTimerArm(echo_timer_, 3600);
      }
      return;
    case kPppIdentification:
      return;
    default:
      SendControl(kPppLcp, kPppCodeReject, c.Id, 4);
      return;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Authentication

void TNodProtocolPPP::StepAuth() {
  // PAP is sent from here, whereas CHAP waits for the peer's challenge and uses the rounds just to
  // limit the waiting. With no answer, rounds start at 0 s and 8 s, and at 16 s the expectation is
  // dropped and the link goes on to IPCP.
  if (SecTimerExpired(retransmit_timer_)) {
    if (retries_ >= 2) {
      if (peer_auth_pending_)
        peer_auth_pending_ = false;
      else
        Fail(kResultRefused);
    } else {
      ++retries_;
      if (peer_auth_pending_ && peer_protocol_ == 1) {
        // Login and password each follow their length byte: login "ab" with password "xyz" takes 1
        // + 2 + 1 + 3 = 7 bytes, so the packet length is 11.
        size_t n = kControlStart;
        tx_[n++] = static_cast<uint8_t>(login_.size());
        std::memcpy(tx_ + n, login_.data(), login_.size());
        n += login_.size();
        tx_[n++] = static_cast<uint8_t>(password_.size());
        std::memcpy(tx_ + n, password_.data(), password_.size());
        n += password_.size();
        SendControl(kPppPap, 1, ++identifier_, n - kPppHeader);
      }
      SecTimerArm(retransmit_timer_, kRetransmitSecs);
    }
  }
  // The phase is tested again because Fail may have changed it above; a failed link must not be
  // moved on to IPCP.
  if (phase_ == kPppPhaseAuth && !peer_auth_pending_ && !auth_peer_pending_) {
    phase_ = kPppPhaseIpcp;
    DueNow(retransmit_timer_);
  }
}

void TNodProtocolPPP::AuthenticationDone() {
  // IPCP starts at once: a peer may send its IPCP request right behind its verdict, in the same read.
  if (phase_ == kPppPhaseAuth && !peer_auth_pending_ && !auth_peer_pending_) {
    phase_ = kPppPhaseIpcp;
    DueNow(retransmit_timer_);
  }
}

void TNodProtocolPPP::ReceivePap(const TPppControl& c) {
  // Authentication packets stay valid through IPCP and IP, so a repeated request is still
  // answered; before authentication they are dropped.
  if (phase_ < kPppPhaseAuth || phase_ > kPppPhaseIp) return;
  switch (c.Code) {
    case 1: {
      const uint8_t* p = c.Data;
      const size_t n = c.DataLength;
      bool accepted = false;
      // The conditions rely on their order: the second proves that the password's length byte
      // exists before the third reads it. With lengths 2 and 3, the data must hold at least 4 and
      // then 7 bytes.
      if (n >= 1 && n >= 2u + p[0] && n >= 2u + p[0] + p[1 + p[0]]) {
        const std::string_view id(reinterpret_cast<const char*>(p + 1), p[0]);
        const std::string_view password(reinterpret_cast<const char*>(p + 2 + p[0]), p[1 + p[0]]);
        const TLoginAnswer answer = UserServices.CheckLogin(id, password, 0);
        // While the password check runs nothing is answered: the peer asks again.
        if (answer.Verdict == TLoginVerdict::kPending || answer.Verdict == TLoginVerdict::kBusy) return;
        const TUserAccount* user = AsUserAccount(answer.User);
        // An accepted login is not enough: it must belong to a user account whose level is not 0.
        accepted = answer.Verdict == TLoginVerdict::kAccepted && user != nullptr && user->Level() != 0;
      }
      if (accepted) auth_peer_pending_ = false;
      SendControl(kPppPap, accepted ? 2 : 3, c.Id, 4);
      return;
    }
    case 2:
      if (c.Id != identifier_) return;
      // Cleared first, because AuthenticationDone tests this flag before it moves on.
      peer_auth_pending_ = false;
      AuthenticationDone();
      return;
    case 3:
      if (c.Id == identifier_) Fail(kResultRefused);
      return;
    default:
      return;
  }
}

// Answers the peer's challenges, also while the link carries IP, so the credentials have to stay
// available after authentication.
void TNodProtocolPPP::ReceiveChap(const TPppControl& c) {
  if (phase_ < kPppPhaseAuth || phase_ > kPppPhaseIp) return;
  switch (c.Code) {
    case 1: {
      // The first data byte is the challenge's length, and the whole challenge has to lie within
      // the packet.
      if (c.DataLength < 1 || c.DataLength < 1u + c.Data[0]) return;
      // CHAP verdicts repeat the identifier of the peer's challenge, so they are matched with this
      // one and not with identifier_.
      peer_challenge_id_ = c.Id;
      const size_t kept = std::min<size_t>(c.Data[0], 31);
      size_t n = kControlStart;
      if (md5_mark_ == 2) {
        // The digest covers the identifier, the password and the challenge, in that order; the
        // peer computes the same sequence, so another order would not match.
        TMd5Context md5;
        Md5Init(md5);
        const uint8_t id = c.Id;
        Md5Update(md5, &id, 1);
        Md5Update(md5, reinterpret_cast<const uint8_t*>(password_.data()), password_.size());
        Md5Update(md5, c.Data + 1, kept);
        const std::string digest = Md5Final(md5);
        // The response is the digest's size, the digest and then the login. MD5 gives 16 bytes, so
        // login "ab" makes a packet length of 4 + 1 + 16 + 2 = 23.
        tx_[n++] = static_cast<uint8_t>(digest.size());
        std::memcpy(tx_ + n, digest.data(), digest.size());
        n += digest.size();
      } else {
        tx_[n++] = 0;
      }
      std::memcpy(tx_ + n, login_.data(), login_.size());
      n += login_.size();
      SendControl(kPppChap, 2, c.Id, n - kPppHeader);
      return;
    }
    case 2:
      // This side never challenges the peer: any response is refused.
      SendControl(kPppChap, 4, c.Id, 4);
      return;
    case 3:
      if (c.Id != peer_challenge_id_) return;
      peer_auth_pending_ = false;
      AuthenticationDone();
      return;
    case 4:
      if (c.Id == peer_challenge_id_) Fail(kResultRefused);
      return;
    default:
      return;
  }
}

// ---------------------------------------------------------------------------------------------------------
// IPCP

void TNodProtocolPPP::SendIpcpRequest() {
  size_t n = kControlStart;
  tx_[n++] = kIpcpAddress;
  tx_[n++] = 6;
  PutU32BE(tx_ + n, own_address_);
  n += 4;
  if (ask_dns_) {
    tx_[n++] = kIpcpPrimaryDns;
    tx_[n++] = 6;
    PutU32BE(tx_ + n, dns_);
    n += 4;
  }
  SendControl(kPppIpcp, kPppConfigureRequest, ++identifier_, n - kPppHeader);
}

void TNodProtocolPPP::StepIpcp() {
  if (own_ipcp_pending_ && SecTimerExpired(retransmit_timer_)) {
    // retries_ is carried over from authentication: one round there leaves four requests here.
    // Requests repeated after a Nak count too.
    if (retries_ >= 5) {
      Fail(kResultErrorParam);
      return;
    }
    ++retries_;
    SendIpcpRequest();
    SecTimerArm(retransmit_timer_, kRetransmitSecs);
  }
  // Both directions must be agreed: the peer has acknowledged this side's request, and this side
  // has acknowledged the peer's.
  if (!own_ipcp_pending_ && !peer_ipcp_pending_) EnterIpPhase();
}

// Follows the same two passes as LcpConfigureRequest: one verdict for the whole request, then an
// answer holding just the options that belong to it.
void TNodProtocolPPP::IpcpConfigureRequest(const TPppControl& c) {
  if (!PppOptionsWellFormed(c.Data, c.DataLength)) return;
  enum { kAck, kNak, kReject } verdict = kAck;
  const bool incoming = IsIncomingCall();
  // The peer may not use address 0 and, on an incoming call, may not take this side's own address.
  // Such a request gets a Nak that offers peer_address_, which starts out as the configured peer
  // address.
  auto fails = [&](const TPppOptions& o) {
    const uint32_t a = GetU32BE(o.Value());
    return a == 0 || (incoming && a == own_address_);
  };
  TPppOptions scan(c.Data, c.DataLength);
  while (verdict != kReject && scan.Next()) {
    // The address is the one option supported here; another type or size turns the whole answer
    // into a Reject that lists the unsupported options and leaves out valid addresses.
    if (scan.Type() != kIpcpAddress || scan.Size() != 6)
      verdict = kReject;
    else if (fails(scan))
      verdict = kNak;
  }
  size_t n = kControlStart;
  TPppOptions o(c.Data, c.DataLength);
  while (o.Next()) {
    const bool address = o.Type() == kIpcpAddress && o.Size() == 6;
    if (verdict == kAck) {
      // Taken over on an Ack alone, so a refused proposal does not replace the address offered to
      // the peer.
      if (address) peer_address_ = GetU32BE(o.Value());
    } else if (verdict == kNak) {
      if (!address || !fails(o)) continue;
      std::memcpy(tx_ + n, o.Option(), 6);
      PutU32BE(tx_ + n + 2, peer_address_);
      n += 6;
      continue;
    } else if (address) {
      continue;
    }
    std::memcpy(tx_ + n, o.Option(), o.Size());
    n += o.Size();
  }
  if (verdict == kAck) peer_ipcp_pending_ = false;
  const uint8_t code = verdict == kAck   ? kPppConfigureAck
                       : verdict == kNak ? kPppConfigureNak
                                         : kPppConfigureReject;
  SendControl(kPppIpcp, code, c.Id, n - kPppHeader);
}

void TNodProtocolPPP::ReceiveIpcp(const TPppControl& c) {
  // An IPCP packet that comes before its phase is dropped without an answer, which is why
  // AuthenticationDone changes the phase at once instead of leaving it to Step.
  if (phase_ < kPppPhaseIpcp || phase_ > kPppPhaseIp) return;
  switch (c.Code) {
    case kPppConfigureRequest:
      IpcpConfigureRequest(c);
      return;
    case kPppConfigureAck:
      if (c.Id == identifier_) own_ipcp_pending_ = false;
      return;
    case kPppConfigureNak:
    case kPppConfigureReject: {
      if (c.Id != identifier_) return;
      TPppOptions o(c.Data, c.DataLength);
      while (o.Next()) {
        if (o.Size() != 6) continue;
        // The address in the peer's answer replaces the configured one for this link and goes into
        // the next request.
        if (o.Type() == kIpcpAddress) own_address_ = GetU32BE(o.Value());
        if (o.Type() == kIpcpPrimaryDns) {
          dns_ = GetU32BE(o.Value());
          // A Reject returns the option as it was sent, so refusing the first request brings back
          // 0 and the server is not asked for again. The link can then come up with dns_ at 0.
          if (dns_ == 0) ask_dns_ = false;
        }
      }
      DueNow(retransmit_timer_);
      return;
    }
    case kPppTerminateRequest:
      SendControl(kPppIpcp, kPppTerminateAck, c.Id, 4);
      Fail(kResultEnd);
      return;
    case kPppTerminateAck:
      if (c.Id == identifier_) Fail(kResultOk);
      return;
    case kPppCodeReject:
      Fail(kResultErrorUnknown);
      return;
    default:
      SendControl(kPppIpcp, kPppCodeReject, ++identifier_, 4);
      return;
  }
}

// ---------------------------------------------------------------------------------------------------------
// IP

void TNodProtocolPPP::EnterIpPhase() {
  // The IP layer is checked before anything is announced, so the host hears of the link only when
  // there is a layer to carry its datagrams.
  TIpLayer* layer = IpLayer();
  if (layer == nullptr) {
    Fail(kResultErrorMemory);
    return;
  }
  // The host is given the address before the layer's interface takes it, and the phase changes
  // last.
  if (TPppHost* host = PppHost()) host->PppLinkUp(own_address_, dns_);
  layer->SetInterfaceLocalAddress(own_address_, GetInterfaceIndex());
  // A link that is not permanent starts with 120 s, which ReceiveIp later replaces by the hold
  // time of the call's direction. A permanent link without a receive limit leaves the timer alone,
  // as StepIp does not test it then.
  if (!Permanent())
    SecTimerArm(hold_timer_, 120);
  else if (const int16_t no_rx = GetChildShort(*this, kPppTimeNoRx); no_rx != 0)
    SecTimerArm(hold_timer_, no_rx);
  DueNow(retransmit_timer_);
  sent_waiting_ = false;
  phase_ = kPppPhaseIp;
}

// Moves at most one datagram from the IP layer to the line. True means that one was taken, even if
// it had to be dropped, and StepIp counts that as activity.
bool TNodProtocolPPP::SendNextDatagram() {
  TIpLayer* layer = IpLayer();
  // Stuffing can turn one byte into two, so a full frame may need about twice its size. Until at
  // least 3000 bytes are free the datagram stays with the IP layer.
  if (!RoomProc || RoomProc() <= 2999 || layer == nullptr) return false;
  const uint8_t slot = GetInterfaceIndex();
  if (!layer->HasFrame(slot)) return false;
  // TakeFrame gets no buffer size, so the buffer is first made large enough for the layer's MTU,
  // with a negative MTU counted as 0. It grows when needed and is kept for later calls.
  const size_t room = std::max<size_t>(static_cast<size_t>(std::max(layer->Mtu, 0)), kPppFrameRoom);
  if (datagram_.size() < room) datagram_.resize(room);
  const size_t n = layer->TakeFrame(slot, datagram_.data());
  // A datagram beyond the frame (an MTU set above 1503) cannot be framed: it is dropped.
  if (n == 0 || n > kPppFrameRoom - kPppHeader) return n != 0;
  std::memcpy(tx_ + kPppHeader, datagram_.data(), n);
  Count(ip_tx_, n + kPppHeader);
  SendFrame(kPppIp, n + kPppHeader);
  echo_armed_ = true;
  // After a send, silence is tolerated for a minute; a datagram received in the meantime pushes
  // the echo back to an hour.
  SecTimerArm(echo_timer_, 60);
  // Stops at 255, because the 8-bit count would otherwise wrap to 0 and look like a line that had
  // just answered.
  if (unanswered_ < 255) ++unanswered_;
  sent_waiting_ = true;
  return true;
}

// Sends what is waiting, then watches the line: modes 0 and 1 end it when idle, while mode 2 keeps
// it up and tests it with echo requests.
void TNodProtocolPPP::StepIp() {
  const int mode = ModemMode();
  TPppHost* host = PppHost();
  if (SendNextDatagram() || (host != nullptr && host->PppHasCircuit())) {
    idle_mark_ = false;
  } else if (mode >= 0 && mode != 2) {
    // The first quiet step starts 5 s of grace, and a datagram sent or an open circuit cancels it.
    // The mark keeps later quiet steps from arming the timer again, which would put off the end
    // for good.
    if (!idle_mark_) {
      SecTimerArm(idle_timer_, 5);
      idle_mark_ = true;
    } else if (SecTimerExpired(idle_timer_)) {
      Fail(kResultEnd);
      return;
    }
  }
  if (mode != 2) return;
  if (GetChildShort(*this, kPppTimeNoRx) != 0) {
    CheckHoldTimer();
    // The hold timer may just have failed the link; stopping here keeps an echo request from going
    // out on it.
    if (phase_ != kPppPhaseIp) return;
  }
  // The 30th datagram in a row sent with none received counts as a lost line, as does an echo left
  // without a reply for 8 s. After a single unanswered datagram that means an echo at 60 s and
  // failure at about 68 s.
  if ((echo_pending_ && SecTimerExpired(retransmit_timer_)) || unanswered_ > 29) {
    Fail(kResultErrorMedia);
  } else if (echo_armed_ && SecTimerExpired(echo_timer_)) {
    // Disarmed before sending, so one silence causes one echo request; a reply, a received
    // datagram or a new send arms it again.
    echo_armed_ = false;
    SendEchoRequest();
    SecTimerArm(retransmit_timer_, kRetransmitSecs);
  }
}

void TNodProtocolPPP::ReceiveIp(const uint8_t* data, size_t length, size_t frame_length) {
  if (length == 0) return;
  if (TraceEnabled && Tracing()) Trace(kTraceRx, PppTraceText(kPppIp, data, length));
  TIpLayer* layer = IpLayer();
  // Datagrams that arrive before the IP phase are traced and dropped, although Dispatch has
  // already counted their bytes.
  if (phase_ != kPppPhaseIp || layer == nullptr) return;
  layer->ReceiveDatagram(data, length, GetInterfaceIndex());
  // LastSource is read after ReceiveDatagram because it refers to the datagram just handed over.
  if (layer->LastSource() == own_address_) {
    // The line sends back what this side sent: a modem in echo, not a peer.
    Fail(kResultEnd);
    Trace(kTraceError, "Echo modem detected");
    return;
  }
  echo_armed_ = true;
  SecTimerArm(echo_timer_, 3600);
  unanswered_ = 0;
  Count(ip_rx_, frame_length);
  if (Permanent()) {
    // On a permanent link each datagram received restarts the receive limit, unless that is set to
    // 0.
    if (const int16_t no_rx = GetChildShort(*this, kPppTimeNoRx); no_rx != 0) SecTimerArm(hold_timer_, no_rx);
  } else if (sent_waiting_) {
    sent_waiting_ = false;
    SecTimerArm(hold_timer_, IsIncomingCall() ? GetChildShort(*this, kPppTimeHoldIn) : hold_out_);
  }
}
