// Text and picture ids of the line printer (assets/texts/services/journal_printer.txt).
#pragma once

#include <cstdint>

enum : uint32_t {
  kTextLinePrinter = 988000,           // "Line printer"
  kTextPeripheralCategory = 988001,    // "Peripheral"
  kTextPrintKinds = 988002,            // "All|Apparition|Apparition/Disappearance|System"
  kTextPrinterParameters = 988003,     // "Parameters"
  kTextPrinterFormat = 988004,         // "Format"
  kTextPrinterCommunication = 988005,  // "Communication"
  kTextPrinterConnexion = 988006,      // "Printer Connexion"
  kTextPrintedEvents = 988007,         // "Printed events"
  kTextPrinterGroup = 988008,          // "Group"
  kTextPrinterOwnGroups = 988009,      // "This resource groups"
  kTextPrinterKind = 988010,           // "Kind"
  kTextPrinterIfDiffused = 988011,     // "If Notification"
  kTextEventFormat = 988012,           // "Format of an event"
  kTextExampleResult = 988013,         // "Example of result"
  kTextFormattingTags = 988014,        // "Formatting signpost"
  kTextCarriageReturn = 988015,        // "Carriage Return"
  kTextLineFeed = 988016,              // "Line Feed"
  kTextTabulation = 988017,            // "Tabulation"
  kTextEventTags = 988018,             // "Event signpost"
  kTextPrintExample = 988019,          // "Print an example of an event"
  kTextPrinterStatus = 988020,         // "Status:"
  kPicLinePrinter = 19209,             // the printer glyph
};
