// Domain sharing: up to ten units (UTL) of one IP network share the unit list, the attribute folders
// (groups, zones, classes, equipments) and the keys of the key box.
//
// `TNodRessPlexar` (class 66, the registry's built-in "plexar") lends its one TCP connection (`Cnx`, protocol
// "HTTP Customer") to one domain at a time and owns the service property `Service`, whose page is the
// no-login address other units post their requests to. `TNodRessPlexarDomain` (class 79, at most two) lives
// under it: it broadcasts its lists to the units of its table one after the other, retries the units that
// fail (`Tenta` tries), raises an alarm for a unit that stays unreachable or does not call by the time it
// announced, and answers the requests of the other units (`AnswerRequest`).
//
//   modes: 1 structures (QJSch) 2 all keys (QJData) 3 changed keys (QJData) 4 key synchronisation (QJDSyn)
//          5 watchdog (the birth element alone)
//   unit state: 1 idle -> 2 waiting -> 3 sending -> 4 last send OK | 5 last send failed (retried or failed)
//
// Safe forms: an `Account` of 0 (the default) neither broadcasts nor answers; a request is applied only when
// its remote address is a unit of the domain's table, structures only when that unit is the reference
// (`RefUTL` in the table); a received unit list never names this unit; received lists are capped
// (kQJListMax bytes, ten units).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kernel/buffer.h"
#include "nodes/properties.h"
#include "resources/resource.h"

class TNodConnexion;
class TNetSocket;
struct TSocketExchange;
class TNodRessPlexarDomain;
struct TZepCommand;

// Child ids of the domain resource.
enum : int32_t {
  kQJSyncUTL = 35,
  kQJConnected = 36,
  kQJWatchDog = 37,
  kQJMinSleep = 38,
  kQJTenta = 39,
  kQJDomain = 40,
  kQJAccount = 41,
  kQJSchemaLocked = 42,
  kQJSaveSync = 43,
  kQJUTLList = 44,
  kQJRefUTL = 45,
  kQJShareUTL = 46,
  kQJShareGCEZ = 47,
  kQJShareEKey = 48,
};
// Child ids of the share resource.
enum : int32_t { kPlexarService = 35, kPlexarCnx = 36 };

// Broadcast modes.
enum : uint8_t {
  kQJModeNone = 0,
  kQJModeStructures = 1,
  kQJModeAllData = 2,
  kQJModeChangedData = 3,
  kQJModeKeySync = 4,
  kQJModeWatchdog = 5,
};
// Unit states.
enum : uint8_t {
  kQJUnitNone = 0,
  kQJUnitIdle = 1,
  kQJUnitWaiting = 2,
  kQJUnitSending = 3,
  kQJUnitOk = 4,
  kQJUnitFailed = 5,
};
// Display values of the unit grid.
enum : uint8_t { kQJDisplayNone = 0, kQJDisplayOk = 1, kQJDisplayError = 2 };

inline constexpr int kQJUnitCount = 10;
inline constexpr uint32_t kQJCounterMax = 2000000000;
inline constexpr uint32_t kQJBufferSize = 65536;
// The largest received list that is applied (a unit list, an attribute folder, a key list).
inline constexpr uint32_t kQJListMax = 65536;
inline constexpr int kQJKeysPerRequest = 500;
inline constexpr int32_t kQJOpenSeconds = 10;
inline constexpr int32_t kQJExchangeSeconds = 240;
inline constexpr int32_t kQJClosedSeconds = 5;
inline constexpr int32_t kQJFirstUptime = 11;
inline constexpr int32_t kQJWatchDogMargin = 120;
inline constexpr const char* kQJSoftName = "orvo-Data-PC";
inline constexpr const char* kQJSoftVersion = "9.8.1";
int32_t QJSoftDate();

