#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/Job.h"

// The values of a job in the task-list file, in file order: the one list that both the writer
// and the reader of the file follow.

namespace twinfold {

// How a value is kept in its element.
enum class JobFieldKind {
    kText,         // the text itself, percent-escaped where XML cannot carry it exactly
    kInteger,      // a whole number in the range of the job's member
    kPatternList,  // the entries, each followed by CR LF
    kPassword,     // protected with the user's key, never in clear
};

// One value of a job and where it lies. The accessors that fit the kind are set, the others
// are null: text for kText and kPassword, patterns for kPatternList, integer for kInteger.
struct JobField {
    // The path of the element that holds the value's element, below the job's element ("" for
    // the job's element itself, "Filter/IncludeFilter" two levels down).
    const char* group;
    const char* name;  // the value's own element
    JobFieldKind kind;
    // A value added after files were already written without it: a file that lacks it is
    // read with the job's default, and readers from before it never look for it.
    bool mayBeMissing = false;

    const std::string& (*textOf)(const Job&) = nullptr;
    std::string& (*text)(Job&) = nullptr;
    const std::vector<std::string>& (*patternsOf)(const Job&) = nullptr;
    std::vector<std::string>& (*patterns)(Job&) = nullptr;
    int64_t (*integerOf)(const Job&) = nullptr;
    // Stores a number given as text: an optional sign and decimal digits, nothing else, in the
    // member's range. False (the member unchanged) for anything else, an empty text included.
    bool (*setInteger)(Job&, std::string_view) = nullptr;
};

// Every stored value of a job, in the order of the file.
[[nodiscard]] std::span<const JobField> TaskListJobFields();

}  // namespace twinfold
