// The radio network site and its devices in the headless rig: telegram records handed to the site as the
// link hands them, the profile decodings, the rocker modes, thresholds and fallbacks, the learn candidate
// and the teach-in profile, the valve actuator's answers and its sender number; then the link on a loopback
// circuit with the real site, answering the valve.
#include "fieldbus/enocean/site.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fieldbus/enocean/answered.h"
#include "fieldbus/enocean/devices.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/registry.h"
#include "testing/loopback.h"
#include "testing/process.h"
#include "testing/resources.h"
#include "testing/text.h"
#include "testing/values.h"
#include "testing/web_client.h"

namespace enocean_site_test {

// A 4BS telegram (ESP3 RORG A5) from the sender with DB3..DB0.
TEnOceanTelegram FourBs(uint32_t id, uint32_t data, uint8_t rssi = 70) {
  TEnOceanTelegram t;
  t.Type = kRorg4bs;
  t.Packet = kEsp3Radio;
  // The value is split high byte first: 0x00FA7D08 gives DB3 0, DB2 0xFA (250), DB1 0x7D (125) and
  // DB0 0x08. Bit 3 of DB0 tells data (set) from teach-in (clear), so a value ending in 08 is data
  // and one ending in 80 is a teach-in.
  t.Db3 = static_cast<uint8_t>(data >> 24);
  t.Db2 = static_cast<uint8_t>(data >> 16);
  t.Db1 = static_cast<uint8_t>(data >> 8);
  t.Db0 = static_cast<uint8_t>(data);
  t.SenderId = id;
  t.Rssi = rssi;
  return t;
}

// An RPS telegram has a single data byte, carried in Db3. The default status 0x30 is that of a
// press; the release in RockerModes passes 0x20, where bit 0x10 is clear.
TEnOceanTelegram Rps(uint32_t id, uint8_t data, uint8_t status = 0x30) {
  TEnOceanTelegram t;
  t.Type = kRorgRps;
  t.Packet = kEsp3Radio;
  t.Db3 = data;
  t.SenderId = id;
  t.Status = status;
  return t;
}

// Devices are added below one site and telegrams reach it by direct calls, so these tests need no
// connection. The raw pointers refer to nodes of the rig's tree and the fixture does not delete
// them.
class EnOceanSite : public ::testing::Test {
 protected:
  void SetUp() override {
    site_ = static_cast<TNodRessIE_OSENet*>(rig_.Add(ClassTNodRessIE_OSENet, "Radio"));
    // A fatal failure in SetUp keeps the test body from running, so the tests can use site_
    // without checking it again.
    ASSERT_NE(site_, nullptr);
  }
  // Adds a device below the site and gives it its address as text, 8 hexadecimal digits:
  // 0x0180AA01 becomes "0180AA01". The cast is unchecked, so T has to match cls. The null check is
  // an EXPECT because ASSERT cannot be used in a function that returns a value.
  template <class T>
  T* Device(const TNodClass& cls, uint32_t id, const char* name = "Dev") {
    auto* d = static_cast<T*>(rig_.Add(cls, name, site_));
    EXPECT_NE(d->AddressProp(), nullptr);
    if (d->AddressProp() != nullptr) SetAsText(*d->AddressProp(), IntToHex(id, 8));
    return d;
  }
  // Returns whether the site took the telegram and keeps the answering device in last_device_. The
  // local pointer starts at null on each call, so an answerer from an earlier telegram cannot
  // linger there.
  bool Hear(const TEnOceanTelegram& t) {
    TEnOceanAnswerer* device = nullptr;
    const bool taken = site_->ReceiveTelegram(t, device);
    last_device_ = device;
    return taken;
  }

