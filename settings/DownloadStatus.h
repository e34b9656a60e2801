#pragma once

class QNetworkReply;

// Whether an HTTP download brought the file it asked for. The update check and the updater
// both ask this of every reply, so both take the same answers as success.

namespace twinfold {

// Only a 2xx status says the body is the file: an error page (4xx, 5xx), a redirect that was
// not followed and an informational status are not.
[[nodiscard]] constexpr bool IsSuccessStatus(int status) { return status >= 200 && status <= 299; }

// The HTTP status of a finished reply; 0 when no HTTP answer came (no connection, a cut
// connection before the head, another scheme).
[[nodiscard]] int HttpStatusOf(const QNetworkReply& reply);

// A finished reply brought the whole file: no network error and a success status.
[[nodiscard]] bool IsCompleteDownload(const QNetworkReply& reply);

}  // namespace twinfold
