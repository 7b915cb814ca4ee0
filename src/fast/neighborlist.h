// An agent's Neighbors list: a list of whole numbers whose entries live in storage of its own, or, when the indexed
// neighbour pass wrote it, in that pass's shared storage (see TListArena).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Entry 0 is also kept in the list object itself: a list of one entry needs no storage, and the
// indexed pass reads it there while the shared storage the list's other entries lay in is being
// written over.
class TNeighborList {
public:
    using value_type = std::int32_t;
    using const_iterator = const std::int32_t*;
    using iterator = const_iterator;

    TNeighborList() = default;
    ~TNeighborList() { delete[] FOwn; }
    TNeighborList(const TNeighborList&) = delete;
    TNeighborList& operator=(const TNeighborList&) = delete;

    std::size_t size() const { return static_cast<std::size_t>(FSize); }
    bool empty() const { return FSize == 0; }
    const std::int32_t* data() const { return FSize <= 1 ? &FHead : FData; }
    const std::int32_t* begin() const { return data(); }
    const std::int32_t* end() const { return data() + FSize; }
    // Unchecked, like a vector's.
    std::int32_t operator[](std::size_t Index) const { return data()[Index]; }
    // Entries the list's own storage holds (none for a list in shared storage or of one entry).
    std::size_t capacity() const { return static_cast<std::size_t>(FCapacity); }

    void Set(std::size_t Index, std::int32_t Value)
    {
        if (Index == 0)
            FHead = Value;
        if (FSize > 1)
            Writable()[Index] = Value;
    }

    void push_back(std::int32_t Value)
    {
        if (FSize == 0) {
            FHead = Value;
            FSize = 1;
            return;
        }
        std::int32_t* own = Writable(static_cast<std::size_t>(FSize) + 1);
        own[FSize++] = Value;
    }

    // New entries are 0; entries kept keep their values.
    void resize(std::size_t Count)
    {
        if (Count <= 1) {
            if (FSize == 0 && Count == 1)
                FHead = 0;
            FSize = static_cast<std::int32_t>(Count);
            return;
        }
        std::int32_t* own = Writable(Count);
        std::fill(own + std::min<std::size_t>(Count, size()), own + Count, 0);
        FHead = own[0];
        FSize = static_cast<std::int32_t>(Count);
    }

    // Entry 0, or 0 for an empty list: what shortening the list to one entry leaves. Read from the
    // list object alone.
    std::int32_t Head() const { return FSize == 0 ? 0 : FHead; }

    // The list becomes Entries[0, Count), which lie in storage the caller keeps (unless Count <= 1),
    // not copied. The list's own storage goes.
    void Share(const std::int32_t* Entries, std::int32_t Count)
    {
        if (FOwn != nullptr) {
            delete[] FOwn;
            FOwn = nullptr;
            FCapacity = 0;
        }
        FHead = Count > 0 ? Entries[0] : FHead;
        FData = Count > 1 ? Entries : nullptr;
        FSize = Count;
    }

    // Shortens a list kept in shared storage to its entry 0, which the list holds itself: for when
    // that storage can no longer be trusted.
    void KeepHeadOfShared()
    {
        if (FSize > 1 && FOwn == nullptr) {
            FData = nullptr;
            FSize = 1;
        }
    }

    friend bool operator==(const TNeighborList& List, const std::vector<std::int32_t>& Entries)
    {
        return std::equal(List.begin(), List.end(), Entries.begin(), Entries.end());
    }

private:
    // The list's own storage, holding the present entries, made to hold at least Count.
    std::int32_t* Writable(std::size_t Count = 0)
    {
        const std::size_t count = std::max(Count, size());
        if (FOwn == nullptr || count > capacity()) {
            const std::size_t grown = std::max({count, 2 * capacity(), std::size_t{4}});
            auto* own = new std::int32_t[grown];
            std::copy(begin(), end(), own);
            delete[] FOwn;
            FOwn = own;
            FCapacity = static_cast<std::int32_t>(grown);
        } else if (FSize == 1) {
            FOwn[0] = FHead;
        }
        FData = FOwn;
        return FOwn;
    }

    const std::int32_t* FData = nullptr; // the entries, while there are two or more
    std::int32_t* FOwn = nullptr; // the list's own storage
    std::int32_t FSize = 0;
    std::int32_t FCapacity = 0; // of FOwn
    std::int32_t FHead = 0; // entry 0
};
