// The IEC 60870-5-102 master on a serial port, against a meter of our own (tests/fieldbus/iec102/
// meter102.py) on the far end of a socat pseudo-terminal pair: the link reset, the configuration read once,
// the cycles of readings into the chosen pins, the masked access code, the FCB of a repeated frame, the
// link reset after three time-outs, a bad checksum, frames without checksum, CycleRd 0, and the answers the
// master refuses or only reports (function codes, a busy link, no data, the causes of transmission).
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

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
  EXPECT_EQ(Occurrences(out, " 8D 00 05 "), 1) << out;  // the configuration once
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
  // The master's third frame (the session start) reached the meter and is ignored; its fifth (the first
  // class 2 request) gets the answer with the bad checksum. Neither is answered: the master's waits for them
  // pass on the manual clock.
  const auto unanswered = [&] {
    if (Session(cnx) == nullptr || Session(cnx)->CurrentStep() != kIec102StepWaiting) return false;
    const std::string ring = Ring();
    const int sent = Occurrences(ring, "<Tx");
    (void)meter.WaitFor("\x01", 0.001);
    return (sent == 3 && Occurrences(meter.Output(), "REQ 68") == 1) ||
           (sent == 5 && ring.find("## Error Checksum Error") != std::string::npos);
  };
  ASSERT_TRUE(RunLeaping([&] { return site->BatLoad() == 88; }, unanswered, 15000)) << Ring();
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
  ASSERT_TRUE(RunFast([&] { return Occurrences(Ring(), "## Error Time Out") >= 3; }, 3000)) << Ring();
  ASSERT_TRUE(RunFast(
      [&] {
        return Session(cnx) != nullptr && Session(cnx)->CurrentStep() == kIec102StepWaiting &&
               Occurrences(Ring(), "<Tx") >= 4;
      },
      3000))
      << Ring();
  EXPECT_GE(Occurrences(Drained(meter), "REQ 10 49 01 00"), 4) << meter.Output();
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
  EXPECT_EQ(Occurrences(Drained(meter), "REQ 68"), 0) << meter.Output();
  meter.Stop(5);
}

// Each meter answers one step otherwise than expected; the master says so in its trace.
struct TAnswerCase {
  const char* Name;
  std::vector<std::string> Options;
  std::vector<const char*> Traces;
};

void PrintTo(const TAnswerCase& c, std::ostream* os) {
  *os << c.Name;
}

class Iec102Answers : public Iec102Live, public ::testing::WithParamInterface<TAnswerCase> {};

TEST_P(Iec102Answers, AreTraced) {
  const TAnswerCase& c = GetParam();
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  TProcess meter;
  std::vector<std::string> args = {"/usr/bin/python3", MeterScript, pair.Far(), "4711"};
  args.insert(args.end(), c.Options.begin(), c.Options.end());
  ASSERT_TRUE(meter.Start(args));
  ASSERT_TRUE(meter.WaitFor("READY")) << meter.Output();
  Site(Open(pair));
  EXPECT_TRUE(RunUntil(
      [&] {
        for (const char* trace : c.Traces)
          if (Ring().find(trace) == std::string::npos) return false;
        return true;
      },
      15000))
      << Ring();
  meter.Stop(5);
}

INSTANTIATE_TEST_SUITE_P(
    Iec102Live, Iec102Answers,
    ::testing::Values(
        // The link status answered with an acknowledgement: back to the link error.
        TAnswerCase{"StatusAnsweredOtherwise", {"status=0"}, {"## Error Function code (0)"}},
        TAnswerCase{"BusyLink", {"reset=1"}, {"## Error Link busy (1)"}},
        TAnswerCase{"NoData", {"nodata"}, {"## Error Requested data not available"}},
        // Causes 13 to 15 are reported and the sequence goes on; 16 and others are errors.
        TAnswerCase{"Causes13To16",
                    {"cause=141:13", "cause=162:14", "cause=150:15", "cause=156:16"},
                    {"Requested record list is not available (13)", "Requested ASDU-type not available (14)",
                     "Unknown register address (15)", "## Error Unknown ASDU address (16)"}},
        TAnswerCase{"OtherCause", {"cause=141:20"}, {"## Error Cause of transmission 20"}}),
    [](const ::testing::TestParamInfo<TAnswerCase>& info) { return std::string(info.param.Name); });

// A meter that refuses the access code: the session is not opened.
TEST_F(Iec102Live, AWrongAccessCodeIsRefused) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  TProcess meter;
  ASSERT_TRUE(meter.Start({"/usr/bin/python3", MeterScript, pair.Far(), "1234"}));
  ASSERT_TRUE(meter.WaitFor("READY")) << meter.Output();
  TNodConnexion* cnx = Open(pair);
  TNodRessIESiteIEC102* site = Site(cnx);
  ASSERT_TRUE(RunUntil([&] { return Ring().find("## Error Init session") != std::string::npos; }, 15000))
      << Ring();
  EXPECT_EQ(site->BatLoad(), 0);  // the configuration is never read
  meter.Stop(5);
}

}  // namespace iec102_live_test
