// The M-Bus site: the identity texts, the answers of radio meters decrypted by each scheme (telegrams made
// by tests/fieldbus/mbus/radio_encoder.py, a reference encoder of our own), the default-key fallback, and the
// clearing of the variables when the site changes kind.
#include "fieldbus/mbus/site.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fieldbus/mbus/radio.h"
#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "kernel/texts.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/points/import_export.h"
#include "resources/resource_pages.h"
#include "testing/child_ranges.h"
#include "testing/process.h"
#include "testing/resources.h"
#include "testing/values.h"
#include "testing/web_client.h"

namespace mbus_site_test {

const std::string Encoder = std::string(ORVO_TEST_SOURCE_DIR) + "/tests/fieldbus/mbus/radio_encoder.py";

std::vector<uint8_t> Encode(const std::vector<std::string>& args) {
  std::vector<std::string> all{"/usr/bin/python3", Encoder};
  all.insert(all.end(), args.begin(), args.end());
  const TCaptured run = RunCaptured(all);
  EXPECT_EQ(run.Status, 0) << run.Err;
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < run.Out.size() && run.Out[i] != '\n'; i += 2)
    out.push_back(static_cast<uint8_t>(HexDigitValue(run.Out[i]) << 4 | HexDigitValue(run.Out[i + 1])));
  return out;
}

class MBusSite : public ::testing::Test {
 protected:
  TNodRessIESiteMBus* Add(const char* name = "R") {
    auto* site = static_cast<TNodRessIESiteMBus*>(rig_.Add(ClassTNodRessIESiteMBus, name));
    rig_.RunSeconds(4);
    return site;
  }
  // A radio site whose meter (manufacturer 0x1234, version 1, medium 7, identification 12345678) is heard
  // through the receiver 11223344.
  TNodRessIESiteMBus* Radio(const char* key, const char* name = "R") {
    TNodRessIESiteMBus* site = Add(name);
    site->SetChildValue(kMBusIsRadio, Bool(true));
    site->SetChildValue(kMBusManufacturer, Long(0x1234));
    site->SetChildValue(kMBusVersion, Long(1));
    site->SetChildValue(kMBusMedium, Long(7));
    site->SetChildValue(kMBusReceiverAddr, Str("12345678"));
    site->SetChildValue(kMBusSecAddress, Str("11223344"));
    site->SetChildValue(kMBusKeyEncode, Str(key));
    return site;
  }
  static std::vector<std::pair<std::string, double>> Values(TNod* site) {
    std::vector<std::pair<std::string, double>> out;
    for (TNod* c = site->FirstChild(); c != nullptr; c = c->NextSibling()) {
      auto* v = dynamic_cast<TNodRessImportExport_*>(c);
      if (v == nullptr) continue;
      double x = 0;
      uint16_t number = 0;
      v->GetImportedDouble(x, number);
      out.emplace_back(v->GetName(), x);
    }
    return out;
  }
  TResourceRig rig_;
};

// The identity words of the radio site above: manufacturer and version-medium, then the BCD identification
// byte by byte from the lowest.
constexpr char kX[] = "34120107";
constexpr char kY[] = "78563412";

TEST_F(MBusSite, IdentityTexts) {
  EXPECT_EQ(ManufacturerName(0x0422), "AAB");
  EXPECT_EQ(ManufacturerName(0x2C2D), "Kamstrup");
  EXPECT_EQ(ManufacturerName(0), GetText(982045));
  EXPECT_EQ(MediumText(24), "Inconnu");
  EXPECT_EQ(MediumText(25), "25");
  EXPECT_EQ(MediumText(7), "Eau");
  EXPECT_EQ(FormatMBusIdent(12345678, false), "12345678");
  EXPECT_EQ(FormatMBusIdent(42, false), "00000042");
  EXPECT_EQ(FormatMBusIdent(1234567890, false), "#4567890");
  // Letter, two digits, two letters, six digits: read back the same.
  for (const char* text : {"A12BC345678", "Z09YX000001"})
    EXPECT_EQ(FormatMBusIdent(ParseMBusIdent(text, true), true), text) << text;
  EXPECT_EQ(ParseMBusIdent("ABC", true), 0);  // no digit: no letter kept
  // Thirteen digits leave no room for letters; letters beyond the cap are dropped from the front.
  EXPECT_EQ(ParseMBusIdent("AB1234567890123", true), 1234567890123.0);
  EXPECT_EQ(ParseMBusIdent("AB123456789012", true), static_cast<double>(2ull << 39 | 123456789012ull));
}

