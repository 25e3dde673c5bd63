// The event-list and event-count actors of the synoptic views as the journal answers them: the actors'
// parameters (declared by the journal on the actor's parameter node), and what an event-list actor keeps
// between two calls.
#pragma once

#include <cstdint>
#include <utility>

// Class ids of the two actors; the count actor is told by its class id.
constexpr uint32_t kClassIdEventCountActor = 547;
constexpr uint32_t kClassIdEventListActor = 553;

// Properties of the actors' parameter node.
enum : int32_t {
  kActJrnlRows = 1,
  kActJrnlWitness = 2,
  kActJrnlTitle = 3,
  kActJrnlFooter = 4,
  kActJrnlColorOneShot = 5,
  kActJrnlColorBegin = 6,
  kActJrnlColorEnd = 7,
  kActJrnlColorSystem = 8,
  kActJrnlEventKind = 9,
  kActJrnlNoEndNoAck = 10,
  kActJrnlNoEndAck = 11,
  kActJrnlEndNoAck = 12,
  kActJrnlGroup = 13,
  kActJrnlAckSameOrg = 14,
  kActJrnlIconAckAll = 15,
  kActJrnlSiteLabel = 16,
  kActJrnlDateDebut = 17,
  kActJrnlDateDelai = 18,
  kActJrnlEventCount = 21,
  kActJrnlShowPrefJrnl = 22,
  kActJrnlWantDiff = 23,
  kActJrnlJFile = 24,
  kActJrnlRessInfo = 25,
  kActJrnlRessInfoSyn = 26,
  kActJrnlSet = 27,
  kActJrnlWithJFile = 28,
  kActJrnlWithDiff = 29,
  kActJrnlEquipment = 30,
  kActJrnlZone = 31,
  kActJrnlSelDate = 32,
  kActJrnlStatColSize = 34,
  kActJrnlLibColSize = 35,
  kActJrnlSiteLinkTarget = 36,
};

// The state and label columns of an event list show at most this many characters together.
constexpr int32_t kJrnlColumnSizesMax = 150;
// The sizes the parameter page shows selected for the state and label columns: each a step of 10 in
// 0..150, the state size lowered so that the two together stay within kJrnlColumnSizesMax.
std::pair<int32_t, int32_t> ShownJrnlColumnSizes(int32_t state, int32_t label);

// Roles of an event-list actor's links: acknowledge all, delete all.
enum : uint16_t { kActJrnlRoleAckAll = 4, kActJrnlRoleKillAll = 5 };

// What an event-list actor keeps for the journal: an acknowledge-all and a delete-all asked for by a
// followed link, done at its next rendering. The event-list actor class implements it.
class TJrnlListActorState {
 public:
  virtual ~TJrnlListActorState() = default;
  uint8_t PendingAckAll = 0;
  uint8_t PendingKillAll = 0;
};
