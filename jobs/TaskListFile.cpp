#include "jobs/TaskListFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "jobs/PercentEscape.h"
#include "jobs/TaskListFields.h"
#include "jobs/UTSyncTask.h"
#include "platform/DataFolder.h"
#include "platform/PathParts.h"
#include "platform/ProtectedSecret.h"
#include "platform/WholeFile.h"

namespace twinfold {

namespace {

constexpr const char* kTaskListName = "tasklist.tnd";
constexpr const char* kExportExtension = ".tnd";
constexpr const char* kNewFileText =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TaskList>\n</TaskList>\n";
constexpr const char* kJobElementName = "Tast";
constexpr const char* kEscapeAttribute = "escape";
constexpr const char* kEscapePercent = "percent";
// The list holds user names, paths and protected passwords: private to the user.
constexpr mode_t kTaskListMode = 0600;
constexpr mode_t kDataFolderMode = 0700;
// Everything of the prolog is kept on save. A text that is only blanks is the value of its
// element (a name of blanks) when it is the element's only child. Texts are kept inside their
// elements rather than as nodes of their own, which halves the memory a long list takes.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration |
                                   pugi::parse_doctype | pugi::parse_comments | pugi::parse_pi |
                                   pugi::parse_ws_pcdata_single | pugi::parse_embed_pcdata;

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// ---- Numbers ---------------------------------------------------------------------------------

std::string IntegerText(int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// ---- Pattern lists ---------------------------------------------------------------------------

// The entries of a pattern list: split at every CR, LF or CR LF; a final break adds no entry.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t pos = 0; pos < text.size(); ++pos) {
        if (text[pos] == '\r' || text[pos] == '\n') {
            lines.emplace_back(text.substr(start, pos - start));
            if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') {
                ++pos;
            }
            start = pos + 1;
        }
    }
    if (start < text.size()) {
        lines.emplace_back(text.substr(start));
    }
    return lines;
}

// ---- Writing ---------------------------------------------------------------------------------

class JobWriter {
  public:
    // Protects the passwords with the user's key, made on first need.
    void Write(pugi::xml_node root, const TSyncTask& job) {
        const pugi::xml_node element = root.append_child(kJobElementName);
        // The elements that hold values, made when their first value is written: the table
        // lists the values in file order.
        std::vector<std::pair<std::string_view, pugi::xml_node>> groups{{"", element}};
        for (const JobField& field : TaskListJobFields()) {
            const pugi::xml_node parent = Group(groups, field.group);
            switch (field.kind) {
                case JobFieldKind::kText:
                    Text(parent, field.name, field.textOf(job));
                    break;
                case JobFieldKind::kInteger:
                    Integer(parent, field.name, field.integerOf(job));
                    break;
                case JobFieldKind::kPatternList:
                    PatternList(parent, field.name, field.patternsOf(job));
                    break;
                case JobFieldKind::kPassword:
                    Password(parent, field.name, field.textOf(job));
                    break;
            }
        }
    }

    [[nodiscard]] int passwordsLeftOut() const { return m_passwordsLeftOut; }
    [[nodiscard]] std::string keyError() const {
        return m_protector ? m_protector->error() : std::string();
    }

  private:
    // The element of a group path, appended below its parent group the first time.
    static pugi::xml_node Group(std::vector<std::pair<std::string_view, pugi::xml_node>>& groups,
                                std::string_view path) {
        for (const auto& [known, node] : groups) {
            if (known == path) {
                return node;
            }
        }
        const size_t slash = path.rfind('/');
        const std::string_view parentPath =
            slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
        const std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
        const pugi::xml_node node = Group(groups, parentPath).append_child(name.c_str());
        groups.emplace_back(path, node);
        return node;
    }

