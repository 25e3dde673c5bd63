// The data-center client of the running program against a data center of our own (tests/e2e/zep_dc_fake.py)
// on loopback: a data-storage resource registers and sends its readings, the failover between the
// connections of the two sides and the answers that fail a try. The unit's ZID is typed at its TELNET
// console.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/conversions.h"
#include "kernel/identity.h"
#include "testing/browser.h"
#include "testing/deadline.h"
#include "testing/patterns.h"
#include "testing/process.h"
#include "testing/program_ports.h"
#include "testing/tcp_client.h"

namespace fs = std::filesystem;

namespace zep_exchange_e2e {

constexpr const char* kPassword = "Zep-Exch-Pw1";
constexpr const char* kUnitZidText = "12345-00001";
constexpr int32_t kCustomer = 777;
const std::string ClientKey = "orvo.RESS.RZEPCust.";
// The client makes no call in the program's first 10 s of uptime.
constexpr int64_t kClientQuietMs = 10000;

// One request the data center read: the fields of its REQ line.
struct TRequest {
  int Port = 0;
  int Conn = 0;
  int Seq = 0;
  std::string Sid, Md5, Zid, Elems;
  bool Has(const std::string& part) const { return Elems.find(part) != std::string::npos; }
};

TRequest ParseRequest(const std::string& line) {
  TRequest r;
  std::istringstream in(line);
  std::string word;
  while (in >> word) {
    const size_t eq = word.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    if (key == "port") r.Port = std::atoi(value.c_str());
    if (key == "conn") r.Conn = std::atoi(value.c_str());
    if (key == "seq") r.Seq = std::atoi(value.c_str());
    if (key == "sid") r.Sid = value;
    if (key == "md5") r.Md5 = value;
    if (key == "zid") r.Zid = value;
    if (key == "elems") r.Elems = value;
  }
  return r;
}

// The fields of the ZCAData element of a request: header lines, reading lines, first and last reading.
struct TStoreData {
  int Header = -1;
  int Rows = 0;
  std::string First, Last;
};
TStoreData StoreData(const TRequest& r) {
  TStoreData d;
  const size_t at = r.Elems.find("ZCAData/");
  if (at == std::string::npos) return d;
  const std::string item = r.Elems.substr(at, r.Elems.find(',', at) - at);
  std::vector<std::string> parts;
  std::istringstream in(item);
  for (std::string p; std::getline(in, p, '/');) parts.push_back(p);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].size() > 1 && parts[i][0] == 'H' && std::isdigit(static_cast<unsigned char>(parts[i][1]))) {
      d.Header = std::atoi(parts[i].c_str() + 1);
      if (i + 1 < parts.size()) d.Rows = std::atoi(parts[i + 1].c_str() + 1);
      if (i + 3 < parts.size()) {
        d.First = parts[i + 2];
        d.Last = parts[i + 3];
      }
      break;
    }
  }
  return d;
}

