/*
 * Drives one module on the bus: it keeps the module's child points in line with its descriptor,
 * exchanges frames for them and watches whether the module still answers. Incoming frames are only
 * stored or noted by the Take methods; Cycle later parses reply_, updates the connection and error
 * state and leaves the next frame in request_, from where TakeRequest fetches it. Both are single
 * slots, and answer_timer_ holds back a new request while an answer is awaited. Polls, replies and
 * writes all walk the children in sibling order, so the order set up by CreatePoints is also the
 * byte order of the frames.
 */
#include "fieldbus/halvobus/site.h"

#include "fieldbus/halvobus/key_reader_point.h"
#include "nodes/class_factory.h"

#include <algorithm>
#include <array>

#include "fieldbus/halvobus/folder.h"
#include "fieldbus/halvobus/module_port.h"
#include "fieldbus/halvobus/points.h"
#include "fieldbus/halvobus/regulation_points.h"
#include "fieldbus/halvobus/texts.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kernel/timers.h"
#include "kit/page_buffer.h"
#include "nodes/paths.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/points/local_points.h"
#include "resources/registry.h"
#include "resources/resource_pages.h"

using halvobus::TBusBytes;
using halvobus::TDescriptor;
using halvobus::THalvoBusStats;

ORVO_NOD_CLASS_DEFINE(TNodRessHalvoBusSite, TNodRess,
                      NodInfoSystemOnly(kKindBoolean, kClassIdHlbSite, kIconRess, kTextHlbSiteClass));
ORVO_NOD_CLASS_DEFINE(TNodRessHalvoBusBEO, TNodRessHalvoBusSite,
                      NodInfoSystemOnly(kKindBoolean, kClassIdHlbBridge, kIconRess, kTextHlbBridgeClass));

namespace {

constexpr int64_t kRessCycle = 100;
// Armed as the answer timer at start, which keeps Cycle from building a request for the first
// three seconds.
constexpr uint16_t kFirstRequestMs = 3000;

// The next point of the shared 25 ms grid after now: every module cycles on the same beat, so one timer of
// the bus serves them all.
int64_t NextGridPoint(int64_t now) {
  // The result lies strictly after now: with a 25 ms cycle, 1010 gives 1025 and 1025 gives 1050.
  return (now / kHlbCycleMs + 1) * kHlbCycleMs;
}

std::string HexText(std::span<const uint8_t> bytes) {
  std::string text;
  for (uint8_t b : bytes) text += ByteToHex(b);
  return text;
}

}  // namespace

