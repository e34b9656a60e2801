// The table of a job's values drives both the writer and the reader of the task-list file:
// every value it names goes through a save and a load, lands in the element it names, and
// ends the reading, named by its path, when its number is missing.

#include "jobs/TaskListFields.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "jobs/TaskListFile.h"
#include "jobs/UTSyncTask.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::ScopedEnv;
using test::TempDir;

class TaskListFieldsTest : public ::testing::Test {
  protected:
    TempDir m_dir;
    ScopedEnv m_home{"TWINFOLD_HOME", m_dir / "data"};
    ScopedEnv m_config{"XDG_CONFIG_HOME", m_dir / "config"};
    std::string m_path = m_dir / "list.tnd";
};

std::string Where(const JobField& field) {
    return *field.group == '\0' ? std::string(field.name)
                                : std::string(field.group) + "/" + field.name;
}

// A job whose every value differs from its default and from every other value, with text
// that needs escaping; the text of each number as the file holds it.
std::unique_ptr<TSyncTask> DistinctJob(std::vector<std::string>& numbers) {
    auto job = std::make_unique<TSyncTask>();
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
                field.patterns(*job) = {"*." + tag, "odd \xfe" + tag, ""};
                break;
            case JobFieldKind::kInteger: {
                // Beyond 32 bits where the member holds it.
                std::string number = "-900000000" + tag;
                if (!field.setInteger(*job, number)) {
                    number = std::to_string(-1000 - index);
                    EXPECT_TRUE(field.setInteger(*job, number)) << Where(field);
                }
                numbers.push_back(number);
                break;
            }
        }
    }
    return job;
}

TEST_F(TaskListFieldsTest, EveryValueOfTheTableSurvivesSaveAndLoadInItsOwnElement) {
    std::vector<std::string> numbers;
    TSyncTaskList list;
    list.AppendLoaded(DistinctJob(numbers));
    const TSyncTask& written = *list.SyncTaskAt(0);
    const TaskListSaveResult saved = SaveTaskList(list, m_path);
    ASSERT_TRUE(saved.written);

    TSyncTaskList read;
    const TaskListLoadResult loaded = LoadTaskList(m_path, read);
    ASSERT_TRUE(loaded.readInFull);
    ASSERT_EQ(read.Count(), 1);
    const TSyncTask& back = *read.SyncTaskAt(0);

    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(m_path.c_str()));
    const pugi::xml_node job = document.document_element().first_child();
    size_t numberIndex = 0;
    for (const JobField& field : TaskListJobFields()) {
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
            EXPECT_EQ(stored.find(field.textOf(written)), std::string::npos) << Where(field);
        }
    }
}

TEST_F(TaskListFieldsTest, EachMissingNumberEndsTheReadingAndIsNamedByItsPath) {
    std::vector<std::string> numbers;
    TSyncTaskList list;
    list.AppendLoaded(DistinctJob(numbers));
    ASSERT_TRUE(SaveTaskList(list, m_path).written);
    pugi::xml_document saved;
    ASSERT_TRUE(saved.load_file(m_path.c_str()));

    for (const JobField& field : TaskListJobFields()) {
        if (field.kind != JobFieldKind::kInteger) continue;
        pugi::xml_document document;
        document.reset(saved);
        const pugi::xml_node job = document.document_element().first_child();
        const pugi::xml_node element = job.first_element_by_path(Where(field).c_str());
        ASSERT_TRUE(element) << Where(field);
        element.parent().remove_child(element);
        const std::string path = m_dir / "missing.tnd";
        ASSERT_TRUE(document.save_file(path.c_str()));

        TSyncTaskList read;
        const TaskListLoadResult loaded = LoadTaskList(path, read);
        EXPECT_FALSE(loaded.readInFull) << Where(field);
        EXPECT_EQ(read.Count(), 0) << Where(field);
        ASSERT_TRUE(loaded.reading.stoppedAt) << Where(field);
        EXPECT_EQ(loaded.reading.stoppedAt->element, Where(field));
        EXPECT_EQ(loaded.reading.stoppedAt->problem, UnreadableJob::Problem::kMissing);
    }
}

}  // namespace
}  // namespace twinfold
