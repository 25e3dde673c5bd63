// The sensor module on the extension bus: its payload codec, and its site in the resource rig driven as the
// bus master drives it (the request the site built is taken, the module's reply handed back): sector and
// rest polls, measures into the energy nodes, the configuration and label exchange, the firmware update.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fieldbus/halvobus/catalogue.h"
#include "fieldbus/halvobus/folder.h"
#include "fieldbus/halvobus/frames.h"
#include "fieldbus/halvobus/module_port.h"
#include "fieldbus/halvobus/texts.h"
#include "fieldbus/murex/energy_node.h"
#include "fieldbus/murex_v2/frames.h"
#include "fieldbus/murex_v2/module.h"
#include "fieldbus/murex_v2/texts.h"
#include "kernel/clock.h"
#include "kernel/hard.h"
#include "kernel/texts.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/host/com_network.h"
#include "nodes/values.h"
#include "resources/resource.h"
#include "testing/clock.h"
#include "testing/hard.h"
#include "testing/resources.h"
#include "testing/values.h"

namespace murex_v2_module_test {

using halvobus::TBusBytes;
using halvobus::TDescriptor;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kZid = 0x00390001;

void PutFloat(Bytes& out, float f) {
  uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}
void PutLong(Bytes& out, int64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
}

// A measure block of c circuits: voltages 230 + n, frequency 50; circuit n: current n, power 100 n, active
// energy 1000 n (reactive -5: negative indexes are sign-extended).
Bytes MeasureBlock(int c) {
  Bytes b;
  for (int n = 1; n <= c; ++n) PutFloat(b, 230.0f + static_cast<float>(n));
  PutFloat(b, 50.0f);
  for (int n = 1; n <= c; ++n) {
    PutFloat(b, static_cast<float>(n));
    PutFloat(b, 0.9f);
    PutFloat(b, 100.0f * static_cast<float>(n));
    PutFloat(b, 10.0f);
    PutFloat(b, 120.0f);
    PutLong(b, 1000 * n, 5);
    PutLong(b, -5, 5);
    PutLong(b, 7, 5);
  }
  return b;
}

TEST(MurexV2Codec, MeasureBlocksBySizeAndSign) {
  EXPECT_EQ(murexv2::MeasureBlockSize(1), 43u);
  EXPECT_EQ(murexv2::MeasureBlockSize(2), 82u);
  EXPECT_EQ(murexv2::MeasureBlockSize(3), 121u);
  TEnergyMeasureRecord r;
  const Bytes three = MeasureBlock(3);
  ASSERT_TRUE(murexv2::DecodeMeasureBlock(three, 0x00, r));
  EXPECT_DOUBLE_EQ(r.Frequency, 50.0);
  EXPECT_DOUBLE_EQ(r.Phases[2].Voltage, 233.0);
  EXPECT_DOUBLE_EQ(r.Phases[1].ActiveEnergy, 2000.0);
  EXPECT_DOUBLE_EQ(r.Phases[0].ReactiveEnergy, -5.0);
  EXPECT_DOUBLE_EQ(r.TotalCurrent, 6.0);
  EXPECT_DOUBLE_EQ(r.TotalActivePower, 600.0);
  EXPECT_DOUBLE_EQ(r.TotalActiveEnergy, 6000.0);
  EXPECT_DOUBLE_EQ(r.TotalReactiveEnergy, -15.0);
  // A three-phase block of 120 bytes is short; a single-phase echo reads a block of one circuit.
  EXPECT_FALSE(murexv2::DecodeMeasureBlock(std::span<const uint8_t>(three).first(120), 0x00, r));
  TEnergyMeasureRecord one;
  ASSERT_TRUE(murexv2::DecodeMeasureBlock(MeasureBlock(1), 0x01, one));
  EXPECT_DOUBLE_EQ(one.Phases[0].Current, 1.0);
  EXPECT_DOUBLE_EQ(one.TotalCurrent, 0.0);
}

TEST(MurexV2Codec, BlocksOnTheWire) {
  // Index entry 8 (reactive energy of phase 3) of sector 2.
  std::string entry;
  murexv2::AppendIndexEntry(entry, 2, 8, 123456);
  EXPECT_EQ(Bytes(entry.begin(), entry.end()), (Bytes{0x18, 0x40, 0xE2, 0x01, 0x00, 0x00}));
  // The configuration block: sector 1 three-phase, 2 single-phase with 2 circuits, 3 unused; virtual voltage.
  murexv2::TSectorConfig c;
  c.Type[0] = 1;
  c.Count[0] = 3;
  c.MapU[0] = 0, c.MapU[1] = 1, c.MapU[2] = 2;
  c.Type[1] = 2;
  c.Count[1] = 2;
  c.MapU[4] = 2;
  c.Loop[3] = c.Loop[4] = 1;
  c.VirtVolt = true;
  std::string block;
  murexv2::AppendConfigBlock(block, 0x01020304, -2, true, c, "A module name longer than 15");
  const Bytes b(block.begin(), block.end());
  ASSERT_EQ(b.size(), 21u + 15u);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 11), (Bytes{0x80, 4, 3, 2, 1, 0xFE, 1, 0x80 | 0x01 | 0x08,
                                                     0x03 | (1 << 4) | (2 << 6), 0x02 | (2 << 4), 0}));
  EXPECT_EQ(Bytes(b.begin() + 11, b.begin() + 20), (Bytes{0, 0, 0, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(b[20], 15);
  // Read back, the same configuration comes out.
  Bytes reply(b.begin(), b.begin() + 5);
  reply.insert(reply.end(), b.begin() + 7, b.end());
  int32_t date = 0;
  murexv2::TSectorConfig back;
  std::string name;
  ASSERT_TRUE(murexv2::ParseConfigReadBack(reply, date, back, name));
  EXPECT_EQ(date, 0x01020304);
  EXPECT_EQ(name, "A module name l");
  EXPECT_TRUE(back.VirtVolt);
  EXPECT_EQ(back.Type[1], 2);
  EXPECT_EQ(back.Count[1], 2);
  EXPECT_EQ(back.Count[2], 1);
  EXPECT_EQ(back.MapU[4], 2);
  EXPECT_EQ(back.Loop[4], 1);
  EXPECT_FALSE(murexv2::ParseConfigReadBack(std::span<const uint8_t>(reply).first(17), date, back, name));
  // Label entries: a label longer than what remains is cut there and ends the list.
  const Bytes labels{0x82, 1, 0, 0, 0, 0x06, 3, 'a', 'b', 'c', 0x01, 40, 'x'};
  size_t at = 5;
  uint8_t tag = 0;
  std::string label;
  ASSERT_TRUE(murexv2::NextLabelEntry(labels, at, tag, label));
  EXPECT_EQ(tag, 0x06);
  EXPECT_EQ(label, "abc");
  ASSERT_TRUE(murexv2::NextLabelEntry(labels, at, tag, label));
  EXPECT_EQ(label, "x");
  EXPECT_FALSE(murexv2::NextLabelEntry(labels, at, tag, label));
  // The firmware header: the exact name; the version at bytes 31..34.
  std::string file = "MUREXV2.Q6APP" + std::string(18, '\0') + std::string("\x21\0\0\0", 4);
  uint32_t version = 0;
  EXPECT_EQ(murexv2::CheckFirmwareHeader(file, version), 0);
  EXPECT_EQ(version, 0x21u);
  EXPECT_EQ(murexv2::CheckFirmwareHeader("murexv2.Q6APP" + file.substr(13), version), 9);
  EXPECT_EQ(murexv2::CheckFirmwareHeader("MUREXV2", version), 9);
}

class MurexV2Site : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.RunSeconds(4);
    folder_ = static_cast<TNodRessHalvoBusFolder*>(rig_.Add(ClassTNodRessHalvoBusFolder, "BUS"));
    site_ = dynamic_cast<TNodRessHalvoBusMurex*>(
        folder_->AddOrUpdateSite(halvobus::DescriptorFromKind(halvobus::kKindSensorModule, kZid)));
    ASSERT_NE(site_, nullptr);
  }
  // Configures the site before the module is connected (no write is raised, the stamp moves), then lets
  // the module connect: the first poll is built.
  void Configure(int t1, int t2, int t3, int count2 = 1, int count3 = 1, int count1 = 1) {
    site_->SetChildValue(kMxSectorType1, Long(t1));
    site_->SetChildValue(kMxPhaseCount1, Long(count1));
    site_->SetChildValue(kMxSectorType1 + 1, Long(t2));
    site_->SetChildValue(kMxPhaseCount1 + 1, Long(count2));
    site_->SetChildValue(kMxSectorType1 + 2, Long(t3));
    site_->SetChildValue(kMxPhaseCount1 + 2, Long(count3));
    rig_.RunMs(30);
    ASSERT_TRUE(site_->Connected());
  }
  Bytes Take() {
    TBusBytes r;
    site_->TakeRequest(r);
    if (getenv("MXTRACE")) printf("REQ %s\n", halvobus::BusHex(r.View(), 200).c_str());
    return Bytes(r.View().begin(), r.View().end());
  }
  // The module's reply to the request just taken; the site parses it and builds its next request.
  void Reply(uint8_t command, const Bytes& payload) {
    TBusBytes body;
    halvobus::BuildBusFrame(body, static_cast<uint8_t>(command | 0x40), kZid, payload);
    site_->TakeReply(body.View());
    rig_.RunMs(30);
  }
  void Ack() {
    const uint8_t ok[] = {0x43, 5, 0x00, 0x39, 0x00, 0x01, 1};
    site_->TakeStatus(ok);
    rig_.RunMs(30);
  }
  // A sector poll reply with the module's stamps (default: the site's) and a measure block when given.
  static constexpr int32_t kSiteStamp = INT32_MIN;
  Bytes SectorReply(uint8_t echo, uint8_t status, const Bytes& block, int32_t config = kSiteStamp,
                    int32_t labels = kSiteStamp) {
    Bytes p{echo, status};
    PutLong(p, config == kSiteStamp ? site_->DateConfig() : config, 4);
    PutLong(p, labels == kSiteStamp ? site_->DateLibelle() : labels, 4);
    PutLong(p, 0, 2);
    p.insert(p.end(), block.begin(), block.end());
    return p;
  }
  // The next poll; writes on the way are acknowledged.
  Bytes NextPoll() {
    Bytes r = Take();
    for (int i = 0; i < 10 && !r.empty() && r[0] == halvobus::kCmdConfigure; ++i) {
      Ack();
      r = Take();
    }
    return r;
  }
  static std::string Connected() { return GetText(kTextHlbConnected); }
  static uint8_t Flags(const Bytes& request) { return request.size() > 6 ? request[6] : 0xFF; }

  TResourceRig rig_;
  TNodRessHalvoBusFolder* folder_ = nullptr;
  TNodRessHalvoBusMurex* site_ = nullptr;
};

