// The AT-command modem driver: the first sub-protocol a modem network runs on its line. It resets the modem
// (+++, ATH, ATZ), sends the init sequence (echo off, verbose answers, the SIM PIN, the installer's own
// commands), sets up the GSM side (PDU mode, service centre, GPRS attach and context, registration), then
// waits idle: it polls the signal and the SMS store, dials a number it was given or answers a ring, and
// reports through its result code when the call is connected so that the network hands the line to the next
// sub-protocol. On GSM modems it also sends and reads short messages in PDU mode, one at a time.
//
// Sound forms: a number is dialled only when every character is a dial character (a CR, ';' or quote would
// end or chain the command); the PIN and the GPRS password never reach a trace; a storm of identical error
// lines is traced once a second and answered at most once per delay, never line by line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kernel/buffer.h"
#include "kernel/net_text.h"
#include "net/core/modem_link.h"
#include "net/core/sub_protocol.h"

class TNodRessScriptSMS;

// Text ids (assets/texts/net/modem.txt).
enum : uint32_t {
  kTextHayesCaption = 119000,      // "Protocole Hayes"
  kTextHayesInit = 43249,          // "Init"
  kTextHayesPrefixes = 118139,     // "Prefixes"
  kTextHayesGprsEnabled = 118149,  // "GPRSEnabled"
  kTextHayesGprsApn = 118162,      // "GPRSAPN"
  kTextHayesLogOn = 43152,         // "LogOn"
  kTextHayesPsw = 42470,           // "PSW"
  kTextHayesImei = 118171,         // "IMEI"
  kTextGprsNo = 7421,              // "Non"
  kTextGprsOnClient = 119552,      // "Si connexion client"
  kTextGprsPermanent = 119636,     // "Permanente"
  kTextHayesBadNumber = 993000,    // "Numéro refusé (caractères non numérotables)"
  kTextHayesPinError = 993001,     // "Erreur Code PIN"
};

class TNodProtocolHayes : public TNodSubProtocol, public TModemDriver {
 public:
  // Child ids.
  enum : int32_t {
    kInit = 2,
    kPrefixes = 3,
    kGPRSEnabled = 4,
    kGPRSAPN = 5,
    kLogOn = 6,
    kPSW = 7,
    kIMEI = 8
  };
  // States.
  enum : uint8_t {
    kNil = 0,
    kResetH,
    kRaz,
    kRazH0,
    kRazH1,
    kRazS0,
    kRazS1,
    kRazS2,
    kRazS3,
    kRazS4,
    kRazEnd,
    kInitState,
    kSInit,
    kWInit,
    kSInitGSM,
    kWInitGSM,
    kSWDog,
    kWWDog,
    kWDial,
    kWCallIn,
    kConnected,
    kCnxDTMF,
    kSCMGF,
    kWCMGF,
    kSTxHSMS,
    kWTxHSMS,
    kSTxSMS,
    kWTxSMS,
    kSRxSMS,
    kWRxHSMS,
    kWRxSMS,
    kWRxAckSMS,
    kSKSMS,
    kWKSMS,
    kStateCount
  };
  // SMS job states.
  enum : uint8_t {
    kJobNone = 0,
    kJobWaiting = 1,
    kJobSending = 2,
    kJobSent = 3,
    kJobTimeOut = 4,
    kJobFailed = 6
  };
  static constexpr size_t kLineMax = 1024;
  static constexpr size_t kNumberMax = 47;

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;

  // ---- sub-protocol
  void Start() override;
  void Step() override;
  void Stop() override;
  void ReceiveSerial(TSerial* serial) override;
  std::string GetStatusText() const override;
  void WriteStatusPage() override;

