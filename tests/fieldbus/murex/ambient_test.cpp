// The Murex ambient sensors driven through their exchange buffer by a module of our own (the carrier's side):
// identification, data requests and replies of each kind, wrong formats and lengths, the knob and fan bytes,
// imposed positions, the manual value, the thresholds and the status template.
#include "fieldbus/murex/ambient.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/resource_pages.h"
#include "testing/resources.h"
#include "testing/web_client.h"

namespace murex_ambient_test {

// Bytes go out lowest first, whatever the host's own order: 0x00050001 is sent as 01 00 05 00.
void PutU32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// The bits are copied with memcpy because reading a float through an integer pointer is undefined
// in C++. 21.5 has the bits 0x41AC0000 and so goes out as 00 00 AC 41.
void PutFloat(std::string& s, float f) {
  uint32_t bits = 0;
  std::memcpy(&bits, &f, 4);
  PutU32(s, bits);
}

// The module behind the carrier: it answers the identification and the data requests of code 6.
struct TAmbientModule {
  int32_t Zid = 0x00050001;
  uint32_t Type = 0;  // the module type sent at identification
  uint8_t Format = 2;
  // The low bits hold the position plus 2, so 2 stands for position 0 and 0 for position -2.
  uint8_t Knob = 2 | 0x10;     // position 0
  // The low bits hold the command plus 1: 0 is stop, 1 automatic, 2 speed 1.
  uint8_t FanByte = 1 | 0x10;  // automatic
  float Temperature = 21.5f;
  int ExtraBytes = 0;  // added to (or taken from) the reply's length
  // Each data request as it stood in the buffer: its length byte, the format, then the knob and
  // fan bytes for the kinds that have them.
  std::vector<std::string> DataRequests;
  int Identifications = 0;

