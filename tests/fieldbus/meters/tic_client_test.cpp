// The tele-information client: the cutting of the module's answers, the reading of values by field, the
// kinds' catalogues, the site's variables and pages, and the link on a serial port against a decoding
// module of our own (tests/fieldbus/meters/tic_module.py) on the far end of a socat pseudo-terminal pair.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fieldbus/meters/tic_client/frames.h"
#include "fieldbus/meters/tic_client/session.h"
#include "fieldbus/meters/tic_client/site.h"
#include "net/core/protocols.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "resources/points/import_export.h"
#include "testing/process.h"
#include "testing/serial_fixture.h"
#include "testing/web_client.h"

namespace tic_client_test {

const std::string ModuleScript = std::string(ORVO_TEST_SOURCE_DIR) + "/tests/fieldbus/meters/tic_module.py";

std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(TicClientFrames, AnswersAreCutByTheirFirstByte) {
  ticclient::TAnswerBuffer b;
  EXPECT_TRUE(b.Append(Bytes(std::string_view("\x01", 1))));
  EXPECT_EQ(b.Answer(), std::string_view("\x01", 1));
  b.Clear();
  EXPECT_TRUE(b.Append(Bytes("\x83")));
  b.Clear();
  EXPECT_FALSE(
      b.Append(Bytes(std::string_view("\x00"
                                      "12:",
                                      4))));
  EXPECT_TRUE(b.Append(Bytes("34\rXY")));
  EXPECT_EQ(b.Answer(), std::string_view("\x00"
                                         "12:34\r",
                                         7));
  b.Clear();
  EXPECT_FALSE(b.Append(Bytes("A\x00")));  // any other first byte: emptied
  EXPECT_EQ(b.Size(), 0u);
  EXPECT_FALSE(b.Append(Bytes(std::string_view("\x00", 1))));
  EXPECT_FALSE(b.Append(Bytes(std::string(1100, '7'))));  // a value without CR past 1024 bytes
  EXPECT_EQ(b.Size(), 0u);
}

TEST(TicClientFrames, ValuesByFieldNumber) {
  struct Case {
    std::string Answer;
    uint8_t Field;
    bool Numeric;
    double Number;
    std::string Text;
  } cases[] = {
      {std::string("\x00"
                   "12:34\r",
                   7),
       2, true, 34, ""},
      {std::string("\x00"
                   "12:34\r",
                   7),
       0, true, 1234, ""},
      {std::string("\x00"
                   " 12:34\r",
                   8),
       1, true, 12, ""},
      {std::string("\x00"
                   "FF:3\r",
                   6),
       1, true, 255, ""},
      {std::string("\x00"
                   "FF\r",
                   4),
       0, false, 0, "FF "},  // the whole answer: "FF" is not recognised
      {std::string("\x00"
                   "A:\tTH\r",
                   7),
       2, false, 0, "TH "},
      {std::string("\x00"
                   "1:2\r",
                   5),
       5, false, 0, ""},
  };
  for (const Case& c : cases) {
    double number = -1;
    std::string text;
    EXPECT_EQ(ticclient::ReadValue(c.Answer, c.Field, number, text), c.Numeric) << c.Answer;
    if (c.Numeric)
      EXPECT_DOUBLE_EQ(number, c.Number) << c.Answer;
    else
      EXPECT_EQ(text, c.Text) << c.Answer;
  }
}

TEST(TicClientFrames, KindsCataloguesAndModuleCodes) {
  const int counts[] = {33, 23, 31, 11, 23, 31};
  const uint8_t codes[] = {0, 1, 2, 3, 1, 2};
  for (int k = 0; k <= 5; ++k) {
    EXPECT_EQ(ticclient::EntryCount(k), counts[k]) << k;
    EXPECT_EQ(ticclient::ModuleMeterCode(k), codes[k]) << k;
    for (int i = 0; i < counts[k]; ++i)
      EXPECT_LE(std::string(ticclient::Entry(k, i)->Description).size(), 42u);
  }
  EXPECT_EQ(ticclient::Entry(0, 32)->Group, 9);
  EXPECT_EQ(ticclient::Entry(0, 32)->Field, 3);
  EXPECT_EQ(ticclient::Entry(0, 4)->Kind, ticclient::kEntryText);
  EXPECT_EQ(std::string(ticclient::Entry(1, 3)->Description), "BASE.Index option Base");
  EXPECT_EQ(ticclient::Entry(5, 15)->Kind, ticclient::kEntryText);
  EXPECT_EQ(ticclient::Entry(3, 11), nullptr);
}

class TicClientSite : public ::testing::Test {
 protected:
  void SetUp() override { rig_.Root().SetReadLevel(0); }
  static int Variables(TNod* site) {
    int n = 0;
    for (TNod* c = site->FirstChild(); c != nullptr; c = c->NextSibling())
      n += c->IsOfClass(ClassTNodRessImportExport_) ? 1 : 0;
    return n;
  }
  std::string Get(const std::string& path, int level) {
    std::string page = client_.Get(path, level).Body;
    page = AsRead(std::move(page));
    return page;
  }
  TResourceRig rig_;
  webtest::TWebClient client_{&rig_.Root()};
};

TEST_F(TicClientSite, VariablesByEntryKindAndThePages) {
  auto* site = static_cast<TNodRessIESiteEuridisTeleInfo*>(rig_.Add(ClassTNodRessIESiteEuridisTeleInfo, "T"));
  site->SetChildValue(kTicClientEKind, Long(7));
  EXPECT_EQ(site->EKind(), 5);
  site->SetChildValue(kTicClientEKind, Long(0));
  const std::string path = GetUrlPath(site);
  std::string page = Get(path + "-13", 3);
  EXPECT_NE(page.find(".EKind\""), std::string::npos);
  client_.Post(path + "-39", "C_00070004=1&C_00070006=1&C_00070007=x", 3);
  ASSERT_EQ(Variables(site), 2);
  TNodRessImportExport_* text = site->EntryVariable(4);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->IsOfClass(ClassTNodRessIEString));
  EXPECT_EQ(text->GetName(), "CPT4");
  EXPECT_TRUE(site->EntryVariable(6)->IsOfClass(ClassTNodRessIEReal));
  auto* address = dynamic_cast<TNodPropIEAddressEuridisTeleInfo*>(site->EntryVariable(6)->AddressProp());
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->Group(), 0);
  EXPECT_EQ(address->Field(), 7);
  page = Get(path + "-13", 3);
  EXPECT_EQ(page.find(".EKind\""), std::string::npos);  // the kind is fixed once there are variables
  EXPECT_NE(page.find("Compteur Jaune Electronique (CJE)"), std::string::npos);
  // 33 entries in rows of four, eight rows a page: the last entry is on the second page.
  page = Get(path + "-39", 3);
  EXPECT_NE(page.find("JAUNE.Heure"), std::string::npos);
  EXPECT_EQ(page.find("FCOU.Duree en Minute"), std::string::npos);
  page = Get(path + "-39?PAGE=1", 3);
  EXPECT_NE(page.find("FCOU.Duree en Minute"), std::string::npos);
  EXPECT_EQ(page.find("JAUNE.Heure"), std::string::npos);
  client_.Post(path + "-25", "", 3);
  EXPECT_EQ(Variables(site), 33);
  client_.Post(path + "-26", "", 3);
  EXPECT_EQ(Variables(site), 0);
}

