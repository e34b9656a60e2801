#pragma once

#include <string_view>

// The order in which people read a list of names: runs of digits by their value ("file2"
// before "file10"), letters without regard to case.

namespace twinfold {

// Negative, zero or positive as `a` comes before, with or after `b`. Names that differ only
// in case or in leading zeros are ordered byte for byte at the end, so zero means the very
// same bytes and a sort is the same on every run.
[[nodiscard]] int CompareNatural(std::string_view a, std::string_view b);

// For sorting: true when `a` comes before `b`.
struct NaturalLess {
    bool operator()(std::string_view a, std::string_view b) const {
        return CompareNatural(a, b) < 0;
    }
};

}  // namespace twinfold
