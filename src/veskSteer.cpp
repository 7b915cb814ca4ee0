// The main window: start-up, handlers, the tick with its passes, and shut-down.
#include "veskSteer.h"

#include "fast/banddrawing.h"
#include "fast/connectionlines.h"
#include "fast/gridpasses.h"
#include "fast/memoryrelease.h"
#include "fast/movepass.h"
#include "fast/neighborpass.h"
#include "vcl/rtl.h"

#include <cstddef>
#include <cstdint>
#include <memory>

using vcl::RandomInt;
using vcl::RoundHalfEven;

// The header binds its unit names as references to the fields of this one object, so it may be
// given new contents but must stay where it is.
TVeskSteerState VeskSteerState;

void InitializeVeskSteer()
{
    // Assigns into the existing object, which keeps those references valid. The cells are bare
    // pointers that this assignment does not delete, so FormDestroy has to run before a used state
    // is overwritten.
    VeskSteerState = TVeskSteerState();
}

namespace {

template <class Table>
void ReleaseTable(Table& table, const char* name)
{
    // The swap moves the contents into a temporary that dies at the end of this statement, so the
    // storage is already gone when the release is reported.
    Table().swap(table);
    vcl::NotifyRelease(name, &table);
}

// The cells as the fast paths take them: row-major, each as its fields.
TCellGrid CellsFor(TFastPaths& fast)
{
    TFastPaths::TView<TCellFields>& view = fast.CellView;
    // The first row gives the width for the whole table, since FormCreate sizes it as a rectangle.
    // With no rows there is no Cells[0] to ask.
    const std::int32_t rows = Cells.Length(), columns = rows > 0 ? Cells[0].Length() : 0;
    // Made only once after CreateCells or FormDestroy clears the flag: ticks change the cells'
    // fields, not their addresses. The cell at [i][j] lands at i * columns + j, so with 80
    // columns, row 2, column 3 is entry 163.
    if (!view.Current) {
        view.Items.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
        TCellFields** out = view.Items.data();
        for (std::int32_t i = 0; i < rows; ++i) {
            TCell* const* row = Cells[i].data();
            for (std::int32_t j = 0; j < columns; ++j)
                *out++ = row[j];
        }
        view.Current = true;
    }
    return {view.Items.data(), rows, columns};
}

} // namespace

// Frees the tables alone. The TCell objects behind the pointers in Cells are deleted by
// FormDestroy, which must have run by now.
void FinalizeVeskSteer()
{
    ReleaseTable(Cells, "Cells");
    ReleaseTable(CellMarks, "CellMarks");
    ReleaseTable(Positions, "Positions");
    ReleaseTable(SteerTargets, "SteerTargets");
}

std::int64_t PointDistance(std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2)
{
    // Widened before subtracting, because the difference of two 32-bit values may not fit in 32
    // bits: 2000000000 - (-2000000000) is 4000000000.
    return vcl::RoundedDistance(static_cast<std::int64_t>(X1) - X2, static_cast<std::int64_t>(Y1) - Y2);
}

TAgentSpan FastAgentView(TFastPaths& Fast, const vcl::TObjectList<TAgent>& Agents)
{
    TFastPaths::TView<TAgentFields>& view = Fast.AgentView;
    if (!view.Current) {
        const std::int32_t n = Agents.Count();
        TAgent* const* agents = Agents.Data();
        view.Items.resize(static_cast<std::size_t>(n));
        TAgentFields** out = view.Items.data();
        // Every entry is an agent: taken as a reference, its fields are found without a test for null.
        for (std::int32_t i = 0; i < n; ++i)
            out[i] = &static_cast<TAgentFields&>(*agents[i]);
        // Outside a tick the flag stays false, since clicks add and remove agents there.
        // DrawAgents, called from Button_CreateClick, thus sees the hundred agents just added and
        // not an older list.
        view.Current = Fast.InTick();
    }
    return view.Items;
}

