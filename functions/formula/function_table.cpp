/*
 * Holds the catalogue of built-in functions and runs them by index. An index is the entry's place
 * in the table counted from 1: the name search returns it, the call routine picks a family by its
 * range, and the family's switch picks the function. The families here share one argument reader
 * per call, which only moves forward, so a value is converted or copied before the next argument
 * is fetched. Missing arguments lead to an error, a default or an empty text, depending on the
 * function. Numbers are returned as doubles, including the results of integer and bit operations.
 */
#include "functions/formula/function_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "functions/formula/evaluator.h"
#include "functions/formula/function_args.h"
#include "functions/formula/math.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "nodes/node.h"
#include "nodes/values.h"

namespace {

// Text ids of the help group labels (assets/texts/functions/formula.txt).
enum : uint32_t {
  kGroupOnEvent = 953001,
  kGroupConversion = 953002,
  kGroupDigital = 953003,
  kGroupAnalogic = 953004,
  kGroupString = 953005,
  kGroupBlob = 953006,
  kGroupTable = 953007,
  kGroupWEB = 953008,
  kGroupTrigonometry = 953009,
  kGroupLogarithmic = 953010,
  kGroupDate = 953011,
  kGroupObject = 953012,
  kGroupSet = 953013,
  kGroupRessource = 953014,
  kGroupEvent = 953015,
  kGroupZOD = 953016,
  kGroupFile = 953017,
  kGroupFlashDisk = 953018,
  kGroupHistorical = 953019,
  kGroupSession = 953020,
  kGroupCommunication = 953021,
  kGroupOthers = 953022,
};

// The order of the entries is part of the program: the switches below use literal positions and
// CallBuiltinFunction routes by ranges of them, so an entry inserted in the middle would shift all
// later functions onto the wrong code. Each entry gives the name, the category the search filters
// on, the help group and the argument text, where brackets mark optional arguments. The array has
// a fixed size: too many entries do not compile, but too few would leave blank ones at the end
// without any message.
constexpr std::array<TBuiltinFunction, kBuiltinFunctionCount> kTable = {{
    {"OnInit", 2, kGroupOnEvent, ""},                                                                // 1
    {"OnDrawBack", 3, kGroupOnEvent, ""},                                                            // 2
    {"OnDrawActor", 3, kGroupOnEvent, ""},                                                           // 3
    {"OnRefreshActor", 3, kGroupOnEvent, ""},                                                        // 4
    {"OnSubmit", 3, kGroupOnEvent, ""},                                                              // 5
    {"OnClick", 3, kGroupOnEvent, ""},                                                               // 6
    {"Boolean", 2, kGroupConversion, "Value"},                                                       // 7
    {"Small", 2, kGroupConversion, "Value"},                                                         // 8
    {"Short", 2, kGroupConversion, "Value"},                                                         // 9
    {"Long", 2, kGroupConversion, "Value"},                                                          // 10
    {"Single", 2, kGroupConversion, "Value"},                                                        // 11
    {"Double", 2, kGroupConversion, "Value"},                                                        // 12
    {"String", 2, kGroupConversion, "Value"},                                                        // 13
    {"Not", 2, kGroupDigital, "Boolean"},                                                            // 14
    {"BitTest", 2, kGroupDigital, "Integer;NoBit"},                                                  // 15
    {"BitSet", 2, kGroupDigital, "Integer;NoBit"},                                                   // 16
    {"BitClear", 2, kGroupDigital, "Integer;NoBit"},                                                 // 17
    {"BitCpl", 2, kGroupDigital, "Integer;NoBit"},                                                   // 18
    {"BitShiftL", 2, kGroupDigital, "Integer;NbBit"},                                                // 19
    {"BitShiftR", 2, kGroupDigital, "Integer;NbBit"},                                                // 20
    {"BAnd", 2, kGroupDigital, "Integer1;Integer2~~IntegerX"},                                       // 21
    {"BOr", 2, kGroupDigital, "Integer1;Integer2~~IntegerX"},                                        // 22
    {"BXOr", 2, kGroupDigital, "Integer1;Integer2~~IntegerX"},                                       // 23
    {"Min", 2, kGroupAnalogic, "Value1;Value2~~ValueX"},                                             // 24
    {"Max", 2, kGroupAnalogic, "Value1;Value2~~ValueX"},                                             // 25
    {"Odd", 2, kGroupAnalogic, "Integer"},                                                           // 26
    {"Exp", 2, kGroupAnalogic, "Value[;Exponent]"},                                                  // 27
    {"SquareRoot", 2, kGroupAnalogic, "Value"},                                                      // 28
    {"Absolute", 2, kGroupAnalogic, "Value"},                                                        // 29
    {"Round", 2, kGroupAnalogic, "Value"},                                                           // 30
    {"RoundHalfUp", 2, kGroupAnalogic, "Value[;Decimal]"},                                           // 31
    {"StrLower", 2, kGroupString, "String"},                                                         // 32
    {"StrUpper", 2, kGroupString, "String"},                                                         // 33
    {"StrFind", 2, kGroupString, "SubString;String"},                                                // 34
    {"StrPos", 2, kGroupString, "SubString;String"},                                                 // 35
    {"StrCopy", 2, kGroupString, "String;StartIndex[;NbChar]"},                                      // 36
    {"StrField", 2, kGroupString, "String;FieldIndex[;SepChar]"},                                    // 37
    {"StrFieldCount", 2, kGroupString, "String[;SepChar]"},                                          // 38
    {"StrRec", 2, kGroupString, "Field1;Field2~~FieldX"},                                            // 39
    {"StrLength", 2, kGroupString, "String"},                                                        // 40
    {"StrDecimal", 2, kGroupString, "Value[;NbDecimal]"},                                            // 41
    {"StrDigit", 2, kGroupString, "Value[;NbDigit]"},                                                // 42
    {"StrVisible", 2, kGroupString, "String"},                                                       // 43
    {"StrLabel", 2, kGroupString, "String"},                                                         // 44
    {"StrPatchChar", 2, kGroupString, "String;Char;CharPatch"},                                      // 45
    {"StrDeleteChar", 2, kGroupString, "String[;Left;Body;Right[;Char]]"},                           // 46
    {"StrHexaFromValue", 2, kGroupString, "Value;DataType"},                                         // 47
    {"StrHexaToValue", 2, kGroupString, "String;DataType"},                                          // 48
    {"Char", 2, kGroupString, "NumChar"},                                                            // 49
    {"CharNum", 2, kGroupString, "Char"},                                                            // 50
    {"Intl", 2, kGroupString, "\"Fr|En|De|It|Es|Ca\""},                                              // 51
    {"StrToSQLStr", 2, kGroupString, "String"},                                                      // 52
    {"BLOB", 1, kGroupBlob, "\"Object\""},                                                           // 53
    {"BLOBLoad", 1, kGroupBlob, "\"ObjectSrc\""},                                                    // 54
    {"BLOBSave", 1, kGroupBlob, "\"ObjectDest\""},                                                   // 55
    {"BLOBClear", 1, kGroupBlob, ""},                                                                // 56
    {"BLOBCompact", 1, kGroupBlob, ""},                                                              // 57
    {"BLOBSize", 1, kGroupBlob, "[NewSize]"},                                                        // 58
    {"BLOBSwap", 1, kGroupBlob, "\"ObjectSwap\""},                                                   // 59
    {"BLOBWrite", 1, kGroupBlob, "StrValue[;Position[;Len]]"},                                       // 60
    {"BLOBWriteFromBlob", 1, kGroupBlob, "\"BlobSrc\"[;Position[;Len]]"},                            // 61
    {"BLOBInsert", 1, kGroupBlob, "StrValue[;Position[;Len]]"},                                      // 62
    {"BLOBInsertFromBlob", 1, kGroupBlob, "\"BlobSrc\"[;Position[;Len]]"},                           // 63
    {"BLOBRead", 1, kGroupBlob, "[Position[;Len]]"},                                                 // 64
    {"BLOBReadToBlob", 1, kGroupBlob, "\"BlobDest\"[;Position[;Len]]"},                              // 65
    {"BLOBReadField", 1, kGroupBlob, "Index[;SepChar]"},                                             // 66
    {"BLOBReadFieldToBlob", 1, kGroupBlob, "\"BlobDest\";Index[;SepChar]"},                          // 67
    {"BLOBExtract", 1, kGroupBlob, "StartPosition[;Len]"},                                           // 68
    {"BLOBFind", 1, kGroupBlob, "StrValue[;StartPosition[;CaseSensitif]]"},                          // 69
    {"BLOBFill", 1, kGroupBlob, "StrFill[;Count[;StartPosition]]"},                                  // 70
    {"BLOBCRC", 1, kGroupBlob, "CRC"},                                                               // 71
    {"BLOBAddCRC", 1, kGroupBlob, "CRC"},                                                            // 72
    {"BLOBTestCRC", 1, kGroupBlob, "CRC"},                                                           // 73
    {"TABLE", 1, kGroupTable, "\"Object\""},                                                         // 74
    {"TABLEDim", 1, kGroupTable, "XCount;YCount"},                                                   // 75
    {"TABLEClear", 1, kGroupTable, ""},                                                              // 76
    {"TABLESize", 1, kGroupTable, ""},                                                               // 77
    {"CELLValid", 1, kGroupTable, "X;Y"},                                                            // 78
    {"CELLClear", 1, kGroupTable, "X1;Y1[;X2;Y2]"},                                                  // 79
    {"CELLFill", 1, kGroupTable, "X1;Y1;X2;Y2;Value"},                                               // 80
    {"CELLRead", 1, kGroupTable, "X;Y[;Formula]"},                                                   // 81
    {"CELLWrite", 1, kGroupTable, "X;Y;Value"},                                                      // 82
    {"WEBFileCreate", 1, kGroupWEB, "\"ObjectDir\";\"FileName\"[;GMTExpires]"},                      // 83
    {"WEBFolderCreate", 1, kGroupWEB, "\"ObjectDir\";\"FolderName\""},                               // 84
    {"WEBFileFolderExists", 1, kGroupWEB, "\"ObjectDir\";\"Name\""},                                 // 85
    {"WEBFileFolderFind", 1, kGroupWEB, "\"ObjectDir\";\"Name\""},                                   // 86
    {"WEBFileFolderDelete", 1, kGroupWEB, "\"ObjectDir\";\"Name\""},                                 // 87
    {"WEBFileFolderRename", 1, kGroupWEB, "\"ObjectDir\";\"OldName\";\"NewName\""},                  // 88
    {"RadFromDeg", 2, kGroupTrigonometry, "Degree"},                                                 // 89
    {"RadToDeg", 2, kGroupTrigonometry, "Radian"},                                                   // 90
    {"RadFromGrad", 2, kGroupTrigonometry, "Grade"},                                                 // 91
    {"RadToGrad", 2, kGroupTrigonometry, "Radian"},                                                  // 92
    {"Sin", 2, kGroupTrigonometry, "Radian"},                                                        // 93
    {"Cos", 2, kGroupTrigonometry, "Radian"},                                                        // 94
    {"Tan", 2, kGroupTrigonometry, "Radian"},                                                        // 95
    {"ArcSin", 2, kGroupTrigonometry, "Value"},                                                      // 96
    {"ArcCos", 2, kGroupTrigonometry, "Value"},                                                      // 97
    {"ArcTan", 2, kGroupTrigonometry, "Value"},                                                      // 98
    {"HSin", 2, kGroupTrigonometry, "Value"},                                                        // 99
    {"HCos", 2, kGroupTrigonometry, "Value"},                                                        // 100
    {"HTan", 2, kGroupTrigonometry, "Value"},                                                        // 101
    {"HArcSin", 2, kGroupTrigonometry, "Value"},                                                     // 102
    {"HArcCos", 2, kGroupTrigonometry, "Value"},                                                     // 103
    {"HArcTan", 2, kGroupTrigonometry, "Value"},                                                     // 104
    {"CoTan", 2, kGroupTrigonometry, "Radian"},                                                      // 105
    {"Hypot", 2, kGroupTrigonometry, "ValueX;ValueY"},                                               // 106
    {"Log", 2, kGroupLogarithmic, "Value[;Base]"},                                                   // 107
    {"Log2", 2, kGroupLogarithmic, "Value"},                                                         // 108
    {"Log10", 2, kGroupLogarithmic, "Value"},                                                        // 109
    {"Year", 2, kGroupDate, "ZelTime"},                                                              // 110
    {"Month", 2, kGroupDate, "ZelTime"},                                                             // 111
    {"Day", 2, kGroupDate, "ZelTime"},                                                               // 112
    {"Hour", 2, kGroupDate, "ZelTime"},                                                              // 113
    {"Minute", 2, kGroupDate, "ZelTime"},                                                            // 114
    {"Second", 2, kGroupDate, "ZelTime"},                                                            // 115
    {"DayOfYear", 2, kGroupDate, "ZelTime"},                                                         // 116
    {"DayOfWeek", 2, kGroupDate, "ZelTime"},                                                         // 117
    {"WeekOfYear", 2, kGroupDate, "ZelTime"},                                                        // 118
    {"MonthDayCount", 2, kGroupDate, "ZelTime"},                                                     // 119
    {"Date", 2, kGroupDate, "ZelTime[;Short]"},                                                      // 120
    {"Time", 2, kGroupDate, "ZelTime"},                                                              // 121
    {"DateTime", 2, kGroupDate, "ZelTime"},                                                          // 122
    {"Clock", 2, kGroupDate, ""},                                                                    // 123
    {"ClockGMT", 2, kGroupDate, ""},                                                                 // 124
    {"ClockSet", 1, kGroupDate, "ZelTime[;DeltaSec]"},                                               // 125
    {"ClockGMTSet", 1, kGroupDate, "ZelTime[;DeltaSec]"},                                            // 126
    {"GMTToLocal", 2, kGroupDate, "ZelTime"},                                                        // 127
    {"LocalToGMT", 2, kGroupDate, "ZelTime"},                                                        // 128
    {"ZelTimeToYMDHMS", 2, kGroupDate, "ZelTime"},                                                   // 129
    {"ZelTimeOfYMDHMS", 2, kGroupDate, "\"YYYYMMDDHHMMSS\""},                                        // 130
    {"ZelTimeOfDate", 2, kGroupDate, "\"DD/MM/YYYY\""},                                              // 131
    {"ZelTimeOfTime", 2, kGroupDate, "\"HH:MM:SS\""},                                                // 132
    {"ZelTimeOfDateTime", 2, kGroupDate, "\"DD/MM/YYYY HH:MM:SS\""},                                 // 133
    {"Self", 2, kGroupObject, ""},                                                                   // 134
    {"ParentLabel", 2, kGroupObject, "\"Object\""},                                                  // 135
    {"ParentPath", 2, kGroupObject, "\"Object\""},                                                   // 136
    {"ObjectLabel", 2, kGroupObject, "\"Object\""},                                                  // 137
    {"ObjectPath", 2, kGroupObject, "\"Object\""},                                                   // 138
    {"ObjectURL", 2, kGroupObject, "\"Object\""},                                                    // 139
    {"ObjectCaption", 2, kGroupObject, "\"Object\""},                                                // 140
    {"ObjectExist", 2, kGroupObject, "\"Object\""},                                                  // 141
    {"ObjectClass", 2, kGroupObject, "\"Object\""},                                                  // 142
    {"ObjectChange", 1, kGroupObject, "\"Object\""},                                                 // 143
    {"ChildCreate", 1, kGroupObject, "\"Object\";\"Label\";Class"},                                  // 144
    {"ChildCount", 1, kGroupObject, "\"Object\"[;Class]"},                                           // 145
    {"ChildLabel", 2, kGroupObject, "\"Object\";Index"},                                             // 146
    {"ChildPath", 2, kGroupObject, "\"Object\";Index"},                                              // 147
    {"ChildLabelList", 1, kGroupObject, "\"Object\";\"BlobDest\""},                                  // 148
    {"ChildPathList", 1, kGroupObject, "\"Object\";\"BlobDest\""},                                   // 149
    {"DescendantPathList", 1, kGroupObject, "\"Object\";Class;\"BlobDest\""},                        // 150
    {"DescendantSetGroupe", 1, kGroupObject, "\"Object\";NumGroupe;Value"},                          // 151
    {"ObjectSetGroupe", 1, kGroupObject, "\"Object\";NumGroupe;Value"},                              // 152
    {"ObjectGetGroupe", 1, kGroupObject, "\"Object\";NumGroupe"},                                    // 153
    {"Value", 2, kGroupObject, "\"Object\""},                                                        // 154
    {"ObjectIDByPath", 2, kGroupObject, "\"Object\""},                                               // 155
    {"ObjectPathByID", 2, kGroupObject, "\"ID\""},                                                   // 156
    {"SETScanInit", 1, kGroupSet, "\"ObjectSet\""},                                                  // 157
    {"SETScanNext", 1, kGroupSet, ""},                                                               // 158
    {"SETClear", 1, kGroupSet, ""},                                                                  // 159
    {"SETAddObject", 1, kGroupSet, "\"Object\""},                                                    // 160
    {"SETSubObject", 1, kGroupSet, "\"Object\""},                                                    // 161
    {"SETExistsObject", 1, kGroupSet, "\"Object\""},                                                 // 162
    {"SETCountObject", 1, kGroupSet, ""},                                                            // 163
    {"RessStatus", 2, kGroupRessource, "\"Object\""},                                                // 164
    {"GetMonthPA", 2, kGroupRessource, "\"Object\";\"MMAA\""},                                       // 165
    {"SetMonthPA", 2, kGroupRessource, "\"Object\";\"MMAA\";\"Value\""},                             // 166
    {"EventNew", 1, kGroupEvent, "\"Status\"[;Broadcast[;\"Kind\"]]"},                               // 167
    {"EventYoung", 1, kGroupEvent, "[\"ObjectOwner\"]"},                                             // 168
    {"EventPrev", 1, kGroupEvent, "EventID[;\"ObjectOwner\"]"},                                      // 169
    {"EventNext", 1, kGroupEvent, "EventID[;\"ObjectOwner\"]"},                                      // 170
    {"EventOld", 1, kGroupEvent, "[\"ObjectOwner\"]"},                                               // 171
    {"EventExport", 1, kGroupEvent, "EventID;\"Format\""},                                           // 172
    {"EventDateRec", 1, kGroupEvent, "EventID"},                                                     // 173
    {"EventDateOrg", 1, kGroupEvent, "EventID"},                                                     // 174
    {"EventURL", 1, kGroupEvent, "EventID"},                                                         // 175
    {"EventSite", 1, kGroupEvent, "EventID"},                                                        // 176
    {"EventCaption", 1, kGroupEvent, "EventID"},                                                     // 177
    {"EventState", 1, kGroupEvent, "EventID"},                                                       // 178
    {"EventKind", 1, kGroupEvent, "EventID"},                                                        // 179
    {"EventBroadcast", 1, kGroupEvent, "EventID"},                                                   // 180
    {"EventKill", 1, kGroupEvent, "EventID"},                                                        // 181
    {"EventExists", 1, kGroupEvent, "EventID"},                                                      // 182
    {"EventAddJointFile", 1, kGroupEvent, "EventID;\"FileName\"[;\"Object\"]"},                      // 183
    {"EventKillJointFile", 1, kGroupEvent, "EventID"},                                               // 184
    {"ZODRename", 1, kGroupZOD, "\"ObjectSrc\";\"NewName\""},                                        // 185
    {"ZODExist", 1, kGroupZOD, "\"ObjectSrc\""},                                                     // 186
    {"ZODDelete", 1, kGroupZOD, "\"ObjectSrc\""},                                                    // 187
    {"ZODDuplicate", 1, kGroupZOD, "\"ObjectSrc\";\"NewName\""},                                     // 188
    {"ZODPublic", 1, kGroupZOD, "\"ObjectSrc\";Value[;Deep]"},                                       // 189
    {"ZODCopyToBLOB", 1, kGroupZOD, "\"ObjectSrc\";\"BlobDest\""},                                   // 190
    {"ZODCopyValueToBLOB", 1, kGroupZOD, "\"ObjectSrc\";\"BlobDest\""},                              // 191
    {"ZODPasteFromBLOB", 1, kGroupZOD, "\"BlobSrc\";\"ObjectDest\"[;\"Name\"]"},                     // 192
    {"ZODAppendFromBLOB", 1, kGroupZOD, "\"BlobSrc\";\"ObjectDest\"[;\"Name\"]"},                    // 193
    {"ZODCopyToFile", 1, kGroupZOD, "\"ObjectSrc\";\"FileNameDest\""},                               // 194
    {"ZODCopyValueToFile", 1, kGroupZOD, "\"ObjectSrc\";\"FileNameDest\""},                          // 195
    {"ZODPasteFromFile", 1, kGroupZOD, "\"FileNameSrc\";\"ObjectDest\"[;\"Name\"]"},                 // 196
    {"ZODAppendFromFile", 1, kGroupZOD, "\"FileNameSrc\";\"ObjectDest\"[;\"Name\"]"},                // 197
    {"FileExist", 2, kGroupFile, "\"FileName\""},                                                    // 198
    {"FileDate", 2, kGroupFile, "\"FileName\""},                                                     // 199
    {"FileSize", 2, kGroupFile, "\"FileName\""},                                                     // 200
    {"FileCopy", 1, kGroupFile, "\"FileNameSrc\";\"FileNameDest\""},                                 // 201
    {"FileAppend", 1, kGroupFile, "\"FileNameSrc\";\"FileNameDest\""},                               // 202
    {"FileClear", 1, kGroupFile, "\"FileName\""},                                                    // 203
    {"FileDelete", 1, kGroupFile, "\"FileName\""},                                                   // 204
    {"FileRename", 1, kGroupFile, "\"FileNameOld\";\"FileNameNew\""},                                // 205
    {"FileWrite", 1, kGroupFile, "\"FileNameDest\";\"StringValue\""},                                // 206
    {"FileToObject", 1, kGroupFile, "\"FileNameSrc\";\"ObjectDest\"[;Append[;Start[;Size]]]"},       // 207
    {"FileFromObject", 1, kGroupFile, "\"ObjectSrc\";\"FileNameDest\"[;Append]"},                    // 208
    {"DirectoryGet", 2, kGroupFile, ""},                                                             // 209
    {"DirectorySet", 1, kGroupFile, "\"DirectoryPath\""},                                            // 210
    {"WinExecute", 1, kGroupFile, "\"ExeName\"[;Arguments]"},                                        // 211
    {"FlashReady", 2, kGroupFlashDisk, ""},                                                          // 212
    {"FlashFree", 2, kGroupFlashDisk, ""},                                                           // 213
    {"FlashFileSize", 2, kGroupFlashDisk, "\"FileName\""},                                           // 214
    {"FlashFileToBLOB", 1, kGroupFlashDisk, "\"FileName\""},                                         // 215
    {"FlashFileFromBLOB", 1, kGroupFlashDisk, "\"FileName\""},                                       // 216
    {"FlashFileKill", 1, kGroupFlashDisk, "\"FileName\""},                                           // 217
    {"FlashFileExist", 1, kGroupFlashDisk, "\"FileName\""},                                          // 218
    {"FlashFileRename", 1, kGroupFlashDisk, "\"FileNameOld\";\"FileNameNew\""},                      // 219
    {"FlashFileByIndex", 1, kGroupFlashDisk, "Index"},                                               // 220
    {"FlashFileConfig", 1, kGroupFlashDisk, "FnctID"},                                               // 221
    {"TraceFnctExportBlob", 2, kGroupHistorical, "\"TraceFnct\";ZelTimeStart;ZelTimeEnd[;YMDHMS]"},  // 222
    {"SessStop", 3, kGroupSession, ""},                                                              // 223
    {"SessStartDate", 3, kGroupSession, ""},                                                         // 224
    {"SessUserPath", 3, kGroupSession, ""},                                                          // 225
    {"SessVarExiste", 3, kGroupSession, "\"Label\""},                                                // 226
    {"SessVarWrite", 3, kGroupSession, "\"Label\";\"Value\""},                                       // 227
    {"SessVarRead", 3, kGroupSession, "\"Label\"[;\"DefValue\"]"},                                   // 228
    {"SessVarClear", 3, kGroupSession, "[\"Label\"]"},                                               // 229
    {"Connected", 4, kGroupCommunication, ""},                                                       // 230
    {"Disconnect", 4, kGroupCommunication, ""},                                                      // 231
    {"RxSize", 4, kGroupCommunication, ""},                                                          // 232
    {"RxFree", 4, kGroupCommunication, ""},                                                          // 233
    {"RxClear", 4, kGroupCommunication, ""},                                                         // 234
    {"RxChar", 4, kGroupCommunication, ""},                                                          // 235
    {"RxString", 4, kGroupCommunication, "[Count]"},                                                 // 236
    {"RxLine", 4, kGroupCommunication, ""},                                                          // 237
    {"RxBLOB", 4, kGroupCommunication, "\"BlobDest\""},                                              // 238
    {"TxSize", 4, kGroupCommunication, ""},                                                          // 239
    {"TxFree", 4, kGroupCommunication, ""},                                                          // 240
    {"TxClear", 4, kGroupCommunication, ""},                                                         // 241
    {"TxString", 4, kGroupCommunication, "String"},                                                  // 242
    {"TxLine", 4, kGroupCommunication, "String"},                                                    // 243
    {"Index", 2, kGroupOthers, "Value;Arg0;Arg1~~ArgX"},                                             // 244
    {"Select", 2, kGroupOthers, "Index;Arg0;Arg1~~ArgX"},                                            // 245
}};

// StrRec joins fields with this character and SeparatorOf falls back on it, so a record built by
// StrRec can be split again without naming a separator.
constexpr char kTab = '\t';

// Consumes one argument, so callers must have read whatever comes before the separator. In
// StrField the field number is fetched first and the separator last, matching the order in which
// the script writes them.
char SeparatorOf(TArgs& args) {
  if (!args.Next()) return kTab;
  return FirstCharOf(args.Cur());
}

// ---- Conversion, Digital, Analogic

TEvalArg Conversion(int index, TArgs& args) {
  // Without a value there is nothing to convert, so the call is an error and not a zero or an
  // empty text.
  if (!args.Next()) return TEvalArg::Error(kEvalErrorSyntax);
  const TEvalArg& a = args.Cur();
  // The integer cases narrow the value to the requested width and then widen it to double again,
  // so the type only limits the value; the script still receives an ordinary number. Index 13
  // reaches the default and gives text.
  switch (index) {
    case 7:
      return TEvalArg::Of(ValueToBoolean(a));
    case 8:
      return TEvalArg::Of(static_cast<double>(ValueToSmall(a)));
    case 9:
      return TEvalArg::Of(static_cast<double>(ValueToShort(a)));
    case 10:
      return TEvalArg::Of(static_cast<double>(ValueToInteger(a)));
    case 11:
      // The detour through float rounds to single precision on purpose of the conversion: 0.1
      // comes back as about 0.10000000149.
      return TEvalArg::Of(static_cast<double>(static_cast<float>(ValueToDouble(a))));
    case 12:
      return TEvalArg::Of(ValueToDouble(a));
    default:
      return TextResult(ValueToString(a));
  }
}

// Reads the 32 bits as a signed number, so that a result with the top bit set comes back negative:
// 0xFFFFFFFF gives -1 and not 4294967295. The bit functions compute on unsigned values and pass
// through here at the end.
double AsInt32(uint32_t bits) {
  return static_cast<double>(static_cast<int32_t>(bits));
}

TEvalArg Digital(int index, TArgs& args) {
  if (!args.Next()) return TEvalArg::Error(kEvalErrorSyntax);
  if (index == 14) return TEvalArg::Of(!ValueToBoolean(args.Cur()));
  // Bit work is done on the unsigned form, where shifts and masks are well defined for every
  // pattern. An argument of -1 becomes 0xFFFFFFFF.
  const uint32_t value = static_cast<uint32_t>(ValueToInteger(args.Cur()));
  if (index >= 21) {  // BAnd, BOr, BXOr over every argument
    // The first argument is the starting value, so a call with a single argument returns it
    // unchanged. With 12 and 10 (binary 1100 and 1010), BAnd gives 8, BOr gives 14 and BXOr gives
    // 6; further arguments are folded into that result one after another.
    uint32_t result = value;
    while (args.Next()) {
      const uint32_t v = static_cast<uint32_t>(ValueToInteger(args.Cur()));
      result = index == 21 ? (result & v) : index == 22 ? (result | v) : (result ^ v);
    }
    return TEvalArg::Of(AsInt32(result));
  }
  // A missing bit number or count reads as 0: BitTest(5) looks at bit 0 and BitShiftL(5) returns
  // 5.
  const int32_t n = args.NextInt();
  switch (index) {
    case 15:  // a bit number of 32 or more reads false, like a negative one
      return TEvalArg::Of(n >= 0 && n < 32 &&
                          BitIsSet(value, static_cast<uint32_t>(ValueToSmall(args.Cur()))));
    case 16:
    case 17:
    case 18: {
      // A bit number outside 0 to 31 leaves the value as it is instead of raising an error. Within
      // the range, starting from 5 (binary 101), BitSet with 1 gives 7, BitClear with 2 gives 1
      // and BitCpl with 0 gives 4.
      if (n < 0 || n > 31) return TEvalArg::Of(AsInt32(value));
      const uint32_t bit = static_cast<uint32_t>(n);
      return TEvalArg::Of(AsInt32(index == 16   ? BitSet(value, bit)
                                  : index == 17 ? BitClear(value, bit)
                                                : BitToggle(value, bit)));
    }
    default: {
      // A negative count becomes 0 and leaves the value alone; anything above 32 counts as 32.
      const int count = std::clamp(n, 0, 32);
      // Shifting a 32-bit value by 32 places is undefined in C++, so this count is answered here
      // with 0, the value left once all bits have moved out.
      if (count == 32) return TEvalArg::Of(0.0);
      // The value is unsigned, so a right shift fills with zeros and does not carry the sign
      // along: BitShiftR(-1;28) gives 15. A left shift can reach the sign bit: BitShiftL(1;31)
      // gives -2147483648.
      return TEvalArg::Of(AsInt32(index == 19 ? value << count : value >> count));
    }
  }
}

TEvalArg Analogic(int index, TArgs& args) {
  if (!args.Next()) return TEvalArg::Error(kEvalErrorSyntax);
  // The value is converted before the cases fetch more arguments. Odd is the exception that goes
  // back to the same argument and reads it as an integer.
  const double x = ValueToDouble(args.Cur());
  switch (index) {
    case 24:
    case 25: {
      // Starting from the first value and not from 0 keeps Min correct for all-positive and Max
      // correct for all-negative arguments. Max(-5;-2;-9) goes from -5 to -2 and stays there.
      double result = x;
      while (args.Next()) {
        const double v = ValueToDouble(args.Cur());
        result = index == 24 ? std::min(result, v) : std::max(result, v);
      }
      return TEvalArg::Of(result);
    }
    case 26:
      // Testing the lowest bit works for negative numbers too, where a remainder compared with 1
      // would fail: -3 % 2 is -1 in C++, but -3 & 1 is 1.
      return TEvalArg::Of((ValueToInteger(args.Cur()) & 1) != 0);
    case 27:
      // The exponent defaults to 2, so Exp with one argument squares it; despite the name, it does
      // not raise e to the value.
      return TEvalArg::Of(GuardedPower(x, args.Next() ? ValueToDouble(args.Cur()) : 2.0));
    case 28:
      // A negative value gives 0, where std::sqrt would return a NaN that spreads through the rest
      // of the formula.
      return TEvalArg::Of(x < 0 ? 0.0 : std::sqrt(x));
    case 29:
      return TEvalArg::Of(std::fabs(x));
    case 30:
      // In the default rounding mode 2.5 becomes 2, 3.5 becomes 4 and -2.5 becomes -2.
      return TEvalArg::Of(std::nearbyint(x));  // halves to the even neighbour
    default:
      // RoundHalfUp without a second argument rounds to 0 decimals. The clamp turns a negative
      // number of decimals into 0.
      return TEvalArg::Of(RoundTo(x, std::clamp(args.NextInt(), 0, 65535)));
  }
}

// ---- String

std::string DeleteChar(const std::string& text, bool given, bool left, bool body, bool right, char c) {
  if (text.empty()) return text;
  // With no flags given this is a plain trim of the text, and the flags and the character are
  // ignored.
  if (!given) return Trim(text);
  const size_t first = text.find_first_not_of(c);
  // A text made only of the character has no body, so its single run counts as the left one: it is
  // removed when left is set and kept otherwise, even if right is set. The return also guarantees
  // that first and last below are real positions.
  if (first == std::string::npos) return left ? std::string() : text;
  const size_t last = text.find_last_not_of(c);
  std::string out;
  if (!left) out.append(text, 0, first);
  // The text falls into a left run, a body from first to last, and a right run. For "xxaxbxx" and
  // 'x', first is 2 and last is 4. With left and body set and right clear, the left run is not
  // copied, the loop keeps "ab" and drops the x between them, and the final append adds "xx",
  // giving "abxx".
  for (size_t i = first; i <= last; ++i) {
    if (body && text[i] == c) continue;
    out.push_back(text[i]);
  }
  if (!right) out.append(text, last + 1, std::string::npos);
  return out;
}

// Copies the bytes as they lie in memory, so the hexadecimal text of a float or double follows the
// machine's byte order: 1.0 as a float on a little-endian machine is 00 00 80 3F. HexaToValue
// copies the bytes back in the same order, which is what makes the two functions reverse each
// other.
std::string BytesOf(const void* p, size_t n) {
  return std::string(static_cast<const char*>(p), n);
}

// Expects the reader to stand on the value already, since String has fetched the first argument. A
// missing data type reads as 0 and, like any unknown type, gives an empty text.
TEvalArg HexaFromValue(TArgs& args) {
  const TEvalArg value = args.Cur();
  const int type = args.NextInt();
  switch (type) {
    case 1:
      return TextResult(IntToHex(ValueToBoolean(value) ? 1 : 0, 1));
    case 2:
      // The cast to an unsigned type of the same width keeps a negative number within its digits:
      // -1 gives FF here, FFFF for type 3 and FFFFFFFF for type 4. Without it the sign would be
      // extended beyond the wanted width.
      return TextResult(IntToHex(static_cast<uint8_t>(ValueToSmall(value)), 2));
    case 3:
      return TextResult(IntToHex(static_cast<uint16_t>(ValueToShort(value)), 4));
    case 4:
      return TextResult(IntToHex(static_cast<uint32_t>(ValueToInteger(value)), 8));
    case 5: {
      // The number passes through its text form first, so the bytes hold the value as
      // ValueToString writes it, rounded to a float afterwards.
      const float f = static_cast<float>(StrToFloat(ValueToString(value)));
      return TextResult(StrToHex(BytesOf(&f, sizeof f), false));
    }
    case 6: {
      const double d = StrToFloat(ValueToString(value));
      return TextResult(StrToHex(BytesOf(&d, sizeof d), false));
    }
    case 7:
      return TextResult(StrToHex(ValueToString(value), false));
    default:
      return TextResult("");
  }
}

// The counterpart of HexaFromValue, also entered with the reader on its first argument. It is
// stricter about the data type: a missing or unknown one is an error, because the kind of the
// result would be undecided.
TEvalArg HexaToValue(TArgs& args) {
  const std::string text = ValueToString(args.Cur());
  if (!args.Next()) return TEvalArg::Error(kEvalErrorSyntax);
  const int type = ValueToInteger(args.Cur());
  // At most eight digits are used, which is as much as 32 bits can hold. Types 1 to 4 work from
  // this number; types 5 to 7 decode the whole text into bytes instead.
  const uint32_t number = HexToInt(text.substr(0, 8));
  switch (type) {
    case 1:
      return TEvalArg::Of(number > 0);
    case 2:
      // The clamp comes first and the signed reading second. FF gives -1 and 80 gives -128, while
      // 100 (256) is limited to 255 and therefore also gives -1. Type 3 does the same with 65535:
      // 8000 gives -32768.
      return TEvalArg::Of(static_cast<double>(static_cast<int8_t>(std::min<uint32_t>(number, 255))));
    case 3:
      return TEvalArg::Of(static_cast<double>(static_cast<int16_t>(std::min<uint32_t>(number, 65535))));
    case 4:
      return TEvalArg::Of(AsInt32(number));
    case 5: {
      const std::string bytes = HexToStr(text);
      float f = 0;
      // Fewer than four decoded bytes leave the result at 0, and surplus bytes are ignored. The
      // size test must stay, since the copy would otherwise read beyond the decoded text. Copying
      // with memcpy also avoids any demand on the alignment of the source; type 6 follows the same
      // pattern with eight bytes.
      if (bytes.size() >= sizeof f) std::memcpy(&f, bytes.data(), sizeof f);
      return TEvalArg::Of(static_cast<double>(f));
    }
    case 6: {
      const std::string bytes = HexToStr(text);
      double d = 0;
      if (bytes.size() >= sizeof d) std::memcpy(&d, bytes.data(), sizeof d);
      return TEvalArg::Of(d);
    }
    case 7:
      return TextResult(HexToStr(text));
    default:
      return TEvalArg::Error(kEvalErrorSyntax);
  }
}

std::string ToSQLText(const std::string& text) {
  std::string trimmed = Trim(text);
  std::string doubled;
  for (char c : trimmed) {
    doubled.push_back(c);
    if (c == '\'') doubled.push_back(c);
  }
  if (doubled.size() > 254) doubled = trimmed;
  return "'" + CutText(doubled, 251) + "'";
}

// The string functions that give their default without an argument.
TEvalArg StringDefaults(int index, TArgs& args) {
  // Remembered because the cases differ in their default: a missing argument gives length 0,
  // character code 0 or an empty text, whereas the functions left in String report an error.
  const bool given = args.Next();
  const std::string text = given ? ValueToString(args.Cur()) : std::string();
  switch (index) {
    case 40:
      // Counts bytes, so a character stored in several bytes adds more than one.
      return TEvalArg::Of(static_cast<double>(text.size()));
    case 42: {
      const int32_t value = given ? ValueToInteger(args.Cur()) : 0;
      return TextResult(IntToStrPad(value, std::clamp(args.NextInt(), 0, 65535)));
    }
    case 43:
      return TextResult(RemoveControlChars(text));
    case 44:
      return TextResult(MakeNodeName(text));
    case 45: {
      // Each character is taken before the next fetch moves the reader on. The arguments are
      // checked together afterwards: if the text, the character or its replacement is missing, the
      // result is empty and not the original text.
      const bool has_char = args.Next();
      const char from = FirstCharOf(args.Cur());
      const bool has_patch = args.Next();
      if (!given || !has_char || !has_patch) return TextResult("");
      return TextResult(ReplaceChar(text, from, FirstCharOf(args.Cur())));
    }
    case 46: {
      // This argument serves twice: its presence tells DeleteChar that flags were given at all,
      // and its value is the left flag. NextBool could not separate a missing flag from a false
      // one. The later flags default to false and the character to a blank, so a call with only
      // the left flag set strips leading blanks.
      const bool more = args.Next();
      const bool left = more && ValueToBoolean(args.Cur());
      const bool body = args.NextBool();
      const bool right = args.NextBool();
      const char c = args.Next() ? FirstCharOf(args.Cur()) : ' ';
      return TextResult(DeleteChar(text, more, left, body, right, c));
    }
    case 49: {
      // Codes outside 0 to 255 are limited to the nearest end: 300 gives character 255 and -1
      // gives character 0.
      const int32_t code = given ? std::clamp(ValueToInteger(args.Cur()), 0, 255) : 0;
      const char one = static_cast<char>(code);
      // The explicit length of 1 makes code 0 a text of one zero byte; taken as a C string it
      // would be empty.
      return TextResult(std::string_view(&one, 1));
    }
    case 50:
      // The step through uint8_t gives codes 128 to 255 for the upper half, where a signed char
      // would give negative numbers. An empty text gives 0, the same answer as for a zero byte.
      return TEvalArg::Of(static_cast<double>(text.empty() ? 0 : static_cast<uint8_t>(text[0])));
    case 51:
      return TextResult(GetLangField(text));
    default:
      return TextResult(given ? ToSQLText(text) : std::string());
  }
}

TEvalArg String(int index, TArgs& args) {
  // These functions have an answer even without arguments, so they leave before the check below
  // turns a missing first argument into an error. A new function that tolerates missing arguments
  // belongs in this condition as well as in the StringDefaults switch.
  if (index == 40 || (index >= 42 && index <= 46) || (index >= 49 && index <= 52))
    return StringDefaults(index, args);
  if (!args.Next()) return TEvalArg::Error(kEvalErrorSyntax);
  const std::string text = ValueToString(args.Cur());
  switch (index) {
    case 32:
      return TextResult(LowerCase(text));
    case 33:
      return TextResult(UpperCase(text));
    case 34:
      return TEvalArg::Of(args.Next() && ContainsText(text, ValueToString(args.Cur())));
    case 35: {
      if (!args.Next()) return TEvalArg::Of(0.0);
      // The first argument is the piece to look for and the second the text searched. The position
      // counts from 1 so that 0 can mean not found: "c" in "abcabc" is found at offset 2 and gives
      // 3. An empty piece matches at the start and gives 1. The comparison is exact, so upper and
      // lower case differ.
      const size_t at = ValueToString(args.Cur()).find(text);
      return TEvalArg::Of(at == std::string::npos ? 0.0 : static_cast<double>(at + 1));
    }
    case 36: {
      if (!args.Next()) return TextResult("");
      // A start below 1 counts as 1, a negative count as 0, and a missing count as 255 characters.
      const int32_t start = std::max(ValueToInteger(args.Cur()), 1);
      const int32_t count = args.Next() ? std::max(ValueToInteger(args.Cur()), 0) : 255;
      // A start beyond the end gives an empty text here, because substr throws an exception when
      // its offset lies past the end. A count that is too large needs no such check, since substr
      // stops at the end. For "abcdef", start 3 and count 2, the offset is 2 and the result "cd".
      if (static_cast<size_t>(start) > text.size()) return TextResult("");
      return TextResult(
          std::string_view(text).substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)));
    }
    case 37: {
      if (!args.Next()) return TextResult("");
      // Must be read before SeparatorOf, which moves the reader to the next argument.
      const int32_t field = ValueToInteger(args.Cur());
      return TextResult(GetField(text, field, SeparatorOf(args)));
    }
    case 38:
      return TEvalArg::Of(static_cast<double>(FieldCount(text, SeparatorOf(args))));
    case 39: {
      // The length is tested before each field is fetched, so joining ends once the limit is
      // reached, though the last field added may carry the text beyond it. Arguments after that
      // point are not read. The fields 1, 2 and 3 become one text with two tabs, and a single
      // argument is returned without a tab.
      std::string joined = text;
      while (joined.size() < kEvalTextMax && args.Next()) joined += kTab + ValueToString(args.Cur());
      return TextResult(joined);
    }
    case 41: {
      const double value = ValueToDouble(args.Cur());
      // Missing decimals read as 0, and the number of decimals is limited to the range 0 to 8.
      return TextResult(FloatToStrDec(value, std::clamp(args.NextInt(), 0, 8)));
    }
    case 47:
      return HexaFromValue(args);
    default:
      return HexaToValue(args);
  }
}

