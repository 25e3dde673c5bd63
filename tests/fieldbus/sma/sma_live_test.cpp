// The data logger's site and devices against a logger of our own (tests/fieldbus/sma/logger.py, Python's
// http.server) on loopback: the device tree, the description file, parameter reads with the password's
// digest, polling, writes in batches of five acknowledged by the read-back, answers the site ignores, and the
// settings and pages of the site and devices. The manual clock runs fast while the loop waits.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fieldbus/sma/sma.h"
#include "host/event_loop.h"
#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "net/core/ip_network.h"
#include "net/core/monitor.h"
#include "net/core/network.h"
#include "net/core/protocols.h"
#include "net/core/tele.h"
#include "net/core/trace_ring.h"
#include "net/host/host_sockets.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/points/ie_points.h"
#include "resources/points/import_export.h"
#include "testing/hard.h"
#include "testing/process.h"
#include "testing/resources.h"
#include "testing/values.h"
#include "testing/web_client.h"

namespace sma_live_test {

constexpr char kDescription[] =
    "; test logger\n[DEVICE]\nID|WR21\nName|Inverter\n[CHANNEL]\nX1|Analog\n"
    "[DEVICE]\nID|SENS0500\nName|Box\nImageBig|box.png\n[CHANNEL]\nCh1|Analog\nCh2|Digital\n"
    "[PARAMETER]\nP1|Analog|RW\nP2|Text|RW\nP3|Text|RW\nP4|Text|RW\nP5|Text|RW\nP6|Text|RW\nP7|Text|R\n";

class SmaLive : public ::testing::Test, public TLoopClient {
 protected:
  void SetUp() override {
    hard_ = static_cast<TMemHard*>(THard::Create<TMemHard>());
    const std::string zpf = kDescription;
    hard_->Files["SMA.ZPF"] = std::vector<uint8_t>(zpf.begin(), zpf.end());
    ASSERT_TRUE(loop_.Open(this));
    SetHostSocketLoop(&loop_);
    net_ = static_cast<TNodNetIPWindows*>(rig_.Add(ClassTNodNetIPWindows, "LAN", &rig_.Root()));
    net_->SetValue(Bool(true));
    rig_.RunSeconds(4);
  }
  void TearDown() override {
    if (logger_.Pid() > 0) logger_.Stop(5);
    net_->Destroy();
    SetHostSocketLoop(nullptr);
    loop_.Close();
    if (hard_ != nullptr) hard_->Destroy();
  }
  void LoopTick() override {
    rig_.RunMs(step_ms_);
    net_->RunStage(kNodStageRun);
    for (TNod* c = net_->FirstChild(); c != nullptr; c = c->NextSibling())
      if (dynamic_cast<TNodConnexion*>(c) != nullptr) c->RunStage(kNodStageRun);
    // The site opens the connection for each request: the rig's time of each opening, seen at the end of the
    // tick it happened in (the logger prints the request later, on a loaded machine several ticks later).
    const bool open = cnx_ != nullptr && cnx_->Status() != kCnxClosed;
    if (open && !cnx_open_) openings_.push_back(rig_.UptimeMs());
    cnx_open_ = open;
  }
  void LoopSignal(int) override {}
  void LoopFault(const char* message) override { ADD_FAILURE() << message; }
  // Turns the loop until done or ms of real time passed. While the site's connection is closed no request
  // is out to the logger: the site's waits pass at once, a tick after the other.
  bool RunUntil(const std::function<bool()>& done, int ms = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      loop_.RunOnce(2);
      ReadRequests();
      for (int t = 0; t < 50 && cnx_ != nullptr && cnx_->Status() == kCnxClosed && !done(); ++t) LoopTick();
    }
    return true;
  }
  // The logger on a port it chose, the connection to it and the site.
  void Start(const std::string& password, const std::string& mode = "ok") {
    ASSERT_TRUE(logger_.Start(
        {"/usr/bin/python3", ORVO_TEST_SOURCE_DIR "/tests/fieldbus/sma/logger.py", password, mode}));
    ASSERT_TRUE(logger_.WaitFor("\n", 15)) << logger_.Output();
    const size_t at = logger_.Output().find("ready ");
    ASSERT_NE(at, std::string::npos) << logger_.Output();
    const auto port = static_cast<uint16_t>(StrToInt(logger_.Output().substr(at + 6)));
    auto* cnx = CreateTcpConnexion(net_, kProtocolHttpCustomer, "LOGGER", true, port, 0, kCnxKindCustomer);
    SetAsText(*cnx->ChildById(kCnxDestIP), "127.0.0.1");
    cnx->SetValue(Bool(true));
    cnx_ = cnx;
    site_ = static_cast<TNodRessIESiteSMA*>(rig_.Add(ClassTNodRessIESiteSMA, "SMA"));
    static_cast<TNodAlias*>(site_->ChildById(kIESiteConnexion))->SetPath(cnx->GetPath());
    seen_ = logger_.Output().size();
  }
  // The request lines the logger printed since the last look, with the rig's time they were seen at.
  void ReadRequests() {
    logger_.WaitFor("\x01", 0.002);
    const std::string& out = logger_.Output();
    size_t at;
    while ((at = out.find("REQ ", seen_)) != std::string::npos) {
      const size_t end = out.find('\n', at);
      if (end == std::string::npos) break;
      requests_.push_back({rig_.UptimeMs(), out.substr(at, end - at)});
      seen_ = end + 1;
    }
  }
  void TimesOut(const char* mode) {
    Start("", mode);
    auto* device = static_cast<TNodRessSMA_Device*>(rig_.Add(ClassTNodRessSMA_Device, "SMA001", site_));
    SetChildText(*device, kSmaDevKey, "SENS0500:1");
    device->AskDescription();
    ASSERT_TRUE(RunUntil([&] { return Var(device, "CHN001") != nullptr; }));
    ASSERT_TRUE(RunUntil([&] { return device->State() == 3; }, 20000)) << logger_.Output();
    const int64_t taken = rig_.UptimeMs();
    ASSERT_TRUE(RunUntil([&] { return device->State() == 1; }, 20000));
    EXPECT_GE(rig_.UptimeMs() - taken, 119000);
    EXPECT_FALSE(device->Connected());
    EXPECT_EQ(device->GetStateText(),
              "D\xE9"
              "connect\xE9");
  }
  size_t Requests(const std::string& proc) {
    size_t n = 0;
    for (const auto& r : requests_) n += r.Text.find("\"proc\":\"" + proc + "\"") != std::string::npos;
    return n;
  }
  // The device by its names below the site, "SMA001/SMA002".
  TNodRessSMA_Device* Device(const std::string& path) {
    TNod* node = site_;
    for (size_t from = 0; node != nullptr && from <= path.size();) {
      const size_t slash = std::min(path.find('/', from), path.size());
      node = node->FindChildByName(path.substr(from, slash - from));
      from = slash + 1;
    }
    return dynamic_cast<TNodRessSMA_Device*>(node);
  }
  TNodRessImportExport_* Var(TNod* parent, const std::string& name) {
    return parent != nullptr ? dynamic_cast<TNodRessImportExport_*>(parent->FindChildByName(name)) : nullptr;
  }
  static TNodPropIEAddressSMA* Address(TNodRessImportExport_* v) {
    return dynamic_cast<TNodPropIEAddressSMA*>(v->AddressProp());
  }