TEST_F(MurexV2Site, SectorPollsThenRestPollsAndMeasuresIntoTheNodes) {
  site_->SetChildValue(kMxCycleKind, Long(1));
  Configure(1, 0, 2, 1, 2);
  EXPECT_EQ(site_->SlotNode(1)->GetName(), "NEMTri1");
  EXPECT_EQ(GetChildText(*site_->SlotNode(1), kRessTitle), "TRI1");
  EXPECT_EQ(site_->SlotNode(10)->GetName(), "NEM7");
  EXPECT_EQ(site_->SlotNode(11)->GetName(), "NEM8");
  EXPECT_EQ(site_->SlotNode(11)->PhaseNumber(), 2);
  // The energy nodes head the module's children in slot order.
  std::vector<TNod*> nodes;
  for (TNod* c = site_->FirstChild(); c != nullptr; c = c->NextSibling())
    if (c->IsOfClass(ClassTNodRessNEM)) nodes.push_back(c);
  EXPECT_EQ(nodes, (std::vector<TNod*>{site_->SlotNode(1), site_->SlotNode(10), site_->SlotNode(11)}));
  Bytes r = Take();
  // The flags byte, then the section of the module's serial port (switched off: its control byte only).
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(r[0], halvobus::kCmdPoll);
  EXPECT_EQ(Flags(r), 0x00);
  EXPECT_EQ(r[7], 0x21);
  Reply(halvobus::kCmdPoll, SectorReply(0x40, 0, MeasureBlock(3)));
  EXPECT_TRUE(GetChildBoolean(*site_, kMxMurex3U));
  EXPECT_DOUBLE_EQ(site_->SlotNode(1)->LastMeasure(4), 6000.0);
  // Sector 2 is unused: its reply has no measures.
  r = Take();
  EXPECT_EQ(Flags(r), 0x14);
  Reply(halvobus::kCmdPoll, SectorReply(0x14, 0, {}));
  r = Take();
  EXPECT_EQ(Flags(r), 0x0A);
  Reply(halvobus::kCmdPoll, SectorReply(0x0A, 0, MeasureBlock(2)));
  EXPECT_DOUBLE_EQ(site_->SlotNode(10)->LastMeasure(30), 1.0);
  EXPECT_DOUBLE_EQ(site_->SlotNode(11)->LastMeasure(30), 2.0);
  EXPECT_DOUBLE_EQ(site_->SlotNode(11)->LastMeasure(35), 232.0);
  // Rest polls until the second turns, then a new cycle; equal stamps gave no other request.
  int rest = 0;
  for (int i = 0; i < 200; ++i) {
    r = Take();
    if (Flags(r) != murexv2::kRestPoll) break;
    ++rest;
    Reply(halvobus::kCmdPoll, {murexv2::kRestPoll, 0});
  }
  EXPECT_GT(rest, 0);
  EXPECT_EQ(r[0], halvobus::kCmdPoll);
  EXPECT_EQ(Flags(r), 0x00);
  EXPECT_EQ(site_->WriteFlags(), 0);
  EXPECT_EQ(site_->ReadFlags(), 0);
}