    static void Text(pugi::xml_node parent, const char* name, std::string_view text) {
        pugi::xml_node element = parent.append_child(name);
        if (text.empty()) {
            return;
        }
        if (IsCarriedExactly(text)) {
            element.append_child(pugi::node_pcdata).set_value(text.data(), text.size());
        } else {
            element.append_attribute(kEscapeAttribute).set_value(kEscapePercent);
            const std::string escaped = PercentEscaped(text);
            element.append_child(pugi::node_pcdata).set_value(escaped.data(), escaped.size());
        }
    }

    static void Integer(pugi::xml_node parent, const char* name, int64_t value) {
        const std::string text = IntegerText(value);
        parent.append_child(name)
            .append_child(pugi::node_pcdata)
            .set_value(text.data(), text.size());
    }

    // Each entry followed by CR LF, the last one too; an empty list gives an empty element.
    static void PatternList(pugi::xml_node parent, const char* name,
                            const std::vector<std::string>& entries) {
        pugi::xml_node element = parent.append_child(name);
        bool escape = false;
        for (const std::string& entry : entries) {
            escape = escape || !IsCarriedExactly(entry);
        }
        std::string text;
        for (const std::string& entry : entries) {
            text += escape ? PercentEscaped(entry) : entry;
            text += "\r\n";
        }
        if (escape) {
            element.append_attribute(kEscapeAttribute).set_value(kEscapePercent);
        }
        if (!text.empty()) {
            element.append_child(pugi::node_pcdata).set_value(text.data(), text.size());
        }
    }

    // Never written in clear: a password that cannot be protected is left out.
    void Password(pugi::xml_node parent, const char* name, const std::string& password) {
        pugi::xml_node element = parent.append_child(name);
        if (password.empty()) {
            return;
        }
        if (!m_protector) {
            m_protector =
                SecretProtector::ForCurrentUser(SecretProtector::KeyUse::kCreateIfMissing);
        }
        if (!m_protector->ready()) {
            ++m_passwordsLeftOut;
            return;
        }
        const std::string sealed = m_protector->Protect(password);
        element.append_child(pugi::node_pcdata).set_value(sealed.data(), sealed.size());
    }

    std::optional<SecretProtector> m_protector;
    int m_passwordsLeftOut = 0;
};

// ---- Reading ---------------------------------------------------------------------------------

// Fills jobs from their elements. Each value is the first child element of its name; a text
// that is absent is empty, a number that is absent, empty or malformed ends the reading.
class JobReader {
  public:
    enum class Passwords { kOpen, kSkip };

    explicit JobReader(Passwords passwords) : m_passwords(passwords) {}

    // False at the first missing or malformed number; failure() then says which. The texts
    // are read all the same.
    bool Read(pugi::xml_node element, TSyncTask& job) {
        m_failure.clear();
        for (const JobField& field : TaskListJobFields()) {
            const pugi::xml_node parent = Group(element, field.group);
            switch (field.kind) {
                case JobFieldKind::kText:
                    field.text(job) = Text(parent, field.name);
                    break;
                case JobFieldKind::kInteger:
                    Integer(parent, field, job);
                    break;
                case JobFieldKind::kPatternList:
                    field.patterns(job) = PatternList(parent, field.name);
                    break;
                case JobFieldKind::kPassword:
                    field.text(job) = Password(Text(parent, field.name));
                    break;
            }
        }
        return m_failure.empty();
    }

    [[nodiscard]] const std::string& failure() const { return m_failure; }

  private:
    // The element of a group path below the job's element: the first child of each name on
    // the way, or none.
    static pugi::xml_node Group(pugi::xml_node element, std::string_view path) {
        while (!path.empty()) {
            const size_t slash = path.find('/');
            const std::string name(path.substr(0, slash));
            element = element.child(name.c_str());
            path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        }
        return element;
    }

    static bool IsEscaped(pugi::xml_node element) {
        return std::strcmp(element.attribute(kEscapeAttribute).value(), kEscapePercent) == 0;
    }

    static std::string Text(pugi::xml_node parent, const char* name) {
        const pugi::xml_node element = parent.child(name);
        const char* text = element.child_value();
        return IsEscaped(element) ? PercentUnescaped(text) : std::string(text);
    }

