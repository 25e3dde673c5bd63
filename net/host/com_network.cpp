/*
 * Runs a network node over a serial line, which is either a port of the host or one made by the
 * line host hooks. Starting the node opens the port from the stored settings, and stopping it or
 * losing the device frees it. Received bytes go from the port's notification into the node's
 * buffer and on to the first conversation; sent bytes go from the conversation straight to the
 * port. A non-null port counts as an open line everywhere, so a failed open must free it. A host
 * port is served both by polling and by the event loop's descriptor events.
 */
#include "net/host/com_network.h"

#include <algorithm>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/version.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "net/core/line_host.h"
#include "net/host/host_sockets.h"
#include "nodes/paths.h"
#include "nodes/properties.h"
#include "nodes/values.h"

ORVO_NOD_CLASS_DEFINE(TNodNetCom, TNodNet, NodInfo(1, 96, kNodDefaultIcon, kTextNetComCaption));
ORVO_NOD_CLASS_DEFINE(TNodNetModemLS, TNodNetCom, NodInfo(1, 99, kNodDefaultIcon, kTextNetModemLSCaption));
ORVO_NOD_CLASS_DEFINE(TNodNetBRIKDumo, TNodNetCom, NodInfo(1, 100, kNodDefaultIcon, kTextNetBRIKCaption));

namespace {

constexpr const char* kDefaultFormat = "-|9600|0|8|1";
constexpr uint32_t kRxInitial = 4096;
constexpr uint32_t kRxStep = 256;

// The field a posted letter replaces: in the five-field text (with port) "V" 2, "P" 3, "D" 4, "S" 5; in the
// four-field text (without port) "v" 1, "p" 2, "d" 3, "s" 4. 0: the posted text is taken whole.
int LetterField(char letter, bool four_fields) {
  static constexpr char kLetters[] = {'V', 'P', 'D', 'S'};
  // Setting bit 0x20 makes an ASCII capital small. With a port field 'D' gives i = 2 and field 4;
  // without one 'd' gives field 3.
  for (int i = 0; i < 4; ++i)
    if (letter == (four_fields ? static_cast<char>(kLetters[i] | 0x20) : kLetters[i]))
      return four_fields ? i + 1 : i + 2;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// TNodNetCom

TNodNetCom::~TNodNetCom() {
  // The port's notification and the descriptor watch both point at this node, so they must go
  // before it does.
  FreePort();
}

void TNodNetCom::HandleStage(uint8_t stage) {
  TNodNet::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      cnx_class_ = &ClassTNodConnexionCOM;
      DeclareProperty(kNetComErrorRx, ClassTNodPropVirtualLong, kNodDeclaredValueNotSaved,
                      kTextNetComErrorRx);
      if (HasFormat()) {
        DeclareProperty(kNetComPortSettings, ClassTNodPropVirtualString, kNodDeclared, kTextNetComFormat);
        // The default reads as no port, speed 9600, parity 0, 8 data bits and 1 stop bit.
        ParseSerialSettings(kDefaultFormat, settings_);
      } else {
        // Without a format there is no text to parse, and SetFormat returns at once for such a
        // class, so the line parameters are set directly here.
        settings_ = TLineSettings{};
        settings_.SpeedIndex = 6;
        settings_.EightBits = true;
      }
      DeclareNamedChild(kNetComCnx, ClassTNodConnexionCOM, kNodDeclared, "Cnx");
      break;
    case kNodStageFree:
      FreePort();
      rx_.reset();
      break;
    default:
      break;
  }
}

bool TNodNetCom::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kNetComErrorRx:
      // The count lives in the port object, so it reads 0 while the line is closed and starts
      // afresh with a new port.
      ValueFromLong(value, port_ ? static_cast<int32_t>(port_->EventCount()) : 0);
      return true;
    case kNetComPortSettings:
      if (!HasFormat()) break;
      ValueFromStr(value, FormatText());
      return true;
    default:
      break;
  }
  return TNodNet::GetChildValue(id, value);
}

bool TNodNetCom::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kNetComErrorRx:
      return false;  // a count of the port: read only
    case kNetComPortSettings:
      if (!HasFormat()) break;
      SetFormat(ValueAsStr(value));
      return true;
    default:
      break;
  }
  return TNodNet::SetChildValue(id, value);
}

