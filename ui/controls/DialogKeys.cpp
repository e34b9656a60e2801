/*
 * Gives a dialog its keyboard behaviour through an event filter that lives as long as the dialog.
 * At the first show the filter orders the Tab stops by their place on screen and then picks the
 * starting focus. After that, Enter presses the first usable accept button and Escape presses the
 * cancel button or rejects the dialog. The ordering by place can also be called by itself for
 * another widget.
 */
#include "ui/controls/DialogKeys.h"

#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <vector>

#include "ui/controls/PictureButton.h"

namespace twinfold {

namespace {

// A widget with a focus proxy hands its focus on, so it is not counted as a stop itself.
bool IsTabStop(const QWidget* widget) {
    return (widget->focusPolicy() & Qt::TabFocus) != 0 && widget->focusProxy() == nullptr;
}

// The widgets Tab reaches, leaving out those inside another one Tab reaches.
std::vector<QWidget*> TabStops(QWidget* root) {
    std::vector<QWidget*> stops;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        // findChildren looks through all levels and also returns child windows, which have a focus
        // chain of their own.
        if (!IsTabStop(widget) || widget->isWindow()) continue;
        bool inside = false;
        for (QWidget* up = widget->parentWidget(); up && up != root; up = up->parentWidget()) {
            if (IsTabStop(up)) {
                inside = true;
                break;
            }
        }
        if (!inside) stops.push_back(widget);
    }
    return stops;
}

class DialogKeyFilter final : public QObject {
  public:
    DialogKeyFilter(QDialog* dialog, std::initializer_list<PictureButton*> accept,
                    PictureButton* cancel)
        : QObject(dialog), m_dialog(dialog), m_cancel(cancel) {
        for (PictureButton* button : accept) m_accept.emplace_back(button);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only the dialog is watched, so a key pressed in a child gets here after the child has
        // ignored it and Qt has passed it up.
        if (watched != m_dialog) return false;
        if (event->type() == QEvent::Show && !m_ordered) {
            m_ordered = true;
            // The order comes first because GiveFirstFocus walks the focus chain that it sets.
            OrderTabsByPlace(m_dialog);
            GiveFirstFocus();
            return false;
        }
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the numeric keypad carries KeypadModifier, so that one is masked out; with
        // Ctrl, Alt or Shift held the key is left to the dialog.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (TakesEnterItself(m_dialog->focusWidget())) return false;
            // The order of the list is the priority: a hidden or disabled button is passed over
            // for the next one, and one already destroyed reads as null.
            for (const QPointer<PictureButton>& button : m_accept) {
                if (button && button->isVisibleTo(m_dialog) && button->isEnabled()) {
                    button->Press();
                    return true;
                }
            }
            return false;
        }
        if (key->key() == Qt::Key_Escape) {
            if (m_cancel) {
                m_cancel->Press();
            } else {
                m_dialog->reject();
            }
            // Returning true keeps the key from QDialog, whose own Escape handling would reject
            // the dialog a second time.
            return true;
        }
        return false;
    }

  private:
    // The dialog opens with the focus on its first field, not on the close glyph of its title
    // bar, where Enter would close it; a dialog of buttons only opens on its OK.
    void GiveFirstFocus() {
        // A focus the dialog has already put on something other than a picture button is kept.
        if (QWidget* focus = m_dialog->focusWidget(); focus && !qobject_cast<PictureButton*>(focus))
            return;
        // The focus chain is a ring, so coming back to the dialog means that every widget has been
        // tried.
        for (QWidget* stop = m_dialog->nextInFocusChain(); stop && stop != m_dialog;
             stop = stop->nextInFocusChain()) {
            if (IsTabStop(stop) && !qobject_cast<PictureButton*>(stop) &&
                stop->isVisibleTo(m_dialog) && stop->isEnabled() && m_dialog->isAncestorOf(stop)) {
                stop->setFocus(Qt::TabFocusReason);
                return;
            }
        }
        for (const QPointer<PictureButton>& button : m_accept) {
            if (button && button->isVisibleTo(m_dialog) && button->isEnabled()) {
                button->setFocus(Qt::TabFocusReason);
                return;
            }
        }
    }

    // A QPlainTextEdit counts even when it is read-only, a QTextEdit only while it can be edited.
    static bool TakesEnterItself(const QWidget* focus) {
        return qobject_cast<const QPlainTextEdit*>(focus) != nullptr ||
               (qobject_cast<const QTextEdit*>(focus) != nullptr &&
                !static_cast<const QTextEdit*>(focus)->isReadOnly());
    }

    QDialog* m_dialog;
    std::vector<QPointer<PictureButton>> m_accept;
    QPointer<PictureButton> m_cancel;
    bool m_ordered = false;
};

}  // namespace

void BindDialogKeys(QDialog* dialog, std::initializer_list<PictureButton*> accept,
                    PictureButton* cancel) {
    dialog->installEventFilter(new DialogKeyFilter(dialog, accept, cancel));  // owned by dialog
}

void OrderTabsByPlace(QWidget* root) {
    struct Stop {
        QWidget* widget;
        QRect place;
    };
    std::vector<Stop> stops;
    for (QWidget* widget : TabStops(root)) {
        // Places are mapped to root's coordinates, since stops with different parents could not be
        // compared otherwise.
        stops.push_back({widget, QRect(widget->mapTo(root, QPoint(0, 0)), widget->size())});
    }
    if (stops.size() < 2) return;
    std::stable_sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) {
        return a.place.center().y() < b.place.center().y();
    });
    // A row holds the controls whose middles lie within the height of its first control, so
    // a label, its box and its button belong together even when their tops differ a little.
    for (auto row = stops.begin(); row != stops.end();) {
        const int bottom = row->place.bottom();
        // With a first control at y 10 and 24 high, bottom is 33: a middle at 30 joins the row,
        // one at 34 starts the next. The sort by middles above makes each row one unbroken range.
        auto end = std::find_if(row + 1, stops.end(),
                                [bottom](const Stop& s) { return s.place.center().y() > bottom; });
        std::stable_sort(row, end,
                         [](const Stop& a, const Stop& b) { return a.place.x() < b.place.x(); });
        row = end;
    }
    // The pairs are linked from first to last, as setTabOrder needs: a to b, then b to c.
    for (size_t i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops[i - 1].widget, stops[i].widget);
}

}  // namespace twinfold
