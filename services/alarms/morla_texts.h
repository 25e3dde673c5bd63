// Text ids of the appointment-based stations: sites, variables, appointments and their agent
// (assets/texts/services/morla.txt).
#pragma once

#include <cstdint>

constexpr uint32_t kTextMorlaAgentClass = 908000;  // "Rendez-vous Morla"
constexpr uint32_t kTextMorlaSite = 908001;        // "Morla Site"
constexpr uint32_t kTextMorlaAppointmentClass = 908002;
constexpr uint32_t kTextMorlaWitnessBroken = 908003;
constexpr uint32_t kTextMorlaAppointment = 908004;  // "Appointment"
constexpr uint32_t kTextMorlaAppointmentOf = 908005;
constexpr uint32_t kTextAptStatusRecorded = 908006;
constexpr uint32_t kTextAptStatusListenDone = 908007;
constexpr uint32_t kTextAptStatusSending = 908008;
constexpr uint32_t kTextAptStatusSent = 908009;
constexpr uint32_t kTextAptStatusToTake = 908010;
constexpr uint32_t kTextAptStatusSendError = 908011;
constexpr uint32_t kTextAptStatusError = 908012;
constexpr uint32_t kTextAptKept = 908013;         // "Rendez-vous réussi"
constexpr uint32_t kTextAptLost = 908014;         // "Rendez-vous perdu"
constexpr uint32_t kTextAptCycleLost = 908015;    // "Perte des Rendez-vous"
constexpr uint32_t kTextAptCycleKept = 908016;    // "Rendez-vous respectés"
constexpr uint32_t kTextAptNext = 908017;         // "Le prochain"
constexpr uint32_t kTextAptNextTitle = 908018;    // "Prochain Rendez-vous"
constexpr uint32_t kTextAptToTakeTitle = 908010;  // "Rendez-vous à prendre"
constexpr uint32_t kTextAptStationList = 908019;  // "Les Rendez-vous du Morla"
constexpr uint32_t kTextAptBySms = 908020;        // "Rendez-vous pris par SMS"
constexpr uint32_t kTextAptReset = 908021;        // "Réinitialiser les Rendez-vous"
constexpr uint32_t kTextAptEvents = 908022;       // "Evènement sur Rendez-vous"
constexpr uint32_t kTextAptSucceeded = 908023;
constexpr uint32_t kTextAptLostCount = 908024;
constexpr uint32_t kTextAptStatistics = 908025;
constexpr uint32_t kTextAptClock = 908026;
constexpr uint32_t kTextAptColSms = 908027;  // the status table's columns: 908027..908034
constexpr uint32_t kTextVJKind768 = 908035;  // the variables' captions by VJKind 768..773, then any other
constexpr uint32_t kTextVJKindOther = 908041;
constexpr uint32_t kTextVJWitness = 908042;
constexpr uint32_t kTextVJValueTag = 908043;
constexpr uint32_t kTextVJCodeTag = 908044;
constexpr uint32_t kTextVJInfoTag = 908045;
constexpr uint32_t kTextTabCharacterTag = 908046;
constexpr uint32_t kTextVJSimulation = 908047;
constexpr uint32_t kTextVJForcing = 908048;
constexpr uint32_t kTextMorlaAgentRow = 908050;  // "Agent"
constexpr uint32_t kTextAptLabelRow = 908051;
constexpr uint32_t kTextAptStartRow = 908052;
constexpr uint32_t kTextAptIntervalRow = 908053;
constexpr uint32_t kTextAptDelayRow = 908054;
constexpr uint32_t kTextAptReinitRow = 908055;
constexpr uint32_t kTextAptNextCycleRow = 908056;
constexpr uint32_t kTextAptCycleDurationRow = 908057;
constexpr uint32_t kTextAptRxModems = 908058;
constexpr uint32_t kTextAptSmsModem = 908059;
constexpr uint32_t kTextMorlaColumn = 908060;
constexpr uint32_t kTextMorlaStatusColumn = 908061;
constexpr uint32_t kTextMorlaNormal = 908064;
constexpr uint32_t kTextMorlaFault = 908065;
constexpr uint32_t kTextMorlaWeakCredentials = 908066;
constexpr uint32_t kTextAptRxModem1 = 908067;  // "Modem 1".."Modem 4": 908067..908070
constexpr uint32_t kTextAptSmsModemRow = 908071;
constexpr uint32_t kTextMorlaSitesCaption = 908072;  // "Sites"
