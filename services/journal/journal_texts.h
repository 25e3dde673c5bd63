// Text ids of the journal grid, its filter menu and the journal pages.
#pragma once

#include <cstdint>

enum : uint32_t {
  // Column captions (and the export's header texts).
  kTextJrnlColID = 18595,
  kTextJrnlColDateRec = 56622,
  kTextJrnlColDateOrg = 56726,
  kTextJrnlColURL = 6717,
  kTextJrnlColSite = 16122,
  kTextJrnlColCaption = 6951,
  kTextJrnlColState = 8102,
  kTextJrnlColKind = 9428,
  kTextJrnlColEquipment = 15078,
  kTextJrnlColZone = 14915,
  kTextJrnlColClass = 14613,
  kTextJrnlColDiffusion = 8046,
  kTextJrnlColToDo = 8236,
  kTextJrnlColAckInfo = 305133,
  kTextJrnlColAction = 19920,
  kTextJrnlColAck = 17515,
  kTextJrnlColJointFiles = 56804,
  kTextJrnlColNote = 4455,
  kTextJrnlColSynoptic = 134331,
  kTextJrnlColSiteLink = 134214,
  kTextJrnlColErase = 16710,
  kTextJrnlColRessNum = 277535,
  // Date choices.
  kTextJrnlDate = 985,
  kTextJrnlPast24h = 222062,
  kTextJrnlToday = 270158,
  kTextJrnlYesterday = 24603,
  kTextJrnlWeek = 1261,
  kTextJrnlLastWeek = 306313,
  kTextJrnlMonth = 1354,
  kTextJrnlLastMonth = 306379,
  kTextJrnlLast3Months = 306428,
  kTextJrnlLast6Months = 306491,
  // Cells, headers and the export.
  kTextJrnlEvent = 15712,
  kTextJrnlClickAck = 60652,
  kTextJrnlClickErase = 60847,
  kTextJrnlAckAll = 305459,
  kTextJrnlAckAllQuestion = 305186,
  kTextJrnlEraseAll = 305896,
  kTextJrnlEraseAllQuestion = 305623,
  kTextJrnlEraseOneQuestion = 972010,
  kTextJrnlColRessNumShort = 972060,  // the short caption of the resource number column
  kTextJrnlExport = 21970,
  kTextJrnlYes = 7442,
  kTextJrnlNo = 7421,
  kTextJrnlAcknowledged = 5759,
  // The filter menu.
  kTextJrnlCancelFilters = 277913,
  kTextJrnlSites = 16162,
  kTextJrnlAttributesFilter = 278304,
  kTextJrnlGroups = 8428,
  kTextJrnlEquipments = 15140,
  kTextJrnlZones = 14941,
  kTextJrnlEventsFilter = 306164,
  kTextJrnlAcquired = 58624,
  kTextJrnlNotAcquired = 58539,
  kTextJrnlWith = 306122,
  kTextJrnlWithout = 306141,
  kTextJrnlDatesFilter = 306249,
  // The journal pages.
  kTextJrnlInRun = 958300,
  kTextJrnlEventsLog = 958301,
  kTextJrnlSelection = 958302,
  kTextJrnlWholeLog = 958303,
  kTextJrnlMenuOngoing = 958304,
  // Names of the actors' parameters (configuration keys).
  kTextActJrnlRows = 958320,            // "Rows"
  kTextActJrnlWitness = 958321,         // "Witness"
  kTextActJrnlTitle = 958322,           // "Title"
  kTextActJrnlFooter = 958323,          // "Footer"
  kTextActJrnlColorOneShot = 958324,    // "ColorOneShot"
  kTextActJrnlColorBegin = 958325,      // "ColorBegin"
  kTextActJrnlColorEnd = 958326,        // "ColorEnd"
  kTextActJrnlColorSystem = 958327,     // "ColorSystem"
  kTextActJrnlEventKind = 958328,       // "EventKind"
  kTextActJrnlNoEndNoAck = 958329,      // "NoEndNoAck"
  kTextActJrnlNoEndAck = 958330,        // "NoEndAck"
  kTextActJrnlEndNoAck = 958331,        // "EndNoAck"
  kTextActJrnlGroup = 958332,           // "Group"
  kTextActJrnlAckSameOrg = 958333,      // "AckSameOrg"
  kTextActJrnlIconAckAll = 958334,      // "IconAckAll"
  kTextActJrnlSiteLabel = 958335,       // "SiteLabel"
  kTextActJrnlDateDebut = 958336,       // "ActDateDebut"
  kTextActJrnlDateDelai = 958337,       // "ActDateDelai"
  kTextActJrnlEventCount = 958338,      // "EventCount"
  kTextActJrnlShowPrefJrnl = 958339,    // "ShowPrefJrnl"
  kTextActJrnlSet = 958340,             // "Set"
  kTextActJrnlWithJFile = 958341,       // "WithJFile"
  kTextActJrnlWithDiff = 958342,        // "WithDiff"
  kTextActJrnlEquipment = 958343,       // "Equipment"
  kTextActJrnlZone = 958344,            // "Zone"
  kTextActJrnlSelDate = 958345,         // "SelDate"
  kTextActJrnlStatColSize = 958346,     // "StatColSize"
  kTextActJrnlLibColSize = 958347,      // "LibColSize"
  kTextActJrnlSiteLinkTarget = 958348,  // "SiteLinkTarget"
  kTextActJrnlWantDiff = 958349,        // "WantDiff"
  kTextActJrnlJFile = 958350,           // "JFile"
  kTextActJrnlRessInfo = 958351,        // "RessInfo"
  kTextActJrnlRessInfoSyn = 958352,     // "RessInfoSyn"
  // Captions of the actors' parameter page.
  kTextActJrnlAll = 958353,
  kTextActJrnlSets = 958354,
  kTextActJrnlGroups = 958355,
  kTextActJrnlEventsDate = 958356,
  kTextActJrnlPeriod = 958357,
  kTextActJrnlRange = 958358,
  kTextActJrnlPresentation = 958359,
  kTextActJrnlRowsCaption = 958360,
  kTextActJrnlTitles = 958361,
  kTextActJrnlFoot = 958362,
  kTextActJrnlAckSameSource = 958363,
  kTextActJrnlAckAllButton = 958364,
  kTextActJrnlEventColours = 958365,
  kTextActJrnlLinkTarget = 958366,
  kTextActJrnlColumnSizes = 958367,
  kTextActJrnlStateChars = 958368,
  kTextActJrnlLabelChars = 958369,
  kTextActJrnlAttention = 958370,
  kTextActJrnlSizesNote1 = 958371,
  kTextActJrnlSizesNote2 = 958372,
  kTextActJrnlSizesNote3 = 958373,
  kTextActJrnlSizesNote4 = 958374,
};
