// Random event sequences fed to the real window through its controls, with the program's invariants checked after every
// step.
//
// Each sequence is drawn from a seed with a generator of its own (the program's RandomInt stays
// untouched by the harness), so a failure names the seed and replays exactly. A failing sequence
// is cut down to the shortest one that still fails before it is printed.
//
// Environment, for long local runs:
//   RUZIVEDUZ_RELIABILITY_SEQUENCES  sequences per run (default 4)
//   RUZIVEDUZ_RELIABILITY_EVENTS     events per sequence (default 250)
//   RUZIVEDUZ_RELIABILITY_SEED       first seed (default 1); sequence k uses seed + k
//   RUZIVEDUZ_RELIABILITY_MAX_AGENTS agents alive at once (default 3000)
#include "programrun.h"
#include "veskSteer.h"

#include "vcl/rtl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// An unset or empty variable gives the fallback. Anything else goes through strtoll, which reads
// the leading decimal number: "12x" is 12, and text with no number in front is 0.
std::int64_t EnvOr(const char* name, std::int64_t fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::strtoll(v, nullptr, 10) : fallback;
}

// splitmix64: small, fast and independent of the program's generator.
class TRng {
public:
    explicit TRng(std::uint64_t seed) : FState(seed) {}
    // The state only moves on by a fixed step; the shifts and multiplications scramble a copy of
    // it for the result. Since the arithmetic is unsigned and wraps modulo 2^64, a seed gives the
    // same numbers on every platform.
    std::uint64_t Next()
    {
        std::uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi].
    std::int64_t Range(std::int64_t lo, std::int64_t hi)
    {
        // Needs lo <= hi, and hi - lo + 1 must fit a signed 64-bit value. The widest span asked
        // for here, -2000000000 to 2000000000, is 4000000001 values. With lo = -60 and a remainder
        // of 0 the result is -60.
        return lo + static_cast<std::int64_t>(Next() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    // Range(0, 99) has 100 outcomes, so Chance(70) is true for the 70 outcomes 0 to 69.
    bool Chance(int percent) { return Range(0, 99) < percent; }

private:
    std::uint64_t FState;
};

enum class TKind { Create, Delete, MouseMove, MouseUp, KeyClick, Check, Scroll, Tick };

// What A, B and C hold depends on Kind. MouseMove: x and y. MouseUp: button, shift bits and x,
// with y taken as -C. Check: box index and state. Scroll: 0 for ScrollBar1 or 1 for
// ScrollBarInterakt, then the position. Tick: the number of ticks. Fields left out of a braced
// list stay 0, so Create, Delete and KeyClick carry no data. Generate, Describe and Step must
// agree on this layout.
struct TEvent {
    TKind Kind;
    std::int64_t A = 0, B = 0, C = 0;
};

constexpr std::int32_t I32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t I32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t I64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t I64Max = std::numeric_limits<std::int64_t>::max();

// Indexed by the A of a Check event, as is the boxes array in TSession::Step. Both must keep the
// same order, or a printed sequence names the wrong box.
const char* const BoxNames[] = {"Swarming", "Zellen markieren", "Verbindungen"};
// StateNames and ButtonNames are indexed by the same numbers that Step casts to TCheckBoxState and
// TMouseButton, so their order has to follow those enums.
const char* const StateNames[] = {"unchecked", "checked", "greyed"};
const char* const ButtonNames[] = {"left", "right", "middle"};

std::string Describe(const TEvent& e)
{
    std::ostringstream s;
    switch (e.Kind) {
    case TKind::Create:
        s << "click \"Create Pts\"";
        break;
    case TKind::Delete:
        s << "click \"Delete 100 Pts\"";
        break;
    case TKind::MouseMove:
        s << "mouse move to (" << e.A << ", " << e.B << ")";
        break;
    case TKind::MouseUp:
        s << "mouse-up on \"Attract/Repel\", " << ButtonNames[e.A] << " button, shift " << e.B << ", at (" << e.C
          << ", " << -e.C << ")";
        break;
    case TKind::KeyClick:
        s << "\"Attract/Repel\" clicked from the keyboard";
        break;
    case TKind::Check:
        s << "\"" << BoxNames[e.A] << "\" " << StateNames[e.B];
        break;
    case TKind::Scroll:
        s << (e.A == 0 ? "ScrollBar1" : "ScrollBarInterakt") << " to " << e.B;
        break;
    case TKind::Tick:
        s << e.A << (e.A == 1 ? " tick" : " ticks");
        break;
    }
    return s.str();
}

// A coordinate from anywhere: on the area, just off it, far off it, or at the ends of 32 bits.
std::int64_t Coordinate(TRng& rng, std::int32_t extent)
{
    // Of 100 picks, 55 land on the area, 20 within 60 of it, 13 anywhere in plus or minus two
    // billion and 12 on this table. The values next to the 32-bit limits bring out overflow when
    // the program adds to or subtracts from a mouse position.
    static const std::int64_t extremes[] = {I32Min, I32Min + 1, I32Max, I32Max - 1, -1, 0, 1};
    const std::int64_t pick = rng.Range(0, 99);
    if (pick < 55)
        return rng.Range(0, extent - 1);
    if (pick < 75)
        return rng.Range(-60, extent + 60);
    if (pick < 88)
        return rng.Range(-2000000000, 2000000000);
    return extremes[rng.Range(0, std::size(extremes) - 1)];
}

// Mostly the designed 120 ppi; in turn also 96, and drawing areas so small (12 and 1 ppi) that
// "Create Pts" puts most or all agents outside them; at 1 ppi the grid has one column and no row.
// Any four seeds in a row see each of them.
std::int32_t PpiFor(std::uint64_t seed)
{
    static const std::int32_t ppis[] = {120, 12, 120, 96, 1, 120};
    // The default seeds 1 to 4 pick entries 1 to 4 and so run at 12, 120, 96 and 1 ppi.
    return ppis[seed % std::size(ppis)];
}

// The events depend on seed and count alone, never on the state of the window, so the same list
// can drive both kinds of pass. Adding, dropping or reordering a draw changes what every seed
// produces and makes earlier printed seeds useless.
std::vector<TEvent> Generate(std::uint64_t seed, std::int64_t count)
{
    TRng rng(seed);
    std::vector<TEvent> events;
    events.reserve(static_cast<std::size_t>(count));
    // 4 and 5, 200 and 201 sit on either side of the limits 5 and 200 that CheckInvariants demands
    // of both radii. The 64-bit ends test that a position is limited before it is narrowed.
    static const std::int64_t scrollExtremes[] = {I64Min, I64Max, I32Min, I32Max, -1, 0, 4, 5, 200, 201};
    for (std::int64_t k = 0; k < count; ++k) {
        // The thresholds add up to 100: 30 ticks, 18 mouse moves, 10 creates, 8 deletes, 6
        // mouse-ups, 2 keyboard clicks, 13 box changes and 13 scrolls. Creates outweigh deletes,
        // so the swarm tends to grow, while deletes on a small swarm still occur.
        const std::int64_t pick = rng.Range(0, 99);
        TEvent e{TKind::Tick};
        if (pick < 30) {
            e = {TKind::Tick, rng.Range(1, 4)};
        } else if (pick < 48) {
            // Elements of a braced list are evaluated from left to right, so x is drawn before y
            // with every compiler. Function arguments give no such guarantee, and a seed could
            // then replay differently.
            e = {TKind::MouseMove, Coordinate(rng, 800), Coordinate(rng, 600)};
        } else if (pick < 58) {
            e = {TKind::Create};
        } else if (pick < 66) {
            e = {TKind::Delete};
        } else if (pick < 72) {
            e = {TKind::MouseUp, rng.Range(0, 2), rng.Range(0, 63), Coordinate(rng, 90)};
        } else if (pick < 74) {
            e = {TKind::KeyClick};
        } else if (pick < 87) {
            e = {TKind::Check, rng.Range(0, 2), rng.Range(0, 2)};
        } else {
            // The ordinary range 0 to 210 reaches past both limits too. The position is drawn
            // before the bar's index on the line below, and that order is part of what a seed
            // means.
            const std::int64_t p
                = rng.Chance(70) ? rng.Range(0, 210) : scrollExtremes[rng.Range(0, std::size(scrollExtremes) - 1)];
            e = {TKind::Scroll, rng.Range(0, 1), p};
        }
        events.push_back(e);
    }
    return events;
}

// Step counts from 0, while the messages and Listing count from 1, hence the "+ 1" wherever it is
// printed or used as a length.
struct TFault {
    std::size_t Step; // index of the event after which the check failed
    std::string What;
};

struct TRunResult {
    std::optional<TFault> Fault;
    // Stays empty when RunSequence is called without hashes, and is shorter than the sequence when
    // a fault ends the run early.
    std::vector<std::uint64_t> StateHashes; // one per event, for comparing the two kinds of pass
    // What the sequence exercised, so a run that tests nothing shows.
    std::int64_t Ticks = 0;
    std::int32_t MostAgents = 0;
    int RefusedDeletes = 0;
};

class THash {
public:
    // Takes the bytes in order, each xored in before the multiplication, so the same bytes in
    // another order give another value. With n = 0 the pointer is not read, which lets empty
    // vectors pass whatever data() returns.
    void Add(const void* p, std::size_t n)
    {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i)
            FValue = (FValue ^ b[i]) * 0x100000001B3ull;
    }
    // Hashes the raw bytes of the value. Use it for types without padding, whose bytes would be
    // arbitrary. For floating-point values this is stricter than ==: 0.0 and -0.0 hash
    // differently, so the two kinds of pass have to agree bit for bit.
    template <class T>
    void Add(const T& v)
    {
        Add(&v, sizeof v);
    }
    std::uint64_t Value() const { return FValue; }

private:
    std::uint64_t FValue = 0xCBF29CE484222325ull;
};

// One run of a sequence on a fresh window, as the program starts: seed 0, unit state reset.
class TSession {
public:
    TSession(bool fastPaths, std::int32_t maxAgents, std::int32_t ppi) : FMaxAgents(maxAgents)
    {
        // The callback appends to FErrors. That member is already built here, because FRun is
        // filled in the constructor body and not in the initializer list.
        FRun = std::make_unique<TProgramRun>(ppi, RuziVeduzLayout,
            [this](const std::string& m) { FErrors.push_back(m); });
        FRun->Settings().Enabled = fastPaths;
    }

