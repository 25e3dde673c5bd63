// The IEC 60870-5-102 master on a serial port, against a meter of our own (tests/fieldbus/iec102/
// meter102.py) on the far end of a socat pseudo-terminal pair: the link reset, the configuration read once,
// the cycles of readings into the chosen pins, the masked access code, the FCB of a repeated frame, the
// link reset after three time-outs, a bad checksum, frames without checksum and CycleRd 0.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fieldbus/iec102/session.h"
#include "fieldbus/iec102/site.h"
#include "net/core/protocols.h"
#include "nodes/aliases.h"
#include "nodes/values.h"
#include "testing/process.h"
#include "testing/serial_fixture.h"

namespace iec102_live_test {

const std::string MeterScript = std::string(ORVO_TEST_SOURCE_DIR) + "/tests/fieldbus/iec102/meter102.py";

std::string Drained(TProcess& peer) {
  peer.WaitFor("\x01", 0.3);
  return peer.Output();
}

class Iec102Live : public TSerialLinkFixture {
 protected:
  TNodConnexion* Open(TPtyPair& pair, bool checksum = true) {
    return Serial(pair, "COM1|9600|E|8|1", kProtocolIec102, [checksum](TNodConnexion* c) {
      if (TNod* sum = c->ChildById(kCnxIec102WithChecksum)) SetAsBoolean(*sum, checksum);
      c->SetChildValue(kCnxWaitDelay, Long(1));
    });
  }
  TNodRessIESiteIEC102* Site(TNod* cnx, int cycle = 15) {
    auto* site = static_cast<TNodRessIESiteIEC102*>(rig_.Add(ClassTNodRessIESiteIEC102, "M"));
    site->SetChildValue(kIec102Code, Dbl(4711));
    site->SetChildValue(kIec102CycleRd, Long(cycle));
    static_cast<TNodAlias*>(site->ChildById(kIESiteConnexion))->SetPath(cnx->GetPath());
    return site;
  }
  TSocketIEC102* Session(TNodConnexion* cnx) { return dynamic_cast<TSocketIEC102*>(cnx->AttachedSocket()); }
};

TEST_F(Iec102Live, ConfigurationOnceThenCyclesIntoTheChosenPins) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  TProcess meter;
  ASSERT_TRUE(meter.Start({"/usr/bin/python3", MeterScript, pair.Far(), "4711"}));
  ASSERT_TRUE(meter.WaitFor("READY")) << meter.Output();
  TNodConnexion* cnx = Open(pair);
  TNodRessIESiteIEC102* site = Site(cnx);
  site->SetValuePin(19, true);  // "Cos Phi" unticked: its pin goes, its readings are dropped
  EXPECT_EQ(site->FindChildByName("CosPhi"), nullptr);
  ASSERT_TRUE(RunUntil([&] { return site->Value(20) == 3 && site->Value(26) == 1; }, 15000)) << Ring();
  EXPECT_TRUE(site->Connected());
  EXPECT_EQ(site->Identity().Manufacturer, 'L');
  EXPECT_EQ(site->Identity().Model, "ZQ");
  EXPECT_EQ(site->Identity().Serial, 0x87654321u);
  EXPECT_EQ(site->BatLoad(), 88);
  EXPECT_EQ(site->Identity().Mode, 1);
  EXPECT_DOUBLE_EQ(site->Value(0), 1000);
  EXPECT_DOUBLE_EQ(site->Value(1), 0);  // bit 31: not stored
  EXPECT_DOUBLE_EQ(site->Value(2), 7);
  EXPECT_DOUBLE_EQ(site->Value(7), 1500);
  EXPECT_DOUBLE_EQ(site->Value(6), 2);
  EXPECT_DOUBLE_EQ(site->Value(19), 0);
  EXPECT_DOUBLE_EQ(site->Value(16), 0.9);
  EXPECT_DOUBLE_EQ(site->Value(10), 230.5);
  EXPECT_DOUBLE_EQ(site->Value(13), 12.3);
  EXPECT_DOUBLE_EQ(site->Value(24), 0);
  EXPECT_DOUBLE_EQ(site->Value(25), 1);
  // The requests in order: status, reset, then 5 8 6 once, then 5 7 9 10 11 6.
  const std::string out = Drained(meter);
  // Every frame inverts the FCB: the user data go with FCB 1 (C 73), the class 2 requests with 0 (C 5B).
  const char* order[] = {"REQ 10 49 01 00",
                         "REQ 10 40 01 00",
                         "REQ 68 0D 0D 68 73 01 00 B7",
                         "REQ 10 5B 01 00",
                         "REQ 68 09 09 68 73 01 00 8D 00 05 01 00 00",
                         "REQ 68 09 09 68 73 01 00 BB",
                         "REQ 68 0D 0D 68 73 01 00 B7",
                         "REQ 68 0C 0C 68 73 01 00 A2 03 05"};
  size_t at = 0;
  for (const char* step : order) {
    const size_t found = out.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << "\n" << out;
    at = found + 1;
  }
  EXPECT_EQ(CountOf(out, " 8D 00 05 "), 1u) << out;  // the configuration once
  // The access code 4711 (67 12 00 00) never shows in the trace.
  const std::string ring = Ring();
  EXPECT_NE(ring.find("Session Start"), std::string::npos);
  EXPECT_NE(ring.find("** ** ** **"), std::string::npos);
  EXPECT_EQ(ring.find("67 12 00 00"), std::string::npos);
  meter.Stop(5);
}

