// The IP layer node's page served to a test browser: the attached networks with their circuits, the live NAT
// sessions and their seconds left, the NAT tabs only while NAT is on, what a reader without the write level
// gets, and the DNS tab's "Default settings".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/net_text.h"
#include "kit/page_buffer.h"
#include "net/tcpip/ip_node.h"
#include "net/tcpip/own_network.h"
#include "nodes/values.h"
#include "testing/loopback.h"
#include "testing/tree.h"
#include "testing/values.h"
#include "testing/web_client.h"

using namespace loopback;

namespace ip_node_page_test {

// The hook installs a plain function, which has no access to the fixture, so the list it hands out
// lives at namespace scope. A test changes it here before it makes the node read the host's
// servers again.
std::vector<std::string> Servers;

bool ServerList(std::vector<std::string>& out) {
  out = Servers;
  return true;
}

class IpNodePage : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTestUptime(100);
    Servers = {"10.1.1.1", "10.1.1.2"};
    // Installed before the start stage, because the node has taken the host's servers into its DNS
    // properties by the time that stage is over.
    HostDnsServersHook.Install(&ServerList);
    top_ = static_cast<TFolderTop*>(TNod::Create(ClassTFolderTop, ":", nullptr));
    top_->SetReadLevel(0);
    // Requests at level 3 may write. The tests use level 1 for a reader, which lies between the
    // two bounds.
    top_->SetWriteLevel(3);
    ip_ = static_cast<TNodTCPIP*>(TNod::Create(ClassTNodTCPIP, "TCPIP", top_));
    net_ = static_cast<TNodNetIPZel*>(TNod::Create(ClassTNodNetIPZel, "PPP", top_));
    net_->Address = 0x0A000001;
    net_->SetLinkUp();
    net_->SetValue(Bool(true));
    top_->RunStage(kNodStageStart);
    net_->RunStage(kNodStageRun);
  }
  void TearDown() override {
    // The client was built on the tree, so it goes first. The hook is removed last, so that later
    // tests do not get this list.
    client_.reset();
    top_->Destroy();
    HostDnsServersHook.Remove();
  }
  webtest::TWebClient& Client() {
    if (!client_) client_ = std::make_unique<webtest::TWebClient>(top_);
    return *client_;
  }
  // Code 0 asks for "/TCPIP" itself, and another code is appended, so 2 gives "/TCPIP-2". The
  // level is the access level the request is made with.
  std::string Page(int32_t code, int level = 3) {
    return Client().Get("/TCPIP" + (code != 0 ? "-" + std::to_string(code) : std::string()), level).Body;
  }
  std::string Post(int32_t code, const std::string& body, int level = 3) {
    return Client()
        .Post("/TCPIP" + (code != 0 ? "-" + std::to_string(code) : std::string()), body, level)
        .Body;
  }

  Registered registered_;
  // The connection that a test opens a circuit for. As a member it outlives the tree, which
  // TearDown destroys before the members go.
  TTestCnx cnx_;
  TFolderTop* top_ = nullptr;
  TNodTCPIP* ip_ = nullptr;
  TNodNetIPZel* net_ = nullptr;
  std::unique_ptr<webtest::TWebClient> client_;
};

// The cell after the address counts the network's circuits. Opening one server circuit, which
// waits for a peer, must bring it to 1.
TEST_F(IpNodePage, TheNetworkListShowsEachAttachedNetworkWithItsAddressAndCircuits) {
  std::string page = Page(kTcpIpPageNetworks);
  EXPECT_NE(page.find(">PPP<"), std::string::npos) << page;
  EXPECT_NE(page.find(">10.0.0.1<"), std::string::npos) << page;
  TConnectionRecord server = Record(kLoopProtocol, kCnxKindMultiServer);
  server.SetHostPort(7);
  ASSERT_EQ(net_->OpenCv(&cnx_, server), kResultWait);
  page = Page(kTcpIpPageNetworks);
  EXPECT_NE(page.find("10.0.0.1</td><td class=\"nobr\">1</td>"), std::string::npos) << page;
}

