/*
 * Reads M-Bus sites one after another as the master on a shared line. Received chunks gather in
 * reassembly_ until CutAnswer finds an answer, which goes to TakeAnswer; ticks come through Event
 * to Step. The two halves meet in state_: Step sends a request and enters a wait state, and either
 * TakeAnswer or a time-out in Step leaves it. The site being read is held as a path, which
 * NextSite picks and CurrentSite looks up anew for each use. A scan of the primary addresses
 * starts only from the idle state, between two exchanges.
 */
#include "fieldbus/mbus/session.h"

#include "fieldbus/mbus/site.h"
#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/timers.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/points/ie_points.h"
#include "resources/points/import_export.h"
#include "resources/registry.h"

namespace {

TProtocolRegistration MBusRegistration{MessagerieClassOf<TMessagerieMBus>()};

// The user-data response code 08, plain or with one of the flag bits 4 (18) and 5 (28) set.
bool IsDataAnswer(uint8_t c) {
  return c == 0x08 || c == 0x18 || c == 0x28;
}

}  // namespace

// ======== messagerie

void TMessagerieMBus::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("M-Bus", kProtocolMBus, &SocketClassOf<TSocketMBus>, out);
}

// Runs for each chunk the line delivers, which may be only part of a frame. The buffer is cleared
// on every path, so bytes still needed live on in reassembly_ alone.
uint8_t TMessagerieMBus::Receive(TBuffer& buffer) {
  auto* s = dynamic_cast<TSocketMBus*>(FirstSocket());
  const std::span<const uint8_t> chunk(buffer.Data(), buffer.Size());
  if (s == nullptr || chunk.empty()) {
    buffer.Clear();
    return kResultOk;
  }
  if (!reassembly_.Append(chunk)) s->Trace(kTraceError, "## Error Overflow");
  // The chunk lies in the buffer: its trace text is made before the buffer is cleared (and maybe freed).
  const std::string rx_text = "Rx " + mbus::HexBars(chunk);
  buffer.Clear();
  // During a scan each chunk restarts the timer at kMBusScanMoreMs, in place of what was left of
  // kMBusScanWaitMs: an address that has begun to answer gets 1000 ms after its latest bytes to
  // finish.
  if (s->state_ == kMBusStateScanWait) MsTimerArm(s->scan_timer_, kMBusScanMoreMs);
  s->Trace(kTraceRx, rx_text);
  mbus::TAnswer answer;
  const mbus::TCut cut = mbus::CutAnswer(reassembly_.View(), answer);
  // Only kCutNeedMore keeps the gathered bytes for the next chunk. The other results empty
  // reassembly_, so the next answer starts from nothing.
  switch (cut.Result) {
    case mbus::kCutNeedMore:
      // A frame on its way: its request waits a little longer.
      if (s->CurrentSite() != nullptr && s->state_ != kMBusStateScanWait) s->ArmDeadline();
      return kResultOk;
    case mbus::kCutRefused:
      s->Trace(kTraceError, "## Error Checksum Error : Possible Collision");
      s->Trace(kTraceError, std::string("## Error ") + cut.Marker + mbus::HexBars(reassembly_.View()));
      reassembly_.Clear();
      return kResultOk;
    case mbus::kCutIgnored:
      s->Trace(kTraceError, "## Error " + mbus::HexBars(reassembly_.View()));
      reassembly_.Clear();
      return kResultOk;
    case mbus::kCutAnswer:
      break;
  }
  // The answer is read in place: the bytes are copied out before the buffer is reused.
  std::array<uint8_t, mbus::kReassemblyMax> copy{};
  const std::span<const uint8_t> bytes = reassembly_.View();
  std::copy(bytes.begin(), bytes.end(), copy.begin());
  mbus::TAnswer moved = answer;
  // Data points into reassembly_, so it is moved to the same offset in the copy: data starting 7
  // bytes into the view starts at copy + 7. Empty data has no place in the view and is left as it
  // is.
  if (!answer.Data.empty())
    moved.Data =
        std::span<const uint8_t>(copy.data() + (answer.Data.data() - bytes.data()), answer.Data.size());
  reassembly_.Clear();
  // TakeAnswer chooses by state_, so an extended answer is steered to the radio list branch
  // whatever the session was waiting for.
  if (moved.Kind == mbus::kAnswerExtended) s->state_ = kMBusStateWaitRadioList;
  s->TakeAnswer(moved);
  return kResultOk;
}