// Logs in at the TELNET console and types the lines after the login, each once the previous answer ended
// with the prompt: what the console printed.
std::string TypeAtConsole(uint16_t port, const std::vector<std::string>& lines) {
  const int fd = ConnectLoopback(port);
  if (fd < 0) return "no connection";
  std::string got;
  auto wait_for = [&](const std::string& text, size_t from) {
    for (const double end = Deadline(60); got.find(text, from) == std::string::npos && Now() < end;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
  };
  const char* waits[] = {"Login: ", "Password: "};
  for (size_t i = 0; i < lines.size(); ++i) {
    wait_for(i < 2 ? waits[i] : ">>", i < 2 ? 0 : got.size() - 2);
    const std::string line = lines[i] + "\r";
    send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    if (i + 1 == lines.size()) wait_for(">>", got.size());
  }
  close(fd);
  return got;
}

class ZepExchange : public ::testing::Test {
 protected:
  // The data center with `ports` listeners, the unit with its ZID, one connection per listener,
  // the client in service with no automatic call and a connected call's limit of 10 s.
  void Begin(int ports, const std::vector<std::string>& client) {
    control_ = program_.Dir() / "dc";
    fs::create_directories(control_);
    ASSERT_TRUE(fake_.Start({"/usr/bin/python3", "-u", ORVO_TEST_SOURCE_DIR "/tests/e2e/zep_dc_fake.py",
                             "--count", std::to_string(ports), "--control", control_.string(), "--customer",
                             CustomerCodeText(kCustomer)}));
    // The program starts while the data center does; its ports are read once the unit has its ZID.
    program_.AllowClockSkips();
    const uint16_t telnet = StartServing(program_, kPassword, "TELNET", "COM.TELNETDefPort");
    ASSERT_NE(telnet, 0) << program_.Output();
    started_ = true;
    // The unit's ZID is typed at the maintenance console.
    const std::string typed =
        TypeAtConsole(telnet, {"admin", kPassword, "INFO ID " + std::string(kUnitZidText)});
    ASSERT_NE(typed.find("ID"), std::string::npos) << typed;
    ASSERT_TRUE(fake_.WaitFor("\n")) << fake_.Output();
    std::istringstream in(fake_.Output().substr(fake_.Output().find("PORTS ") + 6));
    for (int p; in >> p;) ports_.push_back(p);
    ASSERT_EQ(static_cast<int>(ports_.size()), ports) << fake_.Output();
    for (size_t i = 0; i < ports_.size(); ++i) {
      const std::string cnx = "Net.LAN.Cnx_" + std::to_string(i + 1);
      Post("/Net/LAN", {"BP_13="});
      Post("/" + Slashed(cnx), {cnx + ".Protocol=28"});
      Post("/" + Slashed(cnx), {cnx + ".Kind=1", cnx + ".DestIP=127.0.0.1",
                                cnx + ".DestPort=" + std::to_string(ports_[i]), cnx + "=1"});
    }
    std::vector<std::string> fields = {ClientKey + "TopPeriod=0", ClientKey + "DelayCnxMax=10"};
    fields.insert(fields.end(), client.begin(), client.end());
    Post("/orvo/RESS/RZEPCust-13", fields);
    Post("/orvo/RESS/RZEPCust-13", {"orvo.RESS.RZEPCust=1"});
    // The program's first seconds pass on its clock (no call is asked for yet).
    ASSERT_TRUE(program_.SkipClock(kClientQuietMs)) << program_.Output();
  }
  void TearDown() override {
    if (started_) {
      EXPECT_EQ(program_.Stop(), 0) << program_.Output();
    }
  }
  static std::string Slashed(std::string path) {
    for (char& c : path) {
      if (c == '.') c = '/';
    }
    return path;
  }
  std::string Post(const std::string& path, const std::vector<std::string>& fields) {
    return AsRead(AdminPost(program_.Url(path), kPassword, fields));
  }
  std::string Get(const std::string& path) { return AsRead(AdminGet(program_.Url(path), kPassword)); }
  void SetMode(int port, const std::string& mode) {
    std::ofstream(control_ / ("mode" + std::to_string(port))) << mode;
  }
  // The data center holds its answer (mode slow, 15 s of real time) to the request it read: the connected
  // call's limit of 10 s passes on the program's clock, so that the try fails at once, the answer still
  // unsent.
  void PassTheCallLimit() { ASSERT_TRUE(program_.SkipClock(11000)) << program_.Output(); }
  // "Envoi de toutes les données". The client takes the call at its next second and opens the connection at
  // the one after, once it prepares the call ("Préparation appel"): both seconds pass on the program's clock
  // (nothing of this call is in flight before the connection opens).
  void CallAll() {
    Post("/orvo/RESS/RZEPCust-10", {"BP_27=1"});
    ASSERT_TRUE(program_.SkipClock(1000)) << program_.Output();
    for (const double end = Deadline(5); Now() < end; program_.WaitFor("__never__", 0.05)) {
      if (Get("/orvo/RESS/RZEPCust-10").find("Pr\xe9paration appel") != std::string::npos) {
        ASSERT_TRUE(program_.SkipClock(1000)) << program_.Output();
        return;
      }
    }
  }
  // A data-storage resource reading once a second, in service, with a few readings.
  void AddStore() {
    Post("/orvo/RESS-36?ZODClass=686", {});
    // Room for the readings of a few minutes: a failed try's readings are still there at the next.
    Post("/orvo/RESS/R00001/ZCA", {"orvo.RESS.R00001.ZCA.DBRecMax=1000", "orvo.RESS.R00001.ZCA.TopPeriod=1"});
    Post("/orvo/RESS/R00001-13", {"orvo.RESS.R00001=1"});
    // Three readings, on the program's clock.
    ASSERT_TRUE(program_.SkipClock(3000)) << program_.Output();
  }
  // The store's element of the next call asked by the page (the call's only request).
  TStoreData NextStoreData() {
    Seen();
    CallAll();
    const std::vector<TRequest> got = Requests(1);
    if (got.empty()) {
      ADD_FAILURE() << "no call" << fake_.Output();
      return {};
    }
    EXPECT_TRUE(got[0].Has(",ZCAData/IDS1/" + CustomerCodeText(kCustomer) + "|ZSKIS_")) << got[0].Elems;
    return StoreData(got[0]);
  }
  // The requests read since the last call of Requests (waiting until there are `n`, at most `seconds`).
  std::vector<TRequest> Requests(size_t n, double seconds = 30) {
    std::vector<TRequest> out;
    for (const double end = Deadline(seconds);;) {
      const std::string text = fake_.Output();
      out.clear();
      for (size_t at = text.find("REQ ", read_); at != std::string::npos; at = text.find("REQ ", at + 1)) {
        const size_t eol = text.find('\n', at);
        if (eol == std::string::npos) break;
        out.push_back(ParseRequest(text.substr(at, eol - at)));
      }
      if (out.size() >= n || Now() >= end) break;
      fake_.WaitForAfter(text.size(), "\n", 1);  // the data center's next line, or a second at most
    }
    return out;
  }
  // Marks every request read so far as seen.
  void Seen() {
    fake_.WaitFor("__never__", 0.05);
    read_ = fake_.Output().size();
  }
  // The client's status page once it shows `text` (or the last one read).
  std::string StatusShowing(const std::string& text, double seconds = 60) {
    std::string page;
    for (const double end = Deadline(seconds); Now() < end;) {
      page = Get("/orvo/RESS/RZEPCust-10");
      if (page.find(text) != std::string::npos) break;
      program_.WaitFor("__never__", 0.3);
    }
    return page;
  }

  TTestProgram program_{"zep-exchange"};
  TProcess fake_;
  fs::path control_;
  std::vector<int> ports_;
  size_t read_ = 0;
  bool started_ = false;
};

// The store's three first calls: registration, then its full header and every reading, then the header's
// first line and only the readings taken since.
TEST_F(ZepExchange, AStoreRegistersThenSendsItsHeaderThenOnlyNewReadings) {
  Begin(1, {ClientKey + "DCMode=0", ClientKey + "CnxA1=:Net.LAN.Cnx_1"});
  if (HasFatalFailure()) return;
  AddStore();
  CallAll();
  const std::vector<TRequest> first = Requests(1);
  ASSERT_EQ(first.size(), 1u) << fake_.Output() << program_.Output();
  EXPECT_EQ(first[0].Zid, IntToHex(static_cast<uint32_t>(TextToId(kUnitZidText)), 8)) << first[0].Elems;
  EXPECT_EQ(first[0].Sid, "");
  EXPECT_TRUE(first[0].Has(",ZCANew/IDS1/R00001|")) << first[0].Elems;

  const TStoreData full = NextStoreData();
  EXPECT_GT(full.Header, 1);
  EXPECT_GE(full.Rows, 1);
  const TStoreData more = NextStoreData();
  EXPECT_EQ(more.Header, 0);
  EXPECT_GE(more.Rows, 1);
  // The readings carry on where the last acknowledged one ended.
  EXPECT_NE(more.First, full.Last);
  EXPECT_GT(more.First, full.Last);
}

// Side A refused: with three tries the client runs A1, A2, A1, then calls side B; the page counts three
// errors on side A.
TEST_F(ZepExchange, ARefusedSideATakesItsTriesAlternatelyThenSideB) {
  Begin(3, {ClientKey + "DCMode=1", ClientKey + "TentaA=3", ClientKey + "CnxA1=:Net.LAN.Cnx_1",
            ClientKey + "CnxA2=:Net.LAN.Cnx_2", ClientKey + "CnxB1=:Net.LAN.Cnx_3"});
  if (HasFatalFailure()) return;
  SetMode(1, "http500");
  SetMode(2, "http500");
  CallAll();
  const std::vector<TRequest> got = Requests(4);
  ASSERT_EQ(got.size(), 4u) << fake_.Output();
  std::vector<int> ports;
  for (const TRequest& r : got) ports.push_back(r.Port);
  EXPECT_EQ(ports, (std::vector<int>{1, 2, 1, 3})) << fake_.Output();
  const std::string page = StatusShowing("A: 3   /   B: 0");
  const size_t errors = page.find("Echanges en erreur");
  ASSERT_NE(errors, std::string::npos) << page;
  EXPECT_NE(page.find("A: 3   /   B: 0", errors), std::string::npos) << page.substr(errors, 300);
}

// Answers that fail the try (an HTTP 500, no closing element, bytes without elements, an answer later than
// the connected call's limit) lose no reading: the next good call sends them. A status 10 makes the next
// element carry the full header; 11 drops the customer number and the readings.
TEST_F(ZepExchange, BadAnswersLoseNoReadingAndStatusesTenAndElevenResetTheStore) {
  Begin(1, {ClientKey + "DCMode=0", ClientKey + "TentaA=1", ClientKey + "CnxA1=:Net.LAN.Cnx_1"});
  if (HasFatalFailure()) return;
  AddStore();
  CallAll();
  ASSERT_EQ(Requests(1).size(), 1u) << fake_.Output();
  const TStoreData full = NextStoreData();
  ASSERT_GE(full.Rows, 1);
  for (const char* mode : {"http500", "nozid", "garbage", "slow"}) {
    SCOPED_TRACE(mode);
    SetMode(1, mode);
    const TStoreData failed = NextStoreData();
    if (std::string(mode) == "slow") PassTheCallLimit();
    EXPECT_EQ(failed.Header, 0);
    EXPECT_GT(failed.First, full.Last);
    SetMode(1, "ok");
    const TStoreData next = NextStoreData();
    // The readings of the failed try come again.
    EXPECT_EQ(next.First, failed.First) << fake_.Output();
    EXPECT_GE(next.Rows, failed.Rows);
  }
  SetMode(1, "status10");
  NextStoreData();
  SetMode(1, "ok");
  EXPECT_GT(NextStoreData().Header, 1);
  SetMode(1, "status11");
  const TStoreData dropped = NextStoreData();
  SetMode(1, "ok");
  Seen();
  CallAll();
  const std::vector<TRequest> again = Requests(1);
  ASSERT_EQ(again.size(), 1u) << fake_.Output();
  EXPECT_TRUE(again[0].Has(",ZCANew/IDS1/R00001|")) << again[0].Elems;
  const TStoreData fresh = NextStoreData();
  EXPECT_GT(fresh.Header, 1);
  EXPECT_GT(fresh.First, dropped.Last) << "the readings went with the customer number";
}

// A planned call (a new TopPeriod starts one) registers the store and asks for its header in a second
// request of the same connection; that answer is lost: the client sends the same body with the same SID
// again, five sends in all, then builds a new body.
TEST_F(ZepExchange, ALostAnswerIsSentAgainAsItWasFiveTimesAtMost) {
  Begin(1, {ClientKey + "DCMode=0", ClientKey + "TentaA=3", ClientKey + "CnxA1=:Net.LAN.Cnx_1"});
  if (HasFatalFailure()) return;
  AddStore();
  SetMode(1, "dropdata");
  Post("/orvo/RESS/RZEPCust-13", {ClientKey + "TopPeriod=4"});
  // The data center drops each request that holds the store's data, closing its connection: the client's
  // wait before it sends again passes on the program's clock then (nothing is in flight).
  std::vector<TRequest> got = Requests(2, 60);
  for (size_t n = 3; n <= 7 && got.size() == n - 1; ++n) {
    ASSERT_TRUE(program_.SkipClock(1000)) << program_.Output();
    got = Requests(n, 60);
  }
  ASSERT_EQ(got.size(), 7u) << fake_.Output();
  EXPECT_TRUE(got[0].Has(",ZCANew/")) << got[0].Elems;
  EXPECT_EQ(got[1].Conn, got[0].Conn);
  ASSERT_NE(got[1].Sid, "");
  for (int i = 1; i <= 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].Md5, got[1].Md5);
    EXPECT_EQ(got[i].Sid, got[1].Sid);
    EXPECT_TRUE(got[i].Has(",ZCAData/")) << got[i].Elems;
  }
  EXPECT_NE(got[6].Md5, got[1].Md5) << "a new body after the fifth send" << fake_.Output();
  EXPECT_TRUE(got[6].Has(",ZCAData/")) << got[6].Elems;
}

