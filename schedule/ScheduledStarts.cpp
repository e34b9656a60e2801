#include "schedule/ScheduledStarts.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>

#include "platform/DataFolder.h"
#include "platform/PathParts.h"
#include "schedule/HelperProcess.h"
#include "schedule/UnitFiles.h"

namespace twinfold::schedule {

namespace {

constexpr const char* kComment = "Runs Tidyhall at Scheduled Time.";
constexpr const char* kWantsFolder = "timers.target.wants";
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kUnitMode = 0644;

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

// The work item name a timer's file stands for: UnitBaseName() undone.
std::string NameOfTimerFile(std::string_view file) {
    file.remove_prefix(std::string_view("twinfold-").size());
    file.remove_suffix(std::string_view(".timer").size());
    std::string name;
    for (size_t i = 0; i < file.size(); ++i) {
        unsigned value = 0;
        if (file[i] == '\\' && i + 3 < file.size() && file[i + 1] == 'x' &&
            std::from_chars(file.data() + i + 2, file.data() + i + 4, value, 16).ptr ==
                file.data() + i + 4) {
            name += static_cast<char>(value);
            i += 3;
        } else {
            name += file[i];
        }
    }
    return name;
}

// 0 when the path names nothing any more (or never did), else the errno of the removal.
int RemoveFile(const std::string& path) {
    return unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

}  // namespace

CommandOutput RunUserSystemctl(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"systemctl", "--user"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunHelper(argv);
}

CommandOutput VerifyUnitFiles(const std::vector<std::string>& unitFiles) {
    std::vector<std::string> argv = {"systemd-analyze", "--user", "verify", "--man=no",
                                     "--generators=no"};
    argv.insert(argv.end(), unitFiles.begin(), unitFiles.end());
    // It sets up a manager of its own, which will not start without a runtime folder even
    // though it needs none to read unit files.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (runtime != nullptr && runtime[0] == '/' && stat(runtime, &info) == 0 &&
        S_ISDIR(info.st_mode)) {
        return RunHelper(argv);
    }
    std::string scratch = "/tmp/twinfold-verify-XXXXXX";
    if (mkdtemp(scratch.data()) == nullptr) return {};
    CommandOutput output = RunHelper(argv, {"XDG_RUNTIME_DIR=" + scratch});
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return output;
}

int ReadUnitFile(const std::string& path, std::string& text) {
    text.clear();
    // Without blocking: a FIFO would wait for a writer, a device may never end.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat info {};
    int err = fstat(fd, &info) != 0 ? errno : 0;
    if (err == 0 && !S_ISREG(info.st_mode)) err = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    if (err == 0 && static_cast<uint64_t>(info.st_size) > kMaxUnitFileSize) err = EFBIG;
    char buffer[8192];
    while (err == 0) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno != EINTR) err = errno;
            continue;
        }
        if (got == 0) break;
        // A file that grows while it is read is held to the same bound.
        if (text.size() + static_cast<size_t>(got) > kMaxUnitFileSize) {
            err = EFBIG;
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    if (err != 0) text.clear();
    return err;
}

std::string UnitFileProblem(int error) {
    switch (error) {
        case EINVAL:
            return "not a regular file";
        case EISDIR:
            return "a folder, not a file";
        case EFBIG:
            return "larger than any unit file written here (" +
                   std::to_string(kMaxUnitFileSize / 1024) + " KiB)";
        case EBADMSG:
            return "it does not hold a complete schedule";
        default:
            return std::strerror(error);
    }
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
    return (base == "/" ? std::string() : base) + "/systemd/user";
}

