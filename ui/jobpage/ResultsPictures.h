#pragma once

#include <QPixmap>
#include <QString>

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/SyncRows.h"

namespace twinfold {

// The results tree's picture list: the program's 25 pictures at their fixed indexes, then
// one icon per file extension, added on first use up to the list's capacity.
//
// Rows may be built on a worker thread, so the extension list is guarded and decided from
// the MIME database alone (which may be asked from any thread); the icons themselves are
// made on the UI thread when a row is first shown. An extension the icon theme then has no
// picture for shows the generic file picture.
class ResultsPictures final : public RowBuildObserver {
  public:
    ResultsPictures();

    // RowBuildObserver, callable from any thread: 25 + the extension's place in the list, or
    // the generic file picture when the type is unknown or the list is full.
    [[nodiscard]] int32_t FileTypePicture(std::string_view name) override;

    // The picture at an index (UI thread); a null pixmap for an index the list does not hold.
    [[nodiscard]] QPixmap Picture(int32_t index) const;

    // The mark a row's marks show (a conflict before a deletion before a rename); a null
    // pixmap for a row without marks.
    [[nodiscard]] QPixmap MarkPicture(const ItemMarks& marks) const;

    // Extensions that have a picture of their own.
    [[nodiscard]] int ExtensionCount() const;

    // What a name's extension is: from its last "." to the end, or the whole name.
    [[nodiscard]] static std::string ExtensionOf(std::string_view name);

    static constexpr int kMaxExtensions = kPicListCapacity - kPicFirstFileType;

  private:
    std::vector<QPixmap> m_fixed;
    std::vector<QPixmap> m_marks;  // by pictures::kRowMarks
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, int32_t> m_known;  // extension -> picture (4 for none)
    std::vector<QString> m_iconNames;                  // per extension: theme names "a;b"
    mutable std::vector<QPixmap> m_icons;              // made on first show
};

}  // namespace twinfold
