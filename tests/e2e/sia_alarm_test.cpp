// Alarms reach a monitoring centre in the running program: a script resource posts an apparition when the
// variable "Go" is set; the user Bob receives the events of its group through the alarm-receiver agent made
// on the agents list, whose table holds the resource with the codes BA/BR and reference 17. The receiver is
// our own python DC-09 receiver (tests/e2e/sia_receiver.py) on loopback TCP and UDP; it checks the CRC and
// length of each message, deciphers the enciphered ones with the key the program was started with, and
// acknowledges. The main connection carries the event and then the supervision messages; the secondary one
// (UDP, prefix 12, enciphered) has its own sequence numbers and takes over when the main one is switched off.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "functions/script/script_nodes.h"
#include "functions/script/script_resources.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "resources/resource.h"
#include "services/users/user.h"
#include "services/users/user_folder.h"
#include "testing/browser.h"
#include "testing/process.h"
#include "testing/run_folder.h"
#include "testing/saved_tree.h"
#include "tree/process/process_root.h"
#include "tree/system/system_node.h"

namespace fs = std::filesystem;

namespace sia_alarm_e2e {

constexpr const char* kPassword = "Sia-Alarm-Pw1";
constexpr const char* kKey = "00112233445566778899AABBCCDDEEFF";

constexpr const char* kScript =
    "if :orvo.Go then\r"
    "EventNew(\"Pump fault\";1;\"A\")\r"
    ":orvo.Go = 0\r"
    "end";

std::string ResourcePath;

void PlaceTree(const fs::path& data) {
  PlaceInSavedTree(data, [&](TTree& tree) {
    TNod* process = tree.Process();
    TNod* system = process->Root()->ChildById(kRootSystem);
    auto* users = dynamic_cast<TNodFolderUser*>(system->ChildById(kSysUser));
    ASSERT_NE(users, nullptr);
    TNodUser* bob = users->CreateUser("Bob", kUserKindUser, false);
    ASSERT_NE(bob, nullptr);
    ASSERT_TRUE(bob->Rename("Bob"));
    TAttribSet groups{};
    AttribSetInclude(groups, 0, true);
    static_cast<TNodPropAttribSet*>(bob->ChildById(kUserGroupDiff))->SetSet(groups);
    SetAsLong(*bob->ChildById(kUserDiffType), kDiffByPriority);
    process->FindOrCreateChild(&ClassTNodVarBoolean, "Go", true);
    TNod* registry = process->ChildById(kProcessRESS);
    auto* resource =
        static_cast<TNodRessScript*>(registry->FindOrCreateChild(&ClassTNodRessScript, "R00001", true));
    ASSERT_NE(resource, nullptr);
    static_cast<TNodPropAttribSet*>(resource->ChildById(kRessGroup))->SetSet(groups);
    SetAsText(*resource->Task()->ChildById(kScriptSource), kScript);
    ResourcePath = resource->GetPath();
  });
  if (::testing::Test::HasFatalFailure()) return;
  // The code catalogue the explorer reads.
  PlaceFileInSavedImage(
      data, "SIA.ZPF",
      ">\tFire\r\nFA\tFire Alarm\r\nFR\tFire Restoral\r\n>\tBurglary\r\nBA\tBurglary Alarm\r\n");
}

class SiaAlarm : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(program_.StartAndClose(kPassword)) << program_.Output();
    PlaceTree(program_.DataDir());
    if (HasFatalFailure()) return;
    program_.AllowClockSkips();
    ASSERT_TRUE(program_.Start(kPassword, {"--set", std::string("SIA.CryptKey=") + kKey}))
        << program_.Output();
    receiver_ = std::make_unique<TProcess>();
    ASSERT_TRUE(receiver_->Start({"/usr/bin/python3", "-u", ORVO_TEST_SOURCE_DIR "/tests/e2e/sia_receiver.py",
                                  "--tcp", "0", "--udp", "0", "--key", kKey}));
    ASSERT_TRUE(receiver_->WaitFor("LISTENING", 15)) << receiver_->Output();
    tcp_port_ = receiver_->WaitListeningPort(15, SOCK_STREAM);
    udp_port_ = receiver_->WaitListeningPort(15, SOCK_DGRAM);
    ASSERT_NE(tcp_port_, 0) << receiver_->Output();
    ASSERT_NE(udp_port_, 0) << receiver_->Output();
  }
  void TearDown() override {
    receiver_.reset();
    EXPECT_EQ(program_.Stop(), 0) << program_.Output();
  }
  std::string Get(const std::string& path) { return AsRead(AdminGet(program_.Url(path), kPassword)); }
  std::string Post(const std::string& path, const std::vector<std::string>& fields = {}) {
    return AsRead(AdminPost(program_.Url(path), kPassword, fields));
  }
  // The receiver's n-th message line (from 1), once it came (or empty after the time limit).
  std::string Message(int n, double seconds) {
    const std::string mark = "MESSAGE" + std::to_string(n) + " ";
    if (!receiver_->WaitFor(mark, seconds)) return {};
    const std::string& out = receiver_->Output();
    const size_t at = out.find(mark);
    return out.substr(at, out.find('\n', at) - at);
  }
  void Configure() {
    // The two connections of the SIA protocol: TCP to the receiver, and UDP with prefix 12, enciphered.
    for (int n = 1; n <= 2; ++n) {
      const std::string cnx = "Net.LAN.Cnx_" + std::to_string(n);
      Post("/Net/LAN", {"BP_13="});
      Post("/Net/LAN/Cnx_" + std::to_string(n), {cnx + ".Protocol=40"});
      Post("/Net/LAN/Cnx_" + std::to_string(n),
           {cnx + ".Kind=1", cnx + ".DestIP=127.0.0.1",
            cnx + ".DestPort=" + std::to_string(n == 1 ? tcp_port_ : udp_port_), cnx + ".AccNumber=1234",
            cnx + ".UDP=" + std::string(n == 2 ? "1" : "0"),
            cnx + ".AccPrefix=" + std::string(n == 2 ? "12" : ""),
            cnx + ".CryptEn=" + std::string(n == 2 ? "1" : "0"), cnx + "=1"});
    }
    Post("/orvo/Telegestion-2?ZIRClass=136");
    Post("/orvo/Telegestion/T001",
         {"orvo.Telegestion.T001.Cnx1=:Net.LAN.Cnx_1", "orvo.Telegestion.T001.Cnx2=:Net.LAN.Cnx_2",
          // Both connections are due for a supervision message 10 s from now.
          "orvo.Telegestion.T001.WDDelay=10", "orvo.Telegestion.T001=1"});
    Post("/orvo/Telegestion/T001-6?NOD=" + ResourcePath, {"x=1"});
    Post("/orvo/Telegestion/T001-7", {"C_00010001=BA", "C_00010002=BR", "C_00010003=17"});
    Post("/System/User/Bob-1", {"System.User.Bob.DIFF01.Agent=:orvo.Telegestion.T001"});
  }

  TTestProgram program_{"sia-alarm"};
  std::unique_ptr<TProcess> receiver_;
  uint16_t tcp_port_ = 0, udp_port_ = 0;
};