  TResourceRig rig_;
  TNodRessIE_OSENet* site_ = nullptr;
  TEnOceanAnswerer* last_device_ = nullptr;
};

TEST_F(EnOceanSite, ProfileDecodings) {
  // The direction of the DB1 scale depends on the class: for SR04 255 is the cold end (0) and 0
  // the warm end (40), while for SR04rh the value rises, 125 giving 20. Two rows can share one
  // telegram when its bytes feed different pins, as DB3 and DB2 do for SRMDS.
  const struct {
    const TNodClass* Cls;
    uint32_t Data;
    int32_t Pin;
    double Expected;
  } cases[] = {
      {&ClassTNodRessIEEOM_SR04, 0x0000FF08, kTxxTemp, 0.0},  // A5-02-05 DB1 255
      {&ClassTNodRessIEEOM_SR04, 0x00000008, kTxxTemp, 40.0},
      {&ClassTNodRessIEEOM_SR65, 0x00000008, kTxxTemp, 60.0},  // A5-02-14 DB1 0
      {&ClassTNodRessIEEOM_SR65VFG, 0x0000FF08, kTxxTemp, 10.0},
      {&ClassTNodRessIEEOM_SR04rh, 0x00FA7D08, kSr04RH, 100.0},   // A5-04-01 DB2 250
      {&ClassTNodRessIEEOM_SR04rh, 0x00FA7D08, kTxxTemp, 20.0},   // DB1 125
      {&ClassTNodRessIEEOM_SR04CO2, 0x00640008, kSr04CO2, 1000},  // A5-09-04 DB2 100
      {&ClassTNodRessIEEOM_SR04CO2rH, 0xC8640008, kSr04RH, 100.0},
      {&ClassTNodRessIEEOM_SR65LI, 0x00FF0008, kLiBrightness, 30000},  // A5-06-01 DB1 0, DB2 255
      {&ClassTNodRessIEEOM_SR65LI, 0x0000FF08, kLiBrightness, 60000},  // DB1 255
      {&ClassTNodRessIEEOM_SRMDS, 0xFFFF0008, kSdiBrightness, 512.0},
      {&ClassTNodRessIEEOM_SRMDS, 0xFFFF0008, kSdiSupplyVolt, 5.1},  // 5.12 V with 1 decimal
  };
  // Resources cycle only from 3 s of uptime on. Without this wait the decoded values would not
  // reach the pins that are read below.
  rig_.RunSeconds(4);
  uint32_t id = 0x01000000;
  for (const auto& c : cases) {
    // Each row gets its own address and name, the first being 0x01000001 and "D1". Devices of
    // earlier rows stay in the tree, and the count of exactly one telegram per device holds only
    // because no address is reused.
    ++id;
    auto* d = Device<TNodRessIEEOM>(*c.Cls, id, ("D" + std::to_string(id & 0xFF)).c_str());
    rig_.RunSeconds(0.2);
    EXPECT_TRUE(Hear(FourBs(id, c.Data)));
    rig_.RunSeconds(0.3);
    EXPECT_DOUBLE_EQ(GetChildDouble(*d, c.Pin), c.Expected) << c.Cls->Name << " " << std::hex << c.Data;
    EXPECT_EQ(d->RxCount(), 1);
    EXPECT_EQ(d->Rssi(), 70);
    EXPECT_EQ(d->RxDate().size(), 14u);
  }
}

TEST_F(EnOceanSite, ContactDeadBandsAndTheBattery) {
  auto* d = Device<TNodRessIEEOM_SR65DI>(ClassTNodRessIEEOM_SR65DI, 0x0180AA01);
  rig_.RunSeconds(4);
  // The rows run in order on one device, and each starts from the state the last one left. DB1 197
  // opens the contact, 195 holds it open and 194 closes it; the final 196 therefore reads closed,
  // just as in the second row. DB2 119 reports a low battery and 121 clears it.
  const struct {
    uint8_t Db2, Db1;
    bool Open, Low;
  } steps[] = {
      {200, 100, false, false}, {200, 196, false, false},  // 196 keeps "closed"
      {200, 197, true, false},  {120, 195, true, false},   // 120 and 195 keep the last states
      {119, 194, false, true},  {121, 196, false, false},
  };
  for (const auto& s : steps) {
    // Shifts bind tighter than the bitwise or, so {200, 197} becomes 0x00C8C508: DB3 stays 0 and
    // the closing 0x08 marks a data telegram.
    EXPECT_TRUE(Hear(FourBs(0x0180AA01, static_cast<uint32_t>(s.Db2) << 16 | s.Db1 << 8 | 0x08)));
    rig_.RunSeconds(0.3);
    // The casts to int make a failure print numbers; a uint8_t would be streamed as a character.
    EXPECT_EQ(GetChildBoolean(*d, kSdiOpen), s.Open) << int(s.Db2) << "/" << int(s.Db1);
    EXPECT_EQ(d->LowBattery(), s.Low);
    // A low battery alone puts the device in fault, while an open contact does not: the third step
    // is open and expects no fault.
    EXPECT_EQ(d->Fault(), s.Low);
  }
}

TEST_F(EnOceanSite, RockerModes) {
  auto* r = Device<TNodRessIEEOM_RezeClick>(ClassTNodRessIEEOM_RezeClick, 0xFEFB1234);
  // The journal is switched on before the first press, since the last check of this test looks for
  // the events of the presses.
  SetChildSmall(*r, kRessJrnl, 1);
  rig_.RunSeconds(4);
  // 31536000 s is 365 days of 86400 s. A rocker transmits when it is operated, so a long silence
  // is normal for it.
  EXPECT_EQ(r->WatchDog(), 31536000);
  // Mode 0: A for 2 s; a release changes nothing.
  Hear(Rps(0xFEFB1234, 0x30));
  Hear(Rps(0xFEFB1234, 0x00, 0x20));
  // At 1.5 s the button must still be on, which also shows that the release did not switch it off.
  // One more second makes 2.5 s, past the 2 s of this mode.
  rig_.RunSeconds(1.5);
  EXPECT_TRUE(r->Button(0));
  rig_.RunSeconds(1);
  EXPECT_FALSE(r->Button(0));
  // Mode 1: 6 s.
  SetChildSmall(*r, kRockerSwitchMode, 1);
  EXPECT_EQ(r->SwitchMode(), 1);
  EXPECT_TRUE(Hear(Rps(0xFEFB1234, 0x10)));
  EXPECT_TRUE(r->Button(1));
  // The checks fall at 2.5, 5.5 and 6.5 s after the press. The first rules out the 2 s of mode 0,
  // the other two enclose the 6 s limit.
  rig_.RunSeconds(2.5);
  EXPECT_TRUE(r->Button(1));
  rig_.RunSeconds(3);
  EXPECT_TRUE(r->Button(1));
  rig_.RunSeconds(1);
  EXPECT_FALSE(r->Button(1));
  // Mode 3: A then B leaves only B; C stays apart.
  SetChildSmall(*r, kRockerSwitchMode, 3);
  Hear(Rps(0xFEFB1234, 0x30));
  Hear(Rps(0xFEFB1234, 0x70));
  Hear(Rps(0xFEFB1234, 0x10));
  // Ten seconds is longer than the times of modes 0 and 1, so B and C still being on shows that
  // this mode has no time limit.
  rig_.RunSeconds(10);
  EXPECT_FALSE(r->Button(0));
  EXPECT_TRUE(r->Button(1));
  EXPECT_TRUE(r->Button(2));
  EXPECT_EQ(r->GetStateText(), "BC");
  // Mode 2: one of four; a change of mode clears them all.
  SetChildSmall(*r, kRockerSwitchMode, 2);
  // No cycle runs between the change of mode and this check, so the buttons have to be cleared by
  // the setting itself.
  EXPECT_FALSE(r->Button(1) || r->Button(2));
  // 0x50 is the fourth button and 0x30 the first. In mode 3 these two belong to different pairs;
  // here the later press still clears the earlier one.
  Hear(Rps(0xFEFB1234, 0x50));
  Hear(Rps(0xFEFB1234, 0x30));
  rig_.RunSeconds(0.3);
  EXPECT_TRUE(r->Button(0));
  EXPECT_FALSE(r->Button(3));
  EXPECT_FALSE(rig_.Events().empty());  // each press writes a pulse event
}

TEST_F(EnOceanSite, ThresholdsForcedValueAndFallback) {
  auto* t = Device<TNodRessIEEOM_SR04>(ClassTNodRessIEEOM_SR04, 0x01820001);
  rig_.RunSeconds(4);
  // With the forced value on, the temperature can be stepped through the thresholds without
  // sending a telegram, and the device stays unheard for the second half of the test.
  SetChildSmall(*t, kTxxManual, 1);
  // The order of the rows matters because of the hysteresis. 28.5 enters state 1, 27.5 keeps it
  // and 27.0 leaves it; 17.5 enters state 2, 18.5 keeps it and 19.0 leaves it. Alone, 27.5 or 18.5
  // would not show that a state is held.
  const struct {
    double Value;
    uint8_t State;
  } steps[] = {{28.5, 1}, {27.5, 1}, {27.0, 0}, {17.5, 2}, {18.5, 2}, {19.0, 0}};
  for (const auto& s : steps) {
    SetChildDouble(*t, kTxxManualVal, s.Value);
    rig_.RunSeconds(0.3);
    EXPECT_EQ(t->ThresholdState(), s.State) << s.Value;
  }
  EXPECT_NE(t->GetStateText().find("(Manuel)"), std::string::npos) << t->GetStateText();
  // The sensor lost (never heard): the linked fallback input is taken, here another sensor's temperature.
  SetChildSmall(*t, kTxxManual, 0);
  auto* other = Device<TNodRessIEEOM_SR04>(ClassTNodRessIEEOM_SR04, 0x01820002, "Other");
  rig_.RunSeconds(0.2);
  Hear(FourBs(0x01820002, 0x00000008));
  auto* fallback = static_cast<TNodPropIOIn*>(t->ChildById(kTxxTempFault));
  ASSERT_NE(fallback, nullptr);
  // The fallback input is linked by the path of the other sensor's temperature pin, which holds 40
  // after a telegram with DB1 0.
  fallback->Link()->SetPath(other->ChildById(kTxxTemp)->GetPath());
  rig_.RunSeconds(0.5);
  EXPECT_DOUBLE_EQ(GetChildDouble(*other, kTxxTemp), 40.0);
  // Only about 6.5 s of rig time have passed, so no long silence is involved: a device that has
  // not been heard at all already counts as expired.
  EXPECT_TRUE(t->WatchDogExpired());
  EXPECT_TRUE(t->Fault());
  EXPECT_DOUBLE_EQ(GetChildDouble(*t, kTxxTemp), 40.0);
  // The literal is split because a hexadecimal escape takes in every hexadecimal digit after it,
  // and the "c" of "connect" would become part of the escape.
  EXPECT_NE(t->GetStateText().find("#D\xE9"
                                   "connect\xE9#"),
            std::string::npos)
      << t->GetStateText();
}

TEST_F(EnOceanSite, SettingsClamps) {
  auto* p = Device<TNodRessIEEOM_SR04P>(ClassTNodRessIEEOM_SR04P, 0x01000010);
  rig_.RunSeconds(4);
  SetChildDouble(*p, kSr04SPMax, -5);  // below SPMin -3
  // The maximum cannot go below the minimum, so -5 is raised to -3 and the range never turns
  // upside down.
  EXPECT_DOUBLE_EQ(GetChildDouble(*p, kSr04SPMax), -3);
  SetChildLong(*p, kEomWatchDog, 100);
  EXPECT_EQ(p->WatchDog(), 600);
  SetChildDouble(*p, kTxxWHysteresis, -2);
  EXPECT_DOUBLE_EQ(GetChildDouble(*p, kTxxWHysteresis), 2);
  // SPMax still equals SPMin at -3 here. It has to be raised first, or the range would be empty
  // and the full-scale DB2 of 255 could not be told from the lowest position.
  SetChildDouble(*p, kSr04SPMax, 3);
  Hear(FourBs(0x01000010, 0x00FF8008));
  rig_.RunSeconds(0.3);
  EXPECT_DOUBLE_EQ(GetChildDouble(*p, kSr04SetPoint), 3);
  EXPECT_EQ(p->ChildById(kEomRxDate)->GetName(), "RxDate");
}

TEST_F(EnOceanSite, LearnCandidatesBySearchMode) {
  rig_.RunSeconds(4);
  // Mode 0 ignores unknown senders. Mode 1 takes a rocker telegram and a 4BS teach-in but not 4BS
  // data, which mode 2 accepts too. The teach-in value ends in 0x80, where bit 3 of DB0 is clear.
  const struct {
    int8_t Mode;
    TEnOceanTelegram T;
    bool Candidate;
  } cases[] = {
      {0, Rps(0x0A000001, 0x30), false},
      {1, Rps(0x0A000002, 0x30), true},
      {1, FourBs(0x0A000003, 0x00000008), false},  // a 4BS data telegram (DB0 bit 3 set)
      {2, FourBs(0x0A000004, 0x00000008), true},
      {1, FourBs(0x0A000005, 0x08280280), true},  // a teach-in telegram
  };
  for (const auto& c : cases) {
    SetChildSmall(*site_, kOseSearchMode, c.Mode);
    // Becoming a candidate does not count as being taken: the site returns false for an unknown
    // sender in each of these modes.
    EXPECT_FALSE(Hear(c.T));
    EXPECT_EQ(site_->HasCandidate(), c.Candidate) << std::hex << c.T.SenderId;
    if (c.Candidate) {
      EXPECT_EQ(site_->Candidate().SenderId, c.T.SenderId);
    }
    // A waiting candidate is not replaced by a later sender. Left in place, the one from the
    // second row would make the third row fail.
    site_->DropCandidate();
  }
  // Two unknown senders in a row: the first stays.
  Hear(Rps(0x0B000001, 0x30));
  // The search mode is still 1 from the last row, so either sender alone would have become the
  // candidate.
  Hear(Rps(0x0B000002, 0x30));
  EXPECT_EQ(site_->Candidate().SenderId, 0x0B000001u);
  // Another class than an EnOcean device: nothing is made, the candidate is dropped.
  EXPECT_EQ(site_->CreateLearnedDevice(558), nullptr);
  // The refused class uses up the candidate all the same; another attempt needs the sensor to be
  // heard again.
  EXPECT_FALSE(site_->HasCandidate());
}

TEST_F(EnOceanSite, TeachInProfileAndTheLearnedDevice) {
  TEnOceanProfile profile;
  // Traced through the bits: Func is 0x08 >> 2 = 2, Type is 0x28 >> 3 = 5, and the manufacturer is
  // DB1, 2, as the low three bits of DB2 are 0.
  ASSERT_TRUE(DecodeTeachIn(FourBs(1, 0x08280280), profile));
  EXPECT_EQ(profile.Func, 2);
  EXPECT_EQ(profile.Type, 5);
  EXPECT_EQ(profile.Manufacturer, 2);
  EXPECT_EQ(DescribeProfile(profile), "Fabricant: Thermokon,  Type: Temperature Sensor ");
  // The same telegram with bit 3 of DB0 set (0x88) is data and must be refused, even though its
  // other bytes still look like a profile.
  EXPECT_FALSE(DecodeTeachIn(FourBs(1, 0x08280288), profile));
  profile = {kRorgVld, 20, 48, 109};
  EXPECT_EQ(DescribeProfile(profile),
            "Fabricant: Nexelec,  Type: Multi Function Sensors Sensor for Smoke, Air quality, Hygrothermal "
            "comfort, Temperature and Humidity");
  TEnOceanTelegram ute;
  ute.Type = kRorgUte;
  ute.VldLength = 7;
  // The profile stands in the last five bytes, low parts first: manufacturer 0x6D = 109, then
  // 0x00, type 0x30 = 48, func 0x14 = 20 and the RORG 0xD2. VldLength has to be set as well, since
  // it tells how many bytes are in use.
  ute.Vld = {0xA0, 0xFF, 0x6D, 0x00, 0x30, 0x14, 0xD2};
  ASSERT_TRUE(DecodeTeachIn(ute, profile));
  EXPECT_EQ(profile.Manufacturer, 109);
  EXPECT_EQ(profile.Func, 20);
  EXPECT_EQ(profile.Type, 48);
  EXPECT_EQ(profile.Rorg, kRorgVld);

  rig_.RunSeconds(4);
  SetChildSmall(*site_, kOseSearchMode, 1);
  Hear(FourBs(0x0180F1A2, 0x08280280));
  ASSERT_TRUE(site_->HasCandidate());
  TNodRessIEEOM* made = site_->CreateLearnedDevice(kClassIdEomSR04);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Parent(), site_);
  EXPECT_EQ(made->Title(), "Capteur ID=0180F1A2");
  EXPECT_EQ(site_->FindDevice(0x0180F1A2), made);
  EXPECT_EQ(made->TProfile(), 2);  // the candidate was its teach-in telegram
  // The teach-in that made the device is not counted as a reception; counting starts with its
  // first data telegram.
  EXPECT_EQ(made->RxCount(), 0);
  // A data telegram is decoded; a later teach-in changes the profile, not the values.
  EXPECT_TRUE(Hear(FourBs(0x0180F1A2, 0x00008008)));
  rig_.RunSeconds(0.3);
  // Kept to compare after the teach-in. This telegram has DB1 0x80, about 20 degrees on the
  // falling 0 to 40 scale; the teach-in has DB1 3, which would read about 39.5 if it were wrongly
  // decoded as data.
  const double temp = GetChildDouble(*made, kTxxTemp);
  EXPECT_TRUE(Hear(FourBs(0x0180F1A2, 0x10180380)));
  rig_.RunSeconds(0.3);
  // 0x10180380 holds Func 0x10 >> 2 = 4, and TProfile follows it from 2 to 4. The telegram is
  // taken, yet the reception count stays at 1.
  EXPECT_EQ(made->TProfile(), 4);
  EXPECT_EQ(made->RxCount(), 1);
  EXPECT_DOUBLE_EQ(GetChildDouble(*made, kTxxTemp), temp);
  // A telegram of another type than the class decodes: not taken.
  EXPECT_FALSE(Hear(Rps(0x0180F1A2, 0x30)));
  EXPECT_EQ(last_device_, nullptr);
}

