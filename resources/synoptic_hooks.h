// What the resource pages show of the synoptic views, which lie above them: the page a resource's Info
// child links to, and the chooser of that link. The synoptic folder installs the chooser while it exists.
#pragma once

#include <string_view>

#include "kernel/hook.h"

class TNod;
class TNodRess;

struct TResourceSynopticHooks {
  // A label row choosing a synoptic page for the node (whose value is the page's path). Without it the
  // row is the link picking field of the node.
  THook<void(std::string_view label, TNod* node)> SelectRow;
};
extern TResourceSynopticHooks ResourceSynopticHooks;

// The synoptic page the resource's Info child links to (its Syn alias), nullptr when none.
TNod* GetResourceSynoptic(const TNodRess& resource);
