// The channel points of the I/O slot modules: the conversions (measurement codes, probe curves, output
// scaling, durations) as tables, and the records each point class writes and reads, driven on points made in
// the resource rig.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "fieldbus/gateway/channel_points.h"
#include "kit/page_buffer.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "testing/resources.h"
#include "testing/values.h"

namespace channel_points_test {

TEST(KedaConversions, MeasurementCodesAndScaling) {
  // Several kinds share a code: 200 Ohms and Pt100 use 2, the 1000 ohm probes and 2000 Ohms use 3.
  // The code alone fixes the scale: 4 divides by 100000, 0 and 1 by 10000, 2 and 3 by 1000. Probe
  // kinds give ohms at this stage, not degrees.
  const struct {
    int Convert;
    uint8_t Code;
    int32_t Raw;
    double Measurement;
  } cases[] = {
      {kKedaAi1Volt, 4, 50000, 0.5},        {kKedaAi20Volts, 0, 123456, 12.3456},
      {kKedaAi20mA, 1, 200000, 20},         {kKedaAi200Ohms, 2, 138506, 138.506},
      {kKedaAi2000Ohms, 3, 1000000, 1000},  {kKedaAiPt100, 2, 100000, 100},
      {kKedaAiPt1000, 3, 1385060, 1385.06}, {kKedaAiNi1000A, 3, 1000000, 1000},
      {kKedaAiNi1000B, 3, -1000, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Convert);
    EXPECT_EQ(KedaMeasurementCode(c.Convert), c.Code);
    EXPECT_NEAR(KedaScaleMeasurement(c.Code, c.Raw), c.Measurement, 1e-9);
  }
  // An unknown kind falls back to code 0, above and below the range alike. An unknown code leaves
  // the raw number unscaled.
  EXPECT_EQ(KedaMeasurementCode(9), 0);
  EXPECT_EQ(KedaMeasurementCode(-1), 0);
  EXPECT_EQ(KedaScaleMeasurement(7, 1234), 1234);
}

TEST(KedaConversions, ProbeCurves) {
  // Probe kinds turn ohms into degrees, while a plain resistance passes through unchanged. Outside
  // its curve a probe gives the out-of-range value, negative when the resistance is too low and
  // positive when it is too high; NAN counts as too low.
  const struct {
    int Convert;
    double Ohms;
    double Celsius;
    double Tolerance;
  } cases[] = {
      {kKedaAiPt100, 100.0, 0, 1e-6},
      {kKedaAiPt100, 138.506, 100, 0.01},
      {kKedaAiPt100, 80.306, -50, 0.01},
      {kKedaAiPt1000, 1385.06, 100, 0.01},
      {kKedaAiNi1000A, 1000, 0, 1e-6},
      {kKedaAiNi1000A, 1617.8, 100, 0.1},
      {kKedaAiNi1000B, 1000, 0, 1e-6},
      {kKedaAiNi1000B, 1500.0, 100, 0.01},
      {kKedaAi200Ohms, 150.5, 150.5, 0},
      {kKedaAiPt100, 10.0, -kKedaProbeOutOfRange, 0},
      {kKedaAiPt100, 500.0, kKedaProbeOutOfRange, 0},
      {kKedaAiNi1000A, 5000, kKedaProbeOutOfRange, 0},
      {kKedaAiPt100, NAN, -kKedaProbeOutOfRange, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Convert << " " << c.Ohms);
    // The rows with tolerance 0 demand the exact value, because a pass-through or an out-of-range
    // mark is not the result of a calculation.
    EXPECT_NEAR(KedaConvertMeasurement(c.Convert, c.Ohms), c.Celsius, c.Tolerance);
  }
}

TEST(KedaConversions, AnalogOutputScalingAndDurations) {
  // Values go out in thousandths and are cut, not rounded: 5.2349 V is sent as 5234. A direct
  // value stops at 10 V or 22 mA, whereas 100 percent means 10 V or 20 mA, and 120 percent
  // regulated goes no further. Negative values and NAN send 0.
  const struct {
    double Value;
    int Convert;
    bool Percent;
    bool Regulated;
    uint32_t Sent;
  } cases[] = {
      {10.5, kKedaSignalVolts, false, false, 10000},   {5.2349, kKedaSignalVolts, false, false, 5234},
      {21, kKedaSignalMilliamps, false, false, 21000}, {25, kKedaSignalMilliamps, false, false, 22000},
      {50, kKedaSignalVolts, true, false, 5000},       {100, kKedaSignalMilliamps, true, false, 20000},
      {100, kKedaSignalMilliamps, true, true, 20000},  {120, kKedaSignalMilliamps, true, true, 20000},
      {120, kKedaSignalVolts, true, true, 10000},      {-3, kKedaSignalVolts, false, false, 0},
      {NAN, kKedaSignalVolts, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Value << " " << c.Convert << c.Percent << c.Regulated);
    EXPECT_EQ(KedaAnalogOutputValue(c.Value, c.Convert, c.Percent, c.Regulated), c.Sent);
  }
  // The word counts steps of 10 ms, so 600000 ms is 60000 and 655350 ms just fills 16 bits. Longer
  // times stay at 65535 instead of wrapping round to a short one, and a negative time becomes 0.
  EXPECT_EQ(KedaDurationWord(600000), 60000);
  EXPECT_EQ(KedaDurationWord(655350), 65535);
  EXPECT_EQ(KedaDurationWord(1893455999), 65535);
  EXPECT_EQ(KedaDurationWord(-5), 0);
}

// Each test calls Encode and Decode on its points directly, in place of a module's polling, and
// runs the rig when a decoded or changed value has to pass through a cycle.
class KedaPoints : public ::testing::Test {
 protected:
  // Resources cycle from 3 s of uptime on.
  void SetUp() override { rig_.RunSeconds(4); }
  // The checked cast gives null when cls does not make a T, so a wrong pairing of the two shows up
  // here and not as a strange value later.
  template <typename T>
  T* Make(const TNodClass& cls, const char* name) {
    auto* point = dynamic_cast<T*>(rig_.Add(cls, name));
    EXPECT_NE(point, nullptr);
    return point;
  }
  // The point's own value is its in-service switch. Some records depend on it, as the
  // chrono-proportional output shows before and after this call.
  static void InService(TNod& point) { SetAsBoolean(point, true); }
  TResourceRig rig_;
};

TEST_F(KedaPoints, DigitalInputFollowsReplyBitsAndPresetsItsCount) {
  auto* di = Make<TNodRessKedaDI>(ClassTNodRessKedaDI, "DI1");
  InService(*di);
  rig_.RunMs(200);
  std::array<uint8_t, 5> request{};
  SetChildLong(*di, kKedaDiIntegration, 70000);  // clamped to 60000
  di->Encode(request);
  EXPECT_EQ(request[0], 0x08);
  // The integration time stands low byte first from byte 1 on: 60000 is 0xEA60, sent as 60, EA,
  // 00.
  EXPECT_EQ(request[1] | (request[2] << 8) | (request[3] << 16), 60000);

  // State, no valid count: the controller's count goes out as a preset; counts are not taken meanwhile.
  SetChildLong(*di, kKedaDiCountIndex, 42);
  // Bit 0 is the input state. Bit 2, which would mark the count as valid, is clear, so the 9 must
  // be ignored and the controller's own 42 is sent instead.
  const std::array<uint8_t, 5> no_count = {0x01, 9, 0, 0, 0};
  di->Decode(no_count);
  rig_.RunMs(200);
  EXPECT_TRUE(di->Input());
  EXPECT_FALSE(di->Fault());
  EXPECT_TRUE(di->PresetPending());
  di->Encode(request);
  // Flag 0x04 marks a preset, and byte 1 then holds the count 42 where the request before held the
  // low byte of the integration time. Building the request also ends the pending preset, so it is
  // sent once.
  EXPECT_EQ(request[0], 0x08 | 0x04);
  EXPECT_EQ(request[1], 42);
  EXPECT_FALSE(di->PresetPending());

  // Bit 2 now declares the count valid, bit 1 reports a fault and bit 0 is clear for input off.
  // The count is 0x2710 = 10000, low byte first.
  const std::array<uint8_t, 5> counted = {0x04 | 0x02, 0x10, 0x27, 0, 0};
  di->Decode(counted);
  rig_.RunMs(200);
  EXPECT_FALSE(di->Input());
  EXPECT_TRUE(di->Fault());
  EXPECT_EQ(di->CountIndex(), 10000);

  // Not inverts; Clear rising zeroes the count and presets it.
  SetChildBoolean(*di, kKedaDiNot, true);
  // No new reply is decoded here: the inversion is applied to the last known state in the next
  // cycle.
  rig_.RunMs(200);
  EXPECT_TRUE(di->Input());
  SetChildBoolean(*di, kKedaDiClear, true);
  rig_.RunMs(200);
  EXPECT_EQ(di->CountIndex(), 0);
  di->Encode(request);
  // Only the preset bit is compared, since the other flags do not matter for the cleared count.
  EXPECT_EQ(request[0] & 0x04, 0x04);
  EXPECT_EQ(request[1], 0);
}

TEST_F(KedaPoints, DigitalOutputFlagsDurationsAndTeleBreaker) {
  auto* out = Make<TNodRessKedaDO>(ClassTNodRessKedaDO, "DO1");
  InService(*out);
  std::array<uint8_t, 3> request{};
  // Bits 2 and 3 carry the kind, and the tele-breaker shares 0x04 with the simple output.
  // Durations are in steps of 10 ms, so 1000 ms is 100. The tele-breaker is not held to the 600000
  // ms of the pulses: 655350 ms gives the full 65535.
  const struct {
    int8_t Kind;
    int32_t Delay;
    uint8_t Flags;
    uint16_t Duration;
  } cases[] = {
      {kKedaDoSimple, 1000, 0x04, 100},
      {kKedaDoPositivePulse, 600000, 0x08, 60000},
      {kKedaDoNegativePulse, 700000, 0x0C, 60000},  // clamped to 600000 ms
      {kKedaDoTeleBreaker, 655350, 0x04, 65535},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Kind);
    // The kind goes before the delay because the limit depends on it. Set under the pulse kind of
    // the row before, 655350 would be cut to 600000.
    SetChildSmall(*out, kKedaDoKind, c.Kind);
    SetChildLong(*out, kKedaDoDelay, c.Delay);
    out->Encode(request);
    EXPECT_EQ(request[0], c.Flags);
    EXPECT_EQ(request[1] | (request[2] << 8), c.Duration);
  }
  // A linked command switches the hardware output (bit 0); the reply feeds BackValue.
  SetChildSmall(*out, kKedaDoKind, kKedaDoSimple);
  SetChildBoolean(*out, kKedaDoDefValue, true);
  SetChildBoolean(*out, kBasicDigInLink, true);
  rig_.RunMs(300);
  out->Encode(request);
  // 0x04 is the simple kind, 0x02 comes from the rest value DefValue and 0x01 is the commanded
  // state.
  EXPECT_EQ(request[0], 0x04 | 0x02 | 0x01);
  out->Decode(0x01);
  EXPECT_TRUE(out->BackValue());

