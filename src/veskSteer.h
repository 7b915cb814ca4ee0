// The main window TRuziVeduz: its handlers, the simulation tick and its passes, and the unit's shared state.
#pragma once

#include "agenten.h"
#include "cell.h"
#include "vcl/application.h"
#include "vcl/controls.h"
#include "vcl/dynarray.h"
#include "vcl/forms.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The stored layout of the window, compiled in.
extern const char* const RuziVeduzLayout;

// Unit state. Set up by InitializeVeskSteer (program start), shaped by FormCreate, changed by
// the handlers and the tick, released by FinalizeVeskSteer (program exit).
extern std::int32_t GridRows, GridCols;
extern std::int32_t BoundLeft, BoundTop, BoundRight, BoundBottom;
extern std::int32_t MouseRadius, InteraktRadius;
extern std::int32_t MouseX, MouseY;
extern std::int32_t AttractSign;
extern std::unique_ptr<vcl::TBitmap> BackBuffer;
extern vcl::TDynArray<vcl::TDynArray<TCell*>> Cells; // [row][column]; the window owns the cells
extern vcl::TDynArray<vcl::TDynArray<std::int32_t>> CellMarks; // [row][column]: 0, 1 or 10; all 0 between ticks
extern vcl::TDynArray<std::array<std::int32_t, 2>> Positions; // per agent of the last neighbour pass: X, Y
extern vcl::TDynArray<std::array<double, 2>> SteerTargets; // per agent of the last neighbour pass: VX, VY
// The tick's indexed neighbour pass and prepared grid picture (the default); false runs the plain
// pairwise scan and cell-by-cell grid drawing they must match, result for result, pixel for pixel.
extern bool UseFastPaths;

// Program start: every variable zero or empty, AttractSign 1.
void InitializeVeskSteer();
// Program exit, after the window is gone: releases Cells, CellMarks, Positions, SteerTargets.
void FinalizeVeskSteer();

// Rounded distance between two points.
std::int64_t PointDistance(std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2);

class TRuziVeduz : public vcl::TForm {
public:
    // Loads the stored layout scaled to ppi; FormCreate runs before the constructor returns.
    // Another layout of the same components may be given (tests use other drawing-area sizes).
    explicit TRuziVeduz(std::int32_t ppi = vcl::DesignPixelsPerInch, const char* layout = RuziVeduzLayout);
    ~TRuziVeduz() override;

    vcl::TScrollBar* ScrollBar1 = nullptr;
    vcl::TApplicationEvents* ApplicationEvents1 = nullptr;
    vcl::TImage* ImagePaint = nullptr;
    vcl::TLabel* Label1 = nullptr;
    vcl::TLabel* Label2 = nullptr;
    vcl::TButton* Button_Delete = nullptr;
    vcl::TButton* Button2 = nullptr;
    vcl::TLabel* Label3 = nullptr;
    vcl::TLabel* Label_Radius = nullptr;
    vcl::TCheckBox* CheckB_Zellen = nullptr;
    vcl::TCheckBox* CheckB_Verbind = nullptr; // "Swarming"
    vcl::TButton* Button_Create = nullptr;
    vcl::TLabel* Label4 = nullptr;
    vcl::TLabel* LabelInterakt = nullptr;
    vcl::TScrollBar* ScrollBarInterakt = nullptr;
    vcl::TCheckBox* CheckBox_Verbind = nullptr; // "Verbindungen"
    std::unique_ptr<vcl::TObjectList<TAgent>> Agents;

    void FormCreate(vcl::TObject* Sender);
    void FormDestroy(vcl::TObject* Sender);
    void ImagePaintMouseMove(vcl::TObject* Sender, vcl::TShiftState Shift, std::int32_t X, std::int32_t Y);
    void Button2MouseUp(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, std::int32_t X,
        std::int32_t Y);
    void Button_CreateClick(vcl::TObject* Sender);
    void Button_DeleteClick(vcl::TObject* Sender);
    void ScrollBar1Change(vcl::TObject* Sender);
    void ScrollBarInteraktChange(vcl::TObject* Sender);
    // One simulation step and one frame.
    void ApplicationEvents1Idle(vcl::TObject* Sender, bool& Done);

    void DrawAgents(vcl::TCanvas& Canvas);
    void UpdateNeighbors();
    void DrawConnections();
    void CreateCells(vcl::TCanvas& Canvas);
    void MarkOccupiedCells();
    void MarkSurroundings();
    void MarkCell(std::int32_t Row, std::int32_t Column);
    void DrawCells(vcl::TCanvas& Canvas);
};
