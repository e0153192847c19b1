// The Calculate run on a worker thread: its settings from the fields, its
// output files, and what the window shows when it ends.
#include "app/LevelmapDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include "analysis/OutputPaths.h"
#include "analysis/Parameters.h"
#include "app/LevelmapDlgParts.h"
#include "app/OutputChoices.h"
#include "app/Prompts.h"
#include "app/ResultsWindow.h"
#include "app/SpinButtonCtrl.h"
#include "data/LevelTable.h"
#include "data/ProbeTable.h"

using levelmap_dlg::FailureOf;
using levelmap_dlg::FromLocalPath;
using levelmap_dlg::LocalPath;

void CLevelmapDlg::SetRunning(bool running) {
    m_bRunning = running;
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_pCalculate, m_pHelp, m_pBrowse, m_pThreshold, m_spinThreshold, m_pMinDiff,
             m_pPenetrance, m_pSeg, m_pOutliers, m_pRecent, m_pOutputDir, m_pOutputBrowse})
        w->setEnabled(!running);
    m_pRunOptions->setEnabled(!running);
    m_pProgress->setValue(0);
    m_pProgress->setVisible(running);
    UpdateResultsButton();
    if (!running)
        m_pCalculate->setFocus();
}

void CLevelmapDlg::OnCalculate() {
    if (m_bRunning || m_bLoading)
        return;
    UpdateData(true);
    if (!m_pData) {
        ReportError(QStringLiteral("Data not loaded"));
        UpdateData(false);
        return;
    }
    if (!MakeOutputFolder())
        return;
    SRunSettings settings = DefaultRunSettings();
    settings.threshold = m_threshold;
    settings.minDiff = m_minDiff;
    settings.penetrance = m_penetrance;
    settings.seg = m_seg != 0;
    settings.outliers.mode = m_outliers;
    m_runOptions.ApplyTo(settings);
    const SOutputPaths paths = OutputPaths();
    m_run.m_strInputFile = LocalPath(m_strLastInFile);

    // The run works on a worker thread; what it says reaches the window
    // through queued calls, in the order it was said.
    auto lastPermille = std::make_shared<std::atomic<int>>(-1);
    m_run.m_onStatus = [this](const std::string& text) {
        QMetaObject::invokeMethod(
            this, [this, t = QString::fromStdString(text)] { ShowStatus(t); },
            Qt::QueuedConnection);
    };
    m_run.m_onProgress = [this, lastPermille](long long done, long long total, int) {
        const int permille = total > 0 ? static_cast<int>(done * 1000 / total) : 0;
        if (lastPermille->exchange(permille) == permille)
            return;
        QMetaObject::invokeMethod(
            this, [this, permille] { m_pProgress->setValue(permille); }, Qt::QueuedConnection);
    };
    m_run.m_onWarning = [this](const std::string& text) {
        QMetaObject::invokeMethod(
            this, [this, t = QString::fromStdString(text)] { m_runWarnings << t; },
            Qt::QueuedConnection);
    };
    m_run.m_onError = [this](const std::string& text) {
        QMetaObject::invokeMethod(
            this, [this, t = QString::fromStdString(text)] { m_strRunError = t; },
            Qt::QueuedConnection);
    };
    m_runWarnings.clear();
    m_strRunError.clear();
    m_run.ClearStop();
    // The run replaces m_pResult; until it is done the results shown come from
    // the step file, if any.
    m_bResultIsCurrent = false;
    SetRunning(true);
    std::shared_ptr<const CProbeTable> table = m_pData;
    // The worker fills a result table of its own; the window takes it over
    // when the run has finished, on its own thread.
    m_runThread = std::thread([this, table, settings, paths] {
        auto result = std::make_shared<std::unique_ptr<CLevelTable>>();
        ERunOutcome outcome = ERunOutcome::Failed;
        // Nothing may end the program from here: an allocation failure or a
        // system error becomes an error report, the earlier files untouched.
        const QString failure =
            FailureOf([&] { outcome = m_run.Run(table, *result, settings, paths); });
        if (!failure.isEmpty())
            result->reset();
        QMetaObject::invokeMethod(
            this,
            [this, outcome, result, settings, failure] {
                if (!failure.isEmpty())
                    m_strRunError = QStringLiteral("Calculation failed\n") + failure;
                RunFinished(outcome, std::move(*result), settings);
            },
            Qt::QueuedConnection);
    });
}