void TNodRessHalvoBusSite::HandleStage(uint8_t stage) {
  switch (stage) {
    case kNodStageCreate:
      TNodRess::HandleStage(stage);
      DeclareProperty(kHlbSiteId, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kHlbSiteError, ClassTNodPropVirtualShort, kNodDeclared, 0);
      // The kind is not saved because it is derived again from the descriptor.
      DeclareProperty(kHlbSiteKind, ClassTNodPropVirtualString, kNodDeclaredValueNotSaved, 0);
      GetOrCreateIOPin(*this, kHlbSiteConnected, ClassTNodPropIOOutVirtualDigital, 10, true, false,
                       "Connected");
      DeclareProperty(kHlbSiteWink, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclareProperty(kHlbSiteOption, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kHlbSiteFormat, ClassTNodPropVirtualString, kNodDeclared, 0);
      answer_timeout_ms_ = kHlbAnswerTimeoutMs;
      return;
    case kNodStageStart:
      TNodRess::HandleStage(stage);
      stats_ = THalvoBusStats::Fresh(true);
      connected_ = false;
      // Starts the loss countdown and sets alive_, so the first Cycle takes the module as
      // connected and begins with a poll; if nothing arrives within kHlbLossSeconds it is marked
      // lost and identified anew.
      MarkExchange(0);
      MsTimerArm(answer_timer_, kFirstRequestMs);
      next_cycle_ms_ = NextGridPoint(ReadMonotonicMsNow());
      last_ress_cycle_ms_ = 0;
      SetCyclic(true);
      return;
    case kNodStageRun: {
      // Out of service the module's cycle does not run, so no new request is built; only the base
      // cycle goes on.
      if (!InService()) {
        TNodRess::HandleStage(stage);
        return;
      }
      CycleIfDue();
      // The resource's own cycle (Process, debounce) keeps its 100 ms; the module's cycle needs every pass.
      const int64_t now = ReadMonotonicMsNow();
      // During the first three seconds of uptime the base cycle runs on every pass.
      if (now - last_ress_cycle_ms_ >= kRessCycle || GetUptime() < 3) {
        last_ress_cycle_ms_ = now;
        TNodRess::HandleStage(stage);
      }
      SetCyclePeriod(*this, 0);
      return;
    }
    case kNodStageStop: {
      TNodRess::HandleStage(stage);
      auto* folder = dynamic_cast<TNodRessHalvoBusFolder*>(Parent());
      // The rescan is asked for only when this site stops while its folder keeps running; if the
      // folder is not running, neither step is taken.
      if (folder != nullptr && folder->State() == kNodStateRunning) {
        SetConnected(false);
        folder->SetRescan();
      }
      return;
    }
    case kNodStageClockChanged:
      TNodRess::HandleStage(stage);
      // Zero means that no time is set: CycleIfDue then runs at the next pass and takes a fresh
      // grid point.
      next_cycle_ms_ = 0;
      return;
    default:
      TNodRess::HandleStage(stage);
      return;
  }
}

std::string TNodRessHalvoBusSite::GetChildName(int32_t id) const {
  switch (id) {
    case kHlbSiteId:
      return "Id";
    case kHlbSiteError:
      return "Error";
    case kHlbSiteKind:
      return "Kind";
    case kHlbSiteConnected:
      return "Connected";
    case kHlbSiteWink:
      return "Wink";
    case kHlbSiteOption:
      return "Option";
    case kHlbSiteFormat:
      return "Format";
    default:
      return TNodRess::GetChildName(id);
  }
}

bool TNodRessHalvoBusSite::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kHlbSiteId:
      // The id has no field of its own; it is read from and written to the descriptor.
      ValueFromStr(value, IdToText(static_cast<int32_t>(Zid())));
      return true;
    case kHlbSiteError:
      ValueFromShort(value, static_cast<int16_t>(error_bits_));
      return true;
    case kHlbSiteKind:
      ValueFromStr(value, halvobus::KindDisplayName(kind_));
      return true;
    case kHlbSiteConnected:
      ValueFromBool(value, connected_);
      return true;
    case kHlbSiteWink:
      ValueFromBool(value, wink_);
      return true;
    case kHlbSiteOption:
      ValueFromLong(value, static_cast<int32_t>(option_));
      return true;
    case kHlbSiteFormat:
      ValueFromStr(value, HexText(descriptor_));
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

// Answers false when the value is unchanged, malformed or read-only, and true when something was
// stored.
bool TNodRessHalvoBusSite::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kHlbSiteId: {
      const uint32_t zid = static_cast<uint32_t>(TextToId(ValueAsStr(value)));
      if (zid == Zid()) return false;
      SetZid(zid);
      return true;
    }
    case kHlbSiteError: {
      // StoreShort works on a signed copy, because the bits are kept unsigned. Cycle only ever
      // sets bits, so writing 0 here is the way to clear them.
      int16_t bits = static_cast<int16_t>(error_bits_);
      if (!StoreShort(*this, nullptr, value, bits)) return false;
      error_bits_ = static_cast<uint16_t>(bits);
      return true;
    }
    case kHlbSiteConnected:
    case kHlbSiteKind:
      return false;
    case kHlbSiteWink: {
      bool on = wink_;
      if (!StoreBoolean(*this, nullptr, value, on)) return false;
      wink_ = on;
      // 1 asks for the switch-on command, 2 for the switch-off command and 0 means nothing to
      // send. Cycle sends it once the module is connected and resets it.
      wink_request_ = on ? 1 : 2;
      return true;
    }
    case kHlbSiteOption: {
      int32_t mask = static_cast<int32_t>(option_);
      if (!StoreLong(*this, nullptr, value, mask)) return false;
      option_ = static_cast<uint32_t>(mask);
      // Option bits choose the class of a valve or analog output, so the points must be rebuilt;
      // this is left to the next Cycle or Process.
      points_changed_ = true;
      return true;
    }
    case kHlbSiteFormat: {
      // 56 hexadecimal digits, or nothing is changed.
      const std::string text = ValueAsStr(value);
      if (text.size() != 2 * halvobus::kDescriptorSize) return false;
      // Decoded into a local copy, so that a bad digit halfway leaves the present descriptor
      // whole.
      TDescriptor d{};
      for (size_t i = 0; i < d.size(); ++i) {
        const int hi = DecodeHexDigit(text[2 * i], kHexAnyCase);
        const int lo = DecodeHexDigit(text[2 * i + 1], kHexAnyCase);
        if (hi < 0 || lo < 0) return false;
        // The digits "A5" give 10 * 16 + 5 = 165.
        d[i] = static_cast<uint8_t>(hi * 16 + lo);
      }
      if (d == descriptor_) return false;
      descriptor_ = d;
      // Must be set before CreatePoints, which chooses the points by kind_.
      kind_ = halvobus::IdentifyKind(d);
      // While a file is read the points it holds come with their values later: they are taken into their
      // slots once the site runs.
      if (State() == kNodStateRunning)
        CreatePoints();
      else
        points_changed_ = true;
      if (HasStarted()) UpdateSpriteCompanion();
      ChildChanged(kHlbSiteFormat);
      return true;
    }
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

void TNodRessHalvoBusSite::SetZid(uint32_t zid) {
  halvobus::SetDescriptorZid(descriptor_, zid);
  // The format text contains the id, so both properties have changed.
  ChildChanged(kHlbSiteId);
  ChildChanged(kHlbSiteFormat);
}

void TNodRessHalvoBusSite::SetConnected(bool on) {
  if (on == connected_) return;
  connected_ = on;
  ChildChanged(kHlbSiteConnected);
}

// Byte 0 is the command and byte 1 the length, left 0 here because the body is still to come;
// Cycle fills it in last. The module's address follows, then the caller adds the body.
void TNodRessHalvoBusSite::StartRequest(TBusBytes& request, uint8_t command) const {
  request.Clear();
  request.Push(command);
  request.Push(0);
  request.Append(halvobus::ZidToBytes(Zid()));
}

void TNodRessHalvoBusSite::SetDescriptor(const TDescriptor& d) {
  // A descriptor also counts as an answer: status 1 stops the answer timer.
  MarkExchange(1);
  // These bytes are taken over before the comparison, so a descriptor that differs only in them
  // ends at the next test and does not rebuild the points.
  for (const size_t i : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{halvobus::kDescVersion},
                         size_t{halvobus::kDescReserved}})
    descriptor_[i] = d[i];
  if (descriptor_ == d) return;
  descriptor_ = d;
  kind_ = halvobus::IdentifyKind(d);
  CreatePoints();
  // The kind names the sprite class (row 19 has none).
  if (HasStarted()) UpdateSpriteCompanion();
  ChildChanged(kHlbSiteFormat);
}

void TNodRessHalvoBusSite::TakeIdentify(std::span<const uint8_t> payload) {
  MarkExchange(1);
  // The first four descriptor bytes stay as they are. With 28 bytes in all, at most 24 are copied;
  // a shorter payload changes only the bytes it brings.
  const size_t n = std::min<size_t>(payload.size(), halvobus::kDescriptorSize - 4);
  std::copy_n(payload.begin(), n, descriptor_.begin() + 4);
}

