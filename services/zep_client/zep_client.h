// The data-center client (class 78, the registry's child "RZEPCust"): the unit's side of the ZEP exchange.
// It calls a data center A, and a data center B as backup or after A, each through one or two connection
// nodes of protocol "HTTP Customer", with a number of tries per side. The senders (planned-command
// companions, record stores) subscribe through resources/commands/exchange.h; the client installs itself as
// the running exchange client and asks them, call by call, for their elements and hands them the answers.
//
//   Call (35) rising ──▶ reason 2 (every sender)      TopPeriod boundary ──▶ reason 1 (senders with data)
//   state 1 idle ─▶ 2 ─▶ 3 side A ─▶ 4/8 open A1/A2 ─▶ 5/9 exchange ─▶ 6/10 done, or 7/11 failed ─▶ retry
//                                   ─▶ 12 side B ─▶ 13/17 ─▶ 14/18 ─▶ 15/19 or 16/20
//
// A request body is the birth element (time, SID, identity block), the cancel list, the inventory lines
// and then one element per selected sender while the body is below 65,536 bytes; the rest go into the next
// request of the same connection. An answer whose body was lost is sent again as it was, up to 5 sends.
// Answers over 1 MB are refused. With a ZID of 0 or -1 the client does not call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel/buffer.h"
#include "resources/commands/exchange.h"
#include "resources/period_clock.h"
#include "resources/resource.h"

class TNodConnexion;
class TNetSocket;
struct TSocketExchange;
struct THttpExchange;

// Child ids of the client's properties and pins.
enum : int32_t {
  kZepCall = 35,
  kZepConnected = 36,
  kZepDateExchange = 37,
  kZepNextCall = 38,
  kZepDCAExchange = 39,
  kZepDCAError = 40,
  kZepDCAStatus = 41,
  kZepDCBExchange = 42,
  kZepDCBError = 43,
  kZepDCBStatus = 44,
  kZepCnxA1 = 45,
  kZepCnxA2 = 46,
  kZepCnxB1 = 47,
  kZepCnxB2 = 48,
  kZepDCMode = 49,
  kZepTentaA = 50,
  kZepTentaB = 51,
  kZepDelayCnxMax = 52,
  kZepTopPeriod = 53,
  kZepTopGMT = 54,
  kZepTopOffset = 55,
  kZepAccount = 56,  // the project account code, as its "ZAC" text
};

// Call reasons.
enum : uint8_t { kZepReasonNone = 0, kZepReasonPlanned = 1, kZepReasonAll = 2, kZepReasonSync = 3 };
// Scenarios (DCMode).
enum : uint8_t { kZepSideAOnly = 0, kZepSideBBackup = 1, kZepBothSides = 2 };

inline constexpr int32_t kZepCounterMax = 2000000000;
inline constexpr uint32_t kZepBodySoftMax = 65536;
inline constexpr uint32_t kZepAnswerMax = 1u << 20;
inline constexpr int kZepSendsMax = 5;
inline constexpr int32_t kZepOpenSeconds = 60;
inline constexpr int32_t kZepClockWindow = 15;

// Text ids (assets/texts/services/zep_client.txt).
enum : uint32_t {
  kTextZepClass = 904500,       // "Data-Center ZEP"
  kTextZepTitle = 904501,       // "Data-Center"
  kTextZepActivation = 904502,  // "Quand erreur de communication"
  kTextZepIdle = 904503,        // "Repos"
  kTextZepFault = 904504,       // "Défaut"
  kTextZepPreparing = 904505,   // "Préparation appel Data-Center"
  kTextZepOnMain = 904506,      // "Communication par la connexion"
  kTextZepOnBackup = 904507,    // "Communication par la connexion de secours"
  kTextZepLastOk = 904508,      // "Derniers échanges Ok"
  kTextZepBothFailed = 904509,  // "A1 et A2 en erreur"
  kTextZepInError = 904510,     // "En erreur"
  kTextZepMainBack = 904511,    // "Utilisation de la connexion principale"
  kTextZepBackupUsed = 904512,  // "Utilisation de la connexion de secours"
  kTextZepNoIdentity = 904513,  // "Pas d'appel Data-Center: identifiant ZID absent"
};

class TNodZEPCustomerRess : public TNodRess, public TExchangeClient {
 public:
  ~TNodZEPCustomerRess() override;
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  std::string GetStateText() override;
  void Process() override;
  // Out of service: the call ends and the exchange status is 5 (Disabled).
  void ServiceChanged() override;
  // Its picture: one data center (27 x 20), or one with a backup (27 x 26).
  void GetKindRecord(TKindRecord& record) override;
  void AdjustPictureSize(TKindRecord& record) override;
  uint32_t GetCurrentPicture() override;
  // Pages (services/zep_client/zep_client_pages.cpp).
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  // The reflection editor, pages 1043 (resources with a published-point companion) and 1044 (without).
  void WritePage() override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;

