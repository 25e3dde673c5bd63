// The network node's page and the connection form, served by the HTTP server to a test browser: the
// settings, the restart button, connections added and deleted, the form rows a protocol asks for, the
// choice lists, and the monitor page with its export.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "net/core/connection.h"
#include "net/core/monitor.h"
#include "net/core/network.h"
#include "net/core/registry.h"
#include "net/pages/choice_rows.h"
#include "nodes/class_factory.h"
#include "nodes/hard_node.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "testing/loopback.h"
#include "testing/patterns.h"
#include "testing/tree.h"
#include "testing/values.h"
#include "testing/web_client.h"

using namespace loopback;

namespace {

constexpr uint8_t kForcedProtocol = 46;

// A protocol that fixes its connections as clients with UDP forced on.
class TMessagerieForced : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieForced";
  static void GetInfo(TProtocolInfo& out) {
    FillProtocolInfo("Forced", kForcedProtocol, &SocketClassOf<TSocketLoop>, out);
  }
  static uint16_t GetConnexionFlags() { return kCnxFlagCustomerOnly | kCnxFlagUdpForced; }
};

constexpr uint8_t kNoStartProtocol = 47;

// A protocol whose connections never start by themselves.
class TMessagerieNoStart : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieNoStart";
  static void GetInfo(TProtocolInfo& out) {
    FillProtocolInfo("NoStart", kNoStartProtocol, &SocketClassOf<TSocketLoop>, out);
  }
  static uint16_t GetConnexionFlags() { return kCnxFlagNoAutoStart; }
};

// A protocol registered while the program runs, under a number no built protocol takes.
int LateProtocolNumber = 0;
class TMessagerieLate : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieLate";
  static void GetInfo(TProtocolInfo& out) {
    FillProtocolInfo("Late & Co", static_cast<uint8_t>(LateProtocolNumber), &SocketClassOf<TSocketLoop>, out);
  }
};

// One option of a protocol select as a browser reads it.
struct TProtocolOptionSeen {
  int Number;
  std::string Caption;  // as written in the page
  bool Selected;
  bool operator==(const TProtocolOptionSeen&) const = default;
};
std::ostream& operator<<(std::ostream& out, const TProtocolOptionSeen& o) {
  return out << o.Number << " " << o.Caption << (o.Selected ? " (selected)" : "");
}

// The options of the select named after the property, in page order.
std::vector<TProtocolOptionSeen> ProtocolOptionsIn(const std::string& html, TNod* property) {
  std::vector<TProtocolOptionSeen> seen;
  const size_t begin = html.find("<select name=\"" + property->GetPath() + "\"");
  if (begin == std::string::npos) return seen;
  const std::string select = html.substr(begin, html.find("</select>", begin) - begin);
  for (const auto& m : AllMatches(select, "<option value=\"([0-9]+)\"( selected)?>([^<]*)</option>\r"))
    seen.push_back({std::stoi(m[1]), m[3], !m[2].empty()});
  return seen;
}

// What a protocol choice limited to the set must show: the numbers and names of the registry as they are
// now, the stored number chosen.
std::vector<TProtocolOptionSeen> ProtocolOptionsExpected(const TSet48& protocols, int chosen) {
  std::vector<TProtocolOptionSeen> expected;
  for (const auto& [number, name] : ProtocolChoiceList(protocols))
    expected.push_back({number, Escape(name, kEscapeHtmlText), number == chosen});
  return expected;
}

