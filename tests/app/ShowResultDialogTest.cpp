/*
 * Renders CShowResultDialog off screen and probes its pixels to fix its layout: a picture centred
 * in the client area, a legend of 18 x 18 squares anchored to the picture's left edge near its
 * bottom, an optional extra legend row, and text drawn inside a 50-pixel inset. Each test gets a
 * fresh dialog from the fixture, sizes it, feeds it through SetPicture or SetText, then grabs the
 * widget and compares single pixels or scans rectangles against the window background colour.
 * Closing the dialog drops the picture, so afterwards only the text path is painted.
 */
#include "diagnosis/CShowResultDialog.h"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

namespace tarnscope {
namespace {

// Opaque ARGB fill for test pictures, compared with grabbed pixels after PixelAt forces their
// alpha to opaque.
constexpr QRgb PICTURE_BLUE = 0xFF0000FF;
// Expected square colours of legend rows 1 to 3, indexed by row - 1.
constexpr QRgb LEGEND_COLOURS[] = { 0xFF00FF00, 0xFFFF7F27, 0xFFFF0000 };

// A uniform fill means any pixel probed inside the drawn picture has the same value, wherever it
// lands.
QImage SolidPicture(int width, int height, QRgb colour)
{
    QImage picture(width, height, QImage::Format_ARGB32);
    picture.fill(colour);
    return picture;
}

QRgb PixelAt(const QImage& image, int x, int y)
{
    // Forcing the alpha byte to 0xFF lets a grabbed pixel compare equal to the opaque constants
    // whatever alpha the format reports.
    return image.pixel(x, y) | 0xFF000000;
}

// Returns true at the first pixel that differs from the background; QRect's right() and bottom()
// are inclusive, so a 7 x 18 rect scans exactly 7 columns and 18 rows.
bool HasInkIn(const QImage& image, const QRect& area, QRgb background)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (PixelAt(image, x, y) != background)
                return true;
        }
    }
    return false;
}

