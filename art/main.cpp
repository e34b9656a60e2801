// Paints every picture of the program into a folder and writes the resource list that embeds
// them. Runs at build time without a display (the offscreen platform) and gives the same
// files on every run. With a third folder it also writes the program's icon there in the sizes
// of the desktop's icon theme (<size>x<size>/apps/twinfold.png).
//
//   twinfold_art <output folder> <ImageMagick convert> [<icon theme folder>]

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QSet>
#include <QStringList>

#include <cstdio>

#include "art/Look.h"
#include "art/Painters.h"
#include "ui/controls/PictureNames.h"

namespace {

using twinfold::art::PainterTable;
using twinfold::pictures::PictureSpec;

constexpr int kJpegQuality = 95;

// The length is passed along because a string view need not end in a zero byte.
QString Text(std::string_view view) {
    return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
}

// Returns false, so a caller can report and give up in a single return statement.
bool Fail(const QString& message) {
    std::fprintf(stderr, "twinfold_art: %s\n", qPrintable(message));
    return false;
}

// Every catalogued picture has a painter and every painter a catalogue entry; no two names
// differ by case alone, since resources are found without regard to case.
bool CheckCatalogue(const PainterTable& table) {
    // Lower-case names catch clashes, so "Splash" and "splash" would collide here, while painters
    // are matched by exact spelling through the second set.
    QSet<QString> folded;
    QSet<QString> catalogued;
    for (const PictureSpec& picture : twinfold::pictures::kAll) {
        const QString name = Text(picture.name);
        if (folded.contains(name.toLower())) {
            return Fail(QStringLiteral("two pictures named %1 (ignoring case)").arg(name));
        }
        folded.insert(name.toLower());
        catalogued.insert(name);
        // Animated pictures need no table entry, as PaintAnimation draws them. For the others this
        // check lets Run use the result of find without testing it.
        if (picture.type != twinfold::pictures::kGif && table.find(picture.name) == table.end()) {
            return Fail(QStringLiteral("no painter for %1").arg(name));
        }
    }
    for (const auto& [name, painter] : table) {
        if (!catalogued.contains(QString::fromStdString(name))) {
            return Fail(QStringLiteral("painter %1 is not in the catalogue")
                            .arg(QString::fromStdString(name)));
        }
    }
    return true;
}

bool CheckFont() {
    // QFont only holds the request, and Qt quietly substitutes another family when that one is
    // missing; QFontInfo tells which one is really used. Without this check the labels could come
    // out in a different font on another machine.
    const QFontInfo info(twinfold::art::LabelFont(12));
    if (info.family() != QStringLiteral("DejaVu Sans")) {
        return Fail(QStringLiteral("the DejaVu Sans font is missing (got %1); install "
                                   "fonts-dejavu-core")
                        .arg(info.family()));
    }
    return true;
}

// Runs one paint function at the given scale. An opaque image starts white and has no alpha
// channel, which JPEG cannot store; the other kind starts fully transparent.
QImage Paint(const twinfold::art::PaintPicture& paint, const PictureSpec& picture, int scale,
             bool opaque) {
    QImage image(picture.width * scale, picture.height * scale,
                 opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    image.fill(opaque ? Qt::white : Qt::transparent);
    // The image has real pixels for the scale, and this ratio lets the painter keep working in
    // logical ones: a 100 x 40 picture at scale 2 gets 200 x 80 pixels but is still painted as 100
    // x 40.
    image.setDevicePixelRatio(scale);
    {
        // The inner block ends the painter before the image is changed and returned.
        QPainter painter(&image);
        paint(painter, QSizeF(picture.width, picture.height));
    }
    image.setDevicePixelRatio(1);
    return image;
}

bool Save(const QImage& image, const QString& path, const char* format) {
    QImageWriter writer(path, format);
    if (qstrcmp(format, "jpg") == 0) {
        writer.setQuality(kJpegQuality);
        writer.setOptimizedWrite(true);
    }
    if (!writer.write(image)) {
        return Fail(QStringLiteral("cannot write %1: %2").arg(path, writer.errorString()));
    }
    return true;
}

// GIF transparency is all or nothing: pixels that are mostly covered become opaque over white
// (the views' background), the rest transparent.
QImage ForGif(const QImage& frame) {
    // Painted frames hold premultiplied colours. The blending below needs the plain ones, or each
    // channel would be weighted by alpha twice.
    QImage out = frame.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb pixel = line[x];
            const int alpha = qAlpha(pixel);
            if (alpha < 96) {
                line[x] = qRgba(0, 0, 0, 0);
                continue;
            }
            // Mixes a channel with white by the pixel's alpha. Black at alpha 128 becomes (0 * 128
            // + 255 * 127) / 255 = 127, and qRgb then makes the pixel fully opaque.
            const auto over = [alpha](int channel) {
                return (channel * alpha + 255 * (255 - alpha)) / 255;
            };
            line[x] = qRgb(over(qRed(pixel)), over(qGreen(pixel)), over(qBlue(pixel)));
        }
    }
    return out;
}

