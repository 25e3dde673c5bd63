/*
 * Checks the set of attribute numbers 0 to 999, held as bits in 32 words, and the tree properties
 * that store such a set. The first tests call the set functions directly and need no tree: bit
 * layout, range limits, set algebra, and the ranges text such as "0-2;5;" in both directions,
 * along with an older stored form. The later ones run on a started root and check that a
 * property's value is that same text and that the kinds of property differ in what selecting or
 * clearing all may change.
 */
#include "tree/attributes/attributes.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "kernel/buffer.h"
#include "testing/values.h"

namespace {

// Both ends belong to the range. A range with from above to gives an empty set.
TAttribSet Range(int from, int to) {
  TAttribSet s;
  for (int n = from; n <= to; ++n) AttribSetInclude(s, n, true);
  return s;
}

}  // namespace

TEST(AttribSet, BitLayoutIsLittleEndianWords) {
  TAttribSet s = SetOf({0, 9, 33, 999});
  // Number n sits in byte n / 8 at bit n % 8, whatever the byte order of the machine, so the bytes
  // can be stored and read back elsewhere.
  auto bytes = s.ToBytes();
  EXPECT_EQ(bytes[0], 0x01);
  EXPECT_EQ(bytes[1], 0x02);    // 9 = bit 1 of byte 1
  EXPECT_EQ(bytes[4], 0x02);    // 33 = bit 1 of word 1
  EXPECT_EQ(bytes[124], 0x80);  // 999 = bit 7 of byte 124
  EXPECT_TRUE(AttribSetEqual(TAttribSet::FromBytes(bytes.data()), s));
}

TEST(AttribSet, NumbersOutsideRangeAreIgnored) {
  TAttribSet s;
  // 1000 and 1023 would still fit into the 1024 bits of the words, yet they are refused like any
  // other number past 999.
  for (int n : {-1, 1000, 1023, 5000}) EXPECT_FALSE(AttribSetInclude(s, n, true)) << n;
  EXPECT_TRUE(AttribSetIsEmpty(s));
  AttribSetFill(s);
  EXPECT_FALSE(AttribSetHas(s, -1));
  // The bit for 1000 is set after the fill, but the lookup checks the range of the number first
  // and answers false.
  EXPECT_FALSE(AttribSetHas(s, 1000));
  EXPECT_TRUE(AttribSetHas(s, 999));
  EXPECT_EQ(s.Words[31], 0xFFFFFFFFu);  // the spare bits are filled too
  // The set is still full here, so the result also shows that the old content is dropped.
  AttribSetSingle(4, s);
  EXPECT_TRUE(AttribSetEqual(s, SetOf({4})));
  EXPECT_EQ(AttribIdOrNone(999), 999);
  EXPECT_EQ(AttribIdOrNone(1000), kAttribNone);
  EXPECT_EQ(AttribIdOrNone(-1), kAttribNone);
}

TEST(AttribSet, SpareBitsCountForEmptiness) {
  TAttribSet s;
  s.Words[31] = 1u << 30;  // bit 1022
  // Emptiness looks at whole words, spare bits included, while the text stops at 999. A set can
  // therefore be non-empty and still give an empty text.
  EXPECT_FALSE(AttribSetIsEmpty(s));
  EXPECT_EQ(AttribSetToString(s, 1000, ';'), "");
}

TEST(AttribSet, SetAlgebra) {
  TAttribSet a = SetOf({1, 2, 40}), b = SetOf({2, 700}), out;
  AttribSetIntersection(a, b, out);
  EXPECT_TRUE(AttribSetEqual(out, SetOf({2})));
  EXPECT_TRUE(AttribSetIntersects(a, b));
  EXPECT_FALSE(AttribSetIntersects(a, SetOf({3})));
  // The union is stored in the first set, unlike the intersection above, which writes to a third
  // one.
  AttribSetAddAll(a, b);
  EXPECT_TRUE(AttribSetEqual(a, SetOf({1, 2, 40, 700})));
  // Asks whether all numbers from 0 up to count - 1 are in the set: 0 to 19 for a count of 20. The
  // second set fails because 0 is missing, and a count of 0 gives false for this set.
  EXPECT_TRUE(AttribSetHasFirst(Range(0, 19), 20));
  EXPECT_FALSE(AttribSetHasFirst(Range(1, 19), 20));
  EXPECT_FALSE(AttribSetHasFirst(Range(0, 19), 0));
  TAttribSet all;
  AttribSetFill(all);
  EXPECT_TRUE(AttribSetHasFirst(all, 1000));
  EXPECT_TRUE(AttribSetHasFirst(all, 65535));
}

