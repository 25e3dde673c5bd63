// The plan of a set-point agenda, kept as child nodes of the agenda: periods (TNodPeriod), each holding
// timed set-points (TNodSetPoint, "SetPoint" + n) and optionally a recurrence rule (TNodRecurrence,
// "Recurence"), plus the one events period (TNodPeriodEvt, "PeriodEvt") that records set-points as they
// happen. Times are UTC seconds since 2000 unless called local; 1893455999 is the open end.
//
// A period lists its set-points (the list, not the children, is what the agenda paints): AddSetPoint makes
// a new child with the lowest free number, AddToList lists it. OccurrenceStart places a set-point's start
// in local time (by the recurrence type), NextOccurrence walks the occurrences of a recurring set-point.
//
// The children are found again by name when the tree is loaded: they report the class id of a Boolean
// variable (33), as the pins report their plain property's, so that a stored tree needs no class ids of
// their own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nodes/variables.h"

// The open end of a period or a set-point: 2059-12-31 23:59:59.
constexpr int32_t kAgendaOpenEnd = 1893455999;
// How far ahead occurrences and set-points are looked at: 7 days.
constexpr int32_t kAgendaHorizon = 7 * 86400;

// Child ids. Id 0 names a node itself, so the properties are numbered from 1 (names are what the tree
// stores).
enum : int32_t {
  kSpStartOffset = 1,
  kSpDuration = 2,
  kSpValue = 3,
  kSpLabel = 4,  // `SPLabel`
  kSpDescription = 5,
  kSpIndex = 6,
  kSpColor = 7,
};
enum : int32_t {
  kRecType = 1,
  kRecNbOnType = 2,
  kRecNbOccur = 3,
  kRecWeekNum = 4,
  kRecMonthNum = 5,
  kRecDayNum = 6,
};
enum : int32_t {
  kPerLabel = 1,  // `PeriodLabel`
  kPerDescription = 2,
  kPerDateStart = 3,
  kPerDateEnd = 4,
  kPerPriority = 5,
  kPerCreatorId = 6,
  kPerCreateDate = 7,
  kPerUpdaterId = 8,
  kPerUpdateDate = 9,
  kPerCountIndex = 10,
  kPerHasRecurence = 11,
  kPerRecurence = 12,
  kPerStatus = 13,
  kPerType = 14,
  kPerReset = 15,
  kPerNbMaxSp = 16,
  kPerFirstSetPoint = 17,  // SetPoint n has the id n + 16
};

// Recurrence types.
enum : uint8_t { kRecNone = 0, kRecDaily = 1, kRecWeekly = 2, kRecMonthly = 3, kRecYearly = 4 };
// Period types and status.
enum : uint8_t { kPeriodNew = 0, kPeriodDefault = 1, kPeriodPlain = 2, kPeriodAdded = 3 };
enum : uint8_t { kPeriodFree = 0, kPeriodInUse = 1 };

constexpr int kPeriodMaxSetPoints = 20;
constexpr int kEventsMaxSetPoints = 100;
constexpr size_t kAgendaTextMax = 255;

// What a set-point asks of the agenda it belongs to: the current value of a set-point number.
class TSetPointValueSource {
 public:
  // The value of set-point number `index`; false when the number has none.
  virtual bool AgendaSetPointValue(int index, double& value) = 0;

 protected:
  ~TSetPointValueSource() = default;
};

class TNodSetPoint : public TNodVarBoolean {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;

  // Every property back to its default.
  void Reset();
  // The number n of "SetPoint" + n.
  int Number() const;

  int32_t StartOffset = -1;  // -1: unused
  int32_t Duration = 0;      // kAgendaOpenEnd: no end
  double Value = 0;
  std::string Label;
  std::string Description;
  int8_t Index = 0;
  int32_t Color = -1;
};

class TNodRecurrence : public TNodVarBoolean {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;

  uint8_t Type = kRecNone;
  uint8_t NbOnType = 0;
  uint8_t NbOccur = 0;
  uint8_t WeekNum = 0;
  uint8_t MonthNum = 0;
  uint8_t DayNum = 0;
};

// The text form of a recurrence type ("NONE", "DAILY", "WEEKLY", "MONTHLY", "YEARLY"); empty for others.
std::string RecurrenceTypeName(uint8_t type);
// The type of an exact name; false for an unknown one.
bool RecurrenceTypeByName(std::string_view name, uint8_t& type);

