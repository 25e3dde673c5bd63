// The IEC 60870-5-102 connection settings in the real program, through its connection page with curl: the
// form's link-address size, ASDU-address size and checksum fields change the stored settings, which the page
// shows again after a restart; a tree saved when the settings were stored under their cut captions loads
// with its values, and is saved again under the settings' own names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fieldbus/iec102/session.h"
#include "fieldbus/iec102/texts.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "net/core/connection.h"
#include "nodes/node.h"
#include "nodes/paths.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "testing/browser.h"
#include "testing/page_steps.h"
#include "testing/process.h"
#include "testing/saved_tree.h"

namespace iec102_e2e_test {

constexpr const char* kPassword = "Iec102-Pw-1";
constexpr const char* kCnx = "Net.LAN.Cnx_1";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The value of the page's input for the node path `field` ("" when there is none; "checked" or "unchecked"
// for a box).
std::string FieldValue(const std::string& page, const std::string& field) {
  const size_t at = page.find("name=\":" + field + "\"");
  if (at == std::string::npos) return "";
  const size_t start = page.rfind('<', at);
  const size_t end = page.find('>', at);
  const std::string tag = page.substr(start, end - start);
  if (Has(tag, "checkbox")) return Has(tag, " checked ") ? "checked" : "unchecked";
  const size_t value = tag.find("value=\"");
  if (value == std::string::npos) return "";
  return tag.substr(value + 7, tag.find('"', value + 7) - value - 7);
}

TNod* Connection(TTree& tree) {
  return FindByPath(tree.Process()->Parent(), std::string(":") + kCnx);
}

class Iec102E2E : public ::testing::Test {
 protected:
  void TearDown() override { program_.Stop(); }
  bool Start() { return program_.Start(kPassword, {"--save-on-exit", "yes"}); }
  std::string Get(const std::string& path) { return AdminGet(program_.Url(path), kPassword); }
  std::string Post(const std::string& path, const std::vector<std::string>& fields) {
    return AdminPost(program_.Url(path), kPassword, fields);
  }
  std::string Field(const std::string& page, const std::string& name) {
    return FieldValue(page, std::string(kCnx) + "." + name);
  }

  TTestProgram program_{"iec102-e2e"};
};

TEST_F(Iec102E2E, TheConnectionPageChangesTheSettingsAndFormerTreesKeepThem) {
  ASSERT_TRUE(Start()) << program_.Output();
  Post("/Net/LAN", {"BP_13="});
  Post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Protocol=43"});
  std::string page = Get("/Net/LAN/Cnx_1");
  // Three fields of their own, with the defaults.
  EXPECT_EQ(Field(page, "SizeLinkAdr"), "2") << page;
  EXPECT_EQ(Field(page, "SizeASDUAdr"), "2") << page;
  EXPECT_EQ(Field(page, "WithChecksum"), "checked") << page;
  const std::string shown = AsRead(page);
  for (const char* label : {"adresse de liaison", "adresse ASDU", "Avec champ de contr"})
    EXPECT_TRUE(Has(shown, label)) << label << "\n" << shown;

  Post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.SizeLinkAdr=1", "Net.LAN.Cnx_1.SizeASDUAdr=1",
                          "Net.LAN.Cnx_1.WithChecksum=0", "Net.LAN.Cnx_1=1"});
  page = Get("/Net/LAN/Cnx_1");
  EXPECT_EQ(Field(page, "SizeLinkAdr"), "1") << page;
  EXPECT_EQ(Field(page, "SizeASDUAdr"), "1") << page;
  EXPECT_EQ(Field(page, "WithChecksum"), "unchecked") << page;
  Post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.SizeLinkAdr=0", "Net.LAN.Cnx_1.SizeASDUAdr=2"});
  ASSERT_EQ(program_.Stop(), 0) << program_.Output();

  // Stored under the settings' names; then made as a former tree held them: the two sizes under one cut
  // caption (the ASDU-address size), the checksum under its own.
  PlaceInSavedTree(program_.DataDir(), [](TTree& tree) {
    TNod* cnx = Connection(tree);
    ASSERT_NE(cnx, nullptr);
    ASSERT_NE(cnx->FindChildByName("SizeLinkAdr"), nullptr);
    EXPECT_EQ(GetAsLong(*cnx->FindChildByName("SizeLinkAdr")), 0);
    EXPECT_EQ(GetAsLong(*cnx->FindChildByName("SizeASDUAdr")), 2);
    EXPECT_FALSE(GetAsBoolean(*cnx->FindChildByName("WithChecksum")));
    for (int32_t id : {kCnxIec102SizeLinkAdr, kCnxIec102SizeASDUAdr, kCnxIec102WithChecksum,
                       kCnxIec102FormerSize, kCnxIec102FormerChecksum})
      while (TNod* child = cnx->ChildById(id)) child->Destroy();
    TNod* sizes =
        cnx->DeclareProperty(kCnxIec102SizeASDUAdr, ClassTNodPropSmall, kNodDeclared, kTextIec102AsduSize);
    ASSERT_NE(sizes, nullptr);
    EXPECT_EQ(sizes->GetName(), CutText(GetRawText(kTextIec102LinkSize), kNodeNameMax));
    SetAsLong(*sizes, 1);
    TNod* sum = cnx->DeclareProperty(kCnxIec102WithChecksum, ClassTNodPropBoolean, kNodDeclared,
                                     kTextIec102WithChecksum);
    ASSERT_NE(sum, nullptr);
    SetAsBoolean(*sum, false);
  });
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Start()) << program_.Output();
  page = Get("/Net/LAN/Cnx_1");
  EXPECT_EQ(Field(page, "SizeLinkAdr"), "2") << page;
  EXPECT_EQ(Field(page, "SizeASDUAdr"), "1") << page;
  EXPECT_EQ(Field(page, "WithChecksum"), "unchecked") << page;
  ASSERT_EQ(program_.Stop(), 0) << program_.Output();
  PlaceInSavedTree(program_.DataDir(), [](TTree& tree) {
    TNod* cnx = Connection(tree);
    ASSERT_NE(cnx, nullptr);
    EXPECT_EQ(GetAsLong(*cnx->FindChildByName("SizeASDUAdr")), 1);
    EXPECT_FALSE(GetAsBoolean(*cnx->FindChildByName("WithChecksum")));
  });
}

}  // namespace iec102_e2e_test
