// The I/O slot modules: the digital-input, digital-output, analog and pilot-wire cards behind a bus gateway.
// `TNodRessKEDAIO` holds up to seven channels, each with a kind (digital input, digital output, analog
// input, analog output or pilot wire), the point classes the installer may choose for it and the point
// resource of the chosen class (fieldbus/gateway/channel_points.h), made under the module.
//
// Entries: the request is length, 8, then one record per channel in channel order; the reply is length,
// flags, type, then one record per channel. Record sizes follow the channel kind (input 5 / 5, output 3 / 1,
// analog input 3 / 5, analog output 5 / 1, pilot wire 1 / 1), so every model has a fixed request and reply
// length: a reply of another length is refused and leaves the points as they were.
//
// A valve point (three-point actuator) uses two outputs: on the output channels marked as pairing with the
// channel before, a channel without a point of its own carries the valve's closing output.
//
// "IOKind" (36) is the channels' class ids as "[000000E1]|" per channel; writing it chooses the classes.
//
// Example: a fresh 501 has DI1..DI4 (`TNodRessKedaDI`); its request is 22, 8 and four 5-byte records at
// 2, 7, 12, 17, and it accepts a reply of length 23 with records at 3, 8, 13, 18.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fieldbus/gateway/slot_module.h"

enum : int32_t { kKedaIOKind = 36 };
// The Configuration tab of an I/O module, and the page code of its channel selectors (index: channel).
enum : int32_t { kKedaIOTabConfig = 13, kKedaIOFieldChannel = 1 };

// Channel kinds.
enum : uint8_t {
  kKedaChannelNone = 0,
  kKedaChannelDigitalIn = 1,
  kKedaChannelDigitalOut = 2,
  kKedaChannelAnalogIn = 3,
  kKedaChannelAnalogOut = 4,
  kKedaChannelPilotWire = 5,
};

constexpr int kKedaChannelMax = 7;

constexpr uint32_t kClassIdKeda501 = 193;
constexpr uint32_t kClassIdKeda502 = 194;
constexpr uint32_t kClassIdKeda503 = 195;
constexpr uint32_t kClassIdKeda505 = 197;
constexpr uint32_t kClassIdKeda511 = 202;
constexpr uint32_t kClassIdKeda512 = 203;
constexpr uint32_t kClassIdKeda513 = 204;
constexpr uint32_t kClassIdKeda514 = 205;
constexpr uint32_t kClassIdKeda519 = 208;
constexpr uint32_t kClassIdKeda520 = 209;

struct TKedaChannel {
  uint8_t Kind = kKedaChannelNone;
  std::array<uint32_t, 4> Classes{};  // the selectable point classes (0: none)
  uint32_t ClassId = 0;               // the chosen class
  bool PairsWithPrevious = false;     // may carry the closing output of the previous channel's valve
  TNodRess* Point = nullptr;
};

// The select of a channel's point class, posted as the control (kKedaIOFieldChannel, channel): "---" (0),
// then the selectable classes by caption, the chosen one selected.
void WriteChannelKindSelector(THTMLBuffer& page, int channel, const TKedaChannel& entry);

class TNodRessKEDAIO : public TNodRessKEDA {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void ChildRemoved(TNod* child) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;

  bool ParseReply(std::span<uint8_t> entry) override;
  void BuildRequest(std::span<uint8_t> entry, uint16_t room) override;
  // Sets the channel count and records of the model.
  virtual void ConfigurePoints() {}

  // Makes, replaces or frees the point of channel i (1..count) after its class.
  void EnsureChannelPoint(int i);
  // Chooses the class of channel i (0 frees its point) and ensures the point.
  void SetChannelClass(int i, uint32_t class_id);
  std::string IOKindText() const;
  void SetIOKindText(std::string_view text);

  int ChannelCount() const { return count_; }
  const TKedaChannel& Channel(int i) const { return channels_[static_cast<size_t>(i - 1)]; }
  uint8_t RequestLength() const;
  uint8_t ReplyLength() const;

 protected:
  // Sets channels first..last to the kind and classes given (the first class chosen).
  void SetChannels(int first, int last, uint8_t kind, std::initializer_list<uint32_t> classes,
                   bool pairs = false);
  void SetChannelCount(int count) { count_ = count; }

 private:
  std::string PointName(int i, uint32_t class_id) const;
  // The point of channel i as the records see it (nullptr for none or i out of range).
  TNod* PointOf(int i) const;
  void AdoptOlderOutputs();
  void WriteConfigurationTab(THTMLBuffer& page);

  int count_ = 0;
  std::array<TKedaChannel, kKedaChannelMax> channels_{};
};

class TNodRessKEDA501 : public TNodRessKEDAIO {
 public:
  const TNodClass& Class() const override;
  void ConfigurePoints() override;
};
class TNodRessKEDA512 : public TNodRessKEDA501 {
 public:
  const TNodClass& Class() const override;
};
class TNodRessKEDA505 : public TNodRessKEDAIO {
 public:
  const TNodClass& Class() const override;
  void ConfigurePoints() override;
};
class TNodRessKEDA502 : public TNodRessKEDAIO {
 public:
  const TNodClass& Class() const override;
  void ConfigurePoints() override;
};
class TNodRessKEDA514 : public TNodRessKEDA502 {
 public:
  const TNodClass& Class() const override;
};
class TNodRessKEDA513 : public TNodRessKEDAIO {
 public:
  const TNodClass& Class() const override;
  void ConfigurePoints() override;
};
class TNodRessKEDA503 : public TNodRessKEDAIO {
 public:
  const TNodClass& Class() const override;
  void ConfigurePoints() override;
};
class TNodRessKEDA511 : public TNodRessKEDAIO {
 public:
  const TNodClass& Class() const override;
  void ConfigurePoints() override;
};
class TNodRessKEDA519 : public TNodRessKEDAIO {
 public:
  const TNodClass& Class() const override;
  void ConfigurePoints() override;
};
class TNodRessKEDA520 : public TNodRessKEDAIO {
 public:
  const TNodClass& Class() const override;
  void ConfigurePoints() override;
};

ORVO_NOD_CLASS(TNodRessKEDAIO);
ORVO_NOD_CLASS(TNodRessKEDA501);
ORVO_NOD_CLASS(TNodRessKEDA512);
ORVO_NOD_CLASS(TNodRessKEDA505);
ORVO_NOD_CLASS(TNodRessKEDA502);
ORVO_NOD_CLASS(TNodRessKEDA514);
ORVO_NOD_CLASS(TNodRessKEDA513);
ORVO_NOD_CLASS(TNodRessKEDA503);
ORVO_NOD_CLASS(TNodRessKEDA511);
ORVO_NOD_CLASS(TNodRessKEDA519);
ORVO_NOD_CLASS(TNodRessKEDA520);
