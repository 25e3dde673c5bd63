// Formula properties and blocks in the resource cycle, the block page, and the array variable with its cells.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "functions/formula/array_variable.h"
#include "functions/formula/formula_blocks.h"
#include "kernel/buffer.h"
#include "kernel/zod.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "testing/resources.h"
#include "testing/web_fixture.h"

namespace {

// Gives each test a resource to run blocks in and a variable :Temp holding 20 as the input of
// their formulas.
class FormulaBlocks : public ::testing::Test {
 protected:
  void SetUp() override {
    resource_ = rig_.AddResource("Boiler");
    source_ = rig_.Add(ClassTNodVarDouble, "Temp", &rig_.Root());
    SetAsDouble(*source_, 20);
  }
  // The cast is unchecked, so cls has to be one of the formula block classes. The block goes into
  // the function folder of the resource, whose cycle then evaluates it.
  TNodFnctFormula* Block(const TNodClass& cls, const char* name, const std::string& formula) {
    auto* block = static_cast<TNodFnctFormula*>(rig_.Add(cls, name, resource_->FnctFolder()));
    SetAsText(*block->Formula(), formula);
    return block;
  }
  TResourceRig rig_;
  TNodRess* resource_ = nullptr;
  TNod* source_ = nullptr;
};

// Four blocks side by side: a plain result, an unknown path, a text join and an empty formula. The
// unknown path raises Error and leaves Out at 0, whereas an empty formula gives 0 without an
// error.
TEST_F(FormulaBlocks, VariantsComputeTheirResultAndErrorPins) {
  auto* logic = Block(ClassTNodFnctFormulaBool, "F0001", "1>0");
  auto* analog = Block(ClassTNodFnctFormulaAnalog, "F0002", ":Nowhere*2");
  auto* text = Block(ClassTNodFnctFormulaString, "F0003", "'T='&&:Temp");
  auto* empty = Block(ClassTNodFnctFormulaAnalog, "F0004", "");
  // Blocks evaluate at most once per clock second, so the run spans several seconds.
  rig_.RunSeconds(4.2);
  EXPECT_TRUE(GetChildBoolean(*logic, TNodFnctFormula::kOut));
  EXPECT_FALSE(GetChildBoolean(*logic, TNodFnctFormula::kError));
  EXPECT_TRUE(GetChildBoolean(*analog, TNodFnctFormula::kError));
  EXPECT_EQ(GetChildDouble(*analog, TNodFnctFormula::kOut), 0.0);
  // The number 20 joins the text without decimals.
  EXPECT_EQ(GetChildText(*text, TNodFnctFormula::kOut), "T=20");
  EXPECT_FALSE(GetChildBoolean(*empty, TNodFnctFormula::kError));
  EXPECT_EQ(GetChildDouble(*empty, TNodFnctFormula::kOut), 0.0);
  EXPECT_EQ(logic->Formula()->GetName(), "Formula");
  EXPECT_EQ(logic->ChildById(TNodFnctFormula::kError)->GetName(), "Error");
  EXPECT_EQ(logic->Formula()->ResultType(), TNodPropFormula::kResultDigital);
  EXPECT_EQ(text->Formula()->ResultType(), TNodPropFormula::kResultText);
  TKindRecord record;
  text->GetKindRecord(record);
  EXPECT_EQ(record.ClassId, 587u);
}

TEST_F(FormulaBlocks, AtMostOneEvaluationPerClockSecond) {
  auto* block = Block(ClassTNodFnctFormulaAnalog, "F0001", ":Temp+1");
  rig_.RunSeconds(3.5);
  // Line up with the start of a clock second, then change the input in the middle of it.
  while (rig_.Clock().RealtimeMs() % 1000 != 0) rig_.RunMs(10);
  // Now 20 ms into the second: the next 500 ms end at 520 ms, still inside it, and the 600 ms
  // after that end at 1120 ms, in the next one. The alignment loop needs a clock that lies on a 10
  // ms grid, or it would not end.
  rig_.RunMs(20);
  EXPECT_EQ(GetChildDouble(*block, TNodFnctFormula::kOut), 21.0);
  SetAsDouble(*source_, 30);
  rig_.RunMs(500);  // five cycles within the same second
  // Still 20 + 1, although the source already holds 30.
  EXPECT_EQ(GetChildDouble(*block, TNodFnctFormula::kOut), 21.0);
  rig_.RunMs(600);
  EXPECT_EQ(GetChildDouble(*block, TNodFnctFormula::kOut), 31.0);
}

TEST_F(FormulaBlocks, FormulaTextsRoundTripAndCompileOnLoad) {
  // The formula names a path that does not exist, so a successful evaluation cannot hide whether
  // the load compiled it.
  const std::string path = Block(ClassTNodFnctFormulaString, "F0001", "StrUpper(:Nowhere)")->GetPath();
  TZOD stream;
  ASSERT_TRUE(rig_.Save(stream));
  ASSERT_TRUE(rig_.Reload(stream));
  auto* block = static_cast<TNodFnctFormula*>(FindByPath(&rig_.Root(), path));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GetAsText(*block->Formula()), "StrUpper(:Nowhere)");
  // No cycle has been run by the test since the reload, so the flag stems from the load itself.
  EXPECT_TRUE(block->Formula()->ErrorFlag());  // compiled and tried once at load
}

