// Resource folders (TNodRessFolder): named groups of resources anywhere under the registry, with no effect
// on the cycle. This file also gives the pages of folders and of the registry: the folder page with its
// child list and list actions, the registry's menu frame (the resource tree and the "Add A Resource" panel
// with the catalogue of creatable kinds and the models) and its statistics page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/hook.h"
#include "nodes/variables.h"
#include "resources/kind_record.h"

class THTMLBuffer;
class TNodFolderRessource;
struct TActorCall;

// Page codes of folder pages (the resource page runs the list actions too).
enum : int32_t {
  kFolderPageList = 7,
  kFolderPageMoveUp = 32,
  kFolderPageMoveDown = 33,
  kFolderPageDuplicate = 34,
  kFolderPageFree = 35,
  kFolderPageInsert = 36,
  kRegistryFolderPage = 64,
  kRegistryStatisticsPage = 66,
  kRegistryStatusFilterPage = 67,  // takes a choice of the status menu, then shows the status page
};

// Control groups of the registry's menu form (control name group, index 0).
enum : int32_t { kMenuGroupKind = 1, kMenuGroupModel = 2, kMenuGroupLink = 3 };

constexpr uint32_t kClassIdRessFolderNode = 651;
// The status-list actors of synoptic views whose calls the registry answers.
constexpr uint32_t kClassIdActorOneState = 519;
constexpr uint32_t kClassIdActorStateList = 545;
constexpr uint32_t kClassIdActorStateCount = 681;
constexpr uint32_t kClassIdActorAgenda = 571;
constexpr size_t kKindCatalogueMax = 150;

class TNodRessFolder : public TNodVarStr63 {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetLabel() const override;
  TNod* GetLinkedNode() const override { return const_cast<TNodRessFolder*>(this); }
  void AfterDuplicate(TNod* source) override;
  void WritePage() override;
};

ORVO_NOD_CLASS(TNodRessFolder);

// The list actions of folder pages (codes 7 and 32..36 with "ITEM" naming a child, 36 with "ZODClass");
// each then continues with code 7. Only for a user who may write the page's node. True when a child was
// deleted (it goes at the next scheduler pass).
bool HandleFolderListActions(THTMLBuffer& page, TNod& node);
// The folder page of a resource folder or of the registry.
void WriteResourceFolderPage(THTMLBuffer& page, TNod& node);

// The creatable kinds: the kind records of the resource classes of ids 1..1024 (not 78, 359 and 455, not
// system-only), at most 150, sorted by category text then name text. Built once.
const std::vector<TKindRecord>& KindCatalogue();

// The number of resources in the node's subtree.
int32_t CountResourcesBelow(const TNod& node);
