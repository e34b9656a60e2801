// The table of a job's values drives both the writer and the reader of the task-list file:
// every value it names goes through a save and a load, lands in the element it names, and
// ends the reading, named by its path, when its number is missing.

#include "jobs/TaskListFields.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "jobs/Job.h"
#include "jobs/TaskListFile.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::ScopedEnv;
using test::TempDir;

class TaskListFieldsTest : public ::testing::Test {
  protected:
    // Members are built in this order, and the two variables and the path take their values from
    // m_dir, so m_dir must stay first. They are destroyed in reverse, the folder last.
    TempDir m_dir;
    ScopedEnv m_home{"TWINFOLD_HOME", m_dir / "data"};
    ScopedEnv m_config{"XDG_CONFIG_HOME", m_dir / "config"};
    std::string m_path = m_dir / "list.tnd";
};

// Gives the path of a value's element below its job, in the form the reader reports: group "Auto"
// and name "Hours" give "Auto/Hours", while an empty group gives the name alone. The group must
// point to a string, as its first character is read.
std::string Where(const JobField& field) {
    return *field.group == '\0' ? std::string(field.name)
                                : std::string(field.group) + "/" + field.name;
}

// A job whose every value differs from its default and from every other value, with text
// that needs escaping; the text of each number as the file holds it.
std::unique_ptr<Job> DistinctJob(std::vector<std::string>& numbers) {
    auto job = std::make_unique<Job>();
    // Counts every field, not just the numbers, so the tag is unique over the whole table and two
    // values swapped by the writer or the reader show up as a difference.
    int index = 0;
    for (const JobField& field : TaskListJobFields()) {
        ++index;
        const std::string tag = std::to_string(index);
        switch (field.kind) {
            case JobFieldKind::kText:
                field.text(*job) = "text " + tag + " <&> 100% \xff\x01";
                break;
            case JobFieldKind::kPassword:
                field.text(*job) = "secret " + tag;
                break;
            case JobFieldKind::kPatternList:
                // The second entry holds a byte that is not valid UTF-8, and the last is empty, so
                // a reader that dropped a trailing empty entry would fail the comparison.
                field.patterns(*job) = {"*." + tag, "odd \xfe" + tag, ""};
                break;
            case JobFieldKind::kInteger: {
                // Beyond 32 bits where the member holds it.
                std::string number = "-900000000" + tag;
                // For the third field the text is "-9000000003", which a 32-bit member refuses.
                // The refusal leads to "-1003" instead, which has to fit, so one loop fills
                // members of both widths.
                if (!field.setInteger(*job, number)) {
                    number = std::to_string(-1000 - index);
                    EXPECT_TRUE(field.setInteger(*job, number)) << Where(field);
                }
                // Only numbers are recorded, in table order. A caller that walks the table must
                // therefore advance its own index on integer fields alone.
                numbers.push_back(number);
                break;
            }
        }
    }
    return job;
}

TEST_F(TaskListFieldsTest, EveryValueOfTheTableSurvivesSaveAndLoadInItsOwnElement) {
    std::vector<std::string> numbers;
    JobList list;
    list.AppendLoaded(DistinctJob(numbers));
    const Job& written = *list.SyncTaskAt(0);
    const TaskListSaveResult saved = SaveTaskList(list, m_path);
    ASSERT_TRUE(saved.written);

    JobList read;
    const TaskListLoadResult loaded = LoadTaskList(m_path, read);
    ASSERT_TRUE(loaded.readInFull);
    ASSERT_EQ(read.Count(), 1);
    const Job& back = *read.SyncTaskAt(0);

    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(m_path.c_str()));
    // The file was newly made by this save, so the first child of the root is the one job.
    const pugi::xml_node job = document.document_element().first_child();
    size_t numberIndex = 0;
    for (const JobField& field : TaskListJobFields()) {
        // The lookup uses the XML alone, without the loader. A writer and reader that agreed on a
        // wrong element would pass the comparison of values but fail here.
        const pugi::xml_node element = job.first_element_by_path(Where(field).c_str());
        EXPECT_TRUE(element) << Where(field);
        switch (field.kind) {
            case JobFieldKind::kText:
            case JobFieldKind::kPassword:
                EXPECT_EQ(field.textOf(back), field.textOf(written)) << Where(field);
                break;
            case JobFieldKind::kPatternList:
                EXPECT_EQ(field.patternsOf(back), field.patternsOf(written)) << Where(field);
                break;
            case JobFieldKind::kInteger:
                EXPECT_EQ(field.integerOf(back), field.integerOf(written)) << Where(field);
                // Compares the stored digits too, so a number written in another notation is
                // noticed even if it loads to the same value. The index moves only here, in step
                // with how DistinctJob filled the vector.
                EXPECT_EQ(std::string(element.child_value()), numbers.at(numberIndex++))
                    << Where(field);
                break;
        }
    }
    // A password is never in the file in clear.
    for (const JobField& field : TaskListJobFields()) {
        if (field.kind == JobFieldKind::kPassword) {
            const std::string stored =
                job.first_element_by_path(Where(field).c_str()).child_value();
            EXPECT_FALSE(stored.empty()) << Where(field);
            // Searches for the whole password inside the stored text, so a prefix or suffix around
            // the clear text would not hide it.
            EXPECT_EQ(stored.find(field.textOf(written)), std::string::npos) << Where(field);
        }
    }
}

