// The TAP connection page's own posted fields: the parity choice stores its digit as the connection's LogOn
// text (a value out of 0..4 is brought into it), the button "Acquire all" marks every user's journal events
// seen and transmitted.
#include <gtest/gtest.h>

#include <string>

#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "net/tap/session.h"
#include "nodes/named.h"
#include "nodes/users.h"

namespace tap_connection_page_test {
namespace {

int AcquiredAll = 0;

TEST(TapConnectionPage, TheParityIsStoredAsTheLogOnDigitAndAcquireAllMarksEveryEvent) {
  TNod* top = TNod::Create(ClassTNodFolder, ":", nullptr);
  auto* cnx = static_cast<TNodConnexionTCP*>(TNod::Create(ClassTNodConnexionTCP, "Centre", top));
  TScopedHook marks(
      UserServices.MarkAllEventsSeen, +[] { ++AcquiredAll; });
  struct {
    std::string Posted;
    std::string LogOn;
    int Acquired;
  } cases[] = {
      {MakeControlName(3, TMessagerieTAP::kPostParity) + "=2", "2", 0},
      {MakeControlName(3, TMessagerieTAP::kPostParity) + "=9", "4", 0},
      {MakeControlName(3, TMessagerieTAP::kPostParity) + "=x", "0", 0},
      {MakeControlName(3, TMessagerieTAP::kPostAcquireAll) + "=Acquire", "0", 1},
  };
  for (const auto& c : cases) {
    THTMLBuffer page;
    TCurrentPageScope scope(&page);
    page.Clear(true);
    page.AppendStr(c.Posted);
    page.ScanPostedFields();
    std::string value;
    int code = 0;
    AcquiredAll = 0;
    ASSERT_TRUE(page.BeginPostedActions());
    while (page.NextPostedAction(value, code))
      EXPECT_FALSE(TMessagerieTAP::HandlePost(cnx, page.PostedIndex));
    EXPECT_EQ(cnx->StoredRecord().LogOn(), c.LogOn) << c.Posted;
    EXPECT_EQ(AcquiredAll, c.Acquired) << c.Posted;
  }
  top->Destroy();
}

}  // namespace
}  // namespace tap_connection_page_test
