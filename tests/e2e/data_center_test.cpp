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

std::string Birth(const std::string& identity) {
  TBuffer body;
  TUnitDescription d;
  d.Identity = identity;
  TZepBirth birth;
  birth.Time = 0;
  birth.Identity = {kUnitZid, 1234, 1};
  birth.Description = &d;
  AppendZepBirth(body, birth);
  return std::string(body.View());
}

class DataCenter : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(program_.Start(kDcPassword)) << program_.Output(); }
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
  body += std::string(b.View());
  const TCaptured described = Post(body);
  ASSERT_EQ(described.Status, 0);
  EXPECT_NE(described.Out.find("CMD=\"PTPAR\" ID=\"IDS1\" ST=\"1|\""), std::string::npos) << described.Out;

  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  const fs::path out = ScreenshotFolder(
      "look/data_center", {"reflection.png", "sent.png", "record.png", "reflection_parameters.png"});
  TCaptured run = RunPageScript("tests/e2e/look/data_center_pages.mjs",
                                {program_.Url("/orvo/RESS/R00001/R00002/ZPT_0000002A-10"), "admin",
                                 kDcPassword, out.string(), program_.Url("/orvo/RESS/R00001/R00002-13")});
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

  // The unit's next values carry the command with its key.
  TBuffer again;
  AddItem(again, kZepPTVAL, "ZPT_0000002A|K1||5|", "1\t1\t\r");
  const TCaptured sent = Post(Birth("Site <b>Nord</b>") + std::string(again.View()));
  EXPECT_NE(sent.Out.find("ARG=\"PTCK1|\""), std::string::npos) << sent.Out;
}

}  // namespace dce2e
