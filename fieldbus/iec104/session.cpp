/*
 * Runs the outstation side of IEC 60870-5-104 on one connection: it answers commands,
 * interrogations and clock synchronisation, and reports value changes unasked. Receive cuts APDUs
 * from the bytes, handles S- and U-frames at once and queues I-frames. Each tick sends what waits,
 * checks the timeouts and runs one Step of a state machine, which serves a queued I-frame before
 * it scans the sites for changes. Answers go through SendI into tx_, which Flush sends only while
 * data transfer is started. Closing may free the session, so Receive and the tick keep a flag on
 * their own stack to learn of it.
 */
#include "fieldbus/iec104/session.h"

#include <algorithm>

#include "fieldbus/iec104/site.h"
#include "fieldbus/iec104/texts.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/cp56_time.h"
#include "kernel/encodings.h"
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

namespace {

TProtocolRegistration Iec104Registration{MessagerieClassOf<TMessagerieIEC104>()};

// The connection's properties: id, class, default and the range used.
struct TCnxProp {
  int32_t Id;
  const TNodClass* Cls;
  int32_t Default;
  int32_t Min;
  int32_t Max;
};
// ReadSettings takes the values by position, and the name and label texts are numbered by position
// too, so a row moved or inserted here shifts both. Min and Max are the bounds to which
// ReadSettings brings a stored value.
constexpr TCnxProp kCnxProps[] = {
    {kCnxIec104SizeASDUAdr, &ClassTNodPropSmall, 2, 1, 2},
    {kCnxIec104SizeCauseTx, &ClassTNodPropSmall, 2, 1, 2},
    {kCnxIec104SizeIOA, &ClassTNodPropSmall, 3, 1, 3},
    {kCnxIec104TimeoutT1, &ClassTNodPropLong, 15, 1, 255},
    {kCnxIec104TimeoutT3, &ClassTNodPropLong, 20, 0, 172800},
    {kCnxIec104ParamW, &ClassTNodPropShort, 8, 1, 32767},
    {kCnxIec104ParamK, &ClassTNodPropShort, 12, 1, 32767},
    {kCnxIec104WDDelay, &ClassTNodPropLong, 2, 0, 30},
};

// The category of a type identification: its position in the list below, 0 for any other type. 1..10 are
// also the range Types.
uint8_t Category(uint8_t type) {
  // Positions matter: types 45, 49, 50 and 51 give 7 to 10, which ServeCommand compares with the
  // type of a range, and 100, 101 and 103 give the three constants below.
  static constexpr uint8_t kList[] = {1, 7, 11, 13, 15, 20, 45, 49, 50, 51, 100, 101, 102, 103};
  for (size_t i = 0; i < sizeof kList; ++i)
    if (kList[i] == type) return static_cast<uint8_t>(i + 1);
  return 0;
}

constexpr uint8_t kCategoryInterrogation = 11;
constexpr uint8_t kCategoryCounterInterrogation = 12;
constexpr uint8_t kCategoryClockSync = 14;
// The ASDU room of an I-frame: 253 octets after the length octet, less the control field.
constexpr size_t kAsduRoom = iec104::kLengthMax - 4;
// Causes of the answers to a counter interrogation: requested by the general counter request (37), by
// counter groups 1..4 (38..41).
constexpr uint8_t kCauseCounterGeneral = 37;

// Counts the steps from one sequence number to another across the wrap: from 32766 to 2 is (2 +
// 32768 - 32766) % 32768 = 4. The modulo is added first so that the difference is never negative.
uint16_t SeqDistance(uint16_t from, uint16_t to) {
  return static_cast<uint16_t>((to + iec104::kSequenceModulo - from) % iec104::kSequenceModulo);
}

}  // namespace

// ======== messagerie

void TMessagerieIEC104::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("IEC 60870-5-104", kProtocolIec104, &SocketClassOf<TSocketIEC104>, out);
}

void TMessagerieIEC104::InitConnexion(TNodConnexion* cnx) {
  if (cnx == nullptr) return;
  for (size_t i = 0; i < std::size(kCnxProps); ++i) {
    const TCnxProp& p = kCnxProps[i];
    if (TNod* node =
            cnx->DeclareProperty(p.Id, *p.Cls, kNodDeclared, kTextI4CnxName0 + static_cast<uint32_t>(i)))
      SetAsLong(*node, p.Default);
  }
  if (TNod* peers = cnx->DeclareProperty(kCnxIec104AllowedPeers, ClassTNodPropString, kNodDeclared,
                                         kTextI4CnxName0 + std::size(kCnxProps)))
    SetAsText(*peers, "");
  const TNodTreeState* tree = cnx->TreeState();
  if (tree != nullptr && tree->Loading) return;
  SetChildLong(*cnx, kCnxKind, kCnxKindMultiServer);
  SetChildLong(*cnx, kCnxHotePort, kIec104Port);
}

