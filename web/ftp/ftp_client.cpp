/*
 * Ends a client connection with kResultEnd at its first step.
 */
#include "web/ftp/ftp_server.h"

#include "kernel/version.h"

void TSocketFTP::ClientStep() {
  Close(kResultEnd);
}

int32_t TSocketFTP::ReadReply() {
  return 0;
}

void TSocketFTP::RunSequenceCommand() {}
