#include "settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QVariant>

#include <limits>

namespace twinfold {

namespace {

// Text stored for an integer: an optional minus sign and decimal digits, in 32-bit range.
std::optional<int32_t> ParseStoredInteger(const QString& text) {
    const QStringView digits = text.startsWith(u'-') ? QStringView(text).mid(1) : text;
    if (digits.isEmpty()) {
        return std::nullopt;
    }
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
    }
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    if (!ok || value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

// The text a value has in the file. QSettings gives plain text as a string, except for a value
// this process wrote, which it keeps in memory as written (an integer stays an integer).
// Lists and binary or encoded values are other types and have no text.
std::optional<QString> StoredText(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::QString:
            return value.toString();
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return value.toString();
        default:
            return std::nullopt;
    }
}

class ConfigFileKey : public SettingsKey {
  public:
    explicit ConfigFileKey(const QString& filePath) : m_settings(filePath, QSettings::IniFormat) {}

    std::optional<QString> ReadString(QStringView name) const override {
        return StoredText(m_settings.value(name.toString()));
    }

    std::optional<int32_t> ReadInteger(QStringView name) const override {
        const std::optional<QString> text = StoredText(m_settings.value(name.toString()));
        if (!text) {
            return std::nullopt;
        }
        return ParseStoredInteger(*text);
    }

    std::optional<bool> ReadBoolean(QStringView name) const override {
        const std::optional<int32_t> value = ReadInteger(name);
        if (!value) {
            return std::nullopt;
        }
        return *value != 0;
    }

    bool WriteString(QStringView name, const QString& value) override {
        m_settings.setValue(name.toString(), value);
        return Flush();
    }

    bool WriteInteger(QStringView name, int32_t value) override {
        m_settings.setValue(name.toString(), static_cast<int>(value));
        return Flush();
    }

    bool WriteBoolean(QStringView name, bool value) override {
        return WriteInteger(name, value ? 1 : 0);
    }

    bool DeleteValue(QStringView name) override {
        m_settings.remove(name.toString());
        return Flush();
    }

  private:
    bool Flush() {
        m_settings.sync();
        return m_settings.status() == QSettings::NoError;
    }

    // QSettings reads lazily and caches; value() is logically const.
    mutable QSettings m_settings;
};

// "\Software\<Product>" gives <Product>; anything else gives an empty text.
QString ProductOfKeyPath(QStringView path) {
    const QStringList parts = path.toString().split(u'\\', Qt::SkipEmptyParts);
    if (parts.size() != 2 || parts[0].compare(u"Software", Qt::CaseInsensitive) != 0) {
        return {};
    }
    const QString& product = parts[1];
    // The product names a folder and a file: it must stay one path component.
    if (product == u"." || product == u".." || product.contains(u'/') ||
        product.contains(QChar(0))) {
        return {};
    }
    return product;
}

bool EnsureFileExists(const QString& filePath) {
    const QFileInfo info(filePath);
    if (info.exists()) {
        return info.isFile();
    }
    if (!QDir().mkpath(info.absolutePath())) {
        return false;
    }
    QFile file(filePath);
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

}  // namespace

ConfigFileSettingsStore::ConfigFileSettingsStore(QString configHome)
    : m_configHome(std::move(configHome)) {}

QString ConfigFileSettingsStore::FileOfKey(QStringView path) const {
    const QString product = ProductOfKeyPath(path);
    if (product.isEmpty()) {
        return {};
    }
    const QString home = m_configHome.isEmpty() ? UserConfigHome() : m_configHome;
    if (home.isEmpty()) {
        return {};
    }
    return home + u'/' + product + u'/' + product + QStringLiteral(".conf");
}

std::unique_ptr<SettingsKey> ConfigFileSettingsStore::OpenKey(QStringView path, KeyOpenMode mode) {
    const QString filePath = FileOfKey(path);
    if (filePath.isEmpty()) {
        return nullptr;
    }
    if (mode == KeyOpenMode::kCreateIfMissing) {
        if (!EnsureFileExists(filePath)) {
            return nullptr;
        }
    } else if (!QFileInfo(filePath).isFile()) {
        return nullptr;
    }
    return std::make_unique<ConfigFileKey>(filePath);
}

QString UserConfigHome() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

SettingsStore& UserSettingsStore() {
    static ConfigFileSettingsStore store;
    return store;
}

}  // namespace twinfold
