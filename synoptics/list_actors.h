// The node-bound actors of resources, lists and states: a resource's value (541), the resource list (552),
// the resource state list, count and one-state actors (545, 681, 519), the zone list (554), the journal's
// event count and event list (547, 553).
//
// Purpose: each class only picks its target and a few set-up switches; the target draws (the resource
// with the default answer, the resource folder, the zone folder and the journal with their grids and
// counts) and creates the list's parameters under the actor's Param node.
//
// Contract: the switches and Options are set in the constructors, before the base set-up of stage 1; the
// sizes are set after the base handling of stage 1, so stored values loaded later replace them.
//
// Example:
//   auto* list = TNod::Create(ClassTNodWebActRessourceList, "ACT_1", page);   // 400 x 300, Param 0
//   list->RunStage(kNodStageStart);   // the resource folder answers: its grid on the page
#pragma once

#include <cstdint>

#include "services/journal/journal_actors.h"
#include "synoptics/node_actor.h"

class TNodRess;

class TNodWebActForRess : public TNodWebActNOD {
 public:
  const TNodClass& Class() const override;
};

class TNodWebActRess : public TNodWebActForRess {
 public:
  const TNodClass& Class() const override;
  // The Path target when a resource, else its nearest resource ancestor; nullptr without target.
  TNodRess* ResourceOf();
  bool CallTarget(uint8_t kind, uint16_t code, TActorCall& call) override;
  bool StateFlag(int32_t state) override;
  void WriteContent(uint8_t mode, const TTextStyle& style) override;
  void WriteRefreshScript(const TTextStyle& style) override;
  void PreparePage() override;

 private:
  void WriteResourceElementSelect();
};

class TNodWebActRessourceList : public TNodWebActNOD {
 public:
  TNodWebActRessourceList();
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  TNod* TargetAlias() override;
};

class TNodWebActRessListEtat : public TNodWebActForRess {
 public:
  TNodWebActRessListEtat();
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  TNod* Target() override;
  uint8_t SizeMode() override { return 2; }

 protected:
  int16_t created_height_ = 300;
};

class TNodWebActRessListEtatCount : public TNodWebActForRess {
 public:
  TNodWebActRessListEtatCount();
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  TNod* Target() override;
};

class TNodWebActRessOneEtat : public TNodWebActRessListEtat {
 public:
  TNodWebActRessOneEtat() { created_height_ = 30; }
  const TNodClass& Class() const override;
};

class TNodWebActZoneList : public TNodWebActNOD {
 public:
  TNodWebActZoneList();
  const TNodClass& Class() const override;
  TNod* TargetAlias() override;
  uint8_t SizeMode() override { return 2; }
};

class TNodWebActEventCount : public TNodWebActNOD {
 public:
  TNodWebActEventCount();
  const TNodClass& Class() const override;
  TNod* TargetAlias() override;
};

class TNodWebActEventList : public TNodWebActEventCount, public TJrnlListActorState {
 public:
  TNodWebActEventList();
  const TNodClass& Class() const override;
  uint8_t SizeMode() override { return 2; }
  // The listed events as a text file (the journal's export answer).
  void WriteDownload() override;
};

ORVO_NOD_CLASS(TNodWebActForRess);
ORVO_NOD_CLASS(TNodWebActRess);
ORVO_NOD_CLASS(TNodWebActRessourceList);
ORVO_NOD_CLASS(TNodWebActRessListEtat);
ORVO_NOD_CLASS(TNodWebActRessListEtatCount);
ORVO_NOD_CLASS(TNodWebActRessOneEtat);
ORVO_NOD_CLASS(TNodWebActZoneList);
ORVO_NOD_CLASS(TNodWebActEventCount);
ORVO_NOD_CLASS(TNodWebActEventList);