class NetworkPage : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTestUptime(100);
    SetNetMonitor(true);
    top_ = static_cast<TFolderTop*>(TNod::Create(ClassTFolderTop, ":", nullptr));
    top_->SetReadLevel(0);
    top_->SetWriteLevel(3);
    net_ = static_cast<TUpNet*>(TNod::Create(ClassTUpNet, "LAN", top_));
    net_->SetValue(Bool(true));
    net_->SetChildValue(kNetMonitor, Bool(true));
    top_->RunStage(kNodStageStart);
    Tick(100);
  }
  void TearDown() override {
    client_.reset();
    top_->Destroy();
    SetNetMonitor(false);
  }
  webtest::TWebClient& Client() {
    if (!client_) client_ = std::make_unique<webtest::TWebClient>(top_);
    return *client_;
  }
  void Tick(int32_t seconds) {
    SetTestUptime(seconds);
    net_->RunStage(kNodStageRun);
  }
  std::string Page(int32_t code, int level = 3) {
    return Client().Get("/LAN" + (code != 0 ? "-" + std::to_string(code) : std::string()), level).Body;
  }
  std::string PostPage(int32_t code, const std::string& body, int level = 3) {
    return Client().Post("/LAN" + (code != 0 ? "-" + std::to_string(code) : std::string()), body, level).Body;
  }
  TNodConnexionTCP* AddConnexion(uint8_t protocol) {
    auto* cnx = static_cast<TNodConnexionTCP*>(net_->GetOrCreateConnexion(""));
    if (cnx != nullptr) cnx->SetChildValue(kCnxProtocol, Long(protocol));
    return cnx;
  }
  int32_t ChildLong(TNod* node, int32_t id) {
    TNod* child = node->ChildById(id);
    EXPECT_NE(child, nullptr) << id;
    return child != nullptr ? GetAsLong(*child) : -1;
  }
  void SetChild(TNod* node, int32_t id, int32_t n) { node->ChildById(id)->SetValue(Long(n)); }
  // The form of a connection written directly, as the network's page writes it.
  std::string Form(TNodConnexion* cnx, bool write = true) {
    THTMLBuffer b;
    TCurrentPageScope scope(&b);
    b.SiteRoot = top_;
    b.CurrentNode = cnx;
    b.WritePermission = write;
    cnx->WriteConfigRows(ProtocolClassOf(cnx->CnxProtocol()).GetConnexionFlags());
    return Content(b);
  }

  Registered registered_;
  TProtocolRegistration forced_{MessagerieClassOf<TMessagerieForced>()};
  TProtocolRegistration no_start_{MessagerieClassOf<TMessagerieNoStart>()};
  TFolderTop* top_ = nullptr;
  TUpNet* net_ = nullptr;
  std::unique_ptr<webtest::TWebClient> client_;
};

TEST_F(NetworkPage, ShowsSettingsTabsAndTheButtonsAPersonNeeds) {
  TNodConnexionTCP* cnx = AddConnexion(kLoopProtocol);
  ASSERT_NE(cnx, nullptr);
  std::string html = Page(0);
  const std::string seen[] = {
      GetText(kTextParameters),  // the settings section
      GetText(17022),            // "Enabled"
      net_->GetStatusText(),     // "Run, Ok" in the page's language
      GetText(17780),            // the connection list tab
      "Cnx_1",                   // the connection's tab
      GetText(46506),            // the restart button (the page did not come through this network)
      GetText(233023),           // the monitor pop-up of the network
      "LAN-7",                   // ...opening page code 7
  };
  for (const std::string& s : seen) EXPECT_NE(html.find(Escape(s, kEscapeHtmlText)), std::string::npos) << s;
  EXPECT_EQ(net_->GetStatusText(), RunStateText(kRunRun) + ", " + ResultCodeText(0));
  // The connection list: a row per circuit.
  ASSERT_EQ(net_->OpenCv(cnx,
                         [&] {
                           TConnectionRecord r;
                           cnx->GetRecord(r);
                           return r;
                         }()),
            0);
  std::string list = Page(kNetPageConnexions);
  EXPECT_NE(list.find(Escape(GetText(46604), kEscapeHtmlText)), std::string::npos);
  EXPECT_NE(list.find("PROTOCOL"), std::string::npos);
  EXPECT_NE(list.find("Loopback"), std::string::npos) << list;
  EXPECT_NE(list.find("Nb.Mess"), std::string::npos);
}

TEST_F(NetworkPage, ResetButtonTurnsTheNetworkOffFromFiveToTenSecondsOnlyForAWriter) {
  PostPage(0, "BP_1=", 0);  // a reader may not restart the network
  EXPECT_FALSE(net_->RestartPending());
  PostPage(0, "BP_1=", 3);
  ASSERT_TRUE(net_->RestartPending());
  struct {
    int32_t At;
    bool On;
  } const steps[] = {{103, true}, {105, true}, {106, false}, {111, false}, {112, true}, {130, true}};
  for (const auto& s : steps) {
    Tick(s.At);
    EXPECT_EQ(net_->Value(), s.On) << "at " << s.At;
  }
}