void TMessagerieIEC104::BuildConfigPage(TNodConnexion* cnx) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (cnx == nullptr || page == nullptr) return;
  TNod* saved = page->CurrentNode;
  page->CurrentNode = cnx;
  for (size_t i = 0; i < std::size(kCnxProps); ++i) {
    const int32_t id = kCnxProps[i].Id;
    const auto label = static_cast<int32_t>(kTextI4CnxLabel0 + i);
    if (id == kCnxIec104TimeoutT1 || id == kCnxIec104TimeoutT3 || id == kCnxIec104WDDelay)
      page->WriteChildValueRow(label, id);
    else
      page->WriteChildRowById(label, id);
  }
  page->WriteChildTextInputRowById(static_cast<int32_t>(kTextI4CnxLabel0 + std::size(kCnxProps)),
                                   kCnxIec104AllowedPeers, 40);
  page->CurrentNode = saved;
}

// ======== session: link half

TSocketIEC104::TSocketIEC104(const TConnectionRecord& record) : TSocketMono(record) {
  // Each session reads the ranges' change buffers at positions of its own.
  static uint32_t sessions = 0;
  // The second increment skips 0 when the counter wraps, so no session gets reader number 0.
  if (++sessions == 0) ++sessions;
  reader_ = sessions;
}

TSocketIEC104::~TSocketIEC104() = default;

TNod* TSocketIEC104::ConnectionNode() const {
  return dynamic_cast<TNod*>(GetConnexion());
}

void TSocketIEC104::ReadSettings() {
  TNod* cnx = ConnectionNode();
  int32_t values[std::size(kCnxProps)];
  for (size_t i = 0; i < std::size(kCnxProps); ++i) {
    const TCnxProp& p = kCnxProps[i];
    TNod* node = cnx != nullptr ? cnx->ChildById(p.Id) : nullptr;
    // A missing property counts as its default. A value out of range is brought to the nearest
    // bound and written back, so the node shows what the session uses: a T1 of 300 becomes 255.
    values[i] = std::clamp(node != nullptr ? GetAsLong(*node) : p.Default, p.Min, p.Max);
    if (node != nullptr && GetAsLong(*node) != values[i]) SetAsLong(*node, values[i]);
  }
  layout_.CommonSize = static_cast<uint8_t>(values[0]);
  layout_.CauseSize = static_cast<uint8_t>(values[1]);
  layout_.IoaSize = static_cast<uint8_t>(values[2]);
  t1_ = values[3];
  t3_ = values[4];
  w_ = static_cast<uint16_t>(values[5]);
  k_ = static_cast<uint16_t>(values[6]);
  wd_delay_ = values[7];
}

void TSocketIEC104::Event(uint8_t kind) {
  TSocketMono::Event(kind);
  switch (kind) {
    case kTeleEventStop:
      tx_.Reset();
      control_.Reset();
      queue_.Reset();
      break;
    case kTeleEventStart:
      ReadSettings();
      // Both sides count from 0 on a new connection, so V(S), V(R) and the oldest unacknowledged
      // number are reset together. No I-frame goes out until a STARTDT sets started_.
      vs_ = vr_ = oldest_ = 0;
      received_count_ = 0;
      started_ = false;
      t1_armed_ = false;
      testfr_armed_ = false;
      state_ = kI4Idle;
      ArmT3();
      break;
    case kTeleEventTick: {
      if (!peer_checked_ && !PeerAllowed()) return;
      bool closed = false;
      // The flag is on the stack because Close may run inside this tick and free the session. The
      // pointer to it is cleared only while the session still exists.
      closed_flag_ = &closed;
      Flush();
      if (!Supervise()) return;
      Step();
      if (!closed) closed_flag_ = nullptr;
      break;
    }
    default:
      break;
  }
}

void TSocketIEC104::Close(uint8_t reason) {
  if (closed_flag_ != nullptr) *closed_flag_ = true;
  Reading(false);
  // Every IEC 104 site of the connection is no longer served by this session.
  if (TNod* cnx = ConnectionNode()) {
    cnx->ResetListenerCursor();
    TNod* alias = nullptr;
    while (cnx->NextListenerOfClass(ClassTNodAlias, alias))
      if (TNodRessIESiteIEC104* site = Iec104SiteOfListener(alias)) MarkDisconnected(*site);
  }
  TSocketMono::Close(reason);
}

void TSocketIEC104::Trace(uint8_t kind, std::string_view text) {
  if (TraceEnabled) Log(kind, text);
}

void TSocketIEC104::TraceBytes(uint8_t kind, std::span<const uint8_t> bytes) {
  if (TraceEnabled)
    Log(kind, StrToHex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), true));
}

// Runs once per session, on whichever comes first, a tick or received bytes. A refused peer closes
// the session, so callers return at once on false.
bool TSocketIEC104::PeerAllowed() {
  peer_checked_ = true;
  TNod* cnx = ConnectionNode();
  TNod* list = cnx != nullptr ? cnx->ChildById(kCnxIec104AllowedPeers) : nullptr;
  auto* cv = dynamic_cast<TCvIP*>(GetCv());
  if (list == nullptr || cv == nullptr) return true;
  const uint32_t peer = cv->GetEndpoints().PeerAddress;
  if (IpListAllows(GetAsText(*list), peer)) return true;
  Trace(kTraceError, "#Peer# " + IpToStr(peer));
  Close(kResultRefused);
  return false;
}

