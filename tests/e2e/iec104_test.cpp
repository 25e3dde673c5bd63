// The IEC 60870-5-104 outstation in the real program, driven by a control centre of our own written in
// python (tests/fieldbus/iec104/iec104_client.py) over loopback on the port the program chose. Everything
// is set up through the program's pages: a connection of protocol 41, a site with common address 1, a
// single-point range, a counter range and a command range. The client starts data transfer, interrogates,
// commands, synchronises the clock and receives spontaneous changes; dumpcap records the link and tshark
// decodes every frame without a malformed mark. Two control stations connected at once each receive every
// change, a third that has not started data transfer none; a station that acknowledges no I-frame, or
// confirms no test frame, is dropped after t1. The site and range pages are shown in headless Chromium.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/browser.h"
#include "testing/page_steps.h"
#include "testing/process.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace iec104_e2e_test {

constexpr const char* kPassword = "Iec104-Pw-1";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class Iec104E2E : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(program_.Start(kPassword)) << program_.Output(); }
  void TearDown() override { EXPECT_EQ(program_.Stop(), 0) << program_.Output(); }
  std::string Get(const std::string& path) { return AdminGet(program_.Url(path), kPassword); }
  std::string Post(const std::string& path, const std::vector<std::string>& fields) {
    return AdminPost(program_.Url(path), kPassword, fields);
  }
  // The outstation's connection on a port the program chooses; its port once it listens (0 when it does not).
  uint16_t MakeConnection(const std::vector<std::string>& settings) {
    Post("/Net/LAN", {"BP_13="});
    Post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Protocol=41"});
    std::vector<std::string> fields = {"Net.LAN.Cnx_1.HotePort=0", "Net.LAN.Cnx_1.WDDelay=0"};
    for (const auto& s : settings) fields.push_back("Net.LAN.Cnx_1." + s);
    fields.push_back("Net.LAN.Cnx_1.AutoStart=1");
    fields.push_back("Net.LAN.Cnx_1=1");
    Post("/Net/LAN/Cnx_1", fields);
    Get("/Net/LAN/Cnx_1");
    const std::string mark = "IEC 60870-5-104 listening on 127.0.0.1:";
    if (!program_.WaitFor(mark)) return 0;
    const std::string out = program_.Output();
    return static_cast<uint16_t>(std::stoi(out.substr(out.rfind(mark) + mark.size())));
  }
  void Set(const std::string& resource, std::vector<std::string> fields, int tab = 13) {
    std::string path = "orvo.RESS." + resource;
    for (auto& f : fields) f = path + "." + f;
    for (char& c : path)
      if (c == '.') c = '/';
    Post("/" + path + "-" + std::to_string(tab), fields);
  }
  // The client with the steps, running beside the test.
  bool StartClient(TProcess& client, uint16_t port, std::vector<std::string> steps) {
    std::vector<std::string> args = {
        "/usr/bin/python3", std::string(ORVO_TEST_SOURCE_DIR) + "/tests/fieldbus/iec104/iec104_client.py",
        std::to_string(port)};
    args.insert(args.end(), steps.begin(), steps.end());
    return client.Start(args);
  }
  // dumpcap on the loopback for the port; false when it does not capture.
  bool Capture(TProcess& dumpcap, uint16_t port, const fs::path& file) {
    if (!dumpcap.Start({"/usr/bin/dumpcap", "-q", "-i", "lo", "-f", "tcp port " + std::to_string(port), "-w",
                        file.string()}) ||
        !dumpcap.WaitFor("Capturing on", 10))
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the filter is set a moment later
    return true;
  }
  // The capture decoded by tshark's dissector: no malformed frame, at least `least` frames.
  void ExpectDecoded(TProcess& dumpcap, uint16_t port, const fs::path& file, int least) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    dumpcap.Signal(SIGINT);
    dumpcap.Wait(10);
    const TCaptured decoded =
        RunCaptured({"/usr/bin/tshark", "-r", file.string(), "-d",
                     "tcp.port==" + std::to_string(port) + ",iec60870_104", "-Y", "iec60870_104", "-T",
                     "fields", "-e", "frame.number", "-e", "_ws.malformed", "-e", "_ws.expert"},
                    nullptr, 120);
    EXPECT_EQ(decoded.Status, 0) << decoded.Err;
    int frames = 0;
    for (size_t at = 0; (at = decoded.Out.find('\n', at)) != std::string::npos; ++at) ++frames;
    EXPECT_GE(frames, least) << decoded.Out;
    EXPECT_FALSE(Has(decoded.Out, "alformed")) << decoded.Out;
  }
  // Runs the client with the steps; its output lines.
  std::string Client(uint16_t port, std::vector<std::string> steps) {
    std::vector<std::string> args = {
        "/usr/bin/python3", std::string(ORVO_TEST_SOURCE_DIR) + "/tests/fieldbus/iec104/iec104_client.py",
        std::to_string(port)};
    args.insert(args.end(), steps.begin(), steps.end());
    const TCaptured run = RunCaptured(args, nullptr, 60);
    EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
    return run.Out;
  }

  TTestProgram program_{"iec104-e2e"};
};

