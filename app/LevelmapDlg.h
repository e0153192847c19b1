// The main window: input file, parameters, Calculate, Help, status.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analysis/CalculateRun.h"
#include "analysis/OutputPaths.h"
#include "app/RecentFiles.h"
#include "app/RunOptions.h"
#include "load/LoadProbeTable.h"

class CDialogUnits;
class CProbeTable;
class CResultsWindow;
class CSpinButtonCtrl;
class IPrompts;
class QCheckBox;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QEventLoop;
class QMimeData;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSettings;
class QToolButton;

// One step of the field exchange: the direction and whether a field was
// refused (which stops the exchange).
class CDataExchange {
public:
    explicit CDataExchange(bool saveAndValidate) : m_bSaveAndValidate(saveAndValidate) {}
    bool m_bSaveAndValidate;
    bool m_bFailed = false;
};

class CLevelmapDlg : public QDialog {
    Q_OBJECT
public:
    // settingsPath: the INI file of the settings; empty means levelmap.ini
    // (named after the executable) in the user's configuration folder.
    // prompts: the file chooser, message boxes and URL opener; null means the
    // real ones.
    explicit CLevelmapDlg(QWidget* parent = nullptr, const QString& settingsPath = QString(),
                          std::shared_ptr<IPrompts> prompts = nullptr);
    // Stops a run in progress, deletes the tables and writes the settings.
    ~CLevelmapDlg() override;

    // Copies the fields into the members (true) or the members into the
    // fields (false). False when a field was refused.
    bool UpdateData(bool saveAndValidate = true);
    void DoDataExchange(CDataExchange& dx);

    void OnBrowse();
    // Loads path as Browse does once a file is chosen: Browse, a file given
    // on the command line and a file dropped onto the window all come here.
    void OpenInputFile(const QString& path);
    // The same for one file or several chosen together, joined into one
    // table (Browse).
    void OpenInputFiles(const QStringList& files);
    // Loads m_strInputFile on a worker thread; the window goes on drawing
    // meanwhile, with the bytes read in the progress bar, while Browse,
    // Calculate and Results wait. Returns when the load has ended.
    bool LoadInputFile();
    void OnCalculate();
    // The folder chooser of the output folder; the field takes the folder
    // chosen.
    void OnChooseOutputFolder();
    // Loads entry index of the recent files (0 the newest), as Browse loads
    // files; an entry whose files are gone is dropped instead, with a note.
    void OpenRecentFile(int index);
    void OnHelpButton();
    void OnAbout();
    // Opens the results window on the last run's results, or on the step file
    // of the loaded table when no run has been made on it.
    void OnResults();
    // "Error: " + message in a box titled "Error"; the status line shows it
    // once the box is closed. detail, when given, says why: the box shows it
    // below the message and the status line after it.
    void ReportError(const QString& message, const QString& detail = QString());

    // True while a Calculate run works in the background.
    bool IsRunning() const { return m_bRunning; }
    // True while a table loads.
    bool IsLoading() const { return m_bLoading; }
    // The address Help opens.
    QUrl HelpUrl() const;
    // The settings file in use.
    QString SettingsPath() const { return m_strSettingsPath; }
    // The results window, once opened; null before.
    CResultsWindow* ResultsWindow() const { return m_pResultsWindow; }
    // The report of the last load: its files, format and warnings.
    const SLoadReport& LoadReport() const { return m_loadReport; }

    // Members (the dialog's state).
    CSpinButtonCtrl* m_spinThreshold = nullptr;
    QString m_strInputFile;
    // The files of the table Browse chose, when it chose several (joined
    // into one table); m_strInputFile is the first.
    QStringList m_strInputFiles;
    QString m_strStatus;
    float m_threshold = 0.0f;
    float m_minDiff = 0.0f;
    int m_penetrance = 0;
    // Also write a SEG file: 1 ticked, 0 not.
    int m_seg = 0;
    // Outlier smoothing before the segmentation (auto, smooth or keep).
    EOutlierMode m_outliers = EOutlierMode::Auto;
    // The files for other tools, the samples' sex and the SEG level
    // (Options...).
    SWindowRunOptions m_runOptions;
    QString m_strStepFile;
    QString m_strIntervalFile;
    QString m_strLastInFile;
    // Where a run writes its files, as levelmap-cli --output-dir: empty
    // means beside the input file. Made when missing.
    QString m_strOutputDir;
    // The tables opened last, newest first (kept in the settings).
    CRecentFiles m_recentFiles;
    QIcon m_hIcon;
    // Base pairs per unit of the loaded table's positions (1 bp, 1000 kb,
    // 1e6 Mb): guessed once when a table loads, kept in the settings with the
    // file it was chosen for, so that a correction made in the results
    // window holds when that file is opened again.
    double m_positionUnit = 1.0;
    QString m_strUnitFile;
    // The loaded table, shared with the run and with the levels made from it.
    std::shared_ptr<CProbeTable> m_pData;
    // The levels of the last run, sharing the probe columns of its table.
    std::shared_ptr<const CLevelTable> m_pResult;

