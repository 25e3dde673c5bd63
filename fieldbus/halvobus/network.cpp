/*
 * Runs one bus line as a network node, master or slave. The port feeds received bytes to Link,
 * which hands frames to OnFrame and fetches requests through OnRequestFrame. The base class
 * answers frames for its own ZID; the master adds a phase machine in which NextRequest sends by
 * phase, HandleReply moves on by what arrived, and AfterLinkPoll does the work between link
 * passes, such as creating sites. These three share phase_, answer_timer_, repeat_ and
 * return_phase_. The folder's module sites supply the polls and take the replies; without a folder
 * no request is sent.
 */
#include "fieldbus/halvobus/network.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "fieldbus/halvobus/folder.h"
#include "fieldbus/halvobus/site.h"
#include "fieldbus/halvobus/texts.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/identity.h"
#include "kernel/texts.h"
#include "kernel/timers.h"
#include "kernel/version.h"
#include "net/host/host_sockets.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/registry.h"

using halvobus::TBusBytes;
using halvobus::THalvoBusStats;

ORVO_NOD_CLASS_DEFINE(TNodNetHlB, TNodNet, NodInfoDefault(1, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodNetHlBMaster, TNodNetHlB,
                      NodInfo(1, kClassIdHlbMaster, kNodDefaultIcon, kTextHlbMasterClass));
ORVO_NOD_CLASS_DEFINE(TNodNetHlBSlave, TNodNetHlB,
                      NodInfo(1, kClassIdHlbSlave, kNodDefaultIcon, kTextHlbSlaveClass));

namespace {

constexpr int32_t kConnectedSeconds = 60;
constexpr int32_t kWinkSeconds = 300;
constexpr int32_t kOfferSeconds = 15;
constexpr uint16_t kBroadcastGapMs = 500;
constexpr uint16_t kTokenWaitMs = 1000;
constexpr uint16_t kTimeAnswerMs = 10;
constexpr uint16_t kPollsBeforeIdentify = 5000;
constexpr uint8_t kOwnStatusOk = 1;
constexpr uint8_t kStatusRefused = 2;
constexpr size_t kLogMax = 253;
// Both rings keep one slot free so that equal read and write positions mean empty: 30 slots hold
// 29 descriptors, 16 slots hold 15 ZIDs.
constexpr uint8_t kNewRing = 30;
constexpr uint8_t kHeardRing = 16;

bool IsDataCode(uint8_t code) {
  // Replies with these codes go to the site's TakeReply; identify and status replies have cases of
  // their own in HandleReply.
  switch (code) {
    case halvobus::kCmdPoll:
    case halvobus::kCmdPortConfig:
    case halvobus::kCmdKeyReader:
    case halvobus::kCmdConfigure:
    case halvobus::kCmdTunnel:
    case halvobus::kCmdData31:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// TComHalvoBUS

TComHalvoBUS::TComHalvoBUS(std::string_view name, const TSerialSettings& settings,
                           halvobus::THalvoBusLinkOwner* owner)
    : TCom(name, TSerialNotify::Bind<&TComHalvoBUS::ReceiveBytes>(this), kRingSize, kRingSize, settings),
      Link(owner) {}

uint32_t TComHalvoBUS::LineBauds() const {
  switch (Settings().Speed) {
    case 6:
      return 9600;
    case 8:
      return 19200;
    default:
      return 96000;
  }
}

uint8_t TComHalvoBUS::Open() {
  // The link restarts before the port opens, so the first bytes of the new opening do not meet the
  // state of an earlier one.
  Link.Restart();
  return TCom::Open();
}

uint8_t TComHalvoBUS::Transmit() {
  // The link goes first, so that wire bytes it queues through QueueWire can leave in the same
  // call.
  Link.Transmit();
  return TCom::Transmit();
}

void TComHalvoBUS::ReceiveBytes(TSerial* port) {
  (void)port;
  uint8_t b = 0;
  // One time serves the whole batch. When the link stops taking bytes the rest stays in the
  // receive ring, and TickLink sees it by RxCount and polls again.
  const int32_t now = GetUptime();
  while (GetByte(b) == kResultOk)
    if (!Link.Receive(b, now)) break;
}

bool TComHalvoBUS::QueueWire(std::span<const uint8_t> wire) {
  // A frame is queued whole or not at all, as a partial one would reach the line cut off. On false
  // the ring is unchanged.
  if (TxRoom() < wire.size()) return false;
  return PutBytes(wire.data(), static_cast<uint32_t>(wire.size())) == kResultOk;
}

// ---------------------------------------------------------------------------------------------------------
// TNodNetHlB

TNodNetHlB::~TNodNetHlB() {
  // A network destroyed without its free stage still leaves no listener of its own on the folder.
  SetFolder(nullptr);
  FreeLink();
}

void TNodNetHlB::HandleStage(uint8_t stage) {
  TNodNet::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      DeclareProperty(kHlbNetErrorRx, ClassTNodPropVirtualLong, kNodDeclaredValueNotSaved, 0);
      DeclareProperty(kHlbNetFormat, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kHlbNetConnected, ClassTNodPropVirtualBoolean, kNodDeclaredValueNotSaved, 0);
      DeclareProperty(kHlbNetWink, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclareProperty(kHlbNetMultiM, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      ParseBusLineSettings("", settings_);
      break;
    case kNodStageStart:
      wink_ = false;
      SetCyclic(true);
      break;
    case kNodStageRun:
      // OnFrame only sets these requests; the state changes here. If both came since the last run,
      // switching on wins. A repeated request to wink restarts the 300 seconds without reporting a
      // change.
      if (wink_on_request_ != 0 || wink_off_request_ != 0) {
        const bool on = wink_on_request_ != 0;
        wink_on_request_ = wink_off_request_ = 0;
        if (on) wink_time_ = GetUptime();
        if (on != wink_) {
          wink_ = on;
          ChildChanged(kHlbNetWink);
        }
      }
      // With the last exchange at second 100 the state still holds at 160 and falls at 161.
      if (connected_ && GetUptime() > last_exchange_ + kConnectedSeconds) SetConnected(false);
      if (wink_ && GetUptime() > wink_time_ + kWinkSeconds) {
        wink_ = false;
        ChildChanged(kHlbNetWink);
      }
      break;
    case kNodStageFree:
      FreeLink();
      break;
    default:
      break;
  }
}

std::string TNodNetHlB::GetChildName(int32_t id) const {
  switch (id) {
    case kHlbNetErrorRx:
      return "ErrorRx";
    case kHlbNetFormat:
      return "Format";
    case kHlbNetConnected:
      return "Connected";
    case kHlbNetWink:
      return "Wink";
    case kHlbNetMultiM:
      return "MultiM";
    default:
      return TNodNet::GetChildName(id);
  }
}

std::string TNodNetHlB::FormatText() const {
  return settings_.PortName + "|" + IntToStr(SpeedBauds(settings_.SpeedIndex));
}

void TNodNetHlB::SetFormat(std::string_view text) {
  TLineSettings parsed = settings_;
  // Example: "V_8" on port COM1 sets index 8, which is turned into "COM1|" and its baud rate and
  // parsed like typed text, so both ways of entry pass the same parser. The clamp keeps the cast
  // to one byte from wrapping.
  if (text.size() >= 2 && (text[0] == 'V' || text[0] == 'v') && text[1] == '_') {
    // A speed button: the port stays, the index is posted.
    parsed.SpeedIndex = static_cast<uint8_t>(Clamp(StrToInt(text.substr(2)), 0, 255));
    ParseBusLineSettings(parsed.PortName + "|" + IntToStr(SpeedBauds(parsed.SpeedIndex)), parsed);
  } else {
    ParseBusLineSettings(text, parsed);
  }
  if (parsed == settings_) return;
  settings_ = parsed;
  ChildChanged(kHlbNetFormat);
}

bool TNodNetHlB::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kHlbNetErrorRx:
      // The counter lives in the open port, so it reads 0 while the bus is closed and starts
      // afresh with a new port.
      ValueFromLong(value, port_ ? static_cast<int32_t>(port_->Link.RxErrors) : 0);
      return true;
    case kHlbNetFormat:
      ValueFromStr(value, FormatText());
      return true;
    case kHlbNetConnected:
      ValueFromBool(value, connected_);
      return true;
    case kHlbNetWink:
      ValueFromBool(value, wink_);
      return true;
    case kHlbNetMultiM:
      ValueFromBool(value, multi_m_);
      return true;
    default:
      return TNodNet::GetChildValue(id, value);
  }
}

bool TNodNetHlB::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kHlbNetErrorRx:
    case kHlbNetConnected:
      return false;
    case kHlbNetFormat:
      SetFormat(ValueAsStr(value));
      return true;
    case kHlbNetWink:
      return StoreBoolean(*this, nullptr, value, wink_);
    case kHlbNetMultiM:
      return StoreBoolean(*this, nullptr, value, multi_m_);
    default:
      return TNodNet::SetChildValue(id, value);
  }
}

void TNodNetHlB::NodeChanged(TNod* node) {
  TNodNet::NodeChanged(node);
  if (node == nullptr || node->Parent() != this) return;
  switch (node->Id()) {
    case kHlbNetFormat:
    case kHlbNetMultiM:
      // The medium reopens with the new settings.
      if (Value() && State() == kNodStateRunning) {
        SetRunning(false);
        SetRunning(true);
      }
      break;
    default:
      break;
  }
}

void TNodNetHlB::SetConnected(bool on) {
  // The time is refreshed before the comparison below, so that repeated calls on a connected bus
  // keep the 60-second limit from running out.
  if (on) last_exchange_ = GetUptime();
  if (on == connected_) return;
  connected_ = on;
  ChildChanged(kHlbNetConnected);
  if (folder_ != nullptr) SetChildBoolean(*folder_, kHlbFolderConnected, on);
}

void TNodNetHlB::BuildOwnDescriptor(int kind, uint8_t ports) {
  // The ZID fills the first four bytes; OnFrame sends the eight bytes behind it as the payload of
  // its identify reply.
  own_descriptor_ = {};
  const int32_t id = CurrentIdentity().Id;
  halvobus::SetDescriptorZid(own_descriptor_, static_cast<uint32_t>(id));
  own_descriptor_[halvobus::kDescPorts] = ports;
  own_descriptor_[halvobus::kDescType] = halvobus::KindTypeCode(kind);
}

void TNodNetHlB::ApplyRunState(bool run, uint8_t& status, uint8_t& error) {
  TNodNet::ApplyRunState(run, status, error);
  wink_time_ = 0;
  SetConnected(false);
  wink_ = false;
  if (run) {
    // An open port is kept: a second start only resets the wink and connection states above.
    if (port_) {
      status = kRunStart;
      return;
    }
    // Built once per opening and copied for each status answer. Its status byte is Bytes[6], which
    // the token case overwrites in its copy when it refuses.
    const uint8_t own_status = kOwnStatusOk;
    halvobus::BuildBusFrame(status_answer_, halvobus::kReply | halvobus::kCmdStatus, OwnZid(),
                            {&own_status, 1});
    // A node inside a model, or one without a port name, opens nothing and so ends in the media
    // error below.
    if (!IsInModel(this) && !settings_.PortName.empty()) {
      TSerialSettings s;
      s.Speed = settings_.SpeedIndex;
      s.DataBits = 1;
      port_ = TSerial::Create<TComHalvoBUS>(settings_.PortName, s, this);
    }
    if (!port_ || port_->OpenResult() != kResultOk) {
      FreeLink();
      error = kResultErrorMedia;
      NetLog(kTraceError, "## Error When Open " + GetText(Class().Info.NameText));
      return;
    }
    port_->Link.OwnZid = OwnZid();
    // The master also starts without the bus; AfterLinkPoll switches the link to kModeMasterOn
    // once its Init phase allows it.
    port_->Link.Mode = IsMaster() ? halvobus::kModeMasterOff : halvobus::kModeSlave;
    must_identify_ = true;
    status = kRunStart;
    watch_.Watch(port_->Fd(), this);
    NetLog(kTraceEvent, "=> Open  " + GetText(Class().Info.NameText));
  } else {
    must_identify_ = false;
    if (port_) {
      FreeLink();
      NetLog(kTraceEvent, "=> Close " + GetText(Class().Info.NameText));
    }
  }
}

void TNodNetHlB::FreeLink() {
  // The watch ends while the descriptor is still open; closing it first would leave the loop with
  // a number that another file may get.
  watch_.Unwatch();
  port_.reset();
}

void TNodNetHlB::PollLink() {
  if (!port_) return;
  port_->Poll();
  DropLostPort();
}

void TNodNetHlB::TickLink() {
  if (!port_) return;
  // The port is read on the tick when nothing else would do it: no watch is active, bytes are left
  // in the ring, or a frame is half received. Otherwise FdReady reads on arrival and the tick only
  // sends.
  const bool read = TickReadsPort() || !watch_.Watching() || port_->RxCount() > 0 || port_->Link.State() != 0;
  if (read)
    port_->Poll();
  else
    port_->Transmit();
  DropLostPort();
}

void TNodNetHlB::DropLostPort() {
  // port_ is null after a loss, so code that runs behind PollLink or TickLink has to test it
  // again, as AfterLinkPoll does.
  if (!port_->Lost()) return;
  NetLog(kTraceError, "## Error Media " + FormatText());
  FreeLink();
  SetStatus(kRunStop);
  SetError(kResultErrorMedia);
}

void TNodNetHlB::Poll() {
  if (!port_) return;
  watch_.Watch(port_->Fd(), this);
  TickLink();
  AfterLinkPoll();
}

void TNodNetHlB::FdReady(int fd, uint32_t events) {
  (void)events;
  // An event may still name the descriptor of a port that has since been closed or replaced; it is
  // ignored.
  if (!port_ || fd != port_->Fd()) return;
  PollLink();
}

bool TNodNetHlB::PutWire(std::span<const uint8_t> wire) {
  return port_ && port_->QueueWire(wire);
}

void TNodNetHlB::NetLog(uint8_t kind, std::string_view text) {
  if (!TraceEnabled || !MonitorOn()) return;
  Log(kind, CutText(GetName() + ": " + std::string(text), kLogMax), nullptr, 1);
}

void TNodNetHlB::SetFolder(TNodRessHalvoBusFolder* folder) {
  if (folder == folder_) return;
  const auto listener = TNodListener::Bind<&TNodNetHlB::FolderEvent>(this);
  if (TNodRessHalvoBusFolder* old = folder_) {
    // The old folder lets go of this network before the new one is taken. folder_ is set only
    // after a successful subscription, so a stored pointer is one whose end FolderEvent will
    // report.
    old->SetNetwork(nullptr);
    old->Unsubscribe(listener);
  }
  folder_ = nullptr;
  if (folder != nullptr && folder->Subscribe(listener)) {
    folder_ = folder;
    folder_->SetNetwork(this);
  }
}

void TNodNetHlB::FolderEvent(TNod* node, int kind) {
  // Only the pointer is cleared: the folder is going away and must not be called any more.
  if (kind == kNodListenerGone && node == folder_) folder_ = nullptr;
}

void TNodNetHlB::ClearStatistics() {
  // The link's counters exist only while the port is open, but the sites are reset in either case.
  if (port_) {
    port_->Link.RxErrors = 0;
    port_->Link.LinkStats = THalvoBusStats::Fresh(true);
    port_->Link.ModuleStats = THalvoBusStats::Fresh(true);
  }
  if (folder_ == nullptr) return;
  for (TNod* c = folder_->FirstChild(); c != nullptr; c = c->NextSibling())
    if (auto* site = dynamic_cast<TNodRessHalvoBusSite*>(c)) site->ResetStatistics();
}

std::string TNodNetHlB::GetInfoText() const {
  // GetField counts from 1, so field 1 is the text for off and field 2 the one for on; the link
  // mode and the phase are raised by 1 for the same reason.
  std::string text = GetField(GetText(kTextHlbConnectionStates), connected_ ? 2 : 1, '|') +
                     GetField(GetText(kTextHlbWinkState), wink_ ? 2 : 1, '|');
  if (port_ == nullptr) return text;
  const halvobus::THalvoBusStats& s = port_->Link.LinkStats;
  text += GetField(GetText(kTextHlbLinkModes), port_->Link.Mode + 1, '|') + ",";
  if (s.TxFrames != 0) text += " TX:" + IntToZeroFilled(s.TxFrames, 8);
  if (s.RxFrames != 0) text += " RX:" + IntToZeroFilled(s.RxFrames, 8);
  return text;
}

void TNodNetHlB::PushHeard(uint32_t zid) {
  if (zid == 0xFFFFFFFFu) return;
  // A full ring drops the newest ZID: with write at 15 and read at 0 the next position is 0, so
  // nothing is stored.
  const uint8_t next = static_cast<uint8_t>((heard_write_ + 1) % kHeardRing);
  if (next == heard_read_) return;
  heard_[heard_write_] = zid;
  heard_write_ = next;
}

bool TNodNetHlB::PopHeard(uint32_t& zid) {
  if (heard_read_ == heard_write_) return false;
  zid = heard_[heard_read_];
  heard_read_ = static_cast<uint8_t>((heard_read_ + 1) % kHeardRing);
  return true;
}

void TNodNetHlB::HandleOtherRequest(std::span<const uint8_t> frame, uint8_t code, TBusBytes& answer) {
  (void)frame, (void)code, (void)answer;
}

void TNodNetHlB::HandleDataRequest(std::span<const uint8_t> frame, TBusBytes& answer) {
  (void)frame, (void)answer;
}

void TNodNetHlB::HandleReply(uint8_t code, std::span<const uint8_t> body, uint32_t zid, TBusBytes& answer) {
  (void)code, (void)body, (void)zid, (void)answer;
}

// By default a node asks for nothing and only answers; the master overrides this.
void TNodNetHlB::NextRequest(TBusBytes& request) {
  (void)request;
}

void TNodNetHlB::OnFrame(std::span<const uint8_t> body, TBusBytes& answer) {
  const uint8_t code = body[0] & halvobus::kCommandCode;
  const bool no_zid = (body[0] & halvobus::kNoZid) != 0;
  const bool reply = (body[0] & halvobus::kReply) != 0;
  const uint32_t zid = halvobus::FrameZid(body);
  const bool addressed = !no_zid && zid == OwnZid();
  // The filter narrows the log only; a frame that is not logged is still handled.
  if (filter_zid_ == 0 || no_zid || zid == filter_zid_) NetLog(kTraceRx, halvobus::BusHex(body, kLogMax));
  answer.Clear();
  if (reply) {
    // A reply without a ZID is passed on as ZID 0, for which the master looks up no site.
    if (folder_ != nullptr) HandleReply(code, body, no_zid ? 0 : zid, answer);
  } else {
    switch (code) {
      case halvobus::kCmdInitIdent:
        // Makes a node that was already acknowledged answer the identify broadcasts again.
        if (no_zid) must_identify_ = true;
        break;
      case halvobus::kCmdIdentify:
        // A request with this node's ZID is answered at any time. A broadcast is answered only
        // until the acknowledge has cleared must_identify_ and set the connection, so known nodes
        // stay silent while the master repeats it.
        if (addressed || (no_zid && (must_identify_ || !connected_))) {
          halvobus::BuildBusFrame(answer, halvobus::kReply | halvobus::kCmdIdentify, OwnZid(),
                                  std::span<const uint8_t>(own_descriptor_).subspan(4, 8));
        }
        break;
      case halvobus::kCmdAcknowledge:
        if (addressed) {
          must_identify_ = false;
          SetConnected(true);
        }
        break;
      case halvobus::kCmdPortConfig:
        if (addressed && connected_) {
          HandleDataRequest(body, answer);
          // A configuration that produces no answer of its own is confirmed with the status frame,
          // so the requester is not left to its time-out.
          if (answer.Empty()) answer = status_answer_;
        }
        break;
      case halvobus::kCmdToken:
        if (addressed) {
          must_identify_ = false;
          SetConnected(true);
          answer = status_answer_;
          // Taking the token makes this node the active master. scan_now_ sends NextRequest
          // straight into the scan without identification, and bytes 6 to 9, the giver's ZID, go
          // to the heard ring.
          if (multi_m_ && port_) {
            port_->Link.Mode = halvobus::kModeMasterOn;
            scan_now_ = true;
            if (body.size() >= 10) PushHeard(halvobus::BytesToZid(body.data() + 6));
          } else {
            answer.Bytes[6] = kStatusRefused;
          }
        }
        break;
      case halvobus::kCmdWinkOn:
      case halvobus::kCmdWinkOff:
        if (addressed) {
          SetConnected(true);
          (code == halvobus::kCmdWinkOn ? wink_on_request_ : wink_off_request_) = 1;
          answer = status_answer_;
        }
        break;
      default:
        if (addressed && connected_) HandleOtherRequest(body, code, answer);
        break;
    }
  }
  if (!answer.Empty()) {
    // An answer counts as an exchange too and keeps Connected from timing out, but it does not set
    // the connection by itself.
    last_exchange_ = GetUptime();
    NetLog(kTraceTx, halvobus::BusHex(answer.View(), kLogMax));
  }
}

void TNodNetHlB::OnRequestFrame(TBusBytes& request) {
  request.Clear();
  // An empty request means that nothing is sent on this turn.
  if (folder_ == nullptr || !port_) return;
  NextRequest(request);
  if (request.Empty()) return;
  const uint32_t zid = halvobus::FrameZid(request.View());
  if (filter_zid_ == 0 || zid == 0 || zid == filter_zid_)
    NetLog(kTraceTx, halvobus::BusHex(request.View(), kLogMax));
}

// ---------------------------------------------------------------------------------------------------------
// TNodNetHlBMaster

TNodNetHlBMaster::~TNodNetHlBMaster() {
  StopBeat();
}

void TNodNetHlBMaster::HandleStage(uint8_t stage) {
  TNodNetHlB::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      DeclareProperty(kHlbNetPhase, ClassTNodPropVirtualSmall, kNodDeclaredValueNotSaved, 0);
      DeclareProperty(kHlbNetBuild, ClassTNodPropProcedure, 0xA7, 0);
      DeclareProperty(kHlbNetUpDate, ClassTNodPropProcedure, 0xA7, 0);
      DeclareProperty(kHlbNetFault, ClassTNodPropBoolean, 0xD7, 0);
      DeclareProperty(kHlbNetNightLink, ClassTNodAliasBoolean, kNodDeclared, 0);
      time_period_ = 60;
      phase_ = kHlbPhaseClosed;
      break;
    case kNodStageStart:
      // The deadline is already due, so the first time broadcast goes out as soon as the scan
      // begins.
      time_deadline_ = GetUptime();
      BuildOwnDescriptor(halvobus::kKindMaster, 0);
      // A bus that is on when it starts (loaded on, or made on by the hardware node) is switched off 5 s
      // later and on again 5 s after that, so that the modules that heard a master before the start
      // identify afresh; one switched on later is left alone.
      ScheduleRestart();
      FindOrCreateFolder();
      break;
    case kNodStageStop:
    case kNodStageFree:
      StopBeat();
      if (stage == kNodStageFree && folder_ != nullptr) {
        // SetFolder clears folder_, so the pointer is kept aside. The folder is detached first and
        // freed later, when it no longer refers to this network.
        TNodRessHalvoBusFolder* folder = folder_;
        SetFolder(nullptr);
        folder->FreeLater(true);
      }
      break;
    default:
      break;
  }
}