void TSocketIEC104::ArmT3() {
  if (t3_ > 0) SecTimerArm(t3_deadline_, t3_);
}

uint16_t TSocketIEC104::Unacknowledged() const {
  return SeqDistance(oldest_, vs_);
}

uint8_t TSocketIEC104::Receive(TBuffer& buffer) {
  if (ConnectionNode() == nullptr) {
    buffer.Reset();
    return kResultErrorMemory;
  }
  if (!peer_checked_ && !PeerAllowed()) {
    buffer.Reset();
    return kResultRefused;
  }
  // Each pass takes one cut out of the bytes; a session closed by what it took stops there (it is freed).
  bool closed = false;
  closed_flag_ = &closed;
  std::array<uint8_t, iec104::kApduMax> apdu{};
  while (buffer.Size() > 0) {
    const std::span<const uint8_t> bytes(buffer.Data(), buffer.Size());
    const iec104::TCut cut = iec104::CutApdu(bytes);
    if (cut.Result == iec104::kCutNeedMore) break;
    switch (cut.Result) {
      case iec104::kCutSkipped:
        if (TraceEnabled) Log(kTraceError, "#Skipped# " + IntToStr(static_cast<int32_t>(cut.Consumed)));
        break;
      case iec104::kCutShort:
        TraceBytes(kTraceError, bytes.first(cut.Consumed));
        break;
      case iec104::kCutRefused:
        Trace(kTraceError, "#Length# " + IntToStr(bytes.size() > 1 ? bytes[1] : 0));
        break;
      default:
        // The APDU is copied out because bytes points into the buffer, which DeleteRange changes
        // before the frame is handled.
        std::copy_n(bytes.begin(), cut.Consumed, apdu.begin());
        break;
    }
    const iec104::TCutResult result = cut.Result;
    const size_t size = cut.Consumed;
    buffer.DeleteRange(0, static_cast<uint32_t>(size), false);
    if (result != iec104::kCutApdu) continue;
    TraceBytes(kTraceRx, {apdu.data(), size});
    TakeApdu({apdu.data(), size});
    // Once closed is set, no member may be touched, not even to clear closed_flag_.
    if (closed) return kResultOk;
  }
  closed_flag_ = nullptr;
  return kResultOk;
}

void TSocketIEC104::TakeApdu(std::span<const uint8_t> apdu) {
  ArmT3();
  const iec104::TControl control = iec104::ReadControl(apdu);
  switch (control.Kind) {
    case iec104::kFrameI:
      // N(R) is applied now, while the frame itself waits for Step, so acknowledged frames leave
      // the send window without waiting for the state machine. On false the session has been
      // closed.
      if (!Acknowledge(control.ReceiveSeq)) return;
      if (queue_.Size() + apdu.size() + 1 > kIec104BufferLimit) {
        Trace(kTraceError, "#Receive queue full#");
        queue_.Reset();
      }
      // Each queued frame is preceded by its size in one octet, enough since an APDU has at most
      // 255. TakeReceivedI relies on this to find the next frame.
      queue_.AppendByte(static_cast<uint8_t>(apdu.size()));
      queue_.Append(apdu.data(), static_cast<uint32_t>(apdu.size()));
      break;
    case iec104::kFrameS:
      Acknowledge(control.ReceiveSeq);
      break;
    default:
      switch (control.Function) {
        case iec104::kStartDtAct:
          started_ = true;
          Reading(true);
          SendU(iec104::kStartDtCon);
          break;
        case iec104::kStopDtAct:
          started_ = false;
          Reading(false);
          SendU(iec104::kStopDtCon);
          break;
        case iec104::kTestFrAct:
          SendU(iec104::kTestFrCon);
          break;
        case iec104::kTestFrCon:
          testfr_armed_ = false;
          break;
        default:
          break;
      }
      break;
  }
}

// With oldest_ at 5 and V(S) at 9, four frames are open: N(R) from 5 to 9 is accepted, while 10 or
// 4 closes the session. 4 is 32767 steps ahead of 5, so one test catches both sides.
bool TSocketIEC104::Acknowledge(uint16_t receive_seq) {
  // N(R) acknowledges the frames before it: it lies between the oldest unacknowledged frame and V(S).
  if (SeqDistance(oldest_, receive_seq) > Unacknowledged()) {
    Trace(kTraceError, "#Invalid received Receive sequence#");
    Close(kResultAbort);
    return false;
  }
  // t1 runs while a frame sent is not acknowledged, from the send of the oldest one (or its acknowledgement
  // of those before it).
  const bool advanced = receive_seq != oldest_;
  oldest_ = receive_seq;
  // A repeated N(R) does not restart t1, so a station that keeps sending the same number still
  // runs into the timeout.
  if (Unacknowledged() == 0)
    t1_armed_ = false;
  else if (advanced && t1_armed_)
    SecTimerArm(t1_deadline_, t1_);
  return true;
}

