// A node page written with the page kit, served by the HTTP server and posted back to it: what the browser
// gets, and what a post may change depending on the user's level.
#include <gtest/gtest.h>

#include "kernel/hard.h"
#include "kit/page_kit.h"
#include "nodes/named.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "testing/hard.h"
#include "testing/process_state.h"
#include "testing/web_fixture.h"

namespace {

// A device page: a header form with the add and back buttons, a name, a password, a measurement and a
// count; the add button (code 13) raises the count.
class TKitDevice : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override {
    TNodFolder::HandleStage(stage);
    if (stage != kNodStageCreate) return;
    for (auto [id, cls, name, flags] :
         {std::tuple{1, &ClassTNodVarString, "Name", 0xB7}, std::tuple{2, &ClassTNodVarString, "Pass", 0xB7},
          std::tuple{3, &ClassTNodVarString, "Meas", 0x97},
          std::tuple{4, &ClassTNodVarLong, "Count", 0xB7}}) {
      TNod* n = TNod::Create(*cls, name, this);
      n->SetId(id);
      n->SetFlags(static_cast<uint8_t>(flags));
    }
  }
  void WritePage() override {
    THTMLBuffer* p = CurrentPageBuffer;
    std::string value;
    int code = 0;
    if (p->BeginPostedActions()) {
      while (p->NextPostedAction(value, code))
        if (code == 13 && p->WritePermission) SetAsLong(*ChildById(4), GetAsLong(*ChildById(4)) + 1);
    }
    p->Clear(true);
    p->BeginHeaderForm(GetName(), 4201, this, p->PageCode, HeaderButtons({13, 19}), true);
    p->BeginTableRightCol(200, 22);
    p->WriteChildRow("Name", 1);
    p->WriteLabelTextInputRow("Password", 20, true, true, ChildById(2), "", "", "off", false, "");
    p->WriteChildRow("Measure", 3);
    p->WriteChildRow("Count", 4);
    p->EndTable();
  }
};
ORVO_NOD_CLASS_DEFINE(TKitDevice, TNodFolder, NodInfoDefault(0, 0));

class KitPageServed : public WebPageTest {
 protected:
  void SetUp() override {
    WebPageTest::SetUp();
    dev_ = TNod::Create(ClassTKitDevice, "Dev", top_);
    SetAsText(*dev_->ChildById(1), "boiler <1>");
    SetAsText(*dev_->ChildById(2), "s3cret");
    SetAsText(*dev_->ChildById(3), "21.5");
  }
  std::string Path(int id) { return dev_->ChildById(id)->GetPath(); }

  TNod* dev_ = nullptr;
};

TEST_F(KitPageServed, TheBrowserGetsOneFormWithEditorsNamedByPathAndNoSecret) {
  webtest::TAnswer a = Client().Get("/Dev", 3);
  ASSERT_EQ(a.Status(), "HTTP/1.1 200 Ok");
  const std::string& body = a.Body;
  EXPECT_NE(
      body.find("<FORM style=\"\" METHOD=\"post\" id=\"WFORM\" name=\"WFORM\" action=\"/WSID0000000003/Dev\" "
                "OnSubmit=\"WFnctScript7(event);\">"),
      std::string::npos);
  EXPECT_NE(body.find("name=\"" + Path(1) + "\" value=\"boiler&nbsp;&lt;1&gt;\""), std::string::npos);
  EXPECT_NE(body.find("<input type=\"password\" name=\"*" + Path(2) + "\" autocomplete=\"off\" "),
            std::string::npos);
  EXPECT_EQ(body.find("s3cret"), std::string::npos);
  // The measurement is shown, not edited.
  EXPECT_EQ(body.find("name=\"" + Path(3) + "\""), std::string::npos);
  EXPECT_NE(body.find("<nobr>21.5</nobr>"), std::string::npos);
  // Header buttons post BP_13 and BP_19; the bar carries the print button; the page ends the form.
  EXPECT_NE(body.find("name=\"BP_13\""), std::string::npos);
  EXPECT_NE(body.find("name=\"BP_19\""), std::string::npos);
  EXPECT_NE(body.find("onclick=\"window.print();\""), std::string::npos);
  EXPECT_NE(body.find("</TD></TR></TABLE><Input type=\"hidden\" name=\"WSCD\""), std::string::npos);
  EXPECT_NE(body.find("</form>"), std::string::npos);
  // The scripts the mark-up calls are linked: the GUI library for the close function.
  EXPECT_NE(body.find("function WThisWinDoClose(event)"), std::string::npos);
  // A reader without write permission gets no editor at all.
  webtest::TAnswer reader = Client().Get("/Dev", 1);
  EXPECT_EQ(reader.Body.find("<input type=\"text\""), std::string::npos);
  EXPECT_EQ(reader.Body.find("s3cret"), std::string::npos);
}

