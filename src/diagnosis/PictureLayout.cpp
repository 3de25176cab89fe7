/*
 * Turns a DiagnosisResult into a PictureLayout: a mark for each board box and flat cable, the
 * problem text, and the draw operations for the model's fixed canvas. ComputeFrameGeometry places
 * the X boxes left to right and the Y boxes top to bottom, each followed by a cable of fixed
 * length. LayoutPicture draws from that geometry and LocateMarks returns the same rectangles, so
 * the two must change together. Marks are set first from problem lists, half-bad blocks and chain
 * results, and axes that were not scanned then turn their non-red marks grey. Later draw
 * operations paint over earlier ones.
 */
#include "diagnosis/PictureLayout.h"

#include "diagnosis/ProblemText.h"

#include <algorithm>
#include <array>

namespace tarnscope {

namespace {

// Indexed by Mark's underlying value, so both arrays follow the enum's order: Green, Orange, Red,
// NotScanned.
constexpr std::array MARK_ARGB { ARGB_GREEN, ARGB_ORANGE, ARGB_RED, ARGB_GREY };
constexpr std::array MARK_NAMES { "green", "orange", "red", "not-scanned" };

// Frame drawing: boxes are 30 pixels deep, cables 16 wide with a 7-pixel
// inset from the box edge and 40 long between boxes.
constexpr int FIRST_X_BOX = 50;
constexpr int FIRST_Y_BOX = 100;
constexpr int TX_ROW = 50;
constexpr int LEFT_COLUMN = 50;
constexpr int BOX_DEPTH = 30;
constexpr int CABLE_WIDTH = 16;
constexpr int CABLE_INSET = 7;
constexpr int CABLE_LENGTH = 40;
constexpr int RIGHT_COLUMN_OVERHANG = 20; // the last row cables reach this far past the right column
constexpr int RX_ROW_BELOW_Y_END = 25;
constexpr int LEFT_END_CABLE_LENGTH = 25;
constexpr int RIGHT_END_CABLE_LENGTH = 60;
constexpr int AXIS_LABEL_MARGIN = 20;
// The USB port sits below the right end cable, relative to (right column, yEnd).
constexpr PixelRect USB_MARK { 11, 55, 8, 10 };
constexpr int USB_LABEL_DX = 15;
constexpr int USB_LABEL_DY = 75;
constexpr int MIN_MERGED_ENTRIES = 8;

// Only the two scattered codes count; a chain result that equals a cable index instead reddens
// that cable in CableMarks.
bool HasCode(std::int32_t chainResult)
{
    return chainResult == CHAIN_X_SCATTERED || chainResult == CHAIN_SCATTERED;
}

bool HalfBad(const AxisDiagnosis& axis, int block)
{
    // Half bad means a result of at least half the length, compared without division: length 7
    // with result 4 gives 8 ≥ 7, half bad; result 3 gives 6 < 7, not. A block with length 0 and
    // result 0 counts as half bad.
    const auto halfBad = [block](const BlockTable& t) { return 2 * t[block].result >= t[block].length; };
    return halfBad(axis.emitter) || halfBad(axis.receiver);
}

std::vector<Mark> BoxMarks(const AxisDiagnosis& axis, int axisId, int count, const std::vector<ProblemLed>& merged,
    bool bothScattered, const std::optional<HalfBadBlock>& sole)
{
    std::vector<Mark> marks;
    for (int b = 0; b < count; ++b) {
        const bool listed = std::any_of(merged.begin(), merged.end(), [b](ProblemLed led) { return led.block == b; });
        // The comparison includes the axis, so a sole half-bad Y block does not redden the X block
        // with the same number.
        const bool red = listed || (bothScattered && HalfBad(axis, b)) || sole == HalfBadBlock { axisId, b };
        marks.push_back(red ? Mark::Red : Mark::Green);
    }
    return marks;
}

std::vector<Mark> CableMarks(std::int32_t chainResult, int count, bool orange)
{
    std::vector<Mark> marks;
    for (int k = 0; k < count; ++k)
        marks.push_back(chainResult == k ? Mark::Red : orange ? Mark::Orange : Mark::Green);
    return marks;
}

// Collects draw operations in painting order; a box gets its fill and label here, its outline from
// the caller afterwards, so the outline lies over the label.
class OpList {
public:
    void Fill(PixelRect rect, std::uint32_t argb) { ops.push_back({ DrawKind::FillRect, rect, argb, {}, {} }); }
    void Outline(PixelRect rect) { ops.push_back({ DrawKind::OutlineRect, rect, ARGB_BLACK, {}, {} }); }
    void Text(PixelRect rect, std::string text, TextFormat format = TextFormat::Label)
    {
        ops.push_back({ DrawKind::Text, rect, ARGB_BLACK, std::move(text), format });
    }
    void Box(PixelRect rect, Mark mark, std::string label, TextFormat format)
    {
        Fill(rect, MarkArgb(mark));
        Text(rect, std::move(label), format);
    }
    void Cable(PixelRect rect, Mark mark)
    {
        Fill(rect, MarkArgb(mark));
        Outline(rect);
    }

