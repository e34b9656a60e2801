/*
 * Creates the page's controls from top to bottom, gives them their resting state and wires the
 * user's clicks to the session. Attach runs this first, because the Show methods it calls next
 * fill these controls without checking that they exist. The host must already be set, since the
 * pictures and the row menu's session come from it. The handlers look up the session when they
 * fire, and state comes back through the page's session events, so what is set here lasts only
 * until the first of those calls.
 */
#include "ui/jobpage/JobPage.h"

#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QProgressBar>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/controls/ButtonNames.h"
#include "ui/controls/PictureButton.h"
#include "ui/controls/PictureHelpers.h"
#include "ui/controls/WindowKeys.h"
#include "ui/dialogs/DialogFrame.h"
#include "ui/jobpage/LogView.h"
#include "ui/jobpage/ResultsModel.h"
#include "ui/jobpage/ResultsPictures.h"
#include "ui/jobpage/ResultsTreeView.h"
#include "ui/jobpage/RowMenu.h"
#include "ui/jobpage/SessionHost.h"

// The page's controls and their layout, top to bottom.

namespace twinfold {

namespace {

// A picture whose name is made at run time; the picture catalogue holds every such name.
QPixmap BuiltPicture(const QString& name, QStringView type) { return LoadPicture(name, type); }

// One name serves as the object name and as the stem of the picture names: "BitBtn_Sync" loads
// "BitBtn_Sync1", "BitBtn_Sync2" under the mouse and "BitBtn_SyncDisabled". Renaming a button
// therefore means renaming its pictures too.
PictureTextButton* MakeActionButton(const QString& name, QWidget* parent) {
    auto* button = new PictureTextButton(parent);  // owned by the parent
    button->setObjectName(name);
    button->SetAutoSize(true);
    button->SetPicNormal(BuiltPicture(name + u'1', u"JPG"));
    button->SetPicMouseMove(BuiltPicture(name + u'2', u"JPG"));
    button->SetPicDisabled(BuiltPicture(name + QStringLiteral("Disabled"), u"JPG"));
    button->SetPicAutoChange(true);
    button->setCursor(Qt::PointingHandCursor);
    button->SetPressable(ButtonNameOfPicture(name));
    return button;
}

// "Analyze (F5)": the button's name with the key that presses it from anywhere in the window.
QString NameWithKey(PictureButton* button, const QKeySequence& key) {
    // Passing both texts to one arg call fills the places in a single pass, so a percent sign in
    // the name is not taken for a place.
    return QStringLiteral("%1 (%2)").arg(button->accessibleName(),
                                         key.toString(QKeySequence::NativeText));
}

}  // namespace

// Meant to run once per page: a widget that already has a layout does not accept a second one, and
// the members would point at a new set of controls while the old set stayed on the page.
void JobPage::BuildControls() {
    // A child widget does not paint its own background by default; without this the white set
    // below would not show.
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    setPalette(colours);

    auto* page = new QVBoxLayout(this);  // owned by this widget, like every control below
    page->setContentsMargins(4, 4, 4, 4);
    page->setSpacing(4);

    // The two folders with their Browse buttons and the job's direction between them.
    auto* folders = new QHBoxLayout;
    Edit_LeftPath = new QLineEdit(this);
    Edit_LeftPath->setObjectName(QStringLiteral("Edit_LeftPath"));
    // The paths change through ShowJob and BrowseClick, which set the text themselves; typing here
    // would not reach the job.
    Edit_LeftPath->setReadOnly(true);
    Edit_RightPath = new QLineEdit(this);
    Edit_RightPath->setObjectName(QStringLiteral("Edit_RightPath"));
    Edit_RightPath->setReadOnly(true);
    // The click handler keeps its own copy of the side, because it runs long after this function
    // and its locals are gone.
    const auto makeBrowse = [this](const QString& name, bool left) {
        auto* browse = new PictureButton(this);
        browse->setObjectName(name);
        browse->SetAutoSize(true);
        browse->SetPicture(LoadPicture(u"Browse1", u"JPG"));
        browse->setCursor(Qt::PointingHandCursor);
        browse->SetPressable(left ? QStringLiteral("Browse for the left folder")
                                  : QStringLiteral("Browse for the right folder"));
        browse->setToolTip(browse->accessibleName());
        // The button is also the context of both hover connections, so they end when it is
        // destroyed.
        connect(browse, &PictureButton::OnMouseEnter, browse,
                [browse] { SetHoverImage(browse, u"Browse2"); });
        connect(browse, &PictureButton::OnMouseLeave, browse,
                [browse] { SetHoverImage(browse, u"Browse1"); });
        connect(browse, &PictureButton::OnClick, this, [this, left] { BrowseClick(left); });
        return browse;
    };
    bt_LeftBrowse = makeBrowse(QStringLiteral("bt_LeftBrowse"), true);
    bt_RightBrowse = makeBrowse(QStringLiteral("bt_RightBrowse"), false);
    // It has no picture yet; ShowJob chooses one by the job's direction.
    img_Direction = new PictureButton(this);
    img_Direction->setObjectName(QStringLiteral("img_Direction"));
    img_Direction->SetAutoSize(true);
    // Both path fields have stretch 1 and share the spare width equally, while the buttons between
    // them keep their own size.
    folders->addWidget(Edit_LeftPath, 1);
    folders->addWidget(bt_LeftBrowse);
    folders->addSpacing(8);
    folders->addWidget(img_Direction);
    folders->addSpacing(8);
    folders->addWidget(bt_RightBrowse);
    folders->addWidget(Edit_RightPath, 1);
    page->addLayout(folders);

    // The results tree.
    m_model = new ResultsModel(m_host->Pictures(), this);
    vst_Results = new ResultsTreeView(this);
    vst_Results->SetResultsModel(m_model);
    // The view gets a function to ask, not a value, because the answer can change after the page
    // is built.
    vst_Results->SetLocked([this] { return Session().RowsLent(); });
    // Totals are recounted after a direction changes, but not while the rows are lent out.
    connect(m_model, &ResultsModel::DirectionsChanged, this, [this] {
        if (!Session().RowsLent()) Session().RefreshTotals();
    });
    // The row menu is created at the end of this function. The handler reads the member when the
    // signal arrives, so connecting before it exists is fine.
    connect(vst_Results, &ResultsTreeView::RowMenuRequested, this,
            [this](SyncRow* row, const QPoint& at) { m_rowMenu->Show(row, at); });
    // This is the one item of the page's column with a stretch, so extra window height goes to the
    // tree.
    page->addWidget(vst_Results, 1);

    // The legend.
    auto* legend = new QHBoxLayout;
    legend->setSpacing(3);
    // Puts the pictures first and then one text for all of them, so a left and right pair can
    // share an entry.
    const auto addLegend = [this, legend](std::initializer_list<int32_t> pictureIndexes,
                                          const char* text) {
        for (int32_t index : pictureIndexes) {
            auto* picture = new QLabel(this);
            picture->setPixmap(m_host->Pictures().Picture(index));
            legend->addWidget(picture);
        }
        auto* label = new QLabel(QString::fromLatin1(text), this);
        // Arial's narrow widths (or the nearest face) keep the whole legend readable in the
        // main window's page.
        label->setFont(ArialFont(12));
        legend->addWidget(label);
        legend->addSpacing(10);
    };
    addLegend({kPicMoveLeft, kPicMoveRight}, "Move To Left(Right) ");
    addLegend({kPicCanMoveLeft, kPicCanMoveRight}, "Can Move To Left(Right)");
    addLegend({kPicCantMove}, "Can't Move To Left(Right)");
    addLegend({kPicDontMove}, "Don't Move");
    addLegend({kPicCanMove}, "Can Move");
    addLegend({kPicSame}, "The Same Comtent");
    legend->addStretch(1);
    page->addLayout(legend);
    // What the last run's memory marks, on a line of its own so the first keeps its place.
    auto* marks = new QHBoxLayout;
    marks->setSpacing(3);
    // Works like addLegend, but asks for pictures by the marks they show instead of by index.
    const auto addMark = [this, marks](std::initializer_list<ItemMarks> shown, const char* text) {
        for (const ItemMarks& mark : shown) {
            auto* picture = new QLabel(this);
            picture->setPixmap(m_host->Pictures().MarkPicture(mark));
            marks->addWidget(picture);
        }
        auto* label = new QLabel(QString::fromLatin1(text), this);
        label->setFont(ArialFont(12));
        marks->addWidget(label);
        marks->addSpacing(10);
    };
    // Each sample sets a single field and leaves the rest at their defaults, so its picture stands
    // for that mark alone. The rename sample uses the left side, though its text names no side.
    ItemMarks deletedLeft;
    deletedLeft.deleted = DeletedSince::kLeft;
    ItemMarks deletedRight;
    deletedRight.deleted = DeletedSince::kRight;
    ItemMarks conflict;
    conflict.conflict = ConflictKind::kBothChanged;
    ItemMarks renamed;
    renamed.renamed = RenamedOn::kLeft;
    addMark({deletedLeft, deletedRight}, "Deleted on the left (right) since the last run");
    addMark({conflict}, "Changed on both sides: a conflict");
    addMark({renamed}, "Renamed since the last run");
    marks->addStretch(1);
    page->addLayout(marks);

    // What Sync will do, kept current as the rows change.
    lb_Summary = new QLabel(this);
    lb_Summary->setObjectName(QStringLiteral("lb_Summary"));
    // Left to itself, a label guesses the format and could read text that looks like tags as
    // markup.
    lb_Summary->setTextFormat(Qt::PlainText);
    page->addWidget(lb_Summary);

    // Results filter, actions, status.
    auto* controls = new QHBoxLayout;
    gb_Filter = new QGroupBox(QStringLiteral("Results Filter"), this);
    gb_Filter->setObjectName(QStringLiteral("gb_Filter"));
    auto* filters = new QGridLayout(gb_Filter);
    // Radio buttons with the same parent exclude one another, so the four must stay children of
    // this box.
    rb_All = new QRadioButton(QStringLiteral("All(0)"), gb_Filter);
    rb_All->setObjectName(QStringLiteral("rb_All"));
    rb_Changes = new QRadioButton(QStringLiteral("Changes(0)"), gb_Filter);
    rb_Changes->setObjectName(QStringLiteral("rb_Changes"));
    rb_Changes->setChecked(true);
    rb_Conflicts = new QRadioButton(QStringLiteral("conflicts(0)"), gb_Filter);
    rb_Conflicts->setObjectName(QStringLiteral("rb_Conflicts"));
    rb_Errors = new QRadioButton(QStringLiteral("Errors(0)"), gb_Filter);
    rb_Errors->setObjectName(QStringLiteral("rb_Errors"));
    filters->addWidget(rb_All, 0, 0);
    filters->addWidget(rb_Changes, 0, 1);
    filters->addWidget(rb_Conflicts, 1, 0);
    filters->addWidget(rb_Errors, 1, 1);
    // ShowTotals enables the filter once there is a result tree to filter.
    gb_Filter->setEnabled(false);
    // The clicked signal comes from the user and not from setChecked. ShowRows checks the button
    // of the session's filter after a rebuild; with toggled instead, that would ask for yet
    // another rebuild.
    connect(rb_All, &QRadioButton::clicked, this, [this] { FilterClick(kFilterAll); });
    connect(rb_Changes, &QRadioButton::clicked, this, [this] { FilterClick(kFilterChanges); });
    connect(rb_Conflicts, &QRadioButton::clicked, this, [this] { FilterClick(kFilterConflicts); });
    connect(rb_Errors, &QRadioButton::clicked, this, [this] { FilterClick(kFilterErrors); });
    controls->addWidget(gb_Filter);

    gb_Actions = new QGroupBox(QStringLiteral("Actions"), this);
    gb_Actions->setObjectName(QStringLiteral("gb_Actions"));
    auto* actions = new QHBoxLayout(gb_Actions);
    BitBtn_cancel = MakeActionButton(QStringLiteral("BitBtn_cancel"), gb_Actions);
    BitBtn_Sync = MakeActionButton(QStringLiteral("BitBtn_Sync"), gb_Actions);
    BitBtn_Analyze = MakeActionButton(QStringLiteral("BitBtn_Analyze"), gb_Actions);
    // Cancel and Sync start disabled; ShowState then sets all three buttons by the session's
    // state.
    BitBtn_cancel->setEnabled(false);
    BitBtn_Sync->setEnabled(false);
    actions->addWidget(BitBtn_cancel);
    actions->addWidget(BitBtn_Sync);
    actions->addWidget(BitBtn_Analyze);
    // Cancel and Analyze go straight to the session. Sync passes through SyncButtonClick, which
    // may first switch the filter to Changes and logs when there is nothing to copy.
    connect(BitBtn_cancel, &PictureButton::OnClick, this, [this] { Session().Cancel(); });
    connect(BitBtn_Sync, &PictureButton::OnClick, this, &JobPage::SyncButtonClick);
    connect(BitBtn_Analyze, &PictureButton::OnClick, this, [this] { Session().Analyze(); });
    BitBtn_Analyze->setToolTip(NameWithKey(BitBtn_Analyze, kAnalyzeKey));
    BitBtn_Sync->setToolTip(NameWithKey(BitBtn_Sync, kSyncKey));
    BitBtn_cancel->setToolTip(NameWithKey(BitBtn_cancel, kCancelKey));
    controls->addWidget(gb_Actions);

    auto* status = new QGridLayout;
    lb_Status = new QLabel(QStringLiteral("Click Analyze to start"), this);
    lb_Status->setObjectName(QStringLiteral("lb_Status"));
    lb_Status->setMinimumWidth(160);
    lb_Elapsed = new QLabel(QStringLiteral("00:00:00"), this);
    lb_Elapsed->setObjectName(QStringLiteral("lb_Elapsed"));
    QFont bold = lb_Elapsed->font();
    bold.setBold(true);
    lb_Elapsed->setFont(bold);
    Gauge = new QProgressBar(this);
    Gauge->setObjectName(QStringLiteral("Gauge"));
    // A provisional range: ShowProgress sets the session's own maximum, and a sync counts to 1000.
    Gauge->setRange(0, 100);
    Gauge->setValue(0);
    Gauge->setTextVisible(false);
    img_Loding = new QLabel(this);
    img_Loding->setObjectName(QStringLiteral("img_Loding"));
    img_Loding->setFixedSize(32, 32);
    LoadGifResource(u"Loding", img_Loding);
    img_Loding->hide();
    // The grid has three columns. The bar spans the first two under the status and the clock, the
    // animation fills the third beside both rows, and the progress text runs below across all
    // three.
    status->addWidget(lb_Status, 0, 0);
    status->addWidget(lb_Elapsed, 0, 1, Qt::AlignRight);
    status->addWidget(Gauge, 1, 0, 1, 2);
    status->addWidget(img_Loding, 0, 2, 2, 1);
    lb_Progress = new QLabel(this);
    lb_Progress->setObjectName(QStringLiteral("lb_Progress"));
    lb_Progress->setTextFormat(Qt::PlainText);  // file names are shown as they are
    lb_Progress->hide();
    status->addWidget(lb_Progress, 2, 0, 1, 3);
    status->setColumnStretch(0, 1);
    // The stretch gives this part the width that the filter and action boxes leave over.
    controls->addLayout(status, 1);
    page->addLayout(controls);

    RichEdit_Log = new LogView(this);
    RichEdit_Log->setFixedHeight(110);
    RichEdit_Log->setTabChangesFocus(true);  // a read-only log never takes a tab
    page->addWidget(RichEdit_Log);

    // Tab walks the page as it reads: the folders left to right, the tree, the filter, the
    // buttons, the log.
    QWidget* const tabOrder[] = {Edit_LeftPath, bt_LeftBrowse, bt_RightBrowse, Edit_RightPath,
                                 vst_Results,   rb_All,        rb_Changes,     rb_Conflicts,
                                 rb_Errors,     BitBtn_cancel, BitBtn_Sync,    BitBtn_Analyze,
                                 RichEdit_Log};
    // Each call places the second widget right after the first, so the pairs must run in order: 13
    // entries make 12 calls. The widgets must all exist by now.
    for (size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // Comes last because it takes references to the model and the log. It must still exist before
    // Attach calls ShowRows, which tells it to forget its row.
    m_rowMenu = new RowMenu(Session(), *m_model, *RichEdit_Log, this);
    pm_Row = m_rowMenu->Menu();
    RowMenuActions = m_rowMenu->Actions();
}

}  // namespace twinfold