// ---- Trigonometry, Logarithmic

TEvalArg Trigonometry(int index, TArgs& args) {
  // One value is required throughout, for the logarithms as well, which share this routine because
  // they follow the trigonometric functions in the table.
  if (!args.Next()) return TEvalArg::Error(kEvalErrorSyntax);
  const double x = ValueToDouble(args.Cur());
  switch (index) {
    case 89:
      // Sin, Cos and Tan take radians, so a script holding degrees has to convert first: 180
      // degrees become about 3.14159 here.
      return TEvalArg::Of(DegToRad(x));
    case 90:
      return TEvalArg::Of(RadToDeg(x));
    case 91:
      return TEvalArg::Of(GradToRad(x));
    case 92:
      return TEvalArg::Of(RadToGrad(x));
    case 93:
      return TEvalArg::Of(std::sin(x));
    case 94:
      return TEvalArg::Of(std::cos(x));
    case 95:
      return TEvalArg::Of(MathTan(x));
    case 96:
      return TEvalArg::Of(GuardedArcSin(x));
    case 97:
      return TEvalArg::Of(GuardedArcCos(x));
    case 98:
      return TEvalArg::Of(MathArcTan(x));
    case 99:
      return TEvalArg::Of(MathSinh(x));
    case 100:
      return TEvalArg::Of(MathCosh(x));
    case 101:
      return TEvalArg::Of(GuardedTanh(x));
    case 102:
      return TEvalArg::Of(GuardedArcSinh(x));
    case 103:
      return TEvalArg::Of(GuardedArcCosh(x));
    case 104:
      return TEvalArg::Of(GuardedArcTanh(x));
    case 105:
      return TEvalArg::Of(GuardedCoTan(x));
    case 106:
      // Hypot is the one function of this group that cannot do without a second argument: a single
      // side is an error and is not completed with 0.
      if (!args.Next()) return TEvalArg::Error(kEvalErrorSyntax);
      return TEvalArg::Of(MathHypot(x, ValueToDouble(args.Cur())));
    case 107:
      // The script writes the value first and the base second, but the helper receives the base
      // first; x was converted before the reader moved on to the base.
      if (args.Next()) return TEvalArg::Of(GuardedLogN(ValueToDouble(args.Cur()), x));
      // Without a base this is the natural logarithm. Zero and negative values give 0 in place of
      // the minus infinity or NaN of std::log.
      return TEvalArg::Of(x > 0 ? std::log(x) : 0.0);
    case 108:
      return TEvalArg::Of(GuardedLog2(x));
    default:
      return TEvalArg::Of(GuardedLog10(x));
  }
}

