// SNMP in the real program, driven with the net-snmp tools on loopback: the agent answers snmpget (v1 and
// v2c), snmpwalk and snmpbulkwalk with the system group and the points of its site, keeps silent to a
// wrong community, refuses a set, and survives hostile datagrams; the manager polls a local snmpd (a scalar
// and a table whose rows become child points); a trap site sends its resource's event to snmptrapd (the
// notification apart from the object) and exports a MIB that snmptranslate loads. Everything is set up
// through the program's pages.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/browser.h"
#include "testing/program_ports.h"
#include "testing/run_folder.h"
#include "testing/tcp_client.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSnmpPassword = "Snmp-Pw-1";
constexpr const char* kEnterprise = "1.3.6.1.4.1.58314";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The local address of the UDP socket bound to the port as the kernel lists it (/proc/net/udp: hexadecimal
// in memory order, "0100007F" for 127.0.0.1, "00000000" for all interfaces); empty when none is bound there.
std::string UdpLocalAddress(uint16_t port) {
  std::ifstream in("/proc/net/udp");
  std::string line;
  std::getline(in, line);  // the heading
  char port_hex[8];
  std::snprintf(port_hex, sizeof port_hex, "%04X", port);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local;
    fields >> slot >> local;
    const size_t colon = local.find(':');
    if (colon != std::string::npos && local.substr(colon + 1) == port_hex) return local.substr(0, colon);
  }
  return std::string();
}

// A UDP socket of this test on a loopback port that the system picks; what comes to it is never answered.
class TSilentUdpPort {
 public:
  TSilentUdpPort() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in sa = LoopbackAddress(0);
    socklen_t len = sizeof sa;
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
      port_ = ntohs(sa.sin_port);
  }
  ~TSilentUdpPort() {
    if (fd_ >= 0) close(fd_);
  }
  TSilentUdpPort(const TSilentUdpPort&) = delete;
  TSilentUdpPort& operator=(const TSilentUdpPort&) = delete;

  // The port; 0 when none could be bound.
  uint16_t Port() const { return port_; }

 private:
  int fd_;
  uint16_t port_ = 0;
};

class SnmpE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manager's time-outs pass on the program's clock.
    program_.AllowClockSkips();
    ftp_ = StartServing(program_, kSnmpPassword, "FTP", "COM.FTPDefPort");
    ASSERT_NE(ftp_, 0) << program_.Output();
  }
  void TearDown() override {
    EXPECT_EQ(program_.Stop(), 0) << program_.Output();
    if (peer_.Pid() > 0) peer_.Stop();
  }
  std::string Http(const std::string& path) const { return program_.Url(path); }
  std::string Get(const std::string& path) { return AdminGet(Http(path), kSnmpPassword); }
  std::string Post(const std::string& path, const std::vector<std::string>& fields) {
    return AdminPost(Http(path), kSnmpPassword, fields);
  }
  // A node's value as the program's FTP server shows it.
  std::string Value(const std::string& path) {
    return RunCurl({"-u", std::string("admin:") + kSnmpPassword,
                    "ftp://127.0.0.1:" + std::to_string(ftp_) + path})
        .Out;
  }
  std::string WaitValue(const std::string& path, const std::string& want, double seconds = 15) {
    std::string v;
    for (const double end = Deadline(seconds); Now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(200)))
      if ((v = Value(path)) == want) break;
    return v;
  }
  // An SNMP connection of the kind: 1 Customer to the port, 3 Mono-Server on the port (0: one of its own
  // pick, which the log tells).
  void MakeConnection(int kind, uint16_t port) {
    Post("/Net/LAN", {"BP_13="});
    Post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Protocol=35"});
    if (kind == 1)
      Post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Kind=1", "Net.LAN.Cnx_1.DestIP=127.0.0.1",
                              "Net.LAN.Cnx_1.DestPort=" + std::to_string(port), "Net.LAN.Cnx_1=1"});
    else
      Post("/Net/LAN/Cnx_1",
           {"Net.LAN.Cnx_1.Kind=3", "Net.LAN.Cnx_1.HotePort=" + std::to_string(port), "Net.LAN.Cnx_1=1"});
    Get("/Net/LAN/Cnx_1");  // the connection's form starts a connection that is on
  }
  // A site of the class as R00001 on the connection, then the fields of its parameters tab.
  void MakeSite(int class_id, std::vector<std::string> fields) {
    Get("/orvo/RESS-36?ZODClass=" + std::to_string(class_id));
    fields.push_back("Connexion=:Net.LAN.Cnx_1");
    for (auto& f : fields) f = "orvo.RESS.R00001." + f;
    Post("/orvo/RESS/R00001-13", fields);
  }
  // A point of the class under the site, named R0000n; the fields are its own.
  void MakePoint(int class_id, const std::string& name, std::vector<std::string> fields) {
    Post("/orvo/RESS/R00001-7", {"C_00000000=" + std::to_string(class_id)});
    for (auto& f : fields) f = "orvo.RESS.R00001." + name + "." + f;
    Post("/orvo/RESS/R00001/" + name + "-41", fields);
  }
  TCaptured Snmp(std::vector<std::string> args) {
    args.insert(args.begin() + 1, {"-On", "-t", "1", "-r", "0", "-M", "/dev/null", "-m", ""});
    return RunCaptured(args, nullptr, 20);
  }

  uint16_t ftp_ = 0;
  TTestProgram program_{"snmp-e2e"};
  const fs::path& dir_ = program_.Dir();
  TProcess peer_;
};

