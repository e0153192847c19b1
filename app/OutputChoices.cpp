// The main window's choices of where results go and what to open again: the
// output folder (levelmap-cli's --output-dir) and the recent files' menu.
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <filesystem>
#include <system_error>

#include "analysis/OutputPaths.h"
#include "app/DialogUnits.h"
#include "app/LevelmapDlg.h"
#include "app/LevelmapDlgParts.h"
#include "app/Prompts.h"

using levelmap_dlg::FromLocalPath;
using levelmap_dlg::LocalPath;

namespace {

// Dialog units the output folder's row takes, below the input file's.
constexpr int kOutputRowHeight = 18;

} // namespace

void CLevelmapDlg::BuildOutputControls(const CDialogUnits& du) {
    // The controls below the input file's row move down to make room for the
    // output folder's.
    const int room = du.Y(kOutputRowHeight);
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->geometry().top() >= du.Y(29))
            w->move(w->x(), w->y() + room);
    setFixedSize(width(), height() + room);

    // The input field gives room to the recent files' menu, before Browse.
    m_pInputFile->setGeometry(du.Rect(55, 11, 146, 14));
    m_pRecent = new QToolButton(this);
    m_pRecent->setObjectName(QStringLiteral("IDC_RECENT"));
    m_pRecent->setText(QStringLiteral("Recent"));
    m_pRecent->setToolTip(QStringLiteral("Open one of the tables opened last"));
    m_pRecent->setGeometry(du.Rect(204, 11, 37, 14));
    m_pRecent->setPopupMode(QToolButton::InstantPopup);
    auto* recentMenu = new QMenu(m_pRecent);
    m_pRecent->setMenu(recentMenu);
    connect(recentMenu, &QMenu::aboutToShow, this, &CLevelmapDlg::FillRecentMenu);

    auto* outputLabel = new QLabel(QStringLiteral("Output"), this);
    outputLabel->setGeometry(du.Rect(14, 31, 38, 8));
    outputLabel->setFocusPolicy(Qt::NoFocus);
    m_pOutputDir = new QLineEdit(this);
    m_pOutputDir->setObjectName(QStringLiteral("IDC_OUTPUT_DIR"));
    m_pOutputDir->setGeometry(du.Rect(55, 29, 186, 14));
    m_pOutputDir->setPlaceholderText(QStringLiteral("beside the input file"));
    m_pOutputDir->setClearButtonEnabled(true);
    const QString outputTip = QStringLiteral(
        "The folder the results are written to, made when missing; empty: beside the input file");
    m_pOutputDir->setToolTip(outputTip);
    outputLabel->setToolTip(outputTip);
    outputLabel->setBuddy(m_pOutputDir);
    m_pOutputBrowse = new QPushButton(QStringLiteral("Folder..."), this);
    m_pOutputBrowse->setObjectName(QStringLiteral("IDC_OUTPUT_BROWSE"));
    m_pOutputBrowse->setGeometry(du.Rect(243, 29, 50, 14));
    m_pOutputBrowse->setToolTip(QStringLiteral("Choose the folder the results are written to"));

    // The controls added later come after the original ones.
    setTabOrder(m_pOutliers, m_pRecent);
    setTabOrder(m_pRecent, m_pOutputDir);
    setTabOrder(m_pOutputDir, m_pOutputBrowse);

    connect(m_pOutputBrowse, &QPushButton::clicked, this, &CLevelmapDlg::OnChooseOutputFolder);
    // A folder typed takes effect when the field is left (the Results button
    // then looks for the step file there); Calculate refuses one that is no
    // full path.
    connect(m_pOutputDir, &QLineEdit::editingFinished, this, [this] {
        QString folder;
        if (OutputFolderOf(m_pOutputDir->text(), &folder) && folder != m_strOutputDir) {
            m_strOutputDir = folder;
            UpdateOutputFiles();
        }
    });
}

bool CLevelmapDlg::OutputFolderOf(const QString& text, QString* folder) {
    QString path = text.trimmed();
    if (path.isEmpty()) {
        folder->clear();
        return true;
    }
    if (path == QStringLiteral("~") || path.startsWith(QStringLiteral("~/")))
        path = QDir::homePath() + path.mid(1);
    if (QDir::isRelativePath(path))
        return false;
    *folder = QDir::cleanPath(path);
    return true;
}

