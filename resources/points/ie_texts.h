// Text ids of the import/export points and their pages (assets/texts/resources/import_export.txt).
#pragma once

#include <cstdint>

constexpr uint32_t kTextIESummary = 954705;           // "Summary value"
constexpr uint32_t kTextIEAutoManualTag = 954706;     // "Value of Auto/Manual"
constexpr uint32_t kTextIEAutoManualExport = 954707;  // "Value of Auto/Manual Export"
constexpr uint32_t kTextIEOutputTag = 954708;         // "Value of the variable Output"
constexpr uint32_t kTextIEExportTag = 954709;         // "Value of the variable Export"
constexpr uint32_t kTextIEImportTag = 954710;         // "Value of the variable Import"
constexpr uint32_t kTextIEThresholdTag = 954711;      // "Threshold passing status"
constexpr uint32_t kTextIEUnitTag = 954712;           // "Unit Value"
constexpr uint32_t kTextIEInputTag = 954713;          // "Value of the variable Input"
constexpr uint32_t kTextIEStatusRow = 954714;         // "Status:"
constexpr uint32_t kTextIEExportStats = 954715;       // "Export statistics"
constexpr uint32_t kTextIEExportCounts = 954716;      // "Export Counts"
constexpr uint32_t kTextIEErrors = 954717;            // "Quantity of errors"
constexpr uint32_t kTextIEImportStats = 954718;       // "Import statistics"
constexpr uint32_t kTextIEImportCounts = 954719;      // "Import Counts"
constexpr uint32_t kTextIEParameters = 954720;        // "Parameters"
constexpr uint32_t kTextIEOperationalMode = 954721;   // "Operational mode"
constexpr uint32_t kTextIEModeRequest = 954722;       // "Exportation request transmitted to the site"
constexpr uint32_t kTextIEModeReceipt = 954723;       // "Exportation receipt transmitted to the site"
constexpr uint32_t kTextIEStatusFormat = 954724;      // "Status Format"
constexpr uint32_t kTextIEStatusHyperText = 954725;   // "Status HyperText"
constexpr uint32_t kTextIEAvailableTags = 954726;     // "Available Tags"
constexpr uint32_t kTextIEOperationValue = 954727;    // "Operation Value"
constexpr uint32_t kTextIETrueLegend = 954728;        // "True Legend"
constexpr uint32_t kTextIEFalseLegend = 954729;       // "False Legend"
constexpr uint32_t kTextIEUnit = 954730;              // "Unit"
constexpr uint32_t kTextIEIntegers = 954731;          // "Number of integers"
constexpr uint32_t kTextIEDecimals = 954732;          // "Number of decimals"
constexpr uint32_t kTextIEMaxLength = 954733;         // "Max. length"
constexpr uint32_t kTextIEOutputProcessing = 954734;  // "Output processing"
constexpr uint32_t kTextIEReverse = 954735;           // "Inversion de Import"
constexpr uint32_t kTextIEUpDelay = 954736;           // "Delay False>True (s)"
constexpr uint32_t kTextIEDownDelay = 954737;         // "Delay True>False (s)"
constexpr uint32_t kTextIEMinDelay = 954738;          // "Minimum duration True (s)"
constexpr uint32_t kTextIEMaxDelay = 954739;          // "Maximum duration True (s)"
constexpr uint32_t kTextIEExportDiagram = 954740;     // "Preparing the export procedure"
constexpr uint32_t kTextIEImportDiagram = 954741;     // "Processing the export request"
constexpr uint32_t kTextIEMaxThreshold = 954742;      // "Maximum threshold"
constexpr uint32_t kTextIEMinThreshold = 954743;      // "Minimum threshold"
constexpr uint32_t kTextIEThresholdHyst = 954744;     // "Thresholds Hysteresis"
constexpr uint32_t kTextIEMaximum = 954745;           // "Maximum"
constexpr uint32_t kTextIEHysteresis = 954746;        // "Hysteresis"
constexpr uint32_t kTextIEHighLimit = 954747;         // "High limit"
constexpr uint32_t kTextIELowLimit = 954748;          // "Low limit"
constexpr uint32_t kTextIEActivation = 951220;        // "Activation" (the resource pages' text)

constexpr uint32_t kTextIEDigitalClass = 954900;    // "Digital Import/Export"
constexpr uint32_t kTextIEIntegerClass = 954901;    // "Integer Import/Export"
constexpr uint32_t kTextIERealClass = 954902;       // "Real Import/Export"
constexpr uint32_t kTextIEStringClass = 954903;     // "String Import/Export"
constexpr uint32_t kTextIECategory = 954904;        // "ZOP communication"
constexpr uint32_t kTextIEDigWatchExport = 954910;  // "When "Export" = True"
constexpr uint32_t kTextIEDigWatchImport = 954911;
constexpr uint32_t kTextIEDigWatchOutput = 954912;
constexpr uint32_t kTextIEAnaWatchExport = 954913;  // "When "Export" passes the thresholds"
constexpr uint32_t kTextIEAnaWatchImport = 954914;
constexpr uint32_t kTextIEAnaWatchOutput = 954915;
constexpr uint32_t kTextIEStrWatchExport = 954916;  // "When "Export" <> empty"
constexpr uint32_t kTextIEStrWatchImport = 954917;
constexpr uint32_t kTextIEStrWatchOutput = 954918;
constexpr uint32_t kTextIEAutomatic = 954920;  // "Automatic"
constexpr uint32_t kTextIEForced = 954921;     // "Forced in Manual Mode"
constexpr uint32_t kTextIEMaxAlarm = 954922;   // "Max. Threshold Alarm"
constexpr uint32_t kTextIEMinAlarm = 954923;   // "Min. Threshold Alarm"
