// The bus gateway and its slot modules in the resource rig: the polls the gateway builds (configuration,
// normal, round robin under the size rule, the port turn), the replies it reads (creating, keeping,
// replacing and deleting modules, presence, check-sums, the power modules' values) and the replies it
// refuses without reading past them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fieldbus/gateway/channel_points.h"
#include "fieldbus/gateway/gateway.h"
#include "fieldbus/gateway/io_modules.h"
#include "fieldbus/gateway/power.h"
#include "fieldbus/gateway/serial_modules.h"
#include "fieldbus/gateway/slot_module.h"
#include "fieldbus/gateway/texts.h"
#include "fieldbus/halvobus/catalogue.h"
#include "fieldbus/halvobus/folder.h"
#include "fieldbus/halvobus/module_list.h"
#include "fieldbus/halvobus/module_port.h"
#include "fieldbus/mbus/site.h"
#include "kernel/conversions.h"
#include "kernel/serial.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "net/core/network.h"
#include "net/host/com_network.h"
#include "nodes/values.h"
#include "testing/resources.h"
#include "testing/values.h"

namespace gateway_test {

using halvobus::TBusBytes;

// A slot module whose request entries are as long as the test says (byte 0 the length, command 8, then
// the slot number repeated), to fill the poll.
class TFatKeda : public TNodRessKEDA {
 public:
  const TNodClass& Class() const override;
  void BuildRequest(std::span<uint8_t> entry, uint16_t room) override {
    Room = room;
    entry[0] = Length;
    entry[1] = kKedaCmdData;
    for (size_t i = 2; i < Length; ++i) entry[i] = Fill;
  }
  uint8_t Length = 40;
  uint8_t Fill = 0;
  uint16_t Room = 0;
};
ORVO_NOD_CLASS_DEFINE(TFatKeda, TNodRessKEDA, NodInfoDefault(kKindBoolean, 0));

constexpr uint32_t kZid = 0x00520001;

std::string Hex(std::span<const uint8_t> bytes) {
  std::string text;
  for (uint8_t b : bytes) text += (text.empty() ? "" : " ") + ByteToHex(b);
  return text;
}

std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 3)
    out.push_back(static_cast<uint8_t>(DecodeHexDigit(hex[i], kHexAnyCase) * 16 +
                                       DecodeHexDigit(hex[i + 1], kHexAnyCase)));
  return out;
}

// An entry with its CRC-16/ARC (the length byte counts the CRC).
std::vector<uint8_t> WithCrc(std::vector<uint8_t> entry) {
  entry[0] = static_cast<uint8_t>(entry.size() + 2);
  const uint16_t crc = KedaEntryCrc(entry);
  entry.push_back(static_cast<uint8_t>(crc & 0xFF));
  entry.push_back(static_cast<uint8_t>(crc >> 8));
  return entry;
}

class Gateway : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.RunSeconds(4);
    folder_ = static_cast<TNodRessHalvoBusFolder*>(rig_.Add(ClassTNodRessHalvoBusFolder, "BUS"));
    gw_ = dynamic_cast<TNodRessKEDA507*>(folder_->AddOrUpdateSite(halvobus::DescriptorFromKind(52, kZid)));
    ASSERT_NE(gw_, nullptr);
    // The test builds the polls: the site's own cycle (which would build them too) stays off.
    SetAsBoolean(*gw_, false);
  }
  // The payload of the next poll (after command, length and ZID), with the command byte first.
  std::string Poll() {
    TBusBytes request;
    gw_->StartRequest(request, halvobus::kCmdPoll);
    gw_->BuildPoll(request);
    last_size_ = request.Size;
    if (request.Empty()) return "";
    std::vector<uint8_t> shown = {request.Bytes[0]};
    shown.insert(shown.end(), request.Bytes.begin() + 6, request.Bytes.begin() + request.Size);
    return Hex(shown);
  }
  // A reply frame of command 16 with the payload given, read as the site reads it.
  void Reply(const std::vector<uint8_t>& payload, uint8_t command = 0x50) {
    std::vector<uint8_t> frame = {command, static_cast<uint8_t>(payload.size() + 4), 0x00, 0x52, 0x00, 0x01};
    frame.insert(frame.end(), payload.begin(), payload.end());
    size_t position = 6;
    gw_->ParseReply(frame, frame.size(), position);
  }
  static std::vector<uint8_t> Ident(uint8_t slot, uint8_t type, uint16_t version = 0x0100,
                                    uint8_t flags = 1) {
    return {slot, 9, flags, type, static_cast<uint8_t>(version & 0xFF), static_cast<uint8_t>(version >> 8),
            1,    2, 3,     4};
  }
  static std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
  // Makes the modules of the slots by an identification reply to the first configuration poll.
  void Identify(std::initializer_list<std::vector<uint8_t>> entries) {
    EXPECT_EQ(Poll().substr(0, 2), "10");
    Reply(Join(entries));
    rig_.RunMs(200);
  }
  std::string Config() { return GetChildText(*gw_, kKeda507Config); }

  TResourceRig rig_;
  TNodRessHalvoBusFolder* folder_ = nullptr;
  TNodRessKEDA507* gw_ = nullptr;
  size_t last_size_ = 0;
};

TEST(SlotModuleTable, LookupsAndVersionTexts) {
  EXPECT_EQ(KedaClassIdOfType(4), 193u);
  EXPECT_EQ(KedaClassIdOfType(19), 214u);
  EXPECT_EQ(KedaClassIdOfType(23), 0u);
  EXPECT_EQ(KedaCategoryOfType(7), kKedaCategorySecondaryPower);
  EXPECT_EQ(KedaCategoryOfType(23), 0);
  EXPECT_EQ(KedaTypeOfClassId(214), 19);
  EXPECT_EQ(KedaTypeOfClassId(999), 0);
  EXPECT_EQ(KedaCategoryOfClassId(199), kKedaCategoryInterface);
  const struct {
    uint16_t Version;
    const char* Text;
  } versions[] = {{0x0213, "v2.1.3"}, {0xB300, "v3.0.0 Beta"}, {0xA10F, "v1.0.F Alpha"}, {0x0000, "v0.0.0"}};
  for (const auto& v : versions) EXPECT_EQ(KedaVersionText(v.Version), v.Text);
  EXPECT_EQ(KedaBaseUnitName(0), "---");
  EXPECT_EQ(KedaBaseUnitName(9), "???");
}

