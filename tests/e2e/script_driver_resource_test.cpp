// The script driver resource in the running program: its script answers every line it reads with "ECHO "
// and the line, over a TCP connection that socat reaches from a pseudo-terminal the test plays, and over the
// COM1 network on one end of a socat pseudo-terminal pair. Screening 1 drops NUL and LF before the script
// sees them. The parameters tab shows the chosen connection and screening.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/browser.h"
#include "testing/process.h"
#include "testing/program_ports.h"
#include "testing/pty_pair.h"
#include "testing/tcp_client.h"

namespace {

constexpr const char* kScriptDriverResourcePassword = "Script-Drv-Pw1";
// Reads a line up to CR and sends it back behind "ECHO ". The condition of an IF is one word: the
// comparison is put in parentheses.
constexpr const char* kEchoScript =
    "var String L = \"\"\rMyL = RxLine\rif (MyL <> \"\") then\r  TxLine(\"ECHO \" && MyL)\rend";
// Generous bounds for a loaded machine: a script task runs from 5 s of uptime on, and the connection and
// the serial port open on their own tempo.
constexpr double kAnswerSeconds = 30;
constexpr int kResendMs = 2000;

// What a peer end reads: the bytes that came within `ms` (at least one, or none at the time limit).
using TReadSome = std::function<std::string(int ms)>;

// What comes from `read` until it holds `want` or `seconds` passed.
std::string ReadUntilText(const TReadSome& read, const std::string& want, double seconds = kAnswerSeconds) {
  std::string got;
  const double end = Deadline(seconds);
  for (double now = Now(); got.find(want) == std::string::npos && now < end; now = Now())
    got += read(static_cast<int>((end - now) * 1000) + 1);
  return got;
}

// Sends `line` again every 2 s until `answer` comes back, at most `seconds`: bytes written to a serial line
// before the program opened its port are lost. Every answer that came is returned (an answer to an earlier
// copy of the line may follow later: readers look for their own text).
std::string ExchangeLine(const std::function<void(const std::string&)>& write, const TReadSome& read,
                         const std::string& line, const std::string& answer,
                         double seconds = kAnswerSeconds) {
  std::string got;
  const double end = Deadline(seconds);
  while (got.find(answer) == std::string::npos && Now() < end) {
    write(line);
    got += ReadUntilText(read, answer, kResendMs / 1000.0);
  }
  return got;
}

// The connection's server in the program's log.
constexpr const char* kScriptDriverServer = "Script Driver";

class ScriptDriverResource : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pair_.Ready());
    // The resources' start at 3 s of uptime is skipped on the program's clock.
    program_.AllowClockSkips();
    ASSERT_TRUE(program_.Start(kScriptDriverResourcePassword, {"--set", "SERIAL.COM1=" + pair_.Near()}))
        << program_.Output();
  }
  void TearDown() override {
    EXPECT_EQ(program_.Stop(), 0) << program_.Output();
    if (socat_.Pid() > 0) socat_.Stop();
  }
  std::string Http(const std::string& path) const { return program_.Url(path); }
  std::string Post(const std::string& path, const std::vector<std::string>& fields) {
    return AdminPost(Http(path), kScriptDriverResourcePassword, fields);
  }
  std::string Get(const std::string& path) { return AdminGet(Http(path), kScriptDriverResourcePassword); }
  // A Mono-Server connection of the script driver protocol, started by itself, on a port it picks (port 0:
  // no other program can take it between a pick and the bind): that port, read from the log.
  uint16_t MakeServerConnection() {
    Post("/Net/LAN", {"BP_13="});
    Post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Protocol=5"});
    Post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Kind=3", "Net.LAN.Cnx_1.HotePort=0", "Net.LAN.Cnx_1.AutoStart=1",
                            "Net.LAN.Cnx_1=1"});
    MakeResource(":Net.LAN.Cnx_1");
    const uint16_t port = WaitServerPort(program_, kScriptDriverServer);
    EXPECT_NE(port, 0) << program_.Output();
    return port;
  }
  // The echo resource R00001 on the connection, with screening 1; the resources run from 3 s of uptime on
  // (skipped, no peer has sent anything yet).
  void MakeResource(const std::string& connection) {
    Get("/orvo/RESS-36?ZODClass=312");
    Post("/orvo/RESS/R00001-13", {"orvo.RESS.R00001.Connexion=" + connection, "orvo.RESS.R00001.RxStrip=1",
                                  std::string("orvo.RESS.R00001.Script.Script=") + kEchoScript});
    ASSERT_TRUE(program_.SkipClock(3000)) << program_.Output();
  }

  TPtyPair pair_;
  TTestProgram program_{"scrdrv-e2e"};
  TProcess socat_;
};