// Records a sign of life and, for a status other than 0, what the module said. Status 1 ends the
// wait for an answer; 3 to 7 have their own counters and the rest are counted together.
void TNodRessHalvoBusSite::MarkExchange(uint8_t status) {
  last_exchange_ = GetUptime();
  alive_ = true;
  // Returning before status_kind_ is written keeps an earlier status until Cycle has turned it
  // into an error bit.
  if (status == 0) return;
  status_kind_ = status;
  switch (status) {
    case 1:
      MsTimerStop(answer_timer_);
      break;
    case 3:
      THalvoBusStats::Count(stats_.ModEeprom);
      break;
    case 4:
      THalvoBusStats::Count(stats_.ModFrameLength);
      break;
    case 5:
      THalvoBusStats::Count(stats_.ModControl);
      break;
    case 6:
      THalvoBusStats::Count(stats_.ModBusy);
      break;
    case 7:
      THalvoBusStats::Count(stats_.ModUnknownZid);
      break;
    default:
      THalvoBusStats::Count(stats_.ModOther);
      break;
  }
}

void TNodRessHalvoBusSite::TakeReply(std::span<const uint8_t> frame) {
  MarkExchange(0);
  // The frame is kept only when no request is waiting and the previous reply has been parsed.
  // Otherwise its content is dropped, though it still counts as a sign of life and as a received
  // frame.
  if (request_.Empty() && reply_.Empty()) {
    reply_.Clear();
    reply_.Append(frame);
  }
  THalvoBusStats::Count(stats_.RxFrames);
}

void TNodRessHalvoBusSite::TakeStatus(std::span<const uint8_t> frame) {
  // The status code is the first byte after the six header bytes; a shorter frame passes 0 and is
  // just a sign of life.
  MarkExchange(frame.size() > 6 ? frame[6] : 0);
  if (frame.size() > 6)
    for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling())
      if (auto* reader = dynamic_cast<THlbKeyReaderPoint*>(c); reader != nullptr && !c->PendingFree)
        reader->TakeReaderAcknowledge(frame[6]);
  THalvoBusStats::Count(stats_.RxFrames);
}

// Hands over the waiting request and empties the slot; the caller gets an empty buffer when there
// is nothing to send.
void TNodRessHalvoBusSite::TakeRequest(TBusBytes& request) {
  request.Clear();
  if (request_.Empty()) return;
  request = request_;
  request_.Clear();
  // Armed with twice the answer timeout; Cycle starts from the same product when it works out the
  // delay of the reply, so the two must be changed together.
  MsTimerArm(answer_timer_, static_cast<uint16_t>(2 * answer_timeout_ms_));
  THalvoBusStats::Count(stats_.TxFrames);
  if (port_frame_) ReleaseHold();
}

void TNodRessHalvoBusSite::ReleaseHold() {
  hold_ = false;
  port_frame_ = false;
}

// A module that is neither connected nor newly heard gets a turn only at every
// kHlbUnconnectedTurns-th call. Calls that find it connected or alive do not touch the counter.
bool TNodRessHalvoBusSite::IsDue() {
  if (connected_ || alive_) return true;
  if (++fresh_poll_counter_ < kHlbUnconnectedTurns) return false;
  fresh_poll_counter_ = 0;
  return true;
}

void TNodRessHalvoBusSite::MarkLost() {
  // The serial ports are told as well, since they hold exchanges of their own with the module.
  SetConnected(false);
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling())
    if (auto* port = dynamic_cast<TNodHalvoBUS_COM*>(c)) port->ModuleLost();
}

int32_t TNodRessHalvoBusSite::SecondsSinceExchange() const {
  return GetUptime() - last_exchange_;
}

// Tells whether regulated valves have bytes in the poll and the reply. BuildPoll and ParseReply
// must both ask it, or the positions would shift. The single-valve kind needs a version above
// 0x20, the other two serve from 0x20 itself.
bool TNodRessHalvoBusSite::ServesRegulatedValve() const {
  const uint8_t version = descriptor_[halvobus::kDescVersion];
  return (kind_ == kHlbKindValve && version > 0x20) ||
         ((kind_ == kHlbKindValve4 || kind_ == kHlbKindValve2) && version >= 0x20);
}

// Expects position just behind the header and end no greater than the bytes received. Points
// advance position as they read.
void TNodRessHalvoBusSite::ParseReply(std::span<const uint8_t> reply, size_t end, size_t& position) {
  // Only the low five bits are compared with the command.
  if (!reply.empty() && (reply[0] & 0x1F) == halvobus::kCmdKeyReader) {
    // A key-reader event goes whole to the first key reader, and nothing else is parsed.
    for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
      if (auto* reader = dynamic_cast<THlbKeyReaderPoint*>(c); reader != nullptr && !c->PendingFree) {
        reader->TakeReaderEvent(
            reply.subspan(position, std::min(end, reply.size()) - std::min(position, end)));
        break;
      }
    }
    position = end;
    return;
  }
  // Cleared before the points compare, so that only outputs which still differ raise them again.
  // The valve flag is left alone, because a valve command does not come from comparing a reply.
  do_write_pending_ = false;
  ao_write_pending_ = false;
  // The points in slot (child) order, each from the running position; a serial port takes the rest of the
  // frame when it is the port the frame is for. The valves pass over their status bytes here and read their
  // motion after the last point.
  TNod* first_valve = nullptr;
  // The walk stops when the bytes run out, so a short reply leaves the later points with their
  // last values.
  for (TNod* c = FirstChild(); c != nullptr && position < end; c = c->NextSibling()) {
    if (c->PendingFree) continue;
    if (auto* di = dynamic_cast<TNodRessHalvoBus_DI*>(c)) {
      di->TakeReply(reply, end, position);
    } else if (auto* dout = dynamic_cast<TNodRessHalvoBus_DO*>(c)) {
      dout->TakeReply(reply, end, position);
    } else if (auto* ai = dynamic_cast<TNodRessHalvoBus_AI*>(c)) {
      ai->TakeReply(reply, end, position);
    } else if (auto* ao = dynamic_cast<TNodRessHalvoBus_AO*>(c)) {
      ao->TakeReply(reply, end, position);
    } else if (auto* av = dynamic_cast<TNodRessHalvoBus_AV*>(c)) {
      av->TakeReply(reply, end, position);
    } else if (auto* fp = dynamic_cast<TNodRessHalvoBus_FP*>(c)) {
      fp->TakeReply(reply, end, position);
    } else if (auto* two = dynamic_cast<TNodRessHalvoBus_SV2DO*>(c)) {
      two->TakeReply(reply, end, position);
    } else if (auto* sva = dynamic_cast<TNodRessHalvoBus_SVA*>(c)) {
      // Remembered so that the second pass starts at the first valve instead of walking all the
      // children again.
      if (first_valve == nullptr) first_valve = c;
      sva->TakeReply(reply, end, position, true);
    } else if (auto* pid = dynamic_cast<TNodRessHalvoBus_PID_SVA*>(c)) {
      if (first_valve == nullptr) first_valve = c;
      if (ServesRegulatedValve()) pid->TakeReply(reply, end, position, true);
    } else if (auto* port = dynamic_cast<TNodHalvoBUS_COM*>(c)) {
      // The top bit of the next byte names the port: 0 means port 1 and 1 means port 2. The other
      // port is passed over without moving position.
      if (port->PortNumber() == 1 + (reply[position] >> 7)) {
        port->TakeReply(reply, end, position);
        // Leaves the method, not just the loop: the port takes the rest, so nothing remains for a
        // second valve pass.
        return;
      }
    } else if (auto* reader = dynamic_cast<THlbKeyReaderPoint*>(c)) {
      reader->TakeReaderReply(reply, end, position);
      break;
    }
  }
  // Starts where the first pass left position, behind the status bytes of all the valves. Without
  // a valve first_valve is null and nothing happens.
  for (TNod* c = first_valve; c != nullptr && position < end; c = c->NextSibling()) {
    if (c->PendingFree) continue;
    if (auto* sva = dynamic_cast<TNodRessHalvoBus_SVA*>(c)) {
      sva->TakeReply(reply, end, position, false);
    } else if (auto* pid = dynamic_cast<TNodRessHalvoBus_PID_SVA*>(c);
               pid != nullptr && ServesRegulatedValve()) {
      pid->TakeReply(reply, end, position, false);
    }
  }
}

