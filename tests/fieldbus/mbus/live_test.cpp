// The M-Bus master on a serial port, against meters of our own (tests/fieldbus/mbus/meter_sim.py) on the far
// end of a socat pseudo-terminal pair: primary readings of two meters, a readout in two telegrams, the
// secondary sequence, the change of a primary address and a scan.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fieldbus/mbus/session.h"
#include "fieldbus/mbus/site.h"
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

namespace mbus_live_test {

const std::string MeterScript = std::string(ORVO_TEST_SOURCE_DIR) + "/tests/fieldbus/mbus/meter_sim.py";

// Meter 3: volume 12.345 m3, temperature 21.5 °C. Meter 5: two telegrams of two and one records.
const std::string Meter3 = "3,12345678,4024,1,7,0C134523010002596608";
const std::string Meter5 = "5,00000042,2C2D,2,4,011301011302/011303";

class MBusLive : public TSerialLinkFixture {
 protected:
  // The bytes of a data request to the primary address as the meters print them ("10 5B 03 5E 16").
  static std::string ReqUd2(int address) {
    const int bytes[] = {0x10, 0x5B, address, (0x5B + address) & 0xFF, 0x16};
    std::string text;
    char hex[4];
    for (int b : bytes) {
      std::snprintf(hex, sizeof hex, "%02X ", b);
      text += hex;
    }
    text.pop_back();
    return text;
  }
  TNodRessIESiteMBus* Site(TNod* cnx, const char* name, int primary, const char* secondary = "0") {
    auto* site = static_cast<TNodRessIESiteMBus*>(rig_.Add(ClassTNodRessIESiteMBus, name));
    site->SetChildValue(kMBusPrimAddress, Long(primary));
    site->SetChildValue(kMBusSecAddress, Str(secondary));
    site->SetChildValue(kMBusTempo, Long(1));
    static_cast<TNodAlias*>(site->ChildById(kIESiteConnexion))->SetPath(cnx->GetPath());
    return site;
  }
  static size_t CountVariables(TNod* site) {
    size_t n = 0;
    for (TNod* c = site->FirstChild(); c != nullptr; c = c->NextSibling())
      n += c->IsOfClass(ClassTNodRessImportExport_) ? 1 : 0;
    return n;
  }
  static double Imported(TNod* site, const char* name) {
    auto* v = dynamic_cast<TNodRessImportExport_*>(site->FindChildByName(name));
    double x = -1;
    uint16_t number = 0;
    if (v != nullptr) v->GetImportedDouble(x, number);
    return x;
  }
};

TEST_F(MBusLive, PrimaryAndSecondaryReadingsOfTheSimulatedMeters) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  TProcess meters;
  ASSERT_TRUE(meters.Start({"/usr/bin/python3", MeterScript, pair.Far(), Meter3, Meter5}));
  ASSERT_TRUE(meters.WaitFor("READY")) << meters.Output();
  rig_.RunSeconds(4);
  TNodConnexion* cnx = Serial(pair, "COM1|2400|E|8|1", kProtocolMBus);
  auto* m3 = Site(cnx, "M3", 3);
  auto* m5 = Site(cnx, "M5", 253, "00000042");
  EXPECT_TRUE(RunUntil([&] { return CountVariables(m3) == 2 && CountVariables(m5) == 3; }))
      << Ring() << meters.Output();
  EXPECT_DOUBLE_EQ(Imported(m3, "FLOAT001"), 12.345);
  EXPECT_DOUBLE_EQ(Imported(m3, "FLOAT002"), 21.5);
  EXPECT_DOUBLE_EQ(Imported(m5, "FLOAT003"), 0.003);
  EXPECT_EQ(m3->SecAddress(), 0x12345678u);
  EXPECT_EQ(m5->Manufacturer(), 0x2C2D);
  EXPECT_TRUE(m3->Connected());
  EXPECT_TRUE(m5->Connected());
  // The secondary reading: the selection, the reset of the selected meter, the data requests at FD.
  EXPECT_TRUE(meters.WaitFor("REQ 68 0B 0B 68 53 FD 52 42 00 00 00 FF FF FF FF", 0.1)) << meters.Output();
  EXPECT_TRUE(meters.WaitFor("REQ 10 7B FD 78 16", 0.1));
  EXPECT_TRUE(meters.WaitFor("REQ 10 5B FD 58 16", 0.1));

  // The change of meter 3's address to 7; the next reading uses it.
  m3->SetChildValue(kMBusNewPrimAddress, Long(7));
  m3->ChildById(kMBusRefresh)->SetValue(Bool(true));
  EXPECT_TRUE(RunUntil([&] {
    auto* s = dynamic_cast<TSocketMBus*>(cnx->AttachedSocket());
    return m3->PrimAddress() == 7 && s != nullptr && s->CurrentSite() != m3;
  })) << Ring();
  EXPECT_TRUE(meters.WaitFor("REQ 68 06 06 68 73 03 51 01 7A 07 49 16", 0.1));
  m3->ChildById(kMBusRefresh)->SetValue(Bool(false));
  EXPECT_TRUE(RunUntil([&] { return meters.WaitFor("REQ 10 40 07 47 16", 0.01); }))
      << Ring() << m3->ReadRequest();
  meters.Stop(5);
}

TEST_F(MBusLive, AScanFindsTheMetersOnTheBus) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  TProcess meters;
  ASSERT_TRUE(meters.Start({"/usr/bin/python3", MeterScript, pair.Far(), Meter3, Meter5}));
  ASSERT_TRUE(meters.WaitFor("READY")) << meters.Output();
  rig_.RunSeconds(4);
  TNodConnexion* cnx = Serial(pair, "COM1|2400|E|8|1", kProtocolMBus);
  auto* site = Site(cnx, "M3", 3);
  site->ClearReadRequest();
  ASSERT_TRUE(RunUntil([&] { return dynamic_cast<TSocketMBus*>(cnx->AttachedSocket()) != nullptr; }));
  auto* session = dynamic_cast<TSocketMBus*>(cnx->AttachedSocket());
  session->RequestScan();
  // The addresses one after the other, each asked once; the meters answer in real time. An address without
  // a meter waits 3 s for an answer that cannot come: once the meters printed its request, that wait passes
  // on the manual clock.
  const auto asked = [&](int address) {
    (void)meters.WaitFor("\x01", 0.002);
    return meters.Output().find("REQ " + ReqUd2(address)) != std::string::npos;
  };
  for (int address = 0; address <= 5; ++address) {
    ASSERT_TRUE(RunUntil([&] { return asked(address); }, 20000)) << address << "\n" << meters.Output();
    if (address == 3 || address == 5) {
      ASSERT_TRUE(RunUntil([&] { return session->ScanTable()[address].Found; }, 20000)) << Ring();
    } else {
      const std::string missed = "Scan of " + std::to_string(address) + " unsuccessfull!";
      ASSERT_TRUE(RunFast([&] { return Ring().find(missed) != std::string::npos; }, 400)) << Ring();
    }
  }
  EXPECT_TRUE(session->ScanTable()[3].Found);
  EXPECT_FALSE(session->ScanTable()[4].Found);
  EXPECT_EQ(session->ScanTable()[3].Identification, 0x12345678u);
  EXPECT_EQ(session->ScanTable()[5].Manufacturer, 0x2C2D);
  session->AbortScan();
  meters.Stop(5);
}

}  // namespace mbus_live_test