TEST_F(NetworkPage, AddsAConnectionAndDeletesItOnceDisabled) {
  std::string html = PostPage(0, "BP_13=");
  auto* cnx = dynamic_cast<TNodConnexionTCP*>(net_->FindChildByName("Cnx_1"));
  ASSERT_NE(cnx, nullptr);
  // The new connection's tab is the current one and its form is shown; the choice frame is refreshed.
  EXPECT_NE(html.find(Escape(GetText(kTextCnxSection), kEscapeHtmlText)), std::string::npos);
  EXPECT_NE(html.find("WChoice"), std::string::npos);
  // A reader cannot add one.
  PostPage(0, "BP_13=", 0);
  EXPECT_EQ(net_->FindChildByName("Cnx_2"), nullptr);
  // Deleting: the button is offered for a disabled connection only.
  cnx->SetValue(Bool(true));
  EXPECT_EQ(Page(kNetPageFirstConnexion).find("BP_15"), std::string::npos);
  cnx->SetValue(Bool(false));
  EXPECT_NE(Page(kNetPageFirstConnexion).find("BP_15"), std::string::npos);
  PostPage(kNetPageFirstConnexion, "BP_15=", 0);
  EXPECT_FALSE(cnx->PendingFree);
  PostPage(kNetPageFirstConnexion, "BP_15=");
  EXPECT_TRUE(cnx->PendingFree);
}

TEST_F(NetworkPage, ConnectionPageIsItsNetworkPageWithItsTab) {
  AddConnexion(kLoopProtocol);
  TNodConnexionTCP* second = AddConnexion(kLoopProtocol);
  std::string html = Client().Get(GetUrlPath(second), 3).Body;
  EXPECT_NE(html.find(Escape(GetText(kTextCnxSection), kEscapeHtmlText)), std::string::npos);
  // The form posts to the network's page with the second connection's code.
  EXPECT_NE(html.find("LAN-9"), std::string::npos) << html;
}

TEST_F(NetworkPage, PageReachedThroughItselfOffersNoResetAndShowsEnabledReadOnly) {
  THTMLBuffer b;
  TCurrentPageScope scope(&b);
  b.SiteRoot = top_;
  b.CurrentNode = net_;
  b.WritePermission = true;
  b.NetworkNode = static_cast<TNetHost*>(net_);
  net_->WritePage();
  std::string html = Content(b);
  EXPECT_EQ(html.find(Escape(GetText(46506), kEscapeHtmlText)), std::string::npos);
  EXPECT_EQ(html.find("name=\"" + net_->GetPath() + "\""), std::string::npos) << html;
  b.Reset();
  b.NetworkNode = nullptr;
  b.SiteRoot = top_;
  b.CurrentNode = net_;
  b.WritePermission = true;
  net_->WritePage();
  html = Content(b);
  EXPECT_NE(html.find(Escape(GetText(46506), kEscapeHtmlText)), std::string::npos);
  EXPECT_NE(html.find("name=\"" + net_->GetPath() + "\""), std::string::npos);
}

TEST_F(NetworkPage, KindChangesClearThePortsOfTheOtherSide) {
  TNodConnexionTCP* cnx = AddConnexion(kLoopProtocol);
  cnx->SetChildValue(kCnxKind, Long(kCnxKindCustomer));
  SetChild(cnx, kCnxDestPort, 502);
  SetChild(cnx, kCnxHotePort, 8000);
  // The first form after loading clears nothing.
  std::string form = Form(cnx);
  EXPECT_EQ(ChildLong(cnx, kCnxDestPort), 502);
  EXPECT_EQ(ChildLong(cnx, kCnxHotePort), 8000);
  EXPECT_NE(form.find(Escape(GetText(kTextCnxDestPortRow), kEscapeHtmlText)), std::string::npos);
  EXPECT_EQ(form.find(Escape(GetText(kTextCnxHostPortRow), kEscapeHtmlText)), std::string::npos);
  // Customer -> Multi-Server: the destination goes.
  cnx->SetChildValue(kCnxKind, Long(kCnxKindMultiServer));
  form = Form(cnx);
  EXPECT_EQ(ChildLong(cnx, kCnxDestPort), 0);
  EXPECT_EQ(ChildLong(cnx, kCnxHotePort), 8000);
  EXPECT_NE(form.find(Escape(GetText(kTextCnxHostPortRow), kEscapeHtmlText)), std::string::npos);
  EXPECT_NE(form.find(Escape(GetText(kTextCnxMaxWait), kEscapeHtmlText)), std::string::npos);
  // ...and back: the host port goes.
  cnx->SetChildValue(kCnxKind, Long(kCnxKindCustomer));
  Form(cnx);
  EXPECT_EQ(ChildLong(cnx, kCnxHotePort), 0);
  // UDP is selectable for this protocol: its row is a check box of the UDP property.
  EXPECT_NE(form.find(Escape(GetText(kTextCnxUdpRow), kEscapeHtmlText)), std::string::npos);
}

