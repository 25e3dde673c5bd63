/*
 * Holds the program's page hook table, constant-initialised before dynamic initialisers run.
 */
#include "net/core/page_hooks.h"

constinit TNetPageHooks NetPageHooks;