// The module's serial port rides in every poll: its section follows the flags byte, its reply section
// follows the fixed fields (and the measures) of the reply. A failed reply leaves the port as it was.
TEST_F(MurexV2Site, TheModulePortRidesInThePolls) {
  Configure(1, 0, 0);
  TNodHalvoBUS_COM* port = site_->SensorPort();
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->GetName(), "COM1");
  EXPECT_EQ(port->PortNumber(), 1);
  // The port switched on is configured first: the poll becomes the port's configuration request.
  SetAsBoolean(*port, true);
  Bytes r = Take();  // built before
  ASSERT_EQ(Flags(r), 0x00);
  Reply(halvobus::kCmdPoll, SectorReply(0x00, 0, MeasureBlock(3)));
  r = Take();
  ASSERT_EQ(r[0], halvobus::kCmdPortConfig);
  EXPECT_EQ(r[6], 0x20);
  Ack();
  // The port's network carries the meter protocol when its first switched-on connection runs it: bit 5.
  auto* cnx = dynamic_cast<TNodConnexion*>(port->Network()->ChildById(kNetComCnx));
  ASSERT_NE(cnx, nullptr);
  EXPECT_EQ(cnx->CnxProtocol(), kProtocolPmePmi);
  SetAsBoolean(*cnx, true);
  // Answers the polls from the one taken (the port's acknowledgement bit kept) up to the next cycle's
  // first sector poll.
  const auto to_next_cycle = [&] {
    for (; !r.empty() && (Flags(r) & 0x1F) != 0x00; r = Take()) {
      Bytes reply = (Flags(r) & 0x0C) == 0x0C ? Bytes{Flags(r), 0} : SectorReply(Flags(r), 0, {});
      reply.push_back(port->AlternatingBit() ? 0x40 : 0x00);
      Reply(halvobus::kCmdPoll, reply);
    }
  };
  r = Take();
  to_next_cycle();
  struct Case {
    const char* what;
    bool new_cycle;         // the rest polls are answered up to the next cycle first
    bool rest;              // a rest poll's reply (else a sector reply with the block)
    uint8_t module_status;  // bit 0: configuration error
    Bytes block;            // the measures after the fixed fields of a sector reply
    uint8_t port_status;    // the port's status byte: bit 7 port 2, bit 6 its acknowledgement bit
    bool taken;             // the port takes it (its acknowledgement bit follows)
  };
  Bytes short_block = MeasureBlock(3);
  short_block.pop_back();
  const std::vector<Case> cases = {
      {"after the measures of sector 1", false, false, 0, MeasureBlock(3), 0x40, true},
      {"after the fixed fields of unused sector 2", false, false, 0, {}, 0x00, true},
      {"after the fixed fields of unused sector 3", false, false, 0, {}, 0x40, true},
      {"after a rest poll's two bytes", false, true, 0, {}, 0x00, true},
      {"for port 2, not this port", false, true, 0, {}, 0xC0, false},
      {"after short measures", true, false, 0, short_block, 0x40, false},
      {"with the configuration error", false, false, murexv2::kStatusConfigError, {}, 0x40, false},
  };
  for (const Case& c : cases) {
    if (c.new_cycle) to_next_cycle();
    ASSERT_FALSE(r.empty()) << c.what;
    ASSERT_EQ(r[0], halvobus::kCmdPoll) << c.what;
    const uint8_t flags = Flags(r);
    EXPECT_EQ(flags & murexv2::kFlagMeterPort, murexv2::kFlagMeterPort) << c.what;
    EXPECT_EQ((flags & 0x0C) == 0x0C, c.rest) << c.what;
    ASSERT_GE(r.size(), 8u) << c.what;
    EXPECT_EQ(r[7] & 0xA1, 0x21) << c.what;
    const bool was = port->AlternatingBit();
    Bytes reply = c.rest ? Bytes{flags, c.module_status} : SectorReply(flags, c.module_status, c.block);
    reply.push_back(c.port_status);
    Reply(halvobus::kCmdPoll, reply);
    EXPECT_EQ(port->AlternatingBit(), c.taken ? (c.port_status & 0x40) != 0 : was) << c.what;
    r = Take();
  }
  // Switched off, the connection no longer marks the polls.
  SetAsBoolean(*cnx, false);
  Reply(halvobus::kCmdPoll, (Flags(r) & 0x0C) == 0x0C ? Bytes{Flags(r), 0} : SectorReply(Flags(r), 0, {}));
  r = Take();
  EXPECT_EQ(Flags(r) & murexv2::kFlagMeterPort, 0);
}

