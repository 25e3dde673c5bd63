// Connection nodes: the configured end of one protocol on one network. A connection binds its network node
// to one protocol number of the registry, keeps the settings of that binding as properties, builds from them
// the connection record that every circuit, messagerie and socket receives, and drives the life of its one
// attached session: it opens by itself, retries at a fixed tempo, times out a client that never finishes
// opening, and reports its state (Status) and last result code (Error).
//
// `TNodConnexion` is the base (its own Boolean value is the enabled switch), `TNodConnexionAbstract` adds
// the properties, `TNodConnexionTCP` the IP settings and `TNodConnexionCOM` the serial binding.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/fields.h"
#include "kernel/method.h"
#include "kernel/net_text.h"
#include "net/core/connection_record.h"
#include "net/core/network.h"
#include "net/core/socket.h"
#include "net/core/trace_ring.h"
#include "nodes/aliases.h"
#include "nodes/properties.h"
#include "nodes/variables.h"

class TNodConnexion;

// Called on every session event: (connection, session, exchange record, event kind).
using TCnxOwnerCallback = TMethodOf<void(TNodConnexion*, TNetSocket*, TSocketExchange&, uint8_t)>;

// Connection states (Status).
enum : uint8_t { kCnxClosed = 0, kCnxOpening = 1, kCnxOpen = 2 };

// Child ids of connection nodes (abstract connections and up). Status, Error and Title are the network
// node's ids (kNetStatus, kNetError, kNetTitle). A protocol declares its own properties in the range
// kCnxProtocolFirst..kCnxProtocolLast, deleted when the connection takes another protocol.
enum : int32_t {
  kCnxMonitor = 4,
  kCnxAutoStart = 5,
  kCnxTentaTempo = 6,
  kCnxTentaTimer = 7,
  kCnxWaitDelay = 8,
  kCnxSYSAcces = 9,
  kCnxParityEven = 10,
  kCnxKind = 11,
  kCnxWDServer = 12,
  kCnxProtocol = 13,
  kCnxProtocolMode = 14,
  kCnxIdentity = 15,
  kCnxLogin = 16,
  kCnxPSW = 17,
  kCnxLogOn = 18,
  kCnxDomain = 19,  // alias: the node the connection's sessions work on
  kCnxNet = 20,     // alias: the network node, declared only where no network node lies above
  // IP connections
  kCnxHotePort = 21,
  kCnxDestPort = 22,
  kCnxDestIP = 23,
  kCnxUDP = 24,
  // the protocol's own properties
  kCnxProtocolFirst = 30,
  kCnxProtocolLast = 39,
};

class TNodConnexion : public TNodVarBoolean, public TCnxPort {
 public:
  ~TNodConnexion() override;
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetLabel() const override;
  TNod* GetLinkedNode() const override;
  bool IsAvailable() const override { return !Value(); }
  bool SetValue(const TZODValue& value) override;
  // Title (the tab caption on the network's page) reads the connection's title.
  bool GetChildValue(int32_t id, TZODValue& value) override;

  // ---- virtual operations
  // The record handed to the network; false when the settings cannot be carried by a record.
  virtual bool GetRecord(TConnectionRecord& out);
  virtual void Open();
  void OnSocketEvent(TNetSocket* socket, uint8_t kind, TSocketExchange& exchange) override;
  virtual void OnClosed();
  virtual void ResetRetry() { next_attempt_ = 0; }
  virtual void Tick();
  virtual const TNodClass& GetNetClass() const;
  virtual uint8_t GetMediaKind() const;
  // ---- the connection form, written on the network node's page (net/pages: see net/core/page_hooks.h)
  // The form: the section "Connexion" with the settings rows, then the protocol rows; flags are the
  // protocol's connection flags (kCnxFlag...).
  virtual void WriteConfigRows(uint16_t flags);
  // The rows of the section "Connexion"; empty here.
  virtual void WriteSettingsRows(uint16_t flags) { (void)flags; }
  // The protocol section; empty here.
  virtual void WriteProtocolRows() {}
  // A posted action of the form; true when it was applied.
  virtual bool HandlePost(int field, int action) {
    (void)field, (void)action;
    return false;
  }
  // The network node's page with this connection selected, or the trace ring's page (code 1000).
  void WritePage() override;
  // The trace ring while Monitor is on (and a ring could be made), else nil.
  TNetMonitor* Monitor() const;

  // ---- TCnxPort
  std::string CnxLabel() const override { return CutText(GetLabel(), 63); }
  uint8_t CnxProtocol() const override { return record_.Protocol(); }
  void SetCnxProtocol(uint8_t protocol) override { SetProtocol(protocol); }
  void TraceToRing(uint8_t kind, std::string_view text) override;
  bool TraceRingOn() const override { return ring_ != nullptr; }
  TNod* GetLinkTarget() const override;