TEST_F(Iec102Live, RepeatedFrameKeepsItsFcbAndABadChecksumIsRetried) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  TProcess meter;
  ASSERT_TRUE(meter.Start({"/usr/bin/python3", MeterScript, pair.Far(), "4711", "drop=1", "badsum=1"}));
  ASSERT_TRUE(meter.WaitFor("READY")) << meter.Output();
  TNodConnexion* cnx = Open(pair);
  TNodRessIESiteIEC102* site = Site(cnx);
  ASSERT_TRUE(RunUntil([&] { return site->BatLoad() == 88; }, 15000)) << Ring();
  const std::string out = Drained(meter);
  // The session start ignored once: the next frame is the same, with the same control field.
  const size_t first = out.find("REQ 68");
  ASSERT_NE(first, std::string::npos) << out;
  const size_t second = out.find("REQ", first + 1);
  ASSERT_NE(second, std::string::npos) << out;
  const auto line = [&out](size_t at) { return out.substr(at, out.find('\n', at) - at); };
  EXPECT_EQ(line(first).rfind("REQ 68 0D 0D 68 73 01 00 B7 01 06 01 00 00 67 12 00 00", 0), 0u) << out;
  EXPECT_EQ(line(second), line(first)) << out;
  EXPECT_NE(Ring().find("## Error Checksum Error"), std::string::npos);
  meter.Stop(5);
}

TEST_F(Iec102Live, FramesWithoutChecksum) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  TProcess meter;
  ASSERT_TRUE(meter.Start({"/usr/bin/python3", MeterScript, pair.Far(), "4711", "nosum"}));
  ASSERT_TRUE(meter.WaitFor("READY")) << meter.Output();
  TNodConnexion* cnx = Open(pair, false);
  TNodRessIESiteIEC102* site = Site(cnx);
  ASSERT_TRUE(RunUntil([&] { return site->BatLoad() == 88 && site->Value(0) == 1000; }, 15000)) << Ring();
  EXPECT_TRUE(meter.WaitFor("REQ 68 09 09 68 73 01 00 8D 00 05 01 00 00 16", 0.5)) << meter.Output();
  meter.Stop(5);
}

TEST_F(Iec102Live, ThreeTimeOutsResetTheLink) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  TProcess meter;
  ASSERT_TRUE(meter.Start({"/usr/bin/python3", MeterScript, pair.Far(), "4711", "silent"}));
  ASSERT_TRUE(meter.WaitFor("READY")) << meter.Output();
  TNodConnexion* cnx = Open(pair);
  Site(cnx);
  // Three requests of the link status (1 s each), then 5 s of pause and the fourth.
  ASSERT_TRUE(RunFast([&] { return CountOf(Ring(), "## Error Time Out") >= 3; }, 3000)) << Ring();
  ASSERT_TRUE(RunFast(
      [&] {
        return Session(cnx) != nullptr && Session(cnx)->CurrentStep() == kIec102StepWaiting &&
               CountOf(Ring(), "<Tx") >= 4;
      },
      3000))
      << Ring();
  EXPECT_GE(CountOf(Drained(meter), "REQ 10 49 01 00"), 4u) << meter.Output();
  meter.Stop(5);
}

TEST_F(Iec102Live, CycleRdZeroStaysIdleAfterTheLinkReset) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  TProcess meter;
  ASSERT_TRUE(meter.Start({"/usr/bin/python3", MeterScript, pair.Far(), "4711"}));
  ASSERT_TRUE(meter.WaitFor("READY")) << meter.Output();
  TNodConnexion* cnx = Open(pair);
  Site(cnx, 0);
  ASSERT_TRUE(RunUntil([&] {
    return Session(cnx) != nullptr && Session(cnx)->CurrentStep() == kIec102StepIdle;
  })) << Ring();
  rig_.RunSeconds(3);
  RunUntil([] { return false; }, 500);
  EXPECT_EQ(Session(cnx)->CurrentStep(), kIec102StepIdle);
  EXPECT_EQ(CountOf(Drained(meter), "REQ 68"), 0u) << meter.Output();
  meter.Stop(5);
}

}  // namespace iec102_live_test