TEST_F(EnOceanSite, TheFirstDeviceOfAnAddressTakesItsTelegrams) {
  auto* first = Device<TNodRessIEEOM_SR04>(ClassTNodRessIEEOM_SR04, 0x0180AA02, "First");
  // Two devices may carry the same address; the site does not refuse the second one but leaves it
  // without telegrams.
  auto* second = Device<TNodRessIEEOM_SR04>(ClassTNodRessIEEOM_SR04, 0x0180AA02, "Second");
  rig_.RunSeconds(4);
  EXPECT_TRUE(Hear(FourBs(0x0180AA02, 0x00008008)));
  EXPECT_EQ(first->RxCount(), 1);
  EXPECT_EQ(second->RxCount(), 0);
  EXPECT_EQ(site_->CountExchange(), 1);
  // The address text: 8 hexadecimal digits; more are cut, junk reads as 0.
  SetAsText(*second->AddressProp(), "ff80000012");
  EXPECT_EQ(GetAsText(*second->AddressProp()), "FF800000");
  SetAsText(*second->AddressProp(), "zz");
  EXPECT_EQ(GetAsText(*second->AddressProp()), "00000000");
}

TEST_F(EnOceanSite, ValveDecodingEventsAndSummerMode) {
  auto* v = Device<TNodRessIEEOM_SAB05>(ClassTNodRessIEEOM_SAB05, 0x0180F1A2);
  SetChildSmall(*v, kRessJrnl, 1);
  rig_.RunSeconds(4);
  EXPECT_EQ(v->Kind(), kIEBoth);
  EXPECT_EQ(v->WatchDog(), 600);
  EXPECT_TRUE(v->AnswersTelegrams());
  EXPECT_NE(v->GetStateText().find("(Non appair\xE9)"), std::string::npos) << v->GetStateText();
  // DB2 0x05: battery flag clear, obstructed, sensor failure.
  EXPECT_TRUE(Hear(FourBs(0x0180F1A2, 0x32058008)));
  // The site hands the valve back as the answerer, which is how a link learns whom to ask for a
  // reply.
  EXPECT_EQ(last_device_, v);
  rig_.RunSeconds(0.5);
  EXPECT_TRUE(GetChildBoolean(*v, kValveLowBatt));
  EXPECT_TRUE(GetChildBoolean(*v, kValveValveFault));
  EXPECT_TRUE(GetChildBoolean(*v, kValveTempFault));
  EXPECT_FALSE(GetChildBoolean(*v, kValveWindowOpen));
  // DB3 is the position in percent, 0x32 = 50. DB1 0x80 gives 128 * 40 / 255 = 20.08, shown as
  // 20.1; this scale rises, unlike that of SR04.
  EXPECT_DOUBLE_EQ(GetChildDouble(*v, kValveValve), 50);
  EXPECT_DOUBLE_EQ(GetChildDouble(*v, kValveTemp), 20.1);
  EXPECT_TRUE(v->Fault());
  // Counts the journal entries about the battery. The low state lasts through the cycles run above
  // but may be written only once, and the text is searched for in State and Caption together.
  int low_events = 0;
  for (const TJrnlEvent& e : rig_.Events())
    if ((std::string(e.State.View()) + std::string(e.Caption.View())).find("Batterie basse") !=
        std::string::npos)
      ++low_events;
  EXPECT_EQ(low_events, 1);
  // Summer mode on, then off.
  SetChildLong(*v, kEomWatchDog, 1200);
  // Summer mode stretches the watchdog to 3900 s, that is 65 minutes. The setting was moved from
  // its default of 600 to 1200 first, so that the return to 1200 proves the user's value was kept.
  SetAsBoolean(*v->ChildById(kValveSummerMode), true);
  EXPECT_EQ(v->WatchDog(), 3900);
  SetAsBoolean(*v->ChildById(kValveSummerMode), false);
  EXPECT_EQ(v->WatchDog(), 1200);
}

