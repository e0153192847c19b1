// The main window's output folder and recent files, and the results window's
// chromosome names, driven headless. File and folder choices and message
// boxes go through a fake.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>

#include "app/LevelmapDlg.h"
#include "app/PlotWidget.h"
#include "app/Prompts.h"
#include "app/ResultsWindow.h"
#include "plot/PlotData.h"
#include "plot/PlotRenderer.h"

namespace {

class CFakePrompts : public IPrompts {
public:
    std::optional<QString> ChooseInputFile(QWidget*, const QString&) override {
        if (inputs.empty())
            return std::nullopt;
        const QString path = inputs.front();
        inputs.pop_front();
        return path;
    }
    std::optional<QString> ChooseOutputFolder(QWidget*, const QString& initial) override {
        folderStarts << initial;
        return folder;
    }
    void ShowError(QWidget*, const QString& text, const QString& detail) override {
        errors << text;
        errorDetails << detail;
    }
    void ShowWarning(QWidget*, const QString& text) override { warnings << text; }
    void RefuseField(QWidget* field, const QString& text) override {
        refusals << text;
        refusedFields << (field != nullptr ? field->objectName() : QString());
    }
    void OpenUrl(const QUrl&) override {}
    bool AskYesNo(QWidget*, const QString&) override { return true; }
    std::optional<QString> ChooseExportFile(QWidget*, const QString&) override {
        return std::nullopt;
    }

    std::deque<QString> inputs;
    std::optional<QString> folder;
    QStringList folderStarts, errors, errorDetails, warnings, refusals, refusedFields;
};

void WriteText(const QString& path, const QString& text) {
    std::ofstream out(path.toStdString(), std::ios::binary);
    out << text.toStdString();
}

// One sample over two chromosomes, a gain on the first.
QString SmallTable() {
    QString text = QStringLiteral("pID\tName\tChr\tPos\tS\n");
    for (int i = 0; i < 20; ++i)
        text += QStringLiteral("p%1\tn%1\t%2\t%3\t%4\n")
                    .arg(i)
                    .arg(i < 10 ? 1 : 2)
                    .arg(1000000 + (i % 10) * 500000)
                    .arg(i >= 2 && i < 8 ? 1.0 : 0.02 * (i % 3), 0, 'f', 3);
    return text;
}

// The names of the recent files' menu as it opens.
QStringList RecentItems(CLevelmapDlg& dlg) {
    QMenu* menu = dlg.m_pRecent->menu();
    emit menu->aboutToShow();
    QStringList items;
    for (QAction* a : menu->actions())
        items << a->text();
    return items;
}

} // namespace

class TestOutputChoices : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::shared_ptr<CFakePrompts> m_prompts;

    QString Path(const QString& name) const { return m_dir.filePath(name); }
    QString Ini() const { return Path(QStringLiteral("levelmap.ini")); }
    std::unique_ptr<CLevelmapDlg> Make() {
        m_prompts = std::make_shared<CFakePrompts>();
        auto dlg = std::make_unique<CLevelmapDlg>(nullptr, Ini(), m_prompts);
        dlg->show();
        return dlg;
    }
    QVariant Stored(const QString& key) const {
        QSettings s(Ini(), QSettings::IniFormat);
        return s.value(key);
    }
    static void SetField(QLineEdit* field, const QString& text) {
        field->clear();
        QTest::keyClicks(field, text);
    }
    void Open(CLevelmapDlg& dlg, const QString& path) {
        m_prompts->inputs = {path};
        QTest::mouseClick(dlg.m_pBrowse, Qt::LeftButton);
    }
    static bool Calculate(CLevelmapDlg& dlg) {
        QTest::mouseClick(dlg.m_pCalculate, Qt::LeftButton);
        return QTest::qWaitFor([&] { return !dlg.IsRunning(); }, 20000);
    }

