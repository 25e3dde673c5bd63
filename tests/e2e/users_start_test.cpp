// The users at the program's start: a first start gives Admin a random password written to the data folder
// (never to the log), the application file keeps only its hash, and a restart keeps the users. The test
// reads what the program left with the program's own flash and container code, in this process.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "services/users/user.h"
#include "services/users/user_folder.h"
#include "testing/files.h"
#include "testing/flash_image.h"
#include "testing/process.h"
#include "testing/program_ports.h"
#include "testing/tcp_client.h"

namespace fs = std::filesystem;

namespace {

class UsersStart : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvo-e2e-users-XXXXXX";
    dir_ = mkdtemp(tmpl);
    data_ = dir_ / "data";
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Starts the program (its web server on a free port: "ready" waits for it), closes it once it is ready (the
  // close saves) and answers its log.
  std::string StartAndClose(const std::vector<std::string>& more = {}) {
    TProcess run;
    if (StartOnFreeHttpPort(run, [&](uint16_t port) {
          std::vector<std::string> args = {ORVO_BINARY,          "--data-dir", data_.string(), "--http-port",
                                           std::to_string(port), "--listen",   "127.0.0.1"};
          args.insert(args.end(), more.begin(), more.end());
          return args;
        }) == 0)
      return "<not started>\n" + run.Output();
    EXPECT_TRUE(run.WaitFor("\nready\n")) << run.Output();
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(), 0) << run.Output();
    return run.Output();
  }
  fs::path PasswordFile() const { return data_ / "initial-admin-password"; }
  std::string ReadPasswordFile() const {
    std::ifstream in(PasswordFile(), std::ios::binary);
    std::string line;
    std::getline(in, line);
    return line;
  }

  fs::path dir_, data_;
};

// The saved tree loaded in this process (as the program builds it): its user folder answers the checks.
class TSavedTree : public TTree {
 public:
  using TTree::TTree;
  TNodFolderUser* Users() const { return GlobalUserFolder(); }
  TNodUser* User(const std::string& name) const {
    return Users() != nullptr ? dynamic_cast<TNodUser*>(Users()->FindChildByName(name)) : nullptr;
  }
};

// The application file of a data folder's flash image, as the program wrote it.
std::string ApplicationFile(const fs::path& data) {
  TImage image(data / "param" / "orvo-Data-PC.Flash");
  return image.File("Structure.ZQ7");
}

TEST_F(UsersStart, AFirstStartGivesAdminARandomPasswordInAFileAndOnlyItsHashIsSaved) {
  const std::string log1 = StartAndClose();
  ASSERT_TRUE(fs::exists(PasswordFile())) << log1;
  struct stat st {};
  ASSERT_EQ(stat(PasswordFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string password = ReadPasswordFile();
  EXPECT_EQ(password.size(), 15u);
  EXPECT_NE(log1.find("users: the first password of Admin is in " + PasswordFile().string()),
            std::string::npos)
      << log1;
  EXPECT_EQ(log1.find(password), std::string::npos) << "the log never holds the password";

  const std::string file = ApplicationFile(data_);
  ASSERT_NE(file, "<none>");
  EXPECT_EQ(file.find(password), std::string::npos) << "no clear password in the application file";
  {
    TSavedTree tree(file);
    ASSERT_TRUE(tree.Loaded());
    struct TRow {
      const char* Name;
      bool Enabled;
      int Kind;
    } rows[] = {{"Anonymous", false, 1}, {"System", false, 2}, {"Admin", true, 4}};
    for (const TRow& r : rows) {
      TNodUser* user = tree.User(r.Name);
      ASSERT_NE(user, nullptr) << r.Name;
      EXPECT_EQ(user->Enabled(), r.Enabled) << r.Name;
      EXPECT_EQ(user->Kind(), r.Kind) << r.Name;
    }
    EXPECT_EQ(tree.Users()->FindUserByLogin("admin", password, 0), tree.User("Admin"));
    EXPECT_EQ(tree.Users()->FindUserByLogin("System", "", 0), nullptr);
  }

  // A restart keeps the users and the password; nothing new is generated.
  const std::string log2 = StartAndClose();
  EXPECT_EQ(log2.find("users:"), std::string::npos) << log2;
  EXPECT_EQ(ReadPasswordFile(), password);
  TSavedTree again(ApplicationFile(data_));
  ASSERT_TRUE(again.Loaded());
  EXPECT_EQ(again.Users()->FindUserByLogin("Admin", password, 0), again.User("Admin"));
}

TEST_F(UsersStart, AGivenAdminPasswordIsUsedInsteadAndNeverStoredInTheSettings) {
  for (const std::vector<std::string>& option :
       {std::vector<std::string>{"--admin-password", "Given-Pw1"},
        std::vector<std::string>{"--set", "USER.AdminPassword=Given-Pw1"}}) {
    SCOPED_TRACE(option[0]);
    fs::remove_all(data_);
    const std::string log = StartAndClose(option);
    EXPECT_FALSE(fs::exists(PasswordFile())) << log;
    EXPECT_EQ(log.find("Given-Pw1"), std::string::npos) << log;
    const std::string bytes = FileBytes(data_ / "param" / "orvo-Data-PC.Flash");
    EXPECT_EQ(bytes.find("Given-Pw1"), std::string::npos) << "neither settings nor application file hold it";
    TSavedTree tree(ApplicationFile(data_));
    ASSERT_TRUE(tree.Loaded());
    EXPECT_EQ(tree.Users()->FindUserByLogin("Admin", "Given-Pw1", 0), tree.User("Admin"));
  }
}

// Admin's password holds at most 15 characters: 15 are taken whole; a longer one is refused at the start
// with the reason (a cut password would be one nobody types), and Admin keeps the password it had.
TEST_F(UsersStart, AnAdminPasswordLongerThan15CharactersIsRefusedAtTheStart) {
  const std::string fifteen = "Fifteen-Chars-1";
  const std::string sixteen = "Sixteen-Chars-16";
  ASSERT_EQ(fifteen.size(), 15u);
  ASSERT_EQ(sixteen.size(), 16u);
  StartAndClose({"--admin-password", fifteen});
  for (const std::vector<std::string>& option :
       {std::vector<std::string>{"--admin-password", sixteen},
        std::vector<std::string>{"--set", "USER.AdminPassword=" + sixteen}}) {
    SCOPED_TRACE(option[0]);
    std::vector<std::string> args = {
        ORVO_BINARY, "--data-dir", data_.string(), "--http-port", std::to_string(FreePort()),
        "--listen",  "127.0.0.1"};
    args.insert(args.end(), option.begin(), option.end());
    TCaptured run = RunCaptured(args);
    EXPECT_EQ(run.Status, 2) << run.Out << run.Err;
    EXPECT_NE(run.Err.find("takes at most 15 characters"), std::string::npos) << run.Err;
    EXPECT_EQ((run.Out + run.Err).find(sixteen), std::string::npos) << "the password is never echoed";
  }
  TSavedTree tree(ApplicationFile(data_));
  ASSERT_TRUE(tree.Loaded());
  EXPECT_EQ(tree.Users()->FindUserByLogin("Admin", fifteen, 0), tree.User("Admin"));
}

}  // namespace
