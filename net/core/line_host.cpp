/*
 * Defines the shared serial line hooks, constant-initialized so that static initializers elsewhere
 * can already install them.
 */
#include "net/core/line_host.h"

constinit TLineHostHooks LineHostHooks;
