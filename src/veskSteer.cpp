// The main window: start-up, handlers, the tick with its passes, and shut-down.
#include "veskSteer.h"

#include "framecache.h"
#include "neighborgrid.h"
#include "vcl/rtl.h"

#include <cstddef>
#include <cstdint>
#include <memory>

using vcl::RandomInt;
using vcl::RoundHalfEven;

TVeskSteerState VeskSteerState;
bool UseFastPaths = true;

void InitializeVeskSteer()
{
    VeskSteerState = TVeskSteerState();
}

namespace {

template <class Table>
void ReleaseTable(Table& table, const char* name)
{
    Table().swap(table);
    vcl::NotifyRelease(name, &table);
}

} // namespace

void FinalizeVeskSteer()
{
    ReleaseTable(Cells, "Cells");
    ReleaseTable(CellMarks, "CellMarks");
    ReleaseTable(Positions, "Positions");
    ReleaseTable(SteerTargets, "SteerTargets");
}

std::int64_t PointDistance(std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2)
{
    return vcl::RoundedDistance(static_cast<std::int64_t>(X1) - X2, static_cast<std::int64_t>(Y1) - Y2);
}

TRuziVeduz::TRuziVeduz(std::int32_t ppi, const char* layout)
{
    using namespace std::placeholders;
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
    LoadLayout(layout, ppi, b);
}

TRuziVeduz::~TRuziVeduz()
{
    DoDestroy();
}

void TRuziVeduz::FormCreate(vcl::TObject* /*Sender*/)
{
    GridCols = static_cast<std::int32_t>(RoundHalfEven(ImagePaint->Width / 10.0));
    GridRows = static_cast<std::int32_t>(RoundHalfEven(ImagePaint->Height / 10.0));
    Cells.assign(static_cast<std::size_t>(GridRows), std::vector<TCell*>(static_cast<std::size_t>(GridCols), nullptr));
    CellMarks.assign(static_cast<std::size_t>(GridRows),
        std::vector<std::int32_t>(static_cast<std::size_t>(GridCols), 0));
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
    CreateCells(ImagePaint->Canvas());
}

void TRuziVeduz::FormDestroy(vcl::TObject* /*Sender*/)
{
    if (Agents) {
        Agents->SetCount(0); // releases the agents from the last to the first
        Agents.reset();
    }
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
    MouseX = X;
    MouseY = Y;
}

void TRuziVeduz::Button2MouseUp(vcl::TObject* /*Sender*/, vcl::TMouseButton /*Button*/, vcl::TShiftState /*Shift*/,
    std::int32_t /*X*/, std::int32_t /*Y*/)
{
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
            agent->SetX(RandomInt(800));
            agent->SetY(RandomInt(50) + 250);
            agent->SetVX(RandomInt(3) - 1);
            agent->SetVY(RandomInt(3) - 1);
            agent->SetRadius(3);
            agent->SetColor(vcl::clRed);
            Agents->Add(agent.get());
            agent.release(); // the list owns it now
        }
    } catch (...) {
        Agents->SetCount(before);
        throw;
    }
    DrawAgents(ImagePaint->Canvas());
    Label2->SetCaption(vcl::IntToStr(Agents->Count()));
}

void TRuziVeduz::Button_DeleteClick(vcl::TObject* /*Sender*/)
{
    Agents->SetCount(static_cast<std::int64_t>(Agents->Count()) - 100);
    Label2->SetCaption(vcl::IntToStr(Agents->Count()));
}

void TRuziVeduz::ScrollBar1Change(vcl::TObject* /*Sender*/)
{
    MouseRadius = ScrollBar1->Position();
    Label_Radius->SetCaption(vcl::IntToStr(MouseRadius));
}

void TRuziVeduz::ScrollBarInteraktChange(vcl::TObject* /*Sender*/)
{
    InteraktRadius = ScrollBarInterakt->Position();
    LabelInterakt->SetCaption(vcl::IntToStr(InteraktRadius));
}

