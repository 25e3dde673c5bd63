/*
 * Runs Modbus traffic for both roles on one session class. The messagerie works out role and
 * framing when it opens, and the session copies them at its start event. As master, Step advances
 * one state per tick: it picks a site, sends the site's exchange record and waits, while Receive
 * cuts frames from the buffer and ApplyAnswer writes the reply into that same record. As slave,
 * the work happens inside Receive, and Step only retries a frame that could not be sent at once.
 * Frames handed over by a relay use the master's ready state and return through
 * ModbusBridgeForwardHook instead of a site.
 */
#include "fieldbus/modbus/session.h"

#include <algorithm>

#include "fieldbus/modbus/site.h"
#include "fieldbus/modbus/texts.h"
#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/net_text.h"
#include "kernel/texts.h"
#include "kernel/timers.h"
#include "kernel/version.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "net/core/ip_network.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/registry.h"

THook<bool(TNetSocket& session, std::string_view frame)> ModbusBridgeForwardHook{&ForwardToRelay};

namespace {

// Nothing refers to these objects by name; constructing them at program start is their whole use.
TProtocolRegistration MasterRegistration{MessagerieClassOf<TMessagerieModBusMaster>()};
TProtocolRegistration SlaveRegistration{MessagerieClassOf<TMessagerieModBusSlave>()};
TProtocolRegistration TcpMasterRegistration{MessagerieClassOf<TMessagerieModBusTCPMaster>()};
TProtocolRegistration TcpSlaveRegistration{MessagerieClassOf<TMessagerieModBusTCPSlave>()};
TProtocolRegistration MeditelRegistration{MessagerieClassOf<TMessagerieModBusMasterMeditel>()};
TProtocolRegistration DeDietrichRegistration{MessagerieClassOf<TMessagerieModBusMasterDeDietrich>()};

bool ContainsRtu(std::string_view text) {
  // Adding 3 to i, rather than taking 3 from the size, keeps the unsigned arithmetic right for
  // short texts: with 2 characters the loop does not run, with "RTU" it runs once.
  for (size_t i = 0; i + 3 <= text.size(); ++i) {
    // Setting bit 0x20 turns an upper-case letter into its lower-case form, so "RTU", "rtu" and
    // "Rtu" all match.
    if ((text[i] | 0x20) == 'r' && (text[i + 1] | 0x20) == 't' && (text[i + 2] | 0x20) == 'u') return true;
  }
  return false;
}

// The first wait after the start; bytes heard meanwhile replace it with the shorter quiet time.
constexpr uint16_t kDeDietrichStartMs = 2000;
constexpr uint16_t kDeDietrichQuietMs = 1500;
constexpr uint16_t kDeDietrichTalkMs = 2500;
constexpr uint16_t kDeDietrichSilentMs = 3000;

}  // namespace

// ======== messageries

void TMessagerieModBusMaster::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("MODBUS Master", kProtocolModbusMaster, &SocketClassOf<TSocketModBUS>, out);
}
void TMessagerieModBusSlave::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("MODBUS Slave", kProtocolModbusSlave, &SocketClassOf<TSocketModBUS>, out);
}
void TMessagerieModBusTCPMaster::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("MODBUS-TCP Master", kProtocolModbusTcpMaster, &SocketClassOf<TSocketModBUS>, out);
}
void TMessagerieModBusTCPSlave::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("MODBUS-TCP Slave", kProtocolModbusTcpSlave, &SocketClassOf<TSocketModBUS>, out);
}
void TMessagerieModBusMasterMeditel::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("MODBUS Master Meditel", kProtocolModbusMasterMeditel, &SocketClassOf<TSocketModBUS>, out);
}
void TMessagerieModBusMasterDeDietrich::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("MODBUS Master De Dietrich", kProtocolModbusMasterDeDietrich,
                   &SocketClassOf<TSocketModBUS>, out);
}

