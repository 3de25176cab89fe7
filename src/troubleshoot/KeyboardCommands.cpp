#include "troubleshoot/KeyboardCommands.h"

#include "troubleshoot/CLightView.h"
#include "troubleshoot/CSettingsDialog.h"
#include "troubleshoot/CToolsDialog.h"
#include "troubleshoot/KeyCommandHost.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <array>

namespace tarnscope {

namespace {

// Keys the dialog itself acts on: focus movement, default button, cancel.
constexpr std::array<int, 5> DIALOG_KEYS { Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Return, Qt::Key_Enter,
    Qt::Key_Escape };

// Keys a button would use to move the focus to its neighbour.
constexpr std::array<int, 4> ARROW_KEYS { Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down };

// Letter commands go by the physical key, as virtual-key codes do: a layout
// without Latin letters (Cyrillic, Greek, ...) still gives S on the S key.
// Linux platforms report the XKB keycode (evdev code + 8) as the scan code.
struct PhysicalLetter {
    quint32 scanCode;
    int key;
};
constexpr std::array<PhysicalLetter, 7> COMMAND_LETTERS { {
    { 54, Qt::Key_C },
    { 31, Qt::Key_I },
    { 58, Qt::Key_M },
    { 39, Qt::Key_S },
    { 28, Qt::Key_T },
    { 53, Qt::Key_X },
    { 29, Qt::Key_Y },
} };

// The layout's letter when it is a Latin one (so a French layout's A key is
// A), else the letter at that position of a US keyboard.
int CommandKey(const QKeyEvent& key)
{
    const int pressed = key.key();
    const bool latin = pressed >= Qt::Key_A && pressed <= Qt::Key_Z;
    if (latin || pressed > 0xFFFF || !QChar(static_cast<char16_t>(pressed)).isLetter())
        return pressed;
    const auto it = std::ranges::find(COMMAND_LETTERS, key.nativeScanCode(), &PhysicalLetter::scanCode);
    return it == COMMAND_LETTERS.end() ? pressed : it->key;
}

constexpr int IMODE_PAUSE_MS = 100;

constexpr const char* PAUSE_TITLE = "Troubleshooting Tools, Pause";

const char* ScanningTitle(int axis)
{
    return axis == SCAN_AXIS_X ? "Troubleshooting Tools, X Scaning..." : "Troubleshooting Tools, Y Scaning...";
}

} // namespace

QtTroubleshootDialogs::QtTroubleshootDialogs(QWidget& parent, UserPrompt& prompt)
    : m_parent(parent)
    , m_prompt(prompt)
{ }

bool QtTroubleshootDialogs::runSettings(DiagnosisSettings& settings)
{
    CSettingsDialog dialog(settings, m_prompt, &m_parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    settings = dialog.Settings();
    return true;
}

// The dialog shows the same result line for every board size.
void QtTroubleshootDialogs::runTools(int axis, [[maybe_unused]] int boardSize)
{
    CToolsDialog dialog(axis, &m_parent);
    dialog.exec();
}

KeyboardCommands::KeyboardCommands(
    QWidget& window, KeyCommandHost& session, std::unique_ptr<TroubleshootDialogs> dialogs)
    : m_window(window)
    , m_session(session)
    , m_dialogs(std::move(dialogs))
{
    // At application level, so controls created later are covered too.
    QCoreApplication::instance()->installEventFilter(this);
}

bool KeyboardCommands::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        // A key goes first to the focused control (the window itself when none
        // has the focus), then up to its parents; the command runs once, there.
        QWidget* focus = m_window.focusWidget();
        return watched == (focus ? focus : &m_window) && OnKeyPress(static_cast<const QKeyEvent&>(*event));
    }
    case QEvent::Wheel:
        if (watched == &m_window)
            OnWheel(static_cast<const QWheelEvent&>(*event));
        return false;
    default:
        return false;
    }
}

bool KeyboardCommands::OnKeyPress(const QKeyEvent& key)
{
    // Alt combinations are system keys, not commands.
    if (key.modifiers() & Qt::AltModifier || !m_session.Link().Device().IsOpen())
        return false;
    RunCommand(CommandKey(key));
    // A button moves the focus on arrow keys, which the dialog must not do
    // while a frame is open: a following Space would press another button.
    const bool arrowOnButton = std::ranges::find(ARROW_KEYS, key.key()) != ARROW_KEYS.end()
        && qobject_cast<QAbstractButton*>(m_window.focusWidget());
    return arrowOnButton || std::ranges::find(DIALOG_KEYS, key.key()) != DIALOG_KEYS.end();
}

