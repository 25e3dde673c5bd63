// The SMTP client: its text side (reply lines, codes, AUTH line, dot-stuffing, addresses, the
// authentication answers), then whole mails on a live LAN, to an aiosmtpd sink and to a scripted server
// in the test that splits its replies and refuses in the ways servers do.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/binding.h"
#include "kernel/buffer.h"
#include "kernel/encodings.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/smtp/frames.h"
#include "net/smtp/mail.h"
#include "net/smtp/smtp_client.h"
#include "testing/clock.h"
#include "testing/live_client.h"
#include "testing/process.h"
#include "testing/tcp_client.h"

namespace {

// Runs the content through AppendSmtpData and returns the exact bytes that would follow the DATA
// command, end mark included.
std::string Data(const std::string& content) {
  TBuffer in(64, 64), out(64, 64);
  in.AppendStr(content);
  AppendSmtpData(out, in);
  return std::string(out.View());
}

// A line that starts with a dot gets a second one, so a lone "." in the text cannot be taken for
// the end of the message. The end mark needs a line end before it: "no end" gets a CR LF added,
// while content already ending in CR LF gets no second one. Empty content still yields CR LF, dot,
// CR LF.
TEST(SmtpFrames, MessageIsDotStuffedWithCrLfLineEnds) {
  struct Case {
    std::string Content, Wire;
  } cases[] = {
      {"a\r\n.\r\nb", "a\r\n..\r\nb\r\n.\r\n"},
      {".x\nline\rend\r\n", "..x\r\nline\r\nend\r\n.\r\n"},  // bare LF and bare CR become CR LF
      {"..\r\n", "...\r\n.\r\n"},
      {"", "\r\n.\r\n"},
      {"no end", "no end\r\n.\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Data(c.Content), c.Wire) << c.Content;
}

TEST(SmtpFrames, ReplyLinesAndCodes) {
  TBuffer rx(64, 64);
  rx.AppendStr("250-first\r\n250 AUTH x\r\n22");
  std::string line;
  ASSERT_TRUE(CutSmtpReplyLine(rx, line));
  EXPECT_EQ(line, "250-first");
  ASSERT_TRUE(CutSmtpReplyLine(rx, line));
  EXPECT_EQ(line, "250 AUTH x");             // the LF of the line before is gone
  EXPECT_FALSE(CutSmtpReplyLine(rx, line));  // "22" waits for its CR
  // A failed cut leaves the buffer as it was, with the LF of the last line still in front. That LF
  // goes only when the next whole line is cut, so a CR and its LF may arrive in separate reads.
  EXPECT_EQ(rx.View(), "\n22");

  // Code 0 means "no final reply yet or not a reply": a dash after the digits announces more
  // lines, and a code must be three digits, followed by a space or by nothing.
  struct Case {
    std::string Line;
    int Code;
  } cases[] = {{"220", 220}, {"220 ready", 220}, {"250-more", 0}, {"25", 0}, {"2x0 x", 0}, {"354End", 0}};
  for (const auto& c : cases) EXPECT_EQ(SmtpReplyCode(c.Line), c.Code) << c.Line;
  EXPECT_EQ(SmtpReplyText("334 VXNlcm5hbWU6"), "VXNlcm5hbWU6");
}

TEST(SmtpFrames, AuthLineAddressesAndHeloName) {
  // Starting with all bits set shows that the mask is replaced, not added to. Mechanism names are
  // matched in either case and unknown ones such as xoauth2 are skipped.
  uint8_t m = 0xFF;
  EXPECT_TRUE(ReadSmtpAuthLine("auth PLAIN login xoauth2", m));
  EXPECT_EQ(m, kSmtpAuthLogin | kSmtpAuthPlain);
  EXPECT_TRUE(ReadSmtpAuthLine("AUTH CRAM-MD5 DIGEST-MD5", m));
  EXPECT_EQ(m, kSmtpAuthCramMd5 | kSmtpAuthDigestMd5);
  // A line that isn't an AUTH line must leave the mask alone, or a later line of the EHLO reply
  // would wipe the mechanisms already read.
  m = 0x42;
  EXPECT_FALSE(ReadSmtpAuthLine("SIZE 1000", m));
  EXPECT_EQ(m, 0x42);

  // Angle brackets, CR and LF are dropped, so an address can neither close its own brackets nor
  // start another command line. What is left is cut to 63 characters.
  EXPECT_EQ(SmtpAddress("a@b.c>\r\nRCPT TO:<evil@x"), "a@b.cRCPT TO:evil@x");
  EXPECT_EQ(SmtpAddress(std::string(80, 'a')).size(), 63u);
  EXPECT_EQ(SmtpHeloName(""), "orvo_Data_PC");
  EXPECT_EQ(SmtpHeloName("Site 3/\xE9"), "Site_3__");  // kernel texts are Windows-1252
}

TEST(SmtpFrames, AuthenticationAnswers) {
  // The length 4 is given because the text starts with a NUL: without it the string would be built
  // empty.
  EXPECT_EQ(Base64DecodeBytes(SmtpPlainResponse("u", "p")), std::string("\0u\0p", 4));
  // RFC 2195's example.
  EXPECT_EQ(Base64DecodeBytes(SmtpCramMd5Response(
                "tim", "tanstaaftanstaaf", "PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+")),
            "tim b913a602c7eda7a495b4e6e7334d3890");
}

// The owner of the SMTP connection, as the alarm transmission is: hands its mail in, hears the close.
struct TMailer {
  // The session works on this object through a pointer and writes its status and recipient result
  // here, so the mailer has to outlive the session.
  TMail Mail;
  bool Closed = false;
  // 0xFF holds the place until the close event brings the real result.
  uint8_t Result = 0xFF;
  void OnEvent(TNodConnexion*, TNetSocket*, TSocketExchange& exchange, uint8_t kind) {
    if (kind == kSockProtocolEvent && exchange.Protocol == kProtocolSmtp)
      SetSmtpExchangeMail(exchange, &Mail);
    if (kind == kSockClosed) {
      Closed = true;
      Result = exchange.Result;
    }
  }
};

class SmtpClient : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTestUptime(100);
    // The site settings are shared by the whole program, so they are copied here and put back in
    // TearDown.
    saved_ = SiteSettings();
    SiteSettings().Identity = "Plant-7";
    // With no password the client doesn't authenticate; tests that want a login set one
    // themselves.
    SiteSettings().MailPassword.clear();
    lan_ = std::make_unique<TLiveLan>("Top");
    lan_->OnFault = [](const char* message) { ADD_FAILURE() << message; };
    ASSERT_TRUE(lan_->Opened());
    KeepLiveTrace(*lan_);
    lan_->Top->RunStage(kNodStageStart);
    // Process id and test name make the folder unique, so tests run in parallel don't read each
    // other's stored mails.
    folder_ = std::filesystem::temp_directory_path() /
              ("smtp-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    // The network goes first, while the mailer its connection calls back still exists and before
    // the sink's folder is removed.
    lan_.reset();
    SiteSettings() = saved_;
    std::filesystem::remove_all(folder_);
  }

  void Send(uint16_t port, const std::string& body, const std::string& from = "alarm@site.test",
            const std::string& to = "oncall@x.test") {
    // This destroys the previous mailer while the connection is still bound to it. The earlier
    // session must therefore have closed, and the network must not run until the callback is bound
    // again below.
    mailer_ = std::make_unique<TMailer>();
    mailer_->Mail.Status = TMail::kMailReady;
    mailer_->Mail.Sender = from;
    mailer_->Mail.Recipient = to;
    mailer_->Mail.AppendStr(body);
    // The port counts only when the connection is created. A second Send in the same test reuses
    // the connection and its port, so a test that changes servers must clear cnx_ first.
    if (cnx_ == nullptr) cnx_ = AddLiveCustomer(*lan_, "SMTP", kProtocolSmtp, port);
    cnx_->SetOwnerCallback(TCnxOwnerCallback::Bind<&TMailer::OnEvent>(mailer_.get()));
    // Opening comes last, since the mail is asked for through the owner callback during the
    // session.
    cnx_->SetStatus(kCnxOpening);
  }
  bool Closed(int ms = 10000) {
    return lan_->RunUntil([&] { return mailer_->Closed; }, ms);
  }
  std::string Stored(int n) {
    // Binary mode keeps CR LF as stored. A missing file reads as an empty string, which then fails
    // the caller's comparison.
    std::ifstream f(folder_ / (std::to_string(n) + ".eml"), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // The sink on a port of its own choice: that port, 0 when it did not start.
  uint16_t StartSink(TProcess& sink, const std::string& password = "") {
    std::vector<std::string> args = {"/usr/bin/python3", ORVO_TEST_SOURCE_DIR "/tests/net/smtp/sink.py", "0",
                                     folder_.string()};
    if (!password.empty()) args.push_back(password);
    return sink.Start(args) && sink.WaitFor("ready", 15) ? sink.WaitListeningPort(15) : 0;
  }

  TSiteSettings saved_;
  std::unique_ptr<TLiveLan> lan_;
  TNodConnexionTCP* cnx_ = nullptr;
  std::unique_ptr<TMailer> mailer_;
  std::filesystem::path folder_;
};

TEST_F(SmtpClient, DeliversToAiosmtpdWithDotLinesAndAMegabyteBody) {
  TProcess sink;
  const uint16_t port = StartSink(sink);
  ASSERT_NE(port, 0) << sink.Output();
  std::string body = "Subject: alarm\r\n\r\nfirst\r\n.\r\n.hidden\r\nlast\r\n";
  Send(port, body);
  ASSERT_TRUE(Closed());
  EXPECT_EQ(mailer_->Result, kResultOk);
  EXPECT_EQ(mailer_->Mail.Status, TMail::kMailSent);
  EXPECT_EQ(mailer_->Mail.RecipientResult, TMail::kRecipientAccepted);
  ASSERT_TRUE(sink.WaitFor("got 1 from=alarm@site.test to=oncall@x.test auth=-")) << sink.Output();
  EXPECT_EQ(Stored(1), body);

  std::string big = "Subject: big\r\n\r\n";
  // Lines of 70 letters plus CR LF are added until the body reaches 1 MiB, about 14,500 of them.
  // Every seventh starts with a dot, so stuffing is exercised throughout a body far larger than
  // one read or write.
  for (int i = 0; big.size() < (1u << 20); ++i)
    big += (i % 7 == 0 ? "." : "") + std::string(70, 'a' + i % 26) + "\r\n";
  Send(port, big);
  ASSERT_TRUE(Closed(30000));
  EXPECT_EQ(mailer_->Result, kResultOk);
  ASSERT_TRUE(sink.WaitFor("got 2 ", 15)) << sink.Output();
  EXPECT_EQ(Stored(2), big);

  std::string trace = LiveTrace(*lan_);
  EXPECT_NE(trace.find("EHLO Plant_7"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("AUTH"), std::string::npos) << trace;  // no password: no authentication
}

TEST_F(SmtpClient, AuthenticatesOnlyWithAPasswordAndNeverTracesIt) {
  TProcess sink;
  const uint16_t port = StartSink(sink, "s3cret-Pw");
  ASSERT_NE(port, 0) << sink.Output();
  // The sink knows a password but the site has none yet: the mail must go through without a login.
  Send(port, "Subject: a\r\n\r\nbody\r\n");
  ASSERT_TRUE(Closed());
  EXPECT_EQ(mailer_->Result, kResultOk);
  ASSERT_TRUE(sink.WaitFor("got 1 ")) << sink.Output();
  EXPECT_NE(sink.Output().find("got 1 from=alarm@site.test to=oncall@x.test auth=-"), std::string::npos);

  // Set between two mails on the same connection, so the password has to be picked up when the
  // next session runs.
  SiteSettings().MailPassword = "s3cret-Pw";
  Send(port, "Subject: b\r\n\r\nbody\r\n");
  ASSERT_TRUE(Closed());
  EXPECT_EQ(mailer_->Result, kResultOk);
  ASSERT_TRUE(sink.WaitFor("got 2 from=alarm@site.test to=oncall@x.test auth=alarm@site.test"))
      << sink.Output();
  std::string trace = LiveTrace(*lan_);
  EXPECT_NE(trace.find("AUTH LOGIN"), std::string::npos)
      << trace;  // LOGIN first, whatever the server's order
  EXPECT_EQ(trace.find("s3cret"), std::string::npos);
  // AUTH LOGIN sends the password in Base64, so the trace is searched for that form as well as for
  // the clear text.
  EXPECT_EQ(trace.find(Base64EncodeBytes("s3cret-Pw")), std::string::npos) << trace;
  EXPECT_NE(trace.find("****"), std::string::npos);
}

// A server in the test that plays a script: the greeting on accept, then one reply for each command line
// (the message after DATA counts as one). A "|" in a reply splits it into pieces sent on later rounds.
class TScriptedServer {
 public:
  explicit TScriptedServer(std::vector<std::string> replies) : replies_(std::move(replies)) {
    // The sockets don't block because Poll runs on the same thread as the network under test; a
    // blocking accept or read would stop both sides.
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int on = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa = LoopbackAddress(0);
    bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    // The kernel chose the port at bind, so it can only be read back from here on.
    getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &len);
    Port = ntohs(sa.sin_port);
    listen(listen_, 4);
  }
  ~TScriptedServer() {
    if (peer_ >= 0) close(peer_);
    close(listen_);
  }
  // One round: accept, read, send the next piece.
  void Poll() {
    if (peer_ < 0) {
      peer_ = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK);
      // The greeting is queued on accept, but its first piece leaves on the next round.
      if (peer_ >= 0) Queue();
      return;
    }
    char buf[65536];
    ssize_t n;
    while ((n = read(peer_, buf, sizeof buf)) > 0) in_.append(buf, static_cast<size_t>(n));
    while (true) {
      // After an accepted DATA, the whole message up to its lone dot is taken as one unit. It uses
      // up one reply and isn't recorded in Commands.
      std::string end = in_data_ ? "\r\n.\r\n" : "\r\n";
      size_t at = in_.find(end);
      if (at == std::string::npos) break;
      std::string line = in_.substr(0, at);
      in_.erase(0, at + end.size());
      if (!in_data_) Commands.push_back(line);
      // Looks at the reply about to be sent, so it must run before Queue moves next_ on. If DATA
      // is not answered with 354, the next line is read as a command again.
      in_data_ =
          !in_data_ && line == "DATA" && next_ < replies_.size() && replies_[next_].rfind("354", 0) == 0;
      Queue();
    }
    // One piece a round lets the client run between pieces and see a reply arrive in fragments.
    if (!pieces_.empty()) {
      std::string piece = pieces_.front();
      pieces_.pop_front();
      (void)!write(peer_, piece.data(), piece.size());
    }
  }
  uint16_t Port = 0;
  std::vector<std::string> Commands;

 private:
  void Queue() {
    // Once the script is used up the server stays silent, which the time-out test relies on.
    if (next_ >= replies_.size()) return;
    std::string reply = replies_[next_++];
    size_t start = 0;
    // "22|0 mx ready\r|\n" becomes three pieces: "22", "0 mx ready\r" and "\n".
    for (size_t bar; (bar = reply.find('|', start)) != std::string::npos; start = bar + 1)
      pieces_.push_back(reply.substr(start, bar - start));
    pieces_.push_back(reply.substr(start));
  }
  std::vector<std::string> replies_;
  size_t next_ = 0;
  std::deque<std::string> pieces_;
  std::string in_;
  bool in_data_ = false;
  int listen_ = -1;
  int peer_ = -1;
};

TEST_F(SmtpClient, ServerRepliesDecideStatusAndResult) {
  const std::string ok220 = "22|0 mx ready\r|\n", ehlo = "250-mx|\r\n250-SIZE 100\r\n250 HELP\r\n";
  // A 451 leaves the mail deferred and a 550 refuses it, but a 421 to MAIL FROM also counts as
  // refused, and a 421 at the greeting leaves the mail ready. An empty LastCommand skips the check
  // of the last command.
  struct Case {
    const char* What;
    std::vector<std::string> Replies;
    uint8_t Result, Status, Recipient;
    std::string LastCommand;
  } cases[] = {
      {"sent, every reply split",
       {ok220, ehlo, "25|0 ok\r\n", "250 ok\r\n", "354 go\r\n", "250 queued\r\n", "221 bye\r\n"},
       kResultOk,
       TMail::kMailSent,
       TMail::kRecipientAccepted,
       "QUIT"},
      {"421 at the greeting", {"421 busy\r\n"}, kResultErrorParam, TMail::kMailReady, 0, ""},
      {"421 to MAIL FROM",
       {ok220, ehlo, "421 closing\r\n", "221 bye\r\n"},
       kResultErrorParam,
       TMail::kMailRefused,
       0,
       "QUIT"},
      {"451 to RCPT TO",
       {ok220, ehlo, "250 ok\r\n", "451 later\r\n", "221 bye\r\n"},
       kResultErrorMedia,
       TMail::kMailDeferred,
       0,
       "QUIT"},
      {"550 to RCPT TO",
       {ok220, ehlo, "250 ok\r\n", "550 no such user\r\n", "221 bye\r\n"},
       kResultErrorParam,
       TMail::kMailRefused,
       TMail::kRecipientRefused,
       "QUIT"},
      {"552 after the message",
       {ok220, ehlo, "250 ok\r\n", "250 ok\r\n", "354 go\r\n", "552 mailbox full\r\n", "221 bye\r\n"},
       kResultFull,
       TMail::kMailStorageFull,
       TMail::kRecipientAccepted,
       "QUIT"},
      {"451 after the message",
       {ok220, ehlo, "250 ok\r\n", "250 ok\r\n", "354 go\r\n", "451 try later\r\n", "221 bye\r\n"},
       kResultErrorMedia,
       TMail::kMailDeferred,
       TMail::kRecipientAccepted,
       "QUIT"},
  };
  for (const auto& c : cases) {
    TScriptedServer server(c.Replies);
    cnx_ = nullptr;
    // Each server has its own port, so the old connection is removed and Send makes a new one. In
    // the first round this call creates the connection it destroys.
    lan_->Net->GetOrCreateConnexion("SMTP")->Destroy();
    Send(server.Port, "Subject: s\r\n\r\nx\r\n", "a@b.test\r\nRCPT TO:<evil@x.test>", "c@d.test");
    ASSERT_TRUE(lan_->RunUntil([&] {
      server.Poll();
      return mailer_->Closed;
    })) << c.What;
    EXPECT_EQ(mailer_->Result, c.Result) << c.What;
    EXPECT_EQ(mailer_->Mail.Status, c.Status) << c.What;
    EXPECT_EQ(mailer_->Mail.RecipientResult, c.Recipient) << c.What;
    if (!c.LastCommand.empty()) {
      ASSERT_FALSE(server.Commands.empty()) << c.What;
      EXPECT_EQ(server.Commands.back(), c.LastCommand) << c.What;
    }
    if (server.Commands.size() > 1) {
      EXPECT_EQ(server.Commands[0], "EHLO Plant_7") << c.What;
      // The CR LF and brackets in the sender are gone, so the would-be second command stays inside
      // the one MAIL FROM line.
      EXPECT_EQ(server.Commands[1], "MAIL FROM:<a@b.testRCPT TO:evil@x.test>") << c.What;
    }
  }
}

TEST_F(SmtpClient, SilentServerTimesOutOnTheManualClock) {
  TScriptedServer server({"220 ready\r\n"});  // then nothing
  Send(server.Port, "x");
  auto poll = [&] {
    server.Poll();
    return mailer_->Closed;
  };
  // Waits until the EHLO has reached the server, so that the client is waiting for a reply before
  // the clock is moved.
  ASSERT_TRUE(lan_->RunUntil([&] { return poll() || server.Commands.size() == 1; }));
  // The limit is 120 s: nothing may happen at 119, and one second more makes the client give up
  // and send QUIT.
  SetTestUptime(GetUptime() + 119);
  EXPECT_FALSE(lan_->RunUntil(poll, 200));
  SetTestUptime(GetUptime() + 1);
  ASSERT_TRUE(lan_->RunUntil([&] { return poll() || server.Commands.size() == 2; }));
  EXPECT_EQ(server.Commands.back(), "QUIT");
  SetTestUptime(GetUptime() + 5);  // no answer to QUIT either
  ASSERT_TRUE(lan_->RunUntil(poll));
  // The unanswered QUIT ends the session after 5 s more without replacing the first cause, and the
  // mail is deferred.
  EXPECT_EQ(mailer_->Result, kResultTimeOut);
  EXPECT_EQ(mailer_->Mail.Status, TMail::kMailDeferred);
}

}  // namespace
