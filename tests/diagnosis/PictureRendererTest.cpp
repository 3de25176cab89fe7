/*
 * Tests that turn diagnosis results into board pictures and save them as PNG files. Each picture
 * starts from AnalyseBadLights on empty X and Y readings, which a named pattern then marks with
 * faulty chains, cables or LEDs. LayoutPicture turns the result into a list of draw operations,
 * and RenderPicture paints them. The tests check the image's pixels against those operations, and
 * check the problem text against the line rectangles from LayOutProblemText. The SavePicturePng
 * tests check that failed, repeated and killed writes leave either the whole picture or no file
 * under its name; the killed write runs in a forked child.
 */
#include "diagnosis/PictureRenderer.h"

#include "results/ResultsFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtMath>
#include <algorithm>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnscope {
namespace {

// Board sizes the tests loop over; each must be known to AnalyseBadLights and FindBoardModel,
// since the tests call value() and dereference the model without checking.
constexpr std::array MODEL_SIZES { 55, 64, 78, 82, 89, 96, 97, 102 };
// Serial stamped into every layout and used by PictureFileName to name saved pictures.
constexpr SerialId SERIAL { 0x0A, 0x05, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };

// A named change to a freshly analysed result before layout; the name goes into the failure trace.
struct Pattern {
    const char* name;
    std::function<void(DiagnosisResult&)> prepare;
};

const std::vector<Pattern>& Patterns()
{
    // Built once on first use. Tests rely on the order: front() leaves the result unchanged and
    // back() marks the most.
    static const std::vector<Pattern> patterns {
        { "clean", [](DiagnosisResult&) {} },
        { "last TX cable and corner", [](DiagnosisResult& r) { r.txChainResult = r.model->nX - 1; } },
        { "receiver into the USB port", [](DiagnosisResult& r) { r.rxChainResult = r.model->nX + r.model->nY - 1; } },
        { "X scattered", [](DiagnosisResult& r) { r.rxChainResult = CHAIN_X_SCATTERED; } },
        { "scattered with bad boards",
            [](DiagnosisResult& r) {
                // Both chains scattered, one X emitter and one Y receiver given a result, and
                // eight receiver problems in X block 1 at indices 20 to 27.
                r.txChainResult = CHAIN_SCATTERED;
                r.rxChainResult = CHAIN_SCATTERED;
                r.x.emitter[0].result = 64;
                r.y.receiver[1].result = 40;
                for (int i = 0; i < 8; ++i)
                    r.x.receiverProblems.push_back({ 1, 20 + i });
            } },
    };
    return patterns;
}

// Empty readings give a result with nothing bad in it; value() assumes the analysis succeeds for
// every listed size.
PictureLayout LayoutFor(int boardSize, const Pattern& pattern)
{
    std::vector<std::int32_t> x;
    std::vector<std::int32_t> y;
    DiagnosisResult r = AnalyseBadLights(x, y, boardSize).value();
    pattern.prepare(r);
    // A fixed timestamp keeps the layout the same from run to run for a given size and pattern.
    return LayoutPicture(r, boardSize, SERIAL, 1700000000);
}

// A box counts as labelled only when a Text op uses exactly the same rectangle.
bool IsLabelled(const PictureLayout& layout, const PixelRect& rect)
{
    return std::any_of(layout.ops.begin(), layout.ops.end(),
        [&](const DrawOp& op) { return op.kind == DrawKind::Text && op.rect == rect; });
}

// Boxes carry their label in the middle, so they are sampled near a corner.
QPoint SamplePoint(const PictureLayout& layout, const PixelRect& r)
{
    // For a labelled 40 by 20 box at (100,50) the sample is (103,53); an unlabelled one is sampled
    // at its centre, (120,60).
    if (IsLabelled(layout, r))
        return { r.x + 3, r.y + 3 };
    return { r.x + r.width / 2, r.y + r.height / 2 };
}

// For every size and pattern, the image must match the layout's size, be ARGB32 and have white far
// corners. Each fill must show its colour at the sample point, and each outline must be black at
// its top-left corner.
TEST(RenderPicture, EveryBoxAndCableShowsItsColour)
{
    for (const int size : MODEL_SIZES) {
        for (const Pattern& pattern : Patterns()) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", " << pattern.name);
            const PictureLayout layout = LayoutFor(size, pattern);
            const QImage image = RenderPicture(layout);
            ASSERT_EQ(image.size(), QSize(layout.width, layout.height));
            EXPECT_EQ(image.format(), QImage::Format_ARGB32);
            EXPECT_EQ(image.pixel(0, 0), ARGB_WHITE);
            EXPECT_EQ(image.pixel(layout.width - 1, layout.height - 1), ARGB_WHITE);
            for (const DrawOp& op : layout.ops) {
                if (op.kind == DrawKind::FillRect) {
                    const QPoint at = SamplePoint(layout, op.rect);
                    EXPECT_EQ(image.pixel(at), op.argb) << at.x() << "," << at.y();
                }
                // Later fills may cover the far edges where boxes and cables meet, never the near corner.
                if (op.kind == DrawKind::OutlineRect) {
                    EXPECT_EQ(image.pixel(op.rect.x, op.rect.y), ARGB_BLACK) << op.rect.x << "," << op.rect.y;
                }
            }
        }
    }
}

