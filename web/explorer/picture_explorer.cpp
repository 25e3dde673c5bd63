// The picture explorer: the folders of the web root as links and the pictures and sounds of one folder as
// draggable pictures carrying their web paths.
#include <string>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/picking.h"
#include "nodes/paths.h"
#include "web/explorer/explorer.h"
#include "web/files/user_files.h"
#include "web/files/web_files.h"

namespace {

// Writes the picture explorer page: a table of links for moving through the web folders, then a
// table of the pictures and sounds in the chosen folder. WritePictureExplorer resolves the FOLDER
// parameter to a node inside the web root and passes it to both table writers. Each folder link
// leads back to the same page with another FOLDER value, so the request carries the position and
// nothing is kept between calls. TCellRows breaks both tables into rows.
constexpr int32_t kTextFtpAccess = 109105;
constexpr int32_t kPicFtp = 911010;
constexpr int32_t kPicUpFolder = 16788;
constexpr int32_t kPicFolder = 4201;
constexpr int32_t kPicSound = 203;
constexpr int kFolderCellsPerRow = 5;
constexpr int kFileCellsPerRow = 10;

// Cells in rows of n: a row is closed and another opened before the first cell and every n-th after it.
class TCellRows {
 public:
  // Call Next before writing each cell and Close once before the table ends. With 5 per row, the
  // counts 0, 5 and 10 open a row, so the sixth cell first closes the row of the first five.
  // Without cells neither method writes anything.
  TCellRows(THTMLBuffer& p, int per_row) : p_(p), per_row_(per_row) {}
  void Next() {
    if (count_ % per_row_ == 0) {
      if (count_ > 0) p_.Write("</tr>");
      p_.Write("<tr>");
    }
    ++count_;
  }
  void Close() {
    if (count_ > 0) p_.Write("</tr>");
  }

