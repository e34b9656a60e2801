/*
 * Draws the results tree with its grid and branch lines, and turns mouse and key input into calls
 * on the ResultsModel. FitColumns shares spare width among the columns until the user sets one;
 * FitIndentation then divides the name column between indentation and text, using the depth that
 * RowsReplaced measured. While m_fitting is set, the header's resize signal is taken as the view's
 * own doing and not the user's. Direction changes, by press or by key, go through only when the
 * job row has children and the lock does not answer true.
 */
#include "ui/jobpage/ResultsTreeView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QStyledItemDelegate>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "engine/SyncRows.h"
#include "ui/jobpage/ResultsModel.h"

namespace twinfold {

namespace {

const QColor kGridColour(0xd8, 0xd8, 0xd8);

// Draws each cell as usual, then its right and bottom grid lines.
class GridDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem cell(option);
        // The picture columns are too narrow for the padding around a 16 x 16 picture.
        if (HoverCellOfColumn(index.column()) != 0) {
            cell.decorationAlignment = Qt::AlignCenter;
            // Without the focus state the base class draws no focus frame around the picture.
            cell.state &= ~QStyle::State_HasFocus;
        }
        QStyledItemDelegate::paint(painter, cell, index);
        painter->save();
        painter->setPen(kGridColour);
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }

    // The least height of 18 leaves room for a 16 pixel picture and the grid line at the bottom.
    // Rows are uniform, so the tree uses one height for all of them.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        return {size.width(), std::max(size.height(), 18)};
    }
};

}  // namespace

ResultsTreeView::ResultsTreeView(QWidget* parent)
    : QTreeView(parent), m_branchStyle(QStyleFactory::create(QStringLiteral("Windows"))) {
    setObjectName(QStringLiteral("ResultsTree"));
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    setRootIsDecorated(true);
    setItemsExpandable(true);
    setExpandsOnDoubleClick(true);
    // Without tracking, move events would arrive only while a button is held, and the hover
    // picture would not follow the mouse.
    setMouseTracking(true);
    setItemDelegate(new GridDelegate(this));  // owned by the tree
    setIconSize(QSize(16, 16));
    setIndentation(18);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    // Without the focus the selection is not shown.
    colours.setColor(QPalette::Inactive, QPalette::Highlight, Qt::transparent);
    // The text colour has to change along with the transparent highlight, or a selected row
    // without the focus would keep the highlighted text colour on the white base.
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     colours.color(QPalette::Active, QPalette::Text));
    setPalette(colours);
    header()->setSectionsMovable(true);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    header()->setStretchLastSection(false);
    header()->setMinimumSectionSize(16);
}

ResultsTreeView::~ResultsTreeView() = default;

void ResultsTreeView::SetResultsModel(ResultsModel* model) {
    m_model = model;
    // The model comes before the widths because the header takes its sections from the model's
    // columns.
    setModel(model);
    m_fitting = true;
    for (int column = 0; column < kResultsColumnCount; ++column) {
        header()->resizeSection(column, ResultsColumnWidth(column));
    }
    m_fitting = false;
    // A click on a header sorts by its column; the rows start sorted by name.
    header()->setSortIndicator(kColItem, Qt::AscendingOrder);
    // Enabling sorting sorts at once by the header's indicator, so the indicator is set before
    // this.
    setSortingEnabled(true);
    // The header sends this signal for resizes made in code too; m_fitting tells those apart from
    // a drag or a double-click on an edge.
    connect(header(), &QHeaderView::sectionResized, this, [this](int column) {
        if (m_fitting) return;
        m_userWidths = true;
        if (column == kColItem) FitIndentation();
        emit UserWidthsChanged();
    });
    FitColumns();
}

std::vector<int> ResultsTreeView::ColumnWidths() const {
    std::vector<int> widths;
    for (int column = 0; column < kResultsColumnCount; ++column)
        widths.push_back(header()->sectionSize(column));
    return widths;
}

