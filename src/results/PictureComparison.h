#pragma once

#include "diagnosis/PictureLayout.h"
#include "results/ScanSplit.h"

#include <QImage>
#include <optional>
#include <string>
#include <vector>

namespace tarnscope {

enum class MarkedPart { XBoxes, YBoxes, EmitterCable, ReceiverCable };

// A coloured part of a saved picture whose colour is not the one expected.
struct MarkDifference {
    MarkedPart part = MarkedPart::XBoxes;
    int index = 0; // the block of boxes, the chain index of a cable
    Mark expected = Mark::Green;
    std::optional<Mark> found; // none: the colour is none of the marks
};

struct PictureComparison {
    bool compared = false;
    std::string reason; // why the picture was not compared
    int parts = 0; // coloured parts compared
    std::vector<MarkDifference> differences;
};

// Reads the colour of every box and cable of `picture`, sampled away from
// outlines, labels and the parts drawn over them, and compares it with the
// marks of `layout`, the picture the analysis would draw for `model`. A part
// whose samples disagree or match no mark is found with no mark.
PictureComparison ComparePicture(const QImage& picture, const PictureLayout& layout, const BoardModel& model);

// What `picture`, drawn for `model`, shows of each axis, read from its boxes
// as ComparePicture reads them. Unknown for a picture of another size.
ShownAxes ReadShownAxes(const QImage& picture, const BoardModel& model);

// "boxes TX-X1 and RX-X1", "emitter cable 3".
std::string MarkedPartName(MarkedPart part, int index);

} // namespace tarnscope
