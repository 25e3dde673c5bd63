// The central-site transfer between two programs: B, the transmitter, serves protocol 14 on a server
// connection that works for the built-in user "System"; A, the central site, polls B through a client
// connection that its E-Tusca site names. B's alarm travels as P, a 140-character Q, R and ACK, lands in
// A's journal for the site, and the empty report ends A's session with its closing string.
#include <gtest/gtest.h>

#include <string>

#include "testing/browser.h"
#include "testing/process.h"

namespace tusca_e2e_test {

constexpr const char* kPassword = "Tusca-Admin-Pw1";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string Plain(std::string page) {
  for (size_t at; (at = page.find("&nbsp;")) != std::string::npos;) page.replace(at, 6, " ");
  return page;
}

TEST(TuscaE2E, AnAlarmOfOneProgramReachesTheJournalOfAnother) {
  TTestProgram b("tusca-e2e-transmitter");
  b.AllowClockSkips();
  ASSERT_TRUE(b.Start(kPassword)) << b.Output();
  // B: "System" receives every group; a logic variable that records its alarm for transmission, on.
  AdminPost(b.Url("/System/User/System-1"), kPassword, {"C_00010005=1"});
  AdminGet(b.Url("/orvo/RESS-36?ZODClass=558"), kPassword);
  AdminPost(b.Url("/orvo/RESS/R00001-5"), kPassword,
            {":orvo.RESS.R00001.Jrnl=2", ":orvo.RESS.R00001.WAlarm=1"});
  AdminPost(b.Url("/orvo/RESS/R00001-8"), kPassword, {":orvo.RESS.R00001.InLink=1"});
  // B: the server connection with the rights of "System".
  AdminPost(b.Url("/Net/LAN"), kPassword, {"BP_13="});
  AdminPost(b.Url("/Net/LAN/Cnx_1"), kPassword, {"Net.LAN.Cnx_1.Protocol=14"});
  AdminPost(b.Url("/Net/LAN/Cnx_1"), kPassword,
            {"Net.LAN.Cnx_1.Kind=2", "Net.LAN.Cnx_1.HotePort=0", "Net.LAN.Cnx_1.Monitor=1",
             "Net.LAN.Cnx_1.SYSAcces=1", "Net.LAN.Cnx_1.AutoStart=1", "Net.LAN.Cnx_1=1"});
  const std::string mark = "Tusca listening on 127.0.0.1:";
  ASSERT_TRUE(b.WaitFor(mark, 20)) << b.Output();
  const std::string out = b.Output();
  const int port = std::stoi(out.substr(out.find(mark) + mark.size()));
  // The connection page offers the right of "System" on a server connection (the interface is French).
  const std::string page = Plain(AdminGet(b.Url("/Net/LAN/Cnx_1"), kPassword));
  EXPECT_TRUE(Has(page, "utilisateur SYSTEM")) << page;

  // B's resources run from 3 s of uptime on (skipped on its clock, no peer connected yet): its alarm is in
  // its journal before A polls.
  ASSERT_TRUE(b.SkipClock(3000)) << b.Output();
  std::string b_journal;
  for (const double end = Deadline(20); Now() < end; b.WaitFor("__never__", 0.2))
    if (Has(b_journal = Plain(AdminGet(b.Url("/orvo/JRNL"), kPassword)), ">R00001</td>")) break;
  ASSERT_TRUE(Has(b_journal, ">R00001</td>")) << b_journal;

  TTestProgram a("tusca-e2e-central");
  ASSERT_TRUE(a.Start(kPassword)) << a.Output();
  AdminGet(a.Url("/orvo/RESS-36?ZODClass=685"), kPassword);
  const std::string site = "orvo.RESS.R00001.";
  AdminPost(a.Url("/orvo/RESS/R00001-13"), kPassword, {site + "Build=0", site + "DateSyncro=0"});
  AdminPost(a.Url("/Net/LAN"), kPassword, {"BP_13="});
  AdminPost(a.Url("/Net/LAN/Cnx_1"), kPassword, {"Net.LAN.Cnx_1.Protocol=14"});
  // The site's link names the connection once it exists (a typed link to no node is refused).
  AdminPost(a.Url("/orvo/RESS/R00001-38"), kPassword, {site + "Connexion=:Net.LAN.Cnx_1"});
  AdminPost(a.Url("/Net/LAN/Cnx_1"), kPassword,
            {"Net.LAN.Cnx_1.Kind=1", "Net.LAN.Cnx_1.DestIP=127.0.0.1",
             "Net.LAN.Cnx_1.DestPort=" + std::to_string(port), "Net.LAN.Cnx_1.Monitor=1",
             "Net.LAN.Cnx_1.AutoStart=1", "Net.LAN.Cnx_1=1"});
  // A's monitor: the poll, the report of event 0001, the receipt; then the empty report and the closing.
  std::string monitor;
  for (const double end = Deadline(20); Now() < end; a.WaitFor("__never__", 0.2)) {
    monitor = Plain(AdminGet(a.Url("/Net/LAN/Cnx_1-1000"), kPassword));
    if (Has(monitor, "9g")) break;
  }
  EXPECT_TRUE(Has(monitor, "5PNR")) << monitor << a.Output();
  EXPECT_TRUE(Has(monitor, "5QN[0001][")) << monitor;
  EXPECT_TRUE(Has(monitor, "5QN[....][")) << monitor;
  EXPECT_TRUE(Has(monitor, "9g")) << monitor;
  // B's monitor: the receipt taken.
  const std::string b_monitor = Plain(AdminGet(b.Url("/Net/LAN/Cnx_1-1000"), kPassword));
  EXPECT_TRUE(Has(b_monitor, "5R^")) << b_monitor;
  EXPECT_TRUE(Has(b_monitor, "5QN[0001][")) << b_monitor;
  // A's journal holds B's event for the E-Tusca site.
  const std::string journal = Plain(AdminGet(a.Url("/orvo/JRNL"), kPassword));
  // A's journal lists the one event with B's label and state.
  EXPECT_TRUE(Has(journal, "(1/1)")) << journal;
  EXPECT_TRUE(Has(journal, ">R00001</td><td class=\"nobr\">ON<")) << journal;
  EXPECT_EQ(a.Stop(), 0) << a.Output();
  EXPECT_EQ(b.Stop(), 0) << b.Output();
}

}  // namespace tusca_e2e_test
