// The D.I.Y. resource, whose status text, fault, synchronisation and witness come from four input pins wired
// by the installer, and the script resource, a D.I.Y. resource whose built-in script task runs one slice at
// every resource cycle with the resource as its context (it reads and writes those pins by path).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "resources/resource.h"

class TNodScriptTsk;

// Text ids (assets/texts/functions/script.txt).
enum : uint32_t {
  kTextDIY = 976040,             // "D.I.Y."
  kTextDIYCategory = 976041,     // "Processus personnalisé" / "Customized process"
  kTextDIYActivation = 976042,   // Quand "InWitness" = True / When "InWitness" = True
  kTextDIYState = 976043,        // "Etat:" / "Status:"
  kTextRessScript = 976044,      // "Script"
  kTextRessScriptOpen = 976045,  // "Script..."
};

class TNodRessDIY : public TNodRess {
 public:
  // Child ids of the pins.
  enum : int32_t { kInStatus = 35, kInFault = 36, kInSynchro = 37, kInWitness = 38, kStatus = 39 };
  // Bits of the pin mask: the pins a kind does without.
  enum : uint8_t {
    kMaskInStatus = 0x01,
    kMaskInFault = 0x02,
    kMaskInSynchro = 0x04,
    kMaskInWitness = 0x08,
    kMaskStatus = 0x10,
  };

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void GetKindRecord(TKindRecord& record) override;
  void Process() override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  std::string GetStateText() override { return status_; }
  void SetFromRemoteText(std::string_view text) override;

 protected:
  // Set by a kind before the creation stage.
  void SetPinMask(uint8_t mask) { pin_mask_ = mask; }

 private:
  uint8_t pin_mask_ = 0;
  std::string status_;
};

class TNodRessScript : public TNodRessDIY {
 public:
  enum : int32_t { kTask = 40 };
  // Uptime in seconds before the task first runs.
  static constexpr int32_t kTaskStartUptime = 5;

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void GetKindRecord(TKindRecord& record) override;
  void Process() override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  TNodScriptTsk* Task() const { return task_; }

 private:
  TNodScriptTsk* task_ = nullptr;
};

ORVO_NOD_CLASS(TNodRessDIY);
ORVO_NOD_CLASS(TNodRessScript);
