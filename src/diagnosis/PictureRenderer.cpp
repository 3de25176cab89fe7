#include "diagnosis/PictureRenderer.h"

#include "results/ResultsFolder.h"

#include <QFile>
#include <QFont>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QTextLayout>
#include <QtMath>
#include <filesystem>
#include <unistd.h>

namespace tarnscope {

namespace {

// 96 dpi, so that a 10-point font is 13 1/3 pixels high whatever the screen.
constexpr int DOTS_PER_METRE = 3780;
// PNG quality 80 selects the fastest deflate level: a third less time than the
// default for a file a few per cent larger, as the picture is mostly flat colour.
constexpr int PNG_QUALITY = 80;

QFont PictureFont()
{
    QFont font = ArialFont(10);
    font.setBold(true);
    return font;
}

// A canvas at 96 dpi: fonts measure the same on it whatever the screen. It
// has `devicePixelRatio` times as many pixels each way and is drawn on in the
// layout's size.
QImage Canvas(int width, int height, qreal devicePixelRatio = 1)
{
    QImage image(qCeil(width * devicePixelRatio), qCeil(height * devicePixelRatio), QImage::Format_ARGB32);
    image.setDevicePixelRatio(devicePixelRatio);
    image.setDotsPerMeterX(DOTS_PER_METRE);
    image.setDotsPerMeterY(DOTS_PER_METRE);
    return image;
}

QRectF ToRect(const PixelRect& r)
{
    return QRectF(r.x, r.y, r.width, r.height);
}

// Column text reads top to bottom: turned a quarter clockwise about the
// rectangle's centre.
void DrawColumnText(QPainter& painter, const QRectF& rect, const QString& text)
{
    painter.save();
    painter.translate(rect.center());
    painter.rotate(90);
    const QRectF turned(-rect.height() / 2, -rect.width() / 2, rect.height(), rect.width());
    painter.drawText(turned, Qt::AlignCenter | Qt::TextDontClip, text);
    painter.restore();
}

void DrawText(QPainter& painter, const DrawOp& op)
{
    painter.setPen(QColor::fromRgba(op.argb));
    // The text uses "\r\n" line ends; the painter breaks lines on '\n' alone.
    const QString text = QString::fromStdString(op.text).remove(QLatin1Char('\r'));
    const QRectF rect = ToRect(op.rect);
    switch (op.format) {
    case TextFormat::Label:
        painter.drawText(rect, Qt::AlignCenter | Qt::TextDontClip, text);
        break;
    case TextFormat::Column:
        DrawColumnText(painter, rect, text);
        break;
    case TextFormat::ProblemText:
        for (const ProblemTextLine& line : LayOutProblemText(op.text, op.rect))
            painter.drawText(QPointF(line.rect.left(), line.baseline), line.text);
        break;
    }
}

void Draw(QPainter& painter, const DrawOp& op)
{
    switch (op.kind) {
    case DrawKind::FillRect:
        painter.fillRect(QRect(op.rect.x, op.rect.y, op.rect.width, op.rect.height), QColor::fromRgba(op.argb));
        break;
    case DrawKind::OutlineRect:
        painter.setPen(QPen(QColor::fromRgba(op.argb), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(op.rect.x, op.rect.y, op.rect.width, op.rect.height));
        break;
    case DrawKind::Text:
        DrawText(painter, op);
        break;
    }
}

} // namespace

QFont ArialFont(int points)
{
    QFont font(QStringLiteral("Arial"), points);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QImage RenderPicture(const PictureLayout& layout, qreal devicePixelRatio)
{
    QImage image = Canvas(layout.width, layout.height, devicePixelRatio);
    image.fill(QColor::fromRgba(ARGB_WHITE));
    QPainter painter(&image);
    painter.setFont(PictureFont());
    for (const DrawOp& op : layout.ops)
        Draw(painter, op);
    return image;
}

std::vector<ProblemTextLine> LayOutProblemText(const std::string& text, const PixelRect& rect)
{
    // The layout breaks lines at the Unicode line separator, not at "\n".
    QString laidOut = QString::fromStdString(text).remove(QLatin1Char('\r'));
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const QImage metrics = Canvas(1, 1);
    QTextLayout layout(laidOut, PictureFont(), &metrics);
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);

    std::vector<ProblemTextLine> lines;
    qreal top = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(rect.width);
        line.setPosition(QPointF(0, top));
        if (top + line.height() > rect.height)
            break;
        QString lineText = laidOut.mid(line.textStart(), line.textLength());
        if (lineText.endsWith(QChar::LineSeparator))
            lineText.chop(1);
        lines.push_back({ lineText, QRectF(rect.x, rect.y + top, line.naturalTextWidth(), line.height()),
            rect.y + top + line.ascent() });
        top += line.height();
    }
    layout.endLayout();
    return lines;
}

bool FindPngEncoder()
{
    return QImageWriter::supportedMimeTypes().contains("image/png");
}

bool SavePicturePng(const QImage& image, const std::string& path)
{
    if (!FindPngEncoder())
        return false;
    // Written under a temporary name of ours and renamed into place when
    // whole: an interrupted write leaves no partial picture under the final
    // name, and its leftover is one the results folder's clean-up knows.
    const std::filesystem::path target(path);
    const std::filesystem::path temporary = target.parent_path()
        / TemporaryResultName(target.filename().string(), QRandomGenerator::global()->generate());
    QFile file(QString::fromStdString(temporary.string()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    QImageWriter writer(&file, "png");
    writer.setQuality(PNG_QUALITY);
    bool written = writer.write(image) && file.flush() && ::fsync(file.handle()) == 0;
    file.close();
    written = written && file.error() == QFileDevice::NoError;
    std::error_code error;
    if (written)
        std::filesystem::rename(temporary, target, error);
    if (written && !error)
        return true;
    std::filesystem::remove(temporary, error);
    return false;
}

} // namespace tarnscope
