// The M-Bus master on a loopback circuit with the manual clock: the test is the meter, reading the requests
// the session sends and writing its answers. Primary and secondary readings, multi-telegram readouts, the
// reset, the change of primary address, time-outs, the scan, the radio list and bad bytes on the line.
#include "fieldbus/mbus/session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fieldbus/mbus/frames.h"
#include "fieldbus/mbus/site.h"
#include "kernel/conversions.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/points/ie_points.h"
#include "resources/points/import_export.h"
#include "testing/loopback.h"
#include "testing/resources.h"
#include "testing/text.h"
#include "testing/values.h"
#include "testing/web_client.h"

namespace mbus_session_test {

// A meter's long answer: 68 L L 68 08 A 72, the data, CS 16.
std::string Answer(uint8_t a, std::string_view data_hex, uint8_t ci = 0x72) {
  const std::string data = BytesOfHex(data_hex);
  mbus::TFrame f;
  mbus::BuildLongFrame(0x08, a, ci, {reinterpret_cast<const uint8_t*>(data.data()), data.size()}, f);
  return std::string(reinterpret_cast<const char*>(f.Bytes.data()), f.Size);
}

// The 12-byte header of meter 12345678, manufacturer 0x4024, version 1, medium 7 (water).
constexpr char kHeader[] = "78 56 34 12 24 40 01 07 55 00 00 00 ";

class MBusSession : public ::testing::Test {
 protected:
  void SetUp() override {
    TraceEnabled = true;
    net_ = static_cast<loopback::TUpNet*>(rig_.Add(loopback::ClassTUpNet, "LAN", &rig_.Root()));
    net_->SetValue(Bool(true));
    net_->RunStage(kNodStageRun);
    cnx_ = static_cast<TNodConnexionTCP*>(rig_.Add(ClassTNodConnexionTCP, "MBUS", net_));
    cnx_->ChildById(kCnxProtocol)->SetValue(Long(kProtocolMBus));
  }
  TNodRessIESiteMBus* AddSite(const char* name, int primary, const char* secondary = "0") {
    auto* site = static_cast<TNodRessIESiteMBus*>(rig_.Add(ClassTNodRessIESiteMBus, name));
    site->SetChildValue(kMBusPrimAddress, Long(primary));
    site->SetChildValue(kMBusSecAddress, Str(secondary));
    site->SetChildValue(kMBusTempo, Long(2));
    static_cast<TNodAlias*>(site->ChildById(kIESiteConnexion))->SetPath(cnx_->GetPath());
    return site;
  }
  // The resources start their cycle, then the connection opens and the session starts at once.
  void Open() {
    rig_.RunSeconds(4);
    cnx_->SetValue(Bool(true));
    cnx_->SetStatus(kCnxOpening);
    ASSERT_NE(Session(), nullptr) << int(cnx_->Status()) << " " << int(cnx_->Error());
  }
  // A change of the Refresh pin asks for a reading.
  static void Refresh(TNod* site) {
    TNod* pin = site->ChildById(kMBusRefresh);
    pin->SetValue(Bool(!GetAsBoolean(*pin)));
  }
  TSocketMBus* Session() { return dynamic_cast<TSocketMBus*>(cnx_->AttachedSocket()); }
  loopback::TCvLoop* Cv() { return static_cast<loopback::TCvLoop*>(net_->FirstCv()); }
  void Reply(std::string_view bytes) { Cv()->Deliver(std::string(bytes)); }
  // Runs until the session sent something (or the time is up); the bytes sent, as hexadecimal.
  std::string Next(int ms = 3000) {
    for (int t = 0; t < ms && Cv()->Wire.empty(); t += 10) rig_.RunMs(10);
    std::string out = HexOfBytes(Cv()->Wire);
    Cv()->Wire.clear();
    return out;
  }
  static std::vector<std::string> Variables(TNod* site) {
    std::vector<std::string> out;
    for (TNod* c = site->FirstChild(); c != nullptr; c = c->NextSibling())
      if (c->IsOfClass(ClassTNodRessImportExport_)) out.push_back(c->GetName());
    return out;
  }
  static int VarNum(TNod* site, const char* name) {
    auto* v = dynamic_cast<TNodRessImportExport_*>(site->FindChildByName(name));
    return v != nullptr && v->AddressProp() != nullptr ? GetChildShort(*v->AddressProp(), kMBusAddrVarNum)
                                                       : -1;
  }
  static double Value(TNod* site, const char* name) {
    auto* v = dynamic_cast<TNodRessImportExport_*>(site->FindChildByName(name));
    double x = -12345;
    uint16_t number = 0;
    if (v != nullptr) v->GetImportedDouble(x, number);
    return x;
  }
  static std::string Text(TNod* site, const char* name) {
    auto* v = dynamic_cast<TNodRessImportExport_*>(site->FindChildByName(name));
    std::string text;
    uint16_t number = 0;
    if (v != nullptr) v->GetImportedString(text, 255, number);
    return text;
  }
  // A primary reading of address 3 up to its data request.
  void StartPrimary() {
    EXPECT_EQ(Next(), "10 40 03 43 16");  // SND_NKE
    Reply(BytesOfHex("E5"));
    EXPECT_EQ(Next(), "10 7B 03 7E 16");
  }