// ---- the block page and the formula editor

class FormulaPages : public WebPageTest {
 protected:
  // The base SetUp comes first because the blocks are created under its top_. The failing block
  // gets its formula before the start stage and the good one after it, so the pages cover both
  // orders.
  void SetUp() override {
    WebPageTest::SetUp();
    block_ = static_cast<TNodFnctFormula*>(TNod::Create(ClassTNodFnctFormulaAnalog, "F0001", top_));
    auto* failing = static_cast<TNodFnctFormula*>(TNod::Create(ClassTNodFnctFormulaBool, "F0002", top_));
    SetAsText(*failing->Formula(), "#Nothing");
    top_->RunStage(kNodStageStart);
    SetAsText(*block_->Formula(), "2+3*4");
    Client();
  }
  TNodFnctFormula* block_ = nullptr;
};

TEST_F(FormulaPages, BlockPageShowsFormulaResultAndEditorButton) {
  std::string page = Client().Get("/F0001", 3).Body;
  EXPECT_NE(page.find(">Formula<"), std::string::npos) << page;
  EXPECT_NE(page.find("2+3*4</textarea>"), std::string::npos);
  // Multiplication binds first, 2 + 12, and the page shows the computed value next to the formula
  // text.
  EXPECT_NE(page.find(">14<"), std::string::npos);
  // The page writes the spaces of its labels as non-breaking ones, so the searched texts must
  // contain them too.
  EXPECT_NE(page.find("title=\"Editer&nbsp;la&nbsp;formule...\""), std::string::npos);
  EXPECT_NE(page.find("WFFormula"), std::string::npos);
  page = Client().Get("/F0002", 3).Body;
  EXPECT_NE(page.find("Erreur&nbsp;dans&nbsp;la&nbsp;formule&nbsp;!"), std::string::npos) << page;
}

// The plain address returns the frameset; the suffixes -1, -2 and -3 return the editor, the result
// and the help.
TEST_F(FormulaPages, EditorFramesetEditorAndResult) {
  const std::string url = "/F0001/Formula";
  std::string frames = Client().Get(url, 3).Body;
  EXPECT_NE(frames.find("<frameset id=\"FrFWC\" cols=\"*,300\""), std::string::npos) << frames;
  EXPECT_NE(frames.find("name=\"FrFormulaEdit\""), std::string::npos);
  EXPECT_NE(frames.find("name=\"FrFormulaSlide\""), std::string::npos);
  std::string editor = Client().Get(url + "-1", 3).Body;
  EXPECT_NE(editor.find("2+3*4</textarea>"), std::string::npos);
  std::string result = Client().Get(url + "-2", 3).Body;
  EXPECT_NE(result.find("14"), std::string::npos);
  std::string help = Client().Get(url + "-3", 3).Body;
  EXPECT_NE(help.find("Min(Value1;Value2~~ValueX)"), std::string::npos);
  EXPECT_EQ(help.find("BLOBWrite"), std::string::npos);  // scripts only
}