private slots:
    void init() { QFile::remove(Ini()); }

    // The output folder: empty by default (beside the input, as before); a
    // folder typed or chosen is where the run writes, made with the folders
    // above it when missing, kept in the settings; the Results button finds
    // the step file there.
    void outputFolderTakesTheRunsFiles() {
        const QString input = Path(QStringLiteral("cells.txt"));
        WriteText(input, SmallTable());
        const QString out = Path(QStringLiteral("results/today"));
        {
            auto dlg = Make();
            QCOMPARE(dlg->m_pOutputDir->text(), QString());
            QCOMPARE(dlg->m_pOutputDir->placeholderText(), QStringLiteral("beside the input file"));
            // The new row lies clear of the input's and the parameters' rows.
            QVERIFY(dlg->m_pOutputDir->geometry().top() > dlg->m_pInputFile->geometry().bottom());
            QVERIFY(dlg->m_pOutputDir->geometry().bottom() <
                    dlg->findChild<QWidget*>(QStringLiteral("IDC_THRESHOLD"))->geometry().top());
            QVERIFY(!dlg->m_pRecent->geometry().intersects(dlg->m_pInputFile->geometry()));
            QVERIFY(!dlg->m_pRecent->geometry().intersects(dlg->m_pBrowse->geometry()));
            QVERIFY(dlg->m_pCalculate->geometry().bottom() < dlg->height());
            Open(*dlg, input);
            QVERIFY(dlg->m_pData);
            QCOMPARE(dlg->m_strStepFile, Path(QStringLiteral("cells.step.txt")));
            SetField(dlg->m_pOutputDir, out);
            QVERIFY(Calculate(*dlg));
            QVERIFY2(m_prompts->errors.isEmpty(), qPrintable(m_prompts->errors.join('\n')));
            for (const char* name : {"cells.step.txt", "cells.intrvl.txt"}) {
                QVERIFY2(QFileInfo(out + '/' + name).isFile(), name);
                QVERIFY2(!QFileInfo::exists(Path(QString::fromLatin1(name))), name);
            }
            QCOMPARE(dlg->m_strStepFile, out + QStringLiteral("/cells.step.txt"));
            QVERIFY2(dlg->m_strStatus.startsWith(QStringLiteral("Done: wrote ") +
                                                 QDir::toNativeSeparators(out + '/') +
                                                 QStringLiteral("cells.intrvl.txt")),
                     qPrintable(dlg->m_strStatus));
            dlg->close();
        }
        QCOMPARE(Stored(QStringLiteral("File/outputDir")).toString(), out);
        {
            // Kept: shown again, and the step file is found there.
            auto dlg = Make();
            QCOMPARE(dlg->m_pOutputDir->text(), out);
            Open(*dlg, input);
            QVERIFY(dlg->m_pResults->isEnabled());
            // Emptied: beside the input again, where no step file is yet.
            SetField(dlg->m_pOutputDir, QString());
            emit dlg->m_pOutputDir->editingFinished(); // the field is left
            QCOMPARE(dlg->m_strStepFile, Path(QStringLiteral("cells.step.txt")));
            QVERIFY(!dlg->m_pResults->isEnabled());
            // Chosen with Folder...: the chooser starts at the input's folder.
            m_prompts->folder = Path(QStringLiteral("chosen"));
            QTest::mouseClick(dlg->m_pOutputBrowse, Qt::LeftButton);
            QCOMPARE(m_prompts->folderStarts, QStringList{m_dir.path()});
            QCOMPARE(dlg->m_pOutputDir->text(), Path(QStringLiteral("chosen")));
            QCOMPARE(dlg->m_strStepFile, Path(QStringLiteral("chosen/cells.step.txt")));
            dlg->close();
        }
        QCOMPARE(Stored(QStringLiteral("File/outputDir")).toString(),
                 Path(QStringLiteral("chosen")));
    }

    // A folder that is no full path is refused at Calculate; one that cannot
    // be made (a file in its way) is an error, and nothing is written.
    void outputFolderRefusalsAndFailures() {
        const QString input = Path(QStringLiteral("cells.txt"));
        WriteText(input, SmallTable());
        const QString blocker = Path(QStringLiteral("blocker"));
        WriteText(blocker, QStringLiteral("a file\n"));
        auto dlg = Make();
        Open(*dlg, input);
        SetField(dlg->m_pOutputDir, QStringLiteral("relative/out"));
        QTest::mouseClick(dlg->m_pCalculate, Qt::LeftButton);
        QCOMPARE(m_prompts->refusedFields, QStringList{"IDC_OUTPUT_DIR"});
        QVERIFY(m_prompts->refusals.front().startsWith(
            QStringLiteral("Output folder: please enter a full path")));
        QVERIFY(!dlg->IsRunning());
        QCOMPARE(dlg->m_strStatus,
                 QStringLiteral("Not calculated: the output folder is no full path"));
        QVERIFY(!QFileInfo::exists(Path(QStringLiteral("cells.intrvl.txt"))));

        SetField(dlg->m_pOutputDir, blocker + QStringLiteral("/sub"));
        QVERIFY(Calculate(*dlg));
        QCOMPARE(m_prompts->errors, QStringList{"Error: Output folder not made"});
        QVERIFY2(m_prompts->errorDetails.front().startsWith(blocker + QStringLiteral("/sub: ")),
                 qPrintable(m_prompts->errorDetails.front()));
        QVERIFY(!QFileInfo::exists(Path(QStringLiteral("cells.intrvl.txt"))));
        QVERIFY(dlg->m_pCalculate->isEnabled());

        // "~/" is the home folder.
        SetField(dlg->m_pOutputDir, QStringLiteral("~/levelmap-results"));
        emit dlg->m_pOutputDir->editingFinished(); // the field is left
        QCOMPARE(dlg->m_strOutputDir, QDir::homePath() + QStringLiteral("/levelmap-results"));
    }

    // The recent files: newest first, several kept (not only the last), a
    // table of several files as one entry, kept in the settings; choosing one
    // loads it; files gone are dropped with a note, at start and as the menu
    // opens; at most eight.
    void recentFilesAreKeptAndReopened() {
        QStringList files;
        for (int i = 0; i < 10; ++i) {
            files << Path(QStringLiteral("t%1.txt").arg(i));
            WriteText(files.back(), SmallTable());
        }
        {
            auto dlg = Make();
            QCOMPARE(RecentItems(*dlg), QStringList{"No recent files"});
            Open(*dlg, files[0]);
            Open(*dlg, files[1]);
            m_prompts->inputs.clear();
            dlg->OpenInputFiles({files[2], files[3]});
            QCOMPARE(RecentItems(*dlg), (QStringList{"&1 " + files[2] + " and 1 more file",
                                                     "&2 " + files[1], "&3 " + files[0]}));
            // Choosing one loads it, and it comes first.
            dlg->m_pRecent->menu()->actions().at(2)->trigger();
            QCOMPARE(dlg->m_strInputFile, files[0]);
            QVERIFY(dlg->m_pData);
            QCOMPARE(dlg->m_pData->m_nSamples, 1);
            dlg->OpenRecentFile(1); // the joined table: both files again
            QCOMPARE(dlg->m_strInputFiles, (QStringList{files[2], files[3]}));
            QCOMPARE(dlg->m_pData->m_nSamples, 2);
            QCOMPARE(RecentItems(*dlg), (QStringList{"&1 " + files[2] + " and 1 more file",
                                                     "&2 " + files[0], "&3 " + files[1]}));
            dlg->close();
        }
        // Gone between two sessions: dropped, with a note.
        QFile::remove(files[1]);
        {
            auto dlg = Make();
            QCOMPARE(dlg->m_strStatus,
                     "Removed from the recent files (no longer found): " + files[1]);
            QCOMPARE(RecentItems(*dlg).size(), 2);
            // Gone while the menu was closed.
            QFile::remove(files[3]);
            QCOMPARE(RecentItems(*dlg), QStringList{"&1 " + files[0]});
            QCOMPARE(dlg->m_strStatus,
                     "Removed from the recent files (no longer found): " + files[3]);
            // Gone after the menu opened: not loaded, dropped.
            QFile::remove(files[0]);
            dlg->m_pRecent->menu()->actions().at(0)->trigger();
            QVERIFY(!dlg->m_pData);
            QVERIFY(m_prompts->errors.isEmpty());
            QCOMPARE(RecentItems(*dlg), QStringList{"No recent files"});
            for (int i = 4; i < 10; ++i)
                Open(*dlg, files[i]);
            Open(*dlg, files[2]);
            dlg->close();
        }
        QSettings s(Ini(), QSettings::IniFormat);
        QCOMPARE(s.beginReadArray(QStringLiteral("Recent")), 7);
        s.setArrayIndex(0);
        QCOMPARE(s.value(QStringLiteral("files")).toStringList(), QStringList{files[2]});
        s.endArray();
        // More than eight: the oldest goes.
        {
            WriteText(files[0], SmallTable());
            WriteText(files[1], SmallTable());
            auto dlg = Make();
            Open(*dlg, files[0]);
            Open(*dlg, files[1]);
            const QStringList items = RecentItems(*dlg);
            QCOMPARE(items.size(), 8);
            QCOMPARE(items.front(), "&1 " + files[1]);
            QCOMPARE(items.back(), "&8 " + files[5]);
        }
    }

    // The results window names chromosomes as the input does: a dog's bins
    // on chr1, chr23 and chrX (numbered 24 inside) show as "chr23" and
    // "chrX" in the view's line and the hover, and Find takes 23, chr23, X
    // and chrX by those names.
    void resultsNameChromosomesAsTheInputDoes() {
        QString cnr = QStringLiteral("chromosome\tstart\tend\tgene\tlog2\n");
        for (const char* chr : {"chr1", "chr23", "chrX"})
            for (int k = 0; k < 20; ++k)
                cnr += QStringLiteral("%1\t%2\t%3\tg%4\t%5\n")
                           .arg(QLatin1String(chr))
                           .arg(100000 * k)
                           .arg(100000 * (k + 1))
                           .arg(k)
                           .arg(QLatin1String(chr) == QLatin1String("chrX") && k > 5 ? "-1.0"
                                                                                     : "0.01");
        const QString input = Path(QStringLiteral("dog.cnr"));
        WriteText(input, cnr);
        auto dlg = Make();
        Open(*dlg, input);
        QVERIFY(dlg->m_pData);
        QVERIFY(Calculate(*dlg));
        QTest::mouseClick(dlg->m_pResults, Qt::LeftButton);
        CResultsWindow* results = dlg->ResultsWindow();
        QVERIFY(results);
        const struct {
            const char* find;
            const char* view;
        } cases[] = {
            {"X", "chrX"},    {"chrX:1M-1.5M", "chrX, 1.00 Mb to 1.50 Mb"},
            {"23", "chr23"},  {"chr23", "chr23"},
            {"chr1", "chr1"},
        };
        for (const auto& c : cases) {
            SetField(results->m_pFind, QString::fromLatin1(c.find));
            QVERIFY2(results->OnFind(), c.find);
            QVERIFY2(results->m_pView->text().startsWith(QString::fromLatin1(c.view)),
                     qPrintable(results->m_pView->text()));
        }
        SetField(results->m_pFind, QStringLiteral("chr24"));
        QVERIFY(!results->OnFind());
        QVERIFY2(results->m_pWhere->text().startsWith(QStringLiteral("No chromosome chr24")),
                 qPrintable(results->m_pWhere->text()));
        results->ShowChromosome(2);
        QCOMPARE(results->m_pView->text(), QStringLiteral("chrX"));
        CPlotWidget* genome = results->m_pGenome;
        const QRectF frame = PlotFrame(*genome->Data(), genome->Request(), QRectF(genome->rect()));
        const QString hover =
            DescribeHit(*genome->Data(), genome->Request(), genome->HitAt(frame.center()));
        QVERIFY2(hover.startsWith(QStringLiteral("chrX, ")), qPrintable(hover));
    }

    // Settings from before the list: the last file opened is the first
    // recent one.
    void lastFileOfOlderSettingsIsRecent() {
        const QString input = Path(QStringLiteral("old.txt"));
        WriteText(input, SmallTable());
        {
            QSettings s(Ini(), QSettings::IniFormat);
            s.setValue(QStringLiteral("File/inFile"), input);
        }
        auto dlg = Make();
        QCOMPARE(RecentItems(*dlg), QStringList{"&1 " + input});
        // A file named relative to the working folder (as on the command
        // line) is kept by its full path.
        const QString start = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        dlg->OpenInputFile(QStringLiteral("old.txt"));
        QDir::setCurrent(start);
        QVERIFY(dlg->m_pData);
        QCOMPARE(RecentItems(*dlg), QStringList{"&1 " + input});
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        static QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    QApplication app(argc, argv);
    TestOutputChoices test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_output_choices.moc"
