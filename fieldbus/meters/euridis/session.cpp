/*
 * Polls the Euridis meters that share one connection, one request at a time. Event turns ticks
 * into Step, which picks a site, sends its request and waits; received bytes come in through
 * Receive, which cuts out an answer and hands it to TakeAnswer. That moves the state machine from
 * waiting to sharing out the data, one variable at a time through TakeValue. The answer bytes, the
 * awaited address and the current site's path are kept in the socket between ticks.
 */
#include "fieldbus/meters/euridis/session.h"

#include <algorithm>

#include "fieldbus/meters/euridis/site.h"
#include "fieldbus/meters/hex_trace.h"
#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/timers.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "resources/points/import_export.h"
#include "resources/registry.h"

namespace {

TProtocolRegistration EuridisBusRegistration{MessagerieClassOf<TMessagerieEuridisBUS>()};

// The index-th (1-based) import/export variable of the site; nullptr when there is none.
TNodRessImportExport_* EuridisVariableAt(TNod& site, int32_t index) {
  int32_t n = 0;
  for (TNod* c = site.FirstChild(); c != nullptr; c = c->NextSibling())
    if (c->IsOfClass(ClassTNodRessImportExport_) && ++n == index)
      return static_cast<TNodRessImportExport_*>(c);
  return nullptr;
}

}  // namespace

// ======== messagerie

void TMessagerieEuridisBUS::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("EURIDIS", kProtocolEuridis, &SocketClassOf<TSocketEuridisBUS>, out);
}

uint8_t TMessagerieEuridisBUS::Receive(TBuffer& buffer) {
  auto* s = dynamic_cast<TSocketEuridisBUS*>(FirstSocket());
  // An answer may arrive in pieces, so the bytes are gathered in reassembly_ across calls. Without
  // a socket they are discarded by the last Clear below.
  if (s != nullptr && buffer.Size() > 0) {
    reassembly_.Append(std::span<const uint8_t>(buffer.Data(), buffer.Size()));
    buffer.Clear();
    std::array<uint8_t, euridis::kBufferMax> answer{};
    size_t size = 0, dropped = 0;
    if (reassembly_.Cut(answer, size, dropped)) s->TakeAnswer(std::span<const uint8_t>(answer.data(), size));
  }
  buffer.Clear();
  return kResultOk;
}

// ======== session

TSocketEuridisBUS::TSocketEuridisBUS(const TConnectionRecord& record) : TSocketMono(record) {}

void TSocketEuridisBUS::Trace(uint8_t kind, const std::string& text) {
  if (TraceWanted()) Log(kind, text);
}

void TSocketEuridisBUS::Close(uint8_t reason) {
  // Must come before the path is cleared, since CurrentSite finds the site by it.
  if (TNodRessIESiteEuridisBUS* site = CurrentSite()) MarkDisconnected(*site);
  site_path_.clear();
  TSocketMono::Close(reason);
}

void TSocketEuridisBUS::Event(uint8_t kind) {
  TSocketMono::Event(kind);
  if (kind == kTeleEventStart) {
    site_path_.clear();
    if (auto* site = dynamic_cast<TNodRessIESiteEuridisBUS*>(FindLinkedNode(ClassTNodRessIESiteEuridisBUS))) {
      site_path_ = site->GetPath();
    }
    tries_ = 0;
    index_ = 1;
    state_ = kEuridisStateConfigure;
  } else if (kind == kTeleEventTick) {
    Step();
  }
}

// Looks the site up again by path at each call instead of keeping a pointer, so a site destroyed
// between two ticks gives nullptr. The class is checked because another node may now have that
// path.
TNodRessIESiteEuridisBUS* TSocketEuridisBUS::CurrentSite() const {
  if (site_path_.empty()) return nullptr;
  TNodFolderRessource* registry = ResourceRegistry();
  TNod* node = registry != nullptr ? FindByPath(registry, site_path_) : nullptr;
  return node != nullptr && node->IsOfClass(ClassTNodRessIESiteEuridisBUS)
             ? static_cast<TNodRessIESiteEuridisBUS*>(node)
             : nullptr;
}