TEST_F(EnOceanSite, ValveAnswers) {
  auto* v = Device<TNodRessIEEOM_SAB05>(ClassTNodRessIEEOM_SAB05, 0x0180F1A2);
  rig_.RunSeconds(4);
  std::array<uint8_t, 5> data{};
  // Temperature set point 20 C, room 21 C, automatic, summer mode off.
  SetChildBoolean(*v, kValveSPKind, true);
  // The Measure pin exists only while the set point is a temperature, so it must be looked up
  // after SPKind has been set.
  ASSERT_NE(v->ChildById(kValveMeasure), nullptr);
  SetAsDouble(*v->ChildById(kValveSetPoint), 20);
  SetAsDouble(*v->ChildById(kValveMeasure), 21);
  v->BuildAnswer(false, kRorg4bs, data);
  // The set point scale rises and the room scale falls: 20 * 255 / 40 = 127.5 is sent as 0x80, and
  // (40 - 21) * 255 / 40 = 121.1 as 0x79. The first byte repeats the telegram type passed in.
  EXPECT_EQ(data, (std::array<uint8_t, 5>{0xA5, 0x80, 0x79, 0x04, 0x08}));
  // Valve position 45.7 %, forced closed: the Measure pin goes away.
  SetChildBoolean(*v, kValveSPKind, false);
  // The pin is removed by a cycle of the device, not by the setting itself.
  rig_.RunSeconds(0.1);
  EXPECT_EQ(v->ChildById(kValveMeasure), nullptr);
  SetAsDouble(*v->ChildById(kValveSetPoint), 45.7);
  SetChildSmall(*v, kValveManuPos, 2);
  v->BuildAnswer(false, kOrg4bs, data);
  // The position is cut to whole percent, 45.7 to 45. Without a Measure pin the room byte is 0xFF.
  EXPECT_EQ(data, (std::array<uint8_t, 5>{0x07, 45, 0xFF, 0x11, 0x08}));
  // Out of range set points are clamped to a byte.
  SetAsDouble(*v->ChildById(kValveSetPoint), 300);
  v->BuildAnswer(false, kOrg4bs, data);
  EXPECT_EQ(data[1], 0xFF);
  // The teach-in answer pairs it.
  v->BuildAnswer(true, kRorg4bs, data);
  // Read as a teach-in this is Func 0x80 >> 2 = 32 and Type 0x08 >> 3 = 1, the profile A5-20-01.
  // Building this answer also gives the valve its sender number, here 0 as no other device holds
  // it.
  EXPECT_EQ(data, (std::array<uint8_t, 5>{0xA5, 0x80, 0x08, 0x02, 0xF0}));
  EXPECT_EQ(v->NumId(), 0);
}