TEST(AttribSet, RangesTextWriting) {
  struct Case {
    TAttribSet Set;
    int Count;
    const char* Text;
  };
  TAttribSet all;
  AttribSetFill(all);
  const Case cases[] = {
      {SetOf({0, 1, 2, 5, 9, 10}), 1000, "0-2;5;9-10;"},
      {TAttribSet{}, 1000, ""},
      {SetOf({0}), 20, "0;"},
      {all, 20, "0-20;"},  // attribute `count` itself is looked at
      {all, 0, "0-999;"},  // a count outside 1..1000 means 1000
      {all, 5000, "0-999;"},
      {SetOf({999}), 1000, "999;"},
      {SetOf({3, 4}), 3, "3;"},  // 4 lies past the count
  };
  for (const Case& c : cases) EXPECT_EQ(AttribSetToString(c.Set, c.Count, ';'), c.Text) << c.Text;
  EXPECT_EQ(AttribSetToString(SetOf({1, 2, 7}), 1000, '|'), "1-2|7|");
}

TEST(AttribSet, RangesTextWritingIntoBuffer) {
  TBuffer buffer;
  buffer.AppendStr("x=");
  // The text is added after what the buffer already holds. Without a buffer the function returns
  // false.
  EXPECT_TRUE(AttribSetToText(&buffer, SetOf({3, 4}), 1000, ';'));
  EXPECT_EQ(buffer.View(), "x=3-4;");
  EXPECT_FALSE(AttribSetToText(nullptr, SetOf({3}), 1000, ';'));
}

TEST(AttribSet, RangesTextReading) {
  struct Case {
    const char* Text;
    TAttribSet Expected;
  };
  // Faulty fields do not make the reading fail. An end below the start leaves the start alone, an
  // end past 999 is cut to 999, a field starting with a minus or above 999 is dropped, and
  // anything after a second dash is ignored.
  const Case cases[] = {
      {"0-2;5;9-10;", SetOf({0, 1, 2, 5, 9, 10})},
      {"0-2;5;9-10", SetOf({0, 1, 2, 5, 9, 10})},
      {"3-1", SetOf({3})},
      {"990-2000", Range(990, 999)},
      {"-5;7", SetOf({7})},
      {";;;4;;", SetOf({4})},
      {"1000;2", SetOf({2})},
      {"0000000001;3", SetOf({3})},  // a first field of 10 characters is skipped
      {"000000001", SetOf({1})},
      {"abc;8", SetOf({0, 8})},  // not a number reads as 0
      {"", TAttribSet{}},
      {"2-", SetOf({2})},
      {"1-3-9", Range(1, 3)},
  };
  for (const Case& c : cases) {
    TAttribSet s = SetOf({500});  // emptied first
    EXPECT_TRUE(AttribSetFromText(std::string_view(c.Text), s, ';'));
    EXPECT_TRUE(AttribSetEqual(s, c.Expected)) << c.Text << " -> " << AttribSetToString(s, 1000, ';');
  }
  TAttribSet s;
  EXPECT_TRUE(AttribSetFromText(std::string_view("1|4-5|"), s, '|'));
  EXPECT_TRUE(AttribSetEqual(s, SetOf({1, 4, 5})));
  EXPECT_FALSE(AttribSetFromText(static_cast<const TBuffer*>(nullptr), s, ';'));
}

TEST(AttribSet, RangesTextRoundTrip) {
  // The numbers lie on both sides of the word borders, 31 and 32 as well as 63 and 64, so a run
  // that crosses from one word into the next is covered too.
  TAttribSet s = SetOf({0, 2, 3, 4, 31, 32, 63, 64, 500, 998, 999});
  TBuffer buffer;
  ASSERT_TRUE(AttribSetToText(&buffer, s, 1000, ';'));
  TAttribSet back;
  ASSERT_TRUE(AttribSetFromText(&buffer, back, ';'));
  EXPECT_TRUE(AttribSetEqual(back, s));
}

TEST(AttribSet, OlderStoredForm) {
  std::string raw(128, '\0');
  // A text of 128 characters is taken as the raw bytes of the set. 0x05 sets bits 0 and 2, and the
  // top bit of byte 127 is the top bit of word 31, a spare bit that is kept.
  raw[0] = '\x05';
  raw[127] = '\x80';
  TAttribSet s;
  AttribSetFromHex(raw, s);
  EXPECT_TRUE(AttribSetHas(s, 0));
  EXPECT_TRUE(AttribSetHas(s, 2));
  EXPECT_EQ(s.Words[31], 0x80000000u);

  std::string hex;
  // Eight hex digits make one word, highest digit first. Word 1 is 0xA, bits 1 and 3, which gives
  // 32 + 1 and 32 + 3. The set still holds the raw form from above, so the comparison also shows
  // that it is overwritten.
  for (int w = 0; w < 32; ++w) hex += w == 1 ? "0000000A" : "00000000";
  hex.pop_back();  // the last word gets the 7 characters that are left
  ASSERT_EQ(hex.size(), 255u);
  AttribSetFromHex(hex, s);
  EXPECT_TRUE(AttribSetEqual(s, SetOf({33, 35})));
}