void TNodNetHlBMaster::FindOrCreateFolder() {
  TNodFolderRessource* registry = ResourceRegistry();
  // Without a registry, or inside a model, the master has no folder and therefore sends nothing.
  if (registry == nullptr || IsInModel(this)) return;
  for (TNod* c = registry->FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (auto* f = dynamic_cast<TNodRessHalvoBusFolder*>(c)) {
      SetFolder(f);
      return;
    }
  }
  // Named after the bus rather than numbered: the folder exists on every controller with a bus port, and the
  // resources a person makes keep the numbers from R00001 on.
  SetFolder(dynamic_cast<TNodRessHalvoBusFolder*>(
      registry->CreateChild(ClassTNodRessHalvoBusFolder, registry, kHlbFolderName)));
}

std::string TNodNetHlBMaster::GetChildName(int32_t id) const {
  switch (id) {
    case kHlbNetPhase:
      return "Phase";
    case kHlbNetBuild:
      return "Build";
    case kHlbNetUpDate:
      return "UpDate";
    case kHlbNetFault:
      return "Fault";
    case kHlbNetNightLink:
      return "NightLink";
    default:
      return TNodNetHlB::GetChildName(id);
  }
}

bool TNodNetHlBMaster::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kHlbNetPhase) {
    ValueFromSmall(value, static_cast<int8_t>(phase_));
    return true;
  }
  return TNodNetHlB::GetChildValue(id, value);
}