    std::vector<DrawOp> ops;
};

void AddAxisLabels(OpList& out, int width, int height)
{
    // Zero-sized text rectangles centre the label on the point, 20 pixels in from the middle of
    // each edge.
    out.Text({ width / 2, AXIS_LABEL_MARGIN, 0, 0 }, "(X)");
    out.Text({ width / 2, height - AXIS_LABEL_MARGIN, 0, 0 }, "(X)");
    out.Text({ AXIS_LABEL_MARGIN, height / 2, 0, 0 }, "(Y)");
    out.Text({ width - AXIS_LABEL_MARGIN, height / 2, 0, 0 }, "(Y)");
}

// TX row on top, RX row at the bottom, each box followed by its cable to the right.
void AddXRows(OpList& out, const PictureLayout& p, const BoardModel& m, const FrameGeometry& g)
{
    for (int b = 0; b < m.nX; ++b) {
        const int x = g.xBoxLeft[b];
        const int w = m.xBoxWidths[b];
        const PixelRect tx { x, TX_ROW, w, BOX_DEPTH };
        const PixelRect rx { x, g.yRxRow, w, BOX_DEPTH };
        out.Box(tx, p.xBoxes[b], "TX-X" + std::to_string(b), TextFormat::Label);
        out.Box(rx, p.xBoxes[b], "RX-X" + std::to_string(b), TextFormat::Label);
        out.Outline(tx);
        out.Outline(rx);
        out.Cable({ x + w, TX_ROW + CABLE_INSET, CABLE_LENGTH, CABLE_WIDTH }, p.emitterCables[b]);
        // The receiver chain runs over the Y boards first, so X block b's receiver cable has chain
        // index nY + b, while its emitter cable has index b.
        out.Cable({ x + w, g.yRxRow + CABLE_INSET, CABLE_LENGTH, CABLE_WIDTH }, p.receiverCables[m.nY + b]);
    }
}

// RX column on the left, TX column on the right, each box below its cable.
void AddYColumns(OpList& out, const PictureLayout& p, const BoardModel& m, const FrameGeometry& g)
{
    for (int b = 0; b < m.nY; ++b) {
        const int y = g.yBoxTop[b];
        const int h = m.yBoxHeights[b];
        // The cable drawn in the gap above box b is the one leaving box b−1, so its index is b−1
        // on the receiver chain and nX + b − 1 on the emitter chain.
        if (b > 0) {
            out.Cable(
                { LEFT_COLUMN + CABLE_INSET, y - CABLE_LENGTH, CABLE_WIDTH, CABLE_LENGTH }, p.receiverCables[b - 1]);
            out.Cable(
                { g.xRight + CABLE_INSET, y - CABLE_LENGTH, CABLE_WIDTH, CABLE_LENGTH }, p.emitterCables[m.nX + b - 1]);
        }
        const PixelRect rx { LEFT_COLUMN, y, BOX_DEPTH, h };
        const PixelRect tx { g.xRight, y, BOX_DEPTH, h };
        out.Box(rx, p.yBoxes[b], "RX-Y" + std::to_string(b), TextFormat::Column);
        out.Box(tx, p.yBoxes[b], "TX-Y" + std::to_string(b), TextFormat::Column);
        out.Outline(rx);
        out.Outline(tx);
    }
    // The last Y boards' cables run down from yEnd, 25 pixels on the left and 60 on the right, and
    // carry the last index of each chain.
    out.Cable({ LEFT_COLUMN + CABLE_INSET, g.yEnd, CABLE_WIDTH, LEFT_END_CABLE_LENGTH }, p.receiverCables[m.nY - 1]);
    out.Cable(
        { g.xRight + CABLE_INSET, g.yEnd, CABLE_WIDTH, RIGHT_END_CABLE_LENGTH }, p.emitterCables[m.nX + m.nY - 1]);
}

void AddUsbPort(OpList& out, const FrameGeometry& g)
{
    out.Fill({ g.xRight + USB_MARK.x, g.yEnd + USB_MARK.y, USB_MARK.width, USB_MARK.height }, ARGB_BLACK);
    out.Text({ g.xRight + USB_LABEL_DX, g.yEnd + USB_LABEL_DY, 0, 0 }, "USB Port");
}

// Drawn after the rows so that it covers the end of the last TX cable.
void AddCornerCable(OpList& out, const PictureLayout& p, const BoardModel& m, const FrameGeometry& g)
{
    // Spans from the TX row's cable down to the first Y box: 100 − 50 − 7 = 43 pixels high, in the
    // colour of emitter cable nX − 1.
    out.Cable({ g.xRight + CABLE_INSET, TX_ROW + CABLE_INSET, CABLE_WIDTH, FIRST_Y_BOX - TX_ROW - CABLE_INSET },
        p.emitterCables[m.nX - 1]);
}

// Neither a pass nor a failure can be read from an axis without light values.
void MarkNotScanned(std::vector<Mark>& marks, std::size_t first, std::size_t end)
{
    for (std::size_t i = first; i < end && i < marks.size(); ++i) {
        // A red mark is a finding of its own, so it stays red even on an axis that was not
        // scanned.
        if (marks[i] != Mark::Red)
            marks[i] = Mark::NotScanned;
    }
}

// Chain elements: the emitter chain runs over the X boards, then the Y
// boards; the receiver chain over the Y boards, then the X boards.
void AssignNotScanned(PictureLayout& p, const BoardModel& m, ScannedAxes scanned)
{
    const auto nX = static_cast<std::size_t>(m.nX);
    const auto nY = static_cast<std::size_t>(m.nY);
    if (!scanned.x) {
        MarkNotScanned(p.xBoxes, 0, nX);
        MarkNotScanned(p.emitterCables, 0, nX);
        MarkNotScanned(p.receiverCables, nY, nY + nX);
    }
    if (!scanned.y) {
        MarkNotScanned(p.yBoxes, 0, nY);
        MarkNotScanned(p.emitterCables, nX, nX + nY);
        MarkNotScanned(p.receiverCables, 0, nY);
    }
}

void AssignMarks(PictureLayout& p, const DiagnosisResult& r)
{
    const BoardModel& m = *r.model;
    const auto sole = FindSoleHalfBadBlock(r);
    // bothScattered compares against CHAIN_X_SCATTERED with ≥, while HasCode accepts only the two
    // named codes.
    const bool bothScattered = r.txChainResult >= CHAIN_X_SCATTERED && r.rxChainResult >= CHAIN_X_SCATTERED;
    // A sole half-bad block explains the failure better than a loose cable.
    const bool orange = (HasCode(r.txChainResult) || HasCode(r.rxChainResult)) && !sole;
    p.xBoxes = BoxMarks(r.x, SCAN_AXIS_X, m.nX, p.mergedX, bothScattered, sole);
    p.yBoxes = BoxMarks(r.y, SCAN_AXIS_Y, m.nY, p.mergedY, bothScattered, sole);
    // Both chains have nX + nY cables, one leaving each board.
    p.emitterCables = CableMarks(r.txChainResult, m.nX + m.nY, orange);
    p.receiverCables = CableMarks(r.rxChainResult, m.nY + m.nX, orange);
}

} // namespace

std::uint32_t MarkArgb(Mark mark)
{
    return MARK_ARGB[static_cast<std::size_t>(mark)];
}

const char* MarkName(Mark mark)
{
    return MARK_NAMES[static_cast<std::size_t>(mark)];
}

FrameGeometry ComputeFrameGeometry(const BoardModel& model)
{
    FrameGeometry g;
    // Widths {100, 120} give xBoxLeft {50, 190} and x = 350, so xRight = 350 − 40 + 20 = 330. The
    // last X box ends at 310 and the right column overlaps its cable's last 20 pixels.
    int x = FIRST_X_BOX;
    for (int b = 0; b < model.nX; ++b) {
        g.xBoxLeft.push_back(x);
        x += model.xBoxWidths[b] + CABLE_LENGTH;
    }
    g.xRight = x - CABLE_LENGTH + RIGHT_COLUMN_OVERHANG;
    int y = FIRST_Y_BOX;
    // Heights {200} give yBoxTop {100}, yEnd = 300 and yRxRow = 325.
    for (int b = 0; b < model.nY; ++b) {
        g.yBoxTop.push_back(y);
        y += model.yBoxHeights[b] + CABLE_LENGTH;
    }
    g.yEnd = y - CABLE_LENGTH;
    g.yRxRow = g.yEnd + RX_ROW_BELOW_Y_END;
    return g;
}

std::vector<ProblemLed> MergeProblemLeds(
    const std::vector<ProblemLed>& emitter, const std::vector<ProblemLed>& receiver)
{
    // The threshold applies to the sum: 5 emitter and 2 receiver entries give 7, an empty list, so
    // those LEDs redden no box.
    if (emitter.size() + receiver.size() < MIN_MERGED_ENTRIES)
        return {};
    std::vector<ProblemLed> merged = emitter;
    merged.insert(merged.end(), receiver.begin(), receiver.end());
    std::sort(merged.begin(), merged.end());
    return merged;
}

std::optional<HalfBadBlock> FindSoleHalfBadBlock(const DiagnosisResult& result)
{
    if (!result.model->soleHalfBadRule)
        return std::nullopt;
    // found keeps the last half-bad block seen; only a count of exactly 1 returns it, so two
    // half-bad blocks on any axes give none.
    std::optional<HalfBadBlock> found;
    int count = 0;
    const auto scan = [&](const AxisDiagnosis& axis, int axisId, int blocks) {
        for (int b = 0; b < blocks; ++b) {
            if (HalfBad(axis, b)) {
                found = HalfBadBlock { axisId, b };
                ++count;
            }
        }
    };
    scan(result.x, SCAN_AXIS_X, result.model->nX);
    scan(result.y, SCAN_AXIS_Y, result.model->nY);
    return count == 1 ? found : std::nullopt;
}

std::string NotScannedNote(int axis)
{
    // Ends with "\r\n"; the renderer removes '\r' and breaks lines at '\n'.
    return std::string(axis == SCAN_AXIS_X ? "X" : "Y") + " axis not scanned: the frame did not confirm the scan.\r\n";
}

PictureLayout LayoutPicture(
    const DiagnosisResult& result, int boardSize, const SerialId& serialId, std::time_t now, ScannedAxes scanned)
{
    const BoardModel& m = *result.model;
    const FrameGeometry g = ComputeFrameGeometry(m);
    PictureLayout p;
    p.width = m.canvasWidth;
    p.height = m.canvasHeight;
    p.mergedX = MergeProblemLeds(result.x.emitterProblems, result.x.receiverProblems);
    p.mergedY = MergeProblemLeds(result.y.emitterProblems, result.y.receiverProblems);
    // AssignNotScanned must run after AssignMarks, which overwrites every mark; in the other order
    // grey would turn back to green.
    AssignMarks(p, result);
    AssignNotScanned(p, m, scanned);
    p.problemText = BuildProblemText(boardSize, serialId, p.mergedX, p.mergedY, now);
    // The X note, when needed, comes before the Y note.
    for (const auto& [axis, done] : { std::pair { SCAN_AXIS_X, scanned.x }, std::pair { SCAN_AXIS_Y, scanned.y } }) {
        if (!done)
            p.problemText += NotScannedNote(axis);
    }

    OpList out;
    // Painting order: axis labels, X rows, Y columns, USB port, then the corner cable over the end
    // of the last TX cable, and the problem text last.
    AddAxisLabels(out, p.width, p.height);
    AddXRows(out, p, m, g);
    AddYColumns(out, p, m, g);
    AddUsbPort(out, g);
    AddCornerCable(out, p, m, g);
    out.Text(m.problemTextRect, p.problemText, TextFormat::ProblemText);
    p.ops = std::move(out.ops);
    return p;
}

// Repeats the rectangles LayoutPicture draws. Emitter index nX − 1 gets two rectangles, its row
// cable and the corner cable, and every other cable index gets one.
MarkedRects LocateMarks(const BoardModel& m)
{
    const FrameGeometry g = ComputeFrameGeometry(m);
    MarkedRects rects;
    rects.emitterCables.resize(static_cast<std::size_t>(m.nX + m.nY));
    rects.receiverCables.resize(static_cast<std::size_t>(m.nY + m.nX));
    for (int b = 0; b < m.nX; ++b) {
        const int x = g.xBoxLeft[b];
        const int w = m.xBoxWidths[b];
        rects.xBoxes.push_back({ PixelRect { x, TX_ROW, w, BOX_DEPTH }, PixelRect { x, g.yRxRow, w, BOX_DEPTH } });
        rects.emitterCables[b].push_back({ x + w, TX_ROW + CABLE_INSET, CABLE_LENGTH, CABLE_WIDTH });
        rects.receiverCables[m.nY + b].push_back({ x + w, g.yRxRow + CABLE_INSET, CABLE_LENGTH, CABLE_WIDTH });
    }
    for (int b = 0; b < m.nY; ++b) {
        const int y = g.yBoxTop[b];
        const int h = m.yBoxHeights[b];
        rects.yBoxes.push_back({ PixelRect { LEFT_COLUMN, y, BOX_DEPTH, h }, PixelRect { g.xRight, y, BOX_DEPTH, h } });
        if (b > 0) {
            rects.receiverCables[b - 1].push_back(
                { LEFT_COLUMN + CABLE_INSET, y - CABLE_LENGTH, CABLE_WIDTH, CABLE_LENGTH });
            rects.emitterCables[m.nX + b - 1].push_back(
                { g.xRight + CABLE_INSET, y - CABLE_LENGTH, CABLE_WIDTH, CABLE_LENGTH });
        }
    }
    rects.receiverCables[m.nY - 1].push_back({ LEFT_COLUMN + CABLE_INSET, g.yEnd, CABLE_WIDTH, LEFT_END_CABLE_LENGTH });
    rects.emitterCables[m.nX + m.nY - 1].push_back(
        { g.xRight + CABLE_INSET, g.yEnd, CABLE_WIDTH, RIGHT_END_CABLE_LENGTH });
    rects.emitterCables[m.nX - 1].push_back(
        { g.xRight + CABLE_INSET, TX_ROW + CABLE_INSET, CABLE_WIDTH, FIRST_Y_BOX - TX_ROW - CABLE_INSET });
    return rects;
}

std::string PictureFileName(const SerialId& serialId)
{
    // The serial id in hex plus ".png", as in the results folder.
    return SerialIdHex(serialId) + ".png";
}

} // namespace tarnscope
