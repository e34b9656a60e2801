/*
 * Describes the stored members of a job as a compile-time table, so that code walking it can read
 * and write a job without naming its members. The builder templates take a path of member pointers
 * and set the accessors that suit the field's kind, which tells a caller which ones to use.
 * Integers enter as text through a strict parser that leaves the member alone on failure, while
 * texts and pattern lists are handed out as references into the job, valid only as long as the job
 * is.
 */
#include "jobs/TaskListFields.h"

#include <charconv>

namespace twinfold {

namespace {

// An optionally signed decimal integer and nothing else; false for anything else, an empty
// text and a value out of the type's range, and then `value` is left as it was.
template <typename Int>
bool ParseStrictInteger(std::string_view text, Int& value) {
    // from_chars accepts a minus sign but no plus, so the plus is removed here: "+12" gives 12.
    // The second test refuses a lone "+" and stops "+-5" from passing as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-') {
            return false;
        }
    }
    const char* end = text.data() + text.size();
    // from_chars stores what it read even when text follows it ("12abc"): only a whole
    // number may reach the member.
    Int parsed{};
    // Empty text, leading blanks and values too large for the type fail here as well; 3000000000
    // is refused for a 32-bit member.
    const auto [stop, error] = std::from_chars(text.data(), end, parsed);
    if (error != std::errc() || stop != end) {
        return false;
    }
    value = parsed;
    return true;
}

// The member a path of member pointers leads to, const when the job is.
template <auto... Path>
decltype(auto) MemberOf(auto& job) {
    // The fold applies the pointers from left to right: LFolder followed by PWD reads
    // job.LFolder.PWD. The result is an lvalue, so decltype(auto) returns a reference to the
    // member and copies nothing.
    return (job.*....*Path);
}

template <auto... Path>
constexpr JobField Text(const char* group, const char* name,
                        JobFieldKind kind = JobFieldKind::kText) {
    JobField field{group, name, kind};
    // The path is a template argument, so the lambdas capture nothing and the whole field can be a
    // constant. One accessor serves a const job, the other gives write access.
    field.textOf = [](const Job& job) -> const std::string& { return MemberOf<Path...>(job); };
    field.text = [](Job& job) -> std::string& { return MemberOf<Path...>(job); };
    return field;
}

template <auto... Path>
constexpr JobField Password(const char* group, const char* name) {
    // Access is the same as for plain text; only the kind lets a caller treat the value
    // differently.
    return Text<Path...>(group, name, JobFieldKind::kPassword);
}

template <auto... Path>
constexpr JobField Integer(const char* group, const char* name) {
    JobField field{group, name, JobFieldKind::kInteger};
    // Reading widens to 64 bits so that members of both widths share one accessor. Writing parses
    // into the member's own type, which sets the range: 5000000000 fits IncludeFileSizeMin but is
    // refused for Hours.
    field.integerOf = [](const Job& job) -> int64_t { return MemberOf<Path...>(job); };
    field.setInteger = [](Job& job, std::string_view text) {
        return ParseStrictInteger(text, MemberOf<Path...>(job));
    };
    return field;
}

template <auto... Path>
constexpr JobField PatternList(const char* group, const char* name) {
    JobField field{group, name, JobFieldKind::kPatternList};
    field.patternsOf = [](const Job& job) -> const std::vector<std::string>& {
        return MemberOf<Path...>(job);
    };
    field.patterns = [](Job& job) -> std::vector<std::string>& { return MemberOf<Path...>(job); };
    return field;
}

// An integer that files written before it lack.
template <auto... Path>
constexpr JobField AddedInteger(const char* group, const char* name) {
    // The mark lets a reader tell an absent field from a damaged file. For WhenBothChanged, a job
    // left untouched holds 0, which is kBothChangedAsk.
    JobField field = Integer<Path...>(group, name);
    field.mayBeMissing = true;
    return field;
}

using T = Job;
using F = FolderSource;

