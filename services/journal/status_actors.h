// The status-list actors of synoptic views: a list of resource states, only the number of listed
// resources, or the state row of one resource. The registry hands their actor calls here; the answer
// declares the actor's properties, writes their editor, renders the actor as a status grid configured from
// them and follows the actor's links (acknowledge, drill down, back).
#pragma once

#include <cstdint>

struct TActorCall;
class TNodFolderRessource;

// Properties of a status-list actor (children of the call's parameter node).
enum : int32_t {
  kActStatusGridPref = 1,
  kActStatusCount = 2,
  kActStatusTitle = 3,
  kActStatusFooter = 4,
  kActStatusGridStd = 5,
  kActStatusGridSelect = 6,
  kActStatusZODClass = 7,
  kActStatusZODClassIs = 8,
  kActStatusGroup = 9,
  kActStatusEquipment = 10,
  kActStatusZone = 11,
  kActStatusEnabled = 12,  // .. 18: the seven state filters in the order of StatusFilters()
  kActStatusFolder = 19,
  kActStatusGridParent = 20,
  kActStatusGridParentSite = 21,
};
// The actor's target alias (a child of the actor itself).
constexpr int32_t kActStatusTarget = 14;

// Selection types of "GridSelect".
enum : int32_t {
  kSelectAll = 0,
  kSelectOne = 1,
  kSelectChildren = 2,
  kSelectDescendants = 3,
  kSelectRoots = 4,
  kSelectFolder = 5,
  kSelectSet = 6,
  kSelectNoResourceCells = 7,
};

// The answer to a call of a status-list actor (the actor's class id tells the one-resource and count actors
// from the list actor): 0 and 1 render, 3 follows a link, 5 marks the view edited, 6 declares the
// properties, 8 writes their editor, 9 applies the column preference's posted fields.
void AnswerStatusListActorCall(TNodFolderRessource& registry, TActorCall& call);