// ======== session

TSocketMBus::TSocketMBus(const TConnectionRecord& record) : TSocketMono(record) {}

TSocketMBus::~TSocketMBus() = default;

TMessagerieMBus* TSocketMBus::MBus() const {
  return dynamic_cast<TMessagerieMBus*>(GetMessagerie());
}

// Only the logging depends on TraceEnabled; callers have built the text by then, even with tracing
// off.
void TSocketMBus::Trace(uint8_t kind, std::string_view text) {
  if (TraceEnabled) Log(kind, text);
}

// The site is marked before the path is cleared, because CurrentSite finds it through site_path_.
void TSocketMBus::Close(uint8_t reason) {
  if (TNodRessIESiteMBus* site = CurrentSite()) MarkDisconnected(*site);
  site_path_.clear();
  TSocketMono::Close(reason);
}

// A start puts the reading and the scan back to their beginning but leaves rotation_, so the round
// of sites goes on behind the last one picked. Each tick runs one Step.
void TSocketMBus::Event(uint8_t kind) {
  TSocketMono::Event(kind);
  switch (kind) {
    case kTeleEventStart:
      site_path_.clear();
      timeouts_ = 0;
      more_records_ = false;
      scan_requested_ = scan_running_ = false;
      scan_position_ = 0;
      last_control_ = mbus::kCtrlReqUd2;
      state_ = kMBusStateIdle;
      break;
    case kTeleEventTick:
      Step();
      break;
    default:
      break;
  }
}

// Looking the path up each time means that a site removed or renamed between two ticks gives null
// instead of a stale pointer. Callers must therefore expect null in any state. The class check is
// what allows the static_cast.
TNodRessIESiteMBus* TSocketMBus::CurrentSite() const {
  if (site_path_.empty()) return nullptr;
  TNodFolderRessource* registry = ResourceRegistry();
  TNod* node = registry != nullptr ? FindByPath(registry, site_path_) : nullptr;
  return node != nullptr && node->IsOfClass(ClassTNodRessIESiteMBus) ? static_cast<TNodRessIESiteMBus*>(node)
                                                                     : nullptr;
}

// A failed send is only traced. Callers go on to their wait state as if the frame had left, so the
// failure shows up later as a missing answer.
void TSocketMBus::Send(const mbus::TFrame& frame) {
  TMessagerie* m = GetMessagerie();
  if (m == nullptr) return;
  Trace(kTraceTx, "Tx " + mbus::HexBars(frame.View()));
  TBuffer buffer(static_cast<uint32_t>(frame.Size), 0);
  buffer.AppendStr(std::string_view(reinterpret_cast<const char*>(frame.Bytes.data()), frame.Size));
  const uint8_t result = m->Send(buffer);
  if (result != kResultOk) Trace(kTraceError, "## Error Send " + IntToStr(result));
}

void TSocketMBus::ArmDeadline() {
  TNodRessIESiteMBus* site = CurrentSite();
  SecTimerArm(deadline_, site != nullptr ? site->Tempo() : 5);
}

// The comparison is strict: with deadline_ at 105, an uptime of 105 still waits and 106 has
// passed.
bool TSocketMBus::DeadlinePassed() const {
  return GetUptime() > deadline_;
}

// Time-outs add up over the whole reading of a site, as answers in between do not reset the count.
// Leftover bytes are dropped so that they cannot join the next answer. At the third time-out the
// site is marked disconnected before NextSite replaces the path, and the caller must then leave
// state_ alone.
bool TSocketMBus::CountTimeout() {
  ++timeouts_;
  Trace(kTraceError, "## Error Time Out");
  if (TMessagerieMBus* m = MBus()) m->ClearReassembly();
  if (timeouts_ < kMBusTimeoutLimit) return false;
  if (TNodRessIESiteMBus* site = CurrentSite()) MarkDisconnected(*site);
  NextSite();
  timeouts_ = 0;
  state_ = kMBusStateIdle;
  return true;
}

