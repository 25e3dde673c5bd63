// Zone reflection points: the heating zones of a remote unit. Both kinds report comfort, reduced and economy
// set-points with their dates, a shift coefficient, the ambient temperature and the set-point in force, and
// send back the four set-points to use (each brought into its range when it changes). The pilot-wire zone
// (707) adds the zone's mode and its names; the on/off zone (710) the output's state and its hysteresis,
// sharing mode, cycle and inversion, each with the value to send.
//
// Values live in one table by child id; each kind's item table says which line sets which child (and whose
// unit code a pin takes), and its command table which children travel back in which item.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "services/data_center/reflections.h"

enum : int32_t {
  kZoneConfortSP = 41,
  kZoneConfortSPDate = 42,
  kZoneReducedSP = 43,
  kZoneReducedSPDate = 44,
  kZoneShiftCoef = 45,
  kZoneShiftCoefDate = 46,
  kZoneTAmb = 47,
  kZoneSetPoint = 48,
  kZoneEcoSP = 49,
  kZoneEcoSPDate = 50,
  kZoneConfortSPCmd = 51,
  kZoneReducedSPCmd = 52,
  kZoneShiftCoefCmd = 53,
  kZoneEcoSPCmd = 54,
  // pilot-wire zone
  kZoneFPMode = 55,
  kZoneFPModeStatus = 56,
  kZoneFPModeText = 57,
  // on/off zone
  kZoneBackValue = 55,
  kZoneHyst = 56,
  kZoneHystDate = 57,
  kZoneHystCmd = 58,
  kZoneHystMode = 59,
  kZoneHystModeDate = 60,
  kZoneHystModeCmd = 61,
  kZoneCycle = 62,
  kZoneCycleDate = 63,
  kZoneCycleCmd = 64,
  kZoneInvDO = 65,
  kZoneInvDOInv = 66,
  kZoneLastId = 66,
};

// One line of a kind's item table: the item number, the pin that takes the line's unit and attribute (0:
// none) and the child the value sets (0: none).
struct TZoneItem {
  int Item;
  int32_t Pin;
  int32_t Value;
};

// NOLINTNEXTLINE(readability-identifier-naming): the stored class keeps its name.
class TNodRessPTS_ZoneDT : public TNodRessPTS {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  bool ApplyItem(int n, const TPtsItem& item) override;
  bool AppendValue(std::string& data, int32_t& time) override;
  std::string ValueText() override;
  void UpdateStatus() override;

  double Field(int32_t id) const { return id >= 41 && id <= kZoneLastId ? fields_[id - 41] : 0; }

 protected:
  // The kind's tables.
  virtual const TZoneItem* Items(size_t& count) const = 0;
  // The command items in order: item number and child (0 for the end).
  virtual const TZoneItem* Commands(size_t& count) const = 0;
  // How a child's value is kept: 'a' analog (1 decimal), 't' time, 'b' Boolean, 'i' integer, 's' text, 0
  // not a zone child.
  virtual char FieldKind(int32_t id) const;
  // The range a child is brought into (false: none).
  virtual bool FieldRange(int32_t id, double& lo, double& hi) const;
  void StoreField(int32_t id, double x);
  std::array<double, kZoneLastId - 40> fields_{};
};

// NOLINTNEXTLINE(readability-identifier-naming): the stored class keeps its name.
class TNodRessPTS_ZoneDTFP : public TNodRessPTS_ZoneDT {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  std::string ValueText() override;
  std::string ModeName() const;

 protected:
  const TZoneItem* Items(size_t& count) const override;
  const TZoneItem* Commands(size_t& count) const override;
  char FieldKind(int32_t id) const override;
  bool FieldRange(int32_t id, double& lo, double& hi) const override;

 private:
  std::string mode_text_;
};

// NOLINTNEXTLINE(readability-identifier-naming): the stored class keeps its name.
class TNodRessPTS_ZoneDTTOR : public TNodRessPTS_ZoneDT {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;

 protected:
  const TZoneItem* Items(size_t& count) const override;
  const TZoneItem* Commands(size_t& count) const override;
  char FieldKind(int32_t id) const override;
  bool FieldRange(int32_t id, double& lo, double& hi) const override;
};

ORVO_NOD_CLASS(TNodRessPTS_ZoneDT);
ORVO_NOD_CLASS(TNodRessPTS_ZoneDTFP);
ORVO_NOD_CLASS(TNodRessPTS_ZoneDTTOR);
