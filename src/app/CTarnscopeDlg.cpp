#include "app/CTarnscopeDlg.h"

#include "advance/CAdvanceDialog.h"
#include "app/QuitSignals.h"
#include "diagnosis/CShowResultDialog.h"
#include "diagnosis/PictureRenderer.h"
#include "results/CReportView.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

namespace tarnscope {

namespace {

// The window can ask, so it offers results an interrupted program kept.
FrameSession::Options WindowOptions(FrameSession::Options options)
{
    options.offerKeptResults = true;
    return options;
}

} // namespace

CTarnscopeDlg::CTarnscopeDlg(std::unique_ptr<FrameSource> source, FrameSession::Options options, QWidget* parent)
    : QDialog(parent)
    , m_hIcon(":/tarnscope/tarnscope.png")
    , m_form(*this)
    , m_prompt(this)
    , m_source(std::move(source))
    , m_session(std::make_unique<FrameSession>(
          m_source->Backend(), m_clock, m_prompt, *this, this, WindowOptions(std::move(options))))
{
    // Linux desktops draw a minimised window's icon themselves from this.
    setWindowIcon(m_hIcon);
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    setAcceptDrops(true);
    ConnectButtons();

    m_source->Start([this] { m_session->OnDeviceChange(); });
    m_session->Start();

    m_resultDlg = new CShowResultDialog(this);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        m_resultDlg->setGeometry(QRect(QPoint(0, 0), screen->size()));
    m_resultDlg->hide();

    // The live view covers the client area where the signal view is presented.
    m_lightView = new CLightView(
        m_session->Lights(), [this] { return LightParams(); }, this);
    m_lightView->hide();
    m_session->View().AttachSurfaces(std::make_unique<LightViewSurfaces>(*m_lightView));

    m_keys = std::make_unique<KeyboardCommands>(
        *this, *m_session, std::make_unique<QtTroubleshootDialogs>(*this, m_prompt));
    m_keys->SetLightView(m_lightView);
}

CTarnscopeDlg::~CTarnscopeDlg()
{
    m_session->Shutdown();
    m_source->Stop();
}

void CTarnscopeDlg::ConnectButtons()
{
    connect(m_form.autoDiagnosisButton(), &QPushButton::clicked, this, [this] { m_session->OnAutoDiagnosis(); });
    connect(m_form.advanceDiagnosisButton(), &QPushButton::clicked, this, [this] { m_session->OnAdvanceDiagnosis(); });
    connect(m_form.saveButton(), &QPushButton::clicked, this, [this] { m_session->OnSave(); });
}

LightViewParams CTarnscopeDlg::LightParams()
{
    const SignalView& view = m_session->View();
    FrameLink& link = m_session->Link();
    return { link.m_scanAxis, view.m_lowThreshold, view.m_highThreshold, ToQColor(view.m_lowColour),
        ToQColor(view.m_highColour), view.m_differenceRange, m_session->Settings().lightRangeIndex,
        link.m_bPauseReading };
}

void CTarnscopeDlg::setTitle(const std::string& title)
{
    setWindowTitle(QString::fromStdString(title));
}

void CTarnscopeDlg::setButtonEnabled(int buttonId, bool enabled)
{
    if (QWidget* button = m_form.control(buttonId))
        button->setEnabled(enabled);
}

int CTarnscopeDlg::progress() const
{
    return m_form.progress()->value();
}

void CTarnscopeDlg::setProgress(int position)
{
    m_form.progress()->setValue(position);
}

void CTarnscopeDlg::quitProgram()
{
    // Queued, so it also ends a program whose event loop has not started yet;
    // exit, not quit, which would close the window through the save question.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void CTarnscopeDlg::showDiagnosisPicture(const PictureLayout& picture, bool maximised, bool axisNotScanned)
{
    // Drawn at the screen's own resolution, so its text stays sharp on a HiDPI
    // screen; the saved PNG keeps the picture's size in pixels.
    m_resultDlg->SetPicture(RenderPicture(picture, m_resultDlg->devicePixelRatioF()), axisNotScanned);
    if (maximised)
        m_resultDlg->showMaximized();
    else
        m_resultDlg->show();
}

void CTarnscopeDlg::setResultText(const std::string& text)
{
    m_resultDlg->SetText(QString::fromStdString(text));
    m_resultDlg->DropPicture();
}

void CTarnscopeDlg::setListTexts(const std::string& xText, const std::string& yText)
{
    m_xListText = xText;
    m_yListText = yText;
    m_form.xList()->setPlainText(QString::fromStdString(xText));
    m_form.yList()->setPlainText(QString::fromStdString(yText));
}

std::string CTarnscopeDlg::listText(int listId) const
{
    return listId == LIST_X ? m_xListText : m_yListText;
}

void CTarnscopeDlg::showAdvanceScreen()
{
    if (!m_advanceDlg) {
        m_advanceDlg = new CAdvanceDialog(this);
        connect(
            m_advanceDlg, &CAdvanceDialog::advanceNotice, this,
            [this](int first, int second) { m_session->OnAdvanceNotice(first, second); }, Qt::QueuedConnection);
    }
    m_advanceDlg->setGeometry(0, 0, screenWidth(), screenHeight());
    m_advanceDlg->show();
}

void CTarnscopeDlg::closeAdvanceScreen()
{
    if (m_advanceDlg)
        m_advanceDlg->EndRun();
}

int CTarnscopeDlg::screenWidth() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->size().width() : 0;
}

int CTarnscopeDlg::screenHeight() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->size().height() : 0;
}

void CTarnscopeDlg::showCurrentPos(int position)
{
    // Worker thread; the dialog hands the position to the UI thread itself.
    m_advanceDlg->ShowCurrentPos(position);
}

namespace {

QStringList DroppedReports(const QMimeData* data)
{
    QStringList paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && CReportView::IsReportPath(url.toLocalFile()))
            paths << url.toLocalFile();
    }
    return paths;
}

} // namespace

void CTarnscopeDlg::dragEnterEvent(QDragEnterEvent* event)
{
    if (!DroppedReports(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void CTarnscopeDlg::dropEvent(QDropEvent* event)
{
    const QStringList paths = DroppedReports(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    CReportView::OpenAll(paths, this, m_prompt);
}

void CTarnscopeDlg::EndOnSignal(int signalNumber)
{
    m_session->KeepUnsavedResults();
    // Also ends the event loops of open dialogs and message boxes, which
    // then answer as if cancelled.
    QCoreApplication::exit(QuitSignals::ExitCode(signalNumber));
}

void CTarnscopeDlg::reject()
{
    // The close box reaches here too, through QDialog::closeEvent.
    if (m_closing || m_session->OnCloseRequest() == CloseDecision::StayOpen)
        return;
    m_closing = true;
    QDialog::reject();
}

} // namespace tarnscope
