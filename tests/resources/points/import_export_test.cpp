/*
 * Drives import and export points under a test protocol site whose device is a table of texts. A
 * changed input or an import request gives a point a pending number; the site's Exchange serves
 * what is pending, and the acknowledged number decides whether the point is done. The rig's clock
 * must then run for outputs, faults, witnesses and time limits to follow. The tests cover this
 * cycle together with value conversion, the point kinds, and the site's list building, connection
 * state and flags.
 */
#include "resources/points/import_export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kernel/texts.h"
#include "kernel/zod.h"
#include "nodes/values.h"
#include "resources/points/ie_points.h"
#include "resources/points/ie_site.h"
#include "testing/protocol_site.h"
#include "testing/resources.h"
#include "testing/values.h"

namespace {

class ImportExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The language is shared by the whole program, so TearDown sets it back to 0; later tests
    // would otherwise read English texts.
    SetLanguage(1);  // English texts
    site_ = static_cast<TTestProtocolSite*>(rig_.Add(ClassTTestProtocolSite, "Device"));
    ASSERT_NE(site_, nullptr);
  }
  void TearDown() override { SetLanguage(0); }
  // The cast is unchecked, so T and cls must name the same class. Without a parent the point goes
  // under the test site, whose Exchange then serves it.
  template <class T>
  T* AddPoint(const TNodClass& cls, std::string_view name, uint8_t kind, TNod* parent = nullptr) {
    auto* p = static_cast<T*>(rig_.Add(cls, name, parent != nullptr ? parent : site_));
    SetChildSmall(*p, kIEKind, static_cast<int8_t>(kind));
    return p;
  }
  TResourceRig rig_;
  TTestProtocolSite* site_ = nullptr;
};

}  // namespace

TEST(ImportExport, ExchangeNumbersAndCounters) {
  // Numbers run from 1 to 60000 and then start again at 1. Values beyond the range also lead to 1,
  // and 0 never comes out.
  const std::pair<uint16_t, uint16_t> numbers[] = {{0, 1}, {1, 2}, {59999, 60000}, {60000, 1}, {65535, 1}};
  for (auto [from, to] : numbers) EXPECT_EQ(NextExchangeNumber(from), to) << from;
  uint32_t counter = 999999998;
  // The counter stops at 999999999: the step onto it still answers true, and the next answers
  // false and changes nothing.
  EXPECT_TRUE(CountUp(counter));
  EXPECT_EQ(counter, 999999999u);
  EXPECT_FALSE(CountUp(counter));
  EXPECT_EQ(counter, 999999999u);
}

