// Ring sensors driven through their exchange buffer by a device of our own in the test (the carrier's side of
// the contract): identification, configuration with its flags, measures into the energy nodes, the record
// sizes by firmware version, index writes, a device of the wrong kind or identifier, statistics events.
#include "fieldbus/murex/sensor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fieldbus/murex/energy_node.h"
#include "kernel/clock.h"
#include "nodes/values.h"
#include "testing/hard.h"
#include "testing/resources.h"
#include "testing/values.h"

namespace murex_sensor_test {

// Least significant byte first: the cast to char keeps the low eight bits of each shift, so
// 0x00030001 becomes 01 00 03 00.
void PutU32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// Takes the raw pattern, so a test can place a value such as infinity without computing it as a
// float.
void PutFloatBits(std::string& s, uint32_t bits) {
  PutU32(s, bits);
}

void PutFloat(std::string& s, float f) {
  uint32_t bits = 0;
  std::memcpy(&bits, &f, 4);
  PutU32(s, bits);
}

// Five bytes, low first, in two's complement: 1000 becomes E8 03 00 00 00 and -7 becomes F9 FF FF
// FF FF. The conversion to unsigned comes before the shift, and bits above the fortieth are
// dropped.
void PutS40(std::string& s, int64_t v) {
  for (int i = 0; i < 5; ++i) s.push_back(static_cast<char>(static_cast<uint64_t>(v) >> (8 * i)));
}

// A measure record: energies e(i) = 1000 * (i + 1) + 0.0, voltages 230.456, currents 10.005, powers 2300.333,
// power factors 0.956, frequency 50.004, quality 2.
std::string MeasureRecord(size_t size) {
  // One leading byte puts the energies at offset 1 and the first voltage at 1 + 9 * 5 = 46. Tests
  // that patch a record rely on these offsets.
  std::string r(1, '\0');
  for (int i = 0; i < 9; ++i) PutS40(r, 1000 * (i + 1));
  for (int p = 0; p < 3; ++p) {
    PutFloat(r, 230.456f);
    PutFloat(r, 10.005f);
  }
  for (int i = 0; i < 9; ++i) PutFloat(r, 2300.333f);
  for (int p = 0; p < 3; ++p) PutFloat(r, 0.956f);
  PutFloat(r, 50.004f);
  // Without the quality byte the record is 1 + 45 + 24 + 36 + 12 + 4 = 122 bytes, with it 123. Any
  // size other than kMurexMeasureSize gives the short form.
  if (size == kMurexMeasureSize) r.push_back(2);
  return r;
}

// The device behind the carrier: it answers each request of the sensor in the buffer layout.
struct TFakeDevice {
  int32_t Zid = 0x00030001;
  uint16_t Version = 0x0330;
  uint32_t Type = 0xFFFF4359;
  size_t MeasureSize = kMurexMeasureSize;
  // When not empty, this is sent as it stands and MeasureSize has no effect.
  std::string Measure;
  uint32_t Statistic1 = 0;
  // A silent device still records the request and ends the exchange, but leaves the buffer empty.
  bool Silent = false;
  std::vector<std::pair<uint8_t, std::string>> Requests;