TEST_F(Iec104E2E, AControlCentreInterrogatesCommandsAndReceivesChangesAndTsharkDecodesEveryFrame) {
  const uint16_t port = MakeConnection({"TimeoutT3=2"});
  ASSERT_NE(port, 0) << program_.Output();
  // Site R00001 (common address 1), ranges R00002 (Type 1, IOA 100, 3 objects), R00003 (Type 5, IOA 500),
  // R00004 (Type 7, IOA 200, 2 objects).
  Get("/orvo/RESS-36?ZODClass=395");
  Set("R00001", {"Address=1", "Connexion=:Net.LAN.Cnx_1"});
  for (int i = 0; i < 3; ++i) Post("/orvo/RESS/R00001-13", {"BP_38="});
  Set("R00001.R00002", {"Type=1", "Address=100", "Count=3"});
  Set("R00001.R00003", {"Type=5", "Address=500", "Count=1"});
  Set("R00001.R00004", {"Type=7", "Address=200", "Count=2"});
  Set("R00001.R00002", {"InLink02=1"});
  Set("R00001.R00003", {"InLink01=123456"});

  const fs::path capture = program_.Dir() / "iec104.pcap";
  TProcess dumpcap;
  bool capturing = dumpcap.Start({"/usr/bin/dumpcap", "-q", "-i", "lo", "-f",
                                  "tcp port " + std::to_string(port), "-w", capture.string()});
  if (capturing) capturing = dumpcap.WaitFor("Capturing on", 10);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the filter is set a moment later

  // The changes made before the client came wait for its STARTDT (the client reads until the last of them);
  // an idle link is tested after t3 (2 s): the client reads until the test frame comes.
  std::string out =
      Client(port, {"startdt", "until", "type=37 ", "5",     "gi",    "1",    "20",  "ci",   "1",   "5",
                    "sc",      "1",     "201",      "0x81",  "sc",    "1",    "201", "0x01", "cmd", "100",
                    "99",      "0",     "6",        "14",    "cmd",   "45",   "1",   "200",  "3",   "01",
                    "cmd",     "45",    "1",        "999",   "6",     "01",   "cmd", "102",  "1",   "100",
                    "5",       "",      "cs",       "65535", "until", "U 43", "10"});
  EXPECT_TRUE(Has(out, "U 0B\n")) << out;
  // The change of input 2 went out spontaneously with its CP56Time2a.
  EXPECT_TRUE(Has(out, "type=30 sq=0 n=1 cot=3 neg=0 oa=0 ca=1 objs=101:01")) << out;
  EXPECT_TRUE(Has(out, "type=37 sq=0 n=1 cot=3 neg=0 oa=0 ca=1 objs=500:40e2010000")) << out;
  // General interrogation: confirmation, the single points in one sequence, termination.
  EXPECT_TRUE(Has(out, "type=100 sq=0 n=1 cot=7 neg=0 oa=0 ca=1 objs=0:14")) << out;
  EXPECT_TRUE(Has(out, "type=1 sq=1 n=3 cot=20 neg=0 oa=0 ca=1 objs=100:000100")) << out;
  EXPECT_TRUE(Has(out, "type=100 sq=0 n=1 cot=10 neg=0 oa=0 ca=1 objs=0:14")) << out;
  // Counter interrogation: the counters alone.
  EXPECT_TRUE(Has(out, "type=15 sq=1 n=1 cot=37 neg=0 oa=0 ca=1 objs=500:40e2010000")) << out;
  // Select and execute of IOA 201.
  EXPECT_TRUE(Has(out, "type=45 sq=0 n=1 cot=7 neg=0 oa=0 ca=1 objs=201:81")) << out;
  EXPECT_TRUE(Has(out, "type=45 sq=0 n=1 cot=10 neg=0 oa=0 ca=1 objs=201:01")) << out;
  // Refusals: cause 3 (45), an address outside every range (47), a read command (44).
  EXPECT_TRUE(Has(out, "type=45 sq=0 n=1 cot=45 neg=0 oa=0 ca=1 objs=200:01")) << out;
  EXPECT_TRUE(Has(out, "type=45 sq=0 n=1 cot=47 neg=0 oa=0 ca=1 objs=999:01")) << out;
  EXPECT_TRUE(Has(out, "type=102 sq=0 n=1 cot=44")) << out;
  // No answer for common address 99; the clock synchronisation to every station is confirmed by site 1.
  EXPECT_FALSE(Has(out, "ca=99")) << out;
  EXPECT_TRUE(Has(out, "type=103 sq=0 n=1 cot=7 neg=0 oa=0 ca=1")) << out;
  // The idle link is tested.
  EXPECT_TRUE(Has(out, "U 43\n")) << out;
  EXPECT_FALSE(Has(out, "CLOSED")) << out;
  // The executed command drove output 2.
  std::string range = Get("/orvo/RESS/R00001-7");
  range = AsRead(std::move(range));
  EXPECT_TRUE(Has(range, "201 = True")) << range;

  if (capturing) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    dumpcap.Signal(SIGINT);
    dumpcap.Wait(10);
    const TCaptured decoded =
        RunCaptured({"/usr/bin/tshark", "-r", capture.string(), "-d",
                     "tcp.port==" + std::to_string(port) + ",iec60870_104", "-Y", "iec60870_104", "-T",
                     "fields", "-e", "frame.number", "-e", "_ws.malformed", "-e", "_ws.expert"},
                    nullptr, 120);
    EXPECT_EQ(decoded.Status, 0) << decoded.Err;
    int frames = 0;
    for (size_t at = 0; (at = decoded.Out.find('\n', at)) != std::string::npos; ++at) ++frames;
    EXPECT_GE(frames, 20) << decoded.Out;
    EXPECT_FALSE(Has(decoded.Out, "alformed")) << decoded.Out;
  }
}

