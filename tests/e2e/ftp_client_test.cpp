// The FTP client and the FTP Folder resource, driven from outside: the program sends the web files of a
// folder to a local pyftpdlib server, fetches files matching a pattern back into a new web folder, stops a
// job that hangs, and refuses names from a hostile listing. The resource is set up through its pages, and
// its pages are shown in headless Chromium.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/browser.h"
#include "testing/files.h"
#include "testing/process.h"
#include "testing/program_ports.h"
#include "testing/run_folder.h"
#include "testing/tcp_client.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFtpClientPassword = "Ftp-Client-Pw1";

std::string Plain(std::string html) {
  std::string out;
  bool tag = false;
  for (char c : html) {
    if (c == '<') tag = true;
    if (!tag) out += c;
    if (c == '>') tag = false;
  }
  out = AsRead(std::move(out));
  return out;
}

class FtpClient : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "peer" / "sub");
    std::ofstream(dir_ / "peer" / "report.TXT") << "report\r\nline two\n";
    std::ofstream(dir_ / "peer" / "report.csv") << "a;b\n";
    std::ofstream(dir_ / "peer" / "sub" / "deep.txt") << "deep";
    ftp_ = StartServing(program_, kFtpClientPassword, "FTP", "COM.FTPDefPort");
    ASSERT_NE(ftp_, 0) << program_.Output();
  }
  void TearDown() override {
    EXPECT_EQ(program_.Stop(), 0) << program_.Output();
    if (peer_.Pid() > 0) peer_.Stop();
  }
  void StartPeer() {
    peer_port_ = StartOnFreePort(
        peer_,
        [&](uint16_t port) {
          return std::vector<std::string>{"/usr/bin/python3",
                                          "-m",
                                          "pyftpdlib",
                                          "-i",
                                          "127.0.0.1",
                                          "-p",
                                          std::to_string(port),
                                          "-w",
                                          "-d",
                                          (dir_ / "peer").string(),
                                          "-u",
                                          "peer",
                                          "-P",
                                          "peer-pw"};
        },
        "starting FTP server");
    ASSERT_NE(peer_port_, 0) << peer_.Output();
  }
  std::string Http(const std::string& path) const { return program_.Url(path); }
  std::string Post(const std::string& path, const std::vector<std::string>& fields) {
    return AdminPost(Http(path), kFtpClientPassword, fields);
  }
  // What our own FTP server shows of a node (a value, or a listing).
  std::string Own(const std::string& path) {
    return RunCurl({"-u", std::string("admin:") + kFtpClientPassword,
                    "ftp://127.0.0.1:" + std::to_string(ftp_) + path})
        .Out;
  }
  // A customer FTP connection to the port and an FTP Folder resource using it.
  void MakeResource(uint16_t port) {
    Post("/Net/LAN", {"BP_13="});
    Post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Protocol=10"});
    Post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Kind=1", "Net.LAN.Cnx_1.DestIP=127.0.0.1",
                            "Net.LAN.Cnx_1.DestPort=" + std::to_string(port), "Net.LAN.Cnx_1=1"});
    RunCurl({"-u", std::string("admin:") + kFtpClientPassword, Http("/orvo/RESS-36?ZODClass=353")});
    Set({"Connexion=:Net.LAN.Cnx_1", "Login=peer", "*PSW=peer-pw", "PASVDelay=0"});
  }
  void Set(std::vector<std::string> fields) {
    for (auto& f : fields) f = (f[0] == '*' ? "*:orvo.RESS.R00001." + f.substr(1) : "orvo.RESS.R00001." + f);
    Post("/orvo/RESS/R00001-13", fields);
  }
  // The status text on the status tab once it holds the text (or after the time limit).
  std::string StatusShowing(const std::string& shows, double seconds = 15) {
    std::string page;
    const double end = Deadline(seconds);
    do {
      page = Plain(
          RunCurl({"-u", std::string("admin:") + kFtpClientPassword, Http("/orvo/RESS/R00001-10")}).Out);
      if (page.find(shows) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (Now() < end);
    size_t at = page.find("Etat :");
    return at == std::string::npos ? page : page.substr(at, 120);
  }

  uint16_t ftp_ = 0, peer_port_ = 0;
  TTestProgram program_{"ftpc-e2e"};
  const fs::path& dir_ = program_.Dir();
  TProcess peer_;
};

TEST_F(FtpClient, AFolderResourceSendsItsFilesAndFetchesMatchingOnesBack) {
  StartPeer();
  // Two web files in a folder, put there through the program's own FTP server.
  std::ofstream(dir_ / "one.bin", std::ios::binary) << std::string("one\r\n\x01\x02\n", 8);
  std::ofstream(dir_ / "two.txt") << "two";
  TCaptured put = RunCurl({"-u", std::string("admin:") + kFtpClientPassword, "--ftp-create-dirs", "-T",
                           "{" + (dir_ / "one.bin").string() + "," + (dir_ / "two.txt").string() + "}",
                           "ftp://127.0.0.1:" + std::to_string(ftp_) + "/WEB/out/"});
  ASSERT_EQ(put.Status, 0) << put.Err;
  MakeResource(peer_port_);
  EXPECT_NE(StatusShowing("---").find("Etat :---"), std::string::npos);
  // Send the file FileName names (a whole name) to the remote folder, made on the way.
  Set({"HoteRootPath=:WEB.out", "FileName=one.bin", "PeerRoot=/in/new"});
  Post("/orvo/RESS/R00001-10", {"BP_25="});
  std::string status = StatusShowing("Transfert r");
  EXPECT_NE(status.find("Etat :Transfert r"), std::string::npos) << status;
  EXPECT_EQ(FileBytes(dir_ / "peer" / "in" / "new" / "one.bin"), std::string("one\r\n\x01\x02\n", 8));
  EXPECT_FALSE(fs::exists(dir_ / "peer" / "in" / "new" / "two.txt"));
  EXPECT_EQ(Own("/orvo/RESS/R00001/Error"), "0");
  // Receive code 26: every "*.txt" below the remote root, sub-folders included, into a new web folder.
  Set({"HoteRootPath=:WEB.back", "FileName=*.txt", "PeerRoot=/"});
  Post("/orvo/RESS/R00001-10", {"BP_26="});
  status = StatusShowing("Transfert r");
  EXPECT_NE(status.find("Transfert r"), std::string::npos) << status;
  EXPECT_EQ(Own("/WEB/back/report.TXT"), "report\r\nline two\n");
  EXPECT_EQ(Own("/WEB/back/sub/deep.txt"), "deep");
  EXPECT_EQ(Own("/WEB/back/").find("report.csv"), std::string::npos);
  EXPECT_EQ(Own("/orvo/RESS/R00001/Action"), "0");
  // The pages a person sees.
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  const fs::path out = ScreenshotFolder("look/ftp");
  TCaptured run = RunPageScript("tests/e2e/look/ftp_resource.mjs",
                                {Http("/orvo/RESS/R00001"), "admin", kFtpClientPassword, out}, 60);
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  for (const char* shows :
       {"Transfert réussi (", "Envoyer les fichiers", "Recharger les fichiers", "Arrêter"})
    EXPECT_NE(run.Out.find(shows), std::string::npos) << shows << "\n" << run.Out;
  for (const char* shows : {"Connexion FTP", "Droits d'accès au serveur FTP", "Dossier sur le serveur",
                            "Si le transfert réussit", "Délais après commande PASV (s)"})
    EXPECT_NE(run.Out.find(shows), std::string::npos) << shows << "\n" << run.Out;
  // The password field starts blank: the password never reaches the page.
  EXPECT_NE(run.Out.find("password:*:orvo.RESS.R00001.PSW= "), std::string::npos) << run.Out;
  EXPECT_EQ(run.Out.find("peer-pw"), std::string::npos);
}

TEST_F(FtpClient, StopEndsAHangingJobWithAbort) {
  // A server that accepts and never greets.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa = LoopbackAddress(0);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  socklen_t len = sizeof sa;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len), 0);
  const uint16_t port = ntohs(sa.sin_port);
  MakeResource(port);
  Set({"HoteRootPath=:WEB", "FileName=", "PeerRoot=/"});
  Post("/orvo/RESS/R00001-10", {"BP_26="});
  // The system's language is French: "Transfert en cours...".
  EXPECT_NE(StatusShowing("Transfert en cours").find("Transfert en cours..."), std::string::npos);
  EXPECT_EQ(Own("/orvo/RESS/R00001/Action"), "2");
  Post("/orvo/RESS/R00001-10", {"BP_29="});
  // The page is in the windows-1252 code page; the status is framed while Fault is set.
  std::string status = StatusShowing("Arr\xEAt utilisateur");
  EXPECT_NE(status.find("##Arr\xEAt utilisateur##"), std::string::npos) << status;
  EXPECT_EQ(Own("/orvo/RESS/R00001/Error"), "17");
  EXPECT_EQ(Own("/orvo/RESS/R00001/Action"), "0");
  close(fd);
}

// A peer whose listing names "..", "/etc" and "a\b": none becomes a local name; its reply lines come in
// pieces.
TEST_F(FtpClient, NamesFromAHostileListingNeverLeaveTheLocalFolder) {
  fs::path script = dir_ / "peer.py";
  std::ofstream(script) << R"PY(
import socket, sys, time
srv = socket.socket(); srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(("127.0.0.1", 0)); srv.listen(1)
data = socket.socket(); data.bind(("127.0.0.1", 0)); data.listen(1)
dport = data.getsockname()[1]
print("listening on AF=2 127.0.0.1:%d" % srv.getsockname()[1], flush=True)
c, _ = srv.accept()
def send(s):
    for i in range(0, len(s), 3):
        c.sendall(s[i:i+3].encode()); time.sleep(0.01)
def finish(d):
    # The data ends before the transfer's reply: the peer waits until the client has read the end and
    # closed its side.
    d.shutdown(socket.SHUT_WR); d.settimeout(60)
    try:
        d.recv(1)
    except OSError:
        pass
    d.close(); send("226 done\r\n")
def line():
    b = b""
    while not b.endswith(b"\r\n"):
        x = c.recv(1)
        if not x: sys.exit(0)
        b += x
    return b.decode().strip()
send("220-hello\r\n220 ready\r\n")
while True:
    l = line(); cmd = l.split(" ")[0].upper()
    if cmd == "USER": send("331 pw\r\n")
    elif cmd == "PASS": send("230 in\r\n")
    elif cmd == "PASV": send("227 (10,9,8,7,%d,%d)\r\n" % (dport // 256, dport % 256))
    elif cmd == "LIST":
        d, _ = data.accept(); send("150 go\r\n")
        d.sendall(b"total 3\r\n-rw-r--r-- 1 a b 3 Jan 1 10:00 ..\r\n-rw-r--r-- 1 a b 3 Jan 1 10:00 /etc\r\n"
                  b"-rw-r--r-- 1 a b 3 Jan 1 10:00 a\\b\r\n-rw-r--r-- 1 a b 3 Jan 1 10:00 ok.txt\r\n")
        finish(d)
    elif cmd == "RETR":
        d, _ = data.accept(); send("150 go\r\n"); d.sendall(b"okay"); finish(d)
    elif cmd == "QUIT": send("221 bye\r\n"); break
    else: send("200 ok\r\n")
)PY";
  ASSERT_TRUE(peer_.Start({"/usr/bin/python3", script.string()}));
  const uint16_t port = peer_.WaitListeningPort();
  ASSERT_NE(port, 0) << peer_.Output();
  MakeResource(port);
  Set({"HoteRootPath=:WEB.got", "FileName=", "PeerRoot=/"});
  Post("/orvo/RESS/R00001-10", {"BP_26="});
  std::string status = StatusShowing("Transfert r");
  EXPECT_NE(status.find("Transfert r"), std::string::npos) << status << peer_.Output();
  std::string listing = Own("/WEB/got/");
  EXPECT_NE(listing.find(" ok.txt"), std::string::npos) << listing;
  EXPECT_EQ(Own("/WEB/got/ok.txt"), "okay");
  for (const char* bad : {" ..", "/etc", "a\\b"}) EXPECT_EQ(listing.find(bad), std::string::npos) << bad;
}

}  // namespace