  // Does nothing unless a request is pending. Otherwise it logs the request, builds a payload by
  // request code, puts the framed answer into the same buffer and tells the sensor that the
  // exchange is over.
  void Serve(TNodRessMurexBasic& s) {
    if (!s.RequestPending()) return;
    // Copied out first, because the buffer is reset and reused for the answer.
    const std::string request(s.Buffer().View());
    Requests.emplace_back(s.RequestCode(), request);
    std::string payload;
    uint8_t code = s.RequestCode();
    switch (s.RequestCode()) {
      case kMurexIdentify:
        PutU32(payload, static_cast<uint32_t>(Zid));
        PutU32(payload, Version);
        PutU32(payload, Type);
        payload.append(12, '\0');
        break;
      case kMurexConfiguration:
        PutU32(payload, Statistic1);
        payload.append(24, '\0');
        // The status word follows 4 + 24 bytes of payload, low byte first, so it reads 0x1234.
        payload += std::string("\x34\x12", 2);
        break;
      case kMurexMeasure:
        payload = Measure.empty() ? MeasureRecord(MeasureSize) : Measure;
        break;
      default:
        // Index writes, firmware lines and other requests get a plain acknowledgement under its
        // own code instead of an echo of theirs.
        code = kMurexAck;
        payload = std::string(1, '\0');
        break;
    }
    s.Buffer().Reset();
    if (!Silent) {
      std::string answer;
      answer.push_back(static_cast<char>(code));
      // The length counts the four identifier bytes and the payload, but not the code and length
      // bytes: a 123-byte measure gives 127.
      answer.push_back(static_cast<char>(payload.size() + 4));
      PutU32(answer, static_cast<uint32_t>(Zid));
      answer += payload;
      s.Buffer().AppendStr(answer);
    }
    s.AnswerTaken();
  }
  int Count(uint8_t code) const {
    int n = 0;
    for (const auto& r : Requests) n += r.first == code ? 1 : 0;
    return n;
  }
  // Searches from the newest request back. An empty string means that none had this code, so tests
  // check the size before they index into it.
  std::string Last(uint8_t code) const {
    for (auto it = Requests.rbegin(); it != Requests.rend(); ++it)
      if (it->first == code) return it->second;
    return {};
  }
};

class RingSensor : public ::testing::Test {
 protected:
  TNodRessJYSensor* Add(const TNodClass& cls = ClassTNodRessJYS_Murex3_32) {
    auto* s = static_cast<TNodRessJYSensor*>(rig_.Add(cls, "Murex1"));
    return s;
  }
  // Cycles of 100 ms, the device answering after each.
  void Run(TNodRessJYSensor* s, double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 10); ++i) {
      rig_.RunMs(100);
      device_.Serve(*s);
    }
  }
  // The name must be that of an existing child, since the lookup result is used directly.
  double Pin(TNod* node, const char* name) {
    TZODValue v;
    node->FindChildByName(name)->GetValue(v);
    return ValueAsDouble(v);
  }
  // Starts 30 seconds into a minute (800000000 is 20 seconds past one, so the clock begins at
  // 800000010). Short runs then stay within one minute, and the number of configurations is
  // predictable.
  TResourceRig rig_{800000000 - 800000000 % 60 + 30};
  TFakeDevice device_;
};

TEST_F(RingSensor, IdentifiesConfiguresAndFillsItsEnergyNodeEveryPeriod) {
  TNodRessJYSensor* s = Add();
  Run(s, 6);
  EXPECT_TRUE(s->IsConnected());
  EXPECT_EQ(s->ZID(), 0x00030001);
  EXPECT_EQ(s->GetStateText(), "Connected");
  TNodRessNEM* node = s->EnergyNode(1);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->GetName(), "NEM1");
  EXPECT_EQ(node->Title(), "L1");
  EXPECT_DOUBLE_EQ(Pin(node, "Active_Energy"), 1000);
  // Measures are rounded on their way to the node: 230.456 reads 230.46 and 50.004 reads 50.0.
  EXPECT_DOUBLE_EQ(Pin(node, "Voltage"), 230.46);
  EXPECT_DOUBLE_EQ(Pin(node, "Frequency"), 50.0);
  EXPECT_EQ(s->Quality(), 2);
  EXPECT_EQ(s->StatusWord(), 0x1234);
  // One measure a second; the configuration again in the next minute.
  // After the identification and at the first pass in each minute the configuration (it carries the time);
  // one measure a second.
  EXPECT_EQ(device_.Count(kMurexConfiguration), 2);
  EXPECT_GE(device_.Count(kMurexMeasure), 2);
  EXPECT_EQ(device_.Last(kMurexMeasure), std::string(1, '\0'));  // firmware 0.3.3: 0
  const int32_t count = s->CountExchange();
  // From second 36 this run crosses one minute boundary, hence exactly one more configuration.
  Run(s, 30);
  EXPECT_EQ(device_.Count(kMurexConfiguration), 3);
  EXPECT_GE(s->CountExchange(), count + 28);
}