void TMessagerieModBusTCPSlave::InitConnexion(TNodConnexion* cnx) {
  if (cnx == nullptr) return;
  if (TNod* p = cnx->DeclareProperty(kCnxModbusPeers, ClassTNodPropString, kNodDeclared, kTextMBAllowedPeers))
    SetAsText(*p, "");
}

void TMessagerieModBus::BuildConfigPage(TNodConnexion* cnx) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (cnx == nullptr || page == nullptr) return;
  // The rows below are written for the page's current node, so the connection takes its place and
  // the former node must be put back before returning. The early return above comes before the
  // swap and needs no restore.
  TNod* saved = page->CurrentNode;
  page->CurrentNode = cnx;
  // A connection switched on by a post that gives no AutoStart of its own starts again by itself after a
  // restart; an AutoStart posted, and the page read again later, keep what is stored.
  if (cnx->Value() && page->Posted(cnx) && !page->Posted(cnx->ChildById(kCnxAutoStart)))
    cnx->SetAutoStart(true);
  const uint8_t protocol = cnx->CnxProtocol();
  if (protocol != kProtocolModbusTcpMaster && protocol != kProtocolModbusTcpSlave) {
    const bool rtu = ContainsRtu(cnx->StoredRecord().LogOn());
    // The "#" goes in front of the choice in force: a LogOn text that contains RTU gives
    // "#RTU=RTU|ASCII=ASCII|", any other gives "RTU=RTU|#ASCII=ASCII|".
    page->WriteChildChoiceRow(GetText(kTextMBFormatRow), kCnxLogOn,
                              std::string(rtu ? "#" : "") + "RTU=RTU|" + (rtu ? "" : "#") + "ASCII=ASCII|",
                              120);
  }
  if (cnx->StoredRecord().Kind() == kCnxKindCustomer)
    page->WriteChildTextInputRowById(kTextMBWaitDelay, kCnxWaitDelay, 5);
  if (cnx->ChildById(kCnxModbusPeers) != nullptr)
    page->WriteChildTextInputRowById(kTextMBAllowedPeers, kCnxModbusPeers, 40);
  page->CurrentNode = saved;
}

// Settles role and framing once per messagerie; a protocol or LogOn text changed afterwards is not
// read again by this object.
void TMessagerieModBus::InitFlags() {
  if (init_done_) return;
  init_done_ = true;
  const uint8_t protocol = Record().Protocol();
  master_ = protocol == kProtocolModbusMaster || protocol == kProtocolModbusTcpMaster ||
            protocol == kProtocolModbusMasterMeditel || protocol == kProtocolModbusMasterDeDietrich;
  tcp_ = protocol == kProtocolModbusTcpMaster || protocol == kProtocolModbusTcpSlave;
  // TCP also sets the RTU flag, which is why code meant for serial RTU alone has to test for RTU
  // and not TCP.
  rtu_ = tcp_ || ContainsRtu(Record().LogOn());
  prefix_ = tcp_ ? "MODBUS-TCP: " : rtu_ ? "MODBUS-RTU: " : "MODBUS-ASCII: ";
}

uint8_t TMessagerieModBus::OpenSocket(TCnxPort* cnx, const TConnectionRecord& record) {
  // The flags come before the base class opens the socket, because the session copies them at its
  // start event.
  InitFlags();
  return TMessagerieMono::OpenSocket(cnx, record);
}

uint8_t TMessagerieModBus::Receive(TBuffer& buffer) {
  return TMessagerieMono::Receive(buffer);
}

bool TMessagerieModBusMasterMeditel::RecogniseFrame(std::span<const uint8_t> bytes) const {
  // Only the exact three bytes match; with a fourth byte in the buffer they go to the frame cutter
  // like other input.
  return bytes.size() == 3 && bytes[0] == 27 && bytes[1] == 57 && bytes[2] == 114;
}

