// Counts the allocations of the whole test program: operator new is replaced by a counting one when a test
// links this file (it does by calling AllocationCount).
#pragma once

#include <cstdint>

// Allocations through operator new since the program started.
uint64_t AllocationCount();