TRuziVeduz::TRuziVeduz(TFastPaths& Fast, std::int32_t ppi, const char* layout) : FastPaths(Fast)
{
    using namespace std::placeholders;
    // Ties the names used in the layout to this object's pointers and handlers, so it has to be
    // complete before LoadLayout runs. A component renamed in the layout must be renamed here too.
    vcl::TLayoutBindings b;
    b.Field("ScrollBar1", ScrollBar1);
    b.Field("ApplicationEvents1", ApplicationEvents1);
    b.Field("ImagePaint", ImagePaint);
    b.Field("Label1", Label1);
    b.Field("Label2", Label2);
    b.Field("Button_Delete", Button_Delete);
    b.Field("Button2", Button2);
    b.Field("Label3", Label3);
    b.Field("Label_Radius", Label_Radius);
    b.Field("CheckB_Zellen", CheckB_Zellen);
    b.Field("CheckB_Verbind", CheckB_Verbind);
    b.Field("Button_Create", Button_Create);
    b.Field("Label4", Label4);
    b.Field("LabelInterakt", LabelInterakt);
    b.Field("ScrollBarInterakt", ScrollBarInterakt);
    b.Field("CheckBox_Verbind", CheckBox_Verbind);
    b.Handler("FormCreate", vcl::TNotifyEvent([this](vcl::TObject* s) { FormCreate(s); }));
    b.Handler("FormDestroy", vcl::TNotifyEvent([this](vcl::TObject* s) { FormDestroy(s); }));
    b.Handler("ImagePaintMouseMove",
        vcl::TMouseMoveEvent(std::bind(&TRuziVeduz::ImagePaintMouseMove, this, _1, _2, _3, _4)));
    b.Handler("Button2MouseUp", vcl::TMouseEvent(std::bind(&TRuziVeduz::Button2MouseUp, this, _1, _2, _3, _4, _5)));
    b.Handler("Button_CreateClick", vcl::TNotifyEvent([this](vcl::TObject* s) { Button_CreateClick(s); }));
    b.Handler("Button_DeleteClick", vcl::TNotifyEvent([this](vcl::TObject* s) { Button_DeleteClick(s); }));
    b.Handler("ScrollBar1Change", vcl::TNotifyEvent([this](vcl::TObject* s) { ScrollBar1Change(s); }));
    b.Handler("ScrollBarInteraktChange", vcl::TNotifyEvent([this](vcl::TObject* s) { ScrollBarInteraktChange(s); }));
    b.Handler("ApplicationEvents1Idle",
        vcl::TIdleEvent([this](vcl::TObject* s, bool& done) { ApplicationEvents1Idle(s, done); }));
    // Comes last because FormCreate, which runs before the constructor returns, already uses the
    // component pointers and FastPaths.
    LoadLayout(layout, ppi, b);
}

TRuziVeduz::~TRuziVeduz()
{
    // Done here and not left to the base class: FormDestroy uses Agents and FastPaths, members
    // that no longer exist once the base destructor runs.
    DoDestroy();
}

void TRuziVeduz::FormCreate(vcl::TObject* /*Sender*/)
{
    // A cell is 10 pixels wide and high, and the count is rounded to the nearest, ties to even. A
    // width of 806 gives 81 columns, which reach past the edge; 805 gives 80.
    GridCols = static_cast<std::int32_t>(RoundHalfEven(ImagePaint->Width / 10.0));
    GridRows = static_cast<std::int32_t>(RoundHalfEven(ImagePaint->Height / 10.0));
    Cells.SetLength(GridRows, GridCols);
    CellMarks.SetLength(GridRows, GridCols);
    Agents = std::make_unique<vcl::TObjectList<TAgent>>();
    SetColor(vcl::clBlack);
    BoundLeft = ImagePaint->Left - 5;
    BoundTop = ImagePaint->Top - 5;
    BoundRight = ImagePaint->Width - 5;
    BoundBottom = ImagePaint->Height - 5;
    MouseRadius = 50;
    Label_Radius->SetCaption(vcl::IntToStr(MouseRadius));
    ScrollBar1->SetPosition(MouseRadius);
    InteraktRadius = 40;
    LabelInterakt->SetCaption(vcl::IntToStr(InteraktRadius));
    ScrollBarInterakt->SetPosition(InteraktRadius);
    BackBuffer = std::make_unique<vcl::TBitmap>();
    BackBuffer->SetWidth(ImagePaint->Width);
    BackBuffer->SetHeight(ImagePaint->Height);
    // Needs GridRows, GridCols and the sized Cells table, so it follows them.
    CreateCells(ImagePaint->Canvas());
}