void TNodNetCom::SetFormat(std::string_view posted) {
  if (!HasFormat()) return;
  // An empty port name selects the four-field form. With COM1 set, "V_19200" replaces field 2 of
  // "COM1|9600|0|8|1"; with no port it replaces field 1 of "9600|0|8|1", and "-|" is put in front
  // again.
  const bool four_fields = settings_.PortName.empty();
  std::string text(posted);
  if (posted.size() >= 2 && posted[1] == '_') {
    char letter = posted[0];
    // Capitals are folded only in the four-field form; with a port name set, a small letter
    // matches no field and the posted text is parsed whole.
    if (four_fields && letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter + ('a' - 'A'));
    if (const int field = LetterField(letter, four_fields); field != 0) {
      text = SetField(four_fields ? LineParamsText(settings_) : FormatText(), field, '|', posted.substr(2));
      // The four-field text has no port field: the port stays none.
      if (four_fields) text = "-|" + text;
    }
  }
  // A module's port takes the four-field form (speed|parity|data bits|stop bits) and has no port name.
  const bool carried = LineHostHooks.CarriesLine(*this);
  // Three bars mean four fields, so "19200|0|8|1" becomes "-|19200|0|8|1" and the parser does not
  // take the speed for a port name.
  if (carried && !text.empty() && text[0] != '-' && std::count(text.begin(), text.end(), '|') == 3)
    text = "-|" + text;
  TLineSettings parsed = settings_;
  ParseSerialSettings(text, parsed);
  if (carried) {
    parsed.PortName.clear();
    parsed.PortNumber = 0;
  }
  // Equal settings end here, so posting the same values again notifies nobody. The new settings
  // are stored before the two notifications, so both see them.
  if (parsed == settings_) return;
  settings_ = parsed;
  ChildChanged(kNetComPortSettings);
  LineHostHooks.SettingsChanged(*this);
}

std::string TNodNetCom::FormatText() const {
  if (!LineHostHooks.CarriesLine(*this)) return SerialSettingsText(settings_);
  // The four-field form: the settings text without its port field.
  const std::string text = SerialSettingsText(settings_);
  const size_t bar = text.find('|');
  return bar == std::string::npos ? text : text.substr(bar + 1);
}

void TNodNetCom::ApplyRunState(bool run, uint8_t& status, uint8_t& error) {
  TNodNet::ApplyRunState(run, status, error);
  if (run) {
    // The buffer must exist before the port opens, because OnSerialData discards input while there
    // is none. It is kept across a stop for the next start.
    if (!rx_) rx_ = std::make_unique<TBuffer>(kRxInitial, kRxStep);
    if (port_) {
      status = kRunStart;
      return;
    }
    if (OpenPort(settings_)) {
      status = kRunStart;
      if (TCom* host = HostPort()) watch_.Watch(host->Fd(), this);
      // \xE9 is the Latin-1 byte for e with an acute accent; the escape ends there because "s" is
      // no hexadecimal digit.
      if (TraceEnabled) Log(kTraceEvent, "=> Open  R\xE9seau (" + FormatText() + ")", nullptr, 1);
    } else {
      // OpenPort can fail and still leave a port object behind, which later calls would take for
      // an open line.
      FreePort();
      error = kResultErrorMedia;
      if (TraceEnabled) Log(kTraceError, "## Error When Open R\xE9seau (" + FormatText() + ")", nullptr, 1);
    }
  } else if (port_) {
    FreePort();
    if (TraceEnabled) Log(kTraceEvent, "=> Close R\xE9seau (" + FormatText() + ")", nullptr, 1);
  }
}

bool TNodNetCom::OpenPort(const TLineSettings& settings) {
  // The old port is released first, so that the same device can be opened again. A node in a model
  // keeps the settings but gets no port.
  FreePort();
  settings_ = settings;
  if (IsInModel(this)) return false;
  const TSerialNotify notify = TSerialNotify::Bind<&TNodNetCom::OnSerialData>(this);
  if (LineHostHooks.CarriesLine(*this))
    port_ = LineHostHooks.MakePort(*this, notify);
  else
    port_ = TSerial::Create<TCom>(settings_.PortName, notify, kRingSize, kRingSize, ComSettings(settings_));
  return port_ != nullptr && port_->OpenResult() == kResultOk;
}

void TNodNetCom::FreePort() {
  // The watch ends while the port still exists, so the loop does not keep a descriptor whose port
  // is gone.
  watch_.Unwatch();
  port_.reset();
}

// ---------------------------------------------------------------------------------------------------------
// TComPortWatch

void TComPortWatch::Watch(int fd, TFdOwner* owner) {
  TEventLoop* loop = HostSocketLoop();
  if (fd < 0 || loop == nullptr) return;
  // Poll calls this again and again, so an unchanged loop and descriptor must cost nothing.
  if (loop == loop_ && fd == fd_) return;
  Unwatch();
  // The pair is recorded only on success, so a refused watch is tried again at the next call.
  if (loop->Watch(fd, kFdRead, owner)) {
    loop_ = loop;
    fd_ = fd;
  }
}

void TComPortWatch::Unwatch() {
  // Only a loop that is still the registered one is told (a loop that went away took its watches along).
  if (loop_ != nullptr && loop_ == HostSocketLoop() && fd_ >= 0) loop_->Unwatch(fd_);
  loop_ = nullptr;
  fd_ = -1;
}

bool PostedComPortName(THTMLBuffer& page, int field, std::string& name) {
  // True with an empty name means "no port"; false means the control was not posted or names no
  // known port, and then the caller must not use the name.
  std::string posted;
  if (!page.FindPostedControl(page.PostedPageCode, field, posted, 15)) return false;
  // Only names of the port table: "COMn", or "-" / nothing for no port.
  name = Trim(posted);
  if (name == "-") name.clear();
  if (name.empty()) return true;
  const int number = ComPortNumber(name);
  if (number == 0) return false;
  // The name is rebuilt from its number, so one port has one spelling when names are compared.
  name = "COM" + IntToStr(number);
  return true;
}