bool TNodNetHlBMaster::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kHlbNetPhase) return false;
  return TNodNetHlB::SetChildValue(id, value);
}

void TNodNetHlBMaster::NodeChanged(TNod* node) {
  TNodNetHlB::NodeChanged(node);
  if (node == nullptr || node->Parent() != this) return;
  switch (node->Id()) {
    case kHlbNetBuild:
      // Build marks the present sites for deletion and asks for a full identification, so
      // acknowledged modules answer again. UpDate below only returns to Init and leaves the sites
      // and full_ident_ as they are.
      if (folder_ != nullptr) folder_->MarkAllForDeletion();
      full_ident_ = true;
      SetPhase(kHlbPhaseInit);
      break;
    case kHlbNetUpDate:
      SetPhase(kHlbPhaseInit);
      break;
    default:
      break;
  }
}

void TNodNetHlBMaster::SetPhase(uint8_t phase) {
  if (phase == phase_) return;
  phase_ = phase;
  ChildChanged(kHlbNetPhase);
}

void TNodNetHlBMaster::ApplyRunState(bool run, uint8_t& status, uint8_t& error) {
  // Only a real opening starts afresh; a run call with the port already open keeps the phase.
  if (run && !port_) {
    SetPhase(kHlbPhaseInit);
    full_ident_ = true;
    // A folder deleted while the bus ran is found or made again when the bus is switched on.
    if (folder_ == nullptr && State() == kNodStateRunning) FindOrCreateFolder();
  }
  TNodNetHlB::ApplyRunState(run, status, error);
  uint8_t phase = kHlbPhaseClosed;
  // Read after the base class has tried to open: a failed opening has no port and ends in Closed
  // like a switched-off bus.
  if (port_) phase = phase_ == kHlbPhaseClosed ? uint8_t{kHlbPhaseInit} : phase_;
  SetPhase(phase);
  UpdateBeat();
}

