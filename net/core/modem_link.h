// The seams between a modem network and the sub-protocols it runs on its line: what the AT-command modem
// driver and the peer auto-configuration ask of their network (`TModemLinkHost`, implemented by the modem
// network), what the network asks of its modem driver (`TModemDriver`, implemented by the driver), and the
// network's SMS services built on its driver (`TModemSmsServices`: status letters, queueing by ticket, the
// SMS stack and the SMS counters).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kernel/net_text.h"

class TNod;
class TNodConnexion;
class TNodSubProtocol;
class TModemDriver;

// Modem kinds of the network's Kind property.
enum : uint8_t {
  kModemPstnExternal = 0,
  kModemGsmExternal = 1,
  kModemPstnModule = 2,
  kModemGsmModule = 3,
  kModemPstnInternal = 4,
  kModemGsmInternal = 5,
  kModemTetraTeltronic = 6,
  kModemTetraMotorola = 7,
};
inline bool IsGsmModemKind(uint8_t kind) {
  return kind == kModemGsmExternal || kind == kModemGsmModule || kind == kModemGsmInternal;
}
inline bool IsTetraModemKind(uint8_t kind) {
  return kind == kModemTetraTeltronic || kind == kModemTetraMotorola;
}
inline bool IsInternalModemKind(uint8_t kind) {
  return kind == kModemPstnInternal || kind == kModemGsmInternal;
}

// Child ids of the modem network's properties.
enum : int32_t {
  kModemNetKind = 11,
  kModemNetFormat = 12,
  kModemNetPhoneNumber = 13,
  kModemNetModemNumber = 14,
  kModemNetCall = 15,
  kModemNetReset = 16,
  kModemNetEnabledDial = 17,
  kModemNetHayes = 18,
  kModemNetAutoConf = 19,
  kModemNetPpp = 20,
  kModemNetGsmPin = 21,
  kModemNetGsmServer = 22,
  kModemNetSmsTxEnabled = 23,
  kModemNetSmsRxCount = 24,
  kModemNetSmsTxCount = 25,
  kModemNetRadioLevel = 26,
};

// Dial modes: the transport of the record that placed the current call.
enum : uint8_t { kDialDirect = 0, kDialIp = 1, kDialDirect2 = 2, kDialOnly = 3 };

class TModemSmsServices;

// The circuit that carries the exchange once the peer is known: the line's bytes go to its input, and
// StartData hands what came to its protocol (false when the circuit cannot carry data).
class TModemExchange {
 public:
  virtual void PushByte(uint8_t byte) = 0;
  virtual bool StartData() = 0;
  virtual uint8_t ExchangeProtocol() const = 0;
  virtual TNodConnexion* ExchangeConnexion() const = 0;

 protected:
  ~TModemExchange() = default;
};

class TModemLinkHost {
 public:
  virtual uint8_t ModemKind() const = 0;
  virtual std::string GsmPin() const = 0;
  virtual std::string GsmServer() const = 0;
  virtual bool DialEnabled() const = 0;
  virtual uint8_t DialMode() const = 0;
  virtual void SetDialMode(uint8_t mode) = 0;
  // Whether a PPP sub-protocol runs on this line, and the login it is to use.
  virtual bool HasPpp() const = 0;
  virtual void SetPppLogin(const std::string& login, const std::string& password) = 0;
  // The modem's radio level 0..100 (the network's RadioLevel).
  virtual void SetRadioLevel(uint8_t level) = 0;
  // The port's receive and transmit queues are emptied / the port is closed and opened again.
  virtual void ClearLineQueues() = 0;
  virtual void ReopenLine() = 0;
  // The network's Error cleared; the network switched off and on again a few seconds later.
  virtual void ClearLinkError() = 0;
  virtual void ScheduleLinkRestart() = 0;
  // Everything on the line ends with that reason.
  virtual void CloseLink(uint8_t reason) = 0;
  // The network's SMS services (counters, stack).
  virtual TModemSmsServices& SmsServices() = 0;
  // The dial connection ("CnxAT") and the first circuit that can carry an exchange (state 0 or 2).
  virtual TNodConnexion* DialConnexion() = 0;
  virtual TModemExchange* ExchangeCircuit() = 0;
  // Bytes still waiting in the line's transmit queue, and the bytes the line moved so far, both ways (a
  // count that only grows while the port stays open).
  virtual uint32_t LineTxPending() const = 0;
  virtual uint32_t LineTraffic() const = 0;
  // The driver's and the auto-configuration's slots: a claim succeeds when the slot is empty; a release
  // clears it when the releaser holds it.
  virtual bool ClaimModemSlot(TModemDriver* driver) = 0;
  virtual void ReleaseModemSlot(TModemDriver* driver) = 0;
  virtual bool ClaimAutoConfSlot(TNodSubProtocol* autoconf) = 0;
  virtual void ReleaseAutoConfSlot(TNodSubProtocol* autoconf) = 0;

