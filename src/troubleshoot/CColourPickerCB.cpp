/*
 * Offers a combo box of named colours, each item holding its colour as an unsigned 32-bit value
 * under COLOUR_ROLE. The constructor fills it from ColourTable and appends a custom entry. Both
 * the open list, through ColourItemDelegate, and the closed field, through paintEvent, draw items
 * with DrawColourItem as a swatch followed by the name. Picking the custom entry asks UserPrompt
 * for a colour and stores the answer in that item's data, which is where SelectedColour reads
 * from.
 */
#include "troubleshoot/CColourPickerCB.h"

#include "common/UserPrompt.h"
#include "troubleshoot/ColourTable.h"
#include "widgets/QtUserPrompt.h"

#include <QApplication>
#include <QPainter>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <optional>

namespace tarnscope {

namespace {

// addItem stores its user data under Qt::UserRole, so this role reads back each item's colour both
// in ItemAt and in SelectedColour.
constexpr int COLOUR_ROLE = Qt::UserRole;
// Passed to askColour as the chooser's starting value; the item's current colour is not passed.
constexpr std::uint32_t CHOOSER_START = 0x00000000;
// Gap in pixels between the item's edges and the swatch, and between the swatch area and the name.
constexpr int INSET = 2;

struct ColourItem {
    QString text;
    std::uint32_t colour;
};

// An invalid index, such as currentIndex() of -1 on an empty box, gives nullopt, so DrawColourItem
// paints only background and focus.
std::optional<ColourItem> ItemAt(const QModelIndex& index)
{
    if (!index.isValid())
        return std::nullopt;
    return ColourItem { index.data(Qt::DisplayRole).toString(), index.data(COLOUR_ROLE).toUInt() };
}

// Draws one list item, or the selection field, into option.rect: the swatch
// runs from the left edge to x = q, a quarter of the item's width (q itself,
// not left + q), and the name starts at left + q + 2. The fixed colours are
// the palette's active window background, highlight and text; a disabled item
// uses the disabled text colour for both swatch and name.
void DrawColourItem(
    QPainter& painter, const QStyleOption& option, const std::optional<ColourItem>& item, const QWidget* widget)
{
    const QRect& rect = option.rect;
    const QPalette& palette = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    const QColor windowText = palette.color(QPalette::Active, QPalette::Text);
    // A selected item draws its name in the complement of the normal text colour's RGB bits,
    // masked by RGB_MASK.
    QColor textColour = selected ? QColor::fromRgb(~windowText.rgb() & RGB_MASK) : windowText;
    painter.fillRect(rect, palette.color(QPalette::Active, selected ? QPalette::Highlight : QPalette::Base));

    // The focus frame is drawn before the swatch and name so that they paint over it.
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.rect = rect;
        focus.state = option.state;
        focus.palette = palette;
        // A delegate's option.widget may be null, so the application style stands in.
        const QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, widget);
    }

    // Example: rect left 10, width 200 gives q = 50, a swatch from x = 12 to 49 and the name at x
    // = 62. For a field at left 100 with width 120, q = 30 and the swatch would run from 102 to
    // 29; it is invalid and is skipped below.
    const int q = rect.width() / 4;
    const QPoint textOrigin(rect.left() + q + INSET, rect.top() + INSET);
    const QRect swatch(QPoint(rect.left() + INSET, rect.top() + INSET), QPoint(q - 1, rect.bottom() - INSET));
    // Without an item, only the background and focus frame remain.
    if (!item)
        return;

    QColor swatchColour = ToQColor(item->colour);
    if (!(option.state & QStyle::State_Enabled)) {
        swatchColour = palette.color(QPalette::Disabled, QPalette::Text);
        textColour = swatchColour;
    }
    painter.setPen(textColour);
    // The text box runs from the text origin to the item's bottom-right. TextDontClip lets long
    // names run past it.
    painter.drawText(QRect(textOrigin, rect.bottomRight()),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, item->text);
    if (swatch.isValid()) {
        painter.fillRect(swatch, swatchColour);
        painter.setPen(Qt::black);
        // Shrunk by one pixel so the one-pixel outline stays on the filled swatch rather than one
        // pixel beyond it.
        painter.drawRect(swatch.adjusted(0, 0, -1, -1));
    }
}

class ColourItemDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // save/restore keeps the pen set by DrawColourItem from leaking into the view's later
        // painting.
        painter->save();
        DrawColourItem(*painter, option, ItemAt(index), option.widget);
        painter->restore();
    }
};

} // namespace

CColourPickerCB::CColourPickerCB(std::uint32_t colour, UserPrompt& prompt, QWidget* parent)
    : QComboBox(parent)
    , m_prompt(prompt)
{
    setItemDelegate(new ColourItemDelegate(this));
    for (const ColourEntry& entry : ColourTable)
        addItem(QString::fromLatin1(entry.name.data(), static_cast<qsizetype>(entry.name.size())), entry.colour);
    addItem(QString::fromLatin1(CUSTOM_COLOUR_NAME.data(), static_cast<qsizetype>(CUSTOM_COLOUR_NAME.size())),
        CUSTOM_COLOUR_START);
    // The custom item is last, at count() - 1, and starts with CUSTOM_COLOUR_START until the user
    // chooses a colour.
    setCurrentIndex(InitialColourSelection(colour, count()));
    // activated fires only on the user's picks, so the setCurrentIndex above does not open the
    // colour prompt.
    connect(this, &QComboBox::activated, this, &CColourPickerCB::OnItemPicked);
}

std::uint32_t CColourPickerCB::SelectedColour() const
{
    return currentData(COLOUR_ROLE).toUInt();
}

void CColourPickerCB::OnItemPicked(int index)
{
    // Matches the custom entry by its text; any other item keeps its table colour.
    if (itemText(index) != QLatin1String(CUSTOM_COLOUR_NAME.data(), CUSTOM_COLOUR_NAME.size()))
        return;
    // If the prompt gives no colour, the item keeps its previous value. Each new pick of the
    // custom entry asks again.
    if (const auto chosen = m_prompt.askColour(CHOOSER_START)) {
        setItemData(index, *chosen, COLOUR_ROLE);
        update();
    }
}

void CColourPickerCB::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox frame;
    initStyleOption(&frame);
    // Text and icon are cleared so the style draws only the frame and arrow; the swatch and name
    // are drawn below instead.
    frame.currentText.clear();
    frame.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, frame);

    QStyleOption field;
    field.initFrom(this);
    field.rect = style()->subControlRect(QStyle::CC_ComboBox, &frame, QStyle::SC_ComboBoxEditField, this);
    field.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    // While the box has focus, the field is drawn as a selected, focused item on the highlight
    // colour.
    if (hasFocus())
        field.state |= QStyle::State_Selected | QStyle::State_HasFocus;
    const QModelIndex current = model()->index(currentIndex(), modelColumn(), rootModelIndex());
    DrawColourItem(painter, field, ItemAt(current), this);
}

} // namespace tarnscope
