// The module list of the bus master's page: the grid of the module sites in polling order (move arrows,
// status picture, ZID, kind, legend, name, time since the last exchange, frame counters, statistics window,
// delete link), its toolbar, and the installer's forms that copy a module's configuration to another
// module, replace a module, add a module by hand or change a ZID.
#pragma once

#include <cstdint>

class TNodNetHlBMaster;
class TNodRessHalvoBusFolder;

// Page modes of the master page (its page code).
enum : int32_t {
  kHlbModeList = 0,
  kHlbModeDelete = 1,
  kHlbModeCopy = 2,
  kHlbModeReplace = 3,
  kHlbModeAdd = 4,
  kHlbModeChangeId = 5,
};
// Posted buttons of the list and the forms, and the fields of the forms.
enum : int {
  kHlbListCopy = 2,
  kHlbListCancel = 5,
  kHlbListReplace = 6,
  kHlbListRun = 12,
  kHlbListAdd = 25,
  kHlbListChangeId = 26,
  kHlbListClearStatistics = 27,
  kHlbListFind = 28,
  kHlbFieldFirstId = 3,
  kHlbFieldSecondId = 4,
};
// Messages of the forms.
enum : uint32_t {
  kTextHlbCopy = 969100,  // 969100..969105: the toolbar's buttons
  kTextHlbCopyFrom = 969106,
  kTextHlbCopyTo = 969107,
  kTextHlbReplaceId = 969108,
  kTextHlbPerId = 969109,
  kTextHlbFormId = 969110,
  kTextHlbFormKind = 969111,
  kTextHlbDifferentKind = 969112,
  kTextHlbIdError = 969113,
  kTextHlbExistingId = 969114,
  kTextHlbKindError = 969115,
  kTextHlbColumnId = 969116,  // 969116..969120: the columns
  kTextHlbSeeStatistics = 969121,
  kTextHlbMarkedDeleted = 969122,
};

// The form actions: 0 when done, else the text id of the failure's message. A is the site of the first ZID,
// B that of the second.
// Copy: B's module gets A's configuration (a copy of A under B's name with B's ZID; B goes).
uint32_t HlbCopyModule(TNodRessHalvoBusFolder& folder, uint32_t zid_a, uint32_t zid_b);
// Replace: A's configuration drives B's module (A takes B's ZID; B goes).
uint32_t HlbReplaceModule(TNodRessHalvoBusFolder& folder, uint32_t zid_a, uint32_t zid_b);
// Add: a site for a module of the kind (0..58) with the ZID.
uint32_t HlbAddModule(TNodRessHalvoBusFolder& folder, uint32_t zid, int kind);
// Change ID: A's ZID becomes the second one.
uint32_t HlbChangeModuleId(TNodRessHalvoBusFolder& folder, uint32_t zid_a, uint32_t zid_b);

// The list section of the master page in the page's mode (the query's KILL, UP and DW act first).
void WriteHlbModuleList(TNodNetHlBMaster& net);
// A posted button of the list or its forms; true when the page was answered (sent elsewhere).
bool HandleHlbModuleListPost(TNodNetHlBMaster& net, int action);
