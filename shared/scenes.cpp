// Scene builders shared by the tests, the benchmarks and the tools.
#include "scenes.h"

#include <nlohmann/json.hpp>

// Sets up scenes on a form: agents put straight into its list, check boxes set and the create
// button clicked, plus a layout as JSON text with another drawing area size.
std::string LayoutWithImageSize(int width, int height)
{
    nlohmann::json layout = nlohmann::json::parse(RuziVeduzLayout);
    for (auto& c : layout["components"]) {
        // Without a component of this name, the sizes come back as they were.
        if (c["name"] == "ImagePaint") {
            c["width"] = width;
            c["height"] = height;
        }
    }
    return layout.dump();
}

TAgent* PlaceAgent(TRuziVeduz& form, std::int32_t x, std::int32_t y, double vx, double vy)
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

void SetChecks(TRuziVeduz& form, bool swarming, bool cells, bool lines)
{
    form.CheckB_Verbind->SetChecked(swarming);
    form.CheckB_Zellen->SetChecked(cells);
    form.CheckBox_Verbind->SetChecked(lines);
}

void ClickCreate(TRuziVeduz& form, long long agents)
{
    // Rounds up to whole hundreds: 250 takes three clicks, zero or less takes none.
    for (long long k = 0; k < agents; k += 100)
        form.Button_Create->Click();
}