  struct TRequest {
    int64_t At;
    std::string Text;
  };
  TResourceRig rig_;
  TEventLoop loop_;
  TNodNetIPWindows* net_ = nullptr;
  TMemHard* hard_ = nullptr;
  TProcess logger_;
  TNodRessIESiteSMA* site_ = nullptr;
  TNodConnexionTCP* cnx_ = nullptr;
  size_t seen_ = 0;
  std::vector<TRequest> requests_;
  std::vector<int64_t> openings_;
  bool cnx_open_ = false;
  int64_t step_ms_ = 1000;
};

TEST_F(SmaLive, DeviceTreeDescriptionReadsPollsAndWrites) {
  // The network keeps its trace: the requests are traced without the password's digest.
  TraceEnabled = true;
  MakeTraceRing.Install(&MakeNetMonitor);
  net_->SetChildValue(kNetMonitor, Bool(true));
  Start("0000");
  site_->SetPassword("0000");
  site_->AskDeviceList();
  ASSERT_TRUE(RunUntil([&] { return Device("SMA001/SMA002") != nullptr; })) << logger_.Output();
  TNodRessSMA_Device* box = Device("SMA001");
  EXPECT_EQ(box->DevKey(), "SENS0500:1");
  EXPECT_EQ(Device("SMA001/SMA001")->DevKey(), "WR21:2");
  // Titled by the logger's name, until the description file names the type ("Inverter").
  const std::string title = Device("SMA001/SMA002")->GetLabel();
  EXPECT_TRUE(title == "Inverter B" || title == "Inverter") << title;
  // The request: a form field holding one JSON object, no password for GetDevices.
  ASSERT_FALSE(requests_.empty());
  EXPECT_NE(requests_[0].Text.find(
                "application/x-www-form-urlencoded "
                "RPC={\"version\":\"1.0\",\"proc\":\"GetDevices\",\"id\":\"1\",\"format\":\"JSON\"}"),
            std::string::npos)
      << requests_[0].Text;
  // The description gives the box its title, a real and a digital channel, and the parameters.
  ASSERT_TRUE(RunUntil([&] { return Var(box, "CHN002") != nullptr; }));
  EXPECT_EQ(box->GetLabel(), "Box");
  EXPECT_TRUE(Var(box, "CHN001")->IsOfClass(ClassTNodRessIEReal));
  EXPECT_TRUE(Var(box, "CHN002")->IsOfClass(ClassTNodRessIEDigital));
  TNod* folder = box->ParamFolder();
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(Var(folder, "PAR007")->Kind(), kIEImportOnly);
  EXPECT_EQ(Var(folder, "PAR001")->Kind(), kIEBoth);
  // A value to write set before the read is kept.
  Address(Var(folder, "PAR003"))->ValueToWrite = "mine";
  // The parameter read carries the digest of the password; values, limits and options arrive.
  ASSERT_TRUE(
      RunUntil([&] { return Requests("GetParameter") >= 1 && !box->Busy() && box->Connected(); }, 20000))
      << logger_.Output();
  for (const auto& r : requests_) {
    if (r.Text.find("GetParameter") != std::string::npos) {
      EXPECT_NE(r.Text.find("\"passwd\":\"4a7d1ed414474e4033ac29ccb8653d9b\""), std::string::npos) << r.Text;
    }
  }
  {
    TZODValue v;
    net_->GetChildValue(kNetMonitorExport, v);
    const std::string trace = ValueAsBuffer(v) != nullptr ? std::string(ValueAsBuffer(v)->View()) : "";
    EXPECT_NE(trace.find("\"proc\":\"GetParameter\""), std::string::npos) << trace;
    EXPECT_NE(trace.find("\"passwd\":\"****\""), std::string::npos) << trace;
    EXPECT_EQ(trace.find("4a7d1ed414474e40"), std::string::npos) << trace;
  }
  EXPECT_EQ(Var(folder, "PAR001")->GetImportedValueText(), "10");
  EXPECT_EQ(Address(Var(folder, "PAR001"))->Maximum, "50");
  EXPECT_EQ(Address(Var(folder, "PAR001"))->ValueToWrite, "10");
  EXPECT_EQ(Address(Var(folder, "PAR002"))->Option, "A|B|C");
  EXPECT_EQ(Address(Var(folder, "PAR003"))->ValueToWrite, "mine");
  // Polling: the channel's value and its name, whole with its comma.
  ASSERT_TRUE(RunUntil(
      [&] { return Requests("GetProcessData") >= 1 && Var(box, "CHN001")->GetImportedValueText() != ""; },
      20000));
  ASSERT_TRUE(RunUntil([&] { return Var(box, "CHN001")->GetLabel() == "Ch1 name, with comma"; }, 20000));
  // Six parameters to write: five in the first request, the sixth in the next; the read-back acknowledges.
  for (int i = 1; i <= 6; ++i)
    SetAsText(*Var(folder, "PAR00" + std::to_string(i))->ChildById(kIEInLink), "7");
  ASSERT_TRUE(RunUntil([&] { return Requests("SetParameter") >= 2 && !box->Busy(); }, 30000))
      << logger_.Output();
  std::vector<std::string> writes;
  for (const auto& r : requests_)
    if (r.Text.find("SetParameter") != std::string::npos) writes.push_back(r.Text);
  auto count = [](const std::string& text) {
    size_t n = 0;
    for (size_t at = text.find("\"meta\""); at != std::string::npos; at = text.find("\"meta\"", at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(writes[0]), 5u) << writes[0];
  EXPECT_EQ(count(writes[1]), 1u) << writes[1];
  ASSERT_TRUE(RunUntil([&] {
    for (int i = 1; i <= 6; ++i)
      if (Var(folder, "PAR00" + std::to_string(i))->HasPendingExport()) return false;
    return true;
  }));
  // A write waiting at the site is cancelled by the write button: nothing is queued any more and the
  // logger never sees it. (The site's next request waits for its interval after the last write.)
  SetAsText(*Var(folder, "PAR002")->ChildById(kIEInLink), "C");
  ASSERT_TRUE(RunUntil([&] { return box->WriteQueued() && box->State() == 2; }, 20000));
  THTMLBuffer page;
  page.UserLevel = 3;
  page.WritePermission = true;
  box->ApplyFormField(page, kSmaServiceDevice, "BP_6", "");
  EXPECT_FALSE(box->Queued());
  EXPECT_FALSE(box->Busy());
  EXPECT_EQ(box->State(), 1);
  EXPECT_FALSE(Var(folder, "PAR002")->Synchro());
  // Requests of the site are at least Refresh (30 s) apart on its clock: one opening of the connection for
  // each request the logger saw, the openings 30 s apart (less the tick of 1 s they are seen at the end of).
  ASSERT_EQ(openings_.size(), requests_.size()) << logger_.Output();
  for (size_t i = 1; i < openings_.size(); ++i) EXPECT_GE(openings_[i] - openings_[i - 1], 29000) << i;
  // A second device list creates nothing new.
  site_->SetChildValue(kSmaSiteRefresh, Long(30));
  site_->AskDeviceList();
  ASSERT_TRUE(RunUntil([&] { return Requests("GetDevices") >= 2; }, 20000));
  for (const auto& r : requests_) EXPECT_EQ(r.Text.find("\"value\":\"C\""), std::string::npos);
  EXPECT_EQ(site_->FindChildByName("SMA002"), nullptr);
  EXPECT_EQ(Device("SMA001")->FindChildByName("SMA003"), nullptr);
}

// An answer the site ignores (an HTTP error page, an answer without "result"): the device that asked
// gives up 120 s after the site took its request.
TEST_F(SmaLive, AnHttpErrorPageTimesTheDeviceOut) {
  TimesOut("error500");
}

TEST_F(SmaLive, AnAnswerWithoutResultTimesTheDeviceOut) {
  TimesOut("noresult");
}

TEST_F(SmaLive, SettingsPasswordsAndPages) {
  site_ = static_cast<TNodRessIESiteSMA*>(rig_.Add(ClassTNodRessIESiteSMA, "SMA"));
  auto* device = static_cast<TNodRessSMA_Device*>(rig_.Add(ClassTNodRessSMA_Device, "SMA001", site_));
  // Refresh: the site at least 30; raising it raises the devices below it; a device 0 or at least the site's.
  const struct {
    TNod* Node;
    int32_t Id;
    int32_t Set;
    int32_t Stored;
  } refresh[] = {{site_, kSmaSiteRefresh, 10, 30},
                 {device, kSmaDevRefresh, 45, 45},
                 {site_, kSmaSiteRefresh, 60, 60},
                 {device, kSmaDevRefresh, 10, 60},
                 {device, kSmaDevRefresh, 0, 0}};
  for (const auto& r : refresh) {
    r.Node->SetChildValue(r.Id, Long(r.Set));
    TZODValue v;
    r.Node->GetChildValue(r.Id, v);
    EXPECT_EQ(ValueAsLong(v), r.Stored) << r.Set;
  }
  EXPECT_EQ(device->Refresh(), 0);
  site_->SetChildValue(kSmaSiteRefresh, Long(90));
  EXPECT_EQ(device->Refresh(), 90) << "0 is lower than the new interval";
  // The password: a clear value of an older file is kept as its digest, a digest as it is.
  site_->SetChildValue(kSmaSitePSW, Str("0000"));
  EXPECT_EQ(site_->PasswordDigest(), "4a7d1ed414474e4033ac29ccb8653d9b");
  site_->SetChildValue(kSmaSitePSW, Str("d41d8cd98f00b204e9800998ecf8427e"));
  EXPECT_EQ(site_->PasswordDigest(), "d41d8cd98f00b204e9800998ecf8427e");
  // Pages: a blank password field keeps it, a new one is kept as its digest, never shown.
  site_->SetPassword("0000");
  rig_.Root().SetReadLevel(0);
  webtest::TWebClient client(&rig_.Root());
  WebSessionHooks.BindSession.Install(&webtest::BindLevel);
  const std::string url = GetUrlPath(site_) + "-13";
  auto get = [&client](const std::string& path) {
    std::string page = client.Get(path, 3).Body;
    for (size_t at = page.find("&nbsp;"); at != std::string::npos; at = page.find("&nbsp;", at))
      page.replace(at, 6, " ");
    return page;
  };
  std::string page = get(url);
  EXPECT_NE(page.find("Mot de passe"), std::string::npos) << page;
  EXPECT_EQ(page.find("4a7d1ed4"), std::string::npos) << "the digest is not on the page";
  client.Post(url, "C_00010001=", 3);
  EXPECT_EQ(site_->PasswordDigest(), "4a7d1ed414474e4033ac29ccb8653d9b");
  client.Post(url, "C_00010001=secret", 3);
  EXPECT_EQ(site_->PasswordDigest(), "5ebe2294ecd0e0f08eab7690d2a6ee69");
  client.Post(url, "BP_6=", 3);
  EXPECT_EQ(site_->PasswordDigest(), "d41d8cd98f00b204e9800998ecf8427e");
  // The device's parameter table: options as a drop-down of three, a grid value held to the limits.
  SetChildText(*device, kSmaDevKey, "WR99:1");
  device->ReadDescriptionFile();
  EXPECT_EQ(Var(device, "CHN001"), nullptr) << "a type the file does not describe";
  SetChildText(*device, kSmaDevKey, "SENS0500:1");
  device->ReadDescriptionFile();
  ASSERT_NE(Var(device, "CHN001"), nullptr);
  TNod* folder = device->ParamFolder();
  Address(Var(folder, "PAR002"))->Option = "A|B|C";
  Address(Var(folder, "PAR002"))->ValueToWrite = "B";
  Address(Var(folder, "PAR001"))->Minimum = "0";
  Address(Var(folder, "PAR001"))->Maximum = "50";
  const std::string durl = GetUrlPath(device) + "-11";
  page = get(durl);
  const size_t select = page.find("name=\"C_00110002\"");
  ASSERT_NE(select, std::string::npos) << page;
  const std::string list = page.substr(select, page.find("</select>", select) - select);
  size_t options = 0;
  for (size_t at = list.find("<option"); at != std::string::npos; at = list.find("<option", at + 1))
    ++options;
  EXPECT_EQ(options, 3u) << list;
  EXPECT_NE(list.find("selected"), std::string::npos);
  client.Post(durl, "C_00110001=75", 3);
  EXPECT_EQ(Address(Var(folder, "PAR001"))->ValueToWrite, "50");
  client.Post(durl, "C_00110001=12,5", 3);
  EXPECT_EQ(Address(Var(folder, "PAR001"))->ValueToWrite, "12,5");
  // No description file: nothing is made.
  hard_->Files.clear();
  auto* other = static_cast<TNodRessSMA_Device*>(rig_.Add(ClassTNodRessSMA_Device, "SMA002", site_));
  SetChildText(*other, kSmaDevKey, "SENS0500:2");
  other->ReadDescriptionFile();
  EXPECT_EQ(other->FirstChild() != nullptr && Var(other, "CHN001") != nullptr, false);
}

}  // namespace sma_live_test
