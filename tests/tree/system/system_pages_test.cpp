// The system node's pages driven through the HTTP server: requests go in as bytes on a loopback circuit,
// answers come back as a browser gets them. The session layer is stood in for by a hook that gives the
// request the user level named in its session id.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/binding.h"
#include "kernel/encodings.h"
#include "kernel/hard.h"
#include "kernel/identity.h"
#include "kernel/texts.h"
#include "kernel/zq7.h"
#include "kit/emit.h"
#include "nodes/class_factory.h"
#include "nodes/persistence.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "testing/clock.h"
#include "testing/hard.h"
#include "testing/web_client.h"
#include "tree/system/system_node.h"
#include "web/http_server.h"

using webtest::TAnswer;
using webtest::TWebClient;

namespace {

// A text of the store as the page writes it.
std::string Html(int32_t id) {
  return Escape(CutText(GetText(id), 255), kEscapeHtmlText);
}

// The session id of a request is the user level it runs with (the client's session hook binds it).
std::string Session(int level) {
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "/WSID%010d", level);
  return prefix;
}

class SystemPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClockSource(&TestClock());
    SetTestUptime(100);
    UseTestIdentity();
    FreeSharedZQ7();
    hard_ = static_cast<TMemHard*>(THard::Create<TMemHard>());
    ResetSite();
    root_ = CreateNodRoot();
    client_ = std::make_unique<TWebClient>(root_);
    root_->SetReadLevel(0);
    root_->SetWriteLevel(3);
    root_->DeclareNamedChild(2, NodClassById(80), 0xB7, "System");
    root_->RunStage(kNodStageStart);
    sys_ = dynamic_cast<TNodSystem*>(root_->ChildById(2));
    ASSERT_NE(sys_, nullptr);
  }
  void TearDown() override {
    client_.reset();
    root_->Destroy();
    hard_->Destroy();
    FreeSharedZQ7();
    ResetSite();
    SetTimeZoneHours(0);
    SetSummerTime(false);
    SetClockSource(nullptr);
  }
  static void ResetSite() {
    SiteSettings() = TSiteSettings();
    SiteSettings().HelpLink = kDefaultHelpLink;
    SiteSettings().RootPath = kDefaultRootPath;
  }

  TAnswer Get(int level, const std::string& path) {
    return client_->Exchange("GET " + Session(level) + path + " HTTP/1.1\r\nHost: unit.local\r\n\r\n");
  }
  TAnswer Post(int level, const std::string& path, const std::string& body,
               const std::string& type = "application/x-www-form-urlencoded") {
    return client_->Exchange("POST " + Session(level) + path +
                             " HTTP/1.1\r\nHost: unit.local\r\nContent-Type: " + type +
                             "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  TAnswer Upload(int level, const std::vector<uint8_t>& file) {
    const std::string boundary = "----orvoTestBoundary7MA4YWxk";
    std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"BP_10\"\r\n\r\n1\r\n--" +
                       boundary +
                       "\r\nContent-Disposition: form-data; name=\"File\"; filename=\"Plant.ZQ7\"\r\n"
                       "Content-Type: application/octet-stream\r\n\r\n" +
                       std::string(file.begin(), file.end()) + "\r\n--" + boundary + "--\r\n";
    return Post(level, "/System-4", body, "multipart/form-data; boundary=" + boundary);
  }
  std::vector<uint8_t> Container() {
    std::unique_ptr<TZQ7> c = CreateZQ7(nullptr);
    EXPECT_TRUE(SaveToContainer(root_, c.get(), true));
    return std::vector<uint8_t>(c->Data(), c->Data() + c->Size());
  }

  std::unique_ptr<TWebClient> client_;
  TMemHard* hard_ = nullptr;
  TNodRoot* root_ = nullptr;
  TNodSystem* sys_ = nullptr;
};

}  // namespace

TEST_F(SystemPagesTest, PagesNeedLevelThreeAndShowTheSiteSettings) {
  SetChildText(*sys_, kSysIdentity, "Plant North");
  EXPECT_EQ(Get(2, "/System").Body.find("Plant North"), std::string::npos);
  TAnswer a = Get(3, "/System");
  EXPECT_EQ(a.Status(), "HTTP/1.1 200 Ok");
  EXPECT_NE(a.Body.find("Plant&nbsp;North"), std::string::npos) << a.Body;
  EXPECT_NE(a.Body.find("PreventChromeAutoToRemove"), std::string::npos);
  EXPECT_NE(a.Body.find(GetProductVersion().substr(0, 10)), std::string::npos) << "title carries the version";
  // Page code 9 is the site page as code 3: the form posts back to code 3.
  a = Get(3, "/System-9");
  EXPECT_NE(a.Body.find("/System-3"), std::string::npos);
  // A zone beyond the list's +12 still shows selected, so that posting the page keeps it.
  SetChildSmall(*sys_->ChildById(kSysClock), kClockGMT, 14);
  a = Get(3, "/System");
  EXPECT_NE(a.Body.find("<option value=\"14\" selected>"), std::string::npos);
  // The other pages.
  EXPECT_NE(Get(3, "/System-4").Body.find(Html(914023)), std::string::npos) << "maintenance page";
  EXPECT_NE(Get(3, "/System-1").Body.find("DDHH"), std::string::npos) << "clock page";
  EXPECT_NE(Get(3, "/System-10").Body.find("multipart/form-data"), std::string::npos) << "import form";
}