  // ---- the exchange client
  void Subscribe(bool subscribe, TExchangeHandler& handler) override;
  void Request(int32_t time) override;
  void RewindSenders() override { cursor_ = 1; }
  TExchangeHandler* NextSender(uint8_t mode) override;
  void CancelCustomer(int32_t customer) override;

  // The owner callback of the connection of the current call.
  void OnCnxEvent(TNodConnexion* cnx, TNetSocket* socket, TSocketExchange& exchange, uint8_t kind);

  // ---- the page's actions
  void ResetStatistics();
  void RaiseReason(uint8_t reason) { pending_reason_ = std::max(pending_reason_, reason); }
  void Abort();
  // The account code as typed: "ZAC" and 12 characters, anything else 0.
  void SetAccountText(std::string_view text);

  // ---- state
  uint8_t CallState() const { return state_; }
  uint8_t ExchangeStatus() const { return exchange_status_; }
  uint8_t DCMode() const { return dc_mode_; }
  int32_t Account() const { return account_; }
  int32_t Counter(int32_t id) const;
  int SendCount() const { return saved_ != nullptr ? send_count_ : 0; }
  bool CanResend() const;
  bool Connected() const { return connected_; }
  int32_t NextCall() const { return next_call_; }
  int32_t DateExchange() const { return date_exchange_; }
  const std::vector<TExchangeHandler*>& Senders() const { return senders_; }
  // The clock the automatic calls are counted on (the kernel's by default); the caller keeps it.
  void SetPeriodClock(const TPeriodClock& clock) { clock_ = &clock; }

 private:
  TNodConnexion* Connection(int32_t alias_id) const;
  TNodConnexion* StateConnection() const;
  int Side() const;
  void EnterState(uint8_t state);
  void EnterPrepare(uint8_t side);
  void EnterDone(uint8_t state);
  void EnterFailed(uint8_t state);
  void ReleaseConnections();
  void CloseConnection(uint8_t status);
  void OpeningStep();
  void ExchangingStep();
  void SecondStep(int32_t uptime);
  void RequestFailure();
  void RequestSuccess();
  bool SelectSenders(uint8_t reason, bool again);
  void FailSenders();
  void WriteHeader(THttpExchange& http);
  void WriteBody(THttpExchange& http);
  void BuildBody(TBuffer& body);
  bool ApplyAnswer(const TBuffer* answer);
  void TakeAnswer(THttpExchange& http, TSocketExchange& exchange);
  bool SendTo(size_t number, uint8_t kind, TExchangeItem* item);
  void SetCounter(int32_t& counter, int32_t value, int32_t id);
  void SetNextCall(int32_t time);
  void DropSaved();
  void FreeOtherClients();
  void WriteStatusBody(THTMLBuffer& page);
  void WriteParametersBody(THTMLBuffer& page);
  void WriteSenderGrid(THTMLBuffer& page, uint8_t kind, bool window);

  uint8_t state_ = 1;
  uint8_t requested_ = 1;
  uint8_t pending_reason_ = 0;
  uint8_t call_reason_ = 0;
  uint8_t tries_ = 1;
  bool error_a_ = false;
  bool error_b_ = false;
  bool backup_in_use_ = false;
  uint8_t exchange_status_ = kExchangeStatusEnd;
  int32_t deadline_ = 0;
  bool in_flight_ = false;
  std::unique_ptr<TBuffer> saved_;
  std::unique_ptr<TBuffer> sent_;  // the body of the request in flight
  int send_count_ = 0;
  std::string sid_;
  int32_t server_stamp_ = 0;
  int32_t server_next_call_ = 0;
  bool send_description_ = false;
  int32_t body_time_ = 0;
  std::vector<TExchangeHandler*> senders_;
  std::vector<size_t> selected_;
  size_t resume_ = 0;
  std::vector<int32_t> cancel_;
  std::string store_lines_;
  std::string point_lines_;
  size_t cursor_ = 0;
  int32_t last_second_ = -1;
  bool last_call_ = false;
  bool connected_ = false;
  uint16_t request_counter_ = 1;
  // properties
  int32_t date_exchange_ = 0;
  int32_t next_call_ = 0;
  int32_t dca_exchange_ = 0, dca_error_ = 0, dcb_exchange_ = 0, dcb_error_ = 0;
  uint8_t dca_status_ = 0, dcb_status_ = 0;
  uint8_t dc_mode_ = kZepSideBBackup;
  uint8_t tenta_a_ = 3, tenta_b_ = 3;
  int32_t delay_cnx_max_ = 180;
  uint8_t top_period_ = 13;
  bool top_gmt_ = false;
  int32_t top_offset_ = 0;
  int32_t account_ = 0;
  TPeriodState period_;
  const TPeriodClock* clock_ = &KernelPeriodClock();
  bool free_me_ = false;
  bool no_zid_noted_ = false;
};
ORVO_NOD_CLASS(TNodZEPCustomerRess);

// The running client, nullptr when there is none.
TNodZEPCustomerRess* ZepClient();