void CLevelmapDlg::RunFinished(ERunOutcome outcome, std::unique_ptr<CLevelTable> result,
                               const SRunSettings& settings) {
    if (m_runThread.joinable())
        m_runThread.join();
    if (result)
        m_pResult = std::move(result);
    SetRunning(false);
    if (outcome == ERunOutcome::Done) {
        m_bResultIsCurrent = true;
        m_resultThreshold = settings.threshold;
        m_resultMinDiff = settings.minDiff;
        UpdateResultsButton();
        // An open results window shows the new results at once.
        if (m_pResultsWindow != nullptr && m_pResultsWindow->isVisible())
            OnResults();
        // Where the files went: the interval file's full path, the step
        // file's name beside it.
        const SOutputPaths paths = OutputPaths();
        QStringList others = {QFileInfo(FromLocalPath(paths.stepFile)).fileName()};
        if (settings.seg)
            others << QFileInfo(FromLocalPath(paths.segFile)).fileName();
        const QString last = others.takeLast();
        const QFileInfo intervals(m_strIntervalFile);
        m_strStatusFolder = QDir::toNativeSeparators(intervals.absolutePath() + QLatin1Char('/'));
        m_strStatus = QStringLiteral("Done: wrote ") + m_strStatusFolder + intervals.fileName();
        for (const QString& name : others)
            m_strStatus += QStringLiteral(", ") + name;
        m_strStatus += QStringLiteral(" and ") + last;
        // What was done about outliers, when the values were smoothed.
        if (m_run.m_outliers.applied && m_pData)
            m_strStatus +=
                QStringLiteral("; ") +
                QString::fromStdString(OutlierNote(m_run.m_outliers, m_pData->m_sampleNames));
        UpdateData(false);
    } else if (outcome == ERunOutcome::Stopped) {
        m_strStatus = QStringLiteral("Stopped: the earlier output files were kept");
        UpdateData(false);
    } else if (!m_strRunError.isEmpty()) {
        // The first line is the message; a second one names the file and
        // says why.
        const qsizetype lineEnd = m_strRunError.indexOf(QLatin1Char('\n'));
        if (lineEnd < 0)
            ReportError(m_strRunError);
        else
            ReportError(m_strRunError.left(lineEnd), m_strRunError.mid(lineEnd + 1));
        UpdateData(false);
    }
    if (!m_runWarnings.isEmpty() && !m_bCloseAfterRun)
        m_pPrompts->ShowWarning(this, QStringLiteral("The calculation gave these warnings:\n\n") +
                                          m_runWarnings.join(QLatin1Char('\n')));
    if (m_bCloseAfterRun) {
        m_bCloseAfterRun = false;
        QDialog::reject();
    }
}

bool CLevelmapDlg::MakeOutputFolder() {
    // A folder refused by the exchange: no run, rather than one writing to
    // the folder chosen before.
    QString typed;
    if (!output_choices::FolderOf(m_pOutputDir->text(), &typed) || typed != m_strOutputDir) {
        ShowStatus(QStringLiteral("Not calculated: the output folder is no full path"));
        return false;
    }
    if (m_strOutputDir.isEmpty())
        return true;
    QString reason;
    if (output_choices::MakeFolder(m_strOutputDir, &reason))
        return true;
    ReportError(QStringLiteral("Output folder not made"),
                QDir::toNativeSeparators(m_strOutputDir) + QStringLiteral(": ") + reason);
    return false;
}
