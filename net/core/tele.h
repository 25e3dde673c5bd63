// Communication run state: the common base of circuits, protocol instances and sockets.
//
// A `TObjTele` sits in an intrusive sibling list (its owner's circuit, messagerie or socket list), carries a
// run state (0 stop, 1 start, 2 run) and its own copy of the connection record taken at construction.
// Objects close and free themselves through `Close`; owners walk their lists taking the next item before
// calling into the current one, so an object may free itself from inside its own event, receive or send call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/object_queue.h"
#include "net/core/connection_record.h"

// Run states.
enum : uint8_t { kRunStop = 0, kRunStart = 1, kRunRun = 2 };
// Event kinds given to `TObjTele::Event`.
enum : uint8_t { kTeleEventStop = 0, kTeleEventStart = 1, kTeleEventTick = 3 };
// Trace kinds of every trace line of the framework.
enum : uint8_t { kTraceTx = 0, kTraceRx = 1, kTraceError = 2, kTraceEvent = 3 };

// The system-wide trace switch: nothing is traced while it is off. The hardware node switches it on when it
// is created; a protocol may switch it off for one operation and restore it.
extern bool TraceEnabled;

class TObjTele : public TObjQueue {
 public:
  explicit TObjTele(const TConnectionRecord& record) : record_(record) {}
  TObjTele(const TObjTele&) = delete;
  TObjTele& operator=(const TObjTele&) = delete;
  virtual ~TObjTele() = default;

  uint8_t State() const { return state_; }
  // Stores a new run state; leaving run for stop first gives the object one more tick.
  void SetState(uint8_t state);

  const TConnectionRecord& Record() const { return record_; }
  TConnectionRecord& Record() { return record_; }

  // Called after the run state changed.
  virtual void StateChanged() {}
  // Closes and frees the object; the base only frees it.
  virtual void Close(uint8_t reason);
  // 0 stop, 1 start, 3 periodic tick. Overrides call the inherited one first.
  virtual void Event(uint8_t kind) { (void)kind; }

 protected:
  uint8_t state_ = kRunStop;
  TConnectionRecord record_;
};
