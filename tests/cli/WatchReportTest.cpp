/*
 * Checks the watch report drawn from a light map in three forms: a JSON document, a CSV table with
 * a text summary, and a yes/no verdict on problems. Each test builds the same three-sweep X scan
 * with WatchedMap. It reads that scan back through WatchJson, WatchCsv, WatchSummary or
 * WatchFoundProblems and compares fields with values traced from what was fed. ClearReadings on
 * the same map then shows how LEDs with no readings are written. A JSON schema under the source
 * tree is also compared, key for key, with the document.
 */
#include "cli/WatchReport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <vector>

namespace tarnscope {
namespace {

using nlohmann::json;

constexpr int X = SCAN_AXIS_X;
constexpr int Y = SCAN_AXIS_Y;

// Board 82, X scan 0..336: LED 70 dark, LED 140 weak, LED 1 dark (uncounted),
// LED 200 dark twice only; three sweeps.
std::unique_ptr<LightMap> WatchedMap()
{
    auto map = std::make_unique<LightMap>();
    map->SetBoardSize(82);
    map->BeginScan(X, { 0, 336 });
    for (int sweep = 0; sweep < 3; ++sweep) {
        for (int first = 0; first < 336; first += MAX_PACKET_VALUES) {
            // Every LED not set below reads 200, 201 and 202 over the three sweeps, which is why
            // LED 300 reports min 200 and max 202.
            std::vector<std::uint8_t> values(MAX_PACKET_VALUES, static_cast<std::uint8_t>(200 + sweep));
            for (const auto& [position, value] : { std::pair { 70, 20 }, { 140, 127 }, { 1, 20 } })
                if (position >= first && position < first + MAX_PACKET_VALUES)
                    values[static_cast<std::size_t>(position - first)] = static_cast<std::uint8_t>(value);
            // From the second sweep on, LED 200 reads 30, which relies on it lying in the packet
            // that starts at 168. Its readings 200, 30, 30 give last 30, min 30, max 200, jump 170
            // and dark 2, one short of the three a summary listing needs.
            if (sweep > 0 && first == 168)
                values[200 - 168] = 30;
            map->Feed(X, first, values);
        }
    }
    return map;
}

json Schema()
{
    std::ifstream file(std::filesystem::path(TARNSCOPE_SOURCE_DIR) / "docs/schema/watch.schema.json");
    return json::parse(file);
}

std::vector<std::string> Keys(const json& object)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    std::ranges::sort(keys);
    return keys;
}

std::vector<std::string> Sorted(std::vector<std::string> list)
{
    std::ranges::sort(list);
    return list;
}

TEST(WatchReport, DocumentListsEveryLedWithItsPlacementAndLight)
{
    auto map = WatchedMap();
    const json doc = WatchJson(*map, X, 3);
    EXPECT_EQ(doc["schema"], "tarnscope.watch");
    EXPECT_EQ(doc["schemaVersion"], 1);
    EXPECT_EQ(doc["axis"], "x");
    EXPECT_EQ(doc["boardSize"], 82);
    EXPECT_EQ(doc["range"], json({ { "first", 0 }, { "end", 336 } }));
    ASSERT_EQ(doc["leds"].size(), 336u);
    const json& dark = doc["leds"][70];
    // LED 70 read 20 in all three sweeps, so it has no jump and three dark readings.
    EXPECT_EQ(dark,
        json({ { "position", 70 }, { "block", 1 }, { "index", 6 }, { "counted", true }, { "readings", 3 },
            { "last", 20 }, { "min", 20 }, { "max", 20 }, { "jump", 0 }, { "dark", 3 }, { "weak", 0 } }));
    EXPECT_EQ(doc["leds"][300]["block"], 5);
    EXPECT_EQ(doc["leds"][300]["index"], 4);
    EXPECT_EQ(doc["leds"][300]["min"], 200);
    EXPECT_EQ(doc["leds"][300]["max"], 202);
    EXPECT_EQ(doc["leds"][140]["weak"], 3);
    EXPECT_EQ(doc["leds"][1]["counted"], false);

    map->ClearReadings(X);
    // After ClearReadings an LED has no readings, so each field that needs one comes out null.
    const json unread = WatchJson(*map, X, 3)["leds"][5];
    for (const char* key : { "last", "min", "max", "jump" })
        EXPECT_TRUE(unread[key].is_null()) << key;

    auto unplaced = std::make_unique<LightMap>();
    unplaced->SetBoardSize(64);
    unplaced->BeginScan(Y, { 0, 136 });
    const json y = WatchJson(*unplaced, Y, 1);
    EXPECT_EQ(y["axis"], "y");
    EXPECT_TRUE(y["leds"][0]["block"].is_null()) << "size 64 places no LED";
    EXPECT_TRUE(y["leds"][0]["index"].is_null());
}

// The schema names exactly the keys the document has, so neither drifts.
TEST(WatchReport, DocumentHasExactlyTheKeysOfItsSchema)
{
    const json schema = Schema();
    auto map = WatchedMap();
    const json doc = WatchJson(*map, X, 3);
    // Keys sorts both sides, so only the sets of keys must match, not their order.
    EXPECT_EQ(Keys(doc), Keys(schema["properties"]));
    EXPECT_EQ(Keys(doc), Sorted(schema["required"].get<std::vector<std::string>>()));
    const json& led = schema["$defs"]["led"];
    EXPECT_EQ(Keys(doc["leds"][0]), Keys(led["properties"]));
    EXPECT_EQ(Keys(doc["leds"][0]), Sorted(led["required"].get<std::vector<std::string>>()));
    EXPECT_EQ(Keys(doc["range"]), Keys(schema["properties"]["range"]["properties"]));
}

TEST(WatchReport, CsvSummaryAndVerdict)
{
    auto map = WatchedMap();
    std::istringstream csv(WatchCsv(*map, X));
    std::vector<std::string> lines;
    for (std::string line; std::getline(csv, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 337u);
    EXPECT_EQ(lines[0], "position,block,index,counted,readings,last,min,max,jump,dark,weak");
    EXPECT_EQ(lines[1 + 70], "70,1,6,1,3,20,20,20,0,3,0");
    EXPECT_EQ(lines[1 + 200], "200,3,8,1,3,30,30,200,170,2,0");
    map->ClearReadings(X);
    std::istringstream empty(WatchCsv(*map, X));
    std::getline(empty, lines[0]);
    std::getline(empty, lines[0]);
    // LED 0 with no readings: its counts are zero and its four value fields are empty, where JSON
    // gives null.
    EXPECT_EQ(lines[0], "0,0,0,0,0,,,,,0,0");

    map = WatchedMap();
    const std::string summary = WatchSummary(*map, X, 3);
    EXPECT_NE(summary.find("X axis, board size 82: 336 LEDs, 3 sweeps in 3 s"), std::string::npos) << summary;
    // LED 200, dark only twice, and LED 1, not counted, both stay off this list.
    EXPECT_NE(summary.find("Dark (0..105, 3 readings or more): 70 (X1:6)\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("Weak (124..130, 3 readings or more): 140 (X2:12)\n"), std::string::npos) << summary;

    EXPECT_TRUE(WatchFoundProblems(*map, X));
    map->ClearReadings(X);
    map->Feed(X, 0, std::vector<std::uint8_t>(3, 20));
    map->Feed(X, 0, std::vector<std::uint8_t>(3, 20));
    map->Feed(X, 0, std::vector<std::uint8_t>(3, 20));
    EXPECT_FALSE(WatchFoundProblems(*map, X)) << "LEDs 0..2 are never counted";
    EXPECT_NE(WatchSummary(*map, X, 3).find("Dark (0..105, 3 readings or more): none"), std::string::npos);
}

} // namespace
} // namespace tarnscope
