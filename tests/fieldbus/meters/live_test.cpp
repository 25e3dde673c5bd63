// The PME-PMI link on a serial port, against a meter of our own (tests/fieldbus/meters/tic_sender.py) on
// the far end of a socat pseudo-terminal pair: frames sent in pieces are decoded once each into the meter's
// variables and the active tariff period; a refused frame is traced; two frames read at once are both
// decoded.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "fieldbus/meters/periods.h"
#include "fieldbus/meters/session.h"
#include "fieldbus/meters/site.h"
#include "host/event_loop.h"
#include "kernel/buffer.h"
#include "net/core/connection.h"
#include "net/core/monitor.h"
#include "net/core/network.h"
#include "net/core/protocols.h"
#include "net/host/com_network.h"
#include "net/host/host_sockets.h"
#include "nodes/aliases.h"
#include "nodes/hard_node.h"
#include "nodes/values.h"
#include "resources/points/import_export.h"
#include "testing/hard.h"
#include "testing/process.h"
#include "testing/pty_pair.h"
#include "testing/resources.h"
#include "testing/serial_fixture.h"
#include "testing/values.h"

namespace meters_live_test {

const std::string Sender = std::string(ORVO_TEST_SOURCE_DIR) + "/tests/fieldbus/meters/tic_sender.py";

class PmePmiLive : public TSerialLinkFixture {
 protected:
  static double Imported(TNodRessIEEuridisXXX* site, int index) {
    TNodRessImportExport_* v = site->CatalogueVariable(index);
    double x = -1;
    uint16_t number = 0;
    if (v != nullptr) v->GetImportedDouble(x, number);
    return x;
  }
};

TEST_F(PmePmiLive, FramesInPiecesFeedTheMeterAndItsActivePeriod) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  rig_.RunSeconds(4);
  TNodConnexion* cnx = Serial(pair, "COM1|1200|E|8|1", kProtocolPmePmi);
  auto* meter = static_cast<TNodRessIECptPmePmi*>(rig_.Add(ClassTNodRessIECptPmePmi, "PME"));
  static_cast<TNodAlias*>(meter->ChildById(kIESiteConnexion))->SetPath(cnx->GetPath());
  meter->SetCatalogueVariable(2, false);   // EA_s
  meter->SetCatalogueVariable(33, false);  // EAP_s
  meter->ApplyPreset(1);                   // HPH HCH HPE HCE
  rig_.RunSeconds(4);                      // the periods' cycle runs from 3 s after their start
  ASSERT_TRUE(RunUntil([&] { return dynamic_cast<TSocketPmePmi*>(cnx->AttachedSocket()) != nullptr; }))
      << Ring();
  TProcess sender;
  ASSERT_TRUE(sender.Start(
      {"/usr/bin/python3", Sender, pair.Far(), "MESURES1=x;PTCOUR1=HPH;EA_s=1234567;EAP_s=4321;PS=250",
       "PTCOUR1=HCH;EA_s=1234999;EAP_s!=99;PS=250", "PTCOUR1=HCE;EA_s=1300000;EAP_s=5000;ER+P_s=12"}));
  ASSERT_TRUE(sender.WaitFor("READY")) << sender.Output();
  ASSERT_TRUE(RunUntil([&] { return sender.WaitFor("DONE", 0.001); }, 20000)) << sender.Output();
  // The last frame (period HCE) and its values.
  ASSERT_TRUE(RunUntil([&] { return Imported(meter, 2) == 1300000; })) << Ring();
  rig_.RunSeconds(1);
  EXPECT_EQ(Imported(meter, 33), 5000);
  EXPECT_EQ(meter->PeriodResource(2)->Slot(0), 4321);  // HPH from the first frame
  EXPECT_EQ(meter->PeriodResource(2)->Slot(6), 250);
  EXPECT_EQ(meter->PeriodResource(3)->Slot(0), 0);  // the HCH frame was refused whole
  EXPECT_EQ(meter->PeriodResource(7)->Slot(0), 5000);
  EXPECT_EQ(meter->PeriodResource(7)->Slot(1), 12);
  EXPECT_TRUE(meter->PeriodResource(7)->RawState());
  EXPECT_FALSE(meter->PeriodResource(2)->RawState());
  EXPECT_TRUE(meter->Connected());
  EXPECT_EQ(meter->CountExchange(), 2);
  EXPECT_NE(Ring().find("#Invalid frame#"), std::string::npos) << Ring();
  EXPECT_NE(Ring().find("PTCOUR1 HCE"), std::string::npos) << Ring();
  sender.Stop(5);
}

TEST_F(PmePmiLive, TwoFramesInOneReadAreBothDecoded) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  rig_.RunSeconds(4);
  TNodConnexion* cnx = Serial(pair, "COM1|1200|E|8|1", kProtocolPmePmi);
  auto* meter = static_cast<TNodRessIECptPmePmi*>(rig_.Add(ClassTNodRessIECptPmePmi, "PME"));
  static_cast<TNodAlias*>(meter->ChildById(kIESiteConnexion))->SetPath(cnx->GetPath());
  meter->SetCatalogueVariable(2, false);  // EA_s
  ASSERT_TRUE(RunUntil([&] { return dynamic_cast<TSocketPmePmi*>(cnx->AttachedSocket()) != nullptr; }))
      << Ring();
  TProcess sender;
  ASSERT_TRUE(sender.Start({"/usr/bin/python3", Sender, pair.Far(), "EA_s=123800",
                            "PTCOUR1=HPH;EA_s=123900|PTCOUR1=HPH;EA_s=124000"}));
  ASSERT_TRUE(sender.WaitFor("READY")) << sender.Output();
  ASSERT_TRUE(RunUntil([&] { return sender.WaitFor("DONE", 0.001); }, 20000)) << sender.Output();
  // The last value sent is shown, not the one before it.
  EXPECT_TRUE(RunUntil([&] { return Imported(meter, 2) == 124000; })) << Imported(meter, 2) << Ring();
  EXPECT_EQ(meter->CountExchange(), 3);
  sender.Stop(5);
}

}  // namespace meters_live_test
