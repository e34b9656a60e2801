// Browses the network the way the network folder chooser does and prints what it finds, one
// line per item: "domain NAME", "server DOMAIN CAPTION PATH", "share PATH". The browsing test
// runs it inside a network of its own.

#include <cstdio>

#include "network/NetworkFolders.h"

int main() {
    using namespace twinfold;
    for (const std::string& domain : EnumNetworkDomains()) {
        std::printf("domain %s\n", domain.c_str());
        for (const NetServer& server : EnumDomainServers(domain)) {
            std::printf("server %s %s %s\n", domain.c_str(), server.caption.c_str(),
                        server.path.c_str());
            for (const std::string& share : EnumServerShares(server.path).shares) {
                std::printf("share %s\n", share.c_str());
            }
        }
    }
    return 0;
}
