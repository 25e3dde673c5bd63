// The ZOP peer protocol in the real program, driven from outside: a peer of our own in python
// (tests/net/zop/zop_peer.py) talks to a ZOP server connection that the program opens on a port of its
// choice, and a second program, whose ZOP client connection points at the first, is its peer. The peer
// pings, logs in as the administrator and as a guest, reads, writes and edits the tree, and sends what a
// hostile or broken peer sends: garbage, damaged frames, the kinds that are not interpreted, publications
// before any Ping and of the wrong kind, too many wrong passwords.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "testing/browser.h"
#include "testing/page_steps.h"
#include "testing/process.h"
#include "testing/program_ports.h"
#include "testing/run_folder.h"

namespace zop_e2e_test {

constexpr const char* kPassword = "Zop-Admin-Pw1";
constexpr const char* kGuestPassword = "Guest-Pw-22";
// A value every tree has: the system node's version text (a peer names nodes from the root).
constexpr const char* kValuePath = ":System";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class ZopE2E : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(program_.Start(kPassword)) << program_.Output(); }
  void TearDown() override { EXPECT_EQ(program_.Stop(), 0) << program_.Output(); }

  std::string Post(TTestProgram& program, const std::string& path, const std::vector<std::string>& fields) {
    return AdminPost(program.Url(path), kPassword, fields);
  }
  // A ZOP connection Cnx_1 of the LAN with the fields given; for a server, its port once it listens.
  uint16_t MakeConnection(TTestProgram& program, const std::vector<std::string>& settings, bool server) {
    Post(program, "/Net/LAN", {"BP_13="});
    Post(program, "/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Protocol=3"});
    std::vector<std::string> fields;
    for (const auto& s : settings) fields.push_back("Net.LAN.Cnx_1." + s);
    fields.push_back("Net.LAN.Cnx_1.AutoStart=1");
    fields.push_back("Net.LAN.Cnx_1=1");
    Post(program, "/Net/LAN/Cnx_1", fields);
    if (!server) return 0;
    // The LAN's default ZOP server listens on its own port (81 as root, else 8181, or it retries): the new
    // connection is the one on a port of the system's choice.
    const std::string mark = "ZOP listening on 127.0.0.1:";
    for (const double end = Deadline(20); Now() < end;) {
      const std::string out = program.Output();
      for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) {
        const int port = std::stoi(out.substr(at + mark.size()));
        if (port != 81 && port != 8181) return static_cast<uint16_t>(port);
      }
      program.WaitFor(mark + "__never__", 0.2);
    }
    return 0;
  }
  uint16_t MakeServer(TTestProgram& program) {
    // Its sessions work on the whole tree (Domain: the root).
    return MakeConnection(program, {"Kind=2", "HotePort=0", "Domain=:"}, true);
  }
  // A user "Visitor" with a password, of the kind given (1 guest, 2 user, 3 installer).
  void MakeVisitor(int kind) {
    if (!visitor_) Post(program_, "/System/User", {"BP_13="});
    visitor_ = true;
    Post(program_, "/System/User/U00001-1",
         {"C_00010001=Visitor", std::string("C_00010002=") + kGuestPassword,
          "C_00010004=" + std::to_string(kind), "C_00010005=1"});
  }
  // Runs the peer with the steps; its output lines but those of the program's own Pings (answered by the
  // peer whenever they come).
  std::string Peer(uint16_t port, std::vector<std::string> steps) {
    std::vector<std::string> args = {"/usr/bin/python3",
                                     std::string(ORVO_TEST_SOURCE_DIR) + "/tests/net/zop/zop_peer.py",
                                     std::to_string(port)};
    args.insert(args.end(), steps.begin(), steps.end());
    const TCaptured run = RunCaptured(args, nullptr, 60);
    EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
    std::string out;
    for (size_t at = 0, nl; (nl = run.Out.find('\n', at)) != std::string::npos; at = nl + 1)
      if (run.Out.compare(at, 7, "GOTPING") != 0) out += run.Out.substr(at, nl + 1 - at);
    return out;
  }

  TTestProgram program_{"zop-e2e"};
  bool visitor_ = false;
};

