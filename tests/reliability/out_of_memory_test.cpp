// Running out of memory: an allocation refused inside "Create Pts" or inside a tick (on either thread of the neighbour
// pass) is an error of that handler or tick; nothing is left half made, the ticks wait for the user's next act, and the
// window goes on working once memory is there again.
#include "allocation_failure.h"

#include "fast/neighborpass.h"
#include "programrun.h"
#include "scenes.h"
#include "veskSteer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

namespace {

using allocation_failure::TArmed;
using allocation_failure::TRule;
using allocation_failure::TThreads;

class OutOfMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        Run = std::make_unique<TProgramRun>(vcl::DesignPixelsPerInch, RuziVeduzLayout,
            [this](const std::string& m) { Errors.push_back(m); });
        Errors.reserve(64); // the sink itself must not need memory while a rule is armed
        Form = &Run->Form();
    }

    void TearDown() override
    {
        allocation_failure::Disarm();
        vcl::ReleaseObserver = nullptr;
    }

    void Click(vcl::TButton* button, int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            UserAct();
            button->Click();
        }
    }

    // What a backend does on each deliberate input of the user.
    void UserAct() { vcl::Application.ResumeIdle(); }

    std::vector<std::pair<std::int32_t, std::int32_t>> Places() const
    {
        std::vector<std::pair<std::int32_t, std::int32_t>> p;
        p.reserve(static_cast<std::size_t>(Form->Agents->Count()));
        for (std::int32_t i = 0; i < Form->Agents->Count(); ++i)
            p.emplace_back((*Form->Agents)[i]->X, (*Form->Agents)[i]->Y);
        return p;
    }

    // Tells whether agents moved without needing memory.
    std::int64_t PlaceSum() const
    {
        std::int64_t sum = 0;
        for (std::int32_t i = 0; i < Form->Agents->Count(); ++i)
            sum += (*Form->Agents)[i]->X * 7919 + (*Form->Agents)[i]->Y;
        return sum;
    }

    enum class TLists {
        Named, // every list names agents of the list
        ShortOrExact, // and each list of two or more entries is exact (see below)
        Exact, // after a pass that ran to its end: each list is exact
    };

    // Every neighbour list names agents of the list; an exact list is its agent's later agents
    // within the radius of the recorded positions, nearest first.
    void ExpectListsSound(TLists lists) const
    {
        const std::int32_t n = Form->Agents->Count();
        for (std::int32_t i = 0; i < n; ++i) {
            const TAgent& a = *(*Form->Agents)[i];
            for (const std::int32_t k : a.Neighbors)
                ASSERT_TRUE(k >= 0 && (a.Neighbors.size() == 1 || k < n)) << "agent " << i << " lists " << k;
            if (lists == TLists::Named || (lists == TLists::ShortOrExact && a.Neighbors.size() < 2))
                continue;
            std::vector<std::int32_t> expected;
            std::int64_t nearest = 1000;
            std::int32_t nearestIndex = -1;
            for (std::int32_t j = i + 1; j < n; ++j) {
                const std::int64_t d
                    = PointDistance(Positions[i][0], Positions[i][1], Positions[j][0], Positions[j][1]);
                if (d < InteraktRadius) {
                    expected.push_back(j);
                    if (d < nearest)
                        nearest = d, nearestIndex = j;
                }
            }
            if (expected.empty())
                continue;
            expected.insert(expected.begin(), nearestIndex);
            ASSERT_EQ(a.Neighbors, expected) << "agent " << i;
        }
    }

    std::unique_ptr<TProgramRun> Run;
    TRuziVeduz* Form = nullptr;
    std::vector<std::string> Errors;
};

struct TCreateCase {
    const char* Name;
    int ClicksBefore;
    TRule Rule;
    int AgentsMadeBeforeTheFailure;
};

class CreatePtsOutOfMemory : public OutOfMemory, public ::testing::WithParamInterface<TCreateCase> {};