TEST_F(ImportExportTest, TheSiteServesExportsAndImportsThroughTheContract) {
  auto* real = AddPoint<TNodRessIEReal>(ClassTNodRessIEReal, "Temp", kIEBoth);
  ASSERT_NE(real->AddressProp(), nullptr);  // the site names the address class its points carry
  SetAsText(*real->AddressProp(), "40001");
  EXPECT_EQ(GetAsText(*real->AddressProp()), "40001");
  SetChildSmall(*real, kIEAnaDecimal, 1);
  SetAsDouble(*real->ChildById(kIEInLink), 21.5);
  rig_.RunSeconds(4);
  EXPECT_TRUE(real->HasPendingExport());
  EXPECT_TRUE(real->Synchro());
  EXPECT_TRUE(site_->Synchro());
  // Exchange answers how many points it served. The input 21.5 reaches the device under the
  // point's address, written with a decimal comma.
  EXPECT_EQ(site_->Exchange(), 1);
  EXPECT_EQ(site_->Device["40001"], "21,5");
  EXPECT_FALSE(real->HasPendingExport());
  EXPECT_EQ(real->ExportCount(), 1u);
  EXPECT_TRUE(site_->Connected());
  EXPECT_EQ(site_->CountExchange(), 1);
  // Synchro of the point and of the site is checked after a short run, once the cycle has seen
  // that nothing is pending.
  rig_.RunSeconds(0.2);
  EXPECT_FALSE(real->Synchro());
  EXPECT_FALSE(site_->Synchro());

  // An import asked for is served from the device with the number the point gave.
  site_->Device["40001"] = "30,25";
  real->NewImportRequest();
  uint16_t number = 0;
  EXPECT_TRUE(real->GetPendingImport(number));
  EXPECT_EQ(number, 1);
  EXPECT_EQ(site_->Exchange(), 1);
  EXPECT_FALSE(real->GetPendingImport(number));
  // Import keeps the value as received, 30.25; only the output below is rounded.
  EXPECT_EQ(real->Import(), 30.25);
  EXPECT_EQ(real->ImportCount(), 1u);
  rig_.RunSeconds(0.2);
  EXPECT_DOUBLE_EQ(real->Output(), 30.3);  // rounded to the one decimal
  EXPECT_EQ(site_->CountExchange(), 2);

  // Offline, both directions fail: the faults hold Fault on until a value is served again.
  site_->Online = false;
  real->NewImportRequest();
  real->ExportValueChanged();
  // Serves nothing but records one failure in each direction, and the lost connection with it.
  site_->Exchange();
  EXPECT_FALSE(site_->Connected());
  EXPECT_TRUE(real->ImportFault());
  EXPECT_TRUE(real->ExportFault());
  EXPECT_EQ(real->ImportFaultCode(), kIEFaultCodeRequest);
  EXPECT_EQ(real->ImportErrors(), 1u);
  EXPECT_EQ(real->ExportErrors(), 1u);
  rig_.RunSeconds(0.2);
  EXPECT_TRUE(real->Fault());
  site_->Online = true;
  // No new request is made in between: the two that failed are still pending, and serving them
  // clears the faults.
  site_->Exchange();
  rig_.RunSeconds(0.2);
  EXPECT_FALSE(real->Fault());
  EXPECT_TRUE(site_->Connected());
}

TEST_F(ImportExportTest, ServedNumbersWrapAndAStaleNumberLeavesThePointPending) {
  auto* p = AddPoint<TNodRessIEInteger>(ClassTNodRessIEInteger, "Count", kIEExportOnly);
  // Unserved changes don't queue up. After 60000 of them the single exchange below exports once
  // and acknowledges the latest number.
  for (int i = 0; i < 60000; ++i) p->ExportValueChanged();
  EXPECT_EQ(p->ExportNo(), 60000);
  EXPECT_EQ(site_->Exchange(), 1);
  EXPECT_EQ(p->ExportAckNo(), 60000);
  p->ExportValueChanged();
  EXPECT_EQ(p->ExportNo(), 1);  // 60000 -> 1, never 0
  EXPECT_TRUE(p->HasPendingExport());
  EXPECT_EQ(site_->Exchange(), 1);
  EXPECT_FALSE(p->HasPendingExport());

  // A change while an export is in flight: the acknowledgement of the older number leaves it pending.
  p->ExportValueChanged();
  // Splits an exchange in two, sending and acknowledging, so a change can fall in between.
  const uint16_t in_flight = site_->SendExport(*p);
  p->ExportValueChanged();
  site_->Acknowledge(*p, in_flight);
  EXPECT_TRUE(p->HasPendingExport());
  EXPECT_EQ(site_->Exchange(), 1);
  EXPECT_FALSE(p->HasPendingExport());

  // The same on the import side.
  auto* q = AddPoint<TNodRessIEInteger>(ClassTNodRessIEInteger, "Level", kIEImportOnly);
  q->NewImportRequest();
  uint16_t first = 0;
  ASSERT_TRUE(q->GetPendingImport(first));
  q->NewImportRequest();
  // The value is accepted although a newer request exists. Only the request stays open, because
  // its number differs from the one answered.
  EXPECT_TRUE(q->ImportBLOB(5, first));
  uint16_t number = 0;
  EXPECT_TRUE(q->GetPendingImport(number));
  EXPECT_NE(number, first);
  // No address was given to this point, and the table holds its value under the point's name.
  site_->Device["Level"] = "7";
  site_->Exchange();
  EXPECT_FALSE(q->GetPendingImport(number));
  EXPECT_EQ(q->Import(), 7);
}

