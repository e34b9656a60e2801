/*
 * Works out the order in which a view shows a folder's rows, without moving the rows. Of builds a
 * permutation and its inverse when a folder is first asked for and keeps them in m_orders; ChildAt
 * and ShownPlace read through them. A kept order is remade by itself only when the number of
 * children changes, so changed sort values need Clear or SetKey.
 */
#include "engine/RowOrder.h"

#include <algorithm>
#include <numeric>

#include "engine/NaturalOrder.h"
#include "engine/SyncRows.h"

namespace twinfold {

namespace {

// Times are DOS date-times, ordered as unsigned values (years from 2044 are negative as signed
// numbers); a missing side (-1, or no valid date-time at all) sorts first.
uint32_t TimeKey(int32_t time) {
    // Cast as it is, -1 would become 4294967295 and sort last.
    if (time == -1 || (time >= 0 && time <= 2000)) return 0;
    return static_cast<uint32_t>(time);
}

// The key's order of two rows of one folder (negative, zero, positive), before the name.
int CompareBy(RowSortKey key, const SyncRowData& a, const SyncRowData& b) {
    const auto compare = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (key) {
        case RowSortKey::kName:
            // A tie here leaves the order to the names, compared in Of.
            return 0;
        case RowSortKey::kLeftTime:
            return compare(TimeKey(a.LeftTime), TimeKey(b.LeftTime));
        case RowSortKey::kLeftSize:
            return compare(a.LeftSize, b.LeftSize);
        case RowSortKey::kRightTime:
            return compare(TimeKey(a.RightTime), TimeKey(b.RightTime));
        case RowSortKey::kRightSize:
            return compare(a.RightSize, b.RightSize);
        case RowSortKey::kToLeftCount:
            return compare(a.LeftChanges, b.LeftChanges);
        case RowSortKey::kToRightCount:
            return compare(a.RightChanges, b.RightChanges);
    }
    return 0;
}

}  // namespace

void RowOrder::SetKey(RowSortKey key, bool descending) {
    m_key = key;
    m_descending = descending;
    m_orders.clear();
}

const RowOrder::Permutation& RowOrder::Of(const SyncRow& folder) const {
    const auto found = m_orders.find(&folder);
    if (found != m_orders.end() && found->second.order.size() == folder.children.size())
        return found->second;
    Permutation& made = m_orders[&folder];
    const auto& rows = folder.children;
    made.order.resize(rows.size());
    std::iota(made.order.begin(), made.order.end(), 0u);
    std::stable_sort(made.order.begin(), made.order.end(), [&](uint32_t x, uint32_t y) {
        const SyncRowData& a = rows[x]->data;
        const SyncRowData& b = rows[y]->data;
        const bool folderA = a.IsFolder == 1;
        const bool folderB = b.IsFolder == 1;
        // Decided before the direction is applied, so folders stay on top in descending order too.
        if (folderA != folderB) return folderA;
        int order = CompareBy(m_key, a, b);
        if (order == 0) order = CompareNatural(a.Name, b.Name);
        // Strict both ways, as stable_sort requires; full ties keep the analysis order.
        return m_descending ? order > 0 : order < 0;
    });
    made.place.resize(rows.size());
    // Inverts the permutation: order {2, 0, 1} gives place {1, 2, 0}.
    for (uint32_t shown = 0; shown < made.order.size(); ++shown)
        made.place[made.order[shown]] = shown;
    return made;
}

SyncRow* RowOrder::ChildAt(const SyncRow& folder, size_t shown) const {
    if (shown >= folder.children.size()) return nullptr;
    return folder.children[Of(folder).order[shown]].get();
}

size_t RowOrder::ShownPlace(const SyncRow& row) const {
    if (row.parent == nullptr) return 0;
    const Permutation& order = Of(*row.parent);
    return row.indexInParent < order.place.size() ? order.place[row.indexInParent] : 0;
}

}  // namespace twinfold