uint8_t TMessagerieModBusMasterDeDietrich::OpenSocket(TCnxPort* cnx, const TConnectionRecord& record) {
  const uint8_t result = TMessagerieModBus::OpenSocket(cnx, record);
  if (result == kResultOk) {
    // The session starts silent instead of in kMBStateStart; its start event leaves that state
    // alone, so no request goes out before Event opens the first talking period.
    if (auto* s = dynamic_cast<TSocketModBUS*>(FirstSocket())) s->SetSessionState(kMBStateSilent);
  }
  return result;
}

// Alternates between listening (phase 0) and talking (phase 1) by forcing the session's state. On
// a quiet bus it listens 2 s after the start, then talks 2.5 s and listens 3 s in turn. Receive
// re-arms the same timer while listening, so the listening period ends when the bus has been quiet
// long enough.
void TMessagerieModBusMasterDeDietrich::Event(uint8_t kind) {
  TMessagerieModBus::Event(kind);
  if (kind != kTeleEventTick || State() != kRunRun) return;
  if (!started_) {
    started_ = true;
    phase_ = 0;
    MsTimerArm(timer_, kDeDietrichStartMs);
  }
  if (!MsTimerExpired(timer_)) return;
  auto* s = dynamic_cast<TSocketModBUS*>(FirstSocket());
  if (phase_ == 0) {
    if (TraceEnabled) Log(kTraceEvent, "Master START", GetConnexion());
    if (s != nullptr) s->SetSessionState(kMBStateReady);
    MsTimerArm(timer_, kDeDietrichTalkMs);
    phase_ = 1;
  } else {
    if (TraceEnabled) Log(kTraceEvent, "Master STOP", GetConnexion());
    if (s != nullptr) s->SetSessionState(kMBStateSilent);
    MsTimerArm(timer_, kDeDietrichSilentMs);
    phase_ = 0;
  }
}

uint8_t TMessagerieModBusMasterDeDietrich::Receive(TBuffer& buffer) {
  if (phase_ == 0) {
    if (TraceEnabled && buffer.Size() > 0)
      Log(kTraceRx, "Listen " + modbus::HexTrace({buffer.Data(), buffer.Size()}), GetConnexion());
    buffer.Clear();
    if (!started_) started_ = true;
    // Each delivery restarts the wait at 1.5 s, whatever was left of it. Bytes heard 0.2 s into a
    // 3 s silence end it at 1.7 s, while bytes heard at 2.9 s stretch it to 4.4 s.
    MsTimerArm(timer_, kDeDietrichQuietMs);
    return kResultOk;
  }
  const uint8_t* d = buffer.Data();
  // Three zero bytes at the end are cut only as a full group, whereas up to three at the front are
  // cut one by one: 00 00 01 03 becomes 01 03. The frame cutter then starts at the unit address.
  if (buffer.Size() > 3 && d[buffer.Size() - 1] == 0 && d[buffer.Size() - 2] == 0 &&
      d[buffer.Size() - 3] == 0)
    buffer.SetSize(buffer.Size() - 3);
  uint32_t zeros = 0;
  while (zeros < 3 && zeros < buffer.Size() && buffer.Data()[zeros] == 0) ++zeros;
  buffer.DeleteRange(0, zeros, false);
  return TMessagerieModBus::Receive(buffer);
}

// ======== session

TSocketModBUS::TSocketModBUS(const TConnectionRecord& record) : TSocketMono(record) {}

TSocketModBUS::~TSocketModBUS() = default;

// The casts are made once per messagerie and connection, not at every frame.
TMessagerieModBus* TSocketModBUS::Modbus() const {
  TMessagerie* m = GetMessagerie();
  // Both cached pointers start null, so a session without a messagerie matches the cache and gets
  // nullptr; callers have to test the result.
  if (m != cast_messagerie_) {
    cast_messagerie_ = m;
    modbus_ = dynamic_cast<TMessagerieModBus*>(m);
  }
  return modbus_;
}

TNod* TSocketModBUS::ConnectionNode() const {
  TCnxPort* cnx = GetConnexion();
  if (cnx != cast_connection_) {
    cast_connection_ = cnx;
    connection_node_ = dynamic_cast<TNod*>(cnx);
  }
  return connection_node_;
}

