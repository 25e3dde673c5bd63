// Domain sharing between three programs on 127.0.0.2, .3 and .4, each listening on its own address and
// starting its client connections from it, set up through their pages: the reference (A) broadcasts the
// structures and the two other units take A's unit list (each without itself); a unit that is stopped makes
// A's broadcast fail with the alarm in A's journal; a request from an address outside the table, or with
// the wrong domain code, gets an empty answer.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "resources/zep_records.h"
#include "services/sharing/domain_sharing.h"
#include "testing/browser.h"
#include "testing/deadline.h"
#include "testing/process.h"
#include "testing/program_ports.h"
#include "testing/run_folder.h"

namespace domain_sharing_e2e {

constexpr const char* kPassword = "Domain-Pw-51";
constexpr int32_t kAccount = 4711;
constexpr const char* kDomainPath = "/orvo/RESS/plexar/R00001";
constexpr const char* kDomainField = "orvo.RESS.plexar.R00001.";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string Plain(std::string page) {
  for (size_t at; (at = page.find("&nbsp;")) != std::string::npos;) page.replace(at, 6, " ");
  return page;
}

// Gives the program its unit number (ZID) through its TELNET console on the address and port: the login,
// then "INFO ID". True once the console answered it.
bool SetZid(const std::string& address, uint16_t port, const std::string& password, int32_t zid) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return false;
  }
  std::string got;
  auto wait = [&](const std::string& text) {
    for (const double end = Deadline(60); got.find(text) == std::string::npos;) {
      if (Now() > end) return false;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      got.append(buf, static_cast<size_t>(n));
    }
    return true;
  };
  auto send_line = [&](const std::string& line) {
    got.clear();
    const std::string bytes = line + "\r";
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  };
  const bool ok = wait("Login: ") && send_line("Admin") && wait("Password: ") && send_line(password) &&
                  wait(">>") && send_line("INFO ID " + IdToText(zid)) && wait(">>");
  close(fd);
  return ok;
}

struct TUnit {
  std::string Address;
  std::unique_ptr<TTestProgram> Program;
  std::string Where() const { return Address + ":" + std::to_string(Program->HttpPort()); }
  std::string Post(const std::string& path, const std::vector<std::string>& fields) const {
    return AdminPost(Program->Url(path), kPassword, fields);
  }
  std::string Get(const std::string& path) const { return Plain(AdminGet(Program->Url(path), kPassword)); }
};

// The three units, started and set up once for the tests of the suite: the first stops C at its end, which
// the second does not use. The units start and are set up side by side (each on its own pages), and their
// clocks move over the first seconds of uptime, in which a domain neither broadcasts nor takes a broadcast.
class DomainSharingE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
      TUnit unit;
      unit.Address = address;
      unit.Program = std::make_unique<TTestProgram>(std::string("sharing-") + address);
      unit.Program->SetAddress(address);
      unit.Program->AllowClockSkips();
      Units.push_back(std::move(unit));
    }
    std::vector<std::future<bool>> started;
    for (size_t i = 0; i < Units.size(); ++i)
      started.push_back(std::async(std::launch::async, [i] { return StartAndConfigure(Units[i], i); }));
    for (size_t i = 0; i < Units.size(); ++i) ASSERT_TRUE(started[i].get()) << Units[i].Program->Output();
    // A lists B and C; B and C list A, the reference, as their installer entered it.
    Units[0].Post(std::string(kDomainPath) + "-38",
                  {"C_00010007=" + Units[1].Where(), "C_00020007=" + Units[2].Where()});
    for (size_t i = 1; i < Units.size(); ++i)
      Units[i].Post(std::string(kDomainPath) + "-38", {"C_00010007=" + Units[0].Where(), "C_00010008=1"});
    for (TUnit& unit : Units)
      ASSERT_TRUE(unit.Program->SkipClock(kQJFirstUptime * 1000)) << unit.Program->Output();
    Started = true;
  }
  // Starts the unit, gives it its unit number at its console and sets it up (the first unit is the
  // reference); false when it did not start or its console did not answer.
  static bool StartAndConfigure(TUnit& unit, size_t index) {
    const uint16_t telnet = FreePort();
    if (!unit.Program->Start(kPassword, {"--set", "COM.TELNETDefPort=" + std::to_string(telnet)}) ||
        !unit.Program->WaitFor("TELNET listening on " + unit.Address + ":" + std::to_string(telnet)) ||
        !SetZid(unit.Address, telnet, kPassword, 1001 + static_cast<int32_t>(index)))
      return false;
    Configure(unit, index == 0);
    return true;
  }
  static void TearDownTestSuite() {
    for (TUnit& unit : Units)
      if (unit.Program) unit.Program->Stop();
    Units.clear();
    Started = false;
  }
  void SetUp() override { ASSERT_TRUE(Started); }
  // The program's HTTP customer connection, the share resource on it and a domain "Site" of code 4711.
  static void Configure(TUnit& unit, bool reference) {
    unit.Post("/Net/LAN", {"BP_13="});
    unit.Post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Protocol=28"});
    unit.Post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Kind=1", "Net.LAN.Cnx_1=1"});
    AdminGet(unit.Program->Url("/orvo/RESS-36?ZODClass=79"), kPassword);
    unit.Post("/orvo/RESS/plexar-13", {"orvo.RESS.plexar.Cnx=:Net.LAN.Cnx_1", "orvo.RESS.plexar=1"});
    unit.Post(std::string(kDomainPath) + "-13",
              {std::string(kDomainField) + "Domain=Site",
               std::string(kDomainField) + "Account=" + std::to_string(kAccount),
               std::string(kDomainField) + "RefUTL=" + std::string(reference ? "1" : "0"),
               std::string(kDomainField) + "Tenta=1", std::string(kDomainField) + "Jrnl=3",
               "orvo.RESS.plexar.R00001=1"});
  }
  // Waits until the page of the unit holds the text; the page last read.
  static std::string WaitPage(const TUnit& unit, const std::string& path, const std::string& text,
                              double seconds = 40) {
    std::string page;
    for (const double end = Deadline(seconds); Now() < end;) {
      page = unit.Get(path);
      if (Has(page, text)) break;
      unit.Program->WaitFor("\n\x01", 0.3);
    }
    return page;
  }
  static inline std::vector<TUnit> Units;
  static inline bool Started = false;
};

