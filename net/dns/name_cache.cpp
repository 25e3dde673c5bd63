/*
 * Holds a fixed table of names and resolves the unknown ones one at a time over a DNS connection
 * borrowed from the node tree. ResolveName only marks an entry with Attempt 1; a later Pass starts
 * the query for the entry under cursor_, and OnResult stores the outcome there. OnResult finds its
 * entry through cursor_ alone, so the cursor must not move while query_ is set. Subscribing to a
 * connection takes it over and unsubscribing gives it back, both through OnConnexionEvent.
 */
#include "net/dns/name_cache.h"

#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/net_text.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/core/socket.h"
#include "net/dns/dns_client.h"
#include "nodes/node.h"
#include "nodes/node_class.h"
#include "nodes/values.h"

namespace {

TNameCache* TheInstalledCache = nullptr;

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Names that never go to a server: dotted addresses as they stand, and this machine's own name.
bool NameKnownWithoutDns(std::string_view name, uint32_t& address) {
  if (ParseDottedIp(name, address)) return true;
  if (SameText(name, "localhost") || SameText(name, "localhost.")) {
    address = 0x7F000001u;
    return true;
  }
  return false;
}

// The limit itself counts as expired: a name resolved at uptime 100 with a Delay of 3600 is served
// up to 3699 and asked again from 3700.
bool Expired(int32_t expiry) {
  return GetUptime() >= expiry;
}

}  // namespace

bool IsModemNetwork(const TNod* node) {
  return node != nullptr && NodClassInheritsNamed(&node->Class(), "TNodNetU");
}

TNameCache::~TNameCache() {
  // The hook and the connection both hold callbacks bound to this object, so both are given back
  // before it goes away.
  Remove();
  Release(true);
}

// The result counts from 0, while cursor_ and Entry() count from 1.
int TNameCache::Find(std::string_view name) const {
  for (int i = 0; i < kEntries; ++i) {
    if (!entries_[i].Name.empty() && SameName(entries_[i].Name, name)) return i;
  }
  return -1;
}

bool TNameCache::ResolveName(std::string_view name, uint32_t& address) {
  if (NameKnownWithoutDns(name, address)) return true;
  const int i = Find(name);
  if (i >= 0) {
    TEntry& e = entries_[i];
    // A name held as not existing is done with address 0. It fails this test and the next one
    // until it expires, and so ends at the plain false below.
    if (e.Attempt == 0 && !Expired(e.Expiry) && e.Address != 0) {
      address = e.Address;
      return true;
    }
    if (Expired(e.Expiry) && e.Attempt == 0) {
      e.Address = 0;
      e.Expiry = 0;
      e.Attempt = 1;
      e.Error = 0;
      return false;
    }
    address = e.Address;
    return false;
  }
  // A free or failed entry first, else the done entry that expires first.
  int chosen = -1;
  for (int k = 0; k < kEntries && chosen < 0; ++k) {
    if (entries_[k].Name.empty() || entries_[k].Error != 0) chosen = k;
  }
  if (chosen < 0) {
    chosen = 0;
    for (int k = 0; k < kEntries; ++k) {
      if (entries_[k].Attempt == 0 && entries_[k].Expiry < entries_[chosen].Expiry) chosen = k;
    }
  }
  // The victim may be the entry whose query is running. Without this release, OnResult would store
  // the old name's address under the new name. The entry is reset after the release, so anything
  // stored during the close is overwritten.
  if (query_ != nullptr && cursor_ == chosen + 1) Release(true);
  TEntry& e = entries_[chosen];
  e = TEntry{};
  e.Name = CutText(name, 255);
  e.Attempt = 1;
  address = 0;
  return false;
}

// Only looks and never starts a resolution. True does not mean found: an unknown name, or one held
// as not existing, gives true with address 0.
bool TNameCache::LookupName(std::string_view name, uint32_t& address) {
  if (NameKnownWithoutDns(name, address)) return true;
  const int i = Find(name);
  if (i < 0) {
    address = 0;
    return true;
  }
  address = entries_[i].Address;
  return entries_[i].Attempt == 0;
}

bool TNameCache::CancelLookup(std::string_view name) {
  const int i = Find(name);
  if (i < 0) return false;
  TEntry& e = entries_[i];
  if (e.Address != 0 || e.Attempt == 0) return false;
  // Attempt 0 takes the entry out of ProcessEntry's work, and the error lets ResolveName reuse it
  // for another name.
  e.Attempt = 0;
  e.Error = kResultEnd;
  Release(true);
  return false;
}

