// The sensor-interface slot modules behind the gateway: the idle entry, one sensor exchange at a time
// (request, answer polls, the answer into the sensor's buffer with its CRC checked), replies refused for
// another position or while nothing is awaited, timeouts that drop the sensor's request, sensor data too
// long for an entry, and the search that creates, moves and stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fieldbus/gateway/sensor_modules.h"
#include "fieldbus/murex/sensor.h"
#include "kernel/checksums.h"
#include "nodes/values.h"
#include "tests/fieldbus/gateway/gateway_rig.h"

namespace sensor_modules_test {

using gateway_rig::Bytes;
using gateway_rig::Hex;

constexpr uint8_t kType516 = 14;
constexpr uint8_t kType521 = 17;

// A sensor message with its CRC-16/MODBUS: code, payload length + 4, the ZID (LE), payload.
std::vector<uint8_t> Message(uint8_t code, uint32_t zid, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> m = {code, static_cast<uint8_t>(payload.size() + 4)};
  for (int i = 0; i < 4; ++i) m.push_back(static_cast<uint8_t>(zid >> (8 * i)));
  m.insert(m.end(), payload.begin(), payload.end());
  const uint16_t crc = Crc16Update(0xFFFF, m.data(), m.size());
  m.push_back(static_cast<uint8_t>(crc & 0xFF));
  m.push_back(static_cast<uint8_t>(crc >> 8));
  return m;
}

// The 24-byte identity of a sensor of the kind: ZID, version, type code.
std::vector<uint8_t> Identity(uint32_t zid, int kind) {
  std::vector<uint8_t> p(24, 0);
  const uint32_t type = SensorTypeOfKind(kind);
  for (int i = 0; i < 4; ++i) {
    p[static_cast<size_t>(i)] = static_cast<uint8_t>(zid >> (8 * i));
    p[static_cast<size_t>(8 + i)] = static_cast<uint8_t>(type >> (8 * i));
  }
  p[4] = 0x10;
  return p;
}

class SensorModule : public gateway_rig::GatewayRig {
 protected:
  TNodRessKEDAxS* Make(uint8_t type = kType516, uint16_t version = 0x0100) {
    auto* module = dynamic_cast<TNodRessKEDAxS*>(Module(type, version));
    EXPECT_NE(module, nullptr);
    return module;
  }
  // A data reply with the status and the message.
  bool Answer(uint8_t type, uint8_t status, const std::vector<uint8_t>& message) {
    std::vector<uint8_t> bytes = {status};
    bytes.insert(bytes.end(), message.begin(), message.end());
    return DataReply(type, bytes);
  }
  // An identification reply of slot 1: the module stays present whatever its exchanges do.
  void KeepPresent(uint8_t type = kType516) { Reply({1, 9, 1, type, 0, 1, 1, 2, 3, 4}); }
};

TEST_F(SensorModule, WithoutSensorsTheIdleEntryAndTheModelsPositions) {
  TNodRessKEDAxS* module = Make();
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->GetClassId(), 207u);
  EXPECT_EQ(module->Positions(), 4);
  EXPECT_EQ(Request(), "06 09 01 02 03 04");
  EXPECT_EQ(Request(), "06 09 01 02 03 04");
  // Nothing awaited: every data reply is refused.
  EXPECT_FALSE(Answer(kType516, 0x00, Message(0, 1, {})));
  EXPECT_TRUE(gw_->SetSlotType(1, kType521, true));
  rig_.RunMs(200);
  auto* six = dynamic_cast<TNodRessKEDAxS*>(gw_->SlotModule(1));
  ASSERT_NE(six, nullptr);
  EXPECT_EQ(six->GetClassId(), 210u);
  EXPECT_EQ(six->Positions(), 6);
  // The sensors' update takes only a flat file name of the flash disk.
  SetChildText(*six, kKedaxSFileUpdCpt, "../x");
  six->ToggleUpdate();
  EXPECT_FALSE(six->UpdateRequested());
  SetChildText(*six, kKedaxSFileUpdCpt, "murex.QV31HEX");
  six->ToggleUpdate();
  EXPECT_TRUE(six->UpdateRequested());
}