TEST_F(ZopE2E, APeerPingsLogsInReadsWritesAndEditsTheTree) {
  const uint16_t port = MakeServer(program_);
  ASSERT_NE(port, 0) << program_.Output();
  MakeVisitor(1);
  const std::string admin = std::string("Admin:") + kPassword;
  // Each step of the peer and the start and end of the line it prints.
  struct TStep {
    std::vector<std::string> Step;
    const char* Starts;
    const char* Ends;
  } const steps[] = {
      // The worked Ping frame (reference 0, identity "A") is answered with a Pong of status 0.
      {{"raw", "02008001410000502D03"}, "PONG ", " 0"},
      // Identified but not logged in: reads, writes, subtrees and edits need a login.
      {{"read", kValuePath}, "STATUS 3", ""},
      {{"write", kValuePath, "s", "x"}, "STATUS 3", ""},
      {{"zod", "0x80", ":System"}, "STATUS 3", ""},
      {{"edit", "3", "0", ":System", "Renamed"}, "STATUS 3", ""},
      // A wrong password and a guest are refused, and the guest still may not read.
      {{"ping", "A", "Admin:wrong"}, "PONG ", " 3"},
      {{"ping", "A", std::string("Visitor:") + kGuestPassword}, "PONG ", " 3"},
      {{"read", kValuePath}, "STATUS 3", ""},
      // The administrator logs in.
      {{"ping", "A", admin}, "PONG ", " 0"},
      {{"read", kValuePath}, "VALUE ", ""},
      {{"read", "No.Such.Node"}, "STATUS 2", ""},
      // The subtree of the clock with node parts; the system node and its direct children only.
      {{"zod", "0x80", ":System.Clock"}, "ZOD ", ""},
      {{"zod", "0xC0", ":System"}, "ZOD ", ""},
      // A folder created (class 2) and read back, an operation that is not carried out, the root that is
      // never killed, the folder killed.
      {{"edit", "1", "2", ":System", "Made"}, "STATUS 0", ""},
      {{"zod", "0x80", ":System.Made"}, "ZOD 1", ""},
      {{"edit", "9", "0", ":System", "x"}, "STATUS 8", ""},
      {{"edit", "2", "0", ":", "x"}, "STATUS 3", ""},
      {{"edit", "2", "0", ":System.Made", "x"}, "STATUS 0", ""},
  };
  std::vector<std::string> args;
  for (const auto& s : steps) args.insert(args.end(), s.Step.begin(), s.Step.end());
  const std::string out = Peer(port, args);
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(out.substr(at, nl - at));
  ASSERT_EQ(lines.size(), std::size(steps)) << out;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind(steps[i].Starts, 0), 0u) << i << ": " << lines[i] << "\n" << out;
    const std::string ends = steps[i].Ends;
    EXPECT_TRUE(lines[i].size() >= ends.size() &&
                lines[i].compare(lines[i].size() - ends.size(), ends.size(), ends) == 0)
        << i << ": " << lines[i] << "\n"
        << out;
  }
  // The subtrees hold more than their top node, the whole system subtree more than its direct children.
  EXPECT_GT(std::stoi(lines[11].substr(4)), 2) << out;
  EXPECT_GT(std::stoi(lines[12].substr(4)), 2) << out;
  EXPECT_EQ(
      Peer(port, {"ping", "A", admin, "zod", "0x80", ":System"}).find("ZOD " + lines[12].substr(4) + "\n"),
      std::string::npos);
  // A user of kind User is refused as well; an installer logs in.
  MakeVisitor(2);
  std::string visitor =
      Peer(port, {"ping", "A", std::string("Visitor:") + kGuestPassword, "read", kValuePath});
  EXPECT_TRUE(Has(visitor, " 3\nSTATUS 3")) << visitor;
  MakeVisitor(3);
  visitor = Peer(port, {"ping", "A", std::string("Visitor:") + kGuestPassword, "read", kValuePath});
  EXPECT_TRUE(Has(visitor, " 0\nVALUE String ")) << visitor;
  // The password never reaches the log.
  EXPECT_FALSE(Has(program_.Output(), kPassword)) << program_.Output();
}

