/*
 * Defines the shared hook objects, empty until their providers fill them.
 */
#include "services/users/user_hooks.h"

TUserJournalHooks UserJournalHooks;
TUserAgentHooks UserAgentHooks;
THook<bool(TBuffer& records)> KeyBoxImportHook;
THook<void(TNod& user, bool enabled)> UserPanelProfileHook;
