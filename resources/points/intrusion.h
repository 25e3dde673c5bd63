// TNodRessAlarm (347): one detector of an intrusion system. It is armed by the alarm zone of the resource
// (or always, "H24"), gives an exit delay after arming and an entry delay before an intrusion alarms,
// counts its alarms and inhibits itself after AlarmMax of them, and watches a tamper input at all times.
// Its state (AlarmID):
//   0 armed, at rest   1 alarm            2 disarmed, at rest   3 disarmed, detector active
//   4 tamper alarm     5 forced inhibition 6 inhibited by AlarmMax  7 exit delay   8 entry delay
//   9 no zone (configuration error, Fault set)
// Times are whole seconds of uptime. The detector is read through GetDetectorInput (the InLink pin here);
// the slot-module detector overrides it with its module input.
#pragma once

#include <cstdint>
#include <string>

#include "resources/resource.h"

// Child ids.
enum : int32_t {
  kAlarmInLink = 35,
  kAlarmInhibition = 36,
  kAlarmAutoProtect = 37,
  kAlarmNot = 38,
  kAlarmOutDelay = 39,
  kAlarmInDelay = 40,
  kAlarmAlarmMax = 41,
  kAlarmAlarmMode = 42,
  kAlarmAlarmCount = 43,
  kAlarmAlarm = 44,
  kAlarmAlarmID = 45,
  kAlarmOutDelayOn = 46,
  kAlarmInDelayOn = 47,
};

// States.
enum : uint8_t {
  kAlarmSleep = 0,
  kAlarmIntrusion = 1,
  kAlarmRest = 2,
  kAlarmFault = 3,
  kAlarmTamper = 4,
  kAlarmForcedInhibition = 5,
  kAlarmMaxInhibition = 6,
  kAlarmExit = 7,
  kAlarmEntry = 8,
  kAlarmConfigError = 9,
};

constexpr uint32_t kClassIdAlarm = 347;
enum : int32_t { kAlarmServiceParameters = 13 };
constexpr int16_t kAlarmDelayMax = 900;
constexpr int16_t kAlarmMaxLimit = 100;
constexpr int32_t kAlarmCountMax = 2000000000;

class TNodRessAlarm : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  // The state's text, then " (<AlarmCount>!)" while alarms are counted.
  std::string GetStateText() override;
  void Process() override;
  void GetKindRecord(TKindRecord& record) override;

  // The detector input: the InLink pin, false without it.
  virtual bool GetDetectorInput();

  static std::string StateText(int state);
  uint8_t AlarmID() const { return state_; }
  int32_t AlarmCount() const { return count_; }
  bool Alarm() const { return alarm_; }

 private:
  // The next state of the detector's branch (step 5 of the cycle) from the current one.
  uint8_t EvaluateInputs(uint8_t state, bool armed);
  // Counts one alarm: the given state, or the inhibition once AlarmMax alarms are counted.
  uint8_t CountAlarm(uint8_t state);
  void SetCount(int32_t count);

  bool not_ = false;
  int16_t in_delay_ = 0;
  int16_t out_delay_ = 0;
  int16_t alarm_max_ = 0;
  int8_t alarm_mode_ = 0;
  bool alarm_ = false;
  uint8_t state_ = kAlarmRest;
  bool in_delay_on_ = false;
  bool out_delay_on_ = false;
  int32_t count_ = 0;
  bool last_tamper_ = false;
  int32_t exit_deadline_ = 0;
  int32_t entry_deadline_ = 0;
  bool latched_ = false;
  bool armed_memory_ = false;
};

ORVO_NOD_CLASS(TNodRessAlarm);