  // ---- operations
  void SetStatus(uint8_t state);
  void SetError(uint8_t code);
  void SetProtocol(uint8_t number);
  // Off stays off for a protocol that never starts by itself (kCnxFlagNoAutoStart).
  void SetAutoStart(bool on);
  bool ProtocolAllowsAutoStart() const;
  void SetIdentity(std::string_view text) { record_.SetIdentity(text); }
  void SetPassword(std::string_view text) { record_.SetPSW(text); }
  void SetLogOn(std::string_view text) { record_.SetLogOn(text); }
  void SetParityEven(bool on) { parity_even_ = on; }
  void SetTitle(std::string_view title) { title_ = CutText(title, 31); }
  void Configure(bool auto_start, int32_t tenta_tempo, std::string_view domain_path,
                 std::string_view net_path, std::string_view logon, uint8_t protocol, uint8_t kind);
  void OpenWithRecord(int32_t tenta_tempo, const TConnectionRecord& record);
  void CloseWithReason(uint8_t reason);
  int32_t GetRetryRemaining() const;
  void ScheduleRetry();
  void UpdateMonitor(bool on);
  bool ReleaseClaim(TMethod::Code code);
  // The network node the connection opens on: the target of the Net alias when it has one, else the nearest
  // ancestor of the connection's network class; nil when that node is not of the class.
  TNodNet* FindNet() const;
  // True when the connection's parent is a modem network: answers take longer to come there.
  bool IsOnModemNetwork() const;

  uint8_t Status() const { return status_; }
  uint8_t Error() const { return error_; }
  bool AutoStart() const { return auto_start_; }
  int32_t TentaTempo() const { return tenta_tempo_; }
  const TConnectionRecord& StoredRecord() const { return record_; }
  TConnectionRecord& StoredRecord() { return record_; }
  TNetSocket* AttachedSocket() const { return attached_; }
  bool WaitingForName() const { return waiting_for_name_; }
  void SetWaitingForName(bool on) { waiting_for_name_ = on; }
  void SetOwnerCallback(const TCnxOwnerCallback& cb) { owner_callback_ = cb; }
  const TCnxOwnerCallback& OwnerCallback() const { return owner_callback_; }
  void SetLinkPath(std::string_view path) { link_path_ = CutText(path, 255); }

 protected:
  // Notifies a setting: the property child on abstract connections, the node itself otherwise.
  virtual void NotifySetting(int32_t id);
  bool Loading() const;

  uint8_t status_ = 0;
  uint8_t error_ = 0;
  std::string title_;
  bool monitor_ = false;
  bool auto_start_ = false;
  int32_t tenta_tempo_ = 2;
  uint32_t wait_delay_ = 0;
  bool sys_acces_ = false;
  bool parity_even_ = false;
  int32_t status_stamp_ = 0;
  int32_t next_attempt_ = 0;
  TNetSocket* attached_ = nullptr;
  std::vector<TNetSocket*> sessions_;  // every live session that named this connection
  TCnxOwnerCallback owner_callback_;
  std::unique_ptr<TTraceRing> ring_;
  TConnectionRecord record_;
  bool open_guard_ = false;
  std::string link_path_;
  bool waiting_for_name_ = false;
};

// The ranges a connection keeps its typed delays in (seconds).
constexpr int32_t kCnxTentaTempoMax = 86400;
constexpr int32_t kCnxWaitDelayMax = 3600;
constexpr int32_t kCnxWDServerMax = 31536000;

class TNodConnexionAbstract : public TNodConnexion {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void NodeChanged(TNod* node) override;
  void WriteSettingsRows(uint16_t flags) override;
  void WriteProtocolRows() override;
  bool HandlePost(int field, int action) override;

 protected:
  void NotifySetting(int32_t id) override { ChildChanged(id); }
};

class TNodConnexionTCP : public TNodConnexionAbstract {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetRecord(TConnectionRecord& out) override;
  const TNodClass& GetNetClass() const override;
  // The address DestIP holds now; 0 without DestIP or while it holds a host name.
  uint32_t GetDestAddress() const;
  void WriteSettingsRows(uint16_t flags) override;
  // Kind shown on the last connection form (to notice a change of kind).
  uint8_t LastFormKind = 0;
};

class TNodConnexionCOM : public TNodConnexionAbstract {
 public:
  const TNodClass& Class() const override;
  const TNodClass& GetNetClass() const override;
};

// An alias through which the code that owns a connection hears its session events: while its target is a
// connection node, the alias's callback is that connection's owner callback; when the alias lets the
// connection go, the connection's callback is cleared if it is still of the alias's routine.
class TNodAliasConnexion : public TNodAlias {
 public:
  const TNodClass& Class() const override;
  void TargetEvent(TNod* node, int kind) override;
  // Keeps the callback and, while the target is a connection, installs it there at once.
  void SetCallback(const TCnxOwnerCallback& cb);
  const TCnxOwnerCallback& Callback() const { return callback_; }

