/*
 * Paints the layouts of LightPlot with QPainter and renders the saved plot to an image. All
 * geometry comes from the layout; this code chooses the colours, the fonts and the drawing order.
 * PaintLightStrip draws the light-range tint, the bands and the block labels under the bars. The
 * scale, the threshold lines, the frame and the titles go on top. It saves and restores the
 * painter, so a caller's pen, brush and font are kept. The live view and the saved plot differ
 * only in the palette passed in.
 */
#include "troubleshoot/LightPlotPainter.h"

#include "diagnosis/PictureLayout.h"
#include "diagnosis/PictureRenderer.h"

#include <QPainter>

namespace tarnscope {

namespace {

// 96 dpi, as the diagnosis picture, so the texts have the same size everywhere.
constexpr int DOTS_PER_METRE = 3780;
constexpr int LABEL_POINTS = 8;
constexpr int TITLE_POINTS = 9;

const QColor UNCOUNTED_GREY(0xA0, 0xA0, 0xA0);
const QColor DARK_BAND(0xFF, 0x00, 0x00, 0x30);
const QColor WEAK_BAND(0xFF, 0x7F, 0x27, 0x40);
const QColor LIGHT_RANGE(0x40, 0x80, 0xFF, 0x30);
const QColor SPAN_LINE(0x00, 0x00, 0x00, 0xB0);
const QColor FLICKER(0xC0, 0x00, 0xC0);
const QColor THRESHOLD_LINE(0x20, 0x20, 0xA0);
const QColor GRID(0x80, 0x80, 0x80);

QRect ToQRect(const PixelRect& r)
{
    return QRect(r.x, r.y, r.width, r.height);
}

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

void PaintValueLines(QPainter& painter, const StripLayout& strip)
{
    const QRect plot = ToQRect(strip.plot);
    painter.setPen(Qt::black);
    for (const ValueLine& mark : strip.scale) {
        painter.drawText(
            QRect(plot.left() - 30, mark.y - 8, 26, 16), Qt::AlignRight | Qt::AlignVCenter, Text(mark.text));
        painter.drawLine(plot.left() - 3, mark.y, plot.left() - 1, mark.y);
    }
    painter.setPen(QPen(THRESHOLD_LINE, 1, Qt::DashLine));
    for (const ValueLine& line : strip.thresholdLines) {
        painter.drawLine(plot.left(), line.y, plot.right(), line.y);
        // The threshold text sits just above its line at the plot's right end, so it does not hide
        // the line.
        painter.drawText(
            QRect(plot.right() - 80, line.y - 15, 78, 14), Qt::AlignRight | Qt::AlignBottom, Text(line.text));
    }
}

void PaintBlocks(QPainter& painter, const StripLayout& strip)
{
    const QRect plot = ToQRect(strip.plot);
    for (const BlockLabel& block : strip.blocks) {
        if (block.boundaryX >= 0) {
            painter.setPen(QPen(GRID, 1, Qt::DotLine));
            // One pixel left of the block's first LED is the empty column after the previous bar.
            // The line runs 3 pixels into the label row.
            painter.drawLine(block.boundaryX - 1, plot.top(), block.boundaryX - 1, plot.bottom() + 3);
        }
        // A block scrolled nearly out shows what of its name fits.
        const QRect rect = ToQRect(block.rect);
        painter.setPen(Qt::black);
        painter.drawText(
            rect, Qt::AlignCenter, painter.fontMetrics().elidedText(Text(block.text), Qt::ElideRight, rect.width()));
    }
}

} // namespace

LightPalette BandPalette()
{
    // Aggregate order follows LightPalette: normal green, low and high red, uncounted grey, dark
    // red, weak orange.
    return { QColor::fromRgba(ARGB_GREEN), QColor::fromRgba(ARGB_RED), QColor::fromRgba(ARGB_RED), UNCOUNTED_GREY,
        QColor::fromRgba(ARGB_RED), QColor::fromRgba(ARGB_ORANGE) };
}

LightPalette ThresholdPalette(const QColor& low, const QColor& high)
{
    LightPalette palette = BandPalette();
    palette.low = low;
    palette.high = high;
    return palette;
}

QColor ToneColour(BarTone tone, const LightPalette& palette)
{
    switch (tone) {
    case BarTone::Uncounted:
        return palette.uncounted;
    case BarTone::Normal:
        return palette.normal;
    case BarTone::Low:
        return palette.low;
    case BarTone::High:
        return palette.high;
    case BarTone::Dark:
        return palette.dark;
    case BarTone::Weak:
        return palette.weak;
    }
    // Reached only by a value outside the enumerators.
    return palette.normal;
}

void PaintLightStrip(QPainter& painter, const StripLayout& strip, const LightPalette& palette)
{
    painter.save();
    painter.setFont(ArialFont(LABEL_POINTS));
    // The tint and the bands go first so that the bars are drawn over them.
    if (strip.lightRangeMark)
        painter.fillRect(ToQRect(*strip.lightRangeMark), LIGHT_RANGE);
    painter.fillRect(ToQRect(strip.darkBand), DARK_BAND);
    painter.fillRect(ToQRect(strip.weakBand), WEAK_BAND);
    PaintBlocks(painter, strip);

    for (const LedBar& bar : strip.bars) {
        painter.fillRect(ToQRect(bar.bar), ToneColour(bar.tone, palette));
        // The span line goes over the bar so that it shows where the bar covers it.
        painter.fillRect(ToQRect(bar.span), SPAN_LINE);
        if (bar.flicker)
            painter.fillRect(ToQRect(*bar.flicker), FLICKER);
    }
    PaintValueLines(painter, strip);
    painter.setPen(GRID);
    painter.setBrush(Qt::NoBrush);
    // With a 1-pixel pen, this rectangle draws just outside the plot, so no value row is covered.
    painter.drawRect(ToQRect(strip.plot).adjusted(-1, -1, 0, 0));

    painter.setPen(Qt::black);
    QFont title = ArialFont(TITLE_POINTS);
    title.setBold(true);
    painter.setFont(title);
    const QRect titleRect = ToQRect(strip.titleRect);
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, Text(strip.title));
    // The same rectangle holds both texts: the title on the left, the light-range text on the
    // right.
    painter.drawText(titleRect, Qt::AlignRight | Qt::AlignVCenter, Text(strip.lightRangeText));
    painter.restore();
}

QImage RenderLightPlot(const LightPlotLayout& layout)
{
    QImage image(layout.width, layout.height, QImage::Format_ARGB32);
    image.setDotsPerMeterX(DOTS_PER_METRE);
    image.setDotsPerMeterY(DOTS_PER_METRE);
    // PaintLightStrip paints only over what is there, so the white background is filled here.
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont heading = ArialFont(TITLE_POINTS);
    heading.setBold(true);
    painter.setFont(heading);
    painter.drawText(ToQRect(layout.headingRect), Qt::AlignLeft | Qt::AlignVCenter, Text(layout.heading));
    for (const StripLayout& strip : layout.strips)
        PaintLightStrip(painter, strip, BandPalette());
    return image;
}

} // namespace tarnscope