TEST_F(MurexV2Site, RepliesThatAreRefused) {
  Configure(2, 0, 0);
  Bytes r = Take();
  EXPECT_EQ(Flags(r), 0x01);
  // (connected: the count change raises a configuration write, sent after this poll)
  site_->SetChildValue(kMxPhaseCount1, Long(2));
  // An echo that is not the poll's is ignored entirely.
  Reply(halvobus::kCmdPoll, SectorReply(0x02, 0x01, MeasureBlock(2), 1, 1));
  EXPECT_EQ(site_->ModuleStatus(), 0);
  EXPECT_EQ(site_->ReadFlags(), 0);
  r = Take();
  ASSERT_EQ(r[0], halvobus::kCmdConfigure);
  EXPECT_EQ(r[6], murexv2::kBlockConfig);
  Ack();
  r = NextPoll();
  EXPECT_EQ(Flags(r), 0x14);
  Reply(halvobus::kCmdPoll, SectorReply(0x14, 0, {}));
  r = NextPoll();
  EXPECT_EQ(Flags(r), 0x18);
  Reply(halvobus::kCmdPoll, SectorReply(0x18, 0, {}));
  for (r = NextPoll(); Flags(r) == murexv2::kRestPoll; r = NextPoll())
    Reply(halvobus::kCmdPoll, {Flags(r), 0});
  EXPECT_EQ(Flags(r), 0x02);
  // The configuration error bit: no measures, the state says so, the stamps are still compared.
  Reply(halvobus::kCmdPoll, SectorReply(0x02, 0x01, MeasureBlock(2), site_->DateConfig() + 10));
  EXPECT_DOUBLE_EQ(site_->SlotNode(2)->LastMeasure(30), 0.0);
  EXPECT_NE(site_->GetStateText().find(GetText(kTextMxConfigError)), std::string::npos);
  r = Take();
  EXPECT_EQ(Bytes(r.begin(), r.begin() + 7),
            (Bytes{halvobus::kCmdKeyReader, 11, 0x00, 0x39, 0x00, 0x01, 0x80}));
}