modbus::TFraming TSocketModBUS::Framing() const {
  // TCP is tested first because its RTU flag is set as well.
  return tcp_ ? modbus::kFramingTcp : rtu_ ? modbus::kFramingRtu : modbus::kFramingAscii;
}

void TSocketModBUS::Event(uint8_t kind) {
  TSocketMono::Event(kind);
  switch (kind) {
    case kTeleEventStop:
      // Frames still waiting are dropped with the buffer, and Transmit does nothing until a start
      // event creates a new one.
      tx_.clear();
      handover_.clear();
      tx_buffer_.reset();
      break;
    case kTeleEventStart:
      if (TMessagerieModBus* m = Modbus()) {
        master_ = m->Master();
        tcp_ = m->Tcp();
        rtu_ = m->Rtu();
      }
      tx_.reserve(256);
      tx_buffer_ = std::make_unique<TBuffer>(256, 256);
      // A silent state set from outside before the start survives it, which keeps a master that
      // must listen first from polling.
      if (state_ != kMBStateSilent) state_ = kMBStateStart;
      break;
    case kTeleEventTick:
      Step();
      break;
    default:
      break;
  }
}

void TSocketModBUS::Trace(uint8_t kind, std::string_view text) {
  if (!TraceWanted()) return;
  TMessagerieModBus* m = Modbus();
  Log(kind, (m != nullptr ? m->Prefix() : std::string()) + std::string(text));
}

void TSocketModBUS::TraceFrame(uint8_t kind, std::string_view marker, std::span<const uint8_t> bytes) {
  if (!TraceWanted()) return;
  std::string text(marker);
  if (Framing() == modbus::kFramingAscii) {
    // The line end is removed and the text limited to 100 characters, so a frame takes one line of
    // the log; binary frames are limited to 40 bytes.
    std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    while (!raw.empty() && (raw.back() == '\r' || raw.back() == '\n')) raw.remove_suffix(1);
    text += CutText(raw, 100);
  } else {
    text += modbus::HexTrace(bytes.first(std::min<size_t>(bytes.size(), 40)));
  }
  Trace(kind, text);
}

// Read again each time a deadline is armed, so a changed WaitDelay applies from the next request
// on.
int32_t TSocketModBUS::ModbusReplyTimeout() const {
  TNod* cnx = ConnectionNode();
  TZODValue value;
  if (cnx != nullptr && cnx->GetChildValue(kCnxWaitDelay, value)) {
    const int32_t seconds = ValueAsLong(value);
    if (seconds > 0) return seconds;
  }
  return kMBDefaultReplyTimeout;
}

void TSocketModBUS::ArmReplyDeadline() {
  SecTimerArm(reply_deadline_, ModbusReplyTimeout());
}

uint8_t TSocketModBUS::Transmit(std::string_view mark) {
  TMessagerie* m = GetMessagerie();
  // Having nothing to send counts as success, so a caller can go on.
  if (m == nullptr || tx_buffer_ == nullptr || tx_.empty()) return kResultOk;
  TraceFrame(kTraceTx, mark, {reinterpret_cast<const uint8_t*>(tx_.data()), tx_.size()});
  tx_buffer_->Reset();  // its storage is kept for the next frame
  tx_buffer_->AppendStr(tx_);
  const uint8_t result = m->Send(*tx_buffer_);
  // Only "Wait" keeps the frame, and Step offers it again on the next tick. Any other result,
  // failures included, drops it; a master then recovers through its reply deadline.
  if (result != kResultWait) tx_.clear();
  return result;
}

void TSocketModBUS::TakeFrame(const TBuffer& buffer) {
  // Kept apart from the transmit buffer so that a poll under way can finish first. A second frame
  // handed over before the first is sent replaces it.
  handover_.assign(buffer.View());
}

