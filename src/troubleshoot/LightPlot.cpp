/*
 * Turns a LightMap's readings into pixel geometry for one axis strip or for the saved two-strip
 * plot; nothing here draws. LayoutLightStrip places the title, the plot rectangle, the value
 * bands, the scale and threshold marks, the light-range mark, the block labels and one bar per
 * shown LED that has readings. Values map linearly onto plot rows, 0 on the bottom row and 255 on
 * the top. The scroll helpers all end in ClampFirstLed, which keeps the first shown LED within
 * 0..ledCount-visibleLeds.
 */
#include "troubleshoot/LightPlot.h"

#include "diagnosis/ProblemText.h"
#include "results/TimeFormat.h"
#include "troubleshoot/SignalView.h"
#include "troubleshoot/TextParsing.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace tarnscope {

namespace {

// Strip rows and margins, in pixels.
constexpr int TITLE_HEIGHT = 18;
constexpr int FLICKER_ROW = 7; // marks of jumping LEDs, above the plot
constexpr int FLICKER_MARK_HEIGHT = 4;
constexpr int LABEL_ROW = 18; // block labels, under the plot
constexpr int SCALE_WIDTH = 30; // value labels, left of the plot
constexpr int RIGHT_PAD = 4;
constexpr int MIN_PLOT_HEIGHT = 2;

// The bands the analysis counts, and the marks of the value scale.
constexpr std::uint8_t DARK_TOP = 105;
constexpr std::uint8_t WEAK_BOTTOM = 124;
constexpr std::uint8_t WEAK_TOP = 130;
constexpr std::array<std::uint8_t, 4> SCALE_VALUES { 0, DARK_TOP, WEAK_TOP, 255 };

// The saved plot.
constexpr int PLOT_MARGIN = 10;
constexpr int PLOT_HEADING_HEIGHT = 24;
constexpr int PLOT_STRIP_HEIGHT = 260;
constexpr int PLOT_STRIP_GAP = 12;
constexpr int PLOT_LED_PITCH = 3;
constexpr int PLOT_MIN_LEDS = 100; // width of a plot of nothing or of very short axes

const char* AxisName(int axis)
{
    return axis == SCAN_AXIS_X ? "X" : "Y";
}

int ValueY(const PixelRect& plot, int value)
{
    // Row of a value, truncating: with plot.y 100 and height 256, value 0 gives 355, value 255
    // gives 100 and value 105 gives 250.
    return plot.y + (plot.height - 1) - value * (plot.height - 1) / 255;
}

// From the row of `top` down to the row of `bottom`, across the plot.
PixelRect ValueBand(const PixelRect& plot, int bottom, int top)
{
    // The top value gives the smaller y, and the height counts both end rows: with height 256 at y
    // 0, 0..105 gives y 150 and height 106.
    const int y = ValueY(plot, top);
    return { plot.x, y, plot.width, ValueY(plot, bottom) - y + 1 };
}

BarTone Tone(const LightMap& map, int axis, int position, const LedLight& led, const LightStripRequest& request)
{
    // Uncounted wins over every reading. With thresholds only the last reading decides, by strict
    // comparison; otherwise Dark is tested first, so an LED with both counts at three or more is
    // Dark.
    if (!map.Counted(axis, position))
        return BarTone::Uncounted;
    if (request.thresholds) {
        if (led.last < request.thresholds->low)
            return BarTone::Low;
        if (led.last > request.thresholds->high)
            return BarTone::High;
        return BarTone::Normal;
    }
    if (led.dark >= SUSPECT_READINGS)
        return BarTone::Dark;
    if (led.weak >= SUSPECT_READINGS)
        return BarTone::Weak;
    return BarTone::Normal;
}

std::string StripTitle(int axis, int boardSize, int ledCount, int firstLed, int visibleLeds)
{
    char text[160];
    // An axis with no LEDs gets no size or count in its title.
    if (ledCount == 0) {
        std::snprintf(text, sizeof text, "%s axis: not scanned", AxisName(axis));
        return text;
    }
    std::snprintf(text, sizeof text, "%s axis, board size %d: %d LEDs", AxisName(axis), boardSize, ledCount);
    std::string title = text;
    // A partial view adds its range: first LED 64 and 100 visible gives ", 64..163 shown".
    if (visibleLeds < ledCount) {
        std::snprintf(text, sizeof text, ", %d..%d shown", firstLed, firstLed + visibleLeds - 1);
        title += text;
    }
    return title;
}

std::vector<BlockLabel> LayoutBlocks(const LightMap& map, const StripLayout& strip)
{
    std::vector<BlockLabel> labels;
    const int shownEnd = strip.firstLed + strip.visibleLeds;
    const auto ledX = [&](int position) { return strip.plot.x + (position - strip.firstLed) * strip.ledPitch; };
    for (const BlockSpan& span : map.Blocks(strip.axis)) {
        // Each block is clipped to the shown LEDs; a block wholly scrolled out gets no label.
        const int first = std::max(span.first, strip.firstLed);
        const int end = std::min(span.end, shownEnd);
        if (first >= end)
            continue;
        char text[48];
        std::snprintf(
            text, sizeof text, "TX-%s%d / RX-%s%d", AxisName(strip.axis), span.block, AxisName(strip.axis), span.block);
        const PixelRect rect { ledX(first), strip.plot.y + strip.plot.height + 1, (end - first) * strip.ledPitch,
            LABEL_ROW - 2 };
        // The divider position is kept only when the block's own first LED is on screen: block
        // 40..120 with LEDs from 64 shown gets -1.
        labels.push_back({ span.first >= strip.firstLed ? ledX(span.first) : -1, rect, text });
    }
    return labels;
}

} // namespace

