#pragma once

#include <string>
#include <vector>

// "twinfold-cli publish": what a release needs before it goes on the web server.
//
//   publish keygen KEYFILE
//       makes a signing key pair, writes the secret key to KEYFILE (mode 0600, never over an
//       existing file) and prints the public key as the setting "UpdatePublicKey" and the
//       build option TWINFOLD_UPDATE_PUBLIC_KEY take it.
//   publish sign --key KEYFILE --base-url URL --version VERSION [--min-version VERSION] DIR
//       writes DIR/Update.ini listing every file below DIR under URL, and a detached
//       signature "<file>.sig" beside every file and beside Update.ini. With --min-version
//       the release names the lowest installed version it may replace.

namespace twinfold::cli {

// True when the arguments ask for a publish command.
[[nodiscard]] bool IsPublishCommand(const std::vector<std::string>& args);

// Runs it; returns the exit status.
[[nodiscard]] int RunPublish(const std::vector<std::string>& args);

}  // namespace twinfold::cli
