// The analysis inputs `diagnose --dump-state` writes and `analyse` reads.
#include "cli/DiagnosisJson.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarnscope {
namespace {

using testing::HasSubstr;

TEST(StateReader, ReadsBackWhatWasDumped)
{
    // The record is filled only with inputs the state carries, and every field is compared after
    // the round trip through StateJson, dump and RecordFromState.
    DiagnosisRecord record;
    record.boardSize = 82;
    record.firmware = 7;
    record.serialId = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xFF };
    record.analysisTime = 4102444800; // beyond 32 bits
    // Negative values and the int32 extremes must come back unchanged.
    record.xBadLights = { 20003, 10070, -5, 2147483647 };
    // Written as -2147483647 - 1 because 2147483648 alone is not an int literal.
    record.yBadLights = { -2147483647 - 1 };
    InputError error;

    const std::optional<DiagnosisRecord> read = RecordFromState(StateJson(record).dump(), "state.json", error);

    ASSERT_TRUE(read.has_value()) << error.message;
    EXPECT_EQ(read->boardSize, 82);
    EXPECT_EQ(read->firmware, 7);
    EXPECT_EQ(read->serialId, record.serialId);
    EXPECT_EQ(read->analysisTime, record.analysisTime);
    EXPECT_EQ(read->xBadLights, record.xBadLights);
    EXPECT_EQ(read->yBadLights, record.yBadLights);
}

TEST(StateReader, AValueThatDoesNotFitItsFieldIsAClearError)
{
    // SERIAL in a case is replaced by this valid serial id, so each case fails only for the field
    // it names.
    const std::string serial = R"("serialId": "0102030405060708090A0B0C")";
    // Each state breaks one field, and the message must name it, down to the list index: numbers
    // one past int32, fractions, exponent forms even when whole such as 5e3, strings, wrong
    // container types, a missing board size, a numeric serial id, and a top-level array.
    const struct {
        const char* state;
        const char* error;
    } cases[] = {
        { R"({"boardSize": 5, "xBadLights": [101444444444444440018], "yBadLights": [], SERIAL})", "xBadLights[0]" },
        { R"({"boardSize": 5, "xBadLights": [1, 2147483648], "yBadLights": [], SERIAL})", "xBadLights[1]" },
        { R"({"boardSize": 5, "xBadLights": [], "yBadLights": [-2147483649], SERIAL})", "yBadLights[0]" },
        { R"({"boardSize": 5, "xBadLights": [20003.5], "yBadLights": [], SERIAL})", "xBadLights[0]" },
        { R"({"boardSize": 4294967296, "xBadLights": [], "yBadLights": [], SERIAL})", "boardSize" },
        { R"({"boardSize": 5e3, "xBadLights": [], "yBadLights": [], SERIAL})", "boardSize" },
        { R"({"boardSize": 5, "firmware": -1e300, "xBadLights": [], "yBadLights": [], SERIAL})", "firmware" },
        { R"({"boardSize": 5, "analysisTime": 1e30, "xBadLights": [], "yBadLights": [], SERIAL})", "analysisTime" },
        { R"({"boardSize": 5, "xBadLights": ["1"], "yBadLights": [], SERIAL})", "xBadLights[0]" },
        { R"({"boardSize": 5, "xBadLights": {}, "yBadLights": [], SERIAL})", "xBadLights" },
        { R"({"xBadLights": [], "yBadLights": [], SERIAL})", "boardSize is missing" },
        { R"({"boardSize": 5, "xBadLights": [], "yBadLights": [], "serialId": 12})", "serialId" },
        { R"([1, 2])", "not a JSON object" },
    };
    for (const auto& c : cases) {
        std::string state = c.state;
        // 6 is the length of "SERIAL"; cases without it, such as the numeric serialId and the
        // array, are used as written.
        if (const std::size_t at = state.find("SERIAL"); at != std::string::npos)
            state.replace(at, 6, serial);
        SCOPED_TRACE(state);
        InputError error;
        EXPECT_FALSE(RecordFromState(state, "state.json", error).has_value());
        EXPECT_EQ(error.fault, InputFault::BadData);
        EXPECT_THAT(error.message, HasSubstr(c.error));
    }
}

} // namespace
} // namespace tarnscope
