#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace twinfold {

struct FolderSource;
struct NetListing;
class PictureButton;
class PictureTextButton;

// Picks a folder on a network share for one side of a job. The caller gives the folder
// source, runs exec() and, when Confirmed() is true afterwards, shows ChosenPath(): OK has
// then written the address, user name and password into the source and set its DeviceType
// to the address's kind (2 for a network path, 1 for a folder on this computer typed here);
// an address of no known kind is refused with a message. Double-clicking a server writes the
// address, user name and password of that moment into the source even when the dialog is cancelled
// later. The user name and password are kept and shown again; nothing uses them to connect.
//
// The network tree is filled level by level on double-click. Every listing runs off the
// user-interface thread; while one runs the tree shows a busy cursor and further
// double-clicks are ignored, and a node that has children is never listed again.
class NetworkFolderDialog : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kClientWidth = 619;
    static constexpr int kClientHeight = 400;

    // Item data roles of the tree's nodes.
    static constexpr int kPathRole = Qt::UserRole;         // the node's full path (TVNode)
    static constexpr int kHasPathRole = Qt::UserRole + 1;  // whether the node carries one

    explicit NetworkFolderDialog(FolderSource& source, QWidget* parent = nullptr);

    [[nodiscard]] bool Confirmed() const { return m_confirmed; }
    // The source's folder path as it stands.
    [[nodiscard]] QString ChosenPath() const;
    // True while a listing runs.
    [[nodiscard]] bool Listing() const { return m_listing; }
    [[nodiscard]] QTreeWidgetItem* CurrentNode() const { return m_currentNode; }

    // The controls, by the names the window is described with.
    QWidget* Panel_network = nullptr;
    QLineEdit* edit_networkaddr = nullptr;
    QLineEdit* Edit_ntUser = nullptr;
    QLineEdit* Edit_NtPwd = nullptr;
    QTreeWidget* tvnet = nullptr;
    PictureTextButton* OkButton = nullptr;
    PictureTextButton* CancelButton = nullptr;
    PictureButton* SMCLoseBtn = nullptr;

  signals:
    // A listing has ended and its nodes (if any) are in the tree.
    void ListingFinished();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FormShow();
    void tvnetDblClick();
    void OkButtonClick();
    void ExpandNetFolder(QTreeWidgetItem* node);
    void AddPathChildren(QTreeWidgetItem* node, const std::vector<std::string>& paths);
    void StartListing(QTreeWidgetItem* node, std::function<NetListing()> work,
                      std::function<void(QTreeWidgetItem*, const NetListing&)> done);

    FolderSource& m_source;  // borrowed from the caller's job
    bool m_confirmed = false;
    bool m_shown = false;
    bool m_listing = false;
    QTreeWidgetItem* m_currentNode = nullptr;
    QTreeWidgetItem* m_root = nullptr;
};

}  // namespace twinfold
