#pragma once

#include "diagnosis/BoardModel.h"
#include "troubleshoot/LightMap.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace tarnscope {

// LEDs in one "Light Rang" of the settings (Single Board Mode): range k is
// LEDs 64k..64k+63. A page scroll moves by one range.
constexpr int LIGHT_RANGE_LEDS = 64;
// LEDs a line scroll (arrow key, wheel step) moves by.
constexpr int LINE_SCROLL_LEDS = 8;
// The narrowest LED pitch in pixels; an axis that does not fit scrolls.
constexpr int MIN_LED_PITCH = 4;

// What colour a bar takes.
enum class BarTone {
    Uncounted, // LEDs 0..2 and the last two: the analysis never counts them
    Normal,
    Low, // last reading below the low threshold
    High, // last reading above the high threshold
    Dark, // three readings or more in 0..105
    Weak, // three readings or more in 124..130
};

struct LightThresholds {
    std::uint8_t low;
    std::uint8_t high;
};

// One axis of the plot.
struct LightStripRequest {
    int axis = SCAN_AXIS_X;
    PixelRect area; // title line, values and block labels
    int firstLed = 0; // leftmost LED shown, kept inside the axis
    int ledPitch = 0; // pixels per LED; 0: the whole axis across the area, scrolling below MIN_LED_PITCH
    // Bars against the settings' thresholds, which are drawn as lines (the
    // live view); without, bars by their band counts (the saved plot).
    std::optional<LightThresholds> thresholds;
    // LEDs whose reading jumped by at least this between two sweeps are marked.
    std::optional<int> differenceRange;
    std::optional<int> lightRange; // the "Light Rang" index to mark
};

struct LedBar {
    int position;
    PixelRect bar; // from zero up to the last reading
    PixelRect span; // from the minimum up to the maximum of the recent readings
    BarTone tone;
    std::optional<PixelRect> flicker; // mark above the plot
};

// A labelled value across the plot: a scale mark or a threshold line.
struct ValueLine {
    int y;
    std::string text;
};

struct BlockLabel {
    int boundaryX; // the block's first LED, when shown; -1 when scrolled out
    PixelRect rect; // under the shown part of the block
    std::string text; // "TX-X0 / RX-X0", as the picture names the boards
};

struct StripLayout {
    int axis = SCAN_AXIS_X;
    int ledCount = 0;
    int firstLed = 0;
    int visibleLeds = 0;
    int ledPitch = 0;
    std::string title;
    PixelRect titleRect;
    PixelRect plot; // value 0 on its bottom row, 255 on its top row
    PixelRect darkBand;
    PixelRect weakBand;
    std::vector<ValueLine> scale;
    std::vector<ValueLine> thresholdLines;
    std::optional<PixelRect> lightRangeMark; // the shown part of the light range
    std::string lightRangeText;
    std::vector<BlockLabel> blocks;
    std::vector<LedBar> bars; // shown LEDs that have read something
};

StripLayout LayoutLightStrip(const LightMap& map, const LightStripRequest& request);

// The first LED shown after a scroll of `kind` (the signal view's SCROLL_*
// kinds: a page is one light range, a line LINE_SCROLL_LEDS), kept inside the axis.
int ScrollLeds(int firstLed, int kind, int visibleLeds, int ledCount);
int ClampFirstLed(int firstLed, int visibleLeds, int ledCount);
// The first LED shown for light range `index`.
int LightRangeFirstLed(int index, int visibleLeds, int ledCount);

// The light plot of the results folder: both axes, every LED shown.
struct LightPlotLayout {
    int width = 0;
    int height = 0;
    std::string heading;
    PixelRect headingRect;
    std::vector<StripLayout> strips; // X, then Y
};

LightPlotLayout LayoutLightPlot(const LightMap& map, const SerialId& serialId, std::time_t now);

// Beside the diagnosis picture: serial id in hex + "-light.png".
std::string LightPlotFileName(const SerialId& serialId);

} // namespace tarnscope
