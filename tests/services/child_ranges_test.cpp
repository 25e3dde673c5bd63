// The ranges owners state for their numeric settings (written beside the fields on their pages) are the
// ranges their SetChildValue keeps: each owner of the table is made as a page makes it, and every range it
// states is checked from both sides.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fieldbus/modbus/site.h"
#include "resources/points/local_points.h"
#include "services/alarms/mail_agent.h"
#include "services/schedules/day_schedules.h"
#include "testing/child_ranges.h"
#include "testing/resources.h"

namespace {

TEST(ChildRanges, EachStatedRangeIsTheOneItsOwnerKeeps) {
  TResourceRig rig;
  struct TCase {
    const TNodClass* Class;
    int Stated;  // ranges the owner states, its bases' included
  } const cases[] = {
      {&ClassTNodRessDigital, 8},  {&ClassTNodRessIESiteModBus, 6},   {&ClassTNodRessIEModBusAddRange, 8},
      {&ClassTNodPlanningWeek, 2}, {&ClassTNodAgentTeleAlarmMail, 6},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Class->Name);
    TNod* owner = rig.Add(*c.Class, "Owner" + std::to_string(++n), &rig.Root());
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(ChildRangeFaults(*owner), std::vector<std::string>{});
    EXPECT_EQ(StatedChildRanges(*owner), c.Stated);
  }
}

}  // namespace