// Text ids (assets/texts/services/sharing.txt).
enum : uint32_t {
  kTextQJDomainClass = 996500,   // "Domaine plexar"
  kTextQJDomain = 996501,        // "Domaine"
  kTextQJWitness = 996502,       // "sur absence de communication avec une ou plusieurs UTL"
  kTextQJWaiting = 996503,       // "En attente diffusion"
  kTextQJSending = 996504,       // "En diffusion..."
  kTextQJLastOk = 996505,        // "Dernière diffusion OK"
  kTextQJLastFailed = 996506,    // "Dernière diffusion en erreur"
  kTextQJNoCom = 996507,         // "Absence de com. avec une ou plusieurs UTL"
  kTextQJNoCall = 996508,        // "Absence de l'appel régulier d'une UTL"
  kTextQJFailure = 996509,       // "Echec de diffusion vers une UTL"
  kTextQJRestored = 996510,      // "Communication rétablie"
  kTextQJMemory = 996511,        // "Erreur mémoire pour diffusion"
  kTextQJMemoryEnd = 996512,     // "Fin d'erreur mémoire pour diffusion"
  kTextQJDisconnected = 996513,  // "Déconnecté"
  kTextQJTries = 996514,         // "Tentatives"
  kTextQJPlexarClass = 996515,   // "plexar"
  kTextQJCnxWaiting = 996516,    // "En attente de connexion"
  kTextQJCnxOn = 996517,         // "En communication"
  kTextQJServiceClass = 996518,  // "Service de partage"
};

// One entry of the unit table.
struct TQJUnit {
  uint32_t Address = 0;  // 0: free entry
  uint16_t Port = 80;
  std::string Name;      // 63
  std::string Software;  // 63
  bool Reference = false;
  int32_t LastSuccess = 0;
  int32_t LastFailure = 0;
  uint32_t Successes = 0;
  uint32_t Failures = 0;
  uint8_t LastStatus = 0;
  bool Failed = false;
  int32_t LastReception = 0;
  uint32_t Receptions = 0;
  int32_t CallDeadline = 0;
  uint8_t State = kQJUnitIdle;
  uint8_t Requested = kQJUnitNone;
  uint8_t Tries = 0;
  uint8_t Display = kQJDisplayNone;
  bool SilenceFlagged = false;
  bool FailureFlagged = false;
};

// The service property: its page answers the domain requests, without a login.
class TNodPropQJService : public TNodProperty {
 public:
  const TNodClass& Class() const override;
  int8_t GetReadLevel() const override { return 0; }
  void WritePage() override;
};

class TNodRessPlexar : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  std::string GetStateText() override;
  void GetKindRecord(TKindRecord& record) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;

  TNodConnexion* GetConnection() const;
  bool IsConnectionFree(TNodRessPlexarDomain* domain);
  bool ClaimConnection(TNodRessPlexarDomain* domain);
  void ReleaseConnection(TNodRessPlexarDomain* domain);
  TNodRessPlexarDomain* Holder() const { return holder_; }
  void DropHolder(TNodRessPlexarDomain* domain) {
    if (holder_ == domain) holder_ = nullptr;
  }
  // The web path of the service property (the path of the domain requests), blanks as "%20".
  std::string ServicePath() const;
  // Answers one request body into `answer`; false for an empty answer. `remote`: the sender's address.
  bool HandleRequest(const TBuffer& body, uint32_t remote, TBuffer& answer);

 private:
  TNodRessPlexarDomain* holder_ = nullptr;
};

class TNodRessPlexarDomain : public TNodRess {
 public:
  ~TNodRessPlexarDomain() override;
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetLabel() const override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  // The unit grid's posted addresses and reference marks (fields 7 and 8 of each row); false: the page goes
  // on.
  bool HandlePageAction(THTMLBuffer& page, int32_t service) override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  std::string GetStateText() override;
  void Process() override;
  void GetKindRecord(TKindRecord& record) override;
  bool CanCreate() override;