void TNodRessHalvoBusSite::BuildPoll(TBusBytes& request) {
  const uint8_t ports = descriptor_[halvobus::kDescPorts];
  // One serial port is served per poll, in turn: with two ports the sequence is 1, 2, 1, 2.
  // Without ports the turn stays at 1.
  port_turn_ = ports == 0 || port_turn_ >= ports ? 1 : static_cast<uint8_t>(port_turn_ + 1);
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (c->PendingFree) continue;
    if (auto* di = dynamic_cast<TNodRessHalvoBus_DI*>(c)) {
      di->AppendPoll(request);
    } else if (auto* dout = dynamic_cast<TNodRessHalvoBus_DO*>(c)) {
      dout->AppendPoll(request);
    } else if (auto* ai = dynamic_cast<TNodRessHalvoBus_AI*>(c)) {
      ai->AppendPoll(request);
    } else if (auto* ao = dynamic_cast<TNodRessHalvoBus_AO*>(c)) {
      ao->AppendPoll(request);
    } else if (auto* av = dynamic_cast<TNodRessHalvoBus_AV*>(c)) {
      av->AppendPoll(request);
    } else if (auto* fp = dynamic_cast<TNodRessHalvoBus_FP*>(c)) {
      fp->AppendPoll(request);
    } else if (auto* two = dynamic_cast<TNodRessHalvoBus_SV2DO*>(c)) {
      two->AppendPoll(request);
    } else if (auto* sva = dynamic_cast<TNodRessHalvoBus_SVA*>(c)) {
      sva->AppendPoll(request);
    } else if (auto* pid = dynamic_cast<TNodRessHalvoBus_PID_SVA*>(c)) {
      if (ServesRegulatedValve()) pid->AppendPoll(request);
    } else if (auto* port = dynamic_cast<TNodHalvoBUS_COM*>(c)) {
      // Ports whose turn it is not add nothing; the chosen one ends the request.
      if (port->PortNumber() == port_turn_) {
        port->AppendPoll(request);
        return;
      }
    } else if (auto* reader = dynamic_cast<THlbKeyReaderPoint*>(c)) {
      reader->AppendReaderPoll(request);
    }
  }
}

// One block per output goes in, whether or not that output differed, because the module reads them
// by place. Digital and analog outputs use separate commands, chosen by the caller through
// digital.
void TNodRessHalvoBusSite::AppendWriteBlocks(TBusBytes& request, bool digital) {
  bool any_output = false;
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (c->PendingFree) continue;
    if (digital) {
      if (auto* dout = dynamic_cast<TNodRessHalvoBus_DO*>(c)) {
        dout->AppendWrite(request);
        any_output = true;
      }
    } else if (auto* ao = dynamic_cast<TNodRessHalvoBus_AO*>(c)) {
      ao->AppendWrite(request);
    } else if (auto* av = dynamic_cast<TNodRessHalvoBus_AV*>(c)) {
      av->AppendWrite(request);
    } else if (auto* fp = dynamic_cast<TNodRessHalvoBus_FP*>(c)) {
      fp->AppendWrite(request);
    }
  }
  if (!digital || any_output) return;
  // A module without digital outputs: the valve points' output blocks go into the same write.
  bool sent = false;
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (c->PendingFree) continue;
    if (auto* two = dynamic_cast<TNodRessHalvoBus_SV2DO*>(c)) {
      two->AppendWrite(request, true);
    } else if (auto* sva = dynamic_cast<TNodRessHalvoBus_SVA*>(c)) {
      // With outputs set a valve pushes zeros and keeps its pending command, so sent has no use
      // here.
      sva->AppendWrite(request, true, sent);
    } else if (auto* pid = dynamic_cast<TNodRessHalvoBus_PID_SVA*>(c)) {
      pid->AppendWrite(request, true, sent);
    }
  }
}