TEST_F(SnmpE2E, TheAgentAnswersGetAndWalkToItsCommunityOnly) {
  MakeConnection(3, 0);
  const uint16_t port = WaitServerPort(program_, "SNMP");
  ASSERT_NE(port, 0) << program_.Output();
  const std::string agent = "127.0.0.1:" + std::to_string(port);
  MakeSite(510, {"CommunityR=ro-secret", "CommunityW=rw-secret"});
  const std::string oid1 = std::string(kEnterprise) + ".9.1.0", oid2 = std::string(kEnterprise) + ".9.2.0";
  MakePoint(639, "R00002", {"Address.Kind=0", "Address.OID=" + oid1, "InManual=1", "InMVal=42"});
  MakePoint(614, "R00003", {"Address.Kind=2", "Address.OID=." + oid2, "InManual=1", "ManualVal=pump on"});
  // The agent answers once the connection runs.
  TCaptured got;
  for (const double end = Deadline(15); Now() < end;
       std::this_thread::sleep_for(std::chrono::milliseconds(200)))
    if (Has((got = Snmp({"snmpget", "-v1", "-c", "ro-secret", agent, oid1})).Out, "INTEGER: 42")) break;
  EXPECT_TRUE(Has(got.Out, "." + oid1 + " = INTEGER: 42")) << got.Out << got.Err << program_.Output();

  // A request of more bindings than an answer may hold is answered tooBig in both versions.
  std::vector<std::string> many_v1 = {"snmpget", "-v1", "-c", "ro-secret", agent};
  for (int i = 1; i <= 65; ++i)
    many_v1.push_back(std::string(kEnterprise) + ".9." + std::to_string(i) + ".0");
  std::vector<std::string> many_v2c = many_v1;
  many_v2c[1] = "-v2c";
  struct TCase {
    const char* Why;
    std::vector<std::string> Args;
    const char* Shows;
  } cases[] = {
      {"65 bindings v1", many_v1, "(tooBig)"},
      {"65 bindings v2c", many_v2c, "(tooBig)"},
      {"v2c get", {"snmpget", "-v2c", "-c", "ro-secret", agent, oid1, oid2}, "STRING: \"pump on\""},
      {"v2c unknown",
       {"snmpget", "-v2c", "-c", "ro-secret", agent, std::string(kEnterprise) + ".9.7.0"},
       "No Such Object"},
      {"v1 unknown",
       {"snmpget", "-v1", "-c", "ro-secret", agent, std::string(kEnterprise) + ".9.7.0"},
       "noSuchName"},
      {"wrong community", {"snmpget", "-v2c", "-c", "public", agent, oid1}, "Timeout"},
      {"the write community does not read", {"snmpget", "-v2c", "-c", "rw-secret", agent, oid1}, "Timeout"},
      {"set refused", {"snmpset", "-v2c", "-c", "rw-secret", agent, oid1, "i", "7"}, "notWritable"},
      {"v1 set refused", {"snmpset", "-v1", "-c", "rw-secret", agent, oid1, "i", "7"}, "noSuchName"},
      {"walk", {"snmpwalk", "-v2c", "-c", "ro-secret", agent, kEnterprise}, "STRING: \"pump on\""},
      {"walk v1", {"snmpwalk", "-v1", "-c", "ro-secret", agent, "1.3.6.1.4.1"}, "INTEGER: 42"},
  };
  for (const TCase& c : cases) {
    TCaptured r = Snmp(c.Args);
    EXPECT_TRUE(Has(r.Out + r.Err, c.Shows)) << c.Why << "\n" << r.Out << r.Err;
  }
  TCaptured walk = Snmp({"snmpwalk", "-v2c", "-c", "ro-secret", agent, kEnterprise});
  EXPECT_TRUE(Has(walk.Out, "." + oid1 + " = INTEGER: 42\n." + oid2 + " = STRING: \"pump on\"")) << walk.Out;

  // The system group answers first; GetBulk walks the whole agent, a few objects an answer or many.
  TCaptured system = Snmp({"snmpwalk", "-v2c", "-c", "ro-secret", agent, "1.3.6.1.2.1.1"});
  EXPECT_EQ(system.Status, 0) << system.Err;
  for (const char* line :
       {".1.3.6.1.2.1.1.1.0 = STRING: \"orvo-Data-PC v9.8.1 05/11/2018\"\n",
        ".1.3.6.1.2.1.1.2.0 = OID: .1.3.6.1.4.1.58314\n", ".1.3.6.1.2.1.1.3.0 = Timeticks: (",
        ".1.3.6.1.2.1.1.5.0 = ", ".1.3.6.1.2.1.1.7.0 = INTEGER: 72\n"})
    EXPECT_TRUE(Has(system.Out, line)) << line << "\n" << system.Out;
  EXPECT_TRUE(
      Has(Snmp({"snmpwalk", "-v1", "-c", "ro-secret", agent, "1.3.6.1.2.1.1"}).Out, ".1.3.6.1.2.1.1.7.0"));
  for (const char* repetitions : {"-Cr1", "-Cr10", "-Cr60"}) {
    TCaptured bulk = Snmp({"snmpbulkwalk", "-v2c", "-c", "ro-secret", repetitions, agent, "1.3"});
    EXPECT_EQ(bulk.Status, 0) << repetitions << bulk.Err;
    std::stringstream lines(bulk.Out);
    std::vector<std::string> oids;
    for (std::string line; std::getline(lines, line);) oids.push_back(line.substr(0, line.find(" = ")));
    // The walk ends on the last object's endOfMibView, which the tool shows.
    const std::vector<std::string> want = {".1.3.6.1.2.1.1.1.0", ".1.3.6.1.2.1.1.2.0",
                                           ".1.3.6.1.2.1.1.3.0", ".1.3.6.1.2.1.1.4.0",
                                           ".1.3.6.1.2.1.1.5.0", ".1.3.6.1.2.1.1.6.0",
                                           ".1.3.6.1.2.1.1.7.0", "." + oid1,
                                           "." + oid2,           "." + oid2};
    EXPECT_EQ(oids, want) << repetitions << "\n" << bulk.Out;
    EXPECT_TRUE(Has(bulk.Out, "." + oid2 + " = No more variables left in this MIB View")) << bulk.Out;
  }
  // GetBulk with non-repeaters: the first binding once, the next repeated.
  TCaptured mixed =
      Snmp({"snmpbulkget", "-v2c", "-c", "ro-secret", "-Cn1", "-Cr3", agent, "1.3.6.1.2.1.1.6.0", oid1});
  EXPECT_TRUE(Has(mixed.Out, ".1.3.6.1.2.1.1.7.0 = INTEGER: 72\n." + oid2 + " = STRING: \"pump on\"\n." +
                                 oid2 + " = No more variables left in this MIB View"))
      << mixed.Out << mixed.Err;

  // Hostile datagrams: overlong lengths and sub-identifiers, GetBulk, SNMPv3, 64 KB. The agent stays up
  // and answers at once afterwards.
  const std::string hostile =
      "import socket,sys\n"
      "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
      "a=('127.0.0.1',int(sys.argv[1]))\n"
      "def L(n):\n"
      "  return bytes([n]) if n<128 else "
      "bytes([0x80|((n.bit_length()+7)//8)])+n.to_bytes((n.bit_length()+7)//8,'big')\n"
      "def E(t,c): return bytes([t])+L(len(c))+c\n"
      "def M(v,p,body): return E(0x30,E(2,bytes([v]))+E(4,b'ro-secret')+E(p,body))\n"
      "vb=E(0x30,E(0x30,E(6,bytes.fromhex('2b06010401'))+b'\\x05\\x00'))\n"
      "for d in [b'\\x30\\x84\\xff\\xff\\xff\\xff\\x02\\x01\\x00',"
      " b'\\x30\\x89'+b'\\x00'*9,"
      " M(1,0xa0,E(2,b'\\x01')*3+E(0x30,E(0x30,E(6,b'\\x2b'+b'\\x8f\\xff\\xff\\xff\\xff\\x7f')+b'\\x05\\x00')"
      ")),"
      " M(1,0xa5,E(2,b'\\x01')+E(2,b'\\x00')+E(2,b'\\x0a')+vb),"
      " bytes.fromhex('3019020103300d02010102020'+'5dc040104020103040030030401'+'00'),"
      " M(1,0xa0,E(2,b'\\x01')*3+E(0x30,b''.join(E(0x30,E(6,b'\\x2b\\x06')+b'\\x05\\x00') for i in "
      "range(7000)))),"
      " b'\\x30'+b'\\xff'*65000]:\n"
      "  for i in range(20): s.sendto(d,a)\n";
  TCaptured sent = RunCaptured({"/usr/bin/python3", "-c", hostile, std::to_string(port)}, nullptr, 20);
  EXPECT_EQ(sent.Status, 0) << sent.Err;
  const double before = Now();
  got = Snmp({"snmpget", "-v2c", "-c", "ro-secret", agent, oid1});
  EXPECT_TRUE(Has(got.Out, "INTEGER: 42")) << got.Out << got.Err;
  EXPECT_LT(Now() - before, 1.0);
}

