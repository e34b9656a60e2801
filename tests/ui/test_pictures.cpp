/*
 * Checks that the pictures the program names can be loaded, and that the helpers using them behave
 * well when a name is missing. One group of tests walks the picture catalogue and the lists built
 * on it. Another scans the program's own source text with PictureUses and looks up each name it
 * finds, so a misspelt name fails here and not on screen. The remaining tests run SetHoverImage,
 * LoadGifResource and EnableWindowDrag on live widgets, with WarningLog catching what they log.
 */
#include "ui/controls/PictureHelpers.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QMovie>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "tests/support/QtTestApp.h"

#include <set>
#include <utility>

#include "ui/controls/PictureButton.h"
#include "ui/controls/PictureNames.h"

namespace twinfold {
namespace {

QString Text(std::string_view view) {
    // The length is passed along because a string_view need not end in a null character.
    return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
}

// Collects the warnings logged while it lives.
class WarningLog {
  public:
    // Qt takes a plain function pointer as message handler, so the lambda cannot capture the
    // object and the lines have to be static. All logs therefore share one list, and each new one
    // empties it.
    WarningLog() {
        s_lines.clear();
        m_previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext&, const QString& message) {
                // Messages of other levels are dropped while a log lives; nothing is passed on to
                // the previous handler.
                if (type == QtWarningMsg) {
                    s_lines << message;
                }
            });
    }
    // Puts back the handler found at construction, so logs that overlap must end in the reverse
    // order of their creation.
    ~WarningLog() { qInstallMessageHandler(m_previous); }
    [[nodiscard]] const QStringList& Lines() const { return s_lines; }

  private:
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

// Picture names and types passed as text to the loading helpers in a piece of source.
std::set<std::pair<QString, QString>> PictureUses(const QString& source) {
    // A set, so a picture named in many places of one source is looked up once.
    std::set<std::pair<QString, QString>> uses;
    // Captures the function's name and everything up to the next semicolon, so a call may run over
    // several lines. The source is treated as plain text: a call inside a comment counts too.
    static const QRegularExpression call(
        QStringLiteral(R"(\b(SetHoverImage|LoadGifResource|LoadPicture)\s*\(([^;]*))"));
    // A backslash takes the next character with it, so an escaped quote does not end the literal.
    // The raw string needs its own delimiter because the pattern itself contains a closing bracket
    // followed by a quote.
    static const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\]|\\.)*)")re"));
    for (auto calls = call.globalMatch(source); calls.hasNext();) {
        const QRegularExpressionMatch match = calls.next();
        const QString function = match.captured(1);
        QStringList texts;
        for (auto literals = literal.globalMatch(match.captured(2)); literals.hasNext();) {
            texts << literals.next().captured(1);
        }
        if (texts.isEmpty()) {
            continue;  // a name built at run time; the catalogue test covers those
        }
        // The type comes from the function for animations, else from the second literal, else it
        // is JPG. SetHoverImage(OkButton, u"Ok2", u"JPG") yields Ok2 and JPG; with the type left
        // out, the result is the same.
        const QString type = function == u"LoadGifResource" ? QStringLiteral("GIF")
                             : texts.size() > 1             ? texts[1]
                                                            : QStringLiteral("JPG");
        uses.insert({texts[0], type});
    }
    return uses;
}

TEST(Pictures, EveryCataloguedPictureIsEmbeddedAtItsSizeAndAt2x) {
    test::TestApp();
    for (const pictures::PictureSpec& picture : pictures::kAll) {
        const QString name = Text(picture.name);
        const QString type = Text(picture.type);
        SCOPED_TRACE(name.toStdString());
        const QSize size(picture.width, picture.height);
        // Animations are checked through QMovie and skip the 2x checks. The first frame has to be
        // decoded with jumpToFrame before currentImage has a size.
        if (picture.type == pictures::kGif) {
            QMovie movie(PictureResourcePath(name, type));
            ASSERT_TRUE(movie.isValid());
            EXPECT_GT(movie.frameCount(), 1);
            ASSERT_TRUE(movie.jumpToFrame(0));
            EXPECT_EQ(movie.currentImage().size(), size);
            continue;
        }
        const QPixmap normal = LoadPicture(name, type);
        ASSERT_FALSE(normal.isNull());
        EXPECT_EQ(normal.size(), size);
        const QPixmap sharp = LoadPicture(name, type, 2.0);
        EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
        // size() counts device pixels: a picture of 66 by 25 must come back as 132 by 50 at ratio
        // 2, and still measure 66 by 25 in logical pixels.
        EXPECT_EQ(sharp.size(), size * 2);
        EXPECT_EQ(sharp.deviceIndependentSize().toSize(), size);
    }
}

