/*
 * Builds the HTML page that frames the selected dashboard. WritePage drives a request: it collects
 * the visible dashboards from the resource tree, selects one, stores the posted picker fields,
 * then lets that dashboard write its content between the side menu and the footer. State between
 * requests lives in the session: the selected serial, plus a date, zoom and scale for each
 * dashboard. The posts have to be stored before the dashboard writes, because it prepares its view
 * from those session variables.
 */
#include "energy/dashboards/dashboard_folder.h"

#include <algorithm>
#include <functional>
#include <string>

#include "energy/dashboards/dashboard.h"
#include "energy/dashboards/dashboard_kit.h"
#include "energy/dashboards/dashboard_texts.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "kernel/escaping.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/menu_entries.h"
#include "kit/page_buffer.h"
#include "resources/registry.h"

ORVO_NOD_CLASS_DEFINE(TNodDashboard, TNodVarBoolean,
                      NodInfo(kKindBoolean, 699, kIconTDBFolder, kTextTDBFolderClass));

namespace {

constexpr char kSelectedVar[] = "TDB_NodId";
constexpr uint8_t kMenuOrderLast = 2;

// Goes depth first and visits a node before its children; the starting node itself is not visited.
// The next sibling is read after the visit, so the callback must not unlink the node it is given.
void Walk(TNod* node, const std::function<void(TNod*)>& visit) {
  for (TNod* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
    visit(child);
    Walk(child, visit);
  }
}

// Searching only the visible list means that a serial from the query or the session cannot select
// a dashboard the user may not see.
TNodRessTDB* Find(const std::vector<TNodRessTDB*>& visible, int32_t serial) {
  auto it =
      std::find_if(visible.begin(), visible.end(), [&](TNodRessTDB* b) { return b->Serial() == serial; });
  return it == visible.end() ? nullptr : *it;
}

}  // namespace

void TNodDashboard::HandleStage(uint8_t stage) {
  TNodVarBoolean::HandleStage(stage);
  if (stage == kNodStageStart) {
    // The entry is tied to this node, so the stop stage takes it out again.
    AddNodeToGUIMenu(MenuEntryOf(this, kMenuGroupView, 1, kMenuOrderLast, 0, kTextTDBFolderClass));
  } else if (stage == kNodStageStop) {
    RemoveMenuEntriesOf(this);
  }
}

std::vector<TNodRessTDB*> TNodDashboard::VisibleDashboards(const THTMLBuffer& page) {
  std::vector<TNodRessTDB*> out;
  TNod* registry = ResourceRegistry();
  if (registry == nullptr) return out;
  Walk(registry, [&](TNod* node) {
    auto* board = dynamic_cast<TNodRessTDB*>(node);
    // The test sits in the visitor, so the children of a node that is left out are still walked.
    if (board != nullptr && board->InService() && board->IsVisibleToSession(page)) out.push_back(board);
  });
  return out;
}

// A serial that is not in the list falls through to the session's choice. With 12 and 15 visible,
// NodId=99 and 15 in the session, the result is 15 and the session stays as it was.
TNodRessTDB* TNodDashboard::Select(THTMLBuffer& page, const std::vector<TNodRessTDB*>& visible) {
  if (page.HasParam("NodId")) {
    const int32_t serial = page.TakeParamInt("NodId");
    if (TNodRessTDB* board = Find(visible, serial); board != nullptr) {
      page.SetSessionVarInt(kSelectedVar, serial);
      return board;
    }
  }
  // This has to come before the calls to front() below, which need at least one element.
  if (visible.empty()) {
    page.DeleteSessionVar(kSelectedVar);
    return nullptr;
  }
  // The first dashboard's serial is the default, so without a stored choice the search finds that
  // one and nothing is written. The lines after it run only when the stored serial is no longer in
  // the list.
  if (TNodRessTDB* board = Find(visible, page.GetSessionVarInt(kSelectedVar, visible.front()->Serial()));
      board != nullptr)
    return board;
  page.SetSessionVarInt(kSelectedVar, visible.front()->Serial());
  return visible.front();
}

void TNodDashboard::ApplyPostedChoices(THTMLBuffer& page, const TNodRessTDB& board) {
  std::string value;
  if (page.FindPostedField("BP_25", value, 255)) {
    // The picker sends local time in the ISO form with a final Z.
    page.SetSessionVarInt(board.SessionDateName(), ParseDateTime(value, kDashboardIsoFormat));
  }
  // These wide bounds only keep the number in range; the zoom is fitted to the stored readings
  // when the view is prepared.
  if (page.FindPostedField("BP_26", value, 255))
    page.SetSessionVarInt(board.SessionZoomName(), StrToIntClamped(value, -1000000, 1000000));
  // A zoom counts hours, days or months depending on the scale, so the old one loses its meaning
  // when the scale changes. This step comes after BP_26 so that a zoom posted along with a new
  // scale is dropped too.
  if (page.FindPostedField("BP_27", value, 255)) {
    page.SetSessionVarInt(board.SessionScaleName(), StrToIntClamped(value, -1000000, 1000000));
    page.DeleteSessionVar(board.SessionZoomName());
  }
}