bool TSocketModBUS::SendExchange(TModbusExchange& exchange) {
  // A record without a status holds nothing to send. For a master any other status will do, so a
  // request marked as timed out can be sent again unchanged.
  if (exchange.Status == kMBStatusNone) return false;
  modbus::TAdu adu;
  adu.Transaction = exchange.Transaction;
  const modbus::TPdu& pdu = exchange.Pdu;
  if (master_) {
    if (!modbus::BuildRequest(pdu, adu)) return false;
    // Kept to check that the reply comes from the unit that was asked.
    slave_address_ = pdu.Unit;
    start_address_ = pdu.Start;
  } else if (exchange.Status >= kMBStatusFunction && exchange.Status <= kMBStatusBusy) {
    // The status is the Modbus exception code plus one, so status 3 goes out as exception 2. The
    // top bit of the function is masked off before the builder gets it.
    modbus::BuildException(pdu.Unit, pdu.Function & 0x7F, static_cast<uint8_t>(exchange.Status - 1), adu);
  } else if (exchange.Status == kMBStatusOk || exchange.Status == kMBStatusTimeOut) {
    if (!modbus::BuildAnswer(pdu, adu)) return false;
  } else {
    return false;
  }
  modbus::WrapFrame(Framing(), adu, tx_);
  const uint8_t result = Transmit();
  // A frame told to wait counts as sent, since it stays in the transmit buffer for Step to retry.
  return result == kResultOk || result == kResultWait;
}

// The site is looked up by path each time instead of being held by pointer, so a site removed or
// replaced between two ticks gives nullptr and not a dangling pointer. A record that has moved on
// to another transaction is refused too; transaction 0 skips that test.
TNodRessIESiteModBus* TSocketModBUS::CurrentSite() const {
  if (site_path_.empty()) return nullptr;
  TNodFolderRessource* registry = ResourceRegistry();
  TNod* node = registry != nullptr ? FindByPath(registry, site_path_) : nullptr;
  if (node == nullptr || !node->IsOfClass(ClassTNodRessIESiteModBus)) return nullptr;
  auto* site = static_cast<TNodRessIESiteModBus*>(node);
  if (transaction_ != 0 && site->Exchange().Transaction != transaction_) return nullptr;
  return site;
}

// Takes the sites in turn. The listener walk restarts at each call, and the stored position skips
// those already visited: with position 2 the first two aliases are passed over, and the third is
// tried and stored as 3. At the end the position returns to 0 and the result is false, so the next
// round begins on a later tick.
bool TSocketModBUS::SelectNextSite() {
  TNod* cnx = ConnectionNode();
  if (cnx == nullptr) return false;
  cnx->ResetListenerCursor();
  TNod* alias = nullptr;
  uint32_t position = 0;
  while (cnx->NextListenerOfClass(ClassTNodAlias, alias)) {
    if (position++ < site_position_) continue;
    site_position_ = position;
    TNodRessIESiteModBus* site = ModbusSiteOfListener(alias);
    if (site == nullptr || site->Suspended()) continue;
    if (!site->PrepareRequest(tcp_)) continue;
    // These three values tie the coming reply to this request: ApplyAnswer compares function and
    // transaction, and CurrentSite finds the site again by its path.
    expected_function_ = site->Exchange().Pdu.Function;
    transaction_ = site->Exchange().Transaction;
    site_path_ = site->GetPath();
    return true;
  }
  site_position_ = 0;
  return false;
}

