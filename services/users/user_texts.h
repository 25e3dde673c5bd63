// Text ids of the users' classes and pages (assets/texts/services/users.txt).
#pragma once

#include <cstdint>

// Gives names to the numeric ids under which the users' classes and pages find their texts, so a
// number changed here must change in the text file too. Three entries are bases to which a small
// index is added, and the ids those sums reach have to stay free.
enum : int32_t {
  kTextUserClass = 925000,
  kTextUsers = 925001,
  kTextKindFirst = 925002,  // + kind 0..4
  // Role 3 gives 925013, so 925014 to 925019 remain unused before the next name.
  kTextRoleFirst = 925010,  // + role 0..3
  kTextIdentityUsed = 925020,
  kTextUserEnabled = 925021,
  kTextAuthorization = 925022,
  kTextUserIdentity = 925023,
  kTextUserPassword = 925024,
  kTextUserMail = 925025,
  kTextTabPreferences = 925026,
  kTextTabDiffusion = 925027,
  kTextUserPlanning = 925028,
  kTextTabMessages = 925029,
  kTextTabGroups = 925030,
  kTextTabJournalGroups = 925031,
  kTextTabJournal = 925032,
  kTextHomeUrl = 925033,
  kTextSessionTimeout = 925034,
  kTextExpertMode = 925035,
  kTextAckNoDiff = 925036,
  kTextLogRecord = 925037,
  kTextTruncJrnl = 925038,
  kTextDiffMode = 925039,
  // Type 2 gives 925042; a type 3 would land on kTextActiveDiff.
  kTextDiffTypeFirst = 925040,  // + type 0..2
  kTextActiveDiff = 925043,
  kTextDiffCount = 925044,
  kTextUserClear = 925045,
  kTextUserCommand = 925046,
  kTextUserView = 925047,
  kTextUserShow = 925048,
  kTextExportTxt = 925050,
  kTextExportCsv = 925051,
  kTextUserLabel = 925052,
  kTextNoPassword = 925054,
  kTextOldPassword = 925055,
  kTextPasswordRefused = 925056,
  kTextLogCreate = 925057,
  kTextLogDelete = 925058,
  kTextLogModify = 925059,
  kTextLogConnect = 925060,
  kTextLogDisconnect = 925061,
  kTextDeleteRefused = 925062,
  kTextNotAllowed = 925063,
  kTextPasswordChanged = 925064,
  kTextUserPanel = 925065,
  kTextNewPassword = 925066,
};