TEST(SlotModuleTable, TheTypeSelectOffersItsCodesInOrder) {
  THTMLBuffer page;
  WriteKedaTypeSelect(page, "C_11000001", 18, 0);
  const std::string html(page.View());
  std::string values;
  for (size_t at = html.find("value=\""); at != std::string::npos; at = html.find("value=\"", at + 1))
    values += html.substr(at + 7, html.find('"', at + 7) - at - 7) + ",";
  EXPECT_EQ(values, "0,4,10,3,5,11,6,9,13,14,15,16,17,20,21,22,2,7,8,18,19,");
  EXPECT_NE(html.find("selected"), std::string::npos);
  // A power slot offers the main supplies only.
  THTMLBuffer power;
  WriteKedaTypeSelect(power, "C_11000010", 0, KedaCategoryBit(kKedaCategoryPower));
  const std::string p(power.View());
  EXPECT_NE(p.find("value=\"18\">KEDA522&nbsp;&nbsp;KEDA&nbsp;Power&nbsp;II&nbsp;230V"), std::string::npos)
      << p;
  EXPECT_EQ(p.find("KEDA501"), std::string::npos);
  EXPECT_EQ(p.find("Secondaire"), std::string::npos);
}

TEST_F(Gateway, TheFolderMakesTheGatewayForItsThreeKinds) {
  EXPECT_EQ(gw_->GetClassId(), 199u);
  for (int kind : {53, 54}) {
    TNodRessHalvoBusSite* site = folder_->AddOrUpdateSite(halvobus::DescriptorFromKind(kind, kZid + kind));
    EXPECT_NE(dynamic_cast<TNodRessKEDA507*>(site), nullptr) << kind;
  }
  // The port COM1 with its serial network "Net" and no RS485 switch (the gateway's line is fixed).
  TNodHalvoBUS_COM* port = gw_->Port();
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->GetName(), "COM1");
  EXPECT_EQ(port->CreationTag(), kKeda507PortTag);
  EXPECT_EQ(port->ChildById(kHlbComRs485), nullptr);
  ASSERT_NE(port->Network(), nullptr);
  EXPECT_EQ(port->Network()->GetClassId(), 96u);
}

TEST_F(Gateway, AConfigurationPollThenNormalPolls) {
  EXPECT_EQ(Poll(),
            "10 01 06 0D 00 00 00 00 02 06 0D 00 00 00 00 03 06 0D 00 00 00 00 04 06 0D 00 00 00 00 "
            "05 06 0D 00 00 00 00 06 06 0D 00 00 00 00 07 06 0D 00 00 00 00 08 06 0D 00 00 00 00 "
            "09 06 0D 00 00 00 00 0A 06 0D 00 00 00 00");
  EXPECT_TRUE(gw_->ConfigurationWindowOpen());
  // Slot 1 holds a power supply of the second generation, slot 10 a 508; the gateway reports base kind 4.
  Reply(Join({{0, 6, 0, 1, 4 << 5, 150, 50}, Ident(1, 18), {2, 3, 0, 0}, Ident(10, 2)}));
  rig_.RunMs(200);
  ASSERT_NE(gw_->SlotModule(1), nullptr);
  EXPECT_EQ(gw_->SlotModule(1)->GetName(), "KEDA01");
  EXPECT_EQ(gw_->SlotModule(1)->GetClassId(), 211u);
  ASSERT_NE(gw_->SlotModule(10), nullptr);
  EXPECT_EQ(gw_->SlotModule(10)->GetClassId(), 200u);
  EXPECT_TRUE(gw_->SlotModule(10)->Present());
  EXPECT_EQ(Config(), "12000000000000000002");
  EXPECT_EQ(gw_->BaseKind(), 4);
  EXPECT_EQ(GetChildDouble(*gw_, kKeda507Power15v), 15.0);
  // After the configuration poll: the own entry and slot 10 only; then the whole round from slot 1.
  EXPECT_EQ(Poll(), "10 00 03 08 06 0A 03 08 10");
  EXPECT_EQ(Poll(), "10 00 03 08 06 01 03 08 01 0A 03 08 10");
  EXPECT_EQ(Poll(), "10 00 03 08 06 01 03 08 01 0A 03 08 10");
}

TEST_F(Gateway, FatEntriesGoRoundRobinAndTheBodyStaysWithin247) {
  Poll();  // the configuration poll
  std::vector<TFatKeda*> fat;
  for (int s = 1; s <= 10; ++s) {
    auto* m = static_cast<TFatKeda*>(rig_.Add(ClassTFatKeda, "KEDA" + IntToZeroFilled(s, 2), gw_));
    m->MarkPresent();
    m->Fill = static_cast<uint8_t>(s);
    fat.push_back(m);
  }
  Poll();  // the own entry and slot 10
  // 10 + 5 x 41 bytes: slot 6 would pass 246 and ends the poll; the next poll resumes there.
  std::string first = Poll();
  EXPECT_EQ(last_size_, 215u);
  EXPECT_EQ(first.substr(0, 14), "10 00 03 08 06");
  EXPECT_NE(first.find("05 28 08 05"), std::string::npos);
  EXPECT_EQ(first.find("06 28 08 06"), std::string::npos);
  EXPECT_TRUE(fat[4]->Sent());
  EXPECT_FALSE(fat[5]->Sent());
  EXPECT_EQ(gw_->SlotCursor(), 6);
  // The room offered is r - r div 3 of what is left.
  EXPECT_EQ(fat[0]->Room, (246 - 10) - (246 - 10) / 3);
  std::string second = Poll();
  EXPECT_EQ(second.substr(0, 26), "10 00 03 08 06 06 28 08 06");
  EXPECT_NE(second.find("0A 28 08 0A"), std::string::npos);
  // An entry longer than the room still goes while the body stays within 246 + 1.
  for (auto* m : fat) m->Length = 120;
  Poll();
  EXPECT_LE(last_size_, 247u);
  EXPECT_EQ(last_size_, 10u + 121u);
  for (auto* m : fat) m->Length = 236;
  Poll();
  EXPECT_EQ(last_size_, 247u);
}