bool PaintAnimation(const PictureSpec& picture, const QDir& out, const QString& convert) {
    // The single frames are only input for the convert program, so they go beside the output
    // folder, not into it, and are not listed as resources.
    const QString framesDir = out.absoluteFilePath(QStringLiteral("../frames"));
    if (!QDir().mkpath(framesDir)) {
        return Fail(QStringLiteral("cannot make %1").arg(framesDir));
    }
    // These settings precede the frames because convert applies them to images it reads
    // afterwards. Twelve frames at 8 hundredths of a second make a round of 0.96 seconds, repeated
    // endlessly. Each frame is cleared before the next; otherwise old pixels would show through
    // the transparent parts.
    QStringList arguments = {
        QStringLiteral("-delay"),   QString::number(twinfold::art::kBusyFrameDelayCentiseconds),
        QStringLiteral("-loop"),    QStringLiteral("0"),
        QStringLiteral("-dispose"), QStringLiteral("Background")};
    for (int frame = 0; frame < twinfold::art::kBusyFrameCount; ++frame) {
        const auto painter = [frame](QPainter& p, QSizeF size) {
            twinfold::art::PaintBusyFrame(p, size, frame);
        };
        const QString path = QStringLiteral("%1/%2-%3.png")
                                 .arg(framesDir, Text(picture.name))
                                 .arg(frame, 2, 10, QLatin1Char('0'));
        if (!Save(ForGif(Paint(painter, picture, 1, false)), path, "png")) {
            return false;
        }
        arguments << path;
    }
    const QString target =
        out.absoluteFilePath(QStringLiteral("GIF/%1.gif").arg(Text(picture.name)));
    arguments << target;
    QProcess process;
    process.start(convert, arguments);
    // A false result covers a program that could not be started as well as one still running after
    // two minutes; a crash and a non-zero exit code are tested separately.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return Fail(QStringLiteral("%1 failed: %2")
                        .arg(convert, QString::fromLocal8Bit(process.readAllStandardError())));
    }
    return true;
}

// The desktop's icon in the sizes its theme looks for, painted by the program's own icon
// painter scaled from its catalogued size, so the launcher and the windows show one picture.
bool PaintThemeIcons(const PainterTable& table, const QString& themePath) {
    constexpr int kThemeSizes[] = {16, 24, 32, 48, 64, 128, 256};
    const PictureSpec* icon = nullptr;
    for (const PictureSpec& picture : twinfold::pictures::kAll) {
        if (picture.name == "AppIcon") {
            icon = &picture;
        }
    }
    const auto painter = table.find("AppIcon");
    if (icon == nullptr || painter == table.end()) {
        return Fail(QStringLiteral("no AppIcon to paint the theme icons from"));
    }
    for (const int size : kThemeSizes) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(themePath).arg(size);
        if (!QDir().mkpath(folder)) {
            return Fail(QStringLiteral("cannot make %1").arg(folder));
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            // Maps the catalogued size onto the target: an icon catalogued at 64 pixels would be
            // painted at a factor of 0.75 for size 48. The shapes are painted afresh for each size
            // instead of shrinking a finished picture.
            p.scale(static_cast<qreal>(size) / icon->width,
                    static_cast<qreal>(size) / icon->height);
            painter->second(p, QSizeF(icon->width, icon->height));
        }
        if (!Save(image, folder + QStringLiteral("/twinfold.png"), "png")) {
            return false;
        }
    }
    return true;
}