TEST_F(MurexV2Site, AShortMeasureBlockAppliesNothingButTheStampsCount) {
  Configure(1, 0, 0);
  Bytes r = Take();
  Bytes block = MeasureBlock(3);
  block.pop_back();
  Reply(halvobus::kCmdPoll, SectorReply(0x00, 0, block, kSiteStamp, site_->DateLibelle() - 1));
  EXPECT_DOUBLE_EQ(site_->SlotNode(1)->LastMeasure(4), 0.0);
  // The module's labels are older: all labels go.
  r = Take();
  ASSERT_EQ(r.size(), 6u + 5u + 6u);
  EXPECT_EQ(r[0], halvobus::kCmdConfigure);
  EXPECT_EQ(Bytes(r.begin() + 11, r.end()), (Bytes{0x00, 4, 'T', 'R', 'I', '1'}));
}

TEST_F(MurexV2Site, AUserChangeWritesTheConfigurationFirst) {
  Configure(0, 0, 0);
  const int32_t before = site_->DateConfig();
  rig_.Clock().AdvanceMs(2000);
  site_->SetChildValue(kMxSectorType1, Long(1));
  EXPECT_GT(site_->DateConfig(), before);
  EXPECT_EQ(GetChildText(*site_, kMxPhaseCount1), "3");
  // Pending index and radio writes wait behind the configuration; then the radio block goes before the
  // index block.
  site_->SlotNode(1)->IndexEntry(8).Value = 123456;
  site_->SlotNode(1)->IndexEntry(8).Pending = true;
  site_->RequestIndexWrite(*site_->SlotNode(1));
  site_->SetChildValue(kMxCode, Str("42"));
  EXPECT_EQ(GetChildText(*site_, kMxCode), "000042");
  TNod* toggle = site_->ChildById(kMxToggleBLE);
  ASSERT_NE(toggle, nullptr);
  SetAsText(*toggle, "1");
  (void)Take();
  Reply(halvobus::kCmdPoll, SectorReply(0x10, 0, {}));
  Bytes r = Take();
  ASSERT_EQ(r[0], halvobus::kCmdConfigure);
  EXPECT_EQ(r[6], murexv2::kBlockConfig);
  EXPECT_EQ(r[13], 0x01);  // sector 1 three-phase
  Ack();
  r = Take();
  EXPECT_EQ(r[0], halvobus::kCmdPoll);
  Reply(halvobus::kCmdPoll, {Flags(r), 0});
  r = Take();
  ASSERT_EQ(r[0], halvobus::kCmdConfigure);
  EXPECT_EQ(Bytes(r.begin() + 6, r.end()), (Bytes{0x83, 1, ' ', ' ', ' ', ' ', ' ', ' '}));
  Ack();
  r = Take();
  Reply(halvobus::kCmdPoll, {Flags(r), 0});
  r = Take();
  ASSERT_EQ(r[0], halvobus::kCmdConfigure);
  EXPECT_EQ(Bytes(r.begin() + 6, r.end()), (Bytes{0x81, 0x08, 0x40, 0xE2, 0x01, 0x00, 0x00}));
  EXPECT_FALSE(site_->SlotNode(1)->IndexEntry(8).Pending);
}

