// The program's kernel link builds, runs, rebuilds and frees a real node tree.
#include <gtest/gtest.h>

#include "nodes/class_factory.h"
#include "nodes/root.h"
#include "shell/pc/hard_nodes.h"
#include "shell/tree_link.h"
#include "testing/process_state.h"

TEST(TreeKernelLink, BuildRunRebuildFree) {
  TKeptProcessState kept;  // what the built tree sets for the process (local time, monitor switch)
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

// The root's fixed children, with the classes the factory gives for those not built here.
TEST(TreeKernelLink, TheRootHasItsFixedChildren) {
  TKeptProcessState kept;  // what the built tree sets for the process (local time, monitor switch)
  TTreeKernelLink link;
  ASSERT_TRUE(link.BuildRootTree());
  TNod* root = link.Root();
  struct Child {
    int32_t Id;
    const char* Name;
    const TNodClass& Cls;
  };
  for (const Child& c : {Child{1, "Net", ClassTNodHardOrvoIO}, Child{2, "System", NodClassById(80)},
                         Child{3, "WEB", NodClassById(8)}}) {
    SCOPED_TRACE(c.Name);
    TNod* child = root->ChildById(c.Id);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetName(), c.Name);
    EXPECT_EQ(&child->Class(), &c.Cls);
    EXPECT_EQ(child->State(), kNodStateRunning);
  }
  EXPECT_EQ(GlobalHardNode(), root->ChildById(1));
  TNod* web = root->ChildById(3);
  EXPECT_NE(web->FindChildByName("WebService"), nullptr);
  TNod* activex = web->FindChildByName("ActiveX");
  ASSERT_NE(activex, nullptr);
  EXPECT_NE(activex->FindChildByName("Param"), nullptr);
  TNod* process = root->ChildById(4);
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(process->GetName(), "orvo");
  // The hardware node holds the flash disk and the nets.
  TNod* net = root->ChildById(1);
  for (const char* name : {"FlashDisk", "TCPIP", "LAN", "HalvoBUS"})
    EXPECT_NE(net->FindChildByName(name), nullptr) << name;
  link.FreeRootTree();
  EXPECT_EQ(GlobalHardNode(), nullptr);
}

// Not run as root, servers below port 1024 move to a port anyone may open; the others stay.
TEST(TreeKernelLink, UnprivilegedPortsKeepTheirDigits) {
  TKeptProcessState kept;  // what the built tree sets for the process (local time, monitor switch)
  const struct {
    uint16_t Port, Moved;
  } cases[] = {{21, 2121},  {23, 2323},   {80, 8080},   {81, 8181},   {7, 8007},
               {443, 8443}, {1023, 9023}, {1024, 1024}, {8080, 8080}, {65535, 65535}};
  for (const auto& c : cases) EXPECT_EQ(UnprivilegedPort(c.Port), c.Moved) << c.Port;
}
