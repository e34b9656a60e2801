#include "ui/dialogs/LocalFolderDialog.h"
#include "ui/controls/DialogKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QStorageInfo>
#include <QTimer>
#include <QTreeView>

#include "jobs/FolderKind.h"
#include "jobs/FolderSource.h"
#include "settings/AppSettings.h"
#include "ui/controls/PictureButton.h"
#include "ui/dialogs/DialogFrame.h"

namespace twinfold {

namespace {

// Folders where removable and network volumes are mounted; their parents are opened in the
// tree so that a volume is one click away.
bool IsUserVolume(const QString& mountPoint) {
    return mountPoint.startsWith(u"/media/") || mountPoint.startsWith(u"/run/media/") ||
           mountPoint.startsWith(u"/mnt/");
}

}  // namespace

LocalFolderDialog::LocalFolderDialog(FolderSource& source, QWidget* parent)
    : QDialog(parent), m_source(source) {
    SetUpPictureDialog(this, kClientWidth, kClientHeight, u"ChooseRoBack");
    SMCLoseBtn = MakeHoverImage(this, u"SMCLoseBtn", QRect(611, 6, 22, 17));

    QFont arial = ArialFont(11);
    arial.setPointSize(8);
    auto* label = new QLabel(QStringLiteral("Address"), this);
    label->setObjectName(QStringLiteral("Label_Address"));
    label->setFont(arial);
    label->setGeometry(22, 43, 55, 13);

    Edit_Address = new QLineEdit(this);
    Edit_Address->setObjectName(QStringLiteral("Edit_Address"));
    Edit_Address->setFrame(false);
    Edit_Address->setGeometry(73, 42, 541, 20);

    m_model = new QFileSystemModel(this);
    m_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    m_model->setRootPath(QString());
    strv1 = new QTreeView(this);
    strv1->setObjectName(QStringLiteral("strv1"));
    strv1->setGeometry(22, 71, 596, 302);
    strv1->setModel(m_model);
    strv1->setHeaderHidden(true);
    strv1->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    for (int column = 1; column < m_model->columnCount(); ++column) {
        strv1->hideColumn(column);
    }
    strv1->setSelectionMode(QAbstractItemView::SingleSelection);
    strv1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(strv1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { strv1Change(); });
    // Folders are listed in the background: when the chosen folder's neighbours arrive, bring
    // it back into view once the view has laid them out.
    // Folders are listed and sorted in the background: while they arrive, keep the chosen
    // folder in view once the view has laid the new rows out.
    const auto keepInView = [this] {
        if (strv1->currentIndex().isValid()) {
            QTimer::singleShot(0, strv1, [this] {
                strv1->scrollTo(strv1->currentIndex(), QAbstractItemView::PositionAtCenter);
            });
        }
    };
    connect(m_model, &QAbstractItemModel::rowsInserted, this, keepInView);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, keepInView);

    MakeFolderButton = MakeHoverButton(this, u"MakeFolderButton", QRect(25, 394, 138, 25));
    OkButton = MakeHoverButton(this, u"Ok", QRect(475, 394, 66, 25));
    CancelButton = MakeHoverButton(this, u"Cancel", QRect(550, 394, 66, 25));
    connect(MakeFolderButton, &PictureButton::OnClick, this, [this] { MakeFolderButtonClick(); });
    connect(OkButton, &PictureButton::OnClick, this, [this] { OkButtonClick(); });
    connect(CancelButton, &PictureButton::OnClick, this, &QDialog::reject);
    connect(SMCLoseBtn, &PictureButton::OnClick, this, &QDialog::reject);
    BindDialogKeys(this, {OkButton}, CancelButton);
}

QString LocalFolderDialog::ChosenPath() const {
    return QFile::decodeName(m_source.FolerAllName.c_str());
}

void LocalFolderDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        CentreOnScreen(this);
        FormShow();
    }
}

