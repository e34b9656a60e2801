// Draws every window of the program with a small example job and writes each as a PNG file,
// for the documentation and for looking at the windows after a change. Runs on any Qt
// platform; scripts/screenshots.sh runs it offscreen.

#include <sys/stat.h>
#include <sys/time.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "jobs/Job.h"
#include "platform/Signature.h"
#include "settings/AppSettings.h"
#include "tests/support/LocalJob.h"
#include "ui/controls/PictureButton.h"
#include "ui/dialogs/AboutDialog.h"
#include "ui/dialogs/JobEditorDialog.h"
#include "ui/dialogs/LocalFolderDialog.h"
#include "ui/dialogs/NetworkFolderDialog.h"
#include "ui/dialogs/OptionsDialog.h"
#include "ui/dialogs/ScheduleDialog.h"
#include "ui/jobpage/JobPage.h"
#include "ui/jobpage/PowerOffWarning.h"
#include "ui/jobpage/ResultsTreeView.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/SplashWindow.h"
#include "update/UpdaterWindow.h"

namespace {

using namespace twinfold;

// Fixed times rather than the clock's, so which side counts as newer is the same on each run.
constexpr time_t kOlder = 1600000000;  // 2020
constexpr time_t kNewer = 1700000000;  // 2023

// Absolute path, set once by main before anything is drawn; the drawing functions put "/" and the
// file name after it.
std::string g_outFolder;
// Failures are counted instead of ending the run, so one bad picture does not cost the later ones;
// main turns a count above 0 into exit status 1.
int g_failures = 0;

// Creates missing parents too, and a folder that is already there is no error, so callers need not
// check first.
void MakeFolder(const std::string& path) { QDir().mkpath(QString::fromStdString(path)); }

// Writes one example file and then gives it its time, creating the folders above it first. The
// order matters: writing after the time is set would put the current time back.
void Put(const std::string& path, const std::string& content, time_t when) {
    MakeFolder(QFileInfo(QString::fromStdString(path)).path().toStdString());
    // The stream is a temporary that closes at the end of this statement, so the content is on
    // file before utimes sets the time.
    std::ofstream(path, std::ios::binary) << content;
    // Access and modification time, both in whole seconds with no microseconds.
    const struct timeval times[2] = {{when, 0}, {when, 0}};
    ::utimes(path.c_str(), times);
}

// Left and right folders that give rows of every kind: new on one side, newer on either
// side, the same, a conflict of equal times and different sizes, and folders of each kind.
void MakeExampleFolders(const std::string& left, const std::string& right) {
    // beach.jpg exists on the left only; hotel.jpg is on both sides, with the left one newer and
    // 1000 bytes larger.
    Put(left + "/Holiday/beach.jpg", std::string(48000, 'b'), kNewer);
    Put(left + "/Holiday/hotel.jpg", std::string(31000, 'h'), kNewer);
    Put(right + "/Holiday/hotel.jpg", std::string(30000, 'h'), kOlder);
    // The opposite case: the right copy of map.pdf is the newer one.
    Put(left + "/Holiday/map.pdf", std::string(9000, 'm'), kOlder);
    Put(right + "/Holiday/map.pdf", std::string(9100, 'm'), kNewer);
    Put(left + "/Holiday/notes.txt", "packing list", kOlder);
    Put(right + "/Holiday/notes.txt", "packing list", kOlder);
    // A folder that the left side lacks altogether, so both the folder and its file are new on the
    // right.
    Put(right + "/Garden/roses.jpg", std::string(22000, 'r'), kNewer);
    // Both copies carry kOlder but have 12000 and 12500 bytes, so the times cannot say which one
    // to keep: this is the conflict row.
    Put(left + "/budget.ods", std::string(12000, 'x'), kOlder);
    Put(right + "/budget.ods", std::string(12500, 'y'), kOlder);
    Put(left + "/letter.odt", "Dear ...", kNewer);
    Put(right + "/letter.odt", "Dear", kOlder);
    Put(left + "/same.txt", "same", kOlder);
    Put(right + "/same.txt", "same", kOlder);
}

// Draws the widget into a picture and writes it under the output folder, in the format that the
// name's ending gives. It works for a page inside a window and for a window that was never shown.
// A written path goes to stdout, a failure to stderr and into g_failures.
void Save(QWidget* window, const char* name) {
    // Lets pending layout and paint events run first, so the picture shows the state the caller
    // has just set up.
    QApplication::processEvents();
    const QString path = QString::fromStdString(g_outFolder) + u'/' + QLatin1String(name);
    if (!window->grab().save(path)) {
        std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(path));
        ++g_failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

// The result of the wait is dropped: a window that is not exposed in time is still drawn. The
// window stays open afterwards, so the caller closes it.
void ShowAndSave(QWidget* window, const char* name) {
    window->show();
    (void)QTest::qWaitForWindowExposed(window);
    Save(window, name);
}

// Has to run before Windows puts jobs into the shared list, otherwise the window would not be
// empty.
void EmptyMainWindow(const std::string& work) {
    MainWindow::Setup setup;
    setup.dataFolder = work + "/data";
    setup.taskListPath = work + "/data/tasklist.tnd";
    MainWindow window(setup);
    window.move(0, 0);
    ShowAndSave(&window, "main-window-empty.png");
}

// Draws the main window and then the dialogs. The editor and the local chooser take their data
// from job 0 of the list filled here, so the list comes first.
void Windows(const std::string& work) {
    const std::string left = work + "/Pictures";
    const std::string right = work + "/Backup/Pictures";
    MakeExampleFolders(left, right);
    MakeFolder(work + "/Documents");
    MakeFolder(work + "/Backup/Documents");

    // The main window with two jobs, the first analysed.
    CreateSyncTaskList();
    // Appended first, so this job has index 0, which the first page, the editor and the local
    // chooser below rely on.
    SyncTaskList().AppendLoaded(std::make_unique<Job>(test::LocalJob("Pictures", left, right)));
    SyncTaskList().AppendLoaded(std::make_unique<Job>(
        test::LocalJob("Documents", work + "/Documents", work + "/Backup/Documents")));
    {
        // The inner block destroys the main window before the dialogs are drawn, while the job
        // list lives on for them.
        MainWindow::Setup setup;
        setup.dataFolder = work + "/data";
        setup.taskListPath = work + "/data/tasklist.tnd";
        MainWindow window(setup);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        JobPage* view = window.SyncViews().front();
        // Connected before the click: a spy made afterwards could miss the signal and wait out the
        // full minute.
        QSignalSpy analysed(view, &JobPage::AnalysisEnded);
        QTest::mouseClick(view->BitBtn_Analyze, Qt::LeftButton);
        // Runs the event loop for up to 60 seconds until the analysis reports its end. After a
        // timeout the failure is counted and the pictures are drawn with what is there.
        if (!QTest::qWaitFor([&] { return analysed.count() > 0; }, 60000)) {
            std::fprintf(stderr, "screenshots: the example analysis did not end\n");
            ++g_failures;
        }
        // Opens the folder rows, so that the files inside Holiday and Garden can be seen.
        view->vst_Results->expandAll();
        Save(&window, "main-window.png");
        Save(view, "sync-view.png");
        // The keyboard's focus on a picture button, as Tab leaves it.
        view->BitBtn_Analyze->setFocus(Qt::TabFocusReason);
        Save(&window, "keyboard-focus.png");
    }

    JobEditorDialog editor(SyncTaskList(), 0);
    editor.show();
    (void)QTest::qWaitForWindowExposed(&editor);
    // The names follow the order of editor.PageButtons, and the loop indexes them by page: another
    // page button needs another name here.
    const char* editorPages[] = {"job-editor-general.png", "job-editor-filter.png",
                                 "job-editor-scheduling.png"};
    for (size_t page = 0; page < editor.PageButtons.size(); ++page) {
        QTest::mouseClick(editor.PageButtons[page], Qt::LeftButton);
        Save(&editor, editorPages[page]);
    }
    editor.close();

    // A copy, so whatever the chooser does to it leaves the job in the list as it is.
    FolderSource local = SyncTaskList().SyncTaskAt(0)->LFolder;
    LocalFolderDialog localChooser(local);
    ShowAndSave(&localChooser, "local-chooser.png");
    localChooser.close();

    FolderSource share;
    // The chooser gets a side marked as a network folder with nothing else filled in.
    share.DeviceType = FolderSource::kNetwork;
    NetworkFolderDialog networkChooser(share);
    ShowAndSave(&networkChooser, "network-chooser.png");
    networkChooser.close();

    OptionsDialog options;
    options.show();
    (void)QTest::qWaitForWindowExposed(&options);
    const char* optionPages[] = {"options-general.png", "options-scheduling.png",
                                 "options-network.png"};
    for (int page = 0; page < 3; ++page) {
        // The page may still be busy with the schedule after it is selected, so the picture waits
        // for that, at most 10 seconds.
        options.SelectPage(page);
        (void)QTest::qWaitFor([&] { return !options.ScheduleBusy(); }, 10000);
        Save(&options, optionPages[page]);
    }
    options.close();

    ScheduleDialog schedule;
    ShowAndSave(&schedule, "schedule-editor.png");
    schedule.close();

    AboutDialog about;
    ShowAndSave(&about, "about.png");
    about.close();

    PowerOffWarning countdown(QStringLiteral("Documents"),
                              QStringLiteral("2 file(s) could not be copied."),
                              PowerOffWarning::kDefaultSeconds);
    ShowAndSave(&countdown, "power-off-countdown.png");
    countdown.close();

    SplashWindow splash;
    ShowAndSave(&splash, "splash.png");
    splash.close();
}

// A job with a long name over a deep tree of names in several scripts, and a job whose sync is
// under way.
void LongNamesAndARunningSync(const std::string& work) {
    // Twelve folders, each inside the one before and each with a file named after its level. The
    // right side stays empty, so the whole chain shows up as new on the left.
    std::string deep = work + "/Fotos";
    for (const char* level : {"Ürlaub 2024", "日本", "東京", "Åre – vinter", "Ελλάδα", "Κρήτη",
                              "Москва", "Зима", "déjà vu", "ñandú", "İstanbul", "Ωmega"}) {
        deep += "/";
        deep += level;
        Put(deep + "/café au lait " + level + ".jpg", std::string(3000, 'c'), kNewer);
    }
    Put(deep + "/the last picture at the very bottom of the tree.jpg", std::string(5000, 'x'),
        kNewer);
    MakeFolder(work + "/Fotos-Backup");
    std::string bulk = work + "/Bulk";
    // 300 files of 409600 bytes, about 117 MiB together, so the sync has enough to copy to be
    // caught part of the way through.
    for (int i = 0; i < 300; ++i)
        Put(bulk + "/clip" + std::to_string(i) + ".mov", std::string(400 * 1024, 'v'), kNewer);
    MakeFolder(work + "/Bulk-Backup");

    // The pages 0 and 1 used below are taken for these two jobs, which needs the list to start
    // empty here.
    CreateSyncTaskList();
    SyncTaskList().AppendLoaded(std::make_unique<Job>(
        test::LocalJob("Photographs of the whole family since 1998 – Überblick", work + "/Fotos",
                       work + "/Fotos-Backup")));
    SyncTaskList().AppendLoaded(
        std::make_unique<Job>(test::LocalJob("Videos", bulk, work + "/Bulk-Backup")));
    MainWindow::Setup setup;
    setup.dataFolder = work + "/data";
    setup.taskListPath = work + "/data/tasklist.tnd";
    MainWindow window(setup);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    // Presses Analyze on a page and waits up to a minute for its end, with the spy in place before
    // the press.
    const auto analyse = [](JobPage* view) {
        QSignalSpy analysed(view, &JobPage::AnalysisEnded);
        view->PressAnalyze();
        if (!QTest::qWaitFor([&] { return analysed.count() > 0; }, 60000)) ++g_failures;
    };
    JobPage* photos = window.SyncView(0);
    analyse(photos);
    Save(&window, "main-window-long-names.png");

    // Ctrl+2 brings the second job's page to the front; without it the later picture of the window
    // would still show the photographs.
    QTest::keyClick(&window, Qt::Key_2, Qt::ControlModifier);
    JobPage* videos = window.SyncView(1);
    analyse(videos);
    bool saved = false;
    // Takes one picture, at the first report of 25 percent or more: of reports 10, 24, 31 and 40,
    // the one of 31 is used. The handler refers to local variables, which is fine because the wait
    // below keeps this function running during the sync.
    QObject::connect(videos, &JobPage::RunProgress, &window, [&](int percent) {
        if (saved || percent < 25) return;
        saved = true;
        // Drawn as it stands, without letting the event loop run inside the report's handling.
        const QString path = QString::fromStdString(g_outFolder) + "/sync-in-progress.png";
        if (window.grab().save(path)) {
            std::printf("%s\n", qPrintable(path));
        } else {
            ++g_failures;
        }
    });
    QSignalSpy synced(videos, &JobPage::SyncEnded);
    videos->PressSync();
    if (!QTest::qWaitFor([&] { return synced.count() > 0; }, 120000)) ++g_failures;
    // Also reached when no report came to 25 percent, so a missing picture counts as a failure.
    if (!saved) {
        std::fprintf(stderr, "screenshots: the sync ended before a picture of it was taken\n");
        ++g_failures;
    }
}

// The updater with a signed description of a release: drawn without being shown, since
// showing it starts the download.
void Updater(const std::string& work) {
    // A new key pair for each run, so no secret key has to be kept for the example.
    SigningKeys keys;
    if (!GenerateSigningKeys(keys)) {
        ++g_failures;
        return;
    }
    const std::string data = work + "/update-data";
    MakeFolder(data);
    MakeFolder(work + "/install");
    const std::string base = "https://www.twinfold.org/update/Twinfold/";
    const std::string description = "[Version]\r\nVer=1.0.9.0\r\n[HTTP]\r\nFile1=" + base +
                                    "Twinfold\r\nFile2=" + base + "Update\r\nFile3=" + base +
                                    "twinfold-cli\r\n";
    std::string signature;
    // The signature covers exactly these bytes. Both files are therefore written in binary mode,
    // which keeps the \r\n line ends as they were signed.
    if (!SignBytes(keys.secretKeyText, description, signature)) ++g_failures;
    std::ofstream(data + "/Update.ini", std::ios::binary) << description;
    std::ofstream(data + "/Update.ini.sig", std::ios::binary) << signature;

    UpdaterWindow::Setup setup;
    setup.installFolder = QString::fromStdString(work + "/install");
    setup.dataFolder = QString::fromStdString(data);
    setup.baseUrl = QString::fromStdString(base);
    setup.publicKey = QString::fromStdString(keys.publicKeyText);
    // Replaces the starting of a program, so drawing the updater cannot launch anything.
    setup.startProgram = [](const QString&) { return false; };
    UpdaterWindow updater(setup);
    // Called by hand, since the window is not shown; it has to come before the picture and after
    // both files are written.
    updater.LoadFileList();
    Save(&updater, "updater.png");
}

}  // namespace

// Exit status 2 is a wrong call, 1 a failure to set up or to draw, 0 a full set of pictures.
int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    g_outFolder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath().toStdString();
    // Everything the windows read and write stays in a folder of this run.
    QTemporaryDir work;
    // The folder is removed again when work goes out of scope, which is after the application
    // object, declared later, is gone.
    if (!work.isValid()) return 1;
    const std::string root = work.path().toStdString();
    ::setenv("TWINFOLD_HOME", (root + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/share").c_str(), 1);

    // Created after the environment is set, so that Qt and the program's own code find the folders
    // of this run and not the user's.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Twinfold"));
    MakeFolder(g_outFolder);
    ReadSettings();
    // The order counts: the empty window is drawn before the next call fills the job list.
    EmptyMainWindow(root);
    Windows(root);
    LongNamesAndARunningSync(root);
    Updater(root);
    return g_failures == 0 ? 0 : 1;
}