TEST_F(ZopE2E, BadInputIsSurvivedAndWrongPasswordsCloseTheSession) {
  const uint16_t port = MakeServer(program_);
  ASSERT_NE(port, 0) << program_.Output();
  std::string out = Peer(
      port, {// Publication before any Ping: refused.
             "write", "ZOPImport", "b", "10",
             // Garbage before STX, a bad CRC, a DLE last, a one-byte message: no answer; then a good frame.
             "quiet", "41424302", "quiet", "02008001410000502D04", "quiet", "02008010", "quiet", "03",
             "quiet", "0200F37E1403",
             // An out-of-order segment drops the message.
             "quiet", "0282F3AAAA03",
             // The kinds that are not interpreted.
             "kind", "5", "kind", "6", "kind", "7", "kind", "12", "kind", "0",
             // After a Ping: a publication of the wrong kind; a blob, read as a publication of the site its
             // first line names.
             "ping", "A", "write", "ZOPImport", "l", "5", "write", "ZOPImport", "b", "10",
             // A message of 510 bytes (length header) and one of 509 (two segments) are put back together.
             "big", "510", "big", "509"});
  const std::vector<std::string> expected = {
      "STATUS 3", "SILENT", "SILENT", "SILENT", "SILENT",   "SILENT",   "SILENT",   "SILENT",  "SILENT",
      "SILENT",   "SILENT", "SILENT", "PONG",   "STATUS 8", "STATUS 0", "STATUS 3", "STATUS 3"};
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(out.substr(at, nl - at));
  ASSERT_EQ(lines.size(), expected.size()) << out;
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << i << ": " << lines[i] << "\n" << out;

  // Three wrong passwords in one session: three refusals, then the session is closed.
  out = Peer(port, {"ping", "A", "Admin:w1", "ping", "A", "Admin:w2", "ping", "A", "Admin:w3", "wait", "2"});
  EXPECT_EQ(out.find("PONG * 3"), 0u) << out;
  EXPECT_TRUE(Has(out, "CLOSED")) << out;
  EXPECT_FALSE(Has(out, "PONG * 0")) << out;
  // The program still serves the next peer.
  out = Peer(port, {"raw", "02008001410000502D03"});
  EXPECT_TRUE(Has(out, "PONG * 0")) << out;
}

TEST_F(ZopE2E, TwoProgramsArePeers) {
  const uint16_t port = MakeServer(program_);
  ASSERT_NE(port, 0) << program_.Output();
  // The second program's ZOP client connection points at the first; each pings the other and answers
  // the other's Ping. The client connection's monitor shows the exchange.
  TTestProgram client("zop-e2e-client");
  ASSERT_TRUE(client.Start(kPassword)) << client.Output();
  MakeConnection(client, {"Kind=1", "DestIP=127.0.0.1", "DestPort=" + std::to_string(port), "Monitor=1"},
                 false);
  std::string monitor;
  for (const double end = Deadline(15); Now() < end;) {
    monitor = AdminGet(client.Url("/Net/LAN/Cnx_1-1000"), kPassword);
    monitor = AsRead(std::move(monitor));
    if (Has(monitor, "ZOP_Pong       *|Ok") && Has(monitor, "ZOP_Ping       *")) break;
    client.WaitFor("__never__", 0.3);
  }
  // Its own Ping answered with status 0, and the first program's Ping received.
  EXPECT_TRUE(Has(monitor, "ZOP_Pong       *|Ok")) << monitor;
  EXPECT_TRUE(Has(monitor, "ZOP_Ping       *")) << monitor;
  EXPECT_EQ(client.Stop(), 0) << client.Output();
}

