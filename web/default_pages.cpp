// The default pages of nodes and folders, installed into the node layer's page hooks.
#include "kernel/texts.h"
#include "net/connection.h"
#include "nodes/named.h"
#include "nodes/node.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "web/kit/emit.h"
#include "web/kit/page_buffer.h"

namespace {

// A node's value between two fixed tags, only inside the subtree the request is bound to and only when the
// value is readable. Text values are escaped; a Blob is its bytes as they are. A password is never shown.
void WriteNodDefaultPage(TNod& node) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  page->Clear(true);
  if (page->SiteRoot == nullptr || !IsInside(&node, page->SiteRoot) ||
      (node.Flags() & kNodValueReadable) == 0 || node.IsOfClass(ClassTNodPropCnxPassword))
    return;
  page->Write("<html><body>");
  TZODValue v;
  if (node.GetValue(v)) {
    if (v.Kind == kKindBlob) {
      if (v.Value.Blob != nullptr) page->AppendBuffer(v.Value.Blob);
    } else {
      page->WriteEscaped(GetAsText(node));
    }
  }
  page->Write("</body></html>");
}

// A folder lists its children as links; the back action shows the parent's page instead.
void WriteFolderPage(TNodFolder& folder) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  if (folder.Parent() != nullptr && page->LastPostedAction() == kActionBack) {
    folder.Parent()->WritePage();
    return;
  }
  page->Clear(true);
  page->BeginPage(folder.GetName(), 1, false, 3);
  page->Write("<table><tr><td>");
  page->TableDepth = 1;
  for (TNod* child = folder.FirstChild(); child != nullptr; child = child->NextSibling()) {
    page->Write("<a href=\"");
    page->WriteEscaped(NodePageUrl(child, kPageDefault));
    page->Write("\">");
    page->WriteLibImage(static_cast<int32_t>(child->GetIconPos()), "");
    page->Write("&nbsp;");
    page->WriteEscaped(child->GetName());
    page->Write("&nbsp;");
    page->WriteEscaped(GetText(static_cast<int32_t>(child->GetTypeTextPos())));
    page->Write("</a><br>");
  }
}

struct TInstall {
  TInstall() {
    NodDefaultPageHook.Install(&WriteNodDefaultPage);
    FolderPageHook.Install(&WriteFolderPage);
  }
} Install;

}  // namespace
