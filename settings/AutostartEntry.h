#pragma once

#include <QString>

#include <optional>

namespace twinfold {

// The entry that makes the desktop start the program when the user logs in: the XDG autostart
// file $XDG_CONFIG_HOME/autostart/Twinfold.desktop, whose Exec= holds the program's full path.
// It stands where the original platform keeps the program's value in its Run key.
class AutostartEntry {
  public:
    // Follows $XDG_CONFIG_HOME (~/.config when unset) at every call.
    AutostartEntry() = default;
    explicit AutostartEntry(QString configHome);

    [[nodiscard]] QString FilePath() const;

    // The program the entry starts. Nothing when there is no entry, when it is hidden (the
    // desktop's way of switching an entry off) or when Exec= is not a single program path.
    [[nodiscard]] std::optional<QString> ReadProgram() const;

    // True when the entry starts exactly this path (letter case counts).
    [[nodiscard]] bool StartsProgram(const QString& programPath) const;

    // Writes the entry atomically, creating the autostart folder when needed.
    [[nodiscard]] bool Write(const QString& programPath) const;

    // Removes the entry; succeeds when there is none.
    [[nodiscard]] bool Remove() const;

  private:
    QString m_configHome;
};

// The Exec= value that starts one program path, quoted and escaped as desktop entries
// require (blanks and other reserved characters inside double quotes, % doubled).
[[nodiscard]] QString DesktopExecValueForProgram(const QString& programPath);

// The arguments of an Exec= value as it is written in the file; nothing when the value is
// not well formed.
[[nodiscard]] std::optional<QStringList> ParseDesktopExecValue(const QString& value);

}  // namespace twinfold
