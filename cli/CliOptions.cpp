/*
 * Turns the words of a command line into a ParseResult: either filled-in CliOptions or one error
 * message for the user. ParseCommandLine makes a Parser for a single pass; Run recognises the
 * command, walks the remaining words, hands those that begin with "--" to Option and collects the
 * rest, which then serve as folders or job names. The outcome gathers in m_result, and the first
 * mistake ends the pass with its text there. Options are handled before SetFolders, so a name
 * given after the folders still counts.
 */
#include "cli/CliOptions.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "jobs/FolderKind.h"
#include "platform/DosDateTime.h"
#include "platform/PathParts.h"
#include "platform/TextTrim.h"

namespace twinfold::cli {

namespace {

// Reads a whole decimal number from 0 up to the int64_t maximum. from_chars skips no blanks, takes
// no plus sign and stops at the first foreign character, so ptr must have reached the end: "1024"
// gives 1024, while "10k" stops after "10" and is refused. "-5" parses but fails the last test,
// and a number too large comes back as an error code. On false, value may already hold the part
// that was read.
bool ParseByteCount(const std::string& text, int64_t& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty() && value >= 0;
}

// The last component of a folder path, for the default job name.
std::string LastComponent(const std::string& path) {
    // The folder may be local or on a share: "/" and "\" both separate names here.
    std::string_view trimmed = TrimBlanksAndControls(path);
    // Trailing separators go first, so that "/home/a/" is named after "a" and not after the
    // nothing behind its last slash. One character is kept, so "/" does not shrink to an empty
    // text.
    while (trimmed.size() > 1 && IsPathSeparator(trimmed.back(), '\\')) {
        trimmed.remove_suffix(1);
    }
    const std::string_view last = NameOf(trimmed, '\\');
    return std::string(last.empty() ? trimmed : last);  // a root such as "/" names itself
}

// A local folder as an absolute path from the current folder, so that the job names the
// same folder wherever it is used. Blank text stays as it is (the engine refuses it).
bool MakeAbsolute(const std::string& path, std::string& absolute, std::string& error) {
    const std::string_view trimmed = TrimBlanksAndControls(path);
    if (trimmed.empty() || trimmed.starts_with('/')) {
        // Blank text keeps its blanks, while an absolute path loses those around it: " /data "
        // becomes "/data".
        absolute = trimmed.empty() ? path : std::string(trimmed);
        return true;
    }
    // Given a null buffer and size 0, getcwd allocates as much room as the path needs (a glibc
    // extension). The block comes from malloc, hence free as the deleter.
    const std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
    if (!cwd) {
        error = "cannot tell the current folder for " + path + ": " + std::strerror(errno);
        return false;
    }
    absolute = JoinPath(cwd.get(), trimmed, '/');
    return true;
}

// One pass over the arguments. m_next is shared by Run, which steps it from word to word, and
// Value, which steps it once more to take an option's value. The methods that return bool store a
// message through SetError before they return false, so a caller that gets false can hand out
// m_result as it is. Run moves m_result away, hence one Parser serves one call.
class Parser {
  public:
    // Keeps a reference, not a copy: args must outlive the Parser.
    explicit Parser(const std::vector<std::string>& args) : m_args(args) {}

