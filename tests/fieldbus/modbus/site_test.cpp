// Modbus sites, ranges and variables in the headless rig: the kind table and the variables it makes, the
// encodings, a slave serving requests from its ranges, and a master preparing requests and applying
// answers (exceptions hold the range, writes alternate with reads).
#include "fieldbus/modbus/site.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fieldbus/modbus/points.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"

#include <cstring>
#include "nodes/paths.h"
#include "nodes/values.h"
#include "testing/process.h"
#include "testing/resources.h"
#include "testing/values.h"
#include "testing/web_client.h"

namespace fs = std::filesystem;

namespace {

class ModbusSite : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLanguage(1);
    site_ = static_cast<TNodRessIESiteModBus*>(rig_.Add(ClassTNodRessIESiteModBus, "PLC"));
    ASSERT_NE(site_, nullptr);
    site_->SetChildValue(kMBSiteAddress, Long(7));
  }
  void TearDown() override { SetLanguage(0); }
  TNodRessIEModBusAddRange* AddRange(const char* name, int kind, const char* address, int count,
                                     int format = 0) {
    auto* r = static_cast<TNodRessIEModBusAddRange*>(rig_.Add(ClassTNodRessIEModBusAddRange, name, site_));
    r->SetChildValue(kMBRangeAddress, Str(address));
    r->SetChildValue(kMBRangeFormat, Long(format));
    r->SetChildValue(kMBRangeKind, Long(kind));
    r->SetChildValue(kMBRangeCount, Long(count));
    return r;
  }
  static void SetExport(TNodRessImportExport_& v, double value) {
    v.SetChildValue(kIEKind, Long(kIEExportOnly));
    v.SetChildValue(kIEAnaDecimal, Long(3));
    SetAsDouble(*v.ChildById(kIEInLink), value);
  }
  // Serves one request and answers the status and the data bytes in hexadecimal.
  std::string Serve(uint8_t function, uint16_t start, uint16_t quantity, std::string_view data_hex = "") {
    modbus::TPdu& pdu = site_->Exchange().Pdu;
    pdu = modbus::TPdu{};
    pdu.Unit = 7;
    pdu.Function = function;
    pdu.Start = start;
    pdu.Quantity = quantity;
    for (size_t i = 0; i + 1 < data_hex.size(); i += 2)
      pdu.Data[pdu.ByteCount++] =
          static_cast<uint8_t>(HexDigitValue(data_hex[i]) << 4 | HexDigitValue(data_hex[i + 1]));
    site_->ServeRequest();
    return std::to_string(site_->Exchange().Status) + ":" +
           modbus::HexTrace({pdu.Data.data(), pdu.ByteCount});
  }
  TResourceRig rig_;
  TNodRessIESiteModBus* site_ = nullptr;
};

}  // namespace

TEST_F(ModbusSite, KindsMakeTheirVariables) {
  auto* r = AddRange("R", 4, "0100", 100);
  EXPECT_EQ(r->Count(), 32);  // clamped to the kind's maximum
  ASSERT_NE(r->Variable(32), nullptr);
  EXPECT_EQ(r->Variable(1)->GetName(), "FLOAT000");
  EXPECT_TRUE(r->Variable(1)->IsOfClass(ClassTNodRessIEModBusAnalog));
  EXPECT_EQ(GetAsText(*r->Variable(12)->AddressProp()), "0116");
  r->SetChildValue(kMBRangeKind, Long(6));  // float to long: the variables are made again
  EXPECT_EQ(r->Variable(1)->GetName(), "LONG000");
  EXPECT_EQ(r->FindChildByName("FLOAT000"), nullptr);
  auto* w = AddRange("W", 2, "0000", 3);
  TNod* first = w->Variable(1);
  w->SetChildValue(kMBRangeKind, Long(12));  // word kinds keep their variables
  EXPECT_EQ(w->Variable(1), first);
  auto* bits = AddRange("B", 0, "0000", 1000);
  EXPECT_NE(bits->FindChildByName("BIT999"), nullptr);
  EXPECT_EQ(ModbusKindLabel(2), "Internal word [R/W=3/6]");
  EXPECT_EQ(ModbusKindLabel(10), "Entier long [R=17]");
  EXPECT_EQ(ModbusStatusText(3), "Address Error");
}

