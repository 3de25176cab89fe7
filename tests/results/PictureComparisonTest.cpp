// Reading the marks back from a saved picture: every box and cable of every
// model, and exactly the parts whose colour differs.
#include "results/PictureComparison.h"

#include "diagnosis/PictureRenderer.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace tarnscope {
namespace {

constexpr std::array MODEL_SIZES { 55, 64, 78, 82, 89, 96, 97, 102 };

// Starts from AnalyseBadLights with no bad lights, overwrites both chain results, and for a block
// of 0 or more adds 8 problems, indices 0 to 7, in that X emitter or Y receiver block; -1 adds
// none.
DiagnosisResult Result(int boardSize, std::int32_t tx, std::int32_t rx, int xBlock = -1, int yBlock = -1)
{
    std::vector<std::int32_t> none;
    std::vector<std::int32_t> alsoNone;
    DiagnosisResult r = AnalyseBadLights(none, alsoNone, boardSize).value();
    r.txChainResult = tx;
    r.rxChainResult = rx;
    for (int i = 0; xBlock >= 0 && i < 8; ++i)
        r.x.emitterProblems.push_back({ xBlock, i });
    for (int i = 0; yBlock >= 0 && i < 8; ++i)
        r.y.receiverProblems.push_back({ yBlock, i });
    return r;
}

struct Part {
    MarkedPart part;
    int index;
    Mark found;
    Mark expected;
    bool operator==(const Part&) const = default;
};

// Where the marks of `shown` and `expected` differ, part by part.
std::vector<Part> MarkDifferences(const PictureLayout& shown, const PictureLayout& expected)
{
    std::vector<Part> parts;
    // Compares index by index over a's length, so b must be at least as long; each mismatch
    // records both marks.
    const auto add = [&](MarkedPart part, const std::vector<Mark>& a, const std::vector<Mark>& b) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] != b[i])
                parts.push_back({ part, static_cast<int>(i), a[i], b[i] });
        }
    };
    add(MarkedPart::XBoxes, shown.xBoxes, expected.xBoxes);
    add(MarkedPart::YBoxes, shown.yBoxes, expected.yBoxes);
    add(MarkedPart::EmitterCable, shown.emitterCables, expected.emitterCables);
    add(MarkedPart::ReceiverCable, shown.receiverCables, expected.receiverCables);
    return parts;
}

std::vector<Part> Found(const PictureComparison& comparison)
{
    std::vector<Part> parts;
    for (const MarkDifference& d : comparison.differences)
        parts.push_back({ d.part, d.index, d.found.value_or(Mark::Green), d.expected });
    return parts;
}

// What the boxes of an axis show: all grey, none grey, or a mix.
AxisShown ShownBy(const std::vector<Mark>& boxes)
{
    // For example, 3 grey boxes out of 10 give Unknown.
    const auto grey = std::ranges::count(boxes, Mark::NotScanned);
    return grey == 0                                        ? AxisShown::Scanned
        : grey == static_cast<std::ptrdiff_t>(boxes.size()) ? AxisShown::NotScanned
                                                            : AxisShown::Unknown;
}