void TRuziVeduz::ApplicationEvents1Idle(vcl::TObject* /*Sender*/, bool& Done)
{
    Done = false;
    const bool swarming = CheckB_Verbind->Checked();
    if (swarming)
        UpdateNeighbors();

    const std::int32_t n = Agents->Count();
    for (std::int32_t i = 0; i < n; ++i) {
        TAgent* a = (*Agents)[i];
        const std::int64_t d = PointDistance(a->X, a->Y, MouseX, MouseY);
        if (swarming) {
            a->SetVX((a->VX + SteerTargets[static_cast<std::size_t>(i)][0]) * 0.5);
            a->SetVY((a->VY + SteerTargets[static_cast<std::size_t>(i)][1]) * 0.5);
        }
        if (d < MouseRadius) {
            // Whole numbers stored as reals: a zero force is +0.0.
            a->SetVX(static_cast<double>(
                AttractSign * RoundHalfEven(static_cast<double>(static_cast<std::int64_t>(a->X) - MouseX) * 0.1)));
            a->SetVY(static_cast<double>(
                AttractSign * RoundHalfEven(static_cast<double>(static_cast<std::int64_t>(a->Y) - MouseY) * 0.1)));
        } else {
            a->Jitter(0.1);
        }
        if (a->X < BoundLeft)
            a->SetX(BoundRight);
        if (a->X > BoundRight)
            a->SetX(BoundLeft);
        if (a->Y < BoundTop)
            a->SetY(BoundBottom);
        if (a->Y > BoundBottom)
            a->SetY(BoundTop);
        a->SetX(static_cast<std::int32_t>(a->X + RoundHalfEven(a->VX)));
        a->SetY(static_cast<std::int32_t>(a->Y + RoundHalfEven(a->VY)));
    }

    if (CheckB_Zellen->Checked()) {
        MarkOccupiedCells();
        MarkSurroundings();
    }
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
    const std::int32_t n = Agents->Count();
    for (std::int32_t i = 0; i < n; ++i)
        Agents->Items(i)->Draw(Canvas);
}

void TRuziVeduz::UpdateNeighbors()
{
    if (UseFastPaths && IndexedNeighborPass(*Agents, InteraktRadius, Positions, SteerTargets))
        return;
    const std::int32_t n = Agents->Count();
    SteerTargets.resize(static_cast<std::size_t>(n), {0.0, 0.0});
    Positions.resize(static_cast<std::size_t>(n), {0, 0});
    for (std::int32_t i = 0; i < n; ++i) {
        TAgent* a = (*Agents)[i];
        Positions[static_cast<std::size_t>(i)] = {a->X, a->Y};
        a->NeigborCheck(InteraktRadius, *Agents, i, SteerTargets[static_cast<std::size_t>(i)]);
    }
}

void TRuziVeduz::DrawConnections()
{
    vcl::TCanvas& canvas = BackBuffer->Canvas;
    const std::int32_t n = Agents->Count();
    for (std::int32_t i = 0; i < n; ++i) {
        if (UseFastPaths) {
            // Each agent and its list lie somewhere on the heap: fetch them ahead of the loop.
            if (i + 16 < n)
                __builtin_prefetch((*Agents)[i + 16]);
            if (i + 8 < n)
                __builtin_prefetch((*Agents)[i + 8]->Neighbors.data());
        }
        const TAgent* a = (*Agents)[i];
        if (!(static_cast<double>(InteraktRadius) > a->MinDist))
            continue;
        // Only agents that the last neighbour pass examined have a row and a nearest neighbour
        // to join; agents created since (possible while swarming is off) are left out.
        if (static_cast<std::size_t>(i) >= Positions.size() || a->Neighbors.empty())
            continue;
        const std::int32_t k = a->GetNeighbor(0);
        if (k < 0 || static_cast<std::size_t>(k) >= Positions.size())
            continue;
        canvas.Pen.SetColor(vcl::clRed);
        canvas.MoveTo(Positions[static_cast<std::size_t>(i)][0], Positions[static_cast<std::size_t>(i)][1]);
        canvas.LineTo(Positions[static_cast<std::size_t>(k)][0], Positions[static_cast<std::size_t>(k)][1]);
    }
}

void TRuziVeduz::CreateCells(vcl::TCanvas& Canvas)
{
    for (std::int32_t i = 0; i < GridRows; ++i) {
        for (std::int32_t j = 0; j < GridCols; ++j) {
            auto* c = new TCell;
            Cells[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = c;
            c->SetPositionX(j * 10 + 5);
            c->SetPositionY(i * 10 + 5);
            c->SetSize(6);
            c->Draw(Canvas);
        }
    }
}

namespace {

// RoundHalfEven((v - 5) / 10) in whole numbers. The quotient is a tie only when the remainder is
// exactly 5, and then the double holds the tie exactly; any other remainder lies a tenth or more
// from the tie, far beyond the division's rounding. So the result is the same, without the
// division and the rounding call.
inline std::int64_t NearestCellIndex(std::int64_t v)
{
    const std::int64_t t = v - 5;
    std::int64_t q = t / 10, r = t % 10;
    if (r < 0) {
        q -= 1;
        r += 10;
    }
    return q + ((r > 5 || (r == 5 && (q & 1) != 0)) ? 1 : 0);
}

// Which cells hold an agent, read once from their States for the 3 by 3 counts.
std::vector<std::uint8_t> Occupied;

} // namespace

void TRuziVeduz::MarkOccupiedCells()
{
    const std::int32_t n = Agents->Count();
    for (std::int32_t i = 0; i < n; ++i) {
        const TAgent* a = (*Agents)[i];
        const std::int64_t column = UseFastPaths ? NearestCellIndex(a->X) : RoundHalfEven((a->X - 5.0) / 10.0);
        const std::int64_t row = UseFastPaths ? NearestCellIndex(a->Y) : RoundHalfEven((a->Y - 5.0) / 10.0);
        if (column >= 0 && column <= GridCols - 1 && row >= 0 && row <= GridRows - 1)
            Cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)]->SetState(10);
    }
}