    // Checks the command first, then the options, then the number of folders, so a bad option is
    // reported before a missing folder. ok turns true only at the successful exits; after a
    // failure the options may be half filled and are not meant for use.
    ParseResult Run() {
        if (m_args.empty()) {
            return Fail("no command given");
        }
        const std::string& command = m_args[0];
        // Help counts only as the first word and ends the parse there, whatever follows. A later
        // "--help" goes to Option and is refused as unknown.
        if (command == "-h" || command == "--help" || command == "help") {
            m_result.options.command = Command::kHelp;
            m_result.ok = true;
            return std::move(m_result);
        }
        static const std::map<std::string, Command> kCommands = {{"analyze", Command::kAnalyze},
                                                                 {"sync", Command::kSync},
                                                                 {"jobs", Command::kJobs},
                                                                 {"run", Command::kRun}};
        const auto found = kCommands.find(command);
        if (found == kCommands.end()) {
            return Fail("unknown command \"" + command + "\"");
        }
        CliOptions& o = m_result.options;
        o.command = found->second;
        // Only analyze and sync describe a job of their own. For jobs and run o.job stays null, so
        // an option that writes into the job must pass Allowed first.
        const bool folderCommand = o.command == Command::kAnalyze || o.command == Command::kSync;
        if (folderCommand) {
            o.job = std::make_unique<Job>();
        }
        std::vector<std::string> positional;
        // Options and plain words may come in any order. Only "--" marks an option, so a word such
        // as "-x" is taken as a folder or a job name. Option may move m_next past a value, which
        // keeps that value out of positional.
        for (m_next = 1; m_next < m_args.size(); ++m_next) {
            const std::string& arg = m_args[m_next];
            if (arg.starts_with("--")) {
                if (!Option(arg)) return std::move(m_result);
            } else {
                positional.push_back(arg);
            }
        }
        if (folderCommand) {
            if (positional.size() != 2) {
                return Fail("expected LEFT and RIGHT folders, got " +
                            std::to_string(positional.size()) + " arguments");
            }
            if (!SetFolders(positional[0], positional[1])) return std::move(m_result);
        } else if (o.command == Command::kJobs && !positional.empty()) {
            // The loop has already consumed --tasklist and its value, so whatever is left over is
            // a stray word.
            return Fail("jobs takes no arguments besides --tasklist");
        } else {
            // For run these are the jobs to carry out; for jobs the list is empty at this point.
            o.jobNames = positional;
        }
        m_result.ok = true;
        return std::move(m_result);
    }

  private:
    void SetError(const std::string& error) {
        m_result.ok = false;
        m_result.error = error;
    }

    // Moves the result out, so m_result must not be read after this call.
    ParseResult Fail(const std::string& error) {
        SetError(error);
        return std::move(m_result);
    }

    // Compares the command that Run has set with those the option belongs to. Callers ask this
    // before Value, so an option out of place is reported as such even when its value is missing
    // too.
    bool Allowed(const std::string& option, std::initializer_list<Command> commands) {
        for (Command c : commands) {
            if (m_result.options.command == c) return true;
        }
        SetError("option " + option + " does not apply to this command");
        return false;
    }

    // Takes the next word as it is, even one that begins with "--": in "--name --json" the name
    // becomes "--json" and no JSON is asked for. Stepping m_next here keeps Run's loop from
    // meeting the value again. When no word is left, value is not changed.
    bool Value(const std::string& option, std::string& value) {
        if (m_next + 1 >= m_args.size()) {
            SetError("option " + option + " needs a value");
            return false;
        }
        value = m_args[++m_next];
        return true;
    }

    // Common path of the size limits: command, then value, then number. A repeated option
    // overwrites the earlier limit.
    bool Size(const std::string& option, int64_t& target) {
        std::string text;
        if (!Allowed(option, {Command::kAnalyze, Command::kSync}) || !Value(option, text)) {
            return false;
        }
        if (!ParseByteCount(text, target)) {
            SetError("option " + option + " needs a count of bytes, not \"" + text + "\"");
            return false;
        }
        return true;
    }

    // Works like Size, with ParseDosDateTimeText judging the text. The message shows the expected
    // form and repeats what was typed.
    bool Time(const std::string& option, int32_t& target) {
        std::string text;
        if (!Allowed(option, {Command::kAnalyze, Command::kSync}) || !Value(option, text)) {
            return false;
        }
        if (!ParseDosDateTimeText(text, target)) {
            SetError("option " + option + " needs a date and time as \"MM-DD-YYYY hh:mm\", not \"" +
                     text + "\"");
            return false;
        }
        return true;
    }

