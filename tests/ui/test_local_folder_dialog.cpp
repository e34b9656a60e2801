/*
 * Drives the local folder dialog through real clicks and compares three things after them: the
 * address box, the folder selected in the tree and the FolderSource the dialog was given. The
 * tests fill `source` first, open the dialog on it, act, and then read both the form and `source`.
 * Folders are made under a temporary directory, so the checks can also look at the disk itself.
 * The message and input boxes that come up on the way are answered by watches set before the click
 * that brings them.
 */
#include <QApplication>
#include <QEnterEvent>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "jobs/FolderSource.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"
#include "tests/ui/ModalDriver.h"
#include "ui/controls/PictureButton.h"
#include "ui/controls/PictureHelpers.h"
#include "ui/dialogs/LocalFolderDialog.h"

namespace twinfold {
namespace {

using test::Click;
using test::WhenShown;

// A failed stat, as for a missing path, counts as no folder. stat follows symbolic links, so a
// link to a folder would count as one.
bool IsDir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class LocalChooser : public ::testing::Test {
  protected:
    void SetUp() override { test::TestApp(); }

    // Fill `source` before calling this, because the dialog takes its first address and selection
    // from it. The window check is an EXPECT since an ASSERT cannot be used in a function that
    // returns a value.
    std::unique_ptr<LocalFolderDialog> Open() {
        auto form = std::make_unique<LocalFolderDialog>(source);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }

    // The path of the tree's selected folder, empty when none is selected.
    static QString Selected(const LocalFolderDialog& form) {
        const QModelIndex current = form.strv1->currentIndex();
        const auto* model = qobject_cast<const QFileSystemModel*>(form.strv1->model());
        return current.isValid() ? model->filePath(current) : QString();
    }

    // Presses "Make New Folder", answers the input box with `name` (or cancels it when
    // `name` is null) and returns the text of a message box that followed, if any.
    static QString MakeFolder(LocalFolderDialog& form, const QString& name,
                              QString* prompt = nullptr) {
        QString message;
        // Both watches are set before the click so that whichever box comes first finds its answer
        // waiting. This one may find no box; `message` then stays empty, which callers read as
        // "nothing was reported".
        const auto messageWatch = WhenShown<QMessageBox>([&message](QMessageBox* box) {
            message = box->text();
            EXPECT_EQ(box->windowTitle(), "Twinfold");
            EXPECT_EQ(box->icon(), QMessageBox::Information);
            box->accept();
        });
        const auto askWatch = WhenShown<QInputDialog>([&](QInputDialog* ask) {
            EXPECT_EQ(ask->windowTitle(), "Enter New Folder Name");
            EXPECT_TRUE(ask->textValue().isEmpty());
            if (prompt != nullptr) {
                *prompt = ask->labelText();
            }
            // Null and empty differ here: only a null QString cancels, while blanks such as "   "
            // are typed in and accepted.
            if (name.isNull()) {
                ask->reject();
                return;
            }
            ask->setTextValue(name);
            ask->accept();
        });
        Click(form.MakeFolderButton);
        QTest::qWait(30);  // lets a message box that must not come show itself
        return message;
    }

    test::TempDir dir;
    FolderSource source;
};

// `source` is preset with a user name to show that OK replaces the path and the device type but
// leaves the other field alone.
TEST_F(LocalChooser, PreselectsTheJobsFolderAndOkStoresTheAddress) {
    test::MakeDirs(dir / "data/photos");
    source.FolerAllName = dir / "data/photos";
    source.UserName = "kept";
    auto form = Open();
    EXPECT_EQ(form->size(), QSize(640, 440));
    EXPECT_EQ(form->Edit_Address->text().toStdString(), dir / "data/photos");
    EXPECT_EQ(Selected(*form).toStdString(), dir / "data/photos");
    EXPECT_FALSE(form->Confirmed());

    // Choosing another folder in the tree puts it into the address.
    const auto* model = qobject_cast<const QFileSystemModel*>(form->strv1->model());
    // Setting the current index stands in for a click on the row; the address must follow the
    // tree's selection without any further step.
    form->strv1->setCurrentIndex(model->index(QString::fromStdString(dir / "data")));
    EXPECT_EQ(form->Edit_Address->text().toStdString(), dir / "data");

    Click(form->OkButton);
    EXPECT_TRUE(form->Confirmed());
    EXPECT_EQ(source.FolerAllName, dir / "data");
    EXPECT_EQ(source.DeviceType, FolderSource::kLocal);
    EXPECT_EQ(source.UserName, "kept");
    EXPECT_EQ(form->ChosenPath().toStdString(), dir / "data");
}

TEST_F(LocalChooser, ButtonsShowTheirSecondPictureUnderTheMouse) {
    auto form = Open();
    const qreal ratio = form->devicePixelRatioF();
    const struct {
        PictureButton* control;
        const char* name;
    } buttons[] = {{form->OkButton, "Ok"},
                   {form->CancelButton, "Cancel"},
                   {form->MakeFolderButton, "MakeFolderButton"},
                   {form->SMCLoseBtn, "SMCLoseBtn"}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.name);
        // The expected pictures are loaded at the form's own pixel ratio, otherwise the images
        // would differ in size on a scaled screen and could not compare equal.
        const QImage normal = LoadPicture(QString(b.name) + "1", u"JPG", ratio).toImage();
        const QImage hover = LoadPicture(QString(b.name) + "2", u"JPG", ratio).toImage();
        // Two null images compare equal, so without this check a picture that fails to load could
        // pass the comparisons below.
        ASSERT_FALSE(normal.isNull());
        EXPECT_EQ(b.control->Picture().toImage(), normal);
        // The enter and leave events are sent directly, which keeps the result independent of
        // where the real pointer is.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(b.control, &enter);
        EXPECT_EQ(b.control->Picture().toImage(), hover);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(b.control, &leave);
        EXPECT_EQ(b.control->Picture().toImage(), normal);
    }
}

TEST_F(LocalChooser, AMissingFolderLeavesTheAddressEmptyAndOkStoresThat) {
    source.FolerAllName = dir / "gone";
    // Starting from kNotChosen makes the kLocal found at the end proof that OK wrote the type,
    // even with an empty path.
    source.DeviceType = FolderSource::kNotChosen;
    auto form = Open();
    EXPECT_TRUE(form->Edit_Address->text().isEmpty());
    EXPECT_TRUE(Selected(*form).isEmpty());
    Click(form->OkButton);
    EXPECT_TRUE(form->Confirmed());
    EXPECT_EQ(source.FolerAllName, "");
    EXPECT_EQ(source.DeviceType, FolderSource::kLocal);
}

TEST_F(LocalChooser, CancelAndCloseLeaveTheSourceAsItWas) {
    test::MakeDirs(dir / "a");
    for (const bool useClose : {false, true}) {
        source.FolerAllName = dir / "a";
        source.DeviceType = FolderSource::kNotChosen;
        auto form = Open();
        // The address is changed first so that a button that stored it by mistake would be seen in
        // `source`.
        form->Edit_Address->setText("/elsewhere");
        Click(useClose ? static_cast<QWidget*>(form->SMCLoseBtn) : form->CancelButton);
        EXPECT_FALSE(form->isVisible());
        EXPECT_FALSE(form->Confirmed());
        EXPECT_EQ(source.FolerAllName, dir / "a");
        EXPECT_EQ(source.DeviceType, FolderSource::kNotChosen);
    }
}

TEST_F(LocalChooser, MakesTheNewFolderWithOrWithoutATrailingSeparator) {
    test::MakeDirs(dir / "data");
    for (const char* base : {"data", "data/"}) {
        SCOPED_TRACE(base);
        // The first round leaves data/new behind; it has to go so that the second round really
        // makes the folder again.
        test::RemoveTree(dir / "data/new");
        source.FolerAllName = dir / "data";
        auto form = Open();
        // Blanks around the address are dropped, but a trailing separator stays in the prompt.
        // Either way the result is "data/new", not "data//new".
        form->Edit_Address->setText(QString::fromStdString("  " + (dir / base) + " "));
        QString prompt;
        EXPECT_TRUE(MakeFolder(*form, "new", &prompt).isEmpty());
        EXPECT_EQ(prompt.toStdString(), "Create a new folder \n\n" + (dir / base));
        EXPECT_TRUE(IsDir(dir / "data/new"));
        EXPECT_EQ(form->Edit_Address->text().toStdString(), dir / "data/new");
        EXPECT_EQ(Selected(*form).toStdString(), dir / "data/new");
    }
}

TEST_F(LocalChooser, MakesMissingParentsAndKeepsBlanksAroundTheName) {
    source.FolerAllName = dir.path();
    auto form = Open();
    // Neither "one" nor "two" exists yet, so a single request has to make three levels.
    form->Edit_Address->setText(QString::fromStdString(dir / "one/two"));
    EXPECT_TRUE(MakeFolder(*form, " spaced ").isEmpty());
    EXPECT_TRUE(IsDir(dir / "one/two/ spaced "));
    EXPECT_EQ(form->Edit_Address->text().toStdString(), dir / "one/two/ spaced ");
}

TEST_F(LocalChooser, RefusesInvalidNamesAndIgnoresBlankOnes) {
    test::MakeDirs(dir / "data");
    source.FolerAllName = dir / "data";
    auto form = Open();
    const QString refused = "The name you entered does not meet the requirement!!";
    for (const char* name : {"a:b", "what?", "a/b", "a|b", "..", "."}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(MakeFolder(*form, QString::fromLatin1(name)), refused);
        EXPECT_EQ(form->Edit_Address->text().toStdString(), dir / "data");
    }
    EXPECT_TRUE(MakeFolder(*form, "   ").isEmpty());
    EXPECT_TRUE(MakeFolder(*form, QString()).isEmpty());  // the input box cancelled
    EXPECT_EQ(form->Edit_Address->text().toStdString(), dir / "data");
    // An empty listing shows that no refused name left anything behind, and the check after it
    // that "." and ".." did not harm the folder itself.
    EXPECT_TRUE(test::ListingOrder(dir / "data").empty());
    EXPECT_TRUE(IsDir(dir / "data"));
}

TEST_F(LocalChooser, AFolderThatCannotBeMadeIsReportedAndTheAddressKept) {
    test::MakeDirs(dir / "data");
    test::WriteFile(dir / "data/file", "not a folder");
    source.FolerAllName = dir / "data";
    auto form = Open();
    // Three bases that cannot take a new folder: a plain file, a path that is not absolute, and an
    // empty address.
    for (const std::string& base :
         {dir / "data/file", std::string("relative/base"), std::string()}) {
        SCOPED_TRACE(base);
        form->Edit_Address->setText(QString::fromStdString(base));
        EXPECT_TRUE(MakeFolder(*form, "new").startsWith("Invalid path"));
        EXPECT_EQ(form->Edit_Address->text().toStdString(), base);
    }
    // A relative or empty base would be resolved against the working directory, so a folder made
    // by mistake would turn up there and not under `dir`.
    EXPECT_FALSE(std::filesystem::exists("relative"));
    EXPECT_FALSE(std::filesystem::exists("new"));
}

}  // namespace
}  // namespace twinfold
