/*
 * Builds the network folder window and fills its tree one level per double-click, with the depth
 * of the current node deciding which listing runs. StartListing hands the blocking call to the
 * thread pool and brings the result back to the window's thread, so tree items are created only
 * there. The address edit is what counts in the end: double-clicks on servers and on the nodes
 * below them copy an address into it, and OK reads the edit, not the tree. No tree node is removed
 * here, so the node pointer held by a running listing stays good while the window lives.
 */
#include "ui/dialogs/NetworkFolderDialog.h"
#include "ui/controls/DialogKeys.h"

#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include "jobs/FolderKind.h"
#include "jobs/FolderSource.h"
#include "ui/controls/PictureButton.h"
#include "ui/controls/PictureHelpers.h"
#include "ui/controls/PictureNames.h"
#include "ui/dialogs/DialogFrame.h"
#include "ui/dialogs/NetListing.h"

namespace twinfold {

namespace {

constexpr char16_t kPng[] = u"PNG";
// These four are indexes into pictures::kNetworkTree, so their values must follow the order of
// that table.
constexpr int kNetworkPicture = 0;
constexpr int kComputerPicture = 1;
constexpr int kFolderPicture = 2;
constexpr int kFindComputerPicture = 3;

// The start of the line ListNetSubfolders gives for a folder it cannot list.
constexpr char kUnlistableLine[] = "Can not open folder:";

// Puts two pictures into one icon, and the view draws the second while the row is selected.
// Servers pass two different pictures; the other nodes pass the same index twice and so look alike
// in both states.
QIcon NodeIcon(int picture, int selectedPicture, qreal ratio) {
    const auto load = [ratio](int index) {
        return LoadPicture(QString::fromLatin1(pictures::kNetworkTree[index].data(),
                                               qsizetype(pictures::kNetworkTree[index].size())),
                           kPng, ratio);
    };
    QIcon icon;
    icon.addPixmap(load(picture), QIcon::Normal);
    icon.addPixmap(load(selectedPicture), QIcon::Selected);
    return icon;
}

// Counts the parents above a node: the root gives 0, a domain 1, a server 2, a share 3 and a
// folder inside it 4 or more. tvnetDblClick relies on these numbers, so another layer in the tree
// would shift its cases.
int Level(const QTreeWidgetItem* node) {
    int level = 0;
    for (const QTreeWidgetItem* up = node->parent(); up != nullptr; up = up->parent()) {
        ++level;
    }
    return level;
}

// Gives an empty string for a domain node, which has no path data, and for the root, whose path is
// stored empty.
QString NodePath(const QTreeWidgetItem* node) {
    return node->data(0, NetworkFolderDialog::kPathRole).toString();
}

// AddPathChildren stores such a line whole as the node's path, so the prefix can still be
// recognised when the node is double-clicked later.
bool IsUnlistableLine(const QString& path) {
    return path.startsWith(QLatin1String(kUnlistableLine));
}

}  // namespace

NetworkFolderDialog::NetworkFolderDialog(FolderSource& source, QWidget* parent)
    : QDialog(parent), m_source(source) {
    PictureButton* background =
        SetUpPictureDialog(this, kClientWidth, kClientHeight, u"ChooseNetWorkBack");
    Panel_network = new QWidget(this);
    Panel_network->setObjectName(QStringLiteral("Panel_network"));
    Panel_network->setGeometry(0, 0, kClientWidth, kClientHeight);
    // Every control stands on the panel, the background picture (the drag handle) at its back.
    background->setParent(Panel_network);
    background->lower();

    const QFont arial = ArialFont(11);
    const auto label = [&](const char* name, const char* text, QRect place) {
        auto* control = new QLabel(QString::fromLatin1(text), Panel_network);
        control->setObjectName(QString::fromLatin1(name));
        control->setFont(arial);
        control->setGeometry(place);
    };
    const auto edit = [&](const char* name, QRect place) {
        auto* control = new QLineEdit(Panel_network);
        control->setObjectName(QString::fromLatin1(name));
        control->setFont(arial);
        control->setFrame(false);
        control->setGeometry(place);
        return control;
    };
    label("lb_networkaddr", "Address", QRect(17, 41, 55, 13));
    edit_networkaddr = edit("edit_networkaddr", QRect(67, 38, 521, 20));
    edit_networkaddr->setText(QStringLiteral("\\\\"));
    label("lb_networkuser", "User ", QRect(17, 77, 41, 13));
    Edit_ntUser = edit("Edit_ntUser", QRect(65, 72, 121, 20));
    label("lb_networkpwd", "Password", QRect(207, 77, 49, 13));
    Edit_NtPwd = edit("Edit_NtPwd", QRect(263, 72, 121, 20));
    Edit_NtPwd->setEchoMode(QLineEdit::Password);
    Edit_NtPwd->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));

    tvnet = new QTreeWidget(Panel_network);
    tvnet->setObjectName(QStringLiteral("tvnet"));
    tvnet->setGeometry(14, 108, 588, 238);
    tvnet->setFont(QFont(QStringLiteral("MS Sans Serif")));
    tvnet->setHeaderHidden(true);
    tvnet->setColumnCount(1);
    tvnet->setIconSize(QSize(16, 16));
    tvnet->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // tvnetDblClick opens the tree itself after a listing. The built-in expansion would also
    // toggle the node on the same double-click.
    tvnet->setExpandsOnDoubleClick(false);
    tvnet->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(tvnet, &QTreeWidget::itemDoubleClicked, this, [this] { tvnetDblClick(); });

    OkButton = MakeHoverButton(Panel_network, u"Ok", QRect(457, 356, 66, 25));
    CancelButton = MakeHoverButton(Panel_network, u"Cancel", QRect(534, 356, 66, 25));
    SMCLoseBtn = MakeHoverImage(Panel_network, u"SMCLoseBtn", QRect(591, 6, 22, 17));
    connect(OkButton, &PictureButton::OnClick, this, [this] { OkButtonClick(); });
    connect(CancelButton, &PictureButton::OnClick, this, &QDialog::reject);
    connect(SMCLoseBtn, &PictureButton::OnClick, this, &QDialog::reject);
    BindDialogKeys(this, {OkButton}, CancelButton);
}

