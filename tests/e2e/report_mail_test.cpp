// A report reaches a person by mail, in the running program: the report "Boiler" of group 0 closes its day
// table at its start hour and posts a closing event with diffusion, the closed table joined as CSV; the user
// Bob receives the events of group 0 through an e-mail agent over an SMTP connection to
// "python3 -m aiosmtpd -n" on loopback, and the python email parser reads the mail back: the event's text
// and the attachment "Boiler_D<date>.csv" holding the table's CSV rendering. The day starts at the hour after
// the program's current one; the program's clock is moved to a second before that hour (no exchange is in
// flight then) in steps of 10 s a tick, and the boundary passes in real time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "energy/reports/report.h"
#include "host/clock_control.h"
#include "kernel/clock.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "services/users/user.h"
#include "services/users/user_folder.h"
#include "testing/browser.h"
#include "testing/deadline.h"
#include "testing/patterns.h"
#include "testing/process.h"
#include "testing/saved_tree.h"
#include "tree/process/process_root.h"
#include "tree/system/system_node.h"

namespace fs = std::filesystem;

namespace report_mail_e2e {

constexpr const char* kReportMailPassword = "Report-Mail-Pw1";

// The site's sender, the user Bob of group 0, and the report of group 0 with one input column; its day kind
// is off until the test has chosen the start hour.
void PlaceTree(const fs::path& data) {
  PlaceInSavedTree(data, [&](TTree& tree) {
    TNod* process = tree.Process();
    TNod* system = process->Root()->ChildById(kRootSystem);
    ASSERT_NE(system, nullptr);
    SetAsText(*system->ChildById(kSysMail), "report@plant.test");
    SetAsText(*system->ChildById(kSysIdentity), "Usine-Sud");
    auto* users = dynamic_cast<TNodFolderUser*>(system->ChildById(kSysUser));
    ASSERT_NE(users, nullptr);
    TNodUser* bob = users->CreateUser("Bob", kUserKindUser, false);
    ASSERT_NE(bob, nullptr);
    ASSERT_TRUE(bob->Rename("Bob"));
    SetAsText(*bob->ChildById(kUserMail), "bob@site.test");
    TAttribSet groups{};
    AttribSetInclude(groups, 0, true);
    static_cast<TNodPropAttribSet*>(bob->ChildById(kUserGroupDiff))->SetSet(groups);
    SetAsLong(*bob->ChildById(kUserDiffType), kDiffByPriority);
    TNod* registry = process->ChildById(kProcessRESS);
    auto* report =
        static_cast<TNodRessBilan*>(registry->FindOrCreateChild(&ClassTNodRessBilan, "Boiler", true));
    ASSERT_NE(report, nullptr);
    static_cast<TNodPropAttribSet*>(report->ChildById(kRessGroup))->SetSet(groups);
    SetChildBoolean(*report, kBilanEnableDay, false);
    SetChildBoolean(*report, kBilanEnableDay + 1, false);
    SetChildLong(*report, kBilanTC01, kBilanPinAbsolute);
    SetChildSmall(*report, kBilanEventDay, kBilanEventDiffused);
    SetChildSmall(*report, kBilanJoinDay, kBilanJoinCsv);
  });
}

// The program's own local time on a page it answered ("dd/mm/yyyy hh:mm:ss").
TDateRecord SiteTimeOf(const std::string& page) {
  constexpr std::string_view kKey = "gWSiteTime=\"";
  const size_t at = page.find(kKey);
  const size_t end = at == std::string::npos ? at : page.find('"', at + kKey.size());
  if (end == std::string::npos) return {};
  std::string time = page.substr(at + kKey.size(), end - at - kKey.size());
  std::erase(time, '\\');
  return ParseDateRecord(time, 2);
}

TEST(ReportMail, TheClosedDayTableReachesBobAsAJoinedCsv) {
  TTestProgram program("report-mail");
  ASSERT_TRUE(program.StartAndClose(kReportMailPassword)) << program.Output();
  PlaceTree(program.DataDir());
  if (HasFatalFailure()) return;
  program.AllowClockSkips();
  ASSERT_TRUE(program.Start(kReportMailPassword)) << program.Output();
  auto get = [&](const std::string& path) {
    return AsRead(AdminGet(program.Url(path), kReportMailPassword));
  };
  auto post = [&](const std::string& path, const std::vector<std::string>& fields) {
    return AsRead(AdminPost(program.Url(path), kReportMailPassword, fields));
  };
  TProcess sink;
  const uint16_t smtp_port = StartOnFreePort(
      sink,
      [](uint16_t port) {
        return std::vector<std::string>{"/usr/bin/python3",
                                        "-u",
                                        "-m",
                                        "aiosmtpd",
                                        "-n",
                                        "-d",
                                        "-l",
                                        "127.0.0.1:" + std::to_string(port)};
      },
      "Server is listening on", SOCK_STREAM, 15);
  ASSERT_NE(smtp_port, 0) << sink.Output();
  // The SMTP connection, the e-mail agent, Bob's link to it.
  post("/Net/LAN", {"BP_13="});
  post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Protocol=9"});
  post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Kind=1", "Net.LAN.Cnx_1.DestIP=127.0.0.1",
                          "Net.LAN.Cnx_1.DestPort=" + std::to_string(smtp_port), "Net.LAN.Cnx_1=1"});
  post("/orvo/Telegestion-2?ZIRClass=113", {});
  post("/orvo/Telegestion/T001", {"orvo.Telegestion.T001.Cnx=:Net.LAN.Cnx_1", "orvo.Telegestion.T001=1"});
  post("/System/User/Bob-1", {"System.User.Bob.DIFF01.Agent=:orvo.Telegestion.T001"});

  // The day starts at the next hour; the last row's record names another day, so that the first row opens
  // the table of the day before at once.
  const TDateRecord now = SiteTimeOf(AdminGet(program.Url("/orvo"), kReportMailPassword));
  ASSERT_NE(now.Year, 0) << "no site time";
  const int hour = (now.Hour + 1) % 24;
  const int other_day = now.Day <= 3 ? 10 : 2;
  post("/orvo/RESS/Boiler-13", {"orvo.RESS.Boiler.Hour=" + std::to_string(hour),
                                "orvo.RESS.Boiler.BDLastTime=" + std::to_string((other_day - 1) * 86400),
                                "orvo.RESS.Boiler.EnableBDay=1"});
  // The report writes its first rows 5 s after the start: they pass on the program's clock (nothing is in
  // flight), and the archive list is read again every tenth of a second until it names a day table.
  ASSERT_TRUE(program.SkipClock(5000)) << program.Output();
  std::string archives;
  std::vector<std::string> found;
  for (const double end = Deadline(30);
       Now() < end && (found = FirstMatch(archives, "(D20[0-9]{6})\\.txt")).empty();
       program.WaitFor("__never__", 0.1))
    archives = get("/orvo/RESS/Boiler-11");
  ASSERT_FALSE(found.empty()) << archives;
  const std::string first = found[1];  // the table the boundary closes

  // The clock to a second before the start hour, in the longest steps (nothing happens before the hour);
  // the boundary passes in real time.
  const TDateRecord site = SiteTimeOf(AdminGet(program.Url("/orvo"), kReportMailPassword));
  const int64_t to_boundary = (59 - site.Minute) * 60 + (60 - site.Second) - 1;
  for (int64_t left = to_boundary * 1000; left > 0; left -= kClockSkipMaxMs)
    ASSERT_TRUE(program.SkipClock(std::min<int64_t>(left, kClockSkipMaxMs), kClockSkipStepMaxMs))
        << program.Output();
  ASSERT_TRUE(sink.WaitFor("END MESSAGE", 60)) << sink.Output() << program.Output();

  // The mail: the closing event's text and the table's CSV joined under the report's name.
  const fs::path printed = program.Dir() / "printed.txt";
  std::ofstream(printed, std::ios::binary) << sink.Output();
  TCaptured parsed = RunCaptured(
      {"/usr/bin/python3", ORVO_TEST_SOURCE_DIR "/tests/e2e/mail_parts.py", printed.string()}, nullptr, 30);
  ASSERT_EQ(parsed.Status, 0) << parsed.Err;
  const std::string& mail = parsed.Out;
  EXPECT_NE(mail.find("HEADER To: bob@site.test\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find("\tBoiler\tCloture bilan quotidien : "), std::string::npos) << mail;
  EXPECT_EQ(mail.find("DEFECT"), std::string::npos) << mail;
  // ";Colonne 01" and a CR begin the CSV rendering.
  const std::string part = "PART application/octet-stream attachment Boiler_" + first + ".csv ";
  const size_t part_at = mail.find(part);
  ASSERT_NE(part_at, std::string::npos) << part << "\n" << mail;
  EXPECT_EQ(mail.substr(mail.find(' ', part_at + part.size()) + 1, 24), "3b436f6c6f6e6e652030310d") << mail;
  // The table the mail holds is the closed one: the next day's table is the current one.
  EXPECT_NE(get("/orvo/RESS/Boiler-11").find(first + ".txt"), std::string::npos);
  sink.Stop();
  EXPECT_EQ(program.Stop(), 0) << program.Output();
}

}  // namespace report_mail_e2e
