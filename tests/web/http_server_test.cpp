// The HTTP server driven over the communication core's byte-string circuit: requests go in as bytes, the
// answer is read back from the wire exactly as a browser would get it.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <set>
#include <string>

#include "kernel/clock.h"
#include "kernel/encodings.h"
#include "kernel/fields.h"
#include "kernel/resource_store.h"
#include "kernel/version.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "nodes/named.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "testing/clock.h"
#include "testing/loopback.h"
#include "testing/patterns.h"
#include "testing/text.h"
#include "testing/tree.h"
#include "testing/web_client.h"
#include "web/files/web_files.h"
#include "web/http_server.h"

using namespace loopback;
using webtest::SplitAnswers;
using webtest::TAnswer;
using webtest::TSiteCnx;
using webtest::TWebClient;

namespace {

// A page that says when it was last modified.
class TStampedPage : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  void WritePage() override {
    THTMLBuffer* p = CurrentPageBuffer;
    p->Clear(true);
    p->BeginPage("Stamped", 0, true, 3);
    p->Write("stamped");
    p->LastModifiedStamp = 1000;
  }
};
ORVO_NOD_CLASS_DEFINE(TStampedPage, TNodFolder, NodInfoDefault(0, 0));

class HttpServer : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTestUptime(100);
    WebSessionHooks = TWebSessionHooks();
    WebSessionHooks.BindSession.Install(&webtest::BindLevel);
    top_ = static_cast<TTreeTop*>(TNod::Create(ClassTTreeTop, ":", nullptr));
    top_->SetReadLevel(0);
    top_->SetWriteLevel(3);
    folder_ = TNod::Create(ClassTNodFolder, "Plant", top_);
    var_ = TNod::Create(ClassTNodVarString, "Label", folder_);
    SetAsText(*var_, "hello");
    secret_ = TNod::Create(ClassTNodFolder, "Secret", top_);
    secret_->SetReadLevel(2);
    TNod::Create(ClassTNodVarString, "Inner", secret_);
    TNod::Create(ClassTStampedPage, "Stamped", top_);
  }
  void TearDown() override {
    while (net_.FirstCv() != nullptr) net_.CloseAll(17);
    top_->Destroy();
    WebSessionHooks = TWebSessionHooks();
  }

  // Opens a fresh connection and returns its circuit.
  TCvLoop* Open() {
    TSiteCnx& cnx = cnxs_.emplace_back(top_);
    EXPECT_EQ(net_.OpenCv(&cnx, Record(kProtocolHttp)), 0);
    TCv* cv = net_.FirstCv();
    while (cv != nullptr && cv->Next() != nullptr) cv = static_cast<TCv*>(cv->Next());
    last_cnx_ = &cnx;
    return static_cast<TCvLoop*>(cv);
  }
  bool Closed(uint8_t* reason = nullptr) const {
    for (auto [event, result] : last_cnx_->Events)
      if (event == kSockClosed) {
        if (reason) *reason = result;
        return true;
      }
    return false;
  }
  // One request on a new connection; the whole wire. The connection of the exchange before, kept open
  // after its answer as HTTP/1.1 connections are, goes first.
  std::string Exchange(const std::string& request) {
    while (net_.FirstCv() != nullptr) net_.CloseAll(17);
    TCvLoop* cv = Open();
    cv->Deliver(request);
    return cv->Wire;
  }
  TAnswer Get(const std::string& path, const std::string& extra = "") {
    auto a = SplitAnswers(Exchange("GET " + path + " HTTP/1.1\r\nHost: x\r\n" + extra + "\r\n"));
    return a.empty() ? TAnswer() : a[0];
  }
  // A POST without a body (the way the pages send an action).
  TAnswer Post(const std::string& path, const std::string& extra = "") {
    auto a = SplitAnswers(
        Exchange("POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n" + extra + "\r\n"));
    return a.empty() ? TAnswer() : a[0];
  }

  std::deque<TSiteCnx> cnxs_;
  TSiteCnx* last_cnx_ = nullptr;
  TTestNet net_;
  TTreeTop* top_ = nullptr;
  TNod* folder_ = nullptr;
  TNod* var_ = nullptr;
  TNod* secret_ = nullptr;
};