std::string TNodNetHlBMaster::GetInfoText() const {
  return TNodNetHlB::GetInfoText() + ", Phase:" + GetField(GetText(kTextHlbPhases), phase_ + 1, '|') + " ";
}

bool TNodNetHlBMaster::NightLinkValue() const {
  return GetChildBoolean(*this, kHlbNetNightLink);
}

int TNodNetHlBMaster::NewModulesWaiting() const {
  // Adding the ring size keeps the difference positive: write 2 and read 28 give (2 + 30 - 28) %
  // 30 = 4.
  return (new_write_ + kNewRing - new_read_) % kNewRing;
}

void TNodNetHlBMaster::BuildTimeBroadcast(TBusBytes& body, int32_t local_secs, uint16_t ms, bool night_link) {
  const TDateRecord d = SecsToDateRecord(local_secs);
  // The sub-second byte counts hundredths, so 987 ms is sent as 98 and fits a byte. The byte after
  // the weekday is inverted: 0 while NightLink is on, 1 otherwise.
  const uint8_t payload[14] = {0x01,
                               d.Year,
                               d.Month,
                               d.Day,
                               d.Hour,
                               d.Minute,
                               d.Second,
                               static_cast<uint8_t>(ms / 10),
                               static_cast<uint8_t>(DayOfWeek(local_secs)),
                               static_cast<uint8_t>(night_link ? 0 : 1),
                               0,
                               0,
                               0,
                               0};
  halvobus::BuildBroadcast(body, halvobus::kNoZid | halvobus::kCmdTime, payload);
}