TEST_F(NetworkPage, ProtocolFlagsFixTheKindAndUdp) {
  TNodConnexionTCP* cnx = AddConnexion(kForcedProtocol);
  cnx->SetChildValue(kCnxKind, Long(kCnxKindMultiServer));
  std::string form = Form(cnx);
  EXPECT_EQ(ChildLong(cnx, kCnxKind), kCnxKindCustomer);
  // The kind is shown as text, without a choice.
  EXPECT_NE(form.find(Escape(ConnectionKindText(kCnxKindCustomer), kEscapeHtmlText)), std::string::npos);
  EXPECT_EQ(form.find("name=\"" + cnx->ChildById(kCnxKind)->GetPath() + "\""), std::string::npos);
  // UDP is shown on and not stored.
  EXPECT_NE(form.find(Escape(GetText(kTextCnxUdpRow), kEscapeHtmlText)), std::string::npos);
  EXPECT_EQ(ChildLong(cnx, kCnxUDP), 0);
  TConnectionRecord r;
  ASSERT_TRUE(cnx->GetRecord(r));
  EXPECT_TRUE(r.UDP());
}

// AutoStart of a protocol that never starts by itself is off from the moment the connection takes the
// protocol, whatever is posted or loaded later; its form has no AutoStart row.
TEST_F(NetworkPage, AProtocolThatNeverStartsByItselfKeepsAutoStartOffWithoutThePage) {
  TNodConnexionTCP* cnx = AddConnexion(kLoopProtocol);
  cnx->SetAutoStart(true);
  ASSERT_TRUE(cnx->AutoStart());
  const std::string auto_start_row = "name=\"" + cnx->ChildById(kCnxAutoStart)->GetPath() + "\"";
  EXPECT_NE(Form(cnx).find(auto_start_row), std::string::npos);
  cnx->SetChildValue(kCnxProtocol, Long(kNoStartProtocol));
  EXPECT_FALSE(cnx->AutoStart());
  cnx->SetChildValue(kCnxAutoStart, Bool(true));  // a post or a stored value
  EXPECT_FALSE(cnx->AutoStart());
  EXPECT_EQ(ChildLong(cnx, kCnxAutoStart), 0);
  EXPECT_EQ(Form(cnx).find(auto_start_row), std::string::npos);
  // Back to a protocol that may start: AutoStart can be switched on again.
  cnx->SetChildValue(kCnxProtocol, Long(kLoopProtocol));
  cnx->SetChildValue(kCnxAutoStart, Bool(true));
  EXPECT_TRUE(cnx->AutoStart());
}

TEST_F(NetworkPage, ProtocolChoiceLeavesOutUnnamedNumbersAndIsLimitedUnderARadioBridgeSite) {
  TNodConnexionTCP* cnx = AddConnexion(kLoopProtocol);
  std::string form = Form(cnx);
  EXPECT_EQ(form.find(">...<"), std::string::npos);
  EXPECT_NE(form.find(">" + ProtocolName(kProtocolHttp) + "<"), std::string::npos);
  const TNodClass& bridge = NodClassById(kClassIdRadioBridgeSite);
  TNod* site = TNod::Create(bridge, "Radio", top_);
  ASSERT_NE(site, nullptr);
  auto* net = static_cast<TUpNet*>(TNod::Create(ClassTUpNet, "Net", site));
  auto* radio = static_cast<TNodConnexionTCP*>(net->GetOrCreateConnexion(""));
  ASSERT_NE(radio, nullptr);
  form = Form(radio);
  // EnOcean only (offered when its protocol is built in, as every named protocol).
  EXPECT_EQ(form.find("value=\"8\""), std::string::npos);
  EXPECT_EQ(form.find("value=\"36\"") != std::string::npos, ProtocolName(36) != "...") << form;
}

