/*
 * Runs an automatic diagnosis as a chain of timers. OnAutoDiagnosis clears earlier results and
 * starts the X scan, progress and axis-switch timers, and OnTimer routes each tick to its handler.
 * Each scan tick restarts that axis's scan, and an axis counts as confirmed once its scan timer is
 * no longer active. The switch tick records X, moves to Y and arms the finish timer. The finish
 * tick pauses reading, leaves diagnosis mode and analyses only the confirmed axes. Abandon stops
 * all five timers at any point.
 */
#include "diagnosis/AutoDiagnosis.h"

#include "common/TimerIds.h"

namespace tarnscope {

AutoDiagnosis::AutoDiagnosis(FrameLink& link, TimerService& timers, Clock& clock, DiagnosisHost& host)
    : m_link(link)
    , m_timers(timers)
    , m_clock(clock)
    , m_host(host)
{ }

void AutoDiagnosis::OnAutoDiagnosis()
{
    if (!m_link.Device().IsOpen())
        return;
    m_link.ClearResults();
    m_host.setButtonEnabled(BUTTON_AUTO_DIAGNOSIS, false);
    m_link.ClearPacketQueue();
    m_host.diagnosisStarted();
    // Collecting is switched on again only by the first progress tick.
    m_link.m_bCollecting = false;
    // A Y start the last run never saw confirmed would take the X scan over.
    m_timers.stopTimer(TIMER_SCAN_Y);
    m_timers.startTimer(TIMER_SCAN_X, TIMER_SCAN_PERIOD_MS);
    m_timers.startTimer(TIMER_PROGRESS, TIMER_PROGRESS_PERIOD_MS);
    m_timers.startTimer(TIMER_SWITCH_AXIS, TIMER_SWITCH_AXIS_PERIOD_MS);
}

bool AutoDiagnosis::OnTimer(int timerId)
{
    switch (timerId) {
    case TIMER_SCAN_X:
        OnScanTimer(SCAN_AXIS_X, timerId);
        return true;
    case TIMER_SCAN_Y:
        OnScanTimer(SCAN_AXIS_Y, timerId);
        return true;
    case TIMER_PROGRESS:
        OnProgressTimer();
        return true;
    case TIMER_SWITCH_AXIS:
        OnSwitchAxisTimer();
        return true;
    case TIMER_FINISH:
        OnFinishTimer();
        return true;
    default:
        return false;
    }
}

void AutoDiagnosis::OnScanTimer(int axis, int timerId)
{
    if (!m_link.Device().IsOpen()) {
        m_timers.stopTimer(timerId);
        return;
    }
    m_host.readConfigFile();
    m_host.applyScanThresholds(axis);
    m_link.m_bPauseReading = false;
    m_link.SetRange(axis, {});
    m_link.StartScan(axis);
}

void AutoDiagnosis::OnProgressTimer()
{
    m_link.m_bCollecting = true;
    const int position = m_host.progress();
    // Steps 0, 20, 40, 60, 80, 100, then wraps to 0.
    m_host.setProgress(position < 100 ? position + 20 : 0);
}

void AutoDiagnosis::OnSwitchAxisTimer()
{
    m_timers.stopTimer(TIMER_SWITCH_AXIS);
    // Read before the timer is stopped below. An X scan timer that is no longer active is taken as
    // X confirmed.
    m_xConfirmed = !m_timers.isTimerActive(TIMER_SCAN_X);
    // An unconfirmed X start retrying through the Y period would switch the
    // link back to X and clear its range, so no Y packet would be counted.
    m_timers.stopTimer(TIMER_SCAN_X);
    m_link.m_bPauseReading = true;
    m_timers.startTimer(TIMER_SCAN_Y, TIMER_SCAN_PERIOD_MS);
    m_timers.startTimer(TIMER_FINISH, TIMER_FINISH_PERIOD_MS);
}

void AutoDiagnosis::OnFinishTimer()
{
    m_link.m_bPauseReading = true;
    m_link.m_bCollecting = false;
    m_clock.sleepMs(100);
    m_host.setProgress(0);
    m_timers.stopTimer(TIMER_PROGRESS);
    m_link.SendDiagnosisMode(false);
    m_timers.stopTimer(TIMER_FINISH);
    // An unconfirmed scan start keeps retrying after the run, as before.
    m_host.analyseBadLights({ .x = m_xConfirmed, .y = !m_timers.isTimerActive(TIMER_SCAN_Y) });
    m_host.setTitle(g_titlePrefix + "Troubleshooting Tools,Diagnosis compelete!");
    m_host.setButtonEnabled(BUTTON_AUTO_DIAGNOSIS, m_link.Device().IsOpen());
    m_host.diagnosisFinished();
}

bool AutoDiagnosis::Abandon()
{
    // A run counts as in progress while the progress or finish timer is active, and only then is
    // the progress display reset.
    const bool running = m_timers.isTimerActive(TIMER_PROGRESS) || m_timers.isTimerActive(TIMER_FINISH);
    for (const int timer : { TIMER_SCAN_X, TIMER_SCAN_Y, TIMER_PROGRESS, TIMER_SWITCH_AXIS, TIMER_FINISH })
        m_timers.stopTimer(timer);
    m_link.m_bCollecting = false;
    if (running)
        m_host.setProgress(0);
    return running;
}

} // namespace tarnscope
