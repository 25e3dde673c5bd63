// Text ids of the ZOP publication, the subscription, the ZOP sites and imported events
// (assets/texts/services/zop.txt).
#pragma once

#include <cstdint>

// Numbers the texts shown by the ZOP nodes and their pages, so that code passes an id to GetText
// or to a page row writer instead of a literal. The ids run without a gap from 994000 to 994051,
// apart from two at the end. An id is the only link to its text, so renumbering one here alone
// would break that link.
constexpr uint32_t kTextPublication = 994000;         // "Push Publication"
constexpr uint32_t kTextPublicationFolder = 994001;   // "Push Publication Directory"
constexpr uint32_t kTextSubscriptionFolder = 994002;  // "Subscription Directory"
// Given to NodInfo in the site's class definition, next to class id 621; the event class does the
// same with the id below.
constexpr uint32_t kTextZopSite = 994003;             // "ZOP Site"
constexpr uint32_t kTextZopEvent = 994004;            // "Ressource Evenement ZOP"
constexpr uint32_t kTextIfUnconnected = 994005;
// TNodRessIESiteZOP puts this id itself, not the text, into its kind record.
constexpr uint32_t kTextZopCategory = 994006;  // "ZOP communication"
constexpr uint32_t kTextSubscription = 994007;
constexpr uint32_t kTextSiteList = 994008;
constexpr uint32_t kTextSubscriptionList = 994009;
constexpr uint32_t kTextEvent = 994010;
constexpr uint32_t kTextLinksList = 994011;
constexpr uint32_t kTextLast50Changes = 994012;
constexpr uint32_t kTextConnection = 994013;
constexpr uint32_t kTextPushAutoStart = 994014;
constexpr uint32_t kTextWatchDog = 994015;
constexpr uint32_t kTextPushJrnl = 994016;
constexpr uint32_t kTextPushRoute = 994017;
constexpr uint32_t kTextPushOnCnx = 994018;
constexpr uint32_t kTextPushLast = 994019;
constexpr uint32_t kTextTraceIdentExt = 994020;
constexpr uint32_t kTextPublicationIdentity = 994021;
constexpr uint32_t kTextForceIdentity = 994022;
constexpr uint32_t kTextIdentityPublished = 994023;
constexpr uint32_t kTextStatusColon = 994024;
constexpr uint32_t kTextConnected = 994025;
constexpr uint32_t kTextUnconnected = 994026;
// The text ends in a space, so what follows can be appended directly.
constexpr uint32_t kTextWhen = 994027;  // "Quand "
constexpr uint32_t kTextColDate = 994028;
constexpr uint32_t kTextColSite = 994029;
constexpr uint32_t kTextColStatus = 994030;
constexpr uint32_t kTextColTransaction = 994031;
constexpr uint32_t kTextColLegend = 994032;
constexpr uint32_t kTextColImported = 994033;
constexpr uint32_t kTextColExported = 994034;
constexpr uint32_t kTextColAddress = 994035;
constexpr uint32_t kTextColValue = 994036;
constexpr uint32_t kTextColKind = 994037;
constexpr uint32_t kTextColW = 994038;
constexpr uint32_t kTextColR = 994039;
constexpr uint32_t kTextColFault = 994040;
constexpr uint32_t kTextExciteLinks = 994041;
constexpr uint32_t kTextVariablesList = 994042;
constexpr uint32_t kTextZopEvtEnable = 994043;
constexpr uint32_t kTextZopEvtGrpPropag = 994044;
// Used twice by the site: in parentheses after its status and as the label beside its login, so
// the wording must suit both.
constexpr uint32_t kTextCredentialsAdopted = 994045;
constexpr uint32_t kTextIdentity = 994046;
constexpr uint32_t kTextZopFilter = 994047;
constexpr uint32_t kTextPublicationTab = 994048;
constexpr uint32_t kTextZopDelete = 994049;
constexpr uint32_t kTextRemoveAll = 994050;
constexpr uint32_t kTextItems = 994051;
// These two ids lie in the 961000 range, outside the run above.
constexpr uint32_t kTextMoveUp = 961000;
constexpr uint32_t kTextMoveDown = 961001;
