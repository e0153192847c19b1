#include "app/LevelmapDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>

#include "analysis/GenomeRegion.h"
#include "analysis/OutputPaths.h"
#include "analysis/Parameters.h"
#include "analysis/StepFile.h"
#include "app/AboutDlg.h"
#include "app/DialogUnits.h"
#include "app/Prompts.h"
#include "app/Resource.h"
#include "app/ResultsWindow.h"
#include "app/SpinButtonCtrl.h"
#include "data/LevelTable.h"
#include "data/LoadWarnings.h"
#include "data/NumberReading.h"
#include "data/ProbeTable.h"
#include "plot/PlotData.h"

#ifndef LEVELMAP_HELP_URL
#define LEVELMAP_HELP_URL ""
#endif

namespace {

std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}
QString FromLocalPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

QString DefaultSettingsPath() {
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    if (name.isEmpty())
        name = QStringLiteral("levelmap");
    QString dir = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir))
        dir = QDir::homePath() + QStringLiteral("/.config");
    return dir + QLatin1Char('/') + name + QStringLiteral(".ini");
}

// A stored integer setting as the profile gives it: the default when the key
// is absent, otherwise the leading whole number of its text.
std::uint32_t ReadProfileInt(QSettings& s, const QString& key, std::uint32_t def) {
    const QVariant v = s.value(key);
    if (!v.isValid())
        return def;
    return static_cast<std::uint32_t>(ReadInteger(v.toString().toStdString()));
}

// A stored threshold or minDiff in hundredths: the default when the key is
// absent, or when its text is negative, not a whole number or above most;
// then "NAME \"TEXT\" to DEFAULT" is added to resets.
std::uint32_t ReadStoredHundredths(QSettings& s, const QString& key, const char* name,
                                   std::uint32_t def, std::uint32_t most, QStringList* resets) {
    const QVariant v = s.value(key);
    if (!v.isValid())
        return def;
    const QString text = v.toString();
    if (const std::optional<std::uint32_t> stored = StoredHundredths(text.toStdString(), most))
        return *stored;
    *resets << QStringLiteral("%1 \"%2\" to %3")
                   .arg(QLatin1String(name), text.left(20),
                        QString::fromStdString(FormatParameter(ValueFromHundredths(def))));
    return def;
}

// Runs work on a worker thread and tells what ended it early: empty when it
// returned, otherwise the failure in words (an allocation failure, a system
// error), since nothing thrown may end the program from there.
template <typename Work> QString FailureOf(Work&& work) {
    try {
        work();
    } catch (const std::bad_alloc&) {
        return QStringLiteral("not enough memory for this table");
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("an unexpected error");
    }
    return QString();
}

// Thrown out of a load's progress report to stop the load between chunks.
class CLoadStopped : public std::runtime_error {
public:
    CLoadStopped() : std::runtime_error("the load was stopped") {}
};

int ClampToInt(std::int64_t v) {
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

} // namespace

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

void CLevelmapDlg::ReadSettings() {
    QSettings s(m_strSettingsPath, QSettings::IniFormat);
    // A stored value that cannot be meant (a negative number, which would be
    // read as a huge unsigned one, a text, a threshold beyond the field's
    // range) gives way to the default, and the status line says so.
    QStringList resets;
    m_threshold = ValueFromHundredths(ReadStoredHundredths(s, QStringLiteral("Param/threshold"),
                                                           "threshold", kDefaultThresholdHundredths,
                                                           kMostThresholdHundredths, &resets));
    m_minDiff =
        ValueFromHundredths(ReadStoredHundredths(s, QStringLiteral("Param/minDiff"), "minDiff",
                                                 kDefaultMinDiffHundredths, 0xFFFFFFFFu, &resets));
    if (!resets.isEmpty())
        m_strStatus = QStringLiteral("Reset the stored ") + resets.join(QStringLiteral(" and "));
    m_penetrance = ReadProfileInt(s, QStringLiteral("Param/penetrance"), 1) == 1 ? 1 : 0;
    m_seg = ReadProfileInt(s, QStringLiteral("Param/seg"), 0) == 1 ? 1 : 0;
    // An unknown word gives way to auto.
    if (!ParseOutlierMode(s.value(QStringLiteral("Param/outliers")).toString().toStdString(),
                          &m_outliers))
        m_outliers = EOutlierMode::Auto;
    m_runOptions.Read(s);
    m_strLastInFile = s.value(QStringLiteral("File/inFile"), QString()).toString();
    if (!ParsePositionUnit(
            s.value(QStringLiteral("Display/units"), QStringLiteral("bp")).toString().toStdString(),
            &m_positionUnit))
        m_positionUnit = 1.0;
    m_strUnitFile = s.value(QStringLiteral("Display/unitsFile"), QString()).toString();
    ReadOutputSettings(s);
}

