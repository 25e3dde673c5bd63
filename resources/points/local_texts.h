// Text ids and pictures of the local points and their pages (assets/texts/resources/local_points.txt; shared
// captions come from the import/export and regulation lists).
#pragma once

#include <cstdint>

#include "resources/resource.h"

constexpr uint32_t kTextLocalDigitalClass = 955000;       // "Variable Logique"
constexpr uint32_t kTextLocalAnalogClass = 955001;        // "Variable analogique"
constexpr uint32_t kTextLocalStringClass = 955002;        // "Variable Texte"
constexpr uint32_t kTextLocalCategory = 951602;           // "Variable"
constexpr uint32_t kTextLocalDigitalActivation = 955003;  // "Quand "Value" = True"
constexpr uint32_t kTextLocalAnalogActivation = 955004;   // "Quand "Value" sort des seuils"
constexpr uint32_t kTextLocalStringActivation = 955005;   // "Quand "Output" change"
constexpr uint32_t kTextLocalManual = 955006;             // "Manuel"
constexpr uint32_t kTextLocalAutomatic = 954920;          // "Automatique"
constexpr uint32_t kTextLocalForced = 955027;             // "Forcé manuel"
constexpr uint32_t kTextLocalMaxAlarm = 955008;           // "Alarme Seuil Max."
constexpr uint32_t kTextLocalMinAlarm = 955009;           // "Alarme Seuil Min."
constexpr uint32_t kTextLocalInputTab = 955010;           // "Traitement d'entrée"
constexpr uint32_t kTextLocalOutputTab = 955011;          // "Traitement de sortie"
constexpr uint32_t kTextLocalStatus = 955012;             // "Etat:"
constexpr uint32_t kTextLocalTrueLabel = 955015;          // "Libellé True"
constexpr uint32_t kTextLocalFalseLabel = 955016;         // "Libellé False"
constexpr uint32_t kTextLocalConversion = 955017;         // "Conversion F(x)=Ax+B"
constexpr uint32_t kTextLocalLimits = 955019;             // "Valeurs limites, Minimum"
constexpr uint32_t kTextLocalUpDelay = 955021;            // "Retard False>True (s)"
constexpr uint32_t kTextLocalDownDelay = 955022;          // "Retard True>False (s)"
constexpr uint32_t kTextLocalMinDelay = 955023;           // "Durée minimum True (s)"
constexpr uint32_t kTextLocalMaxDelay = 955024;           // "Durée maximum True (s)"
constexpr uint32_t kTextLocalOrigin = 955025;             // "Valeur d'origine"
constexpr uint32_t kTextLocalLink = 955026;               // "Lien"
constexpr uint32_t kTextLocalValue = 954603;              // "Valeur"
constexpr uint32_t kTextLocalOperationValue = 954727;     // "Valeur d'exploitation"
constexpr uint32_t kTextLocalIntegers = 954731;           // "Nombre d'entiers"
constexpr uint32_t kTextLocalDecimals = 954732;           // "Nombre de décimales"
constexpr uint32_t kTextLocalMaxThreshold = 954742;       // "Seuil maximum"
constexpr uint32_t kTextLocalMinThreshold = 954743;       // "Seuil minimum"
constexpr uint32_t kTextLocalThresholdHyst = 954744;      // "Hystérésis des seuils"
constexpr uint32_t kTextLocalMaximum = 954745;            // "Maximum"
constexpr uint32_t kTextLocalHysteresis = 954746;         // "Hystérésis"
constexpr uint32_t kTextLocalUnit = 954730;               // "Unité"

constexpr uint32_t kPicLocalDigital = kPictureRess;
constexpr uint32_t kPicLocalAnalog = kPictureRess;
constexpr uint32_t kPicLocalString = kPictureRess;
