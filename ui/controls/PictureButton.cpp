/*
 * Turns a label with a picture into a button for mouse, keyboard and assistive technology. Each
 * enter, leave or click first runs its Before hook and then emits its signal, so a listener finds
 * the button already in its new state. PictureTextButton overrides those hooks to change its
 * PictureState, and passes every state change through ApplyState, which picks the picture to show.
 * Selecting an enabled button also returns selected siblings of its group to normal.
 */
#include "ui/controls/PictureButton.h"

#include <QAccessible>
#include <QEnterEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/controls/FocusFrame.h"
#include "ui/controls/PictureButtonAccessible.h"

namespace twinfold {

PictureButton::PictureButton(QWidget* parent) : QLabel(parent) {
    // A picture control shows its picture from the top left corner, like a plain image.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    InstallPictureButtonAccessible();
}

void PictureButton::SetPressable(const QString& name) {
    m_pressable = true;
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(name);
}

// Runs the same two steps as a mouse click. The check on isEnabled matters because a caller such
// as the accessible interface arrives here directly, without Qt's event delivery, which keeps
// input from disabled widgets.
void PictureButton::Press() {
    if (!isEnabled()) return;
    BeforeClick();
    emit OnClick();
}

void PictureButton::keyPressEvent(QKeyEvent* event) {
    const bool press = event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
                       event->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, so that one is masked out. With Ctrl, Shift or
    // Alt held, the key goes to QLabel instead of pressing the button.
    if (!m_pressable || !press || event->modifiers() & ~Qt::KeypadModifier) {
        QLabel::keyPressEvent(event);
        return;
    }
    event->accept();
    Press();
}

void PictureButton::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (m_pressable && hasFocus()) {
        // Around the picture, which shows from the top left corner, when the control is
        // larger than it (a button stretched by its row).
        QRect framed = rect();
        // Sizes are in device independent units: a 180 by 56 picture with ratio 2 counts as 90 by
        // 28, so in a control 120 wide the frame is laid around the left 90 only. A scaled picture
        // fills the control and keeps the whole rect.
        if (!pixmap().isNull() && !hasScaledContents())
            framed &= QRect(QPoint(0, 0), pixmap().deviceIndependentSize().toSize());
        QPainter painter(this);
        PaintFocusFrame(painter, framed);
    }
}

void PictureButton::focusInEvent(QFocusEvent* event) {
    QLabel::focusInEvent(event);
    update();
}

void PictureButton::focusOutEvent(QFocusEvent* event) {
    QLabel::focusOutEvent(event);
    update();
}

void PictureButton::SetAutoSize(bool autoSize) {
    m_autoSize = autoSize;
    if (m_autoSize && !pixmap().isNull()) {
        resize(pixmap().deviceIndependentSize().toSize());
    }
}

void PictureButton::SetPicture(const QPixmap& picture) {
    setPixmap(picture);
    if (m_autoSize && !picture.isNull()) {
        resize(picture.deviceIndependentSize().toSize());
    }
}

void PictureButton::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    BeforeMouseEnter();
    emit OnMouseEnter();
}

void PictureButton::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    BeforeMouseLeave();
    emit OnMouseLeave();
}

void PictureButton::mousePressEvent(QMouseEvent* event) {
    QLabel::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        m_leftPressed = true;
    }
}

void PictureButton::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !m_leftPressed) {
        return;
    }
    // Cleared before the position test, so a press dragged off the control cannot count towards a
    // later release.
    m_leftPressed = false;
    // Releasing away from the control is no click.
    if (rect().contains(event->position().toPoint())) {
        BeforeClick();
        emit OnClick();
    }
}

PictureTextButton::PictureTextButton(QWidget* parent) : PictureButton(parent) {}

void PictureTextButton::SetGroupIndex(int groupIndex) {
    // Applied again below because a selected button that joins a group has to release the one
    // selected there.
    m_groupIndex = groupIndex;
    ApplyState(m_picState);
}

void PictureTextButton::SetAllowAllSelected(bool allow) {
    m_allowAllSelected = allow;
    ApplyState(m_picState);
}

void PictureTextButton::SetPicState(PictureState state) { ApplyState(state); }

void PictureTextButton::SetPicNormal(const QPixmap& picture) {
    m_picNormal = picture;
    ApplyState(m_picState);
}

void PictureTextButton::SetPicSelect(const QPixmap& picture) {
    m_picSelect = picture;
    ApplyState(m_picState);
}

void PictureTextButton::SetPicMouseMove(const QPixmap& picture) {
    m_picMouseMove = picture;
    ApplyState(m_picState);
}

void PictureTextButton::SetPicDisabled(const QPixmap& picture) { m_picDisabled = picture; }

void PictureTextButton::SetPicAutoChange(bool autoChange) {
    m_picAutoChange = autoChange;
    ApplyState(m_picState);
}

void PictureTextButton::changeEvent(QEvent* event) {
    PictureButton::changeEvent(event);
    // Enabling or disabling the button (or its parent) shows the picture for the new state.
    if (event->type() == QEvent::EnabledChange) {
        ApplyState(m_picState);
    }
}

void PictureTextButton::BeforeMouseEnter() {
    if (m_picAutoChange && m_picState != PictureState::isSelect) {
        SetPicState(PictureState::isMouseMove);
    }
}

void PictureTextButton::BeforeMouseLeave() {
    if (m_picAutoChange && m_picState != PictureState::isSelect) {
        SetPicState(PictureState::isNormal);
    }
}

void PictureTextButton::BeforeClick() {
    if (m_picAutoChange && m_clickAutoChange && m_picState != PictureState::isSelect) {
        SetPicState(PictureState::isSelect);
    }
}

void PictureTextButton::ApplyState(PictureState state) {
    m_picState = state;
    // While disabled, the state is recorded but neither its picture nor the group changes. A
    // button selected in that time releases its group when changeEvent applies the state again on
    // enabling.
    if (!isEnabled()) {
        ShowIfNotEmpty(m_picDisabled);
        return;
    }
    switch (state) {
        case PictureState::isNormal:
            ShowIfNotEmpty(m_picNormal);
            break;
        case PictureState::isMouseMove:
            ShowIfNotEmpty(m_picMouseMove);
            break;
        case PictureState::isSelect:
            ShowIfNotEmpty(m_picSelect);
            ReleaseGroup();
            break;
    }
}

void PictureTextButton::ShowIfNotEmpty(const QPixmap& picture) {
    if (!picture.isNull()) {
        SetPicture(picture);
    }
}

void PictureTextButton::ReleaseGroup() {
    QWidget* parent = parentWidget();
    if (parent == nullptr || m_groupIndex <= 0) {
        return;
    }
    const auto siblings =
        parent->findChildren<PictureTextButton*>(QString(), Qt::FindDirectChildrenOnly);
    for (PictureTextButton* other : siblings) {
        // The flag of the other button decides, not this one's own. With A and B in group 1 and A
        // selected, selecting B sends A to isNormal; that state does not call ReleaseGroup, so the
        // calls do not go round.
        if (other != this && !other->m_allowAllSelected && other->m_groupIndex == m_groupIndex &&
            other->m_picState == PictureState::isSelect) {
            other->SetPicState(PictureState::isNormal);
        }
    }
}

}  // namespace twinfold