// ---- the array variable

class ArrayVariable : public ::testing::Test {
 protected:
  // The array hangs under a root of its own and gets its start stage before any test touches it.
  void SetUp() override {
    SetTestUptime(100);
    top_ = TNod::Create(ClassTNodFolder, ":", nullptr);
    array_ = static_cast<TNodVarTableau*>(TNod::Create(ClassTNodVarTableau, "Tab", top_));
    top_->RunStage(kNodStageStart);
  }
  // Destroying the root takes the array with it, and also the further arrays that tests create
  // under top_.
  void TearDown() override { top_->Destroy(); }
  TNod* top_ = nullptr;
  TNodVarTableau* array_ = nullptr;
};

// Follows the store size through writes, then checks formula cells, bounds and a copy. An empty
// cell costs 4 bytes, so 3 x 2 cells take 24; a Boolean adds 1 and a number 8, giving 25 and 33.
// Clearing the number returns to 25.
TEST_F(ArrayVariable, ThreeByTwoStoresAndShowsAsThePartSays) {
  ASSERT_TRUE(array_->Dimension(3, 2));
  EXPECT_EQ(array_->StoreSize(), 24);
  EXPECT_EQ(GetChildLong(*array_, kTableauSize), 24);
  TZODValue v;
  ASSERT_TRUE(array_->GetValue(v));
  // The value is the 24 bytes of the store behind a header of 12.
  EXPECT_EQ(ValueAsBuffer(v)->Size(), 36u);
  ASSERT_TRUE(array_->WriteCell(1, 1, TEvalArg::Of(true)));
  EXPECT_EQ(array_->StoreSize(), 25);
  ASSERT_TRUE(array_->WriteCell(3, 2, TEvalArg::Of(2.5)));
  EXPECT_EQ(array_->StoreSize(), 33);
  TEvalArg read;
  ASSERT_TRUE(array_->ReadCell(3, 2, false, read));
  EXPECT_EQ(read.Analog, 2.5);
  // A default TEvalArg is the empty value: writing it frees the cell's data and leaves its
  // neighbours alone.
  ASSERT_TRUE(array_->WriteCell(3, 2, TEvalArg()));
  EXPECT_EQ(array_->StoreSize(), 25);
  EXPECT_FALSE(array_->CellIsSet(3, 2));
  EXPECT_TRUE(array_->CellIsSet(1, 1));
  // Formula cells: stored without "=", read back with it or computed with the array as context.
  ASSERT_TRUE(array_->WriteCell(2, 1, TEvalArg::OfText("=Min(4;2)*10")));
  // The third argument selects the view of a formula cell: true returns its text with "=", false
  // the computed result, here 2 * 10.
  ASSERT_TRUE(array_->ReadCell(2, 1, true, read));
  EXPECT_EQ(read.TextView(), "=Min(4;2)*10");
  ASSERT_TRUE(array_->ReadCell(2, 1, false, read));
  EXPECT_EQ(read.Analog, 20);
  // Forty open brackets that are never closed: the write succeeds, and the error comes out when
  // the cell is computed, as the array's own code.
  ASSERT_TRUE(array_->WriteCell(1, 2, TEvalArg::OfText("=" + std::string(40, '(') + "1")));
  ASSERT_TRUE(array_->ReadCell(1, 2, false, read));
  EXPECT_EQ(read.Tag, kEaError);
  EXPECT_EQ(read.Code, kTableauFormulaError);
  ASSERT_TRUE(array_->WriteCell(2, 2, TEvalArg::OfText("=#Nothing")));
  ASSERT_TRUE(array_->ReadCell(2, 2, false, read));
  EXPECT_EQ(read.Code, kEvalErrorUnknown);  // the evaluator's own code
  // Cells count from 1, so column 0, column 4 of 3 and row 3 of 2 are all refused.
  for (auto [x, y] : {std::pair{0, 1}, {4, 1}, {1, 3}})
    EXPECT_FALSE(array_->ReadCell(x, y, false, read)) << x << y;
  // The value round-trips byte for byte into another array.
  ASSERT_TRUE(array_->GetValue(v));
  // Takes its own copy of the bytes, so the second array is filled from data independent of v.
  std::string bytes(ValueAsBuffer(v)->View());
  auto* copy = static_cast<TNodVarTableau*>(TNod::Create(ClassTNodVarTableau, "Copy", top_));
  copy->RunStage(kNodStageStart);
  TZODValue in;
  auto blob = TBuffer::CreateFromBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ValueFromBlob(in, blob.get());
  copy->SetValue(in);
  ASSERT_TRUE(copy->ReadCell(2, 1, true, read));
  EXPECT_EQ(read.TextView(), "=Min(4;2)*10");
  // The dimensions travel in the value; the copy was never dimensioned by a call.
  EXPECT_EQ(copy->XCount(), 3);
}

