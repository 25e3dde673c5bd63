// The command sequence of a production unit: the unit's required mode (0 Stop, 1 Sleep, 2 Work) and up to
// 15 planned modes, each with its start time (UTC seconds since 2000), kept sorted with the empty entries
// last. Entry 1 is the current mode and the time it started. Its text form lists the entries as
// YYYYMMDDhhmmss "=" mode "|":
//
//   TUPSequence s;  s.Clear(now);                         // Stop from now
//   s.MergeText("20240506120000=2|20240506163000=0|", now);
//   s.ToText() == "<now>=0|20240506120000=2|20240506163000=0|"   (when 12:00 is still to come)
//
// Every change is normalised: entries whose time has come are dropped but the latest, repeated modes merge
// into the earlier entry and a sequence never ends with Work (a Work order always has its end planned).
// TNodUPSequence is the resource's `Cmd` property that carries it; its value is the current mode.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/grid.h"
#include "nodes/properties.h"

constexpr uint8_t kUPModeStop = 0;
constexpr uint8_t kUPModeSleep = 1;
constexpr uint8_t kUPModeWork = 2;
constexpr int kUPSequenceEntries = 15;
// The time an empty entry sorts as (2059-12-31 23:59:59).
constexpr uint32_t kUPOpenEnd = 1893455999;

struct TUPEntry {
  uint8_t Mode = kUPModeStop;
  uint32_t Time = 0;  // 0: empty
  bool Empty() const { return Time == 0; }
  friend bool operator==(const TUPEntry&, const TUPEntry&) = default;
};

class TUPSequence {
 public:
  // Entry n (1..15).
  const TUPEntry& Entry(int n) const { return entries_[static_cast<size_t>(n - 1)]; }
  int Count() const;
  // All entries empty, then entry 1 := (Stop, now).
  void Clear(int32_t now);
  // Drops the entries whose time has come but the latest of them; true when something went.
  bool DropPast(int32_t now);
  // Drop past, merge repeated modes, no open-ended Work; true when anything changed.
  bool Normalise(int32_t now);
  // Parses and merges a text form (see the file comment); true when the sequence changed. Items dated
  // before the current entry 1, with a mode other than 0..2 or a time that is no date are skipped.
  bool MergeText(std::string_view text, int32_t now);
  std::string ToText() const;
  // Entry 1 := (mode, now) (with reset the planned entries go first), normalised.
  void SetModeNow(uint8_t mode, bool reset, int32_t now);
  // Work now until the planned entry 2; false (nothing changed) without an entry 2.
  bool WorkUntilNext(int32_t now);
  // Work now, then the return mode from now + duration.
  void WorkFor(int32_t duration, uint8_t return_mode, int32_t now);
  // A start: an empty sequence becomes Stop now; a Work order in entry 1 gives way to entry 2's mode (Stop
  // when none) from now. True when it changed.
  bool Start(int32_t now);
  friend bool operator==(const TUPSequence&, const TUPSequence&) = default;

 private:
  void Sort();
  void Remove(size_t at);
  std::array<TUPEntry, kUPSequenceEntries> entries_{};
};

// Child ids of the sequence property.
enum : int32_t { kUPSeqDate = 1, kUPSeqText = 2, kUPSeqSeqDate = 3 };

class TNodUPSequence : public TNodPropVirtualSmall {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  using TNod::GetValue;
  // The current mode (entry 1); a change of it stamps Date.
  bool GetValue(TZODValue& value) override;
  // Stores the reported mode (0..2); the sequence stays, so the next read reports entry 1 again.
  bool SetValue(const TZODValue& value) override;

  // The merge of a text; origin names who sent it (0 the page or the file, else the command number).
  bool MergeText(std::string_view text, int32_t origin);
  std::string ToText() const { return seq_.ToText(); }
  void SetStopNow(bool reset);
  void SetSleepNow(bool reset);
  bool WorkUntilNext();
  void WorkFor(int32_t duration, uint8_t return_mode);
  uint8_t CurrentMode();
  void DropPast();
  // The start rule (a restart never resumes Work); the owner calls it at its stage 2.
  void ApplyStartRule();
  // Stop now, nothing planned (a copy or a companion refresh).
  void ClearToStopNow();

  const TUPSequence& Sequence() const { return seq_; }
  int32_t ModeDate() const { return date_; }
  int32_t SeqDate() const { return seq_date_; }

 private:
  void Stamp(bool changed);
  TUPSequence seq_;
  uint8_t mode_ = kUPModeStop;
  int32_t date_ = 0;
  int32_t seq_date_ = 0;
};

ORVO_NOD_CLASS(TNodUPSequence);

// The mode text: "Arrêt", "Veille", "Marche" in the current language.
std::string UPModeText(uint8_t mode);

// The sequence grid: "Date" (local, DD/MM/YYYY hh:mm:ss) and "Commandes planifiées", one row per entry.
class THTMLGridUPSequence : public THTMLGrid {
 public:
  THTMLGridUPSequence(TNod* owner, const TUPSequence& seq, int32_t page_size);
  void FillItems() override;
  void WriteItemCells(TObjQueue* item, int32_t index, bool flag) override;

 private:
  const TUPSequence& seq_;
};