void TNodNetHlBMaster::Acknowledge(uint32_t zid, TBusBytes& answer) {
  halvobus::BuildBusFrame(answer, halvobus::kCmdAcknowledge, zid, {});
  // Each acknowledged module renews the number of identify broadcasts, three in the first pass and
  // one later, so that others not yet heard get further chances before the scan starts.
  repeat_ = first_pass_ ? 3 : 1;
}

void TNodNetHlBMaster::HandleReply(uint8_t code, std::span<const uint8_t> body, uint32_t zid,
                                   TBusBytes& answer) {
  const uint8_t mode = port_->Link.Mode;
  if (mode == halvobus::kModeMasterOff) {
    // While another node is master this one only listens and collects the ZIDs of the modules that
    // reply.
    if ((body[0] & halvobus::kNoZid) == 0) PushHeard(zid);
    return;
  }
  if (mode != halvobus::kModeMasterOn) return;
  // In these phases no request of this node is open, so replies are not used and the bus does not
  // count as connected.
  if (phase_ == kHlbPhaseInit || phase_ == kHlbPhaseWaitSilence) {
    SetConnected(false);
    return;
  }
  SetConnected(true);
  // A poll or status reply during the identify broadcasts is the late answer to a request sent before the bus
  // was sent back to Init (another master spoke): its site still takes it, but it does not cut the
  // identification short by starting the scan.
  const bool identifying = phase_ == kHlbPhaseInitIdent || phase_ == kHlbPhaseGetIdent;
  const uint8_t length = body.size() > 1 ? body[1] : 0;
  TNodRessHalvoBusSite* site = zid != 0 ? folder_->FindSite(zid) : nullptr;
  switch (code) {
    case halvobus::kCmdIdentify: {
      // The length counts the four ZID bytes and the eight descriptor bytes behind them. A status
      // reply has one payload byte, hence the 5 below.
      if (length < 12 || body.size() < 6) return;
      // An answer ends the 500 ms gap early; the next broadcast need not wait for the rest of it.
      if (phase_ == kHlbPhaseGetIdent) MsTimerStop(answer_timer_);
      const auto payload = body.subspan(6);
      if (site != nullptr) {
        site->TakeIdentify(payload);
        // Instead of an acknowledge, a known and connected module that can be master is offered
        // the token, but only after the first pass has reached the scan. The payload is this
        // node's ZID, which the receiver reads from byte 6 on.
        if (multi_m_ && !first_pass_ && site->IsMasterCapable() && site->Connected()) {
          const auto own = halvobus::ZidToBytes(OwnZid());
          halvobus::BuildBusFrame(answer, halvobus::kCmdToken, zid, own);
          // A token offered while an answer was awaited returns to Scan when it is not taken.
          return_phase_ = phase_ == kHlbPhaseWaitAnswer ? uint8_t{kHlbPhaseScan} : phase_;
          SetPhase(kHlbPhaseWaitToken);
          MsTimerArm(answer_timer_, kTokenWaitMs);
        } else {
          Acknowledge(zid, answer);
        }
        return;
      }
      // New modules are only queued here; AfterLinkPoll makes their sites. An unacknowledged
      // module keeps answering identify broadcasts, so one that found the ring full comes again.
      const uint8_t next = static_cast<uint8_t>((new_write_ + 1) % kNewRing);
      if (next == new_read_) return;  // ring full: neither stored nor acknowledged
      new_modules_[new_write_] = halvobus::DescriptorFromIdentify(zid, payload);
      new_write_ = next;
      Acknowledge(zid, answer);
      return;
    }
    case halvobus::kCmdStatus:
      if (phase_ == kHlbPhaseWaitAnswer) MsTimerStop(answer_timer_);
      if (phase_ == kHlbPhaseWaitToken) {
        SetPhase(kHlbPhaseWaitSilence);
        MsTimerStop(answer_timer_);
        port_->Link.Mode = halvobus::kModeMasterOff;
        if (site != nullptr) site->MarkExchange(0);
      }
      // The phase test keeps the status that answered a token, which has just led to WaitSilence,
      // from starting the scan again.
      if (phase_ != kHlbPhaseWaitSilence && length == 5) {
        if (!identifying) SetPhase(kHlbPhaseScan);
        if (site != nullptr) site->TakeStatus(body);
      }
      return;
    default:
      if (!IsDataCode(code)) return;
      if (phase_ == kHlbPhaseWaitAnswer) MsTimerStop(answer_timer_);
      // The shortest reply accepted holds the ZID alone, without payload.
      if (length >= 4) {
        if (!identifying) SetPhase(kHlbPhaseScan);
        if (site != nullptr) site->TakeReply(body);
      }
      return;
  }
}