class TNodPeriod : public TNodVarBoolean {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;

  // ---- virtual operations of the periods
  // A new set-point child with the next number (not listed yet), nullptr when none is free.
  virtual TNodSetPoint* AddSetPoint();
  // NbMaxSp, 20 when below 1.
  virtual int MaxSetPoints() const;

  // 1 for an empty list; 0 when the list is full; else the lowest number without a "SetPoint" child.
  int NextSetPointNumber() const;
  // Lists the set-point and sets CountIndex to the list's length.
  void AddToList(TNodSetPoint* set_point);
  // n held to 0..maximum: a shorter list gets set-points numbered from its length + 1 to n, a longer one
  // loses its unused set-points (StartOffset -1).
  void SetSetPointCount(int n);
  // Local seconds of the start of a set-point with the offset, by the recurrence (see the source).
  int32_t OccurrenceStart(int32_t offset) const;
  // Occurrence n (from 1) of a recurring set-point, local times; end is kAgendaOpenEnd for an endless
  // set-point. False when there is no such occurrence (the walk stops).
  bool NextOccurrence(const TNodSetPoint& set_point, int n, int32_t now_local, int32_t& start,
                      int32_t& end) const;
  // Removes every set-point starting after the limit (every one when the period recurs); true when any
  // was removed.
  bool RemoveSetPointsAfter(int32_t limit);
  // Without set-points nothing changes; else they are removed and the period restarts now, open-ended.
  void ResetPeriod();
  // Records a set-point that starts now (the events period's journal of applied set-points).
  void StartEventSetPoint(std::string_view label, std::string_view description, int32_t color, int index,
                          double value);
  // The listed set-points by StartOffset, lowest first.
  std::vector<TNodSetPoint*> SortedSetPoints() const;
  const std::vector<TNodSetPoint*>& SetPoints() const { return list_; }
  // The rule when HasRecurence is set and the child exists; nullptr otherwise.
  TNodRecurrence* Rule() const;
  // The rule, made as the child "Recurence" when missing.
  TNodRecurrence* MakeRule();
  void FreeRule();
  // Removes the set-point from the list and frees it.
  void RemoveSetPoint(TNodSetPoint* set_point);
  // The agenda's value of a set-point number (nullptr when the period belongs to none).
  TSetPointValueSource* ValueSource() const;

  std::string Label;
  std::string Description;
  int32_t DateStart = 0;
  int32_t DateEnd = 0;
  uint8_t Priority = 0;
  int32_t CreatorId = 0;
  int32_t CreateDate = 0;
  int32_t UpdaterId = 0;
  int32_t UpdateDate = 0;
  int16_t CountIndex = 0;
  bool HasRecurence = false;
  uint8_t Status = kPeriodFree;
  uint8_t Type = kPeriodNew;
  int16_t NbMaxSp = kPeriodMaxSetPoints;

 protected:
  // Declares set-points 1..n so that stored ones are found by name.
  void DeclareSetPoints(int n);
  // The unlisted set-points in use are listed in number order, the unused ones freed.
  void ListStoredSetPoints();
  // The set-point child with the number, nullptr when none.
  TNodSetPoint* SetPointChild(int number) const;
  TNodSetPoint* MakeSetPoint(int number);

  std::vector<TNodSetPoint*> list_;
  int16_t max_count_ = kPeriodMaxSetPoints;
};

class TNodPeriodEvt : public TNodPeriod {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  // Below 100 a new set-point; at 100 the one with the smallest StartOffset is reset for reuse when it has
  // ended, else none.
  TNodSetPoint* AddSetPoint() override;
  int MaxSetPoints() const override;
};

ORVO_NOD_CLASS(TNodSetPoint);
ORVO_NOD_CLASS(TNodRecurrence);
ORVO_NOD_CLASS(TNodPeriod);
ORVO_NOD_CLASS(TNodPeriodEvt);

// Local seconds plus n months, the day held to the month's length and the time of day kept; false past the
// calendar's years.
bool AddMonthsLocal(int32_t local, int months, int32_t& result);
// a + b saturated to the open end (and to the 32-bit range below).
int32_t AddSaturated(int32_t a, int32_t b);
