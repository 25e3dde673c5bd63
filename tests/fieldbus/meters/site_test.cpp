// The meter sites fed the way a gateway module feeds them (a feeder calling ExtractTicFrame and
// DecodeTicFrame): historic and standard frames into the catalogue variables, the ICE-4Q injection half,
// several variables of one label, bad groups, dates; the PME-PMI frame record and the tariff periods; the
// type, option and error properties.
#include "fieldbus/meters/site.h"

#include <gtest/gtest.h>

#include <string>

#include "fieldbus/meters/catalogue.h"
#include "fieldbus/meters/decode.h"
#include "fieldbus/meters/frames.h"
#include "fieldbus/meters/periods.h"
#include "nodes/values.h"
#include "resources/points/ie_points.h"
#include "resources/points/import_export.h"
#include "resources/resource_folder.h"
#include "testing/resources.h"
#include "testing/values.h"
#include "tests/fieldbus/meters/tic_text.h"

namespace meters_site_test {

using namespace tic_text;

// Plays the gateway's part for one or more meter sites. The receive buffer belongs to the fixture,
// not to a site, so whatever one Feed leaves there is seen by the next, even when that one is for
// another site.
class MeterSite : public ::testing::Test {
 protected:
  // The type is written before the option because the type limits the option: 5 reads as 0 under
  // type 1. The type is always overwritten, so a test of a class's own default must call rig_.Add
  // itself.
  TNodRessIEEuridisXXX* Add(const TNodClass& cls, int type, int option, const char* name = "M") {
    auto* site = static_cast<TNodRessIEEuridisXXX*>(rig_.Add(cls, name));
    site->SetChildValue(kMeterEKind, Long(type));
    site->SetChildValue(kMeterOptTarif, Long(option));
    return site;
  }
  // The gateway's reading: bytes in, at most one frame decoded, the failures counted.
  int Feed(TNodRessIEEuridisXXX* site, const std::string& bytes) {
    int decoded = 0;
    // An incomplete frame counts neither as decoded nor as failed; its bytes wait in buffer_.
    // There is no loop over NextTicFrame, so a second frame in the same bytes is not decoded by
    // this call.
    if (meters::ExtractTicFrame(bytes, buffer_, search_)) {
      // Cut before decoding, so that a refused frame leaves the buffer too.
      const std::string frame = meters::CutTicFrame(buffer_);
      if (DecodeTicFrame(site, frame)) {
        site->FrameDecoded();
        ++decoded;
      } else {
        // Each refusal is reported here, but the site's Error rises only after three in a row; a
        // decoded frame in between breaks the run.
        site->FrameFailed();
      }
    }
    return decoded;
  }
  // A missing variable gives an empty text, the same as a variable holding one, so tests that need
  // the difference check CatalogueVariable.
  static std::string Text(TNodRessIEEuridisXXX* site, int index) {
    TNodRessImportExport_* v = site->CatalogueVariable(index);
    std::string out;
    uint16_t number = 0;
    if (v != nullptr) v->GetImportedString(out, 255, number);
    return out;
  }
  // Returns -1 for a missing variable. A result of 0 therefore shows that the variable exists but
  // has taken no value.
  static double Number(TNodRessIEEuridisXXX* site, int index) {
    TNodRessImportExport_* v = site->CatalogueVariable(index);
    double x = -1;
    uint16_t number = 0;
    if (v != nullptr) v->GetImportedDouble(x, number);
    return x;
  }
  // The question mark stands for a missing variable or unit property, which keeps it apart from a
  // unit that is present but empty.
  static std::string UnitOf(TNodRessIEEuridisXXX* site, int index) {
    TNodRessImportExport_* v = site->CatalogueVariable(index);
    TNod* u = v != nullptr ? v->ChildById(kIEAnaUnit) : nullptr;
    return u != nullptr ? GetAsText(*u) : "?";
  }
  TResourceRig rig_;
  std::string buffer_;
  // Passed by reference with buffer_ at each Feed, so the search position lasts as long as the
  // partial frame it belongs to.
  size_t search_ = 0;
};

TEST_F(MeterSite, TypeOptionAndErrorProperties) {
  TNodRessIEEuridisXXX* site = Add(ClassTNodRessIECptEuridisTIC, 18, 0);
  // Types end at 17, so 18 is brought down to it.
  EXPECT_EQ(site->EKind(), 17);
  EXPECT_EQ(site->OptTarif(), 10);  // the option of type 17 by default
  site->SetChildValue(kMeterEKind, Long(1));
  site->SetChildValue(kMeterOptTarif, Long(5));
  EXPECT_EQ(site->OptTarif(), 0);
  site->SetChildValue(kMeterEKind, Long(4));
  // The option was not written again: changing the type alone is enough to bring it within the new
  // type's range, here from 0 to 1.
  EXPECT_EQ(site->OptTarif(), 1);
  site->SetChildValue(kMeterError, Long(-5));
  EXPECT_EQ(site->Error(), 0);
  site->SetChildValue(kMeterError, Long(2000000000));
  // 2000000000 is the ceiling of the counter, and CountFrame does not take it further.
  site->CountFrame();
  EXPECT_EQ(site->Error(), 2000000000);
  site->ChildById(kMeterClearError)->SetValue(Bool(true));
  EXPECT_EQ(site->Error(), 0);
  // An entry the type lacks or whose kind makes no variable: nothing.
  site->SetCatalogueVariable(500, false);
  EXPECT_FALSE(site->HasCatalogueVariables());
  auto* pme = Add(ClassTNodRessIECptPmePmi, 0, 0, "P");
  EXPECT_EQ(pme->EKind(), 0);  // the family does not decide the stored type...
  // Added without the fixture's Add, which would overwrite them, the class shows its own defaults:
  // type 12 and option 10.
  EXPECT_EQ(static_cast<TNodRessIEEuridisXXX*>(rig_.Add(ClassTNodRessIECptPmePmi, "Q"))->EKind(), 12);
  EXPECT_EQ(static_cast<TNodRessIEEuridisXXX*>(rig_.Add(ClassTNodRessIECptPmePmi, "R"))->OptTarif(), 10);
}

TEST_F(MeterSite, HistoricFrameFillsTheVariablesOfItsLabels) {
  TNodRessIEEuridisXXX* site = Add(ClassTNodRessIECptEuridisTIC, 0, 0);
  // Entries 5, 7 and 9 all read the label ENERG, each its own field, so one group must feed three
  // variables.
  for (int i : {0, 5, 7, 9, 15}) site->SetCatalogueVariable(i, false);
  ASSERT_NE(site->CatalogueVariable(5), nullptr);
  EXPECT_EQ(site->CatalogueVariable(5)->GetName(), "VAR005");
  // NOVAR matches none of the variables made here; such a group is passed over and the frame still
  // counts as decoded.
  const std::string f = Frame({Historic("JAUNE", "08:30:15:12:AB:CD:120:7"), Historic("ENERG", "12:45:3:4"),
                               Historic("PMAXC", "00123kVA:7"), Historic("NOVAR", "1")});
  EXPECT_EQ(Feed(site, f.substr(0, 10)), 0);  // a split frame waits for its ETX
  EXPECT_EQ(Feed(site, f.substr(10)), 1);
  EXPECT_EQ(Number(site, 5), 12);  // ENERG field 1
  EXPECT_EQ(Number(site, 7), 45);  // ENERG field 2
  EXPECT_EQ(Number(site, 9), 3);   // ENERG field 3
  // The leading zeros and everything after the digits of "00123kVA:7" are dropped.
  EXPECT_EQ(Number(site, 15), 123);
  EXPECT_EQ(UnitOf(site, 15), "dVA");  // the catalogue unit stays
  // The first four fields of JAUNE are hour, minute, day and month: 08:30:15:12 must show as 15/12
  // and 08:30.
  EXPECT_NE(Text(site, 0).find("15/12"), std::string::npos) << Text(site, 0);
  EXPECT_NE(Text(site, 0).find("08:30"), std::string::npos) << Text(site, 0);
  EXPECT_TRUE(site->Connected());
}

TEST_F(MeterSite, IntegerWithUnitTakesTheUnitOnce) {
  TNodRessIEEuridisXXX* site = Add(ClassTNodRessIECptEuridisTIC, 4, 1);
  site->SetCatalogueVariable(8, false);   // PA1 i+ kW
  site->SetCatalogueVariable(22, false);  // KDC i %
  // The units are emptied first because a unit already present is kept, as the historic frame test
  // shows with dVA; only an empty one can take its text from the data.
  SetAsText(*site->CatalogueVariable(8)->ChildById(kIEAnaUnit), "");
  SetAsText(*site->CatalogueVariable(22)->ChildById(kIEAnaUnit), "");
  // In "00452T.kW" the digits give 452, the character after them is skipped and the rest, ".kW",
  // becomes the unit. In "12%" nothing is left after the skipped character, so the unit stays
  // empty.
  EXPECT_EQ(Feed(site, Frame({Historic("PA1", "00452T.kW"), Historic("KDC", "12%")})), 1);
  EXPECT_EQ(Number(site, 8), 452);
  EXPECT_EQ(UnitOf(site, 8), ".kW");  // the "T" skipped
  EXPECT_EQ(Number(site, 22), 12);
  EXPECT_EQ(UnitOf(site, 22), "");  // only the last character is not a digit
}

TEST_F(MeterSite, Ice4QInjectionHalfAfterAppli) {
  TNodRessIEEuridisXXX* site = Add(ClassTNodRessIECptEuridisTIC, 5, 1);
  site->SetCatalogueVariable(2, false);
  site->SetCatalogueVariable(116, false);
  // Entries 2 and 116 share the label EA. The position relative to the Appli group decides which
  // one is fed: 100 before it goes to entry 2, 200 after it to entry 116.
  EXPECT_EQ(Feed(site, Frame({Historic("EA", "100"), Historic("Appli", "x"), Historic("EA", "200")})), 1);
  EXPECT_EQ(Number(site, 2), 100);
  EXPECT_EQ(Number(site, 116), 200);
}

TEST_F(MeterSite, BadGroupsAreSkippedAndTheFourthEndsTheFrame) {
  TNodRessIEEuridisXXX* site = Add(ClassTNodRessIECptEuridisTIC, 1, 0);
  for (int i : {0, 2, 17, 20}) site->SetCatalogueVariable(i, false);
  const std::string bad = Spoiled(Historic("IINST", "99"));
  // The good ISOUSC group between the third and fourth bad ones is still taken, and it does not
  // restart the count of bad groups. The fourth stops the decoding, so PAPP is lost, yet the frame
  // as a whole counts as decoded.
  EXPECT_EQ(Feed(site, Frame({Historic("ADCO", "42"), bad, bad, bad, Historic("ISOUSC", "30"), bad,
                              Historic("PAPP", "750")})),
            1);
  EXPECT_EQ(Number(site, 0), 42);
  EXPECT_EQ(Number(site, 2), 30);
  EXPECT_EQ(Number(site, 17), 0);  // never taken
  EXPECT_EQ(Number(site, 20), 0);  // after the fourth bad group
  // An empty frame is refused; three refusals in a row count one error.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Feed(site, "\x02\x03"), 0);
  EXPECT_EQ(site->Error(), 1);
}

TEST_F(MeterSite, DateFieldsOverAByteLeaveTheVariable) {
  TNodRessIEEuridisXXX* site = Add(ClassTNodRessIECptEuridisTIC, 0, 0);
  site->SetCatalogueVariable(0, false);
  // A valid date comes first, so that there is a real text to compare with after the second frame.
  EXPECT_EQ(Feed(site, Frame({Historic("JAUNE", "08:30:15:12")})), 1);
  const std::string before = Text(site, 0);
  // The minute field 300 does not fit a byte, whose limit is 255. The variable is left as it was,
  // but the frame is not refused.
  EXPECT_EQ(Feed(site, Frame({Historic("JAUNE", "08:300:15:12")})), 1);
  EXPECT_EQ(Text(site, 0), before);
}

TEST_F(MeterSite, StandardFramesWithStampsOnSingleAndThreePhaseMeters) {
  for (int type : {16, 17}) {
    // Both sites live in the same rig, hence a name for each type.
    TNodRessIEEuridisXXX* site = Add(ClassTNodRessIECptEuridisTIC, type, 10, type == 16 ? "S16" : "S17");
    for (int i : {0, 2, 5, 25, 26, 37})
      if (site->IsEntryAvailable(i)) site->SetCatalogueVariable(i, false);
    EXPECT_EQ(site->CatalogueVariable(26) != nullptr, type == 17);  // IRMS2 is three-phase
    // The same frame serves both types. IRMS2 has no variable on type 16, which must not make the
    // frame fail.
    const std::string f = Frame({Standard("ADSC", "041876097465"), Standard("DATE", "E231215103000\t"),
                                 Standard("EAST", "000123456"), Standard("IRMS1", "005"),
                                 Standard("IRMS2", "007"), Standard("SMAXSN", "E231215080000\t03120")});
    // The DATE group has an empty data field after its stamp: its checksum covers both tabs.
    buffer_.clear();
    EXPECT_EQ(Feed(site, f), 1) << type;
    EXPECT_EQ(Text(site, 0), "041876097465");
    // The DATE group has no value of its own, so its stamp is what the variable shows.
    EXPECT_EQ(Text(site, 2), "E231215103000");
    EXPECT_EQ(Number(site, 5), 123456);
    EXPECT_EQ(Number(site, 25), 5);
    // SMAXSN carries a stamp and a value: 03120 becomes the number 3120, while the stamp is kept
    // apart on the variable's address.
    EXPECT_EQ(Number(site, 37), 3120);
    auto* address = static_cast<TNodPropIEAddressEuridisXXX*>(site->CatalogueVariable(37)->AddressProp());
    EXPECT_EQ(address->Stamp(), "E231215080000");
    if (type == 17) {
      EXPECT_EQ(Number(site, 26), 7);
    }
  }
}

// ---- PME-PMI

class PmePmi : public MeterSite {
 protected:
  // Writes only the option, so the type keeps the class default of 12. Option 11 is the one that
  // gives the periods their injection pins, option 10 leaves them out.
  TNodRessIECptPmePmi* Meter(int option = 11) {
    auto* m = static_cast<TNodRessIECptPmePmi*>(rig_.Add(ClassTNodRessIECptPmePmi, "PME"));
    m->SetChildValue(kMeterOptTarif, Long(option));
    return m;
  }
  // PTCOUR1 has to come first: it names the period the following values belong to, and decoding
  // stops at a value that precedes it. EAP_s goes to slot 0, ER+P_s to slot 1 and PS to slot 6.
  static std::string Slots(const char* period, const char* eap) {
    return Historic("PTCOUR1", period) + Historic("EAP_s", eap) + Historic("ER+P_s", "20") +
           Historic("PS", "250");
  }
};

TEST_F(PmePmi, OnlyTheActivePeriodTakesTheValues) {
  TNodRessIECptPmePmi* m = Meter();
  m->SetPeriodResource(2, false);
  m->SetPeriodResource(3, false);
  m->SetCatalogueVariable(10, false);  // PTCOUR1
  ASSERT_NE(m->PeriodFolder(), nullptr);
  // The site's properties are children as well, so the walk skips to the first resource or folder.
  // That must be the period folder, even though a catalogue variable also exists.
  TNod* first = m->FirstChild();
  while (first != nullptr && !first->IsOfClass(ClassTNodRess) && !first->IsOfClass(ClassTNodRessFolder))
    first = first->NextSibling();
  EXPECT_EQ(first, m->PeriodFolder()) << "the folder comes first: " << (first ? first->GetName() : "");
  TNodRessPTarifaire* hph = m->PeriodResource(2);
  TNodRessPTarifaire* hch = m->PeriodResource(3);
  ASSERT_NE(hph, nullptr);
  EXPECT_EQ(hph->GetName(), "TariffHPH");
  rig_.RunSeconds(4);
  EXPECT_EQ(Feed(m, "\x02" + Slots("HPH", "1000") + "\x03"), 1);
  // Decoding fills the meter's frame record; the periods pick it up in their own cycle, so time
  // has to run before the slots are read.
  rig_.RunSeconds(1);
  EXPECT_EQ(hph->Slot(0), 1000);
  EXPECT_EQ(hph->Slot(1), 20);
  EXPECT_EQ(hph->Slot(6), 250);
  EXPECT_EQ(hch->Slot(0), 0);
  EXPECT_TRUE(hph->RawState());
  EXPECT_FALSE(hch->RawState());
  EXPECT_EQ(Text(m, 10), "HPH");
  EXPECT_EQ(Feed(m, "\x02" + Slots("HCH", "2000") + "\x03"), 1);
  rig_.RunSeconds(1);
  // Losing the active state does not clear a period: HPH keeps its 1000 while HCH takes 2000.
  EXPECT_EQ(hph->Slot(0), 1000);
  EXPECT_EQ(hch->Slot(0), 2000);
  EXPECT_NE(hch->GetStateText().find("2000"), std::string::npos) << hch->GetStateText();
}

TEST_F(PmePmi, RefusedAndIgnoredFrames) {
  TNodRessIECptPmePmi* m = Meter();
  m->SetPeriodResource(2, false);
  rig_.RunSeconds(4);
  // A second PTCOUR1 refuses the frame: the record is not touched.
  EXPECT_EQ(Feed(m, "\x02" + Slots("HPH", "5") + Historic("PTCOUR1", "HCH") + "\x03"), 0);
  EXPECT_FALSE(m->Record().NewValues);
  // One bad group refuses a PME-PMI frame whole.
  EXPECT_EQ(Feed(m, "\x02" + Slots("HPH", "6") + Spoiled(Historic("PS", "1")) + "\x03"), 0);
  EXPECT_FALSE(m->Record().NewValues);
  // Slots before PTCOUR1: decoding stops there, the record stays.
  EXPECT_EQ(Feed(m, "\x02" + Historic("EAP_s", "7") + Slots("HPH", "8") + "\x03"), 1);
  EXPECT_FALSE(m->Record().NewValues);
  // An unknown period code: no period is active.
  EXPECT_EQ(Feed(m, "\x02" + Slots("XYZ", "9") + "\x03"), 1);
  EXPECT_EQ(m->Record().Period, kPeriodUnknown);
  rig_.RunSeconds(1);
  EXPECT_EQ(m->PeriodResource(2)->Slot(0), 0);
  EXPECT_FALSE(m->PeriodResource(2)->RawState());
  EXPECT_EQ(m->Error(), 0);  // the refusals were not three in a row
  for (int i = 0; i < 3; ++i) Feed(m, "\x02" + Slots("HPH", "5") + Historic("PTCOUR1", "HCH") + "\x03");
  EXPECT_EQ(m->Error(), 1);
}

TEST_F(PmePmi, PresetsAndInjectionPins) {
  TNodRessIECptPmePmi* m = Meter(10);
  // Indexed by preset number; each row lists the expected periods in ascending order, as the loop
  // below collects them.
  const std::vector<std::vector<int>> presets = {{},
                                                 {2, 3, 6, 7},
                                                 {2, 3, 6, 7},
                                                 {1, 2, 3, 6, 7},
                                                 {6, 7, 9, 10},
                                                 {1, 2, 3, 6, 7},
                                                 {1, 2, 3, 4, 5, 6, 7, 8}};
  // Each preset replaces the one before: going from 3 to 4 must remove periods 1, 2 and 3, keep 6
  // and 7, and add 9 and 10. Preset 0 runs last so that there is something to remove.
  for (int p : {1, 2, 3, 4, 5, 6, 0}) {
    m->ApplyPreset(p);
    std::vector<int> made;
    for (int n = 1; n <= 12; ++n)
      if (m->PeriodResource(n) != nullptr) made.push_back(n);
    EXPECT_EQ(made, presets[static_cast<size_t>(p)]) << p;
  }
  EXPECT_EQ(m->PeriodFolder(), nullptr);  // preset 0 removes the folder too
  m->ApplyPreset(1);
  TNodRessPTarifaire* p = m->PeriodResource(2);
  EXPECT_EQ(p->FindChildByName("Wh_Out"), nullptr);
  // The pins are added to and removed from a period that already exists. The pointer p is used
  // throughout, so the option change must not recreate the resource.
  m->SetChildValue(kMeterOptTarif, Long(11));
  for (const char* pin : {"Wh_Out", "varh_Pos_Out", "varh_Neg_Out"})
    EXPECT_NE(p->FindChildByName(pin), nullptr);
  m->SetChildValue(kMeterOptTarif, Long(10));
  EXPECT_EQ(p->FindChildByName("varh_Neg_Out"), nullptr);
  // Case and trailing spaces are ignored, but the rest must match whole: HPHX is not taken as HPH
  // with something after it.
  EXPECT_EQ(PeriodNumber("hph  "), 2);
  EXPECT_EQ(PeriodNumber("HPHX"), kPeriodUnknown);
}

}  // namespace meters_site_test
