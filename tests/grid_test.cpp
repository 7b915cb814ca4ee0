// The cell grid: its pixels at start-up and in every frame, occupancy marking, marks that last one tick.
#include "form_fixture.h"

namespace {
// TColor keeps red in its lowest byte and blue in its third, so 0xFF0000 is blue, not red.
constexpr vcl::TColor kGreen = 0x008000, kLightBlue = 0x00FFA57D, kBlue = 0xFF0000;

// Lines lie at 9, 19, 29 and so on, but none at the end of the last column or row. With 80 columns
// the last vertical line is x = 10 * 79 - 1 = 789; the outline right of column 79 falls at 800,
// just off an 800-pixel picture, so 799 still belongs to the fill.
bool OnGridLine(int x, int y, int cols, int rows)
{
    return (x % 10 == 9 && x <= 10 * (cols - 1) - 1) || (y % 10 == 9 && y <= 10 * (rows - 1) - 1);
}
} // namespace

TEST_F(FormTest, StartUpGridIsBlackCellsInGreenOutlinesOnColumnsAndRowsTenJPlusNine)
{
    Open();
    // Cells is indexed row first, then column. The ASSERT ends the test before a missing last cell
    // could be dereferenced below.
    ASSERT_NE(Cells[59][79], nullptr);
    EXPECT_EQ(Cells[0][0]->PositionX(), 5);
    EXPECT_EQ(Cells[0][0]->PositionY(), 5);
    EXPECT_EQ(Cells[59][79]->PositionX(), 795);
    EXPECT_EQ(Cells[59][79]->PositionY(), 595);
    EXPECT_EQ(Cells[59][79]->Size(), 6);
    EXPECT_EQ(Cells[12][34]->FillColor(), 0u);
    EXPECT_EQ(Cells[12][34]->State(), 0);
    EXPECT_EQ(Cells[12][34]->StepX(), 0.0);

    const vcl::TCanvas& frame = Form->ImagePaint->Canvas();
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            ASSERT_EQ(frame.Pixels(x, y), OnGridLine(x, y, 80, 60) ? kGreen : vcl::clBlack) << x << "," << y;
}

TEST_F(FormTest, EveryFrameRedrawsTheWholeGridOverAClearedBuffer)
{
    Open();
    // A copy, not a reference, so the start-up pixels survive the tick that redraws the picture.
    const std::vector<vcl::TPixel> startUp = Form->ImagePaint->Picture()->PixelData();
    // Red occurs nowhere in the grid, so a pixel the frame failed to redraw would show up in the
    // comparison.
    BackBuffer->Canvas.Brush.SetColor(vcl::clRed);
    BackBuffer->Canvas.FillRect(0, 0, 800, 600);
    Tick();
    EXPECT_EQ(BackBuffer->PixelData(), startUp);
    EXPECT_EQ(Form->ImagePaint->Picture()->PixelData(), startUp);
}

TEST_F(FormTest, AnAreaWhoseWidthIsNotAMultipleOfTenShowsTheStripOrCutsTheGrid)
{
    // 805 wide: 80 columns end at pixel 800, then the clearing rectangle's inside and border.
    Open(120, LayoutWithImageSize(805, 600));
    Tick();
    EXPECT_EQ(FramePixel(789, 300), kGreen);
    // The last column has no neighbour to its right, so its fill runs on through 799 and its
    // outline comes at 800.
    EXPECT_EQ(FramePixel(799, 300), vcl::clBlack);
    EXPECT_EQ(FramePixel(800, 300), kGreen); // the last cell's right outline
    EXPECT_EQ(FramePixel(802, 300), vcl::clBlack);
    EXPECT_EQ(FramePixel(804, 300), kGreen); // the clearing rectangle's border
    EXPECT_EQ(FramePixel(802, 0), kGreen);
    EXPECT_EQ(FramePixel(802, 599), kGreen);
    EXPECT_EQ(FramePixel(400, 0), vcl::clBlack); // cells cover the border elsewhere

    // 795 wide also has 80 columns (79.5 rounds to even): the last column is cut off.
    Open(120, LayoutWithImageSize(795, 600));
    Tick();
    EXPECT_EQ(GridCols, 80);
    EXPECT_EQ(FramePixel(789, 300), kGreen);
    EXPECT_EQ(FramePixel(794, 300), vcl::clBlack);
}

