// Picking fields, their rows, the explorer button and the draggable node pictures.
#include "kit/picking.h"

#include "kernel/checksums.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/class_factory.h"
#include "nodes/node.h"
#include "nodes/paths.h"
#include "nodes/values.h"

// Constant-initialised, so hooks can be installed or read during the start-up of other files
// without depending on the order of static initialisers.
constinit TPictureHooks PictureHooks;

namespace {

// Borrowed, never deleted here. The writers test it only against null, so its owner has to put
// null back through SetExplorerFolder before the node goes away.
TNod* TheExplorerFolder = nullptr;
TNod* TheUrlExplorerFolder = nullptr;
// "Explorateur d'URL" and the page of the URL explorer.
constexpr int32_t kTextUrlExplorer = 89216;
constexpr int32_t kUrlExplorerPage = 6;

constexpr int kGifKind = 2;
// Starts with a blank so that it can follow the previous attribute directly in an open tag; the
// same holds for the drop attributes.
constexpr const char* kDragAttributes =
    " class=\"WDD\" ondragover=\"return WDD2(event);\" ondrop=\"return WDD3(event);\"";
constexpr const char* kDropAttributes =
    " class=\"WDDIconDrop\" ondragover=\"return WDD2(event);\" ondrop=\"return WDD3(event);\"";

// Whether the request may change the node's value through the field: the page may write and the value is
// saved with the configuration.
bool Editable(const THTMLBuffer& p, const TNod& node) {
  // All three have to hold: a node without kNodValuePersistent shows its value as plain text even
  // to a user whose level and page allow writing.
  return p.WritePermission && UserLevelAtLeast(node.GetWriteLevel()) &&
         (node.Flags() & kNodValuePersistent) != 0;
}

// The common mark-up of the fields: the input and the picture that opens the popup.
void WriteField(THTMLBuffer& p, TNod& node, int32_t picture, std::string_view title, int16_t size,
                std::string_view popup, std::string_view kind_text) {
  // The Emit helpers take no page argument and write to the current page, so p has to be current
  // until the last of them has run.
  TCurrentPageScope scope(&p);
  const std::string id = "ZID_" + PickId(node);
  p.Write("\r<table cellspacing=0 cellpadding=0 " + p.FontStyleAttribute + "><tr><td>");
  if (Editable(p, node)) {
    // The input tag stays open until the '>' written after the style, so each attribute of the
    // input has to be emitted before that. The picture tag below works the same way.
    EmitInputOpen(0);
    EmitIdAttribute(id + "_");
    EmitNameAttribute(node.GetPath());
    EmitValueAttribute(GetAsText(node));
    EmitSizeAttribute(size);
    const std::string style = CurrentInputStyle(0);
    if (!style.empty()) EmitStyleAttribute(style);
    p.Write("></td><td><img style=\"cursor:pointer;\"");
    if (!title.empty()) EmitAttribute("title", title);
    EmitIdAttribute(id);
    EmitSrcAttribute(LibFileUrlOfKind(picture != 0 ? picture : kPicExplorer, kGifKind));
    p.Write(" onclick=\"");
    // The popup is script text inside a double-quoted attribute; escaping it here keeps its own
    // quotes from ending onclick early.
    EscapeOnto(p, popup, kEscapeHtmlAttribute);
    p.Write("\"");
    p.Write(kDropAttributes);
    p.Write("></img>");
    if (!kind_text.empty()) {
      p.Write("</td><td>");
      p.WriteSpanText("(" + GetText(kTextKindOf) + ": " + std::string(kind_text) + ")", false, true);
    }
  } else {
    p.WriteSpanText(GetAsText(node), false, true);
  }
  p.Write("</td></tr></table>\r");
}

// The current node's child with that id, and the page; false when either is missing.
bool ChildOfPage(int32_t child_id, THTMLBuffer*& p, TNod*& child) {
  p = CurrentPageBuffer;
  child = p != nullptr && p->CurrentNode != nullptr ? p->CurrentNode->ChildById(child_id) : nullptr;
  return child != nullptr;
}

// The class name text of a class id; empty for an id that names no class.
std::string ClassLabel(uint32_t class_id) {
  const TNodClass& cls = NodClassById(class_id);
  // The lookup returns a reference, so a miss can't be null; the base class ClassTNod stands for
  // it, compared by address. The id of ClassTNod itself therefore gets no caption either.
  if (&cls == &ClassTNod) return std::string();
  return NodClassCaption(cls);
}

std::string NodePathOrUrl(const TNod& node, bool url_path) {
  return url_path ? GetUrlPath(&node) : node.GetPath();
}

}  // namespace

TNod* ExplorerFolder() {
  return TheExplorerFolder;
}

void SetExplorerFolder(TNod* folder) {
  TheExplorerFolder = folder;
}

