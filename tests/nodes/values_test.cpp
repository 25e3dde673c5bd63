// Node values: typed access, child access by id, and the update and store helpers with their notifications.
#include "nodes/values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "nodes/root.h"
#include "testing/tree.h"
#include "testing/values.h"

namespace {

// A node holding whatever typed value it is given, as given.
class TAnyNode : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& v) override {
    v = Value;
    return true;
  }
  bool SetValue(const TZODValue& v) override {
    Value = v;
    return true;
  }
  TZODValue Value;
};
ORVO_NOD_CLASS_DEFINE(TAnyNode, TNodFolder, NodInfoDefault(7, 0));

// An owner that records the notifications it hears: the id of a changed child, 0 for itself.
class TOwner : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  // Notifications are recorded and not passed on to the base class.
  void NodeChanged(TNod* node) override { Heard.push_back(node->Id()); }
  std::vector<int32_t> Heard;
};
ORVO_NOD_CLASS_DEFINE(TOwner, TNodFolder, NodInfoDefault(0, 0));

class TValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = CreateNodRoot();
    owner_ = static_cast<TOwner*>(TNod::Create(ClassTOwner, "Owner", root_));
    // Children 1 to 3 are long nodes with all the flags of 0xB7; the tests use id 9 for a child
    // that does not exist.
    for (int32_t id = 1; id <= 3; ++id) {
      owner_->DeclareNamedChild(id, ClassTLongNode, 0xB7, "P" + std::to_string(id));
    }
    any_ = static_cast<TAnyNode*>(TNod::Create(ClassTAnyNode, "Any", root_));
    // The tree has to be started, because a store on a node that is not running notifies nobody.
    // Heard is then cleared so that each test begins with an empty record.
    root_->RunStage(kNodStageStart);
    owner_->Heard.clear();
  }
  void TearDown() override { root_->Destroy(); }
  // Only for ids 1 to 3, since the result is dereferenced without a check.
  TLongNode& Child(int32_t id) { return *static_cast<TLongNode*>(owner_->ChildById(id)); }

  TNodRoot* root_ = nullptr;
  TOwner* owner_ = nullptr;
  TAnyNode* any_ = nullptr;
};

// The node keeps the value in the kind it was written with, so each conversion here is done by the
// access helpers. Numbers too large for the requested type stop at its limit: 1234 reads as 127 in
// eight bits and 100000 as 32767 in sixteen.
TEST_F(TValuesTest, TypedAccessConvertsTheNodesValue) {
  EXPECT_TRUE(SetAsText(*any_, "1234"));
  EXPECT_EQ(GetAsLong(*any_), 1234);
  EXPECT_EQ(GetAsShort(*any_), 1234);
  EXPECT_EQ(GetAsSmall(*any_), 127) << "saturated";
  EXPECT_TRUE(GetAsBoolean(*any_));
  EXPECT_DOUBLE_EQ(GetAsDouble(*any_), 1234.0);
  EXPECT_FLOAT_EQ(GetAsSingle(*any_), 1234.0f);
  ASSERT_NE(GetAsBuffer(*any_), nullptr);
  EXPECT_EQ(GetAsBuffer(*any_)->View(), "1234") << "the text in the scratch buffer";

  EXPECT_TRUE(SetAsDouble(*any_, -2.5));
  EXPECT_EQ(any_->Value.Kind, kKindDouble);
  EXPECT_EQ(GetAsText(*any_), "-2,5") << "the display separator";
  // A negative number reads as false, although it is not zero.
  EXPECT_FALSE(GetAsBoolean(*any_));
  EXPECT_TRUE(SetAsBoolean(*any_, true));
  EXPECT_EQ(GetAsText(*any_), "True");
  EXPECT_TRUE(SetAsSmall(*any_, -5));
  EXPECT_EQ(GetAsLong(*any_), -5);
  EXPECT_TRUE(SetAsShort(*any_, 300));
  EXPECT_EQ(GetAsSmall(*any_), 127);
  EXPECT_TRUE(SetAsLong(*any_, 100000));
  EXPECT_EQ(GetAsShort(*any_), 32767);

  TBuffer blob;
  blob.AppendStr("raw\x01");
  EXPECT_TRUE(SetAsBuffer(*any_, &blob));
  // A stored buffer comes back as the same object, whereas the text above had to be placed in the
  // scratch buffer.
  EXPECT_EQ(GetAsBuffer(*any_), &blob);

  // A node without a value reads as nothing and refuses writes.
  TNod* folder = TNod::Create(ClassTNodFolder, "Plain", root_);
  EXPECT_EQ(GetAsLong(*folder), 0);
  EXPECT_FALSE(GetAsBoolean(*folder));
  EXPECT_EQ(GetAsText(*folder), "");
  EXPECT_EQ(GetAsBuffer(*folder), nullptr);
  EXPECT_FALSE(SetAsLong(*folder, 3));
}

