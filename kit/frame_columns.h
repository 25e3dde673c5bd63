// A page that is a frame set of one node's own pages side by side, as the lists with a picker or an
// explorer beside them are: each frame loads the node's page of its code.
//
//   const TFrameColumn frames[] = {{"FrTrapMenu", kPageList, true}, {"FrTrapSlide", kPagePicker, false}};
//   WriteFrameColumns(page, *this, title, "FrSWC", "*,250", frames);
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

class THTMLBuffer;
class TNod;

struct TFrameColumn {
  const char* Name;  // the frame's name, the target of the links that load into it
  int32_t Code;      // the node's page shown in it
  bool Scrolls;      // scroll bars as needed, else never
};

// Replaces the page's content with the frame set: the title, the script and style links, then the columns
// (`cols` as the frame set takes it, e.g. "*,250") without borders; an empty `id` writes none.
void WriteFrameColumns(THTMLBuffer& page, const TNod& node, std::string_view title, std::string_view id,
                       std::string_view cols, std::span<const TFrameColumn> frames);
