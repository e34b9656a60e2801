/*
 * Drives PictureButton and PictureTextButton through real widgets and reads back which picture
 * they show and which signals they fire. The state tests give every picture its own plain colour,
 * so a single pixel tells which one is on display. Fixture hands out a button with all its
 * pictures set; the tests then change its state, its enabled flag or its auto-change flags, or
 * send it mouse events. Enter and Leave events are sent by hand and handled before the call
 * returns, so the checks can follow at once. Tests that send clicks to a shown window first wait
 * until it is exposed.
 */
#include "ui/controls/PictureButton.h"

#include <QApplication>
#include <QEnterEvent>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "tests/support/QtTestApp.h"

namespace twinfold {
namespace {

// The default size of 20 by 10 matches the size Fixture gives its button, so the picture covers
// the button exactly.
QPixmap Solid(const QColor& colour, QSize size = QSize(20, 10)) {
    QPixmap picture(size);
    picture.fill(colour);
    return picture;
}

// The colour of the picture a control shows; invalid when it shows none.
QColor Shown(const PictureButton& control) {
    // One pixel is enough because Solid fills the whole picture with one colour. A null picture
    // has no pixel to read, so it becomes an invalid QColor, which equals none of the colours
    // below.
    const QPixmap picture = control.Picture();
    return picture.isNull() ? QColor() : picture.toImage().pixelColor(0, 0);
}

void Enter(QWidget* widget) {
    // The event takes local, window and global positions. Only the global one is computed; (1, 1)
    // lies inside every button used here. sendEvent delivers synchronously and leaves the real
    // cursor where it is.
    QEnterEvent event(QPointF(1, 1), QPointF(1, 1), widget->mapToGlobal(QPointF(1, 1)));
    QCoreApplication::sendEvent(widget, &event);
}

void Leave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &event);
}

// The five colours must stay different from each other, and from the yellow some tests assign
// later, or a check could pass with the wrong picture.
const QColor kDesign(Qt::black);
const QColor kNormal(Qt::red);
const QColor kMouse(Qt::green);
const QColor kSelect(Qt::blue);
const QColor kDisabled(Qt::gray);

// A button with all four pictures, on its own parent.
struct Fixture {
    // Members are built in the order they are declared, and a QWidget needs a running
    // QApplication, so this reference has to stay above parent and button.
    QApplication& app = test::TestApp();
    QWidget parent;
    PictureTextButton* button = new PictureTextButton(&parent);  // owned by parent

    Fixture() {
        button->SetPicture(Solid(kDesign));
        // From here on the design picture is no longer shown: assigning the normal picture applies
        // the normal state, which is what a test sees first when it takes a Fixture.
        button->SetPicNormal(Solid(kNormal));
        button->SetPicMouseMove(Solid(kMouse));
        button->SetPicSelect(Solid(kSelect));
        button->SetPicDisabled(Solid(kDisabled));
        button->resize(20, 10);
        parent.resize(100, 100);
        parent.show();
    }
};

