/*
 * Shows one saved report archive in a window of its own. Open reads the file whole and hands the
 * bytes to InspectReport. The constructor then builds a summary line and five tabs, each page made
 * once from the stored ReportInspection and never refreshed. Only a file that cannot be read makes
 * Open fail: a damaged or odd archive still opens, with its problems listed under Findings and
 * counted in the summary. OpenAll runs Open over many paths and gathers every failure into a
 * single message, so the user sees one dialog however many files fail.
 */
#include "results/CReportView.h"

#include "diagnosis/CShowResultDialog.h"
#include "diagnosis/ProblemText.h"
#include "results/ReportText.h"
#include "troubleshoot/LightPlot.h"
#include "troubleshoot/LightPlotPainter.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tarnscope {

namespace {

// Blank space on each side of the picture, so the pane is 2 * 20 = 40 pixels wider and taller than
// the picture with its legend.
constexpr int PICTURE_MARGIN = 20;
// Starting window size only; the scroll areas take up any page larger than the window.
constexpr QSize DEFAULT_SIZE { 1040, 800 };

// The picture and its legend, drawn as the result view draws them.
class PicturePane final : public QWidget {
public:
    // Keeps its own QImage. The size is fixed here, so the scroll area shows scroll bars rather
    // than squeezing the drawing.
    PicturePane(QImage picture, bool notScannedRow)
        : m_picture(std::move(picture))
        , m_notScannedRow(notScannedRow)
    {
        setFixedSize(LegendExtent(m_picture, m_notScannedRow) + QSize(2 * PICTURE_MARGIN, 2 * PICTURE_MARGIN));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Drawn at the margin offset; the fixed size leaves the same margin on the right and at
        // the bottom.
        PaintPictureWithLegend(painter, m_picture, QPoint(PICTURE_MARGIN, PICTURE_MARGIN), m_notScannedRow);
    }

private:
    QImage m_picture;
    // Whether the picture shows an axis as not scanned, handed to the painter with the picture.
    bool m_notScannedRow;
};

// The scroll area takes ownership of `content` and centres it when the page is larger than the
// content.
QScrollArea* Scrolled(QWidget* content)
{
    auto* area = new QScrollArea;
    area->setWidget(content);
    area->setAlignment(Qt::AlignCenter);
    return area;
}

// A caption and, unless null, the plot under it, named `name`.
void AddPlot(QVBoxLayout& column, const QString& caption, const QImage& plot, const QString& name)
{
    // Plain text, so a file name holding '<' or '&' shows as typed rather than being read as
    // markup.
    auto* label = new QLabel(caption);
    label->setTextFormat(Qt::PlainText);
    column.addWidget(label);
    // A null image leaves the caption standing alone, which is how an unreadable saved plot or an
    // empty listing is reported.
    if (plot.isNull())
        return;
    auto* image = new QLabel;
    // The object name lets the image label be found by name later, for example with findChild.
    image->setObjectName(name);
    image->setPixmap(QPixmap::fromImage(plot));
    column.addWidget(image);
}

// Rich text: the file name in bold and HTML-escaped, then the log's details only when the archive
// had a log entry.
QString SummaryLine(const QString& path, const ReportInspection& r)
{
    const ParsedResultLog& log = r.log;
    QString text = QStringLiteral("<b>%1</b>").arg(QFileInfo(path).fileName().toHtmlEscaped());
    if (r.logEntry) {
        // Each missing value shows as "?". The serial id prefers the one the inspection settled on
        // and falls back to the log's raw SID text.
        text += QStringLiteral(" &nbsp; Board size %1, firmware %2, serial id %3, saved %4")
                    .arg(log.boardSize ? QString::number(*log.boardSize) : QStringLiteral("?"))
                    .arg(log.firmware ? QString::number(*log.firmware) : QStringLiteral("?"))
                    .arg(QString::fromStdString(r.serialId ? SerialIdHex(*r.serialId) : log.sidText.value_or("?")))
                    .arg(QString::fromStdString(log.date.value_or("?")));
    }
    text += QStringLiteral("<br>Picture agrees with the re-analysis: %1").arg(PictureVerdictName(r.verdict));
    // Scanned axes are named only when at least one axis was not scanned, which keeps the usual
    // case short.
    if (!r.scanned.axes.all())
        text += QStringLiteral(" &nbsp; Scanned axes: %1").arg(QString::fromStdString(ScannedAxesText(r.scanned.axes)));
    const int errors = r.ErrorCount();
    // The count includes every problem the log parser reported, so it can exceed the Error entries
    // listed under Findings.
    if (errors > 0)
        text += QStringLiteral(" &nbsp; <span style='color:#c00000'>%1 problems: see Findings</span>").arg(errors);
    return text;
}

} // namespace

