/*
 * Drives digital, analog and text points through a simulated resource rig and checks the values,
 * states, texts and journal entries they produce. Each test adds points by name, writes their
 * settings and input pins as child nodes, runs the rig's clock and reads the results back. The run
 * is what normally carries a written pin into the point; some text commands take effect within the
 * call. The first run in a test lasts over three seconds, while later ones can be as short as 0.2
 * s.
 */
#include "resources/points/local_points.h"

#include <gtest/gtest.h>

#include <string>

#include "nodes/values.h"
#include "resources/pins.h"
#include "testing/resources.h"

namespace {

// Output kinds as an I/O module derives them (the bases have no class of their own to create).
class TTestDO : public TNodRessDO_ {
 public:
  const TNodClass& Class() const override;
};
class TTestAO : public TNodRessAO_ {
 public:
  const TNodClass& Class() const override;
};

}  // namespace

// Class() is only declared in the two types above; these lines supply it, together with the
// ClassTTestDO and ClassTTestAO objects handed to the rig.
ORVO_NOD_CLASS_DEFINE(TTestDO, TNodRessDO_, NodInfoDefault(kKindBoolean, 62));
ORVO_NOD_CLASS_DEFINE(TTestAO, TNodRessAO_, NodInfoDefault(kKindBoolean, 62));

namespace {

class LocalPointsTest : public ::testing::Test {
 protected:
  template <class T>
  T* Add(const TNodClass& cls, std::string_view name) {
    return static_cast<T*>(rig_.Add(cls, name));
  }
  TNodRessDigital* Digital(std::string_view name) { return Add<TNodRessDigital>(ClassTNodRessDigital, name); }
  TNodRessAnalog* Analog(std::string_view name) { return Add<TNodRessAnalog>(ClassTNodRessAnalog, name); }
  TResourceRig rig_;
};

}  // namespace

TEST_F(LocalPointsTest, DigitalForcingAndOutputDelay) {
  auto* d = Digital("D");
  SetChildSmall(*d, kBasicDigManual, 1);
  rig_.RunSeconds(3.5);
  EXPECT_TRUE(d->Value());
  EXPECT_TRUE(d->Witness());
  EXPECT_EQ(d->GetStateText(), "ON (Manuel)");
  std::string text;
  uint8_t kind = 0;
  ASSERT_TRUE(d->GetValueText(text, 255, kind));
  EXPECT_EQ(text, "0=Automatique|#1=ON|2=OFF");
  EXPECT_EQ(kind, 1);
  d->SetValueFromText("2");  // the cycle runs within the call
  EXPECT_FALSE(d->Value());
  EXPECT_EQ(d->GetStateText(), "OFF (Manuel)");

  auto* e = Digital("E");
  SetChildLong(*e, kBasicDigOutUpDelay, 10);
  rig_.RunSeconds(1);
  SetAsBoolean(*e->ChildById(kBasicDigInLink), true);
  rig_.RunSeconds(0.2);
  EXPECT_TRUE(e->Value());
  EXPECT_FALSE(e->Output());
  // 0.2 + 9 = 9.2 s after the input rose, still inside the 10 s delay; the 2 s run that follows
  // reaches 11.2 s and lets Output join Value.
  rig_.RunSeconds(9);
  EXPECT_FALSE(e->Output());
  rig_.RunSeconds(2);
  EXPECT_TRUE(e->Output());
}