TEST_F(Iec104E2E, TwoStartedStationsEachReceiveEveryChangeAndOneNotStartedNone) {
  const uint16_t port = MakeConnection({"TimeoutT3=0"});
  ASSERT_NE(port, 0) << program_.Output();
  // Site R00001 (common address 1), range R00002 (Type 1, IOA 100).
  Get("/orvo/RESS-36?ZODClass=395");
  Set("R00001", {"Address=1", "Connexion=:Net.LAN.Cnx_1"});
  Post("/orvo/RESS/R00001-13", {"BP_38="});
  Set("R00001.R00002", {"Type=1", "Address=100", "Count=1"});
  const fs::path capture = program_.Dir() / "iec104-two.pcap";
  TProcess dumpcap;
  const bool capturing = Capture(dumpcap, port, capture);

  // A change made before any station came waits for the first stations that start data transfer. C only
  // connects: it takes no change, so that none is lost for A and B, which start data transfer and then
  // each receive every change (and acknowledge it).
  Set("R00001.R00002", {"InLink01=1"});
  TProcess a, b, c;
  ASSERT_TRUE(StartClient(c, port, {"wait", "60"}));
  const std::vector<std::string> started = {"startdt",     "until", "objs=100:00", "60",   "ack", "until",
                                            "objs=100:01", "60",    "ack",         "wait", "0.5"};
  ASSERT_TRUE(StartClient(a, port, started));
  ASSERT_TRUE(StartClient(b, port, started));
  ASSERT_TRUE(a.WaitFor("U 0B", 30)) << a.Output();
  ASSERT_TRUE(b.WaitFor("U 0B", 30)) << b.Output();
  Set("R00001.R00002", {"InLink01=0"});
  EXPECT_TRUE(a.WaitFor("objs=100:00", 30)) << a.Output();
  EXPECT_TRUE(b.WaitFor("objs=100:00", 30)) << b.Output();
  Set("R00001.R00002", {"InLink01=1"});
  EXPECT_EQ(a.Wait(30), 0) << a.Output();
  EXPECT_EQ(b.Wait(30), 0) << b.Output();
  // Each change made while both were started went out to each, spontaneously; the one made before them
  // to one of them at least.
  size_t ones = 0;
  for (TProcess* station : {&a, &b}) {
    const std::string& out = station->Output();
    EXPECT_TRUE(Has(out, "type=30 sq=0 n=1 cot=3 neg=0 oa=0 ca=1 objs=100:00")) << out;
    const size_t zero = out.find("objs=100:00");
    EXPECT_NE(out.find("objs=100:01", zero), std::string::npos) << out;
    for (size_t at = 0; (at = out.find("objs=100:01", at)) != std::string::npos; ++at) ++ones;
    EXPECT_FALSE(Has(out, "CLOSED")) << out;
  }
  EXPECT_GE(ones, 3u) << a.Output() << b.Output();
  EXPECT_FALSE(Has(c.Output(), "I ns=")) << c.Output();
  c.Stop(5);
  if (capturing) ExpectDecoded(dumpcap, port, capture, 8);
}

