// Text ids of the backup transmission agent and its status resource (assets/texts/services/backup_agent.txt).
#pragma once

#include <cstdint>

enum : uint32_t {
  kTextBackupAgentClass = 912000,       // "TeleBackup LAN->PSTN/IP"
  kTextBackupResourceClass = 912001,    // "Backup Agent Monitoring"
  kTextInBackup = 912002,               // "In backup"
  kTextBackupInError = 912003,          // "En erreur"
  kTextInSurveillance = 912004,         // "In surveillance"
  kTextBackupInactive = 912005,         // "Inactive"
  kTextBackupConnection = 912006,       // "Connection"
  kTextDiscriminantGroups = 912007,     // "Discriminant groups"
  kTextBackupMonitoring = 912008,       // "Monitoring"
  kTextPublicationMonitoring = 912009,  // "Publication Monitoring"
  kTextSilentIsLoss = 912010,           // "Silent considered as a connection loss"
  kTextLanOnlyOnChange = 912011,        // "LAN connection only on discrimination"
  kTextPrimaryAgent = 912012,           // "Primary Agent"
  kTextPstnRescue = 912013,             // "PSTN Rescue"
  kTextBackupPhone = 912014,            // "Phone"
  kTextBackupUser = 912015,             // "User"
  kTextBackupPassword = 912016,         // "Password"
  kTextBackupProtocol = 912017,         // "Protocol"
  kTextDestinationAddress = 912018,     // "Destination Address"
  kTextSameAsMonitored = 912019,        // "Same as the Controlled Conexion"
  kTextDestinationPort = 912020,        // "Destination Port"
  kTextPstnOnlyOnChange = 912021,       // "PSTN connection only on discrimination"
  kTextDiscriminationCallMax = 912022,  // "Maximum duration of the communication triggered by discrimination"
  kTextSecondsUnit = 912023,            // "s"
};