// A scale of 2 doubles the pixel size but keeps the device-independent size, so each fill is
// sampled at twice its layout coordinates.
TEST(RenderPicture, ForAHiDpiScreenHasMorePixelsInTheSamePlaces)
{
    const PictureLayout layout = LayoutFor(82, Patterns().back());
    const QImage image = RenderPicture(layout, 2);
    ASSERT_EQ(image.size(), QSize(2 * layout.width, 2 * layout.height));
    EXPECT_EQ(image.devicePixelRatio(), 2);
    EXPECT_EQ(image.deviceIndependentSize(), QSizeF(layout.width, layout.height));
    for (const DrawOp& op : layout.ops) {
        if (op.kind == DrawKind::FillRect) {
            const QPoint at = SamplePoint(layout, op.rect) * 2;
            EXPECT_EQ(image.pixel(at), op.argb) << at.x() << "," << at.y();
        }
    }
    // A fractional scale rounds up: a width of 1001 at 1.5 gives 1501.5, which becomes 1502
    // pixels.
    EXPECT_EQ(RenderPicture(layout, 1.5).size(), QSize(qCeil(1.5 * layout.width), qCeil(1.5 * layout.height)));
}

// Extent of the pixels inside `r` (outline excluded) that differ from the fill.
QRect InkInside(const QImage& image, const PixelRect& r, std::uint32_t fill)
{
    // A default QRect is null, and each |= with a one-pixel rect grows it into the bounding box of
    // the differing pixels; it stays empty when none differ.
    QRect ink;
    // Starting one past r.x and r.y skips the left and top outline.
    for (int y = r.y + 1; y < r.y + r.height; ++y) {
        for (int x = r.x + 1; x < r.x + r.width; ++x) {
            if (image.pixel(x, y) != fill)
                ink |= QRect(x, y, 1, 1);
        }
    }
    return ink;
}

// On the clean 102 picture every label sits on a green box. Labels of zero width and the problem
// text are skipped. A column label's ink is taller than it is wide, because it runs down; a row
// label's ink is wider than it is tall.
TEST(RenderPicture, ColumnLabelsRunDownAndRowLabelsAcross)
{
    const PictureLayout layout = LayoutFor(102, Patterns().front());
    const QImage image = RenderPicture(layout);
    int columns = 0;
    int rows = 0;
    for (const DrawOp& op : layout.ops) {
        if (op.kind != DrawKind::Text || op.rect.width == 0 || op.format == TextFormat::ProblemText)
            continue;
        SCOPED_TRACE(op.text);
        const QRect ink = InkInside(image, op.rect, ARGB_GREEN);
        ASSERT_FALSE(ink.isEmpty());
        if (op.format == TextFormat::Column) {
            EXPECT_GT(ink.height(), ink.width());
            ++columns;
        } else {
            EXPECT_GT(ink.width(), ink.height());
            ++rows;
        }
    }
    // Eight column labels and sixteen row labels are the counts this model yields.
    EXPECT_EQ(columns, 8);
    EXPECT_EQ(rows, 16);
}