TEST_F(TValuesTest, ChildAccessById) {
  EXPECT_TRUE(SetChildLong(*owner_, 2, 77));
  EXPECT_EQ(Child(2).Value, 77);
  EXPECT_EQ(GetChildLong(*owner_, 2), 77);
  EXPECT_EQ(GetChildText(*owner_, 2), "77");
  EXPECT_TRUE(GetChildBoolean(*owner_, 2));
  EXPECT_DOUBLE_EQ(GetChildDouble(*owner_, 2), 77.0);
  EXPECT_TRUE(SetChildText(*owner_, 1, "-12"));
  EXPECT_EQ(GetChildShort(*owner_, 1), -12);
  EXPECT_EQ(GetChildSmall(*owner_, 1), -12);
  // The child is a long node, so the double is converted on its way in; in the same way false
  // becomes 0 below.
  EXPECT_TRUE(SetChildDouble(*owner_, 3, 9.0));
  EXPECT_EQ(Child(3).Value, 9);
  EXPECT_TRUE(SetChildBoolean(*owner_, 3, false));
  EXPECT_EQ(Child(3).Value, 0);
  EXPECT_TRUE(SetChildShort(*owner_, 3, 5));
  EXPECT_TRUE(SetChildSmall(*owner_, 3, 6));
  EXPECT_EQ(Child(3).Value, 6);
  // A missing child reads as nothing and ignores writes.
  EXPECT_EQ(GetChildLong(*owner_, 9), 0);
  EXPECT_EQ(GetChildText(*owner_, 9), "");
  EXPECT_EQ(GetChildBuffer(*owner_, 9), nullptr);
  EXPECT_FALSE(GetChildBoolean(*owner_, 9));
  EXPECT_FALSE(SetChildLong(*owner_, 9, 1));
  EXPECT_FALSE(SetChildText(*owner_, -1, "x"));
  EXPECT_FALSE(SetChildBuffer(*owner_, 9, nullptr));
}

// The fields here are local variables and not the children's own values: the id only says which
// child is to be notified. The first five calls write equal values and must stay silent; the next
// five each notify one child.
TEST_F(TValuesTest, UpdateHelpersNotifyTheChildOnlyWhenTheValueDiffers) {
  int16_t s = 4;
  int32_t l = 4;
  uint8_t b = 4;
  bool flag = false;
  char c = 'a';
  EXPECT_FALSE(UpdateShortField(*owner_, 1, 4, s));
  EXPECT_FALSE(UpdateLongField(*owner_, 1, 4, l));
  EXPECT_FALSE(UpdateByteField(*owner_, 1, static_cast<uint8_t>(4), b));
  // The byte helper serves bool fields as well.
  EXPECT_FALSE(UpdateByteField(*owner_, 1, false, flag));
  EXPECT_FALSE(UpdateCharField(*owner_, 1, 'a', c));
  EXPECT_TRUE(owner_->Heard.empty());
  EXPECT_TRUE(UpdateShortField(*owner_, 1, -4, s));
  EXPECT_TRUE(UpdateLongField(*owner_, 2, 40, l));
  EXPECT_TRUE(UpdateByteField(*owner_, 3, static_cast<uint8_t>(9), b));
  EXPECT_TRUE(UpdateByteField(*owner_, 1, true, flag));
  EXPECT_TRUE(UpdateCharField(*owner_, 2, 'b', c));
  EXPECT_EQ(s, -4);
  EXPECT_EQ(l, 40);
  EXPECT_EQ(b, 9);
  EXPECT_TRUE(flag);
  EXPECT_EQ(c, 'b');
  EXPECT_EQ(owner_->Heard, (std::vector<int32_t>{1, 2, 3, 1, 2}));
  // A missing child: the field still changes and the answer still says it differed.
  EXPECT_TRUE(UpdateLongField(*owner_, 9, 41, l));
  EXPECT_EQ(l, 41);
}

