#include "engine/NaturalOrder.h"

#include <cstddef>

namespace twinfold {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// ASCII letters fold to lower case; other bytes (UTF-8 sequences among them) keep their value,
// so names in any script stay grouped and ordered by their code points.
unsigned char Folded(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

}  // namespace

int CompareNatural(std::string_view a, std::string_view b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            // Compare the numbers without reading them into an integer: no run of digits is
            // too long. Leading zeros are skipped; the longer remaining run is the larger.
            size_t startA = i;
            size_t startB = j;
            while (startA < a.size() && a[startA] == '0') ++startA;
            while (startB < b.size() && b[startB] == '0') ++startB;
            size_t endA = startA;
            size_t endB = startB;
            while (endA < a.size() && IsDigit(a[endA])) ++endA;
            while (endB < b.size() && IsDigit(b[endB])) ++endB;
            const size_t lengthA = endA - startA;
            const size_t lengthB = endB - startB;
            if (lengthA != lengthB) return lengthA < lengthB ? -1 : 1;
            if (const int order = a.substr(startA, lengthA).compare(b.substr(startB, lengthB));
                order != 0)
                return order < 0 ? -1 : 1;
            i = endA;
            j = endB;
            continue;
        }
        const unsigned char x = Folded(a[i]);
        const unsigned char y = Folded(b[j]);
        if (x != y) return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
    // Equal as read ("File01" and "file1"): the bytes decide.
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace twinfold