bool TSocketEuridisBUS::NextSite() {
  site_path_.clear();
  auto* cnx = dynamic_cast<TNod*>(GetConnexion());
  if (cnx != nullptr) {
    cnx->ResetListenerCursor();
    TNod* alias = nullptr;
    uint32_t position = 0;
    while (cnx->NextListenerOfClass(ClassTNodAlias, alias)) {
      // position_ is the number of listeners already passed, so the search resumes behind the last
      // site served. With position_ 1 the first listener is skipped, the second is examined and
      // position_ becomes 2. When the list ends it returns to 0 and the next search starts over.
      if (position++ < position_) continue;
      position_ = position;
      TNodRessIESiteEuridisBUS* site = EuridisSiteOfListener(alias);
      // A site without variables keeps its request until it has some.
      if (site == nullptr || !site->ReadRequest() || !site->HasVariables()) continue;
      // Cleared before the exchange: a reading that fails waits for the site's next request.
      site->ClearReadRequest();
      site_path_ = site->GetPath();
      return true;
    }
  }
  position_ = 0;
  return false;
}

void TSocketEuridisBUS::SendRequest(TNodRessIESiteEuridisBUS& site) {
  // Kept in the socket because TakeAnswer compares it with the start of an answer.
  address_ = euridis::PackAddress(site.Address());
  const euridis::TRequest request = euridis::BuildRequest(address_, site.EKind());
  Trace(kTraceTx, HexPairs(request));
  if (TMessagerie* m = GetMessagerie()) {
    TBuffer buffer(static_cast<uint32_t>(request.size()), 0);
    buffer.AppendStr(std::string_view(reinterpret_cast<const char*>(request.data()), request.size()));
    const uint8_t result = m->Send(buffer);
    // A failed send is only traced; the state still becomes waiting, so the time-out brings the
    // next try.
    if (result != kResultOk) Trace(kTraceError, "## Error Send " + std::to_string(result));
    // Bytes still waiting belong to no request any more.
    if (auto* e = dynamic_cast<TMessagerieEuridisBUS*>(m)) e->ClearReassembly();
  }
}

void TSocketEuridisBUS::Step() {
  TNodRessIESiteEuridisBUS* site = CurrentSite();
  switch (state_) {
    case kEuridisStateConfigure:
      // A module serial port of the extension bus would be set to its Euridis mode here; a plain serial
      // port needs nothing.
      tries_ = 0;
      state_ = kEuridisStateNextSite;
      break;
    case kEuridisStateNextSite:
      if (NextSite()) {
        tries_ = 0;
        index_ = 1;
        state_ = kEuridisStateRequest;
      }
      break;
    // With two variables the path is value 1, here, value 2, here, next site. A failed exchange
    // leaves at once, so no variable is written from it.
    case kEuridisStateNextVariable: {
      TNodRessImportExport_* v = site != nullptr ? EuridisVariableAt(*site, index_) : nullptr;
      if (v == nullptr || failed_) {
        state_ = kEuridisStateNextSite;
      } else if (EuridisVariableAt(*site, index_ + 1) != nullptr) {
        ++index_;
        state_ = kEuridisStateValue;
      } else {
        data_size_ = 0;
        has_data_ = false;
        state_ = kEuridisStateNextSite;
      }
      break;
    }
    case kEuridisStateRequest:
      if (site != nullptr && site->InService() && site->HasVariables()) {
        SendRequest(*site);
        SecTimerArm(deadline_, kEuridisAnswerSeconds);
        state_ = kEuridisStateWait;
      } else {
        state_ = kEuridisStateNextSite;
      }
      break;
    case kEuridisStateWait:
      if (site == nullptr || !site->HasVariables()) {
        state_ = kEuridisStateNextSite;
      } else if (SecTimerExpired(deadline_)) {
        Trace(kTraceError, "## Error Time Out");
        // tries_ reaches 1 and 2 on the first two time-outs, which send the request again; the
        // third gives up, after three waits of 8 s.
        if (++tries_ < kEuridisTries) {
          state_ = kEuridisStateRequest;
        } else {
          failed_ = true;
          site->RaiseError();
          state_ = kEuridisStateNextVariable;
        }
      }
      break;
    case kEuridisStateValue:
      TakeValue();
      break;
    default:
      state_ = kEuridisStateNextSite;
      break;
  }
}

