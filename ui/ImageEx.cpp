/*
 * Shows a picture that answers the mouse, and builds on it a button with one picture per state.
 * Qt's enter, leave, press and release events each lead to a hook and then a signal, so a slot
 * finds the button already in its new state. The button's hooks and setters end in ApplyState,
 * which records the state, picks the picture and, on a selection, puts selected buttons of the
 * same group back to normal.
 */
#include "ui/ImageEx.h"

#include <QEnterEvent>
#include <QEvent>
#include <QMouseEvent>

namespace twinfold {

TImageEx::TImageEx(QWidget* parent) : QLabel(parent) {
    // A picture control shows its picture from the top left corner, like a plain image.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TImageEx::SetAutoSize(bool autoSize) {
    m_autoSize = autoSize;
    // The size is taken in device independent pixels: a picture of 132 x 50 pixels with a ratio of
    // 2 makes the control 66 x 25.
    if (m_autoSize && !pixmap().isNull()) {
        resize(pixmap().deviceIndependentSize().toSize());
    }
}

void TImageEx::SetPicture(const QPixmap& picture) {
    setPixmap(picture);
    if (m_autoSize && !picture.isNull()) {
        resize(picture.deviceIndependentSize().toSize());
    }
}

void TImageEx::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    BeforeMouseEnter();
    emit OnMouseEnter();
}

void TImageEx::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    BeforeMouseLeave();
    emit OnMouseLeave();
}

void TImageEx::mousePressEvent(QMouseEvent* event) {
    QLabel::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        m_leftPressed = true;
    }
}

void TImageEx::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // Another button's release leaves a pending left press alone, and a release without a press on
    // this control is ignored.
    if (event->button() != Qt::LeftButton || !m_leftPressed) {
        return;
    }
    // Cleared before the position is tested, so a release outside ends the press too, and before
    // the slots run.
    m_leftPressed = false;
    // Releasing away from the control is no click.
    if (rect().contains(event->position().toPoint())) {
        BeforeClick();
        emit OnClick();
    }
}

TImageExButton::TImageExButton(QWidget* parent) : TImageEx(parent) {}

// Applying the state again makes a selected button that joins a group release the others in it.
void TImageExButton::SetGroupIndex(int groupIndex) {
    m_groupIndex = groupIndex;
    ApplyState(m_picState);
}

void TImageExButton::SetAllowAllSelected(bool allow) {
    m_allowAllSelected = allow;
    ApplyState(m_picState);
}

void TImageExButton::SetPicState(TImageState state) { ApplyState(state); }

void TImageExButton::SetPicNormal(const QPixmap& picture) {
    m_picNormal = picture;
    ApplyState(m_picState);
}

void TImageExButton::SetPicSelect(const QPixmap& picture) {
    m_picSelect = picture;
    ApplyState(m_picState);
}

void TImageExButton::SetPicMouseMove(const QPixmap& picture) {
    m_picMouseMove = picture;
    ApplyState(m_picState);
}

void TImageExButton::SetPicDisabled(const QPixmap& picture) { m_picDisabled = picture; }

void TImageExButton::SetPicAutoChange(bool autoChange) {
    m_picAutoChange = autoChange;
    ApplyState(m_picState);
}

void TImageExButton::changeEvent(QEvent* event) {
    TImageEx::changeEvent(event);
    // Enabling or disabling the button (or its parent) shows the picture for the new state.
    if (event->type() == QEvent::EnabledChange) {
        ApplyState(m_picState);
    }
}

// A selected button keeps its picture while the mouse passes over it; leaving and clicking skip it
// in the same way.
void TImageExButton::BeforeMouseEnter() {
    if (m_picAutoChange && m_picState != TImageState::isSelect) {
        SetPicState(TImageState::isMouseMove);
    }
}

void TImageExButton::BeforeMouseLeave() {
    if (m_picAutoChange && m_picState != TImageState::isSelect) {
        SetPicState(TImageState::isNormal);
    }
}

void TImageExButton::BeforeClick() {
    if (m_picAutoChange && m_clickAutoChange && m_picState != TImageState::isSelect) {
        SetPicState(TImageState::isSelect);
    }
}

// The state is recorded even while the button is disabled, so changeEvent can bring its picture
// back on enabling. A selection made while disabled releases the group only then.
void TImageExButton::ApplyState(TImageState state) {
    m_picState = state;
    if (!isEnabled()) {
        ShowIfNotEmpty(m_picDisabled);
        return;
    }
    switch (state) {
        case TImageState::isNormal:
            ShowIfNotEmpty(m_picNormal);
            break;
        case TImageState::isMouseMove:
            ShowIfNotEmpty(m_picMouseMove);
            break;
        case TImageState::isSelect:
            ShowIfNotEmpty(m_picSelect);
            ReleaseGroup();
            break;
    }
}

// A state without a picture keeps the one on show, so not every state needs its own.
void TImageExButton::ShowIfNotEmpty(const QPixmap& picture) {
    if (!picture.isNull()) {
        SetPicture(picture);
    }
}

// A group is the direct children of one parent that share an index above 0; 0 or less means no
// group.
void TImageExButton::ReleaseGroup() {
    QWidget* parent = parentWidget();
    if (parent == nullptr || m_groupIndex <= 0) {
        return;
    }
    const auto siblings =
        parent->findChildren<TImageExButton*>(QString(), Qt::FindDirectChildrenOnly);
    for (TImageExButton* other : siblings) {
        // Buttons that allow all to be selected are left as they are. The others go to isNormal, a
        // state that does not call ReleaseGroup, so this cannot loop.
        if (other != this && !other->m_allowAllSelected && other->m_groupIndex == m_groupIndex &&
            other->m_picState == TImageState::isSelect) {
            other->SetPicState(TImageState::isNormal);
        }
    }
}

}  // namespace twinfold
