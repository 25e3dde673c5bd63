// The DNS client: the query it writes and its reading of answers (crafted ones, malformed ones), then the
// whole socket on a live LAN against dnsmasq and against a responder in the test that misbehaves.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/buffer.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/dns/dns_client.h"
#include "net/dns/frames.h"
#include "testing/clock.h"
#include "testing/dns_server.h"
#include "testing/live_client.h"
#include "testing/process.h"
#include "testing/tcp_client.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Appends in network byte order, high byte first: 0x1234 goes out as 12 34. The narrowing cast on
// the second push keeps just the low byte.
void U16(TBytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

// Encodes a dotted name as DNS labels, each a length byte and its characters, closed by a zero
// byte: "y.test" becomes 1 y 4 test 0. A trailing dot adds nothing, because start then reaches the
// end of the string. Label lengths aren't checked, so callers must pass labels that fit and have
// no empty label in the middle, which would write an early terminator.
void Name(TBytes& b, const std::string& name) {
  size_t start = 0;
  while (start < name.size()) {
    size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    b.push_back(static_cast<uint8_t>(dot - start));
    b.insert(b.end(), name.begin() + static_cast<long>(start), name.begin() + static_cast<long>(dot));
    start = dot + 1;
  }
  b.push_back(0);
}

// An answer header and its question.
TBytes Head(uint16_t id, uint16_t flags, uint16_t answers, const std::string& question = "x.test") {
  TBytes b;
  // The counts that follow the flags are one question, the given number of answers, no authority
  // and no additional records. The answer count is written as passed, so the caller must append
  // that many records itself, unless a mismatch is what it wants to test.
  U16(b, id), U16(b, flags), U16(b, 1), U16(b, answers), U16(b, 0), U16(b, 0);
  Name(b, question);
  U16(b, kDnsTypeA), U16(b, kDnsClassIn);
  return b;
}

// A record whose name is a pointer to the question (offset 12).
void AddRecord(TBytes& b, uint16_t type, const TBytes& data) {
  b.push_back(0xC0), b.push_back(12);
  // After type and class come a four-byte time to live, written as two halves (0 and 60 seconds),
  // and the data length, which is taken from the data so that the record is consistent until a
  // test alters it.
  U16(b, type), U16(b, kDnsClassIn), U16(b, 0), U16(b, 60), U16(b, static_cast<uint16_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
}

// The name is given with a trailing dot and expected without one, so the dot must not turn into an
// extra empty label. Flags 0x0100 in the wanted header ask for recursion.
TEST(DnsFrames, QueryCarriesOneQuestionForTheARecord) {
  TBuffer q(512, 256);
  ASSERT_TRUE(AppendDnsQuery(q, 0x1234, "example.com."));
  TBytes want = {0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
  Name(want, "example.com");
  U16(want, 1), U16(want, 1);
  EXPECT_EQ(TBytes(q.Data(), q.Data() + q.Size()), want);
}

// A label may have 63 characters but not 64. In the last case the four long labels alone take 4 *
// 64 = 256 bytes with their length bytes, so the name is over the limit even though each label is
// allowed.
TEST(DnsFrames, NamesThatCannotBeAsked) {
  struct Case {
    std::string Name;
    bool Ok;
    std::string Asked;
  } cases[] = {
      {"a.b", true, "a.b"},
      {"a.b.", true, "a.b"},
      {"a..b", true, "a"},  // an empty field ends the list
      {"", false, ""},
      {".", false, ""},
      {std::string(63, 'a') + ".b", true, std::string(63, 'a') + ".b"},
      {std::string(64, 'a') + ".b", false, ""},
      {std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
           std::string(63, 'd') + "." + std::string(10, 'e'),
       false, ""},  // more than 255 bytes encoded
  };
  for (const auto& c : cases) {
    std::string asked;
    EXPECT_EQ(DnsQueryName(c.Name, asked), c.Ok) << c.Name;
    // The cleaned name is compared just for accepted names; what a refusal leaves in the string is
    // not part of the contract tested here.
    if (c.Ok) {
      EXPECT_EQ(asked, c.Asked);
    }
  }
}

TEST(DnsFrames, AnswersAndWhatTheySay) {
  // Flags 0x8180 mark a response with recursion asked for and available, and code 0 in the low
  // four bits. The failing cases in the table change those bits: 0x8183 gives code 3 and 0x8185
  // gives code 5.
  TBytes a_only = Head(7, 0x8180, 1);
  AddRecord(a_only, kDnsTypeA, {10, 1, 2, 3});
  TBytes cname_then_a = Head(7, 0x8180, 2);
  TBytes target;
  Name(target, "y.test");
  // Type 5 is a CNAME. The A record added after it is again named by the pointer to offset 12, so
  // it belongs to x.test and not to the alias target y.test; the address is expected all the same.
  AddRecord(cname_then_a, 5, target);
  AddRecord(cname_then_a, kDnsTypeA, {192, 168, 0, 9});
  TBytes cname_only = Head(7, 0x8180, 1);
  AddRecord(cname_only, 5, target);
  TBytes short_data = Head(7, 0x8180, 1);
  AddRecord(short_data, kDnsTypeA, {1, 2, 3});
  TBytes loop = Head(7, 0x8180, 1);
  // The header takes 12 bytes and the question 8 + 4, so the record starts at offset 24. That fits
  // in the single low byte of a pointer, and the name then refers to itself for ever unless the
  // reader stops it.
  size_t here = loop.size();
  loop.push_back(0xC0), loop.push_back(static_cast<uint8_t>(here));  // a pointer to itself
  U16(loop, 1), U16(loop, 1), U16(loop, 0), U16(loop, 60), U16(loop, 4);
  loop.insert(loop.end(), {1, 1, 1, 1});
  TBytes forward = Head(7, 0x8180, 1);
  forward.push_back(0xC0), forward.push_back(static_cast<uint8_t>(forward.size() + 2));
  forward.push_back(0);
  TBytes overrun = Head(7, 0x8180, 1);
  AddRecord(overrun, kDnsTypeA, {10, 1, 2, 3});
  // The four address bytes are last, so the fifth byte from the end is the low byte of the data
  // length. It now claims 200 bytes where 4 remain.
  overrun[overrun.size() - 5] = 200;       // data length past the end
  TBytes a_then_cut = Head(7, 0x8180, 2);  // an A record, then a record that runs out of the datagram
  AddRecord(a_then_cut, kDnsTypeA, {10, 1, 2, 3});
  // The second record stops after its type. The table expects no address for this datagram, so the
  // one already read from the first record must be dropped when a later record is malformed.
  a_then_cut.insert(a_then_cut.end(), {0xC0, 12, 0, 1});
  TBytes other_question = Head(7, 0x8180, 1, "z.test");
  AddRecord(other_question, kDnsTypeA, {6, 6, 6, 6});

  struct Case {
    const char* What;
    TBytes Bytes;
    TDnsAnswer::TKind Kind;
    bool Has;
    uint32_t Address;
    uint8_t Code;
  } cases[] = {
      {"A record", a_only, TDnsAnswer::kAnswered, true, 0x0A010203, 0},
      {"CNAME then A", cname_then_a, TDnsAnswer::kAnswered, true, 0xC0A80009, 0},
      {"CNAME only", cname_only, TDnsAnswer::kAnswered, false, 0, 0},
      {"A with 3 bytes", short_data, TDnsAnswer::kAnswered, false, 0, 0},
      {"no such name", Head(7, 0x8183, 0), TDnsAnswer::kCode, false, 0, 3},
      {"refused", Head(7, 0x8185, 0), TDnsAnswer::kCode, false, 0, 5},
      {"other id", Head(8, 0x8180, 0), TDnsAnswer::kIgnored, false, 0, 0},
      {"other question", other_question, TDnsAnswer::kIgnored, false, 0, 0},
      {"no response bit", Head(7, 0x0100, 0), TDnsAnswer::kNotAnswer, false, 0, 0},
      {"11 bytes", TBytes(11, 0), TDnsAnswer::kIgnored, false, 0, 0},
      {"pointer loop", loop, TDnsAnswer::kMalformed, false, 0, 0},
      {"forward pointer", forward, TDnsAnswer::kMalformed, false, 0, 0},
      {"record past the end", overrun, TDnsAnswer::kMalformed, false, 0, 0},
      {"A record, then one cut", a_then_cut, TDnsAnswer::kMalformed, false, 0, 0},
  };
  for (const auto& c : cases) {
    // Asked with id 7 and "X.Test" while the answers carry "x.test": the question has to match
    // without regard to case.
    TDnsAnswer a = ParseDnsAnswer(c.Bytes.data(), c.Bytes.size(), 7, "X.Test");
    EXPECT_EQ(a.Kind, c.Kind) << c.What;
    EXPECT_EQ(a.HasAddress, c.Has) << c.What;
    EXPECT_EQ(a.Address, c.Address) << c.What;
    EXPECT_EQ(a.Code, c.Code) << c.What;
  }
}

TEST(DnsFrames, NameReaderStaysInsideAndBoundsItsHops) {
  // A chain of 20 pointers, each to the one before, ending at a name: more hops than allowed.
  TBytes b(12, 0);
  // The name takes three bytes at offset 12 (1, a, 0), after 12 zero bytes in place of a header.
  // The pointers therefore lie at 15, 17, 19 and so on up to 53.
  Name(b, "a");
  size_t prev = 12;
  for (int i = 0; i < 20; ++i) {
    size_t at = b.size();
    // The top two bits mark a pointer and the other fourteen hold the offset. The shift binds
    // tighter than the or, so the high offset bits join the mark.
    b.push_back(static_cast<uint8_t>(0xC0 | prev >> 8)), b.push_back(static_cast<uint8_t>(prev));
    prev = at;
  }
  std::string name;
  size_t pos = prev;
  EXPECT_FALSE(ReadDnsName(b.data(), b.size(), pos, name));
  pos = 12 + 3 + 2 * 3;  // the fourth pointer: four hops
  EXPECT_TRUE(ReadDnsName(b.data(), b.size(), pos, name));
  EXPECT_EQ(name, "a");
  // The position ends just behind the first pointer met, 21 + 2 = 23, and not where the name
  // itself ended at 15. A parser relies on this to go on with the fields after the name.
  EXPECT_EQ(pos, 12u + 3 + 2 * 4);
  // A label that runs past the end.
  TBytes cut = {5, 'a', 'b'};
  pos = 0;
  EXPECT_FALSE(ReadDnsName(cut.data(), cut.size(), pos, name));
  // A long name is cut at 255 characters.
  TBytes longer;
  // Five labels of 63 characters joined by dots would give 5 * 63 + 4 = 319 characters. The text
  // is cut, yet the position must still pass all 321 encoded bytes, or the next field would be
  // read from inside the name.
  for (int i = 0; i < 5; ++i) {
    longer.push_back(63);
    longer.insert(longer.end(), 63, 'n');
  }
  longer.push_back(0);
  pos = 0;
  EXPECT_TRUE(ReadDnsName(longer.data(), longer.size(), pos, name));
  EXPECT_EQ(name.size(), 255u);
  EXPECT_EQ(pos, longer.size());
}

// The owner of the DNS connection, as the own IP stack is: writes the name, reads result and address.
struct TResolver {
  std::string Name;
  bool Closed = false;
  uint8_t Result = 0xFF;
  uint32_t Address = 0;
  void OnEvent(TNodConnexion*, TNetSocket*, TSocketExchange& exchange, uint8_t kind) {
    // The exchange carries the request as well as the answer, so the name has to be in place when
    // the socket attaches. The address is cleared there so that it reads 0 unless an answer sets
    // it.
    if (kind == kSockAttached) {
      SetDnsExchangeName(exchange, Name);
      SetDnsExchangeAddress(exchange, 0);
    }
    // Result and address are copied out during the close event, so the tests read the resolver's
    // copies and never touch the exchange afterwards.
    if (kind == kSockClosed) {
      Closed = true;
      Result = exchange.Result;
      Address = DnsExchangeAddress(exchange);
    }
  }
};

class DnsClient : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTestUptime(100);
    lan_ = std::make_unique<TLiveLan>("Top");
    lan_->OnFault = [](const char* message) { ADD_FAILURE() << message; };
    ASSERT_TRUE(lan_->Opened());
    KeepLiveTrace(*lan_);
    lan_->Top->RunStage(kNodStageStart);
  }
  void TearDown() override { lan_.reset(); }

  // Opens the connection for the name; the resolver hears the close.
  void Ask(uint16_t port, const std::string& name) {
    // Assigned in place, which clears Closed and the old result while the address bound in the
    // callback below stays valid. The connection is made on the first call and reused, so the port
    // of later calls has no effect; a test must keep to one server.
    resolver_ = TResolver{name};
    if (cnx_ == nullptr) {
      cnx_ = AddLiveCustomer(*lan_, "DNS", kProtocolDns, port, true);
      cnx_->SetOwnerCallback(TCnxOwnerCallback::Bind<&TResolver::OnEvent>(&resolver_));
    }
    cnx_->SetStatus(kCnxOpening);
  }
  // Real time for the exchange (the client's own waits run on the manual clock): generous for a loaded
  // machine.
  bool Closed(int ms = 30000) {
    // Returns false if the resolver has heard no close within ms, which lets a test also assert
    // that an exchange is still open.
    return lan_->RunUntil([&] { return resolver_.Closed; }, ms);
  }
  // The client's own port (where answers must go).
  uint16_t ClientPort() {
    auto* ip =
        cnx_->AttachedSocket() != nullptr ? dynamic_cast<TCvIP*>(cnx_->AttachedSocket()->GetCv()) : nullptr;
    return ip != nullptr ? ip->GetEndpoints().Port : 0;
  }

  std::unique_ptr<TLiveLan> lan_;
  TNodConnexionTCP* cnx_ = nullptr;
  TResolver resolver_;
};

TEST_F(DnsClient, ResolvesAgainstDnsmasq) {
  TProcess dnsmasq;
  const uint16_t port = StartTestNameServer(dnsmasq);
  ASSERT_NE(port, 0) << dnsmasq.Output();
  struct Case {
    std::string Name;
    uint8_t Result;
    uint32_t Address;
  } cases[] = {
      {"x.test", kResultOk, 0x0A010203}, {"host.x.test.", kResultOk, 0x0A010203},
      {"nx.test", kResultNo, 0},         {"other.test", kResultErrorUnknown, 0},  // no upstream: refused
      {"", kResultErrorParam, 0},
  };
  // The cases run one after another on the same connection, so each also shows that it can be
  // reopened after a success, a refusal or a bad parameter. The result must reach both the owner's
  // callback and the connection's own Error.
  for (const auto& c : cases) {
    Ask(port, c.Name);
    ASSERT_TRUE(Closed()) << c.Name;
    EXPECT_EQ(resolver_.Result, c.Result) << c.Name;
    EXPECT_EQ(resolver_.Address, c.Address) << c.Name;
    EXPECT_EQ(cnx_->Error(), c.Result) << c.Name;
  }
  std::string trace = LiveTrace(*lan_);
  EXPECT_NE(trace.find("127.0.0.1=>Who is x.test"), std::string::npos) << trace;
  EXPECT_NE(trace.find("x.test=10.1.2.3"), std::string::npos) << trace;
  EXPECT_NE(trace.find("nx.test Unknown"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Domaine Name ?"), std::string::npos) << trace;
}

// A server in the test: it reads the query and answers what the test tells it to.
class TResponder {
 public:
  TResponder() {
    // Non-blocking, so that Read can be polled from inside RunUntil while the same loop drives the
    // client.
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in sa = LoopbackAddress(0);
    bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    // Binding to port 0 lets the system choose a free port; it is read back here so that the test
    // can hand it to Ask.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    Port = ntohs(sa.sin_port);
  }
  ~TResponder() { close(fd_); }
  bool Read() {
    uint8_t buf[512];
    socklen_t len = sizeof peer_;
    ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&peer_), &len);
    // Covers both an empty queue, where recvfrom returns -1, and a datagram shorter than a DNS
    // header. Answer needs a successful Read first, since that is what fills in the peer's address
    // and the id.
    if (n < 12) return false;
    Id = static_cast<uint16_t>(buf[0] << 8 | buf[1]);
    return true;
  }
  void Answer(const TBytes& b) {
    sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&peer_), sizeof peer_);
  }
  // The same bytes from another port of the same host.
  void AnswerFromElsewhere(const TBytes& b) {
    // This socket is not bound, so the system gives it a source port of its own on sending. Only
    // the sender differs from a proper answer.
    int other = socket(AF_INET, SOCK_DGRAM, 0);
    sendto(other, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&peer_), sizeof peer_);
    close(other);
  }
  uint16_t Port = 0;
  uint16_t Id = 0;

 private:
  int fd_ = -1;
  sockaddr_in peer_{};
};