// rotation_ is the number of listeners already passed in this round. With 4 listeners and
// rotation_ 2, the first two are skipped and the third is tried; if it is picked, rotation_
// becomes 3. When none is left, the path stays empty and rotation_ returns to 0, so the next idle
// tick begins again at the first listener.
void TSocketMBus::NextSite() {
  site_path_.clear();
  auto* cnx = dynamic_cast<TNod*>(GetConnexion());
  if (cnx != nullptr) {
    cnx->ResetListenerCursor();
    TNod* alias = nullptr;
    uint32_t position = 0;
    while (cnx->NextListenerOfClass(ClassTNodAlias, alias)) {
      if (position++ < rotation_) continue;
      rotation_ = position;
      TNodRessIESiteMBus* site = MBusSiteOfListener(alias);
      if (site == nullptr || !site->ReadRequest() || !site->InService()) continue;
      // The request is used up when the site is picked, not when its data arrive, so a site that
      // fails waits for a new request.
      site->ClearReadRequest();
      site_path_ = site->GetPath();
      return;
    }
  }
  rotation_ = 0;
}

void TSocketMBus::SendReqUd2(uint8_t address) {
  TNodRessIESiteMBus* site = CurrentSite();
  mbus::TFrame frame;
  // A pending reset takes the place of the data request; the data are asked for after its answer.
  if (site != nullptr && site->Reset()) {
    mbus::RequestReset(mbus::kAddressSelected, false, frame);
    Send(frame);
    site->ClearReset();
    ArmDeadline();
    state_ = kMBusStateWaitReset;
    return;
  }
  // The frame count bit alternates only while further telegrams follow: the first request carries
  // it, the second does not, the third does again. With more_records_ false the request has it
  // set, also when it is repeated after a time-out.
  const uint8_t control =
      more_records_ && last_control_ != mbus::kCtrlReqUd2 ? mbus::kCtrlReqUd2 : mbus::kCtrlReqUd2Fcb;
  last_control_ = control;
  mbus::RequestReqUd2(control, address, frame);
  Send(frame);
  ArmDeadline();
  state_ = kMBusStateWaitData;
}

// Selects the meter itself, or goes through its receiver: then the receiver's id is the address
// and the meter's SecAddress follows as fabrication number. Manufacturer, version and medium are
// filled in only for a radio site with both a manufacturer and RadioConstr set; otherwise FFFF, FF
// and FF act as wildcards. A pending radio list request turns off both the receiver route and the
// filled-in fields.
void TSocketMBus::SendSelection() {
  TNodRessIESiteMBus* site = CurrentSite();
  if (site == nullptr) return;
  const bool list = site->RadioListRequest();
  const bool radio = site->ReceiverAddr() != 0 && !list && (!site->IsRadio() || site->RadioConstr() != 0);
  const uint32_t id = radio ? site->ReceiverId() : site->SecAddress();
  const bool known = site->Manufacturer() != 0 && site->IsRadio() && !list && site->RadioConstr() != 0;
  const uint32_t fabrication = site->SecAddress();
  mbus::TFrame frame;
  mbus::RequestSelect(id, known ? site->Manufacturer() : 0xFFFF, known ? site->Version() : 0xFF,
                      known ? site->Medium() : 0xFF, radio ? &fabrication : nullptr, frame);
  Send(frame);
  ArmDeadline();
}