// One rig at a time: the resource registry is the program's one.
void RunAlone(TFakeDevice& device, const std::function<void(TNodRessJYSensor*)>& prepare, int cycles,
              const std::function<void(TNodRessJYSensor*)>& check) {
  TResourceRig rig(800000000);
  auto* s = static_cast<TNodRessJYSensor*>(rig.Add(ClassTNodRessJYS_Murex3_2000, "Murex1"));
  // The type has to match the sensor class added above; the default one belongs to the 3x32A class
  // and would fail the kind check.
  device.Type = 0xFFFF4356;
  // Runs before the first cycle, so the settings are already in place when the first configuration
  // is built. An empty function is skipped.
  if (prepare) prepare(s);
  for (int i = 0; i < cycles; ++i) {
    rig.RunMs(100);
    device.Serve(*s);
  }
  check(s);
}

TEST(RingSensorFirmware, TheMeasureRecordSizeFollowsTheFirmwareVersion) {
  // Each version is tried with both record sizes: 0x0260 takes 122 bytes and 0x0270 takes 123. A
  // record of the other size is not counted as an exchange.
  struct {
    uint16_t Version;
    size_t Size;
    bool Taken;
  } cases[] = {{0x0270, 122, false}, {0x0260, 123, false}, {0x0260, 122, true}, {0x0270, 123, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Version);
    TFakeDevice device;
    device.Version = c.Version;
    device.MeasureSize = c.Size;
    RunAlone(device, {}, 60, [&](TNodRessJYSensor* s) {
      EXPECT_EQ(s->CountExchange() > 0, c.Taken);
      // Both versions here are below 0x0330, so the request byte is 5; the fixture's default
      // device, at 0x0330, is sent 0.
      EXPECT_EQ(device.Last(kMurexMeasure), std::string(1, c.Version < 0x0330 ? '\5' : '\0'));
    });
  }
}

TEST_F(RingSensor, OddValuesReadMinusOneOrZero) {
  // All-ones energy bytes read -1; a float with all exponent bits reads 0.
  TNodRessJYSensor* s = Add();
  std::string r = MeasureRecord(kMurexMeasureSize);
  // Bytes 1 to 5 are the first energy; all ones is -1 as a signed 40-bit number.
  for (int i = 1; i <= 5; ++i) r[i] = '\xFF';
  std::string inf;
  PutFloatBits(inf, 0x7F800000);
  r.replace(46, 4, inf);
  device_.Measure = r;
  Run(s, 6);
  EXPECT_DOUBLE_EQ(Pin(s->EnergyNode(1), "Active_Energy"), -1);
  EXPECT_DOUBLE_EQ(Pin(s->EnergyNode(1), "Voltage"), 0);
}

TEST_F(RingSensor, ThreePhaseThreeWireConfigurationFlagsAndTheStatisticsReset) {
  TNodRessJYSensor* s = Add(ClassTNodRessJYS_Murex3_2000);
  device_.Type = 0xFFFF4356;
  s->SetChildValue(kJYSectorType, Long(0));
  s->SetChildValue(kJYMode, Long(1));
  // The nodes are rebuilt as soon as the settings change, before any exchange: a single
  // three-phase node replaces the one per phase.
  EXPECT_EQ(s->EnergyNode(1)->GetName(), "NEMTri");
  EXPECT_EQ(s->FindChildByName("NEM1"), nullptr);
  EXPECT_TRUE(s->EnergyNode(1)->IsDeltaConnection());
  Run(s, 5);
  std::string config = device_.Last(kMurexConfiguration);
  ASSERT_EQ(config.size(), 12u);
  EXPECT_EQ(config[4], 0);  // three-phase
  EXPECT_EQ(static_cast<uint8_t>(config[10]), 0x04);
  s->RequestStatisticsReset();
  Run(s, 1);
  // The reset request adds bit 0x02 to the 0x04 already sent for this wiring.
  EXPECT_EQ(static_cast<uint8_t>(device_.Last(kMurexConfiguration)[10]), 0x06);
}

