#pragma once

#include <QTreeView>

#include <functional>
#include <memory>
#include <vector>

class QStyle;

namespace twinfold {

class ResultsModel;
struct SyncRow;

// The results tree's presentation: ten fixed-width, movable columns with grid and tree lines,
// full-row selection that hides without the focus, the hover form of the picture cell under
// the mouse with the pointing hand, direction presses on the picture cells and the right-click
// that selects the row under the mouse before asking for its menu.
class ResultsTreeView final : public QTreeView {
    Q_OBJECT

  public:
    explicit ResultsTreeView(QWidget* parent = nullptr);
    ~ResultsTreeView() override;

    void SetResultsModel(ResultsModel* model);

    // Column widths. The columns start at their designed widths and the name and date columns
    // share the room a wider view gives, until the user sets a width (by dragging an edge or
    // by a double-click on it, which fits the column); from then on the user's widths stay.
    [[nodiscard]] std::vector<int> ColumnWidths() const;
    [[nodiscard]] bool UserWidths() const { return m_userWidths; }
    // The user's widths of an earlier run; a list of another length is ignored.
    void SetUserWidths(const std::vector<int>& widths);

    // After the rows were replaced: the indentation shrinks so that the names of the deepest
    // rows still show.
    void RowsReplaced();
    [[nodiscard]] ResultsModel* Results() const { return m_model; }

    // While `locked` answers true, presses change no direction (a run is taking its plan).
    void SetLocked(std::function<bool()> locked) { m_locked = std::move(locked); }

    // What the keys and the Action menu do to the current row (the job row, that is every row,
    // when none is current), as a press on a picture cell does.
    enum class RowCommand {
        kSwitch,    // as a press on "Dir": a copy off, or a row that copies nothing on
        kToLeft,    // bring the right file to the left
        kToRight,   // bring the left file to the right
        kDontMove,  // no copy
    };
    // False when nothing may change now (no rows, or a run is taking its plan).
    bool ApplyToCurrentRow(RowCommand command);

    // The rectangle of a row's cell in viewport coordinates.
    [[nodiscard]] QRect CellRect(const SyncRow& row, int column) const;

  signals:
    // A right-click on a row while the job row has children; the row is selected.
    void RowMenuRequested(SyncRow* row, const QPoint& globalPos);
    // The user set a column's width.
    void UserWidthsChanged();

  protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void drawBranches(QPainter* painter, const QRect& rect,
                      const QModelIndex& index) const override;

  private:
    void UpdateHover(const QPoint& pos);
    void FitColumns();
    void FitIndentation();

    ResultsModel* m_model = nullptr;        // owned by the view's owner
    std::unique_ptr<QStyle> m_branchStyle;  // draws the dotted tree lines and +/- boxes
    std::function<bool()> m_locked;
    bool m_userWidths = false;
    bool m_fitting = false;  // the widths being set are the view's own
    int m_depth = 0;         // of the deepest row below the job row
};

}  // namespace twinfold