    void Integer(pugi::xml_node parent, const JobField& field, TSyncTask& job) {
        if (!m_failure.empty()) {
            return;  // the reading has already ended
        }
        const pugi::xml_node element = parent.child(field.name);
        const std::string_view text = element.child_value();
        if (field.setInteger(job, text)) {
            return;
        }
        std::string where(field.group);
        if (!where.empty()) {
            where.push_back('/');
        }
        const std::string path = Quoted(where + field.name);
        if (!element) {
            m_failure = path + " is missing";
        } else if (text.empty()) {
            m_failure = path + " is empty";
        } else {
            m_failure = path + " holds " + Quoted(text) + ", which is not a whole number in range";
        }
    }

    static std::vector<std::string> PatternList(pugi::xml_node parent, const char* name) {
        const pugi::xml_node element = parent.child(name);
        std::vector<std::string> entries = SplitLines(element.child_value());
        if (IsEscaped(element)) {
            for (std::string& entry : entries) {
                entry = PercentUnescaped(entry);
            }
        }
        return entries;
    }

    // A value that does not open with the user's key is taken as the password itself.
    std::string Password(std::string text) {
        if (text.empty() || m_passwords == Passwords::kSkip) {
            return text;
        }
        if (!m_protector) {
            m_protector = SecretProtector::ForCurrentUser(SecretProtector::KeyUse::kReadExisting);
        }
        std::optional<std::string> opened = m_protector->Unprotect(text);
        return opened ? std::move(*opened) : text;
    }

    Passwords m_passwords;
    std::optional<SecretProtector> m_protector;
    std::string m_failure;
};

// What reading the jobs of a file's text gave.
struct ReadOutcome {
    bool parsed = false;
    std::string parseError;
    int jobsInFile = 0;
    int jobsRead = 0;
    std::string failure;  // why the reading stopped early; empty when it did not
    [[nodiscard]] bool readInFull() const { return parsed && failure.empty(); }
};

std::string ParseErrorText(const pugi::xml_parse_result& parsed) {
    return std::string(parsed.description()) + " at byte " +
           std::to_string(static_cast<long long>(parsed.offset));
}

// Reads the jobs of the document into the list (when given), by position among the root's
// child elements, up to the first job that cannot be read.
void ReadJobs(pugi::xml_node root, TSyncTaskList* list, JobReader::Passwords passwords,
              ReadOutcome& outcome) {
    JobReader reader(passwords);
    for (pugi::xml_node element = root.first_child(); element; element = element.next_sibling()) {
        if (element.type() == pugi::node_element) {
            ++outcome.jobsInFile;
        }
    }
    for (pugi::xml_node element = root.first_child(); element; element = element.next_sibling()) {
        if (element.type() != pugi::node_element) {
            continue;  // comments and processing instructions are not jobs
        }
        auto job = std::make_unique<TSyncTask>();
        if (!reader.Read(element, *job)) {
            outcome.failure = "in job " + std::to_string(outcome.jobsRead + 1);
            if (!job->SyncName.empty()) {
                outcome.failure += " (" + Quoted(job->SyncName) + ")";
            }
            outcome.failure += " " + reader.failure();
            return;
        }
        ++outcome.jobsRead;
        if (list != nullptr) {
            list->AppendLoaded(std::move(job));
        }
    }
}

// Parses the bytes in place (they are not needed afterwards) and reads their jobs.
ReadOutcome ReadJobsFromText(std::string& bytes, TSyncTaskList& list) {
    ReadOutcome outcome;
    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load_buffer_inplace(bytes.data(), bytes.size(), kParseOptions);
    if (!parsed) {
        outcome.parseError = ParseErrorText(parsed);
        return outcome;
    }
    outcome.parsed = true;
    ReadJobs(document.document_element(), &list, JobReader::Passwords::kOpen, outcome);
    return outcome;
}