    // Members are destroyed in reverse order of declaration, so FErrors would go before FRun.
    // Ending the run first keeps the vector alive for any message the program shows while it
    // closes.
    ~TSession() { FRun.reset(); }

    // The error callback holds the address of this session. A copy would leave it pointing at the
    // old one; declaring these also rules out implicit moves.
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    // Applies one event; returns what is wrong afterwards, or nothing.
    std::optional<std::string> Step(const TEvent& e)
    {
        TRuziVeduz& f = FRun->Form();
        const std::size_t errorsBefore = FErrors.size();
        const std::int32_t countBefore = f.Agents->Count();
        const std::string labelBefore = f.Label2->Caption();
        std::optional<std::string> expectedError;
        switch (e.Kind) {
        case TKind::Create:
            // With a limit of 3000, a create at 2900 agents goes ahead and one at 2950 is skipped.
            // A skipped event changes nothing and still counts as a step, so both runs of a
            // sequence stay aligned.
            if (countBefore + 100 > FMaxAgents)
                return std::nullopt; // the harness keeps the swarm small enough to run fast
            f.Button_Create->Click();
            if (f.Agents->Count() != countBefore + 100)
                return "\"Create Pts\" did not add 100 agents";
            // From here on the count label must show a number; until the first create it must
            // still read "0000".
            FCreated = true;
            break;
        case TKind::Delete:
            f.Button_Delete->Click();
            // Below 100 agents the program must refuse: with 40 agents the message is "List count
            // out of bounds (-60)", and neither the list nor the label may change. The message
            // itself is compared after the switch.
            if (countBefore < 100) {
                expectedError = vcl::Format("List count out of bounds (%d)", countBefore - 100);
                if (f.Agents->Count() != countBefore)
                    return "a refused delete changed the number of agents";
                if (f.Label2->Caption() != labelBefore)
                    return "a refused delete changed the count label";
            } else if (f.Agents->Count() != countBefore - 100) {
                return "\"Delete 100 Pts\" did not remove 100 agents";
            }
            // Keeps the mark honest when new agents take old places. After a delete from 300 to
            // 200 and a create back to 300, agents 200 to 299 are new; without the min they would
            // be judged as if they had already moved.
            FTicked = std::min(FTicked, f.Agents->Count());
            break;
        case TKind::MouseMove:
            f.ImagePaint->MouseMove(0, static_cast<std::int32_t>(e.A), static_cast<std::int32_t>(e.B));
            // The expected position is the raw one, even far off the area, so the program may not
            // clamp or drop it.
            FMouseX = static_cast<std::int32_t>(e.A);
            FMouseY = static_cast<std::int32_t>(e.B);
            break;
        case TKind::MouseUp:
            // The negation happens in 64 bits, so it cannot overflow. For C = I32Min it gives
            // 2147483648, which narrowing to 32 bits brings back to I32Min.
            f.Button2->MouseUp(static_cast<vcl::TMouseButton>(e.A), static_cast<vcl::TShiftState>(e.B),
                static_cast<std::int32_t>(e.C), static_cast<std::int32_t>(-e.C));
            // Any button, shift state or position is expected to flip the sign. The keyboard click
            // below leaves FAttractSign alone, so if it changed AttractSign, CheckInvariants would
            // report it.
            FAttractSign = -FAttractSign;
            break;
        case TKind::KeyClick:
            f.Button2->Click();
            break;
        case TKind::Check: {
            vcl::TCheckBox* boxes[] = {f.CheckB_Verbind, f.CheckB_Zellen, f.CheckBox_Verbind};
            boxes[e.A]->SetState(static_cast<vcl::TCheckBoxState>(e.B));
            break;
        }
        case TKind::Scroll:
            (e.A == 0 ? f.ScrollBar1 : f.ScrollBarInterakt)->SetPosition(e.B);
            // No expected position is kept for the bars. CheckInvariants instead demands that bar,
            // label and radius agree and lie within 5 to 200.
            break;
        case TKind::Tick:
            for (std::int64_t k = 0; k < e.A; ++k)
                FRun->Idle();
            // Every agent present now has been through at least one tick, as Tick events carry at
            // least 1.
            FTicked = f.Agents->Count();
            break;
        }

        // Exactly one new message is allowed after a refused delete and none after anything else.
        // Passing this check also guarantees that FErrors is not empty when its last entry is read
        // below.
        if (FErrors.size() != errorsBefore + (expectedError ? 1 : 0))
            return "unexpected error display: " + (FErrors.size() > errorsBefore ? FErrors.back() : "(none)");
        if (expectedError && FErrors.back() != *expectedError)
            return "refused delete showed \"" + FErrors.back() + "\", expected \"" + *expectedError + "\"";
        return CheckInvariants();
    }

