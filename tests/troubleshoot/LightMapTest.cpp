/*
 * Tests LightMap: the statistics each LED keeps, suspect detection, separate axes and scan ranges,
 * dropping positions outside the map, which LEDs are counted, and the block layout for each board
 * size. Every test builds its map on the heap through NewMap, with board size 82 unless a case
 * gives another.
 */
#include "troubleshoot/LightMap.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace tarnscope {
namespace {

constexpr int X = SCAN_AXIS_X;
constexpr int Y = SCAN_AXIS_Y;

std::vector<std::uint8_t> Repeat(std::uint8_t value, int count)
{
    return std::vector<std::uint8_t>(static_cast<std::size_t>(count), value);
}

// The map is large; tests keep it off the stack like its owners do.
std::unique_ptr<LightMap> NewMap(int boardSize = 82)
{
    auto map = std::make_unique<LightMap>();
    map->SetBoardSize(boardSize);
    return map;
}

TEST(LightMap, EachLedKeepsItsLastReadingTheRecentSpanAndItsBandCounts)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> readings; // of one LED, one per sweep
        LedLight expected;
    };
    // Expecting 20 readings means 4 dark readings plus RECENT_SWEEPS healthy ones, so this case
    // assumes RECENT_SWEEPS is 16.
    std::vector<std::uint8_t> recovered = Repeat(20, 4);
    const std::vector<std::uint8_t> healthy = Repeat(200, RECENT_SWEEPS);
    recovered.insert(recovered.end(), healthy.begin(), healthy.end());
    // jump is the largest change between consecutive readings. For 200, 210, 190, 205 the steps
    // are 10, 20 and 15, giving 20. In "band edges" the drop from 131 to 0 gives 131.
    const std::vector<Case> cases {
        { "never read", {}, {} },
        { "one reading", { 180 }, { .readings = 1, .last = 180, .min = 180, .max = 180 } },
        { "steady with a dip", { 200, 210, 190, 205 },
            { .readings = 4, .last = 205, .min = 190, .max = 210, .jump = 20 } },
        { "band edges", { 105, 106, 123, 124, 130, 131, 0 },
            { .readings = 7, .last = 0, .min = 0, .max = 131, .jump = 131, .dark = 2, .weak = 2 } },
        // A cable reseated: the dark readings leave the recent span, not the counts.
        { "dark, then back for a whole span", recovered,
            { .readings = 20, .last = 200, .min = 200, .max = 200, .dark = 4 } },
    };
    for (const Case& c : cases) {
        auto map = NewMap();
        for (const std::uint8_t value : c.readings)
            map->Feed(X, 10, std::vector<std::uint8_t> { 150, value });
        EXPECT_EQ(map->Led(X, 11), c.expected) << c.name;
        EXPECT_EQ(map->Led(X, 10).readings, c.readings.size()) << c.name << ": its neighbour";
    }
}

TEST(LightMap, SuspectLedsHaveThreeReadingsInOneBand)
{
    auto map = NewMap();
    // Across the three sweeps, LED 0 reads 20 three times and LED 1 reads 127 three times. LED 2
    // reads 20, 20 and 127, which is mixed bands.
    const std::vector<std::uint8_t> sweep { 20, 127, 20, 127, 200 };
    map->Feed(X, 0, sweep);
    map->Feed(X, 0, sweep);
    EXPECT_FALSE(map->Led(X, 0).suspect());
    map->Feed(X, 0, std::vector<std::uint8_t> { 20, 127, 127, 20, 200 });
    EXPECT_TRUE(map->Led(X, 0).suspect()) << "dark three times";
    EXPECT_TRUE(map->Led(X, 1).suspect()) << "weak three times";
    EXPECT_FALSE(map->Led(X, 2).suspect()) << "two dark and one weak";
    EXPECT_FALSE(map->Led(X, 4).suspect());
}