void TNameCache::Clear() {
  Release(true);
  for (TEntry& e : entries_) e = TEntry{};
  cursor_ = 1;
}

void TNameCache::Stop() {
  Release(true);
}

void TNameCache::Pass() {
  // A query whose connection fell back to closed before any result came is let go.
  if (query_ != nullptr && query_->Status() == kCnxClosed && query_->AttachedSocket() == nullptr)
    Release(false);
  if (cursor_ < 1 || cursor_ > kEntries) cursor_ = 1;
  // ProcessEntry may set query_, which is why it is tested again below. From 20 the cursor goes to
  // 20 % 20 + 1 = 1.
  if (query_ == nullptr) ProcessEntry(entries_[cursor_ - 1]);
  // The cursor stays on the entry while its query runs.
  if (query_ == nullptr) cursor_ = cursor_ % kEntries + 1;
}

bool TNameCache::PassUsesSettings() const {
  if (query_ != nullptr) return true;
  // Repeats the cursor correction of Pass and the first test of ProcessEntry; the three have to
  // change together.
  const TEntry& e = entries_[(cursor_ < 1 || cursor_ > kEntries ? 1 : cursor_) - 1];
  return e.Attempt != 0 && !e.Name.empty();
}

void TNameCache::ProcessEntry(TEntry& e) {
  // Attempt chooses the server, and the loop below skips a primary or secondary that is 0: with
  // only Dns2 set, Attempt goes from 1 to 2 at once.
  if (e.Attempt == 0 || e.Name.empty()) return;
  while ((e.Attempt == 1 && Settings.Dns1 == 0) || (e.Attempt == 2 && Settings.Dns2 == 0)) ++e.Attempt;
  if (e.Attempt <= 3) {
    const uint32_t server = e.Attempt == 1 ? Settings.Dns1 : e.Attempt == 2 ? Settings.Dns2 : Settings.DnsWan;
    if (!TryNetworks(Networks, e.Attempt == 3, server)) SearchModems(Resources, server);
    // No connection could be started. Pass then moves the cursor on, so the next server is tried
    // only when it comes round again, 20 passes later at the earliest.
    if (query_ == nullptr) ++e.Attempt;
  }
  // Done once, since it sets Error. An error left by an earlier answer is kept.
  if (e.Attempt > 3 && e.Error == 0) {
    e.Error = kResultErrorMedia;
    e.Expiry = GetUptime() + Settings.DelayError;
  }
}

bool TNameCache::TryNetworks(TNod* folder, bool modem_first, uint32_t server) {
  if (folder == nullptr) return false;
  TNod* start = nullptr;
  // The first network of the wanted kind is only the starting point; later siblings of either kind
  // are tried too. With the order modem A, plain B, modem C and modem_first false, B and C are
  // tried but A is not.
  for (TNod* n = folder->FirstChild(); n != nullptr && start == nullptr; n = n->NextSibling()) {
    if (dynamic_cast<TNodNetIP*>(n) != nullptr && IsModemNetwork(n) == modem_first) start = n;
  }
  for (TNod* n = start; n != nullptr; n = n->NextSibling()) {
    auto* net = dynamic_cast<TNodNetIP*>(n);
    if (net == nullptr || !net->Value()) continue;
    if (IsModemNetwork(net) && !net->LinkUp()) continue;
    if (StartQuery(net, server)) return true;
  }
  return false;
}

bool TNameCache::SearchModems(TNod* node, uint32_t server) {
  if (node == nullptr) return false;
  if (auto* net = dynamic_cast<TNodNetIP*>(node); net != nullptr && IsModemNetwork(net)) {
    if (net->Value() && net->LinkUp() && StartQuery(net, server)) return true;
  }
  for (TNod* c = node->FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (SearchModems(c, server)) return true;
  }
  return false;
}

bool TNameCache::StartQuery(TNod* network, uint32_t server) {
  // Expects query_ to be null on entry. The search ends when OnConnexionEvent has set it, not on
  // the result of StartQueryIn.
  for (TNod* c = network->FirstChild(); c != nullptr && query_ == nullptr; c = c->NextSibling()) {
    StartQueryIn(c, server);
  }
  return query_ != nullptr;
}

