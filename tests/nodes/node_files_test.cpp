/*
 * Exercises writing a node's subtree to a file in memory and importing it under a parent. The
 * fixture builds a small running tree with values of three types at two depths. Tests take the
 * bytes of a node through Exported, hand them to Import, which loads below plant_, and read values
 * back by path with Text. Besides the successful cases, the tests require that a refused file
 * leaves the tree as it was and gives a status with a readable text.
 */
#include "nodes/node_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/clock.h"
#include "kernel/identity.h"
#include "kernel/zq7.h"
#include "nodes/persistence.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "testing/clock.h"
#include "testing/hard.h"
#include "testing/process_state.h"
#include "testing/values.h"

namespace {

class NodeFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // clock_ is a member of the fixture, so it is already constructed when this runs.
    UpdateClock();
    UseTestIdentity();
    root_ = CreateNodRoot();
    plant_ = root_->FindOrCreateChild(&ClassTNodFolder, "Plant", false);
    pump_ = plant_->FindOrCreateChild(&ClassTNodFolder, "Pump", false);
    pump_->FindOrCreateChild(&ClassTNodVarLong, "Speed", false)->SetValue(Long(1450));
    pump_->FindOrCreateChild(&ClassTNodVarString, "Note", false)->SetValue(Str("north wing"));
    TNod* deep = pump_->FindOrCreateChild(&ClassTNodFolder, "Motor", false);
    deep->FindOrCreateChild(&ClassTNodVarDouble, "Power", false)->SetValue(Dbl(2.5));
    // The nodes above are made with false and are not started singly; the tree is numbered first
    // and then started as a whole.
    root_->NumberUnnumbered();
    root_->RunStage(kNodStageStart);
  }
  void TearDown() override { root_->Destroy(); }

  std::vector<uint8_t> Exported(TNod* node) {
    std::unique_ptr<TZQ7> file = ExportNodeFile(node);
    EXPECT_NE(file, nullptr);
    // EXPECT does not stop the function, and ASSERT cannot be used where a value is returned, so
    // null is caught here before the access below.
    if (file == nullptr) return {};
    // Copied out, because the container is freed when this function returns.
    return std::vector<uint8_t>(file->Data(), file->Data() + file->Size());
  }
  uint8_t Import(const std::vector<uint8_t>& bytes, bool replace, TNod** node = nullptr) {
    return ImportNodeFile(plant_, bytes.data(), static_cast<uint32_t>(bytes.size()), replace, node);
  }
  static std::string Text(TNod* n, const char* path) {
    TNod* c = n;
    std::string p(path);
    // Takes one name per turn. For "Motor.Power", s = 0 and e = 5 give "Motor", s = 6 and e = 11
    // give "Power", and s = 12 passes the length 11 and ends the loop. A missing step sets c to
    // null and gives "(none)".
    for (size_t s = 0; c != nullptr && s <= p.size();) {
      size_t e = p.find('.', s);
      if (e == std::string::npos) e = p.size();
      c = c->FindChildByName(p.substr(s, e - s));
      s = e + 1;
    }
    return c != nullptr ? GetAsText(*c) : "(none)";
  }

  TManualClock clock_;
  TNodRoot* root_ = nullptr;
  TNod* plant_ = nullptr;
  TNod* pump_ = nullptr;
};

TEST_F(NodeFilesTest, ImportBesideTheOriginalTakesTheFirstFreeNumberedName) {
  std::vector<uint8_t> file = Exported(pump_);
  // Occupies the first numbered name, so the copy must become Nod_2. Without replace, the file's
  // own name "Pump" is not used.
  plant_->FindOrCreateChild(&ClassTNodFolder, "Nod_1", false);
  TNod* copy = nullptr;
  EXPECT_EQ(Import(file, false, &copy), kZQ7Ok);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetName(), "Nod_2");
  EXPECT_EQ(copy->State(), kNodStateRunning);
  EXPECT_EQ(Text(copy, "Speed"), "1450");
  EXPECT_EQ(Text(copy, "Note"), "north wing");
  // Compared with the original's text, so the test does not depend on how a double is formatted.
  EXPECT_EQ(Text(copy, "Motor.Power"), Text(pump_, "Motor.Power"));
}