void TRuziVeduz::FormDestroy(vcl::TObject* /*Sender*/)
{
    FastPaths.CellView.Current = false; // the cells are about to go
    if (Agents) {
        Agents->SetCount(0); // releases the agents from the last to the first
        Agents.reset();
    }
    // Only the cells go here; the table keeps its shape until FinalizeVeskSteer. Setting the
    // entries to null makes a second call harmless, as deleting null does nothing.
    for (std::size_t i = Cells.size(); i-- > 0;) {
        for (std::size_t j = Cells[i].size(); j-- > 0;) {
            delete Cells[i][j];
            Cells[i][j] = nullptr;
        }
    }
}

void TRuziVeduz::ImagePaintMouseMove(vcl::TObject* /*Sender*/, vcl::TShiftState /*Shift*/, std::int32_t X,
    std::int32_t Y)
{
    // Only noted here; the next tick reads it as the centre of the mouse's force. Until the first
    // move it is 0, 0, the drawing area's top left corner.
    MouseX = X;
    MouseY = Y;
}

void TRuziVeduz::Button2MouseUp(vcl::TObject* /*Sender*/, vcl::TMouseButton /*Button*/, vcl::TShiftState /*Shift*/,
    std::int32_t /*X*/, std::int32_t /*Y*/)
{
    // The tick multiplies the mouse's force by this sign: 1 drives agents away from the mouse, -1
    // draws them to it.
    AttractSign = -AttractSign;
}

void TRuziVeduz::Button_CreateClick(vcl::TObject* /*Sender*/)
{
    // Memory running out part way leaves the list as the click found it: the agents made so far
    // are released, rather than left as an odd count that the label does not show.
    const std::int32_t before = Agents->Count();
    try {
        for (int k = 0; k < 100; ++k) {
            auto agent = std::make_unique<TAgent>();
            // X falls in 0 to 799, Y in 250 to 299, and both speeds in -1 to 1. The order of the
            // draws matters: swapping two of them gives a different crowd from the same random
            // seed.
            agent->SetX(RandomInt(800));
            agent->SetY(RandomInt(50) + 250);
            agent->SetVX(RandomInt(3) - 1);
            agent->SetVY(RandomInt(3) - 1);
            agent->SetRadius(3);
            agent->SetColor(vcl::clRed);
            // The unique_ptr still owns the agent while Add runs, so an agent that could not be
            // added is freed. Ownership is given up only after Add has succeeded.
            Agents->Add(agent.get());
            static_cast<void>(agent.release()); // the list owns it now
        }
    } catch (...) {
        Agents->SetCount(before);
        throw;
    }
    // Shows the new agents at once on the visible canvas, without waiting for the next frame.
    DrawAgents(ImagePaint->Canvas());
    Label2->SetCaption(vcl::IntToStr(Agents->Count()));
    NoteCrowdSize(Agents->Count());
}

void TRuziVeduz::Button_DeleteClick(vcl::TObject* /*Sender*/)
{
    Agents->SetCount(static_cast<std::int64_t>(Agents->Count()) - 100);
    Label2->SetCaption(vcl::IntToStr(Agents->Count()));
    NoteCrowdSize(Agents->Count());
}

void TRuziVeduz::ScrollBar1Change(vcl::TObject* /*Sender*/)
{
    MouseRadius = ScrollBar1->Position();
    Label_Radius->SetCaption(vcl::IntToStr(MouseRadius));
}

void TRuziVeduz::ScrollBarInteraktChange(vcl::TObject* /*Sender*/)
{
    // Used twice: as the reach of the neighbour pass and as the limit below which DrawConnections
    // joins two agents.
    InteraktRadius = ScrollBarInterakt->Position();
    LabelInterakt->SetCaption(vcl::IntToStr(InteraktRadius));
}