TEST_F(TaskListFieldsTest, EachMissingNumberEndsTheReadingAndIsNamedByItsPath) {
    std::vector<std::string> numbers;
    JobList list;
    list.AppendLoaded(DistinctJob(numbers));
    ASSERT_TRUE(SaveTaskList(list, m_path).written);
    pugi::xml_document saved;
    ASSERT_TRUE(saved.load_file(m_path.c_str()));

    for (const JobField& field : TaskListJobFields()) {
        if (field.kind != JobFieldKind::kInteger) continue;
        pugi::xml_document document;
        // Starts again from a full copy of the saved document, so exactly one number is absent in
        // each round.
        document.reset(saved);
        const pugi::xml_node job = document.document_element().first_child();
        const pugi::xml_node element = job.first_element_by_path(Where(field).c_str());
        ASSERT_TRUE(element) << Where(field);
        // The element may sit in a group and not directly under the job, so it is removed through
        // its own parent.
        element.parent().remove_child(element);
        const std::string path = m_dir / "missing.tnd";
        ASSERT_TRUE(document.save_file(path.c_str()));

        JobList read;
        const TaskListLoadResult loaded = LoadTaskList(path, read);
        if (field.mayBeMissing) {
            // Added after files were written without it: such a file still reads in full.
            EXPECT_TRUE(loaded.readInFull) << Where(field);
            ASSERT_EQ(read.Count(), 1) << Where(field);
            // The value falls back to what a default-constructed Job holds, not to the distinct
            // number that was saved.
            EXPECT_EQ(field.integerOf(*read.SyncTaskAt(0)), field.integerOf(Job{})) << Where(field);
            continue;
        }
        EXPECT_FALSE(loaded.readInFull) << Where(field);
        // The job with the gap is dropped whole, although its other values could be read.
        EXPECT_EQ(read.Count(), 0) << Where(field);
        ASSERT_TRUE(loaded.reading.stoppedAt) << Where(field);
        EXPECT_EQ(loaded.reading.stoppedAt->element, Where(field));
        EXPECT_EQ(loaded.reading.stoppedAt->problem, UnreadableJob::Problem::kMissing);
    }
}

// Whether a number of the table is kept in 64 bits (the size bounds) or in 32.
bool HoldsSixtyFourBits(const JobField& field) {
    // Matches by the start of the name, so FileSizeMin and FileSizeMax count as wide and
    // FileTimeMin does not. A new 64-bit member under another name would be tested against the
    // 32-bit range and fail at 2147483648.
    return std::string_view(field.name).starts_with("FileSize");
}