TEST(ModbusEncodings, WordsAndFloats) {
  uint8_t b[4];
  PutModbusWord(40000, true, b);
  EXPECT_EQ(modbus::HexTrace(std::span<const uint8_t>(b, 2)), "7F|FF");
  PutModbusWord(-1, false, b);
  EXPECT_EQ(modbus::HexTrace(std::span<const uint8_t>(b, 2)), "00|00");
  const uint8_t fe[] = {0xFF, 0xFE};
  EXPECT_EQ(GetModbusWord(fe, true), -2);
  EXPECT_EQ(GetModbusWord(fe, false), 65534);
  struct {
    const char* Hex;
    uint8_t Format;
    double Value;
  } const floats[] = {
      {"3F9DF3B6", 0, 1.234},
      {"B6F39D3F", 1, 1.234},
      {"F3B63F9D", 2, 1.234},
      {"9D3FB6F3", 3, 1.234},
      {"7F800000", 0, 99999999999999.0},
      {"FF800000", 0, -99999999999999.0},
  };
  for (const auto& c : floats) {
    uint8_t in[4];
    for (int i = 0; i < 4; ++i)
      in[i] = static_cast<uint8_t>(HexDigitValue(c.Hex[2 * i]) << 4 | HexDigitValue(c.Hex[2 * i + 1]));
    EXPECT_DOUBLE_EQ(ModbusFloatValue(GetModbus32(in, c.Format)), c.Value) << c.Hex;
    uint8_t out[4];
    PutModbus32(GetModbus32(in, c.Format), c.Format, out);
    EXPECT_EQ(0, std::memcmp(in, out, 4)) << c.Hex;
  }
}

TEST_F(ModbusSite, SlaveServesItsRanges) {
  auto* words = AddRange("W", 2, "0000", 4);
  auto* floats = AddRange("F", 4, "0100", 2);
  auto* coils = AddRange("C", 0, "0000", 10);
  for (int i = 1; i <= 4; ++i) SetExport(*words->Variable(i), i * 100);
  SetExport(*floats->Variable(1), 1.234);
  SetExport(*floats->Variable(2), -2);
  SetExport(*coils->Variable(1), 1);
  SetExport(*coils->Variable(10), 1);
  for (int i = 2; i <= 9; ++i) coils->Variable(i)->Destroy();  // only coils 0 and 9 exist
  rig_.RunSeconds(4);
  struct Case {
    uint8_t Function;
    uint16_t Start, Quantity;
    const char* Data;
    std::string Answer;
  };
  const Case cases[] = {
      {3, 0, 4, "", "1:00|64|00|C8|01|2C|01|90"},
      {3, 0x100, 4, "", "1:3F|9D|F3|B6|C0|00|00|00"},  // two floats, most significant byte first
      {4, 0x100, 2, "", "1:3F|9D|F3|B6"},              // input and internal kinds are not told apart
      {1, 0, 10, "", "1:01|02"},                       // coils 0 and 9 from their variables, the rest 0
      {3, 0x200, 1, "", "3:03"},                       // no range there: exception 2
      {1, 0x100, 1, "", "3:03"},                       // a bit function on a word range
  };
  for (const Case& c : cases)
    EXPECT_EQ(Serve(c.Function, c.Start, c.Quantity, c.Data), c.Answer) << int(c.Function);
  EXPECT_FALSE(words->Polled());  // a range a remote master addressed is no longer polled
}