void CLevelmapDlg::OnChooseOutputFolder() {
    if (m_bRunning || m_bLoading)
        return;
    // The chooser starts at the folder chosen before, else at the input's.
    QString start = m_strOutputDir;
    if (start.isEmpty() && !m_strLastInFile.isEmpty())
        start = QFileInfo(m_strLastInFile).absolutePath();
    const std::optional<QString> chosen = m_pPrompts->ChooseOutputFolder(this, start);
    if (!chosen)
        return;
    QString folder;
    if (!OutputFolderOf(*chosen, &folder))
        return;
    m_strOutputDir = folder;
    m_pOutputDir->setText(QDir::toNativeSeparators(m_strOutputDir));
    UpdateOutputFiles();
}

void CLevelmapDlg::UpdateOutputFiles() {
    // Only a loaded table has output files.
    if (!m_pData || m_strLastInFile.isEmpty())
        return;
    const SOutputPaths paths = OutputPaths();
    m_strStepFile = FromLocalPath(paths.stepFile);
    m_strIntervalFile = FromLocalPath(paths.intervalFile);
    UpdateResultsButton();
}

SOutputPaths CLevelmapDlg::OutputPaths() const {
    // The files of the table that loaded last, which is m_strLastInFile:
    // beside it, or in the output folder.
    const std::string input = LocalPath(m_strLastInFile);
    return m_strOutputDir.isEmpty() ? DeriveOutputPaths(input)
                                    : DeriveOutputPathsIn(input, LocalPath(m_strOutputDir));
}

bool CLevelmapDlg::MakeOutputFolder() {
    // A folder refused by the exchange: no run, rather than one writing to
    // the folder chosen before.
    QString typed;
    if (!OutputFolderOf(m_pOutputDir->text(), &typed) || typed != m_strOutputDir) {
        ShowStatus(QStringLiteral("Not calculated: the output folder is no full path"));
        return false;
    }
    if (m_strOutputDir.isEmpty())
        return true;
    // Made with the folders above it, as levelmap-cli makes its --output-dir.
    const std::filesystem::path folder(LocalPath(m_strOutputDir));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!ec && std::filesystem::is_directory(folder))
        return true;
    ReportError(QStringLiteral("Output folder not made"),
                QDir::toNativeSeparators(m_strOutputDir) + QStringLiteral(": ") +
                    (ec ? QString::fromLocal8Bit(ec.message().c_str())
                        : QStringLiteral("a file of that name is in the way")));
    return false;
}

void CLevelmapDlg::ReadOutputSettings(QSettings& settings) {
    QStringList notes;
    const QString stored = settings.value(QStringLiteral("File/outputDir")).toString();
    if (!OutputFolderOf(stored, &m_strOutputDir)) {
        m_strOutputDir.clear();
        notes << QStringLiteral("Reset the stored output folder \"%1\" to beside the input file")
                     .arg(stored.left(60));
    }
    m_recentFiles.Read(settings);
    // Settings of before the list: the last file is the first recent one.
    if (!settings.contains(QStringLiteral("Recent/size")) && !m_strLastInFile.isEmpty())
        m_recentFiles.Add({m_strLastInFile});
    const QString dropped = DroppedRecentNote(m_recentFiles.DropMissing());
    if (!dropped.isEmpty())
        notes << dropped;
    if (notes.isEmpty())
        return;
    if (m_strStatus == QStringLiteral("Ready"))
        m_strStatus = notes.join(QStringLiteral("; "));
    else
        m_strStatus += QStringLiteral("; ") + notes.join(QStringLiteral("; "));
}

void CLevelmapDlg::WriteOutputSettings(QSettings& settings) const {
    settings.setValue(QStringLiteral("File/outputDir"), m_strOutputDir);
    m_recentFiles.Write(settings);
}

void CLevelmapDlg::FillRecentMenu() {
    QMenu* menu = m_pRecent->menu();
    menu->clear();
    const QString dropped = DroppedRecentNote(m_recentFiles.DropMissing());
    if (!dropped.isEmpty())
        ShowStatus(dropped);
    const QList<QStringList>& entries = m_recentFiles.Entries();
    if (entries.isEmpty()) {
        menu->addAction(QStringLiteral("No recent files"))->setEnabled(false);
        return;
    }
    for (int i = 0; i < entries.size(); ++i) {
        // "&1 /data/run1.txt": the number is the item's key.
        QString text = m_recentFiles.EntryText(i);
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* item = menu->addAction(QStringLiteral("&%1 ").arg(i + 1) + text);
        item->setObjectName(QStringLiteral("recent%1").arg(i + 1));
        connect(item, &QAction::triggered, this, [this, i] { OpenRecentFile(i); });
    }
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
