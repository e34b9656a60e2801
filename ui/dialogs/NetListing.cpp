/*
 * Runs a blocking listing on a pool thread and hands its result to the caller's callback through a
 * relay object that deletes itself afterwards.
 */
#include "ui/dialogs/NetListing.h"

#include <QThreadPool>

namespace twinfold {

void RunNetListing(std::function<NetListing()> work, QObject* receiver,
                   std::function<void(const NetListing&)> done) {
    auto* relay = new NetListingRelay;
    // The receiver as context: the connection ends when the receiver is destroyed.
    QObject::connect(relay, &NetListingRelay::Finished, receiver, std::move(done));
    QThreadPool::globalInstance()->start([relay, work = std::move(work)] {
        NetListing listing = work();
        // Queuing on the relay moves the result to the thread that called RunNetListing, where the
        // relay lives.
        QMetaObject::invokeMethod(
            relay,
            [relay, listing = std::move(listing)] {
                emit relay->Finished(listing);
                relay->deleteLater();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace twinfold