// What the peer printed so far (its output read for a short while).
std::string Drained(TProcess& peer) {
  peer.WaitFor("\x01", 0.3);
  return peer.Output();
}

class TicClientLive : public TSerialLinkFixture {
 protected:
  TNodRessIESiteEuridisTeleInfo* Site(TNod* cnx, int kind, std::initializer_list<int> entries) {
    auto* site =
        static_cast<TNodRessIESiteEuridisTeleInfo*>(rig_.Add(ClassTNodRessIESiteEuridisTeleInfo, "T"));
    site->SetChildValue(kTicClientEKind, Long(kind));
    for (int e : entries) site->SetEntryVariable(e, false);
    static_cast<TNodAlias*>(site->ChildById(kIESiteConnexion))->SetPath(cnx->GetPath());
    return site;
  }
  static double Number(TNodRessIESiteEuridisTeleInfo* site, int entry) {
    double x = -1;
    uint16_t number = 0;
    if (TNodRessImportExport_* v = site->EntryVariable(entry)) v->GetImportedDouble(x, number);
    return x;
  }
  static std::string Text(TNodRessIESiteEuridisTeleInfo* site, int entry) {
    std::string x;
    uint16_t number = 0;
    if (TNodRessImportExport_* v = site->EntryVariable(entry)) v->GetImportedString(x, 255, number);
    return x;
  }
  static uint8_t Status(TNodRessIESiteEuridisTeleInfo* site, int entry) {
    TNodRessImportExport_* v = site->EntryVariable(entry);
    return v != nullptr ? v->ImportFaultCode() : 255;
  }
  // True while the client waits on its pacing between requests, no request out to the module.
  static bool Pacing(TNodConnexion* cnx) {
    auto* session = dynamic_cast<TSocketEuridisTeleInfo*>(cnx->AttachedSocket());
    return session != nullptr && session->SessionState() != kTicClientStateWait;
  }
};

