#pragma once

#include <QDialog>
#include <QImage>
#include <QString>
#include <optional>

class QPainter;

namespace tarnscope {

// Draws `picture` with its top-left corner at `topLeft` and the colour legend
// from its lower-left corner downwards, as the result view shows a diagnosis;
// the legend explains the not-scanned grey when the picture has it.
void PaintPictureWithLegend(QPainter& painter, const QImage& picture, QPoint topLeft, bool notScannedRow);
// The size the picture and its legend take together.
QSize LegendExtent(const QImage& picture, bool notScannedRow);

// The full-screen view of a diagnosis outcome: the picture centred with its
// colour legend below its lower-left corner, or, without a picture, a text.
// The window is made once, hidden, and closing it only hides it.
class CShowResultDialog : public QDialog {
    Q_OBJECT

public:
    explicit CShowResultDialog(QWidget* parent = nullptr);

    // Replaces the held picture. `withNotScannedRow`: the legend also
    // explains the grey of an axis that was not scanned.
    void SetPicture(const QImage& picture, bool withNotScannedRow = false);
    void DropPicture();
    bool HasPicture() const { return m_picture.has_value(); }
    bool ShowsNotScannedRow() const { return m_picture && m_notScannedRow; }
    const std::optional<QImage>& Picture() const { return m_picture; }

    // Shown only while there is no picture.
    void SetText(const QString& text);
    const QString& Text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void PaintPicture(const QImage& picture);
    void PaintText();

    QString m_text;
    std::optional<QImage> m_picture;
    bool m_notScannedRow = false;
};

} // namespace tarnscope