// Sends the first frame for a site, by primary address when it is in range and secondary mode is
// not forced, otherwise by selection. Clearing more_records_ makes the next data answer count as
// the first telegram of a new reading.
void TSocketMBus::StartReading(TNodRessIESiteMBus& site) {
  more_records_ = false;
  mbus::TFrame frame;
  if (site.PrimAddress() <= kMBusPrimaryMax && !site.ForceSecMode()) {
    const uint8_t a = static_cast<uint8_t>(site.PrimAddress());
    primary_mode_ = true;
    // An address change comes before everything else, and its answer ends the exchange without
    // reading data.
    if (site.NewPrimAddress() != kMBusNoNewAddress) {
      mbus::RequestSetPrimary(a, static_cast<uint8_t>(site.NewPrimAddress()), frame);
      Send(frame);
      ArmDeadline();
      state_ = kMBusStateWaitNewAddress;
      return;
    }
    // The state decides what follows the answer: kMBusStateWaitReset goes straight to the data
    // request, while kMBusStateWaitStart first looks for pending exports. The reset flag is
    // cleared on sending, so a restart after a time-out uses one of the other frames.
    if (site.Reset()) {
      mbus::RequestReset(a, false, frame);
      site.ClearReset();
      state_ = kMBusStateWaitReset;
    } else {
      if (site.PresetValues()) {
        mbus::RequestReadoutSelection(a, frame);
      } else if (site.SendRst()) {
        mbus::RequestReset(a, true, frame);
      } else {
        mbus::RequestSndNke(a, frame);
      }
      state_ = kMBusStateWaitStart;
    }
    Send(frame);
    ArmDeadline();
    return;
  }
  primary_mode_ = false;
  if (site.SecAddress() == 0 && !(site.IsRadio() && site.ReceiverAddr() != 0)) {
    // Nothing to select the meter by: the site is passed over so that the others are read.
    Trace(kTraceError, "## Error Secondary address 0: " + site.GetPath());
    // state_ is still idle here, so the site NextSite picks is started on the next tick.
    site_path_.clear();
    NextSite();
    return;
  }
  SendSelection();
  // The answer to a selection is awaited in the same state as that to a reset; for a secondary
  // site TakeAnswer leads from there to kMBusStateSecondaryReset.
  state_ = kMBusStateWaitReset;
}

// Only leaves a request: Step takes it up once the session is idle, so an exchange under way is
// not cut off.
void TSocketMBus::RequestScan() {
  scan_requested_ = true;
  scan_position_ = 0;
}

// Goes to idle even if a site was being read. site_path_ is kept, so that site is started afresh
// on the next tick.
void TSocketMBus::AbortScan() {
  scan_requested_ = false;
  scan_running_ = false;
  scan_position_ = 0;
  MsTimerStop(scan_timer_);
  state_ = kMBusStateIdle;
}

void TSocketMBus::ScanNext() {
  ++scan_position_;
  if (scan_position_ > kMBusScanLast) {
    MsTimerStop(scan_timer_);
    scan_position_ = 0;
    scan_running_ = false;
    state_ = kMBusStateIdle;
    return;
  }
  state_ = kMBusStateScanSend;
}

// An answer of another kind, or with fewer than 6 data bytes, still marks the address as found,
// with identification and manufacturer 0. The bytes are least significant first: 78 56 34 12 gives
// 0x12345678. The entry must be filled before ScanNext moves scan_position_.
void TSocketMBus::ScanAnswer(const mbus::TAnswer& answer) {
  Trace(kTraceEvent, "Scan of " + IntToStr(scan_position_) + " successfull!");
  TMBusScanEntry& e = scan_[static_cast<size_t>(scan_position_)];
  e = TMBusScanEntry{};
  e.Found = true;
  e.Address = static_cast<uint16_t>(scan_position_);
  if (answer.Kind == mbus::kAnswerLong && answer.Data.size() >= 6) {
    const auto& d = answer.Data;
    e.Identification = d[0] | d[1] << 8 | d[2] << 16 | static_cast<uint32_t>(d[3]) << 24;
    e.Manufacturer = static_cast<uint16_t>(d[4] | d[5] << 8);
  }
  ScanNext();
}