void TRuziVeduz::MarkSurroundings()
{
    if (UseFastPaths && GridRows >= 3 && GridCols >= 3) {
        // What MarkCell decides for every interior cell, from one read of each cell's State.
        const std::size_t rows = static_cast<std::size_t>(GridRows), cols = static_cast<std::size_t>(GridCols);
        Occupied.resize(rows * cols);
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t c = 0; c < cols; ++c)
                Occupied[r * cols + c] = Cells[r][c]->State() == 10 ? 1 : 0;
        for (std::size_t r = 1; r + 1 < rows; ++r) {
            const std::uint8_t* above = &Occupied[(r - 1) * cols];
            const std::uint8_t* here = &Occupied[r * cols];
            const std::uint8_t* below = &Occupied[(r + 1) * cols];
            std::vector<std::int32_t>& marks = CellMarks[r];
            for (std::size_t c = 1; c + 1 < cols; ++c) {
                if (here[c])
                    marks[c] = 10;
                else if (above[c - 1] | above[c] | above[c + 1] | here[c - 1] | here[c + 1] | below[c - 1] | below[c]
                    | below[c + 1])
                    marks[c] = 1;
            }
        }
        return;
    }
    for (std::int32_t row = 1; row <= GridRows - 2; ++row)
        for (std::int32_t column = 1; column <= GridCols - 2; ++column)
            MarkCell(row, column);
}

void TRuziVeduz::MarkCell(std::int32_t Row, std::int32_t Column)
{
    int count = 0;
    for (std::int32_t r = Row - 1; r <= Row + 1; ++r)
        for (std::int32_t c = Column - 1; c <= Column + 1; ++c)
            if (Cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]->State() == 10)
                ++count;
    std::int32_t& mark = CellMarks[static_cast<std::size_t>(Row)][static_cast<std::size_t>(Column)];
    if (Cells[static_cast<std::size_t>(Row)][static_cast<std::size_t>(Column)]->State() == 10)
        mark = 10;
    else if (count > 0)
        mark = 1;
}

namespace {

// The unmarked grid as DrawCells draws it into the BackBuffer.
TGridImage GridImage;

vcl::TColor MarkColor(std::int32_t mark)
{
    return mark == 1 ? 0x00FFA57D : mark == 10 ? 0xFF0000 : 0;
}

} // namespace

void TRuziVeduz::DrawCells(vcl::TCanvas& Canvas)
{
    if (UseFastPaths && BackBuffer && &Canvas == &BackBuffer->Canvas
        && GridImage.Prepare(BackBuffer->Width(), BackBuffer->Height(), Canvas.Pen.Width(), Cells)) {
        // The prepared picture is the clearing rectangle and every cell drawn unmarked; only the
        // marked cells' fills differ from it. The cells and the canvas end as the drawing leaves them.
        GridImage.CopyTo(*BackBuffer);
        Canvas.Brush.SetColor(vcl::clBlack);
        Canvas.Pen.SetColor(vcl::clGreen);
        std::size_t k = 0;
        for (std::size_t i = 0; i < Cells.size(); ++i) {
            for (std::size_t j = 0; j < Cells[i].size(); ++j, ++k) {
                TCell* c = Cells[i][j];
                std::int32_t& mark = CellMarks[i][j];
                const vcl::TColor fill = MarkColor(mark);
                c->SetFillColor(fill);
                if (fill != 0)
                    GridImage.FillCell(*BackBuffer, k, vcl::ColorToPixel(fill));
                mark = 0;
                c->SetState(0);
            }
        }
        if (k > 0) { // the last cell's drawing is what the canvas keeps
            Canvas.Pen.SetWidth(1);
            Canvas.Brush.SetColor(Cells.back().back()->FillColor());
        }
        return;
    }
    Canvas.Brush.SetColor(vcl::clBlack);
    Canvas.Pen.SetColor(vcl::clGreen);
    Canvas.Rectangle(0, 0, BackBuffer->Width(), BackBuffer->Height());
    for (std::int32_t i = 0; i < GridRows; ++i) {
        for (std::int32_t j = 0; j < GridCols; ++j) {
            TCell* c = Cells[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
            std::int32_t& mark = CellMarks[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
            c->SetFillColor(0);
            c->SetState(mark);
            if (c->State() == 1)
                c->SetFillColor(0x00FFA57D);
            else if (c->State() == 10)
                c->SetFillColor(0xFF0000);
            c->Draw(Canvas);
            mark = 0;
            c->SetState(0);
        }
    }
}
