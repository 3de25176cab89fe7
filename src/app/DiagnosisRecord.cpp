/*
 * Lays out an analysed record's picture, keeps the layout on the record, then renders it and
 * writes the PNG into the results folder.
 */
#include "app/DiagnosisRecord.h"

#include "diagnosis/PictureRenderer.h"

#include <QImage>

namespace tarnscope {

void DrawRecordPicture(DiagnosisRecord& record, const std::string& folder)
{
    if (!record.result)
        return;
    record.layout
        = LayoutPicture(*record.result, record.boardSize, record.serialId, record.analysisTime, record.scanned);
    QImage picture = RenderPicture(*record.layout);
    const std::string path = folder + PictureFileName(record.serialId);
    // An empty path means no PNG encoder or a failed write.
    record.picturePath = FindPngEncoder() && SavePicturePng(picture, path) ? path : std::string();
}

} // namespace tarnscope