// Puts the pending command of each valve point into one frame, with zeros for the valves that have
// none.
void TNodRessHalvoBusSite::AppendValveWrite(TBusBytes& request) {
  request.Push(kind_ == kHlbKindValve ? 2 : kind_ == kHlbKindValve4 ? 3 : 6);
  const bool masked = kind_ == kHlbKindValve4 || kind_ == kHlbKindValve2;
  // The mask stands before the valve blocks but is known only after the walk, so its place is
  // remembered and filled in at the end.
  const uint8_t mask_at = request.Size;
  if (masked) request.Push(0);
  uint8_t mask = 0;
  int valve = 0;
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (c->PendingFree) continue;
    bool sent = false;
    if (auto* two = dynamic_cast<TNodRessHalvoBus_SV2DO*>(c)) {
      two->AppendWrite(request, false);
    } else if (auto* sva = dynamic_cast<TNodRessHalvoBus_SVA*>(c)) {
      sva->AppendWrite(request, false, sent);
    } else if (auto* pid = dynamic_cast<TNodRessHalvoBus_PID_SVA*>(c)) {
      pid->AppendWrite(request, false, sent);
    } else {
      // Children that are not valve points must not advance the valve number, or the mask bits
      // would move.
      continue;
    }
    // Valves 0 and 2 sending give 1 | 4 = 5. Double outputs take a number too but leave their bit
    // at 0; the limit keeps the shift within the byte.
    if (sent && valve < 8) mask |= static_cast<uint8_t>(1u << valve);
    ++valve;
  }
  if (masked) request.Bytes[mask_at] = mask;
}

void TNodRessHalvoBusSite::CreatePointsOf(const TNodClass& cls, const char* prefix, int count, int& slot,
                                          TNod*& previous) {
  // n numbers the points within their prefix, while slot runs on through the whole module. The
  // slot advances even if no point could be created, so later slots keep their numbers.
  for (int n = 1; n <= count && slot <= kHlbMaxPoints; ++n, ++slot)
    CreateNumberedPoint(cls, prefix, n, previous);
}

// Finds or creates the point called prefix plus n and places it right behind previous. An existing
// point of the right class is kept with its values.
void TNodRessHalvoBusSite::CreateNumberedPoint(const TNodClass& cls, const char* prefix, int n,
                                               TNod*& previous) {
  TNodFolderRessource* registry = ResourceRegistry();
  const std::string name = prefix + IntToStr(n);
  TNod* point = FindChildByName(name);
  // A point waiting to be freed counts as absent, so a new one is made in its place.
  if (point != nullptr && point->PendingFree) point = nullptr;
  if (point != nullptr && &point->Class() != &cls) {
    // A display output read back from a file is a plain analog output: it becomes the display output again
    // with its stored values. Any other point of another class is replaced.
    TNod* stored = point;
    point = nullptr;
    // Renamed first, because the replacement takes the same name. The old point is freed later and
    // so can still be read for AdoptValuesOf below.
    stored->SetName(name + "~");
    stored->FreeLater(true);
    if (registry != nullptr) point = registry->CreateChild(cls, this, name);
    auto* display = dynamic_cast<TNodRessHalvoBus_AOAF*>(point);
    if (display != nullptr && &stored->Class() == &ClassTNodRessHalvoBus_AO) display->AdoptValuesOf(*stored);
  } else if (point == nullptr) {
    if (&cls == &ClassTNodHalvoBUS_COM)
      point = FindOrCreateChildTagged(&cls, name, true, n);
    else if (registry != nullptr)
      point = registry->CreateChild(cls, this, name);
  }
  // On failure previous stays as it was, and the next point goes behind the last one that exists.
  if (point == nullptr) return;
  if (auto* ao = dynamic_cast<TNodRessHalvoBus_AO*>(point)) ao->DropStoredDisplayMode();
  if (previous != nullptr)
    MoveAfter(point, previous);
  else if (point != FirstChild())
    MoveAmongSiblings(point, kMoveFirst);
  previous = point;
}

void TNodRessHalvoBusSite::CreateRegulatedPoints(const TNodClass& plain, const TNodClass& regulated,
                                                 const char* prefix, int count, int& slot, TNod*& previous) {
  // Each slot's option bit chooses its class. The names count within the prefix (AO1, AO2 whatever their
  // class), so that a regulated point never takes the name of a plain one in another slot.
  for (int n = 1; n <= count && slot <= kHlbMaxPoints; ++n, ++slot) {
    // Marks the slots that offer the choice, whichever class is chosen: slot 3 sets bit 2, value
    // 4. Slots above 32 have no bit, and a shift that far would be undefined.
    if (slot <= 32) regulation_ |= 1u << (slot - 1);
    CreateNumberedPoint(OptionBit(slot) ? regulated : plain, prefix, n, previous);
  }
}

