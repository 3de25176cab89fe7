/*
 * Checks that the painter colours each LED bar from the right palette: the saved plot uses band
 * colours, and a live strip uses the two threshold colours. Both tests build a LightMap and lay it
 * out. They paint the layout, then read back one pixel per bar at the rectangle the layout gave
 * it.
 */
#include "troubleshoot/LightPlotPainter.h"

#include <QPainter>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace tarnscope {
namespace {

constexpr int X = SCAN_AXIS_X;
constexpr int Y = SCAN_AXIS_Y;

// Reads the bar's bottom row, which lies inside the bar whenever its height is at least one.
QRgb PixelOf(const QImage& image, const LedBar& bar)
{
    // The left column: the span line runs down the middle of wider bars.
    return image.pixel(bar.bar.x, bar.bar.y + bar.bar.height - 1);
}

const LedBar& BarOf(const StripLayout& strip, int position)
{
    // Expects the position to be among the strip's bars; every case here names an LED that was
    // fed.
    return *std::ranges::find(strip.bars, position, &LedBar::position);
}

TEST(LightPlotPainter, SavedPlotColoursBarsByTheirBands)
{
    auto map = std::make_unique<LightMap>();
    map->SetBoardSize(82);
    map->BeginScan(X, { 0, 336 });
    map->BeginScan(Y, { 0, 232 });
    std::vector<std::uint8_t> sweep(56, 200);
    sweep[10] = 20; // dark emitter at 10
    sweep[20] = 127; // weak receiver at 20
    sweep[1] = 20; // uncounted
    // Three identical sweeps, so the dark and weak readings repeat often enough to mark band
    // tones.
    for (int i = 0; i < 3; ++i) {
        map->Feed(X, 0, sweep);
        // Y is fed from LED 56, so sweep index 10 lands on Y position 66 and index 20 on 76.
        map->Feed(Y, 56, sweep);
    }
    const LightPlotLayout layout = LayoutLightPlot(*map, {}, 0);
    const QImage image = RenderLightPlot(layout);
    ASSERT_EQ(image.size(), QSize(layout.width, layout.height));

    const LightPalette palette = BandPalette();
    const struct {
        int axis;
        int position;
        QColor colour;
    } cases[] = {
        { X, 10, palette.dark },
        { X, 20, palette.weak },
        { X, 30, palette.normal },
        { X, 1, palette.uncounted },
        { Y, 66, palette.dark },
        { Y, 76, palette.weak },
    };
    for (const auto& c : cases) {
        const StripLayout& strip = layout.strips[c.axis == X ? 0 : 1];
        EXPECT_EQ(PixelOf(image, BarOf(strip, c.position)), c.colour.rgba()) << c.axis << " " << c.position;
    }
    EXPECT_NE(palette.dark, palette.normal);
    EXPECT_NE(palette.weak, palette.normal);
}

TEST(LightPlotPainter, LiveColoursComeFromTheSettings)
{
    auto map = std::make_unique<LightMap>();
    map->SetBoardSize(82);
    map->BeginScan(X, { 0, 336 });
    // One reading each for LEDs 50, 51 and 52. With thresholds 0x80 and 0xF0, 20 is below low, 200
    // lies between them and 250 is above high.
    map->Feed(X, 50, std::vector<std::uint8_t> { 20, 200, 250 });
    LightStripRequest request;
    request.area = { 0, 0, 400, 300 };
    // Starting the view at 40 keeps LEDs 50 to 52 on screen.
    request.firstLed = 40;
    request.thresholds = LightThresholds { 0x80, 0xF0 };
    const StripLayout strip = LayoutLightStrip(*map, request);

    QImage image(400, 300, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const LightPalette palette = ThresholdPalette(QColor(0, 0, 255), QColor(255, 255, 0));
    PaintLightStrip(painter, strip, palette);
    painter.end();
    EXPECT_EQ(PixelOf(image, BarOf(strip, 50)), QColor(0, 0, 255).rgba());
    EXPECT_EQ(PixelOf(image, BarOf(strip, 51)), palette.normal.rgba());
    EXPECT_EQ(PixelOf(image, BarOf(strip, 52)), QColor(255, 255, 0).rgba());
}

} // namespace
} // namespace tarnscope
