// Texts of the report resource, its summary tables and pins, and their pages.
#pragma once

#include <cstdint>

enum : uint32_t {
  kTextBilanDayClass = 923700,      // "Bilan quotidien", then week, month, year by day, year by month
  kTextBilanColumn = 923705,        // "Colonne"
  kTextBilanExportTxt = 923706,     // "Exporter au format TXT"
  kTextBilanExportCsv = 923707,     // "Exporter au format CSV"
  kTextBilanPinAbsolute = 923710,   // "Valeur de l'entrée", then relative, since start, average
  kTextBilanPinLegend = 923714,     // "Libellé"
  kTextBilanPinInput = 923715,      // "Traitement d'entrée"
  kTextBilanPinMinimum = 923716,    // "Valeur minimum"
  kTextBilanPinMaximum = 923717,    // "Maximum"
  kTextBilanPinOutput = 923718,     // "Traitement de sortie"
  kTextBilanPinUnit = 923719,       // "Unité"
  kTextBilanPinDigits = 923720,     // "Nombre d'entiers"
  kTextBilanPinDecimals = 923721,   // "Décimales"
  kTextBilanPinMinLevel = 923722,   // "Seuil minimum"
  kTextBilanClass = 923730,         // "Bilan"
  kTextBilanCategory = 923731,      // "Stockage de données"
  kTextBilanArchives = 923732,      // "Archives"
  kTextBilanFolderDay = 923733,     // "Bilans quotidien", then the four other folders
  kTextBilanClosingDay = 923738,    // "Cloture bilan quotidien", then the four other kinds
  kTextBilanTableTab = 923750,      // "Tableau"
  kTextBilanColumnsTab = 923751,    // "Colonnes"
  kTextBilanParamsTab = 923752,     // "Paramètres"
  kTextBilanLookTab = 923753,       // "Présentation"
  kTextBilanBiggerWindow = 923754,  // "Voir dans une plus grande fenêtre"
  kTextBilanView = 923755,          // "Visualiser"
  kTextBilanName = 923756,          // "Nom"
  kTextBilanDelete = 923757,        // "Supprimer"
  kTextBilanSeeSummary = 923758,    // "Voir le bilan"
  kTextBilanCreation = 923759,      // "Création de bilan"
  kTextBilanMaxTables = 923760,     // "Nombre maximum de bilans"
  kTextBilanClosingEvent = 923761,  // "Evènement sur clôture de bilan"
  kTextBilanAttach = 923762,        // "Joindre le bilan à l'évènement"
  kTextBilanHeadDay = 923763,       // "Quotidien", then the four other kinds
  kTextBilanEventNo = 923768,       // "Non", "Sans diffusion", "Avec diffusion"
  kTextBilanDayStart = 923771,      // "Heure de début d'une journée"
  kTextBilanWeekStart = 923772,     // "Jour de début d'une semaine"
  kTextBilanMonthStart = 923773,    // "Jour de début d'un mois"
  kTextBilanYearStart = 923774,     // "Mois de début d'une année"
  kTextBilanConfigure = 923775,     // "Configurer"
  kTextBilanKind = 923776,          // "Type"
  kTextBilanFormat = 923777,        // "Mise en page"
  kTextBilanColumnTitles = 923778,  // "Titres des colonnes"
  kTextBilanRowTitles = 923779,     // "Titres des lignes"
  kTextBilanHtmlView = 923780,      // "Visualisation HTML"
  kTextBilanTextColour = 923781,    // "Couleur du texte"
  kTextBilanBackground = 923782,    // "Fond"
  kTextBilanColourMin = 923783,     // "Couleur sur dépassement du seuil minimum"
  kTextBilanColourMax = 923784,     // "Seuil maximum"
  kTextBilanDate = 923785,          // "Date"
  kTextBilanWeek = 923786,          // "Semaine"
  kTextBilanStateLabel = 955012,    // "Etat:" (the points' own)
};
