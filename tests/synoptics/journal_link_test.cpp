// The journal's synoptic column: an event of a resource linked to a synoptic page opens that page.
#include <gtest/gtest.h>

#include <string>

#include "kit/grid_pref.h"
#include "kit/page_buffer.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/resource.h"
#include "resources/synoptic_hooks.h"
#include "services/journal/journal_grid.h"
#include "synoptics/synoptic_page.h"
#include "testing/journal_fixture.h"

namespace journal_link_test {

// Renders the journal grid into a page and counts the links to a synoptic page. One resource
// stores that page's path and another does not; an event is posted for each, and the grid is then
// rendered over the same events with the link option on and off.
class JournalSynopticLink : public JournalTest {};

TEST_F(JournalSynopticLink, AnEventOfALinkedResourceOpensItsSynopticPage) {
  TNod* page = TNod::Create(ClassTNodSynoptique, "SYN_1", ProcessRoot());
  page->RunStage(kNodStageStart);
  auto* pump = static_cast<TNodRess*>(TNod::Create(ClassTNodRess, "Pump", ProcessRoot()));
  pump->RunStage(kNodStageStart);
  auto* plain = static_cast<TNodRess*>(TNod::Create(ClassTNodRess, "Fan", ProcessRoot()));
  plain->RunStage(kNodStageStart);
  TNod* info = pump->ChildById(kRessInfo);
  ASSERT_NE(info, nullptr);
  // The link is kept as the page's path in text. Checking that it resolves before events are
  // posted tells a broken link from a grid that doesn't show it.
  SetAsText(*info->ChildById(kRessInfoSyn), page->GetPath());
  ASSERT_EQ(GetResourceSynoptic(*pump), page);
  Post(pump, kJrnlPulse, "PumpOn");
  Post(plain, kJrnlPulse, "FanOn");
  auto grid_of = [&](bool show) {
    THTMLBuffer html;
    TCurrentPageScope scope(&html);
    html.UserLevel = 4;
    TJrnlGridOptions options;
    options.ToDate = kJrnlOpenEnd;
    options.ShowSynopticLink = show;
    AttribSetFill(options.Groups);
    auto* grid = new THTMLGridJrnl(jrnl_, nullptr, jrnl_, options);  // owned by the page
    // Preferences are applied only if the journal has such a node, and before the grid is prepared
    // and rendered.
    if (auto* prefs = dynamic_cast<TNodPropGridPref*>(jrnl_->ChildById(kJrnlPrefJrnl)))
      grid->ApplyColumnPrefs(*prefs);
    grid->Prepare();
    grid->Render();
    return std::string(html.View());
  };
  const std::string shown = grid_of(true);
  const std::string link = GetUrlPath(page);
  EXPECT_NE(shown.find("PumpOn"), std::string::npos) << shown;
  EXPECT_NE(shown.find("FanOn"), std::string::npos) << shown;
  // One link: the pump's event; the fan has no synoptic page.
  size_t count = 0;
  // Each search restarts one character after the last hit, so the loop moves on and ends.
  for (size_t at = shown.find(link); at != std::string::npos; at = shown.find(link, at + 1)) ++count;
  EXPECT_EQ(count, 1u) << shown;
  // With the option off the pump's event no longer brings the link, although the resource is still
  // linked.
  EXPECT_EQ(grid_of(false).find(link), std::string::npos);
}

}  // namespace journal_link_test
