// The page row through which a node's period choice, its offset and its GMT switch are set.
//
//   TPeriodRowLayout row{kTextStorePeriod, kTextNoStore, 9, 11, 10, 4, 21};   // a record store's row
//   WritePeriodRow(page, node, row);
//
// The select offers "---" (0) and the choices first..last by their period texts in the current language
// (and the node's own choice where it lies outside them);
// with a period chosen the row goes on with the offset editor, and from 2 hours on with the GMT switch.
#pragma once

#include <cstdint>

class THTMLBuffer;
class TNod;

struct TPeriodRowLayout {
  int32_t LabelText = 0;     // the row's label
  int32_t NoPeriodText = 0;  // shown when no period is chosen; 0: nothing
  int32_t PeriodChild = 0;   // child ids of the node's properties
  int32_t OffsetChild = 0;
  int32_t GmtChild = 0;
  int FirstChoice = 0;  // raised to 1 when 0
  int LastChoice = 0;
};

// The select of the period child; nothing unless last is above first. A user without write permission
// sees the current choice's text.
void WritePeriodSelect(THTMLBuffer& page, TNod& node, const TPeriodRowLayout& row);
// The labelled row: the select, then the offset editor (a period chosen) and the GMT switch (a choice above
// 1 hour), or the no-period text.
void WritePeriodRow(THTMLBuffer& page, TNod& node, const TPeriodRowLayout& row);