bool WriteResourceList(const QDir& out, QStringList files) {
    // Sorting makes the list independent of the catalogue's order.
    files.sort();
    QString qrc =
        QStringLiteral("<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/\">\n");
    // Paths are relative to the list file, and with the prefix "/" a file PNG/X.png is later found
    // as :/PNG/X.png.
    for (const QString& file : files) {
        qrc += QStringLiteral("  <file>%1</file>\n").arg(file);
    }
    qrc += QStringLiteral("</qresource>\n</RCC>\n");
    QFile list(out.absoluteFilePath(QStringLiteral("pictures.qrc")));
    if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        list.write(qrc.toUtf8()) != qrc.toUtf8().size()) {
        return Fail(QStringLiteral("cannot write %1").arg(list.fileName()));
    }
    return true;
}

// The checks come before any file is written, and the resource list comes last, when each picture
// it names has been saved. The first failure ends the run with false.
bool Run(const QString& outPath, const QString& convert, const QString& themePath) {
    PainterTable table;
    twinfold::art::AddControlArt(table);
    twinfold::art::AddWindowArt(table);
    twinfold::art::AddIconArt(table);
    if (!CheckCatalogue(table) || !CheckFont()) {
        return false;
    }
    const QDir out(outPath);
    for (const char* folder : {"JPG", "PNG", "GIF"}) {
        if (!out.mkpath(QString::fromLatin1(folder))) {
            return Fail(QStringLiteral("cannot make %1/%2").arg(outPath, folder));
        }
    }
    QStringList files;
    for (const PictureSpec& picture : twinfold::pictures::kAll) {
        const QString name = Text(picture.name);
        if (picture.type == twinfold::pictures::kGif) {
            if (!PaintAnimation(picture, out, convert)) {
                return false;
            }
            files << QStringLiteral("GIF/%1.gif").arg(name);
            continue;
        }
        const bool jpeg = picture.type == twinfold::pictures::kJpg;
        const auto& painter = table.find(picture.name)->second;
        // The second form gets the suffix @2x, by which Qt finds it for high-density screens.
        // Animations are made in one size only.
        for (const int scale : {1, 2}) {
            const QString file =
                QStringLiteral("%1/%2%3.%4")
                    .arg(Text(picture.type), name, scale == 1 ? QString() : QStringLiteral("@2x"),
                         jpeg ? QStringLiteral("jpg") : QStringLiteral("png"));
            if (!Save(Paint(painter, picture, scale, jpeg), out.absoluteFilePath(file),
                      jpeg ? "jpg" : "png")) {
                return false;
            }
            files << file;
        }
    }
    if (!themePath.isEmpty() && !PaintThemeIcons(table, themePath)) {
        return false;
    }
    return WriteResourceList(out, files);
}

}  // namespace

int main(int argc, char* argv[]) {
    // Must happen before the application object exists, because Qt picks its platform while
    // constructing it. A value already set is respected.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() != 3 && arguments.size() != 4) {
        std::fprintf(stderr,
                     "usage: twinfold_art <output folder> <ImageMagick convert> "
                     "[<icon theme folder>]\n");
        return 2;
    }
    // value(3) gives an empty string when the icon folder is not given, and Run then leaves out
    // the theme icons. Exit code 1 means a failed run, 2 a wrong call.
    return Run(arguments[1], arguments[2], arguments.value(3)) ? 0 : 1;
}