// ---- Date

TEvalArg Date(int index, TArgs& args, TNod* context) {
  // A missing time counts as 0 and is no error for most of the group, which lets Clock and
  // ClockGMT pass through here without arguments. Cases that must tell a missing time from a zero
  // one look at this flag again.
  const bool given = args.Next();
  const int32_t t = given ? ValueToInteger(args.Cur()) : 0;
  // Negative times are raised to 0 before they are split into date fields. The formatting cases
  // below use the unclamped time instead.
  const TDateRecord r = SecsToDateRecord(std::max(t, 0));
  switch (index) {
    case 110:
      // The year counts from 2000, as the addition in the MonthDayCount case shows: a date in 2024
      // gives 24, not 2024.
      return TEvalArg::Of(static_cast<double>(r.Year));
    case 111:
      return TEvalArg::Of(static_cast<double>(r.Month));
    case 112:
      return TEvalArg::Of(static_cast<double>(r.Day));
    case 113:
      return TEvalArg::Of(static_cast<double>(r.Hour));
    case 114:
      return TEvalArg::Of(static_cast<double>(r.Minute));
    case 115:
      return TEvalArg::Of(static_cast<double>(r.Second));
    case 116:
      return TEvalArg::Of(static_cast<double>(DayOfYear(r)));
    case 117:
      return TEvalArg::Of(static_cast<double>(DayOfWeek(std::max(t, 0))));
    case 118:
      return TEvalArg::Of(static_cast<double>(WeekOfYear(std::max(t, 0))));
    case 119:
      // The full year is needed to tell leap years apart: a record with year 24 and month 2 is
      // looked up as February 2024, which has 29 days.
      return TEvalArg::Of(static_cast<double>(DaysInMonth(2000 + r.Year, r.Month)));
    case 120:
      // Only the presence of the second argument matters. Any value, 0 and false included, selects
      // format 3 in place of 4.
      return TextResult(FormatSecs(t, args.Next() ? 3 : 4));
    case 121:
      return TextResult(FormatSecs(t, 6));
    case 122:
      return TextResult(FormatSecs(t, 2));
    case 123:
      return TEvalArg::Of(static_cast<double>(NowLocal()));
    case 124:
      return TEvalArg::Of(static_cast<double>(NowUtc()));
    case 125:
    case 126: {
      // Limited before the cast, because a plain conversion to 16 bits wraps around: 70000 would
      // turn into 4464 and not into the largest possible 65535.
      const uint16_t delta = static_cast<uint16_t>(std::clamp(args.NextInt(), 0, 65535));
      // A missing or zero time leaves the clock untouched and answers false, so a failed
      // conversion that yields 0 cannot reset the clock.
      if (t == 0) return TEvalArg::Of(false);
      // Both variants act through the context node, which CallBuiltinFunction has checked for null
      // before it comes here. ClockSet hands over the split date fields, ClockGMTSet the seconds
      // themselves.
      return TEvalArg::Of(index == 125 ? AdjustClockFromDateTime(*context, SecsToDateRecord(t), delta)
                                       : AdjustClock(*context, t, delta));
    }
    case 127:
    case 128:
      // A missing time is an error here and is not converted as if it were 0.
      if (!given) return TEvalArg::Error(kEvalErrorSyntax);
      return TEvalArg::Of(static_cast<double>(index == 127 ? UtcToLocal(t) : LocalToUtc(t)));
    case 129:
      return TextResult(FormatSecs(t, 8));
    default: {
      // Holds one format for each index from 130 to 133, in table order. They are the numbers with
      // which ZelTimeToYMDHMS (8), Date without its second argument (4), Time (6) and DateTime (2)
      // write, so each parser reads what its counterpart produces. This is the default case, so
      // another index routed to this function without a case of its own would read outside the
      // array.
      static constexpr int kFormats[] = {8, 4, 6, 2};
      const std::string text = given ? ValueToString(args.Cur()) : std::string();
      return TEvalArg::Of(static_cast<double>(ParseDateTime(text, kFormats[index - 130])));
    }
  }
}