 protected:
  ~TModemLinkHost() = default;
};

// What the network asks of its modem driver.
class TModemDriver {
 public:
  virtual TNodSubProtocol& SubProtocol() = 0;
  // Dialling: enabled and waiting in the idle states with no number; a number taken for the next idle step.
  virtual bool IsModemIdle() const = 0;
  virtual bool Dial(const std::string& number) = 0;
  virtual bool IsConnected() const = 0;
  virtual bool IsInCall() const = 0;
  // Line letter ('A' dialling, 'R' ringing, 'C' connected, 'V' idle) and device letter.
  virtual std::string GetStatusLetters() const = 0;
  virtual uint8_t Signal() const = 0;
  virtual uint8_t GPRSEnabled() const = 0;
  virtual std::string GprsNumber() const = 0;
  virtual std::string GprsLogOn() const = 0;
  virtual std::string GprsPassword() const = 0;
  // SMS jobs by ticket.
  virtual bool CanQueueSms() const = 0;
  virtual int32_t QueueSms(const TSmsRecord& record) = 0;
  virtual void CancelSms(int32_t& ticket) = 0;
  virtual uint8_t GetSmsResult(int32_t& ticket) = 0;

 protected:
  ~TModemDriver() = default;
};

// The modem network's SMS services: the owner gives its node (the counters are its children 24 and 25), its
// kind and its driver.
class TModemSmsServices {
 public:
  static constexpr int32_t kChildRxCount = kModemNetSmsRxCount;
  static constexpr int32_t kChildTxCount = kModemNetSmsTxCount;
  static constexpr uint32_t kStackPlaces = 100;
  static constexpr uint32_t kCounterMax = 999999999;

  TModemSmsServices(TNod& owner, const TModemLinkHost& host) : owner_(owner), host_(host) {}

  void SetDriver(TModemDriver* driver) { driver_ = driver; }
  TModemDriver* Driver() const { return driver_; }

  bool TxEnabled() const { return tx_enabled_; }
  void SetTxEnabled(bool on) { tx_enabled_ = on; }
  uint32_t RxCount() const { return rx_count_; }
  uint32_t TxCount() const { return tx_count_; }
  void SetCounts(uint32_t rx, uint32_t tx) { rx_count_ = rx, tx_count_ = tx; }

  std::string GetModemStatusLetters() const;
  bool CanQueueSms() const;
  int32_t QueueSms(const TSmsRecord& record);
  void CancelSms(int32_t& ticket);
  uint8_t GetSmsResult(int32_t& ticket);
  bool IsSmsStackEmpty() const;
  bool PushSms(const TSmsRecord& record);
  // The oldest record of the stack, taken; false when none (or sending is off).
  bool PopSms(TSmsRecord& record);
  uint32_t StackCount() const;
  bool HasStack() const { return stack_ != nullptr; }
  // Frees the stack and what it holds (the network stops).
  void FreeStack() { stack_.reset(); }
  void CountSmsReceived();
  void CountSmsSent();
  void ResetSmsCounters();

 private:
  void Notify(int32_t child);

  TNod& owner_;
  const TModemLinkHost& host_;
  TModemDriver* driver_ = nullptr;
  bool tx_enabled_ = false;
  uint32_t rx_count_ = 0;
  uint32_t tx_count_ = 0;
  std::unique_ptr<TStackSMS> stack_;
};