TEST_F(NodeFilesTest, ReplaceReloadsTheSameNamedChildInPlace) {
  std::vector<uint8_t> file = Exported(pump_);
  // Changed after the export, so the later 1450 proves that the value came from the file.
  pump_->FindChildByName("Speed")->SetValue(Long(10));
  uint32_t children = plant_->ChildCount();
  TNod* loaded = nullptr;
  EXPECT_EQ(Import(file, true, &loaded), kZQ7Ok);
  // The existing node is reloaded, not exchanged, so pointers to it stay valid.
  EXPECT_EQ(loaded, pump_);
  EXPECT_EQ(plant_->ChildCount(), children);
  EXPECT_EQ(Text(pump_, "Speed"), "1450");
  // Under another parent without that name, the file's own name is taken.
  TNod* other = root_->FindOrCreateChild(&ClassTNodFolder, "Other", true);
  EXPECT_EQ(ImportNodeFile(other, file.data(), static_cast<uint32_t>(file.size()), true, &loaded), kZQ7Ok);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetName(), "Pump");
}

// An import is admitted by the storage like every other writer: a file past the room it keeps for the
// tree imports nothing and says so; within it, the file is imported.
TEST_F(NodeFilesTest, AFileLargerThanTheStorageAdmitsImportsNothing) {
  TKeptProcessState kept;  // the hardware object resets the kernel's counters and clock
  const std::vector<uint8_t> file = Exported(pump_);
  // Destroyed by hand at the end of the test; kept was declared earlier, so its destructor runs
  // after that.
  auto& hard = *static_cast<TRoomHard*>(THard::Create<TRoomHard>());
  // One byte short is refused and exactly the file's size is admitted, which pins the limit as
  // inclusive.
  hard.Room = file.size() - 1;
  const uint32_t children = plant_->ChildCount();
  TNod* loaded = nullptr;
  EXPECT_EQ(Import(file, false, &loaded), kNodeFileNoRoom);
  EXPECT_EQ(loaded, nullptr);
  EXPECT_EQ(plant_->ChildCount(), children);
  EXPECT_FALSE(NodeFileStatusText(kNodeFileNoRoom).empty());
  hard.Room = file.size();
  EXPECT_EQ(Import(file, false, &loaded), kZQ7Ok);
  EXPECT_NE(loaded, nullptr);
  hard.Destroy();
}

TEST_F(NodeFilesTest, BadFilesImportNothingAndSayWhy) {
  const std::vector<uint8_t> good = Exported(pump_);
  std::vector<uint8_t> flipped = good;
  // XOR with a nonzero mask changes the byte whatever its value was.
  flipped[flipped.size() / 2] ^= 0x5A;
  std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() - 9);
  std::vector<uint8_t> header_only(good.begin(), good.begin() + kZQ7HeaderSize);
  const std::string text = "Name;Speed;Note\r\nPump;1450;north wing\r\nFan;900;south wing\r\n";
  std::vector<uint8_t> plain(text.begin(), text.end());
  // Filled with the same pump subtree, so the refusal is about the container's type and not its
  // content.
  TZQ7 other_type(3, 0, kZQ7GrowStep, kZQ7KeyAes, ZQ7PassPhrase());
  ASSERT_TRUE(SaveToContainer(pump_, &other_type, true));
  std::vector<uint8_t> other(other_type.Data(), other_type.Data() + other_type.Size());
  // A whole configuration (the root's subtree) is not a node file.
  std::vector<uint8_t> whole = Exported(root_);
  struct TCase {
    const char* What;
    const std::vector<uint8_t>* Bytes;
  } cases[] = {{"flipped byte", &flipped}, {"truncated", &truncated}, {"header only", &header_only},
               {"plain text", &plain},     {"other type", &other},    {"whole configuration", &whole}};
  for (const TCase& c : cases) {
    uint32_t children = plant_->ChildCount();
    // Starts out non-null, so the check below shows that a failed import resets the pointer.
    TNod* loaded = pump_;
    uint8_t status = Import(*c.Bytes, false, &loaded);
    EXPECT_NE(status, kZQ7Ok) << c.What;
    EXPECT_FALSE(NodeFileStatusText(status).empty()) << c.What;
    EXPECT_EQ(loaded, nullptr) << c.What;
    EXPECT_EQ(plant_->ChildCount(), children) << c.What;
    // In replace mode the file must be refused before the existing Pump is touched, or its Speed
    // would no longer read 1450.
    EXPECT_EQ(Import(*c.Bytes, true), status) << c.What;
    EXPECT_EQ(Text(pump_, "Speed"), "1450") << c.What;
  }
  EXPECT_EQ(Import(plain, false), kZQ7BadMagic);
  EXPECT_EQ(Import(other, false), kZQ7OtherType);
  EXPECT_EQ(Import(whole, false), kNodeFileForeign);
  // Empty input does not count as a bad file: its status is kZQ7Ok, for which there is no text.
  EXPECT_EQ(Import({}, false), kZQ7Ok);
  EXPECT_TRUE(NodeFileStatusText(kZQ7Ok).empty());
}

}  // namespace