TEST(EnOceanSiteNumbers, AClashAtStartUnpairsTheFirst) {
  TResourceRig rig;
  auto* site = static_cast<TNodRessIE_OSENet*>(rig.Add(ClassTNodRessIE_OSENet, "Radio"));
  auto* first = static_cast<TNodRessIEEOM_SAB05*>(rig.Add(ClassTNodRessIEEOM_SAB05, "V1", site));
  SetChildShort(*first, kTxNumId, 5);
  // A second one made and started later, with the same number, and the tree started again.
  TZOD stream;
  auto* second = static_cast<TNodRessIEEOM_SAB05*>(rig.Add(ClassTNodRessIEEOM_SAB05, "V2", site));
  SetChildShort(*second, kTxNumId, 5);
  ASSERT_TRUE(rig.Save(stream));
  ASSERT_TRUE(rig.Reload(stream));
  // The reload rebuilds the tree, so the nodes are looked up again by name and the pointers taken
  // before it are no longer used.
  auto* radio = static_cast<TNodRessIE_OSENet*>(ResourceRegistry()->FindChildByName("Radio"));
  ASSERT_NE(radio, nullptr);
  auto* v1 = static_cast<TNodRessIEEOM_SAB05*>(radio->FindChildByName("V1"));
  auto* v2 = static_cast<TNodRessIEEOM_SAB05*>(radio->FindChildByName("V2"));
  ASSERT_NE(v1, nullptr);
  ASSERT_NE(v2, nullptr);
  // 128 stands for unpaired, one past the sender numbers 0 to 127 that a base ID offers. The later
  // valve keeps the 5.
  EXPECT_EQ(v1->NumId(), 128);
  EXPECT_EQ(v2->NumId(), 5);
  v1->AllocateNumId();
  // The allocation takes the lowest free number, which is 0 because only 5 is in use. The 900 set
  // next is out of range and reads back as unpaired.
  EXPECT_EQ(v1->NumId(), 0);
  SetChildShort(*v1, kTxNumId, 900);
  EXPECT_EQ(v1->NumId(), 128);
  // Outside a site a device is never paired.
  auto* lone = static_cast<TNodRessIEEOM_SAB05*>(rig.Add(ClassTNodRessIEEOM_SAB05, "Lone"));
  EXPECT_EQ(lone->NumId(), 128);
}