void TSocketModBUS::Step() {
  // While an earlier frame still waits, no state advances and no deadline is looked at; otherwise
  // a new frame could overwrite the waiting one.
  if (!tx_.empty() && Transmit() != kResultOk) return;
  switch (state_) {
    case kMBStateStart:
      // A slave stays silent here because it answers from Receive; this state has no case in the
      // switch.
      state_ = master_ ? kMBStateReady : kMBStateSilent;
      return;
    case kMBStateTurnaround:
      if (MsTimerExpired(turnaround_timer_)) state_ = kMBStateReady;
      return;
    case kMBStateReady:
      // A handed-over frame goes before the next poll, so the relay waits for one exchange at
      // most.
      if (!handover_.empty()) {
        tx_.swap(handover_);
        handover_.clear();
        Transmit("SendFromCnx ");
        ArmReplyDeadline();
        state_ = kMBStateWaitBridge;
        return;
      }
      if (!SelectNextSite()) return;
      // The count covers all attempts at this site, so it is reset here and not in the send state,
      // which retries also pass through.
      attempts_ = 0;
      state_ = kMBStateSend;
      // A site that needs waking is sent straight to its request if its last exchange is recent
      // enough.
      if (TNodRessIESiteModBus* site = CurrentSite();
          site != nullptr && site->WakeUp() && GetUptime() - site->DateExchange() >= 2) {
        state_ = kMBStateWakeUp;
        return;
      }
      [[fallthrough]];
    case kMBStateSend: {
      // Ready is set first, so a site that has vanished or a frame that cannot be built lets the
      // next tick move on to another site.
      state_ = kMBStateReady;
      TNodRessIESiteModBus* site = CurrentSite();
      if (site != nullptr && SendExchange(site->Exchange())) {
        ArmReplyDeadline();
        state_ = kMBStateWaitReply;
      }
      return;
    }
    case kMBStateWaitReply:
    case kMBStateWaitBridge: {
      // Receive saw the buffer grow, so the device is still talking: the full reply time starts
      // again, and a long reply arriving in pieces is not cut off.
      if (more_bytes_) {
        more_bytes_ = false;
        ArmReplyDeadline();
        return;
      }
      if (!SecTimerExpired(reply_deadline_)) return;
      state_ = kMBStateSend;
      TNodRessIESiteModBus* site = CurrentSite();
      if (site == nullptr) {
        state_ = kMBStateReady;
        return;
      }
      if (site->WakeUp()) state_ = kMBStateWakeUp;
      site->Exchange().Status = kMBStatusTimeOut;
      // The third time-out gives up: counts 1 and 2 lead to another send, count 3 suspends the
      // site, and SelectNextSite passes over it while it is suspended.
      if (++attempts_ > 2) {
        site->Suspend();
        state_ = kMBStateReady;
      }
      return;
    }
    case kMBStateWakeUp: {
      if (TraceEnabled) Trace(kTraceTx, "-->Wake-up frame");
      // Tracing is switched off around the two filler frames so that one line stands for them in
      // the log, then put back as it was.
      const bool tracing = TraceEnabled;
      TraceEnabled = false;
      for (int i = 0; i < 2; ++i) {
        tx_.assign(kMBWakeUpFrame, '\x55');
        Transmit();
      }
      // A filler frame told to wait is thrown away here, or Step would send it later in front of
      // the request.
      tx_.clear();
      TraceEnabled = tracing;
      TNodRessIESiteModBus* site = CurrentSite();
      // The site's own delay is added to a fixed second: a delay of 500 gives a pause of 1500 ms
      // before the request.
      const int32_t pause = (site != nullptr ? site->WakeUpDelay() : 0) + 1000;
      MsTimerArm(wake_up_timer_, static_cast<uint16_t>(pause));
      state_ = kMBStateWakeUpPause;
      return;
    }
    case kMBStateWakeUpPause:
      if (MsTimerExpired(wake_up_timer_)) state_ = kMBStateSend;
      return;
    default:
      return;
  }
}

// ---- receive path

bool TSocketModBUS::PeerAllowed() {
  TNod* cnx = ConnectionNode();
  TNod* list = cnx != nullptr ? cnx->ChildById(kCnxModbusPeers) : nullptr;
  auto* cv = dynamic_cast<TCvIP*>(GetCv());
  if (list == nullptr || cv == nullptr) return true;
  return IpListAllows(GetAsText(*list), cv->GetEndpoints().PeerAddress);
}

