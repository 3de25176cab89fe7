/*
 * Splits a logged packet listing into the X and the Y scan and decides which axes were scanned.
 * FindSweeps cuts the listing into sweeps. Two FrequentTop passes then give, for every cut, the
 * most frequent top before it and from it on, and InferScanSplit takes the cut that covers the
 * most packets and derives ranges, whole-sweep counts and doubts. InferScannedAxes combines that
 * split with what the saved picture shows, may hand a one-axis listing to Y, drops doubts the
 * picture explains and decides each axis. The name and text functions index arrays by enum value,
 * so their order must follow the enums.
 */
#include "results/ScanSplit.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <set>
#include <utility>

namespace tarnscope {

namespace {

struct Sweep {
    std::size_t start; // first packet
    std::size_t size; // packets
    std::int32_t top; // highest end
};

std::vector<Sweep> FindSweeps(const std::vector<LoggedPacket>& packets)
{
    std::vector<Sweep> sweeps;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const PacketRecord& record = packets[i].record;
        // An equal first LED also starts a sweep: firsts 0, 4, 8, 0, 4 give sweeps starting at
        // packets 0 and 3.
        if (i == 0 || record.first <= packets[i - 1].record.first)
            sweeps.push_back({ i, 0, std::numeric_limits<std::int32_t>::min() });
        sweeps.back().size += 1;
        sweeps.back().top = std::max(sweeps.back().top, record.end);
    }
    return sweeps;
}

struct TopCount {
    std::int32_t top = 0;
    std::size_t count = 0; // packets in sweeps with that top
};

// The most frequent top by packets, one sweep added at a time; of equally
// frequent tops the higher.
class FrequentTop {
public:
    TopCount Add(const Sweep& sweep)
    {
        // Only the added sweep's tally changes and tallies only grow, so comparing that one tally
        // with the best keeps the best exact. For example, sweeps (top 10, 3 packets), (7, 2), (7,
        // 2) give {10,3}, then {10,3}, then {7,4}.
        const std::size_t count = m_counts[sweep.top] += sweep.size;
        if (count > m_best.count || (count == m_best.count && sweep.top > m_best.top))
            m_best = { sweep.top, count };
        return m_best;
    }

private:
    std::map<std::int32_t, std::size_t> m_counts;
    TopCount m_best;
};

struct Part {
    std::size_t begin;
    std::size_t end;
};

AxisRange RangeOf(const std::vector<LoggedPacket>& packets, Part part, std::int32_t top)
{
    std::int32_t first = std::numeric_limits<std::int32_t>::max();
    for (std::size_t i = part.begin; i < part.end; ++i)
        first = std::min(first, packets[i].record.first);
    return { first, top };
}

bool ReachesBeyond(const std::vector<LoggedPacket>& packets, Part part, std::int32_t top)
{
    return std::any_of(packets.begin() + static_cast<std::ptrdiff_t>(part.begin),
        packets.begin() + static_cast<std::ptrdiff_t>(part.end),
        [top](const LoggedPacket& p) { return p.record.end > top; });
}

// Whether every packet of `sweep` covers the LEDs of a packet before it.
bool RepeatsEarlierPackets(const std::vector<LoggedPacket>& packets, const Sweep& sweep)
{
    // Only (first, end) pairs are kept, so a packet repeated several times earlier matches as well
    // as one seen once.
    std::set<std::pair<std::int32_t, std::int32_t>> earlier;
    for (std::size_t i = 0; i < sweep.start; ++i)
        earlier.emplace(packets[i].record.first, packets[i].record.end);
    return std::all_of(packets.begin() + static_cast<std::ptrdiff_t>(sweep.start),
        packets.begin() + static_cast<std::ptrdiff_t>(sweep.start + sweep.size), [&](const LoggedPacket& p) {
            return earlier.contains({ p.record.first, p.record.end });
        });
}

void Forget(ScanSplit& split, SplitDoubt doubt)
{
    // Removes every occurrence of the doubt, and does nothing when it is absent.
    std::erase(split.doubts, doubt);
}

// The listing of one axis belongs to the Y scan: the X scan never streamed.
void HandToY(ScanSplit& split)
{
    split.firstY = 0;
    // std::exchange moves X's range and count to Y and resets X to defaults, so X ends with an
    // empty range and no whole sweeps.
    split.yRange = std::exchange(split.xRange, {});
    split.yWholeSweeps = std::exchange(split.xWholeSweeps, 0);
}

void DecideAxis(ScannedAxesInference& out, int axis, AxisShown shown, bool packets)
{
    bool& scanned = axis == SCAN_AXIS_X ? out.axes.x : out.axes.y;
    if (shown == AxisShown::Unknown) {
        // Without a reading from the picture the packets decide, but the guess is still recorded
        // as a doubt.
        scanned = packets;
        out.doubts.push_back({ axis, ScanDoubtKind::Unread });
        return;
    }
    scanned = shown == AxisShown::Scanned;
    // The picture wins; a disagreement with the listing is kept as a doubt of the matching kind.
    if (scanned != packets)
        out.doubts.push_back(
            { axis, scanned ? ScanDoubtKind::ScannedWithoutPackets : ScanDoubtKind::PacketsWithoutScan });
}

int WholeSweeps(const std::vector<Sweep>& sweeps, std::size_t begin, std::size_t end, std::int32_t top)
{
    return static_cast<int>(std::count_if(sweeps.begin() + static_cast<std::ptrdiff_t>(begin),
        sweeps.begin() + static_cast<std::ptrdiff_t>(end), [top](const Sweep& s) { return s.top == top; }));
}

} // namespace