    std::int32_t AgentCount() const { return FRun->Form().Agents->Count(); }

    // Everything a later step could observe, condensed.
    std::uint64_t StateHash(bool withFrame) const
    {
        THash h;
        const TRuziVeduz& f = FRun->Form();
        // The seed is included so that two runs which draw a different number of random values
        // part here at once, even while the agents still look the same.
        h.Add(vcl::RandSeed);
        for (std::int32_t i = 0; i < f.Agents->Count(); ++i) {
            const TAgent& a = *f.Agents->Items(i);
            h.Add(a.X);
            h.Add(a.Y);
            h.Add(a.VX);
            h.Add(a.VY);
            h.Add(a.Dist);
            h.Add(a.MinDist);
            // The length goes in before the entries. Otherwise an entry moving from the end of one
            // agent's list to the start of the following data might go unnoticed. The two tables
            // below are handled the same way.
            h.Add(a.Neighbors.size());
            h.Add(a.Neighbors.data(), a.Neighbors.size() * sizeof(std::int32_t));
        }
        h.Add(Positions.size());
        // sizeof does not evaluate its operand, so Positions[0] is fine even when the table is
        // empty.
        h.Add(Positions.data(), Positions.size() * sizeof Positions[0]);
        h.Add(SteerTargets.size());
        h.Add(SteerTargets.data(), SteerTargets.size() * sizeof SteerTargets[0]);
        // The picture is by far the largest part, so RunSequence asks for it at the last event
        // alone. A drawing difference is therefore seen at the end of a sequence and not at the
        // event that caused it.
        if (withFrame) {
            const auto& frame = f.ImagePaint->Canvas().Bitmap().PixelData();
            h.Add(frame.data(), frame.size() * sizeof frame[0]);
        }
        return h.Value();
    }

private:
    std::optional<std::string> CheckInvariants() const
    {
        const TRuziVeduz& f = FRun->Form();
        const std::int32_t n = f.Agents->Count();
        std::ostringstream why;

        // Once something was created the label follows the count down to "0"; it does not return
        // to "0000".
        const std::string expectedLabel = FCreated ? vcl::IntToStr(n) : "0000";
        if (f.Label2->Caption() != expectedLabel)
            return "count label shows \"" + f.Label2->Caption() + "\" with " + std::to_string(n) + " agents";

        if (MouseRadius != f.ScrollBar1->Position() || f.Label_Radius->Caption() != vcl::IntToStr(MouseRadius)
            || MouseRadius < 5 || MouseRadius > 200)
            return "MouseRadius " + std::to_string(MouseRadius) + ", its scroll bar at "
                + std::to_string(f.ScrollBar1->Position()) + ", its label \"" + f.Label_Radius->Caption() + "\"";
        if (InteraktRadius != f.ScrollBarInterakt->Position()
            || f.LabelInterakt->Caption() != vcl::IntToStr(InteraktRadius) || InteraktRadius < 5
            || InteraktRadius > 200)
            return "InteraktRadius " + std::to_string(InteraktRadius) + ", its scroll bar at "
                + std::to_string(f.ScrollBarInterakt->Position()) + ", its label \"" + f.LabelInterakt->Caption()
                + "\"";
        if (MouseX != FMouseX || MouseY != FMouseY)
            return "the mouse position is not the last one reported";
        if (AttractSign != FAttractSign)
            return "AttractSign is " + std::to_string(AttractSign) + ", expected " + std::to_string(FAttractSign);

        if (Cells.size() != static_cast<std::size_t>(GridRows) || CellMarks.size() != Cells.size())
            return "the cell tables changed shape";
        for (std::size_t r = 0; r < Cells.size(); ++r) {
            if (Cells[r].size() != static_cast<std::size_t>(GridCols) || CellMarks[r].size() != Cells[r].size())
                return "the cell tables changed shape";
            for (std::size_t c = 0; c < Cells[r].size(); ++c) {
                // Cell states and marks belong to a single tick. One left set would carry over
                // into the next tick as if it had been found there.
                if (!Cells[r][c] || Cells[r][c]->State() != 0 || CellMarks[r][c] != 0) {
                    why << "cell [" << r << "][" << c << "] left marked between ticks";
                    return why.str();
                }
            }
        }
        if (SteerTargets.size() != Positions.size())
            return "Positions and SteerTargets differ in length";

        // Rows of the last pass, not the current number of agents: creates and deletes since then
        // change n but not this table. Neighbour entries are therefore checked against rows, and
        // may name an agent that has been deleted.
        const std::size_t rows = Positions.size();
        for (std::int32_t i = 0; i < n; ++i) {
            const TAgent& a = *f.Agents->Items(i);
            // The stream is reused for each agent, so the text of the previous one has to be
            // cleared first.
            why.str("");
            why << "agent " << i << " at (" << a.X << ", " << a.Y << ") v (" << a.VX << ", " << a.VY << "): ";
            // Has to come before the bounds check, which rounds the velocity to an integer; that
            // has no meaningful result for infinity or NaN.
            if (!std::isfinite(a.VX) || !std::isfinite(a.VY))
                return why.str() + "velocity not finite";

            if (i >= FTicked) {
                // Not moved yet: as "Create Pts" made it.
                if (a.X < 0 || a.X > 799 || a.Y < 250 || a.Y > 299 || std::fabs(a.VX) > 1 || std::fabs(a.VY) > 1)
                    return why.str() + "a new agent outside the spawn band";
            } else {
                // Wrapped into the bounds, then moved by its rounded velocity.
                const std::int64_t rx = std::llabs(vcl::RoundHalfEven(a.VX));
                const std::int64_t ry = std::llabs(vcl::RoundHalfEven(a.VY));
                // With VX = 2.5 half-even rounding gives 2, so X may lie up to 2 beyond BoundLeft
                // or BoundRight, and no further.
                if (a.X < BoundLeft - rx || a.X > BoundRight + rx || a.Y < BoundTop - ry || a.Y > BoundBottom + ry)
                    return why.str() + "beyond reach of the bounds";
            }

            // Neighbour data: empty until the agent's first check; one leftover entry and
            // MinDist 1000 after a check that found nobody; otherwise entries into the last pass.
            const auto& nb = a.Neighbors;
            if (nb.empty()) {
                if (a.MinDist != 0 || a.Dist != 0)
                    return why.str() + "never checked, yet has a distance";
                continue;
            }
            // An agent created after the last pass has no row in it, so it cannot have been
            // checked yet. This also makes Positions[i] below a valid access.
            if (static_cast<std::size_t>(i) >= rows)
                return why.str() + "checked, but past the rows of the last pass";
            if (nb.size() == 1) {
                if (a.MinDist != 1000)
                    return why.str() + "no neighbours, yet MinDist is not 1000";
                continue;
            }
            // Written as a negated range so that a value for which every comparison is false, such
            // as NaN, is refused too.
            if (!(a.MinDist >= 0 && a.MinDist < 200))
                return why.str() + "MinDist " + std::to_string(a.MinDist) + " with neighbours";
            bool nearestListed = false;
            for (std::size_t k = 1; k < nb.size(); ++k) {
                // Entry 0 repeats the nearest neighbour; the real list starts at 1, strictly
                // ascending and above i, so each pair is stored once, with its lower agent. For
                // agent 3 the entries {9, 5, 9, 12} pass: 5, 9 and 12 rise, all exceed 3, and the
                // nearest, 9, is listed. The test k > 1 keeps entry 0 out of the ordering.
                if (nb[k] <= i || static_cast<std::size_t>(nb[k]) >= rows || (k > 1 && nb[k] <= nb[k - 1])) {
                    why << "neighbour entry " << k << " is " << nb[k] << " with " << rows << " agents in the last pass";
                    return why.str();
                }
                nearestListed = nearestListed || nb[k] == nb[0];
            }
            if (!nearestListed)
                return why.str() + "the nearest neighbour is not among the neighbours";
            const auto& p = Positions[static_cast<std::size_t>(i)];
            // nb[0] equals one of the entries just checked, so it is below rows. The distance is
            // recomputed from Positions and not from the agents, since the neighbour may no longer
            // exist.
            const auto& q = Positions[static_cast<std::size_t>(nb[0])];
            if (static_cast<double>(PointDistance(p[0], p[1], q[0], q[1])) != a.MinDist)
                return why.str() + "MinDist is not the distance to its nearest neighbour";
        }

        if (BackBuffer->Width() != f.ImagePaint->Width || BackBuffer->Height() != f.ImagePaint->Height)
            return "the frame changed size";
        return std::nullopt;
    }

