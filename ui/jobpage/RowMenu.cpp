/*
 * Builds one context menu up front, fits it to a results row when it pops up, and carries out what
 * the user picks. Show stores the row and the paths of its previous versions; the pick arrives
 * later as a signal, through Command for the fixed entries or Choose for the marks. Opening goes
 * straight to the desktop, while deleting and restoring ask in a box first and do their work when
 * it finishes. These steps share the stored row, which may be cleared between them, so a pick and
 * an answer each test it again, along with whether the rows are lent out.
 */
#include "ui/jobpage/RowMenu.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QUrl>
#include <QWidget>

#include "engine/EngineTexts.h"
#include "engine/JobSession.h"
#include "engine/RowFileCommands.h"
#include "network/SmbPath.h"
#include "platform/FileSystem.h"
#include "platform/PathParts.h"
#include "ui/jobpage/LogView.h"
#include "ui/jobpage/ResultsModel.h"

namespace twinfold {

namespace {

QString FromStd(const std::string& text) { return QString::fromStdString(text); }

// Lets the desktop open a row's file or folder: a local path as a file, a network one as
// its smb:// address.
void OpenPath(const std::string& path) {
    // The path is empty for a side without a file, and for the previous version of a folder row,
    // which Show does not look up.
    if (path.empty()) return;
    QDesktopServices::openUrl(IsNetworkPath(path) ? QUrl(FromStd(SmbUrlOf(path)))
                                                  : QUrl::fromLocalFile(FromStd(path)));
}

// The folder that holds a row's file, by the separator of the path's kind.
std::string FolderOfRowPath(const std::string& path) {
    return std::string(FolderOf(path, IsNetworkPath(path) ? kNetworkSeparator : '/'));
}

}  // namespace

RowMenu::RowMenu(JobSession& session, ResultsModel& model, LogView& log, QWidget* parent)
    : QObject(parent), m_session(session), m_model(model), m_log(log), m_parent(parent) {
    m_menu = new QMenu(parent);
    m_menu->setObjectName(QStringLiteral("pm_Row"));
    // The order of these calls matters: Show pairs m_actions with its flags by position, so a new
    // entry needs a flag at the same place there. Separators go to the menu directly and take no
    // position.
    const auto add = [this](const char* caption, Entry entry) {
        QAction* action = m_menu->addAction(QString::fromLatin1(caption));
        connect(action, &QAction::triggered, this, [this, entry] { Command(entry); });
        m_actions.push_back(action);
    };
    add("Open Left File", kOpenLeftFile);
    add("Open Right File", kOpenRightFile);
    add("Open Left Folder", kOpenLeftFolder);
    add("Open Right Folder", kOpenRightFolder);
    m_menu->addSeparator();
    add("Delete Left File", kDeleteLeftFile);
    add("Delete Right File", kDeleteRightFile);
    m_menu->addSeparator();
    add("Restore the left file", kRestoreLeft);
    add("Restore the right file", kRestoreRight);
    add("Open the previous file of left", kOpenPreviousLeft);
    add("Open the previous file of right", kOpenPreviousRight);

    m_choiceSeparator = new QAction(m_menu);
    m_choiceSeparator->setSeparator(true);
    // These actions belong to the menu but are not added to it yet; Show adds the ones a row
    // offers. It uses the choice's value as the index, so this list must follow the values of
    // MarkChoice from 0.
    for (const MarkChoice choice : {MarkChoice::kKeepLeft, MarkChoice::kKeepRight,
                                    MarkChoice::kKeepBoth, MarkChoice::kSaveOther}) {
        const std::string_view text = MarkChoiceText(choice);
        // The text is a view that need not end in a null, so its length is passed along.
        auto* action = new QAction(
            QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), m_menu);
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, choice] { Choose(choice); });
        m_choiceActions.push_back(action);
    }
}

