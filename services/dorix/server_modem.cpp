// The DORIX server's modem commands drive the first modem network below the hardware node: its line state
// (MODEM?), a call to a terminal or a hang-up (MODEM!), and the relay between the DORIX line and a terminal
// reached through that modem (APPLIC!).
//
// The relay: once APPLIC! binds it, the modem connection's Terminal session hands every line it receives
// to the relay, which the DORIX protocol object sends on its own line once it forms complete checked
// lines; in return the terminal gets the lines broadcast on the DORIX line, at most 255 characters a
// tick. The protocol object unbinds the relay when it goes.
#include <string>
#include <string_view>

#include "kernel/binding.h"
#include "kernel/encodings.h"
#include "kernel/fields.h"
#include "net/core/connection.h"
#include "net/core/connection_record.h"
#include "net/core/protocols.h"
#include "net/core/tele.h"
#include "net/dialup/modem_network.h"
#include "net/dorix/frames.h"
#include "net/dorix/server.h"
#include "net/dorix/session.h"
#include "net/terminal/terminal.h"
#include "nodes/hard_node.h"

namespace {

// The call mode of a call to a terminal.
constexpr uint8_t kDorixTerminalCallMode = 7;
// Seconds between two attempts to open the call.
constexpr int32_t kDorixDialRetry = 10;
// The modem network's request that returns its line to idle.
constexpr uint8_t kDorixModemIdleRequest = 3;
// Characters handed to the terminal a tick.
constexpr size_t kDorixRelayChunk = 255;

TNodNetU* DorixModemNetwork() {
  TNod* hard = GlobalHardNode();
  return hard != nullptr ? FindModem(hard) : nullptr;
}

TNodConnexion* DorixModemConnexion() {
  TNodNetU* modem = DorixModemNetwork();
  return modem != nullptr ? modem->DialConnexion() : nullptr;
}

bool DorixModemExists() {
  return DorixModemConnexion() != nullptr;
}

char DorixModemLetter(size_t index, char none) {
  TNodNetU* modem = DorixModemNetwork();
  if (modem == nullptr) return none;
  const std::string letters = modem->SmsServices().GetModemStatusLetters();
  return index < letters.size() ? letters[index] : none;
}

char DorixModemLineLetter() {
  return DorixModemLetter(0, 'V');
}

char DorixModemDeviceLetter() {
  return DorixModemLetter(1, '?');
}

uint8_t DorixModemDial(std::string_view number) {
  TNodNetU* modem = DorixModemNetwork();
  TNodConnexion* cnx = modem != nullptr ? modem->DialConnexion() : nullptr;
  if (cnx == nullptr) return dorix::kAnswerProtocol;
  if (!modem->IsModemReady()) return dorix::kAnswerBusy;
  TConnectionRecord record;
  InitCallRequest(static_cast<int32_t>(kClassIdModemNetwork), kProtocolTerminal, SiteSettings().Identity, "",
                  "", "", 0, kDorixTerminalCallMode, record);
  record.SetPhoneNumber(CutText(number, TConnectionRecord::kMaxPhone));
  record.SetTransport(kTransportDirect);
  modem->ClearLinkError();
  cnx->OpenWithRecord(kDorixDialRetry, record);
  return cnx->Status() != kCnxClosed ? dorix::kAnswerOk : dorix::kAnswerCmd;
}

void DorixModemHangUp() {
  if (TNodNetU* modem = DorixModemNetwork()) modem->RequestState(kDorixModemIdleRequest);
}

// The relay between the modem connection's terminal and one DORIX protocol object.
class TDorixModemRelay {
 public:
  void Bind(TMessagerieDorix& relay) {
    TNodConnexion* cnx = DorixModemConnexion();
    if (cnx == nullptr) return;
    relay_ = &relay;
    cnx->SetOwnerCallback(Callback());
  }

  void Drop(TMessagerieDorix& relay) {
    if (relay_ != &relay) return;
    relay_ = nullptr;
    TNodConnexion* cnx = DorixModemConnexion();
    if (cnx != nullptr && cnx->OwnerCallback() == Callback()) cnx->SetOwnerCallback(TCnxOwnerCallback());
  }

  void OnTerminalEvent(TNodConnexion*, TNetSocket*, TSocketExchange& exchange, uint8_t kind) {
    if (relay_ == nullptr) return;
    if (kind == kSockClosed) {
      relay_->FreeRelayBuffers();
      return;
    }
    if (kind != kSockAttached && kind != kSockProtocolEvent) return;
    TTerminalExchange t = ReadTerminalExchange(exchange);
    if (!t.Line.empty()) relay_->QueueRelaySend(t.Line);
    t.Line.clear();
    if (kind == kSockProtocolEvent) {
      if (!relay_->RelayReceiveExists()) {
        std::string wake = "     ";
        wake += static_cast<char>(dorix::kCr);
        wake += static_cast<char>(dorix::kEtx);
        wake += static_cast<char>(dorix::kEsc);
        wake += "W06";
        relay_->QueueRelayText(relay_->EvenParity() ? AddEvenParity(wake) : wake);
      }
      t.Line = relay_->TakeRelayText(kDorixRelayChunk);
    }
    WriteTerminalExchange(exchange, t);
  }

 private:
  TCnxOwnerCallback Callback() { return TCnxOwnerCallback::Bind<&TDorixModemRelay::OnTerminalEvent>(this); }

  TMessagerieDorix* relay_ = nullptr;
};

TDorixModemRelay& DorixModemRelay() {
  static TDorixModemRelay relay;
  return relay;
}

void DorixInstallRelay(TMessagerieDorix& relay) {
  DorixModemRelay().Bind(relay);
}

void DorixDropRelay(TMessagerieDorix& relay) {
  DorixModemRelay().Drop(relay);
}

// Installed once: the modem network answers the DORIX server's modem commands.
struct TDorixModemInstaller {
  TDorixModemInstaller() {
    DorixModemHooks.Exists.Install(&DorixModemExists);
    DorixModemHooks.LineLetter.Install(&DorixModemLineLetter);
    DorixModemHooks.DeviceLetter.Install(&DorixModemDeviceLetter);
    DorixModemHooks.Dial.Install(&DorixModemDial);
    DorixModemHooks.HangUp.Install(&DorixModemHangUp);
    DorixModemHooks.InstallRelay.Install(&DorixInstallRelay);
    DorixModemHooks.DropRelay.Install(&DorixDropRelay);
  }
} DorixModemInstaller;

}  // namespace
