#pragma once

#include <QLabel>
#include <QPixmap>
#include <QString>

class QEnterEvent;
class QEvent;
class QFocusEvent;
class QKeyEvent;
class QMouseEvent;
class QPaintEvent;

namespace twinfold {

// A picture control that reports the mouse entering and leaving it. Every button, title-bar
// button and clickable picture of the program's windows is one of these or a PictureTextButton.
class PictureButton : public QLabel {
    Q_OBJECT

  public:
    explicit PictureButton(QWidget* parent = nullptr);

    // Free number for the owner; 1 keeps the picture SetHoverImage would otherwise swap.
    [[nodiscard]] int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

    // AutoSize: the control takes the size of every picture it is given.
    [[nodiscard]] bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool autoSize);

    // Stretch: the picture is scaled to the control's size.
    [[nodiscard]] bool Stretch() const { return hasScaledContents(); }
    void SetStretch(bool stretch) { setScaledContents(stretch); }

    // The picture shown.
    [[nodiscard]] QPixmap Picture() const { return pixmap(); }
    void SetPicture(const QPixmap& picture);

    // A control that acts when clicked is also a button for the keyboard and for assistive
    // technology: Tab reaches it (the mouse does not take the focus from where the user types),
    // it shows the focus frame while it has the focus, Space or Enter presses it, and a screen
    // reader says `name` and offers the press.
    void SetPressable(const QString& name);
    [[nodiscard]] bool Pressable() const { return m_pressable; }

    // What a click does, for the keyboard and assistive technology; nothing while disabled.
    void Press();

  signals:
    void OnMouseEnter();
    void OnMouseLeave();
    // A left-button press and release on the control.
    void OnClick();

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    // What a derived control does before the matching event is fired.
    virtual void BeforeMouseEnter() {}
    virtual void BeforeMouseLeave() {}
    virtual void BeforeClick() {}

  private:
    int m_tag = 0;
    bool m_autoSize = false;
    bool m_leftPressed = false;
    bool m_pressable = false;
};

enum class PictureState { isNormal, isMouseMove, isSelect };

// A picture button with a picture per state (normal, under the mouse, selected) and one for
// while it is disabled, which can be one of a group of which only one is selected. An empty
// picture never replaces the one shown.
class PictureTextButton : public PictureButton {
    Q_OBJECT

  public:
    explicit PictureTextButton(QWidget* parent = nullptr);

    [[nodiscard]] const QString& TagText() const { return m_tagText; }
    void SetTagText(const QString& text) { m_tagText = text; }

    // 0: the button stands alone; above 0: the group of that number among its parent's
    // controls.
    [[nodiscard]] int GroupIndex() const { return m_groupIndex; }
    void SetGroupIndex(int groupIndex);

    // A button that allows all to be selected is never deselected by another of its group.
    [[nodiscard]] bool AllowAllSelected() const { return m_allowAllSelected; }
    void SetAllowAllSelected(bool allow);

    [[nodiscard]] PictureState PicState() const { return m_picState; }
    void SetPicState(PictureState state);

    [[nodiscard]] const QPixmap& PicNormal() const { return m_picNormal; }
    void SetPicNormal(const QPixmap& picture);
    [[nodiscard]] const QPixmap& PicSelect() const { return m_picSelect; }
    void SetPicSelect(const QPixmap& picture);
    [[nodiscard]] const QPixmap& PicMouseMove() const { return m_picMouseMove; }
    void SetPicMouseMove(const QPixmap& picture);
    // Shown while the button is disabled; setting it does not change what is shown now.
    [[nodiscard]] const QPixmap& PicDisabled() const { return m_picDisabled; }
    void SetPicDisabled(const QPixmap& picture);

    // The button changes its state by itself on mouse enter, leave and (with
    // ClickAutoChange) click.
    [[nodiscard]] bool PicAutoChange() const { return m_picAutoChange; }
    void SetPicAutoChange(bool autoChange);
    [[nodiscard]] bool ClickAutoChange() const { return m_clickAutoChange; }
    void SetClickAutoChange(bool autoChange) { m_clickAutoChange = autoChange; }

  protected:
    void changeEvent(QEvent* event) override;
    void BeforeMouseEnter() override;
    void BeforeMouseLeave() override;
    void BeforeClick() override;

  private:
    void ApplyState(PictureState state);
    void ShowIfNotEmpty(const QPixmap& picture);
    void ReleaseGroup();

    QString m_tagText;
    int m_groupIndex = 0;
    bool m_allowAllSelected = false;
    PictureState m_picState = PictureState::isNormal;
    QPixmap m_picNormal;
    QPixmap m_picSelect;
    QPixmap m_picDisabled;
    QPixmap m_picMouseMove;
    bool m_picAutoChange = false;
    bool m_clickAutoChange = false;
};

}  // namespace twinfold
