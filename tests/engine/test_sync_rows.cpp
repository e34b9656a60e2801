/*
 * Tests the rows shown for a job, from the analysis result to the finished copy. Small FileNode
 * trees are built by hand and RebuildRows turns them into a SyncRow tree under a job row, filtered
 * by kind. Direction commands then change rows in place, PlanSync collects the rows that will
 * copy, and ApplyCopied or MarkFailed writes the outcome back. RowEdits carries the user's changes
 * from one row tree to the next, so Keep has to run before the old rows are replaced. TotalRows
 * and ApplyFolderTotals derive the counts from the result tree together with those edits.
 */
#include "engine/SyncRows.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ResultTree.h"
#include "jobs/Job.h"

namespace twinfold {
namespace {

// Result-tree builders: a file node in a state, a folder node with children whose counters
// are summed as the analysis sums them.
std::unique_ptr<FileNode> File(const std::string& name, int32_t state) {
    // The times do not follow the state: a pair has 100 on the left and 90 on the right even when
    // it is stRightNewer. Tests built on these nodes therefore depend on State, not on comparing
    // times. A side that the state says is missing keeps the node's default values.
    auto node = std::make_unique<FileNode>();
    node->Name = name;
    node->State = state;
    node->FileCount = 1;
    if (state != stRightOnly) {
        node->SetLeftFolder(MakeFolderPath("/L/"));
        node->LeftTime = 100;
        node->LeftSize = 10;
        node->LeftAttr = 0x20;
    }
    if (state != stLeftOnly) {
        node->SetRightFolder(MakeFolderPath("/R/"));
        node->RightTime = 90;
        // Files the analysis calls the same have one size; two sizes would be a conflict.
        node->RightSize = state == stSame ? 10 : 20;
        node->RightAttr = 0x20;
    }
    return node;
}

// Takes ownership of the children, whose own counters must already be final, since the sums are
// made once here and do not follow later changes. Nested calls give this order, because the inner
// folders are built first as arguments.
std::unique_ptr<FileNode> Folder(const std::string& name, int32_t state,
                                 std::vector<std::unique_ptr<FileNode>> children) {
    auto node = std::make_unique<FileNode>();
    node->Name = name;
    node->State = state;
    node->ItemIsFolder = 1;
    for (auto& child : children) {
        // A folder child passes on its sum, a file child adds 1 if it is a clash and 0 if not.
        node->Clashes += child->ItemIsFolder == 1 ? child->Clashes : child->State == stKindClash;
        if (child->ItemIsFolder == 1) {
            node->LeftChanges += child->LeftChanges;
            node->RightChanges += child->RightChanges;
        } else {
            // A change is counted on the side that would be written: a file that is only on the
            // right, or newer there, is a change of the left. MixedRoot thus gets LeftChanges 3
            // (right.txt, rnewer.txt, s-right) and RightChanges 3.
            node->LeftChanges += child->State == stRightOnly || child->State == stRightNewer;
            node->RightChanges += child->State == stLeftOnly || child->State == stLeftNewer;
        }
        // Last in the loop, because the move leaves child empty and the lines above still read it.
        node->AddChild(std::move(child));
    }
    return node;
}

// Builds the list by push_back because a braced initializer list would have to copy its elements,
// and unique_ptr cannot be copied. The fold over the comma operator runs left to right, so the
// rows keep the order of the arguments.
template <typename... T>
std::vector<std::unique_ptr<FileNode>> Items(T... items) {
    std::vector<std::unique_ptr<FileNode>> list;
    (list.push_back(std::move(items)), ...);
    return list;
}

// Renders the rows below the given one, two blanks deeper per level, so that a whole tree compares
// as one string. The row passed in is left out: a job row without children gives an empty string,
// and a file b in a folder d gives "d\n  b\n".
std::string Shape(const SyncRow& row, int depth = 0) {
    std::string text;
    for (const auto& child : row.children) {
        text += std::string(static_cast<size_t>(depth) * 2, ' ') + child->data.Name + "\n" +
                Shape(*child, depth + 1);
    }
    return text;
}

// Searches depth first and returns the first match below the row, not the row itself. Names have
// to be unique within a test tree for the result to be clear. Null means that no such row is
// shown, which some tests check for; the others dereference the result at once.
SyncRow* Find(SyncRow& row, const std::string& name) {
    for (const auto& child : row.children) {
        if (child->data.Name == name) return child.get();
        if (SyncRow* found = Find(*child, name)) return found;
    }
    return nullptr;
}

class SyncRowsTest : public ::testing::Test {
  protected:
    // MakeJobRow returns null for a job without a name, so every test that builds rows needs this.
    SyncRowsTest() { job.SyncName = "Backup"; }

    // A root holding every state at the top and in a sub-folder, and an unchanged folder.
    std::unique_ptr<FileNode> MixedRoot() {
        // The folder "quiet" has a state that says changed while its one file is the same. It
        // checks that a folder is shown for what it holds and not for its own state.
        return Folder("", 0,
                      Items(File("same.txt", stSame), File("left.txt", stLeftOnly),
                            File("right.txt", stRightOnly), File("rnewer.txt", stRightNewer),
                            File("lnewer.txt", stLeftNewer),
                            Folder("sub", stSame,
                                   Items(File("s-same", stSame), File("s-left", stLeftOnly),
                                         File("s-right", stRightOnly))),
                            Folder("quiet", stLeftNewer, Items(File("q", stSame)))));
    }