TEST_F(NetworkPage, ProtocolChoiceFollowsTheStoredProtocolTheRegistryAndTheLanguage) {
  TNodConnexionTCP* cnx = AddConnexion(kLoopProtocol);
  TNod* property = cnx->ChildById(kCnxProtocol);
  ASSERT_NE(property, nullptr);
  LateProtocolNumber = 1;
  while (LateProtocolNumber < kProtocolCount && ProtocolExists(LateProtocolNumber)) ++LateProtocolNumber;
  ASSERT_LT(LateProtocolNumber, kProtocolCount);
  const int saved_language = CurrentLanguage();
  std::optional<TProtocolRegistration> late;
  struct TStep {
    const char* What;
    std::function<void()> Do;
    int Chosen;
  };
  const TStep steps[] = {
      {"the first form", [] {}, kLoopProtocol},
      {"the same form again", [] {}, kLoopProtocol},
      {"another protocol stored", [&] { cnx->SetChildValue(kCnxProtocol, Long(kForcedProtocol)); },
       kForcedProtocol},
      {"a protocol registered while running", [&] { late.emplace(MessagerieClassOf<TMessagerieLate>()); },
       kForcedProtocol},
      {"the late protocol stored", [&] { cnx->SetChildValue(kCnxProtocol, Long(LateProtocolNumber)); },
       LateProtocolNumber},
      {"its registration gone",
       [&] {
         cnx->SetChildValue(kCnxProtocol, Long(kLoopProtocol));
         late.reset();
       },
       kLoopProtocol},
      {"the page in English", [] { SetLanguage(kLangEnglish); }, kLoopProtocol},
      {"the page in French", [] { SetLanguage(kLangFrench); }, kLoopProtocol},
  };
  for (const TStep& step : steps) {
    step.Do();
    const std::vector<TProtocolOptionSeen> seen = ProtocolOptionsIn(Form(cnx), property);
    EXPECT_EQ(seen, ProtocolOptionsExpected(TSet48{}, step.Chosen)) << step.What;
    const bool late_shown = std::any_of(seen.begin(), seen.end(), [](const TProtocolOptionSeen& o) {
      return o.Number == LateProtocolNumber && o.Caption == "Late&nbsp;&amp;&nbsp;Co";
    });
    EXPECT_EQ(late_shown, late.has_value()) << step.What;
  }
  SetLanguage(saved_language);
}

TEST_F(NetworkPage, ProtocolChoiceOffersTheNumbersOfItsSetAndNoProtocolWhenTheSetHoldsIt) {
  TNodConnexionTCP* cnx = AddConnexion(kLoopProtocol);
  TNod* property = cnx->ChildById(kCnxProtocol);
  ASSERT_NE(property, nullptr);
  struct TCase {
    std::vector<int> Set;  // empty: every named protocol
    std::vector<int> Shown;
  };
  const TCase cases[] = {
      {{}, {}},
      {{kForcedProtocol}, {kForcedProtocol}},
      {{kProtocolNone, kLoopProtocol}, {kProtocolNone, kLoopProtocol}},
      {{kForcedProtocol, kNoStartProtocol, kLoopProtocol},
       {kLoopProtocol, kForcedProtocol, kNoStartProtocol}},
  };
  for (bool write : {true, false}) {
    for (const TCase& c : cases) {
      TSet48 set{};
      for (int n : c.Set) SetAdd(set, n);
      THTMLBuffer b;
      TCurrentPageScope scope(&b);
      b.SiteRoot = top_;
      b.WritePermission = write;
      WriteProtocolChoice("Protocol", property, set);
      const std::string html = Content(b);
      const std::vector<TProtocolOptionSeen> seen = ProtocolOptionsIn(html, property);
      EXPECT_EQ(seen, ProtocolOptionsExpected(set, kLoopProtocol)) << c.Set.size();
      if (!c.Shown.empty()) {
        std::vector<int> numbers;
        for (const TProtocolOptionSeen& o : seen) numbers.push_back(o.Number);
        EXPECT_EQ(numbers, c.Shown);
      }
      // A reader sees the choice but cannot change it.
      EXPECT_EQ(html.find("disabled=\"true\"") != std::string::npos, !write);
    }
  }
}