TEST_F(SystemPagesTest, MailPasswordNeverReachesAPageAndABlankFieldKeepsIt) {
  SetChildText(*sys_, kSysMailPSWD, "s3cretPw");
  for (const char* path : {"/System", "/System-3", "/System-4", "/System.MailPSWD", "/System-8"}) {
    for (int level : {0, 3, 4}) {
      TAnswer a = Get(level, path);
      EXPECT_EQ(a.Body.find("s3cretPw"), std::string::npos) << path << " at level " << level;
    }
  }
  // A posted page with the password field left blank changes the other fields only.
  TAnswer a = Post(3, "/System", "%3ASystem.Identity=Hall%22A%22&*%3ASystem.MailPSWD=");
  EXPECT_EQ(SiteSettings().Identity, "HallA");
  EXPECT_EQ(SiteSettings().MailPassword, "s3cretPw");
  Post(3, "/System", "*%3ASystem.MailPSWD=n3wPw");
  EXPECT_EQ(SiteSettings().MailPassword, "n3wPw");
  // Below the write level nothing changes.
  Post(2, "/System", "%3ASystem.Identity=Other&*%3ASystem.MailPSWD=x");
  EXPECT_EQ(SiteSettings().Identity, "HallA");
  EXPECT_EQ(SiteSettings().MailPassword, "n3wPw");
}

TEST_F(SystemPagesTest, ButtonsActOnlyForUsersAllowedToChange) {
  struct Case {
    std::string Body;
    int Level;
    int Writes, Restarts;
    bool Wink;
  };
  const Case cases[] = {
      {"BP_25=1", 2, 0, 0, false}, {"BP_26=1", 2, 0, 0, false}, {"BP_32=1", 2, 0, 0, false},
      {"BP_25=1", 3, 1, 0, false}, {"BP_26=1", 3, 1, 1, false}, {"BP_32=1", 3, 1, 1, true},
      {"BP_32=1", 3, 1, 1, false},
  };
  for (const Case& c : cases) {
    Post(c.Level, "/System-4", c.Body);
    EXPECT_EQ(hard_->Writes, c.Writes) << c.Body << " level " << c.Level;
    EXPECT_EQ(hard_->Restarts, c.Restarts) << c.Body << " level " << c.Level;
    EXPECT_EQ(GetChildBoolean(*sys_, kSysWink), c.Wink) << c.Body << " level " << c.Level;
  }
  // No save while the application file is busy or waiting.
  for (uint8_t status : {uint8_t{5}, uint8_t{2}}) {
    hard_->SetFileStatus(status);
    Post(3, "/System-4", "BP_25=1");
    EXPECT_EQ(hard_->Writes, 1) << int(status);
  }
  // A user who may read the node but is below its write level changes nothing either.
  hard_->SetFileStatus(0);
  root_->SetWriteLevel(4);
  Post(3, "/System-4", "BP_25=1&BP_26=1&BP_32=1");
  EXPECT_EQ(hard_->Writes, 1);
  EXPECT_EQ(hard_->Restarts, 1);
  EXPECT_FALSE(GetChildBoolean(*sys_, kSysWink));
  Post(4, "/System-4", "BP_25=1");
  EXPECT_EQ(hard_->Writes, 2);

  hard_->SetFileStatus(5);
  TAnswer busy = Get(3, "/System-4");
  EXPECT_NE(busy.Body.find("Refresh"), std::string::npos) << "a busy save refreshes the page";
  EXPECT_NE(busy.Body.find(Html(914022)), std::string::npos);
}