bool TNameCache::StartQueryIn(TNod* node, uint32_t server) {
  auto* cnx = dynamic_cast<TNodConnexionTCP*>(node);
  // Only an enabled DNS connection without an owner callback is taken, so one in use by another
  // owner is left alone.
  if (cnx != nullptr && cnx->StoredRecord().Protocol() == kProtocolDns && cnx->Value() &&
      !cnx->OwnerCallback()) {
    // query_ is set by OnConnexionEvent during this call; if it was not, the connection was not
    // obtained and must not be opened.
    cnx->Subscribe(TNodListener::Bind<&TNameCache::OnConnexionEvent>(this));
    if (query_ != cnx) return false;
    // The destination is written before the status asks for the opening, so that the connection
    // opens towards this server.
    SetChildText(*cnx, kCnxDestIP, IpToStr(server));
    cnx->SetStatus(kCnxOpening);
    return true;
  }
  for (TNod* c = node->FirstChild(); c != nullptr && query_ == nullptr; c = c->NextSibling()) {
    StartQueryIn(c, server);
  }
  return query_ != nullptr;
}

void TNameCache::OnConnexionEvent(TNod* node, int kind) {
  auto* cnx = dynamic_cast<TNodConnexionTCP*>(node);
  if (kind == kNodListenerAdded && cnx != nullptr) {
    query_ = cnx;
    cnx->SetOwnerCallback(TCnxOwnerCallback::Bind<&TNameCache::OnResult>(this));
  } else if (kind == kNodListenerGone && cnx != nullptr) {
    // Clears the callback only while it is still ours; a later owner's callback stays.
    if (cnx->OwnerCallback() == TCnxOwnerCallback::Bind<&TNameCache::OnResult>(this))
      cnx->SetOwnerCallback(TCnxOwnerCallback());
    if (query_ == cnx) query_ = nullptr;
  }
}

void TNameCache::Release(bool close) {
  // Kept in a local because the calls below can come back into this object and clear query_.
  TNodConnexionTCP* cnx = query_;
  if (cnx == nullptr) return;
  if (close && cnx->Status() != kCnxClosed) cnx->CloseWithReason(kResultEnd);
  cnx->Unsubscribe(TNodListener::Bind<&TNameCache::OnConnexionEvent>(this));
  query_ = nullptr;
}

void TNameCache::OnResult(TNodConnexion* /*connexion*/, TNetSocket* /*socket*/, TSocketExchange& exchange,
                          uint8_t kind) {
  if (cursor_ < 1 || cursor_ > kEntries) return;
  TEntry& e = entries_[cursor_ - 1];
  if (kind == kSockAttached) {
    // The name is handed over when the socket attaches. The address is zeroed so that the one read
    // at the close belongs to this query.
    SetDnsExchangeName(exchange, e.Name);
    SetDnsExchangeAddress(exchange, 0);
    return;
  }
  if (kind != kSockClosed) return;
  e.Error = exchange.Result;
  if (exchange.Result == kResultOk) {
    e.Address = DnsExchangeAddress(exchange);
    e.Attempt = 0;
    e.Expiry = GetUptime() + Settings.Delay;
  } else if (exchange.Result == kResultNo) {
    // A name that does not exist is a final answer: the other servers are not asked. Any other
    // failure moves on to the next server, for example from Attempt 1 to 2.
    e.Address = 0;
    e.Attempt = 0;
    e.Expiry = GetUptime() + kNoHoldSecs;
  } else {
    if (e.Attempt < 3) ++e.Attempt;
    e.Expiry = GetUptime();
  }
  SetDnsExchangeName(exchange, "");
  SetDnsExchangeAddress(exchange, 0);
  Release(false);
}

TNameAnswer TNameCache::Resolve(std::string_view name, uint32_t& address) {
  // Runs first because it creates or restarts the entry that is judged below. A first server's
  // error with Attempt 2 is thus still pending.
  if (ResolveName(name, address)) return kNameResolved;
  const int i = Find(name);
  // A name that does not exist, or a failure still held, is failed; everything else is on its way.
  if (i >= 0 && (entries_[i].Attempt == 0 || entries_[i].Attempt > 3) && entries_[i].Error != kResultOk)
    return kNameFailed;
  return kNamePending;
}

void TNameCache::Install() {
  // A second Install must not save our own hook, or Remove would put this cache back.
  if (!installed_) saved_ = ResolveNameHook;
  ResolveNameHook.Install<&TNameCache::Resolve>(this);
  installed_ = true;
  TheInstalledCache = this;
}

void TNameCache::Remove() {
  if (!installed_) return;
  installed_ = false;
  // Puts the saved resolver back whatever the hook holds by now, so caches installed one over
  // another have to be removed in reverse order.
  ResolveNameHook = saved_;
  if (TheInstalledCache == this) TheInstalledCache = nullptr;
}

TNameCache* InstalledNameCache() {
  return TheInstalledCache;
}
