// The HTTP client: its response framing (status, Content-Length, the chunked decoder fed in any pieces),
// then whole exchanges on a live LAN with nginx and with a server in the test that misbehaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kernel/buffer.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/http_client/frames.h"
#include "net/http_client/http_client.h"
#include "testing/clock.h"
#include "testing/live_client.h"
#include "testing/process.h"
#include "testing/raw_server.h"
#include "testing/tcp_client.h"

namespace {

TEST(HttpClientFrames, StatusAndContentLength) {
  EXPECT_EQ(HttpResponseStatus("HTTP/1.1 204 No Content\r\n"), 204);
  EXPECT_EQ(HttpResponseStatus("HTTP/1.1 2x4 What\r\n"), 0);
  EXPECT_EQ(HttpResponseStatus("garbage"), 0);
  struct Case {
    std::string Header;
    THttpLength Kind;
    int32_t Length;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", THttpLength::kValid, 10},
      {"HTTP/1.1 200 OK\r\ncontent-length:0\r\n\r\n", THttpLength::kValid, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", THttpLength::kInvalid, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 12ab\r\n\r\n", THttpLength::kInvalid, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n", THttpLength::kInvalid, 0},
      {"HTTP/1.1 200 OK\r\nServer: x\r\n\r\nContent-Length: 5\r\n", THttpLength::kAbsent, 0},
  };
  for (const auto& c : cases) {
    int32_t length = -7;
    EXPECT_EQ(HttpContentLength(c.Header, length), c.Kind) << c.Header;
    EXPECT_EQ(length, c.Length) << c.Header;
  }
  EXPECT_TRUE(HttpIsChunked("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n"));
  EXPECT_FALSE(HttpIsChunked("HTTP/1.1 200 OK\r\nX-Note: Transfer-Encoding: chunked\r\n\r\n"));
}

TEST(HttpClientFrames, ChunkedBodiesDecodeInAnyPieces) {
  using R = THttpChunkDecoder::TResult;
  struct Case {
    const char* What;
    std::string Wire;
    R Result;
    std::string Body;
  } cases[] = {
      {"two chunks and a trailer", "4\r\nWiki\r\n5;ext=1\r\npedia\r\n0\r\nX-T: 1\r\n\r\nafter", R::kDone,
       "Wikipedia"},
      {"upper-case size", "A\r\n0123456789\r\n0\r\n\r\n", R::kDone, "0123456789"},
      {"unfinished", "5\r\nab", R::kMore, "ab"},
      {"size not hexadecimal", "5x\r\nabcde\r\n", R::kError, ""},
      {"no line end after data", "2\r\nabXY", R::kError, "ab"},
      {"size of nine digits", "100000000\r\n", R::kError, ""},
      {"past the cap", "20\r\n", R::kTooBig, ""},
  };
  for (const auto& c : cases) {
    // Whole, then one byte at a time: the same answer.
    for (bool bytewise : {false, true}) {
      THttpChunkDecoder d;
      TBuffer body(64, 64);
      R r = R::kMore;
      if (!bytewise) {
        r = d.Feed(reinterpret_cast<const uint8_t*>(c.Wire.data()), c.Wire.size(), body, 16);
      } else {
        for (char ch : c.Wire) {
          r = d.Feed(reinterpret_cast<const uint8_t*>(&ch), 1, body, 16);
          if (r != R::kMore) break;
        }
      }
      EXPECT_EQ(r, c.Result) << c.What << (bytewise ? " (bytewise)" : "");
      EXPECT_EQ(body.View(), c.Body) << c.What;
    }
  }
  // A size line without end is refused once it passes its bound.
  THttpChunkDecoder d;
  TBuffer body(64, 64);
  std::string line(THttpChunkDecoder::kMaxSizeLine + 1, '1');
  EXPECT_EQ(d.Feed(reinterpret_cast<const uint8_t*>(line.data()), line.size(), body, 1u << 30), R::kError);
}

// The owner of the connection: asks for the paths one after the other on the same connection.
struct TFetcher {
  struct TAnswer {
    int32_t Status = 0;
    std::string Header, Body;
  };
  std::vector<std::string> Paths;
  std::string PostBody;
  std::vector<TAnswer> Answers;
  int Progress = 0;
  bool Closed = false;
  uint8_t Result = 0xFF;
  size_t Next = 0;
  void OnEvent(TNodConnexion*, TNetSocket*, TSocketExchange& exchange, uint8_t kind) {
    if (kind == kSockClosed) {
      Closed = true;
      Result = exchange.Result;
    }
    if (kind != kSockProtocolEvent) return;
    THttpExchange h = ReadHttpExchange(exchange);
    switch (h.EventCode) {
      case THttpExchange::kEventRequest:
        if (Next < Paths.size())
          h.RequestHeader->AppendStr((PostBody.empty() ? "GET " : "POST ") + Paths[Next++] + " HTTP/1.1\r\n");
        break;
      case THttpExchange::kEventBody:
        h.RequestBody->AppendStr(PostBody);
        break;
      case THttpExchange::kEventProgress:
        ++Progress;
        break;
      case THttpExchange::kEventComplete:
        Answers.push_back(
            {h.Status, std::string(h.ResponseHeader->View()), std::string(h.ResponseBody->View())});
        h.Phase = Next < Paths.size() ? THttpExchange::kPhasePrepare : THttpExchange::kPhaseEnd;
        WriteHttpExchange(exchange, h);
        break;
      default:
        break;
    }
  }
};

class HttpClient : public ::testing::Test {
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

  void Fetch(uint16_t port, std::vector<std::string> paths, const std::string& post = "") {
    fetcher_ = std::make_unique<TFetcher>();
    fetcher_->Paths = std::move(paths);
    fetcher_->PostBody = post;
    if (cnx_ == nullptr) cnx_ = AddLiveCustomer(*lan_, "HTTP", kProtocolHttpCustomer, port);
    cnx_->SetOwnerCallback(TCnxOwnerCallback::Bind<&TFetcher::OnEvent>(fetcher_.get()));
    cnx_->SetStatus(kCnxOpening);
  }
  bool Closed(TRawServer* server = nullptr, int ms = 10000) {
    return lan_->RunUntil(
        [&] {
          if (server != nullptr) server->Poll();
          return fetcher_->Closed;
        },
        ms);
  }

  std::unique_ptr<TLiveLan> lan_;
  TNodConnexionTCP* cnx_ = nullptr;
  std::unique_ptr<TFetcher> fetcher_;
};

TEST_F(HttpClient, ReadsPlainAndChunkedBodiesFromNginxOnOneConnection) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("http-client-" + std::to_string(getpid()));
  fs::create_directories(dir / "www");
  fs::create_directories(dir / "tmp");
  std::ofstream(dir / "www" / "small.txt") << "hello from the web server\n";
  std::ofstream(dir / "www" / "page.shtml") << "A<!--# echo var=\"none\" default=\"middle\" -->Z\n";
  std::string d = dir.string();
  // The configuration names the port; nginx says at the notice level when its workers start (after the bind).
  const auto configured = [&](uint16_t port) {
    std::ofstream(dir / "nginx.conf")
        << "daemon off;\npid " << d << "/nginx.pid;\nerror_log stderr notice;\nevents {}\nhttp {\n"
        << "  access_log off;\n"
        << "  client_body_temp_path " << d << "/tmp; proxy_temp_path " << d << "/tmp; fastcgi_temp_path " << d
        << "/tmp; uwsgi_temp_path " << d << "/tmp; scgi_temp_path " << d << "/tmp;\n"
        << "  server { listen 127.0.0.1:" << port << "; root " << d << "/www;\n"
        << "    location ~ \\.shtml$ { ssi on; types {} default_type text/html; } }\n}\n";
    return std::vector<std::string>{"nginx", "-p", d, "-c", d + "/nginx.conf"};
  };
  TProcess nginx;
  const uint16_t port = StartOnFreePort(nginx, configured, "start worker processes");
  ASSERT_NE(port, 0) << nginx.Output();

  Fetch(port, {"/small.txt", "/page.shtml", "/missing"});
  ASSERT_TRUE(Closed());
  EXPECT_EQ(fetcher_->Result, kResultEnd);
  ASSERT_EQ(fetcher_->Answers.size(), 3u);
  EXPECT_EQ(fetcher_->Answers[0].Status, 200);
  EXPECT_EQ(fetcher_->Answers[0].Body, "hello from the web server\n");
  EXPECT_EQ(fetcher_->Answers[1].Status, 200);
  EXPECT_NE(fetcher_->Answers[1].Header.find("Transfer-Encoding: chunked"), std::string::npos);
  EXPECT_EQ(fetcher_->Answers[1].Body, "AmiddleZ\n");
  EXPECT_EQ(fetcher_->Answers[2].Status, 404);
  // Stopped by its signal, the server ends its workers; a killed one would leave them running.
  EXPECT_EQ(nginx.Stop(), 0) << nginx.Output();
  fs::remove_all(dir);
}

TEST_F(HttpClient, RequestCarriesHostWithPortAndContentLength) {
  TRawServer server;
  Fetch(server.Port, {"/api"}, "{\"a\":1}");
  ASSERT_TRUE(lan_->RunUntil([&] {
    server.Poll();
    return server.Received.find("\r\n\r\n{\"a\":1}") != std::string::npos;
  }));
  EXPECT_EQ(server.Received, "POST /api HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port) +
                                 "\r\nContent-Length: 7\r\n\r\n{\"a\":1}");
  // The body in three pieces: three progress notifications, then the answer (extra bytes dropped).
  server.Queue("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n012");
  server.Queue("3456");
  server.Queue("789EXTRA");
  ASSERT_TRUE(Closed(&server));
  EXPECT_EQ(fetcher_->Progress, 3);
  ASSERT_EQ(fetcher_->Answers.size(), 1u);
  EXPECT_EQ(fetcher_->Answers[0].Body, "0123456789");
  EXPECT_EQ(fetcher_->Result, kResultEnd);
}

TEST_F(HttpClient, BadAnswersCloseWithAReason) {
  struct Case {
    const char* What;
    std::string Answer;
    uint8_t Result;
    size_t Answers;
  } cases[] = {
      {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nabc", kResultErrorParam, 0},
      {"100 MB announced", "HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n\r\n" + std::string(1000, 'x'),
       kResultTooBig, 0},
      {"bad chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", kResultErrorParam, 0},
      {"header without end", "HTTP/1.1 200 OK\r\n" + std::string(70000, 'h'), kResultTooBig, 0},
      {"2xx without length", "HTTP/1.1 200 OK\r\n\r\nignored", kResultEnd, 1},
  };
  for (const auto& c : cases) {
    TRawServer server;
    cnx_ = nullptr;
    lan_->Net->GetOrCreateConnexion("HTTP")->Destroy();
    Fetch(server.Port, {"/x"});
    ASSERT_TRUE(lan_->RunUntil([&] {
      server.Poll();
      return !server.Received.empty();
    })) << c.What;
    server.Queue(c.Answer);
    ASSERT_TRUE(Closed(&server)) << c.What;
    EXPECT_EQ(fetcher_->Result, c.Result) << c.What;
    EXPECT_EQ(fetcher_->Answers.size(), c.Answers) << c.What;
    if (c.Answers == 1) {
      EXPECT_EQ(fetcher_->Answers[0].Body, "") << c.What;
    }
  }
}

TEST_F(HttpClient, SilenceTimesOutButASlowBodyDoesNot) {
  TRawServer server;
  Fetch(server.Port, {"/slow"});
  auto poll = [&] {
    server.Poll();
    return fetcher_->Closed;
  };
  ASSERT_TRUE(lan_->RunUntil([&] { return poll() || !server.Received.empty(); }));
  server.Queue("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n");
  ASSERT_TRUE(lan_->RunUntil([&] { return poll() || fetcher_->Progress == 1; }));
  for (int i = 0; i < 2; ++i) {  // one byte every 100 s
    SetTestUptime(GetUptime() + 100);
    server.Queue("x");
    ASSERT_TRUE(lan_->RunUntil([&] { return poll() || fetcher_->Progress == i + 2; }));
  }
  EXPECT_FALSE(fetcher_->Closed);
  SetTestUptime(GetUptime() + 120);  // then nothing for 120 s
  ASSERT_TRUE(lan_->RunUntil(poll));
  EXPECT_EQ(fetcher_->Result, kResultTimeOut);
  EXPECT_TRUE(fetcher_->Answers.empty());

  // A server that never answers at all.
  TRawServer mute;
  cnx_->SetOwnerCallback(TCnxOwnerCallback());
  lan_->Net->GetOrCreateConnexion("HTTP")->Destroy();
  cnx_ = nullptr;
  Fetch(mute.Port, {"/"});
  ASSERT_TRUE(lan_->RunUntil([&] {
    mute.Poll();
    return !mute.Received.empty();
  }));
  SetTestUptime(GetUptime() + 119);
  EXPECT_FALSE(Closed(&mute, 200));
  SetTestUptime(GetUptime() + 1);
  ASSERT_TRUE(Closed(&mute));
  EXPECT_EQ(fetcher_->Result, kResultTimeOut);
}

}  // namespace
