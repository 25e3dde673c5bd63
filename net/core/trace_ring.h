// Trace rings of nodes: a network node and a connection node each keep one while their Monitor property is
// on. The ring itself belongs to the network monitor; until that is built in, no ring is made and lines go
// only to the system trace hook.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "kernel/hook.h"

class TNod;

class TTraceRing {
 public:
  virtual ~TTraceRing() = default;
  virtual void Add(uint8_t kind, std::string_view text) = 0;
};

// Makes the trace ring of a node; the network monitor's ring by default. Empty, no ring is made.
using TTraceRingFactory = THook<std::unique_ptr<TTraceRing>(TNod* owner)>;
extern TTraceRingFactory MakeTraceRing;