QString NetworkFolderDialog::ChosenPath() const {
    return QString::fromStdString(m_source.FolerAllName);
}

void NetworkFolderDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window gets a show event each time it is shown. The flag lets the fields be loaded once,
    // so a later show does not overwrite what the user has typed.
    if (!m_shown) {
        m_shown = true;
        CentreOnScreen(this);
        FormShow();
    }
}

void NetworkFolderDialog::FormShow() {
    m_confirmed = false;
    // A source without a network folder keeps the designed "\\", where typing a server
    // begins.
    if (DeviceKindOfPath(m_source.FolerAllName) == FolderSource::kNetwork) {
        edit_networkaddr->setText(QString::fromStdString(m_source.FolerAllName));
    }
    Edit_ntUser->setText(QString::fromStdString(m_source.UserName));
    Edit_NtPwd->setText(QString::fromStdString(m_source.PWD));
    // The root is made once and kept. It starts without children, and that is what makes the first
    // double-click on it list the domains.
    if (m_root == nullptr) {
        m_root = new QTreeWidgetItem(tvnet, {QStringLiteral("allnetwork")});
        m_root->setIcon(0, NodeIcon(kNetworkPicture, kNetworkPicture, devicePixelRatioF()));
        m_root->setData(0, kPathRole, QString());
        m_root->setData(0, kHasPathRole, true);
    }
}