    Job job;
};

TEST_F(SyncRowsTest, JobRowNeedsAName) {
    auto row = MakeJobRow(job);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->data.Name, "Backup");
    EXPECT_EQ(row->data.IsFolder, 1);
    EXPECT_EQ(row->data.ImageIndex, kPicCanMove);
    EXPECT_EQ(row->data.DirectImage, kPicCanMove);
    EXPECT_EQ(row->data.LeftImage, kPicFolderLeft);
    EXPECT_EQ(row->data.RightImage, kPicFolderRight);
    // With the name gone, the same job gives no row at all.
    job.SyncName.clear();
    EXPECT_FALSE(MakeJobRow(job));
}

TEST_F(SyncRowsTest, ChangesFilterShowsChangedFilesAndTheirFolders) {
    auto root = MixedRoot();
    auto jobRow = RebuildRows(job, *root, kFilterChanges);
    EXPECT_EQ(Shape(*jobRow),
              "left.txt\nright.txt\nrnewer.txt\nlnewer.txt\nsub\n  s-left\n  s-right\n");
    // Both are 3: the job row takes the sums of the whole tree, the files in "sub" included.
    EXPECT_EQ(jobRow->data.LeftChanges, root->LeftChanges);
    EXPECT_EQ(jobRow->data.RightChanges, root->RightChanges);
    const SyncRow* sub = Find(*jobRow, "sub");
    EXPECT_EQ(sub->data.ImageIndex, kPicFolder);
    // One each, from s-right and s-left; s-same adds to neither side.
    EXPECT_EQ(sub->data.LeftChanges, 1);
    EXPECT_EQ(sub->data.RightChanges, 1);
    EXPECT_EQ(sub->data.DirectImage, kPicCanMove);
    EXPECT_EQ(sub->data.LeftImage, kPicFolderLeft);
    EXPECT_EQ(sub->data.RightImage, kPicFolderRight);
}

TEST_F(SyncRowsTest, AllFilterAddsUnchangedFilesButNotUnchangedFolders) {
    auto root = MixedRoot();
    auto jobRow = RebuildRows(job, *root, kFilterAll);
    // Neither "quiet" nor its file q appears, although q is an unchanged file like same.txt: the
    // filter adds unchanged files to folders that are shown anyway.
    EXPECT_EQ(Shape(*jobRow),
              "same.txt\nleft.txt\nright.txt\nrnewer.txt\nlnewer.txt\nsub\n  s-same\n  s-left\n"
              "  s-right\n");
}

TEST_F(SyncRowsTest, FoldersWithoutChangesShowOnlyTheJobRow) {
    // The top level always has its job row, so the unchanged file a can appear there under
    // kFilterAll, while b stays hidden together with its folder d.
    auto root = Folder("", 0, Items(File("a", stSame), Folder("d", stSame, Items(File("b", 0)))));
    EXPECT_EQ(Shape(*RebuildRows(job, *root, kFilterChanges)), "");
    EXPECT_EQ(Shape(*RebuildRows(job, *root, kFilterAll)), "a\n");
}

TEST_F(SyncRowsTest, FileRowsTakeTheirStatesDefaults) {
    // The pictures follow one pattern. kPicMoveLeft or kPicMoveRight marks the direction chosen,
    // kPicCanMoveLeft or kPicCanMoveRight the one that could be chosen instead, and kPicCantMove a
    // direction that has no file to copy from. For left.txt a copy to the left is impossible, so
    // its left cell has the cross.
    struct Expected {
        const char* name;
        int32_t left, right, direction, direct;
    } table[] = {
        {"same.txt", kPicEmpty, kPicEmpty, kDirectionNone, kPicSame},
        {"left.txt", kPicCantMove, kPicMoveRight, kDirectionLeftToRight, kPicCanMove},
        {"right.txt", kPicMoveLeft, kPicCantMove, kDirectionRightToLeft, kPicCanMove},
        {"rnewer.txt", kPicMoveLeft, kPicCanMoveRight, kDirectionRightToLeft, kPicCanMove},
        {"lnewer.txt", kPicCanMoveLeft, kPicMoveRight, kDirectionLeftToRight, kPicCanMove},
    };
    auto root = MixedRoot();
    auto jobRow = RebuildRows(job, *root, kFilterAll);
    for (const Expected& e : table) {
        const SyncRow* row = Find(*jobRow, e.name);
        ASSERT_NE(row, nullptr) << e.name;
        EXPECT_EQ(row->data.LeftImage, e.left) << e.name;
        EXPECT_EQ(row->data.RightImage, e.right) << e.name;
        EXPECT_EQ(row->data.Direction, e.direction) << e.name;
        EXPECT_EQ(row->data.DirectImage, e.direct) << e.name;
        EXPECT_EQ(row->data.ImageIndex, kPicFile) << e.name;
    }
    const SyncRow* left = Find(*jobRow, "left.txt");
    EXPECT_EQ(left->data.LeftPath, "/L/left.txt");
    EXPECT_TRUE(left->data.RightPath.empty());
    // A side without a file shows time -1, so that it cannot be taken for a real time of 0.
    EXPECT_EQ(left->data.RightTime, -1);
}

TEST_F(SyncRowsTest, ObserverGivesPicturesAndCountsFileRows) {
    // Answers with 25 for .txt names only, so a picture that came from the observer can be told
    // from the usual kPicFile.
    struct Observer : RowBuildObserver {
        int32_t FileTypePicture(std::string_view name) override {
            return name.ends_with(".txt") ? 25 : kPicFile;
        }
        void FileRowAdded() override { ++rows; }
        int rows = 0;
    } observer;
    auto root = MixedRoot();
    auto jobRow = RebuildRows(job, *root, kFilterChanges, &observer);
    // Four files at the top and two in "sub"; the rows of the job and of "sub" are not reported.
    EXPECT_EQ(observer.rows, 6);
    EXPECT_EQ(Find(*jobRow, "left.txt")->data.ImageIndex, 25);
    EXPECT_EQ(Find(*jobRow, "s-left")->data.ImageIndex, kPicFile);
}

TEST_F(SyncRowsTest, StoppedJobBuildsTheJobRowAlone) {
    auto root = MixedRoot();
    // Set before the build starts, so the result does not depend on timing. A stopped build still
    // returns a usable job row, not null.
    const std::atomic<bool> stop{true};
    auto jobRow = RebuildRows(job, *root, kFilterAll, nullptr, &stop);
    ASSERT_TRUE(jobRow);
    EXPECT_TRUE(jobRow->children.empty());
}

// The four values share one type, so the compiler does not notice a wrong order. The expected
// values in the tables and ImagesOf both have to list direction, left, right, direct.
struct RowImages {
    int32_t direction, left, right, direct;
    bool operator==(const RowImages&) const = default;
};

RowImages ImagesOf(const SyncRow& row) {
    return {row.data.Direction, row.data.LeftImage, row.data.RightImage, row.data.DirectImage};
}

TEST_F(SyncRowsTest, DirectionCommandsOnFileRows) {
    // The presses of a case run in order on one row. In the last case rnewer.txt is turned to the
    // right, switched off and switched on again: it comes back to the left, its default, and not
    // to the direction chosen before it was switched off.
    struct Case {
        const char* what;
        const char* row;
        std::vector<DirectionCell> presses;
        RowImages expected;
    } cases[] = {
        {"L attri on left only does nothing",
         "left.txt",
         {DirectionCell::kLeftAttri},
         {kDirectionLeftToRight, kPicCantMove, kPicMoveRight, kPicCanMove}},
        {"R attri on right only does nothing",
         "right.txt",
         {DirectionCell::kRightAttri},
         {kDirectionRightToLeft, kPicMoveLeft, kPicCantMove, kPicCanMove}},
        {"any cell on same does nothing",
         "same.txt",
         {DirectionCell::kLeftAttri, DirectionCell::kDirect, DirectionCell::kRightAttri},
         {kDirectionNone, kPicEmpty, kPicEmpty, kPicSame}},
        {"R attri on right newer",
         "rnewer.txt",
         {DirectionCell::kRightAttri},
         {kDirectionLeftToRight, kPicCanMoveLeft, kPicMoveRight, kPicCanMove}},
        {"L attri on left newer",
         "lnewer.txt",
         {DirectionCell::kLeftAttri},
         {kDirectionRightToLeft, kPicMoveLeft, kPicCanMoveRight, kPicCanMove}},
        {"R attri on left only keeps the cross",
         "left.txt",
         {DirectionCell::kRightAttri},
         {kDirectionLeftToRight, kPicCantMove, kPicMoveRight, kPicCanMove}},
        {"L attri on right only keeps the cross",
         "right.txt",
         {DirectionCell::kLeftAttri},
         {kDirectionRightToLeft, kPicMoveLeft, kPicCantMove, kPicCanMove}},
        {"Direct switches off",
         "lnewer.txt",
         {DirectionCell::kDirect},
         {kDirectionNone, kPicEmpty, kPicEmpty, kPicDontMove}},
        {"Direct twice brings the defaults back",
         "rnewer.txt",
         {DirectionCell::kLeftAttri, DirectionCell::kRightAttri, DirectionCell::kDirect,
          DirectionCell::kDirect},
         {kDirectionRightToLeft, kPicMoveLeft, kPicCanMoveRight, kPicCanMove}},
    };
    for (const Case& c : cases) {
        // Fresh rows for each case, so that the presses of one case cannot affect the next.
        auto root = MixedRoot();
        auto jobRow = RebuildRows(job, *root, kFilterAll);
        SyncRow* row = Find(*jobRow, c.row);
        // Set to a value other than 0 so that the reset is visible. The command clears it even
        // where the press changes nothing else.
        row->data.HoverCell = 2;
        for (DirectionCell cell : c.presses) ApplyDirectionCommand(*row, cell);
        EXPECT_EQ(ImagesOf(*row), c.expected) << c.what;
        EXPECT_EQ(row->data.HoverCell, 0) << c.what;
    }
}

TEST_F(SyncRowsTest, JobRowRightAttriSendsEveryLeftCopyRight) {
    auto root = MixedRoot();
    auto jobRow = RebuildRows(job, *root, kFilterAll);
    // A press on the job row reaches the files in sub-folders too. Files without a left copy
    // cannot go right and keep their direction, which is why stRightOnly has its own branch below.
    ApplyDirectionCommand(*jobRow, DirectionCell::kRightAttri);
    for (SyncRow* row : FileRowsInOrder(*jobRow)) {
        switch (row->data.State) {
            case stSame:
                EXPECT_EQ(row->data.Direction, kDirectionNone) << row->data.Name;
                break;
            case stRightOnly:
                EXPECT_EQ(row->data.Direction, kDirectionRightToLeft) << row->data.Name;
                break;
            default:
                EXPECT_EQ(row->data.Direction, kDirectionLeftToRight) << row->data.Name;
        }
    }
}

// The middle cell of a folder flips each file by its own state instead of setting one state for
// all: s-left, off before the press, goes on, while s-right goes off. Rows outside the folder stay
// as they are.
TEST_F(SyncRowsTest, DirectOnAFolderTogglesEachFileRow) {
    auto root = MixedRoot();
    auto jobRow = RebuildRows(job, *root, kFilterAll);
    SyncRow* sub = Find(*jobRow, "sub");
    ApplyDirectionCommand(*Find(*jobRow, "s-left"), DirectionCell::kDirect);  // off
    ApplyDirectionCommand(*sub, DirectionCell::kDirect);
    EXPECT_EQ(Find(*jobRow, "s-left")->data.Direction, kDirectionLeftToRight);
    EXPECT_EQ(Find(*jobRow, "s-right")->data.Direction, kDirectionNone);
    EXPECT_EQ(Find(*jobRow, "s-right")->data.DirectImage, kPicDontMove);
    EXPECT_EQ(Find(*jobRow, "s-same")->data.DirectImage, kPicSame);
    EXPECT_EQ(Find(*jobRow, "left.txt")->data.Direction, kDirectionLeftToRight);  // outside
}

TEST_F(SyncRowsTest, CommandsNeedRowsBelowTheJobRow) {
    auto jobRow = MakeJobRow(job);
    // The job row has no file rows below it here, so there is nothing to switch and its own
    // picture stays.
    ApplyDirectionCommand(*jobRow, DirectionCell::kDirect);
    EXPECT_EQ(jobRow->data.DirectImage, kPicCanMove);
}

TEST_F(SyncRowsTest, MarkCopiedKeepsTheDirection) {
    auto root = MixedRoot();
    auto jobRow = RebuildRows(job, *root, kFilterAll);
    SyncRow* row = Find(*jobRow, "lnewer.txt");
    MarkCopied(row->data);
    // The pictures now say that the two sides are the same, yet Direction still tells which way
    // the file went. Code that looks for rows still to be copied therefore cannot go by Direction
    // alone.
    EXPECT_EQ(ImagesOf(*row), (RowImages{kDirectionLeftToRight, kPicEmpty, kPicEmpty, kPicSame}));
}

TEST_F(SyncRowsTest, FileRowsInDisplayOrder) {
    auto root = MixedRoot();
    auto jobRow = RebuildRows(job, *root, kFilterAll);
    std::vector<std::string> names;
    for (SyncRow* row : FileRowsInOrder(*jobRow)) names.push_back(row->data.Name);
    // The order is depth first: the files of "sub" come where their folder stands, and folder rows
    // are left out.
    EXPECT_EQ(names, (std::vector<std::string>{"same.txt", "left.txt", "right.txt", "rnewer.txt",
                                               "lnewer.txt", "s-same", "s-left", "s-right"}));
}

// What a press changed, as the row data shows it: the rows whose cells differ.
std::vector<const SyncRow*> RowsThatDiffer(const SyncRow& before, const SyncRow& after) {
    // Walks both trees in step by index, so they must have the same shape; before must not have
    // fewer children than after. A row comes ahead of the rows below it. The order matters, since
    // the caller compares this list with the reported ranges element by element.
    std::vector<const SyncRow*> out;
    for (size_t i = 0; i < after.children.size(); ++i) {
        const SyncRowData& a = before.children[i]->data;
        const SyncRowData& b = after.children[i]->data;
        if (a.Direction != b.Direction || a.LeftImage != b.LeftImage ||
            a.RightImage != b.RightImage || a.DirectImage != b.DirectImage ||
            a.HoverCell != b.HoverCell) {
            out.push_back(after.children[i].get());
        }
        for (const SyncRow* row : RowsThatDiffer(*before.children[i], *after.children[i])) {
            out.push_back(row);
        }
    }
    return out;
}

std::vector<const SyncRow*> RowsInRanges(const std::vector<ChangedRows>& ranges) {
    std::vector<const SyncRow*> out;
    for (const ChangedRows& range : ranges) {
        // Both ends belong to the range, so a single row has first equal to last and an empty
        // range cannot be expressed.
        EXPECT_LE(range.first, range.last);
        for (size_t i = range.first; i <= range.last; ++i) {
            out.push_back(range.parent->children[i].get());
        }
    }
    return out;
}

TEST_F(SyncRowsTest, RowsKnowTheirPlaceAmongTheirSiblings) {
    // The result tree is a temporary that is destroyed at the end of this statement. The rows are
    // used after that, so they must hold what they need themselves.
    auto jobRow = RebuildRows(job, *MixedRoot(), kFilterAll);
    std::function<void(const SyncRow&)> check = [&](const SyncRow& row) {
        for (size_t i = 0; i < row.children.size(); ++i) {
            EXPECT_EQ(row.children[i]->indexInParent, i) << row.children[i]->data.Name;
            EXPECT_EQ(row.children[i]->parent, &row);
            check(*row.children[i]);
        }
    };
    check(*jobRow);
}

// A press returns the changed rows as ranges, and a missing row or one too many counts as a
// failure. The expected set is found by comparing a copy taken before the press with the rows
// after it.
TEST_F(SyncRowsTest, DirectionCommandsNameExactlyTheRowsTheyChanged) {
    struct Case {
        const char* row;  // "" for the job row
        DirectionCell cell;
    } cases[] = {
        {"left.txt", DirectionCell::kRightAttri},  // already so: nothing changes
        {"left.txt", DirectionCell::kDirect},
        {"same.txt", DirectionCell::kDirect},  // state 0 never changes
        {"sub", DirectionCell::kLeftAttri},
        {"", DirectionCell::kDirect},
        {"", DirectionCell::kRightAttri},
        {"", DirectionCell::kRightAttri},
    };
    // One row tree serves all cases, so their order matters. The second press of kRightAttri on
    // the job row, for example, meets rows that already go right and must report nothing.
    auto jobRow = RebuildRows(job, *MixedRoot(), kFilterAll);
    for (const Case& c : cases) {
        // Row trees own their children through unique_ptr and cannot simply be copied. A second
        // tree of the same shape is built and only the data is carried over, which leaves its
        // parent links and indexes pointing within itself.
        auto before = RebuildRows(job, *MixedRoot(), kFilterAll);
        // Bring the copy to the same state as the rows pressed so far.
        std::function<void(SyncRow&, const SyncRow&)> copy = [&](SyncRow& to, const SyncRow& from) {
            to.data = from.data;
            for (size_t i = 0; i < from.children.size(); ++i)
                copy(*to.children[i], *from.children[i]);
        };
        copy(*before, *jobRow);
        // Find does not look at the row it starts from, so the job row needs its own mark, the
        // empty name.
        SyncRow* target = *c.row == '\0' ? jobRow.get() : Find(*jobRow, c.row);
        ASSERT_NE(target, nullptr) << c.row;
        const std::vector<ChangedRows> ranges = ApplyDirectionCommand(*target, c.cell);
        EXPECT_EQ(RowsInRanges(ranges), RowsThatDiffer(*before, *jobRow))
            << c.row << " " << static_cast<int>(c.cell);
        // Neighbouring changed siblings come as one run.
        for (size_t i = 1; i < ranges.size(); ++i) {
            // Two ranges under one parent are fine with a gap between them, but rows 1 to 2
            // followed by 3 to 4 must be reported as 1 to 4.
            EXPECT_FALSE(ranges[i].parent == ranges[i - 1].parent &&
                         ranges[i].first == ranges[i - 1].last + 1);
        }
    }
}

TEST_F(SyncRowsTest, APlanHoldsTheFilesToCopyInDisplayOrderAndCopiesComeBackToTheirRows) {
    auto jobRow = RebuildRows(job, *MixedRoot(), kFilterAll);
    ApplyDirectionCommand(*Find(*jobRow, "rnewer.txt"), DirectionCell::kDirect);  // switched off
    // items and rows run in parallel: items[i] describes the copy and rows[i] is the row it came
    // from. Index repeats i, so a result that comes back with an item leads to its row. The row
    // pointers hold only as long as jobRow lives.
    SyncPlan plan = PlanSync(*jobRow);
    std::vector<std::string> names;
    for (size_t i = 0; i < plan.items.size(); ++i) {
        EXPECT_EQ(plan.items[i].Index, i);
        EXPECT_EQ(plan.rows[i]->data.Name, plan.items[i].Name);
        EXPECT_EQ(plan.items[i].Direction, plan.rows[i]->data.Direction);
        names.push_back(plan.items[i].Name);
    }
    // same.txt and s-same have nothing to copy, and rnewer.txt was switched off.
    EXPECT_EQ(names, (std::vector<std::string>{"left.txt", "right.txt", "lnewer.txt", "s-left",
                                               "s-right"}));
    const SyncItem& rightOnly = plan.items[1];
    EXPECT_EQ(rightOnly.RightPath, "/R/right.txt");
    EXPECT_TRUE(rightOnly.LeftPath.empty());

    ApplyCopied(*plan.rows[1], "/L/right.txt", "/R/right.txt");
    const SyncRowData& copied = plan.rows[1]->data;
    EXPECT_EQ(copied.LeftPath, "/L/right.txt");
    EXPECT_EQ(copied.DirectImage, kPicSame);
    EXPECT_EQ(copied.LeftImage, kPicEmpty);
    EXPECT_EQ(copied.RightImage, kPicEmpty);
    // The left side now holds the right file: the row shows it, not "not present".
    EXPECT_EQ(copied.LeftTime, copied.RightTime);
    EXPECT_EQ(copied.LeftSize, copied.RightSize);
    EXPECT_EQ(copied.LeftAttr, copied.RightAttr);
    // A row copied the other way than it shows now (changed while the run copied it) takes
    // the run's direction.
    SyncRowData& other = plan.rows[0]->data;
    // Kept before the call, because both sides are compared with it afterwards.
    const int32_t leftTime = other.LeftTime;
    other.Direction = kDirectionRightToLeft;
    // The file is only on the left, with time 100, while the missing right has -1. Following the
    // direction now in the row would copy -1 over the left time; the last argument makes the right
    // take 100 instead.
    ApplyCopied(*plan.rows[0], other.LeftPath, "/R/left.txt", kDirectionLeftToRight);
    EXPECT_EQ(other.RightTime, leftTime);
    EXPECT_EQ(other.LeftTime, leftTime);
}

// A pair with the same time and size on both sides: truly the same.
std::unique_ptr<FileNode> Twin(const std::string& name) {
    auto node = File(name, stSame);
    node->RightSize = node->LeftSize;
    return node;
}

// A pair that the analysis calls the same although the sizes differ.
std::unique_ptr<FileNode> Conflict(const std::string& name) {
    // There is no separate state for a conflict: it stays stSame, and the sizes 10 and 20 alone
    // make it one.
    auto node = File(name, stSame);
    node->RightSize = 20;
    return node;
}

// A file on the left facing a folder of its name on the right.
std::unique_ptr<FileNode> Clash(const std::string& name) {
    auto node = File(name, stKindClash);
    node->RightAttr = 0x10;
    node->RightSize = 0;
    return node;
}

// Adds edits that outlive a single row tree. The test framework makes a new fixture for each test,
// so edits starts empty every time.
class RowEditsTest : public SyncRowsTest {
  protected:
    // Changes in the root and in "sub"; "calm" has no change but a conflict and a twin;
    // "odd" holds only a clash.
    std::unique_ptr<FileNode> Root() {
        // The counters of "calm" are all 0, since a conflict adds to none of them, and "odd" has
        // Clashes 1 but no changes. A filter that went by LeftChanges and RightChanges alone would
        // miss both folders.
        return Folder(
            "", 0,
            Items(Twin("twin.txt"), File("left.txt", stLeftOnly), File("rnewer.txt", stRightNewer),
                  File("lnewer.txt", stLeftNewer),
                  Folder("sub", stSame, Items(Twin("s-twin"), File("s-right", stRightOnly))),
                  Folder("calm", stSame, Items(Twin("c-twin"), Conflict("c-conflict"))),
                  Folder("odd", stSame, Items(Clash("o-clash")))));
    }

