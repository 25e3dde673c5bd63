// Text ids of the FTP server, client and transfer resources (assets/texts/web/ftp.txt).
#pragma once

#include <cstdint>

enum : int32_t {
  kTextFtpSharedFolder = 984201,
  kTextFtpSharedFolderLabel = 984202,
};