// Two NaNs count as equal, and so do 0.0 and -0.0. With a plain comparison a field holding NaN
// would differ from itself and notify on every update.
TEST_F(TValuesTest, FloatFieldsCompareByOrderAndTreatNaNSensibly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double Field;
    double Value;
    bool Differs;
  };
  const Case cases[] = {{1.5, 1.5, false}, {1.5, 1.25, true}, {0.0, -0.0, false},
                        {nan, nan, false}, {nan, 5.0, true},  {5.0, nan, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Field) + " <- " + std::to_string(c.Value));
    owner_->Heard.clear();
    double d = c.Field;
    EXPECT_EQ(UpdateDoubleField(*owner_, 1, c.Value, d), c.Differs);
    float f = static_cast<float>(c.Field);
    EXPECT_EQ(UpdateSingleField(*owner_, 2, static_cast<float>(c.Value), f), c.Differs);
    // One notification from the double helper and one from the single helper.
    EXPECT_EQ(owner_->Heard.size(), c.Differs ? 2u : 0u);
    if (c.Differs) {
      // NaN never equals itself, so a stored NaN needs a check of its own.
      EXPECT_TRUE(std::isnan(c.Value) ? std::isnan(d) : d == c.Value);
    }
  }
}

TEST_F(TValuesTest, TextAndTimeUpdateHelpers) {
  std::string field = "abc";
  EXPECT_FALSE(UpdateStringField(*owner_, 1, "abc", field, 5));
  // The limit of 5 cuts the text to "abcde" before it is stored.
  EXPECT_TRUE(UpdateStringField(*owner_, 1, "abcdefgh", field, 5));
  EXPECT_EQ(field, "abcde");
  EXPECT_FALSE(UpdateTruncatedField(*owner_, 1, "abcdexyz", field, 5)) << "the cut text is compared";
  EXPECT_TRUE(UpdateTruncatedField(*owner_, 1, "abcdX", field, 5));
  EXPECT_EQ(field, "abcdX");
  int32_t when = 0;
  // The text is year, month, day, hour, minute and second without separators: 2024-01-15 22:30:05.
  EXPECT_TRUE(UpdateTimeField(*owner_, 2, "20240115223005", when));
  EXPECT_EQ(when, EncodeDateTime(2024, 1, 15, 22, 30, 5));
  EXPECT_FALSE(UpdateTimeField(*owner_, 2, "20240115223005", when));
  // Only the calls that returned true are heard: two for the text and one for the time.
  EXPECT_EQ(owner_->Heard, (std::vector<int32_t>{1, 1, 2}));
}