TEST_F(KitPageServed, PostsChangeValuesOnlyAtTheWriteLevelAndBlankPasswordsKeepTheirValue) {
  auto post = [&](const std::string& name, const std::string& pass, int level) {
    return Client().Post(
        "/Dev",
        Path(1) + "=" + name + "&*" + Path(2) + "=" + pass + "&" + Path(3) + "=99&BP_13.x=4&BP_13.y=5",
        level);
  };
  EXPECT_EQ(post("hacked", "x", 2).Status(), "HTTP/1.1 200 Ok");
  EXPECT_EQ(GetAsText(*dev_->ChildById(1)), "boiler <1>");
  EXPECT_EQ(GetAsText(*dev_->ChildById(2)), "s3cret");
  EXPECT_EQ(GetAsLong(*dev_->ChildById(4)), 0);

  webtest::TAnswer a = post("pump+%26+co", "", 3);
  EXPECT_EQ(a.Status(), "HTTP/1.1 200 Ok");
  EXPECT_EQ(GetAsText(*dev_->ChildById(1)), "pump & co");
  EXPECT_EQ(GetAsText(*dev_->ChildById(2)), "s3cret");  // blank: unchanged
  EXPECT_EQ(GetAsText(*dev_->ChildById(3)), "21.5");    // a measurement takes no posted value
  EXPECT_EQ(GetAsLong(*dev_->ChildById(4)), 1);
  EXPECT_NE(a.Body.find("value=\"pump&nbsp;&amp;&nbsp;co\""), std::string::npos);

  post("pump", "n3w", 3);
  EXPECT_EQ(GetAsText(*dev_->ChildById(2)), "n3w");
}

// A posted value that grows goes into the application file: past the room the flash disk keeps for the tree
// it is kept, and the answer says so; within it, it is taken.
TEST_F(KitPageServed, AValuePastTheFlashDisksRoomIsKeptWithANote) {
  TKeptProcessState kept;  // the hardware object resets the kernel's counters and clock
  auto& hard = *static_cast<TRoomHard*>(THard::Create<TRoomHard>());
  hard.Room = 5;
  const std::string longer(40, 'p');
  webtest::TAnswer a = Client().Post("/Dev", Path(1) + "=" + longer + "&BP_13.x=4&BP_13.y=5", 3);
  EXPECT_EQ(GetAsText(*dev_->ChildById(1)), "boiler <1>");
  EXPECT_NE(a.Body.find("Place&nbsp;insuffisante&nbsp;sur&nbsp;le&nbsp;disque&nbsp;flash"), std::string::npos)
      << a.Body;
  Client().Post("/Dev", Path(1) + "=short&BP_13.x=4&BP_13.y=5", 3);  // shorter: always taken
  EXPECT_EQ(GetAsText(*dev_->ChildById(1)), "short");
  hard.Room = 100;
  Client().Post("/Dev", Path(1) + "=" + longer + "&BP_13.x=4&BP_13.y=5", 3);
  EXPECT_EQ(GetAsText(*dev_->ChildById(1)), longer);
  hard.Destroy();
}

// A text blob's page is its stored bytes as they are: text/plain, or for a JSON blob application/json in
// utf-8 with the gzip encoding when it is stored compressed; already expired, with the cross-origin
// headers. A page after it on the same server is HTML again and carries no encoding.
TEST_F(WebPageTest, TextAndJsonBlobsAreServedAsTheirStoredBytes) {
  auto* text = static_cast<TNodVarBLOB*>(TNod::Create(ClassTNodVarBLOBText, "Notes", top_));
  auto* json = static_cast<TNodVarBlobJson*>(TNod::Create(ClassTNodVarBlobJson, "Data", top_));
  EXPECT_EQ(json->ChildById(kBlobJsonGzipped)->GetName(), "Gzipped");
  EXPECT_FALSE(json->Gzipped());
  SetAsText(*text, "line <1>\r\nline 2");
  const std::string packed("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xab\x56\xca", 13);
  SetAsText(*json, "{\"a\":\"\xc3\xa9\"}");

  struct Case {
    const char* Path;
    bool Gzip;
    const char* Type;
    std::string Body;
  };
  const Case cases[] = {
      {"/Notes", false, "text/plain", "line <1>\r\nline 2"},
      {"/Data", false, "application/json; charset=utf-8;", "{\"a\":\"\xc3\xa9\"}"},
      {"/Data", true, "application/json; charset=utf-8;", packed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Path) + (c.Gzip ? " gzipped" : ""));
    if (c.Gzip) {
      SetAsBoolean(*json->ChildById(kBlobJsonGzipped), true);
      TBuffer bytes;
      bytes.AppendStr(packed);
      SetAsBuffer(*json, &bytes);
    }
    webtest::TAnswer a = Client().Get(c.Path, 0);
    ASSERT_EQ(a.Status(), "HTTP/1.1 200 Ok");
    EXPECT_EQ(a.Body, c.Body);
    EXPECT_EQ(a.Field("Content-Type").rfind(c.Type, 0), 0u) << a.Head;
    EXPECT_EQ(a.Head.find("<html"), std::string::npos);
    EXPECT_EQ(a.Has("content-encoding: gzip"), c.Gzip) << a.Head;
    EXPECT_NE(a.Field("Access-Control-Allow-Methods"), "") << a.Head;
    EXPECT_NE(a.Field("Expires").find("2000"), std::string::npos) << a.Head;
  }
  webtest::TAnswer after = Client().Get("/", 0);
  EXPECT_EQ(after.Field("Content-Type").rfind("text/html", 0), 0u) << after.Head;
  EXPECT_EQ(after.Head.find("content-encoding"), std::string::npos) << after.Head;
}

}  // namespace