  // ---- own operations
  void RequestMode(uint8_t mode) { requested_mode_ = std::max(requested_mode_, mode); }
  void StopBroadcast();
  // "a.b.c.d" or "a.b.c.d:port"; false when refused.
  bool SetUnitAddress(int index, std::string_view text);
  bool BuildBody(uint8_t mode, int index);
  void ExportUnits(TBuffer& out) const;
  // CMD 13 only; unless forced, only while SchemaLocked is false and QJUTL true. True when applied.
  bool ImportUnits(uint8_t command, std::string_view list, bool forced);
  void ImportKeys(uint8_t command, const TBuffer& data);
  void ConnectionEvent(TNodConnexion* cnx, TNetSocket* socket, TSocketExchange& exchange, uint8_t kind);
  void NextUnit();
  void ResetStatistics();
  // Answers a request whose birth element is `birth` (already read from `body`); false: empty answer.
  bool AnswerRequest(TBuffer& body, const TZepCommand& birth, uint32_t remote, TBuffer& answer);

  // ---- state
  const TQJUnit& Unit(int index) const { return units_[static_cast<size_t>(index - 1)]; }
  TQJUnit& MutableUnit(int index) { return units_[static_cast<size_t>(index - 1)]; }
  uint8_t CurrentMode() const { return current_mode_; }
  uint8_t RequestedMode() const { return requested_mode_; }
  int CurrentUnit() const { return current_; }
  bool Connected() const { return connected_; }
  int32_t Account() const { return account_; }
  const std::string& Domain() const { return domain_; }
  bool RefUTL() const { return ref_utl_; }
  uint16_t RequestCounter() const { return counter_; }
  uint16_t UnitSet() const { return unit_set_; }
  // The address this unit is known by on the domain's network (the connection's own address).
  static uint32_t OwnAddress();

 private:
  TNodRessPlexar* Share() const;
  void ReleaseConnection();
  void EnterUnitState(TQJUnit& unit, uint8_t state);
  void StartUnit(TQJUnit& unit);
  void NoCurrentUnit();
  void Alarms();
  void RebuildUnitSet();
  void MemoryError(bool on);
  void WriteBirth(TBuffer& body);
  void TakeAnswer(const TBuffer* answer);
  void ClearSentKeys(int index);
  bool AppendList(int& id, std::string_view name, uint8_t mode, const TBuffer& list);
  void WriteStatusBody(THTMLBuffer& page);
  void WriteParametersBody(THTMLBuffer& page);
  void WriteUnitGrid(THTMLBuffer& page);

  std::array<TQJUnit, kQJUnitCount> units_;
  uint8_t requested_mode_ = 0;
  uint8_t current_mode_ = 0;
  int current_ = 0;
  int shown_ = 0;
  uint16_t unit_set_ = 0;
  uint16_t reported_set_ = 0;  // units the key box reported in this pass
  int32_t last_start_ = 0;
  int32_t next_earliest_ = 0;
  int32_t watchdog_at_ = 0;
  int32_t cnx_timer_ = 0;  // uptime at which the connection timer runs out; 0 off
  bool connected_ = false;
  bool by_callback_ = false;
  bool memory_error_ = false;
  bool sync_request_ = false;
  bool last_sync_ = false;
  uint16_t counter_ = 0;
  int32_t last_second_ = -1;
  std::unique_ptr<TBuffer> elements_;
  TBuffer sent_keys_;
  TNodRessPlexar* share_ = nullptr;
  // properties
  int32_t watchdog_ = 0;
  int32_t min_sleep_ = 60;
  uint8_t tenta_ = 3;
  std::string domain_;
  int32_t account_ = 0;
  bool schema_locked_ = false;
  bool save_sync_ = false;
  bool ref_utl_ = false;
  bool share_utl_ = true;
  bool share_gcez_ = true;
  bool share_ekey_ = true;
};

ORVO_NOD_CLASS(TNodPropQJService);
ORVO_NOD_CLASS(TNodRessPlexar);
ORVO_NOD_CLASS(TNodRessPlexarDomain);