// Checks first and writes afterwards: an address of no known kind returns before the source is
// touched and leaves the window open for another try. For example, \\server\share\folder is stored
// with kind 2, while /path/to/folder is stored with kind 1.
void NetworkFolderDialog::OkButtonClick() {
    // The address is stored as typed, and as the kind it really is: a folder on this computer
    // typed here is a local folder. Text of no known kind would be no folder at all.
    const std::string address = edit_networkaddr->text().toStdString();
    const FolderSource::DeviceKind kind = DeviceKindOfPath(address);
    if (kind == FolderSource::kNotChosen) {
        ShowInformationMessage(
            this, QStringLiteral("\"%1\" is not the address of a folder. Write a network "
                                 "folder as \\\\server\\share\\folder or "
                                 "smb://server/share/folder, a folder on this computer as "
                                 "/path/to/folder.")
                      .arg(edit_networkaddr->text().trimmed()));
        return;
    }
    // The user name and password are stored for a local folder too, just as they stand in the
    // edits.
    m_source.FolerAllName = address;
    m_source.UserName = Edit_ntUser->text().toStdString();
    m_source.PWD = Edit_NtPwd->text().toStdString();
    m_source.DeviceType = kind;
    m_confirmed = true;
    accept();
}

// `work` runs on a pool thread and must not touch widgets or members, so callers give it copies of
// the strings it needs. `done` runs later on the window's thread and gets back the node the
// listing was started for. The caller must have checked m_listing already; it is not tested here.
void NetworkFolderDialog::StartListing(
    QTreeWidgetItem* node, std::function<NetListing()> work,
    std::function<void(QTreeWidgetItem*, const NetListing&)> done) {
    m_listing = true;
    tvnet->setCursor(Qt::BusyCursor);
    // The dialog is the receiver, so when it is destroyed before the listing ends the callback is
    // dropped, and `this` and `node` are not used any more.
    RunNetListing(std::move(work), this,
                  [this, node, done = std::move(done)](const NetListing& listing) {
                      // The flag and the cursor are put back before `done`, and the signal comes
                      // last. Whoever waits for ListingFinished therefore finds Listing() false
                      // and the new nodes in place.
                      m_listing = false;
                      tvnet->unsetCursor();
                      done(node, listing);
                      emit ListingFinished();
                  });
}

