// The tree's record format and the graph's script calls: what the browser scripts read, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/graph.h"
#include "kit/page_kit.h"
#include "kit/tree.h"
#include "nodes/named.h"
#include "testing/values.h"

namespace {

// The script string as the browser reads it (backslash pairs give their character).
std::string Unescaped(const std::string& written) {
  std::string out;
  for (size_t i = 0; i < written.size(); ++i) {
    // A backslash at the very end has nothing to pair with and is kept as it is, which also stops
    // the read of the next character from leaving the string.
    if (written[i] != '\\' || i + 1 >= written.size()) {
      out.push_back(written[i]);
      continue;
    }
    char c = written[++i];
    out.push_back(c == 't' ? '\t' : c == 'n' ? '\n' : c);
  }
  return out;
}

class TreeAndGraph : public ::testing::Test {
 protected:
  void SetUp() override { b_.Clear(true); }
  // The tests create their controls with new and never delete them; the page's FreeControls is
  // called here instead.
  void TearDown() override { b_.FreeControls(); }
  THTMLBuffer b_;
  TCurrentPageScope scope_{&b_};
};

TEST_F(TreeAndGraph, TreeRecordsAndOpenPath) {
  auto* tree = new THTMLTree(nullptr, nullptr, "T", false, false, "");
  tree->AddItem(nullptr, "A", "/x", 357696, false, false, ":A", 0);
  int level = 0;
  std::string one = Unescaped(tree->Serialize(level));
  // The head has 22 characters: six hex digits for the next sibling, four for the record's length,
  // three flags, eight hex digits for the number (357696 is 57540) and one more digit. The texts
  // follow, each after a tab. 001E is 30, the whole record.
  EXPECT_EQ(one, std::string("000000") + "001E" + "000" + "00057540" + "0" + "\tA\t/x\t:A");
  EXPECT_EQ(one.size(), 30u);
  EXPECT_EQ(level, 1);

  // Two roots: the first record points at the second; a selected item at depth 3 opens its ancestors.
  auto* t2 = new THTMLTree(nullptr, nullptr, "T2", true, true, "");
  TTreeItem* r1 = t2->AddItem(nullptr, "  Root   one ", "", 1, false, false, "", 0);
  TTreeItem* c1 = t2->AddItem(r1, "Child", "", 2, false, false, "v\"<", kTreeBold);
  t2->AddItem(c1, "Deep", "", 3, true, false, "", 0);
  t2->AddItem(nullptr, "Root2", "", 4, false, false, "", 0);
  std::string written = t2->Serialize(level);
  std::string text = Unescaped(written);
  EXPECT_EQ(level, 3);
  // Positions count characters as the browser reads them. In the written string the escaped tabs
  // and quotes take more room, so these offsets fit only the unescaped text.
  size_t second = std::stoul(text.substr(0, 6), nullptr, 16);
  // The caption starts 23 characters into a record, after the 22 of the head and a tab.
  EXPECT_EQ(text.substr(second + 23, 5), "Root2");
  EXPECT_NE(text.find("Root&nbsp;one\t"), std::string::npos);  // blanks compacted, then escaped
  size_t child = std::stoul(text.substr(6, 4), nullptr, 16);   // the first child follows its parent
  EXPECT_EQ(text.substr(child + 23, 5), "Child");
  EXPECT_EQ(text[child + 11], '1');  // has children
  // The length of a record leads to what follows it, here the first child, so adding it to the
  // child's position finds "Deep".
  size_t deep = child + std::stoul(text.substr(child + 6, 4), nullptr, 16);
  // The path lists record positions from the selected item up to its root, whose record starts at
  // 0. OpenPath is compared only after Serialize, once the positions are known.
  EXPECT_EQ(t2->OpenPath, std::to_string(deep) + "|" + std::to_string(child) + "|0");
  // A bare quote would end the script string that carries the records.
  EXPECT_EQ(written.find("v\"<"), std::string::npos);  // values are script-escaped
  EXPECT_NE(written.find("v\\\"<"), std::string::npos);

  // An empty tree: an empty first argument and level 1; the rendered call and table.
  auto* empty = new THTMLTree(nullptr, nullptr, "E", false, false, "");
  empty->Render();
  // Rendering writes to two places: the script call goes to section 1 and the table it names to
  // the page itself.
  std::string load = Content(ScriptSection(1));
  EXPECT_NE(load.find("WTreeExecute(\"\",1,\"E\",1926449,1926529,1926606,\"E\",\"\",0,false,false,5844,\"\","
                      "null,false,null,\"\",\"#E1E1E1\");"),
            std::string::npos)
      << load;
  EXPECT_NE(Content(b_).find("<Table id=\"MenuE\" cellSpacing=\"0\" cellPadding=\"0\" border=\"0\"></Table>"),
            std::string::npos);
}

TEST_F(TreeAndGraph, PostedMovesNeedRightsOnBothEnds) {
  TNod* root = TNod::Create(ClassTNodFolder, ":", nullptr);
  TNod* a = TNod::Create(ClassTNodFolder, "A", root);
  TNod* bnode = TNod::Create(ClassTNodFolder, "B", root);
  b_.SiteRoot = root;
  b_.CurrentNode = root;
  // The result tells whether the text had the form source^target, not whether a node moved: the
  // refused moves below return true as well, so the parent has to be checked separately.
  EXPECT_FALSE(LinkNodesFromText("a^b^c"));
  EXPECT_FALSE(LinkNodesFromText("nothing"));
  // Without write permission nothing moves.
  b_.WritePermission = false;
  b_.UserLevel = 4;
  EXPECT_TRUE(LinkNodesFromText(":A^:B"));
  EXPECT_EQ(a->Parent(), root);
  // With permission but a user level below the nodes' write level: nothing moves.
  b_.WritePermission = true;
  b_.UserLevel = 0;
  // Only A gets a write level. User level 0 is below 3 and is refused; level 4 passes further
  // down.
  a->SetWriteLevel(3);
  EXPECT_TRUE(LinkNodesFromText(":A^:B"));
  EXPECT_EQ(a->Parent(), root);
  b_.UserLevel = 4;
  EXPECT_TRUE(LinkNodesFromText(":A^:B"));
  EXPECT_EQ(a->Parent(), bnode);
  // Of the path before the caret only the last name stays, joined to the child's name by a dot.
  EXPECT_EQ(CaretTextToChildPath(":A.B.C^X"), "C.X");
  root->Destroy();
}

TEST_F(TreeAndGraph, GraphCalls) {
  // The pair 0.5, 1 comes out in the script call as 1, 0.5. The unit is split into two literals
  // because C is a hex digit and would otherwise be read as part of the \xB0 escape.
  auto* graph = new THTMLGraph(nullptr, nullptr, "G", 100, 8, 200, 300, 150, 10, 10, 280, 130, 0, 100, -5, 5,
                               0.5, 1, "x \"in\"", "y", "s",
                               "\xB0"
                               "C",
                               2);
  graph->Render();
  std::string load = Content(ScriptSection(1));
  EXPECT_NE(load.find("WGraphCreate(\"G\",100,8,200,300,150,10,10,280,130,0,100,-5,5,1,0.5,\"x \\\"in\\\"\","
                      "\"y\",\"s\",\"\xB0"
                      "C\",2);"),
            std::string::npos)
      << load;
  EXPECT_NE(load.find("WGraphStart(\"G\");"), std::string::npos);
  EXPECT_EQ(load.find("WGraphAddCurve"), std::string::npos);
  EXPECT_NE(Content(b_).find("<TABLE id=\"G\" TableLeft=0 TableTop=0 class=\"no-select\"></TABLE>"),
            std::string::npos);
  THTMLGraphCurve* curve = graph->AddCurve("C1", 10, 2, "#FF0000", 2, kGraphEditY);
  // ScriptLines builds the lines from the graph's present state, so a curve added after Render
  // appears, at index 1 behind the create call.
  std::vector<std::string> lines = graph->ScriptLines();
  EXPECT_EQ(lines[1], "WGraphAddCurve(\"G\",\"C1\",10,2,\"#FF0000\",2,2,\"\",\"\",0,0,0,0,0,\"\");");
  curve->AddPoint(0, 0, 1.5, 2);
  // A point is written as first argument, x, y and then the second argument, which is left out
  // when it is 0: this one gives 4|2|-1.25|3 and the one before 0|1.5|2.
  curve->AddPoint(4, 3, 2, -1.25);
  EXPECT_EQ(
      graph->ScriptLines()[1],
      "WGraphAddCurve(\"G\",\"C1\",10,2,\"#FF0000\",2,2,\"\",\"\",0,0,0,0,0,\"0|1.5|2;4|2|-1.25|3;\");");
  double x = 0, y = 0;
  // A comma is accepted as the decimal sign, and the bar separates the two values.
  EXPECT_TRUE(ParseValuePair("2,5|7", x, y));
  EXPECT_DOUBLE_EQ(x, 2.5);
  EXPECT_DOUBLE_EQ(y, 7);
  EXPECT_FALSE(ParseValuePair("", x, y));
  // A failed parse still writes its outputs: x held 2.5 before the call.
  EXPECT_EQ(x, 0);
}

// Sorting a tree orders every level by caption, without regard to case.
TEST_F(TreeAndGraph, SortItemsOrdersEachLevelByCaption) {
  auto* tree = new THTMLTree(nullptr, nullptr, "S", false, false, "");
  TTreeItem* pears = tree->AddItem(nullptr, "pears", "", 1, false, false, "", 0);
  tree->AddItem(nullptr, "Apples", "", 1, false, false, "", 0);
  tree->AddItem(nullptr, "cherries", "", 1, false, false, "", 0);
  tree->AddItem(pears, "Williams", "", 1, false, false, "", 0);
  tree->AddItem(pears, "conference", "", 1, false, false, "", 0);
  // A null parent starts at the roots, and the children of "pears" are sorted in the same call.
  tree->SortItems(nullptr, true);
  auto captions = [](TTreeItem* first) {
    std::vector<std::string> out;
    for (TTreeItem* i = first; i != nullptr; i = i->NextItem) out.push_back(i->Caption);
    return out;
  };
  EXPECT_EQ(captions(tree->FirstRoot()), (std::vector<std::string>{"Apples", "cherries", "pears"}));
  // These two show that case is ignored: by byte value the capital W would come before the small
  // c.
  EXPECT_EQ(captions(pears->FirstChild), (std::vector<std::string>{"conference", "Williams"}));
}

}  // namespace
