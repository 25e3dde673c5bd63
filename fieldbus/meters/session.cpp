#include "fieldbus/meters/session.h"

#include "fieldbus/meters/decode.h"
#include "fieldbus/meters/frames.h"
#include "fieldbus/meters/site.h"
#include "fieldbus/meters/texts.h"
#include "kernel/buffer.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"
#include "nodes/paths.h"
#include "resources/registry.h"

namespace {

TProtocolRegistration PmePmiRegistration{MessagerieClassOf<TMessageriePmePmi>()};

constexpr size_t kTracePiece = 120;

}  // namespace

void TMessageriePmePmi::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("PME-PMI", kProtocolPmePmi, &SocketClassOf<TSocketPmePmi>, out);
}

uint8_t TMessageriePmePmi::Receive(TBuffer& buffer) {
  const std::string_view received(reinterpret_cast<const char*>(buffer.Data()), buffer.Size());
  // Every complete frame of the bytes is decoded now: a reception holding two frames must not leave the
  // second waiting for the next reception (the meter would be shown one frame behind).
  bool complete = !received.empty() && meters::ExtractTicFrame(received, accumulated_, search_);
  while (complete) {
    const std::string frame = meters::CutTicFrame(accumulated_);
    if (auto* s = dynamic_cast<TSocketPmePmi*>(FirstSocket())) s->TakeFrame(frame);
    complete = meters::NextTicFrame(accumulated_, search_);
  }
  buffer.Clear();
  return 0;
}

TSocketPmePmi::TSocketPmePmi(const TConnectionRecord& record) : TSocketMono(record) {}

void TSocketPmePmi::Event(uint8_t kind) {
  TSocketMono::Event(kind);
  if (kind != kTeleEventStart) return;
  TNod* site = FindLinkedNode(ClassTNodRessIECptPmePmi);
  meter_path_ = site != nullptr ? site->GetPath() : std::string();
}

TNodRessIECptPmePmi* TSocketPmePmi::Meter() const {
  if (meter_path_.empty()) return nullptr;
  TNodFolderRessource* registry = ResourceRegistry();
  TNod* n = registry != nullptr ? FindByPath(registry, meter_path_) : nullptr;
  return n != nullptr && n->IsOfClass(ClassTNodRessIECptPmePmi) ? static_cast<TNodRessIECptPmePmi*>(n)
                                                                : nullptr;
}

uint8_t TSocketPmePmi::TakeFrame(std::string_view frame) {
  if (meter_path_.empty()) {
    // A meter linked to the connection after the session started is taken at its first frame.
    TNod* site = FindLinkedNode(ClassTNodRessIECptPmePmi);
    if (site != nullptr) meter_path_ = site->GetPath();
  }
  TNodRessIECptPmePmi* meter = Meter();
  if (meter == nullptr || frame.empty()) return kResultErrorParam;
  if (FindLinkedNode(ClassTNodRessIECptPmePmi) == nullptr) {
    // No site links to the connection any more.
    MarkDisconnected(*meter);
    meter_path_.clear();
    return kResultOk;
  }
  if (TraceWanted())
    for (size_t at = 0; at < frame.size(); at += kTracePiece) Log(kTraceRx, frame.substr(at, kTracePiece));
  if (DecodeTicFrame(meter, frame)) {
    meter->FrameDecoded();
  } else {
    if (TraceWanted()) Log(kTraceError, GetText(kTextInvalidFrame));
    meter->FrameFailed();
  }
  return kResultOk;
}
