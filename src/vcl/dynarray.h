// The runtime's dynamic array: a table indexed by Integer from 0 that keeps its entries when resized.
#pragma once

#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vcl {

// Indexed like the program's tables, Cells[Row][Column] or Positions[i][0], with whatever
// integer the pass counts in. A table of tables is a two-dimensional array.
template <class T>
class TDynArray {
public:
    std::int32_t Length() const { return static_cast<std::int32_t>(FItems.size()); }

    // Keeps the entries below the new length; entries added start at zero (or empty).
    void SetLength(std::int32_t NewLength)
    {
        assert(NewLength >= 0 && "a dynamic array's length is never negative");
        FItems.resize(static_cast<std::size_t>(NewLength));
    }

    // Rows tables of Columns entries each, for a table of tables; kept entries as above.
    void SetLength(std::int32_t Rows, std::int32_t Columns) requires requires(T& row) { row.SetLength(Columns); }
    {
        SetLength(Rows);
        for (T& row : FItems)
            row.SetLength(Columns);
    }

    // Unchecked in release builds, like the runtime's arrays with range checks off.
    template <std::integral I>
    T& operator[](I Index)
    {
        assert(std::cmp_greater_equal(Index, 0) && std::cmp_less(Index, FItems.size()) && "index within the array");
        return FItems[static_cast<std::size_t>(Index)];
    }
    template <std::integral I>
    const T& operator[](I Index) const
    {
        assert(std::cmp_greater_equal(Index, 0) && std::cmp_less(Index, FItems.size()) && "index within the array");
        return FItems[static_cast<std::size_t>(Index)];
    }

    // What standard algorithms and whole-table copies need.
    std::size_t size() const { return FItems.size(); }
    bool empty() const { return FItems.empty(); }
    T* data() { return FItems.data(); }
    const T* data() const { return FItems.data(); }
    T* begin() { return FItems.data(); }
    T* end() { return FItems.data() + FItems.size(); }
    const T* begin() const { return FItems.data(); }
    const T* end() const { return FItems.data() + FItems.size(); }
    // Length 0; the storage stays for the next SetLength. Assigning an empty array releases it.
    void clear() { FItems.clear(); }
    void swap(TDynArray& Other) noexcept { FItems.swap(Other.FItems); }

private:
    std::vector<T> FItems;
};

} // namespace vcl