TEST_F(SiaAlarm, EventThenSupervisionOnBothConnectionsThenTheSecondTakesOver) {
  if (HasFatalFailure()) return;
  Configure();
  const std::string table = Get("/orvo/Telegestion/T001-5");
  ASSERT_NE(table.find("R00001"), std::string::npos) << table;
  ASSERT_NE(table.find("BR"), std::string::npos) << table;
  // The pages as a person sees them, in a browser, while the supervision time runs.
  const bool browser = BrowserToolsPresent();
  const fs::path out = ScreenshotFolder(
      "look/sia",
      {"sia_parameters.png", "sia_resources.png", "sia_explorer.png", "sia_edit.png", "sia_connection.png"});
  std::future<TCaptured> looking;
  if (browser)
    looking = std::async(std::launch::async, [&] {
      return RunPageScript("tests/e2e/look/sia_pages.mjs",
                           {program_.Url(), "admin", kPassword, out.string()});
    });
  Get("/orvo?Go=1");
  const std::string event = Message(1, 40);
  ASSERT_FALSE(event.empty()) << receiver_->Output() << program_.Output();
  for (const char* shows :
       {"\"transport\": \"tcp\"", "\"crc_ok\": true", "\"length_ok\": true", "\"encrypted\": false",
        "\"id\": \"SIA-DCS\"", "\"seq\": \"0001\"", "\"prefix\": \"0\"", "\"account\": \"00001234\"",
        "00001234|NBA0011^", "Pump fault"})
    EXPECT_NE(event.find(shows), std::string::npos) << shows << "\n" << event;
  // The time stamp is the UTC time of sending (the receiver's clock within seconds: a loaded machine may
  // take a few between stamping and printing, a time zone would be hours off).
  const size_t skew = event.find("\"skew\": ");
  ASSERT_NE(skew, std::string::npos) << event;
  EXPECT_LE(std::abs(std::stoi(event.substr(skew + 8))), 10) << event;

  // Supervision: the main connection's next number, and the secondary's first, enciphered, over UDP. They
  // are due 10 s after the set-up: the seconds pass on the program's clock, one every 0.2 s of real time
  // until both came (a second more in the middle of a short exchange does no harm).
  for (int s = 0; s <= 10 && !receiver_->WaitFor("MESSAGE3 ", 0.2); ++s)
    ASSERT_TRUE(program_.SkipClock(1000)) << program_.Output();
  const std::string null1 = Message(2, 40);
  const std::string null2 = Message(3, 30);
  const std::string both = null1 + "\n" + null2;
  ASSERT_FALSE(null2.empty()) << receiver_->Output() << program_.Output();
  const std::string& tcp = null1.find("\"tcp\"") != std::string::npos ? null1 : null2;
  const std::string& udp = null1.find("\"tcp\"") != std::string::npos ? null2 : null1;
  for (const char* shows :
       {"\"id\": \"NULL\"", "\"seq\": \"0002\"", "\"encrypted\": false", "\"data\": \"\""})
    EXPECT_NE(tcp.find(shows), std::string::npos) << shows << "\n" << both;
  for (const char* shows :
       {"\"transport\": \"udp\"", "\"id\": \"NULL\"", "\"seq\": \"0001\"", "\"encrypted\": true",
        "\"pad_ok\": true", "\"prefix\": \"000012\"", "\"crc_ok\": true", "\"data\": \"\""})
    EXPECT_NE(udp.find(shows), std::string::npos) << shows << "\n" << both;
  // The key never shows in the trace of the program nor on the connection's page.
  EXPECT_EQ(program_.Output().find(kKey), std::string::npos);
  EXPECT_EQ(Get("/Net/LAN/Cnx_2").find(kKey), std::string::npos);

  // The main connection switched off: the next event goes over the secondary one, enciphered.
  Post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1=0"});
  Get("/orvo?Go=1");
  const std::string moved = Message(4, 40);
  for (const char* shows : {"\"transport\": \"udp\"", "\"id\": \"SIA-DCS\"", "\"seq\": \"0002\"",
                            "\"encrypted\": true", "00001234|NBA0011^"})
    EXPECT_NE(moved.find(shows), std::string::npos) << shows << "\n" << moved << receiver_->Output();
  // The receiver's answer reaches the program a moment after the receiver printed the message.
  std::string bob;
  for (const double end = Deadline(30);
       Now() < end && (bob = Get("/System/User/Bob-1")).find("Ok (") == std::string::npos;)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_NE(bob.find("Ok ("), std::string::npos);

  if (!browser) GTEST_SKIP() << kBrowserToolsMissing;
  const TCaptured look = looking.get();
  ASSERT_EQ(look.Status, 0) << look.Out << look.Err;
  EXPECT_EQ(look.Out.find("FAIL "), std::string::npos) << look.Out;
  for (const char* shows : {"Intervalle entre transactions (s)", "Connexion principale",
                            "Connexion secondaire", "Liste des ressources"})
    EXPECT_NE(LineOf(look.Out, "STEP sia_parameters").find(shows), std::string::npos) << shows << look.Out;
  for (const char* shows :
       {"R00001", "Code apparition", "Code disparition", "BA", "BR", "17", "Supprimer: R00001"})
    EXPECT_NE(LineOf(look.Out, "STEP sia_resources").find(shows), std::string::npos) << shows << look.Out;
  for (const char* shows :
       {"FA: Fire Alarm", "BA: Burglary Alarm", "Annuler les filtres", "Code Fire", "Code Burglary"})
    EXPECT_NE(LineOf(look.Out, "STEP sia_explorer").find(shows), std::string::npos) << shows << look.Out;
  EXPECT_NE(LineOf(look.Out, "DROPPED").find("FA"), std::string::npos) << look.Out;
  const std::string edit = LineOf(look.Out, "STEP sia_edit");
  for (const char* shows : {"Edition des codes alarmes", "checked=1", "BA", "FA"})
    EXPECT_NE(edit.find(shows), std::string::npos) << shows << "\n" << edit;
  for (const char* shows : {"Numéro du transmetteur", "Préfixe du transmetteur"})
    EXPECT_NE(LineOf(look.Out, "STEP sia_connection").find(shows), std::string::npos) << shows << look.Out;
}

}  // namespace sia_alarm_e2e