    // Handles one option and, through Value, the word after it if it needs one. Unknown names end
    // in the last branch. Flags and single values may be repeated, the last one winning, whereas
    // --include and --exclude add up.
    bool Option(const std::string& option) {
        CliOptions& o = m_result.options;
        Job* job = o.job.get();
        const std::initializer_list<Command> folderCommands = {Command::kAnalyze, Command::kSync};
        std::string text;
        if (option == "--json") {
            if (!Allowed(option, {Command::kAnalyze, Command::kSync, Command::kRun})) return false;
            o.json = true;
        } else if (option == "--forget" || option == "--allow-empty-side") {
            if (!Allowed(option, {Command::kAnalyze, Command::kSync, Command::kRun})) return false;
            (option == "--forget" ? o.forget : o.allowEmptySide) = true;
        } else if (option == "--tasklist") {
            // Value writes directly into taskList; an empty value leaves the same state as no
            // option at all.
            if (!Allowed(option, {Command::kJobs, Command::kRun}) || !Value(option, o.taskList)) {
                return false;
            }
        } else if (option == "--save-old") {
            if (!Allowed(option, {Command::kSync})) return false;
            job->SaveOldFile = 1;
        } else if (option == "--conflicts") {
            if (!Allowed(option, {Command::kSync, Command::kRun}) || !Value(option, text)) {
                return false;
            }
            // Only these two words pass, in lower case, so the choice below needs no third case.
            if (text != "newer" && text != "both") {
                SetError("--conflicts takes newer or both, not \"" + text + "\"");
                return false;
            }
            o.conflicts = text == "newer" ? kBothChangedKeepNewer : kBothChangedKeepBoth;
        } else if (option == "--deletions") {
            if (!Allowed(option, {Command::kSync, Command::kRun}) || !Value(option, text)) {
                return false;
            }
            // With a single accepted value the option is in effect a switch; any other word is an
            // error and is not ignored.
            if (text != "save") {
                SetError("--deletions takes save, not \"" + text + "\"");
                return false;
            }
            o.saveDeletions = true;
        } else if (option == "--name") {
            // Goes straight into the job. An empty name is accepted here and then replaced by the
            // default in SetFolders.
            if (!Allowed(option, {Command::kSync}) || !Value(option, job->SyncName)) return false;
        } else if (option == "--include" || option == "--exclude") {
            // Each use appends one entry in the order given; its text is not examined here.
            if (!Allowed(option, folderCommands) || !Value(option, text)) return false;
            (option == "--include" ? job->IncludeFilterr : job->ExcludeFilterr).push_back(text);
        } else if (option == "--include-size-min") {
            return Size(option, job->IncludeFileSizeMin);
        } else if (option == "--include-size-max") {
            return Size(option, job->IncludeFileSizeMax);
        } else if (option == "--exclude-size-min") {
            return Size(option, job->ExcludeFileSizeMin);
        } else if (option == "--exclude-size-max") {
            return Size(option, job->ExcludeFileSizeMax);
        } else if (option == "--include-after") {
            return Time(option, job->IncludeFileTimeMin);
        } else if (option == "--include-before") {
            return Time(option, job->IncludeFileTimeMax);
        } else if (option == "--exclude-after") {
            return Time(option, job->ExcludeFileTimeMin);
        } else if (option == "--exclude-before") {
            return Time(option, job->ExcludeFileTimeMax);
        } else if (option == "--exclude-hidden") {
            if (!Allowed(option, folderCommands)) return false;
            job->ExcludeHiddenFile = 1;
        } else if (option == "--exclude-system") {
            if (!Allowed(option, folderCommands)) return false;
            job->ExcludeSystemFile = 1;
        } else {
            SetError("unknown option " + option);
            return false;
        }
        return true;
    }

    // Fills in both folders of the job and, when --name gave none, its name. It must run after the
    // options, since an empty SyncName is what tells it that a default is needed. The left side
    // has to be local, while the right side may be a share.
    bool SetFolders(const std::string& left, const std::string& right) {
        Job& job = *m_result.options.job;
        if (DeviceKindOfPath(left) == FolderSource::kNetwork) {
            SetError("the left folder must be a local folder: " + left);
            return false;
        }
        std::string error;
        job.LFolder.DeviceType = FolderSource::kLocal;
        if (!MakeAbsolute(left, job.LFolder.FolerAllName, error)) {
            SetError(error);
            return false;
        }
        // On the right side any kind other than kNetwork is treated as local.
        const bool networkRight = DeviceKindOfPath(right) == FolderSource::kNetwork;
        job.RFolder.DeviceType = networkRight ? FolderSource::kNetwork : FolderSource::kLocal;
        // A network path stays exactly as typed, since the current folder has no bearing on it. A
        // local one is overwritten by MakeAbsolute in the condition that follows.
        job.RFolder.FolerAllName = right;
        if (!networkRight && !MakeAbsolute(right, job.RFolder.FolerAllName, error)) {
            SetError(error);
            return false;
        }
        if (job.SyncName.empty()) {
            // "." and ".." name no folder; the name comes from the path they stand for.
            job.SyncName = networkRight
                               ? LastComponent(right)
                               : LastComponent(std::filesystem::path(job.RFolder.FolerAllName)
                                                   .lexically_normal()
                                                   .string());
        }
        return true;
    }

