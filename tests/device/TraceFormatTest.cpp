// The trace file: hid-recorder text with our own lines as comments.
#include "device/TraceFormat.h"

#include "FakeHidrawTree.h"
#include "device/TraceWriter.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace tarnscope {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadDescriptorSample;

// Formats one event through AppendTraceEvent into a fresh string, so each case compares exactly
// one line.
std::string EventLine(TraceEventKind kind, std::int64_t timeUs, std::vector<std::uint8_t> bytes = {})
{
    std::string out;
    AppendTraceEvent(out, kind, timeUs, bytes);
    return out;
}

// Input reports use hid-recorder's own E lines; Output, Arrived and Removed lines begin with '#',
// so hid-tools reads them as comments. The time is seconds, a dot and six microsecond digits, with
// the seconds padded to six digits and widened beyond that, so 1'234'567'000'001 µs gives
// 1234567.000001. Reports add their length and lowercase hex bytes, and an empty input still
// writes its 0.
TEST(TraceFormat, EventLinesAsHidRecorderWritesThem)
{
    const struct {
        TraceEventKind kind;
        std::int64_t timeUs;
        std::vector<std::uint8_t> bytes;
        const char* line;
    } cases[] = {
        { TraceEventKind::Input, 0, { 0x08, 0xD0, 0x01, 0x55 }, "E: 000000.000000 4 08 d0 01 55\n" },
        { TraceEventKind::Input, 1'500'000, { 0xFF }, "E: 000001.500000 1 ff\n" },
        { TraceEventKind::Output, 12'000'034, { 0x08, 0xD8, 0x00 }, "# O: 000012.000034 3 08 d8 00\n" },
        { TraceEventKind::Arrived, 0, {}, "# A: 000000.000000\n" },
        { TraceEventKind::Removed, 1'234'567'000'001, {}, "# U: 1234567.000001\n" },
        { TraceEventKind::Input, 999'999, {}, "E: 000000.999999 0\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(EventLine(c.kind, c.timeUs, c.bytes), c.line);
}

TEST(TraceFormat, DeviceHeaderNamesTheInterface)
{
    HidInterfaceInfo info;
    info.path = "/dev/hidraw3";
    info.busType = 3;
    info.vendorId = 0xA3F0;
    info.productId = 0x0D40;
    info.name = "Touch Frame";
    info.physicalPath = "usb-0000:00:14.0-2/input1";
    info.reportDescriptor = { 0x06, 0x00, 0xFF, 0xC0 };
    std::string out;
    AppendDeviceHeader(out, 1, info);
    EXPECT_EQ(out, "D: 1\nR: 4 06 00 ff c0\nN: Touch Frame\nP: usb-0000:00:14.0-2/input1\nI: 3 a3f0 0d40\n");

    info.name.clear(); // hid-tools' readers insist on a name
    out.clear();
    // With no name the path is written after N:, so the header never carries an empty name line.
    AppendDeviceHeader(out, 0, info);
    EXPECT_NE(out.find("\nN: /dev/hidraw3\n"), std::string::npos) << out;
}

TEST(TraceFormat, ReadsHidRecorderFilesWithOurCommentLines)
{
    const std::vector<std::uint8_t> vendor = ReadDescriptorSample("a3f0_d400_vendor-64.rdesc");
    std::string descriptor = "R: " + std::to_string(vendor.size());
    for (std::uint8_t byte : vendor) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", byte);
        descriptor += hex;
    }
    // Two interfaces, CRLF line ends, blank lines and comments of other tools.
    const std::string text = "# a comment of another recorder\r\n"
                             "D: 0\r\n"
                             "R: 2 c0 c0\r\n"
                             "N: Input only\r\n"
                             "I: 3 a3f0 d400\r\n"
                             "D: 1\n"
        + descriptor
        + "\n"
          "N: Frame vendor\n"
          "P: usb-1/input1\n"
          "I: 3 A3F0 D400\n"
          "\n"
          "# A: 000000.000000\n"
          "# O: 000000.100000 3 08 d0 40\n"
          "#  ReportID: 8 / decoded by hid-decode\n"
          "E: 000000.101250 4 08 d0 01 55\n"
          "D: 0\n"
          "# U: 000003.5\n";
    // Events belong to the device of the latest D line, so the final D: 0 makes the removal device
    // 0's.
    std::string error;
    const auto trace = ParseTrace(text, error);
    ASSERT_TRUE(trace) << error;
    ASSERT_EQ(trace->devices.size(), 2u);
    const TraceDevice& frame = *trace->find(1);
    EXPECT_EQ(frame.info.name, "Frame vendor");
    EXPECT_EQ(frame.info.physicalPath, "usb-1/input1");
    EXPECT_EQ(frame.info.busType, 3);
    EXPECT_EQ(frame.info.vendorId, 0xA3F0);
    EXPECT_EQ(frame.info.productId, 0xD400);
    EXPECT_EQ(frame.info.reportDescriptor, vendor);
    EXPECT_EQ(frame.info.inputReportLength, 64) << "lengths come from the descriptor";
    EXPECT_EQ(frame.info.outputReportLength, 64);
    EXPECT_EQ(trace->find(0)->info.name, "Input only");

    // The fraction "5" in 000003.5 counts microseconds, giving 3'000'005 and not 3'500'000; the
    // hid-decode comment line yields no event.
    const std::vector<TraceEvent> expected = {
        { TraceEventKind::Arrived, 1, 0, {} }, { TraceEventKind::Output, 1, 100'000, { 0x08, 0xD0, 0x40 } },
        { TraceEventKind::Input, 1, 101'250, { 0x08, 0xD0, 0x01, 0x55 } },
        { TraceEventKind::Removed, 0, 3'000'005, {} }, // microseconds are a count, as hid-tools reads them
    };
    EXPECT_EQ(trace->events, expected);
}

// Line numbers start at 1 and count blank lines, as the case with a leading newline checks. An R
// line whose length matches is still parsed as a descriptor, and the parser's error is passed
// through. Time stamps need a dot, at most six fraction digits and no sign, and a hex byte with
// more than two digits is refused.
TEST(TraceFormat, BadLinesAreNamedByNumber)
{
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        { "D: 0\nX: 1\n", "line 2: unknown line type" },
        { "hello\n", "line 1: not a hid-recorder line" },
        { "D: -1\n", "line 1: a device index is never negative" },
        { "R: 3 06 00\n", "line 1: the descriptor length says 3 bytes but 2 follow" },
        { "R: 2 06 00\n", "line 1: report descriptor: truncated item at byte 0" },
        { "\nE: 000000.000000 2 08\n", "line 2: the report length says 2 bytes but 1 follow" },
        { "E: 000000.000000 1 8g\n", "line 1: \"8g\" is not a hex byte" },
        { "E: 000000.000000 1 108\n", "line 1: \"108\" is not a hex byte" },
        { "E: 12 1 08\n", "line 1: expected a time stamp" },
        { "E: 1.1000000 1 08\n", "line 1: expected a time stamp" },
        { "# O: -1.000000 1 08\n", "line 1: expected a time stamp" },
        { "I: 3 a3f0\n", "line 1: expected the product id (hex)" },
        { "# U:\n", "line 1: expected a time stamp" },
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseTrace(c.text, error)) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.text << " gave: " << error;
    }
}

// The writer's clock is injected as a lambda over m_nowUs, so the test sets every time stamp
// itself; written times are relative to the clock's value at Open, 5'000'000 here.
class TraceWriterTest : public testing::Test {
protected:
    fs::path m_path = fs::temp_directory_path() / ("tarnscope-trace-" + std::to_string(::getpid()) + ".hid");
    std::int64_t m_nowUs = 5'000'000; // the trace starts here
    void TearDown() override { fs::remove(m_path); }

    std::unique_ptr<TraceWriter> open()
    {
        std::string error;
        // The lambda captures this, so a writer from open() must not outlive the fixture.
        auto writer = TraceWriter::Open(m_path.string(), error, [this] { return m_nowUs; });
        EXPECT_TRUE(writer) << error;
        return writer;
    }
    std::string text() const
    {
        std::ifstream in(m_path);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
};

// Every line hid-tools would read is one of its own kinds, each device has its
// header before its events, and the events read back as written.
TEST_F(TraceWriterTest, WritesAFileHidToolsAndWeReadBack)
{
    auto writer = open();
    HidInterfaceInfo inputOnly { "virtual:1", 0xA3F0, 0xD400, 64, 0, 0, 3, "Frame touch", "virtual/input0",
        ReadDescriptorSample("a3f0_d400_vendor-in-only.rdesc") };
    HidInterfaceInfo vendor { "virtual:2", 0xA3F0, 0xD400, 64, 64, 0, 3, "Frame vendor", "virtual/input1",
        ReadDescriptorSample("a3f0_d400_vendor-64.rdesc") };
    // Both interfaces arrive before the clock moves, so both Arrived events carry time 0.
    writer->arrived(0, &inputOnly, true);
    writer->arrived(1, &vendor, true);
    m_nowUs += 100'000;
    const std::vector<std::uint8_t> command { 0x08, 0xD0, 0x40 };
    const std::vector<std::uint8_t> answer(64, 0x55);
    writer->output(1, command);
    m_nowUs += 1'250;
    writer->input(1, answer);
    m_nowUs += 2'000'000;
    writer->removed(0);
    writer->removed(1);
    // close() must succeed before the counts are checked and the file is read, so every record is
    // on disk.
    ASSERT_TRUE(writer->close());
    EXPECT_EQ(writer->counts().inputReports, 1u);
    EXPECT_EQ(writer->counts().outputReports, 1u);
    EXPECT_EQ(writer->counts().interfaces, 2);

    const std::string written = text();
    std::istringstream lines(written);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        EXPECT_NE(std::string("DRNPIE").find(line[0]), std::string::npos) << line;
        EXPECT_EQ(line.substr(1, 2), ": ") << line;
    }

    std::string error;
    const auto trace = ParseTrace(written, error);
    ASSERT_TRUE(trace) << error;
    ASSERT_EQ(trace->devices.size(), 2u);
    EXPECT_EQ(trace->find(0)->info.name, "Frame touch");
    EXPECT_EQ(trace->find(0)->info.outputReportLength, 0);
    EXPECT_EQ(trace->find(1)->info.outputReportLength, 64);
    EXPECT_EQ(trace->find(1)->info.physicalPath, "virtual/input1");
    // Times follow the clock steps from the start: 100'000 for the command, 1'250 more for the
    // answer, then 2'000'000 more for both removals.
    const std::vector<TraceEvent> expected = {
        { TraceEventKind::Arrived, 0, 0, {} },
        { TraceEventKind::Arrived, 1, 0, {} },
        { TraceEventKind::Output, 1, 100'000, command },
        { TraceEventKind::Input, 1, 101'250, answer },
        { TraceEventKind::Removed, 0, 2'101'250, {} },
        { TraceEventKind::Removed, 1, 2'101'250, {} },
    };
    EXPECT_EQ(trace->events, expected);
}

// More reports than a buffer holds, from two threads at once: none is lost and
// each thread's reports keep their order.
TEST_F(TraceWriterTest, LosesNothingWhenTheBufferFillsUp)
{
    std::string error;
    // Opened without a clock, so the writer uses its own; the test checks only order and count,
    // never times.
    auto writer = TraceWriter::Open(m_path.string(), error);
    ASSERT_TRUE(writer) << error;
    // Three buffers' worth per thread, so the buffer fills several times over while both threads
    // are writing.
    constexpr int PER_THREAD = static_cast<int>(TraceWriter::BUFFER_RECORDS) * 3;
    const auto produce = [&](int device) {
        std::array<std::uint8_t, 64> report {};
        for (int n = 0; n < PER_THREAD; ++n) {
            // The running count goes little-endian into bytes 0 and 1 so the order can be checked
            // per device; only 16 bits are kept, which the & 0xFFFF below matches.
            report[0] = static_cast<std::uint8_t>(n);
            report[1] = static_cast<std::uint8_t>(n >> 8);
            // Device 0 gets inputs from this thread and device 1 outputs from the other, so each
            // device's events come from one thread only.
            device == 0 ? writer->input(0, report) : writer->output(1, report);
        }
    };
    std::thread other(produce, 1);
    produce(0);
    other.join();
    ASSERT_TRUE(writer->close());

    const auto trace = ParseTrace(text(), error);
    ASSERT_TRUE(trace) << error;
    int next[2] = { 0, 0 };
    // Each event must carry the next expected count for its device, so a lost, repeated or
    // reordered report fails here.
    for (const TraceEvent& event : trace->events) {
        const int n = event.bytes.at(0) | event.bytes.at(1) << 8;
        ASSERT_EQ(n, next[event.device] & 0xFFFF);
        ++next[event.device];
    }
    // The totals catch reports missing from the end, which the order check alone cannot see.
    EXPECT_EQ(next[0], PER_THREAD);
    EXPECT_EQ(next[1], PER_THREAD);
}

// Open refuses a path it cannot create and returns nothing; the error starts with the path and ":
// " before the reason.
TEST_F(TraceWriterTest, UnwritablePathIsRefusedWithTheReason)
{
    std::string error;
    EXPECT_FALSE(TraceWriter::Open("/proc/tarnscope/trace.hid", error));
    EXPECT_NE(error.find("/proc/tarnscope/trace.hid: "), std::string::npos) << error;
}

} // namespace
} // namespace tarnscope