TEST_F(SnmpE2E, TheManagerPollsAnAgentAndATableMakesItsRows) {
  fs::create_directories(dir_ / "snmpd");
  // A Counter32 beyond the signed 32-bit range: it is unsigned.
  std::ofstream(dir_ / "snmpd" / "snmpd.conf") << "rocommunity peer-ro 127.0.0.1\nsysName orvo-peer\n"
                                               << "override .1.3.6.1.4.1.8072.9999.1.0 counter 3000000000\n";
  // The agent's environment goes through env: the port may be picked again when another program took it.
  // Its SMUX listener is not started ("-I -smux"): it binds the fixed TCP port 199, which another agent on
  // the machine may hold, and its "Address already in use" would read as the test's own port taken.
  const uint16_t port = StartOnFreePort(
      peer_,
      [&](uint16_t p) {
        return std::vector<std::string>{"/usr/bin/env",
                                        "SNMP_PERSISTENT_DIR=" + (dir_ / "snmpd").string(),
                                        "/usr/sbin/snmpd",
                                        "-f",
                                        "-Lo",
                                        "-C",
                                        "-c",
                                        (dir_ / "snmpd" / "snmpd.conf").string(),
                                        "-M",
                                        "/dev/null",
                                        "-m",
                                        "",
                                        "-I",
                                        "-smux",
                                        "udp:127.0.0.1:" + std::to_string(p)};
      },
      "NET-SNMP version", SOCK_DGRAM);
  ASSERT_NE(port, 0) << peer_.Output();
  MakeConnection(1, port);
  MakeSite(510, {"CommunityR=peer-ro", "Version=1", "Pooling=1"});
  MakePoint(614, "R00002", {"Address.Kind=2", "Address.OID=1.3.6.1.2.1.1.5.0", "Kind=1"});
  // The interface index column: every row becomes a child point of the table point.
  MakePoint(639, "R00003", {"Address.Kind=9", "Address.OID=1.3.6.1.2.1.2.2.1.1", "Kind=1"});
  // A real point reading the counter keeps it whole.
  MakePoint(613, "R00004", {"Address.Kind=5", "Address.OID=1.3.6.1.4.1.8072.9999.1.0", "Kind=1"});
  EXPECT_EQ(WaitValue("/orvo/RESS/R00001/R00002/Import", "orvo-peer"), "orvo-peer") << program_.Output();
  EXPECT_EQ(WaitValue("/orvo/RESS/R00001/R00003/child1/Import", "1"), "1");
  EXPECT_EQ(WaitValue("/orvo/RESS/R00001/R00004/Import", "3000000000"), "3000000000");
  EXPECT_EQ(WaitValue("/orvo/RESS/R00001/Connected", "True"), "True");
  // The rows carry the identifiers the agent answered.
  EXPECT_EQ(Value("/orvo/RESS/R00001/R00003/child1/Address/OID"), "1.3.6.1.2.1.2.2.1.1.1");
  // A wrong community gets no answer: the site drops to disconnected after the time-outs, which pass on the
  // program's clock (no answer is on its way).
  Post("/orvo/RESS/R00001-13", {"orvo.RESS.R00001.CommunityR=nobody"});
  ASSERT_TRUE(program_.SkipClock(30000)) << program_.Output();
  EXPECT_EQ(WaitValue("/orvo/RESS/R00001/Connected", "False", 25), "False");
}