TEST_F(NetworkPage, ConnexionChoiceOffersDashFirstAndKeepsTheListenedTarget) {
  TNodConnexionTCP* a = AddConnexion(kLoopProtocol);
  TNodConnexionTCP* b = AddConnexion(kLoopProtocol);
  TSet48 all{};
  auto list = ConnexionChoiceList({top_}, all, ClassTNodConnexion, nullptr, true, a);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], a);
  // A listened connection is left out unless it is the current target.
  struct TEar {
    void Hear(TNod*, int) {}
  } ear;
  b->Subscribe(TNodListener::Bind<&TEar::Hear>(&ear));
  list = ConnexionChoiceList({top_}, all, ClassTNodConnexion, nullptr, true, a);
  EXPECT_EQ(list.size(), 1u);
  list = ConnexionChoiceList({top_}, all, ClassTNodConnexion, nullptr, true, b);
  EXPECT_EQ(list.size(), 2u);
  b->DropListeners();
}

TEST_F(NetworkPage, MonitorPageShowsTheNewestLinesExportsAndClears) {
  TNetMonitor* m = net_->Monitor();
  ASSERT_NE(m, nullptr);
  m->Add(1, std::string("A\r\n\x07") + static_cast<char>(0xC1));
  m->Add(0, "<script>x</script>");
  std::string html = Page(kNetPageMonitor);
  EXPECT_NE(html.find(Escape(GetText(233023), kEscapeHtmlText)), std::string::npos);
  // Control characters as pictures, other ones as \xHH, the high bit cleared, markup escaped.
  EXPECT_NE(html.find(LibFileUrl(kPicMonitorCr)), std::string::npos);
  EXPECT_NE(html.find(LibFileUrl(kPicMonitorLf)), std::string::npos);
  EXPECT_NE(html.find(Escape("\\x07A", kEscapeHtmlText)), std::string::npos) << html;
  EXPECT_NE(html.find("&lt;script&gt;"), std::string::npos);
  EXPECT_EQ(html.find("<script>x"), std::string::npos);
  // The newest line comes first.
  EXPECT_LT(html.find("&lt;script&gt;"), html.find(Escape("\\x07A", kEscapeHtmlText)));
  EXPECT_NE(html.find("Refresh"), std::string::npos);

  webtest::TAnswer exported = Client().Post("/LAN-7", "BP_25=", 1);
  EXPECT_NE(exported.Body.find("KIND\tTIME\tDATA\r"), std::string::npos);
  EXPECT_NE(exported.Body.find("Rx>\t"), std::string::npos);
  EXPECT_NE(exported.Body.find("A\\r\\n\\x07A\r"), std::string::npos) << exported.Body;
  EXPECT_NE(exported.Head.find("NetMonitor_LAN.Txt"), std::string::npos) << exported.Head;

  // Automatic refresh toggles (a writer's action), twice back to on.
  std::string off = PostPage(kNetPageMonitor, "BP_27=");
  EXPECT_EQ(off.find("HTTP-EQUIV=\"Refresh\""), std::string::npos);
  std::string on = PostPage(kNetPageMonitor, "BP_27=");
  EXPECT_NE(on.find("HTTP-EQUIV=\"Refresh\""), std::string::npos);

  PostPage(kNetPageMonitor, "BP_26=", 0);
  EXPECT_NE(m->Newest(0), nullptr);
  PostPage(kNetPageMonitor, "BP_26=");
  EXPECT_EQ(m->Newest(0), nullptr);
}

TEST_F(NetworkPage, HugePostsOfButtonsAndFieldsEndCleanly) {
  // Thousands of buttons and long fields from a reader: a whole page, and nothing changed.
  std::string body;
  while (body.size() < 60000)
    body += "BP_" + std::to_string(body.size() % 60) + "=&C_00000001=" + std::string(300, 'x') + "&";
  webtest::TAnswer a = Client().Post("/LAN", body, 0);
  EXPECT_NE(a.Status().find("200"), std::string::npos) << a.Status();
  EXPECT_NE(a.Body.find("</html>"), std::string::npos);
  EXPECT_FALSE(net_->RestartPending());
  EXPECT_EQ(net_->FindChildByName("Cnx_1"), nullptr);
  // The same from a writer adds connections and restarts, and still answers the page.
  a = Client().Post("/LAN", body, 3);
  EXPECT_NE(a.Body.find("</html>"), std::string::npos);
  EXPECT_TRUE(net_->RestartPending());
  // Out-of-range page codes show the settings page.
  for (const char* path : {"/LAN-5000", "/LAN-99", "/LAN--3"})
    EXPECT_NE(Client().Get(path, 3).Body.find(Escape(GetText(kTextParameters), kEscapeHtmlText)),
              std::string::npos)
        << path;
}

}  // namespace
