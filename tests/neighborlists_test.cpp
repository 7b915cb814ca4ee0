// The neighbour lists and their storage: a list written by the indexed pass behaves as any other list, the storage
// is written over from pass to pass without allocating, and it stays close to what the entries need while a crowd
// gathers and its lists grow and shrink.
#include "fast/neighborlists.h"
#include "fast/neighborpass.h"
#include "form_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

// A list the pass wrote, changed as the pairwise check changes lists (shortened to one entry, then
// appended to) and entry by entry, against a vector put through the same steps. The pass's storage
// is the pass's: the list copies its entries before it changes them.
TEST(NeighborList, AListInThePassStorageChangesAsAVectorWouldAndLeavesThatStorageAlone)
{
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        const std::int32_t count = static_cast<std::int32_t>(random() % 6);
        std::vector<std::int32_t> storage(static_cast<std::size_t>(count));
        for (std::int32_t& e : storage)
            e = static_cast<std::int32_t>(random() % 1000);
        const std::vector<std::int32_t> original = storage;
        TNeighborList list;
        list.Share(storage.data(), count);
        std::vector<std::int32_t> model = storage;
        ASSERT_EQ(list, model);
        for (int step = 0; step < 12; ++step) {
            const auto value = static_cast<std::int32_t>(random() % 1000);
            switch (random() % 4) {
            case 0:
                list.push_back(value);
                model.push_back(value);
                break;
            case 1: {
                const std::size_t n = random() % 4;
                list.resize(n);
                model.resize(n);
                break;
            }
            case 2:
                if (!model.empty()) {
                    const std::size_t k = random() % model.size();
                    list.Set(k, value);
                    model[k] = value;
                }
                break;
            default:
                list.resize(1);
                model.resize(1);
                break;
            }
            ASSERT_EQ(list, model) << "round " << round << ", step " << step;
            ASSERT_EQ(list.Head(), model.empty() ? 0 : model[0]);
        }
        EXPECT_EQ(storage, original) << "round " << round;
    }
}

// Every pass writes the lists over those of the pass before; a list's entry 0 from before stays
// readable in the list itself until it is stored again. Lists of the same sizes need no more
// storage the next time, in whatever order they are stored.
TEST(NeighborList, EachPassWritesOverThePassBeforeKeepingEntryZeroAndTheSameSizesNeedNoMoreStorage)
{
    constexpr int Lists = 3000;
    std::vector<TNeighborList> lists(Lists);
    auto entries = [](int list, int pass) {
        std::vector<std::int32_t> e(static_cast<std::size_t>(list % 37));
        for (std::size_t k = 0; k < e.size(); ++k)
            e[k] = static_cast<std::int32_t>(list * 100 + pass * 10 + static_cast<int>(k % 10));
        return e;
    };
    TListArena arena;
    std::size_t bytes = 0;
    for (int pass = 0; pass < 4; ++pass) {
        arena.Begin(2);
        for (int i = 0; i < Lists; ++i) {
            const int list = pass % 2 == 0 ? i : Lists - 1 - i; // every other pass from the back
            const std::vector<std::int32_t> e = entries(list, pass);
            if (pass > 0) {
                const std::vector<std::int32_t> before = entries(list, pass - 1);
                ASSERT_EQ(lists[static_cast<std::size_t>(list)].Head(), before.empty() ? 0 : before[0]);
            }
            arena.Writer(list % 2).Store(lists[static_cast<std::size_t>(list)], e.data(),
                static_cast<std::int32_t>(e.size()));
        }
        arena.End();
        for (int list = 0; list < Lists; ++list)
            ASSERT_EQ(lists[static_cast<std::size_t>(list)], entries(list, pass))
                << "pass " << pass << ", list " << list;
        if (pass > 0) {
            EXPECT_EQ(arena.Bytes(), bytes) << "pass " << pass;
        }
        bytes = arena.Bytes();
    }

    // A pass that stops part of the way: the lists it did not store keep entry 0 alone.
    arena.Begin(1);
    const std::vector<std::int32_t> e = entries(36, 9);
    for (int list = 0; list < 10; ++list)
        arena.Writer(0).Store(lists[static_cast<std::size_t>(list)], e.data(), static_cast<std::int32_t>(e.size()));
    for (TNeighborList& list : lists)
        list.KeepHeadOfShared();
    EXPECT_EQ(lists[36], std::vector<std::int32_t>{entries(36, 3)[0]});
    EXPECT_EQ(lists[37], std::vector<std::int32_t>{}); // it had no entries
}

// Clicked agents drawn together round the mouse: their lists grow and shrink from tick to tick.
// Once the crowd has gathered (from tick 100), the storage the lists hold stays within a fifth of
// their entries (plus a little for a small crowd). Seen to fail at 4.7 times at 5,000 agents when
// storage no pass needed was kept for 64 passes, from the crowd's denser start. On one thread, so
// that the ends of blocks left empty do not depend on the machine's load.
TEST_F(FormTest, ListStorageStaysWithinAFifthOfTheEntriesWhileACrowdGathers)
{
    for (const int agents : {1000, 5000}) {
        SCOPED_TRACE(testing::Message() << agents << " agents");
        Open();
        Run->Settings().Threads = 1;
        ClickCreate(*Form, agents);
        Form->ImagePaint->MouseMove({}, 400, 300);
        ::SetChecks(*Form, true, false, false);
        for (int tick = 1; tick <= 300; ++tick) {
            Run->Idle();
            if (tick < 100 || tick % 50 != 0)
                continue;
            std::size_t held = Run->FastPaths().Lists.Bytes(), raw = 0;
            for (std::int32_t i = 0; i < Form->Agents->Count(); ++i) {
                const TNeighborList& list = Form->Agents->Items(i)->Neighbors;
                held += list.capacity() * sizeof(std::int32_t);
                raw += list.size() * sizeof(std::int32_t);
            }
            EXPECT_LE(static_cast<double>(held), 1.2 * static_cast<double>(raw) + 8.0 * agents) << "tick " << tick;
        }
    }
}