void KeyboardCommands::OnWheel(const QWheelEvent& wheel)
{
    const QPoint delta = wheel.angleDelta();
    // Only turns of a vertical wheel scroll; a touchpad's begin and end
    // notices carry no turn at all.
    if ((delta.y() == 0 && delta.x() != 0) || wheel.phase() == Qt::ScrollBegin || wheel.phase() == Qt::ScrollEnd)
        return;
    m_session.View().WheelScroll(delta.y(), ClientHeight(), Paused());
    if (m_lightView)
        m_lightView->ScrollBy(delta.y() < 0 ? SCROLL_LINE_DOWN : SCROLL_LINE_UP);
}

void KeyboardCommands::RunCommand(int key)
{
    switch (key) {
    case Qt::Key_PageUp:
        ScrollView(SCROLL_PAGE_UP);
        break;
    case Qt::Key_PageDown:
        ScrollView(SCROLL_PAGE_DOWN);
        break;
    case Qt::Key_Up:
        ScrollView(SCROLL_LINE_UP);
        break;
    case Qt::Key_Down:
        ScrollView(SCROLL_LINE_DOWN);
        break;
    case Qt::Key_Delete:
        ClearView();
        break;
    case Qt::Key_C:
        OpenSettings();
        break;
    case Qt::Key_I:
        ToggleIMode();
        break;
    case Qt::Key_M:
        ToggleSignalView();
        break;
    case Qt::Key_S:
        TogglePause();
        break;
    case Qt::Key_T:
        OpenTools();
        break;
    case Qt::Key_X:
        m_session.StartAxisScan(SCAN_AXIS_X);
        break;
    case Qt::Key_Y:
        m_session.StartAxisScan(SCAN_AXIS_Y);
        break;
    default:
        break;
    }
}

void KeyboardCommands::ScrollView(int kind)
{
    m_session.View().ScrollBy(kind, ClientHeight(), Paused());
    if (m_lightView)
        m_lightView->ScrollBy(kind);
}

void KeyboardCommands::ShowLightView()
{
    if (!m_lightView)
        return;
    m_lightView->setVisible(m_session.SignalViewOn());
    if (m_session.SignalViewOn())
        m_lightView->ScrollToLightRange(m_session.Settings().lightRangeIndex);
}

void KeyboardCommands::ClearView()
{
    m_session.View().Clear();
    if (Paused())
        m_window.update();
    else
        m_session.View().Present();
}

void KeyboardCommands::OpenSettings()
{
    RunPaused([this] {
        DiagnosisSettings settings = m_session.Settings();
        settings.lowColour = m_session.View().m_lowColour;
        settings.highColour = m_session.View().m_highColour;
        if (m_dialogs->runSettings(settings)) {
            m_session.ApplySettings(settings, ClientHeight());
            ShowLightView();
        }
    });
}

void KeyboardCommands::OpenTools()
{
    FrameLink& link = m_session.Link();
    if (link.m_bHandshakeDone)
        RunPaused([&] { m_dialogs->runTools(link.m_scanAxis, link.BoardSize()); });
}

void KeyboardCommands::ToggleIMode()
{
    FrameLink& link = m_session.Link();
    link.m_bPauseReading = true;
    m_session.SessionClock().sleepMs(IMODE_PAUSE_MS);
    SignalView& view = m_session.View();
    view.m_iModeFlag = !view.m_iModeFlag;
    if (view.m_iModeFlag)
        m_session.ClearIModeBuffer();
    link.m_bPauseReading = false;
}

void KeyboardCommands::ToggleSignalView()
{
    FrameLink& link = m_session.Link();
    const bool wasPaused = link.m_bPauseReading.exchange(true);
    link.ClearPacketQueue();
    m_session.SetSignalViewOn(!m_session.SignalViewOn());
    if (m_session.SignalViewOn())
        m_session.ResetSignalView(ClientHeight());
    ShowLightView();
    if (!wasPaused)
        link.m_bPauseReading = false;
}

void KeyboardCommands::TogglePause()
{
    FrameLink& link = m_session.Link();
    const bool paused = !link.m_bPauseReading;
    link.m_bPauseReading = paused;
    ShowTitle(paused ? PAUSE_TITLE : ScanningTitle(link.m_scanAxis));
    link.ClearPacketQueue();
}

void KeyboardCommands::RunPaused(const std::function<void()>& dialog)
{
    const bool wasPaused = m_session.Link().m_bPauseReading.exchange(true);
    ShowTitle(PAUSE_TITLE);
    dialog();
    if (!wasPaused)
        ResumeScanning();
}

void KeyboardCommands::ResumeScanning()
{
    FrameLink& link = m_session.Link();
    const int axis = link.m_scanAxis;
    ShowTitle(ScanningTitle(axis));
    m_session.applyScanThresholds(axis);
    link.m_bPauseReading = false;
}

void KeyboardCommands::ShowTitle(const char* status)
{
    m_session.setTitle(g_titlePrefix + status);
}

bool KeyboardCommands::Paused() const
{
    return m_session.Link().m_bPauseReading;
}

int KeyboardCommands::ClientHeight() const
{
    return m_window.height();
}

} // namespace tarnscope