// A rising edge of the Call pin starts a call; two more while it lasts (a data center that does not answer
// before the call's limit) give one further call.
TEST_F(ZepExchange, CallEdgesDuringACallGiveOneFurtherCall) {
  Begin(1, {ClientKey + "DCMode=0", ClientKey + "TentaA=1", ClientKey + "CnxA1=:Net.LAN.Cnx_1"});
  if (HasFatalFailure()) return;
  SetMode(1, "slow");
  Post("/orvo/RESS/RZEPCust-13", {ClientKey + "Call=1"});
  ASSERT_EQ(Requests(1).size(), 1u) << fake_.Output();
  SetMode(1, "ok");
  // The pin is read once a second of the program's clock: each level is held for a second of it (the call's
  // limit of 10 s is not reached meanwhile).
  for (const char* level : {"0", "1", "0", "1"}) {
    ASSERT_TRUE(program_.SkipClock(1000)) << program_.Output();
    Post("/orvo/RESS/RZEPCust-13", {ClientKey + "Call=" + level});
  }
  // The pin read the last level: then the call ends at its limit.
  ASSERT_TRUE(program_.SkipClock(1000)) << program_.Output();
  PassTheCallLimit();
  ASSERT_EQ(Requests(2).size(), 2u) << fake_.Output();
  StatusShowing("Repos (Derniers");
  // No third call: its seconds pass on the program's clock, and a request it sent would come at once.
  ASSERT_TRUE(program_.SkipClock(3000)) << program_.Output();
  EXPECT_EQ(Requests(3, 1).size(), 2u) << fake_.Output();
}

