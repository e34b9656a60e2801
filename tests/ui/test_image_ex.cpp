/*
 * Checks the two picture controls by giving them solid-colour pictures and reading a pixel back,
 * so that a colour tells which state's picture is on show. Fixture builds a button with one colour
 * for each picture on a parent of its own; the tests then set states, enable and disable, or send
 * mouse events, and compare both colour and PicState(). Group rules need several buttons on shared
 * and separate parents, so that test builds its own.
 */
#include "ui/ImageEx.h"

#include <QApplication>
#include <QEnterEvent>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "tests/support/QtTestApp.h"

namespace twinfold {
namespace {

// A QPixmap needs the application object, so each test has it from test::TestApp(), or from
// Fixture's first member, before it calls this.
QPixmap Solid(const QColor& colour, QSize size = QSize(20, 10)) {
    QPixmap picture(size);
    picture.fill(colour);
    return picture;
}

// The colour of the picture a control shows; invalid when it shows none.
QColor Shown(const TImageEx& control) {
    // One pixel stands for the whole picture because Solid fills it with a single colour.
    const QPixmap picture = control.Picture();
    return picture.isNull() ? QColor() : picture.toImage().pixelColor(0, 0);
}

// sendEvent delivers the event before it returns, so the control has reacted by the next statement
// and the real mouse pointer plays no part.
void Enter(QWidget* widget) {
    QEnterEvent event(QPointF(1, 1), QPointF(1, 1), widget->mapToGlobal(QPointF(1, 1)));
    QCoreApplication::sendEvent(widget, &event);
}

void Leave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &event);
}

// The colours differ from one another, so a wrong picture cannot pass for the right one. Unlike a
// QPixmap, a QColor can be built before the application exists, which initialisation at namespace
// scope requires.
const QColor kDesign(Qt::black);
const QColor kNormal(Qt::red);
const QColor kMouse(Qt::green);
const QColor kSelect(Qt::blue);
const QColor kDisabled(Qt::gray);

// A button with all four pictures, on its own parent.
struct Fixture {
    // Members are initialised in the order of declaration: the application must come before the
    // first widget, and parent before the button that is given its address.
    QApplication& app = test::TestApp();
    QWidget parent;
    TImageExButton* button = new TImageExButton(&parent);  // owned by parent

    // Assigning the normal picture makes the button show it in place of the design picture set
    // just before. The button exists before parent.show(), so it becomes visible together with its
    // parent.
    Fixture() {
        button->SetPicture(Solid(kDesign));
        button->SetPicNormal(Solid(kNormal));
        button->SetPicMouseMove(Solid(kMouse));
        button->SetPicSelect(Solid(kSelect));
        button->SetPicDisabled(Solid(kDisabled));
        button->resize(20, 10);
        parent.resize(100, 100);
        parent.show();
    }
};

