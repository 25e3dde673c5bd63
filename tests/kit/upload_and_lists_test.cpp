// Uploaded files taken out of multipart bodies (also through the HTTP server), the upload form, and the
// leading cells of list rows.
#include <gtest/gtest.h>

#include "kernel/fields.h"
#include "kit/page_kit.h"
#include "nodes/named.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "testing/web_client.h"

namespace {

// Builds a body with a single part. Without blank_line the empty line that ends the part's headers
// is missing, so no content can be found.
std::string Part(const std::string& disposition, const std::string& content, bool blank_line = true) {
  return "-----b7\r\nContent-Disposition: form-data; name=\"UpLoad\"; " + disposition +
         "\r\nContent-Type: text/plain\r\n" + (blank_line ? "\r\n" : "") + content + "\r\n-----b7--\r\n";
}

TEST(UploadedFile, IsTakenFromTheBodyWithItsOwnName) {
  // The length 17 is given because the literal contains a zero byte. "end" is added separately,
  // since its e would be read as part of the \xFF escape. The blank line inside the content must
  // not be taken for the end of the headers.
  const std::string bytes = std::string("a=1&b=2\r\n\r\nline\0\xFF", 17) + "end";
  struct Case {
    const char* What;
    std::string Body;
    // Tells a missing file from an empty one: "e.txt" gives a buffer of size 0, while an empty
    // file name gives no buffer at all.
    bool File;
    std::string Name;
    std::string Content;
  } cases[] = {
      {"windows path", Part("filename=\"C:\\Data\\conf.txt\"", bytes), true, "conf.txt", bytes},
      {"folders of the sender are dropped", Part("filename=\"../../etc/passwd\"", "x"), true, "passwd", "x"},
      {"empty file", Part("filename=\"e.txt\"", ""), true, "e.txt", ""},
      {"no file chosen", Part("filename=\"\"", ""), false, "", ""},
      {"no headers end", Part("filename=\"h.txt\"", "data", false), true, "h.txt", ""},
      {"not multipart", "a=1&b=2", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    THTMLBuffer b;
    b.AppendStr(c.Body);
    // Moves off the start, so the extraction must find the part from any position, and the check
    // for position 0 below has something to prove.
    b.Seek(5);
    std::string name;
    std::unique_ptr<TBuffer> file = b.ExtractUploadedFile(name, 255);
    EXPECT_EQ(file != nullptr, c.File);
    EXPECT_EQ(name, c.Name);
    if (file) {
      EXPECT_EQ(std::string(file->View()), c.Content);
    }
    EXPECT_EQ(b.Position(), 0u);
  }
}

TEST(UploadForm, PostsTheFileToTheNodesPage) {
  TNod* top = TNod::Create(ClassTNodFolder, ":", nullptr);
  TNod* dev = TNod::Create(ClassTNodFolder, "Dev", top);
  THTMLBuffer b;
  TCurrentPageScope scope(&b);
  // Page 3 ends up in the form's address and 200 in the maximum width of the file field. The false
  // leaves the form open, so a caller can add more before closing it.
  b.WriteUploadForm(0, dev, 3, 11, 12, 0, 0, false, 200, "");
  std::string html(b.View());
  // rfind with position 0 matches only at the very start, so the page must begin with this form
  // tag.
  EXPECT_EQ(
      html.rfind("<form method=\"post\" name=\"upform\" action=\"/Dev-3\" enctype=\"multipart/form-data\" "
                 "onSubmit=\"return HideAllBp();\">",
                 0),
      0u);
  EXPECT_NE(
      html.find("<input type=\"file\" size=\"20\" name=\"UpLoad\" style=\"max-width: 200px;\"></td><td>"),
      std::string::npos);
  EXPECT_NE(html.find("Ip.name='BP_11'"), std::string::npos);
  EXPECT_EQ(html.find("BP_12"), std::string::npos);  // no second caption: one button
  EXPECT_EQ(html.find("</form>"), std::string::npos);
  top->Destroy();
}

// A page that keeps the uploaded file in its child "Text" (for a writer only).
class TUploadSink : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  void WritePage() override {
    THTMLBuffer* p = CurrentPageBuffer;
    std::string name;
    // The page buffer still holds the posted body here. The file must be taken out before Clear,
    // because the answer is written into the same buffer.
    auto file = p->ExtractUploadedFile(name, 19);
    // A sender without write permission still gets the form back, but nothing is stored.
    if (file && p->WritePermission) {
      SetAsText(*FindChildByName("Text"), std::string(file->View()));
      SetAsText(*FindChildByName("Name"), name);
    }
    p->Clear(true);
    p->WriteUploadForm(0, this, 0, 11, 0, 0, 0, true, 0, "");
  }
};
ORVO_NOD_CLASS_DEFINE(TUploadSink, TNodFolder, NodInfoDefault(0, 0));

TEST(UploadForm, AFileSentToTheServerReachesThePage) {
  SetTestUptime(100);
  TNod* top = TNod::Create(ClassTNodFolder, ":", nullptr);
  top->SetReadLevel(0);
  top->SetWriteLevel(3);
  TNod* sink = TNod::Create(ClassTUploadSink, "Sink", top);
  TNod* text = TNod::Create(ClassTNodVarString, "Text", sink);
  TNod* name = TNod::Create(ClassTNodVarString, "Name", sink);
  {
    // The inner block ends the client before the nodes it serves are destroyed.
    webtest::TWebClient client(top);
    std::string body = Part("filename=\"C:\\tmp\\a very long file name.csv\"", "1;2;3\r\n4;5;6");
    // User level 2 is below the write level 3 set on the root, and the sink sets none of its own.
    // The answer is still 200, so only the unchanged text shows the refusal.
    EXPECT_EQ(client.Post("/Sink", body, 2).Status(), "HTTP/1.1 200 Ok");
    EXPECT_EQ(GetAsText(*text), "");
    webtest::TAnswer a = client.Post("/Sink", body, 3);
    EXPECT_EQ(GetAsText(*text), "1;2;3\r\n4;5;6");
    // The page asks for at most 19 characters, so the name is cut and loses its extension.
    EXPECT_EQ(GetAsText(*name), "a very long file na");
    EXPECT_NE(a.Body.find("</table></td></tr></form>"), std::string::npos);
  }
  top->Destroy();
}

TEST(ListRows, LeadingCellsOfAChildRow) {
  TNod* top = TNod::Create(ClassTNodFolder, ":", nullptr);
  TNod* list = TNod::Create(ClassTNodFolder, "List", top);
  TNod* sub = TNod::Create(ClassTNodFolder, "Sub", list);
  TNod* item = TNod::Create(ClassTNodVarString, "It<em>", sub);
  THTMLBuffer b;
  TCurrentPageScope scope(&b);
  b.UserLevel = 3;
  b.Query = "SCD=800,600&";
  // The first two numbers form the cell id, four digits each: 2 and 5 give C_00020005. The markup
  // in the node's name and in the caption checks that both are escaped.
  EmitItemRowCells(2, 5, item, "Caption <b>", list, 3, 4, 6, 1, "WMain", false);
  std::string html(b.View());
  // The page's query is carried on in the link, encoded twice: the comma becomes %2C for the
  // address and the & becomes &amp; for the attribute.
  EXPECT_NE(
      html.find("<td style=\"width:1%;padding:0 5px;\"><NoBR><a href=\"/List-3?SCD=800%2C600&amp;ITEM=It"),
      std::string::npos);
  EXPECT_NE(html.find("\" OnMouseDown=\"javascript:return MoveUpDown(event, this);\""), std::string::npos);
  // The arrows call a script function, so writing the row must also add that function to script
  // section 0.
  EXPECT_NE(std::string(ScriptSection(0).View()).find("function MoveUpDown(e,el)"), std::string::npos);
  EXPECT_NE(html.find("<a draggable=\"false\" id=\"C_00020005\" name=\"C_00020005\" target=\"WMain\""),
            std::string::npos);
  EXPECT_NE(html.find("?ITEM=C_00020005&amp;SCD=800%2C600&amp;"), std::string::npos);
  EXPECT_NE(html.find("-6\""), std::string::npos);  // the edit link to page 6 for a level-3 user
  EXPECT_NE(html.find("<td class=\"nobr\">&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;Caption&nbsp;&lt;b&gt;</td>"),
            std::string::npos);
  // Neither tag may appear raw: one comes from the node's name, the other from the caption.
  EXPECT_EQ(html.find("<em>"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  // The buffer is emptied before each further row, so the negative checks cannot meet text of an
  // earlier one.
  b.Reset();
  EmitPictureChooserRow(2, 5, item, 0);
  EXPECT_EQ(std::string(b.View()).rfind("<td><img align=\"middle\" src=\"/WEB/LIB", 0), 0u);
  EXPECT_NE(std::string(b.View()).find("Border=\"0\"  id=\"C_00020005\" name=\"C_00020005\" class=\"WDD\""),
            std::string::npos);
  b.Reset();
  b.UserLevel = 2;
  EmitItemRowCells(2, 5, item, "C", nullptr, 3, 4, 6, 1, "", false);
  EXPECT_EQ(std::string(b.View()).find("MoveUpDown"), std::string::npos);  // no owner: no arrows
  EXPECT_EQ(std::string(b.View()).find("-6\""), std::string::npos);        // no edit link below level 3
  top->Destroy();

  struct Case {
    const char* Url;
    const char* Want;
  } cases[] = {{"/WSID0000000012/a/b", "/a/b"},
               {"/WSID0000000000/a", "/WSID0000000000/a"},
               {"/a/b", "/a/b"},
               {"/WSID0000000012", "/"}};
  // A session prefix is removed only when its number is not zero; the all-zero one stays part of
  // the path. When nothing follows the prefix the result is "/", not an empty string.
  for (const Case& c : cases) EXPECT_EQ(StripSessionFromUrl(c.Url), c.Want);
}

}  // namespace

namespace {

TEST(DeleteConfirmation, AsksWithTheLabelAndPostsToTheDeleteCode) {
  TNod* top = TNod::Create(ClassTNodFolder, ":", nullptr);
  TNod* dev = TNod::Create(ClassTNodFolder, "Dev", top);
  THTMLBuffer b;
  TCurrentPageScope scope(&b);
  b.Query = "KillConf&Refr&";
  b.WriteDeleteConfirmPage(dev);
  // The page is ended before its text is read, so the checks see it complete.
  b.EndPage();
  std::string html(b.View());
  EXPECT_NE(html.find("action=\"/Dev-32767?KillConf"), std::string::npos);
  // The label is cut first and escaped afterwards; the other order could cut through an entity and
  // count its characters against the 255.
  EXPECT_NE(html.find("\"" + Escape(CutText(dev->GetLabel(), 255), kEscapeHtmlText) + "\"</td>"),
            std::string::npos);
  EXPECT_NE(html.find("_RemoveItemFromURL(MP.document.URL,'ITEM')"), std::string::npos);
  EXPECT_NE(html.find("WThisWinDoClose();"), std::string::npos);  // the close button of the header
  top->Destroy();
}

}  // namespace

namespace {

// Through the server: "KillConf" in the query (any letter case) answers the confirmation instead of the
// node's page, and asking deletes nothing.
TEST(DeleteConfirmation, ServerAnswersKillConfWithTheConfirmationPage) {
  TNod* top = TNod::Create(ClassTNodFolder, ":", nullptr);
  TNod* dev = TNod::Create(ClassTNodFolder, "Dev", top);
  {
    webtest::TWebClient web(top);
    // The lower-case spelling shows that the server ignores case when it looks for the word in the
    // query.
    webtest::TAnswer ask = web.Get("/Dev?killconf&Refr", 4);
    EXPECT_NE(ask.Body.find("/Dev-32767?"), std::string::npos);
    EXPECT_NE(ask.Body.find("\"" + Escape(CutText(dev->GetLabel(), 255), kEscapeHtmlText) + "\"</td>"),
              std::string::npos);
    // The same node must still be found under its name: showing the question must not delete it.
    EXPECT_EQ(top->FindChildByName("Dev"), dev);
    webtest::TAnswer plain = web.Get("/Dev", 4);
    // The page number 32767 marks the confirmation, so a plain request must not contain it.
    EXPECT_EQ(plain.Body.find("Dev-32767"), std::string::npos);
  }
  top->Destroy();
}

}  // namespace