class ShowResultDialogTest : public ::testing::Test {
protected:
    // Converting to RGB32 gives every grab the same pixel format whatever the widget rendered
    // into.
    QImage Grab() { return view.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // The colour the dialog paints where nothing else is drawn, used as the "no ink" reference.
    QRgb Background() const { return view.palette().color(QPalette::Window).rgb(); }

    CShowResultDialog view;
};

TEST_F(ShowResultDialogTest, StartsHiddenWithoutPicture)
{
    // A new dialog has this title, is not shown, holds no picture and has empty text.
    EXPECT_EQ(view.windowTitle(), "Result");
    EXPECT_FALSE(view.isVisible());
    EXPECT_FALSE(view.HasPicture());
    EXPECT_TRUE(view.Text().isEmpty());
}

// The picture's corner is (width / 2 - w / 2, height / 2 - h / 2); the legend
// squares are 18 x 18 at x and at y + h - 35 + 25 * row.
TEST_F(ShowResultDialogTest, CentresThePictureAndDrawsTheLegendBelowItsLeftCorner)
{
    struct Case {
        QSize client;
        QSize picture; // in the window's pixels
        QPoint corner;
        qreal ratio = 1; // a picture rendered for a HiDPI screen has this many pixels per window pixel
    };
    // The second case checks integer halving: 501 / 2 - 121 / 2 = 250 - 60 = 190 and 401 / 2 - 81
    // / 2 = 200 - 40 = 160, the same corner as the even case. The last case draws a 600 x 200
    // image at ratio 2 and expects it to cover 300 x 100 window pixels.
    const Case cases[] = {
        { { 500, 400 }, { 120, 80 }, { 190, 160 } },
        { { 501, 401 }, { 121, 81 }, { 190, 160 } },
        { { 600, 500 }, { 300, 100 }, { 150, 200 } },
        { { 600, 500 }, { 300, 100 }, { 150, 200 }, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.picture.width() << " at " << c.ratio);
        view.resize(c.client);
        QImage solid
            = SolidPicture(qRound(c.picture.width() * c.ratio), qRound(c.picture.height() * c.ratio), PICTURE_BLUE);
        solid.setDevicePixelRatio(c.ratio);
        view.SetPicture(solid);
        const QImage shot = Grab();
        const QRect picture(c.corner, c.picture);

        // These probe the picture's first and last columns on its top row, then one pixel beyond
        // the left, right and top edges.
        EXPECT_EQ(PixelAt(shot, picture.left(), picture.top()), PICTURE_BLUE);
        EXPECT_EQ(PixelAt(shot, picture.right(), picture.top()), PICTURE_BLUE);
        EXPECT_EQ(PixelAt(shot, picture.left() - 1, picture.top()), Background());
        EXPECT_EQ(PixelAt(shot, picture.right() + 1, picture.top()), Background());
        EXPECT_EQ(PixelAt(shot, picture.left(), picture.top() - 1), Background());

        for (int row = 1; row <= 3; ++row) {
            SCOPED_TRACE(row);
            // bottom() + 1 equals corner.y + height, so in the first case row 1 starts at 160 + 80
            // - 35 + 25 = 230, overlapping the picture, whose last row is 239.
            const QRect square(picture.left(), picture.bottom() + 1 - 35 + 25 * row, 18, 18);
            EXPECT_EQ(PixelAt(shot, square.left(), square.top()), LEGEND_COLOURS[row - 1]);
            EXPECT_EQ(PixelAt(shot, square.right(), square.bottom()), LEGEND_COLOURS[row - 1]);
            // The pixels just right of and just below each square must differ from its colour,
            // which pins its size to 18 x 18.
            EXPECT_NE(PixelAt(shot, square.right() + 1, square.center().y()), LEGEND_COLOURS[row - 1]);
            EXPECT_NE(PixelAt(shot, square.left(), square.bottom() + 1), LEGEND_COLOURS[row - 1]);
        }
        // The last row lies below the picture; its text starts 25 pixels right of the square.
        const int lastRowTop = picture.bottom() + 1 - 35 + 75;
        // Columns 18 to 24 past the square's left edge must be empty, and the row's label must
        // appear from column 25 on.
        EXPECT_FALSE(HasInkIn(shot, QRect(picture.left() + 18, lastRowTop, 7, 18), Background()));
        EXPECT_TRUE(HasInkIn(shot, QRect(picture.left() + 25, lastRowTop, 30, 18), Background()));
    }
}

TEST_F(ShowResultDialogTest, LegendExplainsNotScannedGreyOnlyWhenThePictureHasIt)
{
    constexpr QRgb GREY = 0xFFC0C0C0;
    view.resize(500, 400);
    for (const bool notScanned : { true, false }) {
        SCOPED_TRACE(notScanned);
        view.SetPicture(SolidPicture(120, 80, PICTURE_BLUE), notScanned);
        EXPECT_EQ(view.ShowsNotScannedRow(), notScanned);
        const QImage shot = Grab();
        // With the first case's layout, this fourth row starts at 160 + 80 - 35 + 100 = 305.
        const QRect square(190, 160 + 80 - 35 + 25 * 4, 18, 18); // a fourth row
        EXPECT_EQ(PixelAt(shot, square.left(), square.top()) == GREY, notScanned);
        EXPECT_EQ(PixelAt(shot, square.right(), square.bottom()) == GREY, notScanned);
        EXPECT_EQ(HasInkIn(shot, QRect(square.left() + 25, square.top(), 30, 18), Background()), notScanned);
    }
}

TEST_F(ShowResultDialogTest, PictureLargerThanTheWindowIsClippedAtItsEdges)
{
    view.resize(300, 200);
    // (300 - 400) / 2 = -50 and (200 - 300) / 2 = -50, so the picture overhangs every edge and
    // both window corners fall inside it.
    view.SetPicture(SolidPicture(400, 300, PICTURE_BLUE)); // corner at (-50, -50)
    const QImage shot = Grab();
    EXPECT_EQ(PixelAt(shot, 0, 0), PICTURE_BLUE);
    EXPECT_EQ(PixelAt(shot, 299, 199), PICTURE_BLUE);
}

TEST_F(ShowResultDialogTest, SetPictureReplacesTheHeldPicture)
{
    view.resize(400, 300);
    view.SetPicture(SolidPicture(200, 200, 0xFFFF0000));
    view.SetPicture(SolidPicture(20, 20, PICTURE_BLUE));
    const QImage shot = Grab();
    // The second picture's corner is (190, 140), so its last pixel is (209, 159); (150, 110) lies
    // inside the first 200 x 200 picture at (100, 50), so background there shows that picture is
    // gone.
    EXPECT_EQ(PixelAt(shot, 209, 159), PICTURE_BLUE); // lower-right corner, clear of the legend
    EXPECT_EQ(PixelAt(shot, 150, 110), Background());
}

TEST_F(ShowResultDialogTest, CloseHidesAndDropsThePictureSoTheTextShows)
{
    view.resize(400, 300);
    view.SetText("Model: 89 ");
    view.SetPicture(SolidPicture(300, 200, PICTURE_BLUE));
    view.show();
    EXPECT_TRUE(view.close());
    EXPECT_FALSE(view.isVisible());
    EXPECT_FALSE(view.HasPicture());

    const QImage shot = Grab();
    // This area was inside the picture before closing; now only the short text at the inset's
    // top-left may draw.
    EXPECT_FALSE(HasInkIn(shot, QRect(150, 150, 50, 50), Background()));
    EXPECT_TRUE(HasInkIn(shot, QRect(50, 50, 100, 30), Background()));
}

TEST_F(ShowResultDialogTest, TextBreaksOnlyAtLineBreaksAndIsClippedToTheInset)
{
    view.resize(400, 300);
    view.SetText(QString(200, QLatin1Char('W')) + "\r\nsecond\nthird");
    const QImage shot = Grab();
    const QRect inset(50, 50, 300, 200);
    // The 200-character line is wide enough to reach the inset's right edge, yet no ink may spill
    // into the right, top or left margins.
    EXPECT_TRUE(HasInkIn(shot, QRect(inset.right() - 20, inset.top(), 20, 15), Background()));
    EXPECT_FALSE(HasInkIn(shot, QRect(inset.right() + 1, 0, 49, 300), Background()));
    EXPECT_FALSE(HasInkIn(shot, QRect(0, 0, 400, 50), Background()));
    EXPECT_FALSE(HasInkIn(shot, QRect(0, 0, 50, 300), Background()));
    // Three lines, no wrapping of the long one: nothing below the third line.
    const int lineHeight = QFontMetrics(QFont("Arial", 11)).height();
    // The third line's band must hold ink, while everything from two pixels below it down must
    // stay empty.
    EXPECT_TRUE(HasInkIn(shot, QRect(50, 50 + 2 * lineHeight, 100, lineHeight), Background()));
    EXPECT_FALSE(HasInkIn(shot, QRect(50, 50 + 3 * lineHeight + 2, 300, 100), Background()));
}

TEST_F(ShowResultDialogTest, EmptyTextWithoutPicturePaintsOnlyTheBackground)
{
    view.resize(200, 150);
    // With no text and no picture, every pixel must be the background colour.
    EXPECT_FALSE(HasInkIn(Grab(), QRect(0, 0, 200, 150), Background()));
}

} // namespace
} // namespace tarnscope