TEST(Pictures, EveryPictureListNamesCataloguedPictures) {
    std::set<std::string_view> catalogued;
    for (const pictures::PictureSpec& picture : pictures::kAll) {
        catalogued.insert(picture.name);
    }
    // Each list is copied into a vector of the same type, so that one loop can run over all four.
    for (const auto& list :
         {std::vector<std::string_view>(pictures::kResultsTree.begin(),
                                        pictures::kResultsTree.end()),
          std::vector<std::string_view>(pictures::kNetworkTree.begin(),
                                        pictures::kNetworkTree.end()),
          std::vector<std::string_view>(pictures::kSyncDirection.begin(),
                                        pictures::kSyncDirection.end()),
          std::vector<std::string_view>(pictures::kRowMarks.begin(), pictures::kRowMarks.end())}) {
        for (const std::string_view name : list) {
            // This comparison respects case, unlike the lookup by PictureResourcePath, so the
            // lists have to spell names exactly as the catalogue does.
            EXPECT_TRUE(catalogued.count(name)) << name;
        }
    }
}

TEST(Pictures, FindsThePictureUsesInSource) {
    const QString source = QStringLiteral(
        "SetHoverImage(OkButton, u\"Ok2\", u\"JPG\");\n"
        "SetHoverImage(bt, QStringLiteral(\"bt_addtask1\"));\n"
        "LoadGifResource(u\"Loding\", busy);\n"
        "LoadPicture(name + u\"1\" , type);\n"
        "SetHoverImage(button, ButtonName() + \"2\");\n");
    // In the last two calls only the digit is a literal. The variable passed as type leaves no
    // text behind, so JPG is assumed there.
    const std::set<std::pair<QString, QString>> expected = {
        {"Ok2", "JPG"}, {"bt_addtask1", "JPG"}, {"Loding", "GIF"}, {"1", "JPG"}, {"2", "JPG"}};
    EXPECT_EQ(PictureUses(source), expected);
}

TEST(Pictures, EveryPictureNamedInTheSourcesExists) {
    test::TestApp();
    const QString root = QStringLiteral(TWINFOLD_SOURCE_DIR);
    // Counts the files read, so that a wrong source folder fails the test instead of passing with
    // nothing checked.
    int files = 0;
    for (const char* folder : {"ui", "settings", "schedule", "update"}) {
        QDirIterator it(root + u'/' + QString::fromLatin1(folder),
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The helpers themselves only declare the calls.
            if (path.endsWith(u"/PictureHelpers.h") || path.endsWith(u"/PictureHelpers.cpp")) {
                continue;
            }
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            ++files;
            for (const auto& [name, type] : PictureUses(QString::fromUtf8(file.readAll()))) {
                // A bare digit is the end of a name built at run time, such as the control's name +
                // "1".
                if (name == u"1" || name == u"2") {
                    continue;
                }
                EXPECT_FALSE(PictureResourcePath(name, type).isEmpty())
                    << path.toStdString() << " uses the missing picture " << name.toStdString()
                    << " (" << type.toStdString() << ")";
            }
        }
    }
    EXPECT_GT(files, 0);
}

TEST(Pictures, AreFoundWithoutRegardToCase) {
    test::TestApp();
    const QString path = PictureResourcePath(u"IEB1", u"JPG");
    // Must come first: if the picture were not found, the comparisons below could hold between two
    // empty paths.
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(PictureResourcePath(u"ieb1", u"JPG"), path);
    EXPECT_EQ(PictureResourcePath(u"Ieb1", u"jpg"), path);
    EXPECT_NE(PictureResourcePath(u"ieb2", u"JPG"), path);
    EXPECT_TRUE(PictureResourcePath(u"ieb1", u"PNG").isEmpty());
    // The start of a name is not enough; the whole name has to match.
    EXPECT_TRUE(PictureResourcePath(u"ieb", u"JPG").isEmpty());
}