// Brings the children in line with kind_, the descriptor and the option bits. It can be run again
// at any time: matching points are kept, wrong ones replaced, missing ones added and surplus ones
// freed. kind_ must already belong to the descriptor.
void TNodRessHalvoBusSite::CreatePoints() {
  points_changed_ = false;
  regulation_ = 0;
  const halvobus::TDescriptor& d = descriptor_;
  int slot = 1;
  TNod* previous = nullptr;
  // Keep the built-in properties first: the points follow the last of them.
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling())
    if (dynamic_cast<TNodRess*>(c) == nullptr && dynamic_cast<TNodHalvoBUS_COM*>(c) == nullptr) previous = c;
  if (kind_ == halvobus::kKindSlotModule) {
    // A slot module: the points of each slot, by the slot's type.
    for (int n = 1; n <= 16; ++n) {
      const uint8_t type = d[halvobus::kDescReserved + n];
      // A type above 5 has no entry to look up; the module slot is left out and uses up no point
      // numbers.
      if (type > 5) continue;
      const halvobus::TSlotType& counts = halvobus::SlotTypeCounts(type);
      // Names restart in each module slot: the first digital input of slot 3 is "KEDA03_DI1".
      const std::string prefix = "KEDA" + IntToZeroFilled(n, 2) + "_";
      CreatePointsOf(ClassTNodRessHalvoBus_DI, (prefix + "DI").c_str(), counts.DI, slot, previous);
      CreatePointsOf(ClassTNodRessHalvoBus_DO, (prefix + "DO").c_str(), counts.DO, slot, previous);
      CreatePointsOf(ClassTNodRessHalvoBus_AI, (prefix + "AI").c_str(), counts.AI, slot, previous);
      const int ao_first = slot;
      CreatePointsOf(ClassTNodRessHalvoBus_AO, (prefix + "AO").c_str(), counts.AO, slot, previous);
      // ao_first and slot enclose the outputs just made: from 5 up to 7, slots 5 and 6 set bits 4
      // and 5, which is 0x30.
      for (int s = ao_first; s < slot && s <= 32; ++s) regulation_ |= 1u << (s - 1);
    }
  } else if (kind_ != halvobus::kKindUnknown && !IsHlbGatewayKind(kind_)) {
    CreatePointsOf(ClassTNodRessHalvoBus_DI, "DI", d[halvobus::kDescDI], slot, previous);
    // The valve and pilot-wire modules carry outputs of their own classes in place of digital outputs; a
    // valve or an analog output whose option bit is set is a double output or a PID output.
    if (IsHlbValveKind(kind_)) {
      // The number of valves comes from the kind, not from a count in the descriptor.
      const int count = kind_ == kHlbKindValve ? 1 : kind_ == kHlbKindValve4 ? 4 : 2;
      CreateRegulatedPoints(ClassTNodRessHalvoBus_PID_SVA, ClassTNodRessHalvoBus_SV2DO, "SV", count, slot,
                            previous);
    } else if (kind_ == kHlbKindPilotWire) {
      CreatePointsOf(ClassTNodRessHalvoBus_FP, "FP", 4, slot, previous);
    } else {
      CreatePointsOf(ClassTNodRessHalvoBus_DO, "DO", d[halvobus::kDescDO], slot, previous);
    }
    CreatePointsOf(ClassTNodRessHalvoBus_AI, "AI", d[halvobus::kDescAI], slot, previous);
    if (kind_ == kHlbKindDisplay) {
      const int ao_first = slot;
      CreatePointsOf(ClassTNodRessHalvoBus_AOAF, "AO", 1, slot, previous);
      for (int s = ao_first; s < slot && s <= 32; ++s) regulation_ |= 1u << (s - 1);
    } else if (kind_ == kHlbKindPilotWireOne) {
      CreatePointsOf(ClassTNodRessHalvoBus_FP, "FP", 1, slot, previous);
    } else if (kind_ != kHlbKindPilotWire) {
      // The first kind of pilot-wire module gets no analog outputs at all, whatever the
      // descriptor's count.
      CreateRegulatedPoints(ClassTNodRessHalvoBus_AO, ClassTNodRessHalvoBus_AV, "AO", d[halvobus::kDescAO],
                            slot, previous);
    }
  }
  // Ports come after the other points, which matters because a port ends both the poll and the
  // parse. They are created for unknown and gateway kinds too, if the descriptor names some.
  CreatePointsOf(ClassTNodHalvoBUS_COM, "COM", d[halvobus::kDescPorts], slot, previous);
  if (kind_ == kHlbKindKeyReader && slot <= kHlbMaxPoints) CreateKeyReaderPoint(slot, previous);
  // slot already names the next free place, hence the subtraction.
  point_count_ = static_cast<uint8_t>(slot - 1);
  // Points the module no longer has go.
  for (TNod* c = previous != nullptr ? previous->NextSibling() : FirstChild(); c != nullptr;
       c = c->NextSibling()) {
    // Points still wanted were moved up to previous, so a point class found behind it is surplus.
    // Children of other classes are left alone.
    const bool point = dynamic_cast<TNodRessHalvoBus_DI*>(c) != nullptr ||
                       dynamic_cast<TNodRessHalvoBus_DO*>(c) != nullptr ||
                       dynamic_cast<TNodRessHalvoBus_AI*>(c) != nullptr ||
                       dynamic_cast<TNodRessHalvoBus_AO*>(c) != nullptr ||
                       dynamic_cast<TNodRessHalvoBus_AV*>(c) != nullptr ||
                       dynamic_cast<TNodRessHalvoBus_FP*>(c) != nullptr ||
                       dynamic_cast<TNodRessHalvoBus_SV2DO*>(c) != nullptr ||
                       dynamic_cast<TNodRessHalvoBus_SVA*>(c) != nullptr ||
                       dynamic_cast<TNodRessHalvoBus_PID_SVA*>(c) != nullptr ||
                       dynamic_cast<TNodHalvoBUS_COM*>(c) != nullptr ||
                       dynamic_cast<THlbKeyReaderPoint*>(c) != nullptr;
    // Freed later, not now, so the walk can still step on from this child.
    if (point) c->FreeLater(true);
  }
}

void TNodRessHalvoBusSite::CreateKeyReaderPoint(int& slot, TNod*& previous) {
  static constexpr const char* kName = "KeyReader";
  const TNodClass& cls = NodClassById(kClassIdHlbKeyReader);
  TNod* point = FindChildByName(kName);
  // There is one reader with a fixed name; one that is being freed or has another class is renamed
  // so that the name can be used again.
  if (point != nullptr && (point->PendingFree || &point->Class() != &cls)) {
    point->SetName(std::string(kName) + "~");
    point->FreeLater(true);
    point = nullptr;
  }
  TNodFolderRessource* registry = ResourceRegistry();
  if (point == nullptr && registry != nullptr) point = registry->CreateChild(cls, this, kName);
  // Without a point the slot is not used up.
  if (point == nullptr) return;
  if (previous != nullptr)
    MoveAfter(point, previous);
  else if (point != FirstChild())
    MoveAmongSiblings(point, kMoveFirst);
  previous = point;
  ++slot;
}

bool TNodRessHalvoBusSite::AppendKeyReaderRequest(TBusBytes& request) {
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    auto* reader = dynamic_cast<THlbKeyReaderPoint*>(c);
    if (reader == nullptr || c->PendingFree) continue;
    bool write = false;
    // The first live reader decides for the module: if it has nothing to ask, the caller goes on
    // to the other work.
    if (!reader->TakeReaderRequest(write)) return false;
    // The reader sets write to choose the command: a configuration or a key-reader request.
    StartRequest(request, write ? halvobus::kCmdConfigure : halvobus::kCmdKeyReader);
    request.Push(1);
    reader->AppendReaderRequest(request, write);
    return true;
  }
  return false;
}

