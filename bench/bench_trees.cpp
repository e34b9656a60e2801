// Makes the generated trees the peer comparison measures, and prints their paths.
//   bench_trees tree NAME FOLDERS FILES_PER_FOLDER [FILE_SIZE]
//   bench_trees pair NAME FOLDERS FILES_PER_FOLDER PERCENT_NEWER   (prints LEFT and RIGHT)

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/BenchTrees.h"

int main(int argc, char* argv[]) {
    using namespace twinfold::bench;
    const std::string kind = argc > 1 ? argv[1] : "";
    if (kind == "tree" && (argc == 5 || argc == 6)) {
        const int size = argc == 6 ? std::atoi(argv[5]) : -1;
        std::printf("%s\n",
                    EnsureTree(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), size).c_str());
        return 0;
    }
    if (kind == "pair" && argc == 6) {
        const TreePair pair =
            EnsureTreePair(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
        std::printf("%s\n%s\n", pair.left.c_str(), pair.right.c_str());
        return 0;
    }
    std::fprintf(
        stderr,
        "usage: bench_trees tree NAME FOLDERS FILES [SIZE] | pair NAME FOLDERS FILES PERCENT\n");
    return 2;
}