// ---- OnEvent, Others

TEvalArg OnEvent(int index, TScriptCaller* caller, TNod* context) {
  // OnInit is the only event answered by the calling script; without a caller it is false. The
  // event functions below ask the context node instead.
  if (index == kFnOnInit) return TEvalArg::Of(caller != nullptr && caller->TakeOnInit());
  // The cast gives null when the context is not a source of events, and the functions then read
  // false. For a source, the table index doubles as the event code: OnClick is entry 6 and is true
  // exactly when the current code is 6, so moving these entries would break the link to the codes.
  auto* source = dynamic_cast<TScriptEventSource*>(context);
  return TEvalArg::Of(source != nullptr && source->GetEventCode() == index);
}

TEvalArg Others(int index, TArgs& args) {
  if (!args.Next()) return TEvalArg::Error(kEvalErrorSyntax);
  if (index == kFnIndex) {
    // The value to look for is copied, since the loop moves the reader through the candidates.
    const TEvalArg value = args.Cur();
    // Positions count from 1 for the first candidate, which leaves 0 to mean not found. Looking
    // for "b" among "a", "b", "c" compares twice and gives 2; with duplicates the first match
    // wins.
    for (int position = 1; args.Next(); ++position) {
      if (CompareValues(value, args.Cur()) == 0) return TEvalArg::Of(static_cast<double>(position));
    }
    return TEvalArg::Of(0.0);
  }
  const int32_t wanted = ValueToInteger(args.Cur());
  // Arg0 is mandatory, because it is also the answer for any index that selects nothing.
  if (!args.Next()) return TEvalArg::Error(kEvalErrorSyntax);
  const TEvalArg arg0 = args.Cur();
  // With index 2 and the arguments "a", "b", "c", "a" is kept as Arg0, the first pass fetches "b",
  // and the second fetches "c" and returns it. An index of 0 or below never enters the loop, and
  // one past the end runs out of arguments; both give Arg0. The not-found 0 of Index therefore
  // selects the default when it is passed on to Select.
  for (int32_t i = 1; i <= wanted && args.Next(); ++i) {
    if (i == wanted) return args.Cur();
  }
  return arg0;
}

}  // namespace