void TRuziVeduz::ApplicationEvents1Idle(vcl::TObject* /*Sender*/, bool& Done)
{
    // Asks for another idle call straight away, which is what keeps the simulation running without
    // a timer.
    Done = false;
    // The lines of this tick may read what this tick's neighbour pass left from its own table.
    const TFastPaths::TTick tick(FastPaths);
    const bool swarming = CheckB_Verbind->Checked();
    // Before the movement, so that all agents are compared at their places from the start of the
    // tick, and so that SteerTargets has a row for each agent the movement reads.
    if (swarming)
        UpdateNeighbors();

    // On the fast path every agent is moved there; the loop is the movement's literal form.
    const bool fast = FastPaths.Settings.Enabled;
    // The targets are handed over only while swarming. Otherwise the table is left from an earlier
    // pass and may be shorter than the list.
    if (fast)
        MoveAgentsFast(FastPaths, FastAgentView(FastPaths, *Agents),
            {MouseX, MouseY, MouseRadius, AttractSign, BoundLeft, BoundTop, BoundRight, BoundBottom,
                swarming ? SteerTargets.data() : nullptr},
            vcl::RandSeed);
    const std::int32_t n = fast ? 0 : Agents->Count();
    for (std::int32_t i = 0; i < n; ++i) {
        TAgent* a = (*Agents)[i];
        const std::int64_t d = PointDistance(a->X, a->Y, MouseX, MouseY);
        if (swarming) {
            // The mean of the old speed and the target: a speed of 1 with a target of 3 becomes 2.
            a->SetVX((a->VX + SteerTargets[i][0]) * 0.5);
            a->SetVY((a->VY + SteerTargets[i][1]) * 0.5);
        }
        // Near the mouse the force replaces the speed, the swarming mean included. With the mouse
        // at 100 and an agent at 130, VX is 3 times the sign; up to 5 pixels away on an axis, that
        // axis gets 0. The test is strict, so a radius of 0 switches the force off.
        if (d < MouseRadius) {
            // Whole numbers stored as reals: a zero force is +0.0.
            a->SetVX(static_cast<double>(
                AttractSign * RoundHalfEven(static_cast<double>(static_cast<std::int64_t>(a->X) - MouseX) * 0.1)));
            a->SetVY(static_cast<double>(
                AttractSign * RoundHalfEven(static_cast<double>(static_cast<std::int64_t>(a->Y) - MouseY) * 0.1)));
        } else {
            a->Jitter(0.1);
        }
        // Tested before the step, so an agent may stand outside the bounds until the next tick;
        // MarkOccupiedCells allows for that.
        if (a->X < BoundLeft)
            a->SetX(BoundRight);
        if (a->X > BoundRight)
            a->SetX(BoundLeft);
        if (a->Y < BoundTop)
            a->SetY(BoundBottom);
        if (a->Y > BoundBottom)
            a->SetY(BoundTop);
        // Places are whole pixels while speeds keep their fraction: a speed of 0.4 or 0.5 moves
        // nothing, 1.5 moves 2.
        a->SetX(static_cast<std::int32_t>(a->X + RoundHalfEven(a->VX)));
        a->SetY(static_cast<std::int32_t>(a->Y + RoundHalfEven(a->VY)));
    }

    // The occupied cells must all be known before their surroundings are marked. With the box off
    // the marks stay 0 and DrawCells paints a plain grid.
    if (CheckB_Zellen->Checked()) {
        MarkOccupiedCells();
        MarkSurroundings();
    }
    DrawFrame();
}

void TRuziVeduz::DrawFrame()
{
    // On the fast path the whole frame, its copy to the window included, is drawn band by band.
    if (FastPaths.Settings.Enabled) {
        const TAgentSpan agents = FastAgentView(FastPaths, *Agents);
        const TCellGrid cells = CellsFor(FastPaths);
        const TFrameScene frame{*BackBuffer, ImagePaint->Canvas().Bitmap(), cells, CellMarks, agents,
            CheckBox_Verbind->Checked(), FastPaths.NearestTable(agents), InteraktRadius, Positions};
        // If the bands decline, the steps below draw the whole frame, beginning with its
        // background.
        if (DrawFrameInBands(FastPaths, frame))
            return;
    }
    // The cells come first because they paint over the entire buffer; the lines go on top of them,
    // and the agents on top of both.
    DrawCells(BackBuffer->Canvas);
    if (CheckBox_Verbind->Checked())
        DrawConnections();
    DrawAgents(BackBuffer->Canvas);
    ImagePaint->Invalidate();
    vcl::BitBlt(ImagePaint->Canvas(), 0, 0, BackBuffer->Width(), BackBuffer->Height(), BackBuffer->Canvas, 0, 0,
        vcl::TRasterOp::SRCCOPY);
}