std::string PickId(const TNod& node) {
  // A number of the node's path: the same node gets the same ids in every page, two nodes different ones,
  // and no memory address reaches the page.
  const std::string path = node.GetPath();
  // The number depends on the bytes of the path alone, so a node whose path changes gets new ids
  // on the next page written.
  return std::to_string(Crc32Update(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(path.data()), path.size()));
}

void EmitExplorerButton(int32_t picture, int32_t title_id, uint32_t flags) {
  THTMLBuffer* p = CurrentPageBuffer;
  TNod* explorer = ExplorerFolder();
  if (p == nullptr || explorer == nullptr) return;
  p->AddHeaderPopupButton(picture != 0 ? picture : kPicExplorer, title_id != 0 ? title_id : kTextExplorer,
                          "SET=" + std::to_string(flags) + "&", kExplorerWindow, 800, 400, true, explorer,
                          kExplorerPagePrompt);
}

void EmitExplorerPickField(TNod* node, int32_t picture, std::string_view caption, int16_t size,
                           uint32_t flags, std::string_view kind_text) {
  THTMLBuffer* p = CurrentPageBuffer;
  TNod* explorer = ExplorerFolder();
  if (p == nullptr || node == nullptr || explorer == nullptr) return;
  // SET is joined straight onto the PROMPT parameter, so the text from AppendUrlParam has to end
  // with its own separator.
  const std::string popup = p->BuildPopupScript(
      explorer, kExplorerPagePrompt, AppendUrlParam("PROMPT", caption) + "SET=" + std::to_string(flags) + "&",
      kExplorerWindow, 400, 400, true);
  WriteField(*p, *node, picture, caption, size, popup, kind_text);
}

void EmitPicturePickField(TNod* node, int16_t size) {
  THTMLBuffer* p = CurrentPageBuffer;
  TNod* explorer = ExplorerFolder();
  if (p == nullptr || node == nullptr || explorer == nullptr) return;
  const std::string prompt = GetText(kTextPictureExplorer);
  const std::string popup = p->BuildPopupScript(
      explorer, kExplorerPagePictures, AppendUrlParam("PROMPT", prompt), kExplorerWindow, 600, 800, true);
  WriteField(*p, *node, kPicPictureExplorer, prompt, size, popup, "");
}

void EmitPictureLibraryField(TNod* node, int16_t size) {
  THTMLBuffer* p = CurrentPageBuffer;
  TNod* library = PictureHooks.LibraryNode ? PictureHooks.LibraryNode() : nullptr;
  // The popup opens the library node, not the explorer folder, yet the field still needs that
  // folder to be registered. The library needs both an installed hook and a node returned by it.
  if (p == nullptr || node == nullptr || ExplorerFolder() == nullptr || library == nullptr) return;
  const std::string prompt = GetText(kTextPictureLibrary);
  const std::string popup =
      p->BuildPopupScript(library, 1, AppendUrlParam("PROMPT", prompt), kExplorerWindow, 600, 800, true);
  WriteField(*p, *node, kPicPictureExplorer, prompt, size, popup, "");
}

int EmitExplorerPickRow(int32_t caption_id, int32_t child_id, int32_t picture, std::string_view kind_text,
                        int16_t size, uint32_t flags) {
  THTMLBuffer* p = nullptr;
  TNod* child = nullptr;
  if (!ChildOfPage(child_id, p, child)) return 0;
  const std::string caption = GetText(caption_id);
  p->BeginLabelRow(caption);
  // The row is already open here: if no explorer folder is registered the field writes nothing,
  // and the page gets a captioned row without a field while the result is still 1.
  EmitExplorerPickField(child, picture, caption, size, flags, kind_text);
  p->EndLabelRow();
  return 1;
}

int EmitClassPickRow(int32_t caption_id, int32_t child_id) {
  THTMLBuffer* p = nullptr;
  TNod* child = nullptr;
  if (!ChildOfPage(child_id, p, child)) return 0;
  const uint32_t class_id = static_cast<uint32_t>(GetAsLong(*child));
  std::string kind = ClassLabel(class_id);
  // An id that names no class is put back to 0.
  if (kind.empty() && class_id != 0) SetAsText(*child, "0");
  return EmitExplorerPickRow(caption_id != 0 ? caption_id : kTextObjectTypeExplorer, child_id, 0, kind, 5,
                             kExploreObjectTypes);
}

// Works like EmitClassPickRow, including the reset of an unknown id, but opens the catalogue
// branch of the tree and has its own default caption.
int EmitResourceTypePickRow(int32_t caption_id, int32_t child_id) {
  THTMLBuffer* p = nullptr;
  TNod* child = nullptr;
  if (!ChildOfPage(child_id, p, child)) return 0;
  const uint32_t class_id = static_cast<uint32_t>(GetAsLong(*child));
  std::string kind = ClassLabel(class_id);
  if (kind.empty() && class_id != 0) SetAsText(*child, "0");
  return EmitExplorerPickRow(caption_id != 0 ? caption_id : kTextResourceTypeExplorer, child_id, 0, kind, 5,
                             kExploreCatalogue);
}

