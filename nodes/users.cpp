/*
 * Holds the service hook tables and asks nodes for their user account.
 */
#include "nodes/users.h"

#include "nodes/node.h"

TUserServices UserServices;
TUserSessionServices UserSessionServices;

TUserAccount* AsUserAccount(TNod* node) {
  return node != nullptr ? node->UserAccount() : nullptr;
}