void RowMenu::Show(SyncRow* row, const QPoint& globalPos) {
    if (!row || m_session.RowsLent()) return;
    m_row = row;
    // Cleared first, because a folder row skips the lookup below and must not inherit the paths of
    // the row before it.
    m_previousLeft.clear();
    m_previousRight.clear();
    bool leftExists = false;
    bool rightExists = false;
    if (row->data.IsFolder != 1) {
        const Job& job = m_session.BoundJob();
        m_previousLeft = PreviousVersionOf(*row, RowSide::kLeft, job, m_session.DataFolder());
        m_previousRight = PreviousVersionOf(*row, RowSide::kRight, job, m_session.DataFolder());
        // The path alone is not enough: a regular file must be there now for MenuEnablesFor to be
        // told that a previous version exists.
        leftExists = !m_previousLeft.empty() && QFileInfo(FromStd(m_previousLeft)).isFile();
        rightExists = !m_previousRight.empty() && QFileInfo(FromStd(m_previousRight)).isFile();
    }
    const RowMenuEnables enables = MenuEnablesFor(*row, leftExists, rightExists);
    // One flag for each entry, in the order the constructor added them. Position 4, counted from
    // 0, is "Delete Left File" and takes deleteLeft; position 8 opens the previous left file and
    // shares restoreLeft with position 6.
    const bool enabled[] = {enables.left,        enables.right,        enables.left,
                            enables.right,       enables.deleteLeft,   enables.deleteRight,
                            enables.restoreLeft, enables.restoreRight, enables.restoreLeft,
                            enables.restoreRight};
    for (size_t i = 0; i < m_actions.size(); ++i) m_actions[i]->setEnabled(enabled[i]);

    // A marked row's choices follow the usual entries; a row without them shows none.
    m_menu->removeAction(m_choiceSeparator);
    for (QAction* action : m_choiceActions) m_menu->removeAction(action);
    const std::vector<MarkChoice> offered = ChoicesFor(row->data, JobRowOf(*row).oneWay);
    if (!offered.empty()) m_menu->addAction(m_choiceSeparator);
    for (const MarkChoice choice : offered) {
        QAction* action = m_choiceActions[static_cast<size_t>(choice)];
        // setChecked does not emit triggered, so showing the present choice does not apply it
        // again through Choose. A click flips the check mark by itself, which is why it is set
        // anew at each opening.
        action->setChecked(IsChosen(row->data, choice));
        m_menu->addAction(action);
    }
    // popup returns at once, so the rows may be replaced or lent before an entry is picked;
    // Command and Choose test for both.
    m_menu->popup(globalPos);
}

void RowMenu::Command(Entry entry) {
    SyncRow* row = m_row;
    if (!row || m_session.RowsLent()) return;
    const SyncRowData& cells = row->data;
    switch (entry) {
        case kOpenLeftFile:
            OpenPath(cells.LeftPath);
            break;
        case kOpenRightFile:
            OpenPath(cells.RightPath);
            break;
        case kOpenLeftFolder:
            OpenPath(FolderOfRowPath(cells.LeftPath));
            break;
        case kOpenRightFolder:
            OpenPath(FolderOfRowPath(cells.RightPath));
            break;
        case kDeleteLeftFile:
            DeleteFile(true);
            break;
        case kDeleteRightFile:
            DeleteFile(false);
            break;
        case kRestoreLeft:
            RestoreFile(true);
            break;
        case kRestoreRight:
            RestoreFile(false);
            break;
        case kOpenPreviousLeft:
            // This is the path found when the menu opened; it is not looked up again.
            OpenPath(m_previousLeft);
            break;
        case kOpenPreviousRight:
            OpenPath(m_previousRight);
            break;
    }
}

void RowMenu::Choose(MarkChoice choice) {
    SyncRow* row = m_row;
    if (!row || m_session.RowsLent()) return;
    // A false result ends it here, so the model and the totals are refreshed only after a choice
    // was applied.
    if (!ApplyMarkChoice(*row, choice)) return;
    m_model.RowChanged(*row);
    m_session.RefreshTotals();
}