TEST_F(ScriptDriverResource, EchoesLinesOverTcpFromSocat) {
  // A Mono-Server connection; socat joins a pseudo-terminal of the test to it.
  const uint16_t port = MakeServerConnection();
  ASSERT_NE(port, 0);
  // A Mono-Server serves the first peer that connects and listens no more until that session ends: no
  // probe connection before socat's.
  TPtyLeader peer;
  ASSERT_TRUE(peer.Ready());
  ASSERT_TRUE(socat_.Start({"socat", peer.Follower() + ",raw,echo=0",
                            "tcp:127.0.0.1:" + std::to_string(port) + ",retry=300,interval=0.1"}));
  const auto write = [&](const std::string& bytes) { peer.Write(bytes); };
  const TReadSome read = [&](int ms) { return peer.Read(1, ms); };

  std::string got = ExchangeLine(write, read, "hello\r", "ECHO hello\r");
  ASSERT_NE(got.find("ECHO hello\r"), std::string::npos) << got << "\n" << program_.Output();
  // NUL and LF never reach the script; CR ends the line.
  write(std::string("wo\0r\nld\r", 8));
  got = ReadUntilText(read, "ECHO world\r");
  EXPECT_NE(got.find("ECHO world\r"), std::string::npos) << got;

  // The parameters tab shows the connection and the screening chosen (the program speaks French).
  const std::string page = Get("/orvo/RESS/R00001-13");
  for (const char* shows :
       {"Connexion&nbsp;Script", "<option value=\":Net.LAN.Cnx_1\" selected>LAN.Cnx_1",
        "<option value=\"1\" selected>Texte&nbsp;Ascii&nbsp;avec&nbsp;CR&nbsp;et&nbsp;TAB"})
    EXPECT_NE(page.find(shows), std::string::npos) << shows << "\n" << page;
}

// Two TCP peers in turn on the Mono-Server: what the first left unfinished (a line without its end) is
// gone when its session ends, so the second peer gets the answer to its own line only.
TEST_F(ScriptDriverResource, PeersInTurnGetOnlyTheirOwnAnswers) {
  const uint16_t port = MakeServerConnection();
  ASSERT_NE(port, 0);
  // A peer: connects to the server's port (again while it is refused), and reads what comes.
  auto connect = [&](uint16_t to) {
    int fd = -1;
    for (const double end = Deadline(kAnswerSeconds); fd < 0 && Now() < end;)
      if ((fd = ConnectLoopback(to)) < 0) usleep(100000);
    return fd;
  };
  auto reader = [](int fd) -> TReadSome {
    return [fd](int ms) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, ms) <= 0) return std::string();
      char buf[4096];
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    };
  };
  const int first = connect(port);
  ASSERT_GE(first, 0);
  const auto write_first = [&](const std::string& bytes) {
    (void)!send(first, bytes.data(), bytes.size(), 0);
  };
  std::string got = ExchangeLine(write_first, reader(first), "one\r", "ECHO one\r");
  ASSERT_NE(got.find("ECHO one\r"), std::string::npos) << got << "\n" << program_.Output();
  // A line without its end, then the peer goes: its side of the connection ends after the line, so that the
  // program reads the line before the end (a close with answers still unread would reset the connection, and
  // the line could be lost on the way). The socket closes once the session is over.
  write_first("unfinished");
  shutdown(first, SHUT_WR);

  // Once the session ends, the server listens again on a port of a new pick.
  const uint16_t again = WaitServerPort(program_, kScriptDriverServer, port);
  close(first);
  ASSERT_NE(again, 0) << program_.Output();
  const int second = connect(again);
  ASSERT_GE(second, 0);
  const auto write_second = [&](const std::string& bytes) {
    (void)!send(second, bytes.data(), bytes.size(), 0);
  };
  got = ExchangeLine(write_second, reader(second), "two\r", "two\r");
  EXPECT_NE(got.find("ECHO two\r"), std::string::npos) << got;
  EXPECT_EQ(got.find("unfinished"), std::string::npos) << got;
  close(second);
}

TEST_F(ScriptDriverResource, EchoesLinesOverTheCom1Network) {
  Post("/Net", {"Net.COM1Std=1"});
  Post("/Net/COM1", {"Net.COM1=1"});
  Post("/Net/COM1", {"BP_13="});
  Post("/Net/COM1/Cnx_1", {"Net.COM1.Cnx_1.Protocol=5"});
  Post("/Net/COM1/Cnx_1", {"Net.COM1.Cnx_1.AutoStart=1", "Net.COM1.Cnx_1=1"});
  MakeResource(":Net.COM1.Cnx_1");
  ASSERT_TRUE(pair_.OpenFar());
  const auto write = [&](const std::string& bytes) { pair_.WriteFar(bytes); };
  const TReadSome read = [&](int ms) { return pair_.ReadFar(1, ms); };

  std::string got = ExchangeLine(write, read, "line one\r", "ECHO line one\r");
  ASSERT_NE(got.find("ECHO line one\r"), std::string::npos) << got << "\n" << program_.Output();
  write(std::string("x\0y\nz\r", 6));
  got = ReadUntilText(read, "ECHO xyz\r");
  EXPECT_NE(got.find("ECHO xyz\r"), std::string::npos) << got;
}

}  // namespace
