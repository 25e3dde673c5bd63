/*
 * Defines the node classes of the shared test types: two plain folders and two properties of long
 * kind.
 */
#include "test_tree.h"

ORVO_NOD_CLASS_DEFINE(TTestTop, TNodFolder, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TRecFolder, TNodFolder, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TTestLongProp, TNodProperty, NodInfoDefault(kKindLong, 0));
ORVO_NOD_CLASS_DEFINE(TTestOtherProp, TNodProperty, NodInfoDefault(kKindLong, 0));
