/*
 * Shows a diagnosis outcome in a dialog: a held picture centred with its colour legend, or, while
 * no picture is held, a text inside a fixed margin. SetPicture, DropPicture and SetText only store
 * state and ask for a repaint, and paintEvent picks the painter by whether a picture is held.
 * PaintPictureWithLegend and LegendExtent share LegendRows and the legend constants, so the
 * measured extent follows what is painted. Closing hides the window and drops the picture, so the
 * next showing falls back to the text until a picture is set again.
 */
#include "diagnosis/CShowResultDialog.h"

#include "diagnosis/PictureRenderer.h"
#include "widgets/DialogUnits.h"

#include <QCloseEvent>
#include <QPainter>
#include <algorithm>
#include <array>
#include <vector>

namespace tarnscope {

namespace {

struct LegendRow {
    QRgb colour;
    const char* text;
};

constexpr QRgb LEGEND_HEADING_COLOUR = 0xFF000000;
constexpr char LEGEND_HEADING[] = "Note:";
constexpr std::array<LegendRow, 3> LEGEND_ROWS { {
    { 0xFF00FF00, "Pass" },
    { 0xFFFF7F27, "The flat cable connection problem" },
    { 0xFFFF0000, "Problem on PCB board-LED or Flat Cable connection failure" },
} };
// Only under a picture with an axis whose scan the frame never confirmed.
constexpr LegendRow NOT_SCANNED_ROW { 0xFFC0C0C0, "Not scanned: the frame did not confirm the scan" };

// The three fixed rows, with the grey not-scanned row appended last when asked for, so a legend
// has three or four rows.
std::vector<LegendRow> LegendRows(bool notScannedRow)
{
    std::vector<LegendRow> rows(LEGEND_ROWS.begin(), LEGEND_ROWS.end());
    if (notScannedRow)
        rows.push_back(NOT_SCANNED_ROW);
    return rows;
}

constexpr int LEGEND_FONT_POINTS = 13;
constexpr int LEGEND_SQUARE = 18;
constexpr int LEGEND_ROW_PITCH = 25;
constexpr int LEGEND_TEXT_OFFSET = 25;
constexpr int LEGEND_RAISE = 35; // "Note:" sits this far above the picture's bottom edge

constexpr int TEXT_MARGIN = 50;
constexpr int TEXT_FONT_POINTS = 11;

// Dialog units, turned into pixels in the constructor from the dialog font's base units.
constexpr int DESIGN_WIDTH_DU = 316;
constexpr int DESIGN_HEIGHT_DU = 183;

// A line break is CR LF, LF or a lone CR.
QString WithLineFeeds(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

CShowResultDialog::CShowResultDialog(QWidget* parent)
    : QDialog(parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Result"));
    setFont(DialogFont());
    // The size follows the font: a larger dialog font gives a larger window for the same design
    // size.
    resize(DialogUnitsToPixels(BaseUnitsOf(font()), DESIGN_WIDTH_DU, DESIGN_HEIGHT_DU));
}

void CShowResultDialog::SetPicture(const QImage& picture, bool withNotScannedRow)
{
    m_picture = picture;
    m_notScannedRow = withNotScannedRow;
    update();
}

void CShowResultDialog::DropPicture()
{
    m_picture.reset();
    update();
}

void CShowResultDialog::SetText(const QString& text)
{
    m_text = text;
    update();
}

void CShowResultDialog::paintEvent(QPaintEvent*)
{
    // A held picture takes precedence, so the text is never painted while a picture is held.
    if (m_picture)
        PaintPicture(*m_picture);
    else
        PaintText();
}

void CShowResultDialog::PaintPicture(const QImage& picture)
{
    // In the window's pixels: a picture rendered for a HiDPI screen has more of its own.
    const QSize size = picture.deviceIndependentSize().toSize();
    // The client rectangle's right and bottom edges are exclusive: width and height.
    const QPoint topLeft(width() / 2 - size.width() / 2, height() / 2 - size.height() / 2);
    QPainter painter(this);
    PaintPictureWithLegend(painter, picture, topLeft, m_notScannedRow);
}

void PaintPictureWithLegend(QPainter& painter, const QImage& picture, QPoint topLeft, bool notScannedRow)
{
    const int x = topLeft.x();
    const int y = topLeft.y();
    const int h = picture.deviceIndependentSize().toSize().height();
    painter.drawImage(topLeft, picture);

    painter.setFont(ArialFont(LEGEND_FONT_POINTS));
    const QFontMetrics metrics(painter.font());
    // Legend texts are placed by their top-left corner, on one line.
    const auto drawLegendText = [&](qreal left, qreal top, QRgb colour, const char* text) {
        painter.setPen(QColor::fromRgba(colour));
        painter.drawText(QPointF(left, top + metrics.ascent()), QString::fromLatin1(text));
    };

    // The heading's top lies LEGEND_RAISE above the picture's bottom edge; for a picture at y 150
    // that is 300 high, y0 is 415 and the rows start at 440, 465, 490 and, with the grey row, 515.
    const qreal y0 = static_cast<qreal>(y) + h - LEGEND_RAISE;
    drawLegendText(x, y0, LEGEND_HEADING_COLOUR, LEGEND_HEADING);
    const std::vector<LegendRow> rows = LegendRows(notScannedRow);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const qreal rowTop = y0 + LEGEND_ROW_PITCH * static_cast<qreal>(i + 1);
        painter.fillRect(QRectF(x, rowTop, LEGEND_SQUARE, LEGEND_SQUARE), QColor::fromRgba(rows[i].colour));
        // Grey text would be hard to read on the window's background.
        const QRgb textColour = rows[i].colour == NOT_SCANNED_ROW.colour ? LEGEND_HEADING_COLOUR : rows[i].colour;
        drawLegendText(x + LEGEND_TEXT_OFFSET, rowTop, textColour, rows[i].text);
    }
}

QSize LegendExtent(const QImage& picture, bool notScannedRow)
{
    const QFontMetrics metrics(ArialFont(LEGEND_FONT_POINTS));
    const std::vector<LegendRow> rows = LegendRows(notScannedRow);
    const QSize size = picture.deviceIndependentSize().toSize();
    int width = size.width();
    for (const LegendRow& row : rows)
        width = std::max(width, LEGEND_TEXT_OFFSET + metrics.horizontalAdvance(QString::fromLatin1(row.text)));
    // The last row's top lies rows × pitch − raise below the picture's bottom, and one text line
    // more ends it: 3 rows give 75 − 35 = 40 pixels plus the font height. The heading is not
    // measured for the width.
    const int below = static_cast<int>(rows.size()) * LEGEND_ROW_PITCH - LEGEND_RAISE + metrics.height();
    return { width, size.height() + below };
}

void CShowResultDialog::PaintText()
{
    // QRect's corner points are inclusive, hence the −1: a 632×366 window gives (50,50) to
    // (581,315), 532×266. A window no more than 100 pixels wide or high leaves an empty area, and
    // nothing is painted.
    const QRect area(QPoint(TEXT_MARGIN, TEXT_MARGIN), QPoint(width() - TEXT_MARGIN - 1, height() - TEXT_MARGIN - 1));
    if (m_text.isEmpty() || area.isEmpty())
        return;
    QPainter painter(this);
    painter.setFont(ArialFont(TEXT_FONT_POINTS));
    painter.setPen(Qt::black);
    // TextDontClip lets drawText overrun the area, so this clip is what keeps the text inside it.
    painter.setClipRect(area);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, WithLineFeeds(m_text));
}

void CShowResultDialog::closeEvent(QCloseEvent* event)
{
    // The dialog object survives the close; it is only hidden, and the dropped picture frees the
    // image until the next SetPicture.
    hide();
    DropPicture();
    event->accept();
}

} // namespace tarnscope