// Common entry to the scan after identification, after a token and on a rescan request. It clears
// scan_now_, as otherwise each call of NextRequest would begin the round anew.
void TNodNetHlBMaster::EnterScan() {
  port_->Link.Mode = halvobus::kModeMasterOn;
  SetPhase(kHlbPhaseScan);
  poll_count_ = 0;
  repeat_ = 0;
  full_ident_ = false;
  MsTimerStop(answer_timer_);
  scan_now_ = false;
  folder_->ResetRound();
}

void TNodNetHlBMaster::NextRequest(TBusBytes& request) {
  request.Clear();
  // Init is carried out in AfterLinkPoll, which also clears restart_scan_; until then each call
  // ends here without a request.
  if (restart_scan_) {
    SetPhase(kHlbPhaseInit);
    return;
  }
  if (scan_now_ || folder_->TakeRescan()) EnterScan();
  switch (phase_) {
    case kHlbPhaseInitIdent:
      // Without a full identification the InitIdent broadcasts are left out, so modules already
      // acknowledged stay silent and only the others are found.
      if (!full_ident_) {
        repeat_ = 3;
        SetPhase(kHlbPhaseGetIdent);
      } else if (MsTimerRemaining(answer_timer_) == 0) {
        // With repeat_ at 3 the broadcasts go out about 0, 500 and 1000 ms after the start, and
        // the phase changes when the last gap has run out, at about 1500 ms.
        if (repeat_ > 0) {
          --repeat_;
          halvobus::BuildBroadcast(request, halvobus::kNoZid | halvobus::kCmdInitIdent, {});
          MsTimerArm(answer_timer_, kBroadcastGapMs);
        } else {
          repeat_ = 3;
          SetPhase(kHlbPhaseGetIdent);
        }
      }
      return;
    case kHlbPhaseGetIdent:
      if (MsTimerRemaining(answer_timer_) == 0) {
        if (repeat_ > 0) {
          --repeat_;
          halvobus::BuildBroadcast(request, halvobus::kNoZid | halvobus::kCmdIdentify, {});
          MsTimerArm(answer_timer_, kBroadcastGapMs);
        } else {
          // Sends nothing itself; the first scan request comes with the next call.
          EnterScan();
        }
      }
      return;
    case kHlbPhaseScan: {
      first_pass_ = false;
      // The order below is the priority of the scan: a heard but unknown module, then the time,
      // then a new identification, and last the next site's poll. Each call does one of them at
      // most.
      if (unregistered_heard_ != 0) {
        halvobus::BuildBusFrame(request, halvobus::kCmdIdentify, unregistered_heard_, {});
        unregistered_heard_ = 0;
        return_phase_ = kHlbPhaseScan;
        SetPhase(kHlbPhaseWaitAnswer);
        return;
      }
      if (time_period_ > 0 && GetUptime() >= time_deadline_) {
        // Counted from now rather than from the old deadline, so a delayed bus does not send
        // several broadcasts in a row to catch up.
        time_deadline_ = GetUptime() + time_period_;
        BuildTimeBroadcast(request, NowLocal(), GetClockMs(), NightLinkValue());
        return_phase_ = kHlbPhaseScan;
        SetPhase(kHlbPhaseWaitAnswer);
        // Nobody answers a broadcast; the wait phase serves as a 10 ms pause before the next poll.
        MsTimerArm(answer_timer_, kTimeAnswerMs);
        return;
      }
      // After more than 5000 polls a single identify broadcast looks for new or returned modules,
      // but only with several masters or when a site was passed over as not due. Otherwise the
      // count just starts again.
      if (poll_count_ > kPollsBeforeIdentify && (multi_m_ || skipped_)) {
        skipped_ = false;
        poll_count_ = 0;
        repeat_ = 1;
        SetPhase(kHlbPhaseGetIdent);
        return;
      }
      if (poll_count_ > kPollsBeforeIdentify) poll_count_ = 0;
      TNodRessHalvoBusSite* site = folder_->NextSiteToPoll(port_->Link.ModuleStats);
      // An empty folder sends the master back to Init, where folder_empty_ skips the wait for
      // silence so that the search for modules starts again directly.
      if (site == nullptr) {
        folder_empty_ = true;
        SetPhase(kHlbPhaseInit);
        return;
      }
      if (!site->InService()) return;
      // The turn passes without a request and the next call goes on to the next site; skipped_
      // makes the periodic identification above worthwhile.
      if (!site->IsDue()) {
        skipped_ = true;
        return;
      }
      ++poll_count_;
      site->TakeRequest(request);
      // Only a request addressed by ZID gets an answer to wait for; after an empty one or a
      // broadcast the scan simply goes on.
      if (!request.Empty() && (request.Bytes[0] & halvobus::kNoZid) == 0) {
        return_phase_ = kHlbPhaseScan;
        SetPhase(kHlbPhaseWaitAnswer);
        MsTimerArm(answer_timer_, site->AnswerTimeoutMs());
      }
      return;
    }
    case kHlbPhaseWaitAnswer:
    case kHlbPhaseWaitStatus:
    case kHlbPhaseWaitToken:
      if (MsTimerRemaining(answer_timer_) == 0) {
        // The wait ran out without a usable answer: the current site's hold is released and the
        // phase noted on entry returns. Whoever enters one of these wait phases must therefore set
        // return_phase_.
        if (TNodRessHalvoBusSite* site = folder_->CurrentSite()) site->ClearHold();
        SetPhase(return_phase_);
      }
      return;
    default:
      return;
  }
}

