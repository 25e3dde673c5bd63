// Tariff periods of a PME-PMI meter: `TNodRessPTarifaire` (class 394) stands for one period of the meter's
// tariff (`Kind` 1..12). It is active while the meter's last accepted frame names its period as the
// current one, and while active it takes the period's energies and contracted power from that frame. The
// meter keeps its periods in its folder "PTariff" (TNodRessIECptPmePmi::SetPeriodResource).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "resources/resource.h"

class TNodRessIECptPmePmi;

enum : int32_t {
  kPeriodKind = 35,
  kPeriodKeyStrEtat = 36,
  kPeriodWhIn = 37,  // 37..43: the seven slots of the frame record
  kPeriodWhOut = 40,
  kPeriodContractedPower = 43,
  kPeriodDateExchange = 44,
  kPeriodServiceFormat = 41,
};

constexpr uint32_t kClassIdPeriod = 394;
constexpr int32_t kPeriodLast = 12;
constexpr size_t kPeriodKeyStrMax = 127;
constexpr uint8_t kPeriodUnknown = 255;
constexpr char kPeriodFolderName[] = "PTariff";

// The code of a period number 0..12 ("?" for 0 and for others).
const char* PeriodCode(int32_t number);
// The number of a code (trailing blanks removed, at most 7 characters, case-insensitive); kPeriodUnknown
// for an unknown code.
uint8_t PeriodNumber(std::string_view code);

class TNodRessPTarifaire : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  std::string GetStateText() override;
  void Process() override;
  void GetKindRecord(TKindRecord& record) override;

  // Frees the three injection pins when the meter's option is 10, else makes the missing ones.
  void UpdateOutputPins();
  int32_t Kind() const { return kind_; }
  double Slot(int i) const { return slots_[i]; }
  // The meter: the parent of the folder.
  TNodRessIECptPmePmi* Meter() const;

 private:
  int32_t kind_ = 0;
  std::string key_str_etat_ = "^1";
  double slots_[7] = {};
  int32_t date_exchange_ = 0;
};

ORVO_NOD_CLASS(TNodRessPTarifaire);
