// A started tree as the program builds it (root, process root with its journal "JRNL") on an in-memory
// hardware object and a manual clock, with event sources to post from.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/binding.h"
#include "kernel/clock.h"
#include "kernel/texts.h"
#include "nodes/class_factory.h"
#include "nodes/root.h"
#include "services/journal/journal_ram.h"
#include "testing/clock.h"
#include "testing/event_source.h"
#include "testing/hard.h"
#include "testing/process_state.h"
#include "tree/process/process_root.h"

class JournalTest : public ::testing::Test {
 protected:
  // The system node sets the local-time rule and the site settings: they come back after the test.
  TKeptProcessState kept_;
  static constexpr int32_t kT0 = 835000000;  // some local time in 2026
  static constexpr uint32_t kClassIdSystem = 80;

  void SetUp() override {
    clock_.SetUtcSecs(EncodeDateTime(2026, 6, 15, 10, 20, 30));
    UpdateClock();
    hard_ = static_cast<TMemHard*>(THard::Create<TMemHard>());
    SiteSettings() = TSiteSettings();
    SiteSettings().Identity = "Plant";
    SetLanguage(1);
    Build();
  }
  void TearDown() override {
    if (root_ != nullptr) root_->Destroy();
    hard_->Destroy();
    SiteSettings() = TSiteSettings();
    SetLanguage(0);
  }

  // Builds the tree with the source "R1" and lets the journal read its file (its first cycle).
  void Build(int32_t event_max = 0) {
    root_ = CreateNodRoot();
    // The system node brings the attribute folders (groups, classes, equipments, zones).
    root_->DeclareNamedChild(kRootSystem, NodClassById(kClassIdSystem), 0xB7, "System");
    ASSERT_NE(CreateProcessRoot(*root_), nullptr);
    root_->RunStage(kNodStageStart);
    jrnl_ = dynamic_cast<TNodJrnlRAM*>(ProcessRoot()->Journal());
    ASSERT_NE(jrnl_, nullptr);
    if (event_max != 0) SetEventMax(event_max);
    // The resources exist before the journal reads its file, as they do after the application file loads.
    src_ = NewEventSource(ProcessRoot(), "R1");
    jrnl_->HandleStage(kNodStageRun);
    ASSERT_TRUE(jrnl_->IsLoaded());
  }
  void Rebuild(int32_t event_max = 0) {
    root_->Destroy();
    root_ = nullptr;
    Build(event_max);
  }
  void SetEventMax(int32_t n) {
    TZODValue v;
    ValueFromLong(v, n);
    jrnl_->SetChildValue(kJrnlEventMax, v);
  }

  int32_t Post(TNod* source, uint8_t kind, const std::string& state, int32_t date = 0) {
    TJrnlEvent e;
    e.Kind = kind;
    e.State.Set(state);
    e.DateOrg = date != 0 ? date : kT0 + next_date_++;
    return jrnl_->RecordEvent(source, e);
  }
  // n pulses of the source "R1" with distinct dates.
  void PostMany(int n) {
    for (int i = 0; i < n; ++i) Post(src_, kJrnlPulse, "ON");
  }
  // The ids of a full walk in the direction.
  std::vector<int32_t> Walk(uint8_t direction, TNod* node = nullptr) {
    std::vector<int32_t> ids;
    for (bool f = jrnl_->FindFirst(false, node, 0, 0, 0, direction, 0); f; f = jrnl_->FindNext())
      ids.push_back(jrnl_->CurrentEvent().ID);
    jrnl_->EndSearch();
    return ids;
  }
  static std::vector<int32_t> Range(int32_t first, int32_t last) {
    std::vector<int32_t> ids;
    for (int32_t id = first; first <= last ? id <= last : id >= last; first <= last ? ++id : --id)
      ids.push_back(id);
    return ids;
  }

  TManualClock clock_;
  TMemHard* hard_ = nullptr;
  TNodRoot* root_ = nullptr;
  TNodJrnlRAM* jrnl_ = nullptr;
  TTestEventSource* src_ = nullptr;
  int32_t next_date_ = 0;
};
