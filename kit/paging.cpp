// Paging of long lists: the current page travels in the parameter "PAGE"; the pager posts the buttons 20
// (first), 21 (previous), 23 (next), 24 (last) and the page select "BP_22".
#include <algorithm>

#include "kernel/texts.h"
#include "kit/page_kit.h"

// Sets the row window of a list from the posted page number, the item count and the page size;
// call it before NextRowInPage, WritePager or WritePagerRow, which read the fields set here. Pages
// count from 0: 45 items at 20 a page give LastPage 44 / 20 = 2, and page 2 covers rows 40 to 59.
void THTMLBuffer::BeginPaging(uint16_t items, uint16_t size) {
  int32_t page = GetParamInt("PAGE");
  CurrentPage = static_cast<uint16_t>(std::clamp(page, 0, 65535));
  ItemCount = items;
  PageSize = size;
  LastPage = 0;
  if (size > 0 && size < items) {
    LastPage = static_cast<uint16_t>((items - 1) / size);
    // The list may have shrunk since the page was shown, so the limit is applied before the pager
    // button moves from there.
    if (CurrentPage > LastPage) CurrentPage = LastPage;
    switch (PagerAction) {
      case 1:
        CurrentPage = 0;
        break;
      case 2:
        if (CurrentPage > 0) --CurrentPage;
        break;
      case 3:
        CurrentPage = CurrentPage < LastPage ? static_cast<uint16_t>(CurrentPage + 1) : LastPage;
        break;
      case 4:
        CurrentPage = LastPage;
        break;
      default:
        break;
    }
  } else {
    CurrentPage = 0;
  }
  // With size 0 the last row becomes 0 - 1, which wraps to 65535, so the window takes in the whole
  // list.
  FirstRow = static_cast<uint16_t>(CurrentPage * size);
  LastRow = static_cast<uint16_t>(FirstRow + size - 1);
  RowCounter = 0;
  // Written back so that the parameter holds the page after clamping and the button step.
  SetParamInt("PAGE", CurrentPage);
}

// Call once for each item, shown or not, since the position comes from counting the calls.
bool THTMLBuffer::NextRowInPage() {
  bool in = RowCounter >= FirstRow && RowCounter <= LastRow;
  ++RowCounter;
  return in;
}

// A row height of 600 / 25 gives 24 rows. The answer 0 for a missing row height makes BeginPaging
// show everything on one page.
int32_t THTMLBuffer::PageSizeFor(int32_t height, int32_t row_height) {
  if (row_height <= 0) return 0;
  return std::clamp(height, 50, 5000) / row_height;
}

namespace {

void PagerRow(THTMLBuffer& b, bool enable_back, bool enable_forward, int16_t select_width) {
  TCurrentPageScope scope(&b);
  EmitTrOpen("");
  EmitTd();
  b.WriteImageSubmit(kActionFirstPage, kPicFirst, 0, enable_back);
  EmitTdNext();
  b.WriteImageSubmit(kActionPreviousPage, kPicPrevious, 0, enable_back);
  EmitTdNext();
  b.Write("<Font style=\"color: #000000; font-size: 13px; font-weight:Bold;\">");
  b.WriteEscaped(GetText(kTextPage));
  b.Write("</Font>");
  EmitTdNext();
  b.BeginSelect(0, select_width, b.ButtonName(kActionPageNumber), true, "", false);
  // The option value is the page number from 0, the visible label is one higher.
  for (int i = 0; i <= b.LastPage; ++i)
    b.AddOption(std::to_string(i), std::to_string(i + 1), i == b.CurrentPage, "");
  b.Write("</select>");
  EmitTdNext();
  b.Write("<Font style=\"color: #000000; font-size: 13px; font-weight:Bold;\">/ " +
          std::to_string(b.LastPage + 1) + "</Font>");
  EmitTdNext();
  b.WriteImageSubmit(kActionNextPage, kPicNext, 0, enable_forward);
  EmitTdNext();
  b.WriteImageSubmit(kActionLastPage, kPicLast, 0, enable_forward);
  EmitTdEnd();
  EmitTrEnd();
}

}  // namespace

bool THTMLBuffer::WritePager() {
  if (PageSize >= ItemCount) return false;
  Write("<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\">");
  PagerRow(*this, true, true, 50);
  Write("</table>");
  return true;
}

// Answers whether a pager was written; the table row itself appears either way, with a blank in
// place of the buttons.
bool THTMLBuffer::WritePagerRow() {
  Write("\r<tr><td></td></tr>\r\r<tr><td align=\"center\" colspan=\"100\" style=\"background-image:url(");
  EscapeOnto(*this, SkinValueText(26), kEscapeHtmlAttribute);
  Write(");\"");
  Write(HeightAttribute(30));
  Write(">\r");
  bool pages = PageSize < ItemCount;
  if (pages) {
    Write("<Table>\r");
    // The select grows with the digits of the page number: LastPage 12 gives width 50.
    int16_t w = LastPage < 10 ? 40 : LastPage < 100 ? 50 : LastPage < 1000 ? 55 : 60;
    PagerRow(*this, CurrentPage != 0, CurrentPage < LastPage, w);
    Write("\r</Table>\r");
  } else {
    Write("&nbsp;");
  }
  Write("</td></tr>\r");
  return pages;
}