std::string ExecutablePath() {
    std::vector<char> buffer(4096);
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

TaskScheduler::TaskScheduler(std::string unitFolder, SystemctlRunner systemctl,
                             UnitVerifier verifier)
    : m_folder(std::move(unitFolder)),
      m_systemctl(std::move(systemctl)),
      m_verifier(std::move(verifier)) {}

int TaskScheduler::EnsureScheduler() {
    if (m_folder.empty() || m_folder.front() != '/') return ENOENT;
    return EnsureFolder(m_folder, kFolderMode);
}

bool TaskScheduler::MakeWorkItem(const std::string& name, int kind, int n, int startHour,
                                 int startMinute, const std::string& application,
                                 const std::vector<std::string>& parameters, WorkItem& item) const {
    item = WorkItem();
    item.name = name;
    item.application = application;
    item.workingFolder = LocalFolderOf(application);
    item.parameters = parameters;
    item.comment = kComment;
    item.account = CurrentUserName();
    item.flags = kRunOnlyIfLoggedOn;
    return MakeTrigger(kind, n, startHour, startMinute, WeeklyDays, LocalToday(), item.trigger);
}

int TaskScheduler::CreateWorkItem(const std::string& name, int kind, int n, int startHour,
                                  int startMinute, const std::string& application,
                                  const std::vector<std::string>& parameters) {
    WorkItem item;
    if (!MakeWorkItem(name, kind, n, startHour, startMinute, application, parameters, item)) {
        return EINVAL;
    }
    return CreateWorkItem(item);
}

int TaskScheduler::CreateWorkItem(const WorkItem& item) {
    if (const int err = EnsureScheduler(); err != 0) return err;
    if (const int err = CheckWorkItem(item); err != 0) return err;
    return WriteCheckedUnits(item, /*create=*/true);
}

int TaskScheduler::CreateWorkItemUnderFreeName(WorkItem& item) {
    // Enough for every start a person or a script makes in one second.
    constexpr int kMaxTries = 1000;
    const std::string base = item.name;
    int err = EEXIST;
    for (int n = 1; n <= kMaxTries && err == EEXIST; ++n) {
        item.name = n == 1 ? base : base + "-" + std::to_string(n);
        err = CreateWorkItem(item);
    }
    return err;
}

int TaskScheduler::SaveWorkItem() {
    if (!m_current) return -1;
    if (const int err = EnsureScheduler(); err != 0) return err;
    if (const int err = CheckWorkItem(*m_current); err != 0) return err;
    return WriteCheckedUnits(*m_current, /*create=*/false);
}

int TaskScheduler::WriteCheckedUnits(const WorkItem& item, bool create) {
    if (const int err = WriteUnits(item, create); err != 0) return err;
    const std::string base = UnitBaseName(item.name);
    bool managed = false;
    const UnitLoad load = CheckLoads({base}, /*reload=*/true, &managed).front();
    if (load.state == UnitLoad::kRefused) {
        m_lastRefusal = load.reason;
        // A start that systemd would never make is no schedule: a new one goes again.
        if (create) {
            RemoveUnits(base);
            if (managed) (void)m_systemctl({"daemon-reload"});
        }
        return ENOEXEC;
    }
    m_current = item;
    return Enable(base + ".timer", managed);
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
    if (const int err =
            WriteFileAtomically(service, ServiceUnitText(item), kUnitMode, ExistingFile::kReplace);
        err != 0) {
        if (create) unlink(timer.c_str());
        return err;
    }
    return 0;
}

void TaskScheduler::RemoveUnits(const std::string& base) {
    (void)RemoveFile(m_folder + "/" + kWantsFolder + "/" + base + ".timer");
    (void)RemoveFile(m_folder + "/" + base + ".timer");
    (void)RemoveFile(m_folder + "/" + base + ".service");
}

namespace {

// A unit file that systemd may be asked about: one that cannot make it (or us) wait.
std::string UnitFileRefusal(const std::string& path, const std::string& unit) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return unit + ": " + std::strerror(errno);
    if (!S_ISREG(info.st_mode))
        return unit + ": " + UnitFileProblem(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    if (static_cast<uint64_t>(info.st_size) > kMaxUnitFileSize) {
        return unit + ": " + UnitFileProblem(EFBIG);
    }
    return {};
}

// The blocks of "systemctl show": "Key=value" lines, one blank line between units.
std::vector<std::map<std::string, std::string>> ShownUnits(const std::string& output) {
    std::vector<std::map<std::string, std::string>> units(1);
    size_t start = 0;
    while (start <= output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        if (line.empty()) {
            if (!units.back().empty()) units.emplace_back();
            continue;
        }
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            units.back()[line.substr(0, equals)] = line.substr(equals + 1);
    }
    if (units.back().empty()) units.pop_back();
    return units;
}

// Whether the output names the unit: as a word of its own, not as the tail of a longer name.
bool Mentions(const std::string& output, const std::string& unit) {
    for (size_t at = output.find(unit); at != std::string::npos; at = output.find(unit, at + 1)) {
        const char before = at == 0 ? '\n' : output[at - 1];
        const size_t after = at + unit.size();
        const char next = after < output.size() ? output[after] : '\n';
        const auto isNameCharacter = [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ||
                   c == '.' || c == '\\' || c == '@';
        };
        // A ':' may stand inside a unit name, but after its suffix it ends the name
        // ("twinfold-x.service: Command ...").
        if (!isNameCharacter(before) && before != ':' && !isNameCharacter(next)) return true;
    }
    return false;
}

// The lines of the output that name one of the units.
std::string LinesMentioning(const std::string& output, const std::vector<std::string>& units) {
    std::string lines;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        for (const std::string& unit : units) {
            if (Mentions(line, unit)) {
                if (!lines.empty()) lines += '\n';
                lines += line;
                break;
            }
        }
    }
    return lines;
}

}  // namespace

