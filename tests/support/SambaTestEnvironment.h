#pragma once

#include <sys/types.h>

#include <string>

#include "tests/support/SambaServer.h"

namespace twinfold::test {

// The Samba server of this test run: started on first use, stopped when the run ends (a
// gtest environment). Starting it also points the program's SMB client at it and sets
// XDG_CONFIG_HOME to an empty folder of the server's, so that the user's own credentials
// file and Kerberos tickets play no part; the client connects as guest until a test
// writes a credentials file. A server that cannot start fails the test (throws).
SambaServer& TestSambaServer();

// The credentials file the program reads while the test server runs.
[[nodiscard]] std::string TestCredentialsPath();

// Writes the credentials file for the protected share's user with the given mode, and drops
// the SMB connections made so far so that the next ones log on afresh.
void WriteTestCredentials(mode_t mode);

// Removes the credentials file and drops the connections: the client is guest again.
void RemoveTestCredentials();

}  // namespace twinfold::test
