// Splitting a packet listing into the X and the Y scan and finding each
// axis's range, with the doubts that make a split uncertain.
#include "results/ScanSplit.h"

#include <gtest/gtest.h>

namespace tarnscope {
namespace {

// Packets of 56 LEDs from `from` up to an axis end, as the frame streams them.
struct Listing {
    // Packets in listing order, each with a 1-based line number.
    std::vector<LoggedPacket> packets;

    // `count` packets of sweeps over [start, end), beginning at LED `from`.
    Listing& Sweep(std::int32_t end, int count, std::int32_t from = 0, std::int32_t start = 0)
    {
        // For example, Sweep(336, 7) makes [0,56), [56,112) up to [280,336), then wraps to start
        // and makes [0,56) again.
        std::int32_t first = from;
        for (int i = 0; i < count; ++i) {
            LoggedPacket packet;
            packet.record.first = first;
            // The last packet of a sweep is cut at the axis end: a 232-LED sweep ends with
            // [224,232), eight LEDs.
            packet.record.end = std::min(first + MAX_PACKET_VALUES, end);
            packet.record.count = packet.record.end - first;
            // Line numbers keep counting across chained calls because they come from the listing's
            // size.
            packet.line = static_cast<int>(packets.size()) + 1;
            packets.push_back(packet);
            // Wrapping goes to start, not to from, so a late first packet affects only the first
            // sweep.
            first = packet.record.end >= end ? start : packet.record.end;
        }
        return *this;
    }
    // One packet [first, end), still limited to MAX_PACKET_VALUES LEDs by Sweep.
    Listing& Packet(std::int32_t first, std::int32_t end) { return Sweep(end, 1, first); }
};

constexpr int X_SWEEP = 6; // packets of a 336-LED sweep
constexpr int Y_SWEEP = 5; // of a 232-LED sweep

// firstY is the index of the first Y packet and equals the packet count when no Y scan is found.
struct SplitCase {
    const char* name;
    Listing listing;
    std::size_t firstY;
    AxisRange x;
    AxisRange y;
    std::vector<SplitDoubt> doubts;
};

TEST(ScanSplit, FindsWhereTheYScanBeginsAndEachAxisRange)
{
    // In the late-entry case the listing opens with [224,280) and [280,336), yet the X range is
    // still 0 to 336, and firstY is 2 + 18 = 20.
    const AxisRange x336 { 0, 336 };
    const AxisRange y232 { 0, 232 };
    // Sweeps over [56,336) take five packets, so 15 packets are three sweeps; over [8,232) a sweep
    // is four packets, so six are one whole sweep and FewSweeps. The packet [336,392) gives
    // BeyondRange without widening X, and firstY is 12 + 1 + 12 = 25.
    const SplitCase cases[] = {
        { "whole sweeps", Listing().Sweep(336, 4 * X_SWEEP).Sweep(232, 3 * Y_SWEEP), 24, x336, y232, {} },
        // The X stream is cut off when the Y scan starts; the cut sweep stays with X.
        { "cut X sweep", Listing().Sweep(336, 4 * X_SWEEP + 2).Sweep(232, 3 * Y_SWEEP), 26, x336, y232, {} },
        // A second Y scan start restarts the Y stream after one packet.
        { "restarted Y scan", Listing().Sweep(336, 4 * X_SWEEP + 2).Sweep(232, Y_SWEEP + 1).Sweep(232, 2 * Y_SWEEP), 26,
            x336, y232, {} },
        // Collecting starts while the X scan is already under way.
        { "first X sweep entered late", Listing().Sweep(336, 2, 224).Sweep(336, 3 * X_SWEEP).Sweep(232, 2 * Y_SWEEP),
            20, { 0, 336 }, y232, {} },
        { "Y longer than X", Listing().Sweep(232, 4 * Y_SWEEP).Sweep(336, 2 * X_SWEEP), 20, y232, x336, {} },
        { "ranges not from 0", Listing().Sweep(336, 3 * 5, 56, 56).Sweep(232, 6, 8, 8), 15, { 56, 336 }, { 8, 232 },
            { SplitDoubt::FewSweeps } },
        { "no packets", Listing(), 0, {}, {}, { SplitDoubt::NoPackets } },
        { "one axis only", Listing().Sweep(336, 5 * X_SWEEP), 30, x336, {}, { SplitDoubt::OneAxis } },
        // The end of collecting cuts the last sweep: no Y scan of one sweep.
        { "one axis, last sweep cut", Listing().Sweep(336, 5 * X_SWEEP + 4), 34, x336, {}, { SplitDoubt::OneAxis } },
        { "one Y sweep", Listing().Sweep(336, 4 * X_SWEEP).Sweep(232, Y_SWEEP), 24, x336, y232,
            { SplitDoubt::FewSweeps } },
        { "two cut sweeps between",
            Listing().Sweep(336, 4 * X_SWEEP).Sweep(336, 2).Sweep(336, 1).Sweep(232, 3 * Y_SWEEP), 27, x336, y232,
            { SplitDoubt::CutSweeps } },
        { "packet past the X end",
            Listing().Sweep(336, 2 * X_SWEEP).Packet(336, 392).Sweep(336, 2 * X_SWEEP).Sweep(232, 3 * Y_SWEEP), 25,
            x336, y232, { SplitDoubt::BeyondRange } },
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ScanSplit split = InferScanSplit(c.listing.packets);
        EXPECT_EQ(split.firstY, c.firstY);
        EXPECT_EQ(split.xRange, c.x);
        // yRange is compared only when the split found Y packets.
        if (c.firstY < c.listing.packets.size()) {
            EXPECT_EQ(split.yRange, c.y);
        }
        EXPECT_EQ(split.doubts, c.doubts);
        // certain() holds exactly when no doubt was recorded.
        EXPECT_EQ(split.certain(), c.doubts.empty());
    }
}

// 26 X packets are four whole sweeps and 16 Y packets are three; the partial sweeps at the ends
// are not counted.
TEST(ScanSplit, CountsWholeSweeps)
{
    const ScanSplit split = InferScanSplit(Listing().Sweep(336, 4 * X_SWEEP + 2).Sweep(232, 3 * Y_SWEEP + 1).packets);
    EXPECT_EQ(split.xWholeSweeps, 4);
    EXPECT_EQ(split.yWholeSweeps, 3);
}

struct ScannedCase {
    const char* name;
    Listing listing;
    ShownAxes shown;
    ScannedAxes axes;
    std::vector<ScanDoubt> doubts;
    std::size_t firstY;
    std::vector<SplitDoubt> splitDoubts; // left after the inference
};

TEST(ScanSplit, ScannedAxesComeFromThePictureAndTheListing)
{
    // Scanned, NotScanned and Unknown describe what the picture shows of an axis; a default
    // ShownAxes, as in the no-picture cases, leaves both axes unread.
    constexpr auto shown = AxisShown::Scanned;
    constexpr auto grey = AxisShown::NotScanned;
    constexpr auto unread = AxisShown::Unknown;
    const Listing both = Listing().Sweep(336, 4 * X_SWEEP).Sweep(232, 3 * Y_SWEEP);
    // 32 packets of one axis: the split finds no Y, so firstY equals the size.
    const Listing xOnly = Listing().Sweep(336, 5 * X_SWEEP + 2);
    const Listing yOnly = Listing().Sweep(232, 5 * Y_SWEEP + 2);
    const ScanDoubt xUnread { SCAN_AXIS_X, ScanDoubtKind::Unread };
    const ScanDoubt yUnread { SCAN_AXIS_Y, ScanDoubtKind::Unread };
    const ScannedCase cases[] = {
        { "both scanned", both, { shown, shown }, {}, {}, 24, {} },
        { "Y grey, X packets only", xOnly, { shown, grey }, { .x = true, .y = false }, {}, 32, {} },
        { "X grey, the packets are Y's", yOnly, { grey, shown }, { .x = false, .y = true }, {}, 0, {} },
        { "both grey, no packets", Listing(), { grey, grey }, { .x = false, .y = false }, {}, 0, {} },
        { "no picture", both, {}, {}, { xUnread, yUnread }, 24, {} },
        { "no picture, one axis", xOnly, {}, { .x = true, .y = false }, { xUnread, yUnread }, 32,
            { SplitDoubt::OneAxis } },
        { "no picture, no packets", Listing(), {}, { .x = false, .y = false }, { xUnread, yUnread }, 0,
            { SplitDoubt::NoPackets } },
        { "Y shown scanned without packets", xOnly, { shown, shown }, {},
            { { SCAN_AXIS_Y, ScanDoubtKind::ScannedWithoutPackets } }, 32, { SplitDoubt::OneAxis } },
        { "Y grey with packets", both, { shown, grey }, { .x = true, .y = false },
            { { SCAN_AXIS_Y, ScanDoubtKind::PacketsWithoutScan } }, 24, {} },
        { "X grey, Y unread", yOnly, { grey, unread }, { .x = false, .y = true }, { yUnread }, 0,
            { SplitDoubt::OneAxis } },
    };
    for (const ScannedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Not const: InferScannedAxes may rewrite the split, as when a grey X makes every packet a
        // Y packet and firstY drops to 0.
        ScanSplit split = InferScanSplit(c.listing.packets);
        const ScannedAxesInference inferred = InferScannedAxes(split, c.listing.packets.size(), c.shown);
        EXPECT_EQ(inferred.axes, c.axes);
        EXPECT_EQ(inferred.doubts, c.doubts);
        EXPECT_EQ(inferred.certain(), c.doubts.empty());
        EXPECT_EQ(split.firstY, c.firstY);
        // A grey axis clears OneAxis. The doubt stays when the other axis is unread or is shown
        // scanned without packets.
        EXPECT_EQ(split.doubts, c.splitDoubts);
    }

    // After the rewrite, Y's range and sweep count come from the packets first read as X: 27
    // packets over 232 LEDs make five whole sweeps, and X has none.
    ScanSplit split = InferScanSplit(yOnly.packets);
    InferScannedAxes(split, yOnly.packets.size(), { grey, shown });
    EXPECT_EQ(split.yRange, (AxisRange { 0, 232 }));
    EXPECT_EQ(split.yWholeSweeps, 5);
    EXPECT_EQ(split.xWholeSweeps, 0);
}

} // namespace
} // namespace tarnscope