bool CLevelmapDlg::WriteSettings(QString* reason) {
    const QFileInfo file(m_strSettingsPath);
    if (file.isDir()) {
        *reason = QStringLiteral("it is a folder");
        return false;
    }
    QSettings s(m_strSettingsPath, QSettings::IniFormat);
    s.setValue(QStringLiteral("Param/threshold"), ClampToInt(HundredthsFromValue(m_threshold)));
    s.setValue(QStringLiteral("Param/minDiff"), ClampToInt(HundredthsFromValue(m_minDiff)));
    s.setValue(QStringLiteral("Param/penetrance"), m_penetrance != 0 ? 1 : 0);
    s.setValue(QStringLiteral("Param/seg"), m_seg != 0 ? 1 : 0);
    s.setValue(QStringLiteral("Param/outliers"), QString::fromLatin1(OutlierModeName(m_outliers)));
    m_runOptions.Write(s);
    s.setValue(QStringLiteral("File/inFile"), m_strLastInFile);
    s.setValue(QStringLiteral("Display/units"),
               QString::fromStdString(PositionUnitName(m_positionUnit)));
    s.setValue(QStringLiteral("Display/unitsFile"), m_strUnitFile);
    WriteOutputSettings(s);
    s.sync();
    if (s.status() == QSettings::NoError)
        return true;
    if (file.exists() && !file.isWritable())
        *reason = QStringLiteral("the file is read-only");
    else if (!file.exists() && !QFileInfo(file.absolutePath()).isWritable())
        *reason = QStringLiteral("its folder cannot be written");
    else
        *reason = QStringLiteral("it cannot be written");
    return false;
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

void CLevelmapDlg::BuildWindow() {
    setWindowTitle(QStringLiteral("Levelmap"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(m_hIcon);
    const CDialogUnits du(font());
    setFixedSize(du.X(314), du.Y(146));

    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    m_pCalculate = new QPushButton(QStringLiteral("Calculate"), this);
    named(m_pCalculate, "IDC_CALCULATE")->setGeometry(du.Rect(38, 125, 50, 14));
    m_pCalculate->setDefault(true);
    // In the space between Calculate and Help.
    m_pResults = new QPushButton(QStringLiteral("Results..."), this);
    named(m_pResults, "IDC_RESULTS")->setGeometry(du.Rect(91, 125, 38, 14));
    m_pResults->setToolTip(QStringLiteral("Show the results as pictures and a summary"));
    m_pResults->setEnabled(false);
    m_pHelp = new QPushButton(QStringLiteral("Help"), this);
    named(m_pHelp, "IDC_HELP_BUTTON")->setGeometry(du.Rect(131, 125, 50, 14));
    m_pExit = new QPushButton(QStringLiteral("Exit"), this);
    named(m_pExit, "IDCANCEL")->setGeometry(du.Rect(224, 125, 50, 14));
    auto* inputLabel = new QLabel(QStringLiteral("Input File"), this);
    inputLabel->setGeometry(du.Rect(14, 13, 35, 8));
    m_pInputFile = new QLineEdit(this);
    named(m_pInputFile, "IDC_INPUT_FILE")->setGeometry(du.Rect(55, 11, 173, 14));
    m_pInputFile->setReadOnly(true);
    // Only Browse sets the field: it looks read-only, with the window's
    // background instead of an editable field's.
    QPalette readOnly = m_pInputFile->palette();
    readOnly.setColor(QPalette::Base, readOnly.color(QPalette::Window));
    m_pInputFile->setPalette(readOnly);
    m_pBrowse = new QPushButton(QStringLiteral("Browse..."), this);
    named(m_pBrowse, "IDC_BROWSE")->setGeometry(du.Rect(243, 11, 50, 14));
    auto* parameters = new QGroupBox(QStringLiteral("Parameters"), this);
    parameters->setGeometry(du.Rect(19, 34, 276, 49));
    auto* thresholdLabel = new QLabel(QStringLiteral("threshold:"), this);
    thresholdLabel->setGeometry(du.Rect(40, 47, 37, 9));
    m_pThreshold = new QLineEdit(this);
    named(m_pThreshold, "IDC_THRESHOLD")->setGeometry(du.Rect(80, 45, 51, 13));
    m_spinThreshold = new CSpinButtonCtrl(this);
    named(m_spinThreshold, "IDC_THRESHOLD_SPIN");
    // The spin control sits against its buddy's right edge.
    const QRect buddy = m_pThreshold->geometry();
    const int spinWidth = std::max(12, du.X(10));
    m_spinThreshold->setGeometry(buddy.right() + 1, buddy.top(), spinWidth, buddy.height());
    m_spinThreshold->SetBuddy(m_pThreshold);
    const QString thresholdTip = QStringLiteral(
        "In units of the sample's noise (0 to 100, default 8): an interval counts when its "
        "score, the sum of its values' deviations divided by the square root of its length, "
        "reaches threshold times noise");
    m_pThreshold->setToolTip(thresholdTip);
    thresholdLabel->setToolTip(thresholdTip);
    auto* minDiffLabel = new QLabel(QStringLiteral("minDiff:"), this);
    minDiffLabel->setGeometry(du.Rect(48, 65, 28, 9));
    m_pMinDiff = new QLineEdit(this);
    named(m_pMinDiff, "IDC_MINDIFF")->setGeometry(du.Rect(79, 63, 40, 13));
    const QString minDiffTip = QStringLiteral(
        "In the units of the values, log2 ratio (default 0.1): an interval inside another is "
        "kept when its level differs from its parent's by at least this much, a top-level one "
        "when its level differs from 0 by at least this much");
    m_pMinDiff->setToolTip(minDiffTip);
    minDiffLabel->setToolTip(minDiffTip);
    auto* status = new QGroupBox(QStringLiteral("Status"), this);
    status->setGeometry(du.Rect(19, 89, 276, 27));
    m_pStatus = new QLabel(QStringLiteral("Static"), this);
    // One line in the middle of the Status box, room for a second one when
    // file names that are shown whole need it.
    named(m_pStatus, "IDC_STATUS")->setGeometry(du.Rect(39, 97, 228, 17));
    m_pStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pStatus->setWordWrap(true);
    m_pProgress = new QProgressBar(this);
    named(m_pProgress, "progress")->setGeometry(du.Rect(39, 111, 228, 3));
    m_pProgress->setTextVisible(false);
    m_pProgress->setRange(0, 1000);
    m_pProgress->hide();
    m_pPenetrance = new QCheckBox(QStringLiteral("output penetrance"), this);
    named(m_pPenetrance, "IDC_PENETRANCE")->setGeometry(du.Rect(199, 46, 84, 10));
    // Below the penetrance box, within the Parameters box.
    m_pSeg = new QCheckBox(QStringLiteral("also write a SEG file"), this);
    named(m_pSeg, "IDC_SEG")->setGeometry(du.Rect(199, 64, 92, 10));
    // Between minDiff and the SEG box: outlier smoothing before the run.
    auto* outliersLabel = new QLabel(QStringLiteral("outliers:"), this);
    outliersLabel->setGeometry(du.Rect(130, 65, 30, 9));
    m_pOutliers = new QComboBox(this);
    for (EOutlierMode mode : {EOutlierMode::Auto, EOutlierMode::Smooth, EOutlierMode::Keep})
        m_pOutliers->addItem(QString::fromLatin1(OutlierModeName(mode)), static_cast<int>(mode));
    named(m_pOutliers, "IDC_OUTLIERS")->setGeometry(du.Rect(158, 63, 38, 13));
    m_pOutliers->setToolTip(
        QStringLiteral("smooth: pull a value far beyond all its neighbours back towards them "
                       "before the segmentation; keep: segment the values as loaded; auto: "
                       "smooth the other tools' files, keep a Levelmap table's values"));
    outliersLabel->setFocusPolicy(Qt::NoFocus);

    for (QWidget* w : std::initializer_list<QWidget*>{inputLabel, parameters, thresholdLabel,
                                                      minDiffLabel, status, m_pStatus, m_pProgress})
        w->setFocusPolicy(Qt::NoFocus);
    // Tab order follows the controls' order: the check box comes last.
    setTabOrder(m_pCalculate, m_pResults);
    setTabOrder(m_pResults, m_pHelp);
    setTabOrder(m_pHelp, m_pExit);
    setTabOrder(m_pExit, m_pInputFile);
    setTabOrder(m_pInputFile, m_pBrowse);
    setTabOrder(m_pBrowse, m_pThreshold);
    setTabOrder(m_pThreshold, m_pMinDiff);
    setTabOrder(m_pMinDiff, m_pPenetrance);
    setTabOrder(m_pPenetrance, m_pSeg);
    // The outlier control, added later, comes after the original controls.
    setTabOrder(m_pSeg, m_pOutliers);
    // Between Help and Exit: the files for other tools and the calls.
    m_pRunOptions = new CRunOptionsButton(&m_runOptions, this);
    m_pRunOptions->setGeometry(du.Rect(184, 125, 38, 14));
    setTabOrder(m_pOutliers, m_pRunOptions);

    connect(m_pCalculate, &QPushButton::clicked, this, &CLevelmapDlg::OnCalculate);
    connect(m_pResults, &QPushButton::clicked, this, &CLevelmapDlg::OnResults);
    connect(m_pBrowse, &QPushButton::clicked, this, &CLevelmapDlg::OnBrowse);
    connect(m_pHelp, &QPushButton::clicked, this, &CLevelmapDlg::OnHelpButton);
    connect(m_pExit, &QPushButton::clicked, this, &CLevelmapDlg::reject);

    m_spinThreshold->SetRange(1, 100);
    BuildOutputControls(du);
    setAcceptDrops(true);
    UpdateData(false);
    m_pCalculate->setFocus();
}

bool CLevelmapDlg::UpdateData(bool saveAndValidate) {
    CDataExchange dx(saveAndValidate);
    DoDataExchange(dx);
    return !dx.m_bFailed;
}

void CLevelmapDlg::DoDataExchange(CDataExchange& dx) {
    // The spin control is attached when the window is built.
    // A refused field gets the prompt and the focus, and ends the exchange.
    auto refuse = [&](QLineEdit* field, const QString& prompt) {
        m_pPrompts->RefuseField(field, prompt);
        field->setFocus();
        field->selectAll();
        dx.m_bFailed = true;
    };
    if (dx.m_bSaveAndValidate) {
        m_strInputFile = m_pInputFile->text();
        // A shortened status line stands for the whole text it shows.
        if (m_pStatus->text() != StatusShown())
            m_strStatus = m_pStatus->text();
        float threshold = 0.0f;
        if (!ParseParameter(m_pThreshold->text().toStdString(), &threshold))
            return refuse(m_pThreshold, QStringLiteral("threshold: please enter a number"));
        m_threshold = threshold;
        if (!(m_threshold >= kThresholdMin && m_threshold <= kThresholdMax))
            return refuse(m_pThreshold,
                          QStringLiteral("threshold: please enter a number between 0 and 100"));
        float minDiff = 0.0f;
        if (!ParseParameter(m_pMinDiff->text().toStdString(), &minDiff))
            return refuse(m_pMinDiff, QStringLiteral("minDiff: please enter a number"));
        // The rule of levelmap-cli --min-diff: a level difference is never
        // negative (nor could the stored setting hold one).
        if (minDiff < 0.0f)
            return refuse(m_pMinDiff,
                          QStringLiteral("minDiff: please enter a number of 0 or more"));
        m_minDiff = minDiff;
        m_penetrance = m_pPenetrance->isChecked() ? 1 : 0;
        m_seg = m_pSeg->isChecked() ? 1 : 0;
        m_outliers = static_cast<EOutlierMode>(m_pOutliers->currentData().toInt());
        QString folder;
        if (!OutputFolderOf(m_pOutputDir->text(), &folder))
            return refuse(m_pOutputDir,
                          QStringLiteral("Output folder: please enter a full path, or nothing to "
                                         "write beside the input file"));
        if (folder != m_strOutputDir) {
            m_strOutputDir = folder;
            UpdateOutputFiles();
        }
    } else {
        m_pInputFile->setText(m_strInputFile);
        const QString shown = StatusShown();
        m_pStatus->setText(shown);
        m_pStatus->setToolTip(shown != m_strStatus ? m_strStatus : QString());
        m_pThreshold->setText(QString::fromStdString(FormatParameter(m_threshold)));
        m_pMinDiff->setText(QString::fromStdString(FormatParameter(m_minDiff)));
        m_pPenetrance->setChecked(m_penetrance != 0);
        m_pSeg->setChecked(m_seg != 0);
        m_pOutliers->setCurrentIndex(m_pOutliers->findData(static_cast<int>(m_outliers)));
        m_pOutputDir->setText(QDir::toNativeSeparators(m_strOutputDir));
    }
}

QString CLevelmapDlg::StatusShown() const {
    const QFontMetrics metrics = m_pStatus->fontMetrics();
    const int width = m_pStatus->width();
    const qsizetype at = m_strStatusFolder.isEmpty() ? -1 : m_strStatus.indexOf(m_strStatusFolder);
    if (at < 0 || metrics.horizontalAdvance(m_strStatus) <= width)
        return metrics.elidedText(m_strStatus, Qt::ElideMiddle, width);
    // The folder gives way, never the file names after it: shortened in its
    // middle, or, where even that does not fit, left out, the names then
    // taking a second line if they must.
    const QString head = m_strStatus.left(at);
    const QString tail = m_strStatus.mid(at + m_strStatusFolder.size());
    const QString folder = metrics.elidedText(m_strStatusFolder, Qt::ElideMiddle,
                                              width - metrics.horizontalAdvance(head + tail));
    if (folder.size() > 1 && folder.endsWith(m_strStatusFolder.back()))
        return head + folder + tail;
    return head + tail;
}

void CLevelmapDlg::ReportError(const QString& message, const QString& detail) {
    m_strStatus = QStringLiteral("Error: ") + message;
    m_pPrompts->ShowError(this, m_strStatus, detail);
    if (!detail.isEmpty())
        m_strStatus += QStringLiteral(": ") + detail;
    UpdateData(false);
}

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
    const QStringList warnings = LoadWarnings(*m_pData);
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
    return FromLocalPath(LoadedText(table));
}

QStringList CLevelmapDlg::LoadWarnings(const CProbeTable& table) const {
    QStringList warnings;
    for (const std::string& text : LoadWarningTexts(table))
        warnings << QString::fromStdString(text);
    return warnings;
}

QString CLevelmapDlg::LoadFailureReason(const CProbeTable& table) const {
    const std::string reason = LoadErrorReason(table);
    if (reason.empty())
        return QString();
    return (table.m_strErrorFile.empty() ? m_strInputFile : FromLocalPath(table.m_strErrorFile)) +
           QStringLiteral(": ") + FromLocalPath(reason);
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
    auto table = std::make_unique<CProbeTable>();
    auto lastPermille = std::make_shared<std::atomic<int>>(-1);
    // Exit, Escape or the close box stop the load at its next report, about
    // every megabyte of the file.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    m_pStopLoad = stop;
    table->m_onLoadProgress = [this, lastPermille, stop](std::int64_t done, std::int64_t total) {
        if (stop->load())
            throw CLoadStopped();
        const int permille = total > 0 ? static_cast<int>(done * 1000 / total) : 0;
        if (lastPermille->exchange(permille) == permille)
            return;
        QMetaObject::invokeMethod(
            this, [this, permille] { m_pProgress->setValue(permille); }, Qt::QueuedConnection);
    };
    const std::string path = LocalPath(m_strInputFile);
    const std::vector<std::string> paths = InputPaths();
    bool loaded = false;
    QString failure;
    std::thread worker([&] {
        // Nothing may end the program from here: an allocation failure or a
        // system error becomes the reason the load failed.
        failure = FailureOf(
            [&] { loaded = m_loadTable ? m_loadTable(*table, path) : table->Load(paths); });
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
    table->m_onLoadProgress = nullptr;
    m_pStopLoad.reset();
    SetLoading(false);
    if (!loaded || !failure.isEmpty()) {
        m_strLoadError = failure.isEmpty() ? LoadFailureReason(*table)
                                           : m_strInputFile + QStringLiteral(": ") + failure;
        return false;
    }
    m_pData = std::move(table);
    return true;
}

void CLevelmapDlg::ShowStatus(const QString& text) {
    m_strStatus = text;
    UpdateData(false);
}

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

void CLevelmapDlg::SetLoading(bool loading) {
    m_bLoading = loading;
    for (QWidget* w : std::initializer_list<QWidget*>{m_pCalculate, m_pBrowse, m_pRecent})
        w->setEnabled(!loading);
    m_pProgress->setValue(0);
    m_pProgress->setVisible(loading);
    UpdateResultsButton();
}

void CLevelmapDlg::UpdateResultsButton() {
    const bool available =
        m_pData &&
        (m_bResultIsCurrent || (!m_strStepFile.isEmpty() && QFileInfo(m_strStepFile).isFile()));
    m_pResults->setEnabled(available && !m_bRunning && !m_bLoading);
}

void CLevelmapDlg::OnResults() {
    if (m_bRunning || m_bLoading || !m_pData)
        return;
    // Reading a large step file and preparing the pictures take a moment.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto restoreCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    std::shared_ptr<const CLevelTable> levels;
    std::optional<float> threshold, minDiff;
    if (m_bResultIsCurrent && m_pResult) {
        levels = m_pResult;
        threshold = m_resultThreshold;
        minDiff = m_resultMinDiff;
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
    m_pResultsWindow->SetResults(std::move(levels), threshold, minDiff, stem);
    m_pResultsWindow->show();
    m_pResultsWindow->raise();
    m_pResultsWindow->activateWindow();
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
