/*
 * Judges a finished reply by network error and HTTP status; a missing status reads as 0 and so
 * fails.
 */
#include "settings/DownloadStatus.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace twinfold {

int HttpStatusOf(const QNetworkReply& reply) {
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool IsCompleteDownload(const QNetworkReply& reply) {
    return reply.error() == QNetworkReply::NoError && IsSuccessStatus(HttpStatusOf(reply));
}

}  // namespace twinfold
