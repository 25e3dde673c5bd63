// The dashboard folder (class 699, the process folder's child 18 "Dashboard"): its page is the one document
// that shows every dashboard the user may see. A side menu lists them, the main area shows the selected one
// ("NodId" of the query, else the session's "TDB_NodId", else the first), and the pickers' posts ("BP_25"
// date, "BP_26" zoom, "BP_27" time scale) go to the session variables the dashboard reads.
#pragma once

#include <cstdint>
#include <vector>

#include "nodes/variables.h"

class THTMLBuffer;
class TNodRessTDB;

class TNodDashboard : public TNodVarBoolean {
 public:
  const TNodClass& Class() const override;
  // Registers the folder's entry "Tableaux de bord" in the web menu's first group as it starts.
  void HandleStage(uint8_t stage) override;
  void WritePage() override;

  // The dashboards of the resource folder the request's user may see, in pre-order.
  static std::vector<TNodRessTDB*> VisibleDashboards(const THTMLBuffer& page);

 private:
  TNodRessTDB* Select(THTMLBuffer& page, const std::vector<TNodRessTDB*>& visible);
  void ApplyPostedChoices(THTMLBuffer& page, const TNodRessTDB& board);
  void WriteMenu(THTMLBuffer& page, const std::vector<TNodRessTDB*>& visible, const TNodRessTDB* selected);
};
ORVO_NOD_CLASS(TNodDashboard);
