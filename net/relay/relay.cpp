/*
 * Passes bytes between two connections by letting each socket append what it receives to the
 * output buffer of the socket facing it, which sends that buffer on its own tick. The facing
 * socket is looked up through the connection's link target at each delivery, so neither side holds
 * a pointer to the other. Frame sockets take the delivery directly, and their answers come back
 * through a search of the list of live relays. The output buffer exists from the start event to
 * the stop event, and code that appends to it must first check that it is there.
 */
#include "net/relay/relay.h"

#include <algorithm>
#include <vector>

#include "kernel/buffer.h"
#include "kernel/encodings.h"
#include "kernel/texts.h"
#include "kernel/timers.h"
#include "kernel/version.h"
#include "kernel/zod.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"
#include "net/pages/choice_rows.h"

namespace {
TProtocolRegistration RelayRegistration{MessagerieClassOf<TMessagerieCnxToCnx>()};

// The live relay sockets, so that a frame socket's answer finds the relay facing it.
std::vector<TSocketCnxToCnx*>& LiveRelays() {
  // Built on the first call, so the list exists before the first relay adds itself, whatever the
  // order of static initialisation.
  static std::vector<TSocketCnxToCnx*> relays;
  return relays;
}

// Shortens a buffer for the trace only. The view points into the buffer, so it must be used before
// the buffer is reset.
std::string_view Text(const TBuffer& b) {
  return b.View().substr(0, 255);
}
}  // namespace

void TMessagerieCnxToCnx::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("CnxToCnx", kProtocolCnxToCnx, &SocketClassOf<TSocketCnxToCnx>, out);
}

void TMessagerieCnxToCnx::BuildConfigPage(TNodConnexion* cnx) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (cnx == nullptr || p == nullptr) return;
  WriteConnexionChoice(GetText(kTextCnxSection), cnx->ChildById(kCnxDomain), TSet48{}, ClassTNodConnexion,
                       nullptr, false);
  p->CurrentNode = cnx;
  p->WriteChildRowById(kTextRelayWaitDelay, kCnxWaitDelay);
}

TSocketCnxToCnx::TSocketCnxToCnx(const TConnectionRecord& record) : TSocketMono(record) {
  LiveRelays().push_back(this);
}

TSocketCnxToCnx::~TSocketCnxToCnx() {
  auto& relays = LiveRelays();
  // Without this, RelayFacing would call Peer on a destroyed socket.
  relays.erase(std::remove(relays.begin(), relays.end(), this), relays.end());
}

uint32_t TSocketCnxToCnx::Pending() const {
  return output_ != nullptr ? output_->Size() : 0;
}

TNetSocket* TSocketCnxToCnx::Peer() const {
  auto* cnx = dynamic_cast<TNodConnexion*>(GetConnexion());
  auto* other = cnx != nullptr ? dynamic_cast<TNodConnexion*>(cnx->GetLinkTarget()) : nullptr;
  TNetSocket* s = other != nullptr ? other->AttachedSocket() : nullptr;
  // A connection that names itself as its target would otherwise get its own bytes back.
  if (s == nullptr || s == this) return nullptr;
  if (dynamic_cast<TSocketCnxToCnx*>(s) != nullptr || dynamic_cast<TRelayFrameSocket*>(s) != nullptr)
    return s;
  return nullptr;
}

bool TSocketCnxToCnx::TakeOutput(TBuffer& buffer) {
  // The test keeps the unsigned subtraction from wrapping once the cap is reached. With 1,048,000
  // bytes pending the room is 576, so a buffer of 1,000 bytes gives its first 576 and loses 424.
  // The caller's buffer is emptied in both cases.
  uint32_t room = Pending() < kOutputCap ? kOutputCap - Pending() : 0;
  bool all = buffer.Size() <= room;
  output_->Append(buffer.Data(), all ? buffer.Size() : room);
  buffer.Reset();
  if (!all) Log(kTraceError, "Full: bytes dropped");
  return all;
}

void TSocketCnxToCnx::Forward(TBuffer& buffer) {
  if (output_ != nullptr) TakeOutput(buffer);
}

void TSocketCnxToCnx::Event(uint8_t kind) {
  TSocketMono::Event(kind);
  switch (kind) {
    case kTeleEventStart:
      first_tick_ = true;
      if (output_ == nullptr) output_ = std::make_unique<TBuffer>(4096, 256);
      break;
    case kTeleEventStop:
      output_.reset();
      break;
    case kTeleEventTick: {
      if (first_tick_) {
        auto* cnx = dynamic_cast<TNodConnexion*>(GetConnexion());
        TNod* wait = cnx != nullptr ? cnx->ChildById(kCnxWaitDelay) : nullptr;
        TZODValue v;
        // A missing node, an unreadable value or a delay below 1 all end in kNoTimeOut. A delivery
        // before the first tick arms the deadline with the initial 0, which does no harm because
        // it is armed again here before the expiry test.
        inactivity_ = wait != nullptr && wait->GetValue(v) ? ValueAsLong(v) : 0;
        if (inactivity_ < 1) inactivity_ = kNoTimeOut;
        SecTimerArm(deadline_, inactivity_);
        first_tick_ = false;
      }
      if (output_ != nullptr && output_->Size() > 0) {
        // Waiting output counts as exchange, so the deadline moves on before the send is tried and
        // whatever its result.
        SecTimerArm(deadline_, inactivity_);
        Log(kTraceTx, Text(*output_));
        if (TMessagerie* m = GetMessagerie()) {
          uint8_t r = m->Send(*output_);
          if (r != kResultOk && r != kResultWait) {
            Close(r);
            // Leaves at once, so that the expiry test below cannot close the socket a second time
            // with another reason.
            return;
          }
        }
      }
      if (SecTimerExpired(deadline_)) Close(kResultTimeOut);
      break;
    }
    default:
      break;
  }
}

uint8_t TSocketCnxToCnx::Receive(TBuffer& buffer) {
  TNetSocket* peer = buffer.Size() > 0 ? Peer() : nullptr;
  // A relay that has not started or has stopped has no output buffer. The bytes are then dropped
  // by the reset below and the deadline is not moved, so talking to a side that is down does not
  // keep this one open.
  if (auto* relay = dynamic_cast<TSocketCnxToCnx*>(peer); relay != nullptr && relay->output_ != nullptr) {
    SecTimerArm(deadline_, inactivity_);
    // Logged before the hand-over, since TakeOutput empties the buffer.
    Log(kTraceRx, Text(buffer));
    relay->TakeOutput(buffer);
  } else if (auto* frames = dynamic_cast<TRelayFrameSocket*>(peer)) {
    SecTimerArm(deadline_, inactivity_);
    Log(kTraceRx, "MODBUS:" + StrToHex(Text(buffer), true));
    frames->TakeRelayFrame(buffer);
  }
  buffer.Reset();
  return kResultOk;
}

TSocketCnxToCnx* RelayFacing(const TNetSocket& socket) {
  for (TSocketCnxToCnx* r : LiveRelays())
    if (r->Peer() == &socket) return r;
  return nullptr;
}

bool ForwardToRelay(TNetSocket& socket, std::string_view frame) {
  TSocketCnxToCnx* relay = RelayFacing(socket);
  if (relay == nullptr) return false;
  TBuffer b(static_cast<uint32_t>(frame.size()), 256);
  b.AppendStr(frame);
  relay->Forward(b);
  // True says that a relay was found; Forward may still have dropped bytes at the cap or after a
  // stop.
  return true;
}