std::vector<UnitLoad> TaskScheduler::CheckLoads(const std::vector<std::string>& bases, bool reload,
                                                bool* managed) {
    std::vector<UnitLoad> loads(bases.size());
    std::vector<std::string> asked;  // base names whose files systemd may read
    std::vector<size_t> askedAt;
    for (size_t i = 0; i < bases.size(); ++i) {
        std::string refusal;
        for (const char* suffix : {".timer", ".service"}) {
            const std::string unit = bases[i] + suffix;
            if (refusal.empty()) refusal = UnitFileRefusal(m_folder + "/" + unit, unit);
        }
        if (!refusal.empty()) {
            loads[i] = {UnitLoad::kRefused, refusal};
        } else {
            asked.push_back(bases[i]);
            askedAt.push_back(i);
        }
    }
    bool answered = false;
    if (!asked.empty() && (!reload || m_systemctl({"daemon-reload"}).status == 0)) {
        std::vector<std::string> show = {"show", "--property=Id,LoadState,LoadError", "--"};
        for (const std::string& base : asked) {
            show.push_back(base + ".timer");
            show.push_back(base + ".service");
        }
        const CommandOutput shown = m_systemctl(show);
        if (shown.status == 0) {
            answered = true;
            std::map<std::string, std::map<std::string, std::string>> byId;
            for (auto& unit : ShownUnits(shown.output)) byId[unit["Id"]] = unit;
            for (size_t k = 0; k < asked.size(); ++k) {
                UnitLoad& load = loads[askedAt[k]];
                load.state = UnitLoad::kLoaded;
                for (const char* suffix : {".timer", ".service"}) {
                    const std::string unit = asked[k] + suffix;
                    const auto found = byId.find(unit);
                    if (found == byId.end()) {
                        load = {UnitLoad::kUnknown, {}};
                        break;
                    }
                    const std::string state = found->second["LoadState"];
                    if (state != "loaded" && load.state != UnitLoad::kRefused) {
                        const std::string error = found->second["LoadError"];
                        load = {UnitLoad::kRefused, unit + ": " +
                                                        (state.empty() ? "not loaded" : state) +
                                                        (error.empty() ? "" : " (" + error + ")")};
                    }
                }
            }
        }
    }
    if (managed != nullptr) *managed = answered;
    if (!answered && !asked.empty()) {
        const std::vector<UnitLoad> verified = VerifyLoads(asked);
        for (size_t k = 0; k < asked.size(); ++k) loads[askedAt[k]] = verified[k];
    }
    return loads;
}

std::vector<UnitLoad> TaskScheduler::VerifyLoads(const std::vector<std::string>& bases) {
    std::vector<UnitLoad> loads(bases.size());
    std::vector<std::string> files;
    for (const std::string& base : bases) {
        files.push_back(m_folder + "/" + base + ".timer");
        files.push_back(m_folder + "/" + base + ".service");
    }
    const CommandOutput verified = m_verifier(files);
    if (verified.status == 0) {
        for (UnitLoad& load : loads) load.state = UnitLoad::kLoaded;
        return loads;
    }
    if (verified.status < 0) return loads;  // not there, or it did not end: nobody can tell
    if (bases.size() == 1) {
        // Only a failure that names the units is theirs; anything else is the tool's own.
        const std::string lines =
            LinesMentioning(verified.output, {bases[0] + ".timer", bases[0] + ".service"});
        if (!lines.empty()) loads[0] = {UnitLoad::kRefused, lines};
        return loads;
    }
    // One run says that some unit failed; one run per work item says which.
    for (size_t i = 0; i < bases.size(); ++i) loads[i] = VerifyLoads({bases[i]}).front();
    return loads;
}

