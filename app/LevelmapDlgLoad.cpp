// Loading the input table on a worker thread while the window goes on
// drawing: Browse, a file given or dropped, the progress and the stop.
#include "app/LevelmapDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <optional>
#include <stdexcept>

#include "analysis/GenomeRegion.h"
#include "analysis/StepFile.h"
#include "app/LevelmapDlgParts.h"
#include "app/OutputChoices.h"
#include "app/Prompts.h"
#include "app/ResultsWindow.h"
#include "data/ProbeTable.h"
#include "load/LoadWarnings.h"
#include "plot/PlotData.h"

using levelmap_dlg::FailureOf;
using levelmap_dlg::FromLocalPath;
using levelmap_dlg::LocalPath;

namespace {

// Thrown out of a load's progress report to stop the load between chunks.
class CLoadStopped : public std::runtime_error {
public:
    CLoadStopped() : std::runtime_error("the load was stopped") {}
};

} // namespace

void CLevelmapDlg::OnBrowse() {
    if (m_bRunning || m_bLoading)
        return;
    UpdateData(true);
    const std::optional<QStringList> chosen = m_pPrompts->ChooseInputFiles(this, m_strLastInFile);
    if (!chosen || chosen->isEmpty())
        return;
    OpenInputFiles(*chosen);
}

void CLevelmapDlg::OpenInputFile(const QString& path) {
    OpenInputFiles({path});
}

void CLevelmapDlg::OpenInputFiles(const QStringList& files) {
    if (m_bRunning || m_bLoading || files.isEmpty())
        return;
    m_strInputFiles = files;
    m_strInputFile = files.front();
    const bool loaded = LoadInputFile();
    // Closed while loading: the window closes now, with nothing more to say.
    if (m_bCloseAfterLoad) {
        m_bCloseAfterLoad = false;
        QDialog::reject();
        return;
    }
    if (!loaded) {
        ReportError(QStringLiteral("Data not loaded"), m_strLoadError);
        // No table: no results to show.
        UpdateResultsButton();
        UpdateData(false);
        return;
    }
    m_strLastInFile = m_strInputFile;
    // Its output files, beside it or in the output folder.
    UpdateOutputFiles();
    m_recentFiles.Add(files);
    // Results shown so far belong to the table that was replaced.
    m_bResultIsCurrent = false;
    if (m_pResultsWindow != nullptr)
        m_pResultsWindow->close();
    UpdateResultsButton();
    // The units of positions: as chosen before for this file, else guessed
    // from its numbers.
    QString unitsHow = QStringLiteral("as chosen before");
    if (m_strUnitFile != m_strInputFile) {
        m_positionUnit = GuessPositionUnit(*m_pData);
        m_strUnitFile = m_strInputFile;
        unitsHow = QStringLiteral("guessed");
    }
    // Positions in kb or Mb are said (bp, the usual unit, goes without
    // saying); the results window shows and changes the unit.
    m_strStatus = LoadedStatus(*m_pData);
    if (m_positionUnit != 1.0)
        m_strStatus += QStringLiteral("; positions in %1 (%2)")
                           .arg(QString::fromStdString(PositionUnitName(m_positionUnit)), unitsHow);
    UpdateData(false);
    const QStringList warnings = LoadWarnings();
    if (!warnings.isEmpty())
        m_pPrompts->ShowWarning(this, QStringLiteral("%1 was loaded with these warnings:\n\n")
                                              .arg(QFileInfo(m_strInputFile).fileName()) +
                                          warnings.join(QLatin1Char('\n')));
}

std::vector<std::string> CLevelmapDlg::InputPaths() const {
    if (m_strInputFiles.size() > 1 && m_strInputFiles.front() == m_strInputFile) {
        std::vector<std::string> paths;
        for (const QString& file : m_strInputFiles)
            paths.push_back(LocalPath(file));
        return paths;
    }
    return {LocalPath(m_strInputFile)};
}

QString CLevelmapDlg::LoadedStatus(const CProbeTable& table) const {
    return FromLocalPath(LoadedText(table, m_loadReport));
}

QStringList CLevelmapDlg::LoadWarnings() const {
    QStringList warnings;
    for (const std::string& text : LoadWarningTexts(m_loadReport))
        warnings << QString::fromStdString(text);
    return warnings;
}

QString CLevelmapDlg::LoadFailureReason() const {
    const std::string reason = LoadErrorReason(m_loadReport);
    if (reason.empty())
        return QString();
    const std::string& file = m_loadReport.errorFile;
    return (file.empty() ? m_strInputFile : FromLocalPath(file)) + QStringLiteral(": ") +
           FromLocalPath(reason);
}

