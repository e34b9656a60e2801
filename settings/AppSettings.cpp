/*
 * Fills the shared settings record from the settings store and offers a few checks on user names,
 * dates and file names. ReadSettings opens one key and passes each stored value through a
 * ReadOrWriteDefault overload, so a value that cannot be read gets its default in the record first
 * and then in the store. The argument-free form does this for RegistryInfo, the one global here.
 * The other functions share no state and can be called in any order.
 */
#include "settings/AppSettings.h"

#include <pwd.h>
#include <unistd.h>

#include <QFile>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DosDateTime.h"
#include "settings/SettingsStore.h"

namespace twinfold {

StoredSettings RegistryInfo;

namespace {

// The type of the field picks the overload, because a bool reference cannot bind to an int32_t or
// a QString.
void ReadOrWriteDefault(SettingsKey& key, QStringView name, bool fallback, bool& field) {
    if (const std::optional<bool> value = key.ReadBoolean(name)) {
        field = *value;
        return;
    }
    // The record is set before the write, so it holds a usable value even when the store refuses
    // it.
    field = fallback;
    // A value that cannot be written is simply missing again at the next start.
    (void)key.WriteBoolean(name, fallback);
}

void ReadOrWriteDefault(SettingsKey& key, QStringView name, int32_t fallback, int32_t& field) {
    if (const std::optional<int32_t> value = key.ReadInteger(name)) {
        field = *value;
        return;
    }
    field = fallback;
    (void)key.WriteInteger(name, fallback);
}

void ReadOrWriteDefault(SettingsKey& key, QStringView name, const QString& fallback,
                        QString& field) {
    if (std::optional<QString> value = key.ReadString(name)) {
        field = std::move(*value);
        return;
    }
    field = fallback;
    (void)key.WriteString(name, fallback);
}

}  // namespace

void ReadSettings(SettingsStore& store, StoredSettings& info) {
    const std::unique_ptr<SettingsKey> key =
        store.OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kCreateIfMissing);
    // Returning here also skips Version, which stays empty in a fresh record.
    if (!key) {
        return;
    }
    ReadOrWriteDefault(*key, kCheckUpdateValue, false, info.CheckUpdate);
    ReadOrWriteDefault(*key, kHelpUrlValue, QString::fromUtf16(kVendorHelpPage), info.HelpURL);
    ReadOrWriteDefault(*key, kHomePageValue, QString::fromUtf16(kVendorHomePage), info.HomePage);
    ReadOrWriteDefault(*key, kLenUpValue, 1, info.len_up);
    ReadOrWriteDefault(*key, kLenDownValue, 6, info.len_down);
    info.Version = QString::fromLatin1(BuiltInVersion);
}

void ReadSettings() { ReadSettings(UserSettingsStore(), RegistryInfo); }

bool CurrentUserName(QString& name) {
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit, so a fixed size stands in.
    if (bufferSize <= 0) {
        bufferSize = 16384;
    }
    std::vector<char> buffer(static_cast<size_t>(bufferSize));
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A return of 0 with a null result means that the user has no entry, so both are tested. The
    // entry's strings lie in buffer, so the name must be converted before buffer goes away.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_name == nullptr || found->pw_name[0] == '\0') {
        return false;
    }
    name = QFile::decodeName(found->pw_name);
    return true;
}

QDateTime ParseDateTimeText(QStringView text) {
    // The core's reader decides; a character outside ASCII keeps its place but is no digit.
    std::string bytes;
    bytes.reserve(size_t(text.size()));
    for (const QChar c : text) {
        // Each UTF-16 unit becomes exactly one byte. UTF-8 would turn one such character into
        // several bytes and shift the digits after it.
        bytes.push_back(c.unicode() < 0x80 ? char(c.unicode()) : '?');
    }
    int32_t dos = 0;
    if (!ParseDosDateTimeText(bytes, dos)) {
        return {};
    }
    const DosDateTimeParts p = UnpackDosDateTime(dos);
    return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute), Qt::UTC);
}

bool IsValidFileName(QStringView name) {
    static constexpr char16_t kForbidden[] = u"\\/:*?><|";
    for (const QChar c : QStringView(kForbidden)) {
        if (name.contains(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace twinfold