  // Plays one turn of the module: reads the pending request, builds the payload for its code and
  // puts the answer in the same buffer. Without a pending request nothing changes. A code other
  // than the two handled here is answered with the header alone.
  void Serve(TNodRessMurexBasic& s, int kind) {
    if (!s.RequestPending()) return;
    std::string payload;
    const uint8_t code = s.RequestCode();
    if (code == kMurexIdentify) {
      ++Identifications;
      PutU32(payload, static_cast<uint32_t>(Zid));
      PutU32(payload, 0x0120);
      PutU32(payload, Type);
      payload.append(12, '\0');
    } else if (code == kMurexDataRequest) {
      // The request is copied into the list here because the answer overwrites the buffer further
      // down.
      DataRequests.emplace_back(s.Buffer().View());
      // The data payload is a zero byte, the format, the optional knob and fan bytes and the
      // float. That makes 6 bytes for a 105, 7 for a 106 and 8 for a 107, before ExtraBytes is
      // applied.
      payload.push_back('\0');
      payload.push_back(static_cast<char>(Format));
      if (kind >= 106) payload.push_back(static_cast<char>(Knob));
      if (kind >= 107) payload.push_back(static_cast<char>(FanByte));
      PutFloat(payload, Temperature);
      if (ExtraBytes > 0) payload.append(static_cast<size_t>(ExtraBytes), '\0');
      if (ExtraBytes < 0) payload.resize(payload.size() - static_cast<size_t>(-ExtraBytes));
    }
    std::string answer;
    answer.push_back(static_cast<char>(code));
    // The length counts the four bytes of the Zid and the payload, but not the code or the length
    // byte itself: a 105's data reply carries 6 + 4 = 10. It follows ExtraBytes too, so a reply of
    // the wrong size still announces its real length.
    answer.push_back(static_cast<char>(payload.size() + 4));
    PutU32(answer, static_cast<uint32_t>(Zid));
    answer += payload;
    // The request has to be emptied out first, since the answer is appended; AnswerTaken comes
    // last, when the whole answer is in place.
    s.Buffer().Reset();
    s.Buffer().AppendStr(answer);
    s.AnswerTaken();
  }
};

class MurexAmbient : public ::testing::Test {
 protected:
  // Creates the sensor and points Run at it, so only the latest sensor added is served. The module
  // type is set here to match the kind; a test that wants another type must set it after this
  // call. The cast is unchecked: T has to be the class that cls describes.
  template <class T>
  T* Add(const TNodClass& cls, int kind, std::string_view name = "Amb") {
    kind_ = kind;
    module_.Type = kind == 106 ? SensorTypeOfKind(6) : kind == 107 ? SensorTypeOfKind(7) : 0xFFFF4562;
    auto* s = static_cast<T*>(rig_.Add(cls, name));
    sensor_ = s;
    return s;
  }
  // Cycles of 100 ms, the module answering after each.
  void Run(double seconds) {
    // The product is truncated to whole cycles: Run(0.5) makes 5 of them. A request made in one
    // cycle is answered before the next begins.
    for (int i = 0; i < static_cast<int>(seconds * 10); ++i) {
      rig_.RunMs(100);
      module_.Serve(*sensor_, kind_);
    }
  }
  // The literal is in two pieces because a hex escape takes every hex digit after it, and the C
  // would be read as part of the number.
  static std::string Degrees(double x) {
    return FloatToStrDec(x, 1) +
           "\xB0"
           "C";
  }
  TResourceRig rig_;
  TAmbientModule module_;
  TNodRessMurex100* sensor_ = nullptr;
  int kind_ = 105;
};

TEST_F(MurexAmbient, The105PublishesItsTemperatureAndItsStatus) {
  auto* s = Add<TNodRessMurex105>(ClassTNodRessMurex105, 105);
  Run(5);
  ASSERT_TRUE(s->IsConnected());
  EXPECT_DOUBLE_EQ(s->Temp(), 21.5);
  EXPECT_EQ(s->ZID(), module_.Zid);
  ASSERT_FALSE(module_.DataRequests.empty());
  EXPECT_EQ(module_.DataRequests.back(), std::string("\x02\x02", 2));  // length and format only
  EXPECT_GT(s->CountExchange(), 1);
  EXPECT_EQ(s->BuildRequest(), Degrees(21.5) + " ");
  EXPECT_EQ(s->GetShortStatus().substr(0, 6), "= Deg:");
}

TEST_F(MurexAmbient, AWrongFormatSetsTheFaultAndKeepsTheTemperature) {
  auto* s = Add<TNodRessMurex105>(ClassTNodRessMurex105, 105);
  // Both the bad format and the saved 19.0 are in place before the first cycle, so no good reply
  // can have set the temperature earlier.
  module_.Format = 3;
  SetChildDouble(*s, kMurexTemp, 19.0);
  Run(5);
  EXPECT_EQ(s->FaultID(), kMurexFaultFormat);
  EXPECT_TRUE(s->Fault());
  EXPECT_DOUBLE_EQ(s->Temp(), 19.0);  // the saved value stays until a good reply
  EXPECT_FALSE(s->TemperatureReceived());
  module_.Format = 2;
  // Nothing is reset by hand: the next good reply clears the fault and replaces the saved value.
  Run(1);
  EXPECT_EQ(s->FaultID(), kMurexFaultNone);
  EXPECT_DOUBLE_EQ(s->Temp(), 21.5);
}

TEST_F(MurexAmbient, RepliesOfAnotherLengthFailAndTheModuleIsIdentifiedAgain) {
  for (int extra : {-1, 1}) {
    SCOPED_TRACE(extra);
    // A fresh module clears the length change and the counters of the previous pass. It must come
    // before Add, which then sets the module type.
    module_ = TAmbientModule();
    auto* s = Add<TNodRessMurex105>(ClassTNodRessMurex105, 105, extra < 0 ? "Short" : "Long");
    Run(5);
    ASSERT_TRUE(s->IsConnected());
    // Both counters are noted once the connection is up, so the checks below see only what the bad
    // replies cause.
    const int identifications = module_.Identifications;
    const int32_t exchanges = s->CountExchange();
    module_.ExtraBytes = extra;  // 5 or 7 bytes
    module_.DataRequests.clear();
    Run(2);
    EXPECT_EQ(module_.DataRequests.size(), 3u);  // three tries, then the 5-second wait
    EXPECT_EQ(module_.Identifications, identifications);
    // Together with the 2 seconds above this passes the wait, and exactly one new identification
    // follows. The exchange count stays put because a reply of the wrong length is not counted.
    Run(5);
    EXPECT_EQ(module_.Identifications, identifications + 1);
    EXPECT_EQ(s->CountExchange(), exchanges);
    SetAsBoolean(*s, false);  // out of service: the next sensor has the module to itself
  }
}

TEST_F(MurexAmbient, WrongModuleTypeGivesFaultOne) {
  auto* s = Add<TNodRessMurex106>(ClassTNodRessMurex106, 106);
  // Set after Add, which would otherwise put back the type that matches a 106.
  module_.Type = SensorTypeOfKind(7);
  Run(5);
  EXPECT_FALSE(s->IsConnected());
  EXPECT_EQ(s->FaultID(), kMurexFaultModuleType);
}

TEST_F(MurexAmbient, ManualValueAndThresholds) {
  auto* s = Add<TNodRessMurex105>(ClassTNodRessMurex105, 105);
  // The manual value is limited to 40 and rounded to one decimal: 55 becomes 40 and 22.46 becomes
  // 22.5.
  SetChildDouble(*s, kMurexManualVal, 55);
  EXPECT_DOUBLE_EQ(s->ManualVal(), 40);
  SetChildDouble(*s, kMurexManualVal, 22.46);
  EXPECT_DOUBLE_EQ(s->ManualVal(), 22.5);
  struct Step {
    float Temperature;
    char State;
    bool Alarm;
  };
  // The order matters, because each state depends on the one before. 24.5 still counts as above
  // after 25.5, and only 24.0 releases it; in the same way 10.5 stays below after 9.5 until 11.0.
  const Step steps[] = {{21.0f, '=', false}, {25.5f, '+', true}, {24.5f, '+', true}, {24.0f, '=', false},
                        {9.5f, '-', true},   {10.5f, '-', true}, {11.0f, '=', false}};
  Run(4);
  for (const Step& step : steps) {
    module_.Temperature = step.Temperature;
    Run(1);
    // The state is turned into a character so that a failure prints something readable.
    EXPECT_EQ(s->Thresholds().State == kHysteresisAbove   ? '+'
              : s->Thresholds().State == kHysteresisBelow ? '-'
                                                          : '=',
              step.State)
        << step.Temperature;
    EXPECT_EQ(s->RawState(), step.Alarm) << step.Temperature;
  }
  // The module goes on sending 11.0 from the last step, so reading 22.5 shows that the manual
  // value takes precedence.
  SetChildSmall(*s, kMurexManual, 1);
  Run(1);
  EXPECT_DOUBLE_EQ(s->Temp(), 22.5);
  EXPECT_EQ(s->BuildRequest(), Degrees(22.5) + "(Manuel) ");
}

TEST_F(MurexAmbient, The106ShiftsTheSetPointByTheKnob) {
  auto* s = Add<TNodRessMurex106>(ClassTNodRessMurex106, 106);
  TNod* set_point = s->FindChildByName("SetPoint");
  ASSERT_NE(set_point, nullptr);
  EXPECT_NE(set_point, s->ChildByIdOfClass(kMurexKeyStrEtat, ClassTNodPropVirtualString));
  EXPECT_EQ(GetChildText(*s, kMurexKeyStrEtat).substr(0, 4), "^2, ");
  // 20.04 is taken as 20.0, which the exact 21.0 expected further down relies on.
  SetAsDouble(*set_point, 20.04);
  SetChildDouble(*s, kMurexCoef, 0.5);
  struct Case {
    uint8_t Knob;
    double Shift;
  };
  // The shift is the low bits minus 2, limited to 2: 0x10 gives -2, 0x14 gives 2 and 0x17 would
  // give 5 but stays at 2. 0x07 shows that the position is read without bit 4 as well.
  const Case knobs[] = {{0x10, -2}, {0x11, -1}, {0x12, 0}, {0x13, 1}, {0x14, 2}, {0x17, 2}, {0x07, 2}};
  Run(4);
  ASSERT_TRUE(s->IsConnected());
  for (const Case& c : knobs) {
    module_.Knob = c.Knob;
    Run(0.5);
    EXPECT_DOUBLE_EQ(s->Shift(), c.Shift) << int(c.Knob);
  }
  EXPECT_DOUBLE_EQ(s->ShiftedSetPoint(), 21.0);  // 20.0 + 0.5 x 2
  // The knob is still at 2 from the last case, so the sum would be 38 + 3 x 2 = 44.
  SetChildDouble(*s, kMurexCoef, 3);
  SetAsDouble(*set_point, 38);
  EXPECT_DOUBLE_EQ(s->ShiftedSetPoint(), 40);  // limited
  // A wrong format takes neither the knob nor the temperature.
  module_.Format = 9;
  // This byte would give -2 if it were read; the shift staying at 2 proves it was ignored.
  module_.Knob = 0x10;
  Run(0.5);
  EXPECT_DOUBLE_EQ(s->Shift(), 2);
  EXPECT_EQ(s->FaultID(), kMurexFaultFormat);
}

TEST_F(MurexAmbient, ImposedKnobPositionForGoodOrForOneRequest) {
  auto* s = Add<TNodRessMurex106>(ClassTNodRessMurex106, 106);
  SetAsLong(*s->ChildById(kMurexShiftValue), 1);
  Run(4);
  ASSERT_FALSE(module_.DataRequests.empty());
  EXPECT_EQ(static_cast<uint8_t>(module_.DataRequests.back()[2]), 0x13);  // 1 + 2, bit 4, not imposed
  SetAsBoolean(*s->ChildById(kMurexShiftInit), true);
  EXPECT_TRUE(s->ShiftForced());
  // Requests sent before the position was imposed are dropped, as the loop below expects bit 7 in
  // each one: 0x80 + 0x10 + 3 = 0x93.
  module_.DataRequests.clear();
  Run(1);
  ASSERT_FALSE(module_.DataRequests.empty());
  for (const std::string& r : module_.DataRequests) EXPECT_EQ(static_cast<uint8_t>(r[2]), 0x93);
  EXPECT_EQ(module_.DataRequests.back().substr(0, 2), std::string("\x03\x02", 2));
}

TEST_F(MurexAmbient, WhileDisconnectedTheShiftFollowsTheImposedValue) {
  auto* s = Add<TNodRessMurex106>(ClassTNodRessMurex106, 106);
  // Run is not called in this test, so the module never answers and the shift can only come from
  // the imposed value.
  SetAsLong(*s->ChildById(kMurexShiftValue), -1);
  SetAsBoolean(*s->ChildById(kMurexShiftInit), true);
  EXPECT_DOUBLE_EQ(s->Shift(), -1);
  SetAsLong(*s->ChildById(kMurexShiftValue), 7);  // limited to 2
  EXPECT_DOUBLE_EQ(s->Shift(), 2);
}

TEST_F(MurexAmbient, The107ReadsAndImposesTheFanCommand) {
  auto* s = Add<TNodRessMurex107>(ClassTNodRessMurex107, 107);
  struct Case {
    uint8_t Byte;
    int8_t Command;
    bool Stop;
    double Fan;
  };
  // The command is the low bits minus 1, limited to 3: 0x14 gives 3, and 0x17 would give 6 but
  // stays at 3. Fan() is 0 for both stop and automatic, so Stop() is what tells them apart.
  const Case cases[] = {{0x10, -1, true, 0}, {0x11, 0, false, 0}, {0x12, 1, false, 1},
                        {0x14, 3, false, 3}, {0x17, 3, false, 3}, {0x00, -1, true, 0}};
  Run(4);
  ASSERT_TRUE(s->IsConnected());
  for (const Case& c : cases) {
    module_.FanByte = c.Byte;
    Run(0.5);
    EXPECT_EQ(s->FanCommand(), c.Command) << int(c.Byte);
    EXPECT_EQ(s->Stop(), c.Stop) << int(c.Byte);
    EXPECT_DOUBLE_EQ(s->Fan(), c.Fan) << int(c.Byte);
  }
  SetAsLong(*s->ChildById(kMurexFanValue), -1);
  SetAsBoolean(*s->ChildById(kMurexFanInit), true);
  module_.DataRequests.clear();
  Run(0.5);
  ASSERT_FALSE(module_.DataRequests.empty());
  const std::string& r = module_.DataRequests.back();
  ASSERT_EQ(r.size(), 4u);
  // The length byte counts itself: length, format, knob and fan make 4.
  EXPECT_EQ(static_cast<uint8_t>(r[0]), 4);
  EXPECT_EQ(static_cast<uint8_t>(r[3]), 0x90);  // stop (0), bit 4, imposed
  EXPECT_EQ(TNodRessMurex107::FanText(2), "Vitesse 2");
  EXPECT_NE(s->BuildRequest().find("(Fig\xE9)"), std::string::npos);
}

}  // namespace murex_ambient_test

