/*
 * Each job's column widths become one settings value of comma-separated decimals, such as
 * "120,80,200", and loading turns that text back into numbers. Loading is all or nothing: a single
 * bad part gives an empty list, which the page takes as a sign to leave the tree's widths alone.
 */
#include "ui/jobpage/ColumnWidthsStore.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "settings/SettingsStore.h"

namespace twinfold {

namespace {

// One value per job, named by the job's identifier in hexadecimal: any name a job may have
// stays one plain value name in the file.
QString ValueName(const std::string& jobId) {
    // For example, the identifier "A1" has bytes 41 and 31, so its value is "ColumnWidths_4131".
    return QStringLiteral("ColumnWidths_") +
           QString::fromLatin1(QByteArray::fromStdString(jobId).toHex());
}

}  // namespace

std::vector<int> LoadColumnWidths(SettingsStore& store, const std::string& jobId, size_t columns) {
    if (jobId.empty()) return {};
    const auto key = store.OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kExisting);
    if (!key) return {};
    const std::optional<QString> text = key->ReadString(ValueName(jobId));
    if (!text) return {};
    const QStringList parts = text->split(u',');
    if (static_cast<size_t>(parts.size()) != columns) return {};
    std::vector<int> widths;
    for (const QString& part : parts) {
        bool ok = false;
        const int width = part.trimmed().toInt(&ok);
        // A zero is written by SaveColumnWidths like other numbers, but here it rejects the whole
        // list.
        if (!ok || width <= 0) return {};
        widths.push_back(width);
    }
    return widths;
}

bool SaveColumnWidths(SettingsStore& store, const std::string& jobId,
                      const std::vector<int>& widths) {
    if (jobId.empty()) return false;
    const auto key = store.OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kCreateIfMissing);
    if (!key) return false;
    QStringList parts;
    for (int width : widths) parts << QString::number(width);
    return key->WriteString(ValueName(jobId), parts.join(u','));
}

}  // namespace twinfold
