// The main window: start-up, scaling, the handlers of its controls, and the release order at close.
#include "form_fixture.h"

#include <algorithm>
#include <map>

using vcl::TCheckBoxState;
using vcl::TMouseButton;

// The fixture's Open() with no arguments yields the 120 ppi layout that the other tests build on.
// The bounds sit 5 units inside the 800 x 600 drawing area, so its far corner is 795, 595, and
// each grid cell spans ten units.
TEST_F(FormTest, StartsUpAt120PpiWithTheDesignedGeometryAndLabels)
{
    Open();
    EXPECT_EQ(GridCols, 80);
    EXPECT_EQ(GridRows, 60);
    EXPECT_EQ(BoundLeft, 5);
    EXPECT_EQ(BoundTop, 5);
    EXPECT_EQ(BoundRight, 795);
    EXPECT_EQ(BoundBottom, 595);
    EXPECT_EQ(MouseRadius, 50);
    EXPECT_EQ(InteraktRadius, 40);
    EXPECT_EQ(Form->Label_Radius->Caption(), "50");
    EXPECT_EQ(Form->LabelInterakt->Caption(), "40");
    EXPECT_EQ(Form->Label2->Caption(), "0000");
    EXPECT_EQ(Form->Color, vcl::clBlack);
    EXPECT_EQ(Form->Agents->Count(), 0);
    EXPECT_EQ(Form->ScrollBar1->Position(), 50);
    EXPECT_EQ(Form->ScrollBarInterakt->Position(), 40);
    EXPECT_EQ(Form->CheckB_Zellen->State(), TCheckBoxState::cbUnchecked);
    EXPECT_TRUE(Form->CheckB_Verbind->Checked());
    EXPECT_TRUE(Form->CheckBox_Verbind->Checked());
    EXPECT_EQ(Form->Caption(), "RuziVeduz");
    // Fatal assertions guard what follows: a missing buffer or a wrong row count ends the test
    // here rather than dereferencing null or indexing past the end of Cells.
    ASSERT_TRUE(BackBuffer);
    EXPECT_EQ(BackBuffer->Width(), 800);
    EXPECT_EQ(BackBuffer->Height(), 600);
    ASSERT_EQ(Cells.size(), 60u);
    ASSERT_EQ(CellMarks.size(), 60u);
    for (int i = 0; i < 60; ++i) {
        ASSERT_EQ(Cells[i].size(), 80u);
        EXPECT_TRUE(std::all_of(CellMarks[i].begin(), CellMarks[i].end(), [](int m) { return m == 0; }));
    }
    EXPECT_TRUE(Positions.empty());
    EXPECT_TRUE(SteerTargets.empty());
    EXPECT_EQ(AttractSign, 1);
    EXPECT_TRUE(Errors.empty());
}

TEST_F(FormTest, ScalesTheLayoutToTheScreenBeforeCreation)
{
    // Sizes scale by ppi / 120 and are then rounded. At 109 ppi, 800 becomes 726.67 and so 727,
    // while 13 becomes 11.81 and so 12. The grid is derived from the scaled size: 727 / 10 gives
    // 73 columns, and 545 / 10 is a tie at 54.5 that goes to the even 54.
    const struct {
        int ppi, left, width, height, gridCols, gridRows, fontHeight;
    } cases[] = {
        {120, 10, 800, 600, 80, 60, 13},
        {96, 8, 640, 480, 64, 48, 10},
        {109, 9, 727, 545, 73, 54, 12},
        {144, 12, 960, 720, 96, 72, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ppi);
        Open(c.ppi);
        EXPECT_EQ(Form->ImagePaint->Left, c.left);
        // Top is compared with c.left because both offsets start out equal, 10 at 120 ppi, and
        // scale alike.
        EXPECT_EQ(Form->ImagePaint->Top, c.left);
        EXPECT_EQ(Form->ImagePaint->Width, c.width);
        EXPECT_EQ(Form->ImagePaint->Height, c.height);
        EXPECT_EQ(Form->Font.Height, c.fontHeight);
        EXPECT_EQ(GridCols, c.gridCols);
        EXPECT_EQ(GridRows, c.gridRows);
        EXPECT_EQ(BoundLeft, c.left - 5);
        EXPECT_EQ(BoundRight, c.width - 5);
        EXPECT_EQ(BackBuffer->Width(), c.width);
        EXPECT_EQ(Form->ImagePaint->Picture()->Width(), c.width);
        Close();
    }
}