void LocalFolderDialog::FormShow() {
    m_confirmed = false;
    const QString folder = QFile::decodeName(m_source.FolerAllName.c_str());
    if (!folder.isEmpty() && QFileInfo(folder).isAbsolute() && QFileInfo(folder).isDir()) {
        SelectFolder(folder);
        Edit_Address->setText(QDir::toNativeSeparators(folder));
        strv1->setFocus();
        return;
    }
    // Nothing to preselect: open the tree at the user's home folder and the mounted volumes,
    // without choosing any of them.
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && IsUserVolume(volume.rootPath())) {
            strv1->expand(m_model->index(QFileInfo(volume.rootPath()).absolutePath()));
        }
    }
    const QModelIndex home = m_model->index(QDir::homePath());
    if (home.isValid()) {
        for (QModelIndex up = home.parent(); up.isValid(); up = up.parent()) {
            strv1->expand(up);
        }
        strv1->expand(home);
        strv1->scrollTo(home, QAbstractItemView::PositionAtTop);
    }
}

bool LocalFolderDialog::SelectFolder(const QString& path) {
    const QModelIndex index = m_model->index(path);
    if (!index.isValid() || QDir::cleanPath(m_model->filePath(index)) != QDir::cleanPath(path)) {
        return false;
    }
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) {
        strv1->expand(up);
    }
    strv1->setCurrentIndex(index);
    strv1->scrollTo(index, QAbstractItemView::PositionAtCenter);
    return true;
}

void LocalFolderDialog::strv1Change() {
    const QModelIndex current = strv1->currentIndex();
    Edit_Address->setText(current.isValid() ? QDir::toNativeSeparators(m_model->filePath(current))
                                            : QString());
}

void LocalFolderDialog::OkButtonClick() {
    const QString address = Edit_Address->text();
    const std::string path = QFile::encodeName(address).toStdString();
    // The folder is stored as the kind it really is: this chooser takes folders on this
    // computer only, and a relative path would name a different folder wherever the program
    // happened to run. An empty address stays allowed; the analysis refuses it by name.
    switch (DeviceKindOfPath(path)) {
        case FolderSource::kNetwork:
            ShowInformationMessage(this, QStringLiteral("\"%1\" is a network folder. Choose it "
                                                        "as a network folder: Browse, then "
                                                        "\"Network folder...\".")
                                             .arg(address.trimmed()));
            return;
        case FolderSource::kNotChosen:
            if (!address.trimmed().isEmpty()) {
                ShowInformationMessage(this, QStringLiteral("\"%1\" is not the full path of a "
                                                            "folder: it must begin with /.")
                                                 .arg(address.trimmed()));
                return;
            }
            break;
        default:
            break;
    }
    m_source.FolerAllName = path;
    m_source.DeviceType = FolderSource::kLocal;
    m_confirmed = true;
    accept();
}

void LocalFolderDialog::MakeFolderButtonClick() {
    const QString base = Edit_Address->text().trimmed();
    QInputDialog ask(this);
    ask.setWindowTitle(QStringLiteral("Enter New Folder Name"));
    ask.setLabelText(QStringLiteral("Create a new folder \n\n") + base);
    ask.setTextValue(QString());
    if (ask.exec() != QDialog::Accepted) {
        return;
    }
    const QString name = ask.textValue();
    // "." and ".." name no new folder: they would choose the base or its parent instead.
    if (!IsValidFileName(name) || name.trimmed() == u"." || name.trimmed() == u"..") {
        ShowInformationMessage(
            this, QStringLiteral("The name you entered does not meet the requirement!!"));
        return;
    }
    if (name.trimmed().isEmpty()) {
        return;
    }
    const QString separator = QDir::separator();
    const QString path = base + (base.endsWith(separator) ? QString() : separator) + name;
    // A base that is no absolute path would make the folder wherever the program happens to
    // run.
    if (!QDir::isAbsolutePath(base) || !QDir().mkpath(path) || !QFileInfo(path).isDir()) {
        ShowInformationMessage(this, QStringLiteral("Invalid path: \"%1\".").arg(path));
        return;
    }
    SelectFolder(path);
    Edit_Address->setText(path);
}

}  // namespace twinfold