    const std::vector<std::string>& m_args;
    size_t m_next = 0;
    ParseResult m_result;
};

}  // namespace

// The temporary Parser lives until Run has returned, and the result is moved out of it, so the
// result does not depend on args afterwards.
ParseResult ParseCommandLine(const std::vector<std::string>& args) { return Parser(args).Run(); }

// The literal lasts as long as the program, so the caller must not free it. Being raw, it prints
// backslashes as typed, and its text must not contain a closing parenthesis directly followed by a
// double quote, which would end it. The options named here are matched by hand with those in
// Option, so change both together.
const char* UsageText() {
    return R"(Usage:
  twinfold-cli analyze LEFT RIGHT [FILTERS] [MEMORY] [--json]
  twinfold-cli sync    LEFT RIGHT [FILTERS] [MEMORY] [--save-old] [--name NAME] [CHOICES] [--json]
  twinfold-cli jobs    [--tasklist FILE]
  twinfold-cli run     [--tasklist FILE] [MEMORY] [CHOICES] [--json] [JOB ...]
  twinfold-cli schedule add|list|remove ...   (see twinfold-cli schedule --help)

LEFT is a local folder; RIGHT a local folder, a UNC path (\\server\share\dir) or
smb://server/share/dir.

Filters (each file must pass all of them; folders are never filtered):
  --include ENTRY            keep only the files ENTRY names (repeatable)
  --exclude ENTRY            leave out the files ENTRY names (repeatable)
  --include-size-min BYTES   --include-size-max BYTES
  --exclude-size-min BYTES   --exclude-size-max BYTES
  --include-after "MM-DD-YYYY hh:mm"   --include-before "MM-DD-YYYY hh:mm"
  --exclude-after "MM-DD-YYYY hh:mm"   --exclude-before "MM-DD-YYYY hh:mm"
  --exclude-hidden           --exclude-system
An ENTRY with * or ? is a pattern over the whole name ('*.mp3', 'file?.txt'); one that
starts with \ or / is a path below the folder: a file, or a folder and all in it
('\My Documents\works', '/cache'); any other ENTRY is text the name must contain ('.tmp').
Patterns and paths ignore letter case on a share, not on this computer; text never does.
A time or size pair describes the window a file must lie in, on the include and on the
exclude side alike: --exclude-after X leaves out the files modified before X.

sync and run never copy a file changed on both sides since the last run (or two files of
one time with different sizes), nor carry a deletion since the last run over; each one
they leave is listed on a line of its own, held back: PATH (why it was left). A job's own
rule for files changed on both sides is followed. CHOICES tell them otherwise:
  --conflicts newer          the newer copy replaces the other, which goes into __Save__
  --conflicts both           both sides keep both versions, the other under a name that
                             says its side and time: report (right 2026-12-16 1030).odt
  --deletions save           the copy left on the other side moves into its __Save__

Memory of the last run (kept per pair of folders after every sync):
  --forget                   drop the pair's memory first: the run behaves as a first one
  --allow-empty-side         compare even when a side that held files at the last run is
                             empty now, or lies on another file system than then
With a memory, analyze --json marks items deleted on one side since the last run
("deletedOn"), changed on both sides or of one time with different sizes ("conflict"), and
renamed ("renamedFrom").

run tells the journal how each job ended (journalctl --user -t twinfold) and, when its
messages go to no terminal (a timer started it), shows a desktop notice for a job that
failed, was refused, could not reach a folder or left conflicts to decide.

Exit status: 0 all done; 1 some files failed, some folders cannot be listed, the task
list could be read only in part or the output could not be written; 2 bad usage or input;
3 the folder pair was refused or a folder cannot be reached (also one that cannot be
listed, or one of unknown kind), or a side that held files at the last run is empty now;
4 all else done, but conflicts were left undecided.
)";
}

}  // namespace twinfold::cli
