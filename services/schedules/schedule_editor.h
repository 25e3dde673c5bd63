// The pieces that the editors of the schedule classes share: the per-editor page script, the names of the
// editor's elements and the editor's texts.
//
// The painting runs in the browser (planning.js, loaded with the planning script feature). Each editor adds
// three functions named with its field base b (4 digits): "WIToC_" + b (the colour of a digit), "WPInit" + b
// (colours every row from its hidden input; called when the page loads) and "WPSA" + b (fills every row with
// the painting level, then colours the rows again). Each row of 96 quarter hours, or of the days of a month,
// keeps its digits in a hidden input "C_" + row code + b that the form posts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "services/schedules/schedule.h"

class THTMLBuffer;

// Texts of the editors.
enum : uint32_t {
  kTextAll = 5920,                    // "Tous" / "All"
  kTextStatus = 135711,               // "Etat:" / "Status:"
  kTextManualForcing = 145636,        // "Forçage manuel"
  kTextRepresentation = 5282,         // "Représentation"
  kTextViewSaturdays = 64269,         // "Voir les samedis"
  kTextViewSundays = 64157,           // "Voir les dimanches"
  kTextAnticipation = 63354,          // "Anticipation"
  kTextAnticipationOn = 63253,        // "Planning avec anticipation"
  kTextAnticipatedPeriod = 63486,     // "Période à anticiper"
  kTextAdvanceStart = 145846,         // "Temps d'anticipation de marche (min)"
  kTextAdvanceStop = 145987,          // "Temps d'anticipation d'arrêt (min)"
  kTextLegendChoice = 62730,          // "Choix du type de légende"
  kTextLegendBoth = 62223,            // "Visualiser le libellé et la valeur"
  kTextLegendLabel = 62446,           // "Visualiser le libellé"
  kTextLegendValue = 62596,           // "Visualiser la valeur"
  kTextPeriodList = 145736,           // "Liste des périodes"
  kTextSlotsPerPeriod = 63568,        // "Nombre de plages par période"
  kTextDayTypeList = 64071,           // "Liste des jours-types"
  kTextDay = 1200,                    // "Jour"
  kTextTypicalDays = 61841,           // "Tableau des jours-types"
  kTextModifiable = 79189,            // "Modifiable"
  kTextShowForced = 61955,            // "Afficher le mode forcé"
  kTextShowWeekends = 62070,          // "Afficher les samedis et dimanches"
  kTextOverlapError = 299390,         // "Erreur ! Chevauchement avec la période"
  kTextHour = 1130,                   // "Heure"
  kTextBegin = 916,                   // "Début"
  kTextEnd = 955,                     // "Fin"
  kTextOff = 979000,                  // "(Arrêt)"
  kTextAnticipatedPeriodNow = 63402,  // "Période anticipée"
};

// Pictures of the year grid: the marks of Saturdays and Sundays.
constexpr int32_t kPicSaturdayMark = 979100;
constexpr int32_t kPicSundayMark = 979101;

// The 4-digit form of a field base or a row code.
std::string EditorNumber(int n);
// "C_" + the field code + the base (4 digits each).
std::string EditorFieldName(int32_t code, int base);
// The control enabled by a change: the validate button of the editor.
std::string ValidateFieldName(int base);

// The page script of one editor: opened with the colours of its digits, filled by the rows, added to the page
// (with the call of its init function in the page's load script) when it goes.
class TInitScript {
 public:
  // colours: the colour of digit 0, 1, ... (the levels, or the day types of a year grid).
  TInitScript(THTMLBuffer& page, int base, const std::vector<std::string>& colours);
  ~TInitScript();
  TInitScript(const TInitScript&) = delete;
  TInitScript& operator=(const TInitScript&) = delete;

  // A row: its hidden input's name, and its cell id prefix (row code and base); weekends: two decimal
  // digits per weekend day (the day for a Saturday, the day + 32 for a Sunday), empty for day rows.
  void AddRow(std::string_view prefix, std::string_view weekends);

 private:
  THTMLBuffer& page_;
  std::string base_;
  std::string colours_;
  std::string init_;
  std::string fill_;
  std::string saturday_;
  std::string sunday_;
};

// The colours of a schedule's levels 0..14 as the editor shows them.
std::vector<std::string> LevelColors(const TNodPlanning& schedule);