TEST_F(SystemPagesTest, ImportRefusesWhatIsNotACompatibleContainer) {
  const std::vector<uint8_t> good = Container();
  std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 'f', 'i', 'l', 'e'};
  TAnswer a = Upload(3, text);
  EXPECT_EQ(hard_->Writes, 0);
  EXPECT_NE(a.Body.find(Html(914040)), std::string::npos) << "Incompatible file";

  a = Upload(2, good);
  EXPECT_EQ(hard_->Writes, 0) << "below level 3 nothing is imported";

  a = Upload(3, good);
  EXPECT_EQ(hard_->Writes, 1);
  EXPECT_EQ(hard_->File, good);
  EXPECT_NE(a.Body.find(Html(914038)), std::string::npos) << "Need a Restart to Consider";
  EXPECT_EQ(a.Body.find(Html(914040)), std::string::npos);
}

TEST_F(SystemPagesTest, ExportDownloadsTheTreeNamedAfterTheSiteWithoutThePassword) {
  SetChildText(*sys_, kSysIdentity, "Plant North");
  SetChildText(*sys_, kSysMailPSWD, "s3cretPw");
  for (const std::string& request : {std::string("GET"), std::string("POST")}) {
    TAnswer a = request == "GET" ? Get(3, "/System-8") : Post(3, "/System-4", "BP_29=1");
    EXPECT_NE(a.Head.find("filename=\"Plant North.ZQ7\""), std::string::npos) << request << a.Head;
    ASSERT_GT(a.Body.size(), 2u);
    EXPECT_EQ(a.Body.substr(0, 2), "Q7");
    TBuffer bytes;
    bytes.Append(a.Body.data(), static_cast<uint32_t>(a.Body.size()));
    std::unique_ptr<TZQ7> c = CreateZQ7(&bytes);
    ASSERT_TRUE(c->Open()) << request;
    const std::string plain(reinterpret_cast<const char*>(c->Data()), c->Size());
    EXPECT_NE(plain.find("Plant North"), std::string::npos);
    EXPECT_EQ(plain.find("s3cretPw"), std::string::npos);
  }
}

TEST_F(SystemPagesTest, ClockPageSetsTheClockAndTheSitePageDropsRefr) {
  TAnswer a = Get(3, "/System?Refr=1&X=2");
  EXPECT_EQ(a.Body.find("Refr"), std::string::npos) << a.Body;
  EXPECT_NE(a.Body.find("X=2"), std::string::npos) << "the rest of the query is kept";
  // The clock page posts the Clock node's path with "date time" in date format 2.
  UpdateClock();
  TestClock().StepRealtimeMs(120000);  // the machine clock moved on; the kernel has not read it yet
  const int32_t before = NowUtc();
  Post(3, "/System-1", "%3ASystem.Clock=01%2F01%2F2030+12%3A00%3A00&DD=01%2F01%2F2030&HH=12%3A00%3A00");
  EXPECT_EQ(NowUtc(), before + 120) << "the kernel read its clock again on the request";
}

// Upload bodies are outside input: whatever their shape, nothing is written unless a whole, compatible
// container arrives, and the page is still served.
TEST_F(SystemPagesTest, MalformedUploadBodiesWriteNothing) {
  const std::vector<uint8_t> good = Container();
  const std::string file(good.begin(), good.end());
  const std::string b = "----B";
  const std::string part = "\r\nContent-Disposition: form-data; name=\"File\"; filename=\"x.ZQ7\"\r\n\r\n";
  struct Case {
    const char* What;
    std::string Body;
  };
  const Case cases[] = {
      {"no closing delimiter", "--" + b + part + file},
      {"head without end", "--" + b + "\r\nContent-Disposition: form-data; filename=\"x.ZQ7\"" + file},
      {"file name without closing quote", "--" + b +
                                              "\r\nContent-Disposition: form-data; filename=\"x\r\n\r\n" +
                                              file + "\r\n--" + b + "--\r\n"},
      {"boundary line too long",
       "--" + std::string(300, 'B') + part + file + "\r\n--" + std::string(300, 'B') + "--"},
      {"no file part",
       "--" + b + "\r\nContent-Disposition: form-data; name=\"BP_10\"\r\n\r\n1\r\n--" + b + "--\r\n"},
      {"only dashes", "--"},
      {"cut container", "--" + b + part + file.substr(0, file.size() / 2) + "\r\n--" + b + "--\r\n"},
  };
  for (const Case& c : cases) {
    TAnswer a = Post(3, "/System-4", c.Body, "multipart/form-data; boundary=" + b);
    EXPECT_EQ(a.Status(), "HTTP/1.1 200 Ok") << c.What;
    EXPECT_EQ(hard_->Writes, 0) << c.What;
  }
  // The same frame with the whole container is accepted.
  Post(3, "/System-4", "--" + b + part + file + "\r\n--" + b + "--\r\n",
       "multipart/form-data; boundary=" + b);
  EXPECT_EQ(hard_->Writes, 1);
  EXPECT_EQ(hard_->File, good);
}
