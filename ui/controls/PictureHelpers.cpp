/*
 * Finds embedded pictures by type and name, puts them on labels, and lets a picture drag its
 * window. Each load resolves its path through PictureResourcePath, which reads an index built on
 * first use. SetHoverImage and LoadGifResource change the control only once the new picture or
 * animation has proved usable. Window dragging stands apart: EnableWindowDrag hangs a
 * WindowDragFilter on the handle, and that filter keeps its state from press to release.
 */
#include "ui/controls/PictureHelpers.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QWidget>
#include <QWindow>

#include "art/PictureResources.h"
#include "ui/controls/PictureButton.h"

namespace twinfold {

Q_LOGGING_CATEGORY(lcPictures, "twinfold.pictures")

namespace {

constexpr char16_t kDoubleScaleSuffix[] = u"@2x";

// Both the index and the lookups build their keys here, so case cannot make them differ: type
// "jpg" and name "Ok1" give "JPG/ok1".
QString LookupKey(QStringView type, QStringView name) {
    return type.toString().toUpper() + u'/' + name.toString().toLower();
}

// Every picture by "TYPE/lowercase name", built once from the resource folders.
const QHash<QString, QString>& PictureIndex() {
    static const QHash<QString, QString> index = [] {
        // Must come before the folders are listed: the index is built once, so pictures registered
        // afterwards would not be found.
        RegisterPictureResources();
        QHash<QString, QString> built;
        for (const char* type : {"JPG", "PNG", "GIF"}) {
            QDirIterator files(QStringLiteral(":/") + QString::fromLatin1(type), QDir::Files);
            while (files.hasNext()) {
                const QString path = files.next();
                built.insert(
                    LookupKey(QString::fromLatin1(type), QFileInfo(path).completeBaseName()), path);
            }
        }
        return built;
    }();
    return index;
}

// Follows the mouse with the window while the left button is held on the handle.
class WindowDragFilter : public QObject {
  public:
    explicit WindowDragFilter(QWidget* handle) : QObject(handle), m_handle(handle) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_handle) {
            return false;
        }
        switch (event->type()) {
            case QEvent::MouseButtonPress:
                return Press(static_cast<QMouseEvent*>(event));
            case QEvent::MouseMove:
                return Move(static_cast<QMouseEvent*>(event));
            case QEvent::MouseButtonRelease:
                return Release(static_cast<QMouseEvent*>(event));
            default:
                return false;
        }
    }

  private:
    bool Press(QMouseEvent* event) {
        if (event->button() != Qt::LeftButton) {
            return false;
        }
        QWidget* window = m_handle->window();
        // When the window system takes over the move, m_following stays false and the later events
        // pass through untouched.
        if (QWindow* handle = window->windowHandle();
            handle != nullptr && handle->startSystemMove()) {
            return false;
        }
        m_following = true;
        m_moved = false;
        // Keeps the grabbed point under the mouse: a press at (500, 300) on a window at (400, 250)
        // gives (100, 50), and a mouse at (520, 310) then puts the window at (420, 260).
        m_grabOffset = event->globalPosition().toPoint() - window->pos();
        return false;
    }

    bool Move(QMouseEvent* event) {
        if (!m_following || !(event->buttons() & Qt::LeftButton)) {
            return false;
        }
        QWidget* window = m_handle->window();
        const QPoint target = event->globalPosition().toPoint() - m_grabOffset;
        if (target != window->pos()) {
            window->move(target);
            m_moved = true;
        }
        return true;
    }

    bool Release(QMouseEvent* event) {
        if (event->button() != Qt::LeftButton || !m_following) {
            return false;
        }
        m_following = false;
        // A press that moved the window is a drag, not a click on the picture.
        return m_moved;
    }

    QWidget* m_handle;  // borrowed: the handle owns this filter
    bool m_following = false;
    bool m_moved = false;
    QPoint m_grabOffset;
};

}  // namespace

QString PictureResourcePath(QStringView name, QStringView type, bool doubleScale) {
    QString key = LookupKey(type, name);
    if (doubleScale) {
        key += QStringView(kDoubleScaleSuffix);
    }
    return PictureIndex().value(key);
}

QPixmap LoadPicture(QStringView name, QStringView type, qreal devicePixelRatio) {
    if (devicePixelRatio > 1.0) {
        const QString path = PictureResourcePath(name, type, true);
        QPixmap picture;
        if (!path.isEmpty() && picture.load(path)) {
            // The 2x form has twice the pixels whatever the screen's ratio, so 2.0 is set even at
            // 1.5; a 180 by 56 file then still lays out as 90 by 28.
            picture.setDevicePixelRatio(2.0);
            return picture;
        }
    }
    const QString path = PictureResourcePath(name, type);
    QPixmap picture;
    if (path.isEmpty() || !picture.load(path)) {
        qCWarning(lcPictures) << "no picture" << name << "of type" << type;
        return {};
    }
    return picture;
}

void SetHoverImage(PictureButton* control, QStringView name, QStringView type) {
    if (control == nullptr || control->Tag() == 1) {
        return;
    }
    const QPixmap picture = LoadPicture(name, type, control->devicePixelRatioF());
    if (!picture.isNull()) {
        control->SetPicture(picture);
    }
}

void LoadGifResource(QStringView name, QLabel* control) {
    if (control == nullptr) {
        return;
    }
    const QString path = PictureResourcePath(name, u"GIF");
    if (path.isEmpty()) {
        qCWarning(lcPictures) << "no animation" << name;
        return;
    }
    auto movie = std::make_unique<QMovie>(path);
    if (!movie->isValid()) {
        qCWarning(lcPictures) << "animation" << name << "cannot be read";
        return;
    }
    // Fetched before clear, which makes the label forget its movie without deleting it. Only a
    // movie that is the label's child is deleted, as another may belong to someone else.
    QMovie* previous = control->movie();
    control->clear();
    if (previous != nullptr && previous->parent() == control) {
        previous->deleteLater();
    }
    movie->setParent(control);  // the control owns its animation from here on
    QMovie* shown = movie.release();
    control->setMovie(shown);
    shown->start();
}

void EnableWindowDrag(QWidget* handle) {
    if (handle == nullptr) {
        return;
    }
    // Each call adds a further filter, so one call per handle is enough.
    handle->installEventFilter(new WindowDragFilter(handle));  // owned by the handle
}

}  // namespace twinfold