// SetResultsModel resizes the columns to their designed widths, so saved widths have to be given
// after it. UserWidthsChanged is not emitted here, because m_fitting is set during the resizing.
void ResultsTreeView::SetUserWidths(const std::vector<int>& widths) {
    if (widths.size() != static_cast<size_t>(kResultsColumnCount)) return;
    m_fitting = true;
    for (int column = 0; column < kResultsColumnCount; ++column)
        header()->resizeSection(column, std::clamp(widths[size_t(column)], 16, 2000));
    m_fitting = false;
    m_userWidths = true;
    FitIndentation();
}

void ResultsTreeView::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    FitColumns();
}

void ResultsTreeView::FitColumns() {
    if (m_userWidths) return;
    int designed = 0;
    for (int column = 0; column < kResultsColumnCount; ++column)
        designed += ResultsColumnWidth(column);
    // Half of the room beyond the designed widths goes to the names, a quarter to each date.
    const int extra = std::max(0, viewport()->width() - designed);
    // A date is never cut: its column is at least as wide as the widest date in this font.
    const int dateWidth =
        fontMetrics().horizontalAdvance(QStringLiteral("2088-08-28 08:28")) +
        2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 2;
    m_fitting = true;
    for (int column = 0; column < kResultsColumnCount; ++column) {
        int width = ResultsColumnWidth(column);
        // The names take what the two quarters leave, so rounding loses no pixel: an extra of 101
        // gives each date 25 and the names 51.
        if (column == kColItem) width += extra - 2 * (extra / 4);
        if (column == kColLeftDate || column == kColRightDate)
            width = std::max(width + extra / 4, dateWidth);
        header()->resizeSection(column, width);
    }
    m_fitting = false;
    FitIndentation();
}

// Measures the depth with a stack of its own instead of recursion, so a deep tree does not use up
// the call stack. The job row has depth 0, and a file or folder directly in it makes the depth 1.
// Call it after the model has its new job row, since the rows are read from there.
void ResultsTreeView::RowsReplaced() {
    m_depth = 0;
    if (m_model && m_model->JobRow()) {
        // Depth first over the folders; files add nothing to the depth of their folder.
        std::vector<std::pair<const SyncRow*, int>> folders = {{m_model->JobRow(), 0}};
        while (!folders.empty()) {
            const auto [row, depth] = folders.back();
            folders.pop_back();
            m_depth = std::max(m_depth, depth);
            for (const auto& child : row->children)
                if (child->data.IsFolder == 1 || !child->children.empty())
                    folders.emplace_back(child.get(), depth + 1);
                else
                    m_depth = std::max(m_depth, depth + 1);
        }
    }
    FitIndentation();
}

// With a name column of 200 and a nameRoom of 100, a depth of 9 makes 10 levels and an indentation
// of 100 / 10 = 10. A depth of 39 makes 40 levels: 100 / 40 = 2 is raised to 4, and 4 * 40 + 100 =
// 260 exceeds 200, so the column widens to 260.
void ResultsTreeView::FitIndentation() {
    // The deepest name keeps room for its picture and some 12 characters: the indentation
    // shrinks first, and the name column widens when even the least one leaves no room (unless
    // the user set the widths).
    constexpr int kFullIndent = 18;
    constexpr int kLeastIndent = 4;
    const int nameRoom = iconSize().width() + fontMetrics().averageCharWidth() * 12;
    const int levels = m_depth + 1;  // the job row's own branch
    const int room = header()->sectionSize(kColItem) - nameRoom;
    const int indent = std::clamp(room / std::max(levels, 1), kLeastIndent, kFullIndent);
    setIndentation(indent);
    // The widening does not pile up, because FitColumns starts again from the designed width
    // before it calls this method.
    if (!m_userWidths && indent * levels + nameRoom > header()->sectionSize(kColItem)) {
        m_fitting = true;
        header()->resizeSection(kColItem, indent * levels + nameRoom);
        m_fitting = false;
    }
}

// The rectangle is empty without a model, and also for a row the tree does not show, such as one
// in a collapsed folder.
QRect ResultsTreeView::CellRect(const SyncRow& row, int column) const {
    return m_model ? visualRect(m_model->IndexOf(&row, column)) : QRect();
}