TEST(TImageEx, FiresEnterLeaveAndClickOnlyForALeftClickReleasedOnIt) {
    test::TestApp();
    QWidget window;
    window.resize(100, 100);
    auto* image = new TImageEx(&window);  // owned by window
    image->resize(40, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int enters = 0, leaves = 0, clicks = 0;
    QObject::connect(image, &TImageEx::OnMouseEnter, [&] { ++enters; });
    QObject::connect(image, &TImageEx::OnMouseLeave, [&] { ++leaves; });
    QObject::connect(image, &TImageEx::OnClick, [&] { ++clicks; });

    Enter(image);
    Leave(image);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(leaves, 1);

    QTest::mouseClick(image, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);
    QTest::mouseClick(image, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);
    // The press is inside the image, the release at x = 60, past its width of 40. Such a pair must
    // not count as a click.
    QTest::mousePress(image, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(image, Qt::LeftButton, {}, QPoint(60, 5));
    EXPECT_EQ(clicks, 1);
}

TEST(TImageEx, AutoSizeTakesThePictureSizeInLogicalPixels) {
    test::TestApp();
    TImageEx image;
    image.resize(5, 5);
    image.SetPicture(Solid(kNormal, QSize(40, 20)));
    EXPECT_EQ(image.size(), QSize(5, 5));

    // Turning the option on must resize at once to the picture already held, 40 x 20, without a
    // new SetPicture.
    image.SetAutoSize(true);
    EXPECT_EQ(image.size(), QSize(40, 20));
    // 60 x 30 device pixels at a ratio of 2.0 make 30 x 15 logical pixels, the unit of widget
    // sizes.
    QPixmap sharp = Solid(kNormal, QSize(60, 30));
    sharp.setDevicePixelRatio(2.0);
    image.SetPicture(sharp);
    EXPECT_EQ(image.size(), QSize(30, 15));
}

TEST(TImageExButton, WithoutPicturesKeepsItsDesignPictureInEveryState) {
    test::TestApp();
    QWidget parent;
    auto* button = new TImageExButton(&parent);  // owned by parent
    button->SetPicture(Solid(kDesign));
    // No state has a picture of its own here, so a change of state must leave black on show, not
    // an empty control.
    for (const TImageState state :
         {TImageState::isMouseMove, TImageState::isSelect, TImageState::isNormal}) {
        button->SetPicState(state);
        EXPECT_EQ(Shown(*button), kDesign);
    }
    button->setEnabled(false);
    EXPECT_EQ(Shown(*button), kDesign);
    button->setEnabled(true);
    EXPECT_EQ(Shown(*button), kDesign);
}

TEST(TImageExButton, ShowsThePictureOfEachStateItIsSetTo) {
    Fixture f;
    EXPECT_EQ(Shown(*f.button), kNormal);  // assigning PicNormal applied the normal state
    // The normal state comes last on purpose: the check after the loop needs the button to be in
    // it while a new picture for isSelect is assigned.
    const std::pair<TImageState, QColor> cases[] = {{TImageState::isMouseMove, kMouse},
                                                    {TImageState::isSelect, kSelect},
                                                    {TImageState::isNormal, kNormal}};
    for (const auto& [state, colour] : cases) {
        f.button->SetPicState(state);
        EXPECT_EQ(f.button->PicState(), state);
        EXPECT_EQ(Shown(*f.button), colour);
    }
    // A new picture for a state that is not current changes nothing yet.
    f.button->SetPicSelect(Solid(Qt::yellow));
    EXPECT_EQ(Shown(*f.button), kNormal);
    f.button->SetPicState(TImageState::isSelect);
    EXPECT_EQ(Shown(*f.button), QColor(Qt::yellow));
}

TEST(TImageExButton, ShowsTheDisabledPictureAtOnceAndTheStatePictureWhenEnabledAgain) {
    Fixture f;
    f.button->SetPicState(TImageState::isSelect);
    f.button->setEnabled(false);
    EXPECT_EQ(Shown(*f.button), kDisabled);
    // A state set while the button is disabled is remembered but not shown: grey stays, and
    // enabling brings red, not the blue of the earlier state.
    f.button->SetPicState(TImageState::isNormal);
    EXPECT_EQ(Shown(*f.button), kDisabled);
    f.button->setEnabled(true);
    EXPECT_EQ(Shown(*f.button), kNormal);

    // Disabling the parent disables the button as well.
    f.parent.setEnabled(false);
    EXPECT_EQ(Shown(*f.button), kDisabled);
    f.parent.setEnabled(true);
    EXPECT_EQ(Shown(*f.button), kNormal);
}

TEST(TImageExButton, AssigningTheDisabledPictureToAnEnabledButtonChangesNothing) {
    Fixture f;
    f.button->SetPicState(TImageState::isMouseMove);
    f.button->SetPicDisabled(Solid(Qt::yellow));
    EXPECT_EQ(Shown(*f.button), kMouse);
    f.button->setEnabled(false);
    EXPECT_EQ(Shown(*f.button), QColor(Qt::yellow));
}

TEST(TImageExButton, SelectingOneReleasesTheOthersOfItsGroupOnItsParent) {
    test::TestApp();
    QWidget parent;
    QWidget otherParent;
    // The group and AllowAllSelected are set before the button is selected, so that the selection
    // already follows the group's rules.
    const auto make = [](QWidget* owner, int group, bool allowAll) {
        auto* button = new TImageExButton(owner);  // owned by owner
        button->SetPicNormal(Solid(kNormal));
        button->SetPicSelect(Solid(kSelect));
        button->SetGroupIndex(group);
        button->SetAllowAllSelected(allowAll);
        button->SetPicState(TImageState::isSelect);
        return button;
    };
    TImageExButton* first = make(&parent, 1, false);
    TImageExButton* second = make(&parent, 1, false);
    TImageExButton* keepsAll = make(&parent, 1, true);
    TImageExButton* otherGroup = make(&parent, 2, false);
    TImageExButton* standsAlone = make(&parent, 0, false);
    TImageExButton* elsewhere = make(&otherParent, 1, false);
    // Each button was made selected, releasing the earlier ones of group 1 on the same parent.
    EXPECT_EQ(keepsAll->PicState(), TImageState::isSelect);
    // Selecting second must release first. The later assertions show who is spared: a button that
    // allows all selected, another group, group 0, and the same group number on another parent.
    first->SetPicState(TImageState::isSelect);
    second->SetPicState(TImageState::isSelect);
    EXPECT_EQ(first->PicState(), TImageState::isNormal);
    EXPECT_EQ(Shown(*first), kNormal);

    first->SetPicState(TImageState::isSelect);
    EXPECT_EQ(second->PicState(), TImageState::isNormal);
    EXPECT_EQ(Shown(*second), kNormal);
    EXPECT_EQ(keepsAll->PicState(), TImageState::isSelect);
    EXPECT_EQ(otherGroup->PicState(), TImageState::isSelect);
    EXPECT_EQ(standsAlone->PicState(), TImageState::isSelect);
    EXPECT_EQ(elsewhere->PicState(), TImageState::isSelect);

    // A button that stands alone releases nobody.
    second->SetPicState(TImageState::isSelect);
    standsAlone->SetPicState(TImageState::isSelect);
    EXPECT_EQ(second->PicState(), TImageState::isSelect);
}

TEST(TImageExButton, ChangesItselfOnMouseAndClickOnlyWithPicAutoChange) {
    Fixture f;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.parent));
    std::vector<TImageState> statesAtEnter;
    QObject::connect(f.button, &TImageEx::OnMouseEnter,
                     [&] { statesAtEnter.push_back(f.button->PicState()); });

    // With PicAutoChange off, neither the mouse entering nor a click with ClickAutoChange on may
    // change the state.
    Enter(f.button);
    EXPECT_EQ(Shown(*f.button), kNormal);
    f.button->SetClickAutoChange(true);
    QTest::mouseClick(f.button, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(f.button->PicState(), TImageState::isNormal);

    f.button->SetPicAutoChange(true);
    Enter(f.button);
    EXPECT_EQ(Shown(*f.button), kMouse);
    Leave(f.button);
    EXPECT_EQ(Shown(*f.button), kNormal);
    // The event fires after the button changed its state.
    ASSERT_EQ(statesAtEnter.size(), 2u);
    EXPECT_EQ(statesAtEnter[0], TImageState::isNormal);
    EXPECT_EQ(statesAtEnter[1], TImageState::isMouseMove);

    int clicks = 0;
    // The state is checked inside the handler, which proves that the button is already selected
    // when OnClick fires. Connected after the first click, it counts the second alone.
    QObject::connect(f.button, &TImageEx::OnClick, [&] {
        ++clicks;
        EXPECT_EQ(f.button->PicState(), TImageState::isSelect);
    });
    QTest::mouseClick(f.button, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(Shown(*f.button), kSelect);
}

TEST(TImageExButton, KeepsItsSelectedPictureWhenTheMouseComesAndGoes) {
    Fixture f;
    f.button->SetPicAutoChange(true);
    f.button->SetPicState(TImageState::isSelect);
    Enter(f.button);
    EXPECT_EQ(Shown(*f.button), kSelect);
    Leave(f.button);
    EXPECT_EQ(Shown(*f.button), kSelect);
    EXPECT_EQ(f.button->PicState(), TImageState::isSelect);
}

TEST(TImageExButton, ClickWithoutClickAutoChangeDoesNotSelect) {
    Fixture f;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.parent));
    f.button->SetPicAutoChange(true);
    QTest::mouseClick(f.button, Qt::LeftButton, {}, QPoint(2, 2));
    // What matters is that the click did not select; whether the pointer left the normal or the
    // mouse-move state is left open.
    EXPECT_NE(f.button->PicState(), TImageState::isSelect);
}

}  // namespace
}  // namespace twinfold