TEST_F(ImportExportTest, KindGuardsAnswerFalseAndChangeNothing) {
  struct Case {
    uint8_t Kind;
    bool Imports, Exports;
  };
  const Case cases[] = {{kIEBoth, true, true}, {kIEImportOnly, true, false}, {kIEExportOnly, false, true}};
  int n = 0;
  for (const Case& c : cases) {
    // A number in the name keeps the points apart, since they all stay under one site.
    auto* p = AddPoint<TNodRessIEDigital>(ClassTNodRessIEDigital, "P" + std::to_string(n++), c.Kind);
    p->NewImportRequest();
    uint16_t number = 0;
    // For an export-only point the request above had no effect, so number stays 0 and the calls
    // that follow must refuse by kind.
    EXPECT_EQ(p->GetPendingImport(number), c.Imports) << int(c.Kind);
    EXPECT_EQ(p->ImportBoolean(true, number), c.Imports);
    EXPECT_EQ(p->ImportCount(), c.Imports ? 1u : 0u);
    EXPECT_EQ(p->Import(), c.Imports);
    EXPECT_EQ(p->RequestImport(), c.Imports);
    // On a point that imports, the request just made leaves the import fault raised; on the others
    // it does nothing.
    EXPECT_EQ(p->ImportFault(), c.Imports);
    p->ExportValueChanged();
    EXPECT_EQ(p->HasPendingExport(), c.Exports);
    EXPECT_EQ(p->RequestExport(), c.Exports);
    // The number is the one just raised. For an import-only point even a matching number is
    // refused.
    EXPECT_EQ(p->RequestExportNumber(p->ExportNo()), c.Exports);
    EXPECT_EQ(p->ExportDone(p->ExportNo()), c.Exports);
    EXPECT_EQ(p->ExportCount(), c.Exports ? 1u : 0u);
    EXPECT_EQ(p->ExportFault(), false);
  }
}

TEST_F(ImportExportTest, TypedValueRecordsReachTheirOperation) {
  auto* p = AddPoint<TNodRessIEReal>(ClassTNodRessIEReal, "R", kIEImportOnly);
  TZODValue v;
  ValueFromSingle(v, 2.5f);
  // Number 0 is used without a request having been made, and the value is still taken.
  EXPECT_TRUE(ImportTypedValue(*p, v, 0));
  EXPECT_EQ(p->Import(), 2.5);
  ValueFromBool(v, true);
  EXPECT_TRUE(ImportTypedValue(*p, v, 0));
  EXPECT_EQ(p->Import(), 1.0);
  // Three record kinds end in the same Double: 2.5 directly, true as 1, and the text "4,75" with
  // its decimal comma.
  ValueFromStr(v, "4,75");
  EXPECT_TRUE(ImportTypedValue(*p, v, 0));
  EXPECT_EQ(p->Import(), 4.75);
  ValueClear(v);
  // A blob has no matching import operation: the call answers false and the count stays at 3.
  v.Kind = kKindBlob;
  EXPECT_FALSE(ImportTypedValue(*p, v, 0));
  EXPECT_EQ(p->ImportCount(), 3u);
}

TEST_F(ImportExportTest, BadImportedValuesBecomeZeroOrFalse) {
  auto* d = AddPoint<TNodRessIEDigital>(ClassTNodRessIEDigital, "D", kIEImportOnly);
  auto* i = AddPoint<TNodRessIEInteger>(ClassTNodRessIEInteger, "I", kIEImportOnly);
  auto* r = AddPoint<TNodRessIEReal>(ClassTNodRessIEReal, "R", kIEImportOnly);
  auto* s = AddPoint<TNodRessIEString>(ClassTNodRessIEString, "S", kIEImportOnly);
  // Gives each point a value other than zero first, so that the zero or false found later comes
  // from the bad text.
  d->ImportBoolean(true, 0);
  i->ImportBLOB(9, 0);
  r->ImportDouble(9, 0);
  for (auto* p : std::vector<TNodRessImportExport_*>{d, i, r}) p->ImportString("abc", 0);
  EXPECT_FALSE(d->Import());
  EXPECT_EQ(i->Import(), 0);
  EXPECT_EQ(r->Import(), 0);
  EXPECT_TRUE(d->ImportString("ACTIF", 0));
  EXPECT_TRUE(d->Import());
  // NaN and infinities never reach a value; FloatToInt saturates.
  r->ImportDouble(kNaN, 0);
  EXPECT_FALSE(std::isnan(r->Import()));
  // 1e12 doesn't fit 32 bits and is held at the largest value, 2147483647, instead of wrapping
  // round.
  i->ImportDouble(1e12, 0);
  EXPECT_EQ(i->Import(), 2147483647);
  s->ImportDouble(kNaN, 0);
  EXPECT_EQ(s->Import().find("nan"), std::string::npos);
  d->ImportDouble(kNaN, 0);
  EXPECT_FALSE(d->Import());
  // Limits: a high limit below the low one is set to the low one.
  SetChildDouble(*r, kIEAnaOutLMin, 10);
  // The write itself succeeds but stores 10, not 5, because the low limit is already 10.
  SetChildDouble(*r, kIEAnaOutLMax, 5);
  EXPECT_EQ(GetChildDouble(*r, kIEAnaOutLMax), 10);
  SetChildDouble(*r, kIEAnaOutLMax, 20);
  SetChildDouble(*r, kIEAnaOutLMin, 30);
  EXPECT_EQ(GetChildDouble(*r, kIEAnaOutLMax), 30);
}

