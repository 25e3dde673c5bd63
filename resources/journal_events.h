// What resources hand to the event journal. The journal lives in a later subsystem; it installs these hooks
// while it exists, and resources call them: with no journal the hooks answer "no journal", record nothing
// and delete nothing.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/hook.h"
#include "nodes/attributes/attributes.h"

class TNod;
struct TJrnlEvent;  // an event stored by the journal

// Journal event kinds written by resources (other kinds belong to other callers).
enum : uint8_t {
  kEventSingle = 1,         // single event, no end
  kEventAppearance = 2,     // appearance
  kEventDisappearance = 3,  // disappearance
  kEventNotDiffused = 4,    // never diffused
};

// The fields of a journal event that a resource fills (the journal stamps and stores the rest).
struct TRessEventFields {
  uint32_t OriginTime = 0;  // seconds since 2000, local time
  std::string SourceLabel;  // 63 characters
  uint8_t Kind = 0;
  TAttribSet Groups;
  int16_t Equipment = -1;
  std::string ZonePath;  // 127 characters, empty when none
  int16_t Class = -1;
  std::string StatusText;  // 255 characters
  bool Diffuse = false;
  uint8_t FlagByte = 1;  // the byte after the diffusion flag: resources set 1
  char StateChar = '.';
  int32_t Extra1 = 0;  // the two extra values of PostJournalEventEx
  int32_t Extra2 = 0;
};

// Whether the program has a journal (empty: no).
extern THook<bool()> JournalPresentHook;
// Records the event of the source node unless an identical one is stored; the stored event or nullptr.
// For an appearance the journal sets the resource's last appearance event, for other kinds clears it.
extern THook<TJrnlEvent*(TNod& source, const TRessEventFields& fields)> RecordEventHook;
// Removes every event whose source is the node.
extern THook<void(TNod& source)> DeleteEventsOfNodeHook;