// ---- set properties

#include "kernel/zod.h"
#include "nodes/root.h"
#include "testing/root_fixture.h"

namespace {

class AttribSetPropertyTest : public StartedRootTest {
 protected:
  // Gives null when the class does not build a set property, so callers check the result. Each
  // property under the root needs its own id.
  TNodPropAttribSet* Make(const TNodClass& cls, int32_t id) {
    return dynamic_cast<TNodPropAttribSet*>(
        root_->DeclareProperty(id, cls, 0xB7, 914800 + static_cast<uint32_t>(id)));
  }
  std::string ValueText(TNod& node) {
    TZODValue v;
    EXPECT_TRUE(node.GetValue(v));
    // A blob's content is returned as it is; any other value, or a blob kind without a blob, goes
    // through the general conversion.
    return v.Kind == kKindBlob && v.Value.Blob ? std::string(v.Value.Blob->View()) : ValueAsStr(v);
  }
};

}  // namespace

TEST_F(AttribSetPropertyTest, NewPropertiesHoldAttributeZeroAndReportTheirClassIds) {
  struct Case {
    const TNodClass* Cls;
    uint32_t ClassId;
  };
  const Case cases[] = {{&ClassTNodPropAttribSetGroupe, 31},
                        {&ClassTNodPropAttribSetClass, 83},
                        {&ClassTNodPropAttribSetEquipment, 84}};
  int32_t id = 1;
  for (const Case& c : cases) {
    TNodPropAttribSet* p = Make(*c.Cls, id++);
    ASSERT_NE(p, nullptr) << c.ClassId;
    EXPECT_EQ(p->GetInfo().ClassId, c.ClassId);
    EXPECT_EQ(p->GetInfo().ValueKind, kKindBlob);
    // A new property is not empty: it holds attribute 0, and its text is "0;".
    EXPECT_TRUE(AttribSetEqual(p->StoredSet(), SetOf({0})));
    EXPECT_EQ(ValueText(*p), "0;");
  }
}

TEST_F(AttribSetPropertyTest, ValueIsTheRangesText) {
  TNodPropAttribSet* p = Make(ClassTNodPropAttribSetEquipment, 1);
  ASSERT_NE(p, nullptr);
  TZODValue v;
  ValueFromStr(v, "3-5;-2;8");
  EXPECT_TRUE(p->SetValue(v));
  EXPECT_TRUE(AttribSetEqual(p->StoredSet(), SetOf({3, 4, 5, 8})));
  // SetSet reports whether the content changed, so storing an equal set gives false.
  EXPECT_FALSE(p->SetSet(SetOf({3, 4, 5, 8})));  // unchanged
  EXPECT_TRUE(p->SetSet(SetOf({7})));
  EXPECT_TRUE(p->ClearAll());
  EXPECT_TRUE(AttribSetIsEmpty(p->StoredSet()));
  EXPECT_EQ(ValueText(*p), "");
}

TEST_F(AttribSetPropertyTest, GroupSelectAndClearKeepTheClassGroups) {
  TNodPropAttribSet* p = Make(ClassTNodPropAttribSetGroupe, 1);
  ASSERT_NE(p, nullptr);
  p->SetSet(SetOf({3, 12}));
  EXPECT_TRUE(p->SelectAll());
  for (int n = 0; n < 1000; ++n) {
    // Numbers 10 to 19 are left as they were by both calls. 12 was in the set and stays, 11 was
    // not and is not added, and everything outside that span is selected and later cleared.
    bool expected = n < 10 || n > 19 || n == 12;
    EXPECT_EQ(AttribSetHas(p->StoredSet(), static_cast<int16_t>(n)), expected) << n;
  }
  EXPECT_TRUE(p->ClearAll());
  EXPECT_TRUE(AttribSetEqual(p->StoredSet(), SetOf({12})));
  // Other kinds change every bit.
  TNodPropAttribSet* e = Make(ClassTNodPropAttribSetEquipment, 2);
  ASSERT_NE(e, nullptr);
  e->SetSet(SetOf({12}));
  e->ClearAll();
  EXPECT_TRUE(AttribSetIsEmpty(e->StoredSet()));
}