  // Tele-breaker with no time limit: each rising command toggles, nothing switches it off.
  SetChildSmall(*out, kKedaDoKind, kKedaDoTeleBreaker);
  SetChildLong(*out, kKedaDoDelay, 0);
  // The command is taken low first, so that setting it next is a real rising edge.
  SetChildBoolean(*out, kBasicDigInLink, false);
  rig_.RunMs(300);
  // The state after the change of kind is not assumed; the checks compare with this value, so they
  // prove a toggle whichever way it starts.
  const bool before = out->Input();
  SetChildBoolean(*out, kBasicDigInLink, true);
  rig_.RunMs(300);
  EXPECT_NE(out->Input(), before);
  rig_.RunSeconds(5);
  EXPECT_NE(out->Input(), before);
  // Releasing the command must not switch the output. Only the second rising edge brings it back
  // to where it was.
  SetChildBoolean(*out, kBasicDigInLink, false);
  rig_.RunMs(300);
  SetChildBoolean(*out, kBasicDigInLink, true);
  rig_.RunMs(300);
  EXPECT_EQ(out->Input(), before);
}

TEST_F(KedaPoints, ChronoProportionalSendsANewDutyOnce) {
  auto* docp = Make<TNodRessKedaDOCP>(ClassTNodRessKedaDOCP, "DO1");
  std::array<uint8_t, 3> request{};
  SetChildLong(*docp, kKedaDocpPeriod, 0);  // below the range: 1000 ms
  docp->Encode(request);
  EXPECT_EQ(request[0], 0x04);  // out of service
  // The period of 0 was raised to 1000 ms, which is 100 steps of 10 ms.
  EXPECT_EQ(request[1] | (request[2] << 8), 100);
  InService(*docp);
  SetChildSmall(*docp, kKedaDocpManual, 1);
  SetChildLong(*docp, kKedaDocpManualVal, 40);
  rig_.RunMs(300);
  EXPECT_EQ(docp->Output(), 40);
  docp->Encode(request);
  // A new duty is sent as bit 7 plus the percentage, 0x80 + 40 = 0xA8. The next request carries
  // 0x50 and no duty, so building a request changes what the following one holds.
  EXPECT_EQ(request[0], 0x80 + 40);
  docp->Encode(request);
  EXPECT_EQ(request[0], 0x10 | 0x40);
}