TEST_P(CreatePtsOutOfMemory, LeavesTheListAsTheClickFoundItReleasesWhatItMadeAndHoldsTheTicks)
{
    const TCreateCase& c = GetParam();
    Click(Form->Button_Create, c.ClicksBefore);
    Run->Idle();
    const std::vector<TAgent*> before(Form->Agents->Data(), Form->Agents->Data() + Form->Agents->Count());
    const std::string label = Form->Label2->Caption();
    int released = 0;
    vcl::ReleaseObserver = [&](const char* kind, const void* object) {
        if (std::string(kind) == "agent") {
            ++released;
            EXPECT_EQ(std::find(before.begin(), before.end(), object), before.end()) << "an old agent was released";
        }
    };
    {
        const TArmed armed(c.Rule);
        Click(Form->Button_Create);
        EXPECT_EQ(allocation_failure::Refused(), 1);
    }
    EXPECT_EQ(Errors, std::vector<std::string>{"Out of memory"});
    EXPECT_EQ(released, c.AgentsMadeBeforeTheFailure);
    ASSERT_EQ(Form->Agents->Count(), static_cast<std::int32_t>(before.size()));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), Form->Agents->Data()));
    EXPECT_EQ(Form->Label2->Caption(), label);

    // No tick until the user acts again; then the window works as before.
    const auto still = Places();
    EXPECT_TRUE(Run->Idle()) << "the idle event should leave Done set while held";
    EXPECT_EQ(Places(), still);
    Click(Form->Button_Create);
    EXPECT_EQ(Form->Agents->Count(), static_cast<std::int32_t>(before.size()) + 100);
    EXPECT_FALSE(Run->Idle());
    EXPECT_EQ(Errors.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, CreatePtsOutOfMemory,
    ::testing::Values(
        // The 57th of the hundred agents cannot be made.
        TCreateCase{"Agent57", 0, TRule{.ExactSize = sizeof(TAgent), .Skip = 56}, 56},
        // The list cannot grow: with 100 agents its room for 128 is full at the 29th new one, made
        // and then refused a place.
        TCreateCase{"ListGrowth", 1, TRule{.ExactSize = 256 * sizeof(std::uintptr_t)}, 29}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TTickCase {
    const char* Name;
    bool Fast;
    TRule Rule;
    // What the lists are after the failed tick.
    bool ShortOrExact;
};

class TickOutOfMemory : public OutOfMemory, public ::testing::WithParamInterface<TTickCase> {};

// A crowd of 2,000 has its neighbour lists (radius 10); 1,000 more join it, and the next pass
// needs more storage for their lists as it goes. One of those allocations is refused, on the window's thread or on
// the pass's helper thread, while the lists of the pass before still lie in the storage being
// written over.
TEST_P(TickOutOfMemory, EndsTheTickWithItsErrorKeepsEverythingConsistentAndRecovers)
{
    const TTickCase& c = GetParam();
    Run->Settings().Enabled = c.Fast;
    Run->Settings().Threads = 2;
    Form->ScrollBarInterakt->SetPosition(10);
    Click(Form->Button_Create, 20);
    EXPECT_FALSE(Run->Idle());
    Click(Form->Button_Create, 10);
    const auto before = Places();
    {
        const TArmed armed(c.Rule);
        EXPECT_FALSE(Run->Idle());
        EXPECT_EQ(allocation_failure::Refused(), 1);
    }
    EXPECT_EQ(Errors, std::vector<std::string>{"Out of memory"});
    EXPECT_EQ(Places(), before) << "the tick ended in its neighbour pass, before anything moved";
    ExpectListsSound(c.ShortOrExact ? TLists::ShortOrExact : TLists::Named);

    // The ticks wait for the user: no tick, no second message, however often the loop asks.
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(Run->Idle());
    EXPECT_EQ(Places(), before);
    EXPECT_EQ(Errors.size(), 1u);

    // The user deletes agents; the ticks resume with fewer of them, and their lists are right.
    Click(Form->Button_Delete, 10);
    EXPECT_EQ(Form->Label2->Caption(), "2000");
    EXPECT_FALSE(Run->Idle());
    EXPECT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Positions.size(), 2000u);
    ExpectListsSound(TLists::Exact);
}

// The indexed pass's list storage grows 16 KB at a time while it holds under 256 KB, as in this crowd.
constexpr std::size_t ListStorageGrowth = 4096 * sizeof(std::int32_t);

INSTANTIATE_TEST_SUITE_P(Cases, TickOutOfMemory,
    ::testing::Values(TTickCase{"IndexedPassWindowThread", true,
                          TRule{.ExactSize = ListStorageGrowth, .Threads = TThreads::Arming, .SlowOtherThreads = true},
                          true},
        TTickCase{"IndexedPassHelperThread", true,
            TRule{.ExactSize = ListStorageGrowth, .Threads = TThreads::Others, .SlowArmingThread = true}, true},
        // The pairwise scan's lists, each in storage of its own, grow as it goes: the agents not
        // yet checked keep their lists from before.
        TTickCase{"PairwiseScan", false, TRule{.MinSize = 16, .Skip = 300}, false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(OutOfMemory, WhileMemoryStaysShortEachUserActBringsOneMessageNotOnePerTick)
{
    Run->Idle(); // the frame's prepared grid picture made, so that only the pass needs memory
    Click(Form->Button_Create, 30);
    {
        // Every table of the pass that must grow for 3,000 agents is refused, again and again.
        const TArmed armed(TRule{.MinSize = 4096, .Persistent = true});
        for (int i = 0; i < 200; ++i)
            Run->Idle();
        EXPECT_EQ(Errors.size(), 1u);
        for (int act = 0; act < 3; ++act) {
            UserAct();
            for (int i = 0; i < 200; ++i)
                Run->Idle();
        }
        EXPECT_EQ(Errors.size(), 4u);
        // Unticking "Swarming" is such an act, and a tick without the neighbour pass needs no new memory.
        UserAct();
        Form->CheckB_Verbind->SetChecked(false);
        const std::int64_t before = PlaceSum();
        EXPECT_FALSE(Run->Idle());
        EXPECT_NE(PlaceSum(), before);
        EXPECT_EQ(Errors.size(), 4u);
    }
    EXPECT_EQ(Errors, std::vector<std::string>(4, "Out of memory"));
}

// Errors that say the system ran out hold the ticks; every other error keeps its defined course:
// shown, and the ticks go on at once.
TEST_F(OutOfMemory, OnlyRunningOutHoldsTheTicks)
{
    struct TCase {
        std::function<void()> Raise;
        std::string Message;
        bool Holds;
    };
    const TCase cases[] = {
        {[] { throw std::bad_alloc(); }, "Out of memory", true},
        {[] { throw std::bad_array_new_length(); }, "Out of memory", true},
        {[] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread"); }, "",
            true},
        {[] { throw std::system_error(std::make_error_code(std::errc::not_enough_memory), "mmap"); }, "", true},
        {[] { throw std::system_error(std::make_error_code(std::errc::permission_denied), "open"); }, "", false},
        {[] { throw vcl::EListError("List count out of bounds (-100)"); }, "List count out of bounds (-100)", false},
    };
    for (const TCase& c : cases) {
        Errors.clear();
        UserAct();
        vcl::CallHandler(c.Raise);
        ASSERT_EQ(Errors.size(), 1u);
        if (!c.Message.empty()) {
            EXPECT_EQ(Errors[0], c.Message);
        }
        EXPECT_EQ(vcl::Application.IdleHeld(), c.Holds) << Errors[0];
        EXPECT_EQ(Run->Idle(), c.Holds) << Errors[0];
    }
    // And the real list error from "Delete 100 Pts" with no agents.
    UserAct();
    Click(Form->Button_Delete);
    EXPECT_FALSE(vcl::Application.IdleHeld());
}

} // namespace

// The program's start refused memory at any one of its larger allocations (the frame, the grid
// picture, the cells' tables: the layout's small ones go through a parser that cannot unwind from
// every one): the start fails with bad_alloc, having released what it made, or succeeds; the next
// start, with memory there, works.
TEST(OutOfMemoryAtStart, AnyRefusedLargeAllocationFailsTheStartCleanly)
{
    const auto start = [] {
        return std::make_unique<TProgramRun>(vcl::DesignPixelsPerInch, RuziVeduzLayout, [](const std::string&) {});
    };
    int failed = 0;
    for (long long skip = 0;; ++skip) {
        bool refused = false;
        {
            const TArmed armed(TRule{.MinSize = 4096, .Threads = TThreads::Arming, .Skip = skip});
            try {
                start();
            } catch (const std::bad_alloc&) {
                ++failed;
            }
            refused = allocation_failure::Refused() > 0;
        }
        if (!refused)
            break; // the start made fewer allocations than skipped: every one has been refused once
    }
    EXPECT_GT(failed, 0);
    const std::unique_ptr<TProgramRun> run = start();
    EXPECT_EQ(run->Form().Agents->Count(), 0);
}
