// The SMS script resource (class 309): a script resource bound to a GSM modem network. A message the modem
// reads from its SIM lands on the RxAdd, RxInfo and RxDate outputs with RxReady until RxAck rises (further
// messages stay on the SIM meanwhile); a rising TxSend queues TxInfo for TxAdd on the network and TxBusy,
// TxAck and TxNak follow the job by its ticket (a job that does not end within 60 s fails).
#pragma once

#include <cstdint>
#include <string>

#include "functions/script/script_resources.h"
#include "kernel/net_text.h"

class TModemLinkHost;

// Text ids (assets/texts/net/modem.txt).
enum : uint32_t {
  kTextRessScriptSMS = 993010,           // "Script SMS" / "SMS script"
  kTextCustomCommunicationSms = 993011,  // "Communication personnalisée" / "Customized communication"
  kTextSmsGsmNetwork = 993012,           // "Réseau GSM" / "GSM network"
  kTextSmsReception = 993013,            // "Réception de SMS" / "SMS reception"
  kTextSmsFilter = 993014,               // "Filtrage de l'expéditeur par adresse"
  kTextSmsTransmission = 993015,         // "Emission de SMS" / "SMS transmission"
  kTextSmsTxMax = 993016,                // "Nombre maximum d'envoi" / "Maximum number of transmissions"
  kTextSmsMeter = 993017,                // "Compteur" / "Meter"
  kTextSmsParameters = 993018,           // "Paramètres" / "Parameters"
  kTextSmsStatistics = 993019,           // "Statistiques" / "Statistics"
};

class TNodRessScriptSMS : public TNodRessScript {
 public:
  // Child ids.
  enum : int32_t {
    kNet = 41,
    kRxFilter = 42,
    kRxAck = 43,
    kRxReady = 44,
    kRxAdd = 45,
    kRxInfo = 46,
    kRxDate = 47,
    kRxCount = 48,
    kTxAdd = 49,
    kTxInfo = 50,
    kTxSend = 51,
    kTxCount = 52,
    kTxBusy = 53,
    kTxAck = 54,
    kTxNak = 55,
    kTxMax = 56,
  };
  // Page codes of the tabs.
  enum : int32_t { kServiceParameters = 13, kServiceStatistics = 39 };
  static constexpr int32_t kCountMax = 2000000000;
  static constexpr int32_t kJobSeconds = 60;
  static constexpr size_t kSenderMax = 47;

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void GetKindRecord(TKindRecord& record) override;
  void Process() override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;

  // A message read by the modem driver; false (it stays on the SIM) while one waits, for a record without
  // time, or a sender the filter refuses.
  bool ReceiveSMS(const TSmsRecord& record);
  bool SenderMatchesFilter(const std::string& sender) const;

  // The node the Net alias names (nil when none), and that node as a modem network of a GSM kind.
  TNod* Network() const;
  TModemLinkHost* UsableNetwork() const;
  bool MessageWaiting() const { return rx_ready_; }
  int32_t Ticket() const { return ticket_; }

 private:
  void SetTxFlags(bool ack, bool nak);

  bool rx_ready_ = false;
  std::string rx_add_;
  std::string rx_info_;
  int32_t rx_time_ = 0;
  int32_t rx_count_ = 0;
  std::string rx_filter_;
  int32_t tx_count_ = 0;
  bool tx_busy_ = false;
  bool tx_ack_ = false;
  bool tx_nak_ = false;
  int32_t tx_max_ = 0;
  bool send_request_ = false;
  int32_t ticket_ = 0;
  int32_t deadline_ = 0;
};

ORVO_NOD_CLASS(TNodRessScriptSMS);
