// The picture library's page (codes 0 and 1): every library picture that passes the session's filter, as a
// cell that can be dragged onto a picture field (its "value" is the picture's library address), beside the
// filter's choices of size, animation, style, kind and domains.
#include <string>

#include "kernel/conversions.h"
#include "kernel/resource_store.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/picking.h"
#include "web/files/web_files.h"

namespace {

constexpr int32_t kZifEntries = 574;
// These codes name the controls through ButtonName and come back as the posted action code, so the
// drawing and the switch in WriteLibraryPage must use the same ones.
constexpr int kZifActionExplorer = 19;
constexpr int kZifActionSize = 25;
constexpr int kZifActionMovie = 26;
constexpr int kZifActionStyle = 27;
constexpr int kZifActionKind = 28;
constexpr int32_t kZifDomainPage = 1;  // the domain check boxes: page 1, fields 1..6
constexpr int kZifDomainCount = 6;
constexpr int kZifKindCount = 17;
constexpr int kZifKindMax = 18;

enum : int32_t {
  kZifFilter = 987200,
  kZifFormat = 987201,
  kZifSmall = 987202,
  kZifMedium = 987203,
  kZifLarge = 987204,
  kZifAnimation = 987205,
  kZifStatic = 987206,
  kZifAnimated = 987207,
  kZifStyle = 987208,
  kZifStandards = 987209,
  kZifZIZ = 987210,
  kZifKind = 987211,
  kZifDomain = 987212,
  // The kind and domain texts are reached by adding an offset to the first id, so both ranges must
  // stay without gaps.
  kZifFirstKind = 987220,    // 987220..987236: the kinds 1..17
  kZifFirstDomain = 987240,  // 987240..987245: the domains (bits 0..5)
};

// The filter kept in the session's variables.
struct TLibraryFilter {
  int32_t Size = 0, Movie = 0, Style = 0, Kind = 0, Domains = 0;

