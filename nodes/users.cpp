#include "nodes/users.h"

#include "nodes/node.h"

TUserServices UserServices;
TUserSessionServices UserSessionServices;

TUserAccount* AsUserAccount(TNod* node) {
  return dynamic_cast<TUserAccount*>(node);
}
