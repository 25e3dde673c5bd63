// The ZOP peer protocol in the real program, driven from outside: a peer of our own in python
// (tests/net/zop/zop_peer.py) talks to a ZOP server connection that the program opens on a port of its
// choice, and a second program, whose ZOP client connection points at the first, is its peer. The peer
// pings, logs in as the administrator and as a guest, reads, writes and edits the tree, and sends what a
// hostile or broken peer sends: garbage, damaged frames, the kinds that are not interpreted, publications
// before any Ping and of the wrong kind, too many wrong passwords.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/browser.h"
#include "testing/process.h"

namespace zop_e2e_test {

constexpr const char* kPassword = "Zop-Admin-Pw1";
constexpr const char* kGuestPassword = "Guest-Pw-22";
// A value every tree has, relative to the root: the site identity of the system node.
constexpr const char* kValuePath = "System.Clock.TimeZone";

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
    const std::string mark = "ZOP listening on 127.0.0.1:";
    if (!program.WaitFor(mark)) return 0;
    const std::string out = program.Output();
    return static_cast<uint16_t>(std::stoi(out.substr(out.rfind(mark) + mark.size())));
  }
  uint16_t MakeServer(TTestProgram& program) {
    return MakeConnection(program, {"Kind=2", "HotePort=0"}, true);
  }
  // A guest user "Visitor" with a password.
  void MakeGuest() {
    Post(program_, "/System/Users", {"BP_13="});
    Post(program_, "/System/Users/User_1", {"C_00010001=Visitor", std::string("*C_00010002=") + kGuestPassword,
                                            "C_00010004=1", "C_00010005=1"});
  }
  // Runs the peer with the steps; its output lines.
  std::string Peer(uint16_t port, std::vector<std::string> steps) {
    std::vector<std::string> args = {"/usr/bin/python3",
                                     std::string(ORVO_TEST_SOURCE_DIR) + "/tests/net/zop/zop_peer.py",
                                     std::to_string(port)};
    args.insert(args.end(), steps.begin(), steps.end());
    const TCaptured run = RunCaptured(args, nullptr, 60);
    EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
    return run.Out;
  }

  TTestProgram program_{"zop-e2e"};
};

TEST_F(ZopE2E, APeerPingsLogsInReadsWritesAndEditsTheTree) {
  const uint16_t port = MakeServer(program_);
  ASSERT_NE(port, 0) << program_.Output();
  MakeGuest();
  const std::string admin = std::string("Admin:") + kPassword;
  const std::string out = Peer(
      port, {// The worked Ping frame (reference 0, identity "A") is answered with a Pong of status 0.
             "raw", "02008001410000502D03",
             // Identified but not logged in: reads, writes, subtrees and edits need a login.
             "read", kValuePath, "write", kValuePath, "s", "x", "zod", "0x80", "System", "edit", "3", "0",
             "System", "Renamed",
             // A wrong password, a guest (kind 1) and the administrator.
             "ping", "A", "Admin:wrong", "ping", "A", std::string("Visitor:") + kGuestPassword, "read",
             kValuePath, "ping", "A", admin,
             // Logged in: the value, a path that names nothing, the subtree of the clock (node parts; then
             // the node and its direct children only), a child created and renamed, an unknown operation.
             "read", kValuePath, "read", "No.Such.Node", "zod", "0x80", "System.Clock", "zod", "0xC0", "System",
             "edit", "1", "0", "", "Made", "edit", "9", "0", "System", "x", "edit", "2", "0", "", "x"});
  const std::vector<std::string> expected = {
      "PONG ",  "STATUS 3", "STATUS 3", "STATUS 3", "STATUS 3", "PONG * 3", "PONG * 3", "STATUS 3",
      "PONG * 0", "VALUE ", "STATUS 2", "ZOD ",     "ZOD ",     "STATUS",   "STATUS 8", "STATUS 3"};
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) {
    const std::string line = out.substr(at, nl - at);
    if (line.rfind("GOTPING", 0) != 0) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), expected.size()) << out;
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << i << ": " << lines[i] << "\n" << out;
  EXPECT_TRUE(Has(lines[0], " 0")) << out;
  // The subtree with node parts holds the clock and its properties; the children-only answer is shorter
  // than the whole System subtree would be but holds more than the node itself.
  EXPECT_GT(std::stoi(lines[11].substr(4)), 2) << out;
  EXPECT_GT(std::stoi(lines[12].substr(4)), 2) << out;
  EXPECT_EQ(lines[13].rfind("STATUS 0", 0), 0u) << out;
  // Killing the root is refused.
  EXPECT_TRUE(Has(lines[15], "STATUS 3")) << out;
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
             "raw", "41424302", "raw", "02008001410000502D04", "raw", "02008010", "raw", "03", "raw",
             "0200F37E1403",
             // An out-of-order segment drops the message.
             "raw", "0282F3AAAA03",
             // The kinds that are not interpreted.
             "kind", "5", "kind", "6", "kind", "7", "kind", "12", "kind", "0",
             // After a Ping: a publication of the wrong kind, a blob with no subscription here.
             "ping", "A", "write", "ZOPImport", "l", "5", "write", "ZOPImport", "b", "10",
             // A message of 510 bytes (length header) and one of 509 (two segments) are put back together.
             "big", "510", "big", "509"});
  const std::vector<std::string> expected = {"STATUS 3", "SILENT", "SILENT", "SILENT", "SILENT", "SILENT",
                                             "SILENT",   "SILENT", "SILENT", "SILENT", "SILENT", "SILENT",
                                             "PONG",     "STATUS 8", "STATUS 3", "STATUS 3", "STATUS 3"};
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) {
    const std::string line = out.substr(at, nl - at);
    if (line.rfind("GOTPING", 0) != 0) lines.push_back(line);
  }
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
  // The second program's ZOP client connection points at the first; it pings it and learns its identity.
  TTestProgram client("zop-e2e-client");
  ASSERT_TRUE(client.Start(kPassword, {"--trace"})) << client.Output();
  MakeConnection(client, {"Kind=1", "DestIP=127.0.0.1", "DestPort=" + std::to_string(port)}, false);
  EXPECT_TRUE(client.WaitFor("ZOP_Pong       *|Ok", 20)) << client.Output();
  EXPECT_TRUE(client.WaitFor("ZOP_Ping       *||", 5)) << client.Output();
  EXPECT_EQ(client.Stop(), 0) << client.Output();
}

}  // namespace zop_e2e_test