TEST(PictureButton, FiresEnterLeaveAndClickOnlyForALeftClickReleasedOnIt) {
    test::TestApp();
    QWidget window;
    window.resize(100, 100);
    auto* image = new PictureButton(&window);  // owned by window
    image->resize(40, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int enters = 0, leaves = 0, clicks = 0;
    QObject::connect(image, &PictureButton::OnMouseEnter, [&] { ++enters; });
    QObject::connect(image, &PictureButton::OnMouseLeave, [&] { ++leaves; });
    QObject::connect(image, &PictureButton::OnClick, [&] { ++clicks; });

    Enter(image);
    Leave(image);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(leaves, 1);

    QTest::mouseClick(image, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);
    QTest::mouseClick(image, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);
    // The press lands on the button but the release at x = 60 is beyond its width of 40, so the
    // count must stay at the 1 left by the first click.
    QTest::mousePress(image, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(image, Qt::LeftButton, {}, QPoint(60, 5));
    EXPECT_EQ(clicks, 1);
}

TEST(PictureButton, AutoSizeTakesThePictureSizeInLogicalPixels) {
    test::TestApp();
    PictureButton image;
    image.resize(5, 5);
    image.SetPicture(Solid(kNormal, QSize(40, 20)));
    // With auto size off, a 40 by 20 picture leaves the control at its 5 by 5.
    EXPECT_EQ(image.size(), QSize(5, 5));

    // Switching auto size on acts on the picture already held, without a new SetPicture.
    image.SetAutoSize(true);
    EXPECT_EQ(image.size(), QSize(40, 20));
    QPixmap sharp = Solid(kNormal, QSize(60, 30));
    // The ratio is set before the picture is handed over, since the size is taken on assignment:
    // 60 by 30 device pixels at ratio 2 give 30 by 15 logical ones.
    sharp.setDevicePixelRatio(2.0);
    image.SetPicture(sharp);
    EXPECT_EQ(image.size(), QSize(30, 15));
}

TEST(PictureTextButton, WithoutPicturesKeepsItsDesignPictureInEveryState) {
    test::TestApp();
    QWidget parent;
    auto* button = new PictureTextButton(&parent);  // owned by parent
    button->SetPicture(Solid(kDesign));
    // Only the design picture was assigned, so each state has to fall back to it, and so does the
    // disabled look checked after the loop.
    for (const PictureState state :
         {PictureState::isMouseMove, PictureState::isSelect, PictureState::isNormal}) {
        button->SetPicState(state);
        EXPECT_EQ(Shown(*button), kDesign);
    }
    button->setEnabled(false);
    EXPECT_EQ(Shown(*button), kDesign);
    button->setEnabled(true);
    EXPECT_EQ(Shown(*button), kDesign);
}

TEST(PictureTextButton, ShowsThePictureOfEachStateItIsSetTo) {
    Fixture f;
    EXPECT_EQ(Shown(*f.button), kNormal);  // assigning PicNormal applied the normal state
    // isNormal comes last on purpose: the step after the loop assigns a select picture and needs
    // select not to be the current state.
    const std::pair<PictureState, QColor> cases[] = {{PictureState::isMouseMove, kMouse},
                                                     {PictureState::isSelect, kSelect},
                                                     {PictureState::isNormal, kNormal}};
    for (const auto& [state, colour] : cases) {
        f.button->SetPicState(state);
        EXPECT_EQ(f.button->PicState(), state);
        EXPECT_EQ(Shown(*f.button), colour);
    }
    // A new picture for a state that is not current changes nothing yet.
    f.button->SetPicSelect(Solid(Qt::yellow));
    EXPECT_EQ(Shown(*f.button), kNormal);
    f.button->SetPicState(PictureState::isSelect);
    EXPECT_EQ(Shown(*f.button), QColor(Qt::yellow));
}

TEST(PictureTextButton, ShowsTheDisabledPictureAtOnceAndTheStatePictureWhenEnabledAgain) {
    Fixture f;
    f.button->SetPicState(PictureState::isSelect);
    f.button->setEnabled(false);
    EXPECT_EQ(Shown(*f.button), kDisabled);
    // A state set while the button is disabled is remembered but not shown. Enabling then gives
    // the normal picture, not the select picture that was current before disabling.
    f.button->SetPicState(PictureState::isNormal);
    EXPECT_EQ(Shown(*f.button), kDisabled);
    f.button->setEnabled(true);
    EXPECT_EQ(Shown(*f.button), kNormal);

    // Disabling the parent disables the button as well.
    f.parent.setEnabled(false);
    // Nothing is called on the button itself; Qt passes the change of the enabled flag down from
    // the parent.
    EXPECT_EQ(Shown(*f.button), kDisabled);
    f.parent.setEnabled(true);
    EXPECT_EQ(Shown(*f.button), kNormal);
}

TEST(PictureTextButton, AssigningTheDisabledPictureToAnEnabledButtonChangesNothing) {
    Fixture f;
    f.button->SetPicState(PictureState::isMouseMove);
    f.button->SetPicDisabled(Solid(Qt::yellow));
    EXPECT_EQ(Shown(*f.button), kMouse);
    f.button->setEnabled(false);
    EXPECT_EQ(Shown(*f.button), QColor(Qt::yellow));
}

TEST(PictureTextButton, SelectingOneReleasesTheOthersOfItsGroupOnItsParent) {
    test::TestApp();
    QWidget parent;
    QWidget otherParent;
    // Selecting comes last, once the pictures, group and allow-all flag are in place, so that it
    // already runs under the group's rules.
    const auto make = [](QWidget* owner, int group, bool allowAll) {
        auto* button = new PictureTextButton(owner);  // owned by owner
        button->SetPicNormal(Solid(kNormal));
        button->SetPicSelect(Solid(kSelect));
        button->SetGroupIndex(group);
        button->SetAllowAllSelected(allowAll);
        button->SetPicState(PictureState::isSelect);
        return button;
    };
    PictureTextButton* first = make(&parent, 1, false);
    PictureTextButton* second = make(&parent, 1, false);
    PictureTextButton* keepsAll = make(&parent, 1, true);
    PictureTextButton* otherGroup = make(&parent, 2, false);
    // Group index 0 means no group: this button neither releases others nor is released by them.
    PictureTextButton* standsAlone = make(&parent, 0, false);
    PictureTextButton* elsewhere = make(&otherParent, 1, false);
    // Each button was made selected, releasing the earlier ones of group 1 on the same parent.
    EXPECT_EQ(keepsAll->PicState(), PictureState::isSelect);
    // Selecting first and then second makes the outcome independent of how the buttons were left
    // by their creation: the later selection wins and first falls back to normal.
    first->SetPicState(PictureState::isSelect);
    second->SetPicState(PictureState::isSelect);
    EXPECT_EQ(first->PicState(), PictureState::isNormal);
    EXPECT_EQ(Shown(*first), kNormal);

    first->SetPicState(PictureState::isSelect);
    EXPECT_EQ(second->PicState(), PictureState::isNormal);
    EXPECT_EQ(Shown(*second), kNormal);
    // These four stay selected for different reasons: one allows all to be selected, one has
    // another group, one has no group and one has another parent.
    EXPECT_EQ(keepsAll->PicState(), PictureState::isSelect);
    EXPECT_EQ(otherGroup->PicState(), PictureState::isSelect);
    EXPECT_EQ(standsAlone->PicState(), PictureState::isSelect);
    EXPECT_EQ(elsewhere->PicState(), PictureState::isSelect);

    // A button that stands alone releases nobody.
    second->SetPicState(PictureState::isSelect);
    standsAlone->SetPicState(PictureState::isSelect);
    EXPECT_EQ(second->PicState(), PictureState::isSelect);
}

TEST(PictureTextButton, ChangesItselfOnMouseAndClickOnlyWithPicAutoChange) {
    Fixture f;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.parent));
    std::vector<PictureState> statesAtEnter;
    // The state is recorded inside the handler, because reading it after Enter returns could not
    // tell whether the signal came before or after the change.
    QObject::connect(f.button, &PictureButton::OnMouseEnter,
                     [&] { statesAtEnter.push_back(f.button->PicState()); });

    Enter(f.button);
    // Without PicAutoChange the picture stays, yet the signal still fires: this is the first of
    // the two entries counted below.
    EXPECT_EQ(Shown(*f.button), kNormal);
    f.button->SetClickAutoChange(true);
    QTest::mouseClick(f.button, Qt::LeftButton, {}, QPoint(2, 2));
    // ClickAutoChange has no effect alone; it needs PicAutoChange as well.
    EXPECT_EQ(f.button->PicState(), PictureState::isNormal);

    f.button->SetPicAutoChange(true);
    Enter(f.button);
    EXPECT_EQ(Shown(*f.button), kMouse);
    Leave(f.button);
    EXPECT_EQ(Shown(*f.button), kNormal);
    // The event fires after the button changed its state.
    ASSERT_EQ(statesAtEnter.size(), 2u);
    EXPECT_EQ(statesAtEnter[0], PictureState::isNormal);
    EXPECT_EQ(statesAtEnter[1], PictureState::isMouseMove);

    int clicks = 0;
    QObject::connect(f.button, &PictureButton::OnClick, [&] {
        ++clicks;
        // Checked inside the handler, so the selection must be done before OnClick fires. The
        // count after the click proves that this check ran at all.
        EXPECT_EQ(f.button->PicState(), PictureState::isSelect);
    });
    QTest::mouseClick(f.button, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(Shown(*f.button), kSelect);
}

TEST(PictureTextButton, KeepsItsSelectedPictureWhenTheMouseComesAndGoes) {
    Fixture f;
    f.button->SetPicAutoChange(true);
    f.button->SetPicState(PictureState::isSelect);
    // Hovering may replace the normal state but not a selection, even with PicAutoChange on.
    Enter(f.button);
    EXPECT_EQ(Shown(*f.button), kSelect);
    Leave(f.button);
    EXPECT_EQ(Shown(*f.button), kSelect);
    EXPECT_EQ(f.button->PicState(), PictureState::isSelect);
}

TEST(PictureTextButton, ClickWithoutClickAutoChangeDoesNotSelect) {
    Fixture f;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.parent));
    f.button->SetPicAutoChange(true);
    QTest::mouseClick(f.button, Qt::LeftButton, {}, QPoint(2, 2));
    // Only select is ruled out; the normal and the mouse-over state would both pass.
    EXPECT_NE(f.button->PicState(), PictureState::isSelect);
}

}  // namespace
}  // namespace twinfold
