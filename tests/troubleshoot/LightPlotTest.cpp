/*
 * Exercises the light plot layout: how a LightMap's readings become bars in pixel rectangles, and
 * what tone each bar takes from thresholds or repeated bands. It also covers flicker marks,
 * scrolling, light-range marks, block labels and the two-strip saved plot. Most tests start from
 * ScannedMap, then either add readings per LED or clear them and feed only the LEDs under test.
 * They pass a LiveRequest, changed field by field, to LayoutLightStrip.
 */
#include "troubleshoot/LightPlot.h"

#include "troubleshoot/SignalView.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace tarnscope {
namespace {

constexpr int X = SCAN_AXIS_X;
constexpr int Y = SCAN_AXIS_Y;
// Twelve bytes whose hex form appears in the heading and the file name checked in
// ShowsBothAxesWhole.
constexpr SerialId SERIAL { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };

// Board 82, X scan of 336 LEDs, every LED read once at `value`.
std::unique_ptr<LightMap> ScannedMap(std::uint8_t value = 200)
{
    auto map = std::make_unique<LightMap>();
    map->SetBoardSize(82);
    map->BeginScan(X, { 0, 336 });
    for (int first = 0; first < 336; first += MAX_PACKET_VALUES)
        map->Feed(X, first, std::vector<std::uint8_t>(MAX_PACKET_VALUES, value));
    return map;
}

// One Feed call per value, so the LED gathers each value as a separate reading, in order. The
// tests rely on that history for spans, bands and jumps.
void FeedLed(LightMap& map, int position, const std::vector<std::uint8_t>& readings)
{
    for (const std::uint8_t value : readings)
        map.Feed(X, position, std::vector<std::uint8_t> { value });
}

// Returns nullptr when the position is not among the strip's bars, so callers can check for
// absence.
const LedBar* BarOf(const StripLayout& strip, int position)
{
    const auto bar = std::ranges::find(strip.bars, position, &LedBar::position);
    return bar == strip.bars.end() ? nullptr : &*bar;
}

// An area whose plot is 256 rows high and 800 pixels wide.
LightStripRequest LiveRequest()
{
    LightStripRequest request;
    request.axis = X;
    request.area = { 0, 0, 834, 299 };
    // Thresholds are set by default; a request that resets them falls back to band tones, as the
    // tone test shows.
    request.thresholds = LightThresholds { 0x80, 0xF0 };
    return request;
}

TEST(LightStrip, ValuesRiseFromTheBottomRowToTheTopRow)
{
    auto map = ScannedMap();
    FeedLed(*map, 10, { 0 });
    FeedLed(*map, 11, { 255 });
    // ScannedMap already gave LED 12 one reading of 200, so its readings are 200, 100, 180, 140.
    // The bar shows the last, 140, and the span runs from the minimum 100 to the maximum 200.
    FeedLed(*map, 12, { 100, 180, 140 });
    const StripLayout strip = LayoutLightStrip(*map, LiveRequest());
    const PixelRect& plot = strip.plot;
    ASSERT_EQ(plot.height, 256);
    const int bottom = plot.y + plot.height - 1;

    // Each LED takes 4 columns and its bar 3 of them, so LED 10 starts 40 pixels into the plot.
    EXPECT_EQ(BarOf(strip, 10)->bar, (PixelRect { plot.x + 10 * 4, bottom, 3, 1 })) << "a dark LED keeps a sliver";
    EXPECT_EQ(BarOf(strip, 11)->bar, (PixelRect { plot.x + 11 * 4, plot.y, 3, 256 }));
    const LedBar& spread = *BarOf(strip, 12);
    EXPECT_EQ(spread.bar.y, bottom - 140);
    // The span is one pixel wide in the bar's middle column and covers the rows for 100 through
    // 200, hence 101 rows.
    EXPECT_EQ(spread.span, (PixelRect { plot.x + 12 * 4 + 1, bottom - 200, 1, 101 })) << "100..200";
    // The dark band covers the rows for values 0 to 105 and the weak band those for 124 to 130.
    EXPECT_EQ(strip.darkBand, (PixelRect { plot.x, bottom - 105, plot.width, 106 }));
    EXPECT_EQ(strip.weakBand, (PixelRect { plot.x, bottom - 130, plot.width, 7 }));
    ASSERT_EQ(strip.thresholdLines.size(), 2u);
    // A threshold line sits on the row for its value and is labelled in upper-case hex.
    EXPECT_EQ(strip.thresholdLines[0].y, bottom - 0x80);
    EXPECT_EQ(strip.thresholdLines[0].text, "Low 80");
    EXPECT_EQ(strip.thresholdLines[1].text, "High F0");
}

TEST(LightStrip, BarsTakeTheirToneFromTheThresholdsOrTheBands)
{
    struct Case {
        const char* name;
        int position;
        std::vector<std::uint8_t> readings;
        bool byThresholds;
        BarTone tone;
    };
    // Both threshold values themselves count as Normal. Positions 1, 2 and 334 stay Uncounted
    // while 333 is counted. A band needs three readings, a band tone persists after readings
    // recover, and Dark wins over Weak.
    const std::vector<Case> cases {
        { "below low", 50, { 0x7F }, true, BarTone::Low },
        { "at low", 50, { 0x80 }, true, BarTone::Normal },
        { "at high", 50, { 0xF0 }, true, BarTone::Normal },
        { "above high", 50, { 0xF1 }, true, BarTone::High },
        { "dark but uncounted", 2, { 10 }, true, BarTone::Uncounted },
        { "third-last LED", 333, { 10 }, true, BarTone::Low },
        { "second-last LED", 334, { 10 }, true, BarTone::Uncounted },
        { "dark three times", 50, { 10, 10, 10 }, false, BarTone::Dark },
        { "dark twice", 50, { 10, 10 }, false, BarTone::Normal },
        { "weak three times, now fine", 50, { 127, 127, 127, 200 }, false, BarTone::Weak },
        { "dark before weak", 50, { 10, 10, 10, 127, 127, 127 }, false, BarTone::Dark },
        { "uncounted by bands", 1, { 10, 10, 10 }, false, BarTone::Uncounted },
    };
    for (const Case& c : cases) {
        auto map = ScannedMap();
        // Drops the ScannedMap readings, so only the case's LED has a bar and the single bar
        // checked is that one.
        map->ClearReadings(X);
        FeedLed(*map, c.position, c.readings);
        LightStripRequest request = LiveRequest();
        // Even when the view is clamped near the axis end, it still includes this LED.
        request.firstLed = c.position;
        if (!c.byThresholds)
            request.thresholds.reset();
        const StripLayout strip = LayoutLightStrip(*map, request);
        ASSERT_EQ(strip.bars.size(), 1u) << c.name;
        EXPECT_EQ(strip.bars[0].tone, c.tone) << c.name;
    }
}

// With a range of 5, LED 20 jumps by 4, LED 21 by 5 and LED 22 by 5 twice, while LED 23 has one
// reading. A change of exactly the range is marked and one below it is not.
TEST(LightStrip, LedsThatJumpedByTheDifferenceRangeAreMarked)
{
    auto map = ScannedMap();
    map->ClearReadings(X);
    FeedLed(*map, 20, { 200, 204 });
    FeedLed(*map, 21, { 200, 205 });
    FeedLed(*map, 22, { 200, 195, 200 });
    FeedLed(*map, 23, { 255 });
    LightStripRequest request = LiveRequest();
    request.differenceRange = 5;
    const StripLayout strip = LayoutLightStrip(*map, request);
    EXPECT_FALSE(BarOf(strip, 20)->flicker);
    ASSERT_TRUE(BarOf(strip, 21)->flicker);
    // The mark shares the bar's column.
    EXPECT_EQ(BarOf(strip, 21)->flicker->x, BarOf(strip, 21)->bar.x);
    EXPECT_LT(BarOf(strip, 21)->flicker->y + BarOf(strip, 21)->flicker->height, strip.plot.y + 1) << "above the plot";
    EXPECT_TRUE(BarOf(strip, 22)->flicker);
    EXPECT_FALSE(BarOf(strip, 23)->flicker) << "one reading has no jump";

    request.differenceRange.reset();
    // After ClearReadings only LEDs 20 to 23 have bars, in position order, so index 1 is LED 21,
    // the one marked above.
    EXPECT_FALSE(LayoutLightStrip(*map, request).bars[1].flicker) << "the saved plot marks none";
}

TEST(LightStrip, ScrollsAnAxisWiderThanThePlotAndMarksTheLightRange)
{
    auto map = ScannedMap();
    LightStripRequest request = LiveRequest();
    // Light ranges are 64 LEDs each. Range 1 covers 64 to 127, as its text shows, and its mark is
    // clipped to the first shown LED, 100.
    request.lightRange = 1;
    request.firstLed = 100;
    const StripLayout strip = LayoutLightStrip(*map, request);
    // At the minimum pitch of 4, the 800-pixel plot shows 200 LEDs.
    EXPECT_EQ(strip.ledPitch, MIN_LED_PITCH) << "336 LEDs do not fit 800 pixels at 4";
    EXPECT_EQ(strip.visibleLeds, 200);
    EXPECT_EQ(strip.firstLed, 100);
    EXPECT_EQ(strip.bars.front().position, 100);
    EXPECT_EQ(strip.bars.back().position, 299);
    EXPECT_EQ(strip.bars.front().bar.x, strip.plot.x);
    ASSERT_TRUE(strip.lightRangeMark);
    EXPECT_EQ(*strip.lightRangeMark, (PixelRect { strip.plot.x, strip.plot.y, 28 * 4, 256 })) << "LEDs 100..127";
    EXPECT_EQ(strip.lightRangeText, "Light Rang: 64 <====> 127 ");
    EXPECT_EQ(strip.title, "X axis, board size 82: 336 LEDs, 100..299 shown");

    request.firstLed = 500;
    // The first LED is clamped to 336 - 200 = 136, so a full view stays inside the axis.
    EXPECT_EQ(LayoutLightStrip(*map, request).firstLed, 136) << "kept inside the axis";
    request.lightRange = 5;
    // Range 5 is 320 to 383, cut at the axis' last LED, 335, which leaves 16 LEDs. Range 6 starts
    // at 384 and gets no mark. Range 4, 256 to 319, fits whole in the view 136..335.
    EXPECT_EQ(LayoutLightStrip(*map, request).lightRangeMark->width, (336 - 320) * 4) << "up to the axis' end";
    request.lightRange = 6;
    EXPECT_FALSE(LayoutLightStrip(*map, request).lightRangeMark) << "past the axis";
    request.lightRange = 4;
    EXPECT_EQ(LayoutLightStrip(*map, request).lightRangeMark->width, (320 - 256) * 4);

    request.area.width = 2000;
    const StripLayout wide = LayoutLightStrip(*map, request);
    // With room to spare the pitch grows to 5 and the view starts at 0.
    EXPECT_EQ(wide.ledPitch, 5) << "an axis that fits is spread across the plot";
    EXPECT_EQ(wide.firstLed, 0);
    EXPECT_EQ(wide.visibleLeds, 336);
}

TEST(LightStrip, BlockBoundariesAreLabelledLikeThePicturesBoards)
{
    auto map = ScannedMap();
    LightStripRequest request = LiveRequest();
    request.firstLed = 100;
    // With LEDs 100..299 shown, the first block is cut at LED 100 and ends before 128. The fourth
    // spans 40 LEDs, and the fifth is cut after 299, leaving 296 to 299.
    const StripLayout strip = LayoutLightStrip(*map, request);
    const int x0 = strip.plot.x;
    ASSERT_EQ(strip.blocks.size(), 5u) << "blocks 1 to 5 are in 100..299";
    EXPECT_EQ(strip.blocks[0].text, "TX-X1 / RX-X1");
    // A block whose start is outside the view reports -1 instead of a boundary x.
    EXPECT_EQ(strip.blocks[0].boundaryX, -1) << "its start is scrolled out";
    EXPECT_EQ(strip.blocks[0].rect.x, x0);
    EXPECT_EQ(strip.blocks[0].rect.width, 28 * 4);
    EXPECT_EQ(strip.blocks[1].boundaryX, x0 + 28 * 4);
    EXPECT_EQ(strip.blocks[3].text, "TX-X4 / RX-X4");
    EXPECT_EQ(strip.blocks[3].rect.width, 40 * 4);
    EXPECT_EQ(strip.blocks[4].text, "TX-X5 / RX-X5");
    EXPECT_EQ(strip.blocks[4].rect.width, (300 - 296) * 4);
    EXPECT_GT(strip.blocks[0].rect.y, strip.plot.y + strip.plot.height - 1) << "under the plot";

    auto yMap = std::make_unique<LightMap>();
    yMap->SetBoardSize(82);
    yMap->BeginScan(Y, { 0, 232 });
    request.axis = Y;
    request.firstLed = 0;
    // A Y map with no readings still gets its block layout. Y's first block spans LEDs 0 to 39, so
    // block 1, labelled Y1, starts at 40.
    const StripLayout yStrip = LayoutLightStrip(*yMap, request);
    ASSERT_EQ(yStrip.blocks.size(), 4u);
    EXPECT_EQ(yStrip.blocks[1].text, "TX-Y1 / RX-Y1");
    EXPECT_EQ(yStrip.blocks[1].boundaryX, yStrip.plot.x + 40 * yStrip.ledPitch);
    EXPECT_TRUE(yStrip.bars.empty()) << "nothing read yet";
}

TEST(LightStrip, ScrollingMovesByLinesAndLightRangesWithinTheAxis)
{
    struct Case {
        int firstLed;
        int kind;
        int expected;
    };
    // Line steps are 8 LEDs and page steps 64, each result clamped to 0..count - visible, here
    // 0..136. For example, 100 plus a page is 164, clamped to 136. Kinds other than the scroll
    // constants leave the first LED unchanged.
    const int visible = 200, count = 336;
    const std::vector<Case> cases {
        { 0, SCROLL_LINE_DOWN, 8 },
        { 0, SCROLL_PAGE_DOWN, 64 },
        { 100, SCROLL_PAGE_DOWN, 136 },
        { 136, SCROLL_LINE_DOWN, 136 },
        { 136, SCROLL_LINE_UP, 128 },
        { 40, SCROLL_PAGE_UP, 0 },
        { 3, SCROLL_LINE_UP, 0 },
        { 50, 0, 50 },
        { 50, 3, 50 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScrollLeds(c.firstLed, c.kind, visible, count), c.expected) << c.firstLed << " kind " << c.kind;
    EXPECT_EQ(ScrollLeds(0, SCROLL_PAGE_DOWN, 400, count), 0) << "an axis that fits does not scroll";

    // A light range index maps to index * 64 with the same clamp: 1 gives 64, 5 gives 320 and so
    // 136, a negative index gives 0, and the largest int still gives 136.
    EXPECT_EQ(LightRangeFirstLed(1, visible, count), 64);
    EXPECT_EQ(LightRangeFirstLed(5, visible, count), 136);
    EXPECT_EQ(LightRangeFirstLed(-1, visible, count), 0);
    EXPECT_EQ(LightRangeFirstLed(0x7FFFFFFF, visible, count), 136) << "any index a settings file holds";
}

TEST(LightPlot, ShowsBothAxesWhole)
{
    auto map = ScannedMap();
    map->BeginScan(Y, { 0, 232 });
    // Only the first 56 Y LEDs are read, so Y has 56 bars while both strips still span their whole
    // axes.
    map->Feed(Y, 0, std::vector<std::uint8_t>(56, 127));
    const LightPlotLayout plot = LayoutLightPlot(*map, SERIAL, 0);
    ASSERT_EQ(plot.strips.size(), 2u);
    const StripLayout& x = plot.strips[0];
    const StripLayout& y = plot.strips[1];
    EXPECT_EQ(x.axis, X);
    EXPECT_EQ(y.axis, Y);
    EXPECT_EQ(x.visibleLeds, 336);
    EXPECT_EQ(y.visibleLeds, 232);
    // Saved strips show every LED of the axis and draw no threshold lines.
    EXPECT_EQ(x.bars.size(), 336u);
    EXPECT_EQ(y.bars.size(), 56u);
    EXPECT_TRUE(x.thresholdLines.empty());
    EXPECT_GE(plot.width, x.plot.x + x.plot.width);
    EXPECT_GE(y.plot.y, x.plot.y + x.plot.height + 18) << "Y below X and its labels";
    EXPECT_GE(plot.height, y.plot.y + y.plot.height + 18);
    // The heading names the board size as the model and the serial as upper-case hex.
    EXPECT_NE(plot.heading.find("Model: 82"), std::string::npos);
    EXPECT_NE(plot.heading.find("SID: 0102030405060708090A0B0C"), std::string::npos);
    EXPECT_EQ(LightPlotFileName(SERIAL), "0102030405060708090A0B0C-light.png");

    auto empty = std::make_unique<LightMap>();
    // A map that was never scanned still yields a titled X strip and a plot of positive width.
    const LightPlotLayout nothing = LayoutLightPlot(*empty, SERIAL, 0);
    EXPECT_EQ(nothing.strips[0].title, "X axis: not scanned");
    EXPECT_GT(nothing.width, 0);
}

} // namespace
} // namespace tarnscope