    std::unique_ptr<TProgramRun> FRun;
    std::vector<std::string> FErrors;
    std::int32_t FMaxAgents;
    bool FCreated = false;
    // Relies on new agents being added at the end of the list, so one index separates the moved
    // from the unmoved.
    std::int32_t FTicked = 0; // agents [0, FTicked) have been through a tick
    std::int32_t FMouseX = 0, FMouseY = 0, FAttractSign = 1;
};

TRunResult RunSequence(const std::vector<TEvent>& events, bool fastPaths, std::int32_t maxAgents, bool hashes,
    std::int32_t ppi = 120)
{
    // Each call starts a fresh session, so nothing carries over from an earlier run, and it stops
    // at the first fault.
    TRunResult result;
    TSession session(fastPaths, maxAgents, ppi);
    std::int32_t lastCount = 0;
    for (std::size_t k = 0; k < events.size(); ++k) {
        if (auto what = session.Step(events[k])) {
            result.Fault = TFault{k, *what};
            return result;
        }
        if (hashes)
            result.StateHashes.push_back(session.StateHash(k + 1 == events.size()));
        const std::int32_t n = session.AgentCount();
        if (events[k].Kind == TKind::Tick)
            result.Ticks += events[k].A;
        // A delete that worked may also end below 100, but then the count has changed: 140 to 40
        // is not counted, 40 staying at 40 is.
        if (events[k].Kind == TKind::Delete && n < 100 && n == lastCount)
            ++result.RefusedDeletes;
        result.MostAgents = std::max(result.MostAgents, n);
        lastCount = n;
    }
    return result;
}

// Removes events, in halving chunks and then one by one, while the sequence still fails.
std::vector<TEvent> Shrink(std::vector<TEvent> events, const std::function<bool(const std::vector<TEvent>&)>& fails)
{
    // Limits the calls to fails while events are being removed, as each call may replay the whole
    // sequence twice. The tick shortening afterwards is not counted against it.
    int budget = 3000;
    // For 62 events the chunks are 31, 15, 7, 3 and 1; the next halving gives 0 and ends the loop.
    // A single event starts at chunk 0 and is returned as it is.
    for (std::size_t chunk = events.size() / 2; chunk >= 1 && budget > 0; chunk /= 2) {
        for (std::size_t at = 0; at + chunk <= events.size() && budget > 0;) {
            std::vector<TEvent> shorter(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(at));
            shorter.insert(shorter.end(), events.begin() + static_cast<std::ptrdiff_t>(at + chunk), events.end());
            --budget;
            // events is replaced only by a list that still fails, so if the input failed, the
            // result does too. After a removal, at stays put, because the following events have
            // moved up to it; otherwise the chunk is needed and is stepped over.
            if (fails(shorter))
                events = std::move(shorter);
            else
                at += chunk;
        }
    }
    // Long tick runs shortened to single ticks where that still fails.
    for (auto& e : events) {
        // e refers into events, so fails sees the shortened tick run in place, and the old length
        // is put back when the failure goes away.
        if (e.Kind == TKind::Tick && e.A > 1) {
            const std::int64_t was = e.A;
            e.A = 1;
            if (!fails(events))
                e.A = was;
        }
    }
    return events;
}

std::string Listing(const std::vector<TEvent>& events)
{
    std::string s;
    for (std::size_t k = 0; k < events.size(); ++k)
        s += "  " + std::to_string(k + 1) + ". " + Describe(events[k]) + "\n";
    return s;
}

// The environment is read whenever a TConfig is made, through the default member initializers.
struct TConfig {
    std::int64_t Sequences = EnvOr("RUZIVEDUZ_RELIABILITY_SEQUENCES", 4);
    std::int64_t Events = EnvOr("RUZIVEDUZ_RELIABILITY_EVENTS", 250);
    std::uint64_t Seed = static_cast<std::uint64_t>(EnvOr("RUZIVEDUZ_RELIABILITY_SEED", 1));
    std::int32_t MaxAgents = static_cast<std::int32_t>(EnvOr("RUZIVEDUZ_RELIABILITY_MAX_AGENTS", 3000));
};

std::string Replay(std::uint64_t seed, const TConfig& c)
{
    // With one sequence, the printed seed is the first and only one to run, wherever it stood in
    // the failing run.
    return "RUZIVEDUZ_RELIABILITY_SEED=" + std::to_string(seed) + " RUZIVEDUZ_RELIABILITY_SEQUENCES=1"
        + " RUZIVEDUZ_RELIABILITY_EVENTS=" + std::to_string(c.Events);
}

// Every sequence runs twice, with the indexed passes and with the plain ones: each run must keep
// the invariants after every event, and the two must agree on the state after every event.
TEST(RandomEvents, EverySequenceKeepsTheInvariantsAndBothKindsOfPassAgree)
{
    const TConfig config;
    for (std::int64_t s = 0; s < config.Sequences; ++s) {
        const std::uint64_t seed = config.Seed + static_cast<std::uint64_t>(s);
        // A sanitizer stops the process at once; this line then says which sequence it was.
        std::fprintf(stderr, "sequence seed %llu, %lld events, %d ppi\n", static_cast<unsigned long long>(seed),
            static_cast<long long>(config.Events), static_cast<int>(PpiFor(seed)));
        const std::vector<TEvent> events = Generate(seed, config.Events);
        const std::int32_t ppi = PpiFor(seed);

        // runs[0] is the indexed kind and runs[1] the plain one, whatever order the loop takes
        // them in.
        TRunResult runs[2];
        for (const bool fast : {true, false}) {
            runs[fast ? 0 : 1] = RunSequence(events, fast, config.MaxAgents, true, ppi);
            const TRunResult& r = runs[fast ? 0 : 1];
            if (!r.Fault)
                continue;
            // The text up to the first colon names the kind of fault: "unexpected error display:
            // x" becomes "unexpected error display". Without a colon find gives npos, and substr
            // then keeps the whole text.
            const std::string kind = r.Fault->What.substr(0, r.Fault->What.find(':'));
            // Events after the fault cannot have caused it, so shrinking starts from the prefix
            // that ends with the failing step.
            std::vector<TEvent> prefix(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(r.Fault->Step + 1));
            const auto shortest = Shrink(prefix, [&](const std::vector<TEvent>& ev) {
                const TRunResult t = RunSequence(ev, fast, config.MaxAgents, false, ppi);
                // Asks for the same kind of fault, so that shrinking does not wander off to a
                // different one that happens to be shorter.
                return t.Fault && t.Fault->What.rfind(kind, 0) == 0;
            });
            // Runs the short sequence once more for its own message, whose details may differ from
            // those of the long one.
            const TRunResult last = RunSequence(shortest, fast, config.MaxAgents, false, ppi);
            ADD_FAILURE() << "seed " << seed << ", " << ppi << " ppi"
                          << (fast ? " (indexed passes)" : " (plain passes)") << ": after event " << r.Fault->Step + 1
                          << ": " << r.Fault->What << "\nshortest sequence that shows it (" << shortest.size()
                          << " events), failing with \"" << (last.Fault ? last.Fault->What : std::string("?"))
                          << "\":\n"
                          << Listing(shortest) << "replay: " << Replay(seed, config);
            return;
        }

        const TRunResult& fast = runs[0];
        const TRunResult& plain = runs[1];
        std::fprintf(stderr, "  %lld ticks, at most %d agents, %d refused deletes\n",
            static_cast<long long>(fast.Ticks), fast.MostAgents, fast.RefusedDeletes);
        // Reached only if neither run had a fault, so both lists hold one hash per event.
        if (fast.StateHashes != plain.StateHashes) {
            std::size_t k = 0;
            while (k < fast.StateHashes.size() && fast.StateHashes[k] == plain.StateHashes[k])
                ++k;
            std::vector<TEvent> prefix(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(k + 1));
            // Runs the candidate both ways. Its last hash includes the frame, so for a cut
            // sequence the pictures are compared at its new end. A run that stops on a fault gives
            // fewer hashes, which counts as a difference as well.
            const auto differ = [&](const std::vector<TEvent>& ev) {
                return RunSequence(ev, true, config.MaxAgents, true, ppi).StateHashes
                    != RunSequence(ev, false, config.MaxAgents, true, ppi).StateHashes;
            };
            const auto shortest = Shrink(prefix, differ);
            ADD_FAILURE() << "seed " << seed << ", " << ppi
                          << " ppi: the indexed and the plain passes part after event " << k + 1
                          << "\nshortest sequence that shows it (" << shortest.size() << " events):\n"
                          << Listing(shortest) << "replay: " << Replay(seed, config);
            return;
        }
    }
}

// The cutting down: of a long sequence with one event that fails, that event alone is left.
TEST(RandomEvents, AFailureIsCutDownToTheEventsThatShowIt)
{
    std::vector<TEvent> events = Generate(7, 60);
    events.push_back({TKind::Scroll, 0, 123});
    events.push_back({TKind::Tick, 3});
    // Taking the added scroll as the one match among 62 events: removing 31, 15 and twice 7 events
    // leaves the scroll and the tick, and the pass with chunk 1 then drops the tick.
    const auto shortest = Shrink(events, [](const std::vector<TEvent>& ev) {
        for (const auto& e : ev)
            if (e.Kind == TKind::Scroll && e.A == 0 && e.B == 123)
                return true;
        return false;
    });
    ASSERT_EQ(shortest.size(), 1u);
    EXPECT_EQ(Describe(shortest[0]), "ScrollBar1 to 123");
}

// The same seed must give the same sequence and the same run, or a printed seed replays nothing.
TEST(RandomEvents, ASeedReplaysTheSameRun)
{
    const auto events = Generate(42, 80);
    EXPECT_EQ(Listing(events), Listing(Generate(42, 80)));
    // Both runs are the indexed kind, so a difference would mean that state leaks from one session
    // into the next or that something depends on more than the seed.
    EXPECT_EQ(RunSequence(events, true, 3000, true).StateHashes, RunSequence(events, true, 3000, true).StateHashes);
}

} // namespace