uint8_t TSocketModBUS::Receive(TBuffer& buffer) {
  // The peer is checked once, at the first delivery and before any frame is cut. A list changed
  // later affects only sessions that have not yet received anything.
  if (tcp_ && !master_ && !peer_checked_) {
    peer_checked_ = true;
    if (!PeerAllowed()) {
      if (TraceEnabled) {
        auto* cv = dynamic_cast<TCvIP*>(GetCv());
        Trace(kTraceError, "#Peer# " + IpToStr(cv != nullptr ? cv->GetEndpoints().PeerAddress : 0));
      }
      buffer.Clear();
      Close(kResultRefused);
      return kResultRefused;
    }
  }
  if (rtu_ && !tcp_ && !master_) {
    const int64_t now = ReadMonotonicMsNow();
    // The buffer still begins with the bytes left from last time. With 5 left over and 8 more
    // arriving 250 ms later, the first 5 are dropped and cutting starts at the new 8.
    if (last_rx_size_ > 0 && last_rx_size_ <= buffer.Size() && now - last_rx_ms_ >= kMBFrameGapMs) {
      TraceFrame(kTraceError, "#Unknown# ", std::span<const uint8_t>(buffer.Data(), last_rx_size_));
      buffer.DeleteRange(0, last_rx_size_, false);
    }
    last_rx_ms_ = now;
  }
  if (buffer.Size() > last_rx_size_) more_bytes_ = true;
  TMessagerieModBus* m = Modbus();
  const modbus::TRole role = master_ ? modbus::kRoleMaster : modbus::kRoleSlave;
  // One delivery may hold several frames or part of one. Each pass must consume something unless
  // more bytes are needed, or the loop would meet the same bytes again.
  while (buffer.Size() > 0) {
    std::span<const uint8_t> bytes(buffer.Data(), buffer.Size());
    if (rtu_ && !tcp_ && bytes.size() <= 4 && m != nullptr && m->RecogniseFrame(bytes)) {
      buffer.Clear();
      break;
    }
    const modbus::TCut cut = modbus::CutFrame(Framing(), role, bytes, adu_);
    if (cut.Result == modbus::kCutNeedMore) break;
    if (cut.Result == modbus::kCutRefused) TraceFrame(kTraceError, cut.Marker, bytes.first(cut.Consumed));
    // The frame is handled before its bytes are deleted, since the span points into the buffer.
    if (cut.Result == modbus::kCutFrame) HandleFrame(adu_, bytes.first(cut.Consumed));
    buffer.DeleteRange(0, static_cast<uint32_t>(cut.Consumed), false);
  }
  last_rx_size_ = buffer.Size();
  return kResultOk;
}

void TSocketModBUS::HandleFrame(const modbus::TAdu& adu, std::span<const uint8_t> raw) {
  // While a handed-over frame awaits its reply, whatever valid frame arrives is taken as that
  // reply and goes to the relay without touching a site.
  if (state_ == kMBStateWaitBridge) {
    std::string frame(reinterpret_cast<const char*>(adu.Bytes.data()), adu.Size);
    if (rtu_ && !tcp_ && adu.Function() != 0) {
      // The check is computed again over the unit and PDU and appended low byte first, as RTU
      // sends it: 0x0A84 becomes 84 0A.
      const uint16_t crc = modbus::Crc16(adu.View());
      frame.push_back(static_cast<char>(crc));
      frame.push_back(static_cast<char>(crc >> 8));
    }
    TraceFrame(kTraceRx, "SendToCnx ", adu.View());
    ModbusBridgeForwardHook(*this, frame);
    state_ = kMBStateReady;
    return;
  }
  if (adu.Unit() == 0) {
    if (TMessagerieModBus* m = Modbus()) m->OnAddressZero();
  }
  if (master_) {
    ApplyAnswer(adu);
  } else {
    (void)raw;
    ServeFrame(adu);
  }
}