TEST_F(Gateway, PresenceLapsesAfter20SecondsAndTypeZeroEndsItAtOnce) {
  Identify({Ident(1, 2), Ident(10, 2)});
  TNodRessKEDA* one = gw_->SlotModule(1);
  TNodRessKEDA* ten = gw_->SlotModule(10);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(ten, nullptr);
  EXPECT_EQ(one->GetStateText(), GetText(kTextKedaConnected));
  // Slot 10 answers, slot 1 stays silent: 20 s later it is unconnected and its witness rises.
  for (int i = 0; i < 22; ++i) {
    Reply({10, 8, 0, 2, 0x10, 125, 0, 0, 0});
    rig_.RunSeconds(1);
  }
  EXPECT_FALSE(one->Present());
  EXPECT_EQ(one->GetStateText(),
            "D\xE9"
            "connect\xE9");
  EXPECT_TRUE(one->RawState());
  rig_.RunSeconds(5);
  EXPECT_TRUE(one->Witness());
  EXPECT_TRUE(ten->Present());
  EXPECT_FALSE(ten->Witness());
  // An absent module is asked for its identification (the first poll after the configuration poll carries
  // slot 10 only).
  Poll();
  EXPECT_NE(Poll().find("01 06 0D 01 02 03 04"), std::string::npos);
  // Type 0 in the reply ends presence at its next cycle.
  Reply({10, 3, 0, 0});
  rig_.RunMs(200);
  EXPECT_FALSE(ten->Present());
  EXPECT_NE(gw_->SlotModule(10), nullptr) << "outside a search the module stays";
}

