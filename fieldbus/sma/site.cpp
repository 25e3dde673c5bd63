// The data logger's site: its settings, the request scheduler, the HTTP exchange on the borrowed
// connection, the answers and the device tree.
#include <algorithm>
#include <functional>

#include "fieldbus/sma/sma.h"
#include "fieldbus/sma/texts.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/http_client/http_client.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/resource.h"

ORVO_NOD_CLASS_DEFINE(TNodPropIEAddressSMA, TNodPropIEAddress, NodInfo(kKindString, 23, kIconRess, 0));
ORVO_NOD_CLASS_DEFINE(TNodRessIESiteSMA, TNodRessIESite,
                      NodInfo(kKindBoolean, kClassIdSmaSite, kIconRess, kTextSmaSite));

namespace {

// Whether the text is a stored digest: 32 lower-case hexadecimal digits.
bool IsDigest(std::string_view text) {
  // Upper-case digits fail the test on purpose of matching Md5Hex exactly; such a text is treated
  // as a password and hashed.
  return text.size() == kSmaPasswordDigest && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Visits devices at any depth, since a device can hang below another. The next node is looked up
// from n after the call, so f must not remove the device it is given.
void ForEachDevice(TNod* top, const std::function<void(TNodRessSMA_Device&)>& f) {
  for (TNod* n = NodNextInTree(top, top, false); n != nullptr; n = NodNextInTree(n, top, false))
    if (auto* d = dynamic_cast<TNodRessSMA_Device*>(n)) f(*d);
}

}  // namespace

// ======== address property

void TNodPropIEAddressSMA::HandleStage(uint8_t stage) {
  TNodPropIEAddress::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareProperty(kSmaAddrLibOri, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kSmaAddrOption, ClassTNodPropVirtualString, kNodDeclared, 0);
}

// The two ids handled here are also the ones in GetChildValue and SetChildValue; a further
// property needs its branch in all three and its declaration in HandleStage.
std::string TNodPropIEAddressSMA::GetChildName(int32_t id) const {
  if (id == kSmaAddrLibOri) return "LibOri";
  if (id == kSmaAddrOption) return "Option";
  return TNodPropIEAddress::GetChildName(id);
}

bool TNodPropIEAddressSMA::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kSmaAddrLibOri) {
    ValueFromStr(value, LibOri);
    return true;
  }
  if (id == kSmaAddrOption) {
    ValueFromStr(value, Option);
    return true;
  }
  return TNodPropIEAddress::GetChildValue(id, value);
}

bool TNodPropIEAddressSMA::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kSmaAddrLibOri) return StoreChildString(*this, id, value, LibOri, kSmaValueMax);
  if (id == kSmaAddrOption) return StoreChildString(*this, id, value, Option, kSmaValueMax);
  return TNodPropIEAddress::SetChildValue(id, value);
}

void TNodPropIEAddressSMA::SetAddressText(std::string_view text) {
  LibOri = CutText(text, kSmaValueMax);
}

// ======== site

void TNodRessIESiteSMA::HandleStage(uint8_t stage) {
  TNodRessIESite::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      DeclareProperty(kSmaSiteRefresh, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kSmaSitePSW, ClassTNodPropVirtualString, kNodDeclared, 0);
      // A new site starts with the digest of the empty password, so psw_ holds a digest from the
      // beginning.
      psw_ = Md5Hex("");
      return;
    case kNodStageStart:
      request_at_ = GetUptime() + kSmaFirstRequestDelay;
      current_ = nullptr;
      return;
    case kNodStageStop:
      // The claim is released by the address of the bound callback, so this must name the same
      // method that ClaimConnection bound. Without a claim of its own the site leaves the
      // connection alone.
      if (TNodConnexion* cnx = Connexion(); cnx != nullptr && claimed_)
        cnx->ReleaseClaim(
            TCnxOwnerCallback::Bind<&TNodRessIESiteSMA::OnHttpEvent>(this).Method().CodeAddress());
      claimed_ = false;
      current_ = nullptr;
      return;
    default:
      return;
  }
}

std::string TNodRessIESiteSMA::GetChildName(int32_t id) const {
  if (id == kSmaSiteRefresh) return "Refresh";
  if (id == kSmaSitePSW) return "PSW";
  return TNodRessIESite::GetChildName(id);
}

bool TNodRessIESiteSMA::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kSmaSiteRefresh) {
    ValueFromLong(value, refresh_);
    return true;
  }
  if (id == kSmaSitePSW) {
    ValueFromStr(value, psw_);
    return true;
  }
  return TNodRessIESite::GetChildValue(id, value);
}