// The sentence that says why a file was not read in full.
std::string WhyNotInFull(const std::string& path, const ReadOutcome& outcome) {
    if (!outcome.parsed) {
        return "The task list " + Quoted(path) + " could not be read (" + outcome.parseError + ").";
    }
    return "Only " + std::to_string(outcome.jobsRead) + " of the " +
           std::to_string(outcome.jobsInFile) + " jobs of the task list " + Quoted(path) +
           " could be read: " + outcome.failure + ".";
}

// ---- Saving ----------------------------------------------------------------------------------

class StringWriter : public pugi::xml_writer {
  public:
    explicit StringWriter(std::string& out) : m_out(out) {}
    void write(const void* data, size_t size) override {
        m_out.append(static_cast<const char*>(data), size);
    }

  private:
    std::string& m_out;
};

// Collects what pugixml prints into large blocks for the file; the first failure sticks.
class FileWriter : public pugi::xml_writer {
  public:
    explicit FileWriter(int fd) : m_fd(fd) { m_buffer.reserve(kBlock); }
    void write(const void* data, size_t size) override {
        m_buffer.append(static_cast<const char*>(data), size);
        if (m_buffer.size() >= kBlock) {
            Flush();
        }
    }
    void write(std::string_view text) { write(text.data(), text.size()); }
    [[nodiscard]] int Finish() {
        Flush();
        return m_error;
    }

  private:
    static constexpr size_t kBlock = 1 << 16;

    void Flush() {
        if (m_error == 0) {
            m_error = WriteAll(m_fd, m_buffer);
        }
        m_buffer.clear();
    }

    int m_fd;
    std::string m_buffer;
    int m_error = 0;
};

// The start tag of the element as it prints, with its attributes.
std::string StartTag(pugi::xml_node element) {
    pugi::xml_document scratch;
    pugi::xml_node copy = scratch.append_child(element.name());
    for (const pugi::xml_attribute attribute : element.attributes()) {
        copy.append_copy(attribute);
    }
    // With an empty text inside, the element prints as a start tag directly before its end tag.
    copy.append_child(pugi::node_pcdata);
    std::string text;
    StringWriter writer(text);
    copy.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return text.substr(0, text.size() - (std::strlen(element.name()) + 3));
}

// Writes the document as UTF-8 text without indentation, one line per node of the prolog, with
// the jobs of the list (all but the deleted ones) as the root's children. Each job is built as
// a small document of its own and printed at once, so the memory used stays that of one job
// however long the list is. Returns 0 or the errno of the failure.
int WriteDocumentWithJobs(int fd, const pugi::xml_document& document, const TSyncTaskList& list,
                          JobWriter& jobWriter, int& jobsWritten) {
    FileWriter out(fd);
    const pugi::xml_node root = document.document_element();
    for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
        if (node != root) {
            node.print(out, "", pugi::format_raw, pugi::encoding_utf8);
            out.write("\n");
            continue;
        }
        out.write(StartTag(root));
        pugi::xml_document job;
        for (int index = 0; index < list.Count(); ++index) {
            const TSyncTask* task = list.SyncTaskAt(index);
            if (task->ListState == TSyncTask::kDeleted) {
                continue;
            }
            job.reset();
            jobWriter.Write(job, *task);
            job.first_child().print(out, "", pugi::format_raw, pugi::encoding_utf8);
            ++jobsWritten;
        }
        out.write("</" + std::string(root.name()) + ">\n");
    }
    return out.Finish();
}

void DeclareUtf8(pugi::xml_document& document) {
    for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
        if (node.type() != pugi::node_declaration) {
            continue;
        }
        pugi::xml_attribute encoding = node.attribute("encoding");
        if (!encoding) {
            // The encoding comes right after the version and before "standalone".
            const pugi::xml_attribute version = node.attribute("version");
            encoding = version ? node.insert_attribute_after("encoding", version)
                               : node.prepend_attribute("encoding");
        }
        encoding.set_value("utf-8");
        return;
    }
}

std::string TimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &local);
    return buffer;
}

