/*
 * Lets the user pick a folder kind from a popup menu and shows a kind as a small tag.
 * AskFolderKind blocks until the menu closes and hands back one FolderSource value. Such a value
 * can go to ShowFolderKind, which takes its wording from FolderKindText and writes it on a tag
 * made by MakeFolderKindTag. Nothing is kept here between calls.
 */
#include "ui/controls/FolderKindMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>

#include "jobs/FolderSource.h"
#include "ui/dialogs/DialogFrame.h"

namespace twinfold {

int AskFolderKind(QWidget* button, int currentKind) {
    QMenu menu(button);
    menu.setObjectName(QString::fromLatin1(kFolderKindMenuName));
    auto* group = new QActionGroup(&menu);  // owned by the menu
    const auto offer = [&](const QString& text, int kind) {
        QAction* action = menu.addAction(text);
        action->setCheckable(true);
        action->setChecked(kind == currentKind);
        action->setData(kind);
        group->addAction(action);
        // Starts the keyboard highlight on the ticked entry; a kind that matches neither entry
        // leaves both unticked.
        if (kind == currentKind) {
            menu.setActiveAction(action);
        }
    };
    offer(QStringLiteral("Folder on this computer..."), FolderSource::kLocal);
    offer(QStringLiteral("Network folder..."), FolderSource::kNetwork);
    const QAction* chosen = menu.exec(button->mapToGlobal(QPoint(0, button->height())));
    return chosen != nullptr ? chosen->data().toInt() : FolderSource::kNotChosen;
}

QString FolderKindText(int kind) {
    switch (kind) {
        case FolderSource::kLocal:
            return QStringLiteral("This computer");
        case FolderSource::kNetwork:
            return QStringLiteral("Network");
        default:
            return QString();
    }
}

QLabel* MakeFolderKindTag(QWidget* parent, const QRect& place) {
    auto* tag = new QLabel(parent);
    tag->setGeometry(place);
    tag->setAlignment(Qt::AlignCenter);
    tag->setFont(ArialFont(11));
    // The program's own blue (the selected page's colour) on white, as a small framed tag.
    tag->setStyleSheet(
        QStringLiteral("QLabel { color: rgb(38, 87, 136); background: white; "
                       "border: 1px solid rgb(38, 87, 136); border-radius: 4px; }"
                       "QLabel:disabled { color: gray; border-color: gray; }"));
    return tag;
}

void ShowFolderKind(QLabel* tag, int kind) {
    tag->setText(FolderKindText(kind));
    // Hiding goes by the text, so a kind without wording takes the framed box away instead of
    // leaving it empty.
    tag->setVisible(!tag->text().isEmpty());
}

}  // namespace twinfold