TEST(RenderPicture, ProblemTextStartsAtTheTopLeftOfItsRectangle)
{
    const PictureLayout layout = LayoutFor(82, Patterns().front());
    const QImage image = RenderPicture(layout);
    const PixelRect area = FindBoardModel(82)->problemTextRect;
    // InkInside skips its first row and column, so the rect is widened by one to the left and top.
    // Its scan then covers exactly area.x to area.x + area.width - 1.
    const QRect ink = InkInside(image, { area.x - 1, area.y - 1, area.width + 1, area.height + 1 }, ARGB_WHITE);
    ASSERT_FALSE(ink.isEmpty());
    // The first ink must fall within four pixels of the area's top-left corner.
    EXPECT_LT(ink.left() - area.x, 5);
    EXPECT_LT(ink.top() - area.y, 5);
    // Model, date and serial id with blank lines between take several lines.
    EXPECT_GT(ink.height(), 60);
}

// Every LED of every block as a problem of both the emitters and the
// receivers: the longest problem text a board size can produce.
PictureLayout LayoutWithEveryLed(int boardSize)
{
    std::vector<std::int32_t> x;
    std::vector<std::int32_t> y;
    DiagnosisResult r = AnalyseBadLights(x, y, boardSize).value();
    // The same steps run for X with nX blocks and for Y with nY blocks; side points into the
    // result so the problems are added in place.
    for (auto [side, blocks] : { std::pair { &r.x, r.model->nX }, { &r.y, r.model->nY } }) {
        for (int block = 0; block < blocks; ++block) {
            for (int index = 0; index < BLOCK_SLOTS; ++index) {
                side->emitterProblems.push_back({ block, index });
                side->receiverProblems.push_back({ block, index });
            }
        }
    }
    return LayoutPicture(r, boardSize, SERIAL, 1700000000);
}

// Extent of the pixels in `area` that are not white.
QRect Ink(const QImage& image, const QRect& area)
{
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixel(x, y) != ARGB_WHITE)
                ink |= QRect(x, y, 1, 1);
        }
    }
    return ink;
}

TEST(RenderPicture, ProblemTextWrapsLongListsAndCutsNothingAtTheRightEdge)
{
    for (const int size : MODEL_SIZES) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        const PictureLayout layout = LayoutWithEveryLed(size);
        const BoardModel& model = *FindBoardModel(size);
        const PixelRect area = model.problemTextRect;

        // Called directly so each line's rectangle can be set against the ink RenderPicture puts
        // down.
        const std::vector<ProblemTextLine> lines = LayOutProblemText(layout.problemText, area);

        // Whole lines from the top, each inside the rectangle, and together the
        // text from its start with nothing left out.
        ASSERT_GT(lines.size(), 10U);
        QString shown;
        // Each line must start where the one before it ended, starting at area.y, so the lines
        // stack with no gap or overlap.
        qreal top = area.y;
        for (const ProblemTextLine& line : lines) {
            EXPECT_LE(line.rect.right(), area.x + area.width) << line.text.toStdString();
            EXPECT_EQ(line.rect.top(), top);
            top = line.rect.bottom();
            shown += line.text;
        }
        EXPECT_LE(top, area.y + area.height);
        // Line breaks are removed from the whole text before comparing. startsWith lets the lines
        // stop early at the bottom of the area, but never skip or reorder text.
        const QString whole = QString::fromStdString(layout.problemText).remove('\r').remove('\n');
        EXPECT_TRUE(whole.startsWith(shown)) << shown.toStdString();
        EXPECT_GT(shown.count(','), 60) << "a whole block of indices and more";

        // The picture shows each line where and as wide as it was laid out,
        // and nothing right of the rectangle.
        const QImage image = RenderPicture(layout);
        for (const ProblemTextLine& line : lines) {
            // Blank lines put down no ink, and Ink would then be empty.
            if (line.text.trimmed().isEmpty())
                continue;
            // The band spans the whole width of the area, so any ink beyond the laid-out line
            // width would widen the result.
            const QRect band(area.x, int(line.rect.top()), area.width, int(line.rect.height()));
            // right() is the last inked pixel, so adding one gives the edge to compare with the
            // line's right, within three pixels.
            EXPECT_NEAR(Ink(image, band).right() + 1, line.rect.right(), 3) << line.text.toStdString();
        }
        const int right = area.x + area.width;
        const int column = ComputeFrameGeometry(model).xRight;
        // Checked only when the frame's right column lies past the text area; the strip between
        // them must stay white.
        if (column > right) {
            EXPECT_TRUE(Ink(image, QRect(right, area.y, column - right, area.height)).isEmpty());
        }
    }
}