bool CLevelmapDlg::LoadInputFile() {
    m_strStatus = QStringLiteral("Loading data...");
    m_strStatusFolder.clear();
    UpdateData(false);
    // The tables of the last load and its results go before the next load,
    // so that the two never take memory at the same time.
    m_pData.reset();
    m_pResult.reset();
    m_strLoadError.clear();
    m_bResultIsCurrent = false;
    if (m_pResultsWindow != nullptr) {
        m_pResultsWindow->close();
        m_pResultsWindow->ClearResults();
    }
    SetLoading(true);

    // The worker loads into a table of its own; the window takes it over
    // when the load has ended. Progress reaches the bar through queued calls,
    // at most one per thousandth of the file.
    SLoadOptions options;
    auto lastPermille = std::make_shared<std::atomic<int>>(-1);
    // Exit, Escape or the close box stop the load at its next report, about
    // every megabyte of the file.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    m_pStopLoad = stop;
    options.onProgress = [this, lastPermille, stop](std::int64_t done, std::int64_t total) {
        if (stop->load())
            throw CLoadStopped();
        const int permille = total > 0 ? static_cast<int>(done * 1000 / total) : 0;
        if (lastPermille->exchange(permille) == permille)
            return;
        QMetaObject::invokeMethod(
            this, [this, permille] { m_pProgress->setValue(permille); }, Qt::QueuedConnection);
    };
    const std::vector<std::string> paths = InputPaths();
    std::optional<CProbeTable> loaded;
    m_loadReport = SLoadReport();
    QString failure;
    std::thread worker([&] {
        // Nothing may end the program from here: an allocation failure or a
        // system error becomes the reason the load failed.
        failure = FailureOf([&] {
            loaded = m_loadTable ? m_loadTable(paths, options, &m_loadReport)
                                 : LoadProbeTable(paths, options, &m_loadReport);
        });
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_pLoadLoop != nullptr)
                    m_pLoadLoop->quit();
            },
            Qt::QueuedConnection);
    });
    {
        // The window goes on here until the worker is done. (An event loop
        // that ends early, as when the program is told to quit, waits for it
        // below.)
        QEventLoop loop;
        m_pLoadLoop = &loop;
        loop.exec();
        m_pLoadLoop = nullptr;
    }
    worker.join();
    options.onProgress = nullptr;
    m_pStopLoad.reset();
    SetLoading(false);
    if (!loaded || !failure.isEmpty()) {
        m_strLoadError = failure.isEmpty() ? LoadFailureReason()
                                           : m_strInputFile + QStringLiteral(": ") + failure;
        return false;
    }
    m_pData = std::make_unique<CProbeTable>(std::move(*loaded));
    return true;
}

void CLevelmapDlg::SetLoading(bool loading) {
    m_bLoading = loading;
    for (QWidget* w : std::initializer_list<QWidget*>{m_pCalculate, m_pBrowse, m_pRecent})
        w->setEnabled(!loading);
    m_pProgress->setValue(0);
    m_pProgress->setVisible(loading);
    UpdateResultsButton();
}

QStringList CLevelmapDlg::DroppedFiles(const QMimeData* mime, QString* folder) const {
    if (m_bRunning || m_bLoading || mime == nullptr || !mime->hasUrls())
        return {};
    QStringList files;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile())
            return {};
        const QString path = url.toLocalFile();
        if (QFileInfo(path).isDir()) {
            *folder = path;
            return {};
        }
        files << path;
    }
    return files;
}

void CLevelmapDlg::dragEnterEvent(QDragEnterEvent* event) {
    QString folder;
    if (!DroppedFiles(event->mimeData(), &folder).isEmpty() || !folder.isEmpty())
        event->acceptProposedAction();
}

void CLevelmapDlg::dropEvent(QDropEvent* event) {
    QString folder;
    const QStringList files = DroppedFiles(event->mimeData(), &folder);
    if (!folder.isEmpty()) {
        event->acceptProposedAction();
        ShowStatus(QStringLiteral("A folder is not loaded (") + QDir::toNativeSeparators(folder) +
                   QStringLiteral("): drop or choose the files in it"));
        return;
    }
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    // Loaded once the drop has ended, so that the program it came from is
    // not kept waiting for the load.
    QTimer::singleShot(0, this, [this, files] {
        if (m_bRunning || m_bLoading)
            return;
        UpdateData(true);
        OpenInputFiles(files);
    });
}

void CLevelmapDlg::FillRecentMenu() {
    const QString dropped = DroppedRecentNote(m_recentFiles.DropMissing());
    if (!dropped.isEmpty())
        ShowStatus(dropped);
    output_choices::FillRecentMenu(m_pRecent->menu(), m_recentFiles,
                                   [this](int index) { OpenRecentFile(index); });
}

void CLevelmapDlg::OpenRecentFile(int index) {
    if (m_bRunning || m_bLoading || index < 0 || index >= m_recentFiles.Entries().size())
        return;
    const QStringList files = m_recentFiles.Entries()[index];
    for (const QString& file : files)
        if (!QFileInfo(file).isFile()) {
            m_recentFiles.Remove(index);
            ShowStatus(DroppedRecentNote({file}));
            return;
        }
    UpdateData(true);
    OpenInputFiles(files);
}