// A production unit's planned-command companion: the data center answers its state element with a command
// whose record carries a sequence text as field 8; the unit merges it into its command sequence (its
// Commands tab lists the planned Sleep) and acknowledges the command in a later state element.
TEST_F(ZepExchange, APlannedSequenceFromTheDataCenterReachesTheProductionUnit) {
  Begin(1, {ClientKey + "DCMode=0", ClientKey + "CnxA1=:Net.LAN.Cnx_1"});
  if (HasFatalFailure()) return;
  Post("/orvo/RESS-36?ZODClass=168", {});
  Post("/orvo/RESS/R00001-13", {"orvo.RESS.R00001.PTClass=726", "orvo.RESS.R00001=1"});
  // The planned entries of the Commands tab's grid (its buttons name the modes too).
  auto planned = [&] {
    const std::string page = Get("/orvo/RESS/R00001-11");
    const size_t grid = page.find("Commandes planifi");
    return grid == std::string::npos ? std::string() : page.substr(grid);
  };
  ASSERT_EQ(planned().find("Veille"), std::string::npos);
  auto utc_text = [](time_t t) {
    char text[16];
    std::tm parts{};
    gmtime_r(&t, &parts);
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &parts);
    return std::string(text);
  };
  const time_t now = time(nullptr);
  std::ofstream(control_ / "ptcmd") << utc_text(now + 7200) + "=1|" + utc_text(now + 10800) + "=0|";
  SetMode(1, "ptcmd");
  // A call, then its request read by the data center; the answer's command shows on the tab a few cycles
  // later (the tab is read again until then, for 2 s at most, before the next call).
  std::string commands;
  for (const double end = Deadline(90); Now() < end && commands.find("Veille") == std::string::npos;) {
    Seen();
    CallAll();
    Requests(1);
    for (const double shown = Deadline(2); Now() < shown; program_.WaitFor("__never__", 0.2))
      if ((commands = planned()).find("Veille") != std::string::npos) break;
  }
  EXPECT_NE(commands.find("Veille"), std::string::npos) << commands << fake_.Output();
  EXPECT_FALSE(fs::exists(control_ / "ptcmd")) << "the command was never sent";
  // A state element of a later call acknowledges the command.
  for (const double end = Deadline(30); Now() < end && fake_.Output().find("|PTCK7|") == std::string::npos;) {
    CallAll();
    fake_.WaitFor("|PTCK7|", 1);
  }
  EXPECT_NE(fake_.Output().find("|PTCK7|"), std::string::npos) << fake_.Output();
}

