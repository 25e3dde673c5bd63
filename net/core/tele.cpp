/*
 * Changes run states, sending a last tick while the state still reads run.
 */
#include "net/core/tele.h"

bool TraceEnabled = true;

void TObjTele::SetState(uint8_t state) {
  if (state == state_) return;
  if (state_ == kRunRun && state == kRunStop) Event(kTeleEventTick);
  state_ = state;
  StateChanged();
}

void TObjTele::Close(uint8_t reason) {
  (void)reason;
  delete this;
}