TEST(LightMap, AxesAreApartAndAScanStartsItsAxisOver)
{
    auto map = NewMap();
    map->BeginScan(X, { 0, 336 });
    // X and Y each get LEDs 56 to 111. With no range, Y's count reaches the last LED read, 112.
    map->Feed(X, 56, Repeat(200, 56));
    map->Feed(Y, 56, Repeat(30, 56));
    EXPECT_EQ(map->Led(X, 60).last, 200);
    EXPECT_EQ(map->Led(Y, 60).last, 30);
    EXPECT_EQ(map->LedCount(Y), 112) << "no range: as far as read";

    // BeginScan clears only the readings of its own axis.
    map->BeginScan(Y, { 0, 232 });
    EXPECT_EQ(map->Led(Y, 60).readings, 0u);
    EXPECT_EQ(map->Led(X, 60).readings, 1u);
    EXPECT_EQ(map->LedCount(Y), 232);

    map->ClearReadings(X);
    EXPECT_EQ(map->Led(X, 60).readings, 0u);
    EXPECT_EQ(map->Range(X), (AxisRange { 0, 336 })) << "the range stays";
    EXPECT_EQ(map->LedCount(X), 336);

    // Clear drops both ranges and all readings but keeps the board size.
    map->Clear();
    EXPECT_EQ(map->LedCount(X), 0);
    EXPECT_EQ(map->LedCount(Y), 0);
    EXPECT_EQ(map->BoardSize(), 82);
}

TEST(LightMap, ReadingsOutsideTheMapAreDropped)
{
    auto map = NewMap();
    // A start of -3 drops the first three values, so 4 and 5 land on LEDs 0 and 1.
    map->Feed(X, -3, std::vector<std::uint8_t> { 1, 2, 3, 4, 5 });
    EXPECT_EQ(map->Led(X, 0).last, 4);
    EXPECT_EQ(map->Led(X, 1).last, 5);
    // Only two of the 56 values fit, and the count stops at LIGHT_MAP_LEDS.
    map->Feed(X, LIGHT_MAP_LEDS - 2, Repeat(77, 56));
    EXPECT_EQ(map->Led(X, LIGHT_MAP_LEDS - 1).last, 77);
    EXPECT_EQ(map->Led(X, LIGHT_MAP_LEDS).readings, 0u);
    EXPECT_EQ(map->LedCount(X), LIGHT_MAP_LEDS);
    map->Feed(Y, 65535, Repeat(77, 56));
    EXPECT_EQ(map->LedCount(Y), 0);
}

TEST(LightMap, OnlyLedsTheAnalysisCountsAreCounted)
{
    auto map = NewMap();
    EXPECT_FALSE(map->Counted(X, 50)) << "before a scan range";
    map->BeginScan(X, { 0, 100 });
    // With range 0 to 100, LEDs 0 to 2 and 98 to 99 are left out, and 3 to 97 are counted.
    for (const auto& [position, counted] : std::vector<std::pair<int, bool>> {
             { 0, false }, { 2, false }, { 3, true }, { 97, true }, { 98, false }, { 99, false } })
        EXPECT_EQ(map->Counted(X, position), counted) << position;
}

TEST(LightMap, BlocksFollowTheBoardsPlacement)
{
    struct Case {
        int boardSize;
        int axis;
        int leds;
        std::vector<BlockSpan> blocks;
    };
    // BlockSpan entries appear here as index, first LED and end LED. For board 82 on X, 340 LEDs
    // give the same six blocks as 336, so the four extra LEDs fall in no block. Board 64 has no
    // blocks.
    const std::vector<Case> cases {
        { 82, X, 336,
            { { 0, 0, 64 }, { 1, 64, 128 }, { 2, 128, 192 }, { 3, 192, 256 }, { 4, 256, 296 }, { 5, 296, 336 } } },
        { 82, X, 340,
            { { 0, 0, 64 }, { 1, 64, 128 }, { 2, 128, 192 }, { 3, 192, 256 }, { 4, 256, 296 }, { 5, 296, 336 } } },
        { 82, Y, 232, { { 0, 0, 40 }, { 1, 40, 104 }, { 2, 104, 168 }, { 3, 168, 232 } } },
        { 55, Y, 136, { { 0, 0, 32 }, { 1, 32, 72 }, { 2, 72, 136 } } },
        { 64, X, 256, {} },
    };
    for (const Case& c : cases) {
        auto map = NewMap(c.boardSize);
        map->BeginScan(c.axis, { 0, c.leds });
        EXPECT_EQ(map->Blocks(c.axis), c.blocks) << c.boardSize << " axis " << c.axis << ", " << c.leds << " LEDs";
    }
    auto map = NewMap(82);
    // LED 300 lies in block 5, which starts at 296, so its offset is 4. LED 39 is still in block 0
    // on Y.
    EXPECT_EQ(map->Place(X, 300), (LedPlacement { 5, 4 }));
    EXPECT_EQ(map->Place(Y, 39), (LedPlacement { 0, 39 }));
}

} // namespace
} // namespace tarnscope