void ResultsTreeView::UpdateHover(const QPoint& pos) {
    if (!m_model) return;
    const QModelIndex index = indexAt(pos);
    const int cell = index.isValid() ? HoverCellOfColumn(index.column()) : 0;
    // The row is looked up only for a picture cell; elsewhere a null row and cell 0 go to the
    // model together, which ends the hover.
    SyncRow* row = cell != 0 ? m_model->RowAt(index) : nullptr;
    m_model->SetHover(row, cell);
    if (cell != 0) {
        viewport()->setCursor(Qt::PointingHandCursor);
    } else {
        viewport()->unsetCursor();
    }
}

void ResultsTreeView::mouseMoveEvent(QMouseEvent* event) {
    UpdateHover(event->position().toPoint());
    QTreeView::mouseMoveEvent(event);
}

void ResultsTreeView::leaveEvent(QEvent* event) {
    if (m_model) m_model->SetHover(nullptr, 0);
    viewport()->unsetCursor();
    QTreeView::leaveEvent(event);
}

void ResultsTreeView::mousePressEvent(QMouseEvent* event) {
    // The index is taken before the base class handles the press, because that can expand or
    // collapse a folder and move other rows under the mouse.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::RightButton && index.isValid()) {
        setCurrentIndex(index.siblingAtColumn(kColItem));
    }
    QTreeView::mousePressEvent(event);
    const int cell = index.isValid() ? HoverCellOfColumn(index.column()) : 0;
    // The lock is asked at each press, so a run that starts or ends takes effect without telling
    // the view. An unset lock function counts as unlocked.
    if (cell != 0 && m_model && m_model->JobRowHasChildren() && !(m_locked && m_locked())) {
        if (SyncRow* row = m_model->RowAt(index)) {
            // The cast relies on HoverCellOfColumn numbering the picture cells as DirectionCell
            // does.
            m_model->ApplyDirection(*row, static_cast<DirectionCell>(cell));
        }
    }
}

void ResultsTreeView::contextMenuEvent(QContextMenuEvent* event) {
    if (!m_model || !m_model->JobRowHasChildren()) return;
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // The menu key opens the current row's menu under the row's name.
        const QModelIndex current = currentIndex().siblingAtColumn(kColItem);
        if (!current.isValid()) return;
        // Scrolling comes first because visualRect is in viewport coordinates: a row out of sight
        // would put the menu outside the view.
        scrollTo(current);
        const QRect cell = visualRect(current);
        emit RowMenuRequested(m_model->RowAt(current),
                              viewport()->mapToGlobal(QPoint(cell.left() + 8, cell.bottom())));
        return;
    }
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid()) return;
    setCurrentIndex(index.siblingAtColumn(kColItem));
    emit RowMenuRequested(m_model->RowAt(index), event->globalPos());
}

// True means the command was passed to the model, not that a row changed: the number of changed
// runs is not looked at.
bool ResultsTreeView::ApplyToCurrentRow(RowCommand command) {
    if (!m_model || !m_model->JobRowHasChildren() || (m_locked && m_locked())) return false;
    SyncRow* row = currentIndex().isValid() ? m_model->RowAt(currentIndex()) : nullptr;
    if (row == nullptr) row = m_model->JobRow();
    switch (command) {
        case RowCommand::kSwitch:
            m_model->ApplyDirection(*row, DirectionCell::kDirect);
            break;
        case RowCommand::kToLeft:
            m_model->ApplyDirection(*row, DirectionCell::kLeftAttri);
            break;
        case RowCommand::kToRight:
            m_model->ApplyDirection(*row, DirectionCell::kRightAttri);
            break;
        case RowCommand::kDontMove:
            m_model->ApplyDontMove(*row);
            break;
    }
    return true;
}

