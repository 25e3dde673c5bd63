#include "net/script_driver/script_driver.h"

#include <string>

#include "kernel/buffer.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/core/monitor.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"

namespace {
TProtocolRegistration ScriptDriverRegistration{MessagerieClassOf<TMessagerieScriptDriver>()};
}  // namespace

TScriptDriverPort* FindScriptDriver(TNod* connection) {
  if (connection == nullptr) return nullptr;
  connection->ResetListenerCursor();
  TNod* listener = nullptr;
  while (connection->NextListenerOfClass(ClassTNod, listener))
    for (TNod* n = listener; n != nullptr; n = n->Parent())
      if (auto* port = dynamic_cast<TScriptDriverPort*>(n)) return port;
  return nullptr;
}

void TMessagerieScriptDriver::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("Script Driver", kProtocolScriptDriver, &SocketClassOf<TSocketScriptDriver>, out);
}

TScriptDriverPort* TSocketScriptDriver::Script() const {
  return FindScriptDriver(dynamic_cast<TNodConnexion*>(GetConnexion()));
}

bool TSocketScriptDriver::OutputStep(TScriptDriverPort* script) {
  TBuffer* out = nullptr;
  if (!script->GetTransmit(out)) {
    Close(kResultEnd);
    return false;
  }
  if (out != nullptr && out->Size() > 0) {
    // A script or the mailbox client may send a password: the trace shows it masked.
    Log(kTraceTx, MaskSecrets(out->View().substr(0, 255)));
    if (TMessagerie* m = GetMessagerie()) m->Send(*out);
  }
  return true;
}

void TSocketScriptDriver::Event(uint8_t kind) {
  TSocketMono::Event(kind);
  if (kind != kTeleEventTick) return;
  if (TScriptDriverPort* script = Script())
    OutputStep(script);
  else
    Close(kResultErrorParam);
}

void TSocketScriptDriver::Close(uint8_t reason) {
  // The resource is found through the connection, which the base forgets as it closes.
  if (TScriptDriverPort* script = Script()) script->SessionEnded();
  TSocketMono::Close(reason);
}

uint8_t TSocketScriptDriver::Receive(TBuffer& buffer) {
  TScriptDriverPort* script = Script();
  if (script == nullptr) return kResultErrorParam;  // the next tick closes the socket
  const uint32_t before = buffer.Size();
  std::string text = TraceEnabled ? std::string(buffer.View().substr(0, 255)) : std::string();
  uint8_t r = script->TakeReceived(buffer);
  const uint32_t taken = before - buffer.Size();
  // Traced before the output step, which may close the socket.
  if (TraceEnabled && taken > 0) Log(kTraceRx, taken < 255 ? text.substr(0, taken) : text);
  OutputStep(script);
  return r;
}