// Two programs on loopback, each with its own ZID: B is A's data center. B's record of A takes A's identity
// as its title, and A's digital set-point, published as a commandable point, becomes a reflection in that
// record: B shows its value, sends it a command that A takes and confirms; once A stops calling, the record's
// watchdog marks the unit disconnected.
TEST(DataCenterPair, AUnitBecomesARecordAndItsPointAReflection) {
  // The two programs start side by side, each given its unit number at its console.
  const auto start = [](TTestProgram& p, const std::string& zid) {
    p.AllowClockSkips();
    const uint16_t telnet = StartServing(p, kPassword, "TELNET", "COM.TELNETDefPort");
    return telnet != 0 &&
           TypeAtConsole(telnet, {"admin", kPassword, "INFO ID " + zid}).find("ID") != std::string::npos;
  };
  TTestProgram b("dc-pair-b"), a("dc-pair-a");
  std::future<bool> a_started = std::async(std::launch::async, start, std::ref(a), std::string(kUnitZidText));
  ASSERT_TRUE(start(b, "22222-00002")) << b.Output();
  ASSERT_TRUE(a_started.get()) << a.Output();
  AdminGet(b.Url("/orvo?ZDCServer=1"), kPassword);

  auto post = [&](TTestProgram& p, const std::string& path, const std::vector<std::string>& fields) {
    return AsRead(AdminPost(p.Url(path), kPassword, fields));
  };
  post(a, "/System", {"System.Identity=Site-Nord"});
  post(a, "/Net/LAN", {"BP_13="});
  post(a, "/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Protocol=28"});
  post(a, "/Net/LAN/Cnx_1",
       {"Net.LAN.Cnx_1.Kind=1", "Net.LAN.Cnx_1.DestIP=127.0.0.1",
        "Net.LAN.Cnx_1.DestPort=" + std::to_string(b.HttpPort()), "Net.LAN.Cnx_1=1"});
  post(a, "/orvo/RESS-36?ZODClass=327", {});
  post(a, "/orvo/RESS/R00001-13", {"orvo.RESS.R00001.PTClass=720", "orvo.RESS.R00001=1"});
  post(a, "/orvo/RESS/R00001-13",
       {"orvo.RESS.R00001.TrueStr=Marche", "orvo.RESS.R00001.FalseStr=Arret", "orvo.RESS.R00001.SetPoint=1",
        "orvo.RESS.R00001.PT=1"});
  post(a, "/orvo/RESS/RZEPCust-13",
       {ClientKey + "TopPeriod=0", ClientKey + "DCMode=0", ClientKey + "CnxA1=:Net.LAN.Cnx_1",
        "orvo.RESS.RZEPCust=1"});
  // A's first seconds pass on its clock (no call is asked for yet).
  ASSERT_TRUE(a.SkipClock(kClientQuietMs)) << a.Output();
  post(a, "/orvo/RESS/RZEPCust-10", {"BP_27=1"});

  auto page_showing = [&](TTestProgram& p, const std::string& path, const std::string& text) {
    std::string page;
    for (const double end = Deadline(60); Now() < end;) {
      page = AsRead(AdminGet(p.Url(path), kPassword));
      if (page.find(text) != std::string::npos) break;
      p.WaitFor("__never__", 0.3);
    }
    return page;
  };
  // B's record of A is titled with A's identity.
  std::string folder = page_showing(b, "/orvo/RESS/R00001", "Site-Nord");
  EXPECT_NE(folder.find("Site-Nord"), std::string::npos) << folder << b.Output();
  // The reflection of A's point, in B's record of A.
  std::string children;
  std::vector<std::string> point;
  for (const double end = Deadline(60); Now() < end;) {
    children = AdminGet(b.Url("/orvo/RESS/R00001/R00002-7"), kPassword);
    if (!(point = FirstMatch(children, "R00001/R00002/(ZPT_[0-9A-F]{8})")).empty()) break;
    post(a, "/orvo/RESS/RZEPCust-10", {"BP_27=1"});
    a.WaitFor("__never__", 1);
  }
  ASSERT_FALSE(point.empty()) << children;
  // B shows A's value with A's labels and offers a command; B's operator sends one, A's next call takes it,
  // A's set-point takes the value and A's following values confirm it.
  const std::string refl = "/orvo/RESS/R00001/R00002/" + point[1];
  const std::string cmd_field = ":orvo.RESS.R00001.R00002." + point[1] + "._ValueCmd";
  auto call_until = [&](const std::string& text) {
    std::string page;
    for (const double end = Deadline(90); Now() < end;) {
      page = AsRead(AdminGet(b.Url(refl + "-10"), kPassword));
      if (page.find(text) != std::string::npos) break;
      post(a, "/orvo/RESS/RZEPCust-10", {"BP_27=1"});
      a.WaitFor("__never__", 0.3);
    }
    return page;
  };
  std::string shown = call_until(">Marche<");
  EXPECT_NE(shown.find(">Marche<"), std::string::npos) << shown;
  EXPECT_NE(shown.find(">Envoyer<"), std::string::npos) << "A's set-point takes commands: " << shown;
  post(b, refl + "-10", {cmd_field + "=0", "BP_38=1"});
  EXPECT_NE(AsRead(AdminGet(b.Url(refl + "-10"), kPassword)).find("En attente d"), std::string::npos);
  shown = call_until(">Confirm");
  EXPECT_NE(shown.find(">Confirm"), std::string::npos) << shown;
  const std::string at_a = page_showing(a, "/orvo/RESS/R00001-10", "Arret");
  EXPECT_NE(at_a.find("Arret"), std::string::npos) << at_a;
  shown = call_until(">Arret<");
  EXPECT_NE(shown.find(">Arret<"), std::string::npos) << "B shows A's new value: " << shown;
  EXPECT_EQ(a.Stop(), 0) << a.Output();
  post(b, "/orvo/RESS/R00001/R00002-13", {"orvo.RESS.R00001.R00002.WDDelay=2"});
  // A no longer calls: the record's 2 s pass on B's clock.
  ASSERT_TRUE(b.SkipClock(2000)) << b.Output();
  // The page's own text (windows-1252) for "Déconnecté".
  const std::string disconnected =
      "D\xe9"
      "connect\xe9";
  const std::string record = page_showing(b, "/orvo/RESS/R00001/R00002-10", disconnected);
  EXPECT_NE(record.find(disconnected), std::string::npos) << record;
  EXPECT_EQ(b.Stop(), 0) << b.Output();
}

// The unit number typed at the console is the unit's from one start to the next: the identity record is
// kept in the image's system block and read back when the disk comes up.
TEST(UnitIdentity, TheNumberTypedAtTheConsoleHoldsAfterARestart) {
  TTestProgram p("unit-identity");
  const uint16_t telnet = StartServing(p, kPassword, "TELNET", "COM.TELNETDefPort");
  ASSERT_NE(telnet, 0) << p.Output();
  TypeAtConsole(telnet, {"admin", kPassword, "INFO ID 12345-00077"});
  EXPECT_EQ(p.Stop(), 0) << p.Output();
  const uint16_t again = StartServing(p, kPassword, "TELNET", "COM.TELNETDefPort");
  ASSERT_NE(again, 0) << p.Output();
  const std::string shown = TypeAtConsole(again, {"admin", kPassword, "INFO"});
  EXPECT_NE(shown.find("12345-00077"), std::string::npos) << shown;
  EXPECT_EQ(p.Stop(), 0) << p.Output();
}

}  // namespace zep_exchange_e2e