TEST_F(ArrayVariable, FillsCountsAndShortValues) {
  ASSERT_TRUE(array_->Dimension(3, 2));
  // The rectangle reaches column 5 of 3: it is cut at the edge and the call still succeeds.
  EXPECT_TRUE(array_->FillCells(2, 1, 5, 2, TEvalArg::Of(1.0)));
  EXPECT_FALSE(array_->CellIsSet(1, 1));
  for (auto [x, y] : {std::pair{2, 1}, {2, 2}, {3, 1}, {3, 2}})
    EXPECT_TRUE(array_->CellIsSet(x, y)) << x << y;
  // A rectangle whose end lies before its start is refused, not swapped.
  EXPECT_FALSE(array_->FillCells(3, 1, 2, 1, TEvalArg::Of(1.0)));
  // Changing one count keeps the other but empties the cells: 5 x 2 empty cells take 40 bytes, and
  // cell (2,1), filled above, is unset.
  SetChildLong(*array_, kTableauXCount, 5);
  EXPECT_EQ(array_->XCount(), 5);
  EXPECT_EQ(array_->YCount(), 2);
  EXPECT_EQ(array_->StoreSize(), 40);
  EXPECT_FALSE(array_->CellIsSet(2, 1));
  SetChildLong(*array_, kTableauXCount, 5000);  // clamped to 1000
  EXPECT_EQ(array_->XCount(), 1000);
  auto* other = static_cast<TNodVarTableau*>(TNod::Create(ClassTNodVarTableau, "Other", top_));
  other->RunStage(kNodStageStart);
  // On an array without dimensions a single count has no effect, because the other one is still 0.
  SetChildLong(*other, kTableauXCount, 5);
  EXPECT_EQ(other->XCount(), 0);
  EXPECT_EQ(other->YCount(), 0);
  // The counts 3 and 2 stand at offsets 4 and 8, low byte first. Nothing follows the header.
  const uint8_t header[12] = {0, 0, 0, 1, 3, 0, 0, 0, 2, 0, 0, 0};
  auto blob = TBuffer::CreateFromBytes(header, 12);
  TZODValue in;
  ValueFromBlob(in, blob.get());
  other->SetValue(in);
  EXPECT_EQ(other->XCount(), 3);
  EXPECT_EQ(other->YCount(), 2);
  // The counts are taken over but no cell store exists, so reading a cell inside the dimensions
  // has to fail.
  EXPECT_EQ(other->StoreSize(), 0);
  TEvalArg read;
  EXPECT_FALSE(other->ReadCell(1, 1, false, read));
  // A count of 0 is refused, and the call still drops the former 1000 columns.
  EXPECT_FALSE(array_->Dimension(0, 2));
  EXPECT_EQ(array_->XCount(), 0);
}