// Store helpers take a typed value and convert it to the type of the field. With nullptr as target
// the owner itself is notified, which is recorded as 0; the child forms notify the child with the
// given id.
TEST_F(TValuesTest, StoreHelpersNotifyTheTargetOrTheOwner) {
  int32_t l = 0;
  EXPECT_TRUE(StoreLong(*owner_, nullptr, Long(5), l));
  EXPECT_EQ(l, 5);
  EXPECT_FALSE(StoreLong(*owner_, nullptr, Long(5), l));
  EXPECT_TRUE(StoreChildLong(*owner_, 2, Str("6"), l));
  EXPECT_EQ(owner_->Heard, (std::vector<int32_t>{0, 2}));

  bool b = false;
  int8_t sm = 0;
  int16_t sh = 0;
  float f = 0;
  double d = 0;
  EXPECT_TRUE(StoreChildBoolean(*owner_, 1, Str("1"), b));
  EXPECT_TRUE(b);
  // 300 does not fit in eight bits and becomes 127; -70000 becomes -32768 in sixteen.
  EXPECT_TRUE(StoreChildSmall(*owner_, 1, Long(300), sm));
  EXPECT_EQ(sm, 127);
  EXPECT_TRUE(StoreChildShort(*owner_, 1, Long(-70000), sh));
  EXPECT_EQ(sh, -32768);
  EXPECT_TRUE(StoreChildSingle(*owner_, 1, Dbl(0.5), f));
  EXPECT_TRUE(StoreChildDouble(*owner_, 1, Dbl(2.25), d));
  EXPECT_DOUBLE_EQ(d, 2.25);
  // Clamped forms.
  EXPECT_TRUE(StoreChildSmallClamped(*owner_, 1, Long(-50), sm, -10, 10));
  EXPECT_EQ(sm, -10);
  EXPECT_TRUE(StoreChildShortClamped(*owner_, 1, Long(900), sh, 0, 100));
  EXPECT_EQ(sh, 100);
  // 901 is cut to 100 before the comparison, and the field already holds 100.
  EXPECT_FALSE(StoreChildShortClamped(*owner_, 1, Long(901), sh, 0, 100)) << "clamps to the same value";
  EXPECT_TRUE(StoreChildLongClamped(*owner_, 1, Long(-5), l, 0, 10));
  EXPECT_EQ(l, 0);
  EXPECT_TRUE(StoreChildSingleClamped(*owner_, 1, Dbl(7.5), f, 1.0f, 2.0f));
  EXPECT_FLOAT_EQ(f, 2.0f);
  EXPECT_TRUE(StoreChildDoubleClamped(*owner_, 1, Dbl(-7.5), d, -1.0, 1.0));
  EXPECT_DOUBLE_EQ(d, -1.0);
}

// A false answer from a store does not prove that the field is unchanged: here it goes from 0 to
// 8, but the node was created after the start and is not running, so nobody is notified.
TEST_F(TValuesTest, AStoreOnANodeThatIsNotRunningChangesTheFieldAndAnswersFalse) {
  TOwner* stopped = static_cast<TOwner*>(TNod::Create(ClassTOwner, "Late", root_));  // state 1
  int32_t l = 0;
  EXPECT_FALSE(StoreLong(*stopped, nullptr, Long(8), l));
  EXPECT_EQ(l, 8);
  EXPECT_TRUE(stopped->Heard.empty());
}

TEST_F(TValuesTest, TextStoreHelpers) {
  std::string field;
  EXPECT_TRUE(StoreChildString(*owner_, 1, Str("abcdefgh"), field, 4));
  EXPECT_EQ(field, "abcd");
  EXPECT_TRUE(StoreChildTruncated(*owner_, 1, Str("abcdefgh"), field, 6));
  EXPECT_EQ(field, "abcdef");
  // Cut to six characters this is "abcdef" again, so nothing changes.
  EXPECT_FALSE(StoreChildTruncated(*owner_, 1, Str("abcdefXY"), field, 6));
  EXPECT_TRUE(StoreChildTruncated(*owner_, 1, Str(std::string(300, 'x')), field, 0));
  EXPECT_EQ(field.size(), 255u) << "0 means 255";
  // The leading spaces and digits and the exclamation mark are dropped, and the inner space
  // becomes an underscore.
  EXPECT_TRUE(StoreChildName(*owner_, 1, Str("  12 my value!"), field));
  EXPECT_EQ(field, "my_value");
  // The name is converted before it is compared, so "my value" equals the stored "my_value".
  EXPECT_FALSE(StoreName(*owner_, nullptr, Str("my value"), field));
}