TEST_F(Iec104E2E, ASilentStationIsDroppedAfterT1) {
  // t1 2 s, no test frames: a station that acknowledges none of the I-frames sent to it.
  const uint16_t port = MakeConnection({"TimeoutT1=2", "TimeoutT3=0"});
  ASSERT_NE(port, 0) << program_.Output();
  Get("/orvo/RESS-36?ZODClass=395");
  Set("R00001", {"Address=1", "Connexion=:Net.LAN.Cnx_1"});
  Post("/orvo/RESS/R00001-13", {"BP_38="});
  Set("R00001.R00002", {"Type=1", "Address=100", "Count=1"});
  const fs::path capture = program_.Dir() / "iec104-silent.pcap";
  TProcess dumpcap;
  const bool capturing = Capture(dumpcap, port, capture);
  TProcess silent;
  ASSERT_TRUE(StartClient(silent, port, {"startdt", "wait", "60"}));
  ASSERT_TRUE(silent.WaitFor("U 0B", 30)) << silent.Output();
  // Four changes, four I-frames that the station leaves unacknowledged (it would acknowledge the eighth).
  for (int i = 0; i < 4; ++i) Set("R00001.R00002", {std::string("InLink01=") + (i % 2 == 0 ? "1" : "0")});
  // Closed within the wait: the client ends long before its 60 s.
  EXPECT_EQ(silent.Wait(40), 0) << silent.Output();
  EXPECT_TRUE(Has(silent.Output(), "objs=100:01")) << silent.Output();
  EXPECT_TRUE(Has(silent.Output(), "CLOSED")) << silent.Output();
  if (capturing) ExpectDecoded(dumpcap, port, capture, 5);

  // t1 2 s, a test frame every second: a station that never confirms one.
  Post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.TimeoutT3=1"});
  TProcess mute;
  ASSERT_TRUE(StartClient(mute, port, {"startdt", "wait", "60"}));
  ASSERT_TRUE(mute.WaitFor("U 0B", 30)) << mute.Output();
  EXPECT_EQ(mute.Wait(40), 0) << mute.Output();
  EXPECT_TRUE(Has(mute.Output(), "U 43")) << mute.Output();
  EXPECT_TRUE(Has(mute.Output(), "CLOSED")) << mute.Output();
}