TEST_F(EnOceanSite, ThePagesOfTheSiteAndItsDevices) {
  auto* room = Device<TNodRessIEEOM_SR04>(ClassTNodRessIEEOM_SR04, 0x0180AA01, "Room");
  Device<TNodRessIEEOM_SAB05>(ClassTNodRessIEEOM_SAB05, 0x0180F1A2, "Valve");
  Device<TNodRessIEEOM_RezeClick>(ClassTNodRessIEEOM_RezeClick, 0xFEFB1234, "Rocker");
  rig_.RunSeconds(4);
  SetChildSmall(*site_, kOseSearchMode, 1);
  Hear(FourBs(0x0180AA01, 0x00008008, 78));
  // This sender belongs to no device, so with searching on its teach-in becomes the candidate
  // shown on the learn page.
  Hear(FourBs(0x0180CC03, 0x08280280));
  rig_.Root().SetReadLevel(0);
  webtest::TWebClient client(&rig_.Root());
  auto page = [&](TNod* node, int code) {
    std::string body = client.Get(GetUrlPath(node) + "-" + std::to_string(code), 4).Body;
    body = AsRead(std::move(body));
    return body;
  };
  const std::string learn = page(site_, kOseServiceLearn);
  EXPECT_NE(learn.find("Nouveau capteur, Adresse=0180CC03"), std::string::npos) << learn;
  EXPECT_NE(learn.find("Thermokon"), std::string::npos);
  // The candidate sent a 4BS telegram, so the page offers 4BS classes such as the valve and leaves
  // out the rocker's F6 profile.
  EXPECT_NE(learn.find("(A5-20-01)"), std::string::npos);
  EXPECT_EQ(learn.find("(F6-02-03)"), std::string::npos);
  const std::string list = page(site_, kOseServiceDeviceList);
  EXPECT_NE(list.find("background-color:#D5D500\">-78 dBm"), std::string::npos) << list;
  EXPECT_NE(page(site_, kOseServiceParameters).find("Recherche de nouveaux capteurs"), std::string::npos);
  EXPECT_NE(page(room, 10).find("Niveau de r"), std::string::npos);
  EXPECT_NE(page(room, kIEServiceParameters).find("WatchDog communication (s)"), std::string::npos);
  EXPECT_NE(page(room, kIEServiceStatusFormat).find("connexion"), std::string::npos)
      << page(room, kIEServiceStatusFormat);
  for (const char* name : {"Valve", "Rocker"})
    for (int32_t code : {int32_t{10}, int32_t{kIEServiceParameters}, int32_t{kIEServiceStatusFormat}})
      EXPECT_FALSE(page(site_->FindChildByName(name), code).empty()) << name << " " << code;
  // Sorting by address, one way then the other; by count (the rocker pressed twice, the room heard once).
  Hear(Rps(0xFEFB1234, 0x30));
  Hear(Rps(0xFEFB1234, 0x10));
  // Returns three letters, each naming the address that stands first in the pairs A/V, V/R and
  // A/R. "AVA" is thus the order A, V, R and "VRR" the reverse. The angle brackets make the search
  // match the text of a cell rather than a link.
  auto order = [&](const std::string& query) {
    const std::string body = client.Get(GetUrlPath(site_) + "-39?FieldOrder=" + query, 4).Body;
    const size_t a = body.find(">0180AA01<"), v = body.find(">0180F1A2<"), r = body.find(">FEFB1234<");
    EXPECT_TRUE(a != std::string::npos && v != std::string::npos && r != std::string::npos) << body;
    return std::string(a < v ? "A" : "V") + (v < r ? "V" : "R") + (a < r ? "A" : "R");
  };
  // Either direction may belong to the positive number; what matters is that the sign reverses the
  // whole order.
  const std::string by_address = order("4"), by_address_back = order("-4");
  EXPECT_TRUE((by_address == "AVA" && by_address_back == "VRR") ||
              (by_address == "VRR" && by_address_back == "AVA"))
      << by_address << " " << by_address_back;
  const std::string by_count = order("6"), by_count_back = order("-6");
  EXPECT_NE(by_count, by_count_back);
  // Searching off: the learn tab falls back to the parameters.
  SetChildSmall(*site_, kOseSearchMode, 0);
  EXPECT_NE(page(site_, kOseServiceLearn).find("Recherche de nouveaux capteurs"), std::string::npos);
}