TEST_F(TValuesTest, ColourTimeAndRoundedStores) {
  std::string colour;
  // A missing # is put in front, and the limit of 7 counts it, which leaves six digits of the
  // longer text.
  EXPECT_TRUE(StoreChildColor(*owner_, 1, Str("00FF00"), 7, colour));
  EXPECT_EQ(colour, "#00FF00");
  EXPECT_TRUE(StoreChildColor(*owner_, 1, Str("#12345678"), 7, colour));
  EXPECT_EQ(colour, "#123456");
  EXPECT_FALSE(StoreChildColor(*owner_, 1, Str("123456"), 7, colour));
  // Without the child the field is left alone, unlike UpdateLongField, which still writes it.
  EXPECT_FALSE(StoreChildColor(*owner_, 9, Str("#000000"), 7, colour)) << "no child";
  EXPECT_EQ(colour, "#123456");

  int32_t when = 0;
  EXPECT_TRUE(StoreChildTime(*owner_, 2, Str("20240301120000"), when));
  EXPECT_EQ(when, EncodeDateTime(2024, 3, 1, 12, 0, 0));
  EXPECT_FALSE(StoreChildTime(*owner_, 2, Str("20240301120000"), when));

  double d = 0;
  // Rounded to two decimals. Limits of 0 and 0 do not restrict the value, as 3.14 is kept.
  EXPECT_TRUE(StoreChildDoubleRounded(*owner_, 3, Dbl(3.14159), 2, 0, 0, d));
  EXPECT_DOUBLE_EQ(d, 3.14);
  // 3.141 also rounds to 3.14, so the store finds no difference.
  EXPECT_FALSE(StoreChildDoubleRounded(*owner_, 3, Dbl(3.141), 2, 0, 0, d));
  // The upper limit of 100 applies here and replaces 250.
  EXPECT_TRUE(StoreChildDoubleRounded(*owner_, 3, Dbl(250.0), -1, 0, 100, d));
  EXPECT_DOUBLE_EQ(d, 100.0);
  EXPECT_EQ(owner_->Heard, (std::vector<int32_t>{1, 1, 2, 3, 3}));
}

TEST_F(TValuesTest, StoreBufferCopiesFitsAndEmpties) {
  // StoreBuffer creates the buffer when the field is null. It then belongs to the holder of the
  // field, hence the delete at the end.
  TBuffer* field = nullptr;
  TBuffer blob;
  blob.AppendStr("hello");
  TZODValue v;
  ValueFromBlob(v, &blob);
  EXPECT_TRUE(StoreBuffer(*owner_, nullptr, v, field));
  ASSERT_NE(field, nullptr);
  // The content is copied, so the field does not depend on the source buffer afterwards.
  EXPECT_NE(field, &blob);
  EXPECT_EQ(field->View(), "hello");
  EXPECT_LE(field->Capacity(), 5u + 16u) << "storage fitted to the size (reserve rounding aside)";
  EXPECT_FALSE(StoreBuffer(*owner_, nullptr, v, field)) << "equal content";
  // A null blob empties the existing buffer but keeps the object; emptying it a second time counts
  // as no change.
  ValueFromBlob(v, nullptr);
  EXPECT_TRUE(StoreBuffer(*owner_, nullptr, v, field));
  EXPECT_EQ(field->Size(), 0u);
  EXPECT_FALSE(StoreBuffer(*owner_, nullptr, v, field));
  delete field;
}

TEST_F(TValuesTest, FlagRules) {
  TLongNode& p = Child(1);
  TZODValue v = Long(3);
  EXPECT_TRUE(IsValuePersistent(p));
  EXPECT_TRUE(SetValueIfPersistent(p, v));
  EXPECT_EQ(p.Value, 3);
  // 0x97 is 0xB7 without bit 0x20, the persistent flag. Writes that respect the flag are refused
  // from here on.
  p.SetFlags(0x97);
  EXPECT_FALSE(IsValuePersistent(p));
  EXPECT_FALSE(SetValueIfPersistent(p, Long(4)));
  EXPECT_EQ(p.Value, 3);
  EXPECT_TRUE(SetFlagged(p, true));
  // Setting a mark that is already set answers false, as nothing changes.
  EXPECT_FALSE(SetFlagged(p, true));
  // The mark is bit 0x40: 0x97 becomes 0xD7, and the other flags keep their state.
  EXPECT_EQ(p.Flags(), 0xD7);
  EXPECT_TRUE(SetFlagged(p, false));
  EXPECT_EQ(p.Flags(), 0x97);
}

TEST_F(TValuesTest, TheClockIsNeverAdjustedOnThisEdition) {
  // The target is an hour ahead, so the refusal cannot come from a clock that is already right.
  EXPECT_FALSE(AdjustClock(*owner_, NowUtc() + 3600, 30));
  EXPECT_FALSE(AdjustClockFromDateTime(*owner_, EncodeDateRecord(2030, 1, 1, 0, 0, 0, 0), 30));
}

}  // namespace
