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

// Runs "systemctl --user" with the arguments; returns its exit status, or -1 when it could
// not be run or was killed. Every answer but 0 counts as "no user manager answered".
using SystemctlRunner = std::function<int(const std::vector<std::string>& arguments)>;

// The real one: the program on PATH, its output discarded.
[[nodiscard]] int RunUserSystemctl(const std::vector<std::string>& arguments);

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
};

struct WorkItemList {
    int error = 0;  // the unit folder could not be listed
    std::vector<ListedItem> items;
};

class TaskScheduler {
  public:
    explicit TaskScheduler(std::string unitFolder = UserUnitFolder(),
                           SystemctlRunner systemctl = RunUserSystemctl);

    // Makes sure the unit folder exists. 0, or the errno of the failure; every other
    // operation begins with it and does nothing more when it fails.
    [[nodiscard]] int EnsureScheduler();

    // A work item that starts `application` (working folder: the application's folder) with
    // the parameters, by the schedule editor's choice: kind 0 daily every n days, 1 weekly
    // every n weeks on the days of WeeklyDays, 2 monthly on day n; beginning today, at the
    // hour and minute. EEXIST when a work item of the name exists (it is kept as it is),
    // EINVAL for values out of their ranges.
    [[nodiscard]] int CreateWorkItem(const std::string& name, int kind, int n, int startHour,
                                     int startMinute, const std::string& application,
                                     const std::vector<std::string>& parameters);
    // The same with every setting given.
    [[nodiscard]] int CreateWorkItem(const WorkItem& item);

    // The work items whose application is exactly `application`, ordered by name; units that
    // cannot be read back are listed with their error.
    [[nodiscard]] WorkItemList ListWorkItems(const std::string& application);

    // Stops, disables and removes both files of the named work item. ENOENT when it is gone.
    [[nodiscard]] int DeleteWorkItem(const std::string& name);

    // Reads the named work item and makes it the current one; on failure there is none.
    [[nodiscard]] int ActivateWorkItem(const std::string& name);
    [[nodiscard]] const std::optional<WorkItem>& CurrentWorkItem() const { return m_current; }

    // Writes the current work item's units and enables its timer. -1 without a current work
    // item, else 0 or an errno.
    [[nodiscard]] int SaveWorkItem();

    // Seven 0/1 flags, Monday first, for the next weekly creation.
    int WeeklyDays[7] = {1, 0, 0, 0, 0, 0, 0};

    [[nodiscard]] const std::string& UnitFolder() const { return m_folder; }

  private:
    int WriteUnits(const WorkItem& item, bool create);
    int Enable(const std::string& timer);

    std::string m_folder;
    SystemctlRunner m_systemctl;
    std::optional<WorkItem> m_current;
};

}  // namespace twinfold::schedule
