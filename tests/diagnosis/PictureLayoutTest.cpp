/*
 * Checks how a diagnosis result becomes a picture. ComputeFrameGeometry places the boxes and
 * cables of each board model. LayoutPicture turns a DiagnosisResult, board size and serial id into
 * a canvas size, an ordered list of fill, outline and text operations, a Mark per box and cable,
 * merged problem-LED lists and the problem text. Most tests run AnalyseBadLights on empty lists
 * for a clean result, then set chain results, block results or problem lists by hand. Fills are
 * compared as sorted rectangle tuples of one colour, so the checks ignore drawing order.
 */
#include "diagnosis/PictureLayout.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <tuple>

namespace tarnscope {

// Lets gtest print a PixelRect in failure messages; it sits in PixelRect's namespace so gtest
// finds it by argument-dependent lookup.
void PrintTo(const PixelRect& r, std::ostream* os)
{
    *os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

namespace {

// The board sizes the loops walk; FindBoardModel's result is dereferenced for each, so each must
// have a model.
constexpr std::array MODEL_SIZES { 55, 64, 78, 82, 89, 96, 97, 102 };
// Printed in the problem text as uppercase hex after "SID: ", as
// ProblemTextListsOnlyMergedListsOfEightOrMore checks.
constexpr SerialId SERIAL { 0x0A, 0x05, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };

// A result as the analysis hands it over for a clean frame, with chosen chain results.
DiagnosisResult CleanResult(int boardSize, std::int32_t tx = CHAIN_NONE, std::int32_t rx = CHAIN_NONE)
{
    std::vector<std::int32_t> x;
    std::vector<std::int32_t> y;
    // .value() throws for a size without a model, so only modelled sizes may be passed in.
    DiagnosisResult r = AnalyseBadLights(x, y, boardSize).value();
    r.txChainResult = tx;
    r.rxChainResult = rx;
    return r;
}

PictureLayout Layout(const DiagnosisResult& r, int boardSize)
{
    // Serial and last argument are fixed, so only the result and the size vary between layouts.
    return LayoutPicture(r, boardSize, SERIAL, 0);
}

std::vector<ProblemLed> LedsOfBlock(int block, int count)
{
    std::vector<ProblemLed> leds;
    // LEDs 0..count-1 of one block; eight of them reach the eight entries MergeProblemLeds needs.
    for (int i = 0; i < count; ++i)
        leds.push_back({ block, i });
    return leds;
}

using RectKey = std::tuple<int, int, int, int>;

RectKey Key(const PixelRect& r)
{
    // Tuples give rectangles an ordering, so lists of them can be sorted and compared whole.
    return { r.x, r.y, r.width, r.height };
}

std::vector<RectKey> Sorted(std::vector<RectKey> keys)
{
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Collects the rectangles of every fill in one colour, sorted, so expected lists can be written in
// any order.
std::vector<RectKey> FillsIn(const PictureLayout& p, std::uint32_t argb)
{
    std::vector<RectKey> keys;
    for (const DrawOp& op : p.ops) {
        if (op.kind == DrawKind::FillRect && op.argb == argb)
            keys.push_back(Key(op.rect));
    }
    return Sorted(keys);
}

// "G", "O", "R" or "N" (not scanned) per element.
std::string Letters(const std::vector<Mark>& marks)
{
    std::string letters;
    for (const Mark m : marks)
        letters += "GORN"[static_cast<int>(m)];
    return letters;
}

// Expected geometry per size: X box lefts along both rows, Y box tops along both columns, the
// right column's x, the RX row's y and the problem-text rectangle.
struct GeometryCase {
    int boardSize;
    int width;
    int height;
    std::vector<int> xBoxLeft;
    std::vector<int> yBoxTop;
    int xRight;
    int yRxRow;
    PixelRect problemText;
};

TEST(FrameGeometry, EveryModelMatchesItsTable)
{
    const std::vector<int> yTops { 100, 175, 285, 395 };
    // X boxes step by 110, except the two narrow boxes of size 82, which are 75 apart. The problem
    // text sits 140 in from each edge in every case: for size 82 the canvas is 760 by 590, so the
    // rectangle is 760 - 280 = 480 wide and 590 - 280 = 310 high.
    const std::vector<GeometryCase> cases {
        { 55, 540, 480, { 50, 160, 270, 380 }, { 100, 210, 320 }, 470, 415, { 140, 140, 260, 200 } },
        { 64, 540, 480, { 50, 160, 270, 380 }, { 100, 210, 320 }, 470, 415, { 140, 140, 260, 200 } },
        { 78, 650, 590, { 50, 160, 270, 380, 490 }, yTops, 580, 490, { 140, 140, 370, 310 } },
        { 82, 760, 590, { 50, 160, 270, 380, 490, 565 }, yTops, 620, 490, { 140, 140, 480, 310 } },
        { 89, 760, 590, { 50, 160, 270, 380, 490, 600 }, yTops, 690, 490, { 140, 140, 480, 310 } },
        { 96, 870, 590, { 50, 160, 270, 380, 490, 600, 710 }, yTops, 800, 490, { 140, 140, 590, 310 } },
        { 97, 870, 590, { 50, 160, 270, 380, 490, 600, 710 }, yTops, 800, 490, { 140, 140, 590, 310 } },
        { 102, 980, 590, { 50, 160, 270, 380, 490, 600, 710, 820 }, yTops, 910, 490, { 140, 140, 700, 310 } },
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.boardSize);
        const FrameGeometry g = ComputeFrameGeometry(*FindBoardModel(c.boardSize));
        EXPECT_EQ(g.xBoxLeft, c.xBoxLeft);
        EXPECT_EQ(g.yBoxTop, c.yBoxTop);
        EXPECT_EQ(g.xRight, c.xRight);
        EXPECT_EQ(g.yRxRow, c.yRxRow);
        // yEnd lies 25 above the RX row, the height of the last receiver Y cable.
        EXPECT_EQ(g.yEnd, c.yRxRow - 25);

        const PictureLayout p = Layout(CleanResult(c.boardSize), c.boardSize);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        ASSERT_FALSE(p.ops.empty());
        // The problem text is drawn last and carries the same string as problemText.
        EXPECT_EQ(p.ops.back().kind, DrawKind::Text);
        EXPECT_EQ(p.ops.back().format, TextFormat::ProblemText);
        EXPECT_EQ(p.ops.back().rect, c.problemText);
        EXPECT_EQ(p.ops.back().text, p.problemText);
    }
}

TEST(PictureLayout, Board82HasNarrowBoxesAtTheEndOfTheRows)
{
    const PictureLayout p = Layout(CleanResult(82), 82);
    const auto green = FillsIn(p, ARGB_GREEN);
    // Size 82 ends each X row with two 35-wide boxes, on the TX row at y 50 and on the RX row at y
    // 490; binary_search works because FillsIn sorts.
    for (const PixelRect box : { PixelRect { 490, 50, 35, 30 }, PixelRect { 565, 50, 35, 30 },
             PixelRect { 490, 490, 35, 30 }, PixelRect { 565, 490, 35, 30 } })
        EXPECT_TRUE(std::binary_search(green.begin(), green.end(), Key(box))) << testing::PrintToString(box);
}

struct PlacedText {
    PixelRect rect;
    std::string text;
    TextFormat format;
};

// Texts of the frame other than the problem text, and every fill that is no box or cable.
TEST(PictureLayout, LabelsUsbMarkAndOutlinesOfEveryModel)
{
    for (const int size : MODEL_SIZES) {
        SCOPED_TRACE(size);
        const BoardModel& m = *FindBoardModel(size);
        const FrameGeometry g = ComputeFrameGeometry(m);
        const PictureLayout p = Layout(CleanResult(size), size);
        const int w = m.canvasWidth;
        const int h = m.canvasHeight;

        // Axis labels are 20 in from each edge and the USB label sits below the right column;
        // these rectangles are zero-sized.
        std::vector<PlacedText> expected { { { w / 2, 20, 0, 0 }, "(X)", TextFormat::Label },
            { { w / 2, h - 20, 0, 0 }, "(X)", TextFormat::Label }, { { 20, h / 2, 0, 0 }, "(Y)", TextFormat::Label },
            { { w - 20, h / 2, 0, 0 }, "(Y)", TextFormat::Label },
            { { g.xRight + 15, g.yEnd + 75, 0, 0 }, "USB Port", TextFormat::Label } };
        for (int b = 0; b < m.nX; ++b) {
            const int bw = m.xBoxWidths[b];
            // X boxes carry Label texts on both rows; Y boxes carry Column texts, RX on the left
            // column and TX on the right.
            expected.push_back({ { g.xBoxLeft[b], 50, bw, 30 }, "TX-X" + std::to_string(b), TextFormat::Label });
            expected.push_back({ { g.xBoxLeft[b], g.yRxRow, bw, 30 }, "RX-X" + std::to_string(b), TextFormat::Label });
        }
        for (int b = 0; b < m.nY; ++b) {
            const int bh = m.yBoxHeights[b];
            expected.push_back({ { 50, g.yBoxTop[b], 30, bh }, "RX-Y" + std::to_string(b), TextFormat::Column });
            expected.push_back({ { g.xRight, g.yBoxTop[b], 30, bh }, "TX-Y" + std::to_string(b), TextFormat::Column });
        }
        std::vector<PlacedText> texts;
        for (const DrawOp& op : p.ops) {
            if (op.kind == DrawKind::Text && op.format != TextFormat::ProblemText)
                texts.push_back({ op.rect, op.text, op.format });
            // Every text, the problem text included, is black.
            if (op.kind == DrawKind::Text) {
                EXPECT_EQ(op.argb, ARGB_BLACK);
            }
        }
        ASSERT_EQ(texts.size(), expected.size());
        for (const PlacedText& e : expected) {
            const bool found = std::any_of(texts.begin(), texts.end(),
                [&](const PlacedText& t) { return t.rect == e.rect && t.text == e.text && t.format == e.format; });
            EXPECT_TRUE(found) << e.text << " at " << testing::PrintToString(e.rect);
        }
        // The first four operations are the axis labels.
        EXPECT_EQ(p.ops[0].text, "(X)");
        EXPECT_EQ(p.ops[3].text, "(Y)");

        // The only black fill is the 8 by 10 USB mark below the right column.
        EXPECT_EQ(FillsIn(p, ARGB_BLACK), (std::vector<RectKey> { Key({ g.xRight + 11, g.yEnd + 55, 8, 10 }) }));
        // Boxes, cables, the corner cable and the USB mark; all but the mark outlined.
        const int fills = 2 * m.nX + 2 * m.nY + (2 * m.nX + 2 * (m.nY - 1) + 2 + 1) + 1;
        int fillCount = 0;
        for (const DrawOp& op : p.ops) {
            if (op.kind != DrawKind::FillRect)
                continue;
            ++fillCount;
            const bool outlined = std::any_of(p.ops.begin(), p.ops.end(), [&](const DrawOp& o) {
                return o.kind == DrawKind::OutlineRect && o.rect == op.rect && o.argb == ARGB_BLACK;
            });
            // A fill has a black outline exactly when it is not the black USB mark.
            EXPECT_EQ(outlined, op.argb != ARGB_BLACK) << testing::PrintToString(op.rect);
        }
        EXPECT_EQ(fillCount, fills);
    }
}

// The cables of chain index k, read off the frame drawing.
std::vector<RectKey> EmitterCables(const BoardModel& m, const FrameGeometry& g, int k)
{
    if (k < m.nX) {
        // An X block's emitter cable runs 40 wide from that box's right edge along the TX row; the
        // last X block's index also owns the corner cable, 43 high from y 57 down the right side.
        std::vector<RectKey> cables { Key({ g.xBoxLeft[k] + m.xBoxWidths[k], 57, 40, 16 }) };
        if (k == m.nX - 1)
            cables.push_back(Key({ g.xRight + 7, 57, 16, 43 }));
        return Sorted(cables);
    }
    // Middle indices are the vertical cables above Y boxes 1..nY-1 on the right; the last index is
    // the 60-high cable from yEnd towards the USB port.
    if (k < m.nX + m.nY - 1)
        return { Key({ g.xRight + 7, g.yBoxTop[k - m.nX + 1] - 40, 16, 40 }) };
    return { Key({ g.xRight + 7, g.yEnd, 16, 60 }) };
}

std::vector<RectKey> ReceiverCables(const BoardModel& m, const FrameGeometry& g, int k)
{
    // Receiver indices run down the left column first: the cables above Y boxes 1..nY-1, then the
    // 25-high cable from yEnd to the RX row, then one 40-wide cable right of each RX-X box.
    if (k < m.nY - 1)
        return { Key({ 57, g.yBoxTop[k + 1] - 40, 16, 40 }) };
    if (k == m.nY - 1)
        return { Key({ 57, g.yEnd, 16, 25 }) };
    const int b = k - m.nY;
    return { Key({ g.xBoxLeft[b] + m.xBoxWidths[b], g.yRxRow + 7, 40, 16 }) };
}

TEST(PictureLayout, ChainResultReddensTheCableLeavingThatElement)
{
    for (const int size : MODEL_SIZES) {
        const BoardModel& m = *FindBoardModel(size);
        const FrameGeometry g = ComputeFrameGeometry(m);
        // Every chain index of every model is tried alone, once on each chain.
        for (int k = 0; k < m.nX + m.nY; ++k) {
            SCOPED_TRACE(testing::Message() << "size " << size << " index " << k);
            const PictureLayout tx = Layout(CleanResult(size, k, CHAIN_NONE), size);
            EXPECT_EQ(FillsIn(tx, ARGB_RED), EmitterCables(m, g, k));
            // Only element k turns red, and every other cable stays green.
            EXPECT_EQ(Letters(tx.emitterCables), std::string(k, 'G') + "R" + std::string(m.nX + m.nY - k - 1, 'G'));
            const PictureLayout rx = Layout(CleanResult(size, CHAIN_NONE, k), size);
            EXPECT_EQ(FillsIn(rx, ARGB_RED), ReceiverCables(m, g, k));
            EXPECT_EQ(Letters(rx.receiverCables), std::string(k, 'G') + "R" + std::string(m.nX + m.nY - k - 1, 'G'));
            // A chain index on its own never turns anything orange.
            EXPECT_TRUE(FillsIn(rx, ARGB_ORANGE).empty());
        }
    }
}

TEST(PictureLayout, ListedLedsReddenBothBoxesOfTheirBlock)
{
    for (const int size : MODEL_SIZES) {
        const BoardModel& m = *FindBoardModel(size);
        const FrameGeometry g = ComputeFrameGeometry(m);
        for (int b = 0; b < m.nX; ++b) {
            SCOPED_TRACE(testing::Message() << "size " << size << " X block " << b);
            DiagnosisResult r = CleanResult(size);
            // Eight listed X LEDs of block b redden its TX and RX boxes and nothing else.
            r.x.receiverProblems = LedsOfBlock(b, 8);
            const PictureLayout p = Layout(r, size);
            const int w = m.xBoxWidths[b];
            EXPECT_EQ(FillsIn(p, ARGB_RED),
                Sorted({ Key({ g.xBoxLeft[b], 50, w, 30 }), Key({ g.xBoxLeft[b], g.yRxRow, w, 30 }) }));
        }
        for (int b = 0; b < m.nY; ++b) {
            SCOPED_TRACE(testing::Message() << "size " << size << " Y block " << b);
            DiagnosisResult r = CleanResult(size);
            r.y.emitterProblems = LedsOfBlock(b, 8);
            const PictureLayout p = Layout(r, size);
            const int h = m.yBoxHeights[b];
            EXPECT_EQ(FillsIn(p, ARGB_RED),
                Sorted({ Key({ 50, g.yBoxTop[b], 30, h }), Key({ g.xRight, g.yBoxTop[b], 30, h }) }));
        }
    }
}

struct ColourCase {
    const char* name;
    int boardSize;
    std::int32_t tx;
    std::int32_t rx;
    std::function<void(DiagnosisResult&)> prepare;
    const char* xBoxes;
    const char* yBoxes;
    const char* emitter;
    const char* receiver;
};

TEST(PictureLayout, BoxAndCableColours)
{
    // Each lambda edits a clean result whose chain results are already set; block results are
    // judged against half the block length.
    const auto none = [](DiagnosisResult&) {};
    const auto halfBadX1 = [](DiagnosisResult& r) { r.x.emitter[1].result = 32; };
    const auto almostHalfBadX1 = [](DiagnosisResult& r) { r.x.emitter[1].result = 31; };
    const auto halfBad82 = [](DiagnosisResult& r) {
        r.x.emitter[1].result = 32;
        r.y.receiver[0].result = 20; // block length 40
        r.x.emitterProblems = LedsOfBlock(4, 8);
    };
    const auto halfBadX2 = [](DiagnosisResult& r) { r.x.receiver[2].result = 32; };
    const auto halfBadX2Y3 = [](DiagnosisResult& r) {
        r.x.receiver[2].result = 32;
        r.y.emitter[3].result = 28; // block length 56
    };
    // Letters list X boxes, Y boxes, then emitter and receiver cables in chain order. A chain
    // index reddens its cable; any scattered result turns every other cable of both chains orange.
    // With both chains CHAIN_SCATTERED, a block at half its length or more is red (32 of 64 yes,
    // 31 no; 20 of 40 for Y0 on 82). Size 78, unlike 82, also reddens a sole half-bad block
    // without scattering and then leaves the cables green.
    const std::vector<ColourCase> cases {
        { "clean", 55, CHAIN_NONE, CHAIN_NONE, none, "GGGG", "GGG", "GGGGGGG", "GGGGGGG" },
        { "tx 2", 55, 2, CHAIN_NONE, none, "GGGG", "GGG", "GGRGGGG", "GGGGGGG" },
        { "tx 3 with the corner", 55, 3, CHAIN_NONE, none, "GGGG", "GGG", "GGGRGGG", "GGGGGGG" },
        { "tx 6 into the USB port", 55, 6, CHAIN_NONE, none, "GGGG", "GGG", "GGGGGGR", "GGGGGGG" },
        { "rx 2 left end", 55, CHAIN_NONE, 2, none, "GGGG", "GGG", "GGGGGGG", "GGRGGGG" },
        { "rx 3 after RX-X0", 55, CHAIN_NONE, 3, none, "GGGG", "GGG", "GGGGGGG", "GGGRGGG" },
        { "rx X scattered", 55, CHAIN_NONE, CHAIN_X_SCATTERED, halfBadX1, "GGGG", "GGG", "OOOOOOO", "OOOOOOO" },
        { "tx scattered, rx index", 55, CHAIN_SCATTERED, 1, none, "GGGG", "GGG", "OOOOOOO", "OROOOOO" },
        { "both scattered", 82, CHAIN_SCATTERED, CHAIN_SCATTERED, halfBad82, "GRGGRG", "RGGG", "OOOOOOOOOO",
            "OOOOOOOOOO" },
        { "both scattered, under half", 82, CHAIN_SCATTERED, CHAIN_X_SCATTERED, almostHalfBadX1, "GGGGGG", "GGGG",
            "OOOOOOOOOO", "OOOOOOOOOO" },
        { "half-bad, one chain scattered", 82, CHAIN_SCATTERED, CHAIN_NONE, halfBadX1, "GGGGGG", "GGGG", "OOOOOOOOOO",
            "OOOOOOOOOO" },
        { "78 sole half-bad", 78, CHAIN_NONE, CHAIN_NONE, halfBadX2, "GGRGG", "GGGG", "GGGGGGGGG", "GGGGGGGGG" },
        { "78 two half-bad", 78, CHAIN_NONE, CHAIN_NONE, halfBadX2Y3, "GGGGG", "GGGG", "GGGGGGGGG", "GGGGGGGGG" },
        { "78 scattered, sole half-bad", 78, CHAIN_SCATTERED, CHAIN_SCATTERED, halfBadX2, "GGRGG", "GGGG", "GGGGGGGGG",
            "GGGGGGGGG" },
        { "78 scattered, two half-bad", 78, CHAIN_SCATTERED, CHAIN_SCATTERED, halfBadX2Y3, "GGRGG", "GGGR", "OOOOOOOOO",
            "OOOOOOOOO" },
        { "82 has no sole rule", 82, CHAIN_NONE, CHAIN_NONE, halfBadX2, "GGGGGG", "GGGG", "GGGGGGGGGG", "GGGGGGGGGG" },
        { "102 tx 11", 102, 11, CHAIN_NONE, none, "GGGGGGGG", "GGGG", "GGGGGGGGGGGR", "GGGGGGGGGGGG" },
        { "102 tx 11, rx 3", 102, 11, 3, none, "GGGGGGGG", "GGGG", "GGGGGGGGGGGR", "GGGRGGGGGGGG" },
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        DiagnosisResult r = CleanResult(c.boardSize, c.tx, c.rx);
        // prepare runs after the chain results are set, so it can override block results and
        // lists.
        c.prepare(r);
        const PictureLayout p = Layout(r, c.boardSize);
        EXPECT_EQ(Letters(p.xBoxes), c.xBoxes);
        EXPECT_EQ(Letters(p.yBoxes), c.yBoxes);
        EXPECT_EQ(Letters(p.emitterCables), c.emitter);
        EXPECT_EQ(Letters(p.receiverCables), c.receiver);
    }
}

TEST(FindSoleHalfBadBlock, CountsHalfBadBlocksOverBothAxes)
{
    // A fresh size-78 result has no half-bad block.
    DiagnosisResult r = CleanResult(78);
    EXPECT_EQ(FindSoleHalfBadBlock(r), std::nullopt);
    r.y.emitter[0].result = 20; // length 40
    EXPECT_EQ(FindSoleHalfBadBlock(r), (HalfBadBlock { SCAN_AXIS_Y, 0 }));
    r.y.receiver[0].result = 20; // same block: still one
    EXPECT_EQ(FindSoleHalfBadBlock(r), (HalfBadBlock { SCAN_AXIS_Y, 0 }));
    // A second half-bad block, on the other axis, makes two, so nothing is returned.
    r.x.receiver[4].result = 40;
    EXPECT_EQ(FindSoleHalfBadBlock(r), std::nullopt);

    DiagnosisResult other = CleanResult(97);
    // Size 97 yields nullopt even at result 64.
    other.x.emitter[0].result = 64;
    EXPECT_EQ(FindSoleHalfBadBlock(other), std::nullopt);
}

TEST(MergeProblemLeds, NeedsEightEntriesAndSortsByBlockThenIndex)
{
    // Four plus three is seven entries, one short of eight, so the merge is empty.
    EXPECT_TRUE(MergeProblemLeds(LedsOfBlock(0, 4), LedsOfBlock(1, 3)).empty());
    EXPECT_EQ(MergeProblemLeds(LedsOfBlock(0, 4), LedsOfBlock(1, 4)).size(), 8u);

    const std::vector<ProblemLed> emitter { { 1, 2 }, { 0, 9 }, { 0, 1 } };
    const std::vector<ProblemLed> receiver { { 2, 5 }, { 2, 1 }, { 0, 9 }, { 2, 0 }, { 2, 4 } };
    // Merged entries sort by block, then index; the {0, 9} present in both lists appears twice.
    const std::vector<ProblemLed> merged { { 0, 1 }, { 0, 9 }, { 0, 9 }, { 1, 2 }, { 2, 0 }, { 2, 1 }, { 2, 4 },
        { 2, 5 } };
    EXPECT_EQ(MergeProblemLeds(emitter, receiver), merged);
}

TEST(PictureLayout, ProblemTextListsOnlyMergedListsOfEightOrMore)
{
    DiagnosisResult r = CleanResult(55, CHAIN_SCATTERED, CHAIN_SCATTERED);
    // The X lists total seven, so no X LED section is written and the X boxes stay green although
    // both chains are scattered.
    r.x.emitterProblems = LedsOfBlock(1, 4);
    r.x.receiverProblems = LedsOfBlock(2, 3);
    r.y.emitterProblems = { { 2, 9 }, { 1, 4 }, { 1, 3 }, { 0, 7 } };
    r.y.receiverProblems = { { 1, 3 }, { 2, 1 }, { 0, 2 }, { 0, 1 } };
    const PictureLayout p = Layout(r, 55);
    EXPECT_TRUE(p.mergedX.empty());
    EXPECT_EQ(Letters(p.xBoxes), "GGGG");
    EXPECT_EQ(p.problemText.find("X LED"), std::string::npos);
    EXPECT_EQ(p.mergedY.size(), 8u);
    EXPECT_EQ(Letters(p.yBoxes), "RRR");
    // Each Y block gets one CRLF-ended line of merged indices; every block's list but the last
    // ends with a comma, and index 3 of Y1 appears twice because both lists hold it.
    const std::string yPart = "\r\n\r\nY LED:\r\n    Y0:LED Pos=>1,2,7,\r\n    Y1:LED Pos=>3,3,4,\r\n"
                              "    Y2:LED Pos=>1,9\r\n";
    ASSERT_GE(p.problemText.size(), yPart.size());
    EXPECT_EQ(p.problemText.substr(p.problemText.size() - yPart.size()), yPart);
    // The twelve serial bytes appear as uppercase two-digit hex.
    EXPECT_NE(p.problemText.find("SID: 0A05030405060708090A0B0C"), std::string::npos);
}

// An axis whose scan the frame never confirmed has no light values: its
// boards and the cables leaving them are not scanned rather than green.
TEST(PictureLayout, AxisNotScannedIsMarkedInsteadOfPassing)
{
    const std::string xNote = "X axis not scanned: the frame did not confirm the scan.\r\n";
    const std::string yNote = "Y axis not scanned: the frame did not confirm the scan.\r\n";
    struct Case {
        const char* name;
        ScannedAxes scanned;
        std::int32_t tx;
        std::int32_t rx;
        const char* xBoxes;
        const char* yBoxes;
        const char* emitter; // X boards' cables first
        const char* receiver; // Y boards' cables first
        std::string textEnd;
    };
    // {} leaves both axes scanned, and the designated initialisers clear one or both. Boxes of an
    // unscanned axis, and the cables leaving them, read N even where a scattered result would make
    // them orange; the X cable at tx index 1 stays red.
    const Case cases[] = {
        { "both scanned", {}, CHAIN_NONE, CHAIN_NONE, "GGGG", "GGG", "GGGGGGG", "GGGGGGG",
            "SID: 0A05030405060708090A0B0C\r\n\r\n" },
        { "X not scanned", { .x = false }, CHAIN_NONE, CHAIN_NONE, "NNNN", "GGG", "NNNNGGG", "GGGNNNN", xNote },
        { "Y not scanned, a red cable stays red", { .y = false }, 1, CHAIN_X_SCATTERED, "GGGG", "NNN", "OROONNN",
            "NNNOOOO", yNote },
        { "neither scanned", { .x = false, .y = false }, CHAIN_NONE, CHAIN_NONE, "NNNN", "NNN", "NNNNNNN", "NNNNNNN",
            xNote + yNote },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PictureLayout p = LayoutPicture(CleanResult(55, c.tx, c.rx), 55, SERIAL, 0, c.scanned);
        EXPECT_EQ(Letters(p.xBoxes), c.xBoxes);
        EXPECT_EQ(Letters(p.yBoxes), c.yBoxes);
        EXPECT_EQ(Letters(p.emitterCables), c.emitter);
        EXPECT_EQ(Letters(p.receiverCables), c.receiver);
        ASSERT_GE(p.problemText.size(), c.textEnd.size());
        EXPECT_EQ(p.problemText.substr(p.problemText.size() - c.textEnd.size()), c.textEnd);
        // Each unscanned box is drawn grey twice (both rows or both columns) and each unscanned
        // cable once.
        const auto greyFills = FillsIn(p, ARGB_GREY).size();
        const auto notScanned = std::ranges::count(std::string(c.xBoxes), 'N') * 2
            + std::ranges::count(std::string(c.yBoxes), 'N') * 2 + std::ranges::count(std::string(c.emitter), 'N')
            + std::ranges::count(std::string(c.receiver), 'N');
        // The TX cable after the last X box and the corner cable share an index.
        const auto corner = c.emitter[3] == 'N' ? 1 : 0;
        EXPECT_EQ(static_cast<std::ptrdiff_t>(greyFills), notScanned + corner);
    }
}

// Sorted keys of a list of rectangles, for comparison with FillsIn.
std::vector<RectKey> Keys(const std::vector<PixelRect>& rects)
{
    std::vector<RectKey> keys;
    for (const PixelRect& r : rects)
        keys.push_back(Key(r));
    return Sorted(keys);
}

// The located rectangles are where the picture paints each part: marking one
// part red paints exactly its rectangles red.
TEST(LocateMarks, EachPartIsWhereThePictureFillsIt)
{
    for (const int size : MODEL_SIZES) {
        SCOPED_TRACE(size);
        const BoardModel& m = *FindBoardModel(size);
        // LocateMarks gives, for each box and each cable index, the rectangles the picture paints
        // for it.
        const MarkedRects rects = LocateMarks(m);
        const int chain = m.nX + m.nY;
        ASSERT_EQ(rects.xBoxes.size(), static_cast<std::size_t>(m.nX));
        ASSERT_EQ(rects.yBoxes.size(), static_cast<std::size_t>(m.nY));
        ASSERT_EQ(rects.emitterCables.size(), static_cast<std::size_t>(chain));
        ASSERT_EQ(rects.receiverCables.size(), static_cast<std::size_t>(chain));
        for (int k = 0; k < chain; ++k) {
            SCOPED_TRACE(k);
            // rx takes k + 1, wrapping to 0, so each layout reddens one emitter and one receiver
            // cable and the loop covers every receiver index.
            const int rx = (k + 1) % chain;
            std::vector<PixelRect> red = rects.emitterCables[k];
            red.insert(red.end(), rects.receiverCables[rx].begin(), rects.receiverCables[rx].end());
            EXPECT_EQ(FillsIn(Layout(CleanResult(size, k, rx), size), ARGB_RED), Keys(red));
        }
        for (int b = 0; b < std::max(m.nX, m.nY); ++b) {
            SCOPED_TRACE(b);
            DiagnosisResult r = CleanResult(size);
            std::vector<PixelRect> red;
            // Eight listed LEDs redden the boxes of block b on each axis that has such a block.
            if (b < m.nX) {
                r.x.emitterProblems = LedsOfBlock(b, 8);
                red.insert(red.end(), rects.xBoxes[b].begin(), rects.xBoxes[b].end());
            }
            if (b < m.nY) {
                r.y.receiverProblems = LedsOfBlock(b, 8);
                red.insert(red.end(), rects.yBoxes[b].begin(), rects.yBoxes[b].end());
            }
            EXPECT_EQ(FillsIn(Layout(r, size), ARGB_RED), Keys(red));
        }
    }
}

TEST(Mark, ColoursAndNames)
{
    // Each mark has a fixed ARGB value and a lower-case name.
    EXPECT_EQ(MarkArgb(Mark::NotScanned), 0xFFC0C0C0u);
    EXPECT_STREQ(MarkName(Mark::NotScanned), "not-scanned");
    EXPECT_EQ(MarkArgb(Mark::Green), 0xFF14C814u);
    EXPECT_EQ(MarkArgb(Mark::Orange), 0xFFFF7F27u);
    EXPECT_EQ(MarkArgb(Mark::Red), 0xFFFF0000u);
    EXPECT_STREQ(MarkName(Mark::Green), "green");
    EXPECT_STREQ(MarkName(Mark::Orange), "orange");
    EXPECT_STREQ(MarkName(Mark::Red), "red");
}

} // namespace
} // namespace tarnscope