  // Load and Store must agree on the five variable names, or a choice is lost on the next request.
  // 0, the default for a variable not yet set, is the "---" entry of the lists and no checked box
  // for the domains.
  void Load(const THTMLBuffer& p) {
    Size = p.GetSessionVarInt("ZIFSize", 0);
    Movie = p.GetSessionVarInt("ZIFMovie", 0);
    Style = p.GetSessionVarInt("ZIFZIZ", 0);
    Kind = p.GetSessionVarInt("ZIFKind", 0);
    Domains = p.GetSessionVarInt("ZIFDomain", 0);
  }
  void Store(THTMLBuffer& p) const {
    p.SetSessionVarInt("ZIFSize", Size);
    p.SetSessionVarInt("ZIFMovie", Movie);
    p.SetSessionVarInt("ZIFZIZ", Style);
    p.SetSessionVarInt("ZIFKind", Kind);
    p.SetSessionVarInt("ZIFDomain", Domains);
  }
  // The casts lose nothing of a posted choice: the switch in WriteLibraryPage clamps size, movie
  // and style to 0..255, and six domain bits reach 63 at most.
  TPictureFilter Match() const {
    TPictureFilter f;
    f.Size = static_cast<uint8_t>(Size);
    f.Animation = static_cast<uint8_t>(Movie);
    f.Attribute = static_cast<uint8_t>(Style);
    f.Kind = static_cast<uint16_t>(Kind);
    f.Domains = static_cast<uint16_t>(Domains);
    return f;
  }
};

// Pixel widths for one size choice. ColumnWidth times PerRow is 600 in each layout, the width of
// the page's left cell; Fit is 10 less than the column, which leaves room for the 5px padding on
// both sides of a cell.
struct TZifLayout {
  int ColumnWidth;
  int PerRow;
  int Fit;
};

TZifLayout ZifLayoutOf(int32_t size_choice) {
  switch (size_choice) {
    case 2:
      return {50, 12, 40};
    case 3:
      return {150, 4, 140};
    case 4:
      return {600, 1, 590};
    // Also the layout for choice 0, where no size has been picked.
    default:
      return {300, 2, 290};
  }
}

// The caller has already passed over entries at position 0. The title is the address without its
// first character, so the address must not be empty: substr(1) would throw.
void WriteZifPictureCell(THTMLBuffer& p, int32_t index, int fit) {
  uint32_t position = 0, mask = 0;
  GetLibraryEntry(index, position, mask);
  const std::string url = LibraryPictureUrl(index);
  std::string title = url.substr(1);
  p.Write(
      "\r<td style=\"text-align:center;border:1px dotted;padding:5px;\"><img "
      "style=\"border:none;margin:0px;");
  int32_t width = 0, height = 0;
  // A picture whose size can't be read is still shown, but without a size in its title and without
  // scaling.
  if (GetImageSize(static_cast<int32_t>(position), width, height) && width > 0 && height > 0) {
    title += " (" + IntToStr(width) + "x" + IntToStr(height) + ")";
    if (width > fit || height > fit) {
      const auto scaled = [fit](int32_t small, int32_t large) {
        return static_cast<int32_t>(static_cast<uint32_t>(fit) * static_cast<uint32_t>(small) /
                                    static_cast<uint32_t>(large));
      };
      // The longer side becomes fit and the other keeps the proportion, rounded down: 800x600 with
      // fit 290 gives width 290 and height 290 * 600 / 800 = 217. A square gets fit on both sides,
      // and smaller pictures are never enlarged.
      const int32_t w = width >= height ? fit : scaled(width, height);
      const int32_t h = height >= width ? fit : scaled(height, width);
      p.Write("Width:" + IntToStr(w) + "px;Height:" + IntToStr(h) + "px;");
    }
  }
  p.Write(" \" src=\"");
  p.WriteEscaped(MakePageUrl(url));
  p.Write("\" value=\"");
  // The value keeps the plain library address for the drop target, while src above holds the page
  // URL made from it.
  p.WriteEscaped(url);
  p.Write("\" title=\"");
  p.WriteEscaped(title);
  p.Write("\"" + DragDropAttributes() + "></td>");
}

// One filter row. The select carries the action's button name, so its choice is posted under that
// code; a text id of 0 stands for the "---" entry.
void WriteZifChoice(THTMLBuffer& p, int32_t label, int action, int32_t current,
                    std::initializer_list<std::pair<int32_t, int32_t>> options) {
  p.BeginLabelRow(GetText(label));
  p.BeginSelect(1, 0, p.ButtonName(action), true, "", false);
  for (const auto& [value, text] : options)
    p.AddOption(IntToStr(value), text != 0 ? GetText(text) : std::string("---"), value == current, "");
  p.EndSelect();
  p.EndLabelRow();
}

}  // namespace