ScanSplit InferScanSplit(const std::vector<LoggedPacket>& packets)
{
    ScanSplit split;
    // The packet count as firstY means no Y packets; it stays so for an empty listing.
    split.firstY = packets.size();
    const std::vector<Sweep> sweeps = FindSweeps(packets);
    const std::size_t n = sweeps.size();
    if (n == 0) {
        split.doubts.push_back(SplitDoubt::NoPackets);
        return split;
    }

    // before[k]: the frequent top of sweeps 0..k-1; after[k]: of sweeps k..n-1.
    std::vector<TopCount> before(n + 1);
    // One slot more than the sweeps: before[0] and after[n] keep a zero count, so the no-split
    // choice scores only its X packets.
    std::vector<TopCount> after(n + 1);
    FrequentTop rising;
    for (std::size_t k = 1; k <= n; ++k)
        before[k] = rising.Add(sweeps[k - 1]);
    FrequentTop falling;
    // Runs k from n-1 down to 0.
    for (std::size_t k = n; k-- > 0;)
        after[k] = falling.Add(sweeps[k]);
    // best == n means no Y scan: every sweep stays with X.
    std::size_t best = n;
    // Scans k from n-1 down to 1 with a strict comparison, so of equal scores the later cut wins,
    // and no split wins over all. For example, tops 10, 10, 10, 6, 6 of two packets each score 6 +
    // 4 at k = 3 against 6 at n, so Y begins at the fourth sweep.
    for (std::size_t k = n; k-- > 1;) {
        if (before[k].count + after[k].count > before[best].count + after[best].count)
            best = k;
    }
    // The end of collecting cuts the last sweep off: alone it is no Y scan
    // when its packets are those of the scan before it.
    if (best == n - 1 && RepeatsEarlierPackets(packets, sweeps.back()))
        best = n;

    const std::int32_t xTop = before[best].top;
    // Y begins at the first packet of the chosen sweep; k is never 0, so the X part is never
    // empty.
    split.firstY = best == n ? packets.size() : sweeps[best].start;
    split.xRange = RangeOf(packets, { 0, split.firstY }, xTop);
    split.xWholeSweeps = WholeSweeps(sweeps, 0, best, xTop);
    bool beyond = ReachesBeyond(packets, { 0, split.firstY }, xTop);
    if (best == n) {
        split.doubts.push_back(SplitDoubt::OneAxis);
    } else {
        const std::int32_t yTop = after[best].top;
        split.yRange = RangeOf(packets, { split.firstY, packets.size() }, yTop);
        split.yWholeSweeps = WholeSweeps(sweeps, best, n, yTop);
        beyond = beyond || ReachesBeyond(packets, { split.firstY, packets.size() }, yTop);
        std::size_t cut = 0;
        // Counts the sweeps just before Y whose top is not X's, stopping at the first that is. For
        // example, tops 10, 10, 7, 3 before Y give two, and one such sweep is expected where the Y
        // start interrupted X.
        for (std::size_t s = best; s-- > 0 && sweeps[s].top != xTop;)
            ++cut;
        if (cut > 1)
            split.doubts.push_back(SplitDoubt::CutSweeps);
    }
    // X is always checked, Y only when a Y scan was found.
    if (split.xWholeSweeps < 2 || (best < n && split.yWholeSweeps < 2))
        split.doubts.push_back(SplitDoubt::FewSweeps);
    if (beyond)
        split.doubts.push_back(SplitDoubt::BeyondRange);
    return split;
}