TEST_F(DomainSharingE2E, TheReferencesBroadcastBringsItsUnitListAndAStoppedUnitRaisesTheAlarm) {
  const std::string params = Units[0].Get(std::string(kDomainPath) + "-13");
  ASSERT_TRUE(Has(params, "value=\"Site\"")) << params;
  const std::string table = Units[0].Get(std::string(kDomainPath) + "-38");
  ASSERT_TRUE(Has(table, Units[2].Where())) << table;
  ASSERT_TRUE(Has(Units[1].Get(std::string(kDomainPath) + "-38"), " selected>"));

  // The structures go out; B learns C from A's list (and A itself, the reference), never itself.
  Units[0].Post(kDomainPath, {"BP_25="});
  std::string b = WaitPage(Units[1], std::string(kDomainPath) + "-38", Units[2].Where());
  EXPECT_TRUE(Has(b, Units[2].Where())) << b << Units[0].Program->Output();
  EXPECT_TRUE(Has(b, Units[0].Where())) << b;
  EXPECT_FALSE(Has(b, Units[1].Where())) << b;
  std::string c = WaitPage(Units[2], std::string(kDomainPath) + "-38", Units[1].Where());
  EXPECT_TRUE(Has(c, Units[1].Where())) << c;
  // A counts a success for each unit and shows the name they announced.
  const std::string a = WaitPage(Units[0], std::string(kDomainPath) + "-38", "orvo-Data-PC 9.8.1");
  EXPECT_TRUE(Has(a, "orvo-Data-PC 9.8.1")) << a;

  // What a person sees on A's unit tab: both units with the software they announced, sends counted OK.
  if (BrowserToolsPresent()) {
    const std::filesystem::path out = ScreenshotFolder("look/sharing", {"sharing_units.png"});
    const TCaptured run = RunPageScript("tests/e2e/look/disk_page.mjs",
                                        {Units[0].Program->Url(std::string(kDomainPath) + "-38"), "admin",
                                         kPassword, (out / "sharing_units.png").string()},
                                        120);
    ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
    EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
    const std::string text = LineOf(run.Out, "TEXT");
    for (const std::string& shows :
         {std::string("UTL"), std::string("Libellé"), std::string("Adresse"), std::string("Succès diffusion"),
          std::string("Réinitialise les statistiques"), std::string("orvo-Data-PC 9.8.1"), std::string("OK")})
      EXPECT_NE(text.find(shows), std::string::npos) << shows << "\n" << text;
  }

  // C stops: A's next broadcast fails on it and writes the alarm into A's journal.
  EXPECT_EQ(Units[2].Program->Stop(), 0);
  Units[2].Program.reset();
  Units[0].Post(kDomainPath, {"BP_25="});
  const std::string journal = WaitPage(Units[0], "/orvo/JRNL", "Echec de diffusion vers une UTL");
  EXPECT_TRUE(Has(journal, "Echec de diffusion vers une UTL")) << journal;
  EXPECT_TRUE(Has(journal, "Absence de com. avec une ou plusieurs UTL")) << journal;
}

TEST_F(DomainSharingE2E, ARequestFromOutsideTheTableOrWithAnotherCodeGetsAnEmptyAnswer) {
  // curl posts from 127.0.0.1, which is no unit of B's table; then from A's address with a wrong code.
  auto post = [&](int32_t account, const std::string& from) {
    TBuffer body;
    TUnitDescription d;
    d.Identity = "Intruder";
    TZepBirth birth;
    birth.SID = "Site";
    birth.Identity = {99, account, 1};
    birth.Description = &d;
    AppendZepBirth(body, birth);
    const std::filesystem::path file = Units[1].Program->Dir() / "body.bin";
    std::ofstream(file, std::ios::binary) << body.View();
    return RunCurl({"-s", "--interface", from, "-X", "POST", "--data-binary", "@" + file.string(),
                    Units[1].Program->Url("/orvo/RESS/plexar/Service")});
  };
  const TCaptured outside = post(kAccount, "127.0.0.1");
  EXPECT_EQ(outside.Status, 0);
  EXPECT_EQ(outside.Out, "");
  const TCaptured wrong = post(kAccount + 1, Units[0].Address);
  EXPECT_EQ(wrong.Status, 0);
  EXPECT_EQ(wrong.Out, "");
  const TCaptured member = post(kAccount, Units[0].Address);
  EXPECT_TRUE(Has(member.Out, "CMD=\"ZID\" ID=\"ID1\" ST=\"1|\"")) << member.Out;
}

}  // namespace domain_sharing_e2e