bool TNodRessIESiteSMA::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kSmaSiteRefresh) {
    const int32_t before = refresh_;
    const bool changed = StoreChildLongClamped(*this, id, value, refresh_, kSmaRefreshMin, INT32_MAX);
    // Devices are told when the site's interval grows, not when it shrinks: a change from 10 to 60
    // calls RaiseRefresh(60), a change back to 10 calls nothing.
    if (refresh_ > before) ForEachDevice(this, [this](TNodRessSMA_Device& d) { d.RaiseRefresh(refresh_); });
    return changed;
  }
  if (id == kSmaSitePSW) {
    // The stored digest, or a password of an older file, kept as its digest.
    std::string text;
    StoreString(*this, nullptr, value, text, kSmaValueMax);
    // A text that already has the form of a digest is taken as one and not hashed again; otherwise
    // each load of a stored value would change it.
    const std::string digest = IsDigest(text) ? text : Md5Hex(text);
    if (digest == psw_) return false;
    psw_ = digest;
    ChildChanged(id);
    return true;
  }
  return TNodRessIESite::SetChildValue(id, value);
}

void TNodRessIESiteSMA::GetKindRecord(TKindRecord& record) {
  TNodRessIESite::GetKindRecord(record);
}

const TNodClass& TNodRessIESiteSMA::GetAddressClass() const {
  return ClassTNodPropIEAddressSMA;
}

// Gives nullptr when the alias is missing, points nowhere or points to a node of another class, so
// callers must test the result.
TNodConnexion* TNodRessIESiteSMA::Connexion() const {
  auto* alias = dynamic_cast<TNodAlias*>(ChildById(kIESiteConnexion));
  return alias != nullptr ? dynamic_cast<TNodConnexion*>(alias->GetTarget()) : nullptr;
}

bool TNodRessIESiteSMA::ClaimConnection(bool open) {
  TNodConnexion* cnx = Connexion();
  if (cnx == nullptr) return false;
  // With open false this is a mere question whether the connection is free; nothing is claimed or
  // changed.
  if (!open) return cnx->Status() == kCnxClosed;
  if (cnx->Status() == kCnxClosed) {
    // The callback is set before the status moves to opening, so that the events of the opening
    // already reach OnHttpEvent.
    cnx->SetOwnerCallback(TCnxOwnerCallback::Bind<&TNodRessIESiteSMA::OnHttpEvent>(this));
    claimed_ = true;
    cnx->SetStatus(kCnxOpening);
  }
  // The status is read anew after the opening, so a connection that fell back to closed counts as
  // a failure. A pending result is accepted.
  return cnx->Status() != kCnxClosed && (cnx->Error() == kResultOk || cnx->Error() == kResultWait);
}

TNodRessSMA_Device* TNodRessIESiteSMA::NextQueuedDevice() {
  std::vector<TNodRessSMA_Device*> devices;
  ForEachDevice(this, [&devices](TNodRessSMA_Device& d) { devices.push_back(&d); });
  if (devices.empty()) return nullptr;
  auto last = std::find(devices.begin(), devices.end(), current_);
  // Starts behind the device served last, so that one busy device cannot hold up the others. With
  // A, B, C and B served last the order is C, A, B. When current_ is null or no longer in the tree
  // the search starts at A; the pointer is compared here, not followed.
  const size_t from = last == devices.end() ? 0 : static_cast<size_t>(last - devices.begin()) + 1;
  for (size_t k = 0; k < devices.size(); ++k) {
    TNodRessSMA_Device* d = devices[(from + k) % devices.size()];
    if (d->Queued()) return d;
  }
  return nullptr;
}

void TNodRessIESiteSMA::Process() {
  TNodRessIESite::Process();
  const int32_t now = GetUptime();
  // At most one request is started per interval; request_at_ moves on each time a claim succeeds.
  if (now < request_at_) return;
  if (ask_devices_) {
    if (ClaimConnection(true)) {
      kind_ = kSmaGetDevices;
      // The device list belongs to no device. Clearing current_ also makes the next round of
      // queued devices start at the first one.
      current_ = nullptr;
      request_at_ = now + refresh_;
    }
    // Cleared whether or not the claim succeeded, so a failed attempt is not repeated until the
    // list is asked for again.
    ask_devices_ = false;
    return;
  }
  // Waits for the connection to be closed before choosing a device, because kind_ and current_
  // still describe the running exchange and are needed to read its answer.
  if (!ClaimConnection(false)) return;
  TNodRessSMA_Device* device = NextQueuedDevice();
  if (device == nullptr) return;
  current_ = device;
  if (ClaimConnection(true)) {
    request_at_ = now + refresh_;
    kind_ = device->RequestKind();
  }
  // Called after a failed claim too. The body is written from an HTTP event that can come later,
  // so RequestParams must still give the parameters after this call.
  device->TakeRequest();
}