// The worked examples of the typed points.
TEST_F(ImportExportTest, IntegerExportFollowsWithHysteresis) {
  auto* p = AddPoint<TNodRessIEInteger>(ClassTNodRessIEInteger, "I", kIEExportOnly);
  SetChildDouble(*p, kIEAnaInFA, 4);
  SetChildLong(*p, kIEAnaInHyst, 5);
  struct Step {
    double Input;
    double Export;
  };
  // The input is multiplied by 4. 25 gives 100; 25.5 gives 102, a change of 2 that is held back;
  // 25.75 gives 103, a change of 3 that passes although the hysteresis is set to 5. 25.9 gives
  // 103.6, too close to 103, and 24 gives 96.
  const Step steps[] = {{25, 100}, {25.5, 100}, {25.75, 103}, {25.9, 103}, {24, 96}};
  TNod* in = p->ChildById(kIEInLink);
  for (const Step& s : steps) {
    SetAsDouble(*in, s.Input);
    // The first step runs longer because the new point has to start before it follows its input.
    rig_.RunSeconds(s.Input == 25 ? 4 : 0.2);
    EXPECT_EQ(p->Export(), s.Export) << s.Input;
  }
  EXPECT_EQ(GetChildLong(*p, kIEAnaExport), 96);
}

TEST_F(ImportExportTest, AnalogLimitsAndConversions) {
  struct Case {
    const char* Name;
    double OutFA, LMin, LMax;
    int Decimals;
    double Import, Output;
  };
  // The output is the import times the factor, then limited and rounded: 123 * 0.1 = 12.3. Two
  // zero limits switch limiting off, so 500 passes. With -5 and 0 the zero is a real limit: 3 is
  // cut to 0 and -8 to -5.
  const Case cases[] = {
      {"Decimal 1, OutFA 0.1", 0.1, 0, 0, 1, 123, 12.3},
      {"0 and 0: no limit", 1, 0, 0, 0, 500, 500},
      {"-5 and 0: cut to 0", 1, -5, 0, 0, 3, 0},
      {"-5 and 0: below cut to -5", 1, -5, 0, 0, -8, -5},
  };
  // Both loops number the points from 0, which is how the second finds by name what the first
  // created. All values are imported before the one run they share.
  int n = 0;
  for (const Case& c : cases) {
    auto* p = AddPoint<TNodRessIEReal>(ClassTNodRessIEReal, "R" + std::to_string(n++), kIEImportOnly);
    SetChildDouble(*p, kIEAnaOutFA, c.OutFA);
    SetChildDouble(*p, kIEAnaOutLMin, c.LMin);
    SetChildDouble(*p, kIEAnaOutLMax, c.LMax);
    SetChildSmall(*p, kIEAnaDecimal, static_cast<int8_t>(c.Decimals));
    p->ImportDouble(c.Import, 0);
  }
  rig_.RunSeconds(4);
  n = 0;
  for (const Case& c : cases) {
    auto* p = static_cast<TNodRessIEReal*>(site_->FindChildByName("R" + std::to_string(n++)));
    EXPECT_DOUBLE_EQ(p->Output(), c.Output) << c.Name;
  }
}

