// The neighbour lists' storage: traded between lists from tick to tick, it stays close to what the entries need
// while a crowd gathers and its lists grow and shrink.
#include "form_fixture.h"
#include "neighborgrid.h"

// Clicked agents drawn together round the mouse: every tick some lists outgrow their storage and
// others shrink well below it. Once the crowd has gathered (from tick 100), what the lists hold,
// with the spares kept for them, stays within a fifth of their entries (plus a little for the
// smallest classes); while it first gathers, lists grow faster than spares come free (1.22 times
// at tick 50). Seen to fail at 1.96 times when the storage a shrunk list handed in only became
// free for the next tick. On one thread: which thread checks which agent, and so the order of the
// trades and the storage they leave, would depend on the machine's load.
TEST_F(FormTest, ListStorageStaysWithinAFifthOfTheEntriesWhileACrowdGathers)
{
    const int threads = NeighborThreads;
    NeighborThreads = 1;
    for (const int agents : {1000, 5000}) {
        SCOPED_TRACE(testing::Message() << agents << " agents");
        Open();
        ClickCreate(*Form, agents);
        Form->ImagePaint->MouseMove({}, 400, 300);
        ::SetChecks(*Form, true, false, false);
        for (int tick = 1; tick <= 300; ++tick) {
            Run->Idle();
            if (tick < 100 || tick % 50 != 0)
                continue;
            std::size_t held = Form->NeighborLists.Bytes(), raw = 0;
            for (std::int32_t i = 0; i < Form->Agents->Count(); ++i) {
                const TNeighborList& list = Form->Agents->Items(i)->Neighbors;
                held += list.capacity() * sizeof(std::int32_t);
                raw += list.size() * sizeof(std::int32_t);
            }
            EXPECT_LE(static_cast<double>(held), 1.2 * static_cast<double>(raw) + 8.0 * agents) << "tick " << tick;
        }
    }
    NeighborThreads = threads;
}