TEST_F(TicClientLive, ValuesStatusesAndTimeOutsFromTheModule) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  TProcess module;
  // Kind 0: entries 1 and 4 (group 0 fields 2 and 5), 8 (group 1 field 1), 12 (group 2 field 1) and 16
  // (group 3 field 1); group 1 answers "not ready" first, group 3 "not available".
  ASSERT_TRUE(module.Start(
      {"/usr/bin/python3", ModuleScript, pair.Far(), "0=12:34:05:06:HP:N", "1=#1|4567", "2=FF:12", "3=#2"}));
  ASSERT_TRUE(module.WaitFor("READY")) << module.Output();
  TNodConnexion* cnx = Serial(pair, "COM1|1200|E|7|1", kProtocolTeleInfoClient);
  auto* site = Site(cnx, 0, {1, 4, 8, 12, 16});
  // The second between two requests passes on the manual clock; the module answers in real time.
  const auto pacing = [&] { return Pacing(cnx); };
  ASSERT_TRUE(RunLeaping(
      [&] {
        return Number(site, 1) == 34 && Number(site, 8) == 4567 && Number(site, 12) == 255 &&
               Text(site, 4) == "HP";
      },
      pacing))
      << Ring() << module.Output();
  EXPECT_EQ(Status(site, 1), 0);
  EXPECT_TRUE(site->Connected());
  // Group 3: not available, import status 3 and still pending.
  ASSERT_TRUE(RunLeaping([&] { return Status(site, 16) == 3; }, pacing)) << Ring();
  // The "not ready" group was asked again.
  EXPECT_GE(Occurrences(Drained(module), "REQ 01"), 2) << module.Output();
  module.Stop(5);
}

TEST_F(TicClientLive, ASilentModuleIsAskedThreeTimesThenTheVariableFails) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  TProcess module;
  ASSERT_TRUE(module.Start({"/usr/bin/python3", ModuleScript, pair.Far(), "9=-"}));
  ASSERT_TRUE(module.WaitFor("READY")) << module.Output();
  TNodConnexion* cnx = Serial(pair, "COM1|1200|E|7|1", kProtocolTeleInfoClient);
  auto* site = Site(cnx, 0, {30});
  // Three requests 5 s apart on the manual clock, then import status 6 and the variable still pending.
  ASSERT_TRUE(RunFast([&] { return Status(site, 30) == 6; }, 4000)) << Ring();
  uint16_t number = 0;
  EXPECT_TRUE(site->EntryVariable(30)->GetPendingImport(number));
  EXPECT_EQ(Occurrences(Drained(module), "REQ 09"), 3) << module.Output();
  module.Stop(5);
}

}  // namespace tic_client_test