// Takes turns among the children, starting behind the one exported last. With A, B and C where A
// and C are pending and B was last, the first pass finds C; the next call runs off the end and its
// second pass finds A. The second pass covers all children, so the last one exported can come up
// again if nothing else is pending.
TNodRessImportExport_* TSocketMBus::NextPendingExport(TNodRessIESiteMBus& site) {
  TNod* after = export_path_.empty() ? nullptr : site.FindChildByName(export_path_);
  // The loops walk siblings, so starting from a node under another parent would leave this site's
  // children.
  if (after != nullptr && after->Parent() != &site) after = nullptr;
  for (int pass = 0; pass < 2; ++pass) {
    for (TNod* c = after != nullptr ? after->NextSibling() : site.FirstChild(); c != nullptr;
         c = c->NextSibling()) {
      if (!c->IsOfClass(ClassTNodRessImportExport_)) continue;
      auto* v = static_cast<TNodRessImportExport_*>(c);
      if (v->InService() && v->HasPendingExport()) {
        export_path_ = v->GetName();
        return v;
      }
    }
    after = nullptr;
  }
  export_path_.clear();
  return nullptr;
}

// Runs on a later tick than NextPendingExport, so the variable is found again by name.
// export_number_ is fetched together with the value and kept for ExportDone when the answer comes.
void TSocketMBus::SendExport() {
  TNodRessIESiteMBus* site = CurrentSite();
  TNod* node = site != nullptr && !export_path_.empty() ? site->FindChildByName(export_path_) : nullptr;
  auto* v = node != nullptr && node->IsOfClass(ClassTNodRessImportExport_)
                ? static_cast<TNodRessImportExport_*>(node)
                : nullptr;
  uint8_t position = 0;
  if (v != nullptr) {
    if (TNod* a = v->AddressProp()) position = static_cast<uint8_t>(GetChildShort(*a, kMBusAddrVarNum));
  }
  uint8_t value = 0;
  bool has_value = false;
  export_number_ = 0;
  if (v != nullptr && v->IsOfClass(ClassTNodRessIEDigital)) {
    bool b = false;
    v->GetExportBoolean(b, export_number_);
    value = b ? 1 : 0;
    has_value = true;
  } else if (v != nullptr && !v->IsOfClass(ClassTNodRessIEString)) {
    double x = 0;
    v->GetExportDouble(x, export_number_);
    value = static_cast<uint8_t>(FloatToInt(x));
    has_value = true;
  } else if (v != nullptr) {
    std::string text;  // a text is not written: the request carries no value byte
    v->GetExportString(text, 255, export_number_);
  }
  mbus::TFrame frame;
  mbus::RequestExport(site != nullptr ? static_cast<uint8_t>(site->PrimAddress()) : 0, position,
                      has_value ? &value : nullptr, frame);
  Send(frame);
  ArmDeadline();
  state_ = kMBusStateWaitExport;
}

