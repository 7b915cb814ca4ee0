// Start-up and shut-down of one run, and switching between runs that live side by side.
#include "programrun.h"

#include "vcl/rtl.h"

#include <utility>

namespace {

TProgramRun* CurrentRun = nullptr;

} // namespace

std::uint32_t RandomStateOfSeed(std::uint32_t seed)
{
    if (seed == 0)
        return 0;
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return static_cast<std::uint32_t>(z >> 32);
}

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

void TProgramRun::Seed(std::uint32_t seed)
{
    MakeCurrent();
    vcl::RandSeed = RandomStateOfSeed(seed);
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