int ClampFirstLed(int firstLed, int visibleLeds, int ledCount)
{
    // When all LEDs fit, the upper bound is 0: 300 LEDs with 100 visible allow 0..200, so 250
    // becomes 200.
    return std::clamp(firstLed, 0, std::max(0, ledCount - visibleLeds));
}

int ScrollLeds(int firstLed, int kind, int visibleLeds, int ledCount)
{
    int step = 0;
    switch (kind) {
    case SCROLL_PAGE_UP:
        step = -LIGHT_RANGE_LEDS;
        break;
    case SCROLL_LINE_UP:
        step = -LINE_SCROLL_LEDS;
        break;
    case SCROLL_LINE_DOWN:
        step = LINE_SCROLL_LEDS;
        break;
    case SCROLL_PAGE_DOWN:
        step = LIGHT_RANGE_LEDS;
        break;
    default:
        break;
    }
    // An unknown kind moves nothing but still re-clamps the current first LED.
    return ClampFirstLed(firstLed + step, visibleLeds, ledCount);
}

int LightRangeFirstLed(int index, int visibleLeds, int ledCount)
{
    // Any index the settings file holds: far ones end at the axis' end.
    const std::int64_t first = std::clamp<std::int64_t>(std::int64_t { index } * LIGHT_RANGE_LEDS, 0, LIGHT_MAP_LEDS);
    // The 64-bit product keeps large or negative indices from overflowing: index 3 gives LED 192,
    // a negative index 0.
    return ClampFirstLed(static_cast<int>(first), visibleLeds, ledCount);
}