TEST(RingSensorFirmware, FirmwareBefore013GetsNoStatisticsResetFlag) {
  TFakeDevice device;
  device.Version = 0x0120;
  RunAlone(
      device,
      [](TNodRessJYSensor* s) {
        s->SetChildValue(kJYSectorType, Long(0));
        s->SetChildValue(kJYMode, Long(1));
        s->RequestStatisticsReset();
      },
      50,
      [&](TNodRessJYSensor*) {
        // Same settings as in the test above and a reset requested, yet the flags stay 0x04
        // instead of 0x06.
        EXPECT_EQ(static_cast<uint8_t>(device.Last(kMurexConfiguration)[10]), 0x04);
      });
}

TEST_F(RingSensor, AnIndexTypedOnTheNodeIsWrittenToItsRegister) {
  EXPECT_EQ(TNodRessJYSensor::IndexRegister(5), 0xE407);
  EXPECT_EQ(TNodRessJYSensor::IndexRegister(1), 0xE400);
  EXPECT_EQ(TNodRessJYSensor::IndexRegister(9), 0xE40E);
  TNodRessJYSensor* s = Add();
  // The second circuit has to be configured for its energy node to exist.
  s->SetChildValue(kJYPhaseCount, Long(2));
  Run(s, 3);
  TNodRessNEM* second = s->EnergyNode(2);
  ASSERT_NE(second, nullptr);
  second->IndexEntry(2).Value = -7;  // the node's entry 2: reactive energy of its circuit
  SetIndexWriteFlag(*second, 2, true);
  second->SetIndexRequest(true);
  Run(s, 1);
  const std::string write = device_.Last(kMurexIndexWrite);
  // Two bytes of register address, low byte first, then the five-byte signed value.
  ASSERT_EQ(write.size(), 7u);
  EXPECT_EQ(write.substr(0, 2), std::string("\x07\xE4", 2));  // sensor entry 5
  EXPECT_EQ(write.substr(2), std::string("\xF9\xFF\xFF\xFF\xFF", 5));
  // The acknowledged write clears the pending mark on the sensor's entry and on the node's.
  EXPECT_FALSE(s->IndexEntry(5).Pending);
  EXPECT_FALSE(second->IndexEntry(2).Pending);
}

TEST_F(RingSensor, ADeviceOfAnotherKindOrIdentifierIsRefusedAndShownSo) {
  TNodRessJYSensor* s = Add();
  device_.Type = 0xFFFF4357;  // a 3x70A answers a 3x32A
  Run(s, 5);
  EXPECT_FALSE(s->IsConnected());
  EXPECT_EQ(s->KindCheck(), 2);
  // The refusal comes at identification, so no configuration is ever sent to the wrong device.
  EXPECT_EQ(device_.Count(kMurexConfiguration), 0);
  EXPECT_EQ(s->GetStateText(), "Unconnected (Discordance type de capteur)");

  device_.Type = 0xFFFF4359;
  // The kind now matches, but the device still answers with 0x00030001, so only the identifier
  // differs.
  s->SetZID(0x00050001);
  Run(s, 6);
  EXPECT_FALSE(s->IsConnected());
  EXPECT_EQ(s->ZIDCheck(), 2);
  EXPECT_EQ(s->GetStateText(), "Unconnected (Discordance ZID)");
  // In replace mode the new device is taken.
  s->SetReplaceMode(true);
  Run(s, 6);
  EXPECT_TRUE(s->IsConnected());
  EXPECT_EQ(s->ZID(), 0x00030001);
  // Replace mode ends by itself once the device has been taken, and the sensor has adopted its
  // identifier.
  EXPECT_FALSE(s->ReplaceMode());
}

