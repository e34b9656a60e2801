/*
 * Supplies what the update check decides with: the base address, the public key, the installed
 * version, the order of versions and the parsed release description. Plain settings come through
 * the SettingsStore, but a public key taken from the settings goes through ReadOwnSettingText,
 * which opens the file itself and refuses the value when the file belongs to someone else or
 * others may write to it, since that key decides which updates are accepted. FitOfRelease builds
 * on IsNewerVersion, which compares versions number by number.
 */
#include "settings/UpdateSettings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "settings/AppSettings.h"
#include "settings/SettingsStore.h"

#ifndef TWINFOLD_UPDATE_PUBLIC_KEY
#define TWINFOLD_UPDATE_PUBLIC_KEY ""
#endif

namespace twinfold {

namespace {

QString ReadText(SettingsStore& store, QStringView name) {
    // kExisting keeps a mere read from creating the file; a missing key, a missing value and one
    // without text all give an empty result.
    const std::unique_ptr<SettingsKey> key =
        store.OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kExisting);
    if (!key) return {};
    return key->ReadString(name).value_or(QString()).trimmed();
}

// The numbers of a version made of dot-separated decimal numbers, without leading zeros;
// nothing for any other text.
std::optional<QList<QStringView>> VersionNumbers(QStringView text) {
    // The views point into the caller's text, so that text must outlive them. "1.02.0" gives 1, 2
    // and 0, and a zero by itself stays; "1..2", a trailing dot and empty text give nothing.
    QList<QStringView> numbers;
    for (QStringView part : text.split(u'.')) {
        if (part.isEmpty()) return std::nullopt;
        for (QChar c : part) {
            if (c < u'0' || c > u'9') return std::nullopt;
        }
        while (part.size() > 1 && part.front() == u'0') part = part.mid(1);
        numbers.append(part);
    }
    return numbers;
}

// Compares two numbers written without leading zeros, of any length.
int CompareNumbers(QStringView a, QStringView b) {
    // The longer number is the larger one, so 10 beats 9; digits of equal length sort as text.
    // Nothing is converted, so nothing can overflow.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

// A settings file is a few hundred bytes; anything much larger is not one.
constexpr off_t kMaxSettingsFileBytes = 1 << 20;

// The value of a key outside any section or in "[General]" of INI text as the settings store
// writes it: quoted when it holds '=', ',' or ';', with '"' and '\\' escaped by a backslash.
std::optional<QString> IniValue(const QByteArray& bytes, QStringView name) {
    bool general = true;
    for (const QByteArray& rawLine : bytes.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(u'[')) {
            general = line.compare(u"[General]", Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!general || equals <= 0 || line.left(equals).trimmed() != name) continue;
        const QString raw = line.mid(equals + 1).trimmed();
        QString value;
        // Quotes are dropped and the character after a backslash is taken as it is: "ab\\c=" with
        // its quotes becomes ab\c=.
        for (qsizetype i = 0; i < raw.size(); ++i) {
            const QChar c = raw.at(i);
            if (c == u'"') {
                continue;
            } else if (c == u'\\' && i + 1 < raw.size()) {
                value.append(raw.at(++i));
            } else {
                value.append(c);
            }
        }
        return value;
    }
    return std::nullopt;
}

}  // namespace

QString UpdateBaseURL(SettingsStore& store) {
    const QString url = ReadText(store, kUpdateBaseUrlValue);
    return url.isEmpty() ? QString::fromUtf16(kDefaultUpdateBaseUrl) : url;
}

QString BuiltInUpdatePublicKey() { return QStringLiteral(TWINFOLD_UPDATE_PUBLIC_KEY).trimmed(); }

QString UpdatePublicKey(SettingsStore& store) {
    return LookUpUpdatePublicKey(store, BuiltInUpdatePublicKey()).key;
}

UpdateKeyLookup LookUpUpdatePublicKey(SettingsStore& store, const QString& builtInKey) {
    UpdateKeyLookup lookup;
    // A built-in key wins outright: the settings file is not even opened then. Otherwise
    // lookup.ignored receives the reason when a stored key is refused.
    if (!builtInKey.trimmed().isEmpty()) {
        lookup.key = builtInKey.trimmed();
        return lookup;
    }
    lookup.key = ReadOwnSettingText(store, kUpdatePublicKeyValue, geteuid(), lookup.ignored);
    return lookup;
}

QString ReadOwnSettingText(SettingsStore& store, QStringView name, uid_t user, QString& why) {
    why.clear();
    const QString path = store.FileOfKey(kTwinfoldSettingsKey);
    if (path.isEmpty()) return {};
    // The checks and the read go through one descriptor, so the file checked is the file read.
    const int fd =
        open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // O_NOFOLLOW turns a link at the end of the path into ELOOP, and O_NONBLOCK keeps the open
    // from hanging on a pipe. Other failures, such as an absent file, leave why empty.
    if (fd < 0) {
        if (errno == ELOOP) why = QStringLiteral("%1 is a symbolic link").arg(path);
        return {};
    }
    struct stat st {};
    QByteArray bytes;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxSettingsFileBytes) {
        bytes.resize(static_cast<qsizetype>(st.st_size));
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                read(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += n;
        }
        bytes.resize(done);
    }
    close(fd);
    const std::optional<QString> value = IniValue(bytes, name);
    // Checked before owner and mode: a file that holds no such value gives no reason, whoever owns
    // it.
    if (!value || value->trimmed().isEmpty()) return {};
    if (!S_ISREG(st.st_mode)) {
        why = QStringLiteral("%1 is not a plain file").arg(path);
    } else if (st.st_uid != user) {
        why = QStringLiteral("%1 belongs to user %2, not to the user who runs the program (%3)")
                  .arg(path, UserNameOf(st.st_uid), UserNameOf(user));
    } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        // Mode 0664, for example, is refused for its group write bit and shown in octal as 664,
        // while 0644 passes.
        why = QStringLiteral("%1 can be changed by other users (mode %2)")
                  .arg(path, QString::number(st.st_mode & 07777, 8));
    }
    return why.isEmpty() ? value->trimmed() : QString();
}

