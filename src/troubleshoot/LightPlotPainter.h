#pragma once

#include "troubleshoot/LightPlot.h"

#include <QColor>
#include <QImage>

class QPainter;

namespace tarnscope {

// The colours of the bar tones.
struct LightPalette {
    QColor normal;
    QColor low;
    QColor high;
    QColor uncounted;
    QColor dark;
    QColor weak;
};

// The saved plot: dark LEDs red and weak ones orange, as the picture marks boards.
LightPalette BandPalette();
// The live view: below and above the thresholds in the settings' colours.
LightPalette ThresholdPalette(const QColor& low, const QColor& high);
QColor ToneColour(BarTone tone, const LightPalette& palette);

// Paints one axis over what is there (the caller fills the background).
void PaintLightStrip(QPainter& painter, const StripLayout& strip, const LightPalette& palette);

// The saved plot on a white ARGB32 canvas of its size.
QImage RenderLightPlot(const LightPlotLayout& layout);

} // namespace tarnscope