    // The user's rows carried into a rebuild under another filter, as the view does it.
    std::unique_ptr<SyncRow> Switch(SyncRow& shown, const FileNode& root, int32_t filter) {
        // Keep comes first: the rebuild reads the edits, and the caller then assigns the result
        // over the rows shown here, which destroys them.
        edits.Keep(shown);
        return RebuildRows(job, root, filter, nullptr, nullptr, &edits);
    }

    RowEdits edits;
};

TEST_F(RowEditsTest, DirectionsSurviveEveryFilterSwitch) {
    auto root = Root();
    auto rows = RebuildRows(job, *root, kFilterChanges);
    ApplyDirectionCommand(*Find(*rows, "rnewer.txt"), DirectionCell::kDirect);     // off
    ApplyDirectionCommand(*Find(*rows, "lnewer.txt"), DirectionCell::kLeftAttri);  // turned
    rows = Switch(*rows, *root, kFilterAll);
    EXPECT_EQ(Find(*rows, "rnewer.txt")->data.DirectImage, kPicDontMove);
    EXPECT_EQ(Find(*rows, "lnewer.txt")->data.Direction, kDirectionRightToLeft);
    // A row changed under "All" and then hidden by a filter keeps its change too.
    ApplyDirectionCommand(*Find(*rows, "s-right"), DirectionCell::kDirect);
    // s-right has no row under this filter, so the next Keep does not meet it. What was kept of it
    // earlier must stay in edits, or its switch-off would be lost on the way back to
    // kFilterChanges.
    rows = Switch(*rows, *root, kFilterErrors);
    EXPECT_EQ(Find(*rows, "s-right"), nullptr);
    rows = Switch(*rows, *root, kFilterChanges);
    EXPECT_EQ(Find(*rows, "s-right")->data.Direction, kDirectionNone);
    EXPECT_EQ(Find(*rows, "rnewer.txt")->data.Direction, kDirectionNone);
    EXPECT_EQ(Find(*rows, "lnewer.txt")->data.Direction, kDirectionRightToLeft);
    EXPECT_EQ(Find(*rows, "left.txt")->data.Direction, kDirectionLeftToRight);
    // Rows that nobody touched are not marked, even after being kept and rebuilt several times.
    EXPECT_FALSE(Find(*rows, "left.txt")->data.Edited);
    // A fresh analysis forgets them.
    edits.Clear();
    rows = RebuildRows(job, *root, kFilterChanges, nullptr, nullptr, &edits);
    EXPECT_EQ(Find(*rows, "rnewer.txt")->data.Direction, kDirectionRightToLeft);
}

TEST_F(RowEditsTest, FiltersShowTheirOwnRowsWithTheirFolders) {
    auto root = Root();
    auto changes = RebuildRows(job, *root, kFilterChanges);
    // A conflict needs the user as a change does, in a folder without changes too.
    EXPECT_EQ(Shape(*changes),
              "left.txt\nrnewer.txt\nlnewer.txt\nsub\n  s-right\ncalm\n  c-conflict\nodd\n"
              "  o-clash\n");
    EXPECT_EQ(Shape(*RebuildRows(job, *root, kFilterConflicts)), "calm\n  c-conflict\n");
    // A pair of one time with two sizes waits for the user: it is not shown as the same.
    EXPECT_EQ(ImagesOf(*Find(*changes, "c-conflict")),
              (RowImages{kDirectionNone, kPicEmpty, kPicEmpty, kPicDontMove}));
    EXPECT_EQ(Shape(*RebuildRows(job, *root, kFilterErrors)), "odd\n  o-clash\n");
    EXPECT_EQ(Shape(*RebuildRows(job, *root, kFilterAll)),
              "twin.txt\nleft.txt\nrnewer.txt\nlnewer.txt\nsub\n  s-twin\n  s-right\ncalm\n"
              "  c-twin\n  c-conflict\nodd\n  o-clash\n");
    // A failed copy is an error row until the next analysis.
    MarkFailed(Find(*changes, "left.txt")->data, "/L/left.txt File reading error!");
    // The failure is recorded in the row data and not in the result tree, so it reaches the new
    // rows only through edits.
    auto errors = Switch(*changes, *root, kFilterErrors);
    EXPECT_EQ(Shape(*errors), "left.txt\nodd\n  o-clash\n");
    EXPECT_EQ(Find(*errors, "left.txt")->data.ErrorText, "/L/left.txt File reading error!");
}

TEST_F(RowEditsTest, ARowChangedInAFolderWithoutChangesShowsUnderChanges) {
    auto root = Root();
    auto rows = RebuildRows(job, *root, kFilterConflicts);
    // The conflict's left copy is deleted from the tree: the row now differs.
    SyncRowData& conflict = Find(*rows, "c-conflict")->data;
    // Deleting the left file takes three steps: empty the path, set the state that is left, then
    // let SettleAfterFileChange choose the direction from both.
    conflict.LeftPath.clear();
    conflict.State = stRightOnly;
    SettleAfterFileChange(conflict, /*changedLeft=*/true, /*oneWay=*/false);
    // Replacing rows destroys the old tree, and the reference conflict with it; from here on the
    // row has to be looked up again.
    rows = Switch(*rows, *root, kFilterChanges);
    ASSERT_NE(Find(*rows, "c-conflict"), nullptr);
    // Only the changed row brings "calm" into view. Its twin is unchanged and stays hidden under
    // this filter.
    EXPECT_EQ(Find(*rows, "calm")->children.size(), 1u);
    EXPECT_EQ(Find(*rows, "c-conflict")->data.Direction, kDirectionNone);
    // The tree still holds the pair with two sizes, but the kept edit takes its place in the
    // count.
    EXPECT_EQ(TotalRows(*root, edits).conflicts, 0);
}

TEST_F(RowEditsTest, AClashIsAnErrorRowThatNothingCopies) {
    auto root = Root();
    auto rows = RebuildRows(job, *root, kFilterChanges);
    SyncRow* clash = Find(*rows, "o-clash");
    ASSERT_NE(clash, nullptr);
    EXPECT_EQ(clash->data.ErrorText, kKindClashText);
    EXPECT_EQ(ImagesOf(*clash),
              (RowImages{kDirectionNone, kPicCantMove, kPicCantMove, kPicWarning}));
    for (DirectionCell cell :
         {DirectionCell::kLeftAttri, DirectionCell::kRightAttri, DirectionCell::kDirect}) {
        // An empty result means that no cell changed, so there is nothing to redraw.
        EXPECT_TRUE(ApplyDirectionCommand(*clash, cell).empty());
    }
    // The same holds for presses on the job row. The middle cell is pressed twice because one of
    // the two presses would switch the row on if clashes were not passed over.
    ApplyDirectionCommand(*rows, DirectionCell::kRightAttri);
    ApplyDirectionCommand(*rows, DirectionCell::kDirect);
    ApplyDirectionCommand(*rows, DirectionCell::kDirect);
    EXPECT_EQ(clash->data.Direction, kDirectionNone);
    // Even a direction set by hand is never planned.
    clash->data.Direction = kDirectionLeftToRight;
    for (const SyncItem& item : PlanSync(*rows).items) EXPECT_NE(item.Name, "o-clash");
}

TEST_F(RowEditsTest, TotalsFollowTheDirectionsAsSet) {
    auto root = Root();
    auto rows = RebuildRows(job, *root, kFilterChanges);
    // No row has been kept yet, so these totals come from the tree and the default directions.
    RowTotals totals = TotalRows(*root, edits);
    // left.txt and lnewer.txt go right (10 bytes each), rnewer.txt and s-right go left (20
    // bytes each); the clash stays; the conflict is counted as one.
    EXPECT_EQ(totals.toRight, 2);
    EXPECT_EQ(totals.toRightBytes, 20);
    EXPECT_EQ(totals.toLeft, 2);
    EXPECT_EQ(totals.toLeftBytes, 40);
    EXPECT_EQ(totals.notMoved, 1);
    EXPECT_EQ(totals.conflicts, 1);
    EXPECT_EQ(totals.errors, 1);

    ApplyDirectionCommand(*Find(*rows, "rnewer.txt"), DirectionCell::kRightAttri);
    ApplyDirectionCommand(*Find(*rows, "s-right"), DirectionCell::kDirect);
    // The rows shown count as they stand, before anything is kept of them.
    const RowTotals shown = TotalRows(*root, RowEdits(), rows.get());
    // rnewer.txt joins left.txt and lnewer.txt on the way right. s-right is switched off and joins
    // the clash in notMoved, which makes 2; the conflict is counted apart and not there.
    EXPECT_EQ(shown.toRight, 3);
    EXPECT_EQ(shown.toLeft, 0);
    EXPECT_EQ(shown.notMoved, 2);
    // Rows whose building was stopped count for what they show alone.
    const std::atomic<bool> stop{true};
    auto stopped = RebuildRows(job, *root, kFilterChanges, nullptr, &stop);
    // The stopped build has a job row without children. With shownOnly, files of the tree that
    // have no row add nothing, so the sums are 0 instead of the defaults of the whole tree.
    const RowTotals partial = TotalRows(*root, RowEdits(), stopped.get(), /*shownOnly=*/true);
    EXPECT_EQ(partial.toRight + partial.toLeft + partial.notMoved, 0);
    edits.Keep(*rows);
    totals = TotalRows(*root, edits);
    EXPECT_EQ(totals.toRight, 3);
    // Three left files of 10 bytes. rnewer.txt now counts with its left size of 10 and no longer
    // with the 20 of its right file.
    EXPECT_EQ(totals.toRightBytes, 30);
    EXPECT_EQ(totals.toLeft, 0);
    EXPECT_EQ(totals.notMoved, 2);
    // The folder rows' counters say the same, and the rows that changed are named.
    const std::vector<SyncRow*> changed = ApplyFolderTotals(*rows, totals);
    EXPECT_EQ(rows->data.RightChanges, 3);
    EXPECT_EQ(rows->data.LeftChanges, 0);
    EXPECT_EQ(Find(*rows, "sub")->data.LeftChanges, 0);
    // "sub" went from one change on the left to none. "calm" and "odd" had no changes before or
    // after, so they are not named.
    EXPECT_EQ(changed, (std::vector<SyncRow*>{rows.get(), Find(*rows, "sub")}));
    // A repeated call with the same totals finds nothing to change.
    EXPECT_TRUE(ApplyFolderTotals(*rows, totals).empty());

    // Copied files are done: neither to be copied nor left behind.
    SyncPlan plan = PlanSync(*rows);
    // An assertion that ends the test, because plan.rows[0] is used below.
    ASSERT_EQ(plan.items.size(), 3u);
    // All three go right, so the left path stays and the right one is given; the totals do not
    // depend on what that path is.
    for (SyncRow* row : plan.rows) ApplyCopied(*row, row->data.LeftPath, "/R/x");
    edits.Keep(*rows);
    totals = TotalRows(*root, edits);
    EXPECT_EQ(totals.toRight, 0);
    // s-right, which is switched off, and the clash are still there.
    EXPECT_EQ(totals.notMoved, 2);
    EXPECT_TRUE(PlanSync(*rows).items.empty());
    // A copied row takes no more presses.
    EXPECT_TRUE(ApplyDirectionCommand(*plan.rows[0], DirectionCell::kDirect).empty());
}

// The progress of a run counts each row by the bytes its action carries between the sides.
TEST(BytesCarriedTest, EachActionCarriesItsOwnBytes) {
    // The sizes 5 and 11 differ, so the result tells which side was taken, and 16 can only be
    // their sum. A size of -1 marks a missing side and must not be subtracted from the total.
    struct Case {
        const char* what;
        int32_t action;
        int32_t direction;
        int64_t left, right, expected;
    } cases[] = {
        {"a copy to the right carries the left file", kActionCopy, kDirectionLeftToRight, 5, 11, 5},
        {"a copy to the left carries the right file", kActionCopy, kDirectionRightToLeft, 5, 11,
         11},
        {"a new file: the missing side counts nothing", kActionCopy, kDirectionLeftToRight, 7, -1,
         7},
        {"keeping both carries both versions", kActionKeepBoth, kDirectionLeftToRight, 5, 11, 16},
        {"a rename moves no content", kActionRename, kDirectionLeftToRight, 5, 0, 0},
        {"a move into __Save__ moves no content", kActionSaveOther, kDirectionNone, 5, -1, 0},
    };
    for (const Case& c : cases) {
        SyncRowData row;
        row.Action = c.action;
        row.LeftSize = c.left;
        row.RightSize = c.right;
        // The direction is passed in and not set in the row, so the result depends on the way the
        // run goes and not on what the row shows.
        EXPECT_EQ(BytesCarried(row, c.direction), c.expected) << c.what;
    }
}

TEST_F(RowEditsTest, AfterAFileChangeARowNeverCopiesIntoThatSide) {
    // changedLeft names the side on which the user deleted or restored a file. If the default
    // direction would write into that side, the row is set to "Don't Move", so the change is not
    // undone; a default that writes into the other side stays. With stRightOnly, a change on the
    // left gives no copy, while a change on the right still copies to the left.
    struct Case {
        const char* what;
        int32_t state;
        bool leftFile, rightFile, changedLeft;
        RowImages expected;
    } cases[] = {
        {"left deleted of a pair: the right file would come back",
         stRightOnly,
         false,
         true,
         true,
         {kDirectionNone, kPicEmpty, kPicEmpty, kPicDontMove}},
        {"right deleted of a pair",
         stLeftOnly,
         true,
         false,
         false,
         {kDirectionNone, kPicEmpty, kPicEmpty, kPicDontMove}},
        {"the only copy deleted",
         stLeftOnly,
         false,
         false,
         true,
         {kDirectionNone, kPicEmpty, kPicEmpty, kPicDontMove}},
        {"left restored, now newer: it goes right",
         stLeftNewer,
         true,
         true,
         true,
         {kDirectionLeftToRight, kPicCanMoveLeft, kPicMoveRight, kPicCanMove}},
        {"left restored, now older: the right file would overwrite it",
         stRightNewer,
         true,
         true,
         true,
         {kDirectionNone, kPicEmpty, kPicEmpty, kPicDontMove}},
        {"right restored, now older",
         stLeftNewer,
         true,
         true,
         false,
         {kDirectionNone, kPicEmpty, kPicEmpty, kPicDontMove}},
        {"right restored where the left is gone",
         stRightOnly,
         false,
         true,
         false,
         {kDirectionRightToLeft, kPicMoveLeft, kPicCantMove, kPicCanMove}},
        {"restored to the same time",
         stSame,
         true,
         true,
         true,
         {kDirectionNone, kPicEmpty, kPicEmpty, kPicSame}},
    };
    for (const Case& c : cases) {
        SyncRowData row;
        row.State = c.state;
        // State cannot express that both files are gone, so the empty paths do. The case of the
        // only copy deleted keeps stLeftOnly with two empty paths.
        row.LeftPath = c.leftFile ? "/L/a" : "";
        row.RightPath = c.rightFile ? "/R/a" : "";
        SettleAfterFileChange(row, c.changedLeft, /*oneWay=*/false);
        EXPECT_EQ((RowImages{row.Direction, row.LeftImage, row.RightImage, row.DirectImage}),
                  c.expected)
            << c.what;
        // The mark is set even where the outcome equals the default of an untouched row, as for
        // stSame.
        EXPECT_TRUE(row.Edited) << c.what;
    }
}

TEST_F(RowEditsTest, ARowWithoutASourceCannotBeTurnedOn) {
    auto root = Root();
    auto rows = RebuildRows(job, *root, kFilterChanges);
    SyncRow* right = Find(*rows, "s-right");
    right->data.RightPath.clear();  // deleted from the tree
    // The row starts switched off, so a press on the middle cell would normally bring its default
    // back. With both paths empty there is nothing to copy from, and the press is refused.
    SetDontMove(right->data);
    EXPECT_TRUE(ApplyDirectionCommand(*right, DirectionCell::kDirect).empty());
    EXPECT_TRUE(ApplyDirectionCommand(*right, DirectionCell::kLeftAttri).empty());
    EXPECT_FALSE(WillCopy(right->data));
    SyncRow* newer = Find(*rows, "rnewer.txt");
    newer->data.LeftPath.clear();
    // The state still says that both files exist, but the left path is empty: a copy to the right
    // needs that file, so the path decides.
    EXPECT_TRUE(ApplyDirectionCommand(*newer, DirectionCell::kRightAttri).empty());
}

// A Backup job (any direction but 0) copies left to right only: rows that would copy into the
// left folder start as "Don't Move", in every filter, and a press on the middle cell brings
// those defaults back; the left cell still chooses the copy to the left by hand.
TEST_F(SyncRowsTest, ABackupJobStartsNoCopyIntoTheLeftFolder) {
    const RowImages dontMove{kDirectionNone, kPicEmpty, kPicEmpty, kPicDontMove};
    // Both values other than 0 count as one-way and must give the same rows.
    for (int direction : {1, 2}) {
        job.SyncDirection = direction;
        for (int32_t filter : {kFilterChanges, kFilterAll}) {
            auto jobRow = RebuildRows(job, *MixedRoot(), filter);
            // The job row holds the rule for its tree, which lets later presses find the right
            // defaults without the job.
            ASSERT_TRUE(jobRow->oneWay);
            for (const char* name : {"right.txt", "rnewer.txt", "s-right"}) {
                EXPECT_EQ(ImagesOf(*Find(*jobRow, name)), dontMove) << name;
            }
            EXPECT_EQ(Find(*jobRow, "left.txt")->data.Direction, kDirectionLeftToRight);
            EXPECT_EQ(Find(*jobRow, "lnewer.txt")->data.Direction, kDirectionLeftToRight);
            EXPECT_EQ(Find(*jobRow, "s-left")->data.Direction, kDirectionLeftToRight);
            for (const SyncItem& item : PlanSync(*jobRow).items) {
                EXPECT_EQ(item.Direction, kDirectionLeftToRight) << item.Name;
            }
        }
        auto jobRow = RebuildRows(job, *MixedRoot(), kFilterAll);
        SyncRow* rnewer = Find(*jobRow, "rnewer.txt");
        // The row is already off, so the press brings back its default, which in a one-way job is
        // off as well; nothing visible changes.
        ApplyDirectionCommand(*rnewer, DirectionCell::kDirect);
        EXPECT_EQ(ImagesOf(*rnewer), dontMove);
        ApplyDirectionCommand(*rnewer, DirectionCell::kLeftAttri);
        EXPECT_EQ(rnewer->data.Direction, kDirectionRightToLeft);
        ApplyDirectionCommand(*rnewer, DirectionCell::kDirect);
        // rnewer.txt was switched off just above, so this press gives it its default, "Don't
        // Move". lnewer.txt goes off here and on again with the next press.
        ApplyDirectionCommand(*jobRow, DirectionCell::kDirect);  // every row off
        ApplyDirectionCommand(*jobRow, DirectionCell::kDirect);  // back to the defaults
        EXPECT_EQ(ImagesOf(*rnewer), dontMove);
        EXPECT_EQ(Find(*jobRow, "lnewer.txt")->data.Direction, kDirectionLeftToRight);
    }
    job.SyncDirection = 0;
    auto twoWay = RebuildRows(job, *MixedRoot(), kFilterAll);
    EXPECT_FALSE(twoWay->oneWay);
    EXPECT_EQ(Find(*twoWay, "rnewer.txt")->data.Direction, kDirectionRightToLeft);
}

// Rows of an analysis stand for a job as long as what the comparison used is unchanged.
TEST_F(SyncRowsTest, RowsHoldUntilAFolderAFilterOrTheOneWayRuleChanges) {
    // Both folders get known values first, so that each change in the table really differs from
    // the start.
    job.LFolder.DeviceType = FolderSource::kLocal;
    job.LFolder.FolerAllName = "/L";
    job.RFolder.DeviceType = FolderSource::kLocal;
    job.RFolder.FolerAllName = "/R";
    struct Case {
        const char* what;
        std::function<void(Job&)> change;
        bool holds;
    };
    const Case cases[] = {
        {"nothing", [](Job&) {}, true},
        {"the name", [](Job& j) { j.SyncName = "Other"; }, true},
        {"a start setting", [](Job& j) { j.StartAnalyze = 1; }, true},
        {"Backup 1 to 2", [](Job& j) { j.SyncDirection = 2; }, true},
        {"the left folder", [](Job& j) { j.LFolder.FolerAllName = "/L2"; }, false},
        {"the right folder", [](Job& j) { j.RFolder.FolerAllName = "/R2"; }, false},
        {"the right kind", [](Job& j) { j.RFolder.DeviceType = FolderSource::kNetwork; }, false},
        {"an include pattern", [](Job& j) { j.IncludeFilterr = {"*.txt"}; }, false},
        {"an exclude pattern", [](Job& j) { j.ExcludeFilterr = {"tmp"}; }, false},
        {"hidden files", [](Job& j) { j.ExcludeHiddenFile = 1; }, false},
        {"system files", [](Job& j) { j.ExcludeSystemFile = 1; }, false},
        {"empty folders", [](Job& j) { j.ExcludeEmtpyFolder = 1; }, false},
        {"a time limit", [](Job& j) { j.ExcludeFileTimeMax = 5; }, false},
        {"a size limit", [](Job& j) { j.IncludeFileSizeMin = 1; }, false},
        {"two-way", [](Job& j) { j.SyncDirection = 0; }, false},
    };
    for (const Case& c : cases) {
        Job analysed = job;
        // Starting from 1 lets the table tell the two cases apart: going to 2 keeps the one-way
        // rule and the rows hold, going to 0 ends it and they do not.
        analysed.SyncDirection = 1;
        Job now = analysed;
        // The change goes into the second copy alone; analysed stays as the job was when its rows
        // were made.
        c.change(now);
        EXPECT_EQ(RowsStillHold(analysed, now), c.holds) << c.what;
    }
}

}  // namespace
}  // namespace twinfold