TEST_F(MurexV2Site, TheAccessCodeGoesOnceAndIsEmptied) {
  Configure(0, 0, 0);
  site_->SetChildValue(kMxCode, Str("1234567"));
  EXPECT_EQ(GetChildText(*site_, kMxCode), "999999");
  site_->SetChildValue(kMxCode, Str(""));
  EXPECT_EQ(GetChildText(*site_, kMxCode), "");
  site_->SetChildValue(kMxCode, Str("123456"));
  // The page's "Modify" button: the radio block carries the six digits and Code is emptied.
  site_->RequestCodeWrite();
  Bytes r = Take();
  Reply(halvobus::kCmdPoll, {Flags(r), 0});
  r = Take();
  ASSERT_EQ(r[0], halvobus::kCmdConfigure);
  EXPECT_EQ(Bytes(r.begin() + 6, r.end()), (Bytes{0x83, 0, '1', '2', '3', '4', '5', '6'}));
  EXPECT_EQ(GetChildText(*site_, kMxCode), "");
}

TEST_F(MurexV2Site, ALaterModuleConfigurationIsReadBackWithoutANewWrite) {
  Configure(1, 0, 0);
  const int32_t later = site_->DateConfig() + 100;
  (void)Take();
  Reply(halvobus::kCmdPoll, SectorReply(0x00, 0, MeasureBlock(3), later));
  Bytes r = Take();
  ASSERT_EQ(r[0], halvobus::kCmdKeyReader);
  ASSERT_EQ(r.size(), 6u + 7u);
  EXPECT_EQ(r[6], murexv2::kBlockConfig);
  EXPECT_EQ(static_cast<int32_t>(r[7] | r[8] << 8 | r[9] << 16 | r[10] << 24), NowUtc());
  EXPECT_EQ(site_->ReadFlags(), 0);  // cleared as it is sent
  // The module: sector 1 single-phase with two circuits, sector 2 three-phase, virtual voltage.
  Bytes back{0x80};
  PutLong(back, later, 4);
  back.push_back(0x80 | 0x02 | 0x04);
  back.insert(back.end(), {0x02, 0x03 | (1 << 2) | (2 << 4) | (0 << 6), 0x00});
  back.insert(back.end(), {1, 1, 0, 2, 2, 2, 0, 0, 0});
  back.push_back(4);
  back.insert(back.end(), {'B', 'U', 'S', '7'});
  Reply(halvobus::kCmdKeyReader, back);
  EXPECT_EQ(site_->DateConfig(), later);
  EXPECT_TRUE(GetChildBoolean(*site_, kMxVirtVolt));
  EXPECT_EQ(site_->Config().Type[0], 2);
  EXPECT_EQ(site_->Config().Count[0], 2);
  EXPECT_EQ(site_->Config().Type[1], 1);
  EXPECT_EQ(site_->Config().Loop[3], 2);
  EXPECT_EQ(site_->SlotNode(1), nullptr);
  ASSERT_NE(site_->SlotNode(2), nullptr);
  EXPECT_EQ(site_->SlotNode(2)->GetName(), "NEM1");
  EXPECT_EQ(site_->SlotNode(5)->GetName(), "NEMTri2");
  // Synced without titles; the site takes the module's name, and nothing is written back.
  EXPECT_EQ(GetChildText(*site_->SlotNode(5), kRessTitle), "");
  EXPECT_EQ(GetChildText(*site_, kRessTitle), "BUS7");
  EXPECT_EQ(site_->WriteFlags(), 0);
  EXPECT_EQ(site_->DateConfig(), later);
  r = Take();
  EXPECT_EQ(r[0], halvobus::kCmdPoll);
  // A read-back that is not later, or too short, is ignored.
  Bytes older = back;
  older[1] = static_cast<uint8_t>(older[1] - 1);
  older[5] = 0;
  Reply(halvobus::kCmdKeyReader, older);
  EXPECT_EQ(site_->Config().Type[0], 2);
}

