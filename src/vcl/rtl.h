// Runtime basics the program relies on: exceptions, the random generator, rounding, integer text, object lists.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vcl {

// Base of every error the program raises; Message is what the default exception display shows.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

class EListError : public Exception {
public:
    using Exception::Exception;
};

// printf-style formatting for the runtime's own messages ("List count out of bounds (%d)").
std::string Format(const char* pattern, std::int64_t value);

// The program's linear congruential generator: seed := seed * 134775813 + 1 (mod 2^32), and a
// draw in [0, n) is the high 32 bits of seed * n. Every draw of the program goes through it, so a
// pass that splits its draws over threads can start each part where the sequence stands there.
struct TRandomSequence {
    static constexpr std::uint32_t Multiplier = 134775813u;
    static constexpr std::uint32_t Increment = 1u;

    std::uint32_t Seed = 0;

    // Uniform integer in [0, n).
    std::int32_t Next(std::int32_t n)
    {
        Seed = Seed * Multiplier + Increment;
        return static_cast<std::int32_t>((static_cast<std::uint64_t>(Seed) * static_cast<std::uint32_t>(n)) >> 32);
    }

    // The seed after Steps draws from Seed, in as many squarings of the step as Steps has bits.
    static std::uint32_t Advance(std::uint32_t Seed, std::uint64_t Steps);

    // Parts of a list drawing Draws[p] numbers each, in turn, from Seed: Starts[p] becomes the
    // seed at part p's start (Starts as long as Draws); returns the seed after the last part.
    static std::uint32_t Split(std::uint32_t Seed, const std::vector<std::uint32_t>& Draws,
        std::vector<std::uint32_t>& Starts);
};

// Seed of the program's sequence. Starts at 0 and is never reseeded by the program; tests and
// tools that start a fresh run set it back to 0.
extern std::uint32_t RandSeed;

// Uniform integer in [0, n), the next draw of RandSeed's sequence.
inline std::int32_t RandomInt(std::int32_t n)
{
    TRandomSequence sequence{RandSeed};
    const std::int32_t r = sequence.Next(n);
    RandSeed = sequence.Seed;
    return r;
}

// Nearest integer, ties to the even neighbour (0.5 -> 0, 1.5 -> 2, 2.5 -> 2, -0.5 -> 0).
std::int64_t RoundHalfEven(double x);

std::string IntToStr(std::int64_t value);

// RoundHalfEven of the square root (held as a double) of dx^2 + dy^2, the sum taken exactly.
// Exact for every pair of 32-bit coordinate differences; the result can exceed 32 bits.
std::int64_t RoundedDistance(std::int64_t dx, std::int64_t dy);

// Called with every object the program releases, in release order, while set. Lets tests and
// diagnostics see shut-down order without the objects knowing who watches.
using TReleaseObserver = std::function<void(const char* kind, const void* object)>;
extern TReleaseObserver ReleaseObserver;
// Runs inside destructors, so it never throws: whatever an observer throws is dropped.
inline void NotifyRelease(const char* kind, const void* object) noexcept
{
    if (ReleaseObserver) {
        try {
            ReleaseObserver(kind, object);
        } catch (...) {
        }
    }
}

// A list of owned object references: removing entries releases them, from the end backward.
template <class T>
class TObjectList {
public:
    TObjectList() = default;
    TObjectList(const TObjectList&) = delete;
    TObjectList& operator=(const TObjectList&) = delete;
    ~TObjectList()
    {
        Truncate(0);
        NotifyRelease("list", this);
    }

    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }

    void Add(T* item) { FItems.push_back(item); }

    // Indexed read, checked like the framework's list.
    T* Items(std::int32_t index) const
    {
        if (index < 0 || index >= Count())
            throw EListError(Format("List index out of bounds (%d)", index));
        return FItems[static_cast<std::size_t>(index)];
    }

    // Unchecked read for passes that stay within Count() by construction.
    T* operator[](std::int32_t index) const { return FItems[static_cast<std::size_t>(index)]; }

    // A negative count is refused with the list error and changes nothing. A smaller count
    // releases the dropped objects, the last one first; a larger one appends empty entries.
    void SetCount(std::int64_t newCount)
    {
        if (newCount < 0)
            throw EListError(Format("List count out of bounds (%d)", newCount));
        Truncate(static_cast<std::size_t>(newCount));
        FItems.resize(static_cast<std::size_t>(newCount), nullptr);
    }

    // Contiguous view of the references, for passes that walk the whole list.
    T* const* Data() const { return FItems.data(); }

private:
    void Truncate(std::size_t newCount) noexcept
    {
        while (FItems.size() > newCount) {
            T* item = FItems.back();
            FItems.pop_back();
            delete item;
        }
    }

    std::vector<T*> FItems;
};

} // namespace vcl