TEST_F(KedaPoints, ValveDrivesItsChannelAndTheNext) {
  auto* valve = Make<TNodRessKeda_SVA>(ClassTNodRessKeda_SVA, "SV1");
  InService(*valve);
  rig_.RunMs(200);
  std::array<uint8_t, 3> opening{};
  std::array<uint8_t, 3> closing{};
  // A positive command opens through the valve's own channel, a negative one closes through the
  // next. The duration is ten times the command, 700 giving 7000, and stops at 60000, so 6001 does
  // not become 60010. The channel that is not driven gets 0x04 and no duration.
  const struct {
    int32_t Command;
    uint8_t Open;
    uint16_t OpenDuration;
    uint8_t Close;
    uint16_t CloseDuration;
  } cases[] = {
      {700, 0x09, 7000, 0x04, 0},
      {6001, 0x09, 60000, 0x04, 0},
      {-30, 0x04, 0, 0x09, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    valve->SetModuleCommand(c.Command);
    // The valve is the first argument for its own channel and the second, as the point of the
    // channel before, for the next one. The same order applies to the two decoders below.
    EncodeOutputChannel(valve, nullptr, opening);
    EncodeOutputChannel(nullptr, valve, closing);
    EXPECT_EQ(opening[0], c.Open);
    EXPECT_EQ(opening[1] | (opening[2] << 8), c.OpenDuration);
    EXPECT_EQ(closing[0], c.Close);
    EXPECT_EQ(closing[1] | (closing[2] << 8), c.CloseDuration);
    // Sent once: the next poll carries the motion without a new run.
    EncodeOutputChannel(valve, nullptr, opening);
    EncodeOutputChannel(nullptr, valve, closing);
    // One channel still shows 0x08 and the other 0x04, but the start bit 0x01 is gone from both,
    // so a repeated poll does not run the motor again.
    EXPECT_EQ(opening[0] | closing[0], 0x0C);
  }
  DecodeOutputChannel(nullptr, valve, 0x01);
  EXPECT_TRUE(valve->Close());
  // The closing bit is taken back before the opening one is reported, and each reply changes only
  // its own direction.
  DecodeOutputChannel(nullptr, valve, 0x00);
  DecodeOutputChannel(valve, nullptr, 0x01);
  EXPECT_TRUE(valve->Open());
  EXPECT_FALSE(valve->Close());
}

TEST_F(KedaPoints, AnalogInputConvertsAndRefusesAWrongCode) {
  auto* ai = Make<TNodRessKedaAI>(ClassTNodRessKedaAI, "AI1");
  InService(*ai);
  SetChildSmall(*ai, kKedaAiConvert, kKedaAiPt100);
  std::array<uint8_t, 3> request{};
  ai->Encode(request);
  EXPECT_EQ(request[0], 2);
  EXPECT_EQ(request[1] | (request[2] << 8), 500);
  // raw has to stay a constant: inside braces a conversion to a narrower type is allowed only for
  // a constant that fits. 138506 is 0x021D0A, sent as 0A, 1D, 02, and means 138.506 ohms or 100
  // degrees for a Pt100.
  const uint32_t raw = 138506;
  const std::array<uint8_t, 5> reply = {2, raw & 0xFF, (raw >> 8) & 0xFF, raw >> 16, 0};
  ai->Decode(reply);
  rig_.RunMs(300);
  EXPECT_NEAR(ai->Input(), 100, 0.01);
  EXPECT_FALSE(ai->MeasurementError());

  // A reply measured with another code is an error and leaves Input as it was; so is the error bit.
  SetChildSmall(*ai, kKedaAiConvert, kKedaAi1Volt);
  // The request now asks for code 4, while the old reply still carries 2. Such a late reply after
  // a change of settings would otherwise be read on the wrong scale.
  ai->Encode(request);
  EXPECT_EQ(request[0], 4);
  ai->Decode(reply);
  rig_.RunMs(300);
  EXPECT_TRUE(ai->MeasurementError());
  EXPECT_NEAR(ai->Input(), 100, 0.01);
  const std::array<uint8_t, 5> good = {4, 0x50, 0xC3, 0, 0};  // 50000 -> 0.5 V
  ai->Decode(good);
  // The error is cleared by the decoding itself, without a cycle in between.
  EXPECT_FALSE(ai->MeasurementError());
  // 0x84 is the right code 4 with bit 7 added, so the error comes from that bit and not from a
  // mismatch.
  const std::array<uint8_t, 5> failed = {0x84, 0, 0, 0, 0};
  ai->Decode(failed);
  EXPECT_TRUE(ai->MeasurementError());
}

TEST_F(KedaPoints, AnalogOutputSendsItsSafetyValueOnceThenTheOutput) {
  auto* ao = Make<TNodRessKedaAO>(ClassTNodRessKedaAO, "AO1");
  InService(*ao);
  SetChildDouble(*ao, kKedaAoDefAO, 2.5);
  SetChildSmall(*ao, kKedaAoConvert, kKedaSignalMilliamps);
  SetChildDouble(*ao, kBasicAnaInLink, 21);
  rig_.RunMs(300);
  std::array<uint8_t, 5> request{};
  ao->Encode(request);
  // Bit 7 marks the safety value and 0x01 the milliamp signal. 2.5 is sent as 2500 thousandths;
  // the request after it already carries the output, 21 mA as 21000.
  EXPECT_EQ(request[0], 0x80 | 0x01);
  EXPECT_EQ(request[1] | (request[2] << 8), 2500);
  ao->Encode(request);
  EXPECT_EQ(request[0], 0x01);
  EXPECT_EQ(request[1] | (request[2] << 8), 21000);
  ao->Decode(0x01);
  EXPECT_FALSE(ao->Fault());
  ao->Decode(0x00);  // the signal kind is not echoed
  EXPECT_TRUE(ao->Fault());
  // The signal kind is echoed correctly this time, but bit 7 reports a fault of its own.
  ao->Decode(0x81);
  EXPECT_TRUE(ao->Fault());
}

TEST_F(KedaPoints, PilotWireSafetyOrderAndMismatches) {
  auto* fp = Make<TNodRessKedaFP>(ClassTNodRessKedaFP, "FP1");
  InService(*fp);
  rig_.RunMs(300);
  // The byte is stored because Encode changes the point: a second call would already return the
  // normal order, as the check further down shows.
  const uint8_t first = fp->Encode();
  EXPECT_EQ(first & 0x80, 0x80);  // the safety order once after creation
  EXPECT_EQ(first & 0x07, static_cast<uint8_t>(fp->DefValue()));
  EXPECT_EQ(fp->Encode(), static_cast<uint8_t>(fp->Mode()));
  // The next order modulo 4 is within 0 to 3 and differs from the current mode, so each of these
  // replies is a mismatch.
  const uint8_t wrong = static_cast<uint8_t>((fp->Mode() + 1) % 4);
  // Six wrong replies in a row are tolerated and the seventh raises the fault. A single matching
  // reply clears the fault and sets the count back to 0.
  for (int i = 1; i <= 6; ++i) fp->Decode(wrong);
  EXPECT_FALSE(fp->Fault());
  fp->Decode(wrong);
  EXPECT_TRUE(fp->Fault());
  fp->Decode(static_cast<uint8_t>(fp->Mode()));
  EXPECT_FALSE(fp->Fault());
  EXPECT_EQ(fp->Mismatches(), 0);
}

TEST_F(KedaPoints, TheDirectPilotWireTakesItsOrderFromItsNumber) {
  auto* fp = Make<TNodRessKedaFPDirect>(ClassTNodRessKedaFPDirect, "FP1");
  InService(*fp);
  // No order pins; unlinked, its number starts at Stop.
  for (int32_t id : {kFPRun, kFPOutFreez, kFPReducedPin, kFPStop})
    EXPECT_EQ(fp->ChildById(id), nullptr) << id;
  TNod* in = fp->ChildById(kKedaFpInLink);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->GetName(), "InLink");
  EXPECT_EQ(GetAsLong(*in), kFPStopOrder);
  rig_.RunMs(300);
  EXPECT_EQ(fp->Mode(), kFPStopOrder);
  struct TCase {
    bool Six;
    int32_t Number, Load, Limit1, Limit2;
    int8_t Order;
  };
  // Without Six, 5 ends at Stop and -4 at Comfort; with it, 9 ends at Comfort2. The limits matter
  // only for order 0 with Six: load 10 over limit 1 gives Comfort1, over limit 2 Comfort2, over
  // neither Comfort. Number 2 stays OutFreezing even with both limits exceeded.
  const TCase cases[] = {
      {false, 1, 0, 0, 0, kFPReduced},   {false, 5, 0, 0, 0, kFPStopOrder},
      {false, -4, 0, 0, 0, kFPComfort},  {true, 5, 0, 0, 0, kFPComfort2},
      {true, 9, 0, 0, 0, kFPComfort2},   {true, 0, 10, 20, 5, kFPComfort2},
      {true, 0, 10, 5, 20, kFPComfort1}, {true, 0, 10, 20, 30, kFPComfort},
      {false, 0, 10, 5, 5, kFPComfort},  {true, 2, 10, 5, 5, kFPOutFreezing},
  };
  for (const TCase& c : cases) {
    // Each row writes all five settings before a cycle runs, so nothing carries over from the row
    // before.
    SetChildBoolean(*fp, kFPSix, c.Six);
    SetAsLong(*in, c.Number);
    SetAsLong(*fp->ChildById(kFPLoad), c.Load);
    SetAsLong(*fp->ChildById(kFPLoadLimit1), c.Limit1);
    SetAsLong(*fp->ChildById(kFPLoadLimit2), c.Limit2);
    rig_.RunMs(300);
    EXPECT_EQ(fp->Mode(), c.Order) << c.Six << " " << c.Number << " " << c.Load;
  }
  // A hand setting still wins.
  SetChildSmall(*fp, kFPManual, kFPReduced);
  rig_.RunMs(300);
  // The last row left the order at OutFreezing, so Reduced can only come from the hand setting.
  EXPECT_EQ(fp->Mode(), kFPReduced);
}