void TSocketMBus::Step() {
  TNodRessIESiteMBus* site = CurrentSite();
  switch (state_) {
    case kMBusStateIdle:
      if (scan_requested_) {
        scan_requested_ = false;
        scan_running_ = true;
        scan_position_ = 0;
        scan_start_ = NowLocal();
        Trace(kTraceEvent, "Start scan of primary adresses ...");
        state_ = kMBusStateScanSend;
        // Sends the request to address 0 on this same tick. The call goes one level deep, since
        // state_ is now kMBusStateScanSend.
        Step();
        return;
      }
      if (site != nullptr) {
        StartReading(*site);
      } else {
        NextSite();
      }
      return;
    case kMBusStateWaitStart:
    case kMBusStateWaitData:
    case kMBusStateWaitReset:
    case kMBusStateWaitNewAddress:
    case kMBusStateWaitExport:
      if (!DeadlinePassed()) return;
      if (CountTimeout()) return;
      // A missing first telegram is asked for again. After a missing later one the reading starts
      // over from idle, because the site is still the current one.
      if (state_ == kMBusStateWaitData) {
        state_ = more_records_ ? kMBusStateIdle : kMBusStateRequestData;
      } else if (state_ == kMBusStateWaitExport) {
        // The export is not sent again; only the wait starts over, until the time-out limit leaves
        // the site.
        ArmDeadline();
      } else {
        state_ = kMBusStateIdle;
      }
      return;
    case kMBusStateRequestData:
    case kMBusStateRequestSelected:
      if (site == nullptr) {
        NextSite();
        state_ = kMBusStateIdle;
        return;
      }
      site->MarkExchangeDone();
      SendReqUd2(state_ == kMBusStateRequestData ? static_cast<uint8_t>(site->PrimAddress())
                                                 : mbus::kAddressSelected);
      return;
    case kMBusStateScanSend: {
      mbus::TFrame frame;
      mbus::RequestReqUd2(mbus::kCtrlReqUd2, static_cast<uint8_t>(scan_position_), frame);
      Send(frame);
      MsTimerArm(scan_timer_, kMBusScanWaitMs);
      state_ = kMBusStateScanWait;
      return;
    }
    case kMBusStateScanWait:
      if (!MsTimerExpired(scan_timer_)) return;
      Trace(kTraceEvent, "Scan of " + IntToStr(scan_position_) + " unsuccessfull!");
      // Overwrites what an earlier scan found here, so the table is renewed address by address.
      // Late bytes are dropped below so that they are not credited to the next address.
      scan_[static_cast<size_t>(scan_position_)] =
          TMBusScanEntry{false, static_cast<uint16_t>(scan_position_), 0, 0};
      if (TMessagerieMBus* m = MBus()) m->ClearReassembly();
      ScanNext();
      return;
    case kMBusStateSecondaryReset: {
      if (site == nullptr) {
        NextSite();
        state_ = kMBusStateIdle;
        return;
      }
      mbus::TFrame frame;
      // The meter has answered the selection by now. One job is done per selection, in this order:
      // address change, radio list, then one of the two resets before the data request.
      if (site->NewPrimAddress() != kMBusNoNewAddress) {
        mbus::RequestSetPrimarySecondary(site->SecAddress(), static_cast<uint8_t>(site->NewPrimAddress()),
                                         frame);
        Send(frame);
        ArmDeadline();
        state_ = kMBusStateWaitNewAddress;
        return;
      }
      if (site->RadioListRequest()) {
        Trace(kTraceEvent, "Start list of Radio devices");
        mbus::RequestRadioList(frame);
        Send(frame);
        ArmDeadline();
        // Cleared only after the selection, because SendSelection needs the flag to choose its
        // address fields.
        site->ClearRadioListRequest();
        state_ = kMBusStateWaitRadioList;
        return;
      }
      if (site->SendRst()) {
        mbus::RequestReset(mbus::kAddressSelected, true, frame);
      } else {
        mbus::RequestResetSelected(frame);
      }
      reset_ack_ = false;
      Send(frame);
      ArmDeadline();
      state_ = kMBusStateWaitResetAck;
      return;
    }
    // Right after the reset was sent the deadline is still running, so this state normally just
    // passes on to kMBusStateWaitResetAnswer. When that one times out it returns here with the
    // deadline passed, and the reset is repeated with the site's identification.
    case kMBusStateWaitResetAck:
      if (DeadlinePassed() && !reset_ack_ && site != nullptr) {
        mbus::TFrame frame;
        mbus::RequestResetWithIdentification(site->SecAddress(), frame);
        Send(frame);
        ArmDeadline();
      }
      state_ = kMBusStateWaitResetAnswer;
      return;
    case kMBusStateWaitResetAnswer:
    case kMBusStateWaitReselect:
      if (!DeadlinePassed()) return;
      ++timeouts_;
      Trace(kTraceError, "## Error Time Out");
      if (TMessagerieMBus* m = MBus()) m->ClearReassembly();
      // Below the limit the reset or the selection is tried again. At the limit the site is not
      // given up as in CountTimeout: its data are requested anyway, with a fresh count of
      // time-outs.
      if (timeouts_ < kMBusTimeoutLimit) {
        state_ = state_ == kMBusStateWaitResetAnswer ? kMBusStateWaitResetAck : kMBusStateReselect;
      } else {
        timeouts_ = 0;
        state_ = kMBusStateRequestSelected;
      }
      return;
    case kMBusStateEnd:
      timeouts_ = 0;
      if (site != nullptr) {
        Trace(kTraceEvent, "Communication End");
        site->ClearReadRequest();
      }
      NextSite();
      state_ = kMBusStateIdle;
      return;
    case kMBusStateWaitRadioList:
      if (!DeadlinePassed()) return;
      Trace(kTraceError, "## Error Time Out");
      state_ = kMBusStateIdle;
      return;
    case kMBusStateExport:
      SendExport();
      return;
    case kMBusStateReselect:
      SendSelection();
      state_ = kMBusStateWaitReselect;
      return;
    default:
      return;
  }
}