 private:
  THTMLBuffer& p_;
  int per_row_;
  int count_ = 0;
};

std::string FolderCaption(const TNod& folder) {
  if (const auto* web = dynamic_cast<const TNodWEBFolder*>(&folder)) return web->GetFileName();
  return folder.GetDisplayName();
}

// The web root (":WEB") of the request's tree.
TNod* WebRoot(const THTMLBuffer& p) {
  // A request without a site root gives null, and the page is then left unwritten.
  TNod* top = p.SiteRoot != nullptr ? p.SiteRoot->Root() : nullptr;
  return top != nullptr ? FirstChildOfClass(top, ClassTNodFolderWEB) : nullptr;
}

void WriteFolderCell(THTMLBuffer& p, TNod& explorer, TCellRows& rows, const TNod& folder, int32_t picture,
                     const std::string& caption) {
  rows.Next();
  p.Write("\r<td style=\"width:100px;\">&nbsp;&nbsp;");
  // The full path goes into FOLDER, where WritePictureExplorer looks it up again from the top of
  // the tree.
  p.WriteNodeLink(&explorer, kExplorerPagePictures, 0, picture, "", caption,
                  AppendUrlParam("FOLDER", folder.GetPath()));
  p.Write("</td>");
}

void WriteFolderTable(THTMLBuffer& p, TNod& explorer, TNod& web, TNod& folder) {
  p.BeginTable(0, 0, 0, "");
  TCellRows rows(p, kFolderCellsPerRow);
  TNod* parent = folder.Parent();
  // The link upwards stops at the web root, so browsing cannot climb out of it into the rest of
  // the tree.
  if (&folder != &web && parent != nullptr && IsInside(parent, &web))
    WriteFolderCell(p, explorer, rows, *parent, kPicUpFolder, FolderCaption(*parent));
  TNod* library = PictureHooks.LibraryNode ? PictureHooks.LibraryNode() : nullptr;
  if (library != nullptr) {
    rows.Next();
    p.Write("\r<td style=\"width:100px;\">&nbsp;&nbsp;");
    p.WriteNodeLink(library, 0, kTextPictureLibrary, static_cast<int32_t>(library->GetIconPos()), "", "ZIL",
                    "");
    p.Write("</td>");
  }
  for (TNod* c = folder.FirstChild(); c != nullptr; c = c->NextSibling()) {
    const bool web_folder = c->IsOfClass(ClassTNodWEBFolder);
    if (!web_folder && !c->IsOfClass(ClassTNodFolder)) continue;
    // The library already has its own cell above. A folder named "ZIL" is left out by name as
    // well, which also covers the case where no library node is known.
    if (c == library || c->GetName() == "ZIL") continue;
    WriteFolderCell(p, explorer, rows, *c, kPicFolder, FolderCaption(*c));
  }
  rows.Close();
  p.EndTable();
  p.Write("<hr>");
}

// "/" + the display names of the file's ancestors below the tree's top, outermost first, + "/" + its label.
std::string WebPathOf(const TNod& file) {
  std::string path;
  // The loop ends at the node without a parent, so the top's own name stays out of the path. A
  // file labelled a.png in IMG, in WEB, directly below the top gives "/WEB/IMG/a.png".
  for (const TNod* a = file.Parent(); a != nullptr && a->Parent() != nullptr; a = a->Parent())
    path = "/" + a->GetDisplayName() + path;
  return path + "/" + file.GetLabel();
}

void WriteFileTable(THTMLBuffer& p, TNod& folder) {
  p.BeginTable(0, 1, 0, "");
  TCellRows rows(p, kFileCellsPerRow);
  // The Emit functions below take no page argument, so p has to be the current page while they
  // write.
  TCurrentPageScope scope(&p);
  for (TNod* c = folder.FirstChild(); c != nullptr; c = c->NextSibling()) {
    auto* file = dynamic_cast<TNodWEBFile*>(c);
    if (file == nullptr) continue;
    const std::string name = file->GetFileName();
    // For a name without a dot, find_last_of gives npos, and adding 1 wraps to 0, so ext becomes
    // the whole name. The separate dot test on the next line therefore keeps a file called just
    // "mp3" from counting as a sound.
    const std::string ext = UpperCase(name.substr(name.find_last_of('.') + 1));
    const bool sound = name.find('.') != std::string::npos && (ext == "WAV" || ext == "MP3");
    const bool picture = c->IsOfClass(ClassTNodWEBFileImg);
    if (!sound && !picture) continue;
    rows.Next();
    p.Write("\r<td style=\"width:100px;height:100px;text-align:center;border-style:dotted;\">");
    if (sound) {
      // The tag stays open until the last write of this branch, so only attributes may be written
      // in between. The value attribute holds the web path that a drop hands over.
      p.Write("<img align=\"middle\"");
      EmitSrcAttribute(LibFileUrlOfKind(kPicSound, 2));
      p.Write(" Border=\"0\" ");
      EmitAttribute("title", name);
      EmitAttribute("value", WebPathOf(*c));
      p.Write(" class=\"WDD\" ondragover=\"return WDD2(event);\" ondrop=\"return WDD3(event);\">");
    } else {
      EmitDraggableNodePicture(c, true, 100, c->GetDisplayName() + " = \"" + name + "\"");
    }
    p.Write("</td>");
  }
  rows.Close();
  p.EndTable();
}

}  // namespace

void WritePictureExplorer(TNod& explorer) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  TNod* web = WebRoot(p);
  // This and the other early returns come before Clear, so a page that cannot be built leaves the
  // buffer as it was.
  if (web == nullptr) return;
  // The folder asked for counts only inside the web root; anything else shows the picture folder.
  std::string asked;
  TNod* folder = p.GetParam("FOLDER", asked) ? FindByPath(web->Root(), asked) : nullptr;
  if (folder == nullptr || !IsInside(folder, web)) folder = web->ChildById(kWebIMG);
  if (folder == nullptr) return;
  p.Clear(false);
  p.AddLoadScript("this.focus();");
  p.MarkGridPresent();
  p.AddHeaderButton(kPicFtp, GetText(kTextFtpAccess),
                    "window.open('ftp://" + Escape(p.HostText, kEscapeScriptQuotes) + "/WEB/IMG/','_blank')");
  p.BeginHeaderForm(GetText(kTextPictureExplorer) + " \"" + FolderCaption(*folder) + "\"",
                    kPicPictureExplorer, &explorer, kExplorerPagePictures, HeaderButtons({kActionRefresh}),
                    true);
  WriteFolderTable(p, explorer, *web, *folder);
  WriteFileTable(p, *folder);
}