// A row is identified by group and name together, because names recur: DeviceType stands under
// both LFolder and RFolder, FileTimeMin under both filters. A slash in a group marks nesting, and
// an empty group means the field belongs to the job directly. The strings are independent of the
// C++ members, so renaming a member must leave its string as it is, odd spelling included, or
// files already written would no longer match.
constexpr JobField kJobFields[] = {
    Text<&T::SyncName>("", "SyncName"),
    Text<&T::SyncID>("", "SyncID"),
    Integer<&T::SyncDirection>("", "SyncDirection"),
    Integer<&T::ForcedOrVerified>("", "ForcedOrVerified"),
    Integer<&T::IsDeleteFile>("", "IsDeleteFile"),
    Integer<&T::SaveOldFile>("", "SaveOldFile"),
    Integer<&T::UseTempFile>("", "UseTempFile"),
    Integer<&T::CheckNoChange>("", "CheckNoChange"),
    Integer<&T::EstimateDiskSpace>("", "EstimateDiskSpace"),

    Integer<&T::LFolder, &F::DeviceType>("LFolder", "DeviceType"),
    Text<&T::LFolder, &F::FolerAllName>("LFolder", "FolerAllName"),
    Integer<&T::LFolder, &F::validate>("LFolder", "validate"),
    Text<&T::LFolder, &F::UserName>("LFolder", "UserName"),
    Password<&T::LFolder, &F::PWD>("LFolder", "PWD"),
    Integer<&T::LFolder, &F::FactTime>("LFolder", "FactTime"),
    Integer<&T::LFolder, &F::ActiveMode>("LFolder", "ActiveMode"),
    Text<&T::LFolder, &F::PrivateKey>("LFolder", "PrivateKey"),

    Integer<&T::RFolder, &F::DeviceType>("RFolder", "DeviceType"),
    Text<&T::RFolder, &F::FolerAllName>("RFolder", "FolerAllName"),
    Integer<&T::RFolder, &F::validate>("RFolder", "validate"),
    Text<&T::RFolder, &F::UserName>("RFolder", "UserName"),
    Password<&T::RFolder, &F::PWD>("RFolder", "PWD"),
    Integer<&T::RFolder, &F::FactTime>("RFolder", "FactTime"),
    Integer<&T::RFolder, &F::ActiveMode>("RFolder", "ActiveMode"),
    Text<&T::RFolder, &F::PrivateKey>("RFolder", "PrivateKey"),

    Integer<&T::ExcludeEmtpyFolder>("Filter", "ExcludeEmtpyFolder"),
    Integer<&T::ExcludeHiddenFile>("Filter", "ExcludeHiddenFile"),
    Integer<&T::ExcludeSystemFile>("Filter", "ExcludeSystemFile"),
    PatternList<&T::IncludeFilterr>("Filter/IncludeFilter", "IncludeFilterr"),
    Integer<&T::IncludeFileTimeMin>("Filter/IncludeFilter", "FileTimeMin"),
    Integer<&T::IncludeFileTimeMax>("Filter/IncludeFilter", "FileTimeMax"),
    Integer<&T::IncludeFileSizeMin>("Filter/IncludeFilter", "FileSizeMin"),
    Integer<&T::IncludeFileSizeMax>("Filter/IncludeFilter", "FileSizeMax"),
    PatternList<&T::ExcludeFilterr>("Filter/ExcludeFilter", "ExcludeFilterr"),
    Integer<&T::ExcludeFileTimeMin>("Filter/ExcludeFilter", "FileTimeMin"),
    Integer<&T::ExcludeFileTimeMax>("Filter/ExcludeFilter", "FileTimeMax"),
    Integer<&T::ExcludeFileSizeMin>("Filter/ExcludeFilter", "FileSizeMin"),
    Integer<&T::ExcludeFileSizeMax>("Filter/ExcludeFilter", "FileSizeMax"),

    Integer<&T::StartAnalyze>("Auto", "StartAnalyze"),
    Integer<&T::StartSync>("Auto", "StartSync"),
    Integer<&T::ConnectAnalyze>("Auto", "ConnectAnalyze"),
    Integer<&T::ConnectSync>("Auto", "ConnectSync"),
    Integer<&T::LogoffAnalyze>("Auto", "LogoffAnalyze"),
    Integer<&T::LogoffSync>("Auto", "LogoffSync"),
    Integer<&T::PeriodAnalyze>("Auto", "PeriodAnalyze"),
    Integer<&T::PeriodSync>("Auto", "PeriodSync"),
    Integer<&T::Hours>("Auto", "Hours"),
    Integer<&T::minutes>("Auto", "minutes"),
    Text<&T::TaskScheduler>("Auto", "TaskScheduler"),
    Integer<&T::TSsync>("Auto", "TSsync"),
    Integer<&T::TSanalyze>("Auto", "TSanalyze"),
    Integer<&T::Conflicts>("Auto", "Conflicts"),
    Integer<&T::EnsureFolderTags>("Auto", "EnsureFolderTags"),
    AddedInteger<&T::WhenBothChanged>("Auto", "WhenBothChanged"),
};

}  // namespace

// The span views a constant with static lifetime, so callers may keep it.
std::span<const JobField> TaskListJobFields() { return kJobFields; }

}  // namespace twinfold
