// The default pages of nodes and folders and the pages of text blobs, installed into the node layer's page
// hooks.
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "nodes/named.h"
#include "nodes/node.h"
#include "nodes/page_hooks.h"
#include "nodes/paths.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "nodes/variables.h"

namespace {

// Whether the request may read the node's value: inside the subtree the request is bound to, readable.
bool MayReadValue(const THTMLBuffer& page, const TNod& node) {
  return page.SiteRoot != nullptr && IsInside(&node, page.SiteRoot) &&
         (node.Flags() & kNodValueReadable) != 0;
}

// The escaped form of the last text a default page showed: the same page is asked again and again, and its
// value changes far less often than it is shown (a clock's once a second), so it is escaped once per change.
class TKeptEscape {
 public:
  std::string_view Of(std::string_view text) {
    if (text != text_) {
      text_.assign(text);
      escaped_.clear();
      EscapeOnto(escaped_, text, kEscapeHtmlText);
    }
    return escaped_;
  }

 private:
  std::string text_, escaped_;  // empty at first: the empty text escapes to nothing
};

// A node's value between two fixed tags, only inside the subtree the request is bound to and only when the
// value is readable. Text values are escaped; a Blob is its bytes as they are. A password is never shown.
void WriteNodDefaultPage(TNod& node) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  page->Clear(true);
  if (!MayReadValue(*page, node) || node.IsOfClass(ClassTNodPropCnxPassword)) return;
  page->Write("<html><body>");
  // The value is read once, and a text value escaped from where it is (its escaped form kept).
  static TKeptEscape shown;
  TZODValue v;
  if (node.GetValue(v)) {
    if (v.Kind == kKindBlob) {
      if (v.Value.Blob != nullptr) page->AppendBuffer(v.Value.Blob);
    } else if (v.Kind == kKindString) {
      page->Write(shown.Of(v.Str()));
    } else {
      page->WriteEscaped(ValueAsStr(v));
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

// A text blob's page is its stored text as it is (no HTML): text/plain, a JSON blob application/json in
// utf-8 and, when stored compressed, with the gzip encoding so that the browser unpacks it. The answer is
// already expired when sent and carries the cross-origin headers, so that scripts of other pages read it.
void WriteBlobTextPage(TNodVarBLOBText& node, bool json, bool gzipped) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  page->BeginRawAnswer();
  page->ContentKind = json ? kContentJson : kContentText;
  if (json) page->CharsetKind = kCharsetUtf8;
  page->ContentEncodingKind = json && gzipped ? kEncodingGzip : kEncodingNone;
  page->CorsAnswer = true;
  page->ExpiresStamp = 1;
  if (MayReadValue(*page, node)) {
    if (TBuffer* text = GetAsBuffer(node)) page->AppendBuffer(text);
  }
  page->EndRawAnswer();
}

struct TDefaultPageHooks {
  TDefaultPageHooks() {
    NodPageHooks.DefaultPage.Install(&WriteNodDefaultPage);
    NodPageHooks.FolderPage.Install(&WriteFolderPage);
    NodPageHooks.BlobTextPage.Install(&WriteBlobTextPage);
  }
} DefaultPageHooks;

}  // namespace
