// Texts of the photo recording resource and its pages.
#pragma once

#include <cstdint>

enum : uint32_t {
  kTextSnapShotClass = 923200,         // "Mémorisation photo"
  kTextSnapShotCategory = 923201,      // "Sécurité"
  kTextSnapShotWitness = 923202,       // "Impulsion (2 sec.) sur prise d'une image"
  kTextSnapShotBrowser = 923203,       // "Photos mémorisées"
  kTextSnapShotLastReceived = 923204,  // "Dernière photo reçu le"
  kTextSnapShotLastRecorded = 923205,  // "Dernière photo mémorisée le"
  kTextSnapShotParams = 923206,        // "Paramètres"
  kTextSnapShotMaxCount = 923207,      // "Nombre maximum de photo mémorisée"
  kTextSnapShotReceiver = 923208,      // "Variable de réception"
  kTextSnapShotTitle = 923209,         // "Photo mémorisée de"
};
