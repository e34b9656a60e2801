#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace twinfold {

struct Job;

// Where a file lies, for the name entries that look past its bare name.
struct FilterPlace {
    // The folder the file lies in, below the job's folder, its names joined by `separator`;
    // leading and trailing separators do not count ("" or "/" for the job's folder itself).
    std::string_view folderBelowRoot;
    char separator = '/';
    // The side's file system takes names that differ only in letter case as one (a share).
    bool ignoreCase = false;
};

// One entry of a name list, as the filter reads it:
// - with "*" or "?" (and no leading separator): a pattern over the whole name; "*" stands for
//   any run of characters, "?" for one character, every other character for itself;
// - starting with "\" or "/": a path below the job's folder, "\" and "/" alike; it takes the
//   file it names and every file in the folder it names, and each of its names may hold "*"
//   and "?" as above;
// - anything else: text that the name must contain, exact case, as stored jobs expect.
// Patterns and paths compare letters as the side's file system does.
struct NameEntry {
    enum class Kind { kText, kPattern, kPath };
    Kind kind = Kind::kText;
    std::string text;                // kText and kPattern: the entry as stored
    std::vector<std::string> names;  // kPath: its names, without separators
};
[[nodiscard]] NameEntry ReadNameEntry(std::string_view entry);

// Whether a whole name fits a pattern of "*" and "?" (see NameEntry). Names are UTF-8; a
// byte that is no part of a UTF-8 character stands for itself.
[[nodiscard]] bool FitsPattern(std::string_view pattern, std::string_view name, bool ignoreCase);

// The file filter of one job: a file takes part in an analysis only when it is not
// excluded and is included. Folders are never put to these tests. Reads its settings from
// the job, which must not change while the filter is in use.
class FileFilter {
  public:
    explicit FileFilter(const Job& job);

    [[nodiscard]] bool IsIncluded(std::string_view name, int32_t time, int64_t size,
                                  const FilterPlace& place = {}) const;
    [[nodiscard]] bool IsExcluded(std::string_view name, int32_t time, int32_t attributes,
                                  int64_t size, const FilterPlace& place = {}) const;

  private:
    const Job& m_job;
    std::vector<NameEntry> m_include;
    std::vector<NameEntry> m_exclude;
};

}  // namespace twinfold
