#include "jobs/TaskListXml.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "jobs/Job.h"
#include "jobs/PercentEscape.h"
#include "jobs/TaskListFields.h"
#include "platform/DataFolder.h"
#include "platform/ProtectedSecret.h"

namespace twinfold {

namespace {

constexpr const char* kNewFileText =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TaskList>\n</TaskList>\n";
constexpr const char* kJobElementName = "Tast";
constexpr const char* kEscapeAttribute = "escape";
constexpr const char* kEscapePercent = "percent";
// Everything of the prolog is kept on save. A text that is only blanks is the value of its
// element (a name of blanks) when it is the element's only child. Texts are kept inside their
// elements rather than as nodes of their own, which halves the memory a long list takes.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration |
                                   pugi::parse_doctype | pugi::parse_comments | pugi::parse_pi |
                                   pugi::parse_ws_pcdata_single | pugi::parse_embed_pcdata;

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
    void Write(pugi::xml_node root, const Job& job) {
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
    bool Read(pugi::xml_node element, Job& job) {
        m_failure.reset();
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
        return !m_failure;
    }

    // The value that ended the reading; its position and job name are the caller's to fill.
    [[nodiscard]] const UnreadableJob& failure() const { return *m_failure; }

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

    void Integer(pugi::xml_node parent, const JobField& field, Job& job) {
        if (m_failure) {
            return;  // the reading has already ended
        }
        const pugi::xml_node element = parent.child(field.name);
        if (!element && field.mayBeMissing) {
            return;  // the default stands
        }
        const std::string_view text = element.child_value();
        if (field.setInteger(job, text)) {
            return;
        }
        std::string where(field.group);
        if (!where.empty()) {
            where.push_back('/');
        }
        UnreadableJob failure;
        failure.element = where + field.name;
        if (!element) {
            failure.problem = UnreadableJob::Problem::kMissing;
        } else if (text.empty()) {
            failure.problem = UnreadableJob::Problem::kEmpty;
        } else {
            failure.problem = UnreadableJob::Problem::kMalformed;
            failure.text = text;
        }
        m_failure = std::move(failure);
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
    std::optional<UnreadableJob> m_failure;
};

// Reads the jobs of the document into the list (when given), by position among the root's
// child elements, up to the first job that cannot be read.
void ReadJobs(pugi::xml_node root, JobList* list, JobReader::Passwords passwords,
              TaskListReading& reading) {
    JobReader reader(passwords);
    for (pugi::xml_node element = root.first_child(); element; element = element.next_sibling()) {
        if (element.type() == pugi::node_element) {
            ++reading.jobsInFile;
        }
    }
    for (pugi::xml_node element = root.first_child(); element; element = element.next_sibling()) {
        if (element.type() != pugi::node_element) {
            continue;  // comments and processing instructions are not jobs
        }
        auto job = std::make_unique<Job>();
        if (!reader.Read(element, *job)) {
            UnreadableJob stop = reader.failure();
            stop.position = reading.jobsRead + 1;
            stop.name = job->SyncName;
            reading.stoppedAt = std::move(stop);
            return;
        }
        ++reading.jobsRead;
        if (list != nullptr) {
            list->AppendLoaded(std::move(job));
        }
    }
}

// Parses the text in place; false (with the parser's reason in the reading) when it is no
// well-formed XML.
bool Parse(pugi::xml_document& document, std::string& text, TaskListReading& reading) {
    const pugi::xml_parse_result parsed =
        document.load_buffer_inplace(text.data(), text.size(), kParseOptions);
    if (!parsed) {
        reading.parserDescription = parsed.description();
        reading.parseOffset = static_cast<size_t>(parsed.offset);
        return false;
    }
    reading.parsed = true;
    return true;
}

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
int WriteDocumentWithJobs(int fd, const pugi::xml_document& document, const JobList& list,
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
            const Job* task = list.SyncTaskAt(index);
            if (task->ListState == Job::kDeleted) {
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

}  // namespace

TaskListReading ReadTaskListText(std::string& text, JobList& list) {
    TaskListReading reading;
    pugi::xml_document document;
    if (Parse(document, text, reading)) {
        ReadJobs(document.document_element(), &list, JobReader::Passwords::kOpen, reading);
    }
    return reading;
}

TaskListDocument::TaskListDocument() : m_document(std::make_unique<pugi::xml_document>()) {
    m_document->load_string(kNewFileText, kParseOptions);
}

TaskListDocument::~TaskListDocument() = default;

TaskListReading TaskListDocument::Adopt(std::string text) {
    TaskListReading reading;
    // Parsed in place to spare a copy: the document's texts point into the bytes, which are
    // kept where they are (a moved string may move its bytes).
    auto bytes = std::make_unique<std::string>(std::move(text));
    auto adopted = std::make_unique<pugi::xml_document>();
    if (Parse(*adopted, *bytes, reading) && adopted->document_element()) {
        ReadJobs(adopted->document_element(), nullptr, JobReader::Passwords::kSkip, reading);
        DeclareUtf8(*adopted);
        m_document = std::move(adopted);
        m_text = std::move(bytes);
    }
    return reading;
}

TaskListWriting TaskListDocument::WriteTo(int fd, const JobList& list) const {
    TaskListWriting writing;
    JobWriter writer;
    writing.error = WriteDocumentWithJobs(fd, *m_document, list, writer, writing.jobsWritten);
    writing.passwordsLeftOut = writer.passwordsLeftOut();
    writing.keyProblem = writer.keyError();
    return writing;
}

}  // namespace twinfold
