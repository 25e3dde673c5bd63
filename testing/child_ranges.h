// Checks that the ranges an owner states for its children (TNod::GetChildRange, written beside their
// fields) are the ones its SetChildValue keeps: below the range a set gives the lower end, above it the
// upper end. A stated range the owner does not keep would tell a person a wrong range.
//
//   TNod* pid = ...;
//   EXPECT_EQ(ChildRangeFaults(*pid), std::vector<std::string>{});
#pragma once

#include <string>
#include <vector>

class TNod;

// One text per child whose stated range is not kept ("Delay: 99999 gives 86400, stated 0..3600"); every
// child's value is restored afterwards. Empty when the owner keeps each range it states.
std::vector<std::string> ChildRangeFaults(TNod& owner);
// How many children of the owner state a range.
int StatedChildRanges(TNod& owner);