// Indexes start at 1, and anything outside the table gives null, including the 0 that a failed
// search returns. The pointer refers to the constant table, so it stays valid for the whole run
// and must not be freed.
const TBuiltinFunction* BuiltinFunction(int index) {
  if (index < 1 || index > kBuiltinFunctionCount) return nullptr;
  return &kTable[static_cast<size_t>(index - 1)];
}

// Walks the table from the start and returns the first entry that passes both tests, so with equal
// names in different categories the requested categories decide. An entry outside them is treated
// as absent, which keeps functions of other categories out of a formula. BitTest lies at offset 14
// and returns 15; 0 means that nothing was found.
int FindBuiltinFunction(std::string_view name, uint8_t categories) {
  for (size_t i = 0; i < kTable.size(); ++i) {
    if (CategoryIn(kTable[i].Category, categories) && SameText(kTable[i].Name, name))
      return static_cast<int>(i + 1);
  }
  return 0;
}

// The arguments lie on the stack from index n, which holds the first one, down to index first,
// which holds the last. For three adjacent values with n = 7 and first = 5, the reader delivers
// items 7, 6 and 5 in that order. The stack is only read here: the arguments stay on it and the
// result is returned by value.
TEvalArg CallBuiltinFunction(int index, TPileEvalArg& stack, uint32_t n, TScriptCaller* caller, TNod* context,
                             uint32_t first) {
  // Required for all functions, even those that use no node, so that the families can rely on a
  // context. ClockSet, for one, dereferences it without a check of its own.
  if (context == nullptr) return TEvalArg::Error(kEvalErrorSyntax);
  TArgs args(stack, n, first);
  // From here on the ranges must agree with the table order and must not overlap, because the
  // first match takes the call. The event functions get no reader, as they take no arguments.
  if (index >= 1 && index <= 6) return OnEvent(index, caller, context);
  if (index >= 7 && index <= 13) return Conversion(index, args);
  if (index >= 14 && index <= 23) return Digital(index, args);
  if (index >= 24 && index <= 31) return Analogic(index, args);
  if (index >= 32 && index <= 52) return String(index, args);
  if (index >= 89 && index <= 109) return Trigonometry(index, args);
  if (index >= 110 && index <= 133) return Date(index, args, context);
  // Index and Select stand at the very end of the table and are tested by name, apart from the
  // ranges around them.
  if (index == kFnIndex || index == kFnSelect) return Others(index, args);
  if (index >= kFnBLOB && index <= kFnBLOBTestCRC) return CallBlobFunction(index, args, caller, context);
  if (index >= kFnTABLE && index <= kFnCELLWrite) return CallTableFunction(index, args, caller, context);
  if (index >= kFnWEBFileCreate && index <= kFnWEBFileFolderRename)
    return CallWebFunction(index, args, context);
  if (index >= kFnSelf && index <= kFnObjectPathByID) return CallObjectFunction(index, args, caller, context);
  // This range runs past the set functions and includes the resource functions up to SetMonthPA,
  // which sit right behind them in the table.
  if (index >= kFnSETScanInit && index <= kFnSetMonthPA) return CallSetFunction(index, args, caller, context);
  if (index >= kFnEventNew && index <= kFnEventKillJointFile)
    return CallEventFunction(index, args, caller, context);
  if (index >= kFnZODRename && index <= kFnZODAppendFromFile)
    return CallZodFunction(index, args, caller, context);
  // One family serves the file functions, the flash disk functions and the trace export, table
  // entries 198 to 222. A function added between these limits reaches CallFileFunction without a
  // change here.
  if (index >= kFnFileExist && index <= kFnTraceFnctExportBlob)
    return CallFileFunction(index, args, caller, context);
  if (index >= kFnSessStop && index <= kFnSessVarClear) return CallSessionFunction(index, args);
  if (index >= kFnConnected && index <= kFnTxLine) return CallLinkFunction(index, args, caller);
  // Reached by index 0, by negative numbers and by numbers beyond the table, so an unresolved name
  // ends in an evaluation error and not in a wrong call. A new entry that no range covers ends
  // here too.
  return TEvalArg::Error(kEvalErrorSyntax);
}
