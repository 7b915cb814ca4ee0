// The main window TRuziVeduz: its handlers, the simulation tick and its passes, and the unit's shared state.
#pragma once

#include "agenten.h"
#include "cell.h"
#include "fast/fastpaths.h"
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
// the handlers and the tick, released by FinalizeVeskSteer (program exit). Gathered in one struct
// so that each run of the program keeps its own (several may live in one process, see
// TProgramRun); the unit's names below are the current run's variables.
struct TVeskSteerState {
    std::int32_t GridRows = 0, GridCols = 0;
    std::int32_t BoundLeft = 0, BoundTop = 0, BoundRight = 0, BoundBottom = 0;
    std::int32_t MouseRadius = 0, InteraktRadius = 0;
    std::int32_t MouseX = 0, MouseY = 0;
    std::int32_t AttractSign = 1;
    std::unique_ptr<vcl::TBitmap> BackBuffer;
    vcl::TDynArray<vcl::TDynArray<TCell*>> Cells; // [row][column]; the window owns the cells
    vcl::TDynArray<vcl::TDynArray<std::int32_t>> CellMarks; // [row][column]: 0, 1 or 10; all 0 between ticks
    vcl::TDynArray<std::array<std::int32_t, 2>> Positions; // per agent of the last neighbour pass: X, Y
    vcl::TDynArray<std::array<double, 2>> SteerTargets; // per agent of the last neighbour pass: VX, VY
};

// The current run's unit state. The names are bound once, at compile time, to its fields, so the
// code reads and costs as with plain unit variables; a run becomes current by swapping its state in.
extern TVeskSteerState VeskSteerState;
inline std::int32_t& GridRows = VeskSteerState.GridRows;
inline std::int32_t& GridCols = VeskSteerState.GridCols;
inline std::int32_t& BoundLeft = VeskSteerState.BoundLeft;
inline std::int32_t& BoundTop = VeskSteerState.BoundTop;
inline std::int32_t& BoundRight = VeskSteerState.BoundRight;
inline std::int32_t& BoundBottom = VeskSteerState.BoundBottom;
inline std::int32_t& MouseRadius = VeskSteerState.MouseRadius;
inline std::int32_t& InteraktRadius = VeskSteerState.InteraktRadius;
inline std::int32_t& MouseX = VeskSteerState.MouseX;
inline std::int32_t& MouseY = VeskSteerState.MouseY;
inline std::int32_t& AttractSign = VeskSteerState.AttractSign;
inline std::unique_ptr<vcl::TBitmap>& BackBuffer = VeskSteerState.BackBuffer;
inline vcl::TDynArray<vcl::TDynArray<TCell*>>& Cells = VeskSteerState.Cells;
inline vcl::TDynArray<vcl::TDynArray<std::int32_t>>& CellMarks = VeskSteerState.CellMarks;
inline vcl::TDynArray<std::array<std::int32_t, 2>>& Positions = VeskSteerState.Positions;
inline vcl::TDynArray<std::array<double, 2>>& SteerTargets = VeskSteerState.SteerTargets;

// Program start: every variable zero or empty, AttractSign 1.
void InitializeVeskSteer();
// Program exit, after the window is gone: releases Cells, CellMarks, Positions, SteerTargets.
void FinalizeVeskSteer();

// Rounded distance between two points.
std::int64_t PointDistance(std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2);

// The agents as the fast paths take them, by list index: made again for every pass outside a tick,
// once within one.
TAgentSpan FastAgentView(TFastPaths& Fast, const vcl::TObjectList<TAgent>& Agents);

class TRuziVeduz : public vcl::TForm {
public:
    // Loads the stored layout scaled to ppi; FormCreate runs before the constructor returns.
    // Another layout of the same components may be given (tests use other drawing-area sizes).
    // The passes run on Fast's paths as its settings say (the literal steps alone when they are
    // off); Fast outlives the window.
    explicit TRuziVeduz(TFastPaths& Fast, std::int32_t ppi = vcl::DesignPixelsPerInch,
        const char* layout = RuziVeduzLayout);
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
    // The run's fast paths, which hold the storage of the agents' lists: made before the agents,
    // gone after them.
    TFastPaths& FastPaths;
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
    // The tick's frame after the marking: the cells, the connections where they are ticked, the
    // agents, and the back buffer shown in the drawing area.
    void DrawFrame();
};
