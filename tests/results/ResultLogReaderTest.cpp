// The saved log read back row by row: what the log writer writes comes back
// field by field, and a broken row is reported with its line while the rest
// is still read.
#include "results/ResultLogReader.h"

#include "TestFiles.h"
#include "advance/AdvanceReport.h"
#include "results/ResultLog.h"
#include "results/TimeFormat.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace tarnscope {
namespace {

// Each byte printed with "%X" gives 01→"1", 0A→"A", 00→"0", FF→"FF", 10→"10", then 2 to 8 one
// digit each. Together they make the sid text "1A0FF102345678" checked below.
constexpr SerialId SERIAL { 0x01, 0x0A, 0x00, 0xFF, 0x10, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08 };
constexpr std::time_t SAVE_TIME = 1'700'000'000;

// The count is the vector's size. The values are copied into the record's fixed array, so at most
// MAX_PACKET_VALUES may be passed.
PacketRecord Record(std::int32_t first, std::int32_t end, std::vector<std::uint8_t> values)
{
    PacketRecord record;
    record.first = first;
    record.end = end;
    record.count = static_cast<std::int32_t>(values.size());
    std::ranges::copy(values, record.values.begin());
    return record;
}

// A three-value row, a full row and an empty row. The full row's values wrap modulo 256, so value
// 7 is 7 * 37 = 259 → 3.
std::vector<PacketRecord> SomePackets()
{
    std::vector<std::uint8_t> full(MAX_PACKET_VALUES);
    for (std::size_t i = 0; i < full.size(); ++i)
        full[i] = static_cast<std::uint8_t>(i * 37);
    return { Record(0, 3, { 1, 171, 255 }), Record(56, 112, full), Record(0, 0, {}) };
}

// X hits are zero where i % 7 == 3 (3, 10, 17, ...) and otherwise 1 + i % 5, for example 5 at i =
// 4. Y hits are 2 except zero at 50. With xCount 21, the X interference at 100 and 101 lies beyond
// the listed positions.
AdvanceSnapshot SomeCounters(int xCount, int yCount)
{
    AdvanceSnapshot counters;
    for (int i = 0; i < xCount; ++i)
        counters.xHits[static_cast<std::size_t>(i)] = i % 7 == 3 ? 0 : 1 + i % 5;
    for (int i = 0; i < yCount; ++i)
        counters.yHits[static_cast<std::size_t>(i)] = i == 50 ? 0 : 2;
    counters.xInterference[100] = 9;
    counters.xInterference[101] = 1;
    counters.yInterference[3] = 6;
    return counters;
}

// Keeps the counters and counts the log was built from, to compare against what the reader
// returns. Without an advance, counters stay empty and counts zero.
struct Written {
    LogInputs inputs;
    std::vector<PacketRecord> packets;
    std::optional<AdvanceSnapshot> counters;
    int xCount = 0;
    int yCount = 0;
};

// The list texts always come from a board-size-78 report. Only the advance log uses xCount and
// yCount, so a short advance log can be written with the usual lists.
Written Inputs(bool advance, int xCount = 312, int yCount = 232)
{
    Written w;
    w.inputs.serialId = SERIAL;
    w.inputs.boardSize = 78;
    w.inputs.firmware = 201;
    for (std::size_t i = 0; i < w.inputs.extraId.size(); ++i)
        w.inputs.extraId[i] = static_cast<std::uint8_t>(255 - i);
    w.inputs.saveTime = SAVE_TIME;
    w.packets = SomePackets();
    for (const PacketRecord& record : w.packets)
        AppendPacketLogLine(w.inputs.packetLog, record);
    if (advance) {
        w.counters = SomeCounters(xCount, yCount);
        w.xCount = xCount;
        w.yCount = yCount;
        const AdvanceReport report = BuildAdvanceReport(*w.counters, 78, SERIAL, SAVE_TIME).value();
        w.inputs.xListText = report.xListBoxText;
        w.inputs.yListText = report.yListBoxText;
        w.inputs.advanceLog = BuildAdvanceLog(*w.counters, xCount, yCount);
    }
    return w;
}

// Every position below `count`, zero hits included, as the reader returns the hit rows.
std::vector<AdvanceEntry> Hits(const AdvanceTable& table, int count)
{
    std::vector<AdvanceEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back({ i, table[static_cast<std::size_t>(i)] });
    return entries;
}

// Only positions with a non-zero count, as the reader returns interference.
std::vector<AdvanceEntry> NonZero(const AdvanceTable& table, int count)
{
    std::vector<AdvanceEntry> entries;
    for (int i = 0; i < count; ++i) {
        if (table[static_cast<std::size_t>(i)] != 0)
            entries.push_back({ i, table[static_cast<std::size_t>(i)] });
    }
    return entries;
}

// Tags each problem by where it was found, packet listing or log row.
std::string Problems(const ParsedResultLog& log)
{
    std::string text;
    for (const LogProblem& p : log.problems)
        text += (p.inPacketListing ? "packet " : "line ") + std::to_string(p.line) + ": " + p.message + "\n";
    return text;
}

TEST(ResultLogReader, ReadsBackWhatTheLogWriterWrites)
{
    // The date row is written in local time, so the time zone is fixed to UTC, so the expected
    // text does not depend on the host.
    test::ScopedTimeZone zone("UTC");
    const struct {
        const char* name;
        Written written;
    } cases[] = {
        { "no advance", Inputs(false) },
        { "advance of board size 78", Inputs(true) },
        // A last hit position that is a multiple of 10 ends its line twice.
        { "advance ending on a full line", Inputs(true, 21, 31) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Written& w = c.written;
        const ParsedResultLog log = ReadResultLog(BuildLogBytes(w.inputs));
        EXPECT_EQ(Problems(log), "");
        EXPECT_EQ(log.sidText, "1A0FF102345678");
        EXPECT_EQ(log.date, FormatLocalTime("%Y-%m-%d %H:%M:%S", SAVE_TIME));
        EXPECT_EQ(log.boardSize, 78);
        EXPECT_EQ(log.firmware, 201);
        EXPECT_EQ(log.extraId, w.inputs.extraId);
        EXPECT_EQ(log.xListText, w.inputs.xListText);
        EXPECT_EQ(log.yListText, w.inputs.yListText);
        ASSERT_EQ(log.advance.has_value(), w.counters.has_value());
        if (w.counters) {
            EXPECT_EQ(log.advance->xHits, Hits(w.counters->xHits, w.xCount));
            EXPECT_EQ(log.advance->yHits, Hits(w.counters->yHits, w.yCount));
            // With counts 21 and 31, no X interference falls inside the listing, so X expects none
            // and Y expects only (3,6).
            EXPECT_EQ(log.advance->xInterference, NonZero(w.counters->xInterference, w.xCount));
            EXPECT_EQ(log.advance->yInterference, NonZero(w.counters->yInterference, w.yCount));
        }
        EXPECT_TRUE(log.hasPacketListing);
        // The listing comes back as the plain text AppendPacketLogLine wrote, not the shifted
        // bytes stored in the log.
        EXPECT_EQ(log.packetListing, w.inputs.packetLog);
        ASSERT_EQ(log.packets.size(), w.packets.size());
        for (std::size_t i = 0; i < w.packets.size(); ++i) {
            const PacketRecord& got = log.packets[i].record;
            // Packet line numbers count from 1 within the listing, not within the log.
            EXPECT_EQ(log.packets[i].line, static_cast<int>(i + 1));
            EXPECT_EQ(got.first, w.packets[i].first);
            EXPECT_EQ(got.end, w.packets[i].end);
            ASSERT_EQ(got.count, w.packets[i].count);
            // Only the first `count` values are set, so the rest of the array is not compared.
            EXPECT_TRUE(std::equal(got.values.begin(), got.values.begin() + got.count, w.packets[i].values.begin()));
        }
    }
}

// The list box lines keep their own CR: "\r\n" of a list is 0D 0D 0A in the log.
TEST(ResultLogReader, ListsKeepTheirLineBreaks)
{
    LogInputs inputs = Inputs(true).inputs;
    ASSERT_TRUE(inputs.yListText.starts_with("\r\nY LED Position: \r\n"));
    inputs.xListText = "X LED Position: \r\nX1 LED: 6=>8,16\r\nInterference: 100,";
    EXPECT_EQ(ReadResultLog(BuildLogBytes(inputs)).xListText, inputs.xListText);
}

// A `line` of 0 means the problem's line number is not checked.
struct BrokenCase {
    const char* name;
    std::string from; // replaced in the log's bytes
    std::string to;
    int line;
    bool inPacketListing;
    const char* message; // part of the problem's message
};

// Replaces the first occurrence only. A missing `from` fails the test and leaves the bytes
// unchanged.
std::string Replaced(std::string bytes, const std::string& from, const std::string& to)
{
    const std::size_t at = bytes.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? bytes : bytes.replace(at, from.size(), to);
}

// The packet listing is stored with 13 added to each byte, modulo 256. '[' (0x5B) becomes 'h'
// (0x68) and '\n' (0x0A) becomes 0x17, so text searched for in the log must be shifted the same
// way.
std::string Shifted(const std::string& text)
{
    std::string shifted;
    for (const char c : text)
        shifted += static_cast<char>(static_cast<unsigned char>(c) + 13);
    return shifted;
}

TEST(ResultLogReader, ReportsEachBrokenRowWithItsLineAndReadsOn)
{
    test::ScopedTimeZone zone("UTC");
    const Written w = Inputs(true);
    const std::string good = BuildLogBytes(w.inputs);
    // 120 hex digits are 60 values, four more than the 56 a row may hold.
    const std::string sixtyValues = std::string(120, 'a');
    // Each case breaks one spot of a good log. "cut short" removes the final newline of the last
    // packet row, and "missing row" removes the sid row with its blank line.
    const BrokenCase cases[] = {
        { "board size", "Board Size:78", "Board Size:7x8", 5, false, "whole number" },
        { "extra id", "ExtarID:FF", "ExtarID:F", 7, false, "128 hexadecimal" },
        { "serial id", "SID: 1A0FF102345678", "SID: 1a0ff1", 1, false, "12 to 24" },
        { "date", "Diagnosis date time: 20", "Diagnosis date time: x0", 3, false, "YYYY-MM-DD" },
        { "missing row", "SID: 1A0FF102345678\r\n\r\n", "", 1, false, "\"SID: \" row is missing" },
        { "stray row", "Firmware: ", "stray\r\nFirmware: ", 6, false, "unexpected row" },
        { "list without tab", "\tX LED Position", "X LED Position", 9, false, "tab" },
        { "advance entry", "(100,9),", "(100,x),", 0, false, "(position,count)" },
        { "packet row", Shifted("[56,112]:"), Shifted("[56;112]:"), 2, true, "[first,end]" },
        { "odd digits", Shifted("[0,3]:01abff"), Shifted("[0,3]:01abf"), 1, true, "odd number" },
        { "not hexadecimal", Shifted("[0,3]:01abff"), Shifted("[0,3]:01xbff"), 1, true, "not hexadecimal" },
        { "too many values", Shifted("[0,0]:"), Shifted("[0,0]:" + sixtyValues), 3, true, "more than 56" },
        { "cut short", Shifted("[0,0]:\n"), Shifted("[0,0]:"), 3, true, "cut short" },
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedResultLog log = ReadResultLog(Replaced(good, c.from, c.to));
        // A broken row yields exactly one problem; the damage must not spread to later rows.
        ASSERT_EQ(log.problems.size(), 1u) << Problems(log);
        const LogProblem& problem = log.problems.front();
        EXPECT_NE(problem.message.find(c.message), std::string::npos) << problem.message;
        EXPECT_EQ(problem.inPacketListing, c.inPacketListing);
        if (c.line > 0) {
            EXPECT_EQ(problem.line, c.line);
        }
        // The rows around it are still read.
        EXPECT_EQ(log.firmware.has_value(), true);
        EXPECT_EQ(log.xListText.empty(), false);
        EXPECT_EQ(log.advance.has_value(), true);
    }
}

TEST(ResultLogReader, ALogCutBeforeItsPacketListingKeepsItsOtherRows)
{
    const std::string good = BuildLogBytes(Inputs(true).inputs);
    // Cuts the log just before the packet listing's header.
    const ParsedResultLog log = ReadResultLog(good.substr(0, good.find("\r\nAuto Ori data:")));
    ASSERT_EQ(log.problems.size(), 1u) << Problems(log);
    EXPECT_NE(log.problems[0].message.find("no packet listing"), std::string::npos);
    EXPECT_FALSE(log.hasPacketListing);
    EXPECT_TRUE(log.packets.empty());
    EXPECT_EQ(log.boardSize, 78);
    ASSERT_TRUE(log.advance);
    EXPECT_EQ(log.advance->yInterference, (std::vector<AdvanceEntry> { { 3, 6 } }));
}

TEST(ResultLogReader, KeepsTheFirstValuesOfAnOverlongPacketRow)
{
    LogInputs inputs = Inputs(false).inputs;
    // One row of 60 0xFF values, more than a record can hold.
    inputs.packetLog = "[0,60]:" + std::string(60 * 2, 'f') + "\n";
    const ParsedResultLog log = ReadResultLog(BuildLogBytes(inputs));
    ASSERT_EQ(log.packets.size(), 1u);
    // The row is cut to MAX_PACKET_VALUES, and the values kept are the first ones.
    EXPECT_EQ(log.packets[0].record.count, MAX_PACKET_VALUES);
    EXPECT_EQ(log.packets[0].record.values[MAX_PACKET_VALUES - 1], 0xFF);
}

TEST(ResultLogReader, UnshiftsThePacketListing)
{
    // Subtracting 13 from each byte: 'h' → '[', '>' → '1', '9' → ',', 'n' → 'a', 0x17 → '\n'.
    EXPECT_EQ(UnshiftPacketListing("h>9?jG=n\x17"), "[1,2]:0a\n");
}

TEST(ResultLogReader, SerialIdsOfTheSidText)
{
    // Every id whose "%X" text it is; one byte below 0x10 takes a single digit.
    const std::vector<SerialId> ids = SerialIdsOfSid("1A0FF102345678");
    EXPECT_NE(std::ranges::find(ids, SERIAL), ids.end());
    for (const SerialId& id : ids)
        EXPECT_EQ(SidText(id), "1A0FF102345678");
    // More than one id must come back, so the reader lists every possible split rather than
    // picking one.
    EXPECT_GT(ids.size(), 1u);

    // Twelve single digits leave only one split, since twelve bytes need at least twelve digits.
    const SerialId low { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    EXPECT_EQ(SerialIdsOfSid("123456789ABC"), std::vector<SerialId> { low });
    const SerialId high { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };
    EXPECT_EQ(SerialIdsOfSid(std::string(24, 'F')), std::vector<SerialId> { high });
    // "%X" never writes a leading zero, nor lower case, nor more than 24 digits.
    for (const char* text :
        { "0102030405060708090A0B0C", "123456789abc", "12345678ABC", "", "1234567890ABCDEF123456789" })
        EXPECT_TRUE(SerialIdsOfSid(text).empty()) << text;

    // Unlike the sid text, this form takes exactly two digits per byte, 24 in all. 22 digits or a
    // non-hex 'G' give no id.
    EXPECT_EQ(SerialIdFromHex("010A00FF1002030405060708"), SERIAL);
    EXPECT_FALSE(SerialIdFromHex("010A00FF10020304050607"));
    EXPECT_FALSE(SerialIdFromHex("010A00FF100203040506070G"));
}

} // namespace
} // namespace tarnscope
