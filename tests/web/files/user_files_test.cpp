// Files users put into the web tree and the access folder, served by the HTTP server: names mapped to
// nodes, content kinds, paths of file names, unsafe names, and the folder's own read and write levels.
#include <gtest/gtest.h>

#include <string>

#include "kernel/buffer.h"
#include "nodes/named.h"
#include "nodes/values.h"
#include "testing/web_fixture.h"
#include "web/files/access_folder.h"
#include "web/files/user_files.h"
#include "web/files/web_files.h"

namespace {

class UserFiles : public WebPageTest {
 protected:
  void SetUp() override {
    WebPageTest::SetUp();
    web_ = TNod::Create(ClassTNodFolderWEB, "WEB", top_);
    top_->RunStage(kNodStageStart);
  }
  // A file below the web root holding the text.
  TNod* Put(const std::string& path, const std::string& content) {
    TNod* node = CreateWebFileNode(path, web_);
    if (node != nullptr) {
      TBuffer b(0, 0);
      b.AppendStr(content);
      SetAsBuffer(*node, &b);
    }
    return node;
  }

  TNod* web_ = nullptr;
};

TEST_F(UserFiles, NamesMapToNodesAndLongOrUncleanNamesToNumberedOnes) {
  struct TCase {
    std::string Path, Node, FileName;
    const TNodClass* Class;
  } cases[] = {
      {"logo.gif", "logo~gif", "", &ClassTNodWEBFileImg},
      {"/up/1logo.gif", "FILE0001~gif", "1logo.gif", &ClassTNodWEBFileImg},
      {"README", "README", "", &ClassTNodWEBFile},
      {"a_very_long_name_of_a_file.txt", "FILE0001~txt", "a_very_long_name_of_a_file.txt", &ClassTNodWEBFile},
  };
  for (const TCase& c : cases) {
    TNod* node = CreateWebFileNode(c.Path, web_);
    ASSERT_NE(node, nullptr) << c.Path;
    EXPECT_EQ(node->GetName(), c.Node) << c.Path;
    EXPECT_EQ(&node->Class(), c.Class) << c.Path;
    EXPECT_EQ(GetChildText(*node, kWebFileName), c.FileName) << c.Path;
    EXPECT_EQ(FindWebFileNode(c.Path, web_), node) << c.Path;
  }
  // Names that would leave the folder or carry control characters make no node.
  for (const char* bad : {"..", ".", "a\\b", "bad\x01name", ""})
    EXPECT_EQ(CreateWebFileNode(bad, web_), nullptr) << bad;
  TNod* folder = CreateWebFolderNode("a folder name longer than twenty", web_);
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->GetName(), "FOLDER01");
  EXPECT_EQ(static_cast<TNodForWEB*>(folder)->GetFileName(), "a folder name longer than twenty");
}

TEST_F(UserFiles, FilesAreServedUnderTheirPathsWithTheirContentKind) {
  Put("logo.gif", "GIF89a and some picture bytes");
  Put("picture.dat", "GIF89a stored under another name");
  Put("my logo.png", "\x89PNG\r\n\x1a\n and the rest of it");
  Put("notes.txt", "plain words");
  struct TCase {
    std::string Path, Type, Body;
  } cases[] = {
      {"/WEB/logo.gif", "image/gif", "GIF89a and some picture bytes"},
      {"/WEB/picture.dat", "image/gif", "GIF89a stored under another name"},
      {"/WEB/my%20logo.png", "image/png", "\x89PNG\r\n\x1a\n and the rest of it"},
      {"/WEB/MY%20LOGO.PNG", "image/png", "\x89PNG\r\n\x1a\n and the rest of it"},
  };
  for (const TCase& c : cases) {
    webtest::TAnswer a = Client().Get(c.Path, 1);
    EXPECT_EQ(a.Status(), "HTTP/1.1 200 Ok") << c.Path;
    EXPECT_EQ(a.Field("Content-Type"), c.Type) << c.Path;
    EXPECT_EQ(a.Body, c.Body) << c.Path;
  }
  EXPECT_NE(Client().Get("/WEB/notes.txt", 1).Field("Content-Type"), "text/html");
  // Paths that climb out of the folder find nothing.
  for (const char* path : {"/WEB/../WEB/logo.gif", "/WEB/%2e%2e/WEB/logo.gif", "/WEB/%2E%2E", "/WEB/a%5Cb"})
    EXPECT_EQ(Client().Get(path, 4).Status(), "HTTP/1.1 404 Not Found") << path;
}

TEST_F(UserFiles, TheAccessFolderClampsItsLevelsAndShowsThemToAdministratorsOnly) {
  auto* folder = static_cast<TNodFolderFireWall*>(TNod::Create(ClassTNodFolderFireWall, "Vault", top_));
  TNod* inner = TNod::Create(ClassTNodFolder, "Inner", folder);
  EXPECT_EQ(folder->GetReadLevel(), 4);
  EXPECT_EQ(inner->GetReadLevel(), 4);  // inherited
  EXPECT_EQ(Client().Get("/Vault/Inner", 3).Body.find("Inner"), std::string::npos);
  struct TCase {
    int32_t Posted;
    int32_t Stored;
  } cases[] = {{9, 4}, {-1, 0}, {3, 3}};
  for (const TCase& c : cases) {
    SetAsLong(*folder->ChildById(kAccessRead), c.Posted);
    EXPECT_EQ(GetAsLong(*folder->ChildById(kAccessRead)), c.Stored) << c.Posted;
  }
  // An installer reads the folder now, without its levels; an administrator sees the choices 0..4.
  std::string installer = Client().Get("/Vault", 3).Body;
  EXPECT_NE(installer.find("Inner"), std::string::npos);
  EXPECT_EQ(installer.find("ReadAcces"), std::string::npos);
  std::string admin = Client().Get("/Vault", 4).Body;
  EXPECT_NE(admin.find("ReadAcces"), std::string::npos);
  EXPECT_NE(admin.find("value=\"4\""), std::string::npos);
  // Posted by an installer, a level change is refused (the folder's write level is 4).
  Client().Get("/Vault?ReadAcces=0", 3);
  EXPECT_EQ(GetAsLong(*folder->ChildById(kAccessRead)), 3);
  // The web root lets guests read it again at every start.
  SetAsLong(*web_->ChildById(kAccessRead), 4);
  web_->RunStage(kNodStageStop);
  TNod* restarted = TNod::Create(ClassTNodFolderWEB, "WEB2", top_);
  restarted->RunStage(kNodStageStart);
  EXPECT_EQ(restarted->GetReadLevel(), 1);
}

}  // namespace