// Leaves the request empty, so Cycle goes on to the poll.
void TNodRessHalvoBusSite::BuildExtraRequest(TBusBytes& request) {
  (void)request;
}

void TNodRessHalvoBusSite::CycleIfDue() {
  const int64_t now = ReadMonotonicMsNow();
  // Called on every pass, so most calls end here until the grid point is reached.
  if (next_cycle_ms_ != 0 && now < next_cycle_ms_) return;
  // On the grid; a cycle that came late does not make the next ones come early.
  next_cycle_ms_ = NextGridPoint(now);
  if (PendingFree) return;
  Cycle();
}

// The order matters: points are rebuilt before a reply is parsed into them, signs of life are
// taken before the loss check, and the reply is parsed before the next request is chosen, so that
// a difference found now can be written at once.
void TNodRessHalvoBusSite::Cycle() {
  if (points_changed_) {
    points_changed_ = false;
    CreatePoints();
  }
  // Used up here, so that only a frame arriving since the last cycle can renew the connection.
  if (alive_) {
    alive_ = false;
    SetConnected(true);
  }
  if (status_kind_ >= 2) {
    // Status 2 sets bit 0 and status 3 sets bit 1; from 17 on they share bit 15. A bit already set
    // causes no further change notice.
    const uint16_t bit = static_cast<uint16_t>(1u << std::min(status_kind_ - 2, 15));
    if ((error_bits_ & bit) == 0) {
      error_bits_ |= bit;
      ChildChanged(kHlbSiteError);
    }
  }
  status_kind_ = 0;
  if (connected_ && GetUptime() >= last_exchange_ + kHlbLossSeconds) {
    MarkLost();
    SetFault(!connected_ && InService());
    // No request is built in the cycle that finds the loss; the next ones identify the module.
    return;
  }
  if (reply_.Size > 1) {
    // The length byte does not count the first two bytes: a value of 8 means a frame of 10. The
    // smaller of that and the bytes received is used, so parsing stays inside the frame.
    const size_t end = std::min<size_t>(size_t{reply_.Bytes[1]} + 2, reply_.Size);
    if (end > 6) {
      size_t position = 6;
      ParseReply(reply_.View(), end, position);
    }
    // Cleared even if there was nothing to parse, since TakeReply accepts no new frame until the
    // slot is empty.
    reply_.Clear();
    const uint16_t left = MsTimerRemaining(answer_timer_);
    // The time used is the armed time less what is left: with a timeout of 50 ms the timer starts
    // at 100, and 70 left means a delay of 30 ms.
    const int delay = 2 * answer_timeout_ms_ - left;
    stats_.MaxDelayMs = static_cast<uint16_t>(std::max<int>(stats_.MaxDelayMs, std::max(delay, 0)));
    // Stopping the timer lets the next request be built in this same cycle.
    MsTimerStop(answer_timer_);
  }
  // Waits until the answer has come or its time has run out, and until the last request was
  // fetched.
  if (MsTimerRemaining(answer_timer_) == 0 && request_.Empty()) {
    TBusBytes work;
    if (!connected_) {
      StartRequest(work, halvobus::kCmdIdentify);
    } else if (wink_request_ != 0) {
      StartRequest(work, wink_request_ == 1 ? halvobus::kCmdWinkOn : halvobus::kCmdWinkOff);
      wink_request_ = 0;
    } else {
      // After a write the next request must be a poll, so steady writing cannot keep the inputs
      // from being read. Among the writes digital comes first, then analog, valves and the key
      // reader.
      if (!last_was_write_) {
        if (do_write_pending_) {
          StartRequest(work, halvobus::kCmdWriteDigital);
          AppendWriteBlocks(work, true);
          // Cleared when the frame is built, not when it is answered. If the output still differs,
          // the next parsed reply asks again.
          do_write_pending_ = false;
        } else if (ao_write_pending_) {
          StartRequest(work, halvobus::kCmdWriteAnalog);
          AppendWriteBlocks(work, false);
          ao_write_pending_ = false;
        } else if (valve_write_pending_) {
          StartRequest(work, halvobus::kCmdConfigure);
          AppendValveWrite(work);
          valve_write_pending_ = false;
        } else if (!AppendKeyReaderRequest(work)) {
          BuildExtraRequest(work);
        }
        if (!work.Empty()) last_was_write_ = true;
      }
      if (work.Empty()) {
        StartRequest(work, halvobus::kCmdPoll);
        BuildPoll(work);
        last_was_write_ = false;
      }
    }
    if (!work.Empty()) {
      // The length leaves out the command and the length byte itself, the same count the reply
      // uses.
      work.Bytes[1] = static_cast<uint8_t>(work.Size - 2);
      request_ = work;
    }
  }
  SetFault(!connected_ && InService());
}

void TNodRessHalvoBusSite::Process() {
  // Cycle does not run while the site is out of service, so a pending rebuild is also picked up
  // here.
  if (points_changed_) {
    points_changed_ = false;
    CreatePoints();
  }
  // The raw state means trouble: true while the site is in service but not connected.
  SetRawState(!connected_ && InService());
}

std::string TNodRessHalvoBusSite::GetStateText() {
  if (!InService()) return GetText(kTextHlbInhibited);
  return GetText(connected_ ? kTextHlbConnected : kTextHlbUnconnected);
}

uint32_t TNodRessHalvoBusSite::GetCurrentPicture() {
  return halvobus::KindPicture(kind_);
}

void TNodRessHalvoBusSite::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  if (page.UserLevel >= 3) page.WriteTabById(kTextHlbStatistics, this, kHlbSiteStatistics, "", 0);
}

bool TNodRessHalvoBusSite::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                          std::string_view value) {
  return TNodRess::ApplyFormField(page, service, name, value);
}

