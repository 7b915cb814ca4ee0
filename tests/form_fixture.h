// Fixture for tests of the main window: a fresh program state, errors captured instead of shown.
#pragma once

#include "veskSteer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

// The stored layout with the drawing area resized (at 120 ppi).
inline std::string LayoutWithImageSize(int width, int height)
{
    nlohmann::json layout = nlohmann::json::parse(RuziVeduzLayout);
    for (auto& c : layout["components"]) {
        if (c["name"] == "ImagePaint") {
            c["width"] = width;
            c["height"] = height;
        }
    }
    return layout.dump();
}

// An agent placed by hand, as "Create Pts" makes them but at a chosen spot.
inline TAgent* PlaceAgent(TRuziVeduz& form, std::int32_t x, std::int32_t y, double vx = 0, double vy = 0)
{
    auto* a = new TAgent;
    a->SetX(x);
    a->SetY(y);
    a->SetVX(vx);
    a->SetVY(vy);
    a->SetRadius(3);
    a->SetColor(vcl::clRed);
    form.Agents->Add(a);
    return a;
}

// Ticks or unticks "Swarming", "Zellen markieren" and "Verbindungen".
inline void SetChecks(TRuziVeduz& form, bool swarming, bool cells, bool lines)
{
    form.CheckB_Verbind->SetChecked(swarming);
    form.CheckB_Zellen->SetChecked(cells);
    form.CheckBox_Verbind->SetChecked(lines);
}

class FormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vcl::RandSeed = 0;
        InitializeVeskSteer();
        vcl::Application.ExceptionSink = [this](const std::string& m) { Errors.push_back(m); };
    }

    void TearDown() override
    {
        vcl::ReleaseObserver = nullptr; // it may refer to the finished test's locals
        Form.reset();
        FinalizeVeskSteer();
        vcl::Application.ExceptionSink = nullptr;
    }

    TRuziVeduz& Open(std::int32_t ppi = 120, const std::string& layout = RuziVeduzLayout)
    {
        Form.reset(); // the old window releases its cells before the new one shapes the tables
        LayoutText = layout;
        Form = std::make_unique<TRuziVeduz>(ppi, LayoutText.c_str());
        return *Form;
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
            vcl::Application.Idle();
    }

    vcl::TColor FramePixel(int x, int y) { return Form->ImagePaint->Canvas().Pixels(x, y); }

    void SetChecks(bool swarming, bool cells, bool lines) { ::SetChecks(*Form, swarming, cells, lines); }

    std::unique_ptr<TRuziVeduz> Form;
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
