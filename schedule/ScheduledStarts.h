#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "schedule/WorkItem.h"

// Scheduled starts of the program on systemd user timers: one ".timer" and one ".service"
// per work item in the user's unit folder. The unit files are the whole state; a listing
// reads them back. Failures are errno values (0 = done).

namespace twinfold::schedule {

// What a helper program said: its exit status (-1 when it could not be run, was killed or did
// not end in time) and its standard output and error, together.
struct CommandOutput {
    int status = -1;
    std::string output;
};

// Runs "systemctl --user" with the arguments. Every answer but 0 counts as "no user manager
// answered".
using SystemctlRunner = std::function<CommandOutput(const std::vector<std::string>& arguments)>;

// The real one: the program on PATH.
[[nodiscard]] CommandOutput RunUserSystemctl(const std::vector<std::string>& arguments);

// Runs "systemd-analyze --user verify" on unit files, for when no user manager answers.
using UnitVerifier = std::function<CommandOutput(const std::vector<std::string>& unitFiles)>;

// The real one: the program on PATH, with a runtime folder of its own when the user has none.
[[nodiscard]] CommandOutput VerifyUnitFiles(const std::vector<std::string>& unitFiles);

// Whether systemd loads a work item's two units.
struct UnitLoad {
    enum State { kUnknown, kLoaded, kRefused };
    State state = kUnknown;  // unknown: neither a manager nor systemd-analyze could tell
    std::string reason;      // why it is refused, in systemd's words where it gave them
};

// The largest unit file the scheduler reads; ours are a few hundred bytes.
inline constexpr size_t kMaxUnitFileSize = 1 << 20;

// Reads a unit file without ever blocking: only a regular file of at most kMaxUnitFileSize
// bytes is read. 0, or EINVAL for anything else that is there (a FIFO, a device, a folder),
// EFBIG for a larger file, or the errno of the failure.
[[nodiscard]] int ReadUnitFile(const std::string& path, std::string& text);

// The user's words for a failure of ReadUnitFile() or of reading a work item back.
[[nodiscard]] std::string UnitFileProblem(int error);

// $XDG_CONFIG_HOME/systemd/user, else ~/.config/systemd/user; empty when neither is known.
[[nodiscard]] std::string UserUnitFolder();

// The running program's executable; empty when the system does not tell.
[[nodiscard]] std::string ExecutablePath();

// The login name of the process's user; empty when it has none.
[[nodiscard]] std::string CurrentUserName();

// Today's date in local time.
[[nodiscard]] CivilDate LocalToday();

// One work item that a listing found, or the name of a unit it could not read back.
struct ListedItem {
    std::string unitFile;  // "twinfold-<name>.timer"
    int error = 0;         // 0, or why the unit could not be read (then `item` is empty)
    WorkItem item;
    UnitLoad load;  // of a work item that was read
};

struct WorkItemList {
    int error = 0;  // the unit folder could not be listed
    std::vector<ListedItem> items;
};

class TaskScheduler {
  public:
    explicit TaskScheduler(std::string unitFolder = UserUnitFolder(),
                           SystemctlRunner systemctl = RunUserSystemctl,
                           UnitVerifier verifier = VerifyUnitFiles);

    // Makes sure the unit folder exists. 0, or the errno of the failure; every other
    // operation begins with it and does nothing more when it fails.
    [[nodiscard]] int EnsureScheduler();

    // A work item that starts `application` (working folder: the application's folder) with
    // the parameters, by the schedule editor's choice: kind 0 daily every n days, 1 weekly
    // every n weeks on the days of WeeklyDays, 2 monthly on day n; beginning today, at the
    // hour and minute. False for values out of their ranges.
    [[nodiscard]] bool MakeWorkItem(const std::string& name, int kind, int n, int startHour,
                                    int startMinute, const std::string& application,
                                    const std::vector<std::string>& parameters,
                                    WorkItem& item) const;

    // Makes the work item MakeWorkItem() describes. EEXIST when a work item of the name exists
    // (it is kept as it is), EINVAL for values out of their ranges, ENOEXEC when systemd does
    // not load the units written (they are removed again; LastRefusal() says why).
    [[nodiscard]] int CreateWorkItem(const std::string& name, int kind, int n, int startHour,
                                     int startMinute, const std::string& application,
                                     const std::vector<std::string>& parameters);
    // The same with every setting given.
    [[nodiscard]] int CreateWorkItem(const WorkItem& item);
    // The same under the item's name or, where that is taken, under the first free one of
    // "<name>-2", "<name>-3" ...; the item's name becomes the one it got.
    [[nodiscard]] int CreateWorkItemUnderFreeName(WorkItem& item);

    // Why systemd refused the units of the last creation or save that ended in ENOEXEC.
    [[nodiscard]] const std::string& LastRefusal() const { return m_lastRefusal; }

    // The work items whose application is exactly `application`, ordered by name, each with
    // whether systemd loads it; units that cannot be read back (also anything but a small
    // regular file) are listed with their error.
    [[nodiscard]] WorkItemList ListWorkItems(const std::string& application);

    // Stops, disables and removes both files of the named work item, whatever they hold and
    // whether systemd loads them or not. ENOENT when it is gone.
    [[nodiscard]] int DeleteWorkItem(const std::string& name);

    // Reads the named work item and makes it the current one; on failure there is none.
    [[nodiscard]] int ActivateWorkItem(const std::string& name);
    [[nodiscard]] const std::optional<WorkItem>& CurrentWorkItem() const { return m_current; }

    // Writes the current work item's units and enables its timer. -1 without a current work
    // item, else 0 or an errno (ENOEXEC when systemd does not load the units written).
    [[nodiscard]] int SaveWorkItem();

    // Seven 0/1 flags, Monday first, for the next weekly creation.
    int WeeklyDays[7] = {1, 0, 0, 0, 0, 0, 0};

    [[nodiscard]] const std::string& UnitFolder() const { return m_folder; }

  private:
    int WriteUnits(const WorkItem& item, bool create);
    void RemoveUnits(const std::string& base);
    // Whether systemd loads the units of each base name ("twinfold-<name>"); `reload` first
    // makes a user manager that answers read the folder again. `managed` tells whether one
    // answered.
    std::vector<UnitLoad> CheckLoads(const std::vector<std::string>& bases, bool reload,
                                     bool* managed = nullptr);
    std::vector<UnitLoad> VerifyLoads(const std::vector<std::string>& bases);
    int WriteCheckedUnits(const WorkItem& item, bool create);
    int Enable(const std::string& timer, bool managed);

    std::string m_folder;
    SystemctlRunner m_systemctl;
    UnitVerifier m_verifier;
    std::optional<WorkItem> m_current;
    std::string m_lastRefusal;
};

}  // namespace twinfold::schedule
