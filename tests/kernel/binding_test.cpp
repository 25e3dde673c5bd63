// Kernel binding: the run state seen through the kernel tick, the binding itself, the reset of the kernel
// counters, the version texts and the check of application package files.
#include "kernel/binding.h"

#include <gtest/gtest.h>

#include <vector>

#include "kernel/buffer.h"
#include "kernel/hard.h"
#include "kernel/hooks.h"
#include "kernel/identity.h"
#include "testing/clock_fixture.h"

namespace {

// The restart of a platform: the kernel state becomes "restart requested".
class TRestartingHard : public THard {
 public:
  void Restart() override { RequestRestart(); }
  void CycleWork() override { ++CycleWorkCalls; }
  int CycleWorkCalls = 0;
};

class TBindingTest : public ManualClockTest {
 protected:
  void TearDown() override {
    if (Hard() != nullptr) Hard()->Destroy();
    RequestRestart();
    ManualClockTest::TearDown();
  }
};

TEST_F(TBindingTest, BindKernelCreatesTheHardwareObjectAndTheDefaultIdentityOfKind19) {
  CurrentIdentity().ProductKind = 3;
  CurrentIdentity().Id = 1234;
  BindKernel(&DefaultKernelHooks(), nullptr, &THard::Create<TRestartingHard>);
  ASSERT_NE(Hard(), nullptr);
  EXPECT_NE(dynamic_cast<TRestartingHard*>(Hard()), nullptr);
  EXPECT_EQ(Hard()->LocateState(), 4);
  EXPECT_EQ(CurrentIdentity().ProductKind, 19u);
  EXPECT_EQ(CurrentIdentity().Id, 0);
  EXPECT_EQ(KernelHooks.MemAllocHook, DefaultKernelHooks().MemAllocHook);
  // The hardware object lives until the program ends: a second binding keeps it.
  THard* first = Hard();
  BindKernel(nullptr, nullptr, &THard::Create<TRestartingHard>);
  EXPECT_EQ(Hard(), first);
}

TEST_F(TBindingTest, RunStateTransitions) {
  EXPECT_EQ(KernelRunState(), kKernelNotRunning);
  SetKernelRunning();
  EXPECT_EQ(KernelRunState(), kKernelRunning);
  RequestRestart();
  EXPECT_EQ(KernelRunState(), kKernelNotRunning);
}

TEST_F(TBindingTest, ARestartFiredByTheHardwareTickIsSeenOnTheNextKernelTick) {
  auto& hard = *static_cast<TRestartingHard*>(THard::Create<TRestartingHard>());
  SetKernelRunning();
  source_.AdvanceMs(2000);
  EXPECT_EQ(KernelTick(), kKernelRunning);  // uptime 2
  hard.RestartIn(0);
  std::vector<uint8_t> states;
  for (int i = 0; i < 102; ++i) {
    source_.AdvanceMs(10);
    states.push_back(KernelTick());
  }
  // Tick n moves the uptime to 3 and fires the restart inside the hardware tick; it still answers running,
  // and the next tick answers not running.
  const size_t n = 99;
  ASSERT_EQ(states.size(), 102u);
  for (size_t i = 0; i <= n; ++i) EXPECT_EQ(states[i], kKernelRunning) << i;
  EXPECT_EQ(states[n + 1], kKernelNotRunning);
  EXPECT_EQ(GetUptime(), 3);
  EXPECT_EQ(hard.CycleWorkCalls, 103);
}

TEST_F(TBindingTest, KernelTickUpdatesTheClock) {
  const int32_t before = NowUtc();
  source_.AdvanceMs(5000);
  KernelTick();  // no hardware object: only the clock and the state
  EXPECT_EQ(NowUtc(), before + 5);
}

TEST_F(TBindingTest, ResetKernelCountersEmptiesIdentityAndUrlAndRestartsTheUptime) {
  source_.AdvanceMs(7000);
  UpdateClock();
  ASSERT_EQ(GetUptime(), 7);
  TSiteSettings& site = SiteSettings();
  site.Identity = "Plant 4";
  site.Url = "http://plant4";
  site.Mail = "ops@example.org";
  ResetKernelCounters();
  EXPECT_EQ(site.Identity, "");
  EXPECT_EQ(site.Url, "");
  EXPECT_EQ(site.Mail, "ops@example.org");
  source_.AdvanceMs(10);
  UpdateClock();
  EXPECT_EQ(GetUptime(), 0);
  site.Mail.clear();
}

TEST(TBindingTexts, VersionTexts) {
  EXPECT_EQ(GetProductVersion(), "orvo-Data-PC v9.8.1 05/11/2018");
  EXPECT_EQ(GetProductVersion().size(), 30u);
  EXPECT_EQ(GetVersionText(), "v9.8.1");
  TBuffer package;
  EXPECT_EQ(PackageVersionText(&package), "Version non Q7 !");
  EXPECT_EQ(PackageVersionText(nullptr), "Version non Q7 !");
}

TEST(TBindingTexts, SiteSettingDefaults) {
  const TSiteSettings defaults;
  EXPECT_EQ(defaults.HostingRootDir, "/web/ria");
  EXPECT_FALSE(defaults.OnPremises);
  EXPECT_EQ(std::string(kDefaultRootPath).substr(0, 2), "//");
  EXPECT_EQ(SiteSettings().HelpLink, kDefaultHelpLink);
}

// A package of the given size: declared length at 72, checksum at 80 computed from the other words.
std::vector<uint8_t> MakePackage(uint32_t size, uint32_t declared) {
  std::vector<uint8_t> bytes(size);
  for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  for (int i = 0; i < 4; ++i) bytes[72 + i] = static_cast<uint8_t>(declared >> (8 * i));
  for (int i = 0; i < 4; ++i) bytes[80 + i] = 0;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < size; i += 4) {
    uint32_t word = 0;
    for (uint32_t k = 0; k < 4 && i + k < size; ++k) word |= static_cast<uint32_t>(bytes[i + k]) << (8 * k);
    sum += word;
  }
  for (int i = 0; i < 4; ++i) bytes[80 + i] = static_cast<uint8_t>(sum >> (8 * i));
  return bytes;
}