namespace murex_ambient_pages_test {

// Blanks and apostrophes as a person reads them, tags dropped.
std::string Visible(std::string_view html) {
  std::string text;
  bool tag = false;
  for (char c : html) {
    // An opening bracket sets the flag before the character is tested and a closing one clears it
    // afterwards, so both brackets are dropped with the tag.
    if (c == '<') tag = true;
    if (!tag) text.push_back(c);
    if (c == '>') tag = false;
  }
  // Each replacement is shorter than its entity and contains none, so searching again from the
  // same place ends.
  for (const auto& [entity, c] : {std::pair<std::string, std::string>{"&nbsp;", " "}, {"&#39;", "'"}})
    for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at))
      text.replace(at, entity.size(), c);
  return text;
}

class MurexAmbientPages : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_ = std::make_unique<TResourceRig>();
    rig_->Root().SetReadLevel(0);
    client_ = std::make_unique<webtest::TWebClient>(&rig_->Root());
  }
  // The client holds a pointer to the rig's root and therefore goes first.
  void TearDown() override {
    client_.reset();
    rig_.reset();
  }
  std::string Url(TNod& r, int32_t code) { return GetUrlPath(&r) + "-" + std::to_string(code); }
  std::string Tab(TNod& r, int32_t code) { return Visible(client_->Get(Url(r, code), 3).Body); }
  std::unique_ptr<TResourceRig> rig_;
  std::unique_ptr<webtest::TWebClient> client_;
};