TEST_F(ImportExportTest, RealThresholdsRaiseTheStateOnceTheWitnessFollows) {
  auto* p = AddPoint<TNodRessIEReal>(ClassTNodRessIEReal, "R", kIEImportOnly);
  SetChildDouble(*p, kIEAnaWMin, 10);
  SetChildDouble(*p, kIEAnaWMax, 20);
  SetChildSmall(*p, kRessWMode, kIEWatchOutput);
  SetChildLong(*p, kRessWUpDelay, 2);
  SetChildText(*p, kIEAnaUnit, "kW");
  p->ImportDouble(25, 0);
  rig_.RunSeconds(4);
  // The raw state follows the threshold, 25 being above 20, while the witness still waits out its
  // delay of 2 seconds. The further 2.5 seconds are enough to raise it.
  EXPECT_TRUE(p->RawState());
  EXPECT_FALSE(p->Witness());
  EXPECT_EQ(p->GetStateChar(), '=');  // held while the change is debounced
  rig_.RunSeconds(2.5);
  EXPECT_TRUE(p->Witness());
  EXPECT_EQ(p->GetStateChar(), '+');
  EXPECT_EQ(p->GetShortStatus(), "+ kW :        25");
  EXPECT_EQ(p->GetStateText(), "25");  // "^1": the Import text of an import point
  // "^6" selects the threshold text, which names the limit that was passed and not the current
  // value.
  SetChildText(*p, kIEHyperStatus, "^6");
  EXPECT_EQ(p->GetStateText(), "Max. Threshold Alarm (20)");
}

TEST_F(ImportExportTest, DigitalManualPositionsAndOutputDelay) {
  auto* e = AddPoint<TNodRessIEDigital>(ClassTNodRessIEDigital, "E", kIEExportOnly);
  SetAsBoolean(*e->ChildById(kIEInLink), true);
  rig_.RunSeconds(4);
  EXPECT_TRUE(e->Export());
  const uint16_t before = e->ExportNo();
  // Manual position 2 forces the export to false although the input stays true.
  SetChildSmall(*e, kIEInManual, 2);
  rig_.RunSeconds(1);
  EXPECT_FALSE(e->Export());
  EXPECT_EQ(e->ExportNo(), before + 1);  // exactly one export raised

  auto* i = AddPoint<TNodRessIEDigital>(ClassTNodRessIEDigital, "I", kIEImportOnly);
  // With the reversal an import of false gives an output of true. The down delay of 5 seconds
  // therefore applies when true is imported.
  SetChildBoolean(*i, kIEDigReverse, true);
  SetChildLong(*i, kIEDigOutDownDelay, 5);
  i->ImportBoolean(false, 0);
  rig_.RunSeconds(1);
  EXPECT_TRUE(i->Output());
  i->ImportBoolean(true, 0);
  rig_.RunSeconds(3.5);  // the delay counts in whole seconds of uptime
  EXPECT_TRUE(i->Output());
  // 6 seconds in all since the import, past the delay of 5.
  rig_.RunSeconds(2.5);
  EXPECT_FALSE(i->Output());
  // The import is true while the reversed output is false, so "ON" can only come from the import.
  EXPECT_EQ(i->GetStateText(), "ON");  // "^5": the Import legend
}

TEST_F(ImportExportTest, StringPointsCutAndCompare) {
  auto* s = AddPoint<TNodRessIEString>(ClassTNodRessIEString, "S", kIEImportOnly);
  // The import is cut to 5 characters on its way to the output. The raw state of a text point says
  // whether the text is empty.
  SetChildShort(*s, kIEStrLen, 5);
  s->ImportString("ABCDEFG", 0);
  rig_.RunSeconds(4);
  EXPECT_EQ(s->Output(), "ABCDE");
  EXPECT_TRUE(s->RawState());
  s->ImportString("", 0);
  rig_.RunSeconds(0.2);
  EXPECT_FALSE(s->RawState());

  auto* b = AddPoint<TNodRessIEString>(ClassTNodRessIEString, "B", kIEBoth);
  SetChildText(*b, kIEHyperStatus, "^1");
  SetAsText(*b->ChildById(kIEInLink), "ABC");
  b->ImportString("ABC", 0);
  rig_.RunSeconds(0.2);
  EXPECT_TRUE(b->ImportString("abc", 0));
  EXPECT_EQ(b->Import(), "abc");        // the import comparison is case-sensitive
  EXPECT_EQ(b->GetStateText(), "ABC");  // the summary ignores case
  b->ImportString("xyz", 0);
  // When the two values differ by more than letter case, the summary shows both, the export first.
  EXPECT_EQ(b->GetStateText(), "ABC > xyz");
}

