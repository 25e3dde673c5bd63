// The web root folder "WEB" and the nodes that serve the embedded library files of the resource store.
//
// A library URL "/WEB/LIB.<ext>-<position>" names the node "LIB~<EXT>" with the file's position in the
// embedded-files area as page code; the node answers the file itself, with its own content kind and
// charset, an expiry four weeks ahead and its change stamp as Last-Modified, so that a browser's
// If-Modified-Since gets 304 from the server. The picture library node "ZIL~GIF" serves the library
// pictures ("/ZIL" and four digits) the same way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nodes/named.h"
#include "web/files/access_folder.h"

class TBuffer;
class THTMLBuffer;

// Serves the embedded files of one kind. Anyone may read it (level 0).
class TNodVarLIB : public TNodMajor {
 public:
  const TNodClass& Class() const override;
  int8_t GetReadLevel() const override { return 0; }
  void WritePage() override;
  // Answers the embedded file at the position: raw content of the node's kind, expiring in four weeks,
  // last modified at the node's change stamp. A position that names no file answers 404 with a short text.
  void ServeEmbedded(THTMLBuffer& page, int32_t position) const;

  uint8_t ContentKind = 0;
  uint8_t Charset = 0;
};

// The picture library node: page codes from kZILPagePictures on serve the file at position code -
// kZILPagePictures as a GIF (the codes below belong to the library's explorer page).
constexpr int32_t kZILPagePictures = 2;

class TNodZIL : public TNodVarLIB {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void WritePage() override;

 private:
  // Codes 0 (the explorer) and 1 (the picker in a pop-up): the pictures that pass the session's filter, as
  // draggable cells, beside the filter's choices.
  void WriteLibraryPage(THTMLBuffer& page);
};

// The web root, child 3 "WEB" of the tree root, an access folder. It declares its fixed children when
// created; each start lets guests read it again (ReadAcces 1), whatever was stored.
// Child ids of the web root: the libraries of embedded files by kind, the picture folders and the picture
// library.
enum : int32_t {
  kWebLibGIF = 1,
  kWebLibJPG = 2,
  kWebLibPNG = 3,
  kWebLibICO = 4,
  kWebLibJS = 5,
  kWebLibCAB = 6,
  kWebLibCSS = 7,
  kWebLibHTM = 8,
  kWebIMG = 9,
  kWebZIL = 10,
  kWebZILGIF = 11,
};

class TNodFolderWEB : public TNodFolderFireWall {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  TNodInfo GetInfo() const override { return NodInfoDefault(0, 8); }
};

// The system's picture library node, set when a web root is created; nil without one.
extern TNodZIL* PictureLibraryNode;

// True for a path "/ZIL" and exactly four digits naming a library entry that has a file; the page code of
// the picture library node is then the file position + kZILPagePictures.
bool PictureLibraryPageCode(std::string_view path, int32_t& code);

// Content kinds of served files (the Content-Type of the answer): by a file name's extension (without
// regard to case; 0 for any other) and by the first bytes of the content (more than 12 bytes needed; 0
// when nothing is recognised).
uint8_t FileKindOfExt(std::string_view extension);
uint8_t FileKindOfContent(const TBuffer& content);
// Whether the kind is a picture a browser shows (bitmap, GIF, PNG, icon, JPEG).
bool IsPictureKind(uint8_t kind);

ORVO_NOD_CLASS(TNodVarLIB);
ORVO_NOD_CLASS(TNodZIL);
ORVO_NOD_CLASS(TNodFolderWEB);