TEST_F(HttpServer, NodePageCarriesStatusLineAndHeadersAndTheConnectionClosesWhenAskedWithConnectionClose) {
  TCvLoop* cv = Open();
  cv->Deliver("GET /Plant/Label HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  auto answers = SplitAnswers(cv->Wire);
  ASSERT_EQ(answers.size(), 1u);
  const TAnswer& a = answers[0];
  EXPECT_EQ(a.Status(), "HTTP/1.1 200 Ok");
  EXPECT_NE(a.Head.find("\r\nServer: orvo"), std::string::npos);
  EXPECT_TRUE(a.Head.find("\r\nContent-Type: text/html; charset=windows-1252") != std::string::npos);
  EXPECT_TRUE(a.Has("Content-Length: " + std::to_string(a.Body.size())));
  EXPECT_TRUE(a.Has("Expires: " + FormatSecs(1, 10)));
  EXPECT_NE(a.Head.find("\r\nDate: "), std::string::npos);
  EXPECT_EQ(a.Head.find("Keep-Alive"), std::string::npos);
  EXPECT_TRUE(a.Has("Connection: close"));
  EXPECT_EQ(a.Body, "<html><body>hello</body></html>");
  uint8_t reason = 0;
  EXPECT_TRUE(Closed(&reason));
  EXPECT_EQ(reason, kResultEnd);
}

TEST_F(HttpServer, Http11ConnectionsPersistWithoutAConnectionFieldAndHttp10OnesOnlyWhenAsked) {
  struct Case {
    const char* Request;
    bool Kept;
    const char* Field;  // the Connection field of the answer, "" for none
  } cases[] = {
      {"GET /Plant/Label HTTP/1.1\r\nHost: x\r\n\r\n", true, ""},
      {"GET /Plant/Label HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", true, "Keep-Alive"},
      {"GET /Plant/Label HTTP/1.1\r\nConnection: TE, Close\r\n\r\n", false, "close"},
      {"GET /Plant/Label HTTP/1.0\r\n\r\n", false, "close"},
      {"GET /Plant/Label HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true, "Keep-Alive"},
      {"GET /Plant/Label HTTP/1.0\r\nConnection: keep-alive, close\r\n\r\n", false, "close"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Request);
    TCvLoop* cv = Open();
    cv->Deliver(c.Request);
    auto answers = SplitAnswers(cv->Wire);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].Status(), "HTTP/1.1 200 Ok");
    EXPECT_EQ(answers[0].Field("Connection"), c.Field);
    EXPECT_EQ(Closed(), !c.Kept);
    while (net_.FirstCv() != nullptr) net_.CloseAll(17);
  }
}

TEST_F(HttpServer, HeadHasNoBodyAndKeepAliveServesPipelinedRequestsInOneStep) {
  TCvLoop* cv = Open();
  cv->Deliver(
      "HEAD /Plant/Label HTTP/1.1\r\nConnection: keep-alive\r\n\r\n"
      "GET /Plant/Label HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n");
  auto answers = SplitAnswers(cv->Wire);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(answers[0].Has("Content-Length: 0"));
  EXPECT_TRUE(answers[0].Has("Connection: Keep-Alive"));
  EXPECT_EQ(answers[1].Body, "<html><body>hello</body></html>");
  EXPECT_FALSE(Closed());
  // Idle past the keep-alive time-out: closed on the next tick.
  SetTestUptime(100 + 31);
  net_.RunCircuits();
  uint8_t reason = 0;
  EXPECT_TRUE(Closed(&reason));
  EXPECT_EQ(reason, kResultTimeOut);
}