TEST_F(MurexV2Site, LabelsAreReadBackIntoTheNodesAndWrittenWhenOlder) {
  Configure(0, 2, 0, 3);
  const int32_t later = site_->DateLibelle() + 50;
  (void)Take();
  Reply(halvobus::kCmdPoll, SectorReply(0x10, 0, {}, kSiteStamp, later));
  Bytes r = Take();
  ASSERT_EQ(r[0], halvobus::kCmdKeyReader);
  EXPECT_EQ(r[6], murexv2::kBlockLabels);
  Bytes back{0x82};
  PutLong(back, later, 4);
  back.insert(back.end(), {0x06, 5, 'P', 'u', 'm', 'p', 's', 0x09, 0});
  Reply(halvobus::kCmdKeyReader, back);
  EXPECT_EQ(GetChildText(*site_->SlotNode(7), kRessTitle), "Pumps");
  EXPECT_EQ(site_->DateLibelle(), later);
  EXPECT_FALSE(site_->SlotNode(7)->LabelChanged());
  EXPECT_EQ(site_->WriteFlags(), 0);
  // A title changed here is written in a label block with the site's stamp; a block without a changed
  // label is not sent.
  rig_.Clock().AdvanceMs(1000);
  SetChildText(*site_->SlotNode(6), kRessTitle, "A label of twenty-two");
  EXPECT_EQ(site_->WriteFlags(), kMxWriteLabels);
  for (r = Take(); r[0] == halvobus::kCmdPoll; r = Take()) Reply(halvobus::kCmdPoll, {Flags(r), 0});
  ASSERT_EQ(r[0], halvobus::kCmdConfigure);
  Bytes expected{0x82};
  PutLong(expected, site_->DateLibelle(), 4);
  expected.insert(expected.end(), {0x05, 20});
  for (char c : std::string("A label of twenty-tw")) expected.push_back(static_cast<uint8_t>(c));
  // (the title NEM6 was given when it was made is still to be written; NEM5's came from the module)
  expected.insert(expected.end(), {0x07, 2, 'I', '6'});
  EXPECT_EQ(Bytes(r.begin() + 6, r.end()), expected);
  EXPECT_EQ(site_->WriteFlags(), 0);
}

TEST_F(MurexV2Site, AllLabelsOfAnOlderModuleFitOneBlock) {
  Configure(2, 2, 2, 3, 3, 3);
  for (int slot = 1; slot <= kMxSlots; ++slot)
    if (TNodRessNEM* n = site_->SlotNode(slot)) SetChildText(*n, kRessTitle, std::string(20, 'a' + slot));
  for (Bytes r = Take(); r[0] != halvobus::kCmdPoll; r = Take()) Ack();
  Reply(halvobus::kCmdPoll, SectorReply(0x03, 0, MeasureBlock(3), kSiteStamp, site_->DateLibelle() - 1));
  Bytes r;
  for (r = Take(); r[0] != halvobus::kCmdConfigure || r[6] != murexv2::kBlockLabels; r = Take())
    r[0] == halvobus::kCmdPoll ? Reply(halvobus::kCmdPoll, {Flags(r), 0}) : Ack();
  EXPECT_EQ(r.size(), 6u + 5u + 9u * 22u);
  EXPECT_EQ(site_->WriteFlags() & (kMxWriteLabels | kMxWriteAllLabels), 0);
}