ScannedAxesInference InferScannedAxes(ScanSplit& split, std::size_t packets, ShownAxes shown)
{
    // OneAxis means no Y scan was found.
    const bool oneAxis = std::ranges::find(split.doubts, SplitDoubt::OneAxis) != split.doubts.end();
    // The listing goes to Y only when the picture shows X not scanned and Y scanned or unread.
    if (oneAxis && shown.x == AxisShown::NotScanned && shown.y != AxisShown::NotScanned)
        HandToY(split);
    if (shown.x == AxisShown::NotScanned && shown.y == AxisShown::NotScanned)
        Forget(split, SplitDoubt::NoPackets);
    const bool oneNotScanned = (shown.x == AxisShown::NotScanned && shown.y == AxisShown::Scanned)
        || (shown.x == AxisShown::Scanned && shown.y == AxisShown::NotScanned);
    if (oneNotScanned)
        Forget(split, SplitDoubt::OneAxis);

    ScannedAxesInference out;
    out.shown = shown;
    // firstY 0 means no X packets, firstY equal to the count no Y packets; after HandToY a listing
    // is all Y.
    out.xPackets = split.firstY > 0;
    out.yPackets = split.firstY < packets;
    DecideAxis(out, SCAN_AXIS_X, shown.x, out.xPackets);
    DecideAxis(out, SCAN_AXIS_Y, shown.y, out.yPackets);
    return out;
}

const char* ScanDoubtName(ScanDoubtKind kind)
{
    constexpr std::array names { "unread", "scanned-without-packets", "packets-without-scan" };
    // Indexed by enum value: the order must follow ScanDoubtKind.
    return names[static_cast<std::size_t>(kind)];
}

std::string ScanDoubtText(const ScanDoubt& doubt)
{
    const std::string axis = doubt.axis == SCAN_AXIS_X ? "X" : "Y";
    switch (doubt.kind) {
    case ScanDoubtKind::Unread:
        return "the picture does not show whether the " + axis + " axis was scanned, so the packet listing decided";
    case ScanDoubtKind::ScannedWithoutPackets:
        return "the picture shows the " + axis + " axis scanned, but the packet listing holds none of its packets";
    case ScanDoubtKind::PacketsWithoutScan:
        return "the packet listing holds packets of the " + axis
            + " axis, which the picture shows not scanned: the frame streamed without confirming the scan";
    }
    // Reached only for a value outside the enumerators.
    return {};
}

std::string ScannedAxesText(ScannedAxes axes)
{
    if (axes.x && axes.y)
        return "X and Y";
    if (axes.x)
        return "X, not Y";
    return axes.y ? "Y, not X" : "neither X nor Y";
}

const char* SplitDoubtName(SplitDoubt doubt)
{
    constexpr std::array names { "no-packets", "one-axis", "cut-sweeps", "few-sweeps", "beyond-range" };
    // Same order as SplitDoubt.
    return names[static_cast<std::size_t>(doubt)];
}

const char* SplitDoubtText(SplitDoubt doubt)
{
    constexpr std::array texts {
        "the packet listing is empty",
        "every sweep has the same length, so the listing cannot be split: all packets were taken as the X scan",
        "several cut-off sweeps lie between the X and the Y scan; some of them may belong to the Y scan",
        "an axis has fewer than two whole sweeps, so its end is a guess",
        "some packets reach past the end found for their axis",
    };
    // Same order as SplitDoubt and as the names above.
    return texts[static_cast<std::size_t>(doubt)];
}

} // namespace tarnscope