void TSocketEuridisBUS::TakeValue() {
  TNodRessIESiteEuridisBUS* site = CurrentSite();
  TNodRessImportExport_* v = site != nullptr ? EuridisVariableAt(*site, index_) : nullptr;
  if (v == nullptr) {
    state_ = kEuridisStateNextSite;
    return;
  }
  if (has_data_) {
    auto* address = dynamic_cast<TNodPropIEAddressEuridisBUS*>(v->AddressProp());
    const size_t offset = address != nullptr ? address->Offset() : 0;
    const size_t count = address != nullptr ? address->Octet() : 0;
    uint32_t value = 0;
    // Low byte first: bytes 34 12 (hexadecimal) with a count of 2 give 0x1234, or 4660. If the
    // data are too short, value is 0 and whole is false.
    const bool whole =
        euridis::ValueAt(std::span<const uint8_t>(data_.data(), data_size_), offset, count, value);
    if (v->InService()) {
      uint16_t number = v->ImportNo();
      v->GetPendingImport(number);
      v->ImportBLOB(static_cast<int32_t>(value), number);
    }
    if (!whole) {
      // The value is not in the answer: asked again, with its import status 3.
      v->NewImportRequest();
      v->RequestImport();
      v->SetImportFaultCode(3);
    }
  }
  state_ = kEuridisStateNextVariable;
}

uint8_t TSocketEuridisBUS::TakeAnswer(std::span<const uint8_t> answer) {
  TNodRessIESiteEuridisBUS* site = CurrentSite();
  if (site == nullptr) {
    failed_ = true;
    has_data_ = false;
    data_size_ = 0;
    state_ = kEuridisStateNextVariable;
    return answer.empty() ? kResultErrorParam : kResultOk;
  }
  if (answer.empty()) return kResultErrorParam;
  Trace(kTraceRx, HexPairs(answer));
  // An answer that comes when none is awaited, such as after the time-out, is traced but not used.
  if (state_ != kEuridisStateWait) return kResultOk;
  // An answer of another meter: the deadline keeps running.
  if (answer.size() < euridis::kAddressBytes || !std::equal(address_.begin(), address_.end(), answer.begin()))
    return kResultOk;
  if (answer.size() > euridis::kAnswerStatus && answer[euridis::kAnswerStatus] == euridis::kStatusValid) {
    // The data start at byte 9, so a 15-byte answer holds 6. The minimum keeps the subtraction
    // from wrapping when the answer ends at the status byte: 8 bytes give no data.
    const size_t from = std::min(answer.size(), euridis::kAnswerData);
    data_size_ = std::min(answer.size() - from, euridis::kDataMax);
    std::copy_n(answer.begin() + static_cast<std::ptrdiff_t>(from), data_size_, data_.begin());
    has_data_ = true;
    failed_ = false;
    site->MarkExchangeDone();
    tries_ = 0;
    // The first variable takes its value at the next tick.
    index_ = 1;
    state_ = kEuridisStateValue;
    return kResultOk;
  }
  // The right meter answered without a valid status. Unlike a time-out this is not retried: the
  // variables are left alone and the next site follows.
  failed_ = true;
  site->RaiseError();
  has_data_ = false;
  data_size_ = 0;
  state_ = kEuridisStateNextVariable;
  return kResultOk;
}
