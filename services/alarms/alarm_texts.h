// Text ids and pictures of the remote management and alarm transmission (assets/texts/services/alarms.txt,
// assets/icons/pictures.txt).
#pragma once

#include <cstdint>

enum : uint32_t {
  // The agents folder and its menu.
  kTextAgentsFolderClass = 975000,  // "Folder of remote action agents"
  kTextRemoteManagement = 975001,   // "Remote Management"
  kTextAgentList = 975002,          // "List of remote action agents"
  kTextAddAgent = 975003,           // "Add an Agent"
  kTextRemoteActionAgent = 975004,  // "Remote action agent"
  // Phases 0..5 of an action.
  kTextPhaseFirst = 975010,  // "Waiting for Call" .. "Notification error"
  // Result texts of an action.
  kTextResultOk = 975020,        // "OK"
  kTextResultRefused = 975021,   // "Refused !"
  kTextResultProgress = 975022,  // "In Progress"
  kTextResultEnd = 975023,       // "End"
  kTextResultBusy = 975024,      // "Busy !"
  kTextResultNoLink = 975025,    // "No Connection !"
  kTextResultLate = 975026,      // "To late !"
  kTextResultAbort = 975027,     // "Manual abort"
  kTextResultError = 975028,     // "Error"
  // Status and step flags.
  kTextActionStatus = 975030,    // "Status"
  kTextFlagLog = 975031,         // "Log"
  kTextFlagHistorical = 975032,  // "Historical"
  // The agent page.
  kTextAgentCustomer = 975040,    // "Customer"
  kTextAgentEnabled = 975041,     // "Enabled"
  kTextAgentLegend = 975042,      // "Legend"
  kTextAgentParameters = 975044,  // "Parameters"
  kTextRunningActions = 975045,   // "Running actions"
  kTextAgentLimits = 975046,      // "Limits"
  kTextDelayOk = 975047,          // "Recording of a successful action (s)"
  kTextDelayError = 975048,       // "Recording of a failed action (s)"
  kTextDelayTenta = 975049,       // "Time between each try (s)"
  kTextMaxTenta = 975050,         // "Number of attempts"
  kTextDelayDisabled = 975051,    // "Time duration of inhibition after error (s)"
  kTextControlLinks = 975053,     // "Actions control links"
  kTextAbortLink = 975054,        // "Cancel"
  kTextResetLink = 975055,        // "Delete"
  kTextModemSet = 975056,         // "Set of authorized modems"
  kTextCommandRefused = 975057,   // "Command refused: it needs an installer and the page's own form"
  // Alarm agents.
  kTextOldOfEvent = 975060,       // "Age maximum d'un évènement (s)"
  kTextHoldOnError = 975061,      // "Blocking of the actions if user is in error"
  kTextAgentConnection = 975062,  // "Connection"
  // E-mail agents.
  kTextMailAgentClass = 975070,        // "Notification via e-mail"
  kTextAgentUser = 975071,             // "User"
  kTextNotificationFrom = 975072,      // "Notification from  "
  kTextGather = 975073,                // "Multiple events by mail"
  kTextSubjectNotCompatible = 975074,  // "The subject is not compatible"
  kTextMailFormat = 975075,            // "E-Mail Format"
  kTextMailSubject = 975076,           // "E-Mail Subject"
  kTextMailCore = 975077,              // "Core of the message"
  kTextExampleOfResult = 975078,       // "Example of result"
  kTextAvailableTags = 975079,         // "Available Tags"
  kTextFormatTab = 975080,             // "Format"
  kTextMailSender = 975140,            // "Sender"
  kTextNoSiteMail = 975141,            // the System page's "Adresse e-mail" is empty: no mail can go
  kTextOpenSystemPage = 975142,        // "Open the System page"
  kTextNoSiteIdentity = 975143,        // the System page's "Identité" is empty: ^8 stays empty
  // Message states 0..7.
  kTextMailStateFirst = 975090,  // "---" .. "Full"
  // The agent status resource.
  kTextAgentInError = 975100,    // "When agent in error"
  kTextStatusRow = 975101,       // "Status:"
  kTextAgentLink = 975102,       // "Link"
  kTextAgentRow = 975103,        // "Agent"
  kTextStatusResource = 975104,  // "Agent status"
  // Grids.
  kTextAgentKind = 975110,          // "Kind"
  kTextClientAction = 975112,       // "Action"
  kTextActionId = 975113,           // "ID"
  kTextStartingDate = 975115,       // "Starting date"
  kTextStatusDate = 975116,         // "Date of status"
  kTextActionAttempt = 975117,      // "Attempt"
  kTextHeldUntil = 975118,          // "Held until"
  kTextDelayDisabledNote = 975119,  // "Applies to the actions made after the change"
};

// Pictures (embedded GIF files).
enum : int32_t {
  kPicPhaseFirst = 975500,  // phases 0..5: 975500 .. 975505
  kPicResultOk = 975510,
  kPicResultRefused = 975511,
  kPicResultProgress = 975512,
  kPicResultEnd = 975513,
  kPicResultBusy = 975514,
  kPicResultLate = 975515,
  kPicResultError = 975516,
  kPicAgentsFolder = 975520,
  kPicMailAgent = 975521,
  kPicAgentStatus = 975522,
  kPicAgentPage = 975523,
  kPicActionStop = 975524,
  kPicActionDelete = 13896,
};
