/*
 * Stacks a title, a text and a button in one column, all built in the constructor and owned by the
 * page through Qt's parent links. The page makes no job itself: a click on the button is passed on
 * as NewJobAsked, for whoever connects to it. After construction no code here changes the
 * controls.
 */
#include "ui/mainwindow/WelcomePage.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/controls/WindowKeys.h"
#include "ui/dialogs/DialogFrame.h"

namespace twinfold {

namespace {

// The program's own blue, as the selected page and the folder kind tags show it.
constexpr char kButtonStyle[] =
    "QPushButton { color: white; background: rgb(38, 87, 136); border: none;"
    " border-radius: 4px; padding: 8px 22px; }"
    "QPushButton:hover { background: rgb(52, 112, 171); }"
    "QPushButton:focus { outline: none; border: 2px dotted white; }";

}  // namespace

WelcomePage::WelcomePage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("WelcomePage"));
    setWindowTitle(QStringLiteral("Default"));
    auto* column = new QVBoxLayout(this);  // owned by the page, like every control below
    // With the stretch of 3 at the end, spare height is split 2 to 3: of 100 spare pixels 40 go
    // above and 60 below, so the block sits a little above the middle.
    column->addStretch(2);

    auto* title = new QLabel(QStringLiteral("Welcome to Twinfold"), this);
    title->setObjectName(QStringLiteral("WelcomeTitle"));
    title->setFont(ArialFont(22));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addSpacing(12);

    auto* text = new QLabel(
        QStringLiteral(
            "Twinfold keeps two folders in step: a folder on this computer and another one "
            "here or on a network share.\n\n"
            "A job names the two folders. Analyze compares them and shows every file that "
            "differs; you choose which way each one goes, and Sync copies them. Nothing is "
            "ever deleted: a file that is replaced is kept in the folder's __Save__ folder."),
        this);
    text->setObjectName(QStringLiteral("WelcomeText"));
    text->setFont(ArialFont(13));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    // A fixed width lets the wrapped text take the height it needs.
    text->setFixedWidth(520);
    // The height is measured once, here, so the text, font and word wrap must already be set;
    // changing one of them later means measuring again.
    text->setMinimumHeight(text->heightForWidth(520));
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addSpacing(24);

    NewJobButton = new QPushButton(QStringLiteral("Make the first job\u2026"), this);
    NewJobButton->setObjectName(QStringLiteral("NewJobButton"));
    NewJobButton->setFont(ArialFont(14));
    NewJobButton->setStyleSheet(QString::fromLatin1(kButtonStyle));
    NewJobButton->setCursor(Qt::PointingHandCursor);
    // The key's name is taken from kNewJobKey, so the tooltip follows when the shortcut changes.
    NewJobButton->setToolTip(
        QStringLiteral("Add a new job (%1)").arg(kNewJobKey.toString(QKeySequence::NativeText)));
    connect(NewJobButton, &QPushButton::clicked, this, &WelcomePage::NewJobAsked);
    column->addWidget(NewJobButton, 0, Qt::AlignHCenter);
    column->addStretch(3);
}

}  // namespace twinfold