int EmitObjectPickRow(int32_t caption_id, int32_t child_id) {
  return EmitExplorerPickRow(caption_id != 0 ? caption_id : kTextObjectExplorer, child_id, 0, "", 40,
                             kExploreEverything);
}

// The two flags combine to 0x1 | 0x2 = 3, so the popup parameters carry "SET=3&".
int EmitExplorerPickRowDefault(int32_t caption_id, int32_t child_id) {
  return EmitExplorerPickRow(caption_id != 0 ? caption_id : kTextResourceExplorer, child_id, 0, "", 40,
                             kExploreResources | kExploreResourceFolders);
}

int EmitPictureLibraryPickRow(int32_t caption_id, int32_t child_id, int16_t size) {
  THTMLBuffer* p = nullptr;
  TNod* child = nullptr;
  if (!ChildOfPage(child_id, p, child)) return 0;
  // The caption id is used as given; 0 isn't replaced by a default as in the rows above.
  p->BeginLabelRow(GetText(caption_id));
  EmitPictureLibraryField(child, size);
  p->EndLabelRow();
  return 1;
}

void SetUrlExplorerFolder(TNod* folder) {
  TheUrlExplorerFolder = folder;
}

TNod* UrlExplorerFolder() {
  return TheUrlExplorerFolder;
}

void EmitUrlField(TNod* node) {
  THTMLBuffer* p = CurrentPageBuffer;
  TNod* folder = UrlExplorerFolder();
  // Depends on the URL explorer's folder alone; ExplorerFolder() may be null. WriteField applies
  // Editable as for the other fields, so a value that may not be changed appears as text.
  if (p == nullptr || node == nullptr || folder == nullptr) return;
  const std::string prompt = GetText(kTextUrlExplorer);
  const std::string popup = p->BuildPopupScript(folder, kUrlExplorerPage, AppendUrlParam("PROMPT", prompt),
                                                kExplorerWindow, 600, 600, true);
  WriteField(*p, *node, kPicPictureExplorer, prompt, 50, popup, "");
}

int EmitUrlPickRow(int32_t caption_id, int32_t child_id) {
  THTMLBuffer* p = nullptr;
  TNod* child = nullptr;
  if (!ChildOfPage(child_id, p, child)) return 0;
  p->BeginLabelRow(GetText(caption_id != 0 ? caption_id : kTextUrlExplorer));
  EmitUrlField(child);
  p->EndLabelRow();
  return 1;
}

int EmitPictureLibraryPicker(int32_t caption_id, int32_t child_id, int16_t size, int32_t size_filter,
                             int32_t movie_filter, int32_t ziz_filter, int32_t kind_filter,
                             int32_t domain_filter) {
  if (THTMLBuffer* p = CurrentPageBuffer) {
    const struct {
      const char* Name;
      int32_t Value;
    } filters[] = {{"ZIFSize", size_filter},
                   {"ZIFMovie", movie_filter},
                   {"ZIFZIZ", ziz_filter},
                   {"ZIFKind", kind_filter},
                   {"ZIFDomain", domain_filter}};
    // A filter of 0 is skipped, not cleared, so a value stored earlier under that name isn't
    // touched here. The filters are stored before the row looks for its child, so they are set
    // even when the row returns 0.
    for (const auto& f : filters)
      if (f.Value != 0) p->SetSessionVarInt(f.Name, f.Value);
  }
  return EmitPictureLibraryPickRow(caption_id, child_id, size);
}

void EmitDraggableNodeImage(const TNod* node, bool url_path, int32_t picture) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || node == nullptr) return;
  TCurrentPageScope scope(p);
  p->Write("<img Border=0");
  EmitSrcAttribute(LibFileUrlOfKind(picture, kGifKind));
  EmitAttribute("value", NodePathOrUrl(*node, url_path));
  p->Write(kDragAttributes);
  p->Write(">");
}

void EmitDraggableNodePicture(const TNod* node, bool url_path, int16_t width, std::string_view title) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || node == nullptr) return;
  TCurrentPageScope scope(p);
  p->Write("<img Border=0");
  if (width > 0) p->Write(" width=\"" + std::to_string(width) + "px\"");
  EmitAttribute("title", title.empty() ? node->GetDisplayName() : std::string(title));
  // The picture source is the URL path in both cases; url_path only chooses what the value
  // attribute carries for the drop.
  EmitSrcAttribute(GetUrlPath(node));
  EmitAttribute("value", NodePathOrUrl(*node, url_path));
  p->Write(kDragAttributes);
  p->Write(">");
}
