// DecodeTicFrame: one tele-information frame applied to the variables of a meter site. Every reader of such
// frames uses it: the PME-PMI session (fieldbus/meters/session.h) and the gateway modules that read a meter's
// tele-information input.
#pragma once

#include <string_view>

class TNodRessIEEuridisXXX;

// Applies one frame, STX and ETX included, to the site; false when the frame is refused. Groups with a
// bad checksum are skipped (the fourth ends the frame); a PME-PMI frame is checked whole first. The caller
// counts failures (TNodRessIEEuridisXXX::FrameFailed / FrameDecoded).
bool DecodeTicFrame(TNodRessIEEuridisXXX* site, std::string_view frame);
