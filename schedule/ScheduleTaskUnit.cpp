/*
 * Keeps scheduled starts as pairs of systemd user units, a timer and a service, and drives the
 * user manager through systemctl. Creating and saving share one path: make sure of the folder,
 * check the item, write both files, then enable the timer, by systemctl or, if that fails, by a
 * link made here. Listing and activating read only the timer file, from which the whole item is
 * parsed. The current item, set by creation or activation, is what saving writes; deletion clears
 * it when the names match.
 */
#include "schedule/ScheduleTaskUnit.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/DataFolder.h"
#include "platform/PathParts.h"
#include "platform/WholeFile.h"
#include "schedule/UnitFiles.h"

extern char** environ;

namespace twinfold::schedule {

namespace {

constexpr const char* kComment = "Runs Tidyhall at Scheduled Time.";
constexpr const char* kWantsFolder = "timers.target.wants";
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kUnitMode = 0644;

// Looks the user up by effective user id; a failed lookup, a missing entry or a missing folder
// gives an empty string.
std::string PasswdHome() {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return {};
}

bool IsTimerUnitFile(std::string_view name) {
    return name.starts_with("twinfold-") && name.ends_with(".timer");
}

// 0 when the path names nothing any more (or never did), else the errno of the removal.
int RemoveFile(const std::string& path) {
    return unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

}  // namespace

int RunUserSystemctl(const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {"systemctl", "--user"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change from here until the spawn.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int err = posix_spawnp(&child, "systemctl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait; giving up then would lose the exit status and leave the
    // ended child unreaped.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string UserUnitFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // A relative value is invalid by the XDG rules and ignored.
    if (config != nullptr && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        std::string homeFolder = home != nullptr && home[0] == '/' ? home : PasswdHome();
        if (homeFolder.empty()) return {};
        base = homeFolder + "/.config";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // With trailing slashes gone, "/home/u/.config//" gives "/home/u/.config/systemd/user"; a bare
    // "/" becomes empty so that the result does not begin with two slashes.
    return (base == "/" ? std::string() : base) + "/systemd/user";
}

std::string ExecutablePath() {
    std::vector<char> buffer(4096);
    // readlink does not report truncation. A result that fills the buffer may be cut short, so the
    // buffer doubles, 4096 to 8192 bytes, until there is room to spare.
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return {};
        if (static_cast<size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<size_t>(length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string CurrentUserName() {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_name != nullptr) {
        return found->pw_name;
    }
    return {};
}

CivilDate LocalToday() {
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    return CivilDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

TaskScheduler::TaskScheduler(std::string unitFolder, SystemctlRunner systemctl)
    : m_folder(std::move(unitFolder)), m_systemctl(std::move(systemctl)) {}

int TaskScheduler::EnsureScheduler() {
    // Refuses the empty folder that UserUnitFolder() gives when it finds no home, and a relative
    // one, which would depend on the current directory.
    if (m_folder.empty() || m_folder.front() != '/') return ENOENT;
    return EnsureFolder(m_folder, kFolderMode);
}

int TaskScheduler::CreateWorkItem(const std::string& name, int kind, int n, int startHour,
                                  int startMinute, const std::string& application,
                                  const std::vector<std::string>& parameters) {
    WorkItem item;
    item.name = name;
    item.application = application;
    item.workingFolder = LocalFolderOf(application);
    item.parameters = parameters;
    item.comment = kComment;
    item.account = CurrentUserName();
    item.flags = kRunOnlyIfLoggedOn;
    if (!MakeTrigger(kind, n, startHour, startMinute, WeeklyDays, LocalToday(), item.trigger)) {
        return EINVAL;
    }
    return CreateWorkItem(item);
}

int TaskScheduler::CreateWorkItem(const WorkItem& item) {
    if (const int err = EnsureScheduler(); err != 0) return err;
    if (const int err = CheckWorkItem(item); err != 0) return err;
    if (const int err = WriteUnits(item, /*create=*/true); err != 0) return err;
    // Both files are in place by now, so the item becomes current even if enabling fails, and
    // SaveWorkItem() can then try again.
    m_current = item;
    return Enable(UnitBaseName(item.name) + ".timer");
}

int TaskScheduler::SaveWorkItem() {
    if (!m_current) return -1;
    if (const int err = EnsureScheduler(); err != 0) return err;
    if (const int err = CheckWorkItem(*m_current); err != 0) return err;
    if (const int err = WriteUnits(*m_current, /*create=*/false); err != 0) return err;
    return Enable(UnitBaseName(m_current->name) + ".timer");
}

int TaskScheduler::WriteUnits(const WorkItem& item, bool create) {
    const std::string base = m_folder + "/" + UnitBaseName(item.name);
    const std::string timer = base + ".timer";
    const std::string service = base + ".service";
    // On creation the timer claims the name, so that of two creations of one name at once
    // exactly one succeeds and an existing work item is never replaced.
    const ExistingFile existing = create ? ExistingFile::kKeep : ExistingFile::kReplace;
    if (const int err = WriteFileAtomically(timer, TimerUnitText(item), kUnitMode, existing);
        err != 0) {
        return err;
    }
    // The service may replace a file already there even on creation, because the timer has just
    // claimed the name for this item.
    if (const int err =
            WriteFileAtomically(service, ServiceUnitText(item), kUnitMode, ExistingFile::kReplace);
        err != 0) {
        // Gives the claimed name back, or the next creation would meet EEXIST. On saving, the
        // timer was not claimed by this call and stays.
        if (create) unlink(timer.c_str());
        return err;
    }
    return 0;
}

int TaskScheduler::Enable(const std::string& timer) {
    // The reload comes first, so that the manager knows the files just written before it is told
    // to enable and start the timer.
    if (m_systemctl({"daemon-reload"}) == 0 && m_systemctl({"enable", "--now", timer}) == 0) {
        return 0;
    }
    // No user manager answered: the link is what "enable" makes, and the manager starts the
    // timer from it at the next login.
    const std::string wants = m_folder + "/" + kWantsFolder;
    if (const int err = EnsureFolder(wants, kFolderMode); err != 0) return err;
    const std::string link = wants + "/" + timer;
    // Relative to the wants folder, one level below the unit folder, so "../twinfold-x.timer"
    // leads back to the unit file.
    const std::string target = "../" + timer;
    if (symlink(target.c_str(), link.c_str()) == 0) return 0;
    if (errno != EEXIST) return errno;
    // A link there already is fine when it leads to this timer.
    std::vector<char> buffer(target.size() + 2);
    // The buffer holds two bytes more than the target, so a longer link, even if cut short, comes
    // out longer than the target and cannot pass for it.
    const ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
    if (length > 0 && std::string_view(buffer.data(), static_cast<size_t>(length)) == target) {
        return 0;
    }
    struct stat info {};
    if (length > 0 && stat(link.c_str(), &info) == 0 &&
        stat((m_folder + "/" + timer).c_str(), &info) == 0) {
        return 0;  // "systemctl enable" links with an absolute path
    }
    return EEXIST;
}

WorkItemList TaskScheduler::ListWorkItems(const std::string& application) {
    WorkItemList list;
    if (const int err = EnsureScheduler(); err != 0) {
        list.error = err;
        return list;
    }
    DIR* folder = opendir(m_folder.c_str());
    if (folder == nullptr) {
        list.error = errno;
        return list;
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // saved before closedir can change it; names read up to a failure are still listed.
    errno = 0;
    while (const dirent* entry = readdir(folder)) {
        if (IsTimerUnitFile(entry->d_name)) names.emplace_back(entry->d_name);
    }
    list.error = errno;
    closedir(folder);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        ListedItem listed;
        listed.unitFile = name;
        std::string text;
        listed.error = ReadWholeFile(m_folder + "/" + name, text);
        if (listed.error == 0) listed.error = ParseTimerUnit(text, listed.item);
        // A record that names another work item than its file is not one of ours to trust.
        if (listed.error == 0 && UnitBaseName(listed.item.name) + ".timer" != name) {
            listed.error = EBADMSG;
        }
        // An unreadable unit is kept whatever application was asked for, since its own is not
        // known. Its item is emptied so that nothing half parsed gets out.
        if (listed.error != 0) {
            listed.item = WorkItem();
        } else if (listed.item.application != application) {
            continue;
        }
        list.items.push_back(std::move(listed));
    }
    return list;
}

int TaskScheduler::ActivateWorkItem(const std::string& name) {
    // Cleared first, so that each failure below leaves no current item for SaveWorkItem() to
    // write.
    m_current.reset();
    const std::string base = UnitBaseName(name);
    if (base.empty()) return EINVAL;
    std::string text;
    if (const int err = ReadWholeFile(m_folder + "/" + base + ".timer", text); err != 0) {
        return err;
    }
    WorkItem item;
    if (const int err = ParseTimerUnit(text, item); err != 0) return err;
    if (item.name != name) return EBADMSG;
    m_current = std::move(item);
    return 0;
}

int TaskScheduler::DeleteWorkItem(const std::string& name) {
    const std::string base = UnitBaseName(name);
    if (base.empty()) return EINVAL;
    const std::string timer = base + ".timer";
    const std::string timerPath = m_folder + "/" + timer;
    struct stat info {};
    // lstat looks at the entry itself, so a link leading nowhere still counts as present and can
    // be deleted.
    if (lstat(timerPath.c_str(), &info) != 0) return errno;
    // Disabling comes before the removals, while systemctl can still find the unit by its file.
    const bool managed = m_systemctl({"disable", "--now", timer}) == 0;
    // Enable() may have made this link without systemctl, so it is removed here too. If that fails
    // the timer file stays, and the deletion can be called again.
    if (const int err = RemoveFile(m_folder + "/" + kWantsFolder + "/" + timer); err != 0) {
        return err;
    }
    if (const int err = RemoveFile(timerPath); err != 0) return err;
    const int err = RemoveFile(m_folder + "/" + base + ".service");
    // A manager that answered still remembers the removed units until it reads the folder again.
    if (managed) (void)m_systemctl({"daemon-reload"});
    if (m_current && m_current->name == name) m_current.reset();
    return err;
}

}  // namespace twinfold::schedule