  // ---- what the network asks of its modem driver
  TNodSubProtocol& SubProtocol() override { return *this; }
  bool IsModemIdle() const override;
  bool Dial(const std::string& number) override;
  bool IsConnected() const override { return (state_ == kConnected && !carrier_lost_) || state_ == kCnxDTMF; }
  bool IsInCall() const override {
    return state_ == kWDial || state_ == kWCallIn || (state_ == kConnected && !carrier_lost_);
  }
  std::string GetStatusLetters() const override;
  uint8_t Signal() const override { return signal_; }
  uint8_t GPRSEnabled() const override { return gprs_enabled_; }
  std::string GprsNumber() const override { return gprs_number_; }
  std::string GprsLogOn() const override;
  std::string GprsPassword() const override;
  bool CanQueueSms() const override;
  int32_t QueueSms(const TSmsRecord& record) override;
  void CancelSms(int32_t& ticket) override;
  uint8_t GetSmsResult(int32_t& ticket) override;

  // ---- read by pages and tests
  uint8_t State() const { return state_; }
  static std::string StateName(uint8_t state);
  const std::string& LastAnswer() const { return last_answer_; }
  const std::string& Model() const { return model_; }
  const std::string& Revision() const { return revision_; }
  const std::string& GprsClass() const { return gprs_class_; }
  const std::string& Imei() const { return imei_; }
  uint8_t CallStatus() const { return call_status_; }
  int32_t Registration() const { return registration_; }
  int16_t SmsIndex() const { return sms_index_; }
  int16_t SmsStoreSize() const { return sms_store_size_; }
  uint8_t JobState() const { return job_.Kind(); }
  const std::string& PendingNumber() const { return number_; }

  // The modem kind of the owner network (0 without owner).
  uint8_t Kind() const;

 private:
  TModemLinkHost* Host() const;
  void SetState(uint8_t state, int32_t timer_seconds);
  void ArmTimer(int32_t seconds);
  void ArmDelay(int32_t seconds);
  bool TimerExpired() const;
  // Sends the command (with CR unless raw); `shown` replaces it in the trace (the PIN, the PDU).
  void Send(std::string_view command, bool cr = true, std::string_view shown = {});
  void HandleLine();
  void HandleAnswer(uint8_t answer, const std::string& upper);
  void HandleOk();
  void HandleError();
  void HandleBusyRetry();
  void Action();
  void NextInitCommand();
  void NextGsmCommand();
  void IdleStep();
  bool IdleSmsWork();
  void ResetAfterNoAnswer();
  void SetSignal(int32_t rssi);
  void ClearSmsJob();
  // SMS reading: whether the SMS script resources bound to this network can take a message, and the delivery.
  bool SmsReceiversReady() const;
  void DeliverSms();
  void TraceLine(std::string_view line);

  TBuffer line_buffer_;
  std::string line_;
  std::string previous_;
  uint8_t state_ = kNil;
  int32_t timer_ = 0;
  int32_t delay_ = 0;
  uint8_t sub_step_ = 0;
  std::string last_answer_;
  std::string number_;
  std::string gprs_number_;
  uint8_t timeout_retries_ = 0;
  uint8_t error_count_ = 0;
  std::string model_ = "---";
  std::string revision_ = "---";
  std::string gprs_class_ = "---";
  std::string imei_;
  int16_t sms_index_ = 0;
  int16_t sms_store_size_ = 0;
  TSmsRecord received_;
  bool header_seen_ = false;
  TSmsRecord job_;
  int16_t job_tries_ = 0;
  int32_t job_ticket_ = 0;
  int32_t own_ticket_ = 0;
  uint8_t signal_ = 0;
  int32_t registration_polls_ = 0;
  int32_t registration_ = 0;
  int32_t last_error_ = 0;
  uint8_t call_status_ = 0;
  // The modem said NO CARRIER during a connected call: the call is over until the owner closes the link.
  bool carrier_lost_ = false;
  uint8_t gprs_enabled_ = 0;
  // The PIN answer of +CPIN? was read: the query's own OK moves the sequence on.
  bool pin_answered_ = false;
  // Trace of repeated error lines: the last one traced and when.
  std::string last_error_line_;
  int32_t last_error_trace_ = 0;
};

ORVO_NOD_CLASS(TNodProtocolHayes);
