// Text ids of the TCP/IP and alarm-receiver agents (assets/texts/services/sia.txt).
#pragma once

#include <cstdint>

enum : uint32_t {
  kTextTcpIpAgentClass = 999010,         // "Media Type -> TCP/IP"
  kTextSiaAgentClass = 999011,           // "Télé-Alarme vers Télé-surveilleur"
  kTextWaitWithoutExchanges = 999012,    // "Waiting time without exchanges"
  kTextMainConnexion = 999013,           // "Connexion principale"
  kTextSecondConnexion = 999014,         // "Connexion secondaire"
  kTextSiaSetList = 999015,              // "SetList"
  kTextSiaResourcesTab = 999016,         // "Resources list"
  kTextSiaWDDelay = 999017,              // "Intervalle entre transactions (s)"
  kTextSiaEdit = 999018,                 // "Edit"
  kTextSiaEditTitle = 999019,            // "Edition des codes alarmes"
  kTextSiaSelectAll = 999020,            // "Select all"
  kTextSiaUnselectAll = 999021,          // "Unselect all"
  kTextSiaExplorerTitle = 999022,        // "Explorateur de codes alarmes"
  kTextSiaCancelFilters = 999023,        // "Cancel filters"
  kTextSiaAllCodes = 999024,             // "Codes alarmes"
  kTextSiaCode = 999025,                 // "Code"
  kTextSiaSearch = 999026,               // "Rechercher"
  kTextSiaColumnId = 999027,             // "ID"
  kTextSiaColumnLegend = 999028,         // "Legend"
  kTextSiaColumnKind = 999029,           // "Kind"
  kTextSiaColumnAppearance = 999030,     // "Code apparition"
  kTextSiaColumnDisappearance = 999031,  // "Code disparition"
  kTextSiaColumnReference = 999032,      // "Référence"
  kTextSiaNotInGroups = 999033,          // "La ressource n'appartient pas au groupe de diffusion"
  kTextSiaDelete = 999034,               // "Delete"
  kTextSiaDuplicate = 999035,            // "Dupliquer les codes sur les ressources sélectionnées"
  kTextSiaDuplicateConfirm = 999036,     // "Voulez-vous vraiment dupliquer les codes"
  kTextSiaDropCode = 999037,             // "Glisser ici le code"
  kTextSiaResourceExplorer = 999038,     // "Resource explorer"
  kTextSiaDropResources = 999039,        // "Drop resources here"
};
