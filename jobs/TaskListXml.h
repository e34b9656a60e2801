#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

// What is in a task-list file: the jobs as XML, one element per value, in the order of
// TaskListJobFields(). Reading and writing the text only; where the file lives, when it may be
// replaced and what is kept of an old one is the task-list file's policy (TaskListFile).
//
// Text that XML cannot carry exactly (bytes that are not UTF-8, which a Linux file name may
// hold, and control characters) is written with escape="percent" on its element: such bytes
// and "%" itself become %XX. Readers that ignore the attribute still get readable text.

namespace pugi {
class xml_document;
}

namespace twinfold {

class JobList;

// The value of a job that ended the reading of a file: every later job is unread.
struct UnreadableJob {
    enum class Problem {
        kMissing,    // the element of a number is not there
        kEmpty,      // it holds no text
        kMalformed,  // its text is no whole number in the range of the value
    };
    int position = 0;     // of the job among the jobs of the file, from 1
    std::string name;     // the job's name as far as it was read; may be empty
    std::string element;  // the path of the value's element below the job's ("Auto/Hours")
    Problem problem = Problem::kMissing;
    std::string text;  // with kMalformed, what the element holds
};

// What reading the jobs of a task-list text gave.
struct TaskListReading {
    bool parsed = false;
    // When the text is no well-formed XML: the XML parser's own description, and where.
    std::string parserDescription;
    size_t parseOffset = 0;
    int jobsInFile = 0;
    int jobsRead = 0;
    std::optional<UnreadableJob> stoppedAt;  // when a job ended the reading early

    [[nodiscard]] bool readInFull() const { return parsed && !stoppedAt; }
};

// Parses the text (in place: it is not needed afterwards) and appends the jobs of its root's
// child elements to the list, in file order, up to the first job that cannot be read.
TaskListReading ReadTaskListText(std::string& text, JobList& list);

// What writing the jobs gave.
struct TaskListWriting {
    int error = 0;  // 0, or the errno of a failed write
    int jobsWritten = 0;
    // Passwords are never written in clear: those that could not be protected are left out,
    // and keyProblem says why (as the user's key store words it).
    int passwordsLeftOut = 0;
    std::string keyProblem;
};

// The document a list is written into: the prolog and root element of a new file, or those
// kept from the file a save replaces (its former jobs go).
class TaskListDocument {
  public:
    // A new file's: the XML declaration and an empty "TaskList" root.
    TaskListDocument();
    ~TaskListDocument();
    TaskListDocument(const TaskListDocument&) = delete;
    TaskListDocument& operator=(const TaskListDocument&) = delete;

    // Takes the prolog and root of an existing file's text and checks that every job of it
    // reads. A text that does not parse leaves the document a new file's.
    TaskListReading Adopt(std::string text);

    // Writes the document, declared UTF-8 and without indentation, with the jobs of the list
    // (all but the deleted ones) as the root's children, into the open file. The memory used
    // stays that of one job however long the list is.
    [[nodiscard]] TaskListWriting WriteTo(int fd, const JobList& list) const;

  private:
    std::unique_ptr<pugi::xml_document> m_document;
    std::unique_ptr<std::string> m_text;  // the adopted file's bytes, parsed in place
};

}  // namespace twinfold