TEST_F(DnsClient, OnlyTheAnswerToItsQueryFromItsServerCounts) {
  TResponder server;
  Ask(server.Port, "x.test");
  ASSERT_TRUE(lan_->RunUntil([&] { return server.Read(); }));
  EXPECT_NE(server.Id, 0);
  auto answer = [&](uint16_t id, const std::string& question, std::vector<uint8_t> address) {
    TBytes b = Head(id, 0x8180, 1, question);
    AddRecord(b, kDnsTypeA, address);
    return b;
  };
  // Each of the three answers is wrong in one respect: sender port, id, then question. Their
  // addresses differ from each other and from the right one, so a failure would show which of them
  // was accepted.
  server.AnswerFromElsewhere(answer(server.Id, "x.test", {6, 6, 6, 6}));
  server.Answer(answer(static_cast<uint16_t>(server.Id + 1), "x.test", {6, 6, 6, 7}));
  server.Answer(answer(server.Id, "evil.test", {6, 6, 6, 8}));
  EXPECT_FALSE(Closed(300));  // none of those ends the exchange
  server.Answer(answer(server.Id, "x.test", {10, 9, 8, 7}));
  ASSERT_TRUE(Closed());
  EXPECT_EQ(resolver_.Result, kResultOk);
  EXPECT_EQ(resolver_.Address, 0x0A090807u);
}

