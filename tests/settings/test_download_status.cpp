// What counts as a complete download for the update check and the updater, asked of real
// replies from the HTTP test server on loopback.

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "settings/DownloadStatus.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/QtTestApp.h"

namespace twinfold {
namespace {

using test::HttpTestServer;

// The first and last statuses of each side of the boundary.
TEST(DownloadStatus, OnlyTwoHundredsAreSuccess) {
    for (const int status : {0, 100, 199, 300, 301, 304, 404, 500, 599}) {
        EXPECT_FALSE(IsSuccessStatus(status)) << status;
    }
    for (const int status : {200, 204, 206, 299}) {
        EXPECT_TRUE(IsSuccessStatus(status)) << status;
    }
}

class DownloadReply : public ::testing::Test {
  protected:
    // The manager is made once the application is there.
    void SetUp() override {
        test::TestApp();
        m_network = std::make_unique<QNetworkAccessManager>();
    }

    // GETs the path from the server and waits for the reply to finish.
    std::unique_ptr<QNetworkReply> Get(const std::string& url) {
        std::unique_ptr<QNetworkReply> reply(
            m_network->get(QNetworkRequest(QUrl(QString::fromStdString(url)))));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        EXPECT_TRUE(reply->isFinished() || finished.wait(20000)) << url;
        return reply;
    }

    HttpTestServer server;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

// An error page, or a redirect without a place to go, is not the file even though the
// connection worked: a check that looks at the network error alone takes it as one.
TEST_F(DownloadReply, IsCompleteOnlyWithASuccessStatusAndNoError) {
    struct Case {
        int status;
        bool complete;
    } cases[] = {{200, true},  {204, true},  {299, true}, {300, false},
                 {301, false}, {404, false}, {500, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const std::string path = "/file-" + std::to_string(c.status);
        HttpTestServer::Response response;
        response.status = c.status;
        response.body = c.status == 204 ? std::string() : "body";
        server.Serve(path, response);
        const auto reply = Get(server.Url() + path.substr(1));
        EXPECT_EQ(HttpStatusOf(*reply), c.status);
        EXPECT_EQ(IsCompleteDownload(*reply), c.complete);
    }
}

// A connection cut half way gives a success status with a network error: not complete.
TEST_F(DownloadReply, ACutConnectionIsNotComplete) {
    HttpTestServer::Response response;
    response.body = std::string(100000, 'x');
    response.cutAfter = 1000;
    server.Serve("/cut", response);
    const auto reply = Get(server.Url() + "cut");
    EXPECT_NE(reply->error(), QNetworkReply::NoError);
    EXPECT_FALSE(IsCompleteDownload(*reply));
}

// No server at all: no status, not complete.
TEST_F(DownloadReply, NoAnswerHasNoStatus) {
    std::string url;
    {
        HttpTestServer gone;
        url = gone.Url() + "file";
    }
    const auto reply = Get(url);
    EXPECT_EQ(HttpStatusOf(*reply), 0);
    EXPECT_FALSE(IsCompleteDownload(*reply));
}

}  // namespace
}  // namespace twinfold