// Ties go to the even neighbour, not upward: 64.5 gives 64 and 65.5 gives 66. Width 4 rounds down
// to no columns at all, and start-up must still succeed with BoundRight at -1.
TEST_F(FormTest, GridSizeRoundsHalfTensToTheEvenNeighbour)
{
    const struct {
        int width, cols;
    } cases[] = {{645, 64}, {655, 66}, {800, 80}, {4, 0}};
    for (const auto& c : cases) {
        Open(120, LayoutWithImageSize(c.width, 600));
        EXPECT_EQ(GridCols, c.cols) << c.width;
        EXPECT_EQ(BoundRight, c.width - 5);
        Close();
    }
}

// The exact values pin both the generator and the order in which a new agent draws from it. One
// extra draw, or position and velocity drawn in another order, would shift the agents that follow.
TEST_F(FormTest, CreatePtsAddsAHundredAgentsFromTheFixedRandomSequence)
{
    Open();
    Form->Button_Create->Click();
    ASSERT_EQ(Form->Agents->Count(), 100);
    EXPECT_EQ(Form->Label2->Caption(), "100");
    const struct {
        int x, y;
        double vx, vy;
    } first[] = {{0, 251, 1, -1}, {218, 283, -1, -1}, {297, 271, -1, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Agent(i).X, first[i].x) << i;
        EXPECT_EQ(Agent(i).Y, first[i].y) << i;
        EXPECT_EQ(Agent(i).VX, first[i].vx) << i;
        EXPECT_EQ(Agent(i).VY, first[i].vy) << i;
    }
    for (int i = 0; i < 100; ++i) {
        const TAgent& a = Agent(i);
        // New agents start in a band 50 units high across the full width, with the upper limits
        // excluded.
        EXPECT_TRUE(a.X >= 0 && a.X < 800 && a.Y >= 250 && a.Y < 300) << i;
        EXPECT_EQ(a.Radius, 3);
        EXPECT_EQ(a.Color, vcl::clRed);
        EXPECT_EQ(a.MinDist, 0.0);
        EXPECT_TRUE(a.Neighbors.empty());
    }
    // Drawn at once on the drawing area itself.
    EXPECT_EQ(FramePixel(218, 283), vcl::clRed);
    EXPECT_EQ(FramePixel(297, 271), vcl::clRed);
}

TEST_F(FormTest, DeleteRemovesTheNewestHundred)
{
    Open();
    Form->Button_Create->Click();
    // Coordinates are copied before the second click, since they identify the older agents
    // afterwards. No tick runs in between, so the survivors must match exactly and in the same
    // order.
    std::vector<std::pair<int, int>> firstClick;
    firstClick.reserve(100);
    for (int i = 0; i < 100; ++i)
        firstClick.emplace_back(Agent(i).X, Agent(i).Y);
    Form->Button_Create->Click();
    EXPECT_EQ(Form->Label2->Caption(), "200");
    Form->Button_Delete->Click();
    ASSERT_EQ(Form->Agents->Count(), 100);
    EXPECT_EQ(Form->Label2->Caption(), "100");
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(std::make_pair(Agent(i).X, Agent(i).Y), firstClick[i]) << i;
    Form->Button_Delete->Click();
    EXPECT_EQ(Form->Agents->Count(), 0);
    // An emptied list shows a plain "0"; the "0000" seen at start-up is only the initial caption.
    EXPECT_EQ(Form->Label2->Caption(), "0");
    EXPECT_TRUE(Errors.empty());
}

// Delete asks the list for its count minus 100, so 0 agents give -100 and 60 give -40. The list
// rejects a negative count before anything is removed, and the label keeps its old text because
// the handler never reaches the update.
TEST_F(FormTest, DeleteWithFewerThanAHundredShowsTheListErrorAndRemovesNothing)
{
    Open();
    Form->Button_Delete->Click();
    ASSERT_EQ(Errors, std::vector<std::string>{"List count out of bounds (-100)"});
    EXPECT_EQ(Form->Label2->Caption(), "0000");

    Form->Button_Create->Click();
    // Shrinking the list directly bypasses the button handlers, which is why the label still reads
    // "100" below although 60 agents remain.
    Form->Agents->SetCount(60);
    Errors.clear();
    Form->Button_Delete->Click();
    EXPECT_EQ(Errors, std::vector<std::string>{"List count out of bounds (-40)"});
    EXPECT_EQ(Form->Agents->Count(), 60);
    EXPECT_EQ(Form->Label2->Caption(), "100");
    Tick(); // and the program goes on
    EXPECT_EQ(Form->Agents->Count(), 60);
}