// A read of many registers takes each from the range that serves it: a range's registers in a row, a
// register its variable does not serve (out of service) from the next range that does, the registers past
// a range's end from the range that follows, and nothing past the last address.
TEST_F(ModbusSite, AReadOfManyRegistersTakesEachFromTheRangeThatServesIt) {
  auto* low = AddRange("W1", 2, "0000", 64);
  auto* high = AddRange("W2", 2, "0040", 56);
  auto* spare = AddRange("S", 2, "0041", 1);
  auto* after = AddRange("C", 2, "0078", 5);
  auto* top = AddRange("D", 2, "FFF0", 16);
  for (int i = 1; i <= 64; ++i) SetExport(*low->Variable(i), i - 1);
  for (int i = 1; i <= 56; ++i) SetExport(*high->Variable(i), 63 + i);
  SetExport(*spare->Variable(1), 1002);
  for (int i = 1; i <= 5; ++i) SetExport(*after->Variable(i), 2000 + i);
  for (int i = 1; i <= 16; ++i) SetExport(*top->Variable(i), i);
  high->Variable(2)->SetValue(Bool(false));  // register 0x41 out of service in W2
  rig_.RunSeconds(4);
  ASSERT_FALSE(high->Variable(2)->InService());
  // The answer of a read: status 1 and the words, most significant byte first.
  const auto words = [](const std::vector<int>& values) {
    std::vector<uint8_t> bytes;
    for (int v : values) bytes.insert(bytes.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    return "1:" + modbus::HexTrace(bytes);
  };
  std::vector<int> all;
  for (int r = 0; r < 125; ++r) all.push_back(r == 0x41 ? 1002 : r < 120 ? r : 2000 + (r - 119));
  EXPECT_EQ(Serve(3, 0, 125), words(all));
  std::vector<int> last;
  for (int i = 1; i <= 16; ++i) last.push_back(i);
  EXPECT_EQ(Serve(3, 0xFFF0, 20), words(last));  // 16 registers: nothing past 0xFFFF
}

// The slave finds a register's variable by its index in the range; the index follows the range's children
// as they are freed, made again or renamed.
TEST_F(ModbusSite, TheSlavesIndexOfVariablesFollowsTheRangesChildren) {
  auto* words = AddRange("W", 2, "0000", 3);
  for (int i = 1; i <= 3; ++i) SetExport(*words->Variable(i), i * 100);
  rig_.RunSeconds(4);
  EXPECT_EQ(Serve(3, 0, 3, ""), "1:00|64|00|C8|01|2C");
  TNod* second = words->Variable(2);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(second->Rename("Spare"));
  EXPECT_EQ(words->Variable(2), nullptr);
  EXPECT_EQ(Serve(3, 0, 3, ""), "1:00|64|00|00|01|2C");     // no variable holds register 1 now
  const std::string first = words->Variable(1)->GetName();  // the kind's prefix and "000"
  ASSERT_TRUE(second->Rename(first.substr(0, first.size() - 3) + "001"));
  EXPECT_EQ(words->Variable(2), second);
  EXPECT_EQ(Serve(3, 0, 3, ""), "1:00|64|00|C8|01|2C");
  words->Variable(3)->Destroy();
  EXPECT_EQ(words->Variable(3), nullptr);
  EXPECT_EQ(Serve(3, 0, 3, ""), "1:00|64|00|C8|00|00");
}

// The slave looks an address up in the site's ranges in the order of the site's children; the list follows
// the ranges as they are made, moved or freed.
TEST_F(ModbusSite, TheSlavesListOfRangesFollowsTheSitesChildren) {
  auto* a = AddRange("A", 2, "0000", 2);
  SetExport(*a->Variable(1), 1);
  SetExport(*a->Variable(2), 2);
  rig_.RunSeconds(4);
  EXPECT_EQ(Serve(3, 0x10, 1), "3:03");  // no range serves register 16
  auto* b = AddRange("B", 2, "0010", 1);
  SetExport(*b->Variable(1), 3);
  auto* c = AddRange("C", 2, "0000", 1);  // register 0 again, after A
  SetExport(*c->Variable(1), 7);
  rig_.RunSeconds(4);
  EXPECT_EQ(Serve(3, 0x10, 1), "1:00|03");
  EXPECT_EQ(Serve(3, 0, 2), "1:00|01|00|02");
  ASSERT_TRUE(MoveBefore(c, a));
  EXPECT_EQ(Serve(3, 0, 2), "1:00|07|00|02");  // C first for register 0, A still for register 1
  a->Destroy();
  EXPECT_EQ(Serve(3, 0, 1), "1:00|07");
  EXPECT_EQ(Serve(3, 1, 1), "3:03");
}

TEST_F(ModbusSite, SlaveWritesBecomeImports) {
  auto* words = AddRange("W", 2, "0000", 2);
  words->SetChildValue(kMBRangeSigned, Bool(true));
  auto* floats = AddRange("F", 4, "0100", 1);
  auto* coils = AddRange("C", 0, "0000", 2);
  coils->Variable(2)->SetChildValue(kIEKind, Long(kIEExportOnly));
  rig_.RunSeconds(4);
  EXPECT_EQ(Serve(6, 1, 1, "FFFE"), "1:FF|FE");
  EXPECT_DOUBLE_EQ(static_cast<TNodRessIEAnalog_*>(words->Variable(2))->Import(), -2);
  EXPECT_EQ(Serve(16, 0x100, 2, "3F9DF3B6"), "1:3F|9D|F3|B6");
  EXPECT_DOUBLE_EQ(static_cast<TNodRessIEAnalog_*>(floats->Variable(1))->Import(), 1.234);
  EXPECT_EQ(Serve(5, 0, 1, "FF00"), "1:FF|00");
  EXPECT_TRUE(static_cast<TNodRessIEDigital*>(coils->Variable(1))->Import());
  // A refused write answers an exception: an export-only coil, half a float.
  EXPECT_EQ(Serve(5, 1, 1, "FF00"), "4:04");
  EXPECT_EQ(Serve(16, 0x100, 1, "3F9D"), "4:04");
  site_->SetValue(Bool(false));
  rig_.RunSeconds(1);
  EXPECT_EQ(Serve(3, 0, 1), "5:05");  // out of service: busy
}

TEST_F(ModbusSite, MasterReadsRangesAndHoldsOnExceptions) {
  auto* r1 = AddRange("R1", 2, "0000", 10);
  auto* r2 = AddRange("R2", 5, "0200", 2, 1);
  rig_.RunSeconds(4);
  ASSERT_TRUE(site_->PrepareRequest(true));
  TModbusExchange& x = site_->Exchange();
  EXPECT_EQ(x.Pdu.Function, 3);
  EXPECT_EQ(x.Pdu.Quantity, 10);  // the whole range in one request
  EXPECT_EQ(x.Pdu.Unit, 7);
  x.Pdu.ByteCount = 20;
  for (int i = 0; i < 20; ++i) x.Pdu.Data[i] = static_cast<uint8_t>(i % 2 == 1 ? i : 0);
  site_->ApplyReply();
  EXPECT_EQ(r1->Status(), kMBStatusOk);
  EXPECT_DOUBLE_EQ(static_cast<TNodRessIEAnalog_*>(r1->Variable(3))->Import(), 5);
  EXPECT_TRUE(site_->Connected());
  // The next range: an exception 02 sets Status 3, Fault, and holds its reads.
  ASSERT_TRUE(site_->PrepareRequest(true));
  EXPECT_EQ(x.Pdu.Function, 4);
  EXPECT_EQ(x.Pdu.Quantity, 4);
  x.Pdu.Function = 0x84;
  x.Status = kMBStatusAddress;
  site_->ApplyReply();
  rig_.RunSeconds(0.2);
  EXPECT_EQ(r2->Status(), kMBStatusAddress);
  EXPECT_EQ(r2->GetStateText(), "Address Error");
  EXPECT_TRUE(r2->Fault());
  EXPECT_FALSE(r2->ReadHoldPassed());
  rig_.RunSeconds(11);
  EXPECT_TRUE(r2->ReadHoldPassed());
}

TEST_F(ModbusSite, MasterWritesChangedVariablesOneAtATime) {
  auto* words = AddRange("W", 2, "0010", 2);
  auto* floats = AddRange("F", 4, "0100", 1, 0);
  auto* coils = AddRange("C", 0, "0000", 1);
  SetExport(*words->Variable(2), 300);
  SetExport(*floats->Variable(1), 1.234);
  SetExport(*coils->Variable(1), 1);
  rig_.RunSeconds(4);
  TModbusExchange& x = site_->Exchange();
  std::vector<std::string> sent;
  for (int n = 0; n < 16; ++n) {
    // Reads come between the writes; a call may prepare nothing (a range with nothing to read).
    if (!site_->PrepareRequest(false) || x.Pdu.Function < 5) continue;
    sent.push_back(std::to_string(x.Pdu.Function) + "@" + std::to_string(x.Pdu.Start) + ":" +
                   modbus::HexTrace({x.Pdu.Data.data(), x.Pdu.ByteCount}));
    if (x.Pdu.Function == 5 || x.Pdu.Function == 6 || x.Pdu.Function == 16) site_->ApplyReply();
  }
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[0], "6@17:01|2C");
  EXPECT_EQ(sent[1], "16@256:3F|9D|F3|B6");
  EXPECT_EQ(sent[2], "5@0:FF|00");
  EXPECT_FALSE(words->Variable(2)->HasPendingExport());
  EXPECT_FALSE(coils->Variable(1)->HasPendingExport());
}