void TNodDashboard::WriteMenu(THTMLBuffer& page, const std::vector<TNodRessTDB*>& visible,
                              const TNodRessTDB* selected) {
  page.Write("\r<!-- Sidebar -->\r<aside id=\"sidebar-wrapper\">\r<ul class=\"sidebar-nav\">");
  // Page code 0 offers a link that opens page 1 of this folder in a new window; any other code
  // shows the link to the home page instead.
  if (page.PageCode != 0) {
    page.Write("\r<li class=\"sidebar-brand\"><a href=\"/orvo\" target=\"_blank\" title=\"");
    EscapeOnto(page, GetTextUtf8(kTextTDBBackHome), kEscapeHtmlAttribute);
    page.Write("\" >orvo</a></li>");
  } else {
    page.Write("\r<li class=\"sidebar-newwindow\"><a href=\"");
    EscapeOnto(page, NodePageUrl(this, 1), kEscapeHtmlAttribute);
    page.Write("\" target=\"_blank\" title=\"");
    EscapeOnto(page, GetTextUtf8(kTextTDBNewWindow), kEscapeHtmlAttribute);
    page.Write("\" ><i class=\"glyphicon glyphicon-new-window\"></i></a></li>");
  }
  for (TNodRessTDB* board : visible) {
    const std::string label = AnsiToUtf8(board->GetLabel());
    page.Write(board == selected ? "\r<li class=\"active\">" : "\r<li>");
    page.Write("<a href=\"");
    // The link keeps the current page code, so choosing another dashboard does not switch between
    // the two menu forms.
    EscapeOnto(page, NodePageUrl(this, page.PageCode) + "?NodId=" + std::to_string(board->Serial()) + "&",
               kEscapeHtmlAttribute);
    page.Write("\" title=\"");
    EscapeOnto(page, GetTextUtf8(kTextTDBCategory) + ": ", kEscapeHtmlAttribute);
    EscapeOnto(page, label, kEscapeHtmlAttribute);
    page.Write("\">");
    page.WriteLibImage(static_cast<int32_t>(board->GetInfo().Icon), "margin-right:6px;vertical-align:middle");
    EscapeOnto(page, label, kEscapeHtmlCell);
    page.Write("</a></li>");
  }
  page.Write("\r</ul>\r</aside>\r<!-- /Sidebar -->");
}

void TNodDashboard::WritePage() {
  THTMLBuffer& page = CurrentHtmlPage();
  if (ResourceRegistry() == nullptr) return;
  const std::vector<TNodRessTDB*> visible = VisibleDashboards(page);
  TNodRessTDB* selected = Select(page, visible);
  // Has to precede WriteDashboard, otherwise the page would show the choices of the previous
  // request.
  if (selected != nullptr) ApplyPostedChoices(page, *selected);
  page.BeginRawAnswer();
  WriteDashboardHead(page, GetTextUtf8(kTextTDBCategory));
  page.Write("\r<!-- Container -->\r<div id=\"Container\">\r<!-- Navigation -->");
  page.Write(
      "\r<nav class=\"navbar navbar-fixed-top navbar-dashboard\" role=\"navigation\">\r<div "
      "class=\"container-fluid\">\r<header class=\"navbar-header\">");
  page.Write(
      "\r<a id=\"menu-toggle\" href=\"#\" class=\"glyphicon glyphicon-menu-hamburger navbar-toggle\" "
      "title=\"");
  EscapeOnto(page, GetTextUtf8(kTextTDBToggleMenu), kEscapeHtmlAttribute);
  page.Write("\"></a>");
  if (selected != nullptr) {
    const std::string label = AnsiToUtf8(selected->GetLabel());
    page.Write("\r<h2 class=\"navbar-title\" data-toggle=\"tooltip\" data-placement=\"bottom\" title=\"");
    EscapeOnto(page, label, kEscapeHtmlAttribute);
    page.Write("\">");
    EscapeOnto(page, label, kEscapeHtmlCell);
    page.Write("</h2>");
  }
  page.Write("\r</header>\r</div>\r</nav>\r<!-- /Navigation -->");
  page.Write("\r<!-- Wrapper -->\r<div class=\"container-fluid\">\r<div class=\"row\" id=\"wrapper\">");
  WriteMenu(page, visible, selected);
  page.Write("\r<!-- Main -->\r<main class=\"container-fluid\">");
  if (selected != nullptr) {
    // The dashboard writes as the page's current node; the folder is put back afterwards for the
    // rest of the page.
    TNod* saved = page.CurrentNode;
    page.CurrentNode = selected;
    selected->WriteDashboard(page);
    page.CurrentNode = saved;
  } else {
    page.Write("\r<div class=\"row\">\r<section class=\"col-xs-12\">\r<div class=\"callout-info\">");
    page.Write("\r");
    EscapeOnto(page, GetTextUtf8(kTextTDBNoDashboard), kEscapeHtmlCell);
    page.Write("\r</div>\r</section>\r</div>");
    // The init script written below uses jQuery, so the libraries have to be loaded even when
    // there is no dashboard to show.
    WriteDashboardScripts(page);
  }
  page.Write("\r</main>\r<!-- /Main -->\r<!-- Footer -->");
  page.Write("\r<footer>\r<div class=\"copyright\">powered by ZEL</div>\r</footer>");
  page.Write("\r<!-- /Footer -->\r</div>\r</div>\r<!-- /Wrapper -->\r</div>\r<!-- /Container -->");
  WriteDashboardInitScript(page);
  WriteDashboardEnd(page);
  page.ContentKind = kContentHtml;
  // Matches the charset in the page head and the labels converted with AnsiToUtf8.
  page.CharsetKind = kCharsetUtf8;
  page.EndRawAnswer();
}