TEST_F(HttpServer, RefusedRequestsGetABareStatusLineAndClose) {
  struct Case {
    std::string Request;
    std::string Answer;
  } cases[] = {
      {"get / HTTP/1.1\r\n\r\n", "HTTP/1.1 501 Not Implemented\r\nConnection: close\r\n\r\n"},
      {"GET / HTTP/1.2\r\n\r\n", "HTTP/1.1 501 Not Implemented\r\nConnection: close\r\n\r\n"},
      {"BREW / HTTP/1.1\r\n\r\n", "HTTP/1.1 501 Not Implemented\r\nConnection: close\r\n\r\n"},
      {"POST /Plant HTTP/1.1\r\nContent-Length: -10\r\n\r\n0123456789",
       "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n"},
      {"POST /Plant HTTP/1.1\r\nContent-Length: ten\r\n\r\nabc",
       "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n"},
      {"POST /Plant HTTP/1.1\r\nContent-Length: 99999999999999\r\n\r\n<script>",
       "HTTP/1.1 413\r\nConnection: close\r\n\r\n"},
      {"GET / HTTP/1.1\r\nX: " + std::string(20000, 'a'),
       "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Request.substr(0, 40));
    EXPECT_EQ(Exchange(c.Request), c.Answer);  // the refused request's body is never sent back
    EXPECT_TRUE(Closed());
  }
}

TEST_F(HttpServer, HeadsThatNeverEndAreClosedAfterTheTimeOutEvenWhenTrickled) {
  TCvLoop* cv = Open();
  cv->Deliver("GET / HTTP/1.1\r\n");
  for (int t = 10; t <= 30; t += 10) {
    SetTestUptime(100 + t);
    cv->Deliver("X-Slow: 1\r\n");
    net_.RunCircuits();
  }
  uint8_t reason = 0;
  EXPECT_TRUE(Closed(&reason));
  EXPECT_EQ(reason, kResultTimeOut);
  EXPECT_EQ(cv->Wire, "");
}

TEST_F(HttpServer, UnknownPathsGetTheNotFoundPageWithTheirPathEscaped) {
  for (std::string path : {"/No/Such", "/%3Cscript%3E", "/<script>alert(1)</script>", "/Plant/%00",
                           "/%2e%2e/%2e%2e", "/Plant/../../etc"}) {
    SCOPED_TRACE(path);
    TAnswer a = Get(path);
    EXPECT_EQ(a.Status(), "HTTP/1.1 404 Not Found");
    EXPECT_NE(a.Body.find("Not Found (404) \""), std::string::npos);
    EXPECT_EQ(a.Body.find("<script>alert"), std::string::npos);
  }
}

TEST_F(HttpServer, EveryNodeIsReachableByFollowingLinksFromTheRootPage) {
  std::set<std::string> seen;
  std::deque<std::string> todo{"/"};
  while (!todo.empty()) {
    std::string url = todo.front();
    todo.pop_front();
    if (!seen.insert(url).second) continue;
    TAnswer a = Get(url, TWebClient::Auth(2));
    ASSERT_EQ(a.Status(), "HTTP/1.1 200 Ok") << url;
    ASSERT_EQ(a.Body.find("Not Found"), std::string::npos) << url;
    for (const auto& m : AllMatches(a.Body, "href=\"([^\"]+)\"")) {
      const std::string& href = m[1];
      if (href.rfind("/WEB/LIB", 0) == 0) continue;
      todo.push_back(href);
    }
  }
  // Every node of the tree was visited, each under the URL its path maps to.
  for (TNod* n = NodNextInTree(top_, top_, false); n != nullptr; n = NodNextInTree(n, top_, false)) {
    // Links keep the session the request came with.
    EXPECT_TRUE(seen.count("/WSID0000000002" + GetUrlPath(n))) << GetUrlPath(n);
    EXPECT_EQ(FindByPath(top_, UrlToNodePath(GetUrlPath(n))), n);
  }
}

TEST_F(HttpServer, LevelsAreEnforcedOnTheServer) {
  // Reading: the folder asks for level 2.
  EXPECT_EQ(Get("/Secret").Status(), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(Get("/Secret", TWebClient::Auth(1)).Status(), "HTTP/1.1 403 Forbidden");
  TAnswer ok = Get("/Secret", TWebClient::Auth(2));
  EXPECT_EQ(ok.Status(), "HTTP/1.1 200 Ok");
  EXPECT_NE(ok.Body.find("Inner"), std::string::npos);
  // Writing through a query parameter needs the write level (3).
  Get("/Plant?Label=%3Cscript%3E", TWebClient::Auth(2));
  EXPECT_EQ(GetAsText(*var_), "hello");
  Get("/Plant?Label=%3Cscript%3E", TWebClient::Auth(3));
  EXPECT_EQ(GetAsText(*var_), "<script>");
  // The value is escaped on its page.
  EXPECT_EQ(Get("/Plant/Label").Body, "<html><body>&lt;script&gt;</body></html>");
  // Deleting needs the write level as well.
  Post("/Plant/Label-32767", TWebClient::Auth(1));
  EXPECT_FALSE(var_->PendingFree);
  TAnswer del = Post("/Plant/Label-32767", TWebClient::Auth(3));
  EXPECT_EQ(del.Body, "Objet&nbsp;d\xE9truit");
  EXPECT_TRUE(var_->PendingFree);
}

// A delete is a POST of the delete code: the same address as a GET (a link a prefetcher or a crawler with
// a session follows) deletes nothing and answers the confirmation page, whose "Yes" posts.
TEST_F(HttpServer, ADeleteByGetOnlyAsksForTheConfirmation) {
  TAnswer a = Get("/Plant/Label-32767", TWebClient::Auth(4));
  EXPECT_FALSE(var_->PendingFree);
  EXPECT_NE(a.Body.find("/Plant/Label-32767\""), std::string::npos) << a.Body;
  EXPECT_NE(a.Body.find("METHOD=\"post\""), std::string::npos);
  EXPECT_NE(a.Body.find("Voulez-vous&nbsp;d\xE9truire"), std::string::npos);
  EXPECT_EQ(a.Body.find("Objet&nbsp;d\xE9truit"), std::string::npos);
}

// A delete (a POST) needs the write level on the node and on its parent, never frees a node its owner
// declared, and frees the node only after the request (at the next scheduler pass).
TEST_F(HttpServer, DeletesNeedTheWriteLevelOnNodeAndParentAndSpareBuiltInNodes) {
  TNod* open = TNod::Create(ClassTNodVarString, "Open", folder_);
  open->SetWriteLevel(1);  // the node itself lets guests write; its parent (level 3 by inheritance) does not
  TNod* built_in = TNod::Create(ClassTNodVarString, "Fixed", folder_);
  built_in->SetFlags(kNodDeclared);
  struct TCase {
    TNod* Node;
    std::string Path;
    int Level;
    bool Freed;
  } cases[] = {
      {open, "/Plant/Open-32767", 1, false},
      {built_in, "/Plant/Fixed-32767", 4, false},
      {open, "/Plant/Open-32767", 3, true},
  };
  for (const TCase& c : cases) {
    TAnswer a = Post(c.Path, TWebClient::Auth(c.Level));
    EXPECT_EQ(c.Node->PendingFree, c.Freed) << c.Path << " at level " << c.Level;
    EXPECT_EQ(a.Body.find("Objet&nbsp;d\xE9truit") != std::string::npos, c.Freed) << c.Path;
  }
}

// A state change by GET (a delete, a value written from the query) that another site's page sends is refused
// like a posted one, whatever the user's level.
TEST_F(HttpServer, StateChangesByGetFromAnotherSiteAreRefused) {
  const std::string auth = TWebClient::Auth(4);
  for (const std::string& from : {std::string("Origin: http://evil.example\r\n"),
                                  std::string("Referer: http://evil.example/page\r\n")}) {
    EXPECT_EQ(Get("/Plant?Label=changed", auth + from).Status(), "HTTP/1.1 403 Forbidden") << from;
    EXPECT_EQ(Get("/Plant/Label-32767", auth + from).Status(), "HTTP/1.1 403 Forbidden") << from;
  }
  EXPECT_EQ(GetAsText(*var_), "hello");
  EXPECT_FALSE(var_->PendingFree);
  // The same requests from this site's own pages go through.
  Get("/Plant?Label=changed", auth + "Referer: http://x/Plant\r\n");
  EXPECT_EQ(GetAsText(*var_), "changed");
}

TEST_F(HttpServer, ApiPathsWithoutRightsAnswer410OrCorsPreflightWithoutCredentialsForAWildcard) {
  secret_->SetName("WEB");
  TNod* api = TNod::Create(ClassTNodFolder, "API", secret_);
  TNod::Create(ClassTNodFolder, "Call", api);
  TAnswer gone = Get("/WEB/API/Call");
  EXPECT_EQ(gone.Status(), "HTTP/1.1 410 Gone");
  EXPECT_TRUE(gone.Has("Access-Control-Allow-Methods:GET, POST, PUT, DELETE, PATCH, OPTIONS"));
  EXPECT_EQ(gone.Body, "");
  auto pre = SplitAnswers(Exchange("OPTIONS /WEB/API/Call HTTP/1.1\r\nOrigin: http://evil\r\n\r\n"));
  ASSERT_EQ(pre.size(), 1u);
  EXPECT_EQ(pre[0].Status(), "HTTP/1.1 200 Ok");
  EXPECT_EQ(pre[0].Head.find("Allow-Origin"), std::string::npos);  // the allowed list is empty
  EXPECT_EQ(pre[0].Head.find("Allow-Credentials"), std::string::npos);
  std::string answer;
  EXPECT_TRUE(AllowedCorsOrigin("*", "http://a", answer));
  EXPECT_EQ(answer, "*");
  EXPECT_TRUE(AllowedCorsOrigin("http://b|HTTP://A", "http://a", answer));
  EXPECT_EQ(answer, "http://a");
  EXPECT_FALSE(AllowedCorsOrigin("http://b", "http://a", answer));
  EXPECT_FALSE(AllowedCorsOrigin("", "", answer));
}

TEST_F(HttpServer, IfModifiedSinceNotEarlierThanTheStampGives304) {
  TAnswer fresh = Get("/Stamped");
  EXPECT_EQ(fresh.Status(), "HTTP/1.1 200 Ok");
  EXPECT_TRUE(fresh.Has("Last-Modified: " + FormatSecs(1000, 10)));
  for (int32_t since : {1000, 5000}) {
    TAnswer a = Get("/Stamped", "If-Modified-Since: " + FormatSecs(since, 10) + "\r\n");
    EXPECT_EQ(a.Status(), "HTTP/1.1 304 Not Modified");
    EXPECT_TRUE(a.Has("Content-Length: 0"));
    EXPECT_TRUE(a.Head.find("\r\nContent-Type: text/html; charset=windows-1252") != std::string::npos);
    EXPECT_TRUE(a.Has("Last-Modified: " + FormatSecs(1000, 10)));
  }
  EXPECT_EQ(Get("/Stamped", "If-Modified-Since: " + FormatSecs(999, 10) + "\r\n").Status(),
            "HTTP/1.1 200 Ok");
}

// The head's date lines are made once a second, not per answer, and a plain head (no encoding, download
// name, modification date or cross-origin lines) is written from the one made last while it shows the same:
// each answer still shows the clock's second and its own page's stamp, the content type of its own page, its
// own status, its own connection line and a modification date only when its page has one.
TEST_F(HttpServer, EveryAnswerHeadShowsItsOwnSecondStampTypeAndStatus) {
  TManualClock clock(1700000000);
  clock.Tick();
  TNod* web = TNod::Create(ClassTNodFolderWEB, "WEB", top_);
  ASSERT_NE(web, nullptr);
  const std::string library = "/WEB/LIB.js-" + std::to_string(FindEmbeddedFile("/lib/jquery/jquery.min.js"));
  TCvLoop* cv = Open();
  auto ask = [&](const std::string& path, const std::string& fields) {
    cv->Wire.clear();
    cv->Deliver("GET " + path + " HTTP/1.1\r\nHost: x\r\n" + fields + "\r\n");
    auto answers = SplitAnswers(cv->Wire);
    return answers.empty() ? TAnswer() : answers[0];
  };
  const std::string html = "text/html; charset=windows-1252;";
  const std::string keep = "Connection: keep-alive\r\n";
  struct TStep {
    int32_t Utc;
    std::string Path;
    std::string Status;
    std::string Type;             // the content type line ("" when the answer has none)
    int32_t ExpiresUtc;           // 0: the stamp of every built page (1)
    std::string Fields;           // header fields of the request besides Host
    std::string Connection = "";  // the answer's Connection line ("": none)
    bool Modified = false;        // the answer says when its page was last modified
  } steps[] = {
      {1700000000, "/Plant/Label", "200 Ok", html, 0, ""},
      {1700000000, library, "200 Ok", "application/javascript; charset=utf-8;", 1700000000 + 2419200, ""},
      {1700000000, "/Plant/Label", "200 Ok", html, 0, ""},
      {1700000061, "/Plant/Label", "200 Ok", html, 0, ""},
      {1700000061, "/Nothing", "404 Not Found", html, 0, ""},
      {1700003600, library, "200 Ok", "application/javascript; charset=utf-8;", 1700003600 + 2419200, ""},
      {1700003600, "/Plant/Label", "200 Ok", html, 0, keep, "Connection: Keep-Alive"},
      {1700003600, "/Stamped", "200 Ok", html, 0, keep, "Connection: Keep-Alive", true},
      {1700003600, "/Plant/Label", "200 Ok", html, 0, keep, "Connection: Keep-Alive"},
      {1700003600, "/Plant/Label", "200 Ok", html, 0, ""},
      {1700003600, "/Nothing", "404 Not Found", html, 0, keep, "Connection: Keep-Alive"},
      {1700003601, "/Plant/Label", "200 Ok", html, 0, "Connection: close\r\n", "Connection: close"},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(std::to_string(step.Utc) + " " + step.Path + " " + step.Fields);
    clock.SetUtcSecs(step.Utc);
    clock.Tick();
    const TAnswer a = ask(step.Path, step.Fields);
    EXPECT_EQ(a.Status(), "HTTP/1.1 " + step.Status);
    EXPECT_TRUE(a.Has("Date: " + FormatSecs(step.Utc, 10))) << a.Head;
    EXPECT_TRUE(a.Has("Expires: " + FormatSecs(step.ExpiresUtc != 0 ? step.ExpiresUtc : 1, 10))) << a.Head;
    EXPECT_TRUE(a.Has("Content-Type: " + step.Type)) << a.Head;
    EXPECT_TRUE(a.Has("Content-Length: " + std::to_string(a.Body.size()))) << a.Head;
    if (step.Connection.empty())
      EXPECT_EQ(a.Head.find("Connection:"), std::string::npos) << a.Head;
    else
      EXPECT_TRUE(a.Has(step.Connection)) << a.Head;
    EXPECT_EQ(a.Has("Last-Modified: " + FormatSecs(1000, 10)), step.Modified) << a.Head;
  }
}

TEST_F(HttpServer, LibraryFilesAreServedToAnyoneWithCacheHeadersAnd304WhenNotNewer) {
  top_->LocalTime = 700000000;
  TNod* web = TNod::Create(ClassTNodFolderWEB, "WEB", top_);
  auto* js = dynamic_cast<TNodVarLIB*>(web->FindChildByName("LIB~JS"));
  ASSERT_NE(js, nullptr);
  int32_t id = FindEmbeddedFile("/lib/jquery/jquery.min.js");
  ASSERT_GT(id, 0);
  const std::string url = "/WEB/LIB.js-" + std::to_string(id);
  const std::string modified = FormatSecs(LocalToUtc(700000000), 10);

  TAnswer a = Get(url);  // anonymous
  EXPECT_EQ(a.Status(), "HTTP/1.1 200 Ok");
  EXPECT_TRUE(a.Has("Content-Type: application/javascript; charset=utf-8;")) << a.Head;
  EXPECT_TRUE(a.Has("Expires: " + FormatSecs(NowUtc() + 2419200, 10)));
  EXPECT_TRUE(a.Has("Last-Modified: " + modified));
  EXPECT_EQ(a.Body, EmbeddedFileData(id));

  struct {
    int32_t SinceShift;
    const char* Status;
  } const cases[] = {
      {0, "HTTP/1.1 304 Not Modified"}, {3600, "HTTP/1.1 304 Not Modified"}, {-1, "HTTP/1.1 200 Ok"}};
  for (const auto& c : cases) {
    TAnswer b =
        Get(url, "If-Modified-Since: " + FormatSecs(LocalToUtc(700000000) + c.SinceShift, 10) + "\r\n");
    EXPECT_EQ(b.Status(), c.Status) << c.SinceShift;
    if (b.Status() == "HTTP/1.1 304 Not Modified") {
      EXPECT_TRUE(b.Has("Content-Length: 0"));
      EXPECT_EQ(b.Body, "");
      EXPECT_TRUE(b.Has("Last-Modified: " + modified));
    }
  }
  // The extension only picks the node: the same file through LIB.gif is served as a GIF.
  EXPECT_TRUE(Get("/WEB/LIB.gif-" + std::to_string(id)).Has("Content-Type: image/gif"));
  // A position that names no file: 404 with a short text, never an empty answer of the node's kind
  // (a browser would keep an empty script or a broken picture for four weeks).
  for (const char* path : {"/WEB/LIB.css-99999999", "/WEB/LIB.gif-2", "/WEB/LIB.js-1"}) {
    TAnswer none = Get(path);
    EXPECT_EQ(none.Status(), "HTTP/1.1 404 Not Found") << path;
    EXPECT_TRUE(none.Has("Content-Type: text/plain; charset=utf-8;")) << path << none.Head;
    EXPECT_FALSE(none.Has("Last-Modified:")) << path;
    EXPECT_EQ(none.Body, "Not Found (404)") << path;
  }

  // The folder itself is for guests and up; writing into it for administrators only.
  EXPECT_EQ(Get("/WEB").Status(), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(Get("/WEB", TWebClient::Auth(1)).Status(), "HTTP/1.1 200 Ok");
  SetAsText(*TNod::Create(ClassTNodVarString, "Note", web), "kept");
  Get("/WEB?Note=changed", TWebClient::Auth(3));
  EXPECT_EQ(GetAsText(*web->FindChildByName("Note")), "kept");
  Get("/WEB?Note=changed", TWebClient::Auth(4));
  EXPECT_EQ(GetAsText(*web->FindChildByName("Note")), "changed");

  // Library pictures by entry number; anything but "/ZIL" and four digits of an entry is no picture.
  uint32_t position = GetLibraryFilePos(1);
  ASSERT_GT(position, 0u);
  TAnswer picture = Get("/ZIL0001");
  EXPECT_TRUE(picture.Has("Content-Type: image/gif"));
  EXPECT_EQ(picture.Body, EmbeddedFileData(static_cast<int32_t>(position)));
  for (const char* path : {"/ZIL0575", "/ZIL12", "/ZIL00400", "/ZIL000x"}) {
    TAnswer missing = Get(path);
    EXPECT_EQ(missing.Status(), "HTTP/1.1 404 Not Found") << path;
    EXPECT_NE(missing.Body.find("Not Found (404)"), std::string::npos) << path;
  }
}

TEST_F(HttpServer, PathsThatClimbAndRestartOverAndOverAreResolvedWithoutStallingTheLoop) {
  // Many children with a grandchild of the same name: each ".." and ":" could restart the whole search.
  for (int i = 0; i < 12; ++i) {
    TNod* f = TNod::Create(ClassTNodFolder, "F" + std::to_string(i), folder_);
    TNod::Create(ClassTNodVarString, "Label", f);
  }
  std::string colons = std::string(200, ':') + "X";
  std::string climbs;
  while (climbs.size() < 200) climbs += "PLANT..LABEL.:";
  climbs += "X";
  for (const std::string& path : {colons, "PLANT." + colons, climbs, "PLANT" + std::string(200, '.') + "X"}) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FindByPath(top_, path), nullptr) << path;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200)) << path;
  }
  // The same texts from outside, as query parameters and as URL paths.
  const std::pair<std::string, const char*> requests[] = {{"/Plant?" + colons + "=x", "HTTP/1.1 200 Ok"},
                                                          {"/Plant?" + climbs + "=x", "HTTP/1.1 200 Ok"},
                                                          {"/" + climbs, "HTTP/1.1 404 Not Found"}};
  for (const auto& [request, status] : requests) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Get(request.substr(0, 250), TWebClient::Auth(3)).Status(), status);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200)) << request;
  }
  // Ordinary paths still resolve.
  EXPECT_EQ(FindByPath(top_, ":PLANT.LABEL"), var_);
  EXPECT_EQ(FindByPath(var_, "..F3.LABEL"), folder_->FindChildByName("F3")->FirstChild());
  EXPECT_EQ(FindByPath(var_, "..F3.:PLANT"), folder_);
  EXPECT_EQ(FindByPath(var_, ".:PLANT.F3.LABEL"), nullptr);  // the label has no children to go on from
}

