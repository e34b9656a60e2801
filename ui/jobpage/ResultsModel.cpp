/*
 * Presents a tree of SyncRow objects to Qt's views, with the job row as the single top row. Each
 * index carries a pointer to its row, while m_order translates between a row's stored position in
 * its folder and the place where it is shown; code that mixes the two addresses the wrong row.
 * Reading goes through data to Text, Decoration and ToolTip, which work from the row's current
 * fields. Changes to rows become visible through EmitRange, which turns stored positions into
 * dataChanged signals for the shown places. The model holds plain pointers to the rows and does
 * not free them.
 */
#include "ui/jobpage/ResultsModel.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "engine/EngineTexts.h"
#include "engine/ResultTree.h"
#include "platform/DosDateTime.h"
#include "platform/FileAttributes.h"
#include "ui/jobpage/ResultsPictures.h"

namespace twinfold {

namespace {

// No valid DOS date-time is this small; a side without a file holds -1 or 0.
constexpr int32_t kNoTime = 2000;

const QColor kLeftBackground(240, 255, 240);
const QColor kRightBackground(255, 255, 240);

struct ColumnSpec {
    const char* header;
    int width;
};
// The entries stand in the order of the column numbers, since headerData and ResultsColumnWidth
// index this table directly; moving a column means moving its entry too.
constexpr ColumnSpec kColumns[kResultsColumnCount] = {
    {"Item", 240},  {"L Date", 115}, {"L Size", 70},     {"RtoL Count", 80}, {"L attri", 20},
    {"Direct", 20}, {"R attri", 20}, {"LtoR Count", 80}, {"R Date", 115},    {"R Szie", 70},
};

// One argument is enough for both places in the text, because QString::arg replaces every
// occurrence of the lowest numbered marker.
QString DateHint(const char* side) {
    return QStringLiteral(
               "The created time of the file located at the %1 folders, if the file "
               "doesn't exit in the %1 folders, it will be displayed as \" not seen "
               "before\".")
        .arg(QLatin1String(side));
}

QString SizeHint(const char* side) {
    return QStringLiteral(
               "The size of files in the %1 folders, if the file doesn't exit in the "
               "%1 folders, it will be displayed as \" not present\".")
        .arg(QLatin1String(side));
}

// The columns without a case get an empty text, which headerData turns into no tooltip at all.
QString ColumnHint(int column) {
    switch (column) {
        case kColItem:
            return QStringLiteral(
                "All items from the left folders and the right folders will be listed here.");
        case kColRtoLCount:
            return QStringLiteral(
                "The numbers of file in every left folder, which will be synched from the right "
                "folders to the left folders.");
        case kColLtoRCount:
            return QStringLiteral(
                "The numbers of file included in every right folder, which will be synched from "
                "the left folders to the right Folders.");
        case kColLeftDate:
            return DateHint("left");
        case kColRightDate:
            return DateHint("right");
        case kColLeftSize:
            return SizeHint("left");
        case kColRightSize:
            return SizeHint("right");
        default:
            return {};
    }
}

// Whether a side holds a time at all: a side without a file holds -1 or 0, and no valid DOS
// date-time is 2000 or less. Years from 2044 are negative as signed numbers and are times.
bool HasTime(int32_t dos) { return dos != -1 && (dos < 0 || dos > kNoTime); }

// Callers check HasTime first, so the markers for a missing file do not get here. Parts that form
// no real date give an invalid QDateTime, whose text is empty.
QDateTime DateTimeOf(int32_t dos) {
    const DosDateTimeParts parts = UnpackDosDateTime(dos);
    return {QDate(parts.year, parts.month, parts.day),
            QTime(parts.hour, parts.minute, parts.second)};
}

// A compact form that fits the date columns at their first width and sorts as it reads.
QString DateTimeText(int32_t dos) {
    return DateTimeOf(dos).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// The whole time for the tooltip: the system's long date and its time with seconds; the long
// time form of some locales names the time zone, which a file's DOS time does not have.
QString FullDateTimeText(int32_t dos) {
    // Both statics are set up on the first call and kept, so a later change of the system's locale
    // does not show here. The format is read from the locale above it, so their order matters.
    static const QLocale locale = QLocale::system();
    static const QString timeFormat = [] {
        QString format = locale.timeFormat(QLocale::LongFormat);
        // Takes out the time zone mark, and trimming removes the blank it leaves: "HH:mm:ss t"
        // becomes "HH:mm:ss".
        format.remove(u't');
        return format.trimmed();
    }();
    const QDateTime when = DateTimeOf(dos);
    return locale.toString(when.date(), QLocale::LongFormat) + u' ' +
           locale.toString(when.time(), timeFormat);
}

// "#,###": thousands separators, no decimals.
QString SizeText(int64_t size) {
    static const QLocale locale = [] {
        QLocale system = QLocale::system();
        // Clearing this option brings the separators back where the system's locale leaves them
        // out; with English settings 1234567 then reads "1,234,567".
        system.setNumberOptions(system.numberOptions() & ~QLocale::OmitGroupSeparator);
        return system;
    }();
    return locale.toString(static_cast<qlonglong>(size));
}

// Zero gives an empty cell, so that only folders with something to do show a number.
QString CounterText(int32_t count) { return count != 0 ? QString::number(count) : QString(); }

// A folder row, or the side of a file row where a folder of the file's name stands.
bool FolderOnSide(const SyncRowData& data, int32_t attributes) {
    // The test for -1 must stay: it marks a side without an entry, and as a number it has every
    // bit set, the directory bit included, so such a side would pass for a folder.
    return data.IsFolder == 1 ||
           (data.State == stKindClash && attributes != -1 && (attributes & kAttrDirectory) != 0);
}

QString TimeCell(const SyncRowData& data, int32_t time, int32_t attributes) {
    if (FolderOnSide(data, attributes)) return QStringLiteral("folder");
    return HasTime(time) ? DateTimeText(time) : QStringLiteral("not seen before");
}

// A side with a file shows its size, an empty file "0"; a side without one "not present".
QString SizeCell(const SyncRowData& data, int64_t size, int32_t time, int32_t attributes) {
    // A size of 0 alone does not tell an empty file from a missing one, so the time decides: size
    // 0 with time -1 gives "not present", size 0 with a valid time gives "0".
    if (FolderOnSide(data, attributes)) return QStringLiteral("folder");
    if (size > 0) return SizeText(size);
    return HasTime(time) ? QStringLiteral("0") : QStringLiteral("not present");
}

// Where the row's files are, one line per side that has one.
QString PathsText(const SyncRowData& data) {
    QStringList lines;
    if (!data.LeftPath.empty())
        lines << QStringLiteral("Left: ") + QString::fromStdString(data.LeftPath);
    if (!data.RightPath.empty())
        lines << QStringLiteral("Right: ") + QString::fromStdString(data.RightPath);
    return lines.join(u'\n');
}

// Only the even numbers of this range have a hover form. A picture of -1, meaning none, fails the
// test too, as -1 % 2 is -1 in C++.
bool HasHoverForm(int32_t picture) {
    return picture >= kPicCanMove && picture <= kPicFolderLeft && picture % 2 == 0;
}

}  // namespace

// The first three parts are written even when they are zero. In an English locale, one file of
// 1500 bytes to the right and three rows left alone read "1 file (1.5 kB) → right, 0 files (0
// bytes) ← left, 3 not moved".
QString RowTotalsText(const RowTotals& totals) {
    const auto files = [](int64_t count, int64_t bytes) {
        const QString size =
            QLocale::system().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
        return (count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count)) +
               QStringLiteral(" (") + size + u')';
    };
    QString text = files(totals.toRight, totals.toRightBytes) + QStringLiteral(" \u2192 right, ") +
                   files(totals.toLeft, totals.toLeftBytes) + QStringLiteral(" \u2190 left, ") +
                   QStringLiteral("%1 not moved").arg(totals.notMoved);
    // What only marked rows do, and what waits for the user, is said only when there is some.
    if (totals.toSave > 0) {
        text += QStringLiteral(", %1 into __Save__").arg(totals.toSave);
    }
    if (totals.undecided > 0) {
        text += totals.undecided == 1
                    ? QStringLiteral(", 1 conflict to decide")
                    : QStringLiteral(", %1 conflicts to decide").arg(totals.undecided);
    }
    if (totals.heldBack > 0) {
        text += totals.heldBack == 1
                    ? QStringLiteral(", 1 deletion held back")
                    : QStringLiteral(", %1 deletions held back").arg(totals.heldBack);
    }
    return text;
}

// Gives 0 for a column that has no hover cell. A row's HoverCell is also 0 when nothing is
// hovered, so a caller comparing the two must rule out such columns itself.
int HoverCellOfColumn(int column) {
    switch (column) {
        case kColLeftAttri:
            return static_cast<int>(DirectionCell::kLeftAttri);
        case kColDirect:
            return static_cast<int>(DirectionCell::kDirect);
        case kColRightAttri:
            return static_cast<int>(DirectionCell::kRightAttri);
        default:
            return 0;
    }
}

// A column out of range has width 0 instead of reading past the table.
int ResultsColumnWidth(int column) {
    return column >= 0 && column < kResultsColumnCount ? kColumns[column].width : 0;
}

// Takes the existence of previous versions as arguments and does not look at the disk itself. For
// a file found only on the left, with a previous version kept for the right, it sets left,
// deleteLeft and restoreRight.
RowMenuEnables MenuEnablesFor(const SyncRow& row, bool previousLeftExists,
                              bool previousRightExists) {
    // Each side by what it holds: its file can be opened and deleted, and a previous version
    // kept for it (a file deleted from the tree too) can be restored.
    RowMenuEnables enables;
    const SyncRowData& data = row.data;
    // Folder rows keep the defaults of RowMenuEnables.
    if (data.IsFolder == 1) return enables;
    enables.left = !data.LeftPath.empty();
    enables.right = !data.RightPath.empty();
    // Where a file and a folder share the name, neither deleting nor restoring is switched on;
    // only the sides with a path are.
    if (data.State == stKindClash) return enables;
    enables.deleteLeft = enables.left;
    enables.deleteRight = enables.right;
    enables.restoreLeft = previousLeftExists;
    enables.restoreRight = previousRightExists;
    return enables;
}

ResultsModel::ResultsModel(const ResultsPictures& pictures, QObject* parent)
    : QAbstractItemModel(parent), m_pictures(pictures) {}

ResultsModel::~ResultsModel() = default;

// Passing null empties the model. The swap happens inside a model reset because the views' old
// indexes point at rows of the former tree, and the reset makes the views drop them. The hovered
// row is forgotten without being written to, as it belongs to that tree too.
void ResultsModel::SetJobRow(SyncRow* jobRow) {
    beginResetModel();
    m_hoverRow = nullptr;
    m_jobRow = jobRow;
    m_order.Clear();
    endResetModel();
}

// Maps the column to a sort key, hands it to m_order and moves the indexes the views keep. The
// rows themselves stay where they are stored, so indexInParent remains valid.
void ResultsModel::sort(int column, Qt::SortOrder order) {
    RowSortKey key = RowSortKey::kName;
    switch (column) {
        case kColLeftDate:
            key = RowSortKey::kLeftTime;
            break;
        case kColLeftSize:
            key = RowSortKey::kLeftSize;
            break;
        case kColRightDate:
            key = RowSortKey::kRightTime;
            break;
        case kColRightSize:
            key = RowSortKey::kRightSize;
            break;
        case kColRtoLCount:
            key = RowSortKey::kToLeftCount;
            break;
        case kColLtoRCount:
            key = RowSortKey::kToRightCount;
            break;
        default:
            break;  // the picture columns order by name
    }
    const bool descending = order == Qt::DescendingOrder;
    // Two columns can share a key: going from the item column to a picture column in the same
    // direction changes nothing, and no layout signals are sent.
    if (key == m_order.Key() && descending == m_order.Descending()) return;
    // This signal has to come before the list of persistent indexes is read, since views and
    // proxies may create some in answer to it.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Each index the views keep points at its row; the row's place is asked again after the
    // order changed.
    const QModelIndexList kept = persistentIndexList();
    m_order.SetKey(key, descending);
    QModelIndexList moved;
    moved.reserve(kept.size());
    // RowAt reads only the pointer in the old index, so it still finds the row after the order has
    // changed, and IndexOf then asks for the new place. Both lists must keep the same length and
    // sequence, because Qt pairs them entry by entry.
    for (const QModelIndex& index : kept) moved.append(IndexOf(RowAt(index), index.column()));
    changePersistentIndexList(kept, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// The cast is unchecked, so the index must come from this model, where every createIndex call
// stores a SyncRow pointer.
SyncRow* ResultsModel::RowAt(const QModelIndex& index) const {
    return index.isValid() ? static_cast<SyncRow*>(index.internalPointer()) : nullptr;
}

// The job row has no parent and is always at place 0; for other rows m_order gives the place, so
// an index built before a sort must not be reused after it.
QModelIndex ResultsModel::IndexOf(const SyncRow* row, int column) const {
    if (!row) return {};
    const int place = row->parent ? static_cast<int>(m_order.ShownPlace(*row)) : 0;
    return createIndex(place, column, const_cast<SyncRow*>(row));
}

// An invalid parent stands for the root, which has the job row as its only child. Below it, row is
// a shown place, so the child comes from m_order and not straight from the children list.
QModelIndex ResultsModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= kResultsColumnCount || !m_jobRow) return {};
    if (!parent.isValid()) return row == 0 ? createIndex(0, column, m_jobRow) : QModelIndex();
    SyncRow* child = m_order.ChildAt(*RowAt(parent), static_cast<size_t>(row));
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex ResultsModel::parent(const QModelIndex& child) const {
    const SyncRow* row = RowAt(child);
    if (!row || !row->parent) return {};
    return IndexOf(row->parent);
}

int ResultsModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return m_jobRow ? 1 : 0;
    // Only the first column carries children, as Qt's tree views expect; otherwise each column of
    // a folder would appear to have its own subtree.
    if (parent.column() != 0) return 0;
    return static_cast<int>(RowAt(parent)->children.size());
}

int ResultsModel::columnCount(const QModelIndex&) const { return kResultsColumnCount; }

bool ResultsModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// Dates and sizes stay empty on the job row, and counters appear only on folder rows.
QVariant ResultsModel::Text(const SyncRow& row, int column) const {
    const SyncRowData& data = row.data;
    const bool jobRow = row.IsJobRow();
    switch (column) {
        case kColItem:
            return QString::fromStdString(data.Name);
        case kColLeftDate:
            return jobRow ? QString() : TimeCell(data, data.LeftTime, data.LeftAttr);
        case kColRightDate:
            return jobRow ? QString() : TimeCell(data, data.RightTime, data.RightAttr);
        case kColLeftSize:
            return jobRow ? QString() : SizeCell(data, data.LeftSize, data.LeftTime, data.LeftAttr);
        case kColRightSize:
            return jobRow ? QString()
                          : SizeCell(data, data.RightSize, data.RightTime, data.RightAttr);
        case kColRtoLCount:
            // The names look crossed but agree: files going from right to left are changes on the
            // left side.
            return data.IsFolder == 1 ? CounterText(data.LeftChanges) : QString();
        case kColLtoRCount:
            return data.IsFolder == 1 ? CounterText(data.RightChanges) : QString();
        default:
            return QString();
    }
}

// On the item column the error or mark text comes first and the paths follow. A date column shows
// the full time and falls back to the error text when that side has no time. Other columns show
// the error text alone.
QVariant ResultsModel::ToolTip(const SyncRow& row, int column) const {
    const SyncRowData& data = row.data;
    // A failure says what went wrong; otherwise what the last run's memory says of the file.
    const QString error = IsErrorRow(data) ? QString::fromStdString(data.ErrorText)
                          : data.IsFolder != 1 && !data.Copied && data.Marks.Any()
                              ? QString::fromStdString(MarkText(data.Marks))
                              : QString();
    QString tip;
    if (column == kColItem && !row.IsJobRow()) {
        // The name may be cut at any depth; the whole path is here.
        const QString paths = PathsText(data);
        tip = error.isEmpty() ? paths : paths.isEmpty() ? error : error + u'\n' + paths;
    } else if ((column == kColLeftDate || column == kColRightDate) && data.IsFolder != 1 &&
               !row.IsJobRow()) {
        const int32_t time = column == kColLeftDate ? data.LeftTime : data.RightTime;
        tip = HasTime(time) ? FullDateTimeText(time) : error;
    } else {
        tip = error;
    }
    // An invalid variant tells the view that there is no tooltip.
    return tip.isEmpty() ? QVariant() : QVariant(tip);
}

// Chooses a picture number by column, swaps in the hover form where the mouse is, and fetches the
// pixmap. Once a marked file has been copied, its type picture returns.
QVariant ResultsModel::Decoration(const SyncRow& row, int column) const {
    const SyncRowData& data = row.data;
    int32_t picture = -1;
    switch (column) {
        case kColItem:
            // A marked file shows what the last run's memory says of it instead of its type.
            if (data.IsFolder != 1 && !data.Copied && data.Marks.Any()) {
                return QVariant(m_pictures.MarkPicture(data.Marks));
            }
            picture = data.ImageIndex;
            break;
        case kColLeftAttri:
            picture = data.LeftImage;
            break;
        case kColDirect:
            picture = data.DirectImage;
            break;
        case kColRightAttri:
            picture = data.RightImage;
            break;
        default:
            return {};
    }
    // The item column is excluded because HoverCellOfColumn gives 0 for it, which would match
    // every row that is not hovered.
    if (column != kColItem && data.HoverCell == HoverCellOfColumn(column) &&
        HasHoverForm(picture)) {
        picture = HoverFormOf(picture);
    }
    const QPixmap pixmap = m_pictures.Picture(picture);
    return pixmap.isNull() ? QVariant() : QVariant(pixmap);
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    const SyncRow* row = RowAt(index);
    if (!row) return {};
    switch (role) {
        case Qt::DisplayRole:
            return Text(*row, index.column());
        case Qt::DecorationRole:
            return Decoration(*row, index.column());
        case Qt::ToolTipRole:
            return ToolTip(*row, index.column());
        case Qt::BackgroundRole:
            // The tint depends on the column alone. Each counter is coloured like the side that
            // receives the files, so the right-to-left count has the left tint.
            switch (index.column()) {
                case kColLeftDate:
                case kColLeftSize:
                case kColRtoLCount:
                    return QBrush(kLeftBackground);
                case kColLtoRCount:
                case kColRightDate:
                case kColRightSize:
                    return QBrush(kRightBackground);
                default:
                    return QBrush(Qt::white);
            }
        default:
            return {};
    }
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The range check protects the table lookup below.
    if (orientation != Qt::Horizontal || section < 0 || section >= kResultsColumnCount) return {};
    if (role == Qt::DisplayRole) return QString::fromLatin1(kColumns[section].header);
    if (role == Qt::ToolTipRole) {
        const QString hint = ColumnHint(section);
        return hint.isEmpty() ? QVariant() : QVariant(hint);
    }
    return {};
}

// Here first and last are stored positions in the folder, both included; a null parent means the
// job row, and the positions are then ignored.
void ResultsModel::EmitRange(SyncRow* parent, size_t first, size_t last) {
    if (!parent) {
        const QModelIndex job = IndexOf(m_jobRow);
        emit dataChanged(job, job.siblingAtColumn(kResultsColumnCount - 1));
        return;
    }
    // Neighbours among the folder's rows may stand apart in the order shown: one change per
    // run of places that follow each other there.
    const QModelIndex parentIndex = IndexOf(parent);
    std::vector<size_t> places;
    for (size_t i = first; i <= last && i < parent->children.size(); ++i)
        places.push_back(m_order.ShownPlace(*parent->children[i]));
    // Sorting makes runs visible. If stored rows 2 to 4 are shown at places 7, 0 and 1, the sorted
    // list is 0, 1, 7 and two signals go out, one for places 0 to 1 and one for 7.
    std::sort(places.begin(), places.end());
    for (size_t run = 0; run < places.size();) {
        size_t end = run + 1;
        while (end < places.size() && places[end] == places[end - 1] + 1) ++end;
        emit dataChanged(
            index(static_cast<int>(places[run]), 0, parentIndex),
            index(static_cast<int>(places[end - 1]), kResultsColumnCount - 1, parentIndex));
        run = end;
    }
}

// The result is the number of changed ranges, not of rows; 0 means that the command changed
// nothing.
size_t ResultsModel::ApplyDirection(SyncRow& row, DirectionCell cell) {
    return ShowCommand(ApplyDirectionCommand(row, cell));
}

size_t ResultsModel::ApplyDontMove(SyncRow& row) { return ShowCommand(ApplyDontMoveCommand(row)); }

// Brings the views up to date after a command has already changed the rows. DirectionsChanged is
// sent once, after all ranges, however many there are.
size_t ResultsModel::ShowCommand(const std::vector<ChangedRows>& changed) {
    // The command clears the hover of the row pressed, whether or not its direction changed.
    if (m_hoverRow && m_hoverRow->data.HoverCell == 0) {
        // Forgetting the row keeps m_hoverRow in step with the cleared HoverCell. With no changed
        // ranges nothing else would repaint the row, so that is done here; otherwise the ranges
        // below are relied on to cover it.
        SyncRow* hover = std::exchange(m_hoverRow, nullptr);
        if (changed.empty()) RowChanged(*hover);
    }
    for (const ChangedRows& range : changed) EmitRange(range.parent, range.first, range.last);
    if (!changed.empty()) emit DirectionsChanged();
    return changed.size();
}

void ResultsModel::RowChanged(SyncRow& row) {
    EmitRange(row.parent, row.indexInParent, row.indexInParent);
}

// Joins rows of one folder into as few ranges as possible. The list is taken by value because it
// is sorted here, and it must not hold null. Stored positions 3, 4, 4 and 7 give the ranges 3 to 4
// and 7 to 7; duplicates are absorbed.
void ResultsModel::RowsChanged(std::vector<SyncRow*> rows) {
    if (rows.empty()) return;
    std::sort(rows.begin(), rows.end(), [](const SyncRow* a, const SyncRow* b) {
        // std::less gives a consistent order even for pointers to unrelated objects, which a plain
        // < does not promise.
        return a->parent != b->parent ? std::less<const SyncRow*>()(a->parent, b->parent)
                                      : a->indexInParent < b->indexInParent;
    });
    SyncRow* parent = rows.front()->parent;
    size_t first = rows.front()->indexInParent;
    size_t last = first;
    for (size_t i = 1; i < rows.size(); ++i) {
        SyncRow* row = rows[i];
        if (row->parent == parent && row->indexInParent <= last + 1) {
            last = std::max(last, row->indexInParent);
            continue;
        }
        EmitRange(parent, first, last);
        parent = row->parent;
        first = last = row->indexInParent;
    }
    // The loop emits a range only when the next one begins, so the last one is still open here.
    EmitRange(parent, first, last);
}

// Keeps at most one row hovered: the old row is cleared and repainted before the new one is
// marked. A null row or cell 0 just ends the hover.
void ResultsModel::SetHover(SyncRow* row, int cell) {
    // Repeated mouse moves within the same cell end here without repainting.
    if (row == m_hoverRow && (!row || row->data.HoverCell == cell)) return;
    if (m_hoverRow) {
        m_hoverRow->data.HoverCell = 0;
        RowChanged(*m_hoverRow);
    }
    m_hoverRow = cell != 0 ? row : nullptr;
    if (m_hoverRow) {
        m_hoverRow->data.HoverCell = cell;
        RowChanged(*m_hoverRow);
    }
}

}  // namespace twinfold
