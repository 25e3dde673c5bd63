// The Euridis link on a serial port, against meters of our own (tests/fieldbus/meters/euridis_meter.py) on
// the far end of a socat pseudo-terminal pair: several sites read one after the other, an answer with noise
// and a bad CRC before it, an answer of a foreign address first, data too short for a variable, a refused
// status and a silent meter counted as failed after three tries.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fieldbus/meters/euridis/session.h"
#include "fieldbus/meters/euridis/site.h"
#include "net/core/protocols.h"
#include "nodes/aliases.h"
#include "resources/points/import_export.h"
#include "testing/process.h"
#include "testing/serial_fixture.h"

namespace euridis_live_test {

const std::string MeterScript = std::string(ORVO_TEST_SOURCE_DIR) + "/tests/fieldbus/meters/euridis_meter.py";

// What the peer printed so far (its output read for a short while).
std::string Drained(TProcess& peer) {
  peer.WaitFor("\x01", 0.3);
  return peer.Output();
}

// 32 data bytes: 0x39 0x30 0x00 at 14..16 (Index 1 = 12345), 0x07 at 0.
std::string Data32() {
  std::string hex(64, '0');
  hex.replace(0, 2, "07");
  hex.replace(28, 6, "393000");
  return hex;
}

class EuridisLive : public TSerialLinkFixture {
 protected:
  TNodRessIESiteEuridisBUS* Site(TNod* cnx, const char* name, int kind, const char* address,
                                 std::initializer_list<int> entries) {
    auto* site = static_cast<TNodRessIESiteEuridisBUS*>(rig_.Add(ClassTNodRessIESiteEuridisBUS, name));
    site->SetChildValue(kEuridisEKind, Long(kind));
    site->SetChildValue(kEuridisAddress, Str(address));
    site->SetChildValue(kEuridisFrequence, Long(3600));
    for (int e : entries) site->SetEntryVariable(e, false);
    static_cast<TNodAlias*>(site->ChildById(kIESiteConnexion))->SetPath(cnx->GetPath());
    return site;
  }
  static int32_t Imported(TNodRessIESiteEuridisBUS* site, int entry) {
    TNodRessImportExport_* v = site->EntryVariable(entry);
    int32_t x = -1;
    uint16_t number = 0;
    if (v != nullptr) v->GetImportedInteger(x, number);
    return x;
  }
  static uint8_t Status(TNodRessIESiteEuridisBUS* site, int entry) {
    TNodRessImportExport_* v = site->EntryVariable(entry);
    return v != nullptr ? v->ImportFaultCode() : 255;
  }
  // True while no request is out to the meters (between sites, between variables).
  static bool Between(TNodConnexion* cnx) {
    auto* session = dynamic_cast<TSocketEuridisBUS*>(cnx->AttachedSocket());
    return session != nullptr && session->SessionState() != kEuridisStateWait;
  }
};

TEST_F(EuridisLive, SitesAreReadOneAfterTheOtherDespiteNoiseAndForeignAnswers) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  TProcess meters;
  ASSERT_TRUE(meters.Start({"/usr/bin/python3", MeterScript, pair.Far(), "123456789012," + Data32(),
                            "000003000001,0102030405,noise", "000004000002," + Data32() + ",foreign",
                            "000053000003,00,status"}));
  ASSERT_TRUE(meters.WaitFor("READY")) << meters.Output();
  TNodConnexion* cnx = Serial(pair, "COM1|9600|N|8|1", kProtocolEuridis);
  auto* cbe = Site(cnx, "CBE", 0, "123456789012", {12, 0});
  auto* gas = Site(cnx, "GAS", 3, "000003000001", {0, 11});
  auto* elec = Site(cnx, "ELEC", 2, "000004000002", {0});
  auto* refused = Site(cnx, "MAEC", 5, "000053000003", {0});
  auto* empty = Site(cnx, "EMPTY", 1, "000003000004", {});

  // The meters answer in real time; the time between two exchanges passes on the manual clock.
  const auto between = [&] { return Between(cnx); };
  ASSERT_TRUE(RunLeaping(
      [&] { return Imported(cbe, 0) == 7 && Imported(gas, 0) == 1 && Imported(elec, 0) == 7; }, between))
      << Ring() << meters.Output();
  EXPECT_EQ(Imported(cbe, 12), 12345);
  EXPECT_EQ(Status(cbe, 12), 0);
  // Entry 11 of the gas concentrator lies at bytes 14..16 of five: 0, import status 3, still pending.
  EXPECT_EQ(Imported(gas, 11), 0);
  EXPECT_EQ(Status(gas, 11), 3);
  uint16_t number = 0;
  EXPECT_TRUE(gas->EntryVariable(11)->GetPendingImport(number));
  EXPECT_TRUE(cbe->Connected());
  EXPECT_TRUE(elec->Connected());
  // The requests: kind 0 asks with 0x11, kind 3 with 0x30, kind 2 with 0x12, kind 5 with 0x70.
  EXPECT_TRUE(meters.WaitFor("REQ 0C 12 90 78 56 34 12 00 01 11", 1)) << meters.Output();
  EXPECT_TRUE(meters.WaitFor("REQ 0C 01 00 00 03 00 00 00 01 30", 1)) << meters.Output();
  EXPECT_TRUE(meters.WaitFor("REQ 0C 02 00 00 04 00 00 00 01 12", 1)) << meters.Output();
  // The refused status: the site's Error, counted once by the site; the site without variables keeps its
  // request and is never asked.
  ASSERT_TRUE(RunLeaping([&] { return refused->CountError() == 1; }, between)) << Ring();
  EXPECT_TRUE(meters.WaitFor("REQ 0C 03 00 00 53 00 00 00 01 70", 1)) << meters.Output();
  EXPECT_EQ(Imported(refused, 0), 0);
  EXPECT_TRUE(empty->ReadRequest());
  EXPECT_EQ(meters.Output().find("REQ 0C 04 00 00 03 00 00"), std::string::npos);
  meters.Stop(5);
}

TEST_F(EuridisLive, ASilentMeterIsAskedThreeTimesThenCountedAsFailed) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  TProcess meters;
  ASSERT_TRUE(meters.Start({"/usr/bin/python3", MeterScript, pair.Far(), "000001000009,00,silent"}));
  ASSERT_TRUE(meters.WaitFor("READY")) << meters.Output();
  TNodConnexion* cnx = Serial(pair, "COM1|9600|N|8|1", kProtocolEuridis);
  auto* site = Site(cnx, "CBE", 0, "000001000009", {0});
  // Three requests 8 s apart on the manual clock of the loop ticks.
  ASSERT_TRUE(RunFast([&] { return site->CountError() == 1; }, 4000)) << Ring();
  EXPECT_EQ(Occurrences(Drained(meters), "REQ 0C 09 00 00 01 00 00"), 3) << meters.Output();
  meters.Stop(5);
}

}  // namespace euridis_live_test
