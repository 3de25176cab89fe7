#pragma once

#include "diagnosis/PictureLayout.h"

#include <QFont>
#include <QImage>
#include <string>
#include <vector>

namespace tarnscope {

// Arial, or the generic sans-serif face where Arial is missing.
QFont ArialFont(int points);

// Paints the layout's operations on a white ARGB32 canvas of its size: at
// `devicePixelRatio` times as many pixels each way for a screen that has
// that ratio (the image carries it, so it is drawn in the layout's size).
QImage RenderPicture(const PictureLayout& layout, qreal devicePixelRatio = 1);

// One line of the problem text as the picture draws it.
struct ProblemTextLine {
    QString text; // without the line break that ends it
    QRectF rect; // on the canvas; as wide as the text
    qreal baseline; // y of the baseline on the canvas
};

// The problem text ("\r\n" line ends) broken into lines inside `rect` as the
// picture draws it: at spaces where it can, and inside a word longer than the
// line, such as a long list of LED indices. Only lines that fit the rectangle
// whole are given.
std::vector<ProblemTextLine> LayOutProblemText(const std::string& text, const PixelRect& rect);

// Whether an image writer for "image/png" is installed.
bool FindPngEncoder();

// Writes `image` as PNG. Without an encoder, or when writing fails, no file
// is left behind and the result is false.
bool SavePicturePng(const QImage& image, const std::string& path);

} // namespace tarnscope
