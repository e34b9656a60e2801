#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "engine/FileFilter.h"
#include "engine/ResultTree.h"
#include "engine/Scanner.h"
#include "jobs/Job.h"
#include "tests/engine/ListedFiles.h"
#include "tests/support/SambaTestEnvironment.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

// A share takes names in any letter case as one, and so do the patterns and paths of a
// filter on it; plain text keeps its exact case, as stored jobs expect.
TEST(FiltersOnAShare, PatternsAndPathsIgnoreLetterCase) {
    test::SambaServer& server = test::TestSambaServer();
    const std::string local = server.guestShareFolder() + "/filtered";
    test::RemoveTree(local);
    for (const char* file : {"a.mp3", "b.MP3", "Ärger.TXT", "keep.txt", "sub/x/1.txt", "sub/xy.txt",
                             "other/sub/x/2.txt"}) {
        test::WriteFile(local + "/" + file, "x");
    }
    const auto scanned = [&](const std::string& entry, const std::string& root) {
        Job job;
        job.ExcludeFilterr = {entry};
        const FileFilter filter(job);
        FileNode tree;
        ScanFolder(root, tree, &filter);
        return test::ListedFiles(tree);
    };
    using Names = std::set<std::string>;
    const std::string unc = server.Unc("share\\filtered");
    const std::string url = "smb://" + server.host() + "/share/filtered/";
    for (const std::string& root : {unc, url}) {
        EXPECT_EQ(scanned("*.mp3", root), (Names{"Ärger.TXT", "keep.txt", "sub/x/1.txt",
                                                 "sub/xy.txt", "other/sub/x/2.txt"}))
            << root;
        // The path counts from the scanned root and ends at a whole folder name: sub/x/1.txt goes,
        // while other/sub/x/2.txt and sub/xy.txt stay.
        EXPECT_EQ(scanned("\\SUB\\X", root), (Names{"a.mp3", "b.MP3", "Ärger.TXT", "keep.txt",
                                                    "sub/xy.txt", "other/sub/x/2.txt"}))
            << root;
        EXPECT_EQ(scanned("ärger*", root), (Names{"a.mp3", "b.MP3", "keep.txt", "sub/x/1.txt",
                                                  "sub/xy.txt", "other/sub/x/2.txt"}))
            << root;
        // Without a wildcard or a backslash the entry is plain text, so b.MP3 goes and a.mp3 stays
        // even on the share.
        EXPECT_EQ(scanned("MP3", root), (Names{"a.mp3", "Ärger.TXT", "keep.txt", "sub/x/1.txt",
                                               "sub/xy.txt", "other/sub/x/2.txt"}))
            << root;
    }
    // The same folder read locally keeps the letter case.
    EXPECT_EQ(scanned("*.mp3", local), (Names{"b.MP3", "Ärger.TXT", "keep.txt", "sub/x/1.txt",
                                              "sub/xy.txt", "other/sub/x/2.txt"}));
}

}  // namespace
}  // namespace twinfold
