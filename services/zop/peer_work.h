// What the ZOP sessions (net/zop/session.h) ask of the ZOP sites, the publication and the subscription:
// the site a peer's Ping names, the publication messages a peer writes, the client's exchanges (clock,
// variables of the sites linked to the connection, the publication's pushes) and their answers, the Ping
// option letters and the forced identity of the connection's publication. The subscription folder
// installs them while it lives.
#pragma once

void InstallZopPeerWork();
void RemoveZopPeerWork();