TEST_F(SensorModule, OneExchangeAtATimeWithItsAnswerChecked) {
  TNodRessKEDAxS* module = Make();
  ASSERT_NE(module, nullptr);
  module->SetPositionKind(1, 1);
  module->SetPositionKind(2, 1);
  TNodRessMurexBasic* one = module->Sensor(1);
  TNodRessMurexBasic* two = module->Sensor(2);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(one->GetName(), "Murex1");
  EXPECT_EQ(module->BoundCount(), 2);
  rig_.RunMs(300);
  // Both sensors ask for their identity; the position after the current one goes first, alone.
  ASSERT_TRUE(one->RequestPending());
  ASSERT_TRUE(two->RequestPending());
  const int first = module->CurrentPosition();
  ASSERT_TRUE(first == 1 || first == 2);
  TNodRessMurexBasic* served = module->Sensor(first);
  TNodRessMurexBasic* next = module->Sensor(3 - first);
  const auto p = static_cast<uint8_t>(first - 1);
  const std::vector<uint8_t> request = Bytes(Request());
  EXPECT_EQ(Hex(request), Hex([&] {
              std::vector<uint8_t> e = {11, 8, p};
              const std::vector<uint8_t> m = Message(0, 0xFFFFFFFF, {});
              e.insert(e.end(), m.begin(), m.end());
              return e;
            }()));
  EXPECT_EQ(Request(), "") << "sent once";
  rig_.RunMs(200);
  EXPECT_EQ(module->ExchangeState(), kKedaxSWaiting);
  // Answer polls, at most one per 100 ms.
  const std::string poll = "03 08 " + ByteToHex(static_cast<uint8_t>(p | 8));
  EXPECT_EQ(Request(), poll);
  EXPECT_EQ(Request(), "");
  rig_.RunMs(110);
  EXPECT_EQ(Request(), poll);
  // Not yet; a reply of the other position; a reply of another type: none is the answer.
  EXPECT_TRUE(Answer(kType516, 0x08, {}));
  EXPECT_FALSE(Answer(kType516, static_cast<uint8_t>(1 - p), Message(0, 0x11, Identity(0x11, 1))));
  std::vector<uint8_t> other = {0, 0, kType521 + 1, p};
  const std::vector<uint8_t> message = Message(0, 0x11, Identity(0x11, 1));
  other.insert(other.end(), message.begin(), message.end());
  other[0] = static_cast<uint8_t>(other.size());
  EXPECT_FALSE(module->ParseReply(other)) << "another type code";
  EXPECT_EQ(module->ExchangeState(), kKedaxSWaiting);
  // The answer: into the sensor's buffer without its CRC; the sensor takes its identity.
  EXPECT_TRUE(Answer(kType516, p, message));
  rig_.RunMs(300);
  EXPECT_EQ(served->ZID(), 0x11);
  EXPECT_EQ(next->ZID(), -1) << "one exchange at a time";
  // The other position next, its answer with a bad CRC: the sensor finds an empty answer.
  ASSERT_EQ(module->CurrentPosition(), 3 - first);
  std::vector<uint8_t> second = Bytes(Request());
  ASSERT_EQ(second.size(), 11u);
  EXPECT_EQ(second[2], 1 - p);
  rig_.RunMs(200);
  std::vector<uint8_t> spoiled = Message(0, 0x22, Identity(0x22, 1));
  spoiled.back() ^= 0x01;
  EXPECT_TRUE(Answer(kType516, static_cast<uint8_t>(1 - p), spoiled));
  EXPECT_EQ(next->Buffer().Size(), 0u);
  rig_.RunMs(300);
  EXPECT_NE(next->ZID(), 0x22);
}