TEST_F(MBusSite, SignatureSchemeDecryptsTheRecords) {
  TNodRessIESiteMBus* site = Add();
  site->SetChildValue(kMBusIsRadio, Bool(true));
  const auto data = Encode({"signature", "C4F0275B91AE6D03"});
  ASSERT_EQ(mbus::RadioScheme(data), mbus::kRadioSchemeSignature);
  int32_t counter = 0;
  EXPECT_FALSE(site->DecodeAnswer(data, 0, true, counter));
  const auto values = Values(site);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_DOUBLE_EQ(values[1].second, 1.0);
  EXPECT_DOUBLE_EQ(values[2].second, 20.64);

  // Another key fails the check: no record is read.
  TNodRessIESiteMBus* other = static_cast<TNodRessIESiteMBus*>(rig_.Add(ClassTNodRessIESiteMBus, "S"));
  other->SetChildValue(kMBusIsRadio, Bool(true));
  other->SetChildValue(kMBusKeyEncode, Str("0000000000000001"));
  counter = 0;
  other->DecodeAnswer(data, 0, true, counter);
  EXPECT_TRUE(Values(other).empty());
}

TEST_F(MBusSite, PlainManufacturerTelegramAndTheDefaultKeyFallback) {
  // KeyEncode is the first default key, the meter uses the second: the second is tried and kept.
  TNodRessIESiteMBus* site = Radio("C4F0275B91AE6D03");
  const auto data = Encode({"plain", "A7E29D0C4B58F163", kX, kY});
  int32_t counter = 0;
  site->DecodeAnswer(data, 0, true, counter);
  const auto values = Values(site);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_DOUBLE_EQ(values[0].second, 1.0);
  EXPECT_EQ(site->KeyEncode(), "A7E29D0C4B58F163");
}

TEST_F(MBusSite, CompactTelegrams) {
  TNodRessIESiteMBus* site = Radio("0123456789ABCDEF");
  const auto data = Encode({"compact", "0123456789ABCDEF", kX, kY});
  int32_t counter = 0;
  site->DecodeAnswer(data, 0, true, counter);
  const auto values = Values(site);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].first, "FLOAT001");
  EXPECT_DOUBLE_EQ(values[0].second, 1.0);
  EXPECT_DOUBLE_EQ(values[1].second, 0.9);
  EXPECT_EQ(counter, 2);
  EXPECT_EQ(GetText(982169) + " " + GetText(982170),
            std::string(dynamic_cast<TNodRessImportExport_*>(site->FindChildByName("FLOAT002"))->GetLabel()));

  // Without "K" in its sixth byte the telegram is refused with every key, and nothing is built.
  TNodRessIESiteMBus* refused = Radio("0123456789ABCDEF", "Q");
  for (const char* key : {"0123456789ABCDEF", "C4F0275B91AE6D03", "A7E29D0C4B58F163"}) {
    counter = 0;
    refused->DecodeAnswer(Encode({"compact", key, kX, kY, "Q"}), 0, true, counter);
    EXPECT_TRUE(Values(refused).empty()) << key;
  }
  EXPECT_EQ(refused->KeyEncode(), "0123456789ABCDEF");
}

TEST_F(MBusSite, SwitchingIsRadioDeletesTheVariables) {
  TNodRessIESiteMBus* site = Add();
  site->CreateVariable(5, "Volume", false);
  site->CreateVariable(7, "Date", false);
  EXPECT_EQ(Values(site).size(), 2u);
  EXPECT_NE(site->FindChildByName("STRING002"), nullptr);
  site->SetChildValue(kMBusIsRadio, Bool(true));
  EXPECT_TRUE(Values(site).empty());
}

// The site's pages served by the HTTP server, requests at a given user level.
class MBusSitePages : public MBusSite {
 protected:
  void SetUp() override { rig_.Root().SetReadLevel(0); }
  // The page's text with its non-breaking spaces as blanks.
  static std::string Plain(std::string page) {
    page = AsRead(std::move(page));
    return page;
  }
  std::string Get(TNod* site, int32_t code, int level) {
    return Plain(client_.Get(GetUrlPath(site) + "-" + std::to_string(code), level).Body);
  }
  std::string Post(TNod* site, int32_t code, const std::string& body, int level) {
    return Plain(client_.Post(GetUrlPath(site) + "-" + std::to_string(code), body, level).Body);
  }
  webtest::TWebClient client_{&rig_.Root()};
};

