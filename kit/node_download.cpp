// The download of a node file.
#include "kit/node_download.h"

#include <memory>

#include "kernel/binding.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "kernel/zq7.h"
#include "kit/page_buffer.h"
#include "nodes/node.h"
#include "nodes/node_files.h"
#include "nodes/root.h"

namespace {

constexpr int32_t kTextError = 938106;
constexpr int32_t kTextNoResources = 938116;
constexpr const char* kDefaultSiteName = "orvo-Data-PC";

}  // namespace

std::string NodeFileSuffix(const TNod& node) {
  std::string path = node.GetPath();
  // Only one leading colon goes, so ":A.B" gives "A.B"; an empty path is tested first and stays
  // empty.
  if (!path.empty() && path[0] == ':') path.erase(0, 1);
  return path;
}

bool AnswerNodeFile(THTMLBuffer& p, TNod* node, std::string_view suffix) {
  std::unique_ptr<TZQ7> file = ExportNodeFile(node);
  if (file == nullptr) {
    // A null node yields a null root, which the cast passes on as null, so the reset is skipped.
    if (auto* root = dynamic_cast<TNodRoot*>(node != nullptr ? node->Root() : nullptr)) root->AppFileSize = 0;
    p.Clear(true);
    p.BeginPage(GetText(kTextError), 0, false, 3);
    p.WriteEscaped(GetText(kTextError) + ": " + GetText(kTextNoResources));
    return false;
  }
  const std::string& site = SiteSettings().Identity;
  std::string name = site.empty() ? std::string(kDefaultSiteName) : site;
  if (!suffix.empty()) name += "-" + std::string(suffix);
  // BeginRawAnswer returns at once while a page is begun; this clear drops that state first.
  p.Clear(true);
  p.BeginRawAnswer();
  p.Append(file->Data(), file->Size());
  p.EndRawAnswer();
  // Must follow the clears, which empty DownloadName and set ContentKind back to HTML.
  p.SetDownload(kContentOctets, name, true, FileKindExt(kFileKindApplication));
  return true;
}
