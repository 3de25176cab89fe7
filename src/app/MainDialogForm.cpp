/*
 * Builds the fixed-size main diagnosis dialog from a table of control templates whose rectangles
 * are in dialog units. The constructor sets the dialog's font first, derives base units from that
 * font, and converts the client size and every control's rectangle to pixels with those units.
 * Each control is created as a child of the dialog and named with its numeric id as text.
 * control() finds widgets again by that name, and the constructor uses it to keep typed pointers
 * to the two lists, the progress bar and the three buttons.
 */
#include "app/MainDialogForm.h"

#include "common/Version.h"
#include "widgets/DialogUnits.h"

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <array>

namespace tarnscope {

namespace {

// The four widget kinds CreateControl can build; each template names one of them.
enum class ControlKind { StaticText, ListEdit, ProgressBar, PushButton };

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text;
    // Converted to pixels with the dialog font's base units, so the same numbers scale with the
    // font.
    int x, y, width, height; // dialog units
};

// In creation (and tab) order.
constexpr std::array<ControlTemplate, 10> MAIN_CONTROLS { {
    { IDC_X_LIST_LABEL, ControlKind::StaticText, "X    Position LED Number:", 15, 14, 269, 15 },
    { IDC_VERSION, ControlKind::StaticText, TARNSCOPE_VERSION_LABEL, 314, 10, 224, 21 },
    { IDC_X_LIST, ControlKind::ListEdit, "", 15, 36, 508, 59 },
    { IDC_Y_LIST_LABEL, ControlKind::StaticText, "Y    Posistion LED Number:", 15, 105, 279, 16 },
    { IDC_Y_LIST, ControlKind::ListEdit, "", 15, 127, 508, 61 },
    { IDC_PROGRESS, ControlKind::ProgressBar, "", 23, 191, 495, 14 },
    { IDC_AUTO_DIAGNOSIS, ControlKind::PushButton, "Auto Diagnosis", 24, 210, 131, 37 },
    { IDC_ADVANCE_DIAGNOSIS, ControlKind::PushButton, "Advance Diagnosis", 205, 210, 131, 37 },
    { IDC_SAVE, ControlKind::PushButton, "Save", 386, 210, 131, 37 },
    { IDC_SCAN_NOTE, ControlKind::StaticText, "Do not Touch WhiteBoard while Auto Diagnosis scanning in progress", 0,
        251, 539, 23 },
} };

// The dialog's fixed client size, in the same dialog units as the control rectangles.
constexpr int CLIENT_WIDTH_DU = 544;
constexpr int CLIENT_HEIGHT_DU = 275;
constexpr int STATIC_TEXT_POINTS = 17;
constexpr int PROGRESS_MAX = 100;

// The face name is kept as the resource has it; the platform substitutes a
// sans-serif face for it.
QFont StaticTextFont()
{
    QFont font(QStringLiteral("Arail"), STATIC_TEXT_POINTS);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// Creates the widget for one template with the dialog as its parent, so the dialog owns and
// deletes it; only static text and push buttons show the template's text.
QWidget* CreateControl(const ControlTemplate& item, QDialog& dialog)
{
    const QString text = QString::fromLatin1(item.text);
    switch (item.kind) {
    case ControlKind::StaticText: {
        auto* label = new QLabel(text, &dialog);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(true);
        label->setFont(StaticTextFont());
        return label;
    }
    case ControlKind::ListEdit: {
        auto* edit = new QPlainTextEdit(&dialog);
        // The list boxes only display text that code puts in; the user cannot edit them.
        edit->setReadOnly(true);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        return edit;
    }
    case ControlKind::ProgressBar: {
        auto* bar = new QProgressBar(&dialog);
        // Progress runs from 0 to PROGRESS_MAX (100) and starts empty, with no percentage text
        // drawn.
        bar->setRange(0, PROGRESS_MAX);
        bar->setValue(0);
        bar->setTextVisible(false);
        return bar;
    }
    case ControlKind::PushButton:
        return new QPushButton(text, &dialog);
    }
    return nullptr;
}

} // namespace

MainDialogForm::MainDialogForm(QDialog& dialog)
    : m_dialog(dialog)
{
    dialog.setWindowTitle(QStringLiteral("Vantrel System Diagnosis"));
    dialog.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    dialog.setFont(DialogFont());
    // Taken after setFont, so the base units match the font every control inherits.
    const DialogBaseUnits units = BaseUnitsOf(dialog.font());
    dialog.setFixedSize(DialogUnitsToPixels(units, CLIENT_WIDTH_DU, CLIENT_HEIGHT_DU));

    for (const ControlTemplate& item : MAIN_CONTROLS) {
        QWidget* widget = CreateControl(item, dialog);
        // The id as decimal text is the only link control() has to a widget; for example, the Save
        // button is found again under QString::number(IDC_SAVE).
        widget->setObjectName(QString::number(item.id));
        widget->setGeometry(DialogUnitsToPixels(units, item.x, item.y, item.width, item.height));
    }

    // qobject_cast yields null when the widget found for an id is of a different kind than the one
    // cast to.
    m_xList = qobject_cast<QPlainTextEdit*>(control(IDC_X_LIST));
    m_yList = qobject_cast<QPlainTextEdit*>(control(IDC_Y_LIST));
    m_progress = qobject_cast<QProgressBar*>(control(IDC_PROGRESS));
    m_autoDiagnosis = qobject_cast<QPushButton*>(control(IDC_AUTO_DIAGNOSIS));
    m_advanceDiagnosis = qobject_cast<QPushButton*>(control(IDC_ADVANCE_DIAGNOSIS));
    m_save = qobject_cast<QPushButton*>(control(IDC_SAVE));
}

QWidget* MainDialogForm::control(int id) const
{
    // Only the dialog's direct children are searched, and CreateControl puts every control there.
    return m_dialog.findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

} // namespace tarnscope
