// TNodPTC_UnitOfProd (class 726), the planned-command companion of a production unit: it describes the
// unit's values to the data center (phase, power, coupling, command sequence, settings), reports them
// when they change and takes the sequence texts the data center sends, which the unit merges into its
// `Cmd` sequence. Its table has a single entry: only immediate commands are taken.
//
//   companion->SetDescriptionValues(description);    // at set-up and when Mode or the power unit change
//   if (companion->SyncValues(state, text))          // every 10 s: copies, then a due command's text
//     cmd->MergeText(text, origin);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "resources/commands/planned_commands.h"

constexpr uint32_t kPTCKindUnitOfProd = 7;
constexpr size_t kUPCommandTextMax = 255;

// What the unit describes of itself.
struct TUPDescription {
  uint32_t PowerUnit = 0;  // the unit code of the InstantPower input
  bool Shedding = false;   // Mode
  double PowerCapacity = 0;
  int32_t RunTimeMin = 0;
  int32_t DelayPreheat = 0;
  int32_t StoreCustomer = 0;  // the data-storage companion's customer number, 0 when none
};

// What the unit mirrors every 10 s.
struct TUPMirror {
  int Quality = 0;
  uint8_t Phase = 0;
  int32_t PhaseTime = 0;
  double InstantPower = 0;
  bool Coupling = false;
  std::string Sequence;
  int32_t SeqDate = 0;
};

// NOLINTNEXTLINE(readability-identifier-naming): the stored class keeps its name with "_".
class TNodPTC_UnitOfProd : public TNodPTC {
 public:
  const TNodClass& Class() const override;
  void SetUpCommands() override;
  void WriteCommandList(std::string& out) override;
  void WriteCommandState(std::string& out) override;
  // Field 8 of the record, the sequence text, is planned as the immediate command; 2 without it.
  int ApplyCommand(int32_t time, int32_t number, std::string_view body) override;
  // No generic planned-command tab: the unit has its own.
  bool IsActive() const override { return false; }
  bool ActiveBitOn() const override { return value_; }

  void SetDescriptionValues(const TUPDescription& description);
  // Copies what changed (each change renews the state stamp); true with the text of a command that fell
  // due and the number it came with.
  bool SyncValues(const TUPMirror& mirror, std::string& command, int32_t& origin);
  const TUPMirror& Mirror() const { return mirror_; }
  // The text held by the command table.
  std::string CommandText() const;

 private:
  TUPDescription description_;
  TUPMirror mirror_;
};

ORVO_NOD_CLASS(TNodPTC_UnitOfProd);