void TSocketModBUS::ServeFrame(const modbus::TAdu& adu) {
  TNod* cnx = ConnectionNode();
  // A request to unit 0 on a serial line goes to every device and is answered by none.
  if (adu.Unit() == 0 && !tcp_) {
    TraceFrame(kTraceRx, "", adu.View());
    if (cnx == nullptr) return;
    cnx->ResetListenerCursor();
    TNod* alias = nullptr;
    while (cnx->NextListenerOfClass(ClassTNodAlias, alias)) {
      TNodRessIESiteModBus* site = ModbusSiteOfListener(alias);
      if (site == nullptr || !site->Value()) continue;
      TModbusExchange& x = site->Exchange();
      x.Clear();
      const uint8_t f = adu.Function();
      // Only the four write functions are carried out, as a read makes no sense without an answer.
      // The record is cleared beforehand even when the request is then ignored.
      if ((f == 5 || f == 6 || f == 15 || f == 16) && modbus::ParseRequest(adu, x.Pdu) == 0)
        site->ServeRequest();
    }
    return;
  }
  TNodRessIESiteModBus* site = FindModbusSiteByAddress(cnx, adu.Unit());
  if (site == nullptr) {
    TraceFrame(kTraceRx, "Not for me! ", adu.View());
    return;
  }
  TraceFrame(kTraceRx, "", adu.View());
  TModbusExchange& x = site->Exchange();
  // The record belongs to the site and still holds its last exchange, so it is emptied before the
  // new request is parsed into it.
  x.Clear();
  x.Tcp = tcp_;
  x.Transaction = adu.Transaction;
  const uint8_t refused = modbus::ParseRequest(adu, x.Pdu);
  if (refused != 0) {
    // Unit and function are taken from the frame itself, because the exception answer must name
    // them even when parsing stopped early.
    x.Pdu.Unit = adu.Unit();
    x.Pdu.Function = adu.Function();
    x.Status = static_cast<uint8_t>(refused + 1);
  } else {
    site->ServeRequest();
  }
  SendExchange(x);
}

void TSocketModBUS::ApplyAnswer(const modbus::TAdu& adu) {
  TNodRessIESiteModBus* site = state_ == kMBStateWaitReply ? CurrentSite() : nullptr;
  // A reply must match the state, function, unit and, on TCP, the transaction of the request. A
  // late or foreign one is only traced: the state stays as it is and the reply deadline goes on
  // running.
  if (site == nullptr || (adu.Function() & 0x7F) != expected_function_ ||
      (tcp_ && adu.Transaction != transaction_) || adu.Unit() != slave_address_) {
    TraceFrame(kTraceError, "#Rejected# ", adu.View());
    return;
  }
  TModbusExchange& x = site->Exchange();
  const char* marker = "";
  modbus::TPdu answer;
  const uint8_t result = modbus::ParseAnswer(adu, x.Pdu, answer, marker);
  // The answer does not fit the request, so the session keeps waiting for the right one.
  if (result == 0xFF) {
    TraceFrame(kTraceError, marker, adu.View());
    return;
  }
  TraceFrame(kTraceRx, "", adu.View());
  const uint8_t f = answer.Function;
  if (result != 0) {
    const uint8_t code = result & 0x7F;
    // Exception codes 1 to 4 map to the status one higher, so code 2 gives status 3; the rest,
    // such as 6, become kMBStatusOther. A slave's SendExchange undoes the same shift.
    x.Status = code >= 1 && code <= 4 ? static_cast<uint8_t>(code + 1) : static_cast<uint8_t>(kMBStatusOther);
    x.Pdu.Function |= 0x80;
  } else {
    // Only writes are marked as done here; for the other functions the status is left untouched
    // when ApplyReply gets the record.
    if (f == 5 || f == 6 || f == 15 || f == 16) x.Status = kMBStatusOk;
    x.Pdu.ByteCount = answer.ByteCount;
    std::copy_n(answer.Data.begin(), answer.ByteCount, x.Pdu.Data.begin());
  }
  x.Transaction = adu.Transaction;
  site->ApplyReply();
  // The next request waits out this pause, and Step returns to the ready state once it has passed.
  MsTimerArm(turnaround_timer_, kMBTurnaroundMs);
  state_ = kMBStateTurnaround;
}