std::string TNodRessIESiteSMA::WriteRequestBody() const {
  if (kind_ == kSmaGetDevices) return BuildRpcBody(kind_, psw_, "");
  // Without a device there are no parameters to ask for, and the body stays empty.
  if (current_ == nullptr) return "";
  return BuildRpcBody(kind_, psw_, current_->RequestParams());
}

void TNodRessIESiteSMA::OnHttpEvent(TNodConnexion* cnx, TNetSocket* socket, TSocketExchange& exchange,
                                    uint8_t event) {
  (void)socket;
  if (event == kSockClosed) {
    if (cnx != nullptr)
      cnx->ReleaseClaim(
          TCnxOwnerCallback::Bind<&TNodRessIESiteSMA::OnHttpEvent>(this).Method().CodeAddress());
    // The claim ends with the connection, so a later stop does not release it a second time.
    claimed_ = false;
    return;
  }
  if (event != kSockProtocolEvent) return;
  THttpExchange h = ReadHttpExchange(exchange);
  switch (h.EventCode) {
    case THttpExchange::kEventRequest:
      // The content type fits the body, which is a single form field named RPC.
      h.RequestHeader->AppendStr(
          "POST /rpc HTTP/1.1\r\nAccept: */*\r\nContent-Type: application/x-www-form-urlencoded\r\n");
      break;
    case THttpExchange::kEventBody:
      h.RequestBody->AppendStr(WriteRequestBody());
      break;
    case THttpExchange::kEventComplete:
      if (h.ResponseBody != nullptr && h.ResponseBody->Size() > 0) HandleAnswer(h.ResponseBody->View());
      // The exchange ends even when the answer is empty or unusable. h is a local copy, so the new
      // phase takes effect through WriteHttpExchange; the request cases append through pointers
      // and need no writing back.
      h.Phase = THttpExchange::kPhaseEnd;
      WriteHttpExchange(exchange, h);
      break;
    default:
      break;
  }
}

void TNodRessIESiteSMA::HandleAnswer(std::string_view answer) {
  if (kind_ == kSmaGetDevices) {
    std::vector<TSmaDeviceEntry> entries;
    // An answer that cannot be read leaves the tree as it is and does not mark the exchange as
    // done.
    if (!ParseSmaDevices(answer, entries)) return;
    MarkExchangeDone();
    // Runs parallel to entries, so that Parent can index it. Parents come before their children,
    // so the element is already there.
    std::vector<TNod*> made;
    for (const TSmaDeviceEntry& e : entries) {
      TNod* parent = e.Parent < 0 ? static_cast<TNod*>(this) : made[static_cast<size_t>(e.Parent)];
      // The null test must come first: FindDeviceByKey takes a null parent for the site itself and
      // would search the wrong level.
      TNodRessSMA_Device* device = parent != nullptr ? FindDeviceByKey(e.Key, parent) : nullptr;
      if (device == nullptr && parent != nullptr) {
        // Looks for the first free name below this parent: with SMA001 and SMA002 taken, the new
        // device becomes SMA003.
        int n = 1;
        while (parent->FindChildByName("SMA" + IntToZeroFilled(n, 3)) != nullptr) ++n;
        device = dynamic_cast<TNodRessSMA_Device*>(
            parent->FindOrCreateChild(&ClassTNodRessSMA_Device, "SMA" + IntToZeroFilled(n, 3), true));
        if (device != nullptr) {
          // Key, title and description are set for new devices only; a device found by its key
          // keeps the title it has.
          SetChildText(*device, kSmaDevKey, e.Key);
          SetChildText(*device, kRessTitle, CutText(e.Name, kSmaNameMax));
          device->AskDescription();
        }
      }
      // A null is stored as well, to keep the indexes in step; the children of such an entry are
      // then skipped.
      made.push_back(device);
    }
    return;
  }
  if (current_ == nullptr || !SmaHasResult(answer)) return;
  MarkExchangeDone();
  current_->AnswerReady(answer);
}

TNodRessSMA_Device* TNodRessIESiteSMA::FindDeviceByKey(std::string_view key, TNod* parent) {
  // Searches direct children, not the whole tree, so the same key may occur under different
  // parents.
  if (parent == nullptr) parent = this;
  for (TNod* c = parent->FirstChild(); c != nullptr; c = c->NextSibling())
    if (auto* d = dynamic_cast<TNodRessSMA_Device*>(c); d != nullptr && d->DevKey() == key) return d;
  return nullptr;
}
