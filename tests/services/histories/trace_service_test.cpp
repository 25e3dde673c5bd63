// The web service's listing of histories: every trace block of the tree with its sample count and label,
// the label of a trace inside a protocol site prefixed with the site's label.
#include <gtest/gtest.h>

#include <string>

#include "services/histories/trace_blocks.h"
#include "testing/protocol_site.h"
#include "testing/resources.h"
#include "testing/web_client.h"
#include "web/service/web_service.h"

namespace {

TEST(TraceService, TheListingNamesEveryTraceAndTheSiteOfATraceInASite) {
  TResourceRig rig;
  rig.Root().SetReadLevel(0);
  rig.Add(ClassTNodWebService, "WebService", &rig.Root());
  TNodRess* plain = rig.AddResource("R1");
  TNodRess* site = rig.AddResource("S1", nullptr, ClassTTestProtocolSite);
  TZODValue title;
  ValueFromStr(title, "Meter room");
  site->SetChildValue(kRessTitle, title);
  rig.RunSeconds(12);
  auto* a = dynamic_cast<TNodFnctTrace*>(rig.Add(ClassTNodFnctTraceAnalog, "F1", plain->FnctFolder()));
  auto* b = dynamic_cast<TNodFnctTrace*>(rig.Add(ClassTNodFnctTraceDigital, "F2", site->FnctFolder()));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  static_cast<TTraceAnalog*>(a->Trace())->Append({kTraceSampleFlag, 100, 1.5});
  webtest::TWebClient client(&rig.Root());
  const std::string list = client.Get("/WebService?TRACE&LIST", 4).Body;
  EXPECT_NE(list.find("<LIST>\r\n<TRACE>\r\n/orvo/RESS/R1/FNCT/F1\t1\tFNCT.F1\r\n"
                      "/orvo/RESS/S1/FNCT/F2\t0\t[Meter room] FNCT.F2\r\n</TRACE>\r\n</LIST>\r\n"),
            std::string::npos)
      << list;
  // With a path only that node, and none for a path that names no trace.
  EXPECT_NE(client.Get("/WebService?TRACE=/orvo/RESS/R1/FNCT/F1&LIST", 4)
                .Body.find("<TRACE>\r\n/orvo/RESS/R1/FNCT/F1\t1"),
            std::string::npos);
  EXPECT_EQ(client.Get("/WebService?TRACE=/orvo/RESS/R1&INFO", 4).Body.find("<TRACE>"), std::string::npos);
  // The registry's statistics count the samples of the histories.
  EXPECT_EQ(a->GetValueSize(), 1u);
}

}  // namespace