// Random writes and fills of cells of every length, rectangles reaching past the array among them, against
// a plain model of the cells: each cell reads back what the model holds after every change (a cell is found
// from its row's start, which each change keeps), also after the value went through a copy.
TEST_F(ArrayVariable, WritesAndFillsAnywhereReadBackAsAPlainModelOfTheCells) {
  constexpr int32_t kX = 7, kY = 5;
  ASSERT_TRUE(array_->Dimension(kX, kY));
  // Row by row, as cell (x,y) sits at (y - 1) * 7 + x - 1; cell (3,2) is entry 9. The leading
  // letter keeps an empty cell apart from an empty text, which is "T".
  std::vector<std::string> model(kX * kY);  // "" empty, "B0"/"B1", "N<number>", "T<text>"
  // The fixed seed makes a failing step come back on the next run of the same build.
  std::mt19937 random(11);
  // Returns the value to write and sets shown to the model's form of it, so the array and the
  // model get the same content.
  const auto make = [&](std::string& shown) {
    switch (random() % 4) {
      case 0:
        shown.clear();
        return TEvalArg();
      case 1: {
        const bool on = random() % 2 == 0;
        shown = on ? "B1" : "B0";
        return TEvalArg::Of(on);
      }
      case 2: {
        // Quarters are exact in binary, so both sides print the same digits: 999 gives 249.75.
        const double number = static_cast<double>(random() % 1000) / 4;
        shown = "N" + std::to_string(number);
        return TEvalArg::Of(number);
      }
      default: {
        // Lengths run from 0 to 39 to make cells grow and shrink. The text consists of one
        // repeated letter, so it cannot start with "=" and become a formula.
        const std::string text(random() % 40, static_cast<char>('a' + random() % 26));
        shown = "T" + text;
        return TEvalArg::OfText(text);
      }
    }
  };
  // Plain and quoted text count as the same content; any tag not listed reads as an empty cell.
  const auto shown_of = [](const TEvalArg& read) -> std::string {
    if (read.Tag == kEaDigital) return read.Digital ? "B1" : "B0";
    if (read.Tag == kEaAnalog) return "N" + std::to_string(read.Analog);
    if (read.Tag == kEaText || read.Tag == kEaQuotedText) return "T" + std::string(read.TextView());
    return "";
  };
  // Compares all 35 cells, not just the changed ones, since a write that shifts data could damage
  // a neighbour. The lambda has to return void because the ASSERT macros leave it with a bare
  // return.
  const auto check = [&](int step) {
    for (int32_t y = 1; y <= kY; ++y)
      for (int32_t x = 1; x <= kX; ++x) {
        TEvalArg read;
        ASSERT_TRUE(array_->ReadCell(x, y, true, read)) << step << ": " << x << "," << y;
        ASSERT_EQ(shown_of(read), model[(y - 1) * kX + x - 1]) << step << ": " << x << "," << y;
      }
  };
  for (int step = 0; step < 600; ++step) {
    std::string shown;
    if (random() % 2 == 0) {
      const int32_t x = 1 + static_cast<int32_t>(random() % kX), y = 1 + static_cast<int32_t>(random() % kY);
      ASSERT_TRUE(array_->WriteCell(x, y, make(shown)));
      model[(y - 1) * kX + x - 1] = shown;
    } else {
      const int32_t x1 = 1 + static_cast<int32_t>(random() % kX),
                    y1 = 1 + static_cast<int32_t>(random() % kY);
      // The end is never before the start, so the fill is valid, but it can lie outside: x2
      // reaches 15 in an array of 7 columns, y2 reaches 11 in one of 5 rows.
      const int32_t x2 = x1 + static_cast<int32_t>(random() % 9),
                    y2 = y1 + static_cast<int32_t>(random() % 7);
      ASSERT_TRUE(array_->FillCells(x1, y1, x2, y2, make(shown)));
      // The model cuts the rectangle at the edges just as FillCells is expected to.
      for (int32_t y = y1; y <= std::min(y2, kY); ++y)
        for (int32_t x = x1; x <= std::min(x2, kX); ++x) model[(y - 1) * kX + x - 1] = shown;
    }
    check(step);
    // True at steps 50, 150 and so on up to 550, six times among ordinary changes, so later writes
    // also work on a reloaded store.
    if (step % 100 == 50) {
      // Through a copy of the value: the rows' offsets are found again from the cells.
      TZODValue v;
      ASSERT_TRUE(array_->GetValue(v));
      const std::string bytes(ValueAsBuffer(v)->View());
      auto blob = TBuffer::CreateFromBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
      TZODValue in;
      ValueFromBlob(in, blob.get());
      // Goes back into the same array, so the model stays valid and the steps carry on from here.
      array_->SetValue(in);
      check(step);
    }
  }
}

}  // namespace
