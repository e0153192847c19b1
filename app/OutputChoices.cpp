#include "app/OutputChoices.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <filesystem>
#include <system_error>

#include "app/DialogUnits.h"
#include "app/LevelmapDlgParts.h"
#include "app/RecentFiles.h"

using levelmap_dlg::LocalPath;

namespace output_choices {

namespace {

// Dialog units the output folder's row takes, below the input file's.
constexpr int kOutputRowHeight = 18;

} // namespace

SControls MakeControls(QWidget* window, const CDialogUnits& du, QLineEdit* inputFile,
                       QWidget* tabAfter) {
    // The controls below the input file's row move down to make room for the
    // output folder's.
    const int room = du.Y(kOutputRowHeight);
    for (QWidget* w : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->geometry().top() >= du.Y(29))
            w->move(w->x(), w->y() + room);
    window->setFixedSize(window->width(), window->height() + room);

    SControls c;
    // The input field gives room to the recent files' menu, before Browse.
    inputFile->setGeometry(du.Rect(55, 11, 146, 14));
    c.recent = new QToolButton(window);
    c.recent->setObjectName(QStringLiteral("IDC_RECENT"));
    c.recent->setText(QStringLiteral("Recent"));
    c.recent->setToolTip(QStringLiteral("Open one of the tables opened last"));
    c.recent->setGeometry(du.Rect(204, 11, 37, 14));
    c.recent->setPopupMode(QToolButton::InstantPopup);
    c.recent->setMenu(new QMenu(c.recent));

    auto* outputLabel = new QLabel(QStringLiteral("Output"), window);
    outputLabel->setGeometry(du.Rect(14, 31, 38, 8));
    outputLabel->setFocusPolicy(Qt::NoFocus);
    c.outputDir = new QLineEdit(window);
    c.outputDir->setObjectName(QStringLiteral("IDC_OUTPUT_DIR"));
    c.outputDir->setGeometry(du.Rect(55, 29, 186, 14));
    c.outputDir->setPlaceholderText(QStringLiteral("beside the input file"));
    c.outputDir->setClearButtonEnabled(true);
    const QString outputTip = QStringLiteral(
        "The folder the results are written to, made when missing; empty: beside the input file");
    c.outputDir->setToolTip(outputTip);
    outputLabel->setToolTip(outputTip);
    outputLabel->setBuddy(c.outputDir);
    c.outputBrowse = new QPushButton(QStringLiteral("Folder..."), window);
    c.outputBrowse->setObjectName(QStringLiteral("IDC_OUTPUT_BROWSE"));
    c.outputBrowse->setGeometry(du.Rect(243, 29, 50, 14));
    c.outputBrowse->setToolTip(QStringLiteral("Choose the folder the results are written to"));

    // The controls added later come after the original ones.
    QWidget::setTabOrder(tabAfter, c.recent);
    QWidget::setTabOrder(c.recent, c.outputDir);
    QWidget::setTabOrder(c.outputDir, c.outputBrowse);
    return c;
}

bool FolderOf(const QString& text, QString* folder) {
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

SOutputPaths PathsOf(const QString& inputFile, const QString& outputDir) {
    const std::string input = LocalPath(inputFile);
    return outputDir.isEmpty() ? DeriveOutputPaths(input)
                               : DeriveOutputPathsIn(input, LocalPath(outputDir));
}

bool MakeFolder(const QString& folder, QString* reason) {
    const std::filesystem::path path(LocalPath(folder));
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (!ec && std::filesystem::is_directory(path))
        return true;
    *reason = ec ? QString::fromLocal8Bit(ec.message().c_str())
                 : QStringLiteral("a file of that name is in the way");
    return false;
}

QStringList ReadSettings(QSettings& settings, QString* outputDir, CRecentFiles& recent,
                         const QString& lastInFile) {
    QStringList notes;
    const QString stored = settings.value(QStringLiteral("File/outputDir")).toString();
    if (!FolderOf(stored, outputDir)) {
        outputDir->clear();
        notes << QStringLiteral("Reset the stored output folder \"%1\" to beside the input file")
                     .arg(stored.left(60));
    }
    recent.Read(settings);
    // Settings of before the list: the last file is the first recent one.
    if (!settings.contains(QStringLiteral("Recent/size")) && !lastInFile.isEmpty())
        recent.Add({lastInFile});
    const QString dropped = DroppedRecentNote(recent.DropMissing());
    if (!dropped.isEmpty())
        notes << dropped;
    return notes;
}

void WriteSettings(QSettings& settings, const QString& outputDir, const CRecentFiles& recent) {
    settings.setValue(QStringLiteral("File/outputDir"), outputDir);
    recent.Write(settings);
}

void FillRecentMenu(QMenu* menu, const CRecentFiles& recent, const std::function<void(int)>& open) {
    menu->clear();
    const QList<QStringList>& entries = recent.Entries();
    if (entries.isEmpty()) {
        menu->addAction(QStringLiteral("No recent files"))->setEnabled(false);
        return;
    }
    for (int i = 0; i < entries.size(); ++i) {
        // "&1 /data/run1.txt": the number is the item's key.
        QString text = recent.EntryText(i);
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* item = menu->addAction(QStringLiteral("&%1 ").arg(i + 1) + text);
        item->setObjectName(QStringLiteral("recent%1").arg(i + 1));
        QObject::connect(item, &QAction::triggered, menu, [open, i] { open(i); });
    }
}

} // namespace output_choices
