// The page sections of a modem network (its page slots call them): the modem and GSM settings with the SMS
// statistics and the status of its link sub-protocols, the tabs of those sub-protocols, the call test, the
// header buttons (the dial connection's monitor, the statistics reset) and their post; and the choice of the
// remote equipment kinds that remote sites offer.
#pragma once

#include <cstdint>

#include "net/core/modem_link.h"

class TNod;
class TNodNet;
class TNodSubProtocol;
class TNodConnexion;

// What the sections read of the network.
struct TModemPageView {
  TNodNet& Net;
  TModemLinkHost& Host;
  // The sub-protocol slots (nil when empty): the modem driver, the auto-configuration, PPP.
  TNodSubProtocol* Hayes = nullptr;
  TNodSubProtocol* AutoConf = nullptr;
  TNodSubProtocol* Ppp = nullptr;
  // The one running, nil when none.
  TNodSubProtocol* Running = nullptr;
  bool KindSelectable = true;
  bool Embedded = false;
};

// Page codes of the sub-protocols' tabs and of the call test.
enum : int32_t { kModemPageHayes = 1, kModemPageAutoConf = 2, kModemPagePpp = 3, kModemPageCallTest = 6 };
// The header action that resets the SMS counters.
constexpr int kModemActionResetSms = 40;

// Text ids (assets/texts/net/modem.txt).
enum : uint32_t {
  kTextModemCallTest = 123604,       // "Test Appel"
  kTextModemTestNumber = 123667,     // "Numéro d'appel de test"
  kTextModemSection = 9343,          // "Modem"
  kTextModemKind = 124260,           // "Type de Modem"
  kTextModemFormat = 8586,           // "Format"
  kTextModemIncoming = 125018,       // "Numéro de téléphone entrant"
  kTextModemDialAllowed = 123472,    // "Appel sortant autorisé"
  kTextModemPin = 124324,            // "Code PIN"
  kTextModemServer = 124375,         // "N°Centre Serveur"
  kTextModemSmsAllowed = 124458,     // "Emission de SMS autorisée"
  kTextModemStatistics = 20385,      // "Statistiques"
  kTextModemSmsReceived = 124586,    // "Compteur de SMS reçus"
  kTextModemSmsSent = 124701,        // "Compteur de SMS émis"
  kTextModemSmsWaiting = 124816,     // "SMS en attente d'émission"
  kTextModemSignal = 124920,         // "Qualité de réception"
  kTextModemProtocols = 122589,      // "Protocoles réseau"
  kTextModemRunning = 125131,        // "Protocoles réseau en action"
  kTextModemStartTest = 124073,      // "Lancer l'appel de test"
  kTextModemStopCall = 124174,       // "Arreter l'appel"
  kTextModemSharedMonitor = 123338,  // "Moniteur de la connexion partagée"
  kTextModemResetStats = 30722,      // "Initialiser les statistiques"
  kTextModemKindFirst = 122675,      // "Modem RTC externe", the first of the kind names
};

// The name of a modem kind.
uint32_t ModemKindText(uint8_t kind);

void WriteModemConfigPage(const TModemPageView& view);
void WriteModemConnexionTabs(const TModemPageView& view);
void WriteModemLinkPage(const TModemPageView& view);
void WriteModemPageExtra(const TModemPageView& view);
// The posted action of the network's own page; true when it was this section's.
bool HandleModemPostField(const TModemPageView& view, int field, int action);

// A choice row of the remote equipment kinds 0..14 limited to the set (bit n allows kind n; 0 allows all),
// the property's value (clamped 0..14) selected.
void WriteRemoteKindChoice(int32_t label_text, TNod* property, uint16_t kind_set);