int TaskScheduler::Enable(const std::string& timer, bool managed) {
    if (managed && m_systemctl({"enable", "--now", timer}).status == 0) return 0;
    // No user manager answered: the link is what "enable" makes, and the manager starts the
    // timer from it at the next login.
    const std::string wants = m_folder + "/" + kWantsFolder;
    if (const int err = EnsureFolder(wants, kFolderMode); err != 0) return err;
    const std::string link = wants + "/" + timer;
    const std::string target = "../" + timer;
    if (symlink(target.c_str(), link.c_str()) == 0) return 0;
    if (errno != EEXIST) return errno;
    // A link there already is fine when it leads to this timer.
    std::vector<char> buffer(target.size() + 2);
    const ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
    if (length > 0 && std::string_view(buffer.data(), static_cast<size_t>(length)) == target) {
        return 0;
    }
    struct stat info {};
    if (length > 0 && stat(link.c_str(), &info) == 0 &&
        stat((m_folder + "/" + timer).c_str(), &info) == 0) {
        return 0;  // "systemctl enable" links with an absolute path
    }
    // Something else holds the link's place; not EEXIST, which says the name is taken.
    return EBUSY;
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
    errno = 0;
    while (const dirent* entry = readdir(folder)) {
        if (IsTimerUnitFile(entry->d_name)) names.emplace_back(entry->d_name);
    }
    list.error = errno;
    closedir(folder);
    std::sort(names.begin(), names.end());
    std::vector<std::string> bases;
    for (const std::string& name : names) {
        ListedItem listed;
        listed.unitFile = name;
        std::string text;
        listed.error = ReadUnitFile(m_folder + "/" + name, text);
        if (listed.error == 0) listed.error = ParseTimerUnit(text, listed.item);
        // A record that names another work item than its file is not one of ours to trust.
        if (listed.error == 0 && UnitBaseName(listed.item.name) + ".timer" != name) {
            listed.error = EBADMSG;
        }
        if (listed.error != 0) {
            listed.item = WorkItem();
        } else if (listed.item.application != application) {
            continue;
        } else {
            bases.push_back(UnitBaseName(listed.item.name));
        }
        list.items.push_back(std::move(listed));
    }
    const std::vector<UnitLoad> loads = CheckLoads(bases, /*reload=*/false);
    size_t next = 0;
    for (ListedItem& listed : list.items) {
        if (listed.error == 0) listed.load = loads[next++];
    }
    // By the names the user gave, so that "x-2" follows "x"; a unit that could not be read by
    // the name its file stands for.
    const auto key = [](const ListedItem& listed) {
        return listed.error == 0 ? listed.item.name : NameOfTimerFile(listed.unitFile);
    };
    std::stable_sort(list.items.begin(), list.items.end(),
                     [&key](const ListedItem& a, const ListedItem& b) { return key(a) < key(b); });
    return list;
}

int TaskScheduler::ActivateWorkItem(const std::string& name) {
    m_current.reset();
    const std::string base = UnitBaseName(name);
    if (base.empty()) return EINVAL;
    std::string text;
    if (const int err = ReadUnitFile(m_folder + "/" + base + ".timer", text); err != 0) {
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
    if (lstat(timerPath.c_str(), &info) != 0) return errno;
    // A manager may refuse to disable a unit it cannot load; the files go all the same. It is
    // not asked about anything but a small regular file, which it could wait on.
    if (UnitFileRefusal(timerPath, timer).empty()) (void)m_systemctl({"disable", "--now", timer});
    if (const int err = RemoveFile(m_folder + "/" + kWantsFolder + "/" + timer); err != 0) {
        return err;
    }
    if (const int err = RemoveFile(timerPath); err != 0) return err;
    const int err = RemoveFile(m_folder + "/" + base + ".service");
    (void)m_systemctl({"daemon-reload"});
    if (m_current && m_current->name == name) m_current.reset();
    return err;
}

}  // namespace twinfold::schedule