CReportView::CReportView(const QString& path, ReportInspection inspection, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_inspection(std::move(inspection))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Report - %1").arg(QFileInfo(path).fileName()));
    // Reads m_inspection, not the moved-from argument: the member is initialised before the body
    // runs.
    m_summary = new QLabel(SummaryLine(path, m_inspection));
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_tabs = new QTabWidget;
    // Picture is added first, so it is the tab showing when the window opens.
    m_tabs->addTab(PicturePage(), QStringLiteral("Picture"));
    m_tabs->addTab(TextPage(InspectText(path.toStdString(), m_inspection)), QStringLiteral("Findings"));
    m_tabs->addTab(TextPage(DecodedLogText(m_inspection)), QStringLiteral("Log"));
    m_tabs->addTab(TextPage(AdvanceText(m_inspection)), QStringLiteral("Advance"));
    m_tabs->addTab(LightPlotPage(), QStringLiteral("Light plot"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_summary);
    layout->addWidget(m_tabs);
    resize(DEFAULT_SIZE);
}

QWidget* CReportView::PicturePage()
{
    // A null picture means none was found, read or decoded. The comparison's reason says which,
    // and an empty reason falls back to the archive holding no picture.
    if (m_inspection.picture.isNull()) {
        const std::string reason
            = m_inspection.comparison.reason.empty() ? "the archive holds no picture" : m_inspection.comparison.reason;
        auto* label = new QLabel(QStringLiteral("No picture: %1.").arg(QString::fromStdString(reason)));
        label->setAlignment(Qt::AlignCenter);
        return label;
    }
    // The pane gets its own copy of the picture and sits in a centred scroll area.
    return Scrolled(new PicturePane(m_inspection.picture, m_inspection.PictureShowsNotScanned()));
}

// The light plot saved with the report, when it holds one, above the one
// rebuilt from the packet listing: the saved one shows the live map, which
// also saw packets the listing did not keep.
QWidget* CReportView::LightPlotPage()
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    if (m_inspection.lightPlotEntry) {
        // An index into the archive's entries, set only for a plot named after the log's serial
        // id.
        const ArchiveEntry& entry = m_inspection.archive.entries[*m_inspection.lightPlotEntry];
        // A non-intact entry has empty data and decodes to a null image, which lands under the
        // "not a readable PNG" caption.
        const QImage saved = QImage::fromData(
            reinterpret_cast<const uchar*>(entry.data.data()), static_cast<int>(entry.data.size()), "PNG");
        const QString name = QString::fromStdString(entry.name);
        AddPlot(*column,
            saved.isNull() ? QStringLiteral("Saved with the report: %1 is not a readable PNG image.").arg(name)
                           : QStringLiteral("Saved with the report: %1").arg(name),
            saved, QStringLiteral("savedLightPlot"));
    }
    const LightMap& lights = m_inspection.lights;
    // With no LEDs on either axis there is nothing to plot, so only the caption is added.
    if (lights.LedCount(SCAN_AXIS_X) == 0 && lights.LedCount(SCAN_AXIS_Y) == 0) {
        AddPlot(*column, QStringLiteral("No light values: the packet listing is empty."), {},
            QStringLiteral("rebuiltLightPlot"));
    } else {
        // A missing serial id or log time gives a default-constructed SerialId and time 0 rather
        // than dropping the plot.
        const QImage plot = RenderLightPlot(LayoutLightPlot(
            lights, m_inspection.serialId.value_or(SerialId {}), LogTime(m_inspection.log).value_or(0)));
        AddPlot(*column, QStringLiteral("Rebuilt from the packet listing"), plot, QStringLiteral("rebuiltLightPlot"));
    }
    // Pushes the captions and plots to the top of the page.
    column->addStretch();
    return Scrolled(page);
}

QPlainTextEdit* CReportView::TextPage(const std::string& text)
{
    // Latin-1 maps each byte to one character, so any byte sequence displays without a decoding
    // step failing.
    auto* page = new QPlainTextEdit(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    page->setReadOnly(true);
    // No wrapping and a fixed-pitch font keep the columns of the text reports aligned.
    page->setLineWrapMode(QPlainTextEdit::NoWrap);
    page->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return page;
}

CReportView* CReportView::Open(const QString& path, QWidget* parent, QString& error)
{
    QFile file(path);
    // Only an unreadable file fails; `error` gets Qt's description of the cause.
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return nullptr;
    }
    const QByteArray bytes = file.readAll();
    // The window is shown at once and, with WA_DeleteOnClose, frees itself when closed, so the
    // returned pointer is not valid past that.
    auto* view = new CReportView(path, InspectReport(std::string_view(bytes.constData(), bytes.size())), parent);
    view->show();
    return view;
}

int CReportView::OpenAll(const QStringList& paths, QWidget* parent, UserPrompt& prompt)
{
    int opened = 0;
    QStringList failures;
    for (const QString& path : paths) {
        QString error;
        // Each failure is kept as "path: reason" so the one message can list them all.
        if (Open(path, parent, error))
            ++opened;
        else
            failures << QStringLiteral("%1: %2").arg(path, error);
    }
    // One warning for all failures, shown only when at least one path failed.
    if (!failures.isEmpty())
        prompt.showMessage("The report could not be opened.\n\n" + failures.join(QLatin1Char('\n')).toStdString(),
            "Error", MessageIcon::Warning);
    return opened;
}

bool CReportView::IsReportPath(const QString& path)
{
    // Judged by the extension alone, in any case ("A.REP" counts); the contents are not looked at.
    return path.endsWith(QStringLiteral(".rep"), Qt::CaseInsensitive);
}

} // namespace tarnscope
