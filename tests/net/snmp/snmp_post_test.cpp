// The SNMP connection page's own posted fields: field 1 stores the LogOn text of the connection, field 2
// marks every user's journal events as seen; neither stops the page's walk of the other fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "net/snmp/snmp.h"
#include "nodes/named.h"
#include "nodes/users.h"

namespace {

int Seen = 0;

TEST(SnmpConnectionPage, FieldOneSetsTheLogOnTextAndFieldTwoMarksEventsSeen) {
  TNod* top = TNod::Create(ClassTNodFolder, ":", nullptr);
  auto* cnx = static_cast<TNodConnexionTCP*>(TNod::Create(ClassTNodConnexionTCP, "Agent", top));
  THTMLBuffer page;
  TCurrentPageScope scope(&page);
  page.Clear(true);
  page.AppendStr(MakeControlName(3, kSnmpPostLogOn) + "=public+ro&" +
                 MakeControlName(3, kSnmpPostEventsSeen) + "=1");
  page.ScanPostedFields();
  TScopedHook marks(
      UserServices.MarkAllEventsSeen, +[] { ++Seen; });

  std::string value;
  int code = 0;
  std::vector<int> fields;
  ASSERT_TRUE(page.BeginPostedActions());
  while (page.NextPostedAction(value, code)) {
    fields.push_back(page.PostedIndex);
    EXPECT_FALSE(TMessagerieSNMP::HandlePost(cnx, page.PostedIndex));
  }
  EXPECT_EQ(fields, (std::vector<int>{kSnmpPostLogOn, kSnmpPostEventsSeen}));
  EXPECT_EQ(cnx->StoredRecord().LogOn(), "public ro");
  EXPECT_EQ(Seen, 1);
  // Without a page nothing happens.
  {
    TCurrentPageScope none(nullptr);
    EXPECT_FALSE(TMessagerieSNMP::HandlePost(cnx, kSnmpPostEventsSeen));
  }
  EXPECT_EQ(Seen, 1);
  top->Destroy();
}

}  // namespace