// ---- the link with the real site on a loopback circuit

class EnOceanSiteLink : public EnOceanSite {
 protected:
  void SetUp() override {
    // The site has to exist first, because its alias is pointed at the connection further down.
    EnOceanSite::SetUp();
    TraceEnabled = true;
    net_ = static_cast<loopback::TUpNet*>(rig_.Add(loopback::ClassTUpNet, "LAN", &rig_.Root()));
    net_->SetValue(Bool(true));
    net_->RunStage(kNodStageRun);
    cnx_ = static_cast<TNodConnexionTCP*>(rig_.Add(ClassTNodConnexionTCP, "RADIO", net_));
    cnx_->ChildById(kCnxProtocol)->SetValue(Long(kProtocolEnOcean));
    // The site hears this connection through its second alias.
    static_cast<TNodAlias*>(site_->ChildById(kOseCnx2))->SetPath(cnx_->GetPath());
  }
  // Kept apart from SetUp so that a test can add its devices before the link starts. The ESP3
  // choice and the base ID FF800000 are set before the opening, and the socket's type then shows
  // that the protocol setting was followed.
  void Open() {
    SetAsBoolean(*cnx_->ChildById(kCnxProtocEsp3), true);
    SetChildText(*cnx_, kCnxReceptAdr, "FF800000");
    rig_.RunSeconds(4);
    cnx_->SetValue(Bool(true));
    cnx_->SetStatus(kCnxOpening);
    ASSERT_NE(dynamic_cast<TSocketEnOcean*>(cnx_->AttachedSocket()), nullptr);
  }
  loopback::TCvLoop* Cv() { return static_cast<loopback::TCvLoop*>(net_->FirstCv()); }
  // Delivers one frame and returns what was sent within the next 20 ms as hexadecimal without
  // spaces. The wire is emptied each time, so a result does not contain the answer to an earlier
  // frame.
  std::string Exchange(const std::string& hex) {
    Cv()->Deliver(BytesOfHex(hex));
    rig_.RunMs(20);
    std::string out = HexOfBytes(Cv()->Wire);
    Cv()->Wire.clear();
    std::erase(out, ' ');
    return out;
  }