// The settings rows follow the point's mode: what a person sees on the input and output settings.
TEST_F(KedaPoints, SettingsRowsFollowTheModes) {
  // Renders the input or output settings at user level 3 and turns non-breaking spaces into plain
  // ones, so that the labels below can be written as ordinary text.
  const auto rows = [](TNodRessBasic& point, bool output) {
    THTMLBuffer page;
    page.UserLevel = 3;
    if (output)
      point.WriteOutputSettings(page, true);
    else
      point.WriteInputSettings(page, true);
    std::string text(page.View());
    for (size_t at = 0; (at = text.find("&nbsp;", at)) != std::string::npos;) text.replace(at, 6, " ");
    return text;
  };
  auto* dout = Make<TNodRessKedaDO>(ClassTNodRessKedaDO, "DO1");
  struct TDoCase {
    int8_t Kind;
    bool Rest, Pulse, MaxOn;
  };
  const TDoCase cases[] = {{kKedaDoSimple, true, false, false},
                           {kKedaDoPositivePulse, false, true, false},
                           {kKedaDoNegativePulse, false, true, false},
                           {kKedaDoTeleBreaker, true, false, true}};
  for (const TDoCase& c : cases) {
    SetChildSmall(*dout, kKedaDoKind, c.Kind);
    const std::string out = rows(*dout, true);
    EXPECT_NE(out.find("Working mode"), std::string::npos) << out;
    EXPECT_NE(out.find("selected>" + std::string(c.Kind == kKedaDoSimple          ? "Simple output"
                                                 : c.Kind == kKedaDoTeleBreaker   ? "TeleBreaker"
                                                 : c.Kind == kKedaDoPositivePulse ? "Positive pulse"
                                                                                  : "Negative pulse")),
              std::string::npos)
        << out;
    // The found flag is compared with the expected one, so a row shown for the wrong kind fails
    // just like a missing one.
    EXPECT_EQ(out.find("Etat au repos") != std::string::npos, c.Rest) << int(c.Kind);
    EXPECT_EQ(out.find("Pulse duration (ms)") != std::string::npos, c.Pulse) << int(c.Kind);
    EXPECT_EQ(out.find("Maximum duration of &quot;Output&quot; = True (s)") != std::string::npos, c.MaxOn)
        << int(c.Kind);
  }
  // The rest state of an output offers closed first.
  SetChildSmall(*dout, kKedaDoKind, kKedaDoSimple);
  const std::string simple = rows(*dout, true);
  // The labels are cut before their accented letter, which keeps the search independent of how the
  // page encodes it. The digital input below offers the two states in the opposite order.
  EXPECT_LT(simple.find("Ferm"), simple.find("Ouvert")) << simple;

  auto* din = Make<TNodRessKedaDI>(ClassTNodRessKedaDI, "DI1");
  const std::string in = rows(*din, false);
  EXPECT_NE(in.find("Integration (ms)"), std::string::npos) << in;
  EXPECT_LT(in.find("Ouvert"), in.find("Ferm")) << in;
  EXPECT_EQ(in.find("AC 50/60Hz integration"), std::string::npos) << "only under a 501";

  auto* ai = Make<TNodRessKedaAI>(ClassTNodRessKedaAI, "AI1");
  SetChildSmall(*ai, kKedaAiConvert, 5);
  const std::string analog = rows(*ai, false);
  EXPECT_NE(analog.find("selected>Pt100"), std::string::npos) << analog;
  EXPECT_NE(analog.find("Ni1000 (5000 ppm/K)"), std::string::npos) << analog;
  EXPECT_EQ(analog.find("Filtre 50-60 Hz"), std::string::npos) << "only under a 503 or 511 from 0x200";

  auto* ao = Make<TNodRessKedaAO>(ClassTNodRessKedaAO, "AO1");
  struct TAoCase {
    bool Average;
    int8_t Convert;
    const char* Unit;
  };
  // Averaging takes precedence over the signal: the last case still has the milliamp signal but
  // shows percent.
  for (const TAoCase& c : {TAoCase{false, 0, " (V)"}, TAoCase{false, 1, " (mA)"}, TAoCase{true, 1, " (%)"}}) {
    SetChildBoolean(*ao, kKedaAoAverage, c.Average);
    SetChildSmall(*ao, kKedaAoConvert, c.Convert);
    const std::string out = rows(*ao, true);
    // The safety value row carries the unit of the signal.
    EXPECT_NE(out.find(c.Unit), std::string::npos) << c.Unit << out;
    EXPECT_NE(out.find("Output signal"), std::string::npos);
  }
}