TEST_F(FormTest, ScrollBarsSetTheRadiiAndTheirLabelsOnEveryChange)
{
    Open();
    // Positions are clamped to 5..200. The last entry is one below the smallest 32-bit integer:
    // narrowed before clamping it would wrap to a large positive number and end at 200, so the
    // expected 5 requires clamping first.
    const struct {
        long long to;
        int position;
    } moves[] = {{0, 5}, {5, 5}, {200, 200}, {100000, 200}, {77, 77}, {-2147483649LL, 5}};
    for (const auto& m : moves) {
        Form->ScrollBar1->SetPosition(m.to);
        Form->ScrollBarInterakt->SetPosition(m.to);
        EXPECT_EQ(MouseRadius, m.position) << m.to;
        EXPECT_EQ(InteraktRadius, m.position) << m.to;
        EXPECT_EQ(Form->Label_Radius->Caption(), std::to_string(m.position));
        EXPECT_EQ(Form->LabelInterakt->Caption(), std::to_string(m.position));
    }
    int changes = 0;
    // The original handler is kept and called from the counting wrapper, so the radius and label
    // still update while changes are counted.
    auto handler = Form->ScrollBar1->OnChange;
    Form->ScrollBar1->OnChange = [&](vcl::TObject* s) {
        ++changes;
        handler(s);
    };
    // The bar stands at 5 after the moves above. Going to 9 and then to 6 fires the event, while
    // setting 9 again does not, hence two changes.
    Form->ScrollBar1->SetPosition(9);
    Form->ScrollBar1->SetPosition(9);
    Form->ScrollBar1->SetPosition(6);
    EXPECT_EQ(changes, 2);
}

// The flip hangs on the mouse release, whatever the button or shift state, so three releases take
// the sign from 1 to -1, 1 and -1. Click() alone, as from the keyboard, leaves it there.
TEST_F(FormTest, AnyMouseButtonReleasedOnAttractRepelFlipsTheSignButKeyboardActivationDoesNot)
{
    Open();
    Form->Button2->MouseUp(TMouseButton::mbLeft, 0, 3, 3);
    EXPECT_EQ(AttractSign, -1);
    Form->Button2->MouseUp(TMouseButton::mbRight, vcl::ssShift, 0, 0);
    EXPECT_EQ(AttractSign, 1);
    Form->Button2->MouseUp(TMouseButton::mbMiddle, 0, 0, 0);
    EXPECT_EQ(AttractSign, -1);
    Form->Button2->Click();
    EXPECT_EQ(AttractSign, -1);
}

TEST_F(FormTest, MouseMovesOverTheDrawingAreaRecordThePositionOnly)
{
    Open();
    EXPECT_EQ(MouseX, 0);
    EXPECT_EQ(MouseY, 0);
    // A copy of the pixels, so that drawing done by the move would show up as a difference.
    const std::vector<vcl::TPixel> before = Form->ImagePaint->Picture()->PixelData();
    // The negative y lies outside the area and must be stored as it is, without clamping.
    Form->ImagePaint->MouseMove(0, 123, -45);
    EXPECT_EQ(MouseX, 123);
    EXPECT_EQ(MouseY, -45);
    EXPECT_EQ(Form->ImagePaint->Picture()->PixelData(), before);
}

TEST_F(FormTest, ClosingReleasesAgentsThenTheListThenCellsBackwardThenTheTables)
{
    Open(120, LayoutWithImageSize(30, 20)); // a 3 x 2 grid keeps the log short
    Form->Button_Create->Click();
    // Addresses are mapped to names while the objects still exist; during the close they serve
    // only as lookup keys and are not dereferenced.
    std::map<const void*, std::string> names;
    for (int i = 0; i < 100; ++i)
        names[&Agent(i)] = "agent " + std::to_string(i);
    names[Form->Agents.get()] = "list";
    for (int r = 0; r < GridRows; ++r)
        for (int c = 0; c < GridCols; ++c)
            names[Cells[r][c]] = "cell " + std::to_string(r) + "," + std::to_string(c);
    std::vector<std::string> log;
    // Objects missing from the map, such as the four tables, are logged by their kind instead. The
    // observer is set after the agents are created, so the log covers the close alone.
    vcl::ReleaseObserver = [&](const char* kind, const void* object) {
        const auto it = names.find(object);
        log.push_back(it != names.end() ? it->second : std::string(kind));
    };
    Close();

    // The full log is compared, so an extra, missing or repeated release fails as surely as a
    // wrong order: 100 agents from newest to oldest, the list, 6 cells from the last row and
    // column back, then 4 tables, 111 entries in all.
    std::vector<std::string> want;
    for (int i = 99; i >= 0; --i)
        want.push_back("agent " + std::to_string(i));
    want.push_back("list");
    for (const char* cell : {"cell 1,2", "cell 1,1", "cell 1,0", "cell 0,2", "cell 0,1", "cell 0,0"})
        want.push_back(cell);
    for (const char* table : {"Cells", "CellMarks", "Positions", "SteerTargets"})
        want.push_back(table);
    EXPECT_EQ(log, want);
}