 private:
  TCnxOwnerCallback callback_;
};

// Property classes of Kind and Protocol (Small values).
class TNodPropNetCnxMode : public TNodPropVirtualSmall {
 public:
  const TNodClass& Class() const override;
};

class TNodPropNetProtocol : public TNodPropVirtualSmall {
 public:
  const TNodClass& Class() const override;
};

// The connection's password (a string property): saved with the connection, never written into a page.
class TNodPropCnxPassword : public TNodPropVirtualString {
 public:
  const TNodClass& Class() const override;
};

ORVO_NOD_CLASS(TNodConnexion);
ORVO_NOD_CLASS(TNodConnexionAbstract);
ORVO_NOD_CLASS(TNodConnexionTCP);
ORVO_NOD_CLASS(TNodConnexionCOM);
ORVO_NOD_CLASS(TNodPropNetCnxMode);
ORVO_NOD_CLASS(TNodPropNetProtocol);
ORVO_NOD_CLASS(TNodPropCnxPassword);
ORVO_NOD_CLASS(TNodAliasConnexion);

// The node as a connection when its class is a connection class, else nil: a test of the class descriptors
// (which follow the classes) instead of a cast through the type information, for the walks over children
// that every page of a network makes.
inline TNodConnexion* AsConnexion(TNod* node) {
  return node != nullptr && node->IsOfClass(ClassTNodConnexion) ? static_cast<TNodConnexion*>(node) : nullptr;
}

// ---- choice lists of the connection pages

// "1=Customer|#2=Multi-Server|3=Mono-Server|" with "#" before the current kind (at most 255 characters).
std::string KindChoiceText(uint8_t current_kind);
// Protocol numbers 0..47 with their names, leaving out names "...", limited to the set when not empty.
std::vector<std::pair<int, std::string>> ProtocolChoiceList(const TSet48& protocols);
// Whether a protocol choice limited to the set (empty: all) offers the number: a named protocol (a name other
// than "...") of the set, or "no protocol" (0) when the set holds it, so that a stored 0 shows chosen.
bool ProtocolChoiceOffers(const TSet48& protocols, int number, bool named);
// 0 Automatic, 1 Master, 2 Slave.
std::vector<std::pair<int, std::string>> RoleChoiceList();
// Connection nodes of the class whose parent is a network node, in tree order below each of the roots,
// limited to the protocol set (empty: all) and to the kind set (when given), leaving out connections that
// already have listeners when asked (the current one always stays).
std::vector<TNodConnexion*> ConnexionChoiceList(const std::vector<TNod*>& roots, const TSet48& protocols,
                                                const TNodClass& cls, const TSet48* kinds, bool skip_listened,
                                                const TNod* current);

// Page code of a connection's trace ring.
constexpr int32_t kCnxPageMonitor = 1000;
// Class id of the radio bridge module site: its connections speak EnOcean only.
constexpr uint32_t kClassIdRadioBridgeSite = 701;
// Class id of the modem network.
constexpr uint32_t kClassIdModemNetwork = 514;

// Text ids of the connection form (assets/texts/net/pages.txt).
enum : int32_t {
  kTextCnxSection = 17780,
  kTextCnxValid = 17022,
  kTextCnxState = 8102,
  kTextCnxMonitor = 13926,
  kTextCnxMode = 179796,
  kTextCnxMaxWait = 180127,
  kTextCnxDestPortRow = 46083,
  kTextCnxDestAddressRow = 46172,
  kTextCnxHostPortRow = 46016,
  kTextCnxUdpRow = 46285,
  kTextCnxApplication = 10449,
  kTextCnxProtocolRow = 19145,
  kTextCnxLinks = 17569,
  kTextCnxRemoteAction = 181492,
};

// Text ids (assets/texts/net/framework.txt).
enum : uint32_t {
  kTextCnxAutoStart = 910005,
  kTextCnxTentaTempo = 910006,
  kTextCnxTentaTimer = 910007,
  kTextCnxWaitDelay = 910008,
  kTextCnxSYSAcces = 910009,
  kTextCnxParityEven = 910010,
  kTextCnxKind = 910011,
  kTextCnxWDServer = 910012,
  kTextCnxProtocol = 910013,
  kTextCnxProtocolMode = 910014,
  kTextCnxIdentity = 910015,
  kTextCnxLogin = 910016,
  kTextCnxPSW = 910017,
  kTextCnxLogOn = 910018,
  kTextCnxDomain = 910019,
  kTextCnxNet = 910020,
  kTextCnxHotePort = 910021,
  kTextCnxDestPort = 910022,
  kTextCnxDestIP = 910023,
  kTextCnxUDP = 910024,
  kTextCnxTCPCaption = 910030,
  kTextCnxCOMCaption = 910031,
};
