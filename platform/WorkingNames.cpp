/*
 * Builds and recognizes the names of working files from one set of constants, so that the parser
 * takes apart what the builder makes from a proper stem. The parser decides by prefix, stem and
 * suffix, and the two yes-or-no checks on working files only look at the kind it returns.
 * Temporary files of the data folder follow a template of their own and are matched separately.
 */
#include "platform/WorkingNames.h"

#include <algorithm>
#include <cstdint>
#include <random>

namespace twinfold {

namespace {

constexpr std::string_view kWorkingPrefix = ".~twinfold-";
constexpr size_t kStemLength = 12;
constexpr std::string_view kNewSuffix = ".tmp";
constexpr std::string_view kAsideSuffix = "-old.tmp";
constexpr std::string_view kReplaceSuffix = "-replace.tmp";

bool IsStemDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

bool IsReservedName(std::string_view name) {
    return name == kFileSyncFolderName || name == kSaveFolderName;
}

WorkingFileName ParseWorkingFileName(std::string_view name) {
    // The length is checked first because the substr for the tail throws when it starts past the
    // end: 11 characters of prefix and 12 of stem make 23 the least.
    if (!name.starts_with(kWorkingPrefix) || name.size() < kWorkingPrefix.size() + kStemLength) {
        return {};
    }
    const std::string_view stem = name.substr(kWorkingPrefix.size(), kStemLength);
    if (!std::all_of(stem.begin(), stem.end(), IsStemDigit)) {
        return {};
    }
    const std::string_view tail = name.substr(kWorkingPrefix.size() + kStemLength);
    // The tail must match whole, so "-old.tmp" is not taken for ".tmp", and one more character
    // makes the name foreign.
    if (tail == kNewSuffix) return {WorkingFileKind::kNew, stem};
    if (tail == kAsideSuffix) return {WorkingFileKind::kAside, stem};
    if (tail == kReplaceSuffix) return {WorkingFileKind::kReplace, stem};
    return {};
}

std::string WorkingFileNameOf(std::string_view stem, WorkingFileKind kind) {
    std::string name(kWorkingPrefix);
    name.append(stem);
    switch (kind) {
        case WorkingFileKind::kAside:
            return name.append(kAsideSuffix);
        case WorkingFileKind::kReplace:
            return name.append(kReplaceSuffix);
        case WorkingFileKind::kNew:
        case WorkingFileKind::kNone:
            break;
    }
    return name.append(kNewSuffix);
}

std::string TemporaryFileName() {
    // Each thread seeds its own generator on first use, so no lock is needed.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdef";
    uint64_t bits = generator();
    std::string stem;
    // Each digit takes the lowest four bits, so bits ending in 0x2f give a stem beginning "f2";
    // twelve digits use 48 of the 64 bits.
    for (size_t i = 0; i < kStemLength; ++i, bits >>= 4) {
        stem.push_back(kDigits[bits & 0xf]);
    }
    return WorkingFileNameOf(stem, WorkingFileKind::kNew);
}

bool IsOwnTemporaryName(std::string_view name) {
    return ParseWorkingFileName(name).kind != WorkingFileKind::kNone;
}

bool IsPlainTemporaryName(std::string_view name) {
    return ParseWorkingFileName(name).kind == WorkingFileKind::kNew;
}

bool IsDataFileTemporaryName(std::string_view name) {
    // The fixed part ends at the template's first X: 10 characters, which leaves six to check in a
    // name of 16.
    const std::string_view stem =
        kDataFileTemporaryTemplate.substr(0, kDataFileTemporaryTemplate.find('X'));
    if (name.size() != kDataFileTemporaryTemplate.size() || !name.starts_with(stem)) {
        return false;
    }
    return std::all_of(
        name.begin() + static_cast<std::ptrdiff_t>(stem.size()), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        });
}

}  // namespace twinfold