// Moves the state machine on by one answer and sends nothing itself; the next Step sends what the
// new state asks for. Answers in states without a case here are dropped.
void TSocketMBus::TakeAnswer(const mbus::TAnswer& answer) {
  TNodRessIESiteMBus* site = CurrentSite();
  if (site != nullptr) site->MarkExchangeDone();
  switch (state_) {
    case kMBusStateWaitStart:
      state_ =
          site != nullptr && NextPendingExport(*site) != nullptr ? kMBusStateExport : kMBusStateRequestData;
      return;
    case kMBusStateWaitData:
      // Under a forced secondary mode or the selected address the answer's own address cannot be
      // compared with PrimAddress, so any is accepted. Otherwise it must match for the data to be
      // decoded.
      if (site != nullptr &&
          (site->ForceSecMode() || answer.A == site->PrimAddress() ||
           site->PrimAddress() == mbus::kAddressSelected) &&
          answer.Kind == mbus::kAnswerLong && IsDataAnswer(answer.C)) {
        if (answer.CI == mbus::kCiVariableAnswer) {
          // The third argument is evaluated before the assignment: true for the first telegram of
          // a reading, false for those that follow.
          more_records_ = site->DecodeAnswer(answer.Data, answer.A, !more_records_, counter_);
        } else if (answer.CI == mbus::kCiFixedAnswer) {
          site->TakeFixedAnswer(answer.Data);
        }
      }
      if (more_records_) {
        state_ = primary_mode_ ? kMBusStateRequestData : kMBusStateRequestSelected;
      } else {
        state_ = kMBusStateEnd;
      }
      return;
    case kMBusStateWaitReset:
      // Without a site the next Step finds none in kMBusStateSecondaryReset either and moves on to
      // another one.
      state_ = site == nullptr || site->PrimAddress() > kMBusPrimaryMax || site->ForceSecMode()
                   ? kMBusStateSecondaryReset
                   : kMBusStateRequestData;
      return;
    case kMBusStateScanWait:
      ScanAnswer(answer);
      return;
    case kMBusStateWaitResetAck:
      reset_ack_ = true;
      state_ = kMBusStateRequestSelected;
      return;
    // An answer that comes this late has the meter selected again before its data are requested.
    case kMBusStateWaitResetAnswer:
      state_ = kMBusStateReselect;
      return;
    case kMBusStateWaitNewAddress:
      state_ = kMBusStateEnd;
      if (site != nullptr) site->ApplyNewPrimAddress();
      return;
    case kMBusStateWaitRadioList:
      if (answer.Kind == mbus::kAnswerExtended && site != nullptr) {
        size_t count = 0;
        if (mbus::ReadRadioList(answer.Data, site->Letters(), radio_, count)) {
          radio_count_ = count;
          radio_letters_ = site->Letters();
        }
      }
      // The site stays current and its list request is already cleared, so an ordinary reading of
      // it follows.
      state_ = kMBusStateIdle;
      return;
    case kMBusStateWaitExport: {
      TNod* node = site != nullptr && !export_path_.empty() ? site->FindChildByName(export_path_) : nullptr;
      if (node != nullptr && node->IsOfClass(ClassTNodRessImportExport_))
        static_cast<TNodRessImportExport_*>(node)->ExportDone(export_number_);
      // Idle starts the same site again, and the answer to its start frame looks for the next
      // pending export. Data are requested once none is left.
      state_ = kMBusStateIdle;
      return;
    }
    case kMBusStateWaitReselect:
      state_ = kMBusStateRequestSelected;
      return;
    default:
      return;
  }
}