// Program A publishes three values and its journal to program B over loopback: B makes A's site with the
// variables of the right class, the values follow, B's "Subscription" page lists them, A's PushCount rises
// and A's journal events reach the "Events" folder of B's site.
TEST_F(ZopE2E, AProgramPublishesToItsPeer) {
  const uint16_t port = MakeServer(program_);
  ASSERT_NE(port, 0) << program_.Output();
  TTestProgram a("zop-e2e-publisher");
  ASSERT_TRUE(a.Start(kPassword)) << a.Output();
  MakeConnection(a, {"Kind=1", "DestIP=127.0.0.1", "DestPort=" + std::to_string(port)}, false);
  // A digital and an analog variable (R00001, R00002) and the publication (R00003).
  for (int cls : {558, 559, 345}) AdminGet(a.Url("/orvo/RESS-36?ZODClass=" + std::to_string(cls)), kPassword);
  const std::string pub = "orvo.RESS.R00003.";
  Post(a, "/orvo/RESS/R00003-13",
       {pub + "PushCnx=:Net.LAN.Cnx_1", pub + "PushJrnl=1", pub + "PushIdentity=PUB-A"});
  for (const char* item :
       {":orvo.RESS.R00001.Manual", ":orvo.RESS.R00002.MinLimit", ":orvo.RESS.R00002.FArgs"})
    Post(a, "/orvo/RESS/R00003-13", {pub + "ItemAdd=" + item});
  Post(a, "/orvo/RESS/R00002-13", {"orvo.RESS.R00002.MinLimit=12", "orvo.RESS.R00002.FArgs=abc"});
  Post(a, "/orvo/RESS/R00003-13", {pub + "PushAll=1"});

  auto wait_page = [&](TTestProgram& program, const std::string& path,
                       const std::vector<std::string>& parts) {
    std::string page;
    for (const double end = Deadline(20); Now() < end;) {
      page = AdminGet(program.Url(path), kPassword);
      bool all = true;
      for (const auto& part : parts) all = all && Has(page, part);
      if (all) return page;
      program.WaitFor("__never__", 0.3);
    }
    return page;
  };
  // B's "Subscription" page: the site "PUB-A" and its three variables with their values.
  const std::vector<std::string> rows = {
      "PUB-A", ":orvo.RESS.R00001.Manual", ":orvo.RESS.R00002.MinLimit", ":orvo.RESS.R00002.FArgs", ">abc<",
      ">12<"};
  std::string list = wait_page(program_, "/orvo/ZOPImport-1", rows);
  for (const auto& row : rows) EXPECT_TRUE(Has(list, row)) << row << "\n" << list << a.Output();
  const std::string sites = wait_page(program_, "/orvo/ZOPImport-0", {"PUB-A"});
  EXPECT_TRUE(Has(sites, "PUB-A")) << sites;
  // The site's children: an integer, a real and a text variable, both ways (the items are saved and shown).
  const std::string children = AdminGet(program_.Url("/orvo/RESS/R00001-7"), kPassword);
  for (const char* kind : {"Import/Export&nbsp;entier", "Import/Export&nbsp;r", "Import/Export&nbsp;texte"})
    EXPECT_TRUE(Has(children, kind)) << kind << "\n" << children;

  // A change follows at once (no period to wait for: the next message carries it; the deadline of wait_page
  // is generous for a loaded machine), then A's PushCount rises.
  auto push_count = [&] {
    std::string schema;
    bool in_tag = false;
    for (char c : AdminGet(a.Url("/orvo/RESS/R00003-8"), kPassword)) {
      if (c == '<') in_tag = true;
      if (!in_tag) schema += c;
      if (c == '>') in_tag = false;
    }
    // The pin's label, then its value.
    const size_t at = schema.rfind("R00003.PushCount");
    const size_t digits = at == std::string::npos ? at : schema.find_first_of("0123456789", at + 16);
    return digits == std::string::npos ? -1 : std::stoi(schema.substr(digits));
  };
  const int count = push_count();
  EXPECT_GT(count, 0);
  Post(a, "/orvo/RESS/R00002-13", {"orvo.RESS.R00002.MinLimit=42"});
  list = wait_page(program_, "/orvo/ZOPImport-1", {">42<"});
  EXPECT_TRUE(Has(list, ">42<")) << list;
  int later = push_count();
  for (const double end = Deadline(10); later <= count && Now() < end; later = push_count())
    a.WaitFor("__never__", 0.2);
  EXPECT_GT(later, count);

  // B keeps A's journal events as imported events: an event of A's digital variable reaches them.
  Post(program_, "/orvo/RESS/R00001-13", {"orvo.RESS.R00001.ZOPEvtEnable=1"});
  Post(a, "/orvo/RESS/R00001-6", {"orvo.RESS.R00001.Jrnl=2"});
  Post(a, "/orvo/RESS/R00001-13", {"orvo.RESS.R00001.Manual=1"});
  const std::string events =
      wait_page(program_, "/orvo/RESS/R00001/Events-7", {"R00001", "ON&nbsp;(Manuel)"});
  EXPECT_TRUE(Has(events, "ON&nbsp;(Manuel)")) << events << a.Output();

  // What a person sees: B's subscription lists and site, A's publication and its items.
  const std::vector<std::string> shots = {"zop_sites.png",  "zop_subscription.png", "zop_site.png",
                                          "zop_events.png", "zop_publication.png",  "zop_items.png",
                                          "zop_frames.png", "zop_dropped.png"};
  const std::filesystem::path shot_dir = ScreenshotFolder("look/zop", shots);
  const TCaptured run =
      RunPageScript("tests/e2e/look/zop_pages.mjs",
                    {"admin", kPassword, shot_dir, "zop_sites=" + program_.Url("/orvo/ZOPImport-0"),
                     "zop_subscription=" + program_.Url("/orvo/ZOPImport-1"),
                     "zop_site=" + program_.Url("/orvo/RESS/R00001-13"),
                     "zop_events=" + program_.Url("/orvo/RESS/R00001/Events-7"),
                     "zop_publication=" + a.Url("/orvo/RESS/R00003-13"),
                     "zop_items=" + a.Url("/orvo/ZOPExport-1?ITEM=:orvo.RESS.R00003"),
                     "zop_frames=" + a.Url("/orvo/ZOPExport")});
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  ExpectPageSteps(
      run.Out,
      {
          {"zop_sites", {"Abonnements", "Liste des sites", "Liste des abonnements", "PUB-A", "Transactions"}},
          {"zop_subscription", {"Valeur importée", ":orvo.RESS.R00002.MinLimit", "42", "abc"}},
          {"zop_site", {"Garder les événements du pair", "Donner les groupes des événements", "Identité"}},
          {"zop_events", {"R00001", "ON (Manuel)"}},
          {"zop_publication",
           {"Publication du journal des événements", "Identité publiée", "PUB-A", "Chien de garde (s)"}},
          {"zop_items",
           {"Liste des liens (3)", ":orvo.RESS.R00002.FArgs", "Les 50 derniers changements", "BuildEnd"}},
          // The folder page without a name: the publication kept from the list above, beside the variables
          // tree.
          {"zop_frames", {"[FrZOPExportMenu] Liste des liens (3)", "[FrZOPExportSlide] Liste des variables"}},
          // A variable of the tree dropped on the list is published.
          {"zop_dropped",
           {"PICKED :orvo.RESS.R00001", "Liste des liens (4)", "Exciter les liens", "Tout retirer"}},
      });
  EXPECT_EQ(a.Stop(), 0) << a.Output();
}