// Keeps a copy of a file that was not read in full under a new name beside it. Returns 0 or
// the errno of the failure; the name used goes to keptAs.
int KeepUnreadFile(const std::string& path, std::string& keptAs) {
    std::string bytes;
    int err = ReadWholeFile(path, bytes);
    if (err != 0) {
        return err;
    }
    const std::string stem = path + ".unread-" + TimeStamp();
    err = EEXIST;
    for (int attempt = 1; attempt <= 100 && err == EEXIST; ++attempt) {
        keptAs = attempt == 1 ? stem : stem + "-" + std::to_string(attempt);
        err = WriteFileAtomically(keptAs, bytes, kTaskListMode, ExistingFile::kKeep);
    }
    if (err != 0) {
        keptAs.clear();
    }
    return err;
}

std::string SaveFailed(const std::string& path, const std::string& reason) {
    return "The task list could not be saved to " + Quoted(path) + ": " + reason + ".";
}

// What stands at a path that is not a regular file, for a message.
std::string KindOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return "not a regular file";
    }
    if (S_ISDIR(info.st_mode)) {
        return "a folder, not a file";
    }
    if (S_ISFIFO(info.st_mode)) {
        return "a named pipe, not a regular file";
    }
    if (S_ISSOCK(info.st_mode)) {
        return "a socket, not a regular file";
    }
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
        return "a device, not a regular file";
    }
    return "not a regular file";
}

// Why a read of a file failed, in words.
std::string ReadFailure(const std::string& path, int err) {
    if (err == EISDIR || err == kNotRegularFile) {
        return "it is " + KindOf(path);
    }
    return std::strerror(err);
}

// The file a task-list path stands for: the path itself, or for a symbolic link the file it
// finally leads to (which need not exist yet), so that a save writes through the link instead
// of replacing it. 0, or ELOOP for a chain that does not end.
int FollowLinks(const std::string& path, std::string& target) {
    constexpr int kMostLinks = 40;  // the kernel's own limit
    target = path;
    for (int hop = 0; hop < kMostLinks; ++hop) {
        struct stat info {};
        if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return 0;
        }
        std::string next(static_cast<size_t>(info.st_size > 0 ? info.st_size : 256), '\0');
        for (;;) {
            const ssize_t length = readlink(target.c_str(), next.data(), next.size());
            if (length < 0) {
                return errno;
            }
            if (static_cast<size_t>(length) < next.size()) {
                next.resize(static_cast<size_t>(length));
                break;
            }
            next.resize(next.size() * 2);
        }
        target = !next.empty() && next.front() == '/' ? next : LocalFolderOf(target) + "/" + next;
    }
    return ELOOP;
}

// Writes the jobs into a file that is not there yet or is replaced whole, as a new document.
int WriteJobsFile(const TSyncTaskList& list, const std::string& path, mode_t mode,
                  const pugi::xml_document& document, JobWriter& writer, int& jobsWritten) {
    return WriteFileAtomically(path, mode, ExistingFile::kReplace, [&](int fd) {
        return WriteDocumentWithJobs(fd, document, list, writer, jobsWritten);
    });
}

// The words added to a message when passwords had to be left out of a written list.
std::string PasswordsLeftOut(const JobWriter& writer) {
    if (writer.passwordsLeftOut() == 0) {
        return {};
    }
    return std::to_string(writer.passwordsLeftOut()) +
           " network password(s) could not be protected (" + writer.keyError() +
           ") and were left out of the task list.";
}

}  // namespace

std::string TaskListFilePath() {
    const std::string folder = DataFolder();
    return folder.empty() ? std::string() : folder + "/" + kTaskListName;
}