TEST_F(FormTest, MarkingPutsEachAgentOnTheCellWithTheNearestCentreTiesToEven)
{
    Open();
    const struct {
        // Centres lie at 10 * j + 5, so 10 is midway between columns 0 and 1 and goes to the even
        // 0, while 20, between 1 and 2, goes to 2. At the edges 0 ties to 0 and -1 is nearer to
        // -1, which is no cell; 800 ties between 79 and 80 and goes to 80, one past the last
        // column.
        int coord, cell; // -1: no cell
    } cases[] = {{10, 0}, {20, 2}, {30, 2}, {15, 1}, {0, 0}, {-1, -1}, {5, 0}, {799, 79}, {800, -1}, {795, 79}};
    for (const auto& c : cases) {
        Form->Agents->SetCount(0);
        // The two agents share one pass: this one marks row 30, the next one column 40. A new case
        // must not land on cell 30 or 40, or one agent's mark would appear in the line checked for
        // the other.
        Place(c.coord, 305); // X decides the column
        Place(405, c.coord); // Y decides the row (columns go to 80, rows to 60)
        Form->MarkOccupiedCells();
        for (int j = 0; j < GridCols; ++j)
            EXPECT_EQ(Cells[30][j]->State() == 10, j == c.cell) << "X " << c.coord << " column " << j;
        // 795 and 799 are valid columns but lie below the 600-pixel picture, so no row may be
        // marked for them.
        const int row = c.coord >= 600 ? -1 : c.cell;
        for (int i = 0; i < GridRows; ++i)
            EXPECT_EQ(Cells[i][40]->State() == 10, i == row) << "Y " << c.coord << " row " << i;
        Form->DrawCells(BackBuffer->Canvas); // resets every mark
    }
}

namespace {
// Cells in neither colour list are expected to be black, so each case describes the entire grid.
// An occupied cell in the outer ring belongs in neither list: it stays black itself and lights
// only neighbours that are not in the ring.
struct TMarkCase {
    const char* name;
    std::vector<std::pair<int, int>> occupied; // (row, column) of agents placed at cell centres
    std::vector<std::pair<int, int>> blue, lightBlue;
};
} // namespace

