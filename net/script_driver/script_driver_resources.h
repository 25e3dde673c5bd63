// The script driver resource (class 312) lets a script talk a protocol of the installer's own making over a
// connection that runs the script driver protocol: every byte the peer sends lands in the resource's receive
// buffer (screened when asked), every byte the script queues in its transmit buffer is sent, and the
// script's task reads and writes both through its communication link (RxLine, TxLine...). The link is
// "connected" while the last exchange lies less than 3 s back.
//
// The e-mail resource (class 334) is a script driver resource whose exchange is a mailbox client (pop3.h):
// at every poll interval, or on a rising Manual input, it opens its connection, fetches one message at a
// time and shows its sender, subject, date and body on its outputs until Ack deletes it on the server.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "functions/script/script_resources.h"
#include "net/script_driver/pop3.h"
#include "net/script_driver/script_driver.h"

class TBuffer;
class TNodConnexion;

// Text ids (assets/texts/net/script_driver.txt).
enum : uint32_t {
  kTextRessScriptDriver = 978000,     // "Script Driver"
  kTextRessScriptPOP3 = 978001,       // "Script email" / "Email script"
  kTextCustomCommunication = 978002,  // "Communication personnalisée" / "Customized communication"
  kTextScriptConnexion = 978003,      // "Connexion Script" / "Script Connexion"
  kTextRxBufferSize = 978004,         // "Taille du buffer réception (Octet)" / "Receive Buffer Size (Byte)"
  kTextTxBufferSize = 978005,         // "Taille du buffer émission (Octet)" / "Transmit Buffer Size (Byte)"
  kTextRxScreening = 978006,          // "Type de filtrage réception" / "Screening Kind in Reception"
  kTextRxScreeningText = 978007,      // "Texte Ascii avec CR et TAB" / "ASCII Text with CR and TAB"
  kTextPollInterval = 978008,         // "Intervalle entre réceptions (s)"
};

class TNodRessScriptDriver : public TNodRessScript, public TScriptDriverPort {
 public:
  // Child ids.
  enum : int32_t { kConnexion = 41, kRxSize = 42, kTxSize = 43, kRxStrip = 44 };
  // Page code of the parameters tab.
  enum : int32_t { kServiceParameters = 13 };
  // Screening kinds: none, or ASCII text (every byte below 32 but TAB and CR dropped).
  enum : int8_t { kScreenNone = 0, kScreenText = 1 };
  static constexpr int32_t kBufferMin = 100;
  static constexpr int32_t kBufferMax = 16777216;
  static constexpr int32_t kConnectedSeconds = 3;

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void GetKindRecord(TKindRecord& record) override;
  void Process() override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;

  // ---- the script driver protocol's hooks
  bool GetTransmit(TBuffer*& out) override;
  uint8_t TakeReceived(TBuffer& received) override;
  void SessionEnded() override;

  TBuffer* ReceiveBuffer() const { return rx_.get(); }
  TBuffer* TransmitBuffer() const { return tx_.get(); }
  // The connection the Connexion alias names; nil when none.
  TNodConnexion* Connexion() const;

 protected:
  // The rows of the parameters tab (the e-mail resource adds its own).
  virtual void WriteParameterRows(THTMLBuffer& page, bool editable);
  // Makes both buffers again with the current sizes and hands them to the task.
  void RebuildBuffers();
  // The last exchange is now: the link counts as connected for the next 3 s.
  void TouchExchange();

 private:
  int32_t rx_size_ = 1000;
  int32_t tx_size_ = 200;
  int8_t screening_ = kScreenNone;
  std::unique_ptr<TBuffer> rx_;
  std::unique_ptr<TBuffer> tx_;
  int32_t last_exchange_ = 0;
  bool running_ = false;
};

// The mailbox password input: only the save of the application file reads its value back; pages, exports
// and traces get an empty text, and an empty text written to it (a blank password field) changes nothing.
// The resource reads the password through the string accessor.
class TNodPropIOInPassword : public TNodPropIOInString {
 public:
  const TNodClass& Class() const override;
  using TNodPropIOInString::GetValue;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
};

class TNodRessScriptPOP3 : public TNodRessScriptDriver {
 public:
  // Child ids.
  enum : int32_t {
    kLogin = 46,
    kPSW = 47,
    kFilter = 48,
    kTempo = 49,
    kAck = 50,
    kManual = 51,
    kRxReady = 53,
    kRxAdd = 54,
    kSubject = 55,
    kRxInfo = 56,
    kRxDate = 57,
    kRxCount = 58,
  };
  static constexpr int32_t kDefaultInterval = 60;
  static constexpr int32_t kCountMax = 2000000000;

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void Process() override;

  // ---- the mailbox client in place of the script's exchange
  bool GetTransmit(TBuffer*& out) override;
  uint8_t TakeReceived(TBuffer& received) override;

  const TPop3Client& Client() const { return client_; }
  bool MessageWaiting() const { return waiting_; }

 protected:
  void WriteParameterRows(THTMLBuffer& page, bool editable) override;

 private:
  // Opens the connection for a poll when it is closed; true when the poll started.
  bool StartPoll();
  void TakeMessage();
  void ClearMessage();

  bool waiting_ = false;
  std::string sender_;
  std::string subject_;
  int32_t message_time_ = 0;
  int32_t received_count_ = 0;
  bool manual_ = false;
  int32_t interval_ = kDefaultInterval;
  int32_t poll_deadline_ = 0;
  TPop3Client client_;
};

ORVO_NOD_CLASS(TNodPropIOInPassword);
ORVO_NOD_CLASS(TNodRessScriptDriver);
ORVO_NOD_CLASS(TNodRessScriptPOP3);
