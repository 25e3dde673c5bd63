// Text ids of the synoptic pages, the synoptic folder and the list and text actors
// (assets/texts/synoptics/pages.txt).
#pragma once

#include <cstdint>

// Gives the synoptic pages' texts and picture fixed numeric ids, which callers such as the text
// actors pass to GetText for a row label or to NodInfo for a class. Each value is written out, so
// a new id can go in at any place without renumbering its neighbours, but it has to differ from
// the others or both would fetch the same text. The numbers leave gaps between groups: the page
// ids end at 927227, and the actor ids start at 927240 and again at 927260.
enum : int32_t {
  kTextSynClass = 927200,  // "Synoptique"
  kTextSynFolder = 927201,
  kTextSynFormat = 927202,
  kTextSynView = 927203,
  kTextSynExplorer = 927204,
  kTextSynProperties = 927205,
  kTextSynActors = 927206,
  kTextSynAddActor = 927207,
  kTextSynLegend = 927208,
  kTextSynPictUrl = 927209,
  kTextSynWholeBoard = 927210,
  kTextSynBoard = 927211,
  kTextSynAttributes = 927212,
  kTextSynVisible = 927213,
  kTextSynAutoRefresh = 927214,
  kTextSynGroups = 927215,
  kTextSynStyle = 927216,
  kTextSynWidth = 927217,
  kTextSynHeight = 927218,
  kTextSynDuplicate = 927219,
  kTextSynDelete = 927220,
  kTextSynAddress = 927221,
  kTextSynUrl = 927222,
  kTextSynDirectory = 927223,
  kTextSynUrlExplorer = 927224,
  kTextSynAdd = 927225,
  kTextSynLabel = 927226,
  kTextSynScript = 927227,
  kTextActRess = 927240,
  kTextActRessList = 927241,
  kTextActStateList = 927242,
  kTextActStateCount = 927243,
  kTextActOneState = 927244,
  kTextActZoneList = 927245,
  kTextActEventCount = 927246,
  kTextActEventList = 927247,
  kTextActResource = 927248,
  kTextActRessElements = 927249,
  kTextActElementList = 927250,
  kTextActStatus = 927251,
  kTextActShownElement = 927252,
  kTextActAutoLine = 927253,
  kTextActHyperLink = 927260,
  kTextActText = 927261,
  kTextActInput = 927262,
  kTextActNote = 927263,
  kTextActIconUrlRow = 927264,
  kTextActUrlRow = 927265,
  kTextActParameters = 927266,
  kTextActFrame = 927267,
  kTextActUnderline = 927268,
  kTextActLenMax = 927269,
  kTextActInputSize = 927270,
  kTextActRows = 927271,
};

// Pictures.
enum : int32_t {
  kPicSynoptic = 902103,  // the synoptic class icon (the status grid's link to a synoptic)
};