void TNodZIL::WriteLibraryPage(THTMLBuffer& p) {
  TLibraryFilter filter;
  filter.Load(p);
  if (p.BeginPostedActions()) {
    std::string value;
    int code = 0;
    while (p.NextPostedAction(value, code)) {
      switch (code) {
        case kActionField:
          // The range check also keeps the shift valid. Field 3 gives bit 1 << 2 = 4, which is set
          // or cleared without touching the other domains.
          if (p.PostedPageCode == kZifDomainPage && p.PostedIndex >= 1 && p.PostedIndex <= kZifDomainCount) {
            const int32_t bit = 1 << (p.PostedIndex - 1);
            filter.Domains = StrToInt(value) != 0 ? (filter.Domains | bit) : (filter.Domains & ~bit);
          }
          break;
        case kZifActionExplorer:
          // Leaves before Store, so the session's filter stays as it was; without an explorer
          // folder the library page is drawn as usual.
          if (TNod* explorer = ExplorerFolder()) {
            p.RenderNodePage(explorer, kExplorerPagePictures);
            return;
          }
          break;
        case kZifActionSize:
          filter.Size = StrToIntClamped(value, 0, 255);
          break;
        case kZifActionMovie:
          filter.Movie = StrToIntClamped(value, 0, 255);
          break;
        case kZifActionStyle:
          filter.Style = StrToIntClamped(value, 0, 255);
          break;
        case kZifActionKind:
          filter.Kind = StrToIntClamped(value, 0, kZifKindMax);
          break;
        default:
          break;
      }
    }
  }
  // Stored before drawing, so the session holds the same filter that the page below shows.
  filter.Store(p);

  p.Clear(true);
  p.FocusWindowOnLoad();
  p.MarkGridPresent();
  if (p.PageCode == 0)
    p.AddHeaderSubmitButton(kPicPictureExplorer, GetText(kTextPictureExplorer), kZifActionExplorer);
  p.BeginHeaderForm(GetText(kTextPictureLibrary), static_cast<int32_t>(GetIconPos()), this, p.PageCode,
                    HeaderButtons({kActionRefresh, kActionEnable}), true);

  const TZifLayout layout = ZifLayoutOf(filter.Size);
  p.Write(
      "<table cellspacing=0 cellpadding=0 "
      "style=\"table-layout:fixed;width:100%;border:none;margin:0px\"><tr><td "
      "style=\"width:600px;\">");
  p.BeginFitHeightArea(0, 0, false, "");
  p.Write("<colgroup width=\"" + IntToStr(layout.ColumnWidth) + "px\" span=\"" + IntToStr(layout.PerRow) +
          "\"></colgroup>");
  const TPictureFilter match = filter.Match();
  int cells = 0;
  for (int32_t index = 1; index <= kZifEntries; ++index) {
    uint32_t position = 0, mask = 0;
    GetLibraryEntry(index, position, mask);
    // Entries at position 0 are skipped before the filter is asked.
    if (position == 0 || !LibraryFilterMatch(mask, match)) continue;
    // Rows are counted by the cells written, not by index, so filtered entries leave no holes:
    // with four per row, cells 0, 4 and 8 each open a row.
    if (cells % layout.PerRow == 0) {
      if (cells > 0) p.Write("</tr>");
      p.Write("<tr>");
    }
    WriteZifPictureCell(p, index, layout.Fit);
    ++cells;
  }
  // Closes the last row, full or not; when nothing matched, no row was opened.
  if (cells > 0) p.Write("</tr>");
  p.WriteFillerRowAndEndTable();

  p.Write("</td><td " + BgColorAttribute(23) + " style=\" vertical-align: top;\" >");
  p.BeginFitHeightArea(0, 0, false, "");
  p.WriteSubtitleRow(GetText(kZifFilter));
  WriteZifChoice(p, kZifFormat, kZifActionSize, filter.Size,
                 {{0, 0}, {2, kZifSmall}, {3, kZifMedium}, {4, kZifLarge}});
  WriteZifChoice(p, kZifAnimation, kZifActionMovie, filter.Movie,
                 {{0, 0}, {1, kZifStatic}, {2, kZifAnimated}});
  WriteZifChoice(p, kZifStyle, kZifActionStyle, filter.Style, {{0, 0}, {1, kZifStandards}, {2, kZifZIZ}});
  p.BeginLabelRow(GetText(kZifKind));
  p.BeginSelect(1, 0, p.ButtonName(kZifActionKind), true, "", false);
  p.AddOption("0", "---", filter.Kind == 0, "");
  for (int kind = 1; kind <= kZifKindCount; ++kind)
    p.AddOption(IntToStr(kind), GetText(kZifFirstKind + kind - 1), kind == filter.Kind, "");
  p.EndSelect();
  p.EndLabelRow();
  p.WriteSubtitleRow(GetText(kZifDomain));
  // Bit d is drawn as field d + 1, the reverse of the shift in the posted-action loop: d = 2 is
  // field 3, bit 4 and text 987242.
  for (int d = 0; d < kZifDomainCount; ++d)
    p.WriteCheckBoxRowById(kZifFirstDomain + d, kZifDomainPage, d + 1, (filter.Domains & (1 << d)) != 0,
                           true);
  p.WriteFillerRowAndEndTable();
  p.Write("</td></tr></table>");
}
