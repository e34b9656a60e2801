#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

// The order in which a view shows the rows of a folder. The rows keep the order the analysis
// gave them (the totals and the runs walk them so); a view reads them through this order, a
// permutation of each folder's rows made when the folder is first shown.

namespace twinfold {

struct SyncRow;

// What the rows are ordered by. Folders always come before files.
enum class RowSortKey {
    kName,      // natural order: "file2" before "file10"
    kLeftTime,  // oldest first
    kLeftSize,  // smallest first
    kRightTime,
    kRightSize,
    kToLeftCount,  // folders by the files they bring to the left
    kToRightCount,
};

class RowOrder {
  public:
    // A new order; every folder's permutation is made again when next asked for.
    void SetKey(RowSortKey key, bool descending);
    [[nodiscard]] RowSortKey Key() const { return m_key; }
    [[nodiscard]] bool Descending() const { return m_descending; }

    // Forgets every folder (their rows went, or changed what they are sorted by).
    void Clear() { m_orders.clear(); }

    // The row shown at a place among its folder's rows, and the place of a row.
    [[nodiscard]] SyncRow* ChildAt(const SyncRow& folder, size_t shown) const;
    [[nodiscard]] size_t ShownPlace(const SyncRow& row) const;

  private:
    struct Permutation {
        std::vector<uint32_t> order;  // shown place -> index among the folder's rows
        std::vector<uint32_t> place;  // index among the folder's rows -> shown place
    };
    const Permutation& Of(const SyncRow& folder) const;

    RowSortKey m_key = RowSortKey::kName;
    bool m_descending = false;
    mutable std::unordered_map<const SyncRow*, Permutation> m_orders;
};

}  // namespace twinfold