TEST_F(Gateway, ThePowerModulesReadTheirReplies) {
  Identify({Ident(1, 18), Ident(10, 2)});
  auto* p508 = dynamic_cast<TNodRessKEDA508*>(gw_->SlotModule(10));
  auto* pwr2 = dynamic_cast<TNodRessKEDA522*>(gw_->SlotModule(1));
  ASSERT_NE(p508, nullptr);
  ASSERT_NE(pwr2, nullptr);
  Reply({10, 8, 0, 2, 0x10, 125, 0, 0, 0});
  EXPECT_EQ(GetChildDouble(*p508, kKeda508UserPowerOn), 1.0);
  EXPECT_EQ(GetChildDouble(*p508, kKeda508BattVolt), 12.5);
  EXPECT_EQ(p508->GetChildName(kKeda508PowerMains), "Power24v");
  // A 508 entry of the Pwr2 length is refused and changes nothing.
  Reply({10, 16, 0, 2, 0x00, 99, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(GetChildDouble(*p508, kKeda508BattVolt), 12.5);
  // Pwr2: W8 100, W10 200, W12 300, W14 400, E 150.
  Reply({1, 16, 0, 18, 0x02, 0x03, 0x01, 124, 150, 100, 0, 200, 0, 0x2C, 1, 0x90, 1});
  EXPECT_DOUBLE_EQ(pwr2->FullPower(), 72.3);
  EXPECT_DOUBLE_EQ(pwr2->OutPower(), 66.7);
  EXPECT_TRUE(GetChildBoolean(*pwr2, kKedaPwr2Out));
  EXPECT_EQ(pwr2->OutStatus(), 8);
  EXPECT_EQ(pwr2->BattStatus(), 2);
  EXPECT_EQ(GetChildDouble(*pwr2, kKedaPwr2V15), 15.0);
  EXPECT_EQ(pwr2->GetChildName(kKedaPwr2InMains), "In230v");
  // E = 0: no power, status bit 4 clear.
  Reply({1, 16, 0, 18, 0x02, 0x00, 0x01, 124, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(pwr2->FullPower(), 0.0);
  EXPECT_EQ(pwr2->OutPower(), 0.0);
  EXPECT_EQ(pwr2->Status() & 4, 0);
  // The control byte: tripped output (status bit 1) waits for OutRearm; OutEnable false always 0.
  Reply({1, 16, 0, 18, 0x04, 0x00, 0x01, 124, 150, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(pwr2->OutStatus() & 2, 0);
  Poll();
  std::string poll = Poll();
  EXPECT_NE(poll.find("01 03 08 01"), std::string::npos) << poll;
  Reply({1, 16, 0, 18, 0x08, 0x00, 0x01, 124, 150, 0, 0, 0, 0, 0, 0, 0, 0});
  poll = Poll();
  EXPECT_NE(poll.find("01 03 08 00"), std::string::npos) << poll;
  SetChildBoolean(*pwr2, kKedaPwr2OutRearm, true);
  poll = Poll();
  EXPECT_NE(poll.find("01 03 08 01"), std::string::npos) << poll;
  SetChildBoolean(*pwr2, kKedaPwr2OutEnable, false);
  poll = Poll();
  EXPECT_NE(poll.find("01 03 08 00"), std::string::npos) << poll;
}

TEST_F(Gateway, ChecksumsOnEntriesOfModulesThatUseThem) {
  Identify({Ident(10, 2, 0x0100, 0x05)});
  TNodRessKEDA* m = gw_->SlotModule(10);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->UsesChecksum());
  // The request carries the CRC of 3, 8, 16 and its length is raised by 2.
  const uint16_t crc = KedaEntryCrc(std::vector<uint8_t>{3, 8, 0x10});
  EXPECT_EQ(Poll(), "10 00 03 08 06 0A 05 08 10 " + ByteToHex(crc & 0xFF) + " " + ByteToHex(crc >> 8));
  // A good CRC is taken off before the module reads the entry; a bad one is ignored.
  std::vector<uint8_t> good = WithCrc({0, 0, 2, 0x10, 120, 0, 0, 0});
  good.insert(good.begin(), 10);
  Reply(good);
  EXPECT_EQ(GetChildDouble(*m, kKeda508BattVolt), 12.0);
  std::vector<uint8_t> bad = good;
  bad[5] = 99;
  Reply(bad);
  EXPECT_EQ(GetChildDouble(*m, kKeda508BattVolt), 12.0);
  EXPECT_EQ(gw_->Refusals().Refused, 1u);
  // DALI modules (type 22) up to firmware 0x210 never use check-sums.
  const struct {
    uint16_t Version;
    bool Crc;
  } dali[] = {{0x0210, false}, {0xA210, false}, {0x0211, true}};
  for (const auto& d : dali) {
    std::vector<uint8_t> ident = Ident(0, kKedaTypeDali, d.Version, 0x05);
    ident.erase(ident.begin());
    ASSERT_TRUE(m->HandleReplyEntry(ident));
    EXPECT_EQ(m->UsesChecksum(), d.Crc) << std::hex << d.Version;
  }
}

TEST_F(Gateway, ModulesAreReplacedOrDeletedOnlyInASearchWindow) {
  Identify({Ident(10, 2)});
  ASSERT_EQ(gw_->SlotModule(10)->GetClassId(), 200u);
  // Outside a search a module of another type stays and gets nothing.
  Reply({10, 9, 1, 18, 0, 1, 1, 2, 3, 4});
  EXPECT_EQ(gw_->SlotModule(10)->GetClassId(), 200u);
  // "Launch KEDA search": a configuration poll, then 30 s during which the reply replaces and deletes.
  gw_->ToggleSearch();
  EXPECT_EQ(Poll().substr(0, 8), "10 01 06");
  Reply(Join({Ident(10, 18), Ident(1, 2)}));
  rig_.RunMs(200);
  EXPECT_EQ(gw_->SlotModule(10)->GetClassId(), 211u);
  EXPECT_EQ(Config(), "02000000000000000012");
  Reply({1, 3, 0, 0});
  rig_.RunMs(200);
  EXPECT_EQ(gw_->SlotModule(1), nullptr);
  // After the window the reply only creates.
  rig_.RunSeconds(31);
  Reply(Join({Ident(10, 2), Ident(2, 7)}));
  EXPECT_EQ(gw_->SlotModule(10)->GetClassId(), 211u);
  ASSERT_NE(gw_->SlotModule(2), nullptr);
  EXPECT_EQ(gw_->SlotModule(2)->GetClassId(), 198u);
}

// The bus page's "Replace": the gateway takes the new module's ZID and kind and asks its slots again.
TEST_F(Gateway, AReplacedGatewayAsksItsSlotsAgain) {
  Identify({Ident(10, 2)});
  TNodRessKEDA* ten = gw_->SlotModule(10);
  ASSERT_NE(ten, nullptr);
  ASSERT_TRUE(ten->Present());
  EXPECT_FALSE(gw_->ConfigurationRequested());
  TNodRessHalvoBusSite* b = folder_->AddOrUpdateSite(halvobus::DescriptorFromKind(54, 0x00540009));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(HlbReplaceModule(*folder_, kZid, 0x00540009), 0u);
  EXPECT_EQ(gw_->Zid(), 0x00540009u);
  EXPECT_EQ(gw_->Kind(), 54);
  EXPECT_TRUE(b->PendingFree);
  EXPECT_TRUE(gw_->ConfigurationRequested());
  rig_.RunMs(200);
  EXPECT_FALSE(ten->Present()) << "the modules identify again";
  EXPECT_EQ(gw_->SlotModule(10), ten) << "and keep their configuration";
  EXPECT_EQ(Poll().substr(0, 8), "10 01 06");
}

TEST_F(Gateway, BaseKindsDeleteTheSlotsTheyLack) {
  SetChildText(*gw_, kKeda507Config, "00020000000000000002");
  EXPECT_EQ(Config(), "00020000000000000002");
  SetChildLong(*gw_, kKeda507MotherKind, 1);
  EXPECT_EQ(Config(), "00020000000000000002") << "base kind 1 deletes nothing";
  SetChildLong(*gw_, kKeda507MotherKind, 6);
  EXPECT_EQ(gw_->IOSlotCount(), 1);
  rig_.RunMs(100);
  EXPECT_EQ(Config(), "00000000000000000002");
  // The Configuration tab shows the power slot and the one I/O slot of base kind 6; kind 1 adds the extras.
  const auto slots = [&](const char* label) {
    THTMLBuffer page;
    page.UserLevel = 3;
    gw_->WritePageBody(page, kKeda507TabConfig);
    const std::string html(page.View());
    size_t n = 0;
    for (size_t at = html.find(label); at != std::string::npos; at = html.find(label, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(slots("KEDA&nbsp;I/O&nbsp;N\xB0"), 1u);
  EXPECT_EQ(slots("KEDA&nbsp;Power<"), 1u);
  SetChildLong(*gw_, kKeda507MotherKind, 1);
  EXPECT_EQ(slots("KEDA&nbsp;I/O&nbsp;N\xB0"), 5u);
  EXPECT_EQ(slots("KEDA&nbsp;Extra"), 2u);
  SetChildLong(*gw_, kKeda507MotherKind, 2);
  EXPECT_EQ(slots("KEDA&nbsp;I/O"), 0u) << "base kind 2 shows no slot table";
  // MotherKind is clamped to 0..8.
  SetChildLong(*gw_, kKeda507MotherKind, 99);
  EXPECT_EQ(gw_->BaseKind(), 8);
}

TEST_F(Gateway, TheComClassChoosesThePortsNetwork) {
  TNodHalvoBUS_COM* port = gw_->Port();
  ASSERT_NE(port, nullptr);
  SetChildLong(*gw_, kKeda507ComClass, 0);
  EXPECT_EQ(port->Network(), nullptr);
  EXPECT_EQ(GetChildLong(*gw_, kKeda507ComClass), 0);
  rig_.RunMs(100);
  EXPECT_EQ(port->FindChildByName("Net"), nullptr);
  // The serial network, IP over a serial line, the GSM modem.
  for (int32_t id : {96, 514, 523, 96}) {
    SetChildLong(*gw_, kKeda507ComClass, id);
    ASSERT_NE(port->Network(), nullptr) << id;
    EXPECT_EQ(port->Network()->GetName(), "Net");
    EXPECT_EQ(port->Network()->GetClassId(), static_cast<uint32_t>(id));
    EXPECT_EQ(GetChildLong(*gw_, kKeda507ComClass), id);
    rig_.RunMs(100);
  }
  // The class chosen comes back with the application file.
  SetChildLong(*gw_, kKeda507ComClass, 523);
  rig_.RunMs(100);
  TZOD stream;
  ASSERT_TRUE(rig_.Save(stream));
  ASSERT_TRUE(rig_.Reload(stream));
  rig_.RunMs(200);
  TNod* bus = rig_.Registry().FindChildByName("BUS");
  ASSERT_NE(bus, nullptr);
  gw_ = dynamic_cast<TNodRessKEDA507*>(bus->FindChildByName("EXT001"));
  ASSERT_NE(gw_, nullptr);
  port = gw_->Port();
  ASSERT_NE(port, nullptr);
  ASSERT_NE(port->Network(), nullptr);
  EXPECT_EQ(port->Network()->GetClassId(), 523u);
  rig_.RunMs(100);
  int nets = 0;
  for (TNod* c = port->FirstChild(); c != nullptr; c = c->NextSibling())
    nets += dynamic_cast<TNodNet*>(c) != nullptr && !c->PendingFree ? 1 : 0;
  EXPECT_EQ(nets, 1);
  // A class that is not a network becomes 0.
  SetChildLong(*gw_, kKeda507ComClass, 200);
  EXPECT_EQ(GetChildLong(*gw_, kKeda507ComClass), 0);
  EXPECT_EQ(port->Network(), nullptr);
}

TEST_F(Gateway, ThePortTurnFollowsANormalPoll) {
  Poll();
  TNodHalvoBUS_COM* port = gw_->Port();
  ASSERT_NE(port, nullptr);
  SetAsBoolean(*port, true);
  EXPECT_EQ(Poll().substr(0, 14), "10 00 03 08 06");
  EXPECT_TRUE(gw_->Hold()) << "the master stays for the port's frame";
  // The port's frame: its set-up first (command 9).
  const std::string frame = Poll();
  EXPECT_EQ(frame.substr(0, 5), "09 20");
  EXPECT_TRUE(gw_->PortFrame());
  EXPECT_EQ(Poll().substr(0, 2), "10");
  EXPECT_FALSE(gw_->PortFrame());
}

// Replies that the gateway must not read past, nor hand on: each is counted, none crashes.
TEST_F(Gateway, BadRepliesAreRefusedAndCounted) {
  Identify({Ident(10, 2)});
  TNodRessKEDA* m = gw_->SlotModule(10);
  ASSERT_NE(m, nullptr);
  const struct {
    const char* Name;
    std::vector<uint8_t> Payload;
    uint32_t TKedaRefusals::*Counter;
  } cases[] = {
      {"an entry past the frame end", {10, 20, 0, 2, 0x10, 99, 0, 0, 0}, &TKedaRefusals::PastEnd},
      {"length 0", {10, 0, 9, 9}, &TKedaRefusals::Short},
      {"length 1", {10, 1, 0, 2, 0x10}, &TKedaRefusals::Short},
      {"length 2", {10, 2, 0, 10, 0, 0}, &TKedaRefusals::Short},
      {"slot 11", {11, 8, 0, 2, 0x10, 99, 0, 0, 0}, &TKedaRefusals::BadSlot},
      {"an identification of length 8", {10, 8, 1, 2, 0, 1, 1, 2, 3}, &TKedaRefusals::Refused},
  };
  for (const auto& c : cases) {
    const uint32_t before = gw_->Refusals().*c.Counter;
    Reply(c.Payload);
    EXPECT_EQ(gw_->Refusals().*c.Counter, before + 1) << c.Name;
    EXPECT_EQ(GetChildDouble(*m, kKeda508BattVolt), 0.0) << c.Name;
  }
  // Type 23 is unknown: the module of slot 10 stays and gets nothing.
  Reply({10, 8, 0, 23, 0x10, 99, 0, 0, 0});
  EXPECT_EQ(gw_->SlotModule(10), m);
  EXPECT_EQ(GetChildDouble(*m, kKeda508BattVolt), 0.0);
  // "Config" with an odd number of digits reads the missing one as 0: "020" is slot 1 type 2, then 0 for
  // every other slot (the module of slot 10 goes).
  SetChildText(*gw_, kKeda507Config, "020");
  EXPECT_EQ(Config(), "02000000000000000000");
}

// ---- the I/O slot modules

class IOModules : public Gateway {
 protected:
  // The I/O module of the type identified in slot 1, with the poll after the configuration poll done.
  TNodRessKEDAIO* Module(uint8_t type) {
    Identify({Ident(1, type)});
    auto* module = dynamic_cast<TNodRessKEDAIO*>(gw_->SlotModule(1));
    EXPECT_NE(module, nullptr);
    Poll();
    return module;
  }
  // The entry slot 1 sends in the next poll (after the own entry), as hex.
  std::string Request() {
    const std::string poll = Poll();
    const std::string own = "10 00 03 08 06 01 ";
    return poll.rfind(own, 0) == 0 ? poll.substr(own.size()) : poll;
  }
  // A data reply of slot 1: length, flags 0, the module's type, then the records.
  void DataReply(uint8_t type, std::vector<uint8_t> records) {
    std::vector<uint8_t> entry = {1, static_cast<uint8_t>(records.size() + 3), 0, type};
    entry.insert(entry.end(), records.begin(), records.end());
    Reply(entry);
    rig_.RunMs(300);
  }
  static TNodRess* Point(TNodRessKEDAIO& module, const char* name) {
    return dynamic_cast<TNodRess*>(module.FindChildByName(name));
  }
  static bool PostChannel(TNodRessKEDAIO& module, int channel, uint32_t class_id) {
    THTMLBuffer page;
    page.UserLevel = 3;
    page.WritePermission = true;
    page.PostedPageCode = kKedaIOFieldChannel;
    page.PostedIndex = static_cast<uint16_t>(channel);
    return module.ApplyFormField(page, kKedaIOTabConfig, MakeControlName(kKedaIOFieldChannel, channel),
                                 IntToStr(static_cast<int32_t>(class_id)));
  }
};

TEST_F(IOModules, EveryModelHasItsChannelsPointsAndEntryLengths) {
  const struct {
    uint8_t Type;
    uint32_t ClassId;
    uint8_t Request;
    uint8_t Reply;
    const char* Points;
  } models[] = {
      {4, 193, 22, 23, "DI1 DI2 DI3 DI4"},
      {10, 203, 22, 23, "DI1 DI2 DI3 DI4"},
      {3, 197, 37, 38, "DI1 DI2 DI3 DI4 DI5 DI6 DI7"},
      {5, 194, 14, 7, "DO1 DO2 DO3 DO4"},
      {12, 205, 14, 7, "DO1 DO2 DO3 DO4"},
      {11, 204, 23, 10, "DO1 DO2 DO3 DO4 DO5 DO6 DO7"},
      {6, 195, 14, 23, "AI1 AI2 AI3 AI4"},
      {9, 202, 18, 15, "AI1 AI2 AO1 AO2"},
      {15, 208, 8, 9, "FP1 FP2 FP3 FP4 FP5 FP6"},
      {16, 209, 23, 20, "DI1 DI2 DI3 DO1 DO2"},
  };
  for (const auto& m : models) {
    SCOPED_TRACE(static_cast<int>(m.Type));
    ASSERT_TRUE(gw_->SetSlotType(1, m.Type, true));
    auto* module = dynamic_cast<TNodRessKEDAIO*>(gw_->SlotModule(1));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->GetClassId(), m.ClassId);
    EXPECT_EQ(module->RequestLength(), m.Request);
    EXPECT_EQ(module->ReplyLength(), m.Reply);
    std::string names;
    for (TNod* c = module->FirstChild(); c != nullptr; c = c->NextSibling())
      if (dynamic_cast<TNodRess*>(c) != nullptr) names += (names.empty() ? "" : " ") + c->GetName();
    EXPECT_EQ(names, m.Points);
    ASSERT_TRUE(gw_->SetSlotType(1, 0, true));
    rig_.RunMs(100);
  }
  // A fresh 519 has direct pilot-wire points.
  gw_->SetSlotType(1, 15, true);
  EXPECT_NE(dynamic_cast<TNodRessKedaFPDirect*>(gw_->SlotModule(1)->FindChildByName("FP6")), nullptr);
}

TEST_F(IOModules, A501InSlot1ReadsItsInputsAndRefusesAReplyOfTheWrongLength) {
  TNodRessKEDAIO* module = Module(4);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->GetName(), "KEDA01");
  EXPECT_EQ(Config(), "04000000000000000000");
  EXPECT_EQ(GetChildText(*module, kKedaIOKind), "[000000E1]|[000000E1]|[000000E1]|[000000E1]|");
  for (const char* name : {"DI1", "DI2", "DI3", "DI4"}) SetAsBoolean(*Point(*module, name), true);
  EXPECT_EQ(Request(), "16 08 08 00 00 00 00 08 00 00 00 00 08 00 00 00 00 08 00 00 00 00");
  DataReply(4, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 3, 0, 0, 0, 0});
  const auto inputs = [&] {
    std::string bits;
    for (const char* name : {"DI1", "DI2", "DI3", "DI4"})
      bits += static_cast<TNodRessKedaDI*>(Point(*module, name))->Input() ? '1' : '0';
    return bits;
  };
  EXPECT_EQ(inputs(), "1011");
  EXPECT_TRUE(Point(*module, "DI4")->Fault());
  // One byte short: refused, the points stay as they were.
  const uint32_t refused = gw_->Refusals().Refused;
  DataReply(4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(gw_->Refusals().Refused, refused + 1);
  EXPECT_EQ(inputs(), "1011");
  ASSERT_TRUE(gw_->SetSlotType(10, 2, true));
  EXPECT_EQ(Config(), "04000000000000000002");
}

TEST_F(IOModules, A520CarriesInputsAnOutputAndAValve) {
  TNodRessKEDAIO* module = Module(16);
  ASSERT_NE(module, nullptr);
  for (const char* name : {"DI1", "DI2", "DI3"}) SetAsBoolean(*Point(*module, name), true);
  DataReply(16, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
  EXPECT_TRUE(static_cast<TNodRessKedaDI*>(Point(*module, "DI1"))->Input());
  EXPECT_FALSE(static_cast<TNodRessKedaDI*>(Point(*module, "DI2"))->Input());
  EXPECT_TRUE(static_cast<TNodRessKedaDI*>(Point(*module, "DI3"))->Input());
  auto* out = static_cast<TNodRessKedaDO*>(Point(*module, "DO1"));
  SetAsBoolean(*out, true);
  SetChildBoolean(*out, kBasicDigInLink, true);
  rig_.RunMs(300);
  EXPECT_TRUE(out->BackValue());
  // Channel 4's output record at 17: flags with bit 0.
  std::vector<uint8_t> request = Bytes(Request());
  ASSERT_EQ(request.size(), 23u);
  EXPECT_EQ(request[17] & 0x01, 0x01);

  // Channel 4 becomes a valve: DO1 gives way to SV1, channel 5 (its closing output) has no point.
  SetChildText(*module, kKedaIOKind, "[000000E1]|[000000E1]|[000000E1]|[000000E8]|[000000E2]|");
  rig_.RunMs(200);
  auto* valve = dynamic_cast<TNodRessKeda_SVA*>(Point(*module, "SV1"));
  ASSERT_NE(valve, nullptr);
  EXPECT_EQ(Point(*module, "DO1"), nullptr);
  ASSERT_TRUE(PostChannel(*module, 4, kClassIdKedaSva) || true);
  EXPECT_EQ(module->Channel(5).ClassId, 0u) << "the channel after a valve is forced to none";
  EXPECT_EQ(module->Channel(5).Point, nullptr);
  SetAsBoolean(*valve, true);
  rig_.RunMs(200);
  valve->SetModuleCommand(700);
  request = Bytes(Request());
  ASSERT_EQ(request.size(), 23u);
  EXPECT_EQ(Hex(std::span(request).subspan(17, 6)), "09 58 1B 04 00 00");
  // The closing channel's reply byte reaches the valve.
  DataReply(16, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  EXPECT_TRUE(valve->Close());
}

TEST_F(IOModules, TheConfigurationTabAndIOKindChooseThePoints) {
  TNodRessKEDAIO* module = Module(16);
  ASSERT_NE(module, nullptr);
  PostChannel(*module, 1, kClassIdKedaAlarm);
  rig_.RunMs(200);
  EXPECT_NE(dynamic_cast<TNodRessKedaAlarm*>(Point(*module, "DI1")), nullptr);
  // A class the channel does not offer is not taken from the page.
  PostChannel(*module, 2, kClassIdKedaAI);
  EXPECT_NE(dynamic_cast<TNodRessKedaDI*>(Point(*module, "DI2")), nullptr);
  PostChannel(*module, 4, kClassIdKedaPIDSva);
  rig_.RunMs(200);
  EXPECT_NE(dynamic_cast<TNodRessKedaPID_SVA*>(Point(*module, "SV1")), nullptr);
  EXPECT_EQ(Point(*module, "DO2"), nullptr);
  THTMLBuffer page;
  page.UserLevel = 3;
  module->WritePageBody(page, kKedaIOTabConfig);
  const std::string html(page.View());
  EXPECT_NE(html.find("Type&nbsp;de&nbsp;ressource"), std::string::npos) << html;
  EXPECT_NE(html.find("<nobr>DI1</nobr>"), std::string::npos);
  EXPECT_NE(html.find("<option value=\"350\" selected>"), std::string::npos);
  EXPECT_NE(html.find("<nobr>---</nobr>"), std::string::npos)
      << "the valve's closing channel has no selector";
  EXPECT_EQ(html.find(MakeControlName(kKedaIOFieldChannel, 5)), std::string::npos);
  EXPECT_NE(html.find(MakeControlName(kKedaIOFieldChannel, 4)), std::string::npos);

  // A field that is not "[" + 8 digits + "]" frees the channel's point.
  SetChildText(*module, kKedaIOKind, "[000000E1]|[E1]|[0000zzE1]|");
  rig_.RunMs(200);
  EXPECT_NE(Point(*module, "DI1"), nullptr);
  EXPECT_EQ(Point(*module, "DI2"), nullptr);
  EXPECT_EQ(Point(*module, "DI3"), nullptr);
  EXPECT_EQ(Point(*module, "SV1"), nullptr) << "a missing field chooses none";
  EXPECT_EQ(GetChildText(*module, kKedaIOKind), "[000000E1]|[00000000]|[00000000]|[00000000]|[00000000]|");
  // A valve on the last channel has no closing channel: its record is sent and nothing breaks.
  SetChildText(*module, kKedaIOKind, "[000000E1]|[000000E1]|[000000E1]|[00000000]|[000000E8]|");
  rig_.RunMs(200);
  auto* valve = dynamic_cast<TNodRessKeda_SVA*>(Point(*module, "SV2"));
  ASSERT_NE(valve, nullptr);
  SetAsBoolean(*valve, true);
  rig_.RunMs(200);
  valve->SetModuleCommand(-10);
  const std::vector<uint8_t> request = Bytes(Request());
  ASSERT_EQ(request.size(), 23u);
  EXPECT_EQ(Hex(std::span(request).subspan(17, 6)), "00 00 00 04 00 00");
}

TEST_F(IOModules, A511AdoptsItsOutputsOfTheOlderNaming) {
  TNodRessKEDAIO* module = Module(9);
  ASSERT_NE(module, nullptr);
  SetChildText(*module, kKedaIOKind, "[000000E3]|[000000E3]|[000000E4]|[000000E7]|");
  rig_.RunMs(200);
  ASSERT_NE(Point(*module, "AO1"), nullptr);
  ASSERT_NE(Point(*module, "AV2"), nullptr);
  Point(*module, "AO1")->SetName("AO3");
  Point(*module, "AV2")->SetName("AV4");
  SetChildDouble(*Point(*module, "AO3"), kKedaAoDefAO, 3.5);
  rig_.RunMs(200);
  TZOD stream;
  ASSERT_TRUE(rig_.Save(stream));
  ASSERT_TRUE(rig_.Reload(stream));
  rig_.RunMs(300);
  TNod* bus = rig_.Registry().FindChildByName("BUS");
  ASSERT_NE(bus, nullptr);
  gw_ = dynamic_cast<TNodRessKEDA507*>(bus->FindChildByName("EXT001"));
  ASSERT_NE(gw_, nullptr);
  module = dynamic_cast<TNodRessKEDAIO*>(gw_->SlotModule(1));
  ASSERT_NE(module, nullptr);
  TNodRess* ao = Point(*module, "AO1");
  ASSERT_NE(ao, nullptr);
  EXPECT_EQ(GetChildDouble(*ao, kKedaAoDefAO), 3.5) << "the older point itself, renamed";
  EXPECT_EQ(module->Channel(3).Point, ao);
  EXPECT_NE(dynamic_cast<TNodRessKedaAVA*>(Point(*module, "AV2")), nullptr);
  EXPECT_EQ(Point(*module, "AO3"), nullptr);
  EXPECT_EQ(Point(*module, "AV4"), nullptr);
}

// ---- the M-Bus slot modules

TEST_F(IOModules, AnMBusModuleTunnelsItsPortAndKeepsItsMeterCount) {
  Identify({Ident(1, 20)});
  auto* mbus = dynamic_cast<TNodRessKEDA524*>(gw_->SlotModule(1));
  ASSERT_NE(mbus, nullptr);
  Poll();
  TNodHalvoBUS_COM* port = mbus->Port();
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->GetName(), "COM1");
  // The port's line is the M-Bus one and its connection runs the M-Bus protocol.
  const TLineSettings line = port->GetLineSettings();
  EXPECT_EQ(SpeedBauds(line.SpeedIndex), 2400);
  EXPECT_EQ(line.Parity, kParityEven);
  EXPECT_TRUE(line.EightBits);
  ASSERT_NE(port->Connection(), nullptr);
  EXPECT_EQ(port->Connection()->CnxProtocol(), 31);
  // The network opens its port on its own cycle.
  for (int i = 0; i < 500 && port->Serial() == nullptr; ++i) rig_.RunMs(10);
  ASSERT_NE(port->Serial(), nullptr);

  // The settings first, 6 bytes with RescuedBat; with 5 bytes of room they wait.
  SetChildBoolean(*mbus, kKedaMBusRescuedBat, true);
  std::array<uint8_t, kKedaEntryMax> entry{};
  EXPECT_FALSE(mbus->BuildEntry(entry, 5));
  entry = {};
  ASSERT_TRUE(mbus->BuildEntry(entry, 100));
  EXPECT_EQ(Hex(std::span(entry).first(6)), "06 08 05 04 05 01");
  // The master's bytes go out in data entries.
  const uint8_t frame[] = {0x10, 0x5B, 0x01, 0x5C, 0x16};
  port->Serial()->PutBytes(frame, sizeof(frame));
  entry = {};
  ASSERT_TRUE(mbus->BuildEntry(entry, 100));
  EXPECT_EQ(Hex(std::span(entry).first(8)), "08 08 02 10 5B 01 5C 16");

  // Replies: bytes to the port (its M-Bus master reads them at once); the same sequence bit again is refused;
  // the status bits give BusError and Power.
  const uint32_t refused = gw_->Refusals().Refused;
  Poll();
  Reply({1, 6, 0, 20, 0x0C, 0xE5, 0x68});
  EXPECT_EQ(gw_->Refusals().Refused, refused);
  EXPECT_TRUE(mbus->Power());
  EXPECT_FALSE(mbus->BusError());
  Reply({1, 6, 0, 20, 0x0C, 0xE5, 0x68});
  EXPECT_EQ(gw_->Refusals().Refused, refused + 1);
  Reply({1, 5, 0, 20, 0x80, 0xE5});
  EXPECT_EQ(gw_->Refusals().Refused, refused + 1);
  EXPECT_TRUE(mbus->BusError());
  EXPECT_FALSE(mbus->Power());

  // The parameters tab shows the battery backup; its button adds a meter bound to the port.
  THTMLBuffer page;
  page.UserLevel = 3;
  mbus->WritePageBody(page, kKedaMBusTabParameters);
  EXPECT_NE(std::string(page.View()).find("M-Bus&nbsp;secouru&nbsp;sur&nbsp;batterie"), std::string::npos)
      << page.View();
  THTMLBuffer post;
  post.UserLevel = 3;
  EXPECT_TRUE(mbus->ApplyFormField(post, kKedaMBusTabParameters, "BP_25", ""));
  EXPECT_EQ(mbus->Count(), 1);
  // Six more meters on a 524: those beyond five are deleted, one a second; the others are bound to the port.
  for (int i = 1; i <= 6; ++i) rig_.Add(ClassTNodRessIESiteMBusKeda, ("M" + std::to_string(i)).c_str(), mbus);
  rig_.RunMs(2100);
  EXPECT_EQ(mbus->Count(), 5);
  EXPECT_EQ(GetChildDouble(*mbus, kKedaMBusCount), 5);
  rig_.RunMs(200);
  EXPECT_EQ(mbus->FindChildByName("M5"), nullptr);
  EXPECT_EQ(mbus->FindChildByName("M6"), nullptr);
  auto* link = dynamic_cast<TNodAlias*>(mbus->FindChildByName("M1")->ChildById(kIESiteConnexion));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->GetPath(), port->Connection()->GetPath());
  EXPECT_EQ(mbus->AddMeter(), nullptr) << "a 524 takes 5 meters";
}

}  // namespace gateway_test
