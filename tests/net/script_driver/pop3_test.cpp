// The mailbox client of the e-mail resource without a connection: the commands it sends step by step for
// the replies it gets (in one piece or cut anywhere), how it reads a fetched message (dot-stuffing, From,
// Subject, Date, the filter) and where it gives up.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "net/script_driver/pop3.h"
#include "testing/clock.h"

namespace {

// Plays a session: the replies are delivered in order (each cut into pieces of `piece` bytes when given),
// the client runs once after every delivery and then until it waits; what it sends is collected.
struct TSession {
  TPop3Client Client;
  std::string Filter;
  bool Ack = false;
  std::vector<std::string> Sent;
  int Accepted = 0;
  int Refused = 0;
  bool Ended = false;

  TSession() { Client.Begin(); }
  void Run() {
    for (int i = 0; i < 8 && !Ended; ++i) {
      std::string command;
      if (!Client.Transmit(command, "box", "s3cret", Ack)) Ended = true;
      if (!command.empty()) Sent.push_back(command);
    }
  }
  void Deliver(const std::string& reply, size_t piece = 0) {
    if (piece == 0) piece = reply.size();
    for (size_t at = 0; at < reply.size(); at += piece) {
      auto e = Client.Receive(std::string_view(reply).substr(at, piece), Filter);
      Accepted += e == TPop3Client::TEvent::kAccepted;
      Refused += e == TPop3Client::TEvent::kRefused;
    }
    Run();
  }
};

constexpr const char* kMessage =
    "+OK 120 octets\r\nFrom: Plant 7 <alarm@site.test>\r\nSubject:  Pump fault \r\n"
    "Date: Mon, 14 Dec 2026 19:30:00 +0000\r\n\r\nfirst\r\n..hidden\r\n.\r\n";

TEST(Pop3Client, LogsInCountsFetchesWaitsForAckThenDeletesAndQuits) {
  for (size_t piece : {size_t(0), size_t(1), size_t(7)}) {
    TSession s;
    s.Deliver("+OK ready\r\n", piece);
    s.Deliver("+OK\r\n", piece);
    s.Deliver("+OK logged in\r\n", piece);
    s.Deliver("+OK 1 320\r\n", piece);
    ASSERT_EQ(s.Client.Count(), 1u);
    s.Deliver(kMessage, piece);
    EXPECT_EQ(s.Accepted, 1) << piece;
    EXPECT_EQ(s.Client.Message().Sender, "alarm@site.test");
    EXPECT_EQ(s.Client.Message().Subject, "Pump fault");
    EXPECT_EQ(s.Client.Message().DateText, "Mon, 14 Dec 2026 19:30:00 +0000");
    EXPECT_EQ(s.Client.Message().Body, "first\r\n.hidden\r\n");
    // Acknowledged at once: deleted without a NOOP.
    s.Ack = true;
    s.Run();
    EXPECT_FALSE(s.Ack);
    s.Deliver("+OK deleted\r\n", piece);
    s.Deliver("+OK bye\r\n", piece);
    EXPECT_TRUE(s.Ended);
    std::vector<std::string> want = {"USER box\r\n", "PASS s3cret\r\n", "STAT\r\n",
                                     "RETR 1\r\n",   "DELE 1\r\n",      "QUIT\r\n"};
    EXPECT_EQ(s.Sent, want) << "pieces of " << piece;
  }
}

// While a message waits, the client runs at every tick of the loop: the server hears a NOOP only once 30 s
// passed since the fetch or the last NOOP, and the acknowledgement is taken at the next run whenever it
// comes.
TEST(Pop3Client, AWaitingMessageIsKeptAliveWithOneNoopEveryThirtySeconds) {
  TManualClock clock;
  clock.Init();
  TSession s;
  for (const char* r : {"+OK ready\r\n", "+OK\r\n", "+OK logged in\r\n", "+OK 1 320\r\n"}) s.Deliver(r);
  s.Deliver(kMessage);
  ASSERT_EQ(s.Accepted, 1);
  const size_t fetched = s.Sent.size();
  auto noops = [&] {
    return static_cast<int>(std::count(s.Sent.begin() + fetched, s.Sent.end(), "NOOP\r\n"));
  };
  // Two minutes at the loop's 10 ms: each NOOP is answered at once.
  struct TMark {
    int Seconds;
    int Noops;
  } marks[] = {{29, 0}, {30, 1}, {59, 1}, {60, 2}, {120, 4}};
  int second = 0;
  for (const TMark& m : marks) {
    while (second < m.Seconds) {
      for (int tick = 0; tick < 100; ++tick) {
        clock.Tick(10);
        const size_t before = s.Sent.size();
        s.Run();
        if (s.Sent.size() > before) s.Deliver("+OK\r\n");
      }
      ++second;
    }
    EXPECT_EQ(noops(), m.Noops) << "after " << m.Seconds << " s";
  }
  // The acknowledgement between two NOOPs is taken at the next run.
  clock.Tick(5000);
  s.Ack = true;
  s.Run();
  EXPECT_EQ(s.Sent.back(), "DELE 1\r\n");
  EXPECT_EQ(noops(), 4);
}

TEST(Pop3Client, RepliesThatEndTheSession) {
  struct Case {
    const char* What;
    std::vector<std::string> Replies;
    std::string LastBeforeQuit;
  } cases[] = {
      {"empty mailbox", {"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 0 0\r\n"}, "STAT\r\n"},
      {"greeting refused", {"-ERR busy\r\n"}, ""},
      {"password refused", {"+OK\r\n", "+OK\r\n", "-ERR [AUTH] no\r\n"}, "PASS s3cret\r\n"},
      {"count not a number", {"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK many\r\n"}, "STAT\r\n"},
      {"fetch refused",
       {"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 2 9\r\n", "-ERR no such message\r\n"},
       "RETR 1\r\n"},
  };
  for (const auto& c : cases) {
    TSession s;
    for (const auto& r : c.Replies) s.Deliver(r);
    ASSERT_FALSE(s.Sent.empty()) << c.What;
    EXPECT_EQ(s.Sent.back(), "QUIT\r\n") << c.What;
    if (!c.LastBeforeQuit.empty()) {
      ASSERT_GE(s.Sent.size(), 2u) << c.What;
      EXPECT_EQ(s.Sent[s.Sent.size() - 2], c.LastBeforeQuit) << c.What;
    }
    EXPECT_TRUE(s.Ended) << c.What;
    EXPECT_EQ(s.Accepted, 0) << c.What;
  }
}

TEST(Pop3Client, SkippedMessagesStayAndTheCountIsNotCutAt255) {
  TSession s;
  s.Filter = "ALARM@";
  for (const char* r : {"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 300 99999\r\n"}) s.Deliver(r);
  // 299 messages the client skips: no From line, or a sender that the filter refuses.
  for (int n = 1; n < 300; ++n) {
    ASSERT_EQ(s.Sent.back(), "RETR " + std::to_string(n) + "\r\n");
    s.Deliver(n % 2 == 0 ? "+OK\r\nSubject: none\r\n\r\nx\r\n.\r\n"
                         : "+OK\r\nFrom: other@x.test\r\n\r\nFrom: alarm@site.test\r\n.\r\n");
  }
  EXPECT_EQ(s.Refused, 299);
  ASSERT_EQ(s.Sent.back(), "RETR 300\r\n");
  s.Deliver("+OK\r\nfrom: <Alarm@Site.test>\r\n\r\n.\r\n");
  EXPECT_EQ(s.Accepted, 1);
  EXPECT_EQ(s.Client.Message().Sender, "Alarm@Site.test");
  EXPECT_EQ(s.Client.Message().Body, "");
  for (const auto& c : s.Sent) EXPECT_EQ(c.rfind("DELE", 0), std::string::npos) << c;
}

TEST(Pop3Client, FetchedMessagesAsTheyAreRead) {
  struct Case {
    const char* What;
    std::string Message;
    std::string Filter;
    bool Accepted;
    std::string Sender, Subject, Body;
  } cases[] = {
      {"address alone", "From: a@b.test\r\n\r\nbody\r\n", "", true, "a@b.test", "", "body\r\n"},
      {"display name", "From: \"Plant\" <p@q.test>\r\nSubject: s\r\n\r\n", "", true, "p@q.test", "s", ""},
      {"no empty line keeps the text", "From: a@b.test\r\nSubject: x\r\n", "", true, "a@b.test", "x",
       "From: a@b.test\r\nSubject: x\r\n"},
      {"no From", "Subject: x\r\n\r\nFrom: a@b.test\r\n", "", false, "", "", ""},
      {"From in another field only", "Reply-From: a@b.test\r\n\r\n", "", false, "", "", ""},
      {"filter matches", "From: Alarm@Site.test\r\n\r\n", "alarm@site", true, "Alarm@Site.test", "", ""},
      {"filter refuses", "From: x@y.test\r\n\r\n", "site", false, "", "", ""},
  };
  for (const auto& c : cases) {
    TPop3Message m;
    EXPECT_EQ(ParsePop3Message(c.Message, c.Filter, m), c.Accepted) << c.What;
    EXPECT_EQ(m.Sender, c.Sender) << c.What;
    if (c.Accepted) {
      EXPECT_EQ(m.Subject, c.Subject) << c.What;
      EXPECT_EQ(m.Body, c.Body) << c.What;
    }
  }
  EXPECT_EQ(UnstuffPop3Lines("a\r\n..b\r\n.c\r\n.\r\nafter\r\n"), "a\r\n.b\r\nc\r\n");
  EXPECT_EQ(UnstuffPop3Lines("bare\n.\n"), "bare\r\n");
}

TEST(Pop3Client, AnOversizedMessageIsCutButItsEndIsStillFound) {
  TSession s;
  for (const char* r : {"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 1 9\r\n"}) s.Deliver(r);
  s.Deliver("+OK\r\nFrom: a@b.test\r\n\r\n");
  const std::string line(1000, 'x');
  for (size_t sent = 0; sent < TPop3Client::kMessageCap + 200000; sent += line.size() + 2)
    s.Deliver(line + "\r\n");
  EXPECT_EQ(s.Accepted, 0);
  s.Deliver(".\r\n");
  ASSERT_EQ(s.Accepted, 1);
  EXPECT_LE(s.Client.Message().Body.size(), TPop3Client::kMessageCap);
  EXPECT_GT(s.Client.Message().Body.size(), TPop3Client::kMessageCap - 2000);
}

}  // namespace
