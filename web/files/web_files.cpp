/*
 * Answers requests for files of the resource store, and builds the web root whose nodes do the
 * answering. At creation the root declares one node per library and gives it a content kind and
 * charset; a request then reaches that node with the file's position as page code and gets the raw
 * bytes or a 404. Picture paths are first translated by PictureLibraryPageCode into a shifted code
 * for PictureLibraryNode, which takes the shift off again.
 */
#include "web/files/web_files.h"

#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/resource_store.h"
#include "kernel/zod.h"
#include "kit/page_buffer.h"

ORVO_NOD_CLASS_DEFINE(TNodVarLIB, TNodMajor, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TNodZIL, TNodVarLIB, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TNodFolderWEB, TNodFolderFireWall, NodInfoDefault(0, 8));

TNodZIL* PictureLibraryNode = nullptr;

namespace {

constexpr uint16_t kStatusNotFound = 404;

}  // namespace

void TNodVarLIB::ServeEmbedded(THTMLBuffer& page, int32_t position) const {
  page.BeginRawAnswer();
  if (EmbeddedFileSize(position) == 0) {
    // No such file in the store: a plain 404, never an empty picture or script that a browser would keep.
    page.ContentKind = kContentText;
    page.CharsetKind = kCharsetUtf8;
    page.StatusOverride = kStatusNotFound;
    page.AppendStr("Not Found (404)");
    page.EndRawAnswer();
    return;
  }
  page.ContentKind = ContentKind;
  page.CharsetKind = Charset;
  AppendEmbeddedFile(position, &page);
  page.SetExpiresInFourWeeks();
  // A change stamp of 0 leaves the date at 0, and the server then sends no Last-Modified line and
  // never answers 304. Other stamps are converted to UTC because they are compared with the
  // client's If-Modified-Since.
  page.LastModifiedStamp = ChangeStamp() != 0 ? LocalToUtc(static_cast<int32_t>(ChangeStamp())) : 0;
  page.EndRawAnswer();
}

void TNodVarLIB::WritePage() {
  if (CurrentPageBuffer == nullptr) return;
  // Page code 0 is the node's own page in the tree; any other code names a file of the store.
  if (CurrentPageBuffer->PageCode == 0)
    TNodMajor::WritePage();
  else
    ServeEmbedded(*CurrentPageBuffer, CurrentPageBuffer->PageCode);
}

void TNodZIL::HandleStage(uint8_t stage) {
  TNodVarLIB::HandleStage(stage);
  // The global is cleared only while it still points here, so freeing an older library node does
  // not drop a newer one.
  if (stage == kNodStageFree && PictureLibraryNode == this) PictureLibraryNode = nullptr;
}

void TNodZIL::WritePage() {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  if (page->PageCode >= kZILPagePictures)
    ServeEmbedded(*page, page->PageCode - kZILPagePictures);
  else
    WriteLibraryPage(*page);
}

