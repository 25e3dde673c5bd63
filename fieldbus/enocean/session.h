// The EnOcean link (protocol 36) between the system and a radio receiver module: on a serial port, the
// serial port of the radio bridge module, or a TCP connection to a network receiver. The socket cuts the
// received bytes into telegram records (ESP3, or ESP2 in binary or as hexadecimal text on an IP circuit),
// drops radio repeats, hands radio telegrams to the radio network site of its connection and sends the
// answer a bidirectional device builds; it asks the receiver for its base ID when it needs one to send.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "fieldbus/enocean/frames.h"
#include "net/core/messagerie.h"
#include "net/core/socket.h"

class TBuffer;
class TNodConnexion;

// Properties of a connection that runs the protocol.
enum : int32_t { kCnxReceptType = 30, kCnxReceptAdr = 31, kCnxProtocEsp3 = 32 };

// Exchange states of the socket.
enum : uint8_t { kEnOceanIdle = 0, kEnOceanNeedBaseId = 1, kEnOceanWaitBaseId = 2, kEnOceanWaitResponse = 3 };

// Seconds without an accepted telegram after which the socket closes (13 "Time-Out").
constexpr int32_t kEnOceanIdleSecs = 1800;
// A repeat of the last accepted telegram within this many seconds is ignored.
constexpr int32_t kEnOceanRepeatSecs = 2;

// A device that may answer the telegrams it receives (a bidirectional actuator).
class TEnOceanAnswerer {
 public:
  virtual ~TEnOceanAnswerer() = default;
  // Whether the device answers: its import/export kind is "Import/Export".
  virtual bool AnswersTelegrams() const = 0;
  // The device's sender number 0..127 added to the base ID; 128 when it has none (it sends nothing).
  virtual uint8_t SenderNumber() const = 0;
  // The answer: the type byte and DB3..DB0; the export number it carries.
  virtual uint16_t BuildAnswer(bool teach_in, uint8_t type_code, std::array<uint8_t, 5>& data) = 0;
  // The answer (or the base-ID request sent in its place) went out: the export it carried is done.
  virtual void AnswerDone(uint16_t number) = 0;
};

// The radio network site a connection feeds: true when a device took the telegram, that device (or nil)
// given back. The operator panel's link hands the telegrams of its own receiver to the same operation.
class TEnOceanNetwork {
 public:
  virtual ~TEnOceanNetwork() = default;
  virtual bool ReceiveTelegram(const TEnOceanTelegram& telegram, TEnOceanAnswerer*& device) = 0;
};

class TMessagerieEnOcean : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieEnOcean";
  static void GetInfo(TProtocolInfo& out);
  static void InitConnexion(TNodConnexion* cnx);
  static void BuildConfigPage(TNodConnexion* cnx);
};

class TSocketEnOcean : public TSocketMono {
 public:
  explicit TSocketEnOcean(const TConnectionRecord& record);

  void Event(uint8_t kind) override;
  uint8_t Receive(TBuffer& buffer) override;
  void HandleByte(uint8_t byte);

  uint8_t ExchangeState() const { return state_; }
  const std::string& BaseId() const { return base_id_; }
  bool TextMode() const { return text_mode_; }

 private:
  TNodConnexion* Connexion() const;
  TEnOceanNetwork* Network() const;
  void Trace(uint8_t kind, std::string_view text);
  void TraceTelegram(uint8_t kind, const TEnOceanTelegram& t);
  void HandleTelegram(const TEnOceanTelegram& t);
  void Answer(TEnOceanAnswerer& device, const TEnOceanTelegram& t);
  void SendFrame(const TEnOceanFrame& frame);
  void StoreBaseId(uint32_t id);

  bool esp3_ = false;
  bool stc_ = false;
  bool text_mode_ = false;
  std::string base_id_;
  uint8_t state_ = kEnOceanIdle;
  TEsp3Receiver esp3_rx_;
  TEnOceanBuffer esp2_rx_;
  uint16_t byte_timer_ = 0xFFFF;
  TEnOceanTelegram last_;
  bool has_last_ = false;
  int32_t last_time_ = 0;
  uint16_t export_number_ = 0;
};