TEST_F(HttpServer, PostedBodyArrivingLaterIsServedWhenComplete) {
  TCvLoop* cv = Open();
  cv->Deliver("POST /Plant HTTP/1.1\r\nContent-Length: 9\r\n" + TWebClient::Auth(3) + "\r\nLab");
  EXPECT_EQ(cv->Wire, "");
  cv->Deliver("el=a+b");
  auto answers = SplitAnswers(cv->Wire);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].Status(), "HTTP/1.1 200 Ok");
}

TEST_F(HttpServer, LongHeadsMoveWholeAndGetExactlyOneAnswer) {
  const std::string browser =
      "Host: 127.0.0.1:8080\r\nUser-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like "
      "Gecko) Chrome/120.0.0.0 Safari/537.36\r\nAccept: "
      "text/html,application/xhtml+xml,application/xml;q=0.9,"
      "image/avif,image/webp,image/apng,*/*;q=0.8\r\nAccept-Encoding: gzip, deflate, br\r\nAccept-Language: "
      "en-US,en;q=0.9,fr;q=0.8\r\nCookie: " +
      std::string(200, 'c') + "\r\nConnection: keep-alive\r\n" + TWebClient::Auth(2) + "\r\n";
  struct Case {
    std::string Request;
    std::string Status;
    std::string BodyHas;
    bool KeepAliveAsked;  // echoed; the HTTP/1.1 connection stays open either way
  } cases[] = {
      // A head a little past 255 bytes: one request, one answer.
      {"GET /Plant/Label HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(260, 'p') + "\r\n\r\n",
       "HTTP/1.1 200 Ok", "hello", false},
      // A browser's head whose keep-alive and credentials lie past byte 255 (the folder needs level 2).
      {"GET /Secret HTTP/1.1\r\n" + browser, "HTTP/1.1 200 Ok", "Inner", true},
      // Long targets: path and query are cut, the request line is still whole.
      {"GET /Plant/Label?x=" + std::string(2000, 'q') + " HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 Ok",
       "hello", false},
      {"GET /" + std::string(2000, 'P') + " HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404 Not Found",
       "Not Found (404)", false},
  };
  ASSERT_GT(cases[1].Request.size(), 600u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Request.substr(0, 60));
    TCvLoop* cv = Open();
    cv->Deliver(c.Request);
    auto answers = SplitAnswers(cv->Wire);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].Status(), c.Status);
    EXPECT_NE(answers[0].Body.find(c.BodyHas), std::string::npos);
    EXPECT_EQ(answers[0].Has("Connection: Keep-Alive"), c.KeepAliveAsked);
    EXPECT_FALSE(Closed());
    while (net_.FirstCv() != nullptr) net_.CloseAll(17);
  }
}

