#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <optional>

// The program's settings are kept the way the registry keeps them on the original platform:
// named values with a type (text or 32-bit integer) inside keys such as "\Software\Twinfold".
// On Linux the key "\Software\<Product>" is the file $XDG_CONFIG_HOME/<Product>/<Product>.conf;
// value names are unchanged and integers are stored as decimal integers, so a person can read
// and edit the file.

namespace twinfold {

// One open key. Reads give nothing when the value is absent or when what is stored is not
// of the asked type (text where an integer is expected, a list, binary data).
class SettingsKey {
  public:
    virtual ~SettingsKey() = default;

    [[nodiscard]] virtual std::optional<QString> ReadString(QStringView name) const = 0;
    [[nodiscard]] virtual std::optional<int32_t> ReadInteger(QStringView name) const = 0;
    // A Boolean is stored as the integer 1 or 0 and reads as true for any nonzero integer.
    [[nodiscard]] virtual std::optional<bool> ReadBoolean(QStringView name) const = 0;

    // Writes are on disk when they return true.
    [[nodiscard]] virtual bool WriteString(QStringView name, const QString& value) = 0;
    [[nodiscard]] virtual bool WriteInteger(QStringView name, int32_t value) = 0;
    [[nodiscard]] virtual bool WriteBoolean(QStringView name, bool value) = 0;
    // Removing a value that does not exist succeeds.
    [[nodiscard]] virtual bool DeleteValue(QStringView name) = 0;
};

enum class KeyOpenMode {
    kExisting,         // fails when the key does not exist
    kCreateIfMissing,  // creates the key (and its file) first
};

class SettingsStore {
  public:
    virtual ~SettingsStore() = default;

    // Opens a key by its path ("\Software\Twinfold"; the leading backslash is optional).
    // Gives nothing when the key does not exist and may not be created, when it cannot be
    // created, or when the path names no key of this store.
    [[nodiscard]] virtual std::unique_ptr<SettingsKey> OpenKey(QStringView path,
                                                               KeyOpenMode mode) = 0;

    // The file that holds a key, for a caller that must check who can change it before it
    // trusts a value; empty when the store keeps no files or the path names no key.
    [[nodiscard]] virtual QString FileOfKey(QStringView path) const {
        (void)path;
        return {};
    }
};

// The settings files under a configuration folder. Without a folder the store follows
// $XDG_CONFIG_HOME (~/.config when unset) at every call.
class ConfigFileSettingsStore : public SettingsStore {
  public:
    ConfigFileSettingsStore() = default;
    explicit ConfigFileSettingsStore(QString configHome);

    [[nodiscard]] std::unique_ptr<SettingsKey> OpenKey(QStringView path, KeyOpenMode mode) override;
    [[nodiscard]] QString FileOfKey(QStringView path) const override;

  private:
    QString m_configHome;
};

// The folder the user's configuration lives in: $XDG_CONFIG_HOME, or ~/.config.
[[nodiscard]] QString UserConfigHome();

// The store the program uses.
[[nodiscard]] SettingsStore& UserSettingsStore();

// The key that holds the program's own settings.
inline constexpr char16_t kTwinfoldSettingsKey[] = u"\\Software\\Twinfold";

}  // namespace twinfold