// A 16-bit word with bit access: its sixteen bits are variables of their own that follow the word's Kind;
// a bit set for export builds the word (bit 3 gives 8) and marks it for export, whose acknowledgement
// reaches the bits; a word written by a master imports each bit; a save and a load keep the range's kind and
// format and the bits with their settings.
TEST_F(ModbusSite, SixteenBitWordsCarryTheirBitsAsVariables) {
  auto* r = AddRange("B", 8, "0020", 2);
  auto* word = dynamic_cast<TNodRessIEModBusMOT16B*>(r->Variable(1));
  ASSERT_NE(word, nullptr);
  for (int n = 0; n < kMBWordBits; ++n) ASSERT_NE(word->Bit(n), nullptr) << n;
  EXPECT_EQ(word->Bit(15)->GetName(), "WBIT15");
  word->SetChildValue(kIEKind, Long(kIEExportOnly));
  EXPECT_EQ(word->Bit(3)->Kind(), kIEExportOnly);
  rig_.RunSeconds(4);
  EXPECT_FALSE(word->HasPendingExport());
  SetAsBoolean(*word->Bit(3)->ChildById(kIEInLink), true);
  rig_.RunSeconds(0.5);  // the bit's cycle, then the word's
  EXPECT_EQ(word->ExportWord(), 8);
  EXPECT_EQ(GetAsLong(*word->ChildById(kMBWordExport)), 8);
  EXPECT_EQ(word->GetExportValueText(), "8");
  TTemplateArgs tags;
  word->FillHyperStatusTags(tags);
  EXPECT_EQ(tags[0], "00000000.00001000");
  ASSERT_TRUE(word->HasPendingExport());
  EXPECT_TRUE(word->Bit(3)->HasPendingExport());
  // The master writes the word with function 6; the acknowledgement reaches its bits.
  TModbusExchange& x = site_->Exchange();
  ASSERT_TRUE(site_->PrepareRequest(false));
  EXPECT_EQ(x.Pdu.Function, 6);
  EXPECT_EQ(x.Pdu.Start, 0x20);
  EXPECT_EQ(modbus::HexTrace({x.Pdu.Data.data(), 2}), "00|08");
  site_->ApplyReply();
  EXPECT_FALSE(word->HasPendingExport());
  EXPECT_FALSE(word->Bit(3)->HasPendingExport());
  // A slave reads the word to export.
  EXPECT_EQ(Serve(3, 0x20, 1), "1:00|08");

  // The second word imports: a master writes 8001 hexadecimal, bits 0 and 15 come on.
  auto* in = dynamic_cast<TNodRessIEModBusMOT16B*>(r->Variable(2));
  ASSERT_NE(in, nullptr);
  in->SetChildValue(kIEKind, Long(kIEImportOnly));
  EXPECT_EQ(Serve(6, 0x21, 1, "8001"), "1:80|01");
  EXPECT_EQ(in->ImportWord(), 0x8001);
  EXPECT_EQ(in->GetShortStatus(), "1000000000000001");
  EXPECT_TRUE(in->Bit(0)->Import());
  EXPECT_FALSE(in->Bit(1)->Import());
  EXPECT_TRUE(in->Bit(15)->Import());
  // A bit asked for a new import asks its word.
  uint16_t number = 0;
  in->Bit(7)->NewImportRequest();
  EXPECT_TRUE(in->GetPendingImport(number));

  // Saved and loaded: the range keeps its kind and format, the words their bits with their settings.
  r->SetChildValue(kMBRangeFormat, Long(2));
  in->Bit(5)->SetChildValue(kIEDigTrueStr, Str("Marche"));
  const std::string path = r->GetPath();
  TZOD stream(0, 65536);
  ASSERT_TRUE(rig_.Save(stream));
  ASSERT_TRUE(rig_.Reload(stream));
  auto* back = static_cast<TNodRessIEModBusAddRange*>(FindByPath(&rig_.Registry(), path));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Kind(), 8);
  EXPECT_EQ(back->Format(), 2);
  auto* again = dynamic_cast<TNodRessIEModBusMOT16B*>(back->Variable(2));
  ASSERT_NE(again, nullptr);
  ASSERT_NE(again->Bit(5), nullptr);
  EXPECT_EQ(GetAsText(*again->Bit(5)->ChildById(kIEDigTrueStr)), "Marche");
  EXPECT_EQ(again->Bit(5)->Kind(), kIEImportOnly);
  int bits = 0;
  for (TNod* c = again->FirstChild(); c != nullptr; c = c->NextSibling())
    bits += c->IsOfClass(ClassTNodRessIEDigital) ? 1 : 0;
  EXPECT_EQ(bits, kMBWordBits);
}

