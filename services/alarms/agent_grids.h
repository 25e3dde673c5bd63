// The grids that show the agents and their actions: the agents of the folder, the clients of one agent (the
// nodes whose links name it) and the queued actions, optionally of one agent and of one target.
#pragma once

#include <cstdint>

#include "kit/grid.h"

class TNodAgentTelegestion;
class THTMLBuffer;
struct TNodClass;

class THTMLGridTelegestion : public THTMLGrid {
 public:
  explicit THTMLGridTelegestion(TNod* folder);
  void FillItems() override;
  void WriteItemCells(TObjQueue* item, int32_t index, bool flag) override;
};

class THTMLGridATClient : public THTMLGrid {
 public:
  THTMLGridATClient(TNodAgentTelegestion* agent, const TNodClass* target_class);
  void FillItems() override;
  void WriteItemCells(TObjQueue* item, int32_t index, bool flag) override;

 private:
  TNodAgentTelegestion* agent_;
  const TNodClass* target_class_;
};

class THTMLGridATAction : public THTMLGrid {
 public:
  // Actions of the agent (nullptr: all agents) and of the target (nullptr: all targets); the last column
  // deletes (finished) or aborts (unfinished) an action when asked.
  THTMLGridATAction(TNod* page_node, TNodAgentTelegestion* agent, TNod* target, bool delete_column);
  void FillItems() override;
  void WriteItemCells(TObjQueue* item, int32_t index, bool flag) override;

 private:
  TNodAgentTelegestion* agent_;
  TNod* target_;
  bool delete_column_;
};

// The grid of the queued actions of the agent and the target (each may be nullptr), written into the page.
void WriteActionGrid(THTMLBuffer& page, TNodAgentTelegestion* agent, TNod* target, bool delete_column);