void TRuziVeduz::DrawAgents(vcl::TCanvas& Canvas)
{
    if (FastPaths.Settings.Enabled && DrawAgentsInBands(FastPaths, Canvas, FastAgentView(FastPaths, *Agents)))
        return;
    const std::int32_t n = Agents->Count();
    for (std::int32_t i = 0; i < n; ++i)
        Agents->Items(i)->Draw(Canvas);
}

void TRuziVeduz::UpdateNeighbors()
{
    if (FastPaths.Settings.Enabled
        && IndexedNeighborPass(FastPaths, FastAgentView(FastPaths, *Agents), InteraktRadius, Positions, SteerTargets,
            vcl::RandSeed))
        return;
    const std::int32_t n = Agents->Count();
    // Sized anew on each pass, since agents may have been created or deleted since the last one.
    SteerTargets.SetLength(n);
    Positions.SetLength(n);
    for (std::int32_t i = 0; i < n; ++i) {
        TAgent* a = (*Agents)[i];
        // No agent moves during the pass, so the rows all show the same moment. DrawConnections
        // uses them later, after the agents have moved on.
        Positions[i] = {a->X, a->Y};
        a->NeigborCheck(InteraktRadius, *Agents, i, SteerTargets[i]);
    }
}

namespace {

// Only agents that the last neighbour pass examined have a row and a nearest neighbour to join;
// agents created since (possible while swarming is off) are left out.
bool CoveredByLastPass(const TAgent& a, std::int32_t i)
{
    // The order of the tests matters: the list must be known not to be empty before its first
    // entry is read. With 100 rows from the last pass, an agent added at index 100 is left out.
    return i < Positions.Length() && !a.Neighbors.empty() && a.GetNeighbor(0) >= 0
        && a.GetNeighbor(0) < Positions.Length();
}

} // namespace

void TRuziVeduz::DrawConnections()
{
    if (FastPaths.Settings.Enabled) {
        const TAgentSpan agents = FastAgentView(FastPaths, *Agents);
        const TPassNearest* nearest = FastPaths.NearestTable(agents);
        // Two faster ways are tried in turn; the loop below runs only when both decline.
        if (DrawConnectionsInBands(FastPaths, BackBuffer->Canvas, agents, nearest, InteraktRadius, Positions)
            || DrawConnectionsFetchingAhead(BackBuffer->Canvas, agents, nearest, InteraktRadius, Positions))
            return;
    }
    vcl::TCanvas& canvas = BackBuffer->Canvas;
    const std::int32_t n = Agents->Count();
    for (std::int32_t i = 0; i < n; ++i) {
        const TAgent* a = (*Agents)[i];
        // Strictly nearer: with a radius of 40, a nearest neighbour at exactly 40 is not joined.
        if (static_cast<double>(InteraktRadius) > a->MinDist && CoveredByLastPass(*a, i)) {
            canvas.Pen.SetColor(vcl::clRed);
            canvas.MoveTo(Positions[i][0], Positions[i][1]);
            // Deleting agents does not shorten Positions, so k is still a valid row even when the
            // list has become shorter.
            const std::int32_t k = a->GetNeighbor(0);
            canvas.LineTo(Positions[k][0], Positions[k][1]);
        }
    }
}