TEST_F(ImportExportTest, ConnectedDropsAfterTheTimeout) {
  auto* p = AddPoint<TNodRessIEDigital>(ClassTNodRessIEDigital, "P", kIEExportOnly);
  rig_.RunSeconds(4);
  p->ExportValueChanged();
  site_->Exchange();
  EXPECT_TRUE(site_->Connected());
  EXPECT_EQ(site_->GetStateText(), "Connected");
  rig_.RunSeconds(60);
  EXPECT_TRUE(site_->Connected());  // exactly 60 s: still connected
  // The limit must be passed, not just reached: after 60 seconds the site still counts as
  // connected, after 61.1 it doesn't.
  rig_.RunSeconds(1.1);
  EXPECT_FALSE(site_->Connected());
  // Unconnected, and why: the site names no connection.
  EXPECT_EQ(site_->GetStateText(), "Unconnected (no connection chosen)");
  EXPECT_TRUE(site_->RawState());  // the witness "If unconnected"
  site_->StorePeerLabel("Boiler room");
  // The peer's label is put before the reason and doesn't replace it.
  EXPECT_EQ(site_->GetStateText(), "Unconnected (Boiler room) (no connection chosen)");
  // Connects the site again, so that MarkDisconnected is seen to end the connection at once,
  // without a run of the clock.
  site_->MarkExchangeDone();
  MarkDisconnected(*site_);
  EXPECT_FALSE(site_->Connected());
  EXPECT_EQ(GetSiteConnexionLabel(*site_), "---");
}

TEST_F(ImportExportTest, AConnectedSiteLoadedFromTheConfigurationDropsAtTheFirstCycle) {
  rig_.RunSeconds(4);
  // Connects the site and counts two exchanges without any point being served.
  site_->MarkExchangeDone();
  site_->MarkExchangeDone();
  TZOD stream(0, 4096);
  ASSERT_TRUE(rig_.Save(stream));
  ASSERT_TRUE(rig_.Reload(stream));
  // Looked up again by name because the reload builds a new tree, in which site_ is not the loaded
  // node.
  auto* site = static_cast<TNodRessIESite*>(rig_.Registry().FindChildByName("Device"));
  ASSERT_NE(site, nullptr);
  ASSERT_TRUE(site->IsOfClass(ClassTNodRessIESite));
  // The connected state is loaded as it was saved. The first cycle then drops it, since no
  // exchange has happened since the load, but the count of exchanges stays.
  EXPECT_TRUE(site->Connected());
  EXPECT_EQ(site->CountExchange(), 2);
  rig_.RunSeconds(3.2);
  EXPECT_FALSE(site->Connected());
  EXPECT_EQ(site->CountExchange(), 2);
}

