#pragma once

#include "troubleshoot/LightFeed.h"
#include "troubleshoot/LightPlot.h"
#include "troubleshoot/SignalView.h"

#include <QColor>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace tarnscope {

// What the live view draws the light with, read at every refresh.
struct LightViewParams {
    int axis = SCAN_AXIS_X; // the axis being scanned
    std::uint8_t lowThreshold = 0x80;
    std::uint8_t highThreshold = 0xFF;
    QColor lowColour;
    QColor highColour;
    int differenceRange = 5;
    int lightRange = 0;
    bool paused = false;
    bool operator==(const LightViewParams&) const = default;
};

// The live light view: over its parent's whole client area, one bar per LED
// of the axis being scanned (last value, recent span, thresholds, bands,
// boards, jumping LEDs and the light range). While shown it refreshes on a
// timer from a copy of the light map, and only when the map or its
// parameters changed, so a fast stream costs one copy and one repaint a tick.
// It is not held to the signal view's 100 x 50 surfaces and 50-pixel rows,
// which cannot hold a bar per LED: it takes the client area and scrolls by
// LEDs, while the signal view keeps its own offsets as before.
class CLightView final : public QWidget {
public:
    // More than 20 refreshes a second while a scan streams.
    static constexpr int REFRESH_MS = 33;

    CLightView(LightFeed& feed, std::function<LightViewParams()> params, QWidget* parent);

    // Copies the map and repaints when it or the parameters changed; false when nothing did.
    bool Refresh();
    // The LEDs of the shown axis start over (Delete, and M when it shows the view).
    void ClearReadings();
    // SCROLL_* kinds: a page is one light range, a line 8 LEDs.
    void ScrollBy(int kind);
    void ScrollToLightRange(int index);

    const StripLayout& Layout() const { return m_layout; }
    const LightMap& Snapshot() const { return *m_snapshot; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Relayout();

    LightFeed& m_feed;
    std::function<LightViewParams()> m_params;
    LightViewParams m_shown;
    std::unique_ptr<LightMap> m_snapshot;
    std::uint64_t m_seen = 0;
    int m_firstLed = 0; // as asked; the layout keeps it inside the axis
    StripLayout m_layout;
    QTimer m_refresh;
};

// The live view as the signal view's surfaces: Clear starts its LEDs over,
// Present refreshes it at once.
class LightViewSurfaces final : public SignalSurfaces {
public:
    explicit LightViewSurfaces(CLightView& view)
        : m_view(view)
    { }
    void copyBackgroundToDisplay(int, int) override { m_view.ClearReadings(); }
    void presentDisplay(int) override
    {
        m_view.Refresh();
        m_view.repaint();
    }

private:
    CLightView& m_view;
};

} // namespace tarnscope