QString UserNameOf(uid_t user) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return QString::fromLocal8Bit(found->pw_name);
    }
    return QString::number(user);
}

ReleaseFit FitOfRelease(QStringView published, QStringView minimum, QStringView installed) {
    // Tested first, so an old release is kNotNewer whatever its minimum. With 2.1 installed and
    // 3.0 published, a minimum of 2.5 gives kTooOld and one of 2.1 fits, since equal is not newer.
    if (!IsNewerVersion(published, installed)) return ReleaseFit::kNotNewer;
    if (!minimum.trimmed().isEmpty() && IsNewerVersion(minimum.trimmed(), installed)) {
        return ReleaseFit::kTooOld;
    }
    return ReleaseFit::kFits;
}

QString InstalledVersion(SettingsStore& store) {
    // Reading has a side effect: when no version is stored, the built-in one is written, and from
    // then on the stored text wins. A failed write is ignored and the built-in version is still
    // returned.
    const std::unique_ptr<SettingsKey> key =
        store.OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kCreateIfMissing);
    QString version = key ? key->ReadString(kVersionValue).value_or(QString()) : QString();
    if (version.isEmpty()) {
        version = QString::fromLatin1(BuiltInVersion);
        if (key) (void)key->WriteString(kVersionValue, version);
    }
    return version;
}

bool IsNewerVersion(QStringView published, QStringView installed) {
    if (published.isEmpty()) return false;
    const auto newer = VersionNumbers(published);
    const auto older = VersionNumbers(installed);
    if (newer && older) {
        // Missing numbers count as 0: 1.2 equals 1.2.0, and 1.10 is newer than 1.9.
        const qsizetype count = std::max(newer->size(), older->size());
        for (qsizetype i = 0; i < count; ++i) {
            const QStringView a = i < newer->size() ? newer->at(i) : QStringView(u"0");
            const QStringView b = i < older->size() ? older->at(i) : QStringView(u"0");
            if (const int order = CompareNumbers(a, b); order != 0) return order > 0;
        }
        return false;
    }
    // When either text is not purely numeric, plain text order decides: 2.0b is newer than 2.0,
    // and any published text is newer than an empty installed version.
    return published.compare(installed, Qt::CaseSensitive) > 0;
}

UpdateDescription ParseUpdateDescription(const QByteArray& text) {
    UpdateDescription description;
    QString section;
    QString content = QString::fromUtf8(text);
    // A byte order mark would hide the '[' of a section header on the first line.
    if (content.startsWith(QChar(0xFEFF))) content.remove(0, 1);
    for (QString line : content.split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';')) continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            section = (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed().toLower();
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0) continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (section == u"version") {
            if (key.compare(u"Ver", Qt::CaseInsensitive) == 0) description.version = value;
            if (key.compare(u"MinVer", Qt::CaseInsensitive) == 0) {
                description.minimumVersion = value;
            }
        } else if (section == u"http") {
            auto same = [&](const UpdateDescription::Entry& entry) {
                return entry.key.compare(key, Qt::CaseInsensitive) == 0;
            };
            const auto found =
                std::find_if(description.files.begin(), description.files.end(), same);
            // A repeated key, in any letter case, keeps its first place and spelling but takes the
            // last address.
            if (found != description.files.end()) {
                found->address = value;
            } else {
                description.files.append({key, value});
            }
        } else if (section == u"executable") {
            // Keys are lower-cased here and for the signatures, while files keep their spelling,
            // so a lookup by file key must lower-case it first.
            if (value == u"1") description.executableKeys.insert(key.toLower());
        } else if (section == u"signature") {
            description.signatureOfKey.insert(key.toLower(),
                                              QByteArray::fromBase64(value.toLatin1()));
        }
    }
    return description;
}

}  // namespace twinfold