TEST_F(LocalPointsTest, AnalogConversionRoundingDeadBandAndLimits) {
  auto* a = Analog("A");
  SetChildDouble(*a, kBasicAnaInFA, 2);
  SetChildDouble(*a, kBasicAnaInFB, 1);
  SetAsSmall(*a->ChildById(kBasicAnaDecimal), 1);
  TNod* in = a->ChildById(kBasicAnaInLink);
  struct Step {
    double Input, Hysteresis, Value;
  };
  // The value is 2 x input + 1, rounded to one decimal. 3 gives 7.0; 3.2 gives 7.4, a move of 0.4
  // that hysteresis 1 holds back; 3.3 gives 7.6, and a move of 0.6 gets through; 3.31 gives 7.62,
  // rounded to 7.6. The rows share one point, so their order matters.
  const Step steps[] = {{3, 0, 7.0}, {3.2, 1, 7.0}, {3.3, 1, 7.6}, {3.31, 0, 7.6}};
  for (const Step& s : steps) {
    SetChildDouble(*a, kBasicAnaHysteresis, s.Hysteresis);
    SetAsDouble(*in, s.Input);
    rig_.RunSeconds(rig_.UptimeMs() < 3000 ? 3.2 : 0.2);
    EXPECT_DOUBLE_EQ(a->Value(), s.Value) << s.Input;
  }

  struct Case {
    double MinLimit, MaxLimit, Computed, Value;
    bool Fault, MinLevel, MaxLevel;
  };
  // Limits 0 and 0 leave the value alone, as 1e6 shows. Equal limits in general do not: the last
  // row ends as 20 and 20 and still lifts 15 to 20 with a fault.
  const Case cases[] = {
      {0, 100, 120, 100, true, false, true}, {0, 100, -3, 0, true, true, false},
      {0, 100, 50, 50, false, false, false}, {0, 0, 1e6, 1e6, false, false, false},
      {20, 10, 15, 20, true, true, false},  // a high limit below the low one is set to the low one
  };
  int n = 0;
  for (const Case& c : cases) {
    auto* p = Analog("L" + std::to_string(n++));
    SetChildDouble(*p, kBasicAnaMinLimit, c.MinLimit);
    // Written after the low limit: in the last row 10 is checked against the 20 already stored.
    SetChildDouble(*p, kBasicAnaMaxLimit, c.MaxLimit);
    SetAsDouble(*p->ChildById(kBasicAnaInLink), c.Computed);
    rig_.RunSeconds(0.2);
    EXPECT_EQ(p->Value(), c.Value) << n;
    EXPECT_EQ(p->Fault(), c.Fault) << n;
    EXPECT_EQ(p->MinLevel(), c.MinLevel) << n;
    EXPECT_EQ(p->MaxLevel(), c.MaxLevel) << n;
    if (c.Fault) {
      EXPECT_EQ(p->StatusID(), kStatusFault) << n;
    }
  }
  EXPECT_EQ(GetChildDouble(*static_cast<TNodRess*>(rig_.Registry().FindChildByName("L4")), kBasicAnaMaxLimit),
            20);
}

TEST_F(LocalPointsTest, AnalogDefaultThresholdsAndTexts) {
  auto* a = Analog("A");
  SetChildText(*a, kBasicAnaUnit, "kW");
  rig_.RunSeconds(3.2);
  EXPECT_FALSE(a->Witness());
  SetAsDouble(*a->ChildById(kBasicAnaInLink), 5);
  rig_.RunSeconds(0.2);
  EXPECT_TRUE(a->Witness());  // thresholds 0 and 0: any positive value is above
  EXPECT_EQ(a->GetStateText(), "5,0 kW Alarme Seuil Max.");  // one decimal by default
  EXPECT_EQ(a->GetShortStatus(), "+ kW :       5,0");
  // Back at 0 the state leaves "above" once the value is a hysteresis below the threshold.
  SetAsDouble(*a->ChildById(kBasicAnaInLink), 0);
  rig_.RunSeconds(0.2);
  EXPECT_TRUE(a->Witness());
  // With hysteresis 0 the release point is the threshold itself, and a value equal to it already
  // releases the state.
  SetChildDouble(*a, kBasicAnaWHysteresis, 0);
  rig_.RunSeconds(0.2);
  EXPECT_FALSE(a->Witness());
  // "#21.5" forces at once; an empty text changes nothing; any other text is an automatic value.
  a->SetValueFromText("#21.5");
  EXPECT_EQ(a->Value(), 21.5);
  EXPECT_EQ(a->Manual(), 1);
  std::string text;
  uint8_t kind = 0;
  ASSERT_TRUE(a->GetValueText(text, 255, kind));
  EXPECT_EQ(text, "#21,5");
  EXPECT_EQ(kind, 2);
  a->SetValueFromText("");
  EXPECT_EQ(a->Value(), 21.5);
  // Plain text ends the forcing; read at once, the value is 0, which the input still holds, and
  // not 3.
  a->SetValueFromText("3");
  EXPECT_EQ(a->Manual(), 0);
  EXPECT_EQ(a->Value(), 0);
}