TEST_F(HttpServer, BodyFramingThatTwoReadersCouldSplitDifferentlyIsRefused) {
  struct Case {
    std::string Fields;
    std::string Answer;  // the bare status line, or empty when the request is served
  } cases[] = {
      {"Content-Length: 5\r\nContent-Length: 6\r\n", "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n"},
      {"Content-Length: 5\r\nContent-Length: 5\r\n", ""},
      {"Content-Length: 05\r\n", "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n"},
      {"Content-Length : 5\r\n", "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n"},
      {"Content-Length\t: 5\r\n", "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n"},
      {"Transfer-Encoding: chunked\r\n", "HTTP/1.1 501 Not Implemented\r\nConnection: close\r\n\r\n"},
      {"Transfer-Encoding: chunked\r\nContent-Length: 5\r\n",
       "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n"},
      {"Content-Length: 5\r\nTransfer-Encoding: chunked\r\n",
       "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n"},
      {"Content-Length: 0\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Fields);
    // The body would be a second request to a reader that framed it differently.
    std::string wire = Exchange("POST /Plant HTTP/1.1\r\nHost: x\r\n" + c.Fields + "\r\nGET /\r\n");
    if (c.Answer.empty()) {
      auto answers = SplitAnswers(wire);
      ASSERT_EQ(answers.size(), 1u);
      EXPECT_EQ(answers[0].Status(), "HTTP/1.1 200 Ok");
    } else {
      EXPECT_EQ(wire, c.Answer);
    }
    // A refused request closes its connection; a served one keeps it (HTTP/1.1), its one answer sent.
    EXPECT_EQ(Closed(), !c.Answer.empty());
  }
}

TEST_F(HttpServer, AnAnswerThePeerDoesNotTakeIsDroppedAfterTheKeepAliveTimeOut) {
  TCvLoop* cv = Open();
  cv->Blocked = true;
  cv->Deliver("GET /Plant/Label HTTP/1.1\r\nConnection: keep-alive\r\n\r\n");
  for (int t = 10; t <= 20; t += 10) {
    SetTestUptime(100 + t);
    net_.RunCircuits();
    EXPECT_FALSE(Closed());
  }
  SetTestUptime(100 + 30);
  net_.RunCircuits();
  uint8_t reason = 0;
  EXPECT_TRUE(Closed(&reason));
  EXPECT_EQ(reason, kResultTimeOut);
  EXPECT_EQ(cv->Wire, "");
}

TEST_F(HttpServer, PipelinedRequestsAreAllAnsweredAndBytesPastWhatARequestMayNeedCloseTheConnection) {
  TCvLoop* cv = Open();
  std::string many;
  for (int i = 0; i < 3000; ++i) many += "GET /Plant/Label HTTP/1.1\r\nConnection: keep-alive\r\n\r\n";
  // Delivered in pieces that cut requests anywhere.
  for (size_t at = 0; at < many.size(); at += 7001) cv->Deliver(many.substr(at, 7001));
  auto answered = [&] { return Occurrences(cv->Wire, "HTTP/1.1 200 Ok\r\n"); };
  for (int tick = 0; tick < 200 && answered() < 3000; ++tick) net_.RunCircuits();
  EXPECT_EQ(answered(), 3000);
  EXPECT_FALSE(Closed());
  EXPECT_EQ(HttpHeldBytes(), 0);
  while (net_.FirstCv() != nullptr) net_.CloseAll(17);

  // A peer that sends on while its answer cannot go out: the queue stops at a head and a body's worth.
  uint32_t limit = HttpBodyLimit;
  HttpBodyLimit = 4096;
  cv = Open();
  cv->Blocked = true;
  cv->Deliver("GET /Plant/Label HTTP/1.1\r\nConnection: keep-alive\r\n\r\n");
  for (int i = 0; i < 40 && !Closed(); ++i) cv->Deliver(std::string(1000, 'x'));
  uint8_t reason = 0;
  EXPECT_TRUE(Closed(&reason));
  EXPECT_EQ(reason, kResultFull);
  HttpBodyLimit = limit;
  EXPECT_EQ(HttpHeldBytes(), 0);
}

TEST_F(HttpServer, BodiesThatAllConnectionsTogetherCannotHoldAreRefused) {
  int64_t limit = HttpHeldLimit;
  HttpHeldLimit = 3000;
  // A connection of another network waits for the rest of its body.
  TTestNet other_net;
  TSiteCnx other(top_);
  ASSERT_EQ(other_net.OpenCv(&other, Record(kProtocolHttp)), 0);
  auto* first = static_cast<TCvLoop*>(other_net.FirstCv());
  first->Deliver("POST /Plant HTTP/1.1\r\nContent-Length: 2000\r\n" + TWebClient::Auth(3) + "\r\nLabel=");
  EXPECT_EQ(HttpHeldBytes(), 2000);
  EXPECT_EQ(Exchange("POST /Plant HTTP/1.1\r\nContent-Length: 1500\r\n\r\nLabel=x"),
            "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(
      SplitAnswers(Exchange("POST /Plant HTTP/1.1\r\nContent-Length: 900\r\n\r\n" + std::string(900, 'x')))
          .size(),
      1u);
  first->Deliver(std::string(1994, 'y'));
  EXPECT_EQ(SplitAnswers(first->Wire).size(), 1u);
  EXPECT_EQ(HttpHeldBytes(), 0);
  while (other_net.FirstCv() != nullptr) other_net.CloseAll(17);
  HttpHeldLimit = limit;
}

TEST_F(HttpServer, ALargeBodyArrivingInPiecesIsTakenInTimeProportionalToItsSize) {
  uint32_t limit = HttpBodyLimit;
  HttpBodyLimit = 16 << 20;
  TCvLoop* cv = Open();
  const size_t size = 16 << 20;
  auto start = std::chrono::steady_clock::now();
  cv->Deliver("POST /Plant HTTP/1.1\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n");
  const std::string piece(65536, 'x');
  for (size_t sent = 0; sent < size; sent += piece.size()) cv->Deliver(piece);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(SplitAnswers(cv->Wire).size(), 1u);
  // A guard against copying the whole body again with every piece (well under a second on an idle machine;
  // the bound leaves room for a loaded one).
  EXPECT_LT(seconds, 20.0);
  HttpBodyLimit = limit;
}

TEST(HttpRequestHead, FieldsAreReadAsSent) {
  THttpRequestHead h;
  ASSERT_TRUE(ParseHttpRequestHead(
      "GET /WSID0000000123/A/B-7?x=%41&y=2 HTTP/1.0\r\nHost: box:8080\r\nUA-pixels: 3000x100\r\n"
      "connection: KEEP-ALIVE\r\nOrigin:  http://o\r\nIf-Modified-Since: " +
          FormatSecs(77, 10) + "\r\n\r\n",
      h));
  EXPECT_EQ(h.Method, kHttpGet);
  EXPECT_EQ(h.Version, 1);
  EXPECT_EQ(h.SessionId, 123);
  EXPECT_EQ(h.Path, "/A/B-7");
  EXPECT_EQ(h.Query, "x=%41&y=2");
  EXPECT_EQ(h.Host, "box:8080");
  EXPECT_EQ(h.HostPort, 8080);
  EXPECT_EQ(h.ScreenWidth, 2000);
  EXPECT_EQ(h.ScreenHeight, 100);
  EXPECT_TRUE(h.KeepAlive);
  EXPECT_EQ(h.Origin, "http://o");
  EXPECT_EQ(h.IfModifiedSince, 77);
  ASSERT_TRUE(ParseHttpRequestHead("GET / HTTP/1.1\r\nHost: box\r\n\r\n", h));
  EXPECT_EQ(h.HostPort, 80);
  EXPECT_TRUE(h.KeepAlive);
  EXPECT_FALSE(h.KeepAliveAsked);
  ASSERT_TRUE(ParseHttpRequestHead("GET / HTTP/1.1\r\nConnection: close\r\n\r\n", h));
  EXPECT_FALSE(h.KeepAlive);
  EXPECT_TRUE(h.CloseAsked);
  ASSERT_TRUE(ParseHttpRequestHead("GET / HTTP/1.0\r\n\r\n", h));
  EXPECT_FALSE(h.KeepAlive);
  // "Keep-Alive" as a word inside another token asks for nothing.
  ASSERT_TRUE(ParseHttpRequestHead("GET / HTTP/1.0\r\nConnection: no-keep-alive-please\r\n\r\n", h));
  EXPECT_FALSE(h.KeepAlive);
  EXPECT_EQ(HttpStatusText(507), "507");
  EXPECT_TRUE(IsApiPath("/x/WEB/API/y"));
}

}  // namespace
