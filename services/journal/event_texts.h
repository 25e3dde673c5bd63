// Event message texts: templates with numbered tags expanded for one event, the template preview with a
// sample event, the help rows that list the tags on configuration pages, and the one-letter type codes
// that peers exchange.
//
// Tags: ^1 the id (10 digits), ^2 the origin date (DD/MM/YYYY hh:mm:ss), ^3 the site, ^4 the source label,
// ^5 the status text, ^6 the type text, ^7 the source URL, ^8 the system's own site name; ^L, ^R and ^T a
// line feed, a carriage return and a tab. Results are cut at 255 characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nodes/journal_event.h"

std::string FormatEventText(const TJrnlEvent& event, std::string_view text);
// The same expansion with a fixed sample event, for previews.
std::string FormatSampleEventText(std::string_view text);
// Eight label rows into the current page buffer: each tag's meaning and the tag in italics.
void WriteEventTagHelp();

// The type text of a kind in the current language; empty for an unknown kind.
std::string EventTypeText(uint8_t kind);
// The type letter of the event's kind 0..4: "?", ".", "A", "D", "#"; "?" beyond.
char EventTypeChar(const TJrnlEvent& event);
// A type letter read back: "#" 4, "A" 2, "D" 3, anything else 1.
uint8_t EventTypeFromLetter(char letter);
// The type of a text's first character, with the newer letter set or the older one ("!", "C", "P", "c"
// 1; "+", "-", "A" 2; ".", "=", "D" 3; anything else 4). An empty text gives 0.
uint8_t EventTypeFromText(std::string_view text, bool newer_set);
// The event's site with the control characters removed, padded with blanks or cut to 15 characters.
std::string EventSiteLabelPadded(const TJrnlEvent& event);

// Text ids: the type texts, the export title, the tag help labels.
constexpr uint32_t kTextEventPulse = 958110;          // "Impulsion" / "Pulse"
constexpr uint32_t kTextEventApparition = 958111;     // "Apparition"
constexpr uint32_t kTextEventDisappearance = 958112;  // "Disparition" / "Disappearance"
constexpr uint32_t kTextSystemEvent = 958113;         // "Système" / "System"
constexpr uint32_t kTextEventOriginDate = 958120;     // "Date d'origine" / "Origin Date"
constexpr uint32_t kTextEventSite = 958121;           // "Site"
constexpr uint32_t kTextEventLegend = 958122;         // "Libellé" / "Legend"
constexpr uint32_t kTextEventStatus = 958123;         // "Etat" / "Status"
constexpr uint32_t kTextTagHelpFirst = 958130;        // ^1 .. ^8: 958130 .. 958137