TEST_F(MurexAmbientPages, TheKnobAndFanSectionsAndTheFreezeButton) {
  auto* s = static_cast<TNodRessMurex107*>(rig_->Add(ClassTNodRessMurex107, "Fan"));
  // No module answers in this fixture, so the pages are those of a sensor that was never
  // identified.
  rig_->RunSeconds(4);
  std::string status = Tab(*s, kRessServiceState);
  // The expected texts are UTF-8 in this source while the page is in the ANSI code page, hence the
  // conversion before each search.
  for (const char* shows : {"Valeur d'exploitation", "Automatique/Manuel", "Valeurs limites, Minimum (°C)",
                            "Décalage de consigne", "Coefficient (°C)", "Position d'initialisation", "Figer",
                            "Initialiser", "Commande de ventilation", "Auto."})
    EXPECT_NE(status.find(Utf8ToAnsi(shows)), std::string::npos) << shows << "\n" << status;
  // "Figer" of the knob (button 25) imposes the position: the section then offers "Libérer".
  client_->Post(Url(*s, kRessServiceState), "BP_" + std::to_string(kMurexActionShiftForce) + "=1", 3);
  EXPECT_TRUE(s->ShiftForced());
  // The click must change the stored property as well as the state in force.
  EXPECT_TRUE(GetChildBoolean(*s, kMurexShiftInit));
  // The page is fetched again because the text held so far dates from before the click.
  status = Tab(*s, kRessServiceState);
  EXPECT_NE(status.find(Utf8ToAnsi("Libérer")), std::string::npos) << status;
  const std::string format = Tab(*s, kMurexServiceStateFormat);
  for (const char* shows :
       {"Saisie de l'état", "Tags disponibles", "Etat déconnecté", "Consigne décalée", "Mode ventilateur"})
    EXPECT_NE(format.find(Utf8ToAnsi(shows)), std::string::npos) << shows << "\n" << format;
}

}  // namespace murex_ambient_pages_test
