/*
 * Checks a saved diagnosis picture against the marks the re-analysis expects by reading pixel
 * colours. Each box or cable is reduced to a few sample points, placed clear of outlines, labels
 * and overlapping cables. The points of all rectangles of one part must map to the same mark
 * within a per-channel tolerance, or else the part reads as no mark. ComparePicture runs this over
 * every box block and cable of the layout. ReadShownAxes uses the box readings alone to tell how
 * each axis was drawn.
 */
#include "results/PictureComparison.h"

#include <array>
#include <cstdlib>

namespace tarnscope {

namespace {

// Box samples sit this far inside the corners: clear of the outline and of
// the label in the middle.
constexpr int BOX_SAMPLE_INSET = 3;
// A channel may be this far from a mark's colour (a picture re-encoded by
// another program); the marks lie much further apart.
constexpr int CHANNEL_TOLERANCE = 24;
// Order matters only if two mark colours fell within tolerance of each other; the first listed
// would then win.
constexpr std::array MARKS { Mark::Green, Mark::Orange, Mark::Red, Mark::NotScanned };

// Alpha is ignored. With a tolerance of 24, a pixel off by 20 in one channel still reads as the
// mark, while one off by 30 does not.
std::optional<Mark> MarkOfPixel(QRgb pixel)
{
    for (const Mark mark : MARKS) {
        const QRgb colour = MarkArgb(mark);
        if (std::abs(qRed(pixel) - qRed(colour)) <= CHANNEL_TOLERANCE
            && std::abs(qGreen(pixel) - qGreen(colour)) <= CHANNEL_TOLERANCE
            && std::abs(qBlue(pixel) - qBlue(colour)) <= CHANNEL_TOLERANCE)
            return mark;
    }
    return std::nullopt;
}

// Boxes: inside the four corners. Cables: on the middle line, a quarter and a
// half along, short of the far end where the corner cable and the right end
// cable lie over the row cables.
std::vector<QPoint> SamplePoints(const PixelRect& r, bool box)
{
    // A box at x 10 and width 40 gives columns 13 and 46, three pixels in from its first and last
    // columns.
    if (box) {
        const int left = r.x + BOX_SAMPLE_INSET;
        const int right = r.x + r.width - 1 - BOX_SAMPLE_INSET;
        const int top = r.y + BOX_SAMPLE_INSET;
        const int bottom = r.y + r.height - 1 - BOX_SAMPLE_INSET;
        return { { left, top }, { right, top }, { left, bottom }, { right, bottom } };
    }
    // A rectangle wider than tall is a horizontal cable, sampled on its middle row; width 100 from
    // x 0 gives x 25 and 50.
    if (r.width > r.height)
        return { { r.x + r.width / 4, r.y + r.height / 2 }, { r.x + r.width / 2, r.y + r.height / 2 } };
    return { { r.x + r.width / 2, r.y + r.height / 4 }, { r.x + r.width / 2, r.y + r.height / 2 } };
}

std::optional<Mark> ReadPoints(const QImage& picture, const std::vector<QPoint>& points)
{
    std::optional<Mark> found;
    for (const QPoint& point : points) {
        // A point off the image makes the whole reading unknown rather than being skipped.
        if (!picture.valid(point))
            return std::nullopt;
        const std::optional<Mark> mark = MarkOfPixel(picture.pixel(point));
        if (!mark || (found && *found != *mark))
            return std::nullopt;
        found = mark;
    }
    // With no points at all the result is no mark, as `found` is never set.
    return found;
}

// One reading for all rectangles of a part: they are painted alike.
std::optional<Mark> ReadPart(const QImage& picture, const std::vector<PixelRect>& rects, bool box)
{
    // The points of every rectangle are pooled, so one odd rectangle makes the whole part
    // unreadable.
    std::vector<QPoint> points;
    for (const PixelRect& rect : rects) {
        const std::vector<QPoint> more = SamplePoints(rect, box);
        points.insert(points.end(), more.begin(), more.end());
    }
    return ReadPoints(picture, points);
}

bool SizeMatches(const QImage& picture, int width, int height)
{
    return picture.width() == width && picture.height() == height;
}

// All boxes grey gives NotScanned and all verdict colours give Scanned; a mix, or any unreadable
// box, gives Unknown. An empty box list reads as NotScanned.
template<typename BoxRects> AxisShown ShownBy(const QImage& picture, const BoxRects& boxes)
{
    bool grey = true;
    bool verdicts = true;
    for (const auto& box : boxes) {
        const std::optional<Mark> mark = ReadPart(picture, std::vector<PixelRect>(box.begin(), box.end()), true);
        grey = grey && mark == Mark::NotScanned;
        verdicts = verdicts && mark && *mark != Mark::NotScanned;
    }
    return grey ? AxisShown::NotScanned : verdicts ? AxisShown::Scanned : AxisShown::Unknown;
}

} // namespace

PictureComparison ComparePicture(const QImage& picture, const PictureLayout& layout, const BoardModel& model)
{
    PictureComparison comparison;
    // A picture of another size is not compared at all: `compared` stays false and `reason` gives
    // both sizes.
    if (!SizeMatches(picture, layout.width, layout.height)) {
        comparison.reason = "the picture is " + std::to_string(picture.width()) + " x "
            + std::to_string(picture.height()) + " pixels, not the " + std::to_string(layout.width) + " x "
            + std::to_string(layout.height) + " of the board size's picture";
        return comparison;
    }
    comparison.compared = true;
    const MarkedRects rects = LocateMarks(model);
    // Each expected mark counts as one part. A reading of no mark never equals an expected mark,
    // so it is always recorded as a difference.
    const auto compare = [&](MarkedPart part, const std::vector<Mark>& expected, auto rectsOf, bool box) {
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ++comparison.parts;
            const std::optional<Mark> found = ReadPart(picture, rectsOf(i), box);
            if (found != expected[i])
                comparison.differences.push_back({ part, static_cast<int>(i), expected[i], found });
        }
    };
    const auto boxes = [](const auto& list) {
        // A box block is copied into a vector so ReadPart takes boxes and cables alike. The
        // rectangle lists are indexed by the layout's positions, so they must hold at least as
        // many entries.
        return [&list](std::size_t i) { return std::vector<PixelRect>(list[i].begin(), list[i].end()); };
    };
    const auto cables = [](const auto& list) { return [&list](std::size_t i) { return list[i]; }; };
    compare(MarkedPart::XBoxes, layout.xBoxes, boxes(rects.xBoxes), true);
    compare(MarkedPart::YBoxes, layout.yBoxes, boxes(rects.yBoxes), true);
    compare(MarkedPart::EmitterCable, layout.emitterCables, cables(rects.emitterCables), false);
    compare(MarkedPart::ReceiverCable, layout.receiverCables, cables(rects.receiverCables), false);
    return comparison;
}

ShownAxes ReadShownAxes(const QImage& picture, const BoardModel& model)
{
    // Checked against the model's canvas size rather than a layout, so no analysis is needed; a
    // size mismatch gives default ShownAxes.
    if (!SizeMatches(picture, model.canvasWidth, model.canvasHeight))
        return {};
    const MarkedRects rects = LocateMarks(model);
    return { ShownBy(picture, rects.xBoxes), ShownBy(picture, rects.yBoxes) };
}

// X blocks name their TX box first, Y blocks their RX box first.
std::string MarkedPartName(MarkedPart part, int index)
{
    const std::string n = std::to_string(index);
    switch (part) {
    case MarkedPart::XBoxes:
        return "boxes TX-X" + n + " and RX-X" + n;
    case MarkedPart::YBoxes:
        return "boxes RX-Y" + n + " and TX-Y" + n;
    case MarkedPart::EmitterCable:
        return "emitter cable " + n;
    case MarkedPart::ReceiverCable:
        return "receiver cable " + n;
    }
    // Reached only for a value outside the enum's four members.
    return {};
}

} // namespace tarnscope