void TSocketIEC104::Flush() {
  TMessagerie* m = GetMessagerie();
  if (m == nullptr) return;
  if (control_.Size() > 0) {
    TraceBytes(kTraceTx, {control_.Data(), control_.Size()});
    if (m->Send(control_) != kResultOk) return;
  }
  if (!started_ || tx_.Size() == 0) return;
  TraceBytes(kTraceTx, {tx_.Data(), tx_.Size()});
  // t1 starts here and not in SendI, because a frame may wait in tx_ until data transfer starts,
  // and that wait must not count against the control station.
  if (m->Send(tx_) == kResultOk && Unacknowledged() > 0 && !t1_armed_) {
    t1_armed_ = true;
    SecTimerArm(t1_deadline_, t1_);
  }
}

// control_ takes up to 64 octets, so ten frames of six fit and an eleventh is dropped; the flush
// is tried either way.
void TSocketIEC104::SendControl(const iec104::TShortFrame& frame) {
  // A U- or S-frame goes out at once, before any I-frame still waiting; then the waiting I-frames follow
  // while data transfer is started.
  if (control_.Size() + frame.size() <= 64)
    control_.Append(frame.data(), static_cast<uint32_t>(frame.size()));
  Flush();
}

void TSocketIEC104::SendU(uint8_t function) {
  SendControl(iec104::BuildU(function));
}

void TSocketIEC104::SendS() {
  received_count_ = 0;
  SendControl(iec104::BuildS(vr_));
}

bool TSocketIEC104::SendI(uint8_t type, uint8_t qualifier, std::span<const uint8_t> objects, uint16_t common,
                          uint8_t cause, uint8_t originator) {
  const size_t asdu = layout_.HeaderSize() + objects.size();
  // At the default sizes the header has 6 octets, so the objects may take 243 of the 249. A larger
  // ASDU is refused before it uses a sequence number.
  if (asdu > kAsduRoom) return false;
  if (tx_.Size() >= kIec104BufferLimit) {
    Trace(kTraceError, "#Transmit buffer full#");
    return false;
  }
  const iec104::TShortFrame head = iec104::BuildIHeader(asdu, vs_, vr_);
  std::array<uint8_t, 8> header{type, qualifier, cause, originator};
  // The array is filled for a two-octet cause. With a one-octet cause, the common address is
  // written from index 3, over the originator, which is then not sent.
  size_t at = layout_.CauseSize == 2 ? 4 : 3;
  at = iec104::PutNumber(header, at, common, layout_.CommonSize);
  tx_.Append(head.data(), static_cast<uint32_t>(head.size()));
  tx_.Append(header.data(), static_cast<uint32_t>(at));
  tx_.Append(objects.data(), static_cast<uint32_t>(objects.size()));
  // V(S) moves on when the frame is queued, since its number is already in tx_; Unacknowledged
  // therefore also counts frames still waiting to go out.
  vs_ = static_cast<uint16_t>((vs_ + 1) % iec104::kSequenceModulo);
  Flush();
  return true;
}

bool TSocketIEC104::WaitingOnWindow() {
  return WindowFull();
}

// False means that the session has been closed and must not be used again. The two timers are
// disarmed elsewhere: by Acknowledge for I-frames, by the TESTFR confirmation for test frames.
bool TSocketIEC104::Supervise() {
  // A control station that acknowledges no I-frame sent, or confirms no test frame, within t1 is gone.
  const bool frames = t1_armed_ && SecTimerExpired(t1_deadline_);
  const bool test = testfr_armed_ && SecTimerExpired(testfr_deadline_);
  if (!frames && !test) return true;
  Trace(kTraceError, "#Timeout t1#");
  Close(kResultAbort);
  return false;
}

void TSocketIEC104::Reading(bool on) {
  TNod* cnx = ConnectionNode();
  if (cnx == nullptr) return;
  cnx->ResetListenerCursor();
  TNod* alias = nullptr;
  while (cnx->NextListenerOfClass(ClassTNodAlias, alias)) {
    TNodRessIESiteIEC104* site = Iec104SiteOfListener(alias);
    if (site == nullptr) continue;
    for (TNod* c = site->FirstChild(); c != nullptr; c = c->NextSibling()) {
      if (!c->IsOfClass(ClassTNodRessIEC104AddRange)) continue;
      auto* range = static_cast<TNodRessIEC104AddRange*>(c);
      // Joining at once keeps every change made from now on for this session, whenever it scans.
      if (on)
        range->UnreadChanges(reader_);
      else
        range->DropReader(reader_);
    }
  }
  if (!on) pending_count_ = 0;
}

// With the window full, the resume state is entered at once, because it does its own waiting;
// otherwise a pause of wd_delay_ comes before the next ASDU.
void TSocketIEC104::AfterObjectsSent(uint8_t resume) {
  if (WindowFull()) {
    state_ = resume;
    return;
  }
  SecTimerArm(pause_deadline_, wd_delay_);
  resume_state_ = resume;
  state_ = kI4Pause;
}

