// Real-time bounds of the tests' waits. A test waits for an event (a line, a state, a port) up to a bound
// generous enough for a loaded machine; the environment's ORVO_TEST_TIME_FACTOR (a positive decimal, 1 when
// unset) multiplies every such bound, so that a machine loaded further still gets longer bounds without any
// change to what a test asserts. A wait ends as soon as its event comes: the factor only moves the point
// where a test gives up. Durations that are what a test asserts (an answer within 100 ms, a protocol's own
// timer, the steps of a manual clock, how long a load runs) are never scaled.
//
//   for (const double end = Deadline(20); !Connected() && Now() < end;) peer.WaitFor("\n", 0.2);
#pragma once

// Seconds of the monotonic clock.
double Now();

// The factor of ORVO_TEST_TIME_FACTOR, read once; 1 when it is unset, and 1 with a notice on the standard
// error when it is not a positive decimal.
double TestTimeFactor();

// A bound of `seconds` for a wait on an event, scaled by the factor.
double Scaled(double seconds);

// The monotonic time at which a wait of `seconds` (scaled) gives up: Now() + Scaled(seconds).
double Deadline(double seconds);