TaskListLoadResult LoadTaskList(const std::string& path, TSyncTaskList& list) {
    TaskListLoadResult result;
    list.Clear();
    result.listReplaced = true;
    std::string bytes;
    const int err = ReadWholeFile(path, bytes);
    if (err == ENOENT) {
        result.readInFull = true;
        return result;
    }
    result.fileFound = true;
    if (err != 0) {
        result.message = "The task list " + Quoted(path) + " could not be opened (" +
                         ReadFailure(path, err) + "); no job was loaded.";
        return result;
    }
    const ReadOutcome outcome = ReadJobsFromText(bytes, list);
    result.jobsRead = outcome.jobsRead;
    result.readInFull = outcome.readInFull();
    if (!result.readInFull) {
        result.message = WhyNotInFull(path, outcome);
        if (path == TaskListFilePath()) {
            result.message += " The file will be kept under a new name when the list is saved.";
        }
    }
    return result;
}

TaskListLoadResult LoadTaskList(const std::string& path) {
    return LoadTaskList(path, SyncTaskList());
}

TaskListSaveResult SaveTaskList(const TSyncTaskList& list, const std::string& path) {
    TaskListSaveResult result;
    if (path.empty()) {
        result.message = SaveFailed(path, "the data folder is not known (set TWINFOLD_HOME)");
        return result;
    }
    const int folderErr = EnsureFolder(LocalFolderOf(path), kDataFolderMode);
    if (folderErr != 0) {
        result.message = SaveFailed(
            path, std::string("its folder cannot be made (") + std::strerror(folderErr) + ")");
        return result;
    }

    // A list kept elsewhere through a link stays there, and the link stays a link.
    std::string target;
    if (const int linkErr = FollowLinks(path, target); linkErr != 0) {
        result.message = SaveFailed(
            path, std::string("its link cannot be followed (") + std::strerror(linkErr) + ")");
        return result;
    }

    // The file there gives the prolog and the root; a file that does not read in full is kept.
    std::string previous;
    const int readErr = ReadWholeFile(target, previous);
    if (readErr != 0 && readErr != ENOENT) {
        result.message = SaveFailed(
            path, "the file there cannot be read (" + ReadFailure(target, readErr) + ")");
        return result;
    }
    pugi::xml_document document;
    bool keepPrevious = false;
    if (readErr == 0) {
        // Parsed in place to spare a copy; the file is read again should it have to be kept.
        const pugi::xml_parse_result parsed =
            document.load_buffer_inplace(previous.data(), previous.size(), kParseOptions);
        if (parsed) {
            ReadOutcome outcome;
            outcome.parsed = true;
            ReadJobs(document.document_element(), nullptr, JobReader::Passwords::kSkip, outcome);
            keepPrevious = !outcome.readInFull();
        } else {
            keepPrevious = !previous.empty();
            document.reset();
        }
    }
    if (!document.document_element()) {
        document.load_string(kNewFileText, kParseOptions);
    }
    if (keepPrevious) {
        const int keepErr = KeepUnreadFile(target, result.keptAs);
        if (keepErr != 0) {
            result.message = SaveFailed(
                path, std::string("the file there was not read in full and cannot be kept (") +
                          std::strerror(keepErr) + ")");
            return result;
        }
    }

    DeclareUtf8(document);
    JobWriter writer;
    int jobsWritten = 0;
    const int writeErr = WriteJobsFile(list, target, kTaskListMode, document, writer, jobsWritten);
    if (writeErr != 0) {
        result.message = SaveFailed(path, std::strerror(writeErr));
        if (readErr == 0) {
            result.message += " The file there is unchanged.";
        }
        return result;
    }
    result.written = true;
    result.jobsWritten = jobsWritten;
    if (!result.keptAs.empty()) {
        result.message = "The previous task list could not be read in full and was kept as " +
                         Quoted(result.keptAs) + ".";
    }
    if (const std::string leftOut = PasswordsLeftOut(writer); !leftOut.empty()) {
        if (!result.message.empty()) {
            result.message += ' ';
        }
        result.message += leftOut;
    }
    return result;
}

TaskListSaveResult SaveTaskList() { return SaveTaskList(SyncTaskList(), TaskListFilePath()); }

