#pragma once

#include <QObject>

#include <functional>
#include <string>
#include <vector>

#include "network/NetworkFolders.h"

// Network listings for the network folder chooser, run off the user-interface thread: a
// listing can take seconds (a server that does not answer is tried seven times), and the
// window keeps painting meanwhile.

namespace twinfold {

// What one listing found. Which fields are filled depends on the level listed.
struct NetListing {
    std::vector<std::string> domains;  // the network's domains and workgroups
    std::vector<NetServer> servers;    // a workgroup's servers
    ErrorCode code;                    // a server's share listing: why it failed
    std::vector<std::string> paths;    // a server's shares or a folder's subfolders
};

// Carries a finished listing back to the thread it was started from. It belongs to no window:
// a window that closes while its listing runs simply never hears of it.
class NetListingRelay : public QObject {
    Q_OBJECT

  signals:
    void Finished(const twinfold::NetListing& listing);
};

// Runs `work` on the program's thread pool and then calls `done` on the thread of `receiver`,
// unless the receiver is gone by then. `work` must hold only its own copies.
void RunNetListing(std::function<NetListing()> work, QObject* receiver,
                   std::function<void(const NetListing&)> done);

}  // namespace twinfold
