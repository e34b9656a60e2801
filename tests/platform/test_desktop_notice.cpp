// Desktop notices through a session bus of the test's own (a real dbus-daemon) to a small
// notification server on it.

#include "platform/DesktopNotice.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/ScopedEnv.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::ScopedEnv;

class DesktopNoticeTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(bus.address().empty()) << bus.error(); }

    test::SessionBus bus;
    ScopedEnv address{"DBUS_SESSION_BUS_ADDRESS", bus.address()};
};

TEST_F(DesktopNoticeTest, ServerReceivesSummaryBodyAndUrgency) {
    test::FakeNotificationServer server(bus.address(), false);
    ASSERT_TRUE(server.Ready()) << server.error();
    std::string error;
    // A server without markup gets the text as it is; bytes that are not UTF-8 cannot
    // travel over the bus and arrive as U+FFFD.
    ASSERT_EQ(
        SendDesktopNotice({"Twinfold: Photos failed", "2 files <failed> & \xff", true}, error), 0)
        << error;
    ASSERT_EQ(SendDesktopNotice({"Twinfold: Docs left files to decide", "1 pair", false}, error), 0)
        << error;
    const auto received = server.Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].appName, "Twinfold");
    EXPECT_EQ(received[0].summary, "Twinfold: Photos failed");
    EXPECT_EQ(received[0].body, "2 files <failed> & \xEF\xBF\xBD");
    EXPECT_EQ(received[0].urgency, 1);
    EXPECT_EQ(received[1].urgency, 0);
}

// A server that reads markup would take "<" and "&" of a name for it.
TEST_F(DesktopNoticeTest, BodyIsEscapedForAServerThatReadsMarkup) {
    test::FakeNotificationServer server(bus.address(), true);
    ASSERT_TRUE(server.Ready()) << server.error();
    std::string error;
    ASSERT_EQ(SendDesktopNotice({"Twinfold: a<b", "/data/<i>x</i> & y", true}, error), 0) << error;
    const auto received = server.Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].body, "/data/&lt;i&gt;x&lt;/i&gt; &amp; y");
    EXPECT_EQ(received[0].summary, "Twinfold: a<b") << "the summary is never markup";
}

TEST_F(DesktopNoticeTest, BusWithoutANotificationServerIsAFailure) {
    std::string error;
    EXPECT_NE(SendDesktopNotice({"s", "b", true}, error), 0);
    EXPECT_NE(error.find("no notification server"), std::string::npos) << error;
}

TEST(DesktopNotice, NoSessionBusIsAFailure) {
    test::TempDir dir;
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir / "no-bus");
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    std::string error;
    EXPECT_NE(SendDesktopNotice({"s", "b", true}, error), 0);
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace twinfold
