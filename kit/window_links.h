// Links that open a page in a new browser window, and picture links written with the page's own picture
// writer: free writers on a page buffer. URLs and texts are escaped for the place they land in.
#pragma once

#include <cstdint>
#include <string_view>

class THTMLBuffer;
class TNod;

// A link opening the URL in the window "TEST" of the given size (negative sizes count as 0), with the
// picture (when given) and the text.
void WriteWindowLink(THTMLBuffer& page, std::string_view url, std::string_view text, bool resizable,
                     bool scrollable, int16_t height, int16_t width, int colour, int32_t picture);
// The same for a node's page with its page code and parameters.
void WriteNodeWindowLink(THTMLBuffer& page, const TNod* node, int32_t code, std::string_view text,
                         bool resizable, bool scrollable, int16_t height, int16_t width, int colour,
                         int32_t picture, std::string_view parameters);
// A picture link (nothing without a picture), the picture written with an empty style.
void WritePictureLinkStyled(THTMLBuffer& page, std::string_view href, std::string_view title, int32_t picture,
                            std::string_view target);
