#include "app/LevelmapDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>
#include <cstdio>
#include <optional>

#include "analysis/StepFile.h"
#include "analysis/Summary.h"
#include "app/AboutDlg.h"
#include "app/LevelmapDlgParts.h"
#include "app/Prompts.h"
#include "app/Resource.h"
#include "app/ResultsWindow.h"
#include "data/LevelTable.h"
#include "data/ProbeTable.h"
#include "plot/PlotData.h"

#ifndef LEVELMAP_HELP_URL
#define LEVELMAP_HELP_URL ""
#endif

using levelmap_dlg::DefaultSettingsPath;
using levelmap_dlg::LocalPath;

CLevelmapDlg::CLevelmapDlg(QWidget* parent, const QString& settingsPath,
                           std::shared_ptr<IPrompts> prompts)
    : QDialog(parent), m_strStatus(QStringLiteral("Ready")),
      m_strSettingsPath(settingsPath.isEmpty() ? DefaultSettingsPath() : settingsPath),
      m_pPrompts(prompts ? std::move(prompts) : std::make_shared<CDesktopPrompts>()) {
    setObjectName(QStringLiteral("IDD_MAIN_DIALOG"));
    m_hIcon = QIcon(QStringLiteral(":/levelmap/levelmap.svg"));
    m_hIcon.addFile(QStringLiteral(":/levelmap/levelmap-16.png"), QSize(16, 16));
    m_hIcon.addFile(QStringLiteral(":/levelmap/levelmap-32.png"), QSize(32, 32));
    ReadSettings();
    BuildWindow();
}

CLevelmapDlg::~CLevelmapDlg() {
    if (m_runThread.joinable()) {
        m_run.RequestStop();
        m_runThread.join();
    }
    m_pData.reset();
    m_pResult.reset();
    // Closed without done() (the program ends on a signal, or its owner
    // deletes the window): written here, a failure said on standard error.
    QString reason;
    if (!m_bSettingsWritten && !WriteSettings(&reason))
        std::fprintf(stderr, "levelmap: the settings were not saved to %s: %s\n",
                     LocalPath(m_strSettingsPath).c_str(), reason.toLocal8Bit().constData());
}

void CLevelmapDlg::done(int result) {
    // The settings are written as the window closes, where a failure can
    // still be shown; once.
    if (!m_bSettingsWritten) {
        m_bSettingsWritten = true;
        QString reason;
        if (!WriteSettings(&reason))
            m_pPrompts->ShowError(this, QStringLiteral("Error: Settings not saved"),
                                  QDir::toNativeSeparators(m_strSettingsPath) +
                                      QStringLiteral(": ") + reason);
    }
    QDialog::done(result);
}

void CLevelmapDlg::OnResults() {
    if (m_bRunning || m_bLoading || !m_pData)
        return;
    // Reading a large step file and preparing the pictures take a moment.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto restoreCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    std::shared_ptr<const CLevelTable> levels;
    std::optional<float> threshold, minDiff;
    // The summary of the run's own result is made from its segments.
    std::optional<std::vector<SSampleSummary>> summaries;
    if (m_bResultIsCurrent && m_pResult) {
        levels = m_pResult;
        threshold = m_resultThreshold;
        minDiff = m_resultMinDiff;
        summaries = SummarizeSegments(m_pResult->Probes(), m_run.m_segments, m_resultThreshold,
                                      m_run.m_noise);
    } else {
        // The step file of an earlier run; it must belong to the loaded table.
        // The results shown before go first: their levels are not needed
        // while the file is read.
        if (m_pResultsWindow != nullptr)
            m_pResultsWindow->ClearResults();
        std::string error;
        std::unique_ptr<CLevelTable> loaded;
        if (!LoadStepFile(LocalPath(m_strStepFile), m_pData, &loaded, &error)) {
            restoreCursor.dismiss();
            QApplication::restoreOverrideCursor();
            ReportError(QStringLiteral("Results not loaded"), QString::fromStdString(error));
            UpdateResultsButton();
            return;
        }
        levels = std::move(loaded);
    }
    if (m_pResultsWindow == nullptr) {
        m_pResultsWindow = new CResultsWindow(this, m_pPrompts);
        // A unit chosen there is kept for this file.
        connect(m_pResultsWindow, &CResultsWindow::positionUnitChosen, this,
                [this](double bpPerUnit) {
                    m_positionUnit = bpPerUnit;
                    m_strUnitFile = m_strLastInFile;
                });
    }
    m_pResultsWindow->SetPositionUnit(m_positionUnit);
    QString stem = m_strStepFile;
    stem.chop(static_cast<int>(std::string_view(".step.txt").size()));
    m_pResultsWindow->SetResults(std::move(levels), threshold, minDiff, stem,
                                 summaries ? &*summaries : nullptr);
    m_pResultsWindow->show();
    m_pResultsWindow->raise();
    m_pResultsWindow->activateWindow();
}

void CLevelmapDlg::reject() {
    if (m_bCloseAfterRun)
        return; // already stopping, to close
    if (m_bLoading) {
        if (m_bCloseAfterLoad)
            return; // already stopping, to close
        if (!m_pPrompts->AskYesNo(this, QStringLiteral("A table is loading. Stop it and exit?")))
            return;
        // The load may have ended while the question was open.
        if (m_bLoading) {
            // The load stops at its next report; the window closes when it
            // has.
            m_bCloseAfterLoad = true;
            if (m_pStopLoad)
                m_pStopLoad->store(true);
            ShowStatus(QStringLiteral("Stopping the load..."));
            return;
        }
    }
    if (m_bRunning) {
        if (!m_pPrompts->AskYesNo(this,
                                  QStringLiteral("A calculation is running. Stop it and exit?")))
            return;
        // The run may have ended while the question was open.
        if (m_bRunning) {
            // Stop at the next chromosome run; the window closes when it has.
            m_bCloseAfterRun = true;
            m_run.RequestStop();
            return;
        }
    }
    QDialog::reject();
}

void CLevelmapDlg::closeEvent(QCloseEvent* event) {
    if (m_bRunning || m_bLoading) {
        event->ignore();
        reject();
        return;
    }
    QDialog::closeEvent(event);
}

QUrl CLevelmapDlg::HelpUrl() const {
    const QString configured = QStringLiteral(LEVELMAP_HELP_URL);
    if (!configured.isEmpty())
        return QUrl(configured);
    const QString dir = QCoreApplication::applicationDirPath();
    const QStringList candidates = {dir + QStringLiteral("/help.html"),
                                    dir + QStringLiteral("/../share/levelmap/help.html")};
    for (const QString& c : candidates)
        if (QFileInfo::exists(c))
            return QUrl::fromLocalFile(QFileInfo(c).canonicalFilePath());
    return QUrl::fromLocalFile(candidates.front());
}

void CLevelmapDlg::OnHelpButton() {
    if (m_bRunning)
        return;
    m_pPrompts->OpenUrl(HelpUrl());
}

void CLevelmapDlg::OnAbout() {
    CAboutDlg about(this);
    about.exec();
}

void CLevelmapDlg::contextMenuEvent(QContextMenuEvent* event) {
    // The window's system menu is the desktop's; the About item lives in the
    // dialog's own context menu (right click, or the menu key).
    QMenu menu(this);
    QAction* about = menu.addAction(QString::fromLatin1(kAboutItemText));
    about->setObjectName(QStringLiteral("ID_SYS_ABOUT"));
    if (menu.exec(event->globalPos()) == about)
        OnAbout();
}
