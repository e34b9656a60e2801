#include "settings/HelpGuide.h"

#include <QDir>
#include <QFileInfo>

#include "platform/DataFolder.h"

namespace twinfold {

QString HelpGuidePath() { return HelpGuidePathFor(QString::fromStdString(InstallFolder())); }

QString HelpGuidePathFor(const QString& programFolder) {
    if (programFolder.isEmpty()) {
        return {};
    }
    const QDir folder(programFolder);
    // The installed layout first: a build folder never holds ../share/twinfold beside a
    // program by accident, while an installed bin folder holds nothing named help.
    for (const QString& relative :
         {QStringLiteral("../share/twinfold/help/index.html"), QStringLiteral("help/index.html")}) {
        const QFileInfo guide(folder.absoluteFilePath(relative));
        if (guide.isFile()) {
            return QDir::cleanPath(guide.absoluteFilePath());
        }
    }
    return {};
}

}  // namespace twinfold
