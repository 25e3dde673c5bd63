// The text terminal as a module of the extension bus (module kind 28): the module site
// `TNodRessHalvoBusVisual` (class 662) owns the terminal's menu screen "Visual", the state lists "SetList"
// the terminal may show and the buzzer pin "ToggleBeep"; the network `TNodNetComVisual` (class 524) below
// the module's serial port carries the display link: its connection runs protocol 6. The bus's folder and
// port find both classes by their class ids, so the bus knows nothing of this layer.
#pragma once

#include <cstdint>
#include <string_view>

#include "fieldbus/halvobus/site.h"
#include "kit/grid.h"
#include "net/host/com_network.h"

class TNodSet;
class TNodVisualStd;

// Child ids of the terminal module.
enum : int32_t {
  kVisualSiteScreen = 43,
  kVisualSiteSetList = 44,
  kVisualSiteToggleBeep = 45,
};
// Page codes of the terminal module: the screen's settings (39, its group editor 40) and the sets (42).
enum : int32_t {
  kVisualSitePageSettings = 39,
  kVisualSitePageGroups = 40,
  kVisualSitePageSets = 42,
};
// Posted actions of the module page: delete the module, back to the folder, show the home screen again.
enum : int { kVisualSiteActionDelete = 15, kVisualSiteActionBack = 19, kVisualSiteActionShow = 25 };
constexpr uint32_t kClassIdHlbVisual = 662;
constexpr uint32_t kClassIdNetComVisual = 524;

class TNodRessHalvoBusVisual : public TNodRessHalvoBusSite {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  void NodeChanged(TNod* node) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  bool HandlePageAction(THTMLBuffer& page, int32_t service) override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;

  TNodVisualStd* Screen() const;
  TNodSet* SetList() const;

 private:
  // Whether the request may change the module's lists: write permission on the site, its write level and
  // no foreign origin.
  bool PageMayChangeSets(const THTMLBuffer& page) const;
  void WriteSetsTable(THTMLBuffer& page);
};

// The grid of the module's sets (page 42): each set's icon, its label, and a cell that takes it out of the
// list.
class THTMLGridVisualSet : public THTMLGrid {
 public:
  THTMLGridVisualSet(TNodRessHalvoBusVisual* site, bool can_edit);
  void FillItems() override;
  void WriteItemCells(TObjQueue* item, int32_t index, bool odd) override;

 private:
  bool can_edit_;
};

class TNodNetComVisual : public TNodNetCom {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
};

ORVO_NOD_CLASS(TNodRessHalvoBusVisual);
ORVO_NOD_CLASS(TNodNetComVisual);
