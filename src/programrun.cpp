// Start-up and shut-down of one run, and switching between runs that live side by side.
#include "programrun.h"

#include "vcl/rtl.h"

#include <utility>

namespace {

TProgramRun* CurrentRun = nullptr;

} // namespace

// Everything of a run that the program's code reaches by a process-wide name.
struct TProgramRun::TSwappedState {
    std::uint32_t RandSeed = 0;
    vcl::TApplication Application;
    TVeskSteerState Unit;
};

TProgramRun::TProgramRun(std::int32_t ppi, const char* layout, TErrorSink sink, vcl::TApplicationBackend* backend)
    : FOther(std::make_unique<TSwappedState>())
{
    FOther->Application.Title = "RuziVeduz";
    FOther->Application.ExceptionSink = std::move(sink);
    FOther->Application.SetBackend(backend);
    MakeCurrent();
    try {
        vcl::RandSeed = 0;
        InitializeVeskSteer();
        FUnitInitialized = true;
        FForm = std::make_unique<TRuziVeduz>(FFast, ppi, layout);
        vcl::Application.MainForm = FForm.get();
    } catch (...) {
        Close();
        throw;
    }
}

TProgramRun::~TProgramRun()
{
    Close();
}

void TProgramRun::Close() noexcept
{
    MakeCurrent();
    // As at program exit: the window first, then the unit.
    vcl::Application.MainForm = nullptr;
    FForm.reset();
    if (FUnitInitialized)
        FinalizeVeskSteer();
    FUnitInitialized = false;
    SwapState();
    CurrentRun = nullptr;
}

void TProgramRun::SwapState()
{
    std::swap(vcl::RandSeed, FOther->RandSeed);
    std::swap(vcl::Application, FOther->Application);
    std::swap(VeskSteerState, FOther->Unit);
}

void TProgramRun::MakeCurrent()
{
    if (CurrentRun == this)
        return;
    if (CurrentRun)
        CurrentRun->SwapState(); // the process-wide names hold what they held before any run
    SwapState();
    CurrentRun = this;
}

bool TProgramRun::IsCurrent() const
{
    return CurrentRun == this;
}

bool TProgramRun::Idle()
{
    MakeCurrent();
    return vcl::Application.Idle();
}

void TProgramRun::Run()
{
    MakeCurrent();
    vcl::Application.Run();
}
