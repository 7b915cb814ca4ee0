// Scenes shared by the tests, the benchmarks and the tools: agents placed by hand, the check boxes, other layouts.
#pragma once

#include "veskSteer.h"

#include <cstdint>
#include <string>

// The stored layout with the drawing area resized (at 120 ppi).
std::string LayoutWithImageSize(int width, int height);

// An agent placed by hand, as "Create Pts" makes them but at a chosen spot.
TAgent* PlaceAgent(TRuziVeduz& form, std::int32_t x, std::int32_t y, double vx = 0, double vy = 0);

// Ticks or unticks "Swarming", "Zellen markieren" and "Verbindungen".
void SetChecks(TRuziVeduz& form, bool swarming, bool cells, bool lines);

// Clicks "Create Pts" until at least `agents` more agents are alive.
void ClickCreate(TRuziVeduz& form, long long agents);