void TNodNetHlBMaster::AfterLinkPoll() {
  UpdateBeat();
  if (!port_ || folder_ == nullptr || port_->Link.Mode == halvobus::kModeSlave) return;
  if (port_->Link.Hold) SetPhase(kHlbPhaseInit);
  bool drained = false;
  // Sites are added here, outside the link's callbacks, so the folder does not change while a
  // frame is being handled.
  while (new_read_ != new_write_) {
    folder_->AddOrUpdateSite(new_modules_[new_read_]);
    new_read_ = static_cast<uint8_t>((new_read_ + 1) % kNewRing);
    drained = true;
  }
  if (drained) {
    // Brings the time broadcast forward to one second from now, so new modules do not wait up to a
    // minute for it.
    time_deadline_ = GetUptime() + 1;
    UpdateBeat();
  }
  const int32_t now = GetUptime();
  if (port_->Link.Mode == halvobus::kModeMasterOff) {
    // last_master_time_ stops when this node gives up the bus. More than 15 seconds later it
    // answers the identify broadcasts of the other master again.
    if (now > last_master_time_ + kOfferSeconds) must_identify_ = true;
  } else if (port_->Link.Mode == halvobus::kModeMasterOn) {
    last_master_time_ = now;
  }
  switch (phase_) {
    case kHlbPhaseClosed:
      full_ident_ = true;
      SetPhase(kHlbPhaseInit);
      break;
    case kHlbPhaseInit:
      // Everything left from the previous pass is dropped before the link is reset: requests, both
      // rings, the timer and the heard module. first_pass_ then holds until the scan sends its
      // first request.
      must_identify_ = false;
      wink_on_request_ = wink_off_request_ = 0;
      scan_now_ = false;
      heard_read_ = heard_write_ = 0;
      new_read_ = new_write_ = 0;
      unregistered_heard_ = 0;
      skipped_ = false;
      MsTimerStop(answer_timer_);
      time_deadline_ = now;
      first_pass_ = true;
      port_->Link.ResetLink(now);
      restart_scan_ = false;
      // With several masters the bus must first be silent; otherwise, or after an empty folder,
      // this node takes it at once.
      if (multi_m_ && !folder_empty_) {
        SetPhase(kHlbPhaseWaitSilence);
      } else {
        repeat_ = 3;
        SetPhase(kHlbPhaseInitIdent);
        port_->Link.Mode = halvobus::kModeMasterOn;
        folder_empty_ = false;
      }
      break;
    case kHlbPhaseWaitSilence:
      // With several masters and the last byte at second 100, the bus is taken at 104. Without
      // them the margin is 0 and the next second is enough.
      if (now > port_->Link.LastReceiveTime + 3 * (multi_m_ ? 1 : 0)) {
        MsTimerStop(answer_timer_);
        repeat_ = 3;
        SetPhase(kHlbPhaseInitIdent);
        port_->Link.Mode = halvobus::kModeMasterOn;
      } else {
        // After a wait here NextRequest leaves out the InitIdent broadcasts, so modules that are
        // already acknowledged need not identify again.
        full_ident_ = false;
        uint32_t zid = 0;
        while (PopHeard(zid)) {
          // Traffic of the other master shows that a known module is alive. Of the unknown ones
          // only the first is kept, 0 meaning none, and the scan later asks it to identify.
          if (TNodRessHalvoBusSite* site = folder_->FindSite(zid))
            site->MarkExchange(0);
          else if (unregistered_heard_ == 0)
            unregistered_heard_ = zid;
        }
      }
      break;
    default:
      break;
  }
  const bool fault = folder_->Count() != folder_->CountOk();
  // fault_ holds the last value written, so the property is set only when the comparison of sites
  // and working sites changes its result.
  if (fault != fault_) {
    fault_ = fault;
    SetChildBoolean(*this, kHlbNetFault, fault);
  }
}

