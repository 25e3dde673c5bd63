/*
 * Stands between a circuit and its sessions, passing data and state changes from one to the other.
 * Create builds a messagerie from a class table, links it to the circuit and starts it; sockets
 * then join its list and their data goes down through Send or SendParts. TMessagerieMono holds a
 * single socket and gives it what is received. Closing ends the sockets first, then the
 * messagerie, whose destructor takes it off the circuit's list.
 */
#include "net/core/messagerie.h"

#include <algorithm>

#include <new>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/version.h"
#include "net/core/circuit.h"
#include "net/core/protocols.h"
#include "net/core/socket.h"

void FillProtocolInfo(std::string_view name, uint8_t number, TSocketClass socket_class, TProtocolInfo& out) {
  out.Name = CutText(name, 31);
  out.Number = number;
  out.SocketClass = socket_class;
}

void TMessagerie::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("...", kProtocolNone, &SocketClassOf<TNetSocket>, out);
}

const TMessagerieClass& TMessagerie::BaseClass() {
  static const TMessagerieClass cls{kClassName,     &GetInfo,         &GetConnexionFlags,
                                    &InitConnexion, &BuildConfigPage, &HandlePost,
                                    nullptr,        kRefusal};
  return cls;
}

TMessagerie::TMessagerie(const TConnectionRecord& record, TCv* cv)
    : TObjTele(record), class_(&BaseClass()), cv_(cv) {}

TMessagerie::~TMessagerie() {
  // Freed by another road than Close: the remaining sockets end with 3 "End" and the circuit forgets it.
  while (sockets_ != nullptr) sockets_->Close(kResultEnd);
  // Unlink answers the new head of the list, which must be stored in case this messagerie was the
  // first.
  if (cv_ != nullptr) cv_->messageries_ = static_cast<TMessagerie*>(Unlink(cv_->messageries_));
}

TMessagerie* TMessagerie::Create(const TMessagerieClass& cls, const TConnectionRecord& record, TCv* cv) {
  if (cv == nullptr || cls.Create == nullptr) return nullptr;
  TMessagerie* m = nullptr;
  try {
    m = cls.Create(record, cv);
  } catch (const std::bad_alloc&) {
    // Nothing has been linked yet, so running out of memory leaves the circuit as it was.
    return nullptr;
  }
  // The constructor left class_ at the base table. It is replaced before the start event, so that
  // handlers see the real class.
  m->class_ = &cls;
  // Linked before the event, so code run by it finds the messagerie on its circuit.
  cv->messageries_ = static_cast<TMessagerie*>(m->Link(cv->messageries_, true));
  m->Event(kTeleEventStart);
  if (TraceEnabled) m->Log(kTraceEvent, "=> Open  Messagerie (" + m->ProtocolNameOf() + ")", nullptr);
  return m;
}

// Acts only on reaching kRunRun; other states tell the sockets nothing here.
void TMessagerie::StateChanged() {
  if (state_ != kRunRun) return;
  for (TNetSocket* s = sockets_; s != nullptr;) {
    // Read before the notification, which may close the socket and take it off the list.
    auto* next = static_cast<TNetSocket*>(s->Next());
    s->exchange_.Result = kResultOk;
    s->NotifyConnexion(kSockRuns);
    s = next;
  }
}

// The loop ends only because each socket's Close takes it off sockets_. TObjTele::Close must stay
// last, since it leads to the destructor.
void TMessagerie::Close(uint8_t reason) {
  while (sockets_ != nullptr) sockets_->Close(reason);
  Event(kTeleEventStop);
  if (TraceEnabled)
    Log(kTraceEvent, "=> Close Messagerie " + ResultCodeText(reason) + " (" + ProtocolNameOf() + ")",
        nullptr);
  TObjTele::Close(reason);  // the destructor leaves the circuit's list
}

bool TMessagerie::Matches(const TConnectionRecord& record) const {
  return record.Protocol() == record_.Protocol();
}

