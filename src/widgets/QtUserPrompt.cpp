/*
 * Shows the program's prompts with Qt widgets: message boxes, a save-file dialog and a colour
 * picker. It maps the program's own enums to Qt's and back through small tables, with defaults for
 * anything unmatched. Colours travel as integers with red in the low byte, then green, then blue.
 * The save dialog's folder is kept and moves to wherever the last file was chosen.
 */
#include "widgets/QtUserPrompt.h"

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <array>
#include <utility>

namespace tarnscope {

namespace {

constexpr std::array<std::pair<MessageIcon, QMessageBox::Icon>, 3> ICONS { {
    { MessageIcon::Information, QMessageBox::Information },
    { MessageIcon::Warning, QMessageBox::Warning },
    { MessageIcon::Error, QMessageBox::Critical },
} };

constexpr std::array<std::pair<QMessageBox::StandardButton, MessageAnswer>, 4> ANSWERS { {
    { QMessageBox::Ok, MessageAnswer::Ok },
    { QMessageBox::Yes, MessageAnswer::Yes },
    { QMessageBox::No, MessageAnswer::No },
    { QMessageBox::Cancel, MessageAnswer::Cancel },
} };

QMessageBox::Icon ToQtIcon(MessageIcon icon)
{
    for (const auto& [ours, qt] : ICONS) {
        if (ours == icon)
            return qt;
    }
    // An icon missing from the table shows no icon rather than failing.
    return QMessageBox::NoIcon;
}

} // namespace

QColor ToQColor(std::uint32_t colour)
{
    // Red is in bits 0..7, green in 8..15 and blue in 16..23; the upper byte is ignored, so
    // 0x0000FF is pure red.
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

std::uint32_t ToColourValue(const QColor& colour)
{
    const QRgb rgb = colour.rgb();
    // This is the inverse of ToQColor; any alpha in the colour is dropped.
    return static_cast<std::uint32_t>(qRed(rgb)) | static_cast<std::uint32_t>(qGreen(rgb)) << 8
        | static_cast<std::uint32_t>(qBlue(rgb)) << 16;
}

QString DocumentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Where the documents location is empty or not an existing folder, the home folder is used.
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QtUserPrompt::QtUserPrompt(QWidget* parent, QString saveFolder)
    : m_parent(parent)
    , m_saveFolder(std::move(saveFolder))
{ }

MessageAnswer QtUserPrompt::showMessage(
    const std::string& text, const std::string& caption, MessageIcon icon, MessageButtons buttons)
{
    const QMessageBox::StandardButtons choices = buttons == MessageButtons::YesNoCancel
        ? QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel
        : QMessageBox::StandardButtons(QMessageBox::Ok);
    QMessageBox box(ToQtIcon(icon), QString::fromStdString(caption), QString::fromStdString(text), choices, m_parent);
    // Plain text, so any markup in a message is shown as it is written.
    box.setTextFormat(Qt::PlainText);
    const auto clicked = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const auto& [qt, ours] : ANSWERS) {
        if (qt == clicked)
            return ours;
    }
    // Closed without a button: Escape or the close box.
    return buttons == MessageButtons::YesNoCancel ? MessageAnswer::Cancel : MessageAnswer::Ok;
}

std::optional<std::string> QtUserPrompt::askSaveFileName(const SaveFileRequest& request)
{
    // Not the process's working folder, which means nothing to a user of the desktop.
    QFileDialog dialog(m_parent, QString(), m_saveFolder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QString::fromStdString(request.filter));
    dialog.setDefaultSuffix(QString::fromStdString(request.defaultSuffix));
    dialog.selectFile(QString::fromStdString(request.defaultName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = dialog.selectedFiles().constFirst();
    // The next save dialog opens in the folder just chosen.
    m_saveFolder = QFileInfo(chosen).absolutePath();
    return chosen.toStdString();
}

std::optional<std::uint32_t> QtUserPrompt::askColour(std::uint32_t initial)
{
    const QColor chosen = QColorDialog::getColor(ToQColor(initial), m_parent);
    // QColorDialog returns an invalid colour when the user cancels.
    if (!chosen.isValid())
        return std::nullopt;
    return ToColourValue(chosen);
}

} // namespace tarnscope