TEST_F(RingSensor, AStatisticsChangeRightAfterStartWritesNoEventLaterOnesDo) {
  TNodRessJYSensor* s = Add();
  s->SetChildValue(kJYEvCptError, Bool(true));
  // Set before the first exchange, so the step from 0 to 3 is only the starting value and raises
  // no event.
  device_.Statistic1 = 3;
  Run(s, 4);
  EXPECT_EQ(s->Statistic(1), 3u);
  auto statistics_events = [&] {
    int n = 0;
    for (const auto& e : rig_.Events())
      if (e.State.Str().find("Statistics") != std::string::npos) ++n;
    return n;
  };
  EXPECT_EQ(statistics_events(), 0);
  device_.Statistic1 = 4;
  // The statistics travel only in the answer to a configuration. Changing a setting provokes one
  // at once instead of waiting for the next minute.
  s->SetChildValue(kJYRange, Long(2));  // the configuration goes again
  Run(s, 1);
  EXPECT_EQ(s->Statistic(1), 4u);
  EXPECT_EQ(statistics_events(), 1);
}

TEST_F(RingSensor, WithoutAnswersTheSensorRetriesEveryFiveSecondsAndDropsConnected) {
  TNodRessJYSensor* s = Add();
  Run(s, 5);
  ASSERT_TRUE(s->IsConnected());
  device_.Silent = true;
  Run(s, 30);
  EXPECT_FALSE(s->IsConnected());
  EXPECT_TRUE(s->RawState());
  device_.Silent = false;
  // Long enough for one five-second retry wait and the exchanges that follow it.
  Run(s, 8);
  EXPECT_TRUE(s->IsConnected());
}

TEST_F(RingSensor, AFirmwareFileGoesFourLinesAtATimeAfterItsHeadLine) {
  auto* hard = static_cast<TMemHard*>(THard::Create<TMemHard>());
  std::string head = ";JY_";
  // Dashes pad the head to 32 characters, and the four version digits follow at offset 32.
  head += std::string(32 - head.size(), '-') + "0340";
  std::string file = head + "\r\n";
  for (int i = 1; i <= 5; ++i) file += "L" + std::to_string(i) + "\r\n";
  hard->Files["NEW.JY"] = std::vector<uint8_t>(file.begin(), file.end());
  // The same version as the device's 0x0330, so the update ends as already up to date.
  const std::string same = head.substr(0, 32) + "0330";
  hard->Files["SAME.JY"] = std::vector<uint8_t>(same.begin(), same.end());
  hard->Files["OTHER.JY"] = {';', 'M', 'U', 'R', 'E', 'X', '1', '0', '0'};
  TNodRessJYSensor* s = Add();
  Run(s, 5);
  ASSERT_TRUE(s->IsConnected());
  // The expected texts are Latin-1 bytes. One literal is split after \xE9 because the following
  // "c" would otherwise be read as part of the hex escape.
  struct {
    const char* File;
    uint8_t Result;
    const char* Text;
  } cases[] = {{"SAME.JY", 4, "Connected (Version \xE0 jour)"},
               {"OTHER.JY", 9, "Connected (Error: Mauvais format)"},
               {"NONE.JY", 8, "Connected (Error: Acc\xE8s fichier)"},
               {"NEW.JY", 2,
                "Connected (T\xE9l\xE9"
                "chargement Ok)"}};
  for (const auto& c : cases) {
    s->RequestUpdate(true, c.File);
    Run(s, 2);
    EXPECT_EQ(s->UpdateResult(), c.Result) << c.File;
    EXPECT_EQ(s->GetStateText(), c.Text);
  }
  // Collected over all four cases: only NEW.JY contributes lines, so the refused files sent none.
  // Line ends are stripped, and the last block holds whatever remains, here one line.
  std::vector<std::string> lines;
  for (const auto& r : device_.Requests)
    if (r.first == kMurexFirmwareLines) lines.push_back(r.second);
  EXPECT_EQ(lines, (std::vector<std::string>{head, "L1L2L3L4", "L5"}));
  hard->Destroy();
}

}  // namespace murex_sensor_test