// Each number of the table at, just inside and just outside the range of its member, and
// texts that are not one whole number: what is refused leaves the member as it was.
TEST(TaskListFieldBounds, EachNumberTakesItsWholeRangeAndNothingElse) {
    struct Case {
        const char* text;
        bool fits32;
        bool fits64;
        // Compared only when the text fits the member; otherwise the member must still hold
        // kBefore.
        int64_t value;
    };
    const Case cases[] = {
        {"0", true, true, 0},
        {"-0", true, true, 0},
        {"+5", true, true, 5},
        {"007", true, true, 7},
        {"-1", true, true, -1},
        {"2147483646", true, true, 2147483646},
        {"2147483647", true, true, 2147483647},
        {"-2147483647", true, true, -2147483647},
        {"-2147483648", true, true, INT32_MIN},
        {"2147483648", false, true, 2147483648LL},
        {"-2147483649", false, true, -2147483649LL},
        {"4294967295", false, true, 4294967295LL},  // -1 if cut to 32 bits
        {"4294967296", false, true, 4294967296LL},  // 0 if cut to 32 bits
        {"9223372036854775807", false, true, INT64_MAX},
        {"-9223372036854775808", false, true, INT64_MIN},
        {"9223372036854775808", false, false, 0},
        {"-9223372036854775809", false, false, 0},
        {"18446744073709551615", false, false, 0},
        {"99999999999999999999999999", false, false, 0},
    };
    const char* const notNumbers[] = {
        "",
        "+",
        "-",
        "+-1",
        "-+1",
        "--1",
        "++1",
        " 1",
        "1 ",
        "1\n",
        "\t1",
        "0x10",
        "1e3",
        "1.0",
        "1,000",
        "12abc",
        "abc",
        "-a",
        "\xd9\xa1" /* Arabic-Indic one */,
        "\xef\xbc\x91" /* fullwidth one */,
    };
    // Must equal the "42" given to setInteger below. It is nonzero, so a refused text that reset
    // the member to 0 would be noticed.
    constexpr int64_t kBefore = 42;
    for (const JobField& field : TaskListJobFields()) {
        if (field.kind != JobFieldKind::kInteger) continue;
        SCOPED_TRACE(Where(field));
        const bool wide = HoldsSixtyFourBits(field);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            Job job;
            // A new job for each text, set to a known number first, shows whether a refused text
            // changed the member.
            ASSERT_TRUE(field.setInteger(job, "42"));
            const bool fits = wide ? c.fits64 : c.fits32;
            EXPECT_EQ(field.setInteger(job, c.text), fits);
            EXPECT_EQ(field.integerOf(job), fits ? c.value : kBefore);
        }
        for (const char* text : notNumbers) {
            // The quotes make leading and trailing blanks, and the empty text, visible in a
            // failure message.
            SCOPED_TRACE(std::string("\"") + text + "\"");
            Job job;
            ASSERT_TRUE(field.setInteger(job, "42"));
            EXPECT_FALSE(field.setInteger(job, text));
            EXPECT_EQ(field.integerOf(job), kBefore);
        }
    }
}

// A file whose number lies outside its member's range is not read in full, and says which
// value and why; the same file with the bound itself reads.
TEST_F(TaskListFieldsTest, ANumberOutsideItsRangeEndsTheReadingAndTheBoundItselfDoesNot) {
    std::vector<std::string> numbers;
    JobList list;
    list.AppendLoaded(DistinctJob(numbers));
    ASSERT_TRUE(SaveTaskList(list, m_path).written);
    pugi::xml_document saved;
    ASSERT_TRUE(saved.load_file(m_path.c_str()));

    for (const JobField& field : TaskListJobFields()) {
        if (field.kind != JobFieldKind::kInteger) continue;
        // Picks the limits for the member's width: a 32-bit member is tried with 2147483647 and
        // 2147483648, a wide one with the same pair at the end of the 64-bit range.
        const bool wide = HoldsSixtyFourBits(field);
        struct Case {
            std::string text;
            bool reads;
        };
        const Case cases[] = {
            {wide ? "9223372036854775807" : "2147483647", true},
            {wide ? "-9223372036854775808" : "-2147483648", true},
            {wide ? "9223372036854775808" : "2147483648", false},
            {wide ? "-9223372036854775809" : "-2147483649", false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(Where(field) + " = " + c.text);
            pugi::xml_document document;
            document.reset(saved);
            const pugi::xml_node job = document.document_element().first_child();
            pugi::xml_node element = job.first_element_by_path(Where(field).c_str());
            ASSERT_TRUE(element);
            // Only this one value changes in a copy of a file that otherwise loads, so a stop can
            // have no other cause.
            element.text().set(c.text.c_str());
            const std::string path = m_dir / "bound.tnd";
            ASSERT_TRUE(document.save_file(path.c_str()));

            JobList read;
            const TaskListLoadResult loaded = LoadTaskList(path, read);
            EXPECT_EQ(loaded.readInFull, c.reads);
            if (c.reads) {
                ASSERT_EQ(read.Count(), 1);
                // Comparing as text works because the bounds are written without a plus sign or
                // leading zeros.
                EXPECT_EQ(std::to_string(field.integerOf(*read.SyncTaskAt(0))), c.text);
            } else {
                EXPECT_EQ(read.Count(), 0);
                ASSERT_TRUE(loaded.reading.stoppedAt);
                EXPECT_EQ(loaded.reading.stoppedAt->element, Where(field));
                EXPECT_EQ(loaded.reading.stoppedAt->problem, UnreadableJob::Problem::kMalformed);
                // The report carries the text as the file holds it, not a number cut to the
                // member's width.
                EXPECT_EQ(loaded.reading.stoppedAt->text, c.text);
            }
        }
    }
}

}  // namespace
}  // namespace twinfold