class MurexV2Firmware : public MurexV2Site {
 protected:
  void SetUp() override {
    MurexV2Site::SetUp();
    hard_ = static_cast<TMemHard*>(THard::Create<TMemHard>());
    Bytes file(300, 0x5A);
    const std::string head = "MUREXV2.Q6APP";
    std::copy(head.begin(), head.end(), file.begin());
    for (int i = 31; i < 35; ++i) file[static_cast<size_t>(i)] = 0;
    hard_->Files["NEW.Q6APP"] = file;
    file[31] = 0x21;
    hard_->Files["SAME.Q6APP"] = file;
    file[0] = 'm';
    hard_->Files["BAD.Q6APP"] = file;
    Configure(0, 0, 0);
  }
  void TearDown() override { hard_->Destroy(); }
  // Answers polls until the next firmware block request; empty when none comes in 200 turns.
  Bytes NextBlock() {
    for (int i = 0; i < 200; ++i) {
      Bytes r = Take();
      if (r.empty()) {
        rig_.RunMs(30);
        continue;
      }
      if (r[0] == halvobus::kCmdData31) return r;
      Reply(halvobus::kCmdPoll,
            r.size() > 6 && (r[6] & 0x0C) != 0x0C ? SectorReply(r[6], 0, {}) : Bytes{r[6], 0});
    }
    return {};
  }
  static uint32_t Offset(const Bytes& r) {
    return r[6] | r[7] << 8 | r[8] << 16 | static_cast<uint32_t>(r[9]) << 24;
  }
  std::string Start(const char* file) {
    site_->SetChildValue(kMxFileUpd, Str(file));
    site_->ToggleUpdate();
    return {};
  }
  TMemHard* hard_ = nullptr;
};

TEST_F(MurexV2Firmware, AFileGoesInBlocksOf130) {
  Start("NEW.Q6APP");
  Bytes r = NextBlock();
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(Offset(r), 0u);
  EXPECT_EQ(r.size(), 6u + 4u + 130u);
  EXPECT_EQ(site_->GetStateText(), Connected() +
                                       " (T\xE9l\xE9"
                                       "chargement en cours... 43%)");
  Reply(halvobus::kCmdData31, {1});
  r = NextBlock();
  EXPECT_EQ(Offset(r), 130u);
  // Answer 2: the same block again.
  Reply(halvobus::kCmdData31, {2});
  r = NextBlock();
  EXPECT_EQ(Offset(r), 130u);
  Reply(halvobus::kCmdData31, {1});
  r = NextBlock();
  EXPECT_EQ(Offset(r), 260u);
  EXPECT_EQ(r.size(), 6u + 4u + 40u);
  Reply(halvobus::kCmdData31, {1});
  EXPECT_EQ(site_->FirmwareResult(), kMxFwDone);
  EXPECT_EQ(site_->GetStateText(), Connected() +
                                       " (T\xE9l\xE9"
                                       "chargement Ok)");
  EXPECT_TRUE(NextBlock().empty());
  EXPECT_FALSE(site_->UpdateRequested());
}

TEST_F(MurexV2Firmware, FourSendsWithoutAnswerFail) {
  Start("NEW.Q6APP");
  for (int i = 0; i < 4; ++i) {
    Bytes r = NextBlock();
    ASSERT_FALSE(r.empty()) << i;
    EXPECT_EQ(Offset(r), 0u);
  }
  EXPECT_TRUE(NextBlock().empty());
  EXPECT_EQ(site_->FirmwareResult(), kMxFwCommFailure);
  EXPECT_EQ(site_->GetStateText(), Connected() + " (Erreur: Echec de communication)");
}

TEST_F(MurexV2Firmware, CancellingSendsTheCancelOffset) {
  Start("NEW.Q6APP");
  (void)NextBlock();
  Reply(halvobus::kCmdData31, {1});
  site_->ToggleUpdate();
  Bytes r = NextBlock();
  EXPECT_EQ(Offset(r), murexv2::kFirmwareCancelOffset);
  EXPECT_EQ(site_->GetStateText(), Connected() +
                                       " (T\xE9l\xE9"
                                       "chargement interrompu)");
  Reply(halvobus::kCmdData31, {4});
  EXPECT_EQ(site_->FirmwareResult(), kMxFwInterrupted);
}

TEST_F(MurexV2Firmware, FilesThatAreNotSent) {
  TDescriptor d = site_->Descriptor();
  d[halvobus::kDescVersion] = 0x21;
  site_->SetDescriptor(d);
  struct {
    const char* File;
    uint8_t Result;
  } cases[] = {{"SAME.Q6APP", kMxFwUpToDate},
               {"BAD.Q6APP", kMxFwBadFormat},
               {"NONE.Q6APP", kMxFwFileAccess},
               {"../NEW.Q6APP", kMxFwFileAccess},
               {"sub/NEW.Q6APP", kMxFwFileAccess}};
  for (const auto& c : cases) {
    Start(c.File);
    EXPECT_TRUE(NextBlock().empty()) << c.File;
    EXPECT_EQ(site_->FirmwareResult(), c.Result) << c.File;
    EXPECT_FALSE(site_->UpdateRequested());
  }
}

}  // namespace murex_v2_module_test