    // Controls, named after their identifiers.
    QPushButton* m_pCalculate = nullptr;
    QPushButton* m_pResults = nullptr;
    QPushButton* m_pHelp = nullptr;
    QPushButton* m_pExit = nullptr;
    QLineEdit* m_pInputFile = nullptr;
    QPushButton* m_pBrowse = nullptr;
    // The recent files' menu, beside Browse.
    QToolButton* m_pRecent = nullptr;
    QLineEdit* m_pOutputDir = nullptr;
    QPushButton* m_pOutputBrowse = nullptr;
    QLineEdit* m_pThreshold = nullptr;
    QLineEdit* m_pMinDiff = nullptr;
    QLabel* m_pStatus = nullptr;
    QCheckBox* m_pPenetrance = nullptr;
    QCheckBox* m_pSeg = nullptr;
    QComboBox* m_pOutliers = nullptr;
    CRunOptionsButton* m_pRunOptions = nullptr;
    QProgressBar* m_pProgress = nullptr;

    // How a table is loaded, on the worker thread: empty means
    // LoadProbeTable. Tests hold a load up here.
    std::function<std::optional<CProbeTable>(const std::vector<std::string>& paths,
                                             const SLoadOptions& options, SLoadReport* report)>
        m_loadTable;

public slots:
    void reject() override;
    // Writes the settings (once) and reports a settings file that cannot be
    // written, then closes.
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Local files dragged onto the window are taken like files chosen with
    // Browse (not while a table loads or a run works); a folder is refused
    // with a word on the status line.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildWindow();
    // The parts of the window BuildWindow makes, in this order.
    void BuildButtons(const CDialogUnits& du);
    void BuildParameterFields(const CDialogUnits& du);
    void BuildStatusBox(const CDialogUnits& du);
    void BuildRunChoices(const CDialogUnits& du);
    // The output folder's row below the input file's (the controls below
    // move down to make room for it) and the recent files' menu.
    void BuildOutputControls(const CDialogUnits& du);
    // Fills the recent files' menu as it opens, dropping files that are gone.
    void FillRecentMenu();
    void ReadSettings();
    // Sets m_strStepFile and m_strIntervalFile from the loaded table's file
    // and the output folder.
    void UpdateOutputFiles();
    // Makes the output folder when it is missing; false, the error reported,
    // when it cannot be made.
    bool MakeOutputFolder();
    // Writes the settings; false with *reason set when the file cannot be
    // written.
    bool WriteSettings(QString* reason);
    void SetRunning(bool running);
    void SetLoading(bool loading);
    // The local files a drag carries, taken together as Browse takes them;
    // none when it carries none, something else than local files, or the
    // window cannot take them now. A folder among them takes the place of
    // the files: *folder is then its path (it is never loaded).
    QStringList DroppedFiles(const QMimeData* mime, QString* folder) const;
    void RunFinished(ERunOutcome outcome, std::unique_ptr<CLevelTable> result,
                     const SRunSettings& settings);
    void ShowStatus(const QString& text);
    // Results can be shown when a run made them from the loaded table, or
    // when the loaded table's step file exists.
    void UpdateResultsButton();
    // Where the run writes: the files of the loaded table, beside it or in
    // the output folder (m_strOutputDir).
    SOutputPaths OutputPaths() const;
    // The files LoadInputFile loads: those Browse chose when m_strInputFile
    // is the first of them, else m_strInputFile alone.
    std::vector<std::string> InputPaths() const;
    // The status after a load: the counts and the format (LoadedText).
    QString LoadedStatus(const CProbeTable& table) const;
    // The warnings of the load just ended, one text each.
    QStringList LoadWarnings() const;
    // Why the load of m_strInputFile failed.
    QString LoadFailureReason() const;
    // What the status line shows of m_strStatus: all of it, or, when it is
    // too wide, its middle left out (the whole text is then the tool tip);
    // of a text that holds m_strStatusFolder, only the folder is shortened,
    // so that the file names after it stay whole.
    QString StatusShown() const;

    QString m_strSettingsPath;
    std::shared_ptr<IPrompts> m_pPrompts;
    CCalculateRun m_run;
    std::thread m_runThread;
    bool m_bRunning = false;
    bool m_bCloseAfterRun = false;
    // The settings were written as the window closed.
    bool m_bSettingsWritten = false;
    bool m_bLoading = false;
    bool m_bCloseAfterLoad = false;
    // Set to stop the load in progress at its next report of progress.
    std::shared_ptr<std::atomic<bool>> m_pStopLoad;
    // The event loop that runs while a table loads.
    QEventLoop* m_pLoadLoop = nullptr;
    // The folder in m_strStatus that may be shortened (see StatusShown);
    // empty when none.
    QString m_strStatusFolder;
    QStringList m_runWarnings;
    QString m_strRunError;
    QString m_strLoadError;
    // What the last load found (its warnings, its counts, why it failed).
    SLoadReport m_loadReport;
    // m_pResult holds the levels of the loaded table (a run on it ended with
    // Done since it was loaded).
    bool m_bResultIsCurrent = false;
    // The threshold and minDiff of the run that made m_pResult.
    float m_resultThreshold = 0.0f;
    float m_resultMinDiff = 0.0f;
    CResultsWindow* m_pResultsWindow = nullptr;
};
