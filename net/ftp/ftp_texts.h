// Text ids of the FTP server, client and transfer resources (assets/texts/net/ftp.txt).
#pragma once

#include <cstdint>

// The ids are written out one by one because each number has to match the entry of the same number
// in the text resource, so an id keeps its number when others are added. This block and the next
// share one range without overlap: 984201 and 984202 here, 984203 onwards below.
enum : int32_t {
  kTextFtpSharedFolder = 984201,
  kTextFtpSharedFolderLabel = 984202,
};

// The numbering has gaps, such as 984206 to 984209 and 984226 to 984229, so a neighbouring id
// cannot be found by adding one.
enum : int32_t {
  kTextFtpFolder = 984203,
  kTextFtpSet = 984204,
  kTextFtpCategory = 984205,
  kTextFtpSend = 984210,
  kTextFtpRefresh = 984211,
  kTextFtpAbort = 984212,
  kTextFtpAction = 984213,
  kTextFtpStatus = 984214,
  kTextFtpError = 984215,
  kTextFtpLogin = 984216,
  kTextFtpPSW = 984217,
  kTextFtpConnexion = 984218,
  kTextFtpPASVDelay = 984219,
  kTextFtpHoteRoot = 984220,
  kTextFtpHoteRootPath = 984221,
  kTextFtpFileName = 984222,
  kTextFtpPeerRoot = 984223,
  kTextFtpEventOk = 984224,
  kTextFtpEventError = 984225,
  kTextFtpSuccess = 984230,
  kTextFtpInProcess = 984231,
  kTextFtpUserStop = 984232,
  kTextFtpFailure = 984233,
  kTextFtpParameters = 984240,
  kTextFtpStatusLabel = 984241,
  kTextFtpSendFiles = 984242,
  kTextFtpReloadFiles = 984243,
  kTextFtpStop = 984244,
  kTextFtpCommunication = 984245,
  kTextFtpConnection = 984246,
  kTextFtpPasvDelayLabel = 984247,
  kTextFtpAccessRights = 984248,
  kTextFtpUser = 984249,
  kTextFtpPassword = 984250,
  kTextFtpData = 984251,
  kTextFtpFolderExplorer = 984252,
  kTextFtpSetInSystem = 984253,
  kTextFtpFileNameLabel = 984254,
  kTextFtpFolderInServer = 984255,
  kTextFtpEvent = 984256,
  kTextFtpIfSuccess = 984257,
  kTextFtpIfFailure = 984258,
};