// A peer of our own writes publication messages: a site is made for its identity and takes the first
// credentials; wrong credentials, a line over 255 characters and a message without lines are survived.
TEST_F(ZopE2E, PublicationsOfAPeerOfOurOwn) {
  const uint16_t port = MakeServer(program_);
  ASSERT_NE(port, 0) << program_.Output();
  const std::string head = "PEER-P\\tUser:Pw1\\t2C\\t0\\tFalse\\t\\r";
  const std::string line = "20240101000000\\t:x.V\\tLabel\\tV4WR.\\t7\\r";
  const std::string out =
      Peer(port, {"ping", "PEER-P", "write", "ZOPImport", "t", head + line, "write", "ZOPImport", "t",
                  "PEER-P\\tUser:pw1\\t2C\\t\\r" + line, "write", "ZOPImport", "t",
                  "PEER-P\\tuser:Pw1\\t2C\\t\\r" + std::string(400, 'z'), "write", "ZOPImport", "t", ""});
  // The first message makes the site, a wrong password is refused, the user part's case does not matter,
  // a line over 255 characters is cut, an empty message is answered 0.
  const std::vector<std::string> expected = {"PONG * 0", "STATUS 0", "STATUS 3", "STATUS 0", "STATUS 0"};
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(out.substr(at, nl - at));
  ASSERT_EQ(lines.size(), expected.size()) << out;
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << i << ": " << out;
  const std::string list = AdminGet(program_.Url("/orvo/ZOPImport-1"), kPassword);
  EXPECT_TRUE(Has(list, ":x.V")) << list;
  const std::string site = AdminGet(program_.Url("/orvo/RESS/R00001-13"), kPassword);
  EXPECT_TRUE(Has(site, "Identifiants&nbsp;repris&nbsp;de&nbsp;la")) << site;
  EXPECT_FALSE(Has(program_.Output(), "Pw1")) << program_.Output();
}

// The LAN's own ZOP server takes the port of its setting, as the FTP and TELNET servers do, and a peer's
// Ping there is answered.
TEST(ZopServerPort, TheDefaultServerListensOnThePortOfItsSetting) {
  TTestProgram program("zop-port");
  const uint16_t port = StartServing(program, kPassword, "ZOP", "COM.ZOPDefPort");
  ASSERT_NE(port, 0) << program.Output();
  const TCaptured run =
      RunCaptured({"/usr/bin/python3", std::string(ORVO_TEST_SOURCE_DIR) + "/tests/net/zop/zop_peer.py",
                   std::to_string(port), "raw", "02008001410000502D03"},
                  nullptr, 60);
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_TRUE(Has(run.Out, "PONG ")) << run.Out;
}

}  // namespace zop_e2e_test