TEST_F(SensorModule, TimeoutsAndOverlongRequestsDropTheSensorsRequest) {
  TNodRessKEDAxS* module = Make(kType516, 0x0101);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->AnswerTimeout(), 15) << "software above 0x100";
  module->SetPositionKind(1, 1);
  TNodRessMurexBasic* one = module->Sensor(1);
  ASSERT_NE(one, nullptr);
  rig_.RunMs(300);
  ASSERT_TRUE(one->RequestPending());
  // No answer within 15 s: the request is dropped.
  ASSERT_EQ(Bytes(Request()).size(), 11u);
  rig_.RunMs(200);
  ASSERT_EQ(module->ExchangeState(), kKedaxSWaiting);
  EXPECT_TRUE(Answer(kType516, 0x08, {})) << "the module stays present";
  rig_.RunSeconds(14);
  EXPECT_EQ(module->ExchangeState(), kKedaxSWaiting);
  rig_.RunSeconds(2);
  EXPECT_EQ(module->ExchangeState(), kKedaxSIdle);
  // More than 244 data bytes would wrap the entry's length byte: the request is dropped unsent.
  for (int i = 0; i < 100 && !one->RequestPending(); ++i) {
    KeepPresent();
    rig_.RunMs(100);
  }
  ASSERT_TRUE(one->RequestPending());
  const std::string big(245, 'x');
  one->Buffer().Reset();
  one->Buffer().AppendStr(big);
  for (int i = 0; i < 5; ++i) {
    rig_.RunMs(100);
    const std::vector<uint8_t> entry = Bytes(Request());
    EXPECT_TRUE(entry.empty() || entry[0] == 11) << Hex(entry);
  }
  EXPECT_EQ(one->Buffer().Size(), 0u);
}

TEST_F(SensorModule, ASearchCreatesMovesAndStops) {
  TNodRessKEDAxS* module = Make();
  ASSERT_NE(module, nullptr);
  module->ToggleSearch();
  rig_.RunMs(200);
  EXPECT_TRUE(module->Searching());
  EXPECT_EQ(module->SearchMask(), 0x0Fu);
  // Position 1: the sensor of the 24-byte identity is created with its ZID.
  std::vector<uint8_t> search = Bytes(Request());
  ASSERT_EQ(search.size(), 11u) << Hex(search);
  EXPECT_EQ(Hex(std::span(search).first(9)), "0B 08 00 00 04 FF FF FF FF");
  rig_.RunMs(200);
  EXPECT_TRUE(Answer(kType516, 0x00, Message(0, 0x31, Identity(0x31, 1))));
  rig_.RunMs(200);
  ASSERT_NE(module->Sensor(1), nullptr);
  EXPECT_EQ(module->Sensor(1)->ZID(), 0x31);
  EXPECT_EQ(module->Sensor(1)->GetName(), "Murex1");
  EXPECT_EQ(module->SearchMask(), 0x0Eu);
  // Position 2 answers with the same sensor: it is moved there and takes the number.
  search = Bytes(Request());
  ASSERT_EQ(search.size(), 11u);
  EXPECT_EQ(search[2], 1);
  rig_.RunMs(200);
  EXPECT_TRUE(Answer(kType516, 0x01, Message(0, 0x31, Identity(0x31, 1))));
  rig_.RunMs(200);
  ASSERT_NE(module->Sensor(2), nullptr);
  EXPECT_EQ(module->Sensor(1), nullptr);
  EXPECT_EQ(module->Sensor(2)->NumBoucle(), 2);
  // The other positions stay silent: each is asked twice at most, then the search ends.
  int asked = 0;
  for (int i = 0; i < 400 && module->Searching(); ++i) {
    const std::vector<uint8_t> entry = Bytes(Request());
    if (!entry.empty() && entry[0] == 11) ++asked;
    KeepPresent();
    rig_.RunMs(1000);
  }
  EXPECT_FALSE(module->Searching());
  EXPECT_EQ(asked, 6) << "positions 3, 4, then 1 to 4 of the second pass";
  EXPECT_EQ(module->SearchMask(), 0x0Cu) << "the positions without a sensor stay in the mask";
}

}  // namespace sensor_modules_test