TEST_F(SnmpE2E, ATrapSiteSendsEventsAsTrapsAndExportsItsMib) {
  fs::create_directories(dir_ / "trapd");
  std::ofstream(dir_ / "trapd" / "snmptrapd.conf") << "authCommunity log trap-c\n";
  // The receiver's environment goes through env: the port may be picked again when another program took it.
  const std::vector<std::string> trapd = {"/usr/bin/env",
                                          "SNMP_PERSISTENT_DIR=" + (dir_ / "trapd").string(),
                                          "/usr/sbin/snmptrapd",
                                          "-f",
                                          "-Lo",
                                          "-On",
                                          "-C",
                                          "-c",
                                          (dir_ / "trapd" / "snmptrapd.conf").string(),
                                          "-M",
                                          "/dev/null",
                                          "-m",
                                          ""};
  const uint16_t port = StartOnFreePort(
      peer_,
      [&](uint16_t p) {
        std::vector<std::string> args = trapd;
        args.push_back("udp:127.0.0.1:" + std::to_string(p));
        return args;
      },
      "NET-SNMP version", SOCK_DGRAM);
  ASSERT_NE(port, 0) << peer_.Output();
  MakeConnection(1, port);
  MakeSite(512, {"CommunityR=trap-c"});
  // A digital resource that journals its appearance, put on the site's list as the picker drops it.
  Get("/orvo/RESS-36?ZODClass=558");
  Post("/orvo/RESS/R00002-13", {"orvo.RESS.R00002.Jrnl=3"});
  Get("/orvo/RESS/R00001-40?NOD=:orvo.RESS.R00002");
  EXPECT_TRUE(Has(Get("/orvo/RESS/R00001-40"), std::string(kEnterprise) + ".1.1"));
  Post("/orvo/RESS/R00002-10", {"orvo.RESS.R00002.Manual=1", "orvo.RESS.R00002.Value=1"});
  EXPECT_TRUE(peer_.WaitFor(std::string(kEnterprise) + ".1.1 = INTEGER: 1", 20)) << peer_.Output();
  EXPECT_TRUE(Has(peer_.Output(), ".1.3.6.1.2.1.1.3.0 = Timeticks:")) << peer_.Output();
  // snmpTrapOID.0 names the notification, apart from the object that follows.
  EXPECT_TRUE(Has(peer_.Output(), ".1.3.6.1.6.3.1.1.4.1.0 = OID: ." + std::string(kEnterprise) + ".1.0.1\t." +
                                      kEnterprise + ".1.1 = INTEGER: 1"))
      << peer_.Output();

  // The MIB downloads and loads, the resource's object under the enterprise arc.
  const std::string mib = Get("/orvo/RESS/R00001-28");
  ASSERT_TRUE(Has(mib, "DEFINITIONS ::= BEGIN")) << mib;
  fs::create_directories(dir_ / "mibs");
  std::ofstream(dir_ / "mibs" / "ORVO-MIB.txt") << mib;
  fs::copy_file(fs::path(ORVO_TEST_SOURCE_DIR) / "tests/e2e/snmp/SNMPv2-SMI.txt",
                dir_ / "mibs" / "SNMPv2-SMI.txt");
  TCaptured t = RunCaptured({"snmptranslate", "-Pe", "-M", (dir_ / "mibs").string(), "-m",
                             (dir_ / "mibs" / "ORVO-MIB.txt").string(), "-On", "ORVO-MIB::r00002"},
                            nullptr, 20);
  EXPECT_EQ(t.Status, 0) << t.Out << t.Err << mib;
  EXPECT_EQ(t.Out, "." + std::string(kEnterprise) + ".1.1\n") << t.Err << mib;
  EXPECT_EQ(t.Err, "") << mib;
}