void ResultsTreeView::keyPressEvent(QKeyEvent* event) {
    // The keys are read by the character they type, so "<" and ">" work on every keyboard
    // layout; other keys (arrows, Left/Right to collapse and expand) move as in any tree.
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    std::optional<RowCommand> command;
    // Shift and the keypad flag were taken out above, since "<" and ">" may need Shift and "0" may
    // come from the keypad. With Ctrl or Alt held, the key goes to the base class.
    if (modifiers == Qt::NoModifier) {
        if (event->key() == Qt::Key_Space) {
            command = RowCommand::kSwitch;
        } else if (event->text() == u"<") {
            command = RowCommand::kToLeft;
        } else if (event->text() == u">") {
            command = RowCommand::kToRight;
        } else if (event->text() == u"0") {
            command = RowCommand::kDontMove;
        }
    }
    if (!command) {
        QTreeView::keyPressEvent(event);
        return;
    }
    // The key is taken even when ApplyToCurrentRow refuses it, so during a run "0" does not fall
    // through to the tree's search by typed text.
    event->accept();
    ApplyToCurrentRow(*command);
}

void ResultsTreeView::focusOutEvent(QFocusEvent* event) {
    QTreeView::focusOutEvent(event);
    // The selection's colours depend on the focus, so the view is repainted when the focus goes,
    // and again when it returns.
    viewport()->update();
}

void ResultsTreeView::focusInEvent(QFocusEvent* event) {
    QTreeView::focusInEvent(event);
    viewport()->update();
}

// Draws the cells from right to left: first the row's own, next to its name, then one for each
// ancestor further out. A row two levels down with a decorated root has level 2 and outer 3, so
// the loop runs for columns 1 and 0, its parent and its grandparent.
void ResultsTreeView::drawBranches(QPainter* painter, const QRect& rect,
                                   const QModelIndex& index) const {
    if (!m_branchStyle) {
        QTreeView::drawBranches(painter, rect, index);
        return;
    }
    // The tree's own style draws arrows without lines; this one draws the lines as well.
    QStyleOption option;
    option.initFrom(this);
    // The Windows style takes the colour of the branch lines from the Dark role.
    option.palette.setColor(QPalette::Dark, QColor(0x80, 0x80, 0x80));
    const int indent = indentation();
    const bool root = rootIsDecorated();
    int level = 0;
    for (QModelIndex walk = index.parent(); walk.isValid(); walk = walk.parent()) ++level;
    const int outer = root ? level + 1 : level;
    // QRect::right() is the last pixel inside, hence the + 1: a rect from 0 to 53 with an
    // indentation of 18 puts this cell at 36.
    QRect primitive(rect.right() + 1 - indent, rect.top(), indent, rect.height());
    // The cell of the row itself: an item, with its siblings below and maybe children.
    QStyle::State state = QStyle::State_Item;
    if (index.sibling(index.row() + 1, 0).isValid()) state |= QStyle::State_Sibling;
    if (model()->hasChildren(index.siblingAtColumn(0))) {
        state |= QStyle::State_Children;
        if (isExpanded(index.siblingAtColumn(0))) state |= QStyle::State_Open;
    }
    // At the top level of a tree without root decoration outer is 0, and there is no cell to draw
    // in.
    if (outer > 0) {
        option.rect = primitive;
        option.state = state;
        m_branchStyle->drawPrimitive(QStyle::PE_IndicatorBranch, &option, painter, this);
    }
    // The cells to the left: a line where an ancestor has a sibling below it.
    QModelIndex ancestor = index.parent();
    for (int column = outer - 2; column >= 0 && ancestor.isValid(); --column) {
        primitive.moveLeft(primitive.left() - indent);
        option.rect = primitive;
        // An ancestor that is the last of its siblings gets an empty cell, so its line ends at its
        // own row instead of running on beside its children.
        option.state = ancestor.sibling(ancestor.row() + 1, 0).isValid() ? QStyle::State_Sibling
                                                                         : QStyle::State_None;
        m_branchStyle->drawPrimitive(QStyle::PE_IndicatorBranch, &option, painter, this);
        ancestor = ancestor.parent();
    }
}

}  // namespace twinfold