  TResourceRig rig_;
  loopback::TUpNet* net_ = nullptr;
  TNodConnexionTCP* cnx_ = nullptr;
};

TEST_F(MBusSession, APrimaryReadingBuildsTheVariablesOfTheRecords) {
  auto* site = AddSite("M", 3);
  Open();
  StartPrimary();
  // Volume 12.345 m3 (BCD), a flow temperature 21.5 (integer), a date.
  Reply(Answer(3, std::string(kHeader) + "0C 13 45 23 01 00  02 59 66 08  02 6C 71 15"));
  rig_.RunSeconds(1);
  EXPECT_EQ(Variables(site), (std::vector<std::string>{"FLOAT001", "FLOAT002", "STRING003"}));
  EXPECT_DOUBLE_EQ(Value(site, "FLOAT001"), 12.345);
  EXPECT_DOUBLE_EQ(Value(site, "FLOAT002"), 21.5);
  EXPECT_EQ(Text(site, "STRING003"), "17/05/11");
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(VarNum(site, Variables(site)[k - 1].c_str()), k);
  EXPECT_EQ(site->SecAddress(), 0x12345678u);
  EXPECT_EQ(site->Manufacturer(), 0x4024);
  EXPECT_EQ(site->Medium(), 7);
  EXPECT_TRUE(site->Connected());

  // Deleting FLOAT002: the third record stays on the third variable.
  site->FindChildByName("FLOAT002")->Destroy();
  Refresh(site);
  StartPrimary();
  Reply(Answer(3, std::string(kHeader) + "0C 13 46 23 01 00  02 59 70 08  02 6C 72 15"));
  rig_.RunSeconds(1);
  EXPECT_EQ(Variables(site), (std::vector<std::string>{"FLOAT001", "STRING003"}));
  EXPECT_EQ(VarNum(site, "STRING003"), 3);
  EXPECT_EQ(Text(site, "STRING003"), "18/05/11");
}

TEST_F(MBusSession, MoreRecordsAlternateTheFrameCountBitAndContinueThePositions) {
  auto* site = AddSite("M", 3);
  Open();
  StartPrimary();
  Reply(Answer(3, std::string(kHeader) + "01 13 01  01 13 02  01 13 03  1F"));
  EXPECT_EQ(Next(), "10 5B 03 5E 16");
  Reply(Answer(3, std::string(kHeader) + "01 13 04  01 13 05  1F"));
  EXPECT_EQ(Next(), "10 7B 03 7E 16");
  Reply(Answer(3, std::string(kHeader) + "01 13 06"));
  rig_.RunSeconds(1);
  const auto names = Variables(site);
  ASSERT_EQ(names.size(), 6u);
  for (int k = 1; k <= 6; ++k) {
    EXPECT_EQ(VarNum(site, names[k - 1].c_str()), k);
    EXPECT_DOUBLE_EQ(Value(site, names[k - 1].c_str()), k * 0.001);
  }
}

TEST_F(MBusSession, ResetAndNewPrimaryAddress) {
  auto* site = AddSite("M", 3);
  site->SetChildValue(kMBusReset, Bool(true));
  Open();
  EXPECT_EQ(Next(), "68 03 03 68 53 03 50 A6 16");
  EXPECT_FALSE(GetChildBoolean(*site, kMBusReset));
  Reply(BytesOfHex("E5"));
  EXPECT_EQ(Next(), "10 7B 03 7E 16");
  Reply(Answer(3, std::string(kHeader) + "01 13 01"));
  rig_.RunSeconds(1);

  site->SetChildValue(kMBusNewPrimAddress, Long(7));
  Refresh(site);
  EXPECT_EQ(Next(), "68 06 06 68 73 03 51 01 7A 07 49 16");
  Reply(BytesOfHex("E5"));
  rig_.RunSeconds(1);
  EXPECT_EQ(site->PrimAddress(), 7);
  EXPECT_EQ(site->NewPrimAddress(), 251);
}

TEST_F(MBusSession, TheSecondarySequenceSelectsResetsAndReadsAddress253) {
  auto* site = AddSite("M", 253, "12345678");
  Open();
  EXPECT_EQ(Next(),
            "68 0B 0B 68 53 FD 52 78 56 34 12 FF FF FF FF " +
                ByteToHex(static_cast<uint8_t>(0x53 + 0xFD + 0x52 + 0x78 + 0x56 + 0x34 + 0x12 + 4 * 0xFF)) +
                " 16");
  Reply(BytesOfHex("E5"));
  EXPECT_EQ(Next(), "68 03 03 68 53 FD 50 A0 16");
  Reply(BytesOfHex("E5"));
  // The acknowledged reset: the selected meter is read at 253.
  EXPECT_EQ(Next(), "10 7B FD 78 16");
  Reply(Answer(0, std::string(kHeader) + "01 13 01"));
  rig_.RunSeconds(1);
  EXPECT_EQ(Variables(site).size(), 1u);

  // A reset without an answer: the reset with the identification, then the meter is selected again.
  Refresh(site);
  EXPECT_EQ(Next().substr(0, 20), "68 0B 0B 68 53 FD 52");
  Reply(BytesOfHex("E5"));
  EXPECT_EQ(Next(), "68 03 03 68 53 FD 50 A0 16");
  EXPECT_EQ(Next(4000).substr(0, 20), "68 0B 0B 68 73 FD 50");
  Reply(BytesOfHex("E5"));
  EXPECT_EQ(Next().substr(0, 20), "68 0B 0B 68 53 FD 52");
  Reply(BytesOfHex("E5"));
  EXPECT_EQ(Next(), "10 7B FD 78 16");
}

TEST_F(MBusSession, ThreeTimeOutsDisconnectTheSiteAndASecondaryAddressZeroIsPassedOver) {
  auto* silent = AddSite("A", 1);
  auto* unset = AddSite("B", 253);  // no secondary address
  auto* meter = AddSite("C", 3);
  Open();
  silent->MarkExchangeDone();
  for (int k = 0; k < 3; ++k) EXPECT_EQ(Next(), "10 40 01 41 16") << k;
  rig_.RunSeconds(3);
  EXPECT_FALSE(silent->Connected());
  EXPECT_EQ(Next(), "10 40 03 43 16");  // B is passed over
  (void)unset;
  Reply(BytesOfHex("E5"));
  EXPECT_EQ(Next(), "10 7B 03 7E 16");
  Reply(Answer(3, std::string(kHeader) + "01 13 01"));
  rig_.RunSeconds(1);
  EXPECT_TRUE(meter->Connected());
}

TEST_F(MBusSession, BadBytesOnTheLine) {
  auto* site = AddSite("M", 3);
  Open();
  EXPECT_EQ(Next(), "10 40 03 43 16");
  Reply(BytesOfHex("12 34 56"));  // garbage, then a lone E5: the acknowledgement
  Reply(BytesOfHex("E5"));
  EXPECT_EQ(Next(), "10 7B 03 7E 16");
  // A bad check sum and a wrong L are dropped; the request times out and is asked again.
  std::string bad = Answer(3, std::string(kHeader) + "01 13 01");
  bad[bad.size() - 2] ^= 1;
  Reply(bad);
  EXPECT_EQ(Next(), "10 7B 03 7E 16");
  std::string wrong_l = Answer(3, std::string(kHeader) + "01 13 01");
  wrong_l[1] = wrong_l[2] = 0x20;
  Reply(wrong_l);
  EXPECT_EQ(Next(), "10 7B 03 7E 16");
  EXPECT_TRUE(Variables(site).empty());
  // Endless noise never grows past the cap; the frame after it is read.
  for (int k = 0; k < 100; ++k) Reply(std::string(100, '\x68'));
  Reply(BytesOfHex("E5"));
  rig_.RunSeconds(3);
  Next();
  // An answer cut in two chunks, the first ending in 16 before its length.
  const std::string good = Answer(3, std::string(kHeader) + "01 13 16");
  Refresh(site);
  for (int k = 0; k < 10 && Variables(site).empty(); ++k) {
    const std::string sent = Next();
    if (sent.rfind("10 40", 0) == 0) Reply(BytesOfHex("E5"));
    if (sent.rfind("10 7B", 0) == 0 || sent.rfind("10 5B", 0) == 0) {
      Reply(good.substr(0, 21));
      Reply(good.substr(21));
    }
  }
  EXPECT_EQ(Variables(site).size(), 1u);
}

TEST_F(MBusSession, AScanWhereOnlyAddress5Answers) {
  AddSite("M", 3)->ClearReadRequest();
  Open();
  Session()->RequestScan();
  int requests = 0;
  for (int t = 0; t < 800000 && Session()->ScanRunning(); t += 100) {
    rig_.RunMs(100);
    const std::string sent = HexOfBytes(Cv()->Wire);
    Cv()->Wire.clear();
    if (sent.rfind("10 5B", 0) == 0) ++requests;
    if (sent == "10 5B 05 60 16") Reply(Answer(5, "44 33 22 11 2D 2C 01 02 00 00 00 00"));
  }
  EXPECT_FALSE(Session()->ScanRunning());
  EXPECT_EQ(requests, 250);
  const auto& table = Session()->ScanTable();
  for (size_t a = 0; a < table.size(); ++a) EXPECT_EQ(table[a].Found, a == 5) << a;
  EXPECT_EQ(table[5].Identification, 0x11223344u);
  EXPECT_EQ(table[5].Manufacturer, 0x2C2D);
  EXPECT_EQ(ManufacturerName(table[5].Manufacturer), "Kamstrup");
}

TEST_F(MBusSession, TheRadioListSkipsUnusedEntries) {
  auto* site = AddSite("R", 253, "00000001");
  site->SetChildValue(kMBusIsRadio, Bool(true));
  site->RequestRadioList();
  Open();
  // With the list pending the selection uses the wildcards.
  EXPECT_EQ(Next().substr(0, 44), "68 0B 0B 68 53 FD 52 01 00 00 00 FF FF FF FF");
  Reply(BytesOfHex("E5"));
  EXPECT_EQ(Next(), "68 05 05 68 53 FD 50 B1 00 51 16");
  // D8 L L D8, C A, the data after the first 0F: three entries, the second unused.
  std::string content =
      BytesOfHex("08 FD 0F  2D 2C 01 07 11 11 11 11  2D 2C 01 07 FF FF FF FF  30 4C 02 16 33 33 33 33");
  std::string frame = BytesOfHex("D8");
  frame.push_back(static_cast<char>(content.size() - 2));
  frame.push_back(0);
  frame += BytesOfHex("D8") + content;
  uint8_t cs = 0;
  for (char c : content) cs = static_cast<uint8_t>(cs + static_cast<uint8_t>(c));
  frame.push_back(static_cast<char>(cs));
  frame += BytesOfHex("16");
  Reply(frame);
  rig_.RunSeconds(1);
  ASSERT_EQ(Session()->RadioCount(), 2u);
  EXPECT_EQ(Session()->RadioDevices()[0].Identification, 0x11111111u);
  EXPECT_EQ(Session()->RadioDevices()[1].Identification, 0x33333333u);
  EXPECT_EQ(Session()->RadioDevices()[1].Manufacturer, 0x4C30);
  EXPECT_EQ(Session()->RadioDevices()[1].Type, 0x16);

  // The radio list page: each row's button posts its four fields in the body, none in the address.
  rig_.Root().SetReadLevel(0);
  webtest::TWebClient client(&rig_.Root());
  const std::string page = GetUrlPath(site) + "-" + std::to_string(kMBusPageRadioList);
  std::string list = client.Get(page, 3).Body;
  const std::string fields = "ID=286331153&amp;CSTR=11309&amp;VERS=1&amp;MED=7";
  const size_t button = list.find(fields);
  ASSERT_NE(button, std::string::npos) << list;
  const size_t call = list.rfind("ZEL.H.post(", button);
  ASSERT_NE(call, std::string::npos);
  EXPECT_EQ(list.substr(call, button - call).find("ID="), std::string::npos)
      << list.substr(call, button - call);
  EXPECT_EQ(list.find("#C4D6F1"), std::string::npos);
  // The post the button makes chooses the meter: its row is then the highlighted one.
  client.Post(GetUrlPath(site) + "-" + std::to_string(kMBusPageChooseRadio),
              "ID=286331153&CSTR=11309&VERS=1&MED=7", 3);
  EXPECT_DOUBLE_EQ(site->ReceiverAddr(), 11111111);
  list = client.Get(page, 3).Body;
  const size_t row = list.find("#C4D6F1");
  ASSERT_NE(row, std::string::npos);
  EXPECT_NE(list.find("11111111", row), std::string::npos);
  EXPECT_GT(list.find("33333333", row), list.find("11111111", row));
}

TEST_F(MBusSession, TheFixedLayoutDeviceAndItsExports) {
  auto* site = AddSite("V", 3);
  Open();
  StartPrimary();
  // Manufacturer 0x50B0: after its 0F marker and eight bytes, thirteen value bytes.
  Reply(Answer(3,
               "78 56 34 12 B0 50 01 00 01 00 00 00 0F 00 00 00 00 00 00 00 00 "
               "00 0A 14 32 05 3C 02 FF 28 30 01 15 09"));
  rig_.RunSeconds(1);
  const auto names = Variables(site);
  ASSERT_EQ(names.size(), 15u);
  EXPECT_DOUBLE_EQ(Value(site, "FLOAT001"), 10);  // "Seuil Bas", byte 2
  EXPECT_DOUBLE_EQ(Value(site, "FLOAT007"), -1);  // signed bytes
  EXPECT_EQ(names[11], "BIT012");
  auto* threshold = dynamic_cast<TNodRessImportExport_*>(site->FindChildByName("FLOAT002"));
  ASSERT_NE(threshold, nullptr);
  EXPECT_EQ(threshold->Kind(), kIEBoth);
  // A value to write: the export request carries the position and the value byte, L counting it.
  SetAsDouble(*threshold->ChildById(kIEInLink), 25);
  rig_.RunSeconds(1);
  ASSERT_TRUE(threshold->HasPendingExport());
  Refresh(site);
  EXPECT_EQ(Next(), "10 40 03 43 16");
  Reply(BytesOfHex("E5"));
  EXPECT_EQ(Next(), "68 07 07 68 73 03 51 0F 7F 02 19 " +
                        ByteToHex(static_cast<uint8_t>(0x73 + 0x03 + 0x51 + 0x0F + 0x7F + 0x02 + 0x19)) +
                        " 16");
  Reply(BytesOfHex("E5"));
  rig_.RunSeconds(1);
  EXPECT_FALSE(threshold->HasPendingExport());
}

}  // namespace mbus_session_test