void TNodRessHalvoBusSite::WritePageBody(THTMLBuffer& page, int32_t service) {
  // The body is drawn with this site as the current node. The cases break and do not return, so
  // that the caller's node is put back at the end.
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  switch (service) {
    case kRessServiceIdentity:
      TNodRess::WritePageBody(page, service);
      if (page.UserLevel >= 3) {
        page.BeginTableRightColWide();
        page.WriteSubtitleRowById(kTextHlbRelease);
        page.WriteLabelNoteRowById(kTextHlbZid, halvobus::ZidText(Zid()));
        page.WriteLabelNoteRowById(kTextHlbVersion, ByteToHex(descriptor_[halvobus::kDescVersion]));
        page.EndTable();
      }
      break;
    case kHlbSiteStatistics:
      if (page.UserLevel >= 3) WriteStatistics(page);
      break;
    default:
      TNodRess::WritePageBody(page, service);
      break;
  }
  page.CurrentNode = saved;
}

void TNodRessHalvoBusSite::WriteStatistics(THTMLBuffer& page) {
  // Zero is shown as dashes and other counts with ten digits, so 42 reads 0000000042.
  auto counter = [](uint32_t n) { return n == 0 ? std::string("---") : IntToZeroFilled(n, 10); };
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextHlbStatistics);
  page.WriteLabelNoteRowById(kTextHlbLastExchange, IntToStr(SecondsSinceExchange()));
  page.WriteLabelNoteRowById(kTextHlbRxFrames, counter(stats_.RxFrames));
  page.WriteLabelNoteRowById(kTextHlbTxFrames, counter(stats_.TxFrames));
  page.WriteSubtitleRowById(kTextHlbCpuErrors);
  page.WriteLabelNoteRowById(kTextHlbWeave, counter(stats_.Framing));
  page.WriteLabelNoteRowById(kTextHlbParity, counter(stats_.Parity));
  page.WriteLabelNoteRowById(kTextHlbOverflow, counter(stats_.Overrun));
  page.WriteLabelNoteRowById(kTextHlbCrc, counter(stats_.Crc));
  page.WriteLabelNoteRowById(kTextHlbLength, counter(stats_.Length));
  page.WriteLabelNoteRowById(
      kTextHlbMaxDelay, stats_.MaxDelayMs == 0 ? std::string("---") : IntToZeroFilled(stats_.MaxDelayMs, 4));
  page.WriteSubtitleRowById(kTextHlbModuleErrors);
  page.WriteLabelNoteRowById(kTextHlbEeprom, counter(stats_.ModEeprom));
  page.WriteLabelNoteRowById(kTextHlbFrameLength, counter(stats_.ModFrameLength));
  page.WriteLabelNoteRowById(kTextHlbControlCode, counter(stats_.ModControl));
  page.WriteLabelNoteRowById(kTextHlbBusy, counter(stats_.ModBusy));
  page.WriteLabelNoteRowById(kTextHlbUnknownZid, counter(stats_.ModUnknownZid));
  page.WriteLabelNoteRowById(kTextHlbOthers, counter(stats_.ModOther));
  page.EndTable();
}

// ---- the sprite

// One view per resource child in child order (the site's point array): the module's points with what their
// sprite titles tell, its other resources (serial ports and the like) as empty entries.
int TNodRessHalvoBusSite::SpritePointViews(std::span<THlbSpritePoint> views) {
  int count = 0;
  for (TNod* c = FirstChild(); c != nullptr && count < static_cast<int>(views.size()); c = c->NextSibling()) {
    auto* point = dynamic_cast<TNodRess*>(c);
    if (point == nullptr) continue;
    // The entry is taken before the class is known, so a child without a branch below keeps its
    // place as an empty view and the indexes still match the child order.
    THlbSpritePoint& view = views[count++];
    view = THlbSpritePoint{};
    if (auto* di = dynamic_cast<TNodRessHalvoBus_DI*>(c)) {
      view.Class = THlbSpritePointClass::kDigitalInput;
      view.On = di->Debounced();
    } else if (auto* dout = dynamic_cast<TNodRessHalvoBus_DO*>(c)) {
      view.Class = THlbSpritePointClass::kDigitalOutput;
      view.On = dout->Commanded();
    } else if (auto* ai = dynamic_cast<TNodRessHalvoBus_AI*>(c)) {
      view.Class = THlbSpritePointClass::kAnalogInput;
      view.Raw = ai->Raw();
    } else if (auto* ao = dynamic_cast<TNodRessHalvoBus_AO*>(c)) {
      view.Class = THlbSpritePointClass::kAnalogOutput;
      view.Raw = ao->OutputByte();
    } else if (auto* valve = dynamic_cast<TNodRessHalvoBus_PID_SVA*>(c)) {
      view.Class = THlbSpritePointClass::kValve;
      // Opening is tested first and wins if both are reported.
      view.Motion = valve->Open() ? kHlbValveOpening : valve->Close() ? kHlbValveClosing : kHlbValveSleep;
    } else {
      // PID outputs, pilot wires, double outputs and plain valves end here too, with an empty
      // entry.
      continue;
    }
    view.Label = point->GetLabel();
    view.InService = point->InService();
    view.Fault = point->Fault();
    view.StatusText = point->GetStatusText();
    // Only the digital classes have true and false texts to show.
    if (view.Class == THlbSpritePointClass::kDigitalInput ||
        view.Class == THlbSpritePointClass::kDigitalOutput) {
      view.TrueStr = GetChildText(*point, kBasicDigTrueStr);
      view.FalseStr = GetChildText(*point, kBasicDigFalseStr);
    }
  }
  return count;
}

void TNodRessHalvoBusSite::WriteSprite(THTMLBuffer& page) {
  auto* sprite = dynamic_cast<TNodSpriteExt*>(Sprite());
  // Nothing is drawn unless the sprite is of the extended class; a slot module's sprite class is
  // the plain one.
  if (sprite == nullptr) return;
  std::array<THlbSpritePoint, kHlbMaxPoints> views;
  const int count = SpritePointViews(views);
  RenderModuleSprite(page, *sprite, connected_, descriptor_, views, count);
}

const TNodClass* TNodRessHalvoBusSite::GetSpriteClass() const {
  return kind_ == halvobus::kKindSlotModule ? &ClassTNodSprite : &ClassTNodSpriteExt;
}