void TRuziVeduz::CreateCells(vcl::TCanvas& Canvas)
{
    FastPaths.CellView.Current = false; // the fast paths' view of the cells is made again from these
    for (std::int32_t i = 0; i < GridRows; ++i) {
        for (std::int32_t j = 0; j < GridCols; ++j) {
            auto* c = new TCell;
            // Overwrites the entry without deleting what it held, so the table must hold no cells
            // when this runs.
            Cells[i][j] = c;
            // The cell's centre: column 3 lies at x = 35. MarkOccupiedCells reverses this formula,
            // so the two must change together.
            c->SetPositionX(j * 10 + 5);
            c->SetPositionY(i * 10 + 5);
            c->SetSize(6);
            c->Draw(Canvas);
        }
    }
}

void TRuziVeduz::MarkOccupiedCells()
{
    if (FastPaths.Settings.Enabled
        && MarkOccupiedCellsInWholeNumbers(FastPaths, FastAgentView(FastPaths, *Agents), CellsFor(FastPaths)))
        return;
    const std::int32_t n = Agents->Count();
    for (std::int32_t i = 0; i < n; ++i) {
        const TAgent* a = (*Agents)[i];
        // The nearest cell centre: X = 35 gives column 3 and X = 44 gives 4. Halfway values go to
        // the even column, so 30 gives 2 and 40 gives 4.
        const std::int64_t column = RoundHalfEven((a->X - 5.0) / 10.0);
        const std::int64_t row = RoundHalfEven((a->Y - 5.0) / 10.0);
        // Agents may be off the grid, for instance X = -2, which rounds to column -1; they mark
        // nothing.
        if (column >= 0 && column <= GridCols - 1 && row >= 0 && row <= GridRows - 1)
            Cells[row][column]->SetState(10);
    }
}

void TRuziVeduz::MarkSurroundings()
{
    if (FastPaths.Settings.Enabled && MarkSurroundingsFromOneRead(FastPaths, CellsFor(FastPaths), CellMarks))
        return;
    // Leaves out the outermost rows and columns, because MarkCell reads all eight neighbours.
    // Border cells keep the mark 0 but still count as neighbours of the inner ones.
    for (std::int32_t row = 1; row <= GridRows - 2; ++row)
        for (std::int32_t column = 1; column <= GridCols - 2; ++column)
            MarkCell(row, column);
}

void TRuziVeduz::MarkCell(std::int32_t Row, std::int32_t Column)
{
    // Reads the states and writes to the separate CellMarks, so a mark made here cannot influence
    // the next cell. One occupied cell well inside the grid gets 10 and the eight around it get 1.
    // A 0 is never written, so the marks must be 0 beforehand.
    int count = 0;
    for (std::int32_t r = Row - 1; r <= Row + 1; ++r)
        for (std::int32_t c = Column - 1; c <= Column + 1; ++c)
            if (Cells[r][c]->State() == 10)
                ++count;
    if (Cells[Row][Column]->State() == 10)
        CellMarks[Row][Column] = 10;
    else if (count > 0)
        CellMarks[Row][Column] = 1;
}

void TRuziVeduz::DrawCells(vcl::TCanvas& Canvas)
{
    if (FastPaths.Settings.Enabled
        && DrawCellsFromPreparedPicture(FastPaths, Canvas, BackBuffer.get(), CellsFor(FastPaths), CellMarks,
            Agents->Count()))
        return;
    Canvas.Brush.SetColor(vcl::clBlack);
    Canvas.Pen.SetColor(vcl::clGreen);
    // Covers the whole buffer, which wipes out the previous frame.
    Canvas.Rectangle(0, 0, BackBuffer->Width(), BackBuffer->Height());
    for (std::int32_t i = 0; i < GridRows; ++i) {
        for (std::int32_t j = 0; j < GridCols; ++j) {
            TCell* c = Cells[i][j];
            c->SetFillColor(0);
            c->SetState(CellMarks[i][j]);
            // Colours have blue in the high byte, as usual in the VCL, so 0xFF0000 is blue and not
            // red.
            if (c->State() == 1)
                c->SetFillColor(0x00FFA57D);
            else if (c->State() == 10)
                c->SetFillColor(0xFF0000);
            c->Draw(Canvas);
            // Mark and state are both cleared once drawn, because the marking passes only ever set
            // them. Without this, a cell would stay coloured after its agent had left.
            CellMarks[i][j] = 0;
            c->SetState(0);
        }
    }
}