TEST_F(FormTest, MarkedCellsAreBlueUnderAgentsAndLightBlueNextToThemInTheInteriorOnly)
{
    const TMarkCase cases[] = {
        {"interior agent", {{30, 40}}, {{30, 40}},
            {{29, 39}, {29, 40}, {29, 41}, {30, 39}, {30, 41}, {31, 39}, {31, 40}, {31, 41}}},
        {"two agents on one cell", {{30, 40}, {30, 40}}, {{30, 40}},
            {{29, 39}, {29, 40}, {29, 41}, {30, 39}, {30, 41}, {31, 39}, {31, 40}, {31, 41}}},
        {"outer ring agent lights only interior neighbours", {{30, 0}}, {}, {{29, 1}, {30, 1}, {31, 1}}},
        {"corner agent", {{0, 0}}, {}, {{1, 1}}},
        {"between two occupied cells", {{30, 40}, {30, 42}}, {{30, 40}, {30, 42}},
            {{29, 39}, {29, 40}, {29, 41}, {29, 42}, {29, 43}, {30, 39}, {30, 41}, {30, 43}, {31, 39}, {31, 40},
                {31, 41}, {31, 42}, {31, 43}}},
        {"occupied neighbours keep their blue", {{30, 40}, {30, 41}}, {{30, 40}, {30, 41}},
            {{29, 39}, {29, 40}, {29, 41}, {29, 42}, {30, 39}, {30, 42}, {31, 39}, {31, 40}, {31, 41}, {31, 42}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        for (const auto& [r, col] : c.occupied)
            Place(10 * col + 5, 10 * r + 5);
        // Calling the steps directly instead of through Tick keeps the agents on the cell centres
        // where they were placed. Occupancy has to be marked before the surroundings, and drawing
        // comes last because it clears the marks.
        Form->MarkOccupiedCells();
        Form->MarkSurroundings();
        Form->DrawCells(BackBuffer->Canvas);
        for (int i = 0; i < GridRows; ++i) {
            for (int j = 0; j < GridCols; ++j) {
                vcl::TColor want = vcl::clBlack;
                if (std::find(c.blue.begin(), c.blue.end(), std::make_pair(i, j)) != c.blue.end())
                    want = kBlue;
                else if (std::find(c.lightBlue.begin(), c.lightBlue.end(), std::make_pair(i, j)) != c.lightBlue.end())
                    want = kLightBlue;
                // the whole 9 x 9 fill block shows the mark; the outline stays green
                ASSERT_EQ(BackBuffer->Canvas.Pixels(10 * j, 10 * i), want) << i << "," << j;
                ASSERT_EQ(BackBuffer->Canvas.Pixels(10 * j + 8, 10 * i + 8), want) << i << "," << j;
                // The last column is left out because its pixel 10 * 79 + 9 = 799 is fill, not
                // outline.
                if (j < GridCols - 1) {
                    ASSERT_EQ(BackBuffer->Canvas.Pixels(10 * j + 9, 10 * i + 4), kGreen);
                }
                // Drawing must leave both the mark table and the cell states at zero, or this
                // tick's colours would leak into the next.
                ASSERT_EQ(CellMarks[i][j], 0);
                ASSERT_EQ(Cells[i][j]->State(), 0);
            }
        }
    }
}

// A height of 20 gives rows 0 and 1, both in the outer ring, so no interior cell exists to be
// coloured even with an agent in each row.
TEST_F(FormTest, WithFewerThanThreeRowsNoCellIsEverColoured)
{
    Open(120, LayoutWithImageSize(800, 20));
    ASSERT_EQ(GridRows, 2);
    Form->CheckB_Zellen->SetChecked(true);
    Place(405, 5);
    Place(405, 15);
    Form->MarkOccupiedCells();
    Form->MarkSurroundings();
    Form->DrawCells(BackBuffer->Canvas);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 800; ++x)
            ASSERT_TRUE(BackBuffer->Canvas.Pixels(x, y) == vcl::clBlack || BackBuffer->Canvas.Pixels(x, y) == kGreen);
}

TEST_F(FormTest, MarksLastOneTickSoTheCheckBoxShowsInTheVeryNextFrame)
{
    Open();
    SetChecks(false, true, false);
    Form->ImagePaint->MouseMove(0, 405, 305);
    Place(405, 305); // at the mouse: no force, no jitter, it stays
    Tick();
    // The agent is on row 30, column 40, whose fill starts at (400, 300). The corner is sampled
    // because the agent itself is drawn around (405, 305); (410, 300) is the same corner of the
    // neighbour in column 41.
    EXPECT_EQ(FramePixel(400, 300), kBlue);
    EXPECT_EQ(FramePixel(410, 300), kLightBlue);

    Form->CheckB_Zellen->SetChecked(false);
    Tick();
    EXPECT_EQ(FramePixel(400, 300), vcl::clBlack);
    EXPECT_EQ(FramePixel(410, 300), vcl::clBlack);

    Form->CheckB_Zellen->SetState(vcl::TCheckBoxState::cbGrayed); // greyed is not ticked
    Tick();
    EXPECT_EQ(FramePixel(400, 300), vcl::clBlack);
}
