#pragma once

#include <string>
#include <vector>

namespace twinfold::bench {

// Generated benchmark trees live under $TWINFOLD_BENCH_DIR (default /tmp/twinfold-bench) and
// are kept between runs; a marker file records that a tree was made completely.

[[nodiscard]] std::string BenchRoot();

// root/gNN/dNNN/file_NNNNNN.dat: `folders` leaf folders spread over groups of 100, each with
// `filesPerFolder` files of a few hundred bytes. Returns root.
// With a fileSize of 0 or more, every file has exactly that many bytes.
std::string EnsureTree(const std::string& name, int folders, int filesPerFolder, int fileSize = -1);

// Two trees for comparisons: <name>-left as EnsureTree makes it, <name>-right a copy of it
// in which every tenth file (percentNewer of them) is two minutes newer.
struct TreePair {
    std::string left;
    std::string right;
};
TreePair EnsureTreePair(const std::string& name, int folders, int filesPerFolder, int percentNewer);

// Runs a command line through /bin/sh with standard output sent to /dev/null; returns the
// wall time in seconds, or a negative value when the command failed.
double TimeCommand(const std::string& commandLine);

// Bytes of heap memory in use right now (glibc's allocator statistics).
[[nodiscard]] size_t HeapInUse();

}  // namespace twinfold::bench
