/*
 * Describes picture controls to Qt's accessibility layer. MakeInterface is the factory Qt asks for
 * an interface, and the PictureButtonAccessible it returns reads its answers from the live control
 * and sends a press to PictureButton::Press.
 */
#include "ui/controls/PictureButtonAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>
#include <QStringList>

#include "ui/controls/PictureButton.h"

namespace twinfold {

namespace {

class PictureButtonAccessible final : public QAccessibleWidget {
  public:
    explicit PictureButtonAccessible(PictureButton* button)
        : QAccessibleWidget(button,
                            button->Pressable() ? QAccessible::Button : QAccessible::Graphic) {}

    QString text(QAccessible::Text t) const override {
        const QString own = QAccessibleWidget::text(t);
        if (t != QAccessible::Name || !own.isEmpty()) return own;
        // A caption on a picture (the job strip) names itself by its text.
        return Button()->text();
    }

    // Asked of the control each time, since SetPressable may be called after this interface was
    // made with the Graphic role.
    QAccessible::Role role() const override {
        return Button()->Pressable() ? QAccessible::Button : QAccessible::Graphic;
    }

    QStringList actionNames() const override {
        if (!Button()->Pressable() || !Button()->isEnabled()) return {};
        return {pressAction()};
    }

    void doAction(const QString& actionName) override {
        if (actionName == pressAction()) Button()->Press();
    }

  private:
    [[nodiscard]] PictureButton* Button() const { return static_cast<PictureButton*>(widget()); }
};

QAccessibleInterface* MakeInterface(const QString& className, QObject* object) {
    // Qt asks with the object's own class name first and then with its base classes, so a
    // PictureTextButton is turned down once and matched at PictureButton.
    if (className != QLatin1String(PictureButton::staticMetaObject.className())) return nullptr;
    auto* button = qobject_cast<PictureButton*>(object);
    return button ? new PictureButtonAccessible(button) : nullptr;
}

}  // namespace

void InstallPictureButtonAccessible() {
    static const bool installed = [] {
        QAccessible::installFactory(MakeInterface);
        return true;
    }();
    (void)installed;
}

}  // namespace twinfold
