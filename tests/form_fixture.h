// Fixture for tests of the main window: a fresh program state, errors captured instead of shown.
#pragma once

#include "programrun.h"
#include "scenes.h"
#include "veskSteer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class FormTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        vcl::ReleaseObserver = nullptr; // it may refer to the finished test's locals
        Close();
    }

    // Starts the program afresh (the previous run, if any, shut down first).
    TRuziVeduz& Open(std::int32_t ppi = 120, const std::string& layout = RuziVeduzLayout)
    {
        Close(); // the old window releases its cells before the new one shapes the tables
        LayoutText = layout;
        Run = std::make_unique<TProgramRun>(ppi, LayoutText.c_str(),
            [this](const std::string& m) { Errors.push_back(m); });
        Form = &Run->Form();
        return *Form;
    }

    // Shuts the program down: the window, then the unit.
    void Close()
    {
        Form = nullptr;
        Run.reset();
    }

    TAgent* Place(std::int32_t x, std::int32_t y, double vx = 0, double vy = 0)
    {
        return PlaceAgent(*Form, x, y, vx, vy);
    }

    TAgent& Agent(int i) { return *Form->Agents->Items(i); }

    // Idle calls as the message loop makes them.
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            Run->Idle();
    }

    vcl::TColor FramePixel(int x, int y) { return Form->ImagePaint->Canvas().Pixels(x, y); }

    void SetChecks(bool swarming, bool cells, bool lines) { ::SetChecks(*Form, swarming, cells, lines); }

    std::unique_ptr<TProgramRun> Run;
    TRuziVeduz* Form = nullptr;
    std::vector<std::string> Errors;
    std::string LayoutText;
};

// A seed from which the next `draws` draws of RandomInt(3) are all 1, so that many jitters
// (two draws each) add nothing.
inline std::uint32_t SeedForStillJitter(int draws = 2)
{
    for (std::uint32_t s = 0;; ++s) {
        vcl::RandSeed = s;
        int k = 0;
        while (k < draws && vcl::RandomInt(3) == 1)
            ++k;
        if (k == draws)
            return s;
    }
}
