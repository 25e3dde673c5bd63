// The ranges owners state for their numeric settings (written beside the fields on their pages) are the
// ranges their SetChildValue keeps: each owner of the table is made as a page makes it, and every range it
// states is checked from both sides.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fieldbus/enocean/devices.h"
#include "fieldbus/halvobus/points.h"
#include "fieldbus/halvobus/regulation_points.h"
#include "fieldbus/iec102/site.h"
#include "fieldbus/iec104/site.h"
#include "fieldbus/mbus/site.h"
#include "fieldbus/modbus/site.h"
#include "net/core/connection.h"
#include "net/ftp/ftp_resources.h"
#include "net/modem/autoconf.h"
#include "net/script_driver/script_driver_resources.h"
#include "net/snmp/snmp_sites.h"
#include "net/tcpip/ip_node.h"
#include "resources/counting/chronometer.h"
#include "resources/points/ie_points.h"
#include "resources/points/intrusion.h"
#include "resources/points/local_points.h"
#include "resources/points/regulation_points.h"
#include "services/access/key_folder.h"
#include "services/access/key_reader.h"
#include "services/alarms/backup_agent.h"
#include "services/alarms/mail_agent.h"
#include "services/alarms/morla_agent.h"
#include "services/alarms/sia_agent.h"
#include "services/alarms/tcpip_agent.h"
#include "services/dorix/dorix_site.h"
#include "services/schedules/day_schedules.h"
#include "services/schedules/time_range_schedule.h"
#include "services/setpoints/setpoint_sprite.h"
#include "services/users/user.h"
#include "testing/child_ranges.h"
#include "testing/resources.h"

namespace {

// One rig serves the whole table: each class gets a node under the root, its stated ranges are
// tried, and then their number is compared with the table. The two checks complement each other,
// since trying the stated ranges cannot reveal one that is no longer stated.
TEST(ChildRanges, EachStatedRangeIsTheOneItsOwnerKeeps) {
  TResourceRig rig;
  struct TCase {
    const TNodClass* Class;
    // Because inherited ranges count, stating a new range in a base class changes this number for
    // each class in the table that derives from it.
    int Stated;  // ranges the owner states, its bases' included
  } const cases[] = {
      {&ClassTNodRessDigital, 8},
      {&ClassTNodRessIESiteModBus, 6},
      {&ClassTNodRessIEModBusAddRange, 8},
      {&ClassTNodPlanningWeek, 2},
      {&ClassTNodAgentTeleAlarmMail, 7},
      {&ClassTNodRessIESiteIEC102, 7},
      {&ClassTNodRessIESiteIEC104, 5},
      {&ClassTNodRessIEC104AddRange, 8},
      {&ClassTNodRessIESiteMBus, 7},
      {&ClassTNodRessHalvoBus_DI, 9},
      {&ClassTNodRessHalvoBus_AV, 9},
      {&ClassTNodRessIEEOM_SR65DI, 5},
      {&ClassTNodRessIEDigital, 8},
      {&ClassTNodRessIEReal, 6},
      {&ClassTNodRessIEString, 2},
      {&ClassTNodRessAlarm, 7},
      {&ClassTNodRess_PID_SVA, 7},
      {&ClassTNodRessChrono, 5},
      {&ClassTNodATTCPIP, 7},
      {&ClassTNodAgentTeleSecours, 8},
      {&ClassTNodATTCPIPSIA, 8},
      {&ClassTNodAgentTeleMorla, 8},
      {&ClassTNodRessIESiteZN, 5},
      {&ClassTNodPropIEAddressZN, 1},
      {&ClassTNodUser, 2},
      {&ClassTNodSpriteSetPoint, 2},
      {&ClassTNodPlanningPlages, 3},
      {&ClassTNodRessFTPFolder, 2},
      {&ClassTNodProtocolAutoConf, 1},
      {&ClassTNodRessScriptDriver, 6},
      {&ClassTNodRessIESiteSnmp, 5},
      {&ClassTNodRessHalvoBus_AO, 5},
      {&ClassTNodRessEBKeyReader, 8},
      {&ClassTNodEKeyFolder, 4},
      {&ClassTNodConnexionTCP, 3},
      {&ClassTNodTCPIP, 5},
  };
  // Incremented before use, so the nodes are named Owner1, Owner2 and so on, and no two owners
  // under the shared root have the same name.
  int n = 0;
  for (const TCase& c : cases) {
    // The checks below sit on the same lines for each class, so the class name in the trace is
    // what tells which row failed.
    SCOPED_TRACE(c.Class->Name);
    TNod* owner = rig.Add(*c.Class, "Owner" + std::to_string(++n), &rig.Root());
    // A null owner ends the whole test here, leaving the later rows unchecked, because the next
    // lines dereference it.
    ASSERT_NE(owner, nullptr);
    // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
    // faults themselves.
    EXPECT_EQ(ChildRangeFaults(*owner), std::vector<std::string>{});
    // An exact count: a range added to or removed from an owner fails here until its row is
    // updated.
    EXPECT_EQ(StatedChildRanges(*owner), c.Stated);
  }
}

}  // namespace
