#pragma once

#include <QAbstractItemModel>

#include <memory>
#include <vector>

#include "engine/RowOrder.h"
#include "engine/SyncRows.h"

namespace twinfold {

class ResultsPictures;

// The ten columns of the results tree.
enum ResultsColumn : int {
    kColItem = 0,
    kColLeftDate,
    kColLeftSize,
    kColRtoLCount,
    kColLeftAttri,
    kColDirect,
    kColRightAttri,
    kColLtoRCount,
    kColRightDate,
    kColRightSize,
    kResultsColumnCount,
};

// The picture cell of a column, or none.
[[nodiscard]] int HoverCellOfColumn(int column);

// The header's width of a column.
[[nodiscard]] int ResultsColumnWidth(int column);

// Which entries of a row's right-click menu are enabled.
struct RowMenuEnables {
    bool left = false;          // open left file and folder
    bool right = false;         // the same on the right
    bool deleteLeft = false;    // delete left file
    bool deleteRight = false;   // the same on the right
    bool restoreLeft = false;   // restore the left file, open its previous version
    bool restoreRight = false;  // the same on the right
};
[[nodiscard]] RowMenuEnables MenuEnablesFor(const SyncRow& row, bool previousLeftExists,
                                            bool previousRightExists);

// The line that says what the next run will do: "n files (size) → right, m files (size) ←
// left, k not moved", then ", c conflicts to decide" and ", d deletions held back" when
// there are any.
[[nodiscard]] QString RowTotalsText(const RowTotals& totals);

// The results tree as a Qt model, read straight from the core's rows: each index points at its
// SyncRow, and a row's parent index comes from the row's place among its siblings. The rows
// belong to the job's session; the model is given a new tree (or none) before the tree it
// shows goes.
class ResultsModel final : public QAbstractItemModel {
    Q_OBJECT

  public:
    explicit ResultsModel(const ResultsPictures& pictures, QObject* parent = nullptr);
    ~ResultsModel() override;

    // Shows another row tree (null: an empty tree), which its owner keeps.
    void SetJobRow(SyncRow* jobRow);
    [[nodiscard]] SyncRow* JobRow() const { return m_jobRow; }
    [[nodiscard]] bool JobRowHasChildren() const { return m_jobRow && !m_jobRow->children.empty(); }

    [[nodiscard]] SyncRow* RowAt(const QModelIndex& index) const;
    [[nodiscard]] QModelIndex IndexOf(const SyncRow* row, int column = 0) const;

    // A press on a picture cell of a row: the core's command, then one dataChanged per run of
    // changed neighbours. Returns the number of runs.
    size_t ApplyDirection(SyncRow& row, DirectionCell cell);
    // "Don't Move" on a row (the core's command), shown the same way.
    size_t ApplyDontMove(SyncRow& row);

    // Repaints rows whose data changed, one dataChanged per run of neighbours.
    void RowsChanged(std::vector<SyncRow*> rows);
    void RowChanged(SyncRow& row);

  signals:
    // A press changed the direction of at least one row.
    void DirectionsChanged();

  public:
    // The picture cell that shows its hover form (cell 0: none).
    void SetHover(SyncRow* row, int cell);
    [[nodiscard]] SyncRow* HoverRow() const { return m_hoverRow; }

    [[nodiscard]] QModelIndex index(int row, int column,
                                    const QModelIndex& parent = {}) const override;
    [[nodiscard]] QModelIndex parent(const QModelIndex& child) const override;
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] bool hasChildren(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A folder's rows by a column (the picture columns by name), folders first. The rows keep
    // their own order; the model shows them through this one.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  private:
    [[nodiscard]] QVariant Text(const SyncRow& row, int column) const;
    [[nodiscard]] QVariant Decoration(const SyncRow& row, int column) const;
    [[nodiscard]] QVariant ToolTip(const SyncRow& row, int column) const;
    void EmitRange(SyncRow* parent, size_t first, size_t last);
    size_t ShowCommand(const std::vector<ChangedRows>& changed);

    const ResultsPictures& m_pictures;
    SyncRow* m_jobRow = nullptr;
    SyncRow* m_hoverRow = nullptr;
    RowOrder m_order;
};

}  // namespace twinfold