TEST_F(Iec104E2E, AControlCentreNotAllowedIsClosedAndHostileOctetsAreSurvived) {
  const uint16_t port = MakeConnection({"AllowedPeers=127.0.0.9"});
  ASSERT_NE(port, 0) << program_.Output();
  // A close ends each wait early: the generous waits only matter on a loaded machine.
  std::string out = Client(port, {"startdt", "wait", "10"});
  EXPECT_TRUE(Has(out, "CLOSED")) << out;
  EXPECT_FALSE(Has(out, "U 0B")) << out;
  Post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.AllowedPeers=127.0.0.1"});
  // Stray octets, an APDU under 6 octets, a length over 253, then a STARTDT act that still starts.
  out = Client(port, {"raw", "0102", "raw", "68024300", "raw", "68FE", "raw", "68040700", "wait", "0.3",
                      "raw", "0000", "until", "U 0B", "10"});
  EXPECT_TRUE(Has(out, "U 0B")) << out;
  // An N(R) the outstation never sent closes the link.
  out = Client(port, {"startdt", "raw", "680401001000", "wait", "10"});
  EXPECT_TRUE(Has(out, "CLOSED")) << out;
}

TEST_F(Iec104E2E, SiteAndRangePagesShowTheirSettingsAndTheOverlap) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  Post("/Net/LAN", {"BP_13="});
  Post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Protocol=41"});
  Get("/orvo/RESS-36?ZODClass=395");
  Set("R00001", {"Address=7", "Connexion=:Net.LAN.Cnx_1"});
  Post("/orvo/RESS/R00001-13", {"BP_38="});
  Post("/orvo/RESS/R00001-13", {"BP_38="});
  Set("R00001.R00002", {"Type=4", "Address=100", "Count=10", "Date=2", "Threshold=10", "TopPeriod=13"});
  Set("R00001.R00003", {"Type=1", "Address=105", "Count=1"});
  const std::vector<std::string> shots = {"iec104_site_parameters.png", "iec104_range_parameters.png",
                                          "iec104_site_children.png"};
  const fs::path out = ScreenshotFolder("look/iec104", shots);
  TCaptured run =
      RunPageScript("tests/e2e/look/iec104_pages.mjs", {program_.Url(""), "admin", kPassword, out});
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  const std::vector<TPageStep> expects = {
      {"site_parameters",
       {"Communication", "Adresse de l'esclave (ASDU)", "Connexion IEC 60870-5-104", "Cnx_1"}},
      {"range_parameters",
       {"Définition de la plage", "Type de variables", "Entrée flottant (IEEE 32 bits)",
        "Avec horodatage long", "T36", "Adresse (IOA)", "Nombre de variables",
        "Nombre de changements maximum en mémoire", "Diffusion", "Sur changement",
        "Seuil de détection des changements (%)", "Périodique", "1 h", "Chevauchement des plages"}},
      {"other_range", {"Chevauchement des plages", "Entrée bit"}},
      {"site_children", {"R00002", "R00003", "Nombre de changements en mémoire: 0"}},
  };
  ExpectPageSteps(run.Out, expects);
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace iec104_e2e_test