// Command has already checked the row, so it is used here without a test. The answer comes after
// this method has returned and needs a check of its own.
void RowMenu::DeleteFile(bool left) {
    SyncRow* asked = m_row;
    const RowSide side = left ? RowSide::kLeft : RowSide::kRight;
    // Copied, since the failure text needs the path later, when the row's cell may have changed.
    const std::string path = left ? asked->data.LeftPath : asked->data.RightPath;
    // Serves the question's text alone; DeleteRowFile is not given it, but gets the job and the
    // data folder.
    const std::string saved =
        PreviousVersionOf(*asked, side, m_session.BoundJob(), m_session.DataFolder());
    auto* box =
        new QMessageBox(QMessageBox::Question, QStringLiteral("Twinfold"),
                        QStringLiteral("Do you want to delete the file %1?").arg(FromStd(path)),
                        QMessageBox::Yes | QMessageBox::No, m_parent);
    box->setObjectName(QStringLiteral("DeleteQuestionBox"));
    // Plain text keeps a file name with characters such as < or & from being read as markup.
    box->setTextFormat(Qt::PlainText);
    // The quoted words repeat the captions set in the constructor and must change with them. Both
    // values go into one arg call, so a %2 inside the path stays as it is instead of being
    // replaced by the caption.
    box->setInformativeText(
        QStringLiteral("It is kept in %1, where \"%2\" brings it back.")
            .arg(FromStd(saved), left ? QStringLiteral("Restore the left file")
                                      : QStringLiteral("Restore the right file")));
    // Pressing Enter without reading keeps the file.
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Until the check has passed, asked is compared but not dereferenced, as the row may no longer
    // exist: Forget clears m_row when the rows are replaced. Opening the menu on another row also
    // changes m_row and so drops the answer.
    connect(box, &QMessageBox::finished, this, [this, box, asked, side, path] {
        // The rows may have been rebuilt while the question was open.
        if (box->clickedButton() != box->button(QMessageBox::Yes) || m_row != asked || !asked ||
            m_session.RowsLent()) {
            return;
        }
        const RowFileOutcome outcome =
            DeleteRowFile(*asked, side, m_session.BoundJob(), m_session.DataFolder());
        if (outcome.error.Succeeded()) {
            m_log.AppendLine(FromStd(DeletedToSaveLine(outcome)));
            m_model.RowChanged(*asked);
            m_session.RefreshTotals();
            return;
        }
        // Shown without a nested event loop; the answer changes nothing either way.
        auto* failed = new QMessageBox(QMessageBox::Warning, QStringLiteral("Twinfold"),
                                       FromStd(DeleteFailedText(path)),
                                       QMessageBox::Ok | QMessageBox::Cancel, m_parent);
        failed->setObjectName(QStringLiteral("DeleteFailedBox"));
        failed->setTextFormat(Qt::PlainText);
        failed->setInformativeText(FromStd(FailureReason(outcome.error)));
        failed->setAttribute(Qt::WA_DeleteOnClose);
        failed->open();
    });
    box->open();
}

void RowMenu::RestoreFile(bool left) {
    SyncRow* asked = m_row;
    const RowSide side = left ? RowSide::kLeft : RowSide::kRight;
    // Not taken from the row's cell, which is empty when the side has no file now; the question
    // must name a path in that case too.
    const std::string path = RowFilePath(*asked, side, m_session.BoundJob());
    // A path in the cell means that a file would be replaced, and this picks the wording of the
    // question.
    const bool replaces = !(left ? asked->data.LeftPath : asked->data.RightPath).empty();
    const QString question =
        QStringLiteral("Are your still want to restore this file?\n\n") +
        (replaces ? QStringLiteral("The previous version replaces %1, which is kept as the "
                                   "previous version in its place.")
                  : QStringLiteral("The previous version is put back as %1."))
            .arg(FromStd(path));
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Twinfold"), question,
                                QMessageBox::Yes | QMessageBox::No, m_parent);
    box->setObjectName(QStringLiteral("RestoreQuestionBox"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box, asked, side, left] {
        // The rows may have been rebuilt while the question was open.
        if (box->clickedButton() != box->button(QMessageBox::Yes) || m_row != asked || !asked ||
            m_session.RowsLent()) {
            return;
        }
        const RowFileOutcome outcome =
            RestoreRowFile(*asked, side, m_session.BoundJob(), m_session.DataFolder());
        const bool restored = outcome.error.Succeeded();
        m_log.AppendLine(
            FromStd(RestoreResultLine(left, restored)) +
                (restored ? QString()
                          : QStringLiteral(" (%1)").arg(FromStd(FailureReason(outcome.error)))),
            !restored);
        // Tested apart from success, so a file that was moved aside is named in the log even if
        // the restore failed.
        if (!outcome.savedAt.empty()) {
            m_log.AppendLine(QStringLiteral("The replaced file is kept in ") +
                             FromStd(outcome.savedAt));
        }
        // Done after a failed restore as well, unlike in DeleteFile.
        m_model.RowChanged(*asked);
        m_session.RefreshTotals();
    });
    box->open();
}

}  // namespace twinfold
