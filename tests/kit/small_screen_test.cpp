// The small-screen writers: labels cut to fit behind an alert link, and the value fields of a panel, shown
// or editable by the page's write permission and the node's flags.
#include "kit/small_screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kit/page_buffer.h"
#include "nodes/named.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "testing/values.h"

namespace {

TEST(SmallScreenLabel, LongLabelsAreCutBehindAnAlertOfTheWholeText) {
  const std::string label45(45, 'x');
  const struct {
    std::string Text;
    std::string Suffix;
    // The limit counts the three dots: 45 characters at limit 40 leave 37 and "...". With the
    // suffix "(12)" the limit 12 drops by 4 + 3 to 5, which leaves "Bo" and the dots.
    size_t Limit;
    std::string Expected;
  } cases[] = {
      {"Pump", "", 40, "Pump"},
      {std::string(40, 'a'), "", 40, std::string(40, 'a')},
      {label45, "", 40,
       "<a href=\"#\" onClick=\"alert('" + label45 + "')\" class=\"alert\">" + std::string(37, 'x') +
           "...</a>"},
      // A suffix takes its length and 3 more from the limit, and is not written.
      {"Boiler room", "(12)", 12, "<a href=\"#\" onClick=\"alert('Boiler room')\" class=\"alert\">Bo...</a>"},
      {"a<b", "", 40, "a&lt;b"},
      {"It's a \"long\" <label> for a pump", "", 10,
       "<a href=\"#\" onClick=\"alert('It\\'s a \\&quot;long\\&quot; &lt;label&gt; for a pump')\" "
       "class=\"alert\">It&#39;s&nbsp;a&nbsp;...</a>"},
  };
  // The cut comes before the escaping, so an entity is never split: limit 10 keeps the seven
  // characters "It's a ", which are then escaped. The alert text is escaped for the script first
  // and for the attribute after that.
  for (const auto& c : cases) EXPECT_EQ(PPCShortLabel(c.Text, c.Suffix, c.Limit), c.Expected) << c.Text;
}

class SmallScreenFields : public ::testing::Test {
 protected:
  void SetUp() override {
    top_ = TNod::Create(ClassTNodFolder, ":", nullptr);
    number_ = TNod::Create(ClassTNodVarLong, "Count", top_);
    number_->SetFlags(0xB7);
    SetAsLong(*number_, 42);
    blob_ = TNod::Create(ClassTNodVarBLOBText, "Notes", top_);
    blob_->SetFlags(0xB7);
    on_ = TNod::Create(ClassTNodVarBoolean, "On", top_);
    on_->SetFlags(0xB7);
  }
  void TearDown() override { top_->Destroy(); }
  // Starts each call with an empty buffer, so the result is just what that writer wrote under the
  // given permission.
  std::string Out(bool permission, const std::function<void()>& write) {
    b_.Reset();
    b_.WritePermission = permission;
    write();
    return Content(b_);
  }

  THTMLBuffer b_;
  // Must stay below b_, whose address it takes: members are built in this order and destroyed in
  // reverse, so the scope ends before its buffer.
  TCurrentPageScope scope_{&b_};
  TNod* top_ = nullptr;
  TNod* number_ = nullptr;
  TNod* blob_ = nullptr;
  TNod* on_ = nullptr;
};

TEST_F(SmallScreenFields, ValuesAreShownOrEditableByThePagesPermission) {
  // A text BLOB shows only this word, even when an editable field is asked for and the page may
  // write.
  EXPECT_EQ(Out(true, [this] { PPCWriteValue(blob_, true, 10); }), "BLOB");
  EXPECT_EQ(Out(false, [this] { PPCWriteFieldValue(number_, "Count", true, 10); }), "<b>Count:&nbsp;</b>42");
  EXPECT_NE(Out(true, [this] { PPCWriteValue(number_, true, 10); }).find("size=\"10\""), std::string::npos);
  // Permission alone is not enough: the caller must ask for an editable field too.
  EXPECT_EQ(Out(true, [this] { PPCWriteValue(number_, false, 10); }), "42");
  const std::string select = Out(true, [this] { PPCWriteValue(on_, true, 10); });
  EXPECT_NE(select.find("name=\":On\""), std::string::npos) << select;
  // The boolean was never given a value in SetUp, so option 0 is the selected one.
  EXPECT_NE(select.find("value=\"0\" selected"), std::string::npos) << select;
  EXPECT_EQ(Out(true, [] { PPCWriteValue(nullptr, true, 10); }), "");
  // A value that is not saved is never an input.
  number_->SetFlags(0x97);
  // 0x97 is 0xB7 without bit 0x20; clearing that bit alone turns the input into plain text.
  EXPECT_EQ(Out(true, [this] { PPCWriteValue(number_, true, 10); }), "42");
}

}  // namespace
