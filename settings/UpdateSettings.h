#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <sys/types.h>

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

// The publisher's public key. A key built into the program always wins. Only a build made
// without one reads the setting "UpdatePublicKey", and only from a settings file that belongs
// to the user who runs the program and that no one else may change (not writable by group or
// others, not a link): whoever can change that file could otherwise make the updater install
// anything. Empty when there is no key to trust.
[[nodiscard]] QString UpdatePublicKey(SettingsStore& store);
[[nodiscard]] QString BuiltInUpdatePublicKey();

struct UpdateKeyLookup {
    QString key;      // the key to check signatures with; empty when there is none
    QString ignored;  // why a key in the settings was not used; empty when none was ignored
};
// The same, with the built-in key given, saying why a key in the settings was passed over.
[[nodiscard]] UpdateKeyLookup LookUpUpdatePublicKey(SettingsStore& store,
                                                    const QString& builtInKey);

// The value of a text setting in the program's own key, read only when the file that holds it
// belongs to `user` and is writable by that user alone; otherwise nothing, with the reason
// in `why`. Nothing and no reason when the value is absent.
[[nodiscard]] QString ReadOwnSettingText(SettingsStore& store, QStringView name, uid_t user,
                                         QString& why);

// The installed version: "Version" of the program's key; when it is missing or empty,
// BuiltInVersion, which is then written as "Version". Never empty.
[[nodiscard]] QString InstalledVersion(SettingsStore& store);

// The name of a user, or the number when the system knows no name for it.
[[nodiscard]] QString UserNameOf(uid_t user);

// Whether a release may replace the installed version: its version must be newer, and the
// installed version must be at least the lowest one the release names (when it names one).
enum class ReleaseFit {
    kFits,
    kNotNewer,  // the same version or an older one: never installed over a newer one
    kTooOld,    // the installed version is older than the release may replace
};
[[nodiscard]] ReleaseFit FitOfRelease(QStringView published, QStringView minimum,
                                      QStringView installed);

// True when the published version is newer than the installed one. Versions made of
// dot-separated decimal numbers compare number by number, a missing number counting as 0
// (1.0.10.0 is newer than 1.0.9.0). Any other text compares by character codes, a text that
// begins another being the smaller. An empty published version is never newer.
[[nodiscard]] bool IsNewerVersion(QStringView published, QStringView installed);

// "Update.ini" as read: the published version, the lowest version it may replace (key
// "MinVer" of the section "Version", which older readers pass over), the lines of the "HTTP"
// section in file order (key, address), the keys of the section "Executable" whose value is 1 (the
// files that are installed as programs when they are new), and the section "Signature": for each
// key the Base64 form of the file's signature. Since the description itself is signed, that binds
// each name of a release to its very content: a genuinely signed file of another name or of
// an older release does not pass for it.
struct UpdateDescription {
    struct Entry {
        QString key;
        QString address;
    };
    QString version;
    QString minimumVersion;  // "MinVer": the lowest installed version it may replace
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