uint8_t TMessagerie::OpenSocket(TCnxPort* cnx, const TConnectionRecord& record) {
  (void)cnx, (void)record;
  return kResultNo;
}

uint8_t TMessagerie::CreateSocket(TSocketClass socket_class, const TConnectionRecord& record, TCnxPort* cnx) {
  return TNetSocket::Create(socket_class, record, cnx, this) != nullptr ? kResultOk : kResultErrorMemory;
}

uint8_t TMessagerie::Receive(TBuffer& buffer) {
  buffer.Reset();
  return kResultNo;
}

uint8_t TMessagerie::Send(TBuffer& buffer) {
  if (cv_ == nullptr) return kResultErrorMemory;
  // Stamped before the circuit answers, so an attempt answered with kResultWait counts too; an
  // empty buffer does not.
  if (buffer.Size() > 0) cv_->LastSend = GetUptime();
  return cv_->Send(buffer, this);
}

uint8_t TMessagerie::SendParts(std::span<TBuffer* const> parts) {
  if (cv_ == nullptr) return kResultErrorMemory;
  // One part with data is enough. Parts must not be null, as each one examined is dereferenced.
  if (std::any_of(parts.begin(), parts.end(), [](const TBuffer* part) { return part->Size() > 0; }))
    cv_->LastSend = GetUptime();
  return cv_->SendParts(parts, this);
}

void TMessagerie::Flush() {
  if (cv_ != nullptr) cv_->Flush();
}

bool TMessagerie::IsCvBusy() const {
  return cv_ != nullptr && cv_->IsBusy();
}

TNetHost* TMessagerie::GetNet() const {
  return cv_ != nullptr ? cv_->GetNet() : nullptr;
}

TCnxPort* TMessagerie::GetConnexion() const {
  // Answers for the first socket of the list only.
  return sockets_ != nullptr ? sockets_->GetConnexion() : nullptr;
}

int TMessagerie::SocketCount() const {
  return sockets_ != nullptr ? sockets_->Count() : 0;
}

void TMessagerie::Log(uint8_t kind, std::string_view text, TCnxPort* cnx) {
  if (!TraceEnabled) return;
  // The connection's own ring gets the text even when there is no circuit to log to.
  if (cnx != nullptr) cnx->TraceToRing(kind, text);
  if (cv_ != nullptr) cv_->Log(kind, text, cnx);
}

void TMessagerie::LinkSocket(TNetSocket* s) {
  sockets_ = static_cast<TNetSocket*>(s->Link(sockets_, true));
}

void TMessagerie::UnlinkSocket(TNetSocket* s) {
  sockets_ = static_cast<TNetSocket*>(s->Unlink(sockets_));
}

void TMessagerieMono::Event(uint8_t kind) {
  TMessagerie::Event(kind);
  // Other events stop at the base, and ticks reach the socket only while the messagerie runs.
  if (kind != kTeleEventTick || state_ != kRunRun) return;
  for (TNetSocket* s = FirstSocket(); s != nullptr;) {
    auto* next = static_cast<TNetSocket*>(s->Next());
    s->Event(kTeleEventTick);
    s = next;
  }
}

uint8_t TMessagerieMono::OpenSocket(TCnxPort* cnx, const TConnectionRecord& record) {
  if (cnx == nullptr) return kResultErrorParam;
  // One session at a time: a second connection is refused until the first socket is gone.
  if (FirstSocket() != nullptr) return kResultBusy;
  return CreateSocket(Info().SocketClass, record, cnx);
}

uint8_t TMessagerieMono::Receive(TBuffer& buffer) {
  TNetSocket* first = FirstSocket();
  TSocketMono* s = first != nullptr ? first->AsMono() : nullptr;
  // With no socket able to take them, the bytes are left in the buffer and the answer is still
  // kResultOk.
  if (s == nullptr || buffer.Size() == 0) return kResultOk;
  return s->Receive(buffer);
}