StripLayout LayoutLightStrip(const LightMap& map, const LightStripRequest& request)
{
    StripLayout strip;
    const PixelRect& area = request.area;
    strip.axis = request.axis;
    strip.ledCount = map.LedCount(request.axis);
    // The width never goes below 0 in a narrow area, and the plot shares it.
    strip.titleRect = { area.x + SCALE_WIDTH, area.y, std::max(0, area.width - SCALE_WIDTH - RIGHT_PAD), TITLE_HEIGHT };
    strip.plot = { area.x + SCALE_WIDTH, area.y + TITLE_HEIGHT + FLICKER_ROW, strip.titleRect.width,
        std::max(MIN_PLOT_HEIGHT, area.height - TITLE_HEIGHT - FLICKER_ROW - LABEL_ROW) };
    const PixelRect& plot = strip.plot;

    // Pitch 0 spreads the axis across the plot but never below MIN_LED_PITCH: width 800 with 300
    // LEDs gives 2, raised to 4, so 200 fit and the rest scroll. Either way the pitch is positive,
    // so the division below is defined.
    strip.ledPitch = request.ledPitch > 0
        ? request.ledPitch
        : std::max(MIN_LED_PITCH, strip.ledCount > 0 ? plot.width / strip.ledCount : 0);
    const int fitting = plot.width / strip.ledPitch;
    strip.firstLed = ClampFirstLed(request.firstLed, fitting, strip.ledCount);
    // Whatever is left after the first LED, capped at what fits and never negative.
    strip.visibleLeds = std::clamp(strip.ledCount - strip.firstLed, 0, fitting);
    strip.title = StripTitle(request.axis, map.BoardSize(), strip.ledCount, strip.firstLed, strip.visibleLeds);

    strip.darkBand = ValueBand(plot, 0, DARK_TOP);
    strip.weakBand = ValueBand(plot, WEAK_BOTTOM, WEAK_TOP);
    for (const std::uint8_t value : SCALE_VALUES)
        strip.scale.push_back({ ValueY(plot, value), std::to_string(value) });
    if (request.thresholds) {
        strip.thresholdLines.push_back(
            { ValueY(plot, request.thresholds->low), "Low " + FormatHexByte(request.thresholds->low) });
        strip.thresholdLines.push_back(
            { ValueY(plot, request.thresholds->high), "High " + FormatHexByte(request.thresholds->high) });
    }

    const auto ledX = [&](int position) { return plot.x + (position - strip.firstLed) * strip.ledPitch; };
    const int shownEnd = strip.firstLed + strip.visibleLeds;
    // A negative index gets neither a mark nor a text.
    if (request.lightRange && *request.lightRange >= 0) {
        const std::int64_t rangeFirst = std::int64_t { *request.lightRange } * LIGHT_RANGE_LEDS;
        // Range 2 is LEDs 128..191; with LEDs 100..299 shown, the mark covers 128..191. A range
        // outside the view leaves first equal to end, so no mark, though the text is still set.
        const int first = static_cast<int>(std::clamp<std::int64_t>(rangeFirst, strip.firstLed, shownEnd));
        const int end = static_cast<int>(std::clamp<std::int64_t>(rangeFirst + LIGHT_RANGE_LEDS, first, shownEnd));
        if (first < end)
            strip.lightRangeMark = PixelRect { ledX(first), plot.y, (end - first) * strip.ledPitch, plot.height };
        strip.lightRangeText = "Light Rang:" + LightRangeText(*request.lightRange);
    }
    strip.blocks = LayoutBlocks(map, strip);

    // One pixel of each pitch is left empty between bars, and a pitch of 1 still gets a bar.
    const int barWidth = std::max(1, strip.ledPitch - 1);
    const int bottom = plot.y + plot.height - 1;
    for (int position = strip.firstLed; position < shownEnd; ++position) {
        const LedLight led = map.Led(request.axis, position);
        // An LED that has not read anything has no meaningful last, min or max, so it gets no bar.
        if (led.readings == 0)
            continue;
        const int x = ledX(position);
        const int top = ValueY(plot, led.last);
        const int spanTop = ValueY(plot, led.max);
        // The span is a 1-pixel line centred in the bar (pitch 4, bar 3 wide: x + 1), from the row
        // of the maximum down to that of the minimum.
        LedBar bar { position, { x, top, barWidth, bottom - top + 1 },
            { x + (barWidth - 1) / 2, spanTop, 1, ValueY(plot, led.min) - spanTop + 1 },
            Tone(map, request.axis, position, led, request), std::nullopt };
        // A jump needs two readings, so a single reading is never marked. The mark starts 6 rows
        // above the plot and ends 3 rows above it.
        if (request.differenceRange && led.readings > 1 && led.jump >= *request.differenceRange)
            bar.flicker = PixelRect { x, plot.y - FLICKER_ROW + 1, barWidth, FLICKER_MARK_HEIGHT };
        strip.bars.push_back(bar);
    }
    return strip;
}

LightPlotLayout LayoutLightPlot(const LightMap& map, const SerialId& serialId, std::time_t now)
{
    // The saved plot's pitch is fixed and its plot width is exactly widestAxis pitches, so every
    // LED of either axis fits and nothing scrolls. 300 LEDs give a width of 20 + 34 + 900 = 954.
    const int widestAxis = std::max({ map.LedCount(SCAN_AXIS_X), map.LedCount(SCAN_AXIS_Y), PLOT_MIN_LEDS });
    LightPlotLayout layout;
    layout.width = 2 * PLOT_MARGIN + SCALE_WIDTH + RIGHT_PAD + widestAxis * PLOT_LED_PITCH;
    layout.headingRect = { PLOT_MARGIN, PLOT_MARGIN / 2, layout.width - 2 * PLOT_MARGIN, PLOT_HEADING_HEIGHT };
    layout.heading = "Model: " + std::to_string(map.BoardSize()) + "    SID: " + SerialIdHex(serialId)
        + "    Date: " + FormatLocalTime("%Y-%m-%d %H:%M:%S", now);
    int y = PLOT_MARGIN + PLOT_HEADING_HEIGHT;
    for (const int axis : { SCAN_AXIS_X, SCAN_AXIS_Y }) {
        LightStripRequest request;
        request.axis = axis;
        request.area = { PLOT_MARGIN, y, layout.width - 2 * PLOT_MARGIN, PLOT_STRIP_HEIGHT };
        request.ledPitch = PLOT_LED_PITCH;
        // No thresholds are set, so the bars take their tones from the band counts.
        layout.strips.push_back(LayoutLightStrip(map, request));
        y += PLOT_STRIP_HEIGHT + PLOT_STRIP_GAP;
    }
    // The last gap is not needed: 10 + 24 + 2 × 272 − 12 + 10 = 576.
    layout.height = y - PLOT_STRIP_GAP + PLOT_MARGIN;
    return layout;
}

std::string LightPlotFileName(const SerialId& serialId)
{
    return SerialIdHex(serialId) + "-light.png";
}

} // namespace tarnscope
