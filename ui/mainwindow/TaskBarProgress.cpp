/*
 * Broadcasts the progress as a D-Bus signal, which awaits no reply, and uses the last value in
 * m_shown to keep repeated calls off the bus.
 */
#include "ui/mainwindow/TaskBarProgress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

#include <algorithm>

namespace twinfold {

namespace {

constexpr char kPath[] = "/com/twinfold/Twinfold/LauncherEntry";
constexpr char kInterface[] = "com.canonical.Unity.LauncherEntry";

}  // namespace

TaskBarProgress::TaskBarProgress(QString desktopFile)
    : m_application(QStringLiteral("application://") + desktopFile) {}

void TaskBarProgress::Show(int percent) {
    // Every negative value becomes -1 and 140 becomes 100; as m_shown starts at -1, a first call
    // with -5 sends nothing.
    const int shown = percent < 0 ? -1 : std::min(percent, 100);
    if (shown == m_shown) return;
    m_shown = shown;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;  // no desktop to tell
    QDBusMessage update = QDBusMessage::createSignal(
        QString::fromLatin1(kPath), QString::fromLatin1(kInterface), QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("progress-visible"), shown >= 0);
    // The signal carries a fraction, so 45 goes out as 0.45.
    properties.insert(QStringLiteral("progress"), shown >= 0 ? shown / 100.0 : 0.0);
    update << m_application << properties;
    bus.send(update);
}

}  // namespace twinfold