void NetworkFolderDialog::tvnetDblClick() {
    QTreeWidgetItem* node = tvnet->currentItem();
    if (node == nullptr || m_listing) {
        return;
    }
    // No children means either not listed yet or listed without a result, so a server that failed
    // to answer can be tried again with another double-click.
    const bool empty = node->childCount() == 0;
    switch (Level(node)) {
        case 0:
            if (empty) {
                m_currentNode = node;
                StartListing(
                    node,
                    [] {
                        NetListing listing;
                        listing.domains = EnumNetworkDomains();
                        return listing;
                    },
                    [this](QTreeWidgetItem* parent, const NetListing& listing) {
                        // A domain node gets no path data. Its caption is all it carries, and the
                        // next level passes that caption on as the domain to list, so the text
                        // must stay the exact name.
                        for (const std::string& domain : listing.domains) {
                            auto* child =
                                new QTreeWidgetItem(parent, {QString::fromStdString(domain)});
                            child->setIcon(
                                0, NodeIcon(kNetworkPicture, kNetworkPicture, devicePixelRatioF()));
                        }
                        // New children would stay hidden under a closed parent, since double-click
                        // expansion is turned off. The call opens the whole tree, not just this
                        // node.
                        tvnet->expandAll();
                    });
            }
            return;
        case 1:
            if (empty) {
                const std::string domain = node->text(0).toStdString();
                StartListing(
                    node,
                    [domain] {
                        NetListing listing;
                        listing.servers = EnumDomainServers(domain);
                        return listing;
                    },
                    [this](QTreeWidgetItem* parent, const NetListing& listing) {
                        for (const NetServer& server : listing.servers) {
                            auto* child = new QTreeWidgetItem(
                                parent, {QString::fromStdString(server.caption)});
                            child->setData(0, kPathRole, QString::fromStdString(server.path));
                            child->setData(0, kHasPathRole, true);
                            child->setIcon(0, NodeIcon(kFindComputerPicture, kComputerPicture,
                                                       devicePixelRatioF()));
                        }
                        tvnet->expandAll();
                    });
            }
            return;
        case 2:
            if (empty) {
                // The address is built from the caption, not from the path stored in the node, so
                // the caption of a server must be something NormalizeUncPath can turn into an
                // address.
                edit_networkaddr->setText(
                    QString::fromStdString(NormalizeUncPath(node->text(0).toStdString())));
                m_source.FolerAllName = edit_networkaddr->text().toStdString();
                m_source.UserName = Edit_ntUser->text().toStdString();
                m_source.PWD = Edit_NtPwd->text().toStdString();
                m_currentNode = node;
                // Both copies are taken now because the user may edit the address while the
                // listing runs: the worker needs a string of its own, and the message must name
                // the server that was tried.
                const std::string probe = m_source.FolerAllName;
                const QString address = edit_networkaddr->text();
                StartListing(
                    node,
                    [probe] {
                        ShareList shares = EnumServerShares(probe);
                        NetListing listing;
                        listing.code = shares.code;
                        listing.paths = std::move(shares.shares);
                        return listing;
                    },
                    [this, address](QTreeWidgetItem* server, const NetListing& listing) {
                        // A server that answers with no shares adds nothing. Error codes other
                        // than the two tested below also add no nodes and show no message, and the
                        // node stays open to another try.
                        if (listing.code.Succeeded()) {
                            AddPathChildren(server, listing.paths);
                        } else if (listing.code == kErrorAccessDenied) {
                            ShowPlainMessage(this, QStringLiteral("Connect False!"));
                        } else if (listing.code == kErrorNoNetwork) {
                            ShowPlainMessage(this, QStringLiteral("Cannot Connect:") + address);
                        }
                    });
            }
            return;
        default:
            m_currentNode = node;
            ExpandNetFolder(node);
            return;
    }
}

// Starts a listing when one is needed and copies the path into the address edit straight away,
// without waiting for the result. A folder that already has children is not listed again, but a
// double-click on it still puts its path into the edit.
void NetworkFolderDialog::ExpandNetFolder(QTreeWidgetItem* node) {
    const QString path = NodePath(node);
    // The line of a folder that could not be listed names no folder to list or to choose.
    if (IsUnlistableLine(path)) {
        return;
    }
    // Only a path with a backslash is listed. A node whose path has none can still be chosen as
    // the address.
    if (node->childCount() == 0 && path.contains(u'\\')) {
        const std::string folder = path.toStdString();
        StartListing(
            node,
            [folder] {
                NetListing listing;
                listing.paths = ListNetSubfolders(folder);
                return listing;
            },
            [this](QTreeWidgetItem* parent, const NetListing& listing) {
                AddPathChildren(parent, listing.paths);
            });
    }
    if (!path.isEmpty()) {
        edit_networkaddr->setText(path);
    }
}

// Adds one child for each path, in the order given. The full path goes into the node's data,
// because the caption alone would not be enough to list the folder or to fill the address edit.
void NetworkFolderDialog::AddPathChildren(QTreeWidgetItem* node,
                                          const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        const QString whole = QString::fromStdString(path);
        // The caption starts after the last backslash or colon, whichever comes later. In
        // \\srv\docs\2024 the last backslash is at index 10, so the caption is 2024. With neither
        // character both searches give -1, and the text from index 0, the whole line, is kept.
        const qsizetype cut = std::max(whole.lastIndexOf(u'\\'), whole.lastIndexOf(u':'));
        auto* child = new QTreeWidgetItem(node, {whole.mid(cut + 1)});
        child->setData(0, kPathRole, whole);
        child->setData(0, kHasPathRole, true);
        child->setIcon(0, NodeIcon(kFolderPicture, kFolderPicture, devicePixelRatioF()));
    }
    tvnet->expandAll();
}

}  // namespace twinfold