TEST_F(MBusSitePages, ChoosingARadioMeterTakesTheBodyFieldsAndLeavesTheSiteIdAlone) {
  TNodRessIESiteMBus* site = Radio("0123456789ABCDEF");
  site->SetChildValue(kMBusId, Long(77));
  site->CreateVariable(5, "Volume", false);
  const std::string choice = "ID=305419896&CSTR=11309&VERS=2&MED=7";
  // A reader's post changes nothing.
  Post(site, kMBusPageChooseRadio, choice, 2);
  EXPECT_DOUBLE_EQ(site->ReceiverAddr(), 12345678);
  EXPECT_EQ(Values(site).size(), 1u);
  // The same fields in the address are not a choice.
  Post(site, kMBusPageChooseRadio, "X=1", 3);
  EXPECT_EQ(site->Manufacturer(), 0x1234);

  const std::string answer = Post(site, kMBusPageChooseRadio, choice, 3);
  EXPECT_EQ(site->Manufacturer(), 11309);
  EXPECT_EQ(site->Version(), 2);
  EXPECT_EQ(site->Medium(), 7);
  EXPECT_DOUBLE_EQ(site->ReceiverAddr(), 12345678);  // 0x12345678 read as decimal digits
  EXPECT_EQ(GetAsText(*site->ChildById(kMBusId)), "77");
  EXPECT_TRUE(Values(site).empty());
  EXPECT_NE(answer.find("Liste des compteurs radio"), std::string::npos);
}

TEST_F(MBusSitePages, AReaderGetsNoDeviceListsAndItsButtonsDoNothing) {
  TNodRessIESiteMBus* site = Radio("0123456789ABCDEF");
  for (int32_t code :
       {kMBusPageChangePrimary, kMBusPageDeviceList, kMBusPageRadioList, kMBusPageChooseRadio}) {
    const std::string reader = Get(site, code, 2);
    for (const char* hidden :
         {"Adresse primaire actuelle", "Liste des appareils MBus", "Liste des compteurs radio"})
      EXPECT_EQ(reader.find(hidden), std::string::npos) << code << ": " << hidden;
  }
  EXPECT_NE(Get(site, kMBusPageDeviceList, 3).find("Liste des appareils MBus"), std::string::npos);
  EXPECT_NE(Get(site, kMBusPageChangePrimary, 3).find("Adresse primaire actuelle"), std::string::npos);
  Post(site, kMBusPageRadioList, "BP_6=", 2);
  EXPECT_FALSE(site->RadioListRequest());
  Post(site, kMBusPageRadioList, "BP_6=", 3);
  EXPECT_TRUE(site->RadioListRequest());
}

// The parameters tab says right after each typed number's field the range the site keeps it in.
TEST_F(MBusSitePages, TheParametersShowTheRangesTheSiteKeeps) {
  TNodRessIESiteMBus* site = Add();
  const std::string page = Get(site, kMBusServiceParameters, 3);
  // The text between the field and the end of its cell.
  auto after_field = [&](int32_t id) {
    const size_t at = page.find("name=\"" + site->ChildById(id)->GetPath() + "\"");
    if (at == std::string::npos) return std::string("(no field)");
    const size_t from = page.find('>', at) + 1;
    return page.substr(from, page.find("</td>", from) - from);
  };
  const struct {
    int32_t Id;
    const char* Note;
  } cases[] = {
      {kMBusPrimAddress, " de 0 à 255"},
      {kMBusTempo, " de 1 à 3600"},
      {kMBusFrequence, " de 1 à 864000"},
  };
  for (const auto& c : cases) EXPECT_EQ(after_field(c.Id), Utf8ToAnsi(c.Note)) << c.Id;
  EXPECT_EQ(ChildRangeFaults(*site), std::vector<std::string>{});
}

TEST_F(MBusSitePages, InitialisationRebuildsTheVariablesAtTheNextAnswer) {
  TNodRessIESiteMBus* site = Add();
  site->CreateVariable(5, "Volume", false);
  site->CreateVariable(7, "Date", false);
  // A plain answer: the 12-byte header, then one record (DIF 04, VIF 13: a volume in litres).
  const std::vector<uint8_t> answer = {0x78, 0x56, 0x34, 0x12, 0x2D, 0x2C, 0x01, 0x07, 0x01,
                                       0x00, 0x00, 0x00, 0x04, 0x13, 0xE8, 0x03, 0x00, 0x00};
  auto decode = [&] {
    int32_t counter = 0;
    site->DecodeAnswer(answer, 0, true, counter);
  };
  Post(site, kRessServiceState, "BP_5=", 2);  // a reader's click is ignored
  decode();
  EXPECT_NE(site->FindChildByName("STRING002"), nullptr);
  Post(site, kRessServiceState, "BP_5=", 3);
  decode();
  const auto values = Values(site);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].first, "FLOAT001");
  EXPECT_DOUBLE_EQ(values[0].second, 1.0);
  EXPECT_EQ(site->FindChildByName("STRING002"), nullptr);
}

}  // namespace mbus_site_test