  loopback::TUpNet* net_ = nullptr;
  TNodConnexionTCP* cnx_ = nullptr;
};

TEST_F(EnOceanSiteLink, TheValveIsAnsweredOnlyOncePaired) {
  auto* v = Device<TNodRessIEEOM_SAB05>(ClassTNodRessIEEOM_SAB05, 0x0180F1A2);
  Open();
  // An ESP3 frame: sync 55, data length 000A, optional length 07, packet type 01 and the header's
  // checksum EB. The ten data bytes are the type, DB3 to DB0, the sender and the status; seven
  // optional bytes follow.
  const std::string data =
      "55000A0701EB"
      "A532108008"
      "0180F1A200"
      "01FFFFFFFF4A00";
  const std::string teach =
      "55000A0701EB"
      "A540081080"
      "0180F1A200"
      "01FFFFFFFF4A00";
  // Appends the second checksum. It covers data and optional bytes only, so the first 12 digits,
  // the 6 header bytes, are skipped; they carry their own checksum.
  auto crc = [](const std::string& hex) {
    const std::string b = BytesOfHex(hex.substr(12));
    return hex + ByteToHex(EnOceanCrc8({reinterpret_cast<const uint8_t*>(b.data()), b.size()}));
  };
  // A data telegram of the unpaired valve: nothing is sent.
  EXPECT_EQ(Exchange(crc(data)), "");
  // The telegram is received and counted although the valve gets no answer.
  EXPECT_EQ(v->RxCount(), 1);
  // Its teach-in query is answered from base ID + 0, the number it was given.
  rig_.RunSeconds(3);
  const std::string answer = Exchange(crc(teach));
  // Thirty digits cover the header (12), the teach-in answer A5800802F0 (10) and the sender (8).
  EXPECT_EQ(answer.substr(0, 30), "55000A0701EBA5800802F0FF800000") << answer;
  EXPECT_EQ(v->NumId(), 0);
  // The set point travels in the answer to its next telegram.
  SetAsDouble(*v->ChildById(kValveSetPoint), 30);
  EXPECT_TRUE(v->Synchro() || v->HasPendingExport());
  rig_.RunSeconds(3);
  // Skipping the 12 header digits leaves the type and DB3 to DB0. 0x1E is the position 30, and the
  // export is no longer pending once this answer has gone out.
  EXPECT_EQ(Exchange(crc(data)).substr(12, 10), "A51EFF0008");
  rig_.RunMs(200);
  EXPECT_FALSE(v->HasPendingExport());
}

}  // namespace enocean_site_test
