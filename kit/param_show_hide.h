// The parameters button of a page shown in the second frame of its parent: a click folds the page down to
// its header (the frame gets the closed height) or unfolds it (the open height). Parameter pages call it
// while they write their page.
#pragma once

#include <cstdint>

class THTMLBuffer;

// Adds "WParamDoShowHide(el, TheMode, switchMode)" and "WParamShowHide(event, TheMode)" to the page's
// script, puts the parameters button into the header and sets the folded state at load.
void WriteParamShowHideScript(THTMLBuffer& page, int16_t open_height, int16_t closed_height);