TEST(PictureComparison, ReadsEveryPartOfEveryModel)
{
    constexpr ScannedAxes onlyY { .x = false, .y = true };
    constexpr ScannedAxes onlyX { .x = true, .y = false };
    constexpr ScannedAxes neither { .x = false, .y = false };
    for (const int size : MODEL_SIZES) {
        SCOPED_TRACE(size);
        const BoardModel& m = *FindBoardModel(size);
        // last is nX + nY - 1, the largest chain value used below.
        const int last = m.nX + m.nY - 1;
        // Each pair paints different parts red, orange or grey; a red part
        // stays red on an axis not scanned.
        const std::vector<std::pair<DiagnosisResult, ScannedAxes>> drawn { { Result(size, CHAIN_NONE, CHAIN_NONE), {} },
            { Result(size, 0, last, m.nX - 1, 0), {} }, { Result(size, m.nX - 1, m.nY, 0, m.nY - 1), {} },
            { Result(size, last, 0), {} }, { Result(size, CHAIN_SCATTERED, CHAIN_X_SCATTERED, 1, 1), {} },
            { Result(size, CHAIN_NONE, CHAIN_NONE), onlyY }, { Result(size, last, 0), onlyX },
            { Result(size, CHAIN_NONE, CHAIN_NONE), neither }, { Result(size, 0, last, m.nX - 1, 0), onlyY } };
        std::vector<PictureLayout> layouts;
        std::vector<QImage> pictures;
        for (const auto& [result, scanned] : drawn) {
            // The layout is kept beside its picture, so any picture can be checked against the
            // marks of any layout.
            layouts.push_back(LayoutPicture(result, size, {}, 0, scanned));
            pictures.push_back(RenderPicture(layouts.back()));
        }
        // Every picture is compared with every layout, its own included, where the difference list
        // must be empty.
        for (std::size_t a = 0; a < drawn.size(); ++a) {
            const ShownAxes shown = ReadShownAxes(pictures[a], m);
            EXPECT_EQ(shown.x, ShownBy(layouts[a].xBoxes)) << "picture " << a;
            EXPECT_EQ(shown.y, ShownBy(layouts[a].yBoxes)) << "picture " << a;
            for (std::size_t b = 0; b < drawn.size(); ++b) {
                SCOPED_TRACE(testing::Message() << "picture " << a << ", expected " << b);
                const PictureComparison c = ComparePicture(pictures[a], layouts[b], m);
                ASSERT_TRUE(c.compared) << c.reason;
                // The number of parts read depends only on the model, 3 * (nX + nY), whatever the
                // marks are.
                EXPECT_EQ(c.parts, 3 * (m.nX + m.nY));
                // The differences read from the pixels must equal those of the two layouts, in the
                // same order.
                EXPECT_EQ(Found(c), MarkDifferences(layouts[a], layouts[b]));
            }
        }
    }
}

TEST(PictureComparison, APartInNoMarkColourIsFoundWithoutMark)
{
    const BoardModel& m = *FindBoardModel(82);
    const PictureLayout layout = LayoutPicture(Result(82, CHAIN_NONE, CHAIN_NONE), 82, {}, 0);
    QImage picture = RenderPicture(layout);
    // Only one rectangle of Y box 2 is painted; MarkedPartName below names two boxes for that
    // index.
    const PixelRect box = LocateMarks(m).yBoxes[2][1];
    QPainter(&picture).fillRect(box.x, box.y, box.width, box.height, Qt::blue);
    const PictureComparison c = ComparePicture(picture, layout, m);
    ASSERT_EQ(c.differences.size(), 1u);
    EXPECT_EQ(c.differences[0].part, MarkedPart::YBoxes);
    EXPECT_EQ(c.differences[0].index, 2);
    // Blue is in no mark colour, so the part counts as differing but has no found mark.
    EXPECT_FALSE(c.differences[0].found);
    EXPECT_EQ(MarkedPartName(MarkedPart::YBoxes, 2), "boxes RX-Y2 and TX-Y2");
}

TEST(PictureComparison, APictureOfAnotherSizeIsNotCompared)
{
    const PictureLayout layout = LayoutPicture(Result(82, CHAIN_NONE, CHAIN_NONE), 82, {}, 0);
    const PictureComparison c
        = ComparePicture(RenderPicture(LayoutPicture(Result(55, 1, 1), 55, {}, 0)), layout, *FindBoardModel(82));
    EXPECT_FALSE(c.compared);
    // The reason names a picture size, here that of one of the two models.
    EXPECT_NE(c.reason.find("540 x 480"), std::string::npos) << c.reason;
    EXPECT_TRUE(c.differences.empty());
    const ShownAxes shown
        = ReadShownAxes(RenderPicture(LayoutPicture(Result(55, 1, 1), 55, {}, 0)), *FindBoardModel(82));
    // When the sizes differ, neither axis can be read.
    EXPECT_EQ(shown.x, AxisShown::Unknown);
    EXPECT_EQ(shown.y, AxisShown::Unknown);
}

} // namespace
} // namespace tarnscope
