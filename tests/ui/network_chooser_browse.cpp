// The network folder chooser on a real NetBIOS network. The browsing test in
// test_network_folder_dialog.cpp runs this program inside the client side of its network: only
// there are the test workgroup and its server seen.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "jobs/Job.h"
#include "tests/support/QtTestApp.h"
#include "tests/ui/ModalDriver.h"
#include "ui/controls/PictureButton.h"
#include "ui/dialogs/JobEditorDialog.h"
#include "ui/dialogs/NetworkFolderDialog.h"

namespace twinfold {
namespace {

using test::Click;
using test::WhenShown;

constexpr char kWorkgroup[] = "TFWORKGROUP";
constexpr char kServer[] = "TFBROWSE";
constexpr int kListingTimeoutMs = 120000;

QTreeWidgetItem* Child(QTreeWidgetItem* node, const QString& caption) {
    for (int i = 0; i < node->childCount(); ++i) {
        if (node->child(i)->text(0) == caption) {
            return node->child(i);
        }
    }
    return nullptr;
}

QStringList Captions(const QTreeWidgetItem* node) {
    QStringList captions;
    for (int i = 0; i < node->childCount(); ++i) {
        captions << node->child(i)->text(0);
    }
    return captions;
}

// Double-clicks a node the way a user does and waits until the listing it started (if any)
// has put its nodes into the tree. Returns whether a listing ran.
bool DoubleClick(NetworkFolderDialog& form, QTreeWidgetItem* node) {
    form.tvnet->scrollToItem(node);
    const QPoint centre = form.tvnet->visualItemRect(node).center();
    QTest::mouseClick(form.tvnet->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(form.tvnet->viewport(), Qt::LeftButton, {}, centre);
    if (!form.Listing()) {
        return false;
    }
    EXPECT_EQ(form.tvnet->cursor().shape(), Qt::BusyCursor);
    QSignalSpy finished(&form, &NetworkFolderDialog::ListingFinished);
    EXPECT_TRUE(finished.wait(kListingTimeoutMs));
    EXPECT_FALSE(form.Listing());
    EXPECT_NE(form.tvnet->cursor().shape(), Qt::BusyCursor);
    return true;
}

// Browses from the root to the test server. Returns the server's node.
QTreeWidgetItem* BrowseToServer(NetworkFolderDialog& form) {
    QTreeWidgetItem* root = form.tvnet->topLevelItem(0);
    EXPECT_EQ(root->text(0), "allnetwork");
    EXPECT_TRUE(DoubleClick(form, root));
    QTreeWidgetItem* workgroup = Child(root, kWorkgroup);
    EXPECT_NE(workgroup, nullptr) << Captions(root).join(',').toStdString();
    if (workgroup == nullptr) return nullptr;
    EXPECT_TRUE(DoubleClick(form, workgroup));
    QTreeWidgetItem* server = Child(workgroup, kServer);
    EXPECT_NE(server, nullptr) << Captions(workgroup).join(',').toStdString();
    if (server == nullptr) return nullptr;
    EXPECT_EQ(server->data(0, NetworkFolderDialog::kPathRole).toString(), "\\\\TFBROWSE");
    return server;
}

class OnTheTestNetwork : public ::testing::Test {
  protected:
    void SetUp() override { test::TestApp(); }
};

TEST_F(OnTheTestNetwork, BrowsesDownToAFolderAndShowsAnUnlistableOneAsItsErrorLine) {
    FolderSource source;
    source.UserName = "alice";
    source.PWD = "secret";
    NetworkFolderDialog form(source);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.edit_networkaddr->text(), "\\\\");

    QTreeWidgetItem* server = BrowseToServer(form);
    ASSERT_NE(server, nullptr);
    // The server level writes the address and the account into the source at once.
    QMessageBox* unexpected = nullptr;
    const auto watch = WhenShown<QMessageBox>([&unexpected](QMessageBox* box) {
        unexpected = box;
        box->accept();
    });
    form.Edit_ntUser->setText("bob");
    ASSERT_TRUE(DoubleClick(form, server));
    EXPECT_EQ(unexpected, nullptr);
    EXPECT_EQ(form.edit_networkaddr->text(), "\\\\TFBROWSE");
    EXPECT_EQ(source.FolerAllName, "\\\\TFBROWSE");
    EXPECT_EQ(source.UserName, "bob");
    EXPECT_EQ(source.PWD, "secret");
    ASSERT_EQ(Captions(server), QStringList{"share"});
    QTreeWidgetItem* share = server->child(0);
    EXPECT_EQ(share->data(0, NetworkFolderDialog::kPathRole).toString(), "\\\\TFBROWSE\\share");

    // Listed once: a second double-click on the server lists nothing again.
    EXPECT_FALSE(DoubleClick(form, server));

    ASSERT_TRUE(DoubleClick(form, share));
    EXPECT_EQ(form.edit_networkaddr->text(), "\\\\TFBROWSE\\share");
    QStringList folders = Captions(share);
    folders.sort();
    ASSERT_EQ(folders, (QStringList{"docs", "locked"}));

    QTreeWidgetItem* locked = Child(share, "locked");
    ASSERT_TRUE(DoubleClick(form, locked));
    ASSERT_EQ(Captions(locked), QStringList{QString::fromUtf8("locked,Return Code\uFF1A5")});
    EXPECT_EQ(form.edit_networkaddr->text(), "\\\\TFBROWSE\\share\\locked");
    // The error line names no folder: double-clicking it lists and chooses nothing.
    EXPECT_FALSE(DoubleClick(form, locked->child(0)));
    EXPECT_EQ(form.edit_networkaddr->text(), "\\\\TFBROWSE\\share\\locked");

    QTreeWidgetItem* docs = Child(share, "docs");
    ASSERT_TRUE(DoubleClick(form, docs));
    ASSERT_EQ(Captions(docs), QStringList{"inner"});
    EXPECT_EQ(docs->child(0)->data(0, NetworkFolderDialog::kPathRole).toString(),
              "\\\\TFBROWSE\\share\\docs\\inner");
    EXPECT_EQ(form.edit_networkaddr->text(), "\\\\TFBROWSE\\share\\docs");

    // A folder listed before is chosen again without a new listing.
    EXPECT_FALSE(DoubleClick(form, share));
    EXPECT_EQ(form.edit_networkaddr->text(), "\\\\TFBROWSE\\share");
    EXPECT_EQ(share->childCount(), 2);
    ASSERT_FALSE(DoubleClick(form, docs));

    Click(form.OkButton);
    EXPECT_TRUE(form.Confirmed());
    EXPECT_EQ(source.FolerAllName, "\\\\TFBROWSE\\share\\docs");
    EXPECT_EQ(source.DeviceType, FolderSource::kNetwork);
    EXPECT_EQ(source.UserName, "bob");
}

TEST_F(OnTheTestNetwork, CancelKeepsWhatTheServerLevelWroteAndTheNextOpeningShowsIt) {
    FolderSource source;
    source.FolerAllName = "\\\\old\\place";
    source.UserName = "alice";
    source.PWD = "secret";
    {
        NetworkFolderDialog form(source);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        QTreeWidgetItem* server = BrowseToServer(form);
        ASSERT_NE(server, nullptr);
        form.Edit_NtPwd->setText("changed");
        ASSERT_TRUE(DoubleClick(form, server));
        form.edit_networkaddr->setText("\\\\typed\\after");
        Click(form.CancelButton);
        EXPECT_FALSE(form.Confirmed());
    }
    EXPECT_EQ(source.FolerAllName, "\\\\TFBROWSE");
    EXPECT_EQ(source.PWD, "changed");
    NetworkFolderDialog again(source);
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_EQ(again.edit_networkaddr->text(), "\\\\TFBROWSE");
    EXPECT_EQ(again.Edit_ntUser->text(), "alice");
    EXPECT_EQ(again.Edit_NtPwd->text(), "changed");
    EXPECT_EQ(again.Edit_NtPwd->echoMode(), QLineEdit::Password);
    EXPECT_EQ(again.tvnet->topLevelItemCount(), 1);
    EXPECT_EQ(again.tvnet->topLevelItem(0)->childCount(), 0);
}

// The chooser writes into the editor's copy of the job: cancelling the editor afterwards
// leaves the job as it was.
TEST_F(OnTheTestNetwork, ACancelledEditorKeepsTheJobTheChooserWroteInto) {
    JobList list;
    auto stored = std::make_unique<Job>();
    stored->SyncName = "Shares";
    stored->LFolder.DeviceType = FolderSource::kLocal;
    stored->RFolder.DeviceType = FolderSource::kNetwork;
    stored->RFolder.FolerAllName = "\\\\old\\place";
    stored->RFolder.UserName = "alice";
    list.AppendLoaded(std::move(stored));

    JobEditorDialog editor(list, 0);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    bool browsed = false;
    const auto watch = WhenShown<NetworkFolderDialog>([&browsed](NetworkFolderDialog* chooser) {
        QTreeWidgetItem* server = BrowseToServer(*chooser);
        browsed = server != nullptr && DoubleClick(*chooser, server);
        Click(chooser->CancelButton);
    });
    const auto menu = test::WhenMenuShown(
        [](QMenu* kinds) { test::ClickEntry(kinds, QStringLiteral("Network folder...")); });
    Click(editor.bt_BrowseRight);
    EXPECT_TRUE(browsed);
    EXPECT_EQ(editor.EditedJob().RFolder.FolerAllName, "\\\\TFBROWSE");
    // The field shows what the editor's copy holds now, which is what Apply would store.
    EXPECT_EQ(editor.edit_RightFolder->text(), "\\\\TFBROWSE");
    EXPECT_EQ(editor.lb_RightKind->text(), "Network");
    Click(editor.CancelButton);
    EXPECT_EQ(list.SyncTaskAt(0)->RFolder.FolerAllName, "\\\\old\\place");
    EXPECT_EQ(list.SyncTaskAt(0)->RFolder.UserName, "alice");
}

TEST_F(OnTheTestNetwork, ADoubleClickDuringAListingIsIgnored) {
    FolderSource source;
    NetworkFolderDialog form(source);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTreeWidgetItem* root = form.tvnet->topLevelItem(0);
    const QPoint centre = form.tvnet->visualItemRect(root).center();
    QTest::mouseClick(form.tvnet->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(form.tvnet->viewport(), Qt::LeftButton, {}, centre);
    ASSERT_TRUE(form.Listing());
    QSignalSpy finished(&form, &NetworkFolderDialog::ListingFinished);
    QTest::mouseDClick(form.tvnet->viewport(), Qt::LeftButton, {}, centre);
    ASSERT_TRUE(finished.wait(kListingTimeoutMs));
    EXPECT_EQ(Captions(root), QStringList{kWorkgroup});
    QTest::qWait(50);  // a second listing would have come by now
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(Captions(root), QStringList{kWorkgroup});
}

// Run with the share made invisible: a server without shares adds nothing, shows nothing,
// and is listed again on the next double-click.
TEST_F(OnTheTestNetwork, NoSharesServerIsListedAgain) {
    FolderSource source;
    NetworkFolderDialog form(source);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTreeWidgetItem* server = BrowseToServer(form);
    ASSERT_NE(server, nullptr);
    QMessageBox* unexpected = nullptr;
    const auto watch = WhenShown<QMessageBox>([&unexpected](QMessageBox* box) {
        unexpected = box;
        box->accept();
    });
    ASSERT_TRUE(DoubleClick(form, server));
    EXPECT_EQ(server->childCount(), 0);
    EXPECT_TRUE(DoubleClick(form, server));
    EXPECT_EQ(server->childCount(), 0);
    EXPECT_EQ(unexpected, nullptr);
}

}  // namespace
}  // namespace twinfold