// The program runs with --listen 127.0.0.1: the agent's UDP socket listens there, as the TCP servers do,
// and the log says where.
TEST_F(SnmpE2E, TheAgentListensOnTheListenAddress) {
  MakeConnection(3, 0);
  const uint16_t port = WaitServerPort(program_, "SNMP");
  ASSERT_NE(port, 0) << program_.Output();
  EXPECT_NE(program_.Output().find("SNMP listening on 127.0.0.1:" + std::to_string(port) + "\n"),
            std::string::npos)
      << program_.Output();
  std::string local;
  for (const double end = Deadline(15); Now() < end && (local = UdpLocalAddress(port)).empty();)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(local, "0100007F") << "the agent's socket is not bound to 127.0.0.1";
}

TEST_F(SnmpE2E, TheSitePagesInTheBrowser) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  // The site asks a port that this test holds and never answers: no other program (another test's agent)
  // can take it and answer in its place.
  const TSilentUdpPort silent;
  ASSERT_NE(silent.Port(), 0);
  MakeConnection(1, silent.Port());
  MakeSite(510, {"CommunityR=public"});
  MakePoint(614, "R00002", {"Address.Kind=2", "Address.OID=1.3.6.1.2.1.1.5.0"});
  Get("/orvo/RESS-36?ZODClass=512");
  Get("/orvo/RESS-36?ZODClass=558");
  Get("/orvo/RESS/R00003-40?NOD=:orvo.RESS.R00004");
  const std::vector<std::string> shots = {"snmp_site_parameters.png", "snmp_point_address.png",
                                          "snmp_trap_list.png"};
  const fs::path out = ScreenshotFolder("look/snmp", shots);
  TCaptured run = RunPageScript("tests/e2e/look/snmp_sites.mjs", {Http(""), "admin", kSnmpPassword, out});
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  struct TExpect {
    const char* Step;
    std::vector<const char*> Shows;
  } expects[] = {
      {"site_status", {"Etat :", "Non connecté"}},
      {"site_parameters",
       {"Communication", "Version", "SNMP V1", "Communauté en lecture", "Communauté en écriture",
        "Fréquence de lecture", "Connexion SNMP", "Communauté conventionnelle par défaut"}},
      {"point_address", {"Adresse de la variable", "Type", "OctetString", "Convention textuelle", "Adresse"}},
      {"trap_status", {"Etat :", "Liste des ressources diffusables", "Exporter la MIB"}},
      {"trap_list", {"OID", "Libellé", "Etat", "1.3.6.1.4.1.58314.1.1", "R00004"}},
  };
  for (const TExpect& e : expects) {
    const std::string line = LineOf(run.Out, std::string("STEP ") + e.Step);
    for (const char* shows : e.Shows)
      EXPECT_NE(line.find(shows), std::string::npos) << e.Step << ": " << shows << "\n" << line;
  }
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace
