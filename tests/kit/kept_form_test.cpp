// A kept form: formed once with the kit's writers, then copied with its live parts (values, check boxes
// with their ids, a given text) written in; the copy is byte for byte what the writers would write.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kit/kept_form.h"
#include "kit/kept_markup.h"
#include "kit/page_kit.h"
#include "nodes/named.h"
#include "nodes/values.h"
#include "nodes/variables.h"

namespace {

class KeptForm : public ::testing::Test {
 protected:
  void SetUp() override {
    top_ = TNod::Create(ClassTNodFolder, "Top", nullptr);
    node_ = TNod::Create(ClassTNodFolder, "Dev", top_);
    text_ = Child(ClassTNodVarString, "Name");
    number_ = Child(ClassTNodVarLong, "Count");
    flag_ = Child(ClassTNodVarBoolean, "On");
    b_.CurrentNode = node_;
  }
  void TearDown() override { top_->Destroy(); }
  TNod* Child(const TNodClass& cls, const char* name) {
    TNod* n = TNod::Create(cls, name, node_);
    n->SetFlags(n->Flags() | kNodValuePersistent);
    return n;
  }
  // The rows of the form: a text field, a number field, a check box and a note the form gives.
  void WriteRows(std::string_view note) {
    b_.WriteLabelTextInputRow("Name", 20, false, true, text_, "", "", "", false, "");
    b_.WriteLabelTextInputRow("Count", 6, false, true, number_, "", "", "", false, "");
    b_.WriteLabelCheckBoxRow("On", b_.WritePermission, flag_);
    b_.BeginLabelRow("State");
    {
      TKeptFormHole hole(b_, TFormHoleKind::kGivenNote);
      b_.WriteSpanText(note, false, true);
    }
    b_.EndLabelRow();
  }
  // A page: a prefix (the form's place in the page gives the check box ids), then the rows, written
  // through the kept form when `kept` is set, else by the writers themselves.
  std::string Page(const std::string& prefix, std::string_view note, TKeptForm* kept) {
    b_.Reset();
    b_.CurrentNode = node_;
    b_.WritePermission = writer_;
    b_.Write(prefix);
    if (kept == nullptr) {
      WriteRows(note);
    } else {
      TKeptKey& key = kept->NewKey();
      AppendKeyPart(key, writer_);
      const std::string_view texts[] = {note};
      kept->Write(b_, texts, [&] {
        ++formed_;
        WriteRows(note);
      });
    }
    return std::string(b_.View());
  }

  THTMLBuffer b_;
  TCurrentPageScope scope_{&b_};
  TNod* top_ = nullptr;
  TNod* node_ = nullptr;
  TNod* text_ = nullptr;
  TNod* number_ = nullptr;
  TNod* flag_ = nullptr;
  bool writer_ = true;
  int formed_ = 0;
};

TEST_F(KeptForm, ACopyIsWhatTheWritersWriteForEveryStateOfItsHoles) {
  const struct {
    const char* Text;
    const char* Count;
    const char* On;
    std::string Prefix;
    const char* Note;
    bool Writer;
  } cases[] = {
      {"plain", "1", "1", "", "Run", true},
      {"", "0", "0", "x", "", true},  // an empty value writes no value attribute
      {"a <b> & \"c\"", "-42", "1", std::string(997, 'p'), "<Run> & \"Wait\"", true},
      {"\xE9t\xE9", "123456", "0", std::string(10000, 'q'), "Hors service", true},
      {"read <only>", "7", "1", "yy", "Run", false},  // a reader gets texts and disabled boxes
      {"read again", "8", "0", std::string(55, 'r'), "Stop", false},
      {"writer again", "9", "1", "", "Run", true},
  };
  TKeptForm kept;
  int formations = 0;
  bool last_writer = !cases[0].Writer;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    SetAsText(*text_, c.Text);
    SetAsText(*number_, c.Count);
    SetAsText(*flag_, c.On);
    writer_ = c.Writer;
    const std::string want = Page(c.Prefix, c.Note, nullptr);
    EXPECT_EQ(Page(c.Prefix, c.Note, &kept), want);
    // Formed again only when its key (here, the rights) changed; copied otherwise.
    if (c.Writer != last_writer) ++formations;
    last_writer = c.Writer;
    EXPECT_EQ(formed_, formations);
    EXPECT_EQ(Page(c.Prefix, c.Note, &kept), want);
    EXPECT_EQ(formed_, formations);
  }
}

TEST_F(KeptForm, AFormWhosePageWasEmptiedWhileFormingOrThatIsFormedInsideAnotherIsNotKept) {
  TKeptForm kept;
  TKeptKey& key = kept.NewKey();
  AppendKeyPart(key, "k");
  int runs = 0;
  const std::string_view texts[] = {"Run"};
  const auto emptied = [&] {
    ++runs;
    b_.Write("<tr>");
    {
      TKeptFormHole hole(b_, TFormHoleKind::kValueText, text_);
      b_.Reset();
    }
    b_.Write("after");
  };
  b_.Write("page ");
  kept.Write(b_, texts, emptied);
  kept.Write(b_, texts, emptied);
  EXPECT_EQ(runs, 2);

  TKeptForm outer, inner;
  outer.NewKey();
  inner.NewKey();
  int inner_runs = 0;
  for (int i = 0; i < 2; ++i) {
    b_.Reset();
    outer.Write(b_, texts, [&] {
      b_.Write("<outer>");
      inner.Write(b_, texts, [&] {
        ++inner_runs;
        WriteRows("Run");
      });
    });
  }
  EXPECT_EQ(inner_runs, 1);  // the outer form was copied the second time, the inner one with it
  const std::string copied(b_.View());
  b_.Reset();
  b_.Write("<outer>");
  WriteRows("Run");
  EXPECT_EQ(copied, std::string(b_.View()));
}

}  // namespace

namespace {

// Kept markups: whatever keys came before, in whatever order, each Write gives the markup of its own key, and
// a key asked again is copied rather than formed (while the keys are fewer than the places).
TEST(KeptMarkups, EachKeyGivesItsOwnMarkupWhateverKeysCameBefore) {
  THTMLBuffer page;
  TKeptMarkups kept;
  int formed = 0;
  auto write = [&](const std::string& text) {
    page.Reset();
    AppendKeyPart(kept.NewKey(), text);
    kept.Write(page, [&] {
      ++formed;
      page.Write("<" + text + ">");
    });
    return std::string(page.View());
  };
  const struct {
    const char* Name;
    std::vector<std::string> Keys;
  } cases[] = {
      {"one key again and again", {"a", "a", "a"}},
      {"two keys in turn", {"a", "b", "a", "b"}},
      {"keys of the same size", {"ab", "ba", "ab", "bb", "ba"}},
      {"a key and its prefix", {"abc", "ab", "abc", "a"}},
      {"more keys than the slots tried first", {"k1", "k2", "k3", "k4", "k5", "k6", "k1", "k6", "k2", "k5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const std::string& key : c.Keys) EXPECT_EQ(write(key), "<" + key + ">");
  }
  // Keys already formed are copied.
  formed = 0;
  for (const char* key : {"a", "b", "k3", "abc", "k1"}) EXPECT_EQ(write(key), std::string("<") + key + ">");
  EXPECT_EQ(formed, 0);
}

}  // namespace