void TNodFolderWEB::HandleStage(uint8_t stage) {
  TNodFolderFireWall::HandleStage(stage);
  if (stage == kNodStageStart) {
    TZODValue guests;
    ValueFromSmall(guests, 1);
    SetChildValue(kAccessRead, guests);
  }
  if (stage == kNodStageCreate) {
    read_ = 1;  // guests read the web root, before its first start too
    struct TRow {
      int32_t Id;
      const char* Name;
      uint8_t Kind;
      uint8_t Charset;
    };
    static constexpr TRow kLibraries[] = {
        {kWebLibGIF, "LIB~GIF", kContentGif, kCharsetNone},
        {kWebLibJPG, "LIB~JPG", kContentJpeg, kCharsetNone},
        {kWebLibPNG, "LIB~PNG", kContentPng, kCharsetNone},
        {kWebLibICO, "LIB~ICO", kContentIcon, kCharsetNone},
        {kWebLibJS, "LIB~JS", kContentScript, kCharsetUtf8},
        {kWebLibCAB, "LIB~CAB", kContentOctets, kCharsetNone},
        {kWebLibCSS, "LIB~CSS", kContentCss, kCharsetUtf8},
        {kWebLibHTM, "LIB~HTM", kContentHtml, kCharset1252},
    };
    for (const TRow& row : kLibraries) {
      // The cast yields null for a missing child or one of another class, and that row is then
      // skipped.
      if (auto* lib =
              dynamic_cast<TNodVarLIB*>(DeclareNamedChild(row.Id, ClassTNodVarLIB, kNodDeclared, row.Name))) {
        lib->ContentKind = row.Kind;
        lib->Charset = row.Charset;
      }
    }
    DeclareNamedChild(kWebIMG, ClassTNodFolder, kNodDeclared, "IMG");
    DeclareNamedChild(kWebZIL, ClassTNodFolder, kNodDeclared, "ZIL");
    if (auto* zil =
            dynamic_cast<TNodZIL*>(DeclareNamedChild(kWebZILGIF, ClassTNodZIL, kNodDeclared, "ZIL~GIF"))) {
      zil->ContentKind = kContentGif;
      PictureLibraryNode = zil;
    }
  }
}

bool PictureLibraryPageCode(std::string_view path, int32_t& code) {
  // Cleared first, so a caller sees 0 after every refusal.
  code = 0;
  if (path.size() != 8 || path.substr(0, 4) != "/ZIL") return false;
  int32_t index = 0;
  for (char c : path.substr(4)) {
    if (c < '0' || c > '9') return false;
    // Four digits give at most 9999, so the index cannot overflow: "/ZIL0042" gives 42, and a file
    // at position 500 then gives page code 502.
    index = index * 10 + (c - '0');
  }
  uint32_t position = GetLibraryFilePos(index);
  if (position == 0) return false;
  code = static_cast<int32_t>(position) + kZILPagePictures;
  return true;
}

uint8_t FileKindOfExt(std::string_view extension) {
  struct TRow {
    const char* Ext;
    uint8_t Kind;
  };
  static constexpr TRow kRows[] = {
      {"bmp", 3},   {"html", 4},          {"htm", 4},  {"gif", kContentGif}, {"png", kContentPng},
      {"ico", 7},   {"jpg", 8},           {"jpeg", 8}, {"jfif", 8},          {"js", kContentScript},
      {"json", 10}, {"css", kContentCss}, {"mp3", 12}, {"wav", 13}};
  // The rows hold no dot, so "gif" is found while ".gif" gives 0.
  for (const TRow& row : kRows)
    if (SameText(extension, row.Ext)) return row.Kind;
  return 0;
}

uint8_t FileKindOfContent(const TBuffer& content) {
  // More than 12 bytes guarantees a full 12-byte window, which keeps the substr calls below in
  // range.
  if (content.Size() <= 12) return 0;
  std::string_view b = content.View().substr(0, 12);
  if (b.starts_with("BM")) return 3;
  if (b.starts_with("GIF8")) return kContentGif;
  if (b.starts_with("\x89PNG")) return kContentPng;
  // The length must be given: built from the bare literal, the view would end at its first zero
  // byte, and an empty prefix matches every content.
  if (b.starts_with(std::string_view("\0\0\1\0", 4))) return kContentIcon;
  // Bytes 4 and 5 hold the segment's length and vary, so they are passed over and the name is
  // compared from byte 6.
  if (b.starts_with("\xFF\xD8\xFF\xE0") && b.substr(6, 4) == "JFIF") return kContentJpeg;
  if (b.starts_with("\xFF\xD8\xFF\xE1") && b.substr(6, 4) == "Exif") return kContentJpeg;
  return 0;
}

bool IsPictureKind(uint8_t kind) {
  return kind == 3 || kind == kContentGif || kind == kContentPng || kind == kContentIcon ||
         kind == kContentJpeg;
}
