#pragma once

#include "device/Protocol.h"
#include "diagnosis/Analysis.h"
#include "results/ResultLogReader.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tarnscope {

// Why a split of the packet listing into the X and the Y scan may be wrong.
enum class SplitDoubt {
    NoPackets, // the listing is empty: nothing to analyse
    OneAxis, // every sweep has one length: all packets were taken as the X scan
    CutSweeps, // several cut-off sweeps lie between the scans; some may be Y's
    FewSweeps, // an axis has fewer than two whole sweeps: its end is a guess
    BeyondRange, // packets reach past the end found for their axis
};

// Where the Y scan begins in the packet listing and the range of each axis.
// The log keeps neither: the frame answers every scan start with its range,
// and only the packets are logged.
struct ScanSplit {
    std::size_t firstY = 0; // index of the first Y packet; the packet count when none
    AxisRange xRange;
    AxisRange yRange;
    int xWholeSweeps = 0; // sweeps that reach the axis end
    int yWholeSweeps = 0;
    std::vector<SplitDoubt> doubts; // empty when the split is certain

    bool certain() const { return doubts.empty(); }
};

// Infers the split from the packets in listing order. The frame streams an
// axis in sweeps of rising first LEDs from the start of its range to its end,
// starting over at every scan start; the X scan comes first and the two axes
// differ in length.
//  1. A sweep begins at every packet whose first LED is not above the one
//     before it; its top is the highest end it reaches.
//  2. The Y scan begins at the sweep that maximises the packets in X sweeps
//     whose top is the most frequent top before it, plus those in Y sweeps
//     whose top is the most frequent top from it on. Of equal choices the
//     latest wins, so sweeps cut off when the Y scan started stay with X.
//     The last sweep alone is no Y scan when its packets repeat earlier ones:
//     the end of collecting cut it off.
//  3. Each axis's range runs from its lowest first LED to that frequent top.
ScanSplit InferScanSplit(const std::vector<LoggedPacket>& packets);

// "no-packets", "one-axis", "cut-sweeps", "few-sweeps", "beyond-range".
const char* SplitDoubtName(SplitDoubt doubt);
// A sentence for people.
const char* SplitDoubtText(SplitDoubt doubt);

// What a saved picture shows of an axis: every box grey (the frame never
// confirmed the scan), every box in a verdict colour, or neither (no picture,
// or one whose boxes do not read).
enum class AxisShown { Unknown, Scanned, NotScanned };

struct ShownAxes {
    AxisShown x = AxisShown::Unknown;
    AxisShown y = AxisShown::Unknown;
};

// Why the scanned axes inferred for an axis may be wrong.
enum class ScanDoubtKind {
    Unread, // the picture does not show the axis: the packet listing decided
    ScannedWithoutPackets, // the picture shows the axis scanned; the listing holds none of its packets
    PacketsWithoutScan, // the listing holds packets of an axis the picture shows not scanned
};

struct ScanDoubt {
    int axis = SCAN_AXIS_X;
    ScanDoubtKind kind = ScanDoubtKind::Unread;
    bool operator==(const ScanDoubt&) const = default;
};

// Which axes the frame confirmed the scan of. The log does not say; the
// picture does (the boxes of an axis never scanned are grey), and the packet
// listing holds packets only of the axes that streamed.
struct ScannedAxesInference {
    ScannedAxes axes;
    ShownAxes shown; // what the picture shows
    bool xPackets = false; // the listing holds packets of the axis
    bool yPackets = false;
    std::vector<ScanDoubt> doubts; // empty when the picture and the listing agree

    bool certain() const { return doubts.empty(); }
};

// Decides each axis by the picture where it shows the axis, otherwise by
// whether the listing holds packets of it. A listing of one axis only is the
// X scan's, unless the picture shows X not scanned and Y not so: then it is
// the Y scan's and `split` is changed to say so. A gap of the listing the
// picture explains (no packets when neither axis was scanned, one axis when
// the other was not scanned) is no longer a doubt of the split.
ScannedAxesInference InferScannedAxes(ScanSplit& split, std::size_t packets, ShownAxes shown);

// "unread", "scanned-without-packets", "packets-without-scan".
const char* ScanDoubtName(ScanDoubtKind kind);
// A sentence for people, naming the axis.
std::string ScanDoubtText(const ScanDoubt& doubt);
// "X and Y", "X, not Y", "Y, not X" or "neither X nor Y".
std::string ScannedAxesText(ScannedAxes axes);

} // namespace tarnscope