// ---------------------------------------------------------------------------------------------------------
// TNodNetCom (continued)

void TNodNetCom::Poll() {
  if (!port_) return;
  // Repeated here so that a loop registered after the port was opened still gets the watch.
  if (TCom* host = HostPort()) watch_.Watch(host->Fd(), this);
  port_->Poll();
  CheckLost();
}

void TNodNetCom::FdReady(int fd, uint32_t events) {
  (void)events;
  TCom* host = HostPort();
  // An event for a descriptor other than the current port's is ignored.
  if (host == nullptr || fd != host->Fd()) return;
  port_->Poll();
  CheckLost();
}

void TNodNetCom::CheckLost() {
  TCom* host = HostPort();
  // Runs after the port's Poll has returned, since it destroys the port; callers must not touch
  // the port afterwards. The port goes before the conversations are closed, so anything they still
  // send is dropped with kResultNo.
  if (host == nullptr || !host->Lost()) return;
  if (TraceEnabled) Log(kTraceError, "## Error Media R\xE9seau (" + FormatText() + ")", nullptr, 1);
  FreePort();
  CloseAll(kResultErrorMedia);
  SetStatus(kRunStop);
  SetError(kResultErrorMedia);
}

void TNodNetCom::OnSerialData(TSerial* port) {
  TCv* cv = FirstCv();
  // With no conversation to take them, the bytes are thrown away rather than left for one opened
  // later.
  if (cv == nullptr || !rx_) {
    port->ClearRx();
    return;
  }
  if (port->ReadAll(rx_.get()) == kResultOk) cv->Receive(*rx_);
}

TCv* TNodNetCom::CreateCv(const TConnectionRecord& record) {
  return TCv::Create<TCvCom>(record, this);
}

uint8_t TNodNetCom::OpenCv(TCnxPort* cnx, const TConnectionRecord& record) {
  // An enabled network in error refuses with that error; a disabled one is left to the base class
  // to decide.
  if (NetEnabled() && NetError() != kResultOk) return NetError();
  return TNodNet::OpenCv(cnx, record);
}

bool TNodNetCom::HandlePostField(int field, int action) {
  if (TNodNet::HandlePostField(field, action)) return true;
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || action != kActionField || field != kNetComPortField || IsSystemOwned()) return false;
  std::string name;
  // The result is false even when a new port name is stored. The name is used the next time the
  // port is opened.
  if (!PostedComPortName(*p, field, name) || name == settings_.PortName) return false;
  settings_.PortName = name;
  settings_.PortNumber = static_cast<uint16_t>(ComPortNumber(name));
  settings_.Pipe = false;
  ChildChanged(kNetComPortSettings);
  return false;
}

// ---------------------------------------------------------------------------------------------------------
// TNodNetBRIKDumo

std::string TNodNetBRIKDumo::GetLabel() const {
  TZODValue title;
  const_cast<TNodNetBRIKDumo*>(this)->GetChildValue(kNetTitle, title);
  std::string text = ValueAsStr(title);
  if (!text.empty()) return CutText(text, 63);
  // The fallback label is cut at 24, and "BRIK_" takes five of those.
  return CutText("BRIK_" + (Parent() != nullptr ? Parent()->GetName() : std::string()), 24);
}

// ---------------------------------------------------------------------------------------------------------
// TCvCom

TNodNetCom* TCvCom::Node() const {
  return dynamic_cast<TNodNetCom*>(GetNet());
}

void TCvCom::Event(uint8_t kind) {
  TCv::Event(kind);
  if (kind == kTeleEventTick) TickLineMessagerie();
}

uint8_t TCvCom::Open(TCnxPort* cnx, const TConnectionRecord& record) {
  return OpenLineMessagerie(cnx, record);
}

uint8_t TCvCom::Send(TBuffer& buffer, TMessagerie* messagerie) {
  (void)messagerie;
  TNodNetCom* net = Node();
  if (net == nullptr || net->Port() == nullptr) {
    // The data is dropped, not kept for a port opened later.
    buffer.Reset();
    return kResultNo;
  }
  // The time is stamped before the port answers, so it marks the last attempt, even one the port
  // refuses.
  LastSend = GetUptime();
  return net->Port()->PutBuffer(&buffer);
}

void TCvCom::Flush() {
  TCv::Flush();
  TNodNetCom* net = Node();
  if (net == nullptr || net->Port() == nullptr) return;
  // Both directions of the port are emptied, then the bytes already moved into the node's buffer,
  // so nothing from before the flush is left. The buffer is null until the node first runs.
  net->Port()->ClearTx();
  net->Port()->ClearRx();
  if (TBuffer* rx = net->RxBuffer()) {
    rx->Reset();
    rx->Shrink(true);
  }
}