TEST(SetHoverImage, ShowsTheNamedPictureUnlessTheTagIsOne) {
    test::TestApp();
    PictureButton control;
    QPixmap design(10, 10);
    design.fill(Qt::black);
    control.SetPicture(design);

    control.SetTag(1);
    SetHoverImage(&control, u"Ok2", u"JPG");
    // Copies of a QPixmap share their cache key until one is changed, so equal keys mean the
    // control still holds the very picture it was given.
    EXPECT_EQ(control.Picture().cacheKey(), design.cacheKey());

    control.SetTag(0);
    SetHoverImage(&control, u"ok2", u"JPG");
    EXPECT_EQ(control.Picture().deviceIndependentSize().toSize(), QSize(66, 25));
    EXPECT_EQ(control.Picture().toImage(), LoadPicture(u"Ok2", u"JPG").toImage());
}

TEST(SetHoverImage, KeepsThePictureAndLogsWhenTheNameIsMissing) {
    test::TestApp();
    PictureButton control;
    QPixmap design(10, 10);
    design.fill(Qt::black);
    control.SetPicture(design);
    // Created after the setup, so only warnings from the call under test are counted.
    WarningLog log;
    SetHoverImage(&control, u"NoSuchButton2", u"JPG");
    EXPECT_EQ(control.Picture().cacheKey(), design.cacheKey());
    // Stops the test when the list is empty, since the next line reads its first entry.
    ASSERT_EQ(log.Lines().size(), 1);
    EXPECT_TRUE(log.Lines()[0].contains(u"NoSuchButton2")) << log.Lines()[0].toStdString();
}

TEST(LoadGifResource, StartsTheAnimationAndReplacesThePreviousOne) {
    test::TestApp();
    QLabel busy;
    LoadGifResource(u"loding", &busy);
    // A QPointer turns null when its object is destroyed, which lets the test see the end of the
    // first animation without touching freed memory.
    QPointer<QMovie> first = busy.movie();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->state(), QMovie::Running);
    // The label owns the animation and destroys it along with itself.
    EXPECT_EQ(first->parent(), &busy);

    LoadGifResource(u"Loding", &busy);
    ASSERT_NE(busy.movie(), nullptr);
    EXPECT_NE(busy.movie(), first.data());
    // Carries out pending deferred deletions now, as no event loop runs in this test to do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());

    WarningLog log;
    QMovie* shown = busy.movie();
    LoadGifResource(u"NoSuchAnimation", &busy);
    // A missing name must leave the running animation in place and log one warning.
    EXPECT_EQ(busy.movie(), shown);
    EXPECT_EQ(shown->state(), QMovie::Running);
    EXPECT_EQ(log.Lines().size(), 1);
}

// Polls until the condition holds; window moves reach the widget through the event loop.
bool WaitFor(const std::function<bool()>& condition) {
    // Gives up after 100 waits of 10 ms, about a second. The condition is tested once more at the
    // end, so a change during the last wait still counts.
    for (int i = 0; i < 100 && !condition(); ++i) {
        QTest::qWait(10);
    }
    return condition();
}

TEST(EnableWindowDrag, MovesTheWindowWithTheLeftButtonOnly) {
    test::TestApp();
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window.resize(200, 120);
    auto* background = new PictureButton(&window);  // owned by window
    background->resize(200, 120);
    EnableWindowDrag(background);
    window.move(100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int clicks = 0;
    QObject::connect(background, &PictureButton::OnClick, [&] { ++clicks; });
    // Read back once the window is shown, because a window manager may place it elsewhere than
    // asked.
    const QPoint start = window.pos();

    QTest::mousePress(background, Qt::RightButton, {}, QPoint(10, 10));
    QTest::mouseMove(background, QPoint(40, 30));
    QTest::mouseRelease(background, Qt::RightButton, {}, QPoint(40, 30));
    // Leaves time for a late move, which would otherwise slip past the check.
    QTest::qWait(20);
    EXPECT_EQ(window.pos(), start);

    QTest::mousePress(background, Qt::LeftButton, {}, QPoint(10, 10));
    // Going from (10, 10) to (30, 25) has to shift the window by 20 and 15.
    QTest::mouseMove(background, QPoint(30, 25));
    EXPECT_TRUE(WaitFor([&] { return window.pos() == start + QPoint(20, 15); }))
        << window.pos().x() << "," << window.pos().y();
    // The window has followed the pointer, which is thus over the same spot of the button as at
    // the press. The release falls inside the button and would count as a click if the drag did
    // not suppress it.
    QTest::mouseRelease(background, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks, 0) << "a drag is no click";

    // Without a move between press and release the button still clicks, even with dragging
    // enabled.
    QTest::mouseClick(background, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace twinfold
