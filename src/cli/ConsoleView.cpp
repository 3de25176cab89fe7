/*
 * Implements the terminal view and the batch prompt. A title reaches stdout only when it differs
 * from the last one and quiet is off. A quit sets a flag and then runs the optional handler.
 * Messages are logged and the last problem is kept instead of being shown.
 */
#include "cli/ConsoleView.h"

#include <QLoggingCategory>
#include <cstdio>

Q_LOGGING_CATEGORY(lcCli, "tarnscope.cli", QtWarningMsg)

namespace tarnscope {

void ConsoleView::setTitle(const std::string& title)
{
    if (title == m_title)
        return;
    m_title = title;
    if (!m_quiet)
        std::printf("%s\n", title.c_str());
    std::fflush(stdout);
}

void ConsoleView::quitProgram()
{
    m_quit = true;
    if (m_onQuit)
        m_onQuit();
}

void ConsoleView::setListTexts(const std::string& xText, const std::string& yText)
{
    m_xList = xText;
    m_yList = yText;
}

MessageAnswer ConsolePrompt::showMessage(
    const std::string& text, const std::string& caption, MessageIcon icon, MessageButtons buttons)
{
    qCInfo(lcCli, "%s: %s", caption.c_str(), text.c_str());
    // A message with the Information icon but the caption "Warning" is kept as a problem too, so
    // LastProblem also holds it.
    if (icon != MessageIcon::Information || caption == "Warning")
        m_lastProblem = text;
    return buttons == MessageButtons::YesNoCancel ? MessageAnswer::Cancel : MessageAnswer::Ok;
}

void ConsolePrompt::showNotice(const std::string& text)
{
    std::fprintf(stderr, "tarnscope-cli: warning: %s\n", text.c_str());
}

} // namespace tarnscope
