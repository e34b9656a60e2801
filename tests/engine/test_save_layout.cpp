/*
 * Compares the paths that PreviousLeftPath and PreviousRightPath compute with expected strings, so
 * no file is touched. For a local side the result stays inside that side's own root, under
 * __Save__. For a network right side it moves to the data folder, under __Save__ and a folder
 * named after the job.
 */
#include "engine/SaveLayout.h"

#include <gtest/gtest.h>

#include "jobs/Job.h"

namespace twinfold {
namespace {

TEST(SaveLayout, LocalSides) {
    // Blanks around the root and slashes at its end don't count. The root must match whole path
    // components, so /workshop is not below /work, and the root itself has no place either; both
    // give an empty string.
    struct Case {
        const char* root;
        const char* path;
        const char* expected;
    } cases[] = {
        {"/work", "/work/docs/a.txt", "/work/__Save__/docs/a.txt"},
        {"/work/", "/work/docs/a.txt", "/work/__Save__/docs/a.txt"},
        {"  /work//", "/work/a.txt", "/work/__Save__/a.txt"},
        {"/", "/docs/a.txt", "/__Save__/docs/a.txt"},
        {"/work", "/workshop/a.txt", ""},
        {"/work", "/elsewhere/a.txt", ""},
        {"/work", "/work", ""},
    };
    for (const Case& c : cases) {
        Job job;
        job.LFolder.FolerAllName = c.root;
        job.RFolder.DeviceType = FolderSource::kLocal;
        job.RFolder.FolerAllName = c.root;
        EXPECT_EQ(PreviousLeftPath(job, c.path), c.expected) << c.root << " " << c.path;
        // The extra data folder must leave no trace in the result while the right side is local.
        EXPECT_EQ(PreviousRightPath(job, c.path, "/data"), c.expected) << c.root << " " << c.path;
    }
}

TEST(SaveLayout, NetworkRightSide) {
    struct Case {
        const char* job;
        const char* path;
        const char* dataFolder;
        const char* expected;
    } cases[] = {
        {"Backup1", "\\\\srv\\share\\docs\\a.txt", "/home/u/.local/share/Twinfold",
         "/home/u/.local/share/Twinfold/__Save__/Backup1/srv/share/docs/a.txt"},
        {"Backup1", "smb://srv/share/docs/a.txt", "/data/",
         "/data/__Save__/Backup1/srv/share/docs/a.txt"},
        // The scheme in any letter case is a network path, as everywhere else.
        {"Backup1", "SMB://srv/share/docs/a.txt", "/data/",
         "/data/__Save__/Backup1/srv/share/docs/a.txt"},
        // A job name or a listed name can never lead out of the job's folder.
        {"../../etc", "\\\\srv\\share\\a", "/data", "/data/__Save__/.._.._etc/srv/share/a"},
        {"..", "\\\\srv\\share\\..\\a", "/data", "/data/__Save__/_../srv/share/_../a"},
        {"", "\\\\srv\\share\\a", "/data", "/data/__Save__/_/srv/share/a"},
    };
    // Both notations lose their prefix and end up with forward slashes. Slashes inside a job name
    // become underscores, which keeps it a single component; a component that is just ".." gets an
    // underscore in front, and an empty name becomes "_".
    for (const Case& c : cases) {
        Job job;
        job.SyncName = c.job;
        job.RFolder.DeviceType = FolderSource::kNetwork;
        job.RFolder.FolerAllName = "\\\\srv\\share";
        EXPECT_EQ(PreviousRightPath(job, c.path, c.dataFolder), c.expected) << c.path;
    }
}

}  // namespace
}  // namespace twinfold
