// The module folder (`TNodRessHalvoBusFolder`, class 563): the resource that holds one module site per module
// of the bus, in polling order. The master network creates the site of a newly identified module through it
// (`AddOrUpdateSite`), walks the sites in polling passes (`NextSiteToPoll`) and measures the passes. The
// folder's alarm says that a module does not answer; its pages show the I/O summary with the in-service
// switching of all module points and the acquisition loop times.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fieldbus/halvobus/catalogue.h"
#include "fieldbus/halvobus/frames.h"
#include "resources/resource.h"

class TNodNetHlB;
class TNodRessHalvoBusSite;

enum : int32_t {
  kHlbFolderConnected = 35,
  kHlbFolderCount = 36,
  kHlbFolderCountOk = 37,
  kHlbFolderLoopAverage = 38,
};
// Page codes and posted fields of the folder.
enum : int32_t {
  kHlbFolderTabIo = 38,
  kHlbFolderTabStatistics = 39,
  kHlbFolderInputsOn = 25,
  kHlbFolderInputsOff = 26,
  kHlbFolderOutputsOn = 27,
  kHlbFolderOutputsOff = 28,
  kHlbFolderInitialize = 29,
};

constexpr uint32_t kClassIdHlbFolder = 563;
// The folder's name in the resource folder.
constexpr char kHlbFolderName[] = "HalvoBUS";

class TNodRessHalvoBusFolder : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void Process() override;
  std::string GetStateText() override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  // The bus sprite: Connected, CountOk and Count.
  void WriteSprite(THTMLBuffer& page) override;
  const TNodClass* GetSpriteClass() const override;

  TNodRessHalvoBusSite* FindSite(uint32_t zid) const;
  // The site of the descriptor's ZID, made when missing (none for the unknown kind).
  TNodRessHalvoBusSite* AddOrUpdateSite(const halvobus::TDescriptor& descriptor);
  TNodRessHalvoBusSite* NextSiteToPoll(halvobus::THalvoBusStats& link_stats);
  void ResetRound();
  void MarkAllForDeletion();
  // Runs the 25 ms cycle of every site whose time has come.
  void RunDueSites();
  // The earliest next cycle of the sites (0: none).
  int64_t NextCycleMs() const;
  // Whether a site is in service and not being freed: the bus has a module to serve.
  bool HasSiteToServe() const;

  // The bus network that polls the folder's sites (nullptr: none); set by the network.
  void SetNetwork(TNodNetHlB* network) { network_ = network; }
  // A line about a module for the network's monitor (nothing without a network or a monitor).
  void TraceNote(std::string_view text) const;

  void SetRescan() { rescan_ = true; }
  bool TakeRescan() {
    const bool r = rescan_;
    rescan_ = false;
    return r;
  }
  bool Connected() const { return connected_; }
  int32_t Count() const { return count_; }
  int32_t CountOk() const { return count_ok_; }
  int32_t LoopAverage() const { return loop_average_; }
  uint16_t LoopMinimum() const { return loop_min_; }
  uint16_t LoopMaximum() const { return loop_max_; }
  TNodRessHalvoBusSite* CurrentSite() const { return current_; }
  // The first free name "EXT001".."EXT999" (empty when none is free).
  std::string FreeSiteName() const;

 private:
  // The sites among the children, in child order, those being freed included. The list is made again
  // after any change of the tree that can add, free or move a node (NodPathChanges), so that the beat and
  // the polling pass find the sites without looking at every child's class.
  const std::vector<TNodRessHalvoBusSite*>& Sites() const;
  // The first site from the list's position on that is not being freed (nullptr: none).
  TNodRessHalvoBusSite* LiveSiteFrom(size_t index) const;
  TNodRessHalvoBusSite* FirstSite() const { return LiveSiteFrom(0); }
  TNodRessHalvoBusSite* SiteAfter(const TNodRessHalvoBusSite* site) const;
  void EndPass();
  void WriteStatisticsTab(THTMLBuffer& page);
  void WriteIoTab(THTMLBuffer& page);
  void SwitchPoints(bool outputs, bool on);

  bool connected_ = false;
  int32_t count_ = 0;
  int32_t count_ok_ = 0;
  int32_t pass_count_ = 0;
  int32_t pass_count_ok_ = 0;
  bool count_changed_ = false;
  bool count_ok_changed_ = false;
  int32_t loop_average_ = 0;
  uint16_t loop_min_ = 0xFFFF;
  uint16_t loop_max_ = 0;
  bool loop_valid_ = false;
  uint16_t loop_stamp_ = 0;
  int32_t passes_ = 0;
  uint16_t window_timer_ = 0;
  TNodRessHalvoBusSite* current_ = nullptr;
  TNodNetHlB* network_ = nullptr;
  bool rescan_ = false;
  mutable std::vector<TNodRessHalvoBusSite*> sites_;
  mutable bool sites_made_ = false;
  mutable uint32_t sites_made_at_ = 0;  // NodPathChanges when sites_ was made
};

ORVO_NOD_CLASS(TNodRessHalvoBusFolder);
