// The program as a data center, driven from outside: unit requests posted with curl (bodies made as a unit
// makes them), the reflection's status page in headless Chromium, and the command it asks carried back in
// the answer to the unit's next values.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "resources/zep_records.h"
#include "testing/browser.h"
#include "testing/deadline.h"
#include "testing/patterns.h"
#include "testing/process.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace dce2e {

constexpr const char* kDcPassword = "Data-Center-Pw1";
constexpr int32_t kUnitZid = 4242;

void AddItem(TBuffer& body, uint8_t command, const std::string& argument, const std::string& data) {
  TBuffer d;
  d.AppendStr(data);
  TZepCommand c;
  c.ID = "IDS1";
  c.Command = command;
  c.Argument = argument;
  c.Encoding = kZepDataBase64;
  c.Data = &d;
  body.AppendZepCmd(c);
}

std::string ItemLine(const std::string& value, const std::string& extra = "") {
  TBuffer b;
  TZepItemLine line;
  line.Value = value;
  if (!extra.empty()) line.Extra = extra;
  AppendZepItemLine(b, line);
  return std::string(b.View());
}

std::string Birth(const std::string& identity, const std::string& sid = "") {
  TBuffer body;
  TUnitDescription d;
  d.Identity = identity;
  TZepBirth birth;
  birth.Time = 0;
  birth.SID = sid;
  birth.Identity = {kUnitZid, 1234, 1};
  birth.Description = &d;
  AppendZepBirth(body, birth);
  return std::string(body.View());
}

// The SID of the answer's closing element (its status "1|<time>|<SID>|").
std::string SidOf(const std::string& answer) {
  const std::vector<std::string> m = FirstMatch(answer, "CMD=\"ZID\"[^>]*ST=\"1\\|[^|\"]*\\|([^|\"]+)\\|");
  return m.empty() ? std::string() : m[1];
}

class DataCenter : public ::testing::Test {
 protected:
  void SetUp() override {
    program_.AllowClockSkips();
    ASSERT_TRUE(program_.Start(kDcPassword)) << program_.Output();
  }
  void TearDown() override { EXPECT_EQ(program_.Stop(), 0) << program_.Output(); }
  // Posts a unit's body to the front end; curl's status and the answer.
  TCaptured Post(const std::string& body) {
    const fs::path file = program_.Dir() / "body.bin";
    std::ofstream(file, std::ios::binary) << body;
    return RunCurl({"-s", "-X", "POST", "-H", "Content-Type: application/x-www-form-urlencoded",
                    "--data-binary", "@" + file.string(), program_.Url("/orvo/ZEPServer")});
  }
  TTestProgram program_{"datacenter"};
};