TEST(TAppPackage, ChecksumAndValidity) {
  std::vector<uint8_t> package = MakePackage(345, 345);
  const uint32_t stored =
      package[80] | package[81] << 8 | package[82] << 16 | static_cast<uint32_t>(package[83]) << 24;
  EXPECT_EQ(AppPackageChecksum(package.data(), 345), stored);
  EXPECT_TRUE(AppPackageValid(package.data(), 345));

  auto buffer = TBuffer::CreateFromBytes(package.data(), 345);
  EXPECT_TRUE(AppPackageValid(buffer.get()));
  EXPECT_EQ(AppPackageChecksum(buffer.get()), stored);

  // One byte changed anywhere outside the checksum word, the last partial word included, spoils it.
  for (uint32_t offset : {0u, 3u, 71u, 76u, 79u, 84u, 200u, 343u, 344u}) {
    std::vector<uint8_t> spoilt = package;
    spoilt[offset] ^= 0x10;
    EXPECT_FALSE(AppPackageValid(spoilt.data(), 345)) << offset;
  }
  // Changing the stored checksum itself changes nothing in the computed sum.
  std::vector<uint8_t> other = package;
  other[81] ^= 1;
  EXPECT_EQ(AppPackageChecksum(other.data(), 345), stored);
  EXPECT_FALSE(AppPackageValid(other.data(), 345));
}

TEST(TAppPackage, LengthRules) {
  EXPECT_EQ(AppPackageChecksum(nullptr, 400), 0u);
  EXPECT_EQ(AppPackageChecksum(static_cast<const TBuffer*>(nullptr)), 0u);
  EXPECT_FALSE(AppPackageValid(static_cast<const TBuffer*>(nullptr)));
  std::vector<uint8_t> shorter = MakePackage(344, 344);
  EXPECT_EQ(AppPackageChecksum(shorter.data(), 344), 0u);
  EXPECT_FALSE(AppPackageValid(shorter.data(), 344));
  // Longer than declared is fine; shorter than declared is not.
  std::vector<uint8_t> longer = MakePackage(400, 360);
  EXPECT_TRUE(AppPackageValid(longer.data(), 400));
  std::vector<uint8_t> truncated = MakePackage(400, 401);
  EXPECT_FALSE(AppPackageValid(truncated.data(), 400));
}

}  // namespace
