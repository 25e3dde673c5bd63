/*
 * Connects a TELNET circuit to a maintenance console. The start event creates the console and
 * output_; Receive filters incoming bytes and feeds them to the console, whose printing returns
 * through ConsoleOutput into output_. Receive, ConsoleOutput and the tick all drain that buffer
 * through SendOutput. The stop event frees both objects, so the entry points test for null first.
 */
#include "net/telnet/telnet_server.h"

#include "kernel/buffer.h"
#include "kernel/version.h"
#include "net/core/ip_network.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"
#include "nodes/node.h"
#include "nodes/root.h"
#include "tree/console/monitor.h"

namespace {
TProtocolRegistration TelnetRegistration{MessagerieClassOf<TMessagerieMonitor>()};
}  // namespace

void TMessagerieMonitor::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("TELNET", kProtocolTelnet, &SocketClassOf<TSocketMonitor>, out);
}

TSocketMonitor::TSocketMonitor(const TConnectionRecord& record) : TSocketMono(record) {}

// Defined here because the header only forward-declares TBuffer and TMonitor, and unique_ptr needs
// the complete types to delete them.
TSocketMonitor::~TSocketMonitor() = default;

uint32_t TSocketMonitor::Waiting() const {
  return output_ != nullptr ? output_->Size() : 0;
}

void TSocketMonitor::ConsoleOutput(std::string_view text) {
  if (output_ == nullptr || text.empty()) return;
  output_->AppendStr(text);
  SendOutput();
}

uint8_t TSocketMonitor::SendOutput() {
  if (output_ == nullptr || output_->Size() == 0 || GetMessagerie() == nullptr) return kResultOk;
  uint8_t r = GetMessagerie()->Send(*output_);
  // A circuit that cannot take more yet is no error: the callers close on anything but kResultOk,
  // so kResultWait must not reach them.
  return r == kResultWait ? static_cast<uint8_t>(kResultOk) : r;
}

// Called before every feed and poll, so the console works with the current tree root and peer
// address; a circuit that is not a TCvIP gives address 0.
void TSocketMonitor::UpdateContext() {
  TNod* link = GetLinkNode();
  console_->SetRoot(link != nullptr ? dynamic_cast<TNodRoot*>(link->Root()) : nullptr);
  auto* ip = dynamic_cast<TCvIP*>(GetCv());
  console_->SetClientAddress(ip != nullptr ? ip->GetEndpoints().PeerAddress : 0);
}

void TSocketMonitor::Event(uint8_t kind) {
  TSocketMono::Event(kind);
  switch (kind) {
    case kTeleEventStart:
      console_ = std::make_unique<TMonitor>(TMonitor::TOutput::Bind<&TSocketMonitor::ConsoleOutput>(this));
      output_ = std::make_unique<TBuffer>(512, 256);
      filter_.Reset();
      echoing_ = true;
      output_->AppendStr(filter_.Offer());
      UpdateContext();
      break;
    case kTeleEventStop:
      console_.reset();
      output_.reset();
      break;
    case kTeleEventTick: {
      if (console_ == nullptr || output_ == nullptr) break;
      uint8_t r = kResultOk;
      if (output_->Size() > 0 && !console_->Paused()) r = SendOutput();
      if (r != kResultOk) {
        Close(r);
        return;
      }
      if (output_->Size() < kPollBelow) {
        UpdateContext();
        if (!console_->Poll()) {
          Close(kResultEnd);
          return;
        }
      }
      break;
    }
    default:
      break;
  }
}

uint8_t TSocketMonitor::Receive(TBuffer& buffer) {
  if (console_ == nullptr || output_ == nullptr) {
    Close(kResultErrorMemory);
    return kResultErrorMemory;
  }
  if (buffer.Size() == 0) return kResultOk;
  UpdateContext();
  replies_.clear();
  size_t n = filter_.Filter(buffer.Data(), buffer.Size(), replies_);
  // Queued before the console is fed, so the answers go out ahead of any output these bytes cause.
  if (!replies_.empty()) output_->AppendStr(replies_);
  // A terminal that refuses the server's echo echoes for itself.
  if (filter_.Echoing() != echoing_) {
    echoing_ = filter_.Echoing();
    console_->SetEcho(echoing_);
  }
  // Only the first n bytes are filtered data; what lies behind them in the buffer is left over
  // from the raw read.
  for (size_t i = 0; i < n; ++i) console_->Feed(buffer.Data()[i]);
  buffer.Reset();
  uint8_t r = SendOutput();
  // Checked after sending, so only what the circuit left behind counts; exactly 65536 bytes still
  // pass.
  if (r == kResultOk && output_->Size() > kOutputCap) r = kResultFull;
  if (r != kResultOk) {
    Close(r);
    return r;
  }
  return kResultOk;
}
