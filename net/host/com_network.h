// Serial networks: a network node that owns one host COM port. Its circuit hands every received chunk to the
// one messagerie of the protocol chosen on its connection child "Cnx" and queues that messagerie's frames
// into the port's transmit ring. The port is polled at the start of every network tick and is also watched
// on the main loop, so that bytes that arrive are handled (and answered) in the loop turn they arrive.
//
// `TNodNetCom` keeps its line settings as the "Format" text; `TNodNetModemLS` (leased-line modem) and
// `TNodNetBRIKDumo` (older terminals) run at fixed settings (9600 bauds, no parity, 8 data bits, 1 stop bit)
// and have no Format.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/com_port.h"
#include "host/event_loop.h"
#include "kernel/buffer.h"
#include "kernel/net_text.h"
#include "net/core/network.h"

class THTMLBuffer;

// Child ids of serial networks (beside those of every network node; Format is kNetComPortSettings).
enum : int32_t {
  kNetComErrorRx = 8,
  kNetComCnx = 10,
};
// Posted field of the port name on the settings page.
constexpr int kNetComPortField = 7;

// The watch of a port's device on the main loop (the loop of the host sockets): kept while the same loop and
// descriptor stand, dropped when the port goes; a loop that went away took its watches along.
class TComPortWatch {
 public:
  // Watches fd for reading on behalf of owner; nothing without a loop or a descriptor.
  void Watch(int fd, TFdOwner* owner);
  void Unwatch();
  // A loop watches the descriptor: its readiness reaches the owner.
  bool Watching() const { return fd_ >= 0; }

 private:
  TEventLoop* loop_ = nullptr;
  int fd_ = -1;
};

// A port name posted in the field of the page: "COMn" of the port table, or "" for "-" and nothing. False
// when nothing was posted or the name is not one of the table.
bool PostedComPortName(THTMLBuffer& page, int field, std::string& name);

class TNodNetCom : public TNodNet, public TFdOwner {
 public:
  static constexpr uint32_t kRingSize = 4096;

  ~TNodNetCom() override;
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void ApplyRunState(bool run, uint8_t& status, uint8_t& error) override;
  void Poll() override;
  TCv* CreateCv(const TConnectionRecord& record) override;
  // A connection of a network whose port failed gets the network's error.
  uint8_t OpenCv(TCnxPort* cnx, const TConnectionRecord& record) override;
  uint8_t GetMediaKind() const override { return 1; }
  bool HandlePostField(int field, int action) override;
  void WriteConfigPage() override;

  // The port told the owner that received bytes wait.
  virtual void OnSerialData(TSerial* port);
  // Makes the port for the settings (stored as the network's settings); true when it opened.
  virtual bool OpenPort(const TLineSettings& settings);

  // TFdOwner: the port's device is readable.
  void FdReady(int fd, uint32_t events) override;

  TSerial* Port() const { return port_.get(); }
  // The host COM port (nullptr when there is none or the port is a module's).
  TCom* HostPort() const { return dynamic_cast<TCom*>(port_.get()); }
  TBuffer* RxBuffer() const { return rx_.get(); }
  const TLineSettings& LineSettings() const { return settings_; }
  // The Format text: the settings text, "|"-joined (without port name on a module's port).
  std::string FormatText() const;
  // Applies a posted Format text: a whole settings text, or one field as a letter, "_" and the field text.
  void SetFormat(std::string_view posted);

 protected:
  // Fixed-setting variants have no Format property and keep their settings.
  virtual bool HasFormat() const { return true; }

  TLineSettings settings_;

 private:
  void FreePort();
  // A device that went away while open: the port is freed, the circuits closed, the network reports it.
  void CheckLost();
  void WriteFormatSelect(TNod* format);

  std::unique_ptr<TSerial> port_;
  std::unique_ptr<TBuffer> rx_;
  TComPortWatch watch_;
};

class TNodNetModemLS : public TNodNetCom {
 public:
  const TNodClass& Class() const override;
  void WriteConfigPage() override {}

 protected:
  bool HasFormat() const override { return false; }
};

class TNodNetBRIKDumo : public TNodNetCom {
 public:
  const TNodClass& Class() const override;
  // Without Title: "BRIK_" and the parent's name (24 characters at most).
  std::string GetLabel() const override;

 protected:
  bool HasFormat() const override { return false; }
};

// The circuit of a serial network: it works on its network's port and receive buffer.
class TCvCom : public TCv {
 public:
  using TCv::TCv;
  const char* ClassName() const override { return "TCvCom"; }
  void Event(uint8_t kind) override;
  uint8_t Open(TCnxPort* cnx, const TConnectionRecord& record) override;
  // Queues what the transmit ring takes (the rest stays in the frame); without port the frame is dropped
  // with 1 "No".
  uint8_t Send(TBuffer& buffer, TMessagerie* messagerie) override;
  void Flush() override;

 private:
  TNodNetCom* Node() const;
};

ORVO_NOD_CLASS(TNodNetCom);
ORVO_NOD_CLASS(TNodNetModemLS);
ORVO_NOD_CLASS(TNodNetBRIKDumo);

// Text ids (assets/texts/net/serial.txt and the pages' list).
enum : uint32_t {
  kTextNetComErrorRx = 933001,
  kTextNetComFormat = 933002,
  kTextNetComCaption = 933010,
  kTextNetModemLSCaption = 933011,
  kTextNetBRIKCaption = 933012,
  kTextNetComFormatSection = 8586,
  kTextNetComPortRow = 46083,
  kTextNetComSpeedGroup = 10898,
  kTextNetComParityGroup = 4845,
  kTextNetComDataGroup = 12054,
  kTextNetComStopGroup = 10678,
};