TEST(SavePicturePng, WritesAReadablePng)
{
    // The encoder must be present, or the save could not be told apart from a missing codec.
    ASSERT_TRUE(FindPngEncoder());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QImage image = RenderPicture(LayoutFor(55, Patterns().back()));
    const QString path = dir.filePath(QString::fromStdString(PictureFileName(SERIAL)));
    ASSERT_TRUE(SavePicturePng(image, path.toStdString()));
    const QImage loaded(path, "png");
    ASSERT_FALSE(loaded.isNull());
    // Reading the file back and converting it to ARGB32 must give the rendered image pixel for
    // pixel.
    EXPECT_EQ(loaded.convertToFormat(QImage::Format_ARGB32), image);
}

// Three failures: a missing folder, a null image, and a directory that already holds the target
// name.
TEST(SavePicturePng, FailureLeavesNoFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QImage image = RenderPicture(LayoutFor(55, Patterns().front()));
    const QString missingFolder = dir.filePath("missing/picture.png");
    EXPECT_FALSE(SavePicturePng(image, missingFolder.toStdString()));
    EXPECT_FALSE(QFileInfo::exists(missingFolder));

    const QString nothing = dir.filePath("null.png");
    EXPECT_FALSE(SavePicturePng(QImage(), nothing.toStdString()));
    const QString folderInTheWay = dir.filePath("in-the-way.png");
    ASSERT_TRUE(QDir(dir.path()).mkdir("in-the-way.png"));
    EXPECT_FALSE(SavePicturePng(image, folderInTheWay.toStdString()));
    // Only the directory remains, so the failed write left no temporary file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { "in-the-way.png" })
        << "no temporary is left";
}

TEST(SavePicturePng, ReplacesAnEarlierPictureWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QString::fromStdString(PictureFileName(SERIAL)));
    const QImage first = RenderPicture(LayoutFor(55, Patterns().front()));
    const QImage second = RenderPicture(LayoutFor(55, Patterns().back()));
    ASSERT_TRUE(SavePicturePng(first, path.toStdString()));
    ASSERT_TRUE(SavePicturePng(second, path.toStdString()));
    EXPECT_EQ(QImage(path, "png").convertToFormat(QImage::Format_ARGB32), second);
    // The second save replaces the first in place; the directory still holds a single entry.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
}

// A picture write killed half-way (here by the file-size limit) leaves no
// partial picture under its name, and the clean-up takes its leftover for
// the program's own.
TEST(SavePicturePng, KilledWriteLeavesOnlyALeftoverTheCleanUpRemoves)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.filePath("Velmora/").toStdString();
    ASSERT_TRUE(QDir(dir.path()).mkdir("Velmora"));
    const std::string path = folder + PictureFileName(SERIAL);
    const QImage image = RenderPicture(LayoutFor(102, Patterns().back()));
    ASSERT_TRUE(FindPngEncoder());
    // Forking keeps the file-size limit and the SIGXFSZ kill to the child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_DFL);
        // A 4096-byte soft and hard limit; the test expects the 102 picture with the most marks to
        // exceed it, and checks this below.
        const rlimit limit { 4096, 4096 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        SavePicturePng(image, path);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // If the picture fitted under the limit, the child would exit normally and the test would
    // prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the write was not cut short";
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path)));
    // Exactly one file is left, and IsResultTemporaryName must recognise its name.
    const QStringList left = QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(IsResultTemporaryName(left.front().toStdString())) << left.front().toStdString();

    // The folder itself must be gone afterwards, leftover included.
    ClearResultsFolder(folder);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder))) << "nothing of ours is left";
}

} // namespace
} // namespace tarnscope
