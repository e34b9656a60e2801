#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

// What the update check and the updater share: where updates come from, whose signature they
// must carry, how "Update.ini" reads, and how versions compare.

namespace twinfold {

class SettingsStore;

// Value names in the key kTwinfoldSettingsKey.
inline constexpr char16_t kUpdateBaseUrlValue[] = u"UpdateBaseURL";
inline constexpr char16_t kUpdatePublicKeyValue[] = u"UpdatePublicKey";

// The project's own update folder, used while the setting "UpdateBaseURL" is absent.
inline constexpr char16_t kDefaultUpdateBaseUrl[] = u"https://www.twinfold.org/update/Twinfold/";

// The description file, on the server below the update folder and in the data folder.
inline constexpr char16_t kUpdateIniName[] = u"Update.ini";
// The programs of the install folder.
inline constexpr char16_t kMainProgramName[] = u"Twinfold";
inline constexpr char16_t kUpdaterProgramName[] = u"Update";

// The update folder: the setting "UpdateBaseURL" when it holds text, else the default.
[[nodiscard]] QString UpdateBaseURL(SettingsStore& store);

// The publisher's public key: the setting "UpdatePublicKey" when it holds text, else the key
// built into the program; empty when there is neither.
[[nodiscard]] QString UpdatePublicKey(SettingsStore& store);
[[nodiscard]] QString BuiltInUpdatePublicKey();

// The installed version: "Version" of the program's key; when it is missing or empty,
// BuiltInVersion, which is then written as "Version". Never empty.
[[nodiscard]] QString InstalledVersion(SettingsStore& store);

// True when the published version is newer than the installed one. Versions made of
// dot-separated decimal numbers compare number by number, a missing number counting as 0
// (1.0.10.0 is newer than 1.0.9.0). Any other text compares by character codes, a text that
// begins another being the smaller. An empty published version is never newer.
[[nodiscard]] bool IsNewerVersion(QStringView published, QStringView installed);

// "Update.ini" as read: the published version, the lines of the "HTTP" section in file order
// (key, address), the keys of the section "Executable" whose value is 1 (the files that are
// installed as programs when they are new), and the section "Signature": for each key the
// Base64 form of the file's signature. Since the description itself is signed, that binds
// each name of a release to its very content: a genuinely signed file of another name or of
// an older release does not pass for it.
struct UpdateDescription {
    struct Entry {
        QString key;
        QString address;
    };
    QString version;
    QList<Entry> files;
    QSet<QString> executableKeys;               // in lower case
    QHash<QString, QByteArray> signatureOfKey;  // by key in lower case, decoded
};

// Reads INI text the way the original platform does: sections and keys without regard to
// case, blanks around names and values dropped, lines starting with ';' ignored, a value
// being everything after the first '='. A key named twice in a section counts once, where it
// first stands, with the later value.
[[nodiscard]] UpdateDescription ParseUpdateDescription(const QByteArray& text);

}  // namespace twinfold