// The chrono-proportional output's parameters tab and the alarm point's rows, for the installer only.
TEST_F(KedaPoints, ParametersTabsOfTheChronoProportionalOutputAndTheAlarm) {
  // Takes the user level as a parameter, because the same tab is rendered at level 3, where the
  // rows appear, and at level 2, where they must not.
  const auto body = [](TNodRess& point, int32_t service, int level) {
    THTMLBuffer page;
    page.UserLevel = static_cast<int8_t>(level);
    point.WritePageBody(page, service);
    std::string text(page.View());
    for (size_t at = 0; (at = text.find("&nbsp;", at)) != std::string::npos;) text.replace(at, 6, " ");
    return text;
  };
  auto* docp = Make<TNodRessKedaDOCP>(ClassTNodRessKedaDOCP, "DOCP1");
  const std::string parameters = body(*docp, kKedaDocpTabParameters, 3);
  for (const char* row : {"Operation Value", "Period (ms)"})
    EXPECT_NE(parameters.find(row), std::string::npos) << row << parameters;
  EXPECT_EQ(body(*docp, kKedaDocpTabParameters, 2).find("Period (ms)"), std::string::npos);
  auto* alarm = Make<TNodRessKedaAlarm>(ClassTNodRessKedaAlarm, "AL1");
  EXPECT_NE(body(*alarm, kAlarmServiceParameters, 3).find("Integration (ms)"), std::string::npos);
  EXPECT_EQ(body(*alarm, kAlarmServiceParameters, 2).find("Integration (ms)"), std::string::npos);
}

TEST_F(KedaPoints, BuildersIgnorePointsOfAnotherKind) {
  auto* ai = Make<TNodRessKedaAI>(ClassTNodRessKedaAI, "AI1");
  // The records start zeroed, so their being all zero at the end shows that a null point or one of
  // another kind writes nothing.
  std::array<uint8_t, 5> record{};
  EncodeInputChannel(ai, record);
  EncodeAnalogOutputChannel(ai, record);
  EncodeInputChannel(nullptr, record);
  EXPECT_EQ(record, (std::array<uint8_t, 5>{}));
  std::array<uint8_t, 3> out{};
  // Here the analog input stands as the point of the channel before. Only a valve reaches into the
  // next channel, so the record stays untouched.
  EncodeOutputChannel(nullptr, ai, out);
  EXPECT_EQ(out, (std::array<uint8_t, 3>{}));
}

}  // namespace channel_points_test
