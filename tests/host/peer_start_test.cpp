// The harness's start of peer servers (testing/process.h) against real listeners on loopback: a peer that
// must be told its port is started again on another one when the picked port was taken before its bind, and
// a peer that picks its own port is read from its notice, TCP and UDP apart; a server of the program is read
// from the program's notice.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing/process.h"
#include "testing/program_ports.h"
#include "testing/tcp_client.h"

namespace peer_start_test {

// A peer that binds the port it is given (TCP or UDP), says "peer up" and stays (until the test kills it); a
// bind that fails ends it with Python's "Address already in use".
std::vector<std::string> PythonPeer(int type, uint16_t port) {
  const std::string kind = type == SOCK_DGRAM ? "SOCK_DGRAM" : "SOCK_STREAM";
  return {"/usr/bin/python3", "-c",
          "import socket, sys, time\n"
          "s = socket.socket(socket.AF_INET, socket." +
              kind +
              ")\n"
              "s.bind(('127.0.0.1', int(sys.argv[1])))\n"
              "print('peer up', flush=True)\n"
              "time.sleep(600)\n",
          std::to_string(port)};
}

// A socket of this test bound to the port (taking it from the peer).
int Take(int type, uint16_t port) {
  const int fd = socket(AF_INET, type, 0);
  sockaddr_in sa = LoopbackAddress(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  if (type == SOCK_STREAM) listen(fd, 1);
  return fd;
}

TEST(PeerStart, APeerWhosePortWasTakenBeforeItsBindStartsAgainOnAnother) {
  for (const int type : {SOCK_STREAM, SOCK_DGRAM}) {
    std::vector<uint16_t> given;
    int taken = -1;
    TProcess peer;
    const uint16_t port = StartOnFreePort(
        peer,
        [&](uint16_t p) {
          given.push_back(p);
          // Another program takes the first port between the pick and the peer's bind.
          if (given.size() == 1) taken = Take(type, p);
          return PythonPeer(type, p);
        },
        "peer up", type);
    ASSERT_GE(taken, 0) << type;
    ASSERT_EQ(given.size(), 2u) << type << "\n" << peer.Output();
    EXPECT_NE(given[0], given[1]) << type;
    EXPECT_EQ(port, given[1]) << type;
    // The output of the start on the taken port stays in front.
    const size_t refused = peer.Output().find("Address already in use");
    ASSERT_NE(refused, std::string::npos) << type << peer.Output();
    EXPECT_NE(peer.Output().find("peer up", refused), std::string::npos) << type << peer.Output();
    // The port is the peer's: this test cannot bind it.
    EXPECT_EQ(Take(type, port), -1) << type;
    close(taken);
  }
}

TEST(PeerStart, APeerThatFailsOtherwiseOrNeverGetsReadyIsNotStartedAgain) {
  const struct Case {
    const char* Name;
    std::vector<std::string> Args;
    double Seconds;
  } cases[] = {
      {"ends", {"/usr/bin/python3", "-c", "import sys; print('no such file'); sys.exit(2)"}, 20},
      {"stays silent", {"/usr/bin/python3", "-c", "import time; time.sleep(600)"}, 1},
  };
  for (const Case& c : cases) {
    int starts = 0;
    TProcess peer;
    const uint16_t port = StartOnFreePort(
        peer,
        [&](uint16_t) {
          ++starts;
          return c.Args;
        },
        "ready", SOCK_STREAM, c.Seconds);
    EXPECT_EQ(port, 0) << c.Name;
    EXPECT_EQ(starts, 1) << c.Name;
  }
}

TEST(PeerStart, TheNoticeOfAListenerThatPickedItsOwnPortIsReadForTcpOrUdp) {
  const struct Case {
    const char* Notices;
    uint16_t Tcp, Udp;
  } cases[] = {
      {"", 0, 0},
      {"socat[12] N listening on AF=2 127.0.0.1:4321", 0, 0},  // the line is not whole yet
      {"socat[12] N listening on AF=2 127.0.0.1:4321\n", 4321, 0},
      {"socat[12] N listening on UDP AF=2 127.0.0.1:5432\n", 0, 5432},
      {"listening on UDP AF=2 127.0.0.1:5432\nother\nlistening on AF=2 127.0.0.1:4321\n", 4321, 5432},
      {"listening on AF=2 127.0.0.1:99999\n", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ListeningPort(c.Notices), c.Tcp) << c.Notices;
    EXPECT_EQ(ListeningPort(c.Notices, SOCK_STREAM), c.Tcp) << c.Notices;
    EXPECT_EQ(ListeningPort(c.Notices, SOCK_DGRAM), c.Udp) << c.Notices;
  }
  // A script given port 0 says both of its ports once bound.
  TProcess receiver;
  ASSERT_TRUE(receiver.Start({"/usr/bin/python3", "-u", ORVO_TEST_SOURCE_DIR "/tests/e2e/sia_receiver.py",
                              "--tcp", "0", "--udp", "0"}));
  const uint16_t tcp = receiver.WaitListeningPort(20, SOCK_STREAM);
  const uint16_t udp = receiver.WaitListeningPort(20, SOCK_DGRAM);
  ASSERT_NE(tcp, 0) << receiver.Output();
  ASSERT_NE(udp, 0) << receiver.Output();
  EXPECT_TRUE(Listening(tcp));
  EXPECT_EQ(Take(SOCK_DGRAM, udp), -1);
}

// The program's servers say where they listen in its log; the port of the last such line is the server's.
TEST(PeerStart, TheProgramsNoticeOfAServerGivesItsPort) {
  const struct Case {
    const char* Output;
    uint16_t Ftp, Printer;
  } cases[] = {
      {"", 0, 0},
      {"LAN: FTP listening on 127.0.0.1:2121", 0, 0},  // the line is not whole yet
      {"LAN: FTP listening on 127.0.0.1:2121\n", 2121, 0},
      {"ready\nFTP listening on 127.0.0.1:2121\n", 2121, 0},
      {"LAN: HTTP listening on 127.0.0.1:8080\nLAN: TFTP listening on 127.0.0.1:69\n", 0, 0},
      {"LAN: FTP cannot listen on 127.0.0.1:21: Address already in use (retrying)\n", 0, 0},
      {"LAN: Imprimante Texte listening on 127.0.0.1:4000\nready\n"
       "LAN: Imprimante Texte listening on 127.0.0.1:4001\n",
       0, 4001},
      {"LAN: FTP listening on 127.0.0.1:99999\nLAN: FTP listening on 127.0.0.1:21x\n", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ServerPortOf(c.Output, "FTP"), c.Ftp) << c.Output;
    EXPECT_EQ(ServerPortOf(c.Output, "Imprimante Texte"), c.Printer) << c.Output;
  }
}

}  // namespace peer_start_test