TEST_F(DnsClient, MalformedAnswerEndsWithoutAddressAndSilenceTimesOutAfterThirtySeconds) {
  TResponder server;
  Ask(server.Port, "x.test");
  ASSERT_TRUE(lan_->RunUntil([&] { return server.Read(); }));
  // Id and question match the query, so the answer is not ignored but gets as far as its record,
  // whose name points to itself.
  TBytes loop = Head(server.Id, 0x8180, 1);
  size_t here = loop.size();
  loop.push_back(0xC0), loop.push_back(static_cast<uint8_t>(here));
  server.Answer(loop);
  ASSERT_TRUE(Closed());
  EXPECT_EQ(resolver_.Result, kResultNoConnexion);
  EXPECT_EQ(resolver_.Address, 0u);

  // Ask resets the resolver, so Closed below waits for this second exchange and not for the end of
  // the first.
  Ask(server.Port, "quiet.test");
  ASSERT_TRUE(lan_->RunUntil([&] { return server.Read(); }));
  // The query has been read, so the client is already waiting. The manual clock steps to 29 s,
  // where the exchange must still be open, and then to 30 s, where it must end, which pins the
  // limit to the second without waiting in real time.
  SetTestUptime(GetUptime() + 29);
  EXPECT_FALSE(Closed(200));
  SetTestUptime(GetUptime() + 1);
  ASSERT_TRUE(Closed());
  EXPECT_EQ(resolver_.Result, kResultTimeOut);
  EXPECT_NE(LiveTrace(*lan_).find("quiet.test Time-Out"), std::string::npos);
}

}  // namespace