TEST_F(ImportExportTest, BuildingKeepsTheAnnouncedPointsInOrder) {
  auto* a = AddPoint<TNodRessIEDigital>(ClassTNodRessIEDigital, "A", kIEImportOnly);
  auto* b = AddPoint<TNodRessIEDigital>(ClassTNodRessIEDigital, "B", kIEImportOnly);
  auto* c = AddPoint<TNodRessIEDigital>(ClassTNodRessIEDigital, "C", kIEImportOnly);
  // Joins the names of the site's points in sibling order and skips other children, so one text
  // shows both which points remain and their order.
  auto names = [this] {
    std::string out;
    for (TNod* n = site_->FirstChild(); n != nullptr; n = n->NextSibling())
      if (n->IsOfClass(ClassTNodRessImportExport_)) out += n->GetName();
    return out;
  };
  // A count that does not match removes nothing and leaves Build set.
  SetChildBoolean(*site_, kIESiteBuild, true);
  site_->ResetPendingList();
  site_->AddPendingItem(c);
  site_->AddPendingItem(a);
  // Announcing a point twice keeps one entry, so the list holds two points while 3 are reported
  // below.
  site_->AddPendingItem(a);
  EXPECT_EQ(site_->PendingList().size(), 2u);
  site_->FinishBuild(3);
  rig_.RunSeconds(0.1);
  EXPECT_EQ(names(), "ABC");
  EXPECT_FALSE(site_->HasPendingList());
  EXPECT_TRUE(site_->IsBuilding());
  // FinishBuild(0) completes: listed points in list order, the others freed.
  site_->ResetPendingList();
  site_->AddPendingItem(c);
  site_->AddPendingItem(a);
  // A count of 0 skips the comparison. B was not announced and is freed, so the pointer b must not
  // be used from here on.
  site_->FinishBuild(0);
  rig_.RunSeconds(0.1);
  EXPECT_EQ(names(), "CA");
  EXPECT_FALSE(site_->IsBuilding());
  (void)b;
  // Outside a build the list is not kept.
  site_->ResetPendingList();
  site_->AddPendingItem(a);
  EXPECT_FALSE(site_->HasPendingList());
}

TEST_F(ImportExportTest, RemovingDevalidatedPointsKeepsEnabledAndProtectedOnes) {
  auto* on = AddPoint<TNodRessIEDigital>(ClassTNodRessIEDigital, "On", kIEImportOnly);
  auto* off = AddPoint<TNodRessIEDigital>(ClassTNodRessIEDigital, "Off", kIEImportOnly);
  // Writing false to the point itself takes it out of service, and that makes it eligible for
  // removal.
  SetAsBoolean(*off, false);
  site_->RemoveUnvalidated();
  rig_.RunSeconds(0.1);
  // Looked up by name, because the pointer off leads to a freed node once the point is removed.
  EXPECT_EQ(site_->FindChildByName("Off"), nullptr);
  EXPECT_EQ(site_->FindChildByName("On"), on);
}

TEST_F(ImportExportTest, ThePointLeavingServiceDropsTheSiteSynchro) {
  auto* p = AddPoint<TNodRessIEDigital>(ClassTNodRessIEDigital, "P", kIEImportOnly);
  auto* q = AddPoint<TNodRessIEDigital>(ClassTNodRessIEDigital, "Q", kIEImportOnly);
  rig_.RunSeconds(4);
  p->NewImportRequest();
  rig_.RunSeconds(0.2);
  EXPECT_TRUE(site_->Synchro());
  // Taking the point out of service resets its request number and both Synchro flags at once,
  // without a run of the clock.
  SetAsBoolean(*p, false);
  EXPECT_FALSE(p->Synchro());
  EXPECT_EQ(p->ImportNo(), 0);
  EXPECT_FALSE(site_->Synchro());
  // DoImport on the site asks every point for one import; setting it back asks for nothing.
  SetChildBoolean(*site_, kIESiteDoImport, true);
  EXPECT_EQ(q->ImportNo(), 1);
  SetChildBoolean(*site_, kIESiteDoImport, false);
  EXPECT_EQ(q->ImportNo(), 1);
  // An index below zero finds no variable and gives null.
  EXPECT_EQ(FindVariableByLabelIndex(*site_, -1), nullptr);
}

TEST_F(ImportExportTest, ModeBitsMoveTheSiteNeedExport) {
  auto* p = AddPoint<TNodRessIEDigital>(ClassTNodRessIEDigital, "P", kIEExportOnly);
  // The two bits let this point raise the site's flag when an export becomes pending and lower it
  // once the export is acknowledged.
  SetChildLong(*p, kIEMode, kIEModeRaiseNeedExport | kIEModeAckNeedExport);
  SetChildBoolean(*site_, kIESiteNeedExport, true);  // ignored from outside
  EXPECT_FALSE(site_->NeedExport());
  p->ExportValueChanged();
  EXPECT_TRUE(site_->NeedExport());
  site_->Exchange();
  EXPECT_FALSE(site_->NeedExport());
}
