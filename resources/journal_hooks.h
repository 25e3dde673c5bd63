// What the resource pages show of the journal, which lies above them: its grid of a node's events and the
// registry's status pages. The journal (services/journal) installs these once.
#pragma once

#include "kernel/hook.h"

class THTMLBuffer;
class TNod;
class TNodFolderRessource;
struct TActorCall;

struct TResourceJournalHooks {
  // The journal grid of a node's events (without it the tab writes nothing): page, node whose events are
  // shown, erase-all variant.
  THook<void(THTMLBuffer& page, TNod& node, bool erase_all)> JournalGrid;
  // The registry's status grid pages 65 and 67. Without it both pages are the registry's list status page.
  THook<void(THTMLBuffer& page, TNodFolderRessource& registry)> StatusGrid;
  // The menu frame of the status page (page 65). Without it the menu frame of page 65 is the resource tree.
  THook<void(THTMLBuffer& page, TNodFolderRessource& registry)> StatusMenu;
  // The actor calls of the status-list actors (class ids 519, 545, 571 and 681) that the registry answers
  // (without it they get the folder's own answer). Every other actor class is the resource-list actor
  // (resources/resource_list_actor.h).
  THook<void(TNodFolderRessource& registry, TActorCall& call)> StatusActor;
};
extern TResourceJournalHooks ResourceJournalHooks;
