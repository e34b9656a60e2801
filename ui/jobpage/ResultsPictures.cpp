/*
 * Loads the fixed pictures and the row marks up front, then gives file names a picture index and
 * turns an index into a pixmap. A new extension is looked up in the MIME database and, if its type
 * is known, its icon theme names are appended to a list whose position gives the index. The pixmap
 * for that index is made when Picture is first asked for it and is then kept. The mutex covers the
 * extension lists and the made icons, while the fixed pictures and marks are filled in the
 * constructor and not changed here afterwards.
 */
#include "ui/jobpage/ResultsPictures.h"

#include <QIcon>
#include <QMimeDatabase>
#include <QMimeType>

#include "ui/controls/PictureHelpers.h"
#include "ui/controls/PictureNames.h"

namespace twinfold {

namespace {
// The list's pictures by their catalogued names.
constexpr QStringView kPngType = u"PNG";
QPixmap CataloguedPicture(std::string_view name) {
    return LoadPicture(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
                       kPngType);
}
}  // namespace

ResultsPictures::ResultsPictures() {
    m_fixed.reserve(pictures::kResultsTree.size());
    for (std::string_view name : pictures::kResultsTree) {
        m_fixed.push_back(CataloguedPicture(name));
    }
    for (std::string_view name : pictures::kRowMarks) m_marks.push_back(CataloguedPicture(name));
}

// The numbers are positions in pictures::kRowMarks, so that list and these tests have to change
// together.
QPixmap ResultsPictures::MarkPicture(const ItemMarks& marks) const {
    if (marks.conflict != ConflictKind::kNone) return m_marks[2];
    if (marks.deleted == DeletedSince::kLeft) return m_marks[0];
    if (marks.deleted == DeletedSince::kRight) return m_marks[1];
    if (marks.renamed != RenamedOn::kNo) return m_marks[3];
    return {};
}

// "a.tar.gz" gives ".gz" and "Makefile" gives "Makefile". Case is kept, so ".TXT" and ".txt" are
// separate entries.
std::string ResultsPictures::ExtensionOf(std::string_view name) {
    const size_t dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(dot));
}

int32_t ResultsPictures::FileTypePicture(std::string_view name) {
    std::string extension = ExtensionOf(name);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (auto found = m_known.find(extension); found != m_known.end()) return found->second;
    // A full list stops new extensions before the database is asked; those already in m_known were
    // answered above.
    if (static_cast<int>(m_iconNames.size()) >= kMaxExtensions) return kPicFile;
    // The database answers the same for the whole run, so a type it does not know is asked
    // about once, not once per file.
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(QString::fromStdString(std::string(name)),
                                                    QMimeDatabase::MatchExtension);
    int32_t picture = kPicFile;
    if (type.isValid() && !type.isDefault()) {
        // The index is taken before the names are appended: the first known type gets
        // kPicFirstFileType + 0 and its names land in slot 0.
        picture = kPicFirstFileType + static_cast<int32_t>(m_iconNames.size());
        m_iconNames.push_back(type.iconName() + u';' + type.genericIconName());
    }
    m_known.emplace(std::move(extension), picture);
    return picture;
}

int ResultsPictures::ExtensionCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_iconNames.size());
}

QPixmap ResultsPictures::Picture(int32_t index) const {
    if (index >= 0 && index < static_cast<int32_t>(m_fixed.size())) return m_fixed[index];
    if (index < kPicFirstFileType || index >= kPicListCapacity) return {};
    const size_t slot = static_cast<size_t>(index - kPicFirstFileType);
    QString names;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (slot >= m_iconNames.size()) return {};
        if (slot < m_icons.size() && !m_icons[slot].isNull()) return m_icons[slot];
        // The names are copied so that the theme lookup runs without the lock, and a thread
        // building rows need not wait for it.
        names = m_iconNames[slot];
    }
    QIcon icon;
    for (const QString& themeName : names.split(u';', Qt::SkipEmptyParts)) {
        icon = QIcon::fromTheme(themeName);
        if (!icon.isNull()) break;
    }
    QPixmap picture = icon.isNull() ? m_fixed[kPicFile] : icon.pixmap(16, 16);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Icons are made in the order rows are shown, not in slot order. Asking for slot 5 first grows
    // the list to 6 and leaves slots 0 to 4 null, which the test above reads as not made yet.
    if (m_icons.size() <= slot) m_icons.resize(slot + 1);
    m_icons[slot] = picture;
    return picture;
}

}  // namespace twinfold