namespace {

std::string Plain(std::string page) {
  page = AsRead(std::move(page));
  return page;
}

}  // namespace

TEST_F(ModbusSite, PagesShowParametersAndTheMemoryTable) {
  rig_.Root().SetReadLevel(0);
  webtest::TWebClient client(&rig_.Root());
  auto* words = AddRange("W", 2, "0010", 3);
  auto* floats = AddRange("F", 4, "0100", 1, 3);
  SetExport(*words->Variable(1), 321);
  words->Variable(2)->SetChildValue(kIEKind, Long(kIEImportOnly));
  rig_.RunSeconds(4);
  auto get = [&](TNod* node, int32_t code, int level) {
    return Plain(client.Get(GetUrlPath(node) + "-" + std::to_string(code), level).Body);
  };
  const std::string site = get(site_, kMBServiceParameters, 3);
  for (const char* shows : {"Communication", "Address of the Slave Equipment", "Modbus Connexion"})
    EXPECT_NE(site.find(shows), std::string::npos) << shows;
  // The state text is plain: a status grid escapes it, so mark-up would show as such.
  EXPECT_NE(site_->GetStateText().find("(Address of the Slave Equipment: 7)"), std::string::npos);
  EXPECT_EQ(site_->GetStateText().find('<'), std::string::npos) << site_->GetStateText();
  const std::string range = get(words, kMBServiceParameters, 3);
  for (const char* shows :
       {"Modbus Range First Address", "Family", "Internal word [R/W=3/6]", "Signed value", "Address (HEXA)",
        "Quantity of variables", "Reading timing cycle (s)", "Tempo between errors (s)"})
    EXPECT_NE(range.find(shows), std::string::npos) << shows;
  EXPECT_EQ(range.find("Entier long"), std::string::npos);  // kinds 10 and 11 only with a wake-up site
  EXPECT_NE(get(floats, kMBServiceParameters, 3).find("Reversed swap (3.4.1.2)"), std::string::npos);
  const std::string memory = get(words, kMBServiceMemory, 2);
  for (const char* shows :
       {"Address", "Legend", "Ack.Export", "Err.Import", "0010H", "0011H", "0012H", "321"})
    EXPECT_NE(memory.find(shows), std::string::npos) << shows;
  // A reader sees no parameters.
  EXPECT_EQ(get(words, kMBServiceParameters, 2).find("Quantity of variables"), std::string::npos);
  const fs::path out = fs::path(ORVO_TEST_BINARY_DIR) / "look" / "modbus";
  fs::create_directories(out);
  std::ofstream(out / "range_parameters.html") << range;
  std::ofstream(out / "range_memory.html") << memory;
  std::ofstream(out / "site_parameters.html") << site;
}
