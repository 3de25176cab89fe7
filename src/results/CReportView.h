#pragma once

#include "common/UserPrompt.h"
#include "results/ReportInspection.h"

#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QTabWidget;

namespace tarnscope {

// A saved .rep archive in a window of its own: the picture with its legend as
// the result view draws it, what the inspection found, the decoded log, the
// advance lists and the light plot of both axes. It reads the archive only:
// no frame, no results folder, nothing of the main window.
class CReportView final : public QWidget {
    Q_OBJECT

public:
    CReportView(const QString& path, ReportInspection inspection, QWidget* parent = nullptr);

    // Reads and inspects the archive at `path` and shows it. Null when the
    // file cannot be read; `error` then says why.
    static CReportView* Open(const QString& path, QWidget* parent, QString& error);
    // Opens each path; the files that cannot be read are named in one
    // message. Returns the views opened.
    static int OpenAll(const QStringList& paths, QWidget* parent, UserPrompt& prompt);

    // Whether a dropped or named file looks like a report archive by its name.
    static bool IsReportPath(const QString& path);

    const ReportInspection& Inspection() const { return m_inspection; }
    QTabWidget* Tabs() const { return m_tabs; }
    QLabel* Summary() const { return m_summary; }

private:
    QWidget* PicturePage();
    QWidget* LightPlotPage();
    static QPlainTextEdit* TextPage(const std::string& text);

    ReportInspection m_inspection;
    QLabel* m_summary = nullptr;
    QTabWidget* m_tabs = nullptr;
};

} // namespace tarnscope
