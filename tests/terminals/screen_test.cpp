// The screen base and the menu terminal's settings as nodes: the Title and the label, "Show" with no
// terminal, the menu of the enabled entries and the access level of the two codes.
#include <gtest/gtest.h>

#include <string>

#include "nodes/values.h"
#include "terminals/text/menu_terminal.h"
#include "testing/resources.h"

namespace terminal_screen_test {

class MenuTerminalScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_ = static_cast<TNodVisualStd*>(rig_.Add(ClassTNodVisualStd, "Ecran", &rig_.Root()));
  }
  TResourceRig rig_;
  TNodVisualStd* screen_ = nullptr;
};

TEST_F(MenuTerminalScreen, TheTitleKeepsNineteenCharactersAndIsTheLabel) {
  EXPECT_EQ(screen_->Title(), "Ecran");
  SetChildText(*screen_, kScreenTitle, "Chaufferie principale Nord");
  EXPECT_EQ(screen_->Title(), "Chaufferie principa");
  EXPECT_EQ(screen_->GetLabel(), "Chaufferie principa");
  // No terminal listens: showing changes nothing.
  SetChildBoolean(*screen_, kScreenShow, true);
  EXPECT_EQ(screen_->Title(), "Chaufferie principa");
}

TEST_F(MenuTerminalScreen, TheMenuAndTheAccessLevels) {
  EXPECT_EQ(screen_->BuildMenu(), "1=Journal|2=Zones|3=Etats");
  SetChildBoolean(*screen_, kVisualTraceEnabled, true);
  SetChildBoolean(*screen_, kVisualJrnlEnabled, false);
  EXPECT_EQ(screen_->BuildMenu(), "1=Zones|2=Etats|3=Traces");
  const struct {
    const char* Cons;
    const char* Comm;
    const char* Entered;
    uint8_t Level;
  } cases[] = {
      {"", "", "", kVisualLevelCommand},       {"", "22", "22", kVisualLevelCommand},
      {"", "22", "", kVisualLevelConsult},     {"11", "", "11", kVisualLevelConsult},
      {"11", "", "", kVisualLevelNone},        {"11", "22", "22", kVisualLevelCommand},
      {"11", "22", "11", kVisualLevelConsult}, {"11", "22", "33", kVisualLevelNone},
  };
  for (const auto& c : cases) {
    SetChildText(*screen_, kVisualCodeCons, c.Cons);
    SetChildText(*screen_, kVisualCodeComm, c.Comm);
    TVisualStdSession s;
    s.EnteredCode = c.Entered;
    EXPECT_EQ(screen_->AccessLevel(s), c.Level) << c.Cons << "/" << c.Comm << "/" << c.Entered;
  }
}

}  // namespace terminal_screen_test
