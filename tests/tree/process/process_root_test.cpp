/*
 * Makes the process root under a started root and checks its id, flags, path and running state,
 * its fixed children, and the reference that ProcessRoot() hands out. Settings are written through
 * child nodes and read back through typed getters, so the two views of one value must agree. The
 * last test makes the process root twice and then destroys it, which covers how the shared
 * reference follows the current instance.
 */
#include "tree/process/process_root.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/zod.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "testing/root_fixture.h"

namespace {

class ProcessRootTest : public StartedRootTest {};

}  // namespace

TEST_F(ProcessRootTest, IsChildFourWithItsFixedChildrenInOrder) {
  TNodProcess* p = CreateProcessRoot(*root_);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ProcessRoot(), p);
  EXPECT_EQ(p->Id(), 4);
  EXPECT_EQ(p->Flags(), 0x87);
  EXPECT_EQ(p->GetPath(), ":orvo");
  EXPECT_EQ(p->GetClassId(), 12u);
  EXPECT_EQ(p->State(), kNodStateRunning) << "made under a started root, it is started at once";
  std::vector<std::string> names;
  std::vector<int32_t> ids;
  // The sibling walk gives tree order, which is not id order: LockKeyBox has id 36 yet stands
  // fourth, between ids 3 and 4.
  for (TNod* c = p->FirstChild(); c != nullptr; c = c->NextSibling()) {
    names.push_back(c->GetName());
    ids.push_back(c->Id());
  }
  const std::vector<std::string> expected_names = {
      "ZelNet",    "ZNProtocol", "ZNDorixLF",   "LockKeyBox", "Explore",   "LINK",      "EKey",
      "JRNL",      "GRAPH",      "RIA",         "RESS",       "Set",       "SYN",       "Dashboard",
      "ZOPExport", "ZOPImport",  "Telegestion", "LIB",        "ZEPServer", "ZDCServer", "GUI"};
  // Pairs with expected_names by position, so a child added or moved has to change both lists at
  // the same index.
  const std::vector<int32_t> expected_ids = {1,  2,  3,  36, 4,  5,  6,  13, 14, 12, 15,
                                             16, 17, 18, 20, 21, 22, 25, 30, 31, 38};
  EXPECT_EQ(names, expected_names);
  EXPECT_EQ(ids, expected_ids);
  EXPECT_EQ(p->LinkFolder(), p->ChildById(5));
  EXPECT_TRUE(p->LinkFolder()->IsOfClass(ClassTNodFolderLink));
  EXPECT_EQ(p->Journal(), p->ChildById(13));
  EXPECT_EQ(p->LibraryFolder(), p->ChildById(25));
  EXPECT_EQ(p->ChildById(14)->Flags(), 0x87);
  EXPECT_EQ(p->ChildById(16)->Flags(), 0xB7);
  // A listed class that is not built yet keeps its class id through its placeholder.
  EXPECT_EQ(p->ChildById(18)->GetClassId(), 699u);
}

TEST_F(ProcessRootTest, SettingsReadAndWriteTheirFields) {
  TNodProcess* p = CreateProcessRoot(*root_);
  ASSERT_NE(p, nullptr);
  struct Case {
    int32_t Id;
    // A pointer to the getter lets one loop compare each child id with its own field.
    bool (TNodProcess::*Field)() const;
  };
  const Case cases[] = {{kProcessZelNet, &TNodProcess::ZelNet},
                        {kProcessZNProtocol, &TNodProcess::ZNProtocol},
                        {kProcessZNDorixLF, &TNodProcess::ZNDorixLF},
                        {kProcessLockKeyBox, &TNodProcess::LockKeyBox}};
  for (const Case& c : cases) {
    EXPECT_FALSE((p->*c.Field)());
    EXPECT_FALSE(GetChildBoolean(*p, c.Id));
    EXPECT_TRUE(SetChildBoolean(*p, c.Id, true));
    EXPECT_TRUE((p->*c.Field)()) << c.Id;
    EXPECT_TRUE(GetChildBoolean(*p, c.Id));
    EXPECT_EQ(p->ChildById(c.Id)->Flags(), 0xB7);
  }
}

TEST_F(ProcessRootTest, ReplacesAnEarlierProcessRootAndClearsTheReferenceOnStop) {
  TNodProcess* first = CreateProcessRoot(*root_);
  ASSERT_NE(first, nullptr);
  // Set on the first instance so that the false read from the second shows that no setting is
  // carried over.
  SetChildBoolean(*first, kProcessZelNet, true);
  TNodProcess* second = CreateProcessRoot(*root_);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(ProcessRoot(), second);
  int count = 0;
  for (TNod* c = root_->FirstChild(); c != nullptr; c = c->NextSibling())
    if (c->IsOfClass(ClassTNodProcess)) ++count;
  EXPECT_EQ(count, 1);
  EXPECT_FALSE(second->ZelNet());
  // Only second is destroyed here: after the second creation the root holds a single process root,
  // so first must not be used any more.
  second->Destroy();
  EXPECT_EQ(ProcessRoot(), nullptr);
}
