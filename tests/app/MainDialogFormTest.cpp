/*
 * Checks the form that MainDialogForm builds on a bare QDialog: the caption, the fixed client
 * size, and, for each control id, its widget class, text, geometry, font and read-only state.
 * Every size and position in the expectations is given in dialog units and converted with
 * DialogUnitsToPixels, using base units taken from the dialog's font, so the tests do not depend
 * on the font's pixel metrics.
 */
#include "app/MainDialogForm.h"

#include "widgets/DialogUnits.h"

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

namespace tarnscope {
namespace {

class MainDialogFormTest : public ::testing::Test {
protected:
    QDialog dialog;
    // Constructed after `dialog` because members are initialised in declaration order, and the
    // form builds its controls onto that dialog.
    MainDialogForm form { dialog };
    // Declared after `form`, so the base units are taken from the font as it stands once the form
    // is built.
    DialogBaseUnits units = BaseUnitsOf(dialog.font());
};

TEST_F(MainDialogFormTest, CaptionAndClientSize)
{
    EXPECT_EQ(dialog.windowTitle(), "Vantrel System Diagnosis");
    EXPECT_EQ(dialog.size(), DialogUnitsToPixels(units, 544, 275));
    // Equal minimum and maximum sizes mean the dialog cannot be resized.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST_F(MainDialogFormTest, EveryControlHasItsKindTextAndGeometry)
{
    struct Expected {
        int id;
        const char* className;
        const char* text;
        int x, y, width, height;
    };
    // Each row gives the control id, its Qt class name, its expected text ("" where no text is
    // checked) and its rectangle in dialog units.
    const Expected controls[] = {
        { 1024, "QLabel", "X    Position LED Number:", 15, 14, 269, 15 },
        { 1032, "QLabel", "Version: 3.0.2.4", 314, 10, 224, 21 },
        { 1018, "QPlainTextEdit", "", 15, 36, 508, 59 },
        { 1025, "QLabel", "Y    Posistion LED Number:", 15, 105, 279, 16 },
        { 1019, "QPlainTextEdit", "", 15, 127, 508, 61 },
        { 1021, "QProgressBar", "", 23, 191, 495, 14 },
        { 1020, "QPushButton", "Auto Diagnosis", 24, 210, 131, 37 },
        { 1022, "QPushButton", "Advance Diagnosis", 205, 210, 131, 37 },
        { 1031, "QPushButton", "Save", 386, 210, 131, 37 },
        { 1003, "QLabel", "Do not Touch WhiteBoard while Auto Diagnosis scanning in progress", 0, 251, 539, 23 },
    };
    for (const Expected& e : controls) {
        SCOPED_TRACE(e.id);
        QWidget* widget = form.control(e.id);
        ASSERT_NE(widget, nullptr);
        EXPECT_STREQ(widget->metaObject()->className(), e.className);
        EXPECT_EQ(widget->geometry(), DialogUnitsToPixels(units, e.x, e.y, e.width, e.height));
        // Only labels are checked for font, and the plain-text edits are checked for read-only
        // mode and scroll bar policy instead of text.
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            EXPECT_EQ(label->text(), e.text);
            EXPECT_EQ(label->font().family(), "Arail");
            EXPECT_EQ(label->font().pointSize(), 17);
        }
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            EXPECT_EQ(button->text(), e.text);
        }
        if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
            EXPECT_TRUE(edit->isReadOnly());
            EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        }
    }
    // The direct-child count must equal the table size, so the form adds no controls beyond those
    // listed.
    EXPECT_EQ(dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), std::size(controls));
}

TEST_F(MainDialogFormTest, AccessorsReachTheControlsOfTheirIds)
{
    EXPECT_EQ(form.xList(), form.control(IDC_X_LIST));
    EXPECT_EQ(form.yList(), form.control(IDC_Y_LIST));
    EXPECT_EQ(form.progress(), form.control(IDC_PROGRESS));
    EXPECT_EQ(form.autoDiagnosisButton(), form.control(IDC_AUTO_DIAGNOSIS));
    EXPECT_EQ(form.advanceDiagnosisButton(), form.control(IDC_ADVANCE_DIAGNOSIS));
    EXPECT_EQ(form.saveButton(), form.control(IDC_SAVE));
    // An id with no control gives nullptr rather than some other widget.
    EXPECT_EQ(form.control(1), nullptr);

    // Asserted first, since the lines after it dereference the progress bar.
    ASSERT_NE(form.progress(), nullptr);
    EXPECT_EQ(form.progress()->minimum(), 0);
    EXPECT_EQ(form.progress()->maximum(), 100);
    EXPECT_EQ(form.progress()->value(), 0);
}

} // namespace
} // namespace tarnscope