bool TNodNetHlBMaster::TickReadsPort() const {
  // With a site to serve, the sites' own time-outs and the beat's polls follow the bytes as they come.
  if (folder_ == nullptr || port_->Link.Mode != halvobus::kModeMasterOn || folder_->HasSiteToServe())
    return true;
  // Between broadcasts the replies that come are taken whenever the loop reports them; the tick whose gap
  // runs out, which sends the next broadcast or enters the scan, reads first.
  if (phase_ == kHlbPhaseInitIdent || phase_ == kHlbPhaseGetIdent) {
    // A copy is passed so that this const method leaves answer_timer_ as it is.
    uint16_t gap = answer_timer_;
    return MsTimerRemaining(gap) == 0;
  }
  return true;
}

void TNodNetHlBMaster::UpdateBeat() {
  // Called after each change that may matter and on each tick; arming a running timer and stopping
  // a stopped one do nothing.
  if (port_ && folder_ != nullptr && folder_->HasSiteToServe())
    ArmBeat();
  else
    StopBeat();
}

void TNodNetHlBMaster::ArmBeat() {
  TEventLoop* loop = HostSocketLoop();
  if (loop == nullptr || beat_fd_ >= 0) return;
  beat_fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (beat_fd_ < 0) return;
  // The modules' beat lies on the 25 ms grid of the monotonic clock: the timer fires on it.
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const int64_t ms = now.tv_sec * 1000 + now.tv_nsec / 1000000;
  // The first beat lies strictly ahead: with 25 ms steps, 1007 gives (40 + 1) * 25 = 1025, and
  // exactly 1000 also gives 1025.
  const int64_t first = (ms / kHlbCycleMs + 1) * kHlbCycleMs;
  itimerspec beat{};
  beat.it_value.tv_sec = first / 1000;
  beat.it_value.tv_nsec = (first % 1000) * 1000000;
  beat.it_interval.tv_nsec = kHlbCycleMs * 1000000;
  // On failure the descriptor is closed and reset to -1, so the next UpdateBeat tries again.
  if (::timerfd_settime(beat_fd_, TFD_TIMER_ABSTIME, &beat, nullptr) != 0 ||
      !loop->Watch(beat_fd_, kFdRead, this)) {
    ::close(beat_fd_);
    beat_fd_ = -1;
    return;
  }
  beat_loop_ = loop;
}

void TNodNetHlBMaster::StopBeat() {
  if (beat_fd_ < 0) return;
  // The loop is called only if it is still the current one, as an earlier loop may no longer
  // exist. The watch ends before the descriptor is closed.
  if (beat_loop_ != nullptr && beat_loop_ == HostSocketLoop()) beat_loop_->Unwatch(beat_fd_);
  ::close(beat_fd_);
  beat_fd_ = -1;
  beat_loop_ = nullptr;
}

void TNodNetHlBMaster::Beat() {
  if (folder_ == nullptr || !port_) return;
  // The sites run first, so that the link pass that follows can send what they have prepared in
  // the same beat.
  folder_->RunDueSites();
  PollLink();
}

void TNodNetHlBMaster::FdReady(int fd, uint32_t events) {
  // The timer and the serial port report to this one method; whatever is not the beat goes to the
  // base class.
  if (fd != beat_fd_ || beat_fd_ < 0) {
    TNodNetHlB::FdReady(fd, events);
    return;
  }
  uint64_t expirations = 0;
  // Reading resets the timer descriptor, which would otherwise stay readable and be reported
  // again. The count is not used, so several missed beats are run as one.
  while (::read(beat_fd_, &expirations, sizeof expirations) < 0 && errno == EINTR) {
  }
  Beat();
}

// ---------------------------------------------------------------------------------------------------------
// TNodNetHlBSlave

void TNodNetHlBSlave::HandleStage(uint8_t stage) {
  TNodNetHlB::HandleStage(stage);
  // Built on creation and again on start, so the descriptor carries the identity valid at the
  // start. It announces two ports, the master's none.
  if (stage == kNodStageCreate || stage == kNodStageStart) BuildOwnDescriptor(halvobus::kKindSlave, 2);
  if (stage == kNodStageStart) ScheduleRestart();  // as the master does
}
