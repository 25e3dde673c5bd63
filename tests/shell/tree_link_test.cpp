// The program's kernel link builds, runs, rebuilds and frees a real node tree.
#include <gtest/gtest.h>

#include "nodes/root.h"
#include "shell/tree_link.h"

TEST(TreeKernelLink, BuildRunRebuildFree) {
  TTreeKernelLink link;
  EXPECT_FALSE(link.HasRoot());
  link.RunCycle();  // no tree: nothing
  EXPECT_FALSE(link.SaveConfiguration());
  for (int build = 0; build < 2; ++build) {
    link.FreeRootTree();
    ASSERT_TRUE(link.BuildRootTree());
    ASSERT_TRUE(link.HasRoot());
    EXPECT_EQ(link.Root()->GetName(), ":");
    for (int i = 0; i < 3; ++i) link.RunCycle();
    EXPECT_TRUE(link.Root()->Started());
    EXPECT_FALSE(link.RunningNodePath().has_value());  // between passes no node runs
  }
  link.FreeRootTree();
  EXPECT_FALSE(link.HasRoot());
  EXPECT_EQ(link.Root(), nullptr);
}
