#include "settings/UpdateSettings.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "settings/PublicFunctionUnit.h"
#include "settings/SettingsStore.h"

#ifndef TWINFOLD_UPDATE_PUBLIC_KEY
#define TWINFOLD_UPDATE_PUBLIC_KEY ""
#endif

namespace twinfold {

namespace {

QString ReadText(SettingsStore& store, QStringView name) {
    const std::unique_ptr<SettingsKey> key =
        store.OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kExisting);
    if (!key) return {};
    return key->ReadString(name).value_or(QString()).trimmed();
}

// The numbers of a version made of dot-separated decimal numbers, without leading zeros;
// nothing for any other text.
std::optional<QList<QStringView>> VersionNumbers(QStringView text) {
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
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

}  // namespace

QString UpdateBaseURL(SettingsStore& store) {
    const QString url = ReadText(store, kUpdateBaseUrlValue);
    return url.isEmpty() ? QString::fromUtf16(kDefaultUpdateBaseUrl) : url;
}

QString BuiltInUpdatePublicKey() { return QStringLiteral(TWINFOLD_UPDATE_PUBLIC_KEY).trimmed(); }

QString UpdatePublicKey(SettingsStore& store) {
    const QString key = ReadText(store, kUpdatePublicKeyValue);
    return key.isEmpty() ? BuiltInUpdatePublicKey() : key;
}

QString InstalledVersion(SettingsStore& store) {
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
        const qsizetype count = std::max(newer->size(), older->size());
        for (qsizetype i = 0; i < count; ++i) {
            const QStringView a = i < newer->size() ? newer->at(i) : QStringView(u"0");
            const QStringView b = i < older->size() ? older->at(i) : QStringView(u"0");
            if (const int order = CompareNumbers(a, b); order != 0) return order > 0;
        }
        return false;
    }
    return published.compare(installed, Qt::CaseSensitive) > 0;
}

UpdateDescription ParseUpdateDescription(const QByteArray& text) {
    UpdateDescription description;
    QString section;
    QString content = QString::fromUtf8(text);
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
        } else if (section == u"http") {
            auto same = [&](const UpdateDescription::Entry& entry) {
                return entry.key.compare(key, Qt::CaseInsensitive) == 0;
            };
            const auto found =
                std::find_if(description.files.begin(), description.files.end(), same);
            if (found != description.files.end()) {
                found->address = value;
            } else {
                description.files.append({key, value});
            }
        } else if (section == u"executable") {
            if (value == u"1") description.executableKeys.insert(key.toLower());
        } else if (section == u"signature") {
            description.signatureOfKey.insert(key.toLower(),
                                              QByteArray::fromBase64(value.toLatin1()));
        }
    }
    return description;
}

}  // namespace twinfold