TEST_F(DataCenter, UnitBecomesARecordAndItsReflectionTakesACommandFromThePage) {
  // Off by default: no answer; switched on by the administrator.
  EXPECT_NE(Post(Birth("x")).Status, 0);
  ASSERT_EQ(RunCurl({"-s", "-o", "/dev/null", "-u", std::string("admin:") + kDcPassword,
                     program_.Url("/orvo?ZDCServer=1")})
                .Status,
            0);
  TCaptured first;
  for (const double end = Deadline(20); Now() < end;) {
    first = Post(Birth("Site <b>Nord</b>"));
    if (first.Status == 0 && first.Out.find("<ZEP CMD=\"ZID\"") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_NE(first.Out.find("ST=\"1|"), std::string::npos) << first.Out;
  // A body that is no ZEP request: the connection closes with no answer (curl: empty reply).
  EXPECT_EQ(Post("ZID=1&SID=2").Status, 52);

  std::string body = Birth("Site <b>Nord</b>");
  TBuffer b;
  AddItem(b, kZepPTPAR, "ZPT_0000002A|16777217|K1|",
          "Pompe <i>1</i>\rfree\r0\rTrue\r1\r0\t\x18\x18"
          "Arr\xeat|Marche|\t\r");
  AddItem(b, kZepPTVAL, "ZPT_0000002A|K1||5|", "1\t1\t\r");
  // A commandable daily planning point: three modes, the day it runs (a quarter of an hour a digit:
  // night until 6:00, day until 22:00, then away) and that day's date.
  const std::string day = std::string(24, '0') + std::string(64, '1') + std::string(8, '2');
  AddItem(b, kZepPTPAR, "ZPT_0000002B|16777219|K2|",
          "Chauffage <b>Sud</b>\rfree\r0\rTrue\r1\r" + ItemLine("1", "Nuit|Jour|Absent|") + ItemLine(day) +
              ItemLine("20261219080000") + ItemLine(""));
  AddItem(b, kZepPTVAL, "ZPT_0000002B|K2||5|", "1\t1\t\r");
  body += std::string(b.View());
  const TCaptured described = Post(body);
  ASSERT_EQ(described.Status, 0);
  EXPECT_NE(described.Out.find("CMD=\"PTPAR\" ID=\"IDS1\" ST=\"1|\""), std::string::npos) << described.Out;
  EXPECT_EQ(described.Out.find("ST=\"10|"), std::string::npos) << described.Out;

  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  const fs::path out = ScreenshotFolder(
      "look/data_center", {"reflection.png", "sent.png", "record.png", "reflection_parameters.png",
                           "planning.png", "planning_popup.png", "planning_parameters.png"});
  TCaptured run = RunPageScript(
      "tests/e2e/look/data_center_pages.mjs",
      {program_.Url("/orvo/RESS/R00001/R00002/ZPT_0000002A-10"), "admin", kDcPassword, out.string(),
       program_.Url("/orvo/RESS/R00001/R00002-13"), program_.Url("/orvo/RESS/R00001/R00002/ZPT_0000002B")});
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(LineOf(run.Out, "FAIL"), "") << run.Out;
  const std::string before = LineOf(run.Out, "BEFORE");
  EXPECT_NE(before.find("Etat: Marche"), std::string::npos) << before;
  EXPECT_NE(before.find("Télécommande"), std::string::npos) << before;
  EXPECT_NE(before.find("Statut Aucune"), std::string::npos) << before;
  EXPECT_NE(before.find("Envoyer"), std::string::npos) << before;
  const std::string after = LineOf(run.Out, "AFTER");
  EXPECT_NE(after.find("Statut En attente d'émission"), std::string::npos) << after;
  EXPECT_NE(after.find("Annuler"), std::string::npos) << after;
  const std::string record = LineOf(run.Out, "RECORD");
  EXPECT_NE(record.find("Reconstruction de l'UTL Envoyer"), std::string::npos) << record;
  EXPECT_NE(record.find("Wink"), std::string::npos) << record;
  // The unit's labels, read-only until they are managed locally.
  const std::string parameters = LineOf(run.Out, "PARAMETERS");
  EXPECT_NE(parameters.find("Libellé de la commande à 2 états"), std::string::npos) << parameters;
  EXPECT_NE(parameters.find("Libellé False Arrêt"), std::string::npos) << parameters;
  EXPECT_NE(parameters.find("Libellé True Marche"), std::string::npos) << parameters;

  // The daily planning point: the received day drawn with the unit's mode names, Copier, the day to send,
  // the command section; the same in its pop-up window under the point's title; the mode list on its tab.
  const std::string planning = LineOf(run.Out, "PLANNING");
  for (const char* seen : {"Etat: Période: Jour", "Planning actuel: 19/12/2026", "Copier",
                           "Planning à envoyer", "Nuit", "Absent", "Télécommande", "Envoyer"})
    EXPECT_NE(planning.find(seen), std::string::npos) << seen << " in " << planning;
  // Only the day's program and the mode index travel to the unit: no forcing rows of the schedule.
  EXPECT_EQ(planning.find("Retour en automatique"), std::string::npos) << planning;
  const std::string popup = LineOf(run.Out, "POPUP");
  for (const char* seen : {"Chauffage <b>Sud</b>", "Planning actuel", "Copier", "Planning à envoyer", "Jour"})
    EXPECT_NE(popup.find(seen), std::string::npos) << seen << " in " << popup;
  EXPECT_EQ(LineOf(run.Out, "SCROLLS"), "2") << "both day drawings scroll inside the 835-pixel window";
  const std::string modes = LineOf(run.Out, "MODES");
  EXPECT_NE(modes.find("Liste des modes Nuit|Jour|Absent"), std::string::npos) << modes;

  // The unit's next values carry the command with its key.
  TBuffer again;
  AddItem(again, kZepPTVAL, "ZPT_0000002A|K1||5|", "1\t1\t\r");
  const TCaptured sent = Post(Birth("Site <b>Nord</b>") + std::string(again.View()));
  EXPECT_NE(sent.Out.find("ARG=\"PTCK1|\""), std::string::npos) << sent.Out;

  // The unit's session: its SID opens it again while it is used, and 121 s unused end it (a new SID).
  const std::string sid = SidOf(first.Out);
  ASSERT_FALSE(sid.empty()) << first.Out;
  EXPECT_EQ(SidOf(Post(Birth("Site <b>Nord</b>", sid)).Out), sid);
  ASSERT_TRUE(program_.SkipClock(121'000)) << program_.Output();
  const std::string fresh = SidOf(Post(Birth("Site <b>Nord</b>", sid)).Out);
  EXPECT_FALSE(fresh.empty());
  EXPECT_NE(fresh, sid);
}

}  // namespace dce2e
