// Texts and pictures of the schedule resources.
#pragma once

#include <cstdint>

enum : uint32_t {
  kTextPlanRessActivation = 979020,      // Quand "Index" > 0
  kTextPlanRessYears = 979021,           // "Années"
  kTextPlanRessTypicalDays = 979022,     // "Jours-Types"
  kTextPlanRessDays = 979024,            // "Jours"
  kTextPlanRessManual = 979025,          // "Manuel"
  kTextPlanRessAutoReturn = 979026,      // "retour auto"
  kTextPlanRessCategory = 979027,        // "Planification"
  kTextPlanRessModifiedBy = 979028,      // "Modification par"
  kTextPlanRessExternalSource = 979029,  // "une source externe"
  kTextPlanRessPeriodChange = 979030,    // "Changement de période"
  kTextPlanRessOnPeriodChange = 979031,  // "Sur changement de période"
  kTextPlanRessOnAutoManual = 979032,    // "Sur passage Auto/Manuel"
  kTextPlanRessOnWitness = 145507,       // "Sur activation du témoin"
  kTextPlanRessOnEdit = 145393,          // "Sur modification du planning"
  kTextPlanRessDailyClass = 979033,      // "Planning quotidien"
  kTextPlanRessWeeklyClass = 979034,     // "Planning hebdomadaire"
  kTextPlanRessYearlyClass = 979035,     // "Planning annuel"
  kTextPlanRessRangesClass = 299553,     // "Planning par périodes hebdomadaires"
  kTextPlanRessAnticipated = 63402,      // "Période anticipée"
};

// Pictures of the kinds; the anticipation picture is shown while the schedule anticipates.
enum : uint32_t {
  kPicPlanRessDaily = 979102,
  kPicPlanRessWeekly = 979103,
  kPicPlanRessYearly = 979104,
  kPicPlanRessRanges = 979105,
  kPicPlanRessAnticipation = 979106,
};
