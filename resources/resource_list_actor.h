// The resource-list actor of synoptic views: the list of resources with their live status that a view
// places, answered by the registry (every actor class but the status-list actors). The answer declares
// the actor's nine properties, writes their editor, renders the actor as a resource list grid configured
// from them and the viewer's groups, and acknowledges the resource its link names.
//
//   TActorCall call;                 // filled by the view: actor, parameter node, permissions, state
//   call.Kind = kActCallCreate;      // first: the properties are created when missing
//   registry.AnswerActorCall(call);
//   call.Kind = kActCallContent;     // then, for a logged-in user: the grid into the current page
//   registry.AnswerActorCall(call);
#pragma once

#include <cstdint>

struct TActorCall;
class TNodFolderRessource;

// Properties of a resource-list actor (children of the call's parameter node).
enum : int32_t {
  kActRessRows = 1,
  kActRessTitle = 2,
  kActRessFooter = 3,
  kActRessNoFault = 4,
  kActRessInfo = 5,
  kActRessGroup = 6,
  kActRessPopupSite = 7,
  kActRessShowFilter = 8,
  kActRessSiteLabel = 9,
};

// The answer to a call of a resource-list actor: 0 and 1 render, 3 acknowledges the resource named by
// "NOD", 5 marks the view edited, 6 declares the properties, 8 writes their editor. The actor's own value
// is its representation: the grid's filter mode 0..3.
void AnswerResourceListActorCall(TNodFolderRessource& registry, TActorCall& call);