// ======== session: application half

bool TSocketIEC104::TakeReceivedI() {
  if (queue_.Size() == 0) return false;
  const size_t size = queue_.Data()[0];
  // A size that runs past the end of the queue means the framing is lost, so the queue is emptied
  // rather than read out of step.
  if (queue_.Size() < size + 1) {
    queue_.Reset();
    return false;
  }
  asdu_size_ = std::min(size, asdu_.size());
  std::copy_n(queue_.Data() + 1, asdu_size_, asdu_.begin());
  queue_.DeleteRange(0, static_cast<uint32_t>(size + 1), false);
  const std::span<const uint8_t> apdu(asdu_.data(), asdu_size_);
  const iec104::TControl control = iec104::ReadControl(apdu);
  if (control.SendSeq != vr_) Trace(kTraceError, "#Invalid received Send sequence#");
  // V(R) and the count towards w move before the ASDU is checked, so a short ASDU is acknowledged
  // like any other. With w at 8, the eighth frame brings an S-frame.
  vr_ = static_cast<uint16_t>((vr_ + 1) % iec104::kSequenceModulo);
  if (++received_count_ >= w_) SendS();
  if (!iec104::ReadAsduHeader(apdu, layout_, header_)) {
    Trace(kTraceError, "#Short ASDU#");
    return false;
  }
  return true;
}

// position counts listeners, not sites: the search starts there, and it becomes the number of
// listeners passed. With A out of service, then B and C, a start at 0 gives B and 2, a start at 2
// gives C and 3, and a start at 3 gives null and 0, ready for a new round.
TNodRessIESiteIEC104* TSocketIEC104::SiteFrom(uint32_t& position, bool matching_asdu) {
  TNod* cnx = ConnectionNode();
  if (cnx == nullptr) return nullptr;
  cnx->ResetListenerCursor();
  TNod* alias = nullptr;
  uint32_t i = 0;
  while (cnx->NextListenerOfClass(ClassTNodAlias, alias)) {
    if (i++ < position) continue;
    TNodRessIESiteIEC104* site = Iec104SiteOfListener(alias);
    if (site == nullptr || !site->InService()) continue;
    if (matching_asdu && !header_.Broadcast && site->CommonAddress() != header_.Common) continue;
    position = i;
    return site;
  }
  position = 0;
  return nullptr;
}

// The site is looked up again on each use, and no pointer is kept between ticks. If the listener
// at this position is gone or out of service, the search ends elsewhere and the result is null.
TNodRessIESiteIEC104* TSocketIEC104::CurrentSite() {
  if (site_position_ == 0) return nullptr;
  uint32_t position = site_position_ - 1;
  TNodRessIESiteIEC104* site = SiteFrom(position, false);
  return site != nullptr && position == site_position_ ? site : nullptr;
}

TNodRessIEC104AddRange* TSocketIEC104::CurrentRange() {
  TNodRessIESiteIEC104* site = CurrentSite();
  if (site == nullptr) return nullptr;
  return static_cast<TNodRessIEC104AddRange*>(
      NthChildOfClass(site, ClassTNodRessIEC104AddRange, range_index_));
}

// Moves asdu_site_position_ on, so a further call finds the next site for the same ASDU;
// NextSiteRule uses this for a broadcast.
bool TSocketIEC104::FindSiteForAsdu() {
  TNodRessIESiteIEC104* site = SiteFrom(asdu_site_position_, true);
  if (site == nullptr) return false;
  site_position_ = asdu_site_position_;
  common_ = site->CommonAddress();
  return true;
}

// Takes one site per call. After the last one it fails once and the position returns to 0, so the
// next idle step begins a new round.
bool TSocketIEC104::NextSiteToScan() {
  TNodRessIESiteIEC104* site = SiteFrom(scan_site_position_, false);
  if (site == nullptr) return false;
  site_position_ = scan_site_position_;
  common_ = site->CommonAddress();
  SetChildBoolean(*site, kIESiteConnected, true);
  return true;
}

// Does one small piece of work per tick. Received I-frames are looked at only in kI4Idle, so a
// frame that arrives during a scan, an interrogation or a pause waits in queue_ until that ends.
void TSocketIEC104::Step() {
  switch (state_) {
    case kI4Idle:
      if (t3_ > 0 && SecTimerExpired(t3_deadline_)) {
        ArmT3();
        SendU(iec104::kTestFrAct);
        // The deadline is set only for the first unanswered test frame; setting it again with each
        // new one could put the timeout off for ever when t3 is shorter than t1.
        if (!testfr_armed_) {
          testfr_armed_ = true;
          SecTimerArm(testfr_deadline_, t1_);
        }
        return;
      }
      if (queue_.Size() > 0) {
        if (!TakeReceivedI()) return;
        asdu_site_position_ = 0;
        if (!FindSiteForAsdu()) {
          if (TraceEnabled) Log(kTraceError, "#Unknown slave address (ASDU)# " + IntToStr(header_.Common));
          // No answer carries the acknowledgement of this frame.
          if (received_count_ > 0) SendS();
          return;
        }
        state_ = kI4Serve;
        return;
      }
      if (NextSiteToScan()) {
        range_index_ = 1;
        state_ = kI4ChangeScan;
      }
      return;
    case kI4Serve:
      Serve();
      return;
    case kI4InterrogationScan:
      InterrogationScan();
      return;
    case kI4ChangeScan:
      ChangeScan();
      return;
    case kI4SendInterrogated:
      SendInterrogated();
      return;
    case kI4SendChanges:
      SendChanges();
      return;
    case kI4Pause:
      if (SecTimerExpired(pause_deadline_)) state_ = resume_state_;
      return;
    default:
      state_ = kI4Idle;
      return;
  }
}

void TSocketIEC104::Answer(uint8_t cause, uint32_t ioa, std::span<const uint8_t> element) {
  // Room for the longest address, 3 octets, and the longest element received, the 7 of a clock
  // time.
  std::array<uint8_t, 3 + 7> data{};
  size_t at = iec104::PutNumber(data, 0, ioa, layout_.IoaSize);
  const size_t n = std::min(element.size(), data.size() - at);
  std::copy_n(element.begin(), n, data.begin() + static_cast<ptrdiff_t>(at));
  at += n;
  SendI(header_.Type, header_.Qualifier, std::span<const uint8_t>(data.data(), at), common_, cause,
        header_.Originator);
}

void TSocketIEC104::Serve() {
  // Idle is set first so that each early return ends the exchange; ServeInterrogation and
  // NextSiteRule set another state where there is more to do.
  state_ = kI4Idle;
  TNodRessIESiteIEC104* site = CurrentSite();
  if (site == nullptr) return;
  site->MarkExchangeDone();
  const std::span<const uint8_t> apdu(asdu_.data(), asdu_size_);
  uint32_t ioa = 0;
  if (!iec104::ReadNumber(apdu, header_.ObjectAt, layout_.IoaSize, ioa)) {
    Trace(kTraceError, "#Short ASDU#");
    if (received_count_ > 0) SendS();
    return;
  }
  const size_t at = header_.ObjectAt + layout_.IoaSize;
  const uint8_t category = Category(header_.Type);
  const size_t wanted = iec104::ReceivedElementSize(header_.Type);
  const std::span<const uint8_t> rest = apdu.subspan(std::min(at, apdu.size()));
  const bool known = (category >= 7 && category <= 12) || category == kCategoryClockSync;
  // The length is checked for the served types only, before first(wanted) is taken. An unknown
  // type may come without an element and still gets its answer.
  if (known && rest.size() < wanted) {
    Trace(kTraceError, "#Short ASDU#");
    if (received_count_ > 0) SendS();
    return;
  }
  if (category >= 7 && category <= 10) {
    ServeCommand(category, ioa, rest.first(wanted));
  } else if (category == kCategoryInterrogation || category == kCategoryCounterInterrogation) {
    ServeInterrogation(ioa, rest.first(wanted));
  } else if (category == kCategoryClockSync) {
    ServeClockSync(ioa, rest.first(wanted));
  } else {
    Answer(iec104::kCauseUnknownType, ioa, rest.first(std::min<size_t>(rest.size(), 1)));
  }
}

void TSocketIEC104::ServeCommand(uint8_t category, uint32_t ioa, std::span<const uint8_t> element) {
  // A command to every station is not executed.
  if (header_.Broadcast) {
    if (received_count_ > 0) SendS();
    return;
  }
  const uint8_t cause = header_.Cause;
  if (cause != iec104::kCauseActivation && cause != iec104::kCauseDeactivation) {
    Answer(iec104::kCauseUnknownCause, ioa, element);
    return;
  }
  TNodRessIESiteIEC104* site = CurrentSite();
  TNodRessIEC104AddRange* range = nullptr;
  bool held = false;
  for (TNod* c = site != nullptr ? site->FirstChild() : nullptr; c != nullptr && range == nullptr;
       c = c->NextSibling()) {
    if (!c->IsOfClass(ClassTNodRessIEC104AddRange)) continue;
    auto* r = static_cast<TNodRessIEC104AddRange*>(c);
    if (!r->Contains(ioa)) continue;
    held = true;
    if (r->Type() == category) range = r;
  }
  // An address held only by ranges of another type is answered as an unknown type (44), one in no
  // range as an unknown address (47). The search above goes on past a range of the wrong type, so
  // a matching range behind it is still found.
  if (range == nullptr) {
    Answer(held ? iec104::kCauseUnknownType : iec104::kCauseUnknownAddress, ioa, element);
    return;
  }
  if (cause == iec104::kCauseDeactivation) {
    // A deactivation cancels a selected command: confirmed, nothing applied.
    Answer(iec104::kCauseDeactivationCon, ioa, element);
    return;
  }
  Answer(iec104::kCauseActivationCon, ioa, element);
  // Bit 7 of the last octet asks for a selection only: a single command of 0x81 is confirmed but
  // not applied, while 0x01 is applied. Category 10 carries four octets of data with no such bit,
  // so it is applied at once.
  const bool execute = category == 10 || (element.back() & 0x80) == 0;
  if (execute) range->ApplyCommand(ioa, element);
  Answer(iec104::kCauseActivationTerm, ioa, element);
}

void TSocketIEC104::ServeInterrogation(uint32_t ioa, std::span<const uint8_t> element) {
  (void)ioa;
  qualifier_ = element[0];
  const std::array<uint8_t, 1> q{qualifier_};
  switch (header_.Cause) {
    case iec104::kCauseDeactivation:
      Answer(iec104::kCauseDeactivationCon, 0, q);
      return;
    case iec104::kCauseActivation:
      break;
    default:
      Answer(iec104::kCauseUnknownCause, 0, q);
      return;
  }
  counter_interrogation_ = header_.Type == iec104::kTypeCounterInterrogation;
  if (counter_interrogation_) {
    // Only the low six bits give the group: a qualifier of 0x42 gives group 2 and cause 39, while
    // 5 is above 4 and falls back to group 0 and cause 37.
    const int group = qualifier_ & 0x3F;
    group_ = group == 0 || group > 4 ? 0 : group;
    answer_cause_ = static_cast<uint8_t>(kCauseCounterGeneral + group_);
  } else {
    // 20 is the whole station and 21 to 36 are groups 1 to 16. A qualifier of 21 therefore selects
    // group 1, and the values go out with cause 21.
    group_ = qualifier_ >= 20 && qualifier_ <= 36 ? qualifier_ - 20 : 0;
    answer_cause_ = qualifier_;
  }
  Answer(iec104::kCauseActivationCon, 0, q);
  range_index_ = 1;
  state_ = kI4InterrogationScan;
}

void TSocketIEC104::ServeClockSync(uint32_t ioa, std::span<const uint8_t> element) {
  // The first two octets hold the milliseconds of the minute: 0x07 0x87 is 34567, so 34 s and 567
  // ms. The masks below take off the flag and weekday bits that share the other octets.
  const int ms = element[0] | element[1] << 8;
  const TDateRecord date = EncodeDateRecord(element[6] & 0x7F, element[5] & 0x0F, element[4] & 0x1F,
                                            element[3] & 0x1F, element[2] & 0x3F, ms / 1000, ms % 1000);
  if (TNodRessIESiteIEC104* site = CurrentSite()) AdjustClock(*site, DateRecordToSecs(date), 5);
  Answer(iec104::kCauseActivationCon, ioa, element);
  NextSiteRule();
}

// For a broadcast, the ASDU stays in asdu_ and Serve runs again for the next site in service; an
// ASDU for a single address ends after its first site.
void TSocketIEC104::NextSiteRule() {
  state_ = kI4Idle;
  if (header_.Broadcast && FindSiteForAsdu()) state_ = kI4Serve;
}

void TSocketIEC104::InterrogationScan() {
  TNodRessIEC104AddRange* range = CurrentRange();
  // CurrentRange is null both when the site is gone and when its ranges are used up. Only the
  // second ends with a termination, so the site is tested first.
  if (CurrentSite() == nullptr) {
    state_ = kI4Idle;
    return;
  }
  if (range == nullptr) {
    if (WaitingOnWindow()) return;
    const std::array<uint8_t, 1> q{qualifier_};
    Answer(iec104::kCauseActivationTerm, 0, q);
    NextSiteRule();
    return;
  }
  const int type = range->Type();
  const bool covered = counter_interrogation_ ? type == 5 : Iec104MonitorType(type);
  if (!covered || !range->InGroup(group_) || !range->InService()) {
    ++range_index_;
    return;
  }
  // The values and the time are taken once per range; the ASDUs that follow over several ticks all
  // come from this copy and share one time tag.
  values_size_ = range->FillCurrentValues(values_);
  values_at_ = 0;
  range_type_ = static_cast<uint8_t>(type);
  range_date_ = static_cast<uint8_t>(range->Date());
  next_address_ = range->Address();
  type_id_ = range->TypeId();
  time_tag_ = EncodeCP56Time2a(NowLocal());
  state_ = kI4SendInterrogated;
}

void TSocketIEC104::SendInterrogated() {
  if (WaitingOnWindow()) return;
  const size_t element = Iec104Type(range_type_).Element;
  if (values_at_ >= values_size_ || element == 0) {
    ++range_index_;
    state_ = kI4InterrogationScan;
    return;
  }
  const size_t tag = range_date_ == 1 ? kCP24Size : range_date_ == 2 ? kCP56Size : 0;
  const size_t room = kAsduRoom - layout_.HeaderSize();
  std::array<uint8_t, kAsduRoom> data{};
  size_t at = iec104::PutNumber(data, 0, next_address_, layout_.IoaSize);
  uint8_t count = 0;
  while (values_at_ + element <= values_size_ && count < 127) {
    // Without a time tag, the address is sent once and the values follow in sequence, marked by
    // 0x80 in the qualifier; with one, each object has its own address. At the default sizes, a
    // one-octet value with the 7-octet tag takes 11 octets, so 22 objects fit in the 243.
    const size_t object = (count > 0 && tag > 0 ? layout_.IoaSize : 0) + element + tag;
    if (at + object > room) break;
    if (count > 0 && tag > 0) at = iec104::PutNumber(data, at, next_address_, layout_.IoaSize);
    std::copy_n(values_.begin() + static_cast<ptrdiff_t>(values_at_), element,
                data.begin() + static_cast<ptrdiff_t>(at));
    at += element;
    std::copy_n(time_tag_.begin(), tag, data.begin() + static_cast<ptrdiff_t>(at));
    at += tag;
    values_at_ += element;
    ++next_address_;
    ++count;
  }
  if (count == 0) {
    // Nothing fitted, or only part of an element is left, so the range is marked as finished;
    // otherwise the same step would repeat for ever.
    values_at_ = values_size_;
    return;
  }
  const uint8_t qualifier = static_cast<uint8_t>(count | (tag == 0 ? 0x80 : 0));
  SendI(type_id_, qualifier, std::span<const uint8_t>(data.data(), at), common_, answer_cause_,
        header_.Originator);
  AfterObjectsSent(kI4SendInterrogated);
}

void TSocketIEC104::ChangeScan() {
  TNodRessIEC104AddRange* range = CurrentRange();
  if (range == nullptr) {
    state_ = kI4Idle;
    return;
  }
  // A session that has not started data transfer takes no changes: they stay for the started ones.
  if (started_ && Iec104ReportedType(range->Type()) && range->UnreadChanges(reader_) > 0) {
    // The quota is fixed at the number unread now, so a range that keeps changing cannot hold the
    // scan; later changes wait for the next round.
    quota_ = range->UnreadChanges(reader_);
    pending_count_ = 0;
    RefillChanges(*range);
    state_ = kI4SendChanges;
    return;
  }
  ++range_index_;
}

bool TSocketIEC104::RefillChanges(TNodRessIEC104AddRange& range) {
  TIec104Change change;
  while (started_ && pending_count_ < pending_.size() && quota_ > 0 && range.ReadChange(reader_, change)) {
    --quota_;
    TPending& p = pending_[pending_count_++];
    p.Address = range.Address() + change.Index;
    p.Element = change.Element;
    p.Time = EncodeCP56Time2a(static_cast<int32_t>(change.Time));
  }
  return pending_count_ > 0;
}

void TSocketIEC104::SendChanges() {
  if (WaitingOnWindow()) return;
  TNodRessIESiteIEC104* site = CurrentSite();
  TNodRessIEC104AddRange* range = CurrentRange();
  if (site == nullptr || range == nullptr || !Iec104ReportedType(range->Type())) {
    pending_count_ = 0;
    state_ = kI4Idle;
    return;
  }
  site->MarkExchangeDone();
  // Tops up the entries left over from the last ASDU. False means nothing is left to send, so the
  // scan goes on to the next range.
  if (!RefillChanges(*range)) {
    ++range_index_;
    state_ = kI4ChangeScan;
    return;
  }
  const size_t element = range->ElementSize();
  const size_t object = layout_.IoaSize + element + kCP56Size;
  const size_t room = kAsduRoom - layout_.HeaderSize();
  std::array<uint8_t, kAsduRoom> data{};
  std::array<uint32_t, kIec104SpontaneousMax> addresses{};
  size_t at = 0;
  size_t count = 0;
  size_t kept = 0;
  // Objects are taken in order, one per address: a later change of an address already in this ASDU waits
  // for the next one, so the changes of one object go out oldest first.
  for (size_t i = 0; i < pending_count_; ++i) {
    const TPending& p = pending_[i];
    const bool seen = std::find(addresses.begin(), addresses.begin() + static_cast<ptrdiff_t>(count),
                                p.Address) != addresses.begin() + static_cast<ptrdiff_t>(count);
    if (seen || count >= kIec104SpontaneousMax || at + object > room) {
      // Entries left over move to the front in their order; kept never passes i, so only entries
      // already looked at are overwritten.
      pending_[kept++] = p;
      continue;
    }
    addresses[count++] = p.Address;
    at = iec104::PutNumber(data, at, p.Address, layout_.IoaSize);
    std::copy_n(p.Element.begin(), element, data.begin() + static_cast<ptrdiff_t>(at));
    at += element;
    std::copy_n(p.Time.begin(), kCP56Size, data.begin() + static_cast<ptrdiff_t>(at));
    at += kCP56Size;
  }
  pending_count_ = kept;
  SendI(range->SpontaneousTypeId(), static_cast<uint8_t>(count), std::span<const uint8_t>(data.data(), at),
        common_, iec104::kCauseSpontaneous, 0);
  AfterObjectsSent(kI4SendChanges);
}
