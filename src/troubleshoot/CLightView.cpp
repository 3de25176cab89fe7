/*
 * Overlays its parent's whole area with a light strip, following the parent's resizes through an
 * event filter. While shown, a timer calls Refresh, which pulls the parameters from the callback
 * and a map copy from LightFeed. It re-lays out and schedules a repaint only when either changed.
 * Scrolling sets m_firstLed and re-lays out. paintEvent draws only from m_layout and the footer
 * text.
 */
#include "troubleshoot/CLightView.h"

#include "diagnosis/PictureRenderer.h"
#include "troubleshoot/LightPlotPainter.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>

namespace tarnscope {

namespace {

constexpr int MARGIN = 8;
constexpr int FOOTER_HEIGHT = 18;
constexpr int FOOTER_POINTS = 8;
constexpr const char* KEYS_HELP
    = "M hide    S freeze    Delete start over    Page Up/Down: light range    Up/Down, wheel: 8 LEDs";

} // namespace

CLightView::CLightView(LightFeed& feed, std::function<LightViewParams()> params, QWidget* parent)
    : QWidget(parent)
    , m_feed(feed)
    , m_params(std::move(params))
    , m_snapshot(std::make_unique<LightMap>())
{
    // An overlay: the keys stay with the window's controls.
    setFocusPolicy(Qt::NoFocus);
    // paintEvent fills the whole rect white, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (parent) {
        setGeometry(parent->rect());
        // The filter below keeps this view sized to the parent whenever the parent resizes.
        parent->installEventFilter(this);
    }
    m_refresh.setInterval(REFRESH_MS);
    connect(&m_refresh, &QTimer::timeout, this, [this] { Refresh(); });
    // Seeds m_shown so the first layout uses the current parameters; the snapshot stays empty
    // until the first Refresh copies the map.
    m_shown = m_params();
    Relayout();
}

bool CLightView::Refresh()
{
    const LightViewParams params = m_params();
    const bool mapChanged = m_feed.CopyIfChanged(*m_snapshot, m_seen);
    // The copy above still advances m_seen, so a later call compares against this count.
    if (!mapChanged && params == m_shown)
        return false;
    m_shown = params;
    Relayout();
    update();
    return true;
}

void CLightView::ClearReadings()
{
    // Uses the axis from a fresh parameter read rather than m_shown. The clear bumps the feed's
    // change count, so the Refresh that follows always repaints.
    m_feed.ClearReadings(m_params().axis);
    Refresh();
}

void CLightView::ScrollBy(int kind)
{
    // Scrolls from the layout's clamped first LED, not from the requested m_firstLed.
    m_firstLed = ScrollLeds(m_layout.firstLed, kind, m_layout.visibleLeds, m_layout.ledCount);
    Relayout();
    update();
}

// The product is taken in 64 bits, then clamped into 0 to LIGHT_MAP_LEDS; a negative index gives
// 0.
void CLightView::ScrollToLightRange(int index)
{
    // Kept as asked until the axis is known; the layout keeps it inside.
    m_firstLed
        = static_cast<int>(std::clamp<std::int64_t>(std::int64_t { index } * LIGHT_RANGE_LEDS, 0, LIGHT_MAP_LEDS));
    Relayout();
    update();
}

void CLightView::Relayout()
{
    LightStripRequest request;
    request.axis = m_shown.axis;
    // Example: in a 640 x 480 view the strip gets {8, 8, 624, 446}, leaving 18 pixels above the
    // bottom margin for the footer.
    request.area = { MARGIN, MARGIN, width() - 2 * MARGIN, height() - 2 * MARGIN - FOOTER_HEIGHT };
    request.firstLed = m_firstLed;
    request.thresholds = LightThresholds { m_shown.lowThreshold, m_shown.highThreshold };
    request.differenceRange = m_shown.differenceRange;
    request.lightRange = m_shown.lightRange;
    m_layout = LayoutLightStrip(*m_snapshot, request);
    // Appended to the layout's title after every layout, so the suffix follows the paused flag.
    if (m_shown.paused)
        m_layout.title += "    Pause";
}

bool CLightView::eventFilter(QObject* watched, QEvent* event)
{
    // Returning false lets the parent handle its own resize as well.
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return false;
}

void CLightView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    PaintLightStrip(painter, m_layout, ThresholdPalette(m_shown.lowColour, m_shown.highColour));
    // The footer is drawn in the band left under the strip's area: y = height - 8 - 18.
    painter.setFont(ArialFont(FOOTER_POINTS));
    painter.setPen(Qt::darkGray);
    painter.drawText(QRect(MARGIN, height() - MARGIN - FOOTER_HEIGHT, width() - 2 * MARGIN, FOOTER_HEIGHT),
        Qt::AlignLeft | Qt::AlignVCenter, KEYS_HELP);
}

void CLightView::resizeEvent(QResizeEvent*)
{
    // Re-lays out for the new size only.
    Relayout();
}

void CLightView::showEvent(QShowEvent*)
{
    raise();
    // Refreshes before starting the timer, so the first frame shown is current.
    Refresh();
    m_refresh.start();
}

void CLightView::hideEvent(QHideEvent*)
{
    // While hidden, no map copies are taken; showEvent restarts the timer.
    m_refresh.stop();
}

} // namespace tarnscope