TaskListLoadResult ImportTaskList(const std::string& path, TSyncTaskList& list) {
    TaskListLoadResult result;
    std::string bytes;
    const int err = ReadWholeFile(path, bytes);
    result.fileFound = err != ENOENT;
    if (err != 0) {
        result.message = "The task list " + Quoted(path) + " could not be opened (" +
                         ReadFailure(path, err) + "); the current jobs are kept.";
        return result;
    }
    TSyncTaskList imported;
    const ReadOutcome outcome = ReadJobsFromText(bytes, imported);
    if (!outcome.parsed || (outcome.jobsInFile > 0 && outcome.jobsRead == 0)) {
        result.message = WhyNotInFull(path, outcome) + " The current jobs are kept.";
        return result;
    }
    list = std::move(imported);
    result.listReplaced = true;
    result.jobsRead = outcome.jobsRead;
    result.readInFull = outcome.readInFull();
    if (!result.readInFull) {
        result.message = WhyNotInFull(path, outcome);
    }
    return result;
}

TaskListLoadResult ImportTaskList(const std::string& path) {
    return ImportTaskList(path, SyncTaskList());
}

std::string ExportTargetName(const std::string& chosen) {
    const std::string_view extension = kExportExtension;
    if (chosen.size() >= extension.size()) {
        const std::string_view tail =
            std::string_view(chosen).substr(chosen.size() - extension.size());
        bool same = true;
        for (size_t i = 0; i < extension.size(); ++i) {
            const char c = tail[i];
            same = same &&
                   (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == extension[i];
        }
        if (same) {
            return chosen;
        }
    }
    return chosen + kExportExtension;
}

TaskListExportResult ExportTaskList(const std::string& source, const std::string& chosen) {
    TaskListExportResult result;
    result.target = ExportTargetName(chosen);
    std::string bytes;
    mode_t mode = kTaskListMode;
    const int readErr = ReadWholeFile(source, bytes, &mode);
    if (readErr == ENOENT) {
        result.message = "No task list has been saved yet, so there is nothing to export.";
        return result;
    }
    if (readErr != 0) {
        result.message = "The task list " + Quoted(source) + " could not be read (" +
                         std::strerror(readErr) + "); nothing was exported.";
        return result;
    }
    // The copy is as private as the list it comes from.
    const int writeErr = WriteFileAtomically(result.target, bytes, mode, ExistingFile::kReplace);
    if (writeErr != 0) {
        result.message = "The task list could not be exported to " + Quoted(result.target) + " (" +
                         std::strerror(writeErr) + ").";
        return result;
    }
    result.copied = true;
    return result;
}

TaskListExportResult ExportTaskList(const std::string& chosen) {
    return ExportTaskList(TaskListFilePath(), chosen);
}

TaskListExportResult ExportTaskList(const TSyncTaskList& list, const std::string& chosen) {
    TaskListExportResult result;
    result.target = ExportTargetName(chosen);
    std::string target;
    int err = FollowLinks(result.target, target);
    struct stat info {};
    if (err == 0 && stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        result.message = "The task list could not be exported to " + Quoted(result.target) +
                         ": it is " + KindOf(target) + ".";
        return result;
    }
    pugi::xml_document document;
    document.load_string(kNewFileText, kParseOptions);
    JobWriter writer;
    int jobsWritten = 0;
    if (err == 0) {
        err = WriteJobsFile(list, target, kTaskListMode, document, writer, jobsWritten);
    }
    if (err != 0) {
        result.message = "The task list could not be exported to " + Quoted(result.target) + " (" +
                         std::strerror(err) + ").";
        return result;
    }
    result.copied = true;
    result.message = PasswordsLeftOut(writer);
    return result;
}

int RemoveSaveLeftovers(const std::string& path) {
    if (path.empty()) {
        return 0;
    }
    int removed = RemoveLeftoverTemporaries(LocalFolderOf(path));
    std::string target;
    if (FollowLinks(path, target) == 0 && LocalFolderOf(target) != LocalFolderOf(path)) {
        removed += RemoveLeftoverTemporaries(LocalFolderOf(target));
    }
    return removed;
}

}  // namespace twinfold
