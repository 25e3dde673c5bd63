/*
 * Sends queries to a web service node at chosen user levels and checks both the answer text and
 * the bytes left in the blobs. The fixture builds a small tree under the inherited top node, so
 * the paths in the queries match node names there. Reads are judged by the body alone, while
 * writes are judged by looking at the node afterwards. The last test needs no tree: it runs the
 * tag and Base64 helpers straight on buffers.
 */
#include "web/service/web_service.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/buffer.h"
#include "nodes/variables.h"
#include "testing/web_fixture.h"
#include "web/service/exchange.h"

namespace {

// The whole answer when no section is produced; tests compare against it exactly, so the tab and
// the line ends count.
constexpr const char* kSystemOnly =
    "<ZEL_ASCII>\r\n<SYSTEM>\r\n<!Libelle\t>\r\n</SYSTEM>\r\n</ZEL_ASCII>\r\n";

// The web service under a readable top, beside blobs: one readable ZOD file, one other blob, and a blob
// that only level 3 reads.
class WebServiceTest : public WebPageTest {
 protected:
  void SetUp() override {
    WebPageTest::SetUp();
    TNod::Create(ClassTNodWebService, "WebService", top_);
    zod_ = Blob("data~ZOD", "A");
    Blob("notes~TXT", "xyz");
    TNod* closed = TNod::Create(ClassTNodFolder, "Closed", top_);
    closed->SetReadLevel(3);
    closed->SetWriteLevel(3);
    closed_blob_ = Blob("inner", "hidden", closed);
  }
  // A null parent means the top node. The start stage runs before the bytes are appended.
  TNodVarBLOB* Blob(const std::string& name, const std::string& content, TNod* parent = nullptr) {
    auto* b = static_cast<TNodVarBLOB*>(TNod::Create(ClassTNodVarBLOB, name, parent ? parent : top_));
    b->RunStage(kNodStageStart);
    TBuffer bytes;
    bytes.AppendStr(content);
    b->AppendBuffer(&bytes);
    return b;
  }
  std::string Get(const std::string& query, int level) {
    return Client().Get("/WebService?" + query, level).Body;
  }

  TNodVarBLOB* zod_ = nullptr;
  TNodVarBLOB* closed_blob_ = nullptr;
};

TEST_F(WebServiceTest, SectionsAndMethodsArePickedByTheirRules) {
  EXPECT_EQ(Get("", 1), kSystemOnly);
  // TRACE and ZOD together: ZOD; LIST with PUT: LIST.
  const std::string both = Get("TRACE&ZOD&LIST&PUT", 1);
  EXPECT_NE(both.find("<LIST>\r\n<ZOD>\r\n/data.ZOD\t1\t:.data~ZOD\r\n</ZOD>\r\n</LIST>\r\n"),
            std::string::npos)
      << both;
  EXPECT_EQ(both.find("notes"), std::string::npos) << "only blobs whose second field is ZOD";
}

// 0x41 is 01000001: the first six bits give 16, Q. The remaining 01 is filled with the top four
// bits of a blank (0x20), 0010, giving 010010 = 18, S. Standard Base64 would give QQ==.
TEST_F(WebServiceTest, BlobGetIsBase64WithBlankFillAndNeedsTheNodesReadLevel) {
  // One byte 0x41: two characters, the second computed with a blank.
  EXPECT_NE(Get("BIN=/data~ZOD", 1).find("<BIN>\r\n<DATA64>\r\nQS\r\n</DATA64>\r\n</BIN>\r\n"),
            std::string::npos);
  EXPECT_EQ(Get("BIN=/Closed/inner", 1).find("<BIN>"), std::string::npos) << "above the user's level";
  // Six bytes fill eight characters exactly, so no blank enters here.
  EXPECT_NE(Get("BIN=/Closed/inner", 3).find("aGlkZGVu"), std::string::npos);
  EXPECT_EQ(Get("BIN=/nothing", 4), kSystemOnly);
}

TEST_F(WebServiceTest, BlobPutNeedsTheWriteLevel) {
  // Seven characters carry 42 bits: five bytes and two spare bits. The line break inside the data
  // must be skipped.
  const std::string body = "<ZEL_ASCII><BIN><DATA64>\r\naGVs\r\nbG8</DATA64></BIN></ZEL_ASCII>";
  Client().Post("/WebService?BIN=/Closed/inner&PUT", body, 1);
  EXPECT_EQ(std::string(closed_blob_->Buffer()->View()), "hidden");
  Client().Post("/WebService?BIN=/Closed/inner&PUT", body, 3);
  // The posted bytes replace the old content; they are not appended.
  EXPECT_EQ(std::string(closed_blob_->Buffer()->View()), "hello");
  // No such node exists yet, so this post creates it, although the body wraps its data in BIN.
  Client().Post("/WebService?ZOD=/new~ZOD&PUT", body, 3);
  auto* made = dynamic_cast<TNodVarBLOB*>(top_->FindChildByName("new~ZOD"));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(std::string(made->Buffer()->View()), "hello");
}

TEST(ExchangeText, TagsAttributesAndBase64) {
  TBuffer doc;
  doc.AppendStr("x<ZEL_ASCII><!NAME\tvalue>body</ZEL_ASCII>y");
  bool found = false;
  std::unique_ptr<TBuffer> content;
  ExtractTaggedContent(doc, "ZEL_ASCII", nullptr, found, true, &content);
  ASSERT_TRUE(found);
  EXPECT_EQ(std::string(content->View()), "<!NAME\tvalue>body");
  EXPECT_EQ(std::string(doc.View()), "xy");
  std::string value;
  ASSERT_TRUE(ReadTagAttribute(*content, "NAME", value, 255));
  EXPECT_EQ(value, "\tvalue");  // the tab after the name is part of the value
  TBuffer out;
  // Four characters already give the three bytes; the surplus "=" adds nothing.
  DecodeExchangeBase64("QUJD=", out);
  EXPECT_EQ(std::string(out.View()), "ABC");
  TBuffer unbalanced;
  unbalanced.AppendStr("<ZEL_ASCII>no end");
  // found is still true from the first call, so the check below also proves that a failed search
  // clears it.
  ExtractTaggedContent(unbalanced, "ZEL_ASCII", nullptr, found, true, &content);
  EXPECT_FALSE(found);
}

}  // namespace