TEST_F(LocalPointsTest, LocalVariablesFollowTheirSourceThroughInLink) {
  auto* source = Analog("Source");
  auto* follower = Analog("Follower");
  auto* d = Digital("D");
  auto* copy = Digital("Copy");
  auto* link = static_cast<TNodPropIOIn*>(follower->ChildById(kBasicAnaInLink))->Link();
  SetAsText(*link, source->ChildById(kBasicAnaOutput)->GetPath());
  SetAsText(*static_cast<TNodPropIOIn*>(copy->ChildById(kBasicDigInLink))->Link(),
            d->ChildById(kBasicDigOutput)->GetPath());
  rig_.RunSeconds(3.2);
  for (double x : {4.0, -2.5, 1e3}) {
    // The cast to int cuts -2.5 to -2, so the text is "#-2", and the expectations below apply the
    // same cast.
    source->SetValueFromText("#" + std::to_string(static_cast<int>(x)));
    rig_.RunSeconds(0.3);
    EXPECT_EQ(follower->Input(), static_cast<int>(x));
    EXPECT_EQ(follower->Value(), static_cast<int>(x));
  }
  d->SetValueFromText("1");
  rig_.RunSeconds(0.3);
  EXPECT_TRUE(copy->Value());
  // A remote command is ignored while the pin is linked, taken otherwise.
  copy->SetFromRemoteText("FALSE");
  rig_.RunSeconds(0.3);
  EXPECT_TRUE(copy->Value());
  d->SetFromRemoteText("TRUE");
  rig_.RunSeconds(0.3);
  // d is still forced on by the "1" above, so Value() could not tell whether the command arrived;
  // Input() can.
  EXPECT_TRUE(d->Input());
}

TEST_F(LocalPointsTest, TextVariableJournalsEveryChange) {
  auto* s = Add<TNodRessString>(ClassTNodRessString, "S");
  SetChildSmall(*s, kRessJrnl, 1);
  rig_.RunSeconds(3.2);
  const size_t before = rig_.Events().size();
  s->SetFromRemoteText("abc");
  rig_.RunSeconds(0.2);
  EXPECT_EQ(s->Output(), "abc");
  EXPECT_TRUE(s->Witness());
  s->SetFromRemoteText("abd");
  rig_.RunSeconds(0.2);
  s->SetFromRemoteText("");
  rig_.RunSeconds(0.2);
  EXPECT_FALSE(s->Witness());
  // "abc", "abd" and the empty text are three changes. The witness moves only twice, since "abd"
  // follows another non-empty text, so the journal goes by the text.
  ASSERT_EQ(rig_.Events().size(), before + 3);
  EXPECT_EQ(rig_.Events()[before].Kind, 1);
  SetChildSmall(*s, kBasicStrManual, 1);
  rig_.RunSeconds(0.2);
  EXPECT_EQ(s->GetStateText(), "--- (Manuel)");
}

TEST_F(LocalPointsTest, OutputKindsStartDisabledAndLimitTheirOutputRange) {
  auto* o = Add<TTestDO>(ClassTTestDO, "DO");
  auto* ao = Add<TTestAO>(ClassTTestAO, "AO");
  rig_.RunSeconds(3.2);
  // These kinds start out of service, and the node's own boolean puts them in. The casts give both
  // pointers the one type an initializer list needs.
  for (TNodRess* r : {static_cast<TNodRess*>(o), static_cast<TNodRess*>(ao)}) {
    EXPECT_FALSE(GetAsBoolean(*r));
    EXPECT_EQ(r->StatusID(), kStatusOutOfService);
    SetAsBoolean(*r, true);
  }
  ao->SetFromRemoteText("150");
  rig_.RunSeconds(0.3);
  EXPECT_EQ(ao->Value(), 150);
  EXPECT_EQ(ao->Output(), 100);
  EXPECT_FALSE(ao->Fault());  // the range is not a limit value
  o->SetFromRemoteText("ACTIF");
  rig_.RunSeconds(0.3);
  EXPECT_TRUE(o->Output());
}