TEST_F(IpNodePage, NatTabsComeWithTheSwitchAndListLiveSessionsWithTheirSecondsLeft) {
  EXPECT_EQ(Page(0).find("TCPIP-2"), std::string::npos);
  // Asked while NAT is off, the NAT tab shows the parameters.
  EXPECT_NE(Page(kTcpIpPageNat).find("ISPPhone"), std::string::npos);
  ip_->SetChildValue(kTcpIpNatEnabled, Bool(true));
  ip_->SetChildValue(kTcpIpNat, Str("8080|192.168.0.5|80|True|1|\r"));
  EXPECT_NE(Page(0).find("TCPIP-3"), std::string::npos);
  // A flow from outside to the own address and the rule's public port. ApplyNat opens the session
  // at uptime 100, and the page shows it with 30 s left.
  TIpFlow flow{StrToIp("1.2.3.4"), 5000, StrToIp("10.0.0.1"), 8080};
  bool changed = false;
  ASSERT_TRUE(ip_->Layer().ApplyNat(flow, changed, 1));
  ASSERT_TRUE(changed);
  std::string page = Page(kTcpIpPageNatRun);
  for (const char* shows : {">TCP<", ">1.2.3.4:5000<", ">10.0.0.1:8080<", ">192.168.0.5:80<", ">30s<"})
    EXPECT_NE(page.find(shows), std::string::npos) << shows << "\n" << page;
  // 12 s after the session opened, 30 - 12 = 18 s are left.
  SetTestUptime(112);
  EXPECT_NE(Page(kTcpIpPageNatRun).find(">18s<"), std::string::npos);
  // 31 s after the opening the 30 s are used up, so the row must be gone.
  SetTestUptime(131);
  EXPECT_EQ(Page(kTcpIpPageNatRun).find("1.2.3.4:5000"), std::string::npos);
}

TEST_F(IpNodePage, AReaderSeesValuesButNoFieldsAndChangesNothing) {
  ip_->SetChildValue(kTcpIpNatEnabled, Bool(true));
  ip_->SetChildValue(kTcpIpNat, Str("8080|192.168.0.5|80|True|1|\r"));
  ip_->SetChildValue(kTcpIpIspPassword, Str("hidden-pw"));
  std::string page = Page(kTcpIpPageNat, 1);
  // Editable cells have names such as C_00010002, so the absence of this prefix shows that the
  // reader got plain text only.
  EXPECT_EQ(page.find("C_0001"), std::string::npos) << page;
  EXPECT_NE(page.find(">8080<"), std::string::npos) << page;
  EXPECT_NE(page.find(">TCP<"), std::string::npos) << page;
  page = Page(0, 1);
  EXPECT_EQ(page.find("hidden-pw"), std::string::npos);
  EXPECT_NE(page.find(std::string(8, '\x95')), std::string::npos) << "the password's bullets";
  // The same kind of post that works at level 3 further down. Here it must leave the rule's port
  // at 8080.
  Post(kTcpIpPageNat, "C_00010002=9090&BP_12=1", 1);
  EXPECT_EQ(ip_->Layer().NatRules[0].PublicPort, 8080);
  // A writer's cell that clears the public port removes the rule at the next showing.
  Post(kTcpIpPageNat, "C_00010002=0&BP_12=1", 3);
  EXPECT_EQ(ip_->Layer().NatRules[0].PublicPort, 0);
  EXPECT_EQ(ip_->Layer().NatRules[0].TargetAddress, 0u);
}

TEST_F(IpNodePage, DefaultSettingsTakeTheHostsDnsServersAgain) {
  // An address that is not in the host's list, so that it can only disappear if the button really
  // replaces it.
  ip_->SetAddressProperty(kTcpIpDns1, StrToIp("9.9.9.9"));
  std::string page = Page(kTcpIpPageDns);
  EXPECT_NE(page.find("value=\"9.9.9.9\""), std::string::npos) << page;
  Servers = {"0.0.0.0", "10.2.2.2"};
  page = Post(kTcpIpPageDns, "BP_25=1");
  EXPECT_EQ(IpToStr(ip_->GetAddressProperty(kTcpIpDns1)), "10.2.2.2");
  EXPECT_EQ(IpToStr(ip_->GetAddressProperty(kTcpIpDns2)), "0.0.0.0");
  EXPECT_NE(page.find("value=\"10.2.2.2\""), std::string::npos) << "back on the DNS tab\n" << page;
}

}  // namespace ip_node_page_test
