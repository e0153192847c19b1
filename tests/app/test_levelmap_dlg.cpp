// Drives the real window headless: fields, Browse, Calculate, settings,
// Help and the About box. File choices and message boxes go through a fake.
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QXmlStreamReader>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "TestUtil.h"
#include "analysis/OutputPaths.h"
#include "app/AboutDlg.h"
#include "app/BrowserCommand.h"
#include "app/LevelmapApp.h"
#include "app/LevelmapDlg.h"
#include "app/PlotWidget.h"
#include "app/Prompts.h"
#include "app/ResultsWindow.h"
#include "app/RunOptions.h"
#include "app/SpinButtonCtrl.h"
#include "bench/TableGenerator.h"
#include "data/LevelTable.h"
#include "data/OutputLock.h"
#include "data/ProbeTable.h"
#include "plot/PlotData.h"
#include "plot/PlotExport.h"
#include "plot/PlotRenderer.h"

namespace {

// Stands in for every dialog the window would show. Each choice or question takes the next queued
// answer and records what it was asked, so a test fills the queues before a click and compares the
// recorded lists afterwards. Empty queues mean Cancel for file and export choices and Yes for
// questions.
class CFakePrompts : public IPrompts {
public:
    // The starting path is recorded even when nothing is queued, so a test can count how often the
    // chooser appeared. A queued nullopt means Cancel and is used up like any other answer.
    std::optional<QString> ChooseInputFile(QWidget*, const QString& initial) override {
        initialPaths << initial;
        if (answers.empty())
            return std::nullopt;
        const bool chosen = answers.front().has_value();
        const QString path = answers.front().value_or(QString());
        answers.pop_front();
        if (!chosen)
            return std::nullopt;
        return path;
    }
    // Several files when fileLists holds an answer, else the one of answers.
    std::optional<QStringList> ChooseInputFiles(QWidget* parent, const QString& initial) override {
        // With no queued list, IPrompts' own ChooseInputFiles decides. Tests that queue only
        // answers rely on that path reaching ChooseInputFile above, which is also where the
        // starting path is then recorded.
        if (fileLists.empty())
            return IPrompts::ChooseInputFiles(parent, initial);
        initialPaths << initial;
        const QStringList files = fileLists.front();
        fileLists.pop_front();
        return files;
    }
    // Keeps the status label's text as it was at the moment the box would be shown. Tests use this
    // to check that the status line changes only after the box has closed.
    void ShowError(QWidget*, const QString& text, const QString& detail) override {
        errors << text;
        errorDetails << detail;
        statusWhileBoxOpen << (status != nullptr ? status->text() : QString());
    }
    void ShowWarning(QWidget*, const QString& text) override { warnings << text; }
    // The field's object name, such as IDC_THRESHOLD, lets a test check which control was refused.
    // A null field is recorded as an empty name.
    void RefuseField(QWidget* field, const QString& text) override {
        refusals << text;
        refusedFields << (field != nullptr ? field->objectName() : QString());
    }
    void OpenUrl(const QUrl& url) override { urls << url; }
    // Every question is recorded. When yesNo is empty the answer is Yes, so a test that never
    // fills the queue still lets an exit during a run or a load go through.
    bool AskYesNo(QWidget*, const QString& text) override {
        questions << text;
        if (yesNo.empty())
            return true;
        const bool a = yesNo.front();
        yesNo.pop_front();
        return a;
    }
    // Records the file name the window proposes, so tests can compare it with the input's stem
    // plus the view's suffix. Queued names are handed out in order, and none left means Cancel.
    std::optional<QString> ChooseExportFile(QWidget*, const QString& suggested) override {
        suggestedExports << suggested;
        if (exports.isEmpty())
            return std::nullopt;
        return exports.takeFirst();
    }

    std::deque<std::optional<QString>> answers;
    std::deque<QStringList> fileLists;
    QStringList exports;    // chosen export files; Cancel when none is left
    std::deque<bool> yesNo; // answers to questions; Yes when empty
    QStringList initialPaths, errors, errorDetails, statusWhileBoxOpen, warnings, refusals,
        refusedFields, questions, suggestedExports;
    QList<QUrl> urls;
    // Make sets this to the dialog's status label. It stays null for a fake built directly, as in
    // unwritableSettingsAreReported, and ShowError then records an empty status.
    QLabel* status = nullptr;
};

// Counts the events of one type that reach a widget.
class CEventCounter : public QObject {
public:
    // Installs itself as an event filter when built and removes itself when destroyed, so the
    // target and the counter variable must both outlive this object. Returning false from
    // eventFilter lets every event still reach the widget.
    CEventCounter(QObject* target, QEvent::Type type, int* count)
        : m_target(target), m_type(type), m_pCount(count) {
        target->installEventFilter(this);
    }
    ~CEventCounter() override { m_target->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == m_type)
            ++*m_pCount;
        return false;
    }

private:
    QObject* m_target;
    QEvent::Type m_type;
    int* m_pCount;
};

// Binary mode writes the text byte for byte, with no newline translation, so tables keep their tab
// and LF layout.
void WriteText(const QString& path, const char* text) {
    std::ofstream out(path.toStdString(), std::ios::binary);
    out << text;
}

// A file that cannot be opened reads as an empty string, so comparisons with expected text simply
// fail.
QString ReadText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// Two samples on two chromosomes: sample G gains 1.0 on chromosome 1 (probes
// 6 to 15), sample L loses 1.0 on chromosome 2 (probes 26 to 35), around a
// small alternating noise.
QString TwoSampleTable() {
    QString text = QStringLiteral("pID\tName\tChr\tPos\tG\tL\n");
    for (int i = 0; i < 40; ++i) {
        // Probes 0 to 19 lie on chromosome 1 and probes 20 to 39 on chromosome 2, starting at 1 Mb
        // in 0.5 Mb steps. Probe 25, for example, sits at 1000000 + 5 * 500000 = 3500000.
        const int chr = i < 20 ? 1 : 2;
        const int pos = 1000000 + (i % 20) * 500000;
        // The noise changes sign with the parity of i and grows with i % 3. For i = 4 it is +0.05
        // * 2 / 3 ≈ 0.0333; for i = 5 it is -0.05 * 3 / 3 = -0.05.
        const double noise = (i % 2 == 0 ? 0.05 : -0.05) * ((i % 3) + 1) / 3.0;
        // The gain covers i from 5 to 14, which is 10 of the 40 probes. L uses the negated noise,
        // and its loss covers i from 25 to 34.
        const double g = noise + (i >= 5 && i < 15 ? 1.0 : 0.0);
        const double l = -noise + (i >= 25 && i < 35 ? -1.0 : 0.0);
        // Values are written with four decimals in fixed notation, so a gain of 1.0 plus noise
        // 0.0333 is written as 1.0333.
        text += QStringLiteral("p%1\tn%1\t%2\t%3\t%4\t%5\n")
                    .arg(i)
                    .arg(chr)
                    .arg(pos)
                    .arg(g, 0, 'f', 4)
                    .arg(l, 0, 'f', 4);
    }
    return text;
}

// Eight probes of one sample on chromosome 1. Probes c, e and f are 1 and d is NA, so
// calculateWritesBothFiles expects one interval from 30 to 60 covering 4 probes, and expects d's
// step value to be the level 1.
const char* const kTable = "pID\tName\tChr\tPos\tS1\n"
                           "a\ta\t1\t10\t0\n"
                           "b\tb\t1\t20\t0\n"
                           "c\tc\t1\t30\t1\n"
                           "d\td\t1\t40\tNA\n"
                           "e\te\t1\t50\t1\n"
                           "f\tf\t1\t60\t1\n"
                           "g\tg\t1\t70\t0\n"
                           "h\th\t1\t80\t0\n";

} // namespace

// QTest runs each private slot as a test, calling init before each one. All tests share m_dir and
// its settings file, and every call to Make replaces m_prompts with a fresh fake.
class TestLevelmapDlg : public QObject {
    Q_OBJECT

private:
    // A single folder serves the whole test object, so files written by one test remain for the
    // later ones. That is why init removes the settings file and the two.* outputs.
    QTemporaryDir m_dir;
    std::shared_ptr<CFakePrompts> m_prompts;

    QString Ini() const { return m_dir.filePath(QStringLiteral("levelmap.ini")); }
    // Builds a window tied to a new fake and to the shared settings file, hands the fake the
    // status label, and shows the window. The previous fake is dropped here, so after a second
    // Make a test sees only the newest window's prompts.
    std::unique_ptr<CLevelmapDlg> Make() {
        m_prompts = std::make_shared<CFakePrompts>();
        auto dlg = std::make_unique<CLevelmapDlg>(nullptr, Ini(), m_prompts);
        m_prompts->status = dlg->m_pStatus;
        dlg->show();
        return dlg;
    }
    // Opens a new QSettings on the ini file at each call, so it reads what is on disk. Tests call
    // it after the window has closed or been destroyed.
    QVariant Stored(const QString& key) const {
        QSettings s(Ini(), QSettings::IniFormat);
        return s.value(key);
    }
    // Types the text key by key instead of calling setText, so the field gets the same key events
    // as when a user types. clear first removes the value already shown.
    static void SetField(QLineEdit* field, const QString& text) {
        field->clear();
        QTest::keyClicks(field, text);
    }

private slots:
    // The settings file starts absent, so Make sees first-start defaults. run1.txt is rewritten
    // with kTable in case an earlier test changed it.
    void init() {
        QFile::remove(Ini());
        // Each test starts without the results of an earlier one.
        for (const QString& name : QDir(m_dir.path()).entryList({QStringLiteral("two.*")}))
            QFile::remove(m_dir.filePath(name));
        WriteText(m_dir.filePath(QStringLiteral("run1.txt")), kTable);
    }

    void firstStart() {
        auto dlg = Make();
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Levelmap"));
        QCOMPARE(dlg->m_pThreshold->text(), QStringLiteral("8"));
        QCOMPARE(dlg->m_pMinDiff->text(), QStringLiteral("0.1"));
        QVERIFY(dlg->m_pPenetrance->isChecked());
        QCOMPARE(dlg->m_pInputFile->text(), QString());
        QVERIFY(dlg->m_pInputFile->isReadOnly());
        // It looks read-only: the window's background, not an edit field's.
        QCOMPARE(dlg->m_pInputFile->palette().color(QPalette::Base),
                 dlg->palette().color(QPalette::Window));
        QVERIFY(dlg->m_pThreshold->palette().color(QPalette::Base) !=
                dlg->palette().color(QPalette::Window));
        QVERIFY(!dlg->m_pSeg->isChecked());
        QCOMPARE(dlg->m_pSeg->text(), QStringLiteral("also write a SEG file"));
        // The SEG box stands whole inside the Parameters box, clear of the
        // other controls.
        QVERIFY(dlg->m_pSeg->width() >= dlg->m_pSeg->sizeHint().width());
        QVERIFY(!dlg->m_pSeg->geometry().intersects(dlg->m_pPenetrance->geometry()));
        QVERIFY(!dlg->m_pSeg->geometry().intersects(dlg->m_pMinDiff->geometry()));
        QCOMPARE(dlg->m_pStatus->text(), QStringLiteral("Ready"));
        QVERIFY(dlg->m_pCalculate->isDefault());
        // The open-file dialog starts with an empty name.
        QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
        // No answer is queued, so this click is a Cancel that records only the chooser's starting
        // path.
        QCOMPARE(m_prompts->initialPaths, QStringList{QString()});
    }

    void tabOrder() {
        auto dlg = Make();
        QStringList order;
        QWidget* w = dlg->m_pCalculate;
        // Follows the focus chain from Calculate and records ten object names. The do-while skips
        // widgets that take no Tab focus, and the dialog itself, so the order matches what Tab
        // gives.
        for (int i = 0; i < 10; ++i) {
            order << w->objectName();
            do
                w = w->nextInFocusChain();
            while (!(w->focusPolicy() & Qt::TabFocus) || w == dlg.get());
        }
        QCOMPARE(order, (QStringList{"IDC_CALCULATE", "IDC_RESULTS", "IDC_HELP_BUTTON", "IDCANCEL",
                                     "IDC_INPUT_FILE", "IDC_BROWSE", "IDC_THRESHOLD", "IDC_MINDIFF",
                                     "IDC_PENETRANCE", "IDC_SEG"}));
    }

    // Options...: the files for other tools, the samples' sex and the SEG
    // level reach the run, stay in the settings file, and Cancel leaves them.
    void runOptionsReachTheRun() {
        // A cnvkit table: a gain on chr1, chr2 neutral with a mean above 0,
        // and an X at 0, which is a gain for a male sample.
        QString text = QStringLiteral("chromosome\tstart\tend\tgene\tlog2\tdepth\tweight\n");
        // Eight small offsets, cycled by row % 8, keep the values from being constant. row counts
        // across all three chromosomes, so only chr1's bins 20 to 39 (row < 40) get the +1.0.
        const double wobble[] = {0.02, -0.01, 0.03, 0.0, 0.01, -0.02, 0.02, 0.01};
        int row = 0;
        // Three chromosomes of 40 bins each, every bin 1000 bases long.
        for (const char* chr : {"chr1", "chr2", "chrX"})
            for (int i = 0; i < 40; ++i, ++row)
                text += QStringLiteral("%1\t%2\t%3\tG\t%4\t10\t1\n")
                            .arg(QLatin1String(chr))
                            .arg(i * 1000)
                            .arg(i * 1000 + 1000)
                            .arg((row < 40 && i >= 20 ? 1.0 : 0.0) + wobble[row % 8], 0, 'f', 3);
        const QString table = m_dir.filePath(QStringLiteral("two.cnr"));
        WriteText(table, text.toLatin1().constData());
        // Paths of the extra outputs that share the stem two in m_dir.
        const auto file = [&](const char* suffix) {
            return m_dir.filePath(QStringLiteral("two") + QLatin1String(suffix));
        };
        {
            auto dlg = Make();
            QCOMPARE(dlg->m_pRunOptions->text(), QStringLiteral("Options..."));
            for (QWidget* other :
                 {static_cast<QWidget*>(dlg->m_pHelp), static_cast<QWidget*>(dlg->m_pExit)})
                QVERIFY(!dlg->m_pRunOptions->geometry().intersects(other->geometry()));
            m_prompts->answers = {table};
            QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
            QVERIFY(dlg->m_pData);
            QTest::mouseClick(dlg->m_pRunOptions, Qt::LeftButton);
            // OpenDialog gives the options dialog opened by the click, or null once it has gone;
            // after accept the test waits for that null.
            CRunOptionsDlg* options = dlg->m_pRunOptions->OpenDialog();
            QVERIFY(options != nullptr);
            QVERIFY(!options->m_pCns->isChecked() && !options->m_pSegLevel->isChecked());
            options->m_pCns->setChecked(true);
            options->m_pVcf->setChecked(true);
            options->m_pSegLevel->setChecked(true);
            options->m_pSampleSex->setCurrentIndex(
                options->m_pSampleSex->findData(static_cast<int>(ESex::Male)));
            options->accept();
            QTRY_VERIFY(dlg->m_pRunOptions->OpenDialog() == nullptr);
            QVERIFY(dlg->m_pRunOptions->toolTip().contains(QStringLiteral(".cns, VCF")));
            dlg->m_pSeg->setChecked(true);
            SetField(dlg->m_pThreshold, QStringLiteral("4"));
            QTest::mouseClick(dlg->m_pCalculate, Qt::LeftButton);
            // The test expects the options button to be off while the run works, and back on once
            // it has ended.
            QVERIFY(!dlg->m_pRunOptions->isEnabled());
            QTRY_VERIFY_WITH_TIMEOUT(!dlg->IsRunning(), 20000);
            QVERIFY(dlg->m_pRunOptions->isEnabled());
            QVERIFY2(dlg->m_strStatus.startsWith(QStringLiteral("Done")),
                     qPrintable(dlg->m_strStatus));
            QVERIFY(QFileInfo::exists(file(".cns")));
            // Outputs that were not chosen in the options must stay absent.
            QVERIFY(!QFileInfo::exists(file(".cr.seg")));
            QVERIFY(!QFileInfo::exists(file(".calls.bed")));
            // The male sample's X at 0 is a gain; chr2 and the neutral part
            // of chr1 keep no record.
            const QString vcf = ReadText(file(".vcf"));
            QVERIFY2(vcf.contains(QStringLiteral("\nchrX\t")) &&
                         vcf.contains(QStringLiteral("<DUP>")),
                     qPrintable(vcf));
            QVERIFY(!vcf.contains(QStringLiteral("\nchr2\t")));
            // The SEG file gives the level: 0 on chr2, whose values' mean is not.
            const QString seg = ReadText(file(".seg"));
            // With segLevel set, chr2's SEG row carries 0.000000 even though its values average
            // above 0. The row spans 1 to 40000 and has 40 markers.
            QVERIFY2(seg.contains(QStringLiteral("\tchr2\t1\t40000\t40\t0.000000\n")),
                     qPrintable(seg));
        }
        // Read after the window's block has ended, from the settings file on disk.
        QCOMPARE(Stored(QStringLiteral("Files/cns")).toInt(), 1);
        QCOMPARE(Stored(QStringLiteral("Files/vcf")).toInt(), 1);
        QCOMPARE(Stored(QStringLiteral("Files/gatkSeg")).toInt(), 0);
        QCOMPARE(Stored(QStringLiteral("Files/segLevel")).toInt(), 1);
        QCOMPARE(Stored(QStringLiteral("Calls/sampleSex")).toString(), QStringLiteral("male"));
        // A new window reads them back; Cancel changes nothing.
        auto again = Make();
        // A new window reads the run options from the settings file when it is built.
        QVERIFY(again->m_runOptions.cns && again->m_runOptions.vcf && again->m_runOptions.segLevel);
        QVERIFY(!again->m_runOptions.gatkSeg && !again->m_runOptions.bed);
        QCOMPARE(again->m_runOptions.sampleSex, ESex::Male);
        QTest::mouseClick(again->m_pRunOptions, Qt::LeftButton);
        CRunOptionsDlg* options = again->m_pRunOptions->OpenDialog();
        QVERIFY(options != nullptr);
        QVERIFY(options->m_pCns->isChecked());
        QCOMPARE(options->m_pSampleSex->currentText(), QStringLiteral("male"));
        // Cancel discards the unchecked box, so m_runOptions still has cns.
        options->m_pCns->setChecked(false);
        options->reject();
        QTRY_VERIFY(again->m_pRunOptions->OpenDialog() == nullptr);
        QVERIFY(again->m_runOptions.cns);
        // A word the settings cannot mean gives way to auto.
        again.reset();
        {
            QSettings s(Ini(), QSettings::IniFormat);
            s.setValue(QStringLiteral("Calls/sampleSex"), QStringLiteral("both"));
        }
        QCOMPARE(Make()->m_runOptions.sampleSex, ESex::Auto);
    }

    void refusedThresholdStopsTheExchange() {
        auto dlg = Make();
        // 150 is outside 0 to 100. Reading stops at this first refused field, so the minDiff and
        // penetrance changes typed afterwards are not taken.
        SetField(dlg->m_pThreshold, QStringLiteral("150"));
        SetField(dlg->m_pMinDiff, QStringLiteral("0.3"));
        dlg->m_pPenetrance->setChecked(false);
        QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
        QCOMPARE(m_prompts->refusals,
                 QStringList{"threshold: please enter a number between 0 and 100"});
        QCOMPARE(m_prompts->refusedFields, QStringList{"IDC_THRESHOLD"});
        QCOMPARE(dlg->m_threshold, 150.0f);           // stored before the range check
        QCOMPARE(dlg->m_minDiff, 0.1f * 1.0f - 0.0f); // not read
        // penetrance keeps 1 although the box was unchecked, because the read stopped before it.
        QCOMPARE(dlg->m_penetrance, 1);
        // The command goes on: the file chooser was still shown.
        QCOMPARE(m_prompts->initialPaths.size(), 1);
    }

    void refusedMinDiffKeepsTheRest() {
        auto dlg = Make();
        // The threshold comes before minDiff and is taken as 5. penetrance, read after the refused
        // minDiff, keeps 1 although it was unchecked.
        SetField(dlg->m_pThreshold, QStringLiteral("5"));
        SetField(dlg->m_pMinDiff, QStringLiteral("abc"));
        dlg->m_pPenetrance->setChecked(false);
        QTest::mouseClick(dlg->m_pCalculate, Qt::LeftButton);
        QCOMPARE(m_prompts->refusedFields, QStringList{"IDC_MINDIFF"});
        QCOMPARE(dlg->m_threshold, 5.0f);
        QCOMPARE(dlg->m_pMinDiff->text(), QStringLiteral("0.1")); // redisplayed by the report
        QCOMPARE(dlg->m_penetrance, 1);
        // Calculate went on and found no table.
        QCOMPARE(m_prompts->errors, QStringList{"Error: Data not loaded"});
    }

    void browseLoadsThenFailsAndCalculateRefuses() {
        const QString good = m_dir.filePath(QStringLiteral("run1.txt"));
        const QString bad = m_dir.filePath(QStringLiteral("missing.txt"));
        {
            auto dlg = Make();
            // Two answers: the first Browse loads run1.txt, the second tries a file that does not
            // exist.
            m_prompts->answers = {good, bad};
            QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
            QCOMPARE(dlg->m_pStatus->text(), QStringLiteral("Data loaded: 8 probes, 1 samples"));
            // No step file beside it yet: nothing to show.
            QVERIFY(!dlg->m_pResults->isEnabled());
            QCOMPARE(dlg->m_pInputFile->text(), good);
            // Output names are built from the input's stem: run1.txt gives run1.step.txt and
            // run1.intrvl.txt in the same folder.
            QCOMPARE(dlg->m_strStepFile, m_dir.filePath(QStringLiteral("run1.step.txt")));
            QCOMPARE(dlg->m_strIntervalFile, m_dir.filePath(QStringLiteral("run1.intrvl.txt")));
            QVERIFY(dlg->m_pData);

            QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
            QCOMPARE(m_prompts->initialPaths.back(), good); // starts at the last loaded file
            QCOMPARE(m_prompts->errors, QStringList{"Error: Data not loaded"});
            QCOMPARE(m_prompts->errorDetails, QStringList{bad + ": the file cannot be opened"});
            // The status line shows the error, and why, only after the box
            // has closed.
            QCOMPARE(m_prompts->statusWhileBoxOpen, QStringList{"Loading data..."});
            QCOMPARE(dlg->m_strStatus,
                     "Error: Data not loaded: " + bad + ": the file cannot be opened");
            // After a failed load the table is dropped and the field shows the failed path. The
            // output names and the last good input stay those of run1.txt.
            QVERIFY(!dlg->m_pData);
            QCOMPARE(dlg->m_pInputFile->text(), bad);
            QCOMPARE(dlg->m_strStepFile, m_dir.filePath(QStringLiteral("run1.step.txt")));
            QCOMPARE(dlg->m_strLastInFile, good);

            QTest::mouseClick(dlg->m_pCalculate, Qt::LeftButton);
            QCOMPARE(m_prompts->errors.size(), 2);
            QCOMPARE(m_prompts->errors.back(), QStringLiteral("Error: Data not loaded"));
            // Calculate refuses before writing anything, so no interval file appears.
            QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("run1.intrvl.txt"))));
        }
        // The stored input is the last file that loaded, not the one that failed.
        QCOMPARE(Stored(QStringLiteral("File/inFile")).toString(), good);
    }

    void calculateWritesBothFiles() {
        auto dlg = Make();
        m_prompts->answers = {m_dir.filePath(QStringLiteral("run1.txt"))};
        QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
        // With threshold 1 the single step from 0 to 1 in kTable is found as one interval.
        SetField(dlg->m_pThreshold, QStringLiteral("1"));
        QTest::mouseClick(dlg->m_pCalculate, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->IsRunning(), 20000);
        // "Done", and where the files are.
        QCOMPARE(dlg->m_strStatus, "Done: wrote " +
                                       m_dir.filePath(QStringLiteral("run1.intrvl.txt")) +
                                       " and run1.step.txt");
        QVERIFY(dlg->m_pStatus->text().startsWith(QStringLiteral("Done")));
        QVERIFY(dlg->m_pStatus->text().endsWith(QStringLiteral("run1.step.txt")));
        QVERIFY(m_prompts->errors.isEmpty());
        QCOMPARE(ReadText(m_dir.filePath(QStringLiteral("run1.intrvl.txt"))),
                 QStringLiteral("Sample\tChr\tBeg\tEnd\tProbes\tLevel\n"
                                "1\t1\t30\t60\t4\t1.000000\n"));
        const QString steps = ReadText(m_dir.filePath(QStringLiteral("run1.step.txt")));
        QVERIFY(steps.startsWith(QStringLiteral("pID\tName\tChr\tPos\tS1\t#Amp\t#Del\n")));
        // Probe d, NA in the input, gets the level 1.000000 of the interval around it and a count
        // of 1 in #Amp.
        QVERIFY(steps.contains(QStringLiteral("d\td\t1\t40\t1.000000\t1\t0\n")));
        QVERIFY(dlg->m_pResult);
        QVERIFY(dlg->m_pBrowse->isEnabled());
        QVERIFY(dlg->m_pResults->isEnabled());
        // The progress bar is hidden again after the run.
        QVERIFY(!dlg->m_pProgress->isVisible());
    }

    void settingsRoundTrip() {
        {
            QSettings s(Ini(), QSettings::IniFormat);
            // Values are stored in hundredths: 250 is shown as 2.5 and 10 as 0.1. A stored
            // penetrance of 7 reads as unchecked and is written back as 0.
            s.setValue(QStringLiteral("Param/threshold"), 250);
            s.setValue(QStringLiteral("Param/minDiff"), 10);
            s.setValue(QStringLiteral("Param/penetrance"), 7);
        }
        {
            auto dlg = Make();
            QCOMPARE(dlg->m_pThreshold->text(), QStringLiteral("2.5"));
            QCOMPARE(dlg->m_pMinDiff->text(), QStringLiteral("0.1"));
            QVERIFY(!dlg->m_pPenetrance->isChecked());
        }
        QCOMPARE(Stored(QStringLiteral("Param/threshold")).toInt(), 250);
        QCOMPARE(Stored(QStringLiteral("Param/minDiff")).toInt(), 10);
        QCOMPARE(Stored(QStringLiteral("Param/penetrance")).toInt(), 0);
        QCOMPARE(Stored(QStringLiteral("Param/seg")).toInt(), 0);
        QCOMPARE(Stored(QStringLiteral("File/inFile")).toString(), QString());
        // The SEG box is kept under its own key; the others keep theirs.
        {
            auto dlg = Make();
            QTest::keyClick(dlg->m_pSeg, Qt::Key_Space);
            QVERIFY(dlg->UpdateData(true));
            QCOMPARE(dlg->m_seg, 1);
        }
        QCOMPARE(Stored(QStringLiteral("Param/seg")).toInt(), 1);
        QCOMPARE(Stored(QStringLiteral("Param/penetrance")).toInt(), 0);
        QCOMPARE(Stored(QStringLiteral("Param/threshold")).toInt(), 250);
        QVERIFY(Make()->m_pSeg->isChecked());

        // Typed values are stored rounded to hundredths: 0.125 becomes 13 and is shown as 0.13,
        // while 0.004 becomes 0 and is shown as 0.
        const struct {
            const char* typedThreshold;
            const char* typedMinDiff;
            int threshold;
            int minDiff;
            const char* shownMinDiff;
        } cases[] = {
            {"8", "0.125", 800, 13, "0.13"},
            {"2.5", "0.004", 250, 0, "0"},
        };
        for (const auto& c : cases) {
            {
                auto dlg = Make();
                SetField(dlg->m_pThreshold, QString::fromLatin1(c.typedThreshold));
                SetField(dlg->m_pMinDiff, QString::fromLatin1(c.typedMinDiff));
                // Browse reads the fields back; cancelling changes nothing else.
                QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
            }
            // The settings are read after the window of each case has been destroyed.
            QCOMPARE(Stored(QStringLiteral("Param/threshold")).toInt(), c.threshold);
            QCOMPARE(Stored(QStringLiteral("Param/minDiff")).toInt(), c.minDiff);
            auto again = Make();
            QCOMPARE(again->m_pMinDiff->text(), QString::fromLatin1(c.shownMinDiff));
        }
    }

    // Stored values that cannot be meant give way to the defaults, and the
    // status line says which; other values are read as before.
    void storedSettingsOutOfRange() {
        // Each case gives the stored texts, what the fields then show, the status text, and the
        // values stored after close. 10000 (a threshold of 100) is kept and 10001 is reset. A
        // minDiff of 250 is kept, while -5 and 2.5 are reset to 10. A threshold of abc is reset
        // while its minDiff of 10 stays.
        const struct {
            const char* threshold;
            const char* minDiff;
            const char* shownThreshold;
            const char* shownMinDiff;
            const char* status;
            int storedThreshold;
            int storedMinDiff;
        } cases[] = {
            {"-100", "-5", "8", "0.1",
             "Reset the stored threshold \"-100\" to 8 and minDiff \"-5\" to 0.1", 800, 10},
            {"abc", "10", "8", "0.1", "Reset the stored threshold \"abc\" to 8", 800, 10},
            {"10001", "2.5", "8", "0.1",
             "Reset the stored threshold \"10001\" to 8 and minDiff \"2.5\" to 0.1", 800, 10},
            {"10000", "250", "100", "2.5", "Ready", 10000, 250},
            {"0", "0", "0", "0", "Ready", 0, 0},
        };
        for (const auto& c : cases) {
            // Each case starts from a file that holds only its own two keys.
            QFile::remove(Ini());
            {
                QSettings s(Ini(), QSettings::IniFormat);
                s.setValue(QStringLiteral("Param/threshold"), QString::fromLatin1(c.threshold));
                s.setValue(QStringLiteral("Param/minDiff"), QString::fromLatin1(c.minDiff));
            }
            {
                auto dlg = Make();
                QCOMPARE(dlg->m_pThreshold->text(), QString::fromLatin1(c.shownThreshold));
                QCOMPARE(dlg->m_pMinDiff->text(), QString::fromLatin1(c.shownMinDiff));
                QCOMPARE(dlg->m_strStatus, QString::fromLatin1(c.status));
                QVERIFY(m_prompts->errors.isEmpty());
                // With no run working, close succeeds and writes the settings checked below.
                QVERIFY(dlg->close());
            }
            QCOMPARE(Stored(QStringLiteral("Param/threshold")).toInt(), c.storedThreshold);
            QCOMPARE(Stored(QStringLiteral("Param/minDiff")).toInt(), c.storedMinDiff);
        }
    }

    // A settings file that cannot be written is reported once, as the window
    // closes.
    void unwritableSettingsAreReported() {
        // A folder at the settings path makes saving fail.
        const QString folder = m_dir.filePath(QStringLiteral("settings-folder.ini"));
        QVERIFY(QDir().mkpath(folder));
        auto prompts = std::make_shared<CFakePrompts>();
        {
            CLevelmapDlg dlg(nullptr, folder, prompts);
            dlg.show();
            // The error comes as the window closes. The count after the block shows that
            // destroying the window reports nothing more.
            QVERIFY(dlg.close());
            QCOMPARE(prompts->errors, QStringList{QStringLiteral("Error: Settings not saved")});
            QCOMPARE(prompts->errorDetails, QStringList{QDir::toNativeSeparators(folder) +
                                                        QStringLiteral(": it is a folder")});
        }
        QCOMPARE(prompts->errors.size(), 1);
        QVERIFY(QFileInfo(folder).isDir());
    }

    void typedValuesAreNotSavedOnExit() {
        {
            auto dlg = Make();
            SetField(dlg->m_pThreshold, QStringLiteral("42"));
            // Exit does not read the fields, so 42 never reaches the settings; 800 is the default
            // 8 stored in hundredths.
            QTest::mouseClick(dlg->m_pExit, Qt::LeftButton);
            QVERIFY(!dlg->isVisible());
        }
        QCOMPARE(Stored(QStringLiteral("Param/threshold")).toInt(), 800);
    }

    void escapeAndCloseBoxSaveSettings() {
        const QString good = m_dir.filePath(QStringLiteral("run1.txt"));
        {
            auto dlg = Make();
            m_prompts->answers = {good};
            QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
            // Escape rejects the dialog, and the input file is still saved.
            QTest::keyClick(dlg.get(), Qt::Key_Escape);
            QVERIFY(!dlg->isVisible());
            QCOMPARE(dlg->result(), int(QDialog::Rejected));
        }
        QCOMPARE(Stored(QStringLiteral("File/inFile")).toString(), good);
        // Removing the file means the second check can only pass if the close box saved it.
        QFile::remove(Ini());
        {
            auto dlg = Make();
            m_prompts->answers = {good};
            QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
            QVERIFY(dlg->close());
            QVERIFY(!dlg->isVisible());
        }
        QCOMPARE(Stored(QStringLiteral("File/inFile")).toString(), good);
        QCOMPARE(Stored(QStringLiteral("Param/penetrance")).toInt(), 1);
    }

    void enterStartsCalculateUnlessAButtonHasFocus() {
        auto dlg = Make();
        dlg->activateWindow();
        dlg->m_pThreshold->setFocus();
        // Return in an edit field presses the default button, Calculate, which fails for lack of
        // data. On the focused Help button, Return presses Help: one URL opens and no new error
        // appears.
        QTest::keyClick(dlg->m_pThreshold, Qt::Key_Return);
        QCOMPARE(m_prompts->errors, QStringList{"Error: Data not loaded"});
        dlg->m_pHelp->setFocus();
        QTest::keyClick(dlg->m_pHelp, Qt::Key_Return);
        QCOMPARE(m_prompts->errors.size(), 1);
        QCOMPARE(m_prompts->urls.size(), 1);
    }

    void spinStepsWholeNumbers() {
        auto dlg = Make();
        auto* up = dlg->m_spinThreshold->m_pUp;
        auto* down = dlg->m_spinThreshold->m_pDown;
        // Qt key codes are far above 1, so 0 and 1 can stand for the arrow buttons. The cases show
        // arrows stepping in whole numbers within 1 to 100: 2.5 goes up to 3, 0 goes up to 1, 1
        // stays at 1 going down, and 150 going down is pulled into range at 100.
        const struct {
            const char* start;
            int key; // 0: the up arrow, 1: the down arrow, else a key
            const char* result;
        } cases[] = {
            {"8", 0, "9"},
            {"8", 1, "7"},
            {"8", Qt::Key_Up, "9"},
            {"8", Qt::Key_Down, "7"},
            {"100", 0, "100"},
            {"1", 1, "1"},
            {"2.5", 0, "3"},
            {"0", 0, "1"},
            {"150", Qt::Key_Down, "100"},
        };
        for (const auto& c : cases) {
            SetField(dlg->m_pThreshold, QString::fromLatin1(c.start));
            if (c.key == 0)
                QTest::mouseClick(up, Qt::LeftButton);
            else if (c.key == 1)
                QTest::mouseClick(down, Qt::LeftButton);
            else
                QTest::keyClick(dlg->m_pThreshold, Qt::Key(c.key));
            QCOMPARE(dlg->m_pThreshold->text(), QString::fromLatin1(c.result));
        }
        // A typed fraction stays allowed.
        SetField(dlg->m_pThreshold, QStringLiteral("0.5"));
        // A fraction typed by hand is still read as it is: 0.5.
        QVERIFY(dlg->UpdateData(true));
        QCOMPARE(dlg->m_threshold, 0.5f);
    }

    void helpOpensTheLocalPage() {
        auto dlg = Make();
        QTest::mouseClick(dlg->m_pHelp, Qt::LeftButton);
        QCOMPARE(m_prompts->urls.size(), 1);
        const QUrl url = m_prompts->urls.front();
        QVERIFY(url.isLocalFile());
        // The page must be a help.html that exists on disk, opened as a local file.
        QCOMPARE(QFileInfo(url.toLocalFile()).fileName(), QStringLiteral("help.html"));
        QVERIFY(QFileInfo::exists(url.toLocalFile()));
    }

    void aboutFromTheContextMenu() {
        auto dlg = Make();
        QStringList seen;
        int opened = 0;
        // The context menu and the About box each run their own event loop, so this timer answers
        // them every 20 ms. It takes the menu's first action, records the box's title and version
        // line, and closes the box with Escape.
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* a : menu->actions())
                    seen << a->text();
                menu->setActiveAction(menu->actions().front());
                QTest::keyClick(menu, Qt::Key_Return);
            } else if (auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget())) {
                seen << about->windowTitle()
                     << about->findChild<QLabel*>(QStringLiteral("version"))->text();
                ++opened;
                QTest::keyClick(about, Qt::Key_Escape);
            }
        });
        poll.start();
        // Right click on the dialog, then the menu key on a button.
        QContextMenuEvent mouse(QContextMenuEvent::Mouse, QPoint(5, 5),
                                dlg->mapToGlobal(QPoint(5, 5)));
        // The mouse event must open the box once. The keyboard event, sent afterwards, must open
        // it a second time.
        QApplication::sendEvent(dlg.get(), &mouse);
        QTRY_COMPARE(opened, 1);
        QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(5, 5),
                              dlg->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(dlg.get(), &key);
        QTRY_COMPARE(opened, 2);
        poll.stop();
        QCOMPARE(opened, 2);
        // The first three recorded texts are the menu item, then the box's title and version line.
        QCOMPARE(seen.mid(0, 3),
                 (QStringList{"&About Levelmap...", "About Levelmap", "Levelmap Version 2.12"}));
    }

    void exitDuringARunStopsIt() {
        const QString big = m_dir.filePath(QStringLiteral("big.txt"));
        // A large generated table, so that the run is still working when Exit is clicked.
        QVERIFY(WriteGeneratedTable(big.toStdString(), 400000, 6, 5));
        auto dlg = Make();
        m_prompts->answers = {big};
        QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
        QVERIFY(dlg->m_pData);
        QTest::mouseClick(dlg->m_pCalculate, Qt::LeftButton);
        QVERIFY(dlg->IsRunning());
        // While it runs the window takes no other command.
        QVERIFY(!dlg->m_pBrowse->isEnabled());
        QVERIFY(!dlg->m_pCalculate->isEnabled());
        QVERIFY(!dlg->m_pHelp->isEnabled());
        QVERIFY(!dlg->m_pResults->isEnabled());
        QVERIFY(!dlg->m_pThreshold->isEnabled());
        QVERIFY(dlg->m_pProgress->isVisible());
        // Exit asks first. The yesNo queue is empty, so the answer is Yes: the run stops, the
        // window hides, and no error is shown.
        QTest::mouseClick(dlg->m_pExit, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->IsRunning(), 60000);
        QTRY_VERIFY(!dlg->isVisible());
        QVERIFY(!dlg->m_strStatus.startsWith(QStringLiteral("Done")));
        QVERIFY(m_prompts->errors.isEmpty());
        QCOMPARE(m_prompts->questions, QStringList{"A calculation is running. Stop it and exit?"});
    }

    // Exit, Escape and the close box ask first while a run works: No keeps it
    // running with the window open, Yes stops it and closes the window.
    void exitQuestionDuringARun() {
        const QString big = m_dir.filePath(QStringLiteral("big.txt"));
        QVERIFY(WriteGeneratedTable(big.toStdString(), 400000, 6, 5));
        auto dlg = Make();
        m_prompts->answers = {big};
        QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
        QTest::mouseClick(dlg->m_pCalculate, Qt::LeftButton);
        QVERIFY(dlg->IsRunning());
        // No for Exit, No for Escape, No for close(), and Yes for the second close() further down.
        m_prompts->yesNo = {false, false, false, true};
        QTest::mouseClick(dlg->m_pExit, Qt::LeftButton);
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
        // close returns false when the question is answered No.
        QVERIFY(!dlg->close());
        QCOMPARE(m_prompts->questions.size(), 3);
        QVERIFY(dlg->IsRunning());
        QVERIFY(dlg->isVisible());
        QVERIFY(!dlg->m_pCalculate->isEnabled());
        // Yes: the run stops at its next chromosome run, then the window ends.
        dlg->close();
        QCOMPARE(m_prompts->questions.size(), 4);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->IsRunning(), 60000);
        QTRY_VERIFY(!dlg->isVisible());
        QVERIFY(!dlg->m_strStatus.startsWith(QStringLiteral("Done")));
        for (const QString& q : m_prompts->questions)
            QCOMPARE(q, QStringLiteral("A calculation is running. Stop it and exit?"));
        // Without a run nothing is asked.
        auto idle = Make();
        QTest::mouseClick(idle->m_pExit, Qt::LeftButton);
        QVERIFY(!idle->isVisible());
        QVERIFY(m_prompts->questions.isEmpty());
    }

    // A failed load says why, in the box and then in the status line; the
    // previous table is gone and the paths stay.
    void loadFailureSaysWhy() {
        WriteText(m_dir.filePath(QStringLiteral("empty.txt")), "");
        WriteText(m_dir.filePath(QStringLiteral("short.txt")), "pID\tName\tChr\tPos\n1\t1\t1\t1\n");
        const QString folder = m_dir.filePath(QStringLiteral("a.folder"));
        QDir().mkpath(folder);
        {
            // "pID<TAB>" as UTF-16, with its byte-order mark.
            std::ofstream out(m_dir.filePath(QStringLiteral("utf16.txt")).toStdString(),
                              std::ios::binary);
            // The length 12 is given explicitly because the bytes contain NULs, which would cut a
            // C string short.
            out.write("\xff\xfep\0I\0D\0\t\0\n\0", 12);
        }
        const struct {
            QString path;
            QString reason;
        } cases[] = {
            {m_dir.filePath(QStringLiteral("missing.txt")), "the file cannot be opened"},
            {m_dir.filePath(QStringLiteral("empty.txt")), "the file is empty"},
            {m_dir.filePath(QStringLiteral("short.txt")), "the header has fewer than 5 fields"},
            {folder, "the file is a folder"},
            {m_dir.filePath(QStringLiteral("utf16.txt")),
             "the file is UTF-16 text; save it as plain text"},
        };
        for (const auto& c : cases) {
            auto dlg = Make();
            // Each case first loads run1.txt, so that there is a table and output names to keep,
            // and then fails on the case's own path.
            m_prompts->answers = {m_dir.filePath(QStringLiteral("run1.txt")), c.path};
            QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
            QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
            const QString reason = c.path + ": " + c.reason;
            QCOMPARE(m_prompts->errors, QStringList{"Error: Data not loaded"});
            // The reason, and for a table that cannot be read, what to save
            // instead after it.
            QCOMPARE(m_prompts->errorDetails.size(), 1);
            // The detail begins with the reason and may add advice after it, so only its start is
            // compared.
            QVERIFY2(m_prompts->errorDetails.front().startsWith(reason),
                     qPrintable(m_prompts->errorDetails.front()));
            QCOMPARE(dlg->m_strStatus,
                     "Error: Data not loaded: " + m_prompts->errorDetails.front());
            QVERIFY(!dlg->m_pData);
            QCOMPARE(dlg->m_strStepFile, m_dir.filePath(QStringLiteral("run1.step.txt")));
        }
        // Calculate without a table keeps its text and gives no detail.
        auto dlg = Make();
        QTest::mouseClick(dlg->m_pCalculate, Qt::LeftButton);
        // The Calculate error has an empty detail, and the status line shows the error text alone.
        QCOMPARE(m_prompts->errorDetails, QStringList{QString()});
        QCOMPARE(dlg->m_pStatus->text(), QStringLiteral("Error: Data not loaded"));
    }

    // A table that loads with something odd about it gets one warning box
    // after the status line shows what was loaded; an ordinary table none.
    void warningsAfterBrowse() {
        const QString shortLines = m_dir.filePath(QStringLiteral("shortlines.txt"));
        // The header has six fields, but rows a and c are shorter, so the warning counts 2 data
        // lines. The table still loads, with 3 probes and 2 samples.
        WriteText(shortLines, "pID\tName\tChr\tPos\tS1\tS2\n"
                              "a\ta\t1\t10\t0.5\n"
                              "b\tb\t1\t20\t0.5\t0.1\n"
                              "c\tc\t1\t30\n");
        auto dlg = Make();
        m_prompts->answers = {m_dir.filePath(QStringLiteral("run1.txt")), shortLines};
        QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
        QVERIFY(m_prompts->warnings.isEmpty());
        QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
        QCOMPARE(m_prompts->warnings.size(), 1);
        QVERIFY(m_prompts->warnings.front().startsWith(
            QStringLiteral("shortlines.txt was loaded with these warnings:")));
        QVERIFY(m_prompts->warnings.front().contains(QStringLiteral("2 data lines")));
        QCOMPARE(dlg->m_pStatus->text(), QStringLiteral("Data loaded: 3 probes, 2 samples"));
        QVERIFY(dlg->m_pData);
    }

    // Browse reads the other formats, gzip-compressed too, and several files
    // chosen together as one table; the status line names the format.
    void browseLoadsOtherFormatsAndSeveralFiles() {
        const char* const header = "chromosome\tstart\tend\tgene\tlog2\n";
        const QString cnr = m_dir.filePath(QStringLiteral("bins.cnr"));
        const QString other = m_dir.filePath(QStringLiteral("more.cnr"));
        const QString packed = m_dir.filePath(QStringLiteral("packed.cnr.gz"));
        std::string bins = std::string(header);
        // Eight 1000-base bins on chr1, with bins 2 to 5 at 1.0 and the rest at 0.0.
        for (int i = 0; i < 8; ++i)
            bins += "chr1\t" + std::to_string(i * 1000) + "\t" + std::to_string(i * 1000 + 1000) +
                    "\tG\t" + (i >= 2 && i < 6 ? "1.0" : "0.0") + "\n";
        WriteText(cnr, bins.c_str());
        WriteText(other,
                  (std::string(header) + "chr1\t0\t1000\tG\t0.5\nchr2\t0\t1000\tH\t0.5\n").c_str());
        {
            std::ofstream out(packed.toStdString(), std::ios::binary);
            // A single gzip member holding the same bins as bins.cnr.
            out << GzipBytes(bins);
        }
        auto dlg = Make();
        m_prompts->answers = {cnr, packed};
        QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
        QCOMPARE(dlg->m_pStatus->text(),
                 QStringLiteral("Loaded 8 bins of 1 sample (cnvkit bin ratios)"));
        // The one sample takes its name from the file's stem, bins.
        QCOMPARE(dlg->m_pData->m_sampleNames, std::vector<std::string>{"bins"});
        QCOMPARE(dlg->m_strStepFile, m_dir.filePath(QStringLiteral("bins.step.txt")));
        QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
        QCOMPARE(dlg->m_pStatus->text(),
                 QStringLiteral("Loaded 8 bins of 1 sample (cnvkit bin ratios, gzip)"));
        QCOMPARE(dlg->m_strStepFile, m_dir.filePath(QStringLiteral("packed.step.txt")));
        QVERIFY(m_prompts->warnings.isEmpty());

        // A queued list sends Browse down the several-file path. Only chr1:0-1000 is in both
        // files, so 8 + 2 - 1 = 9 bins result, and the warning says so.
        m_prompts->fileLists = {{cnr, other}};
        QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
        QCOMPARE(dlg->m_pStatus->text(),
                 QStringLiteral("Loaded 9 bins of 2 samples from 2 files (cnvkit bin ratios)"));
        // The field and the output names follow the first of the files.
        QCOMPARE(dlg->m_pInputFile->text(), cnr);
        QCOMPARE(dlg->m_strStepFile, m_dir.filePath(QStringLiteral("bins.step.txt")));
        // Few bins in both: one warning box.
        QCOMPARE(m_prompts->warnings.size(), 1);
        QVERIFY(m_prompts->warnings.front().contains(QStringLiteral("Only 1 of the 9 bins")));
        SetField(dlg->m_pThreshold, QStringLiteral("1"));
        QTest::mouseClick(dlg->m_pCalculate, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->IsRunning(), 20000);
        QVERIFY(m_prompts->errors.isEmpty());
        const QString steps = ReadText(dlg->m_strStepFile);
        QVERIFY(steps.startsWith(QStringLiteral("pID\tName\tChr\tPos\tbins\tmore\t#Amp\t#Del\n")));
        // The bin from 3000 to 4000 gets the name chr1:3001-4000 and the position 3001, one-based,
        // and its level in bins is 1.
        QVERIFY(steps.contains(QStringLiteral("chr1:3001-4000\tG\t1\t3001\t1.000000\t")));

        // A file of several that fails names itself.
        m_prompts->fileLists = {{cnr, m_dir.filePath(QStringLiteral("gone.cnr"))}};
        QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
        QCOMPARE(m_prompts->errorDetails.back(),
                 m_dir.filePath(QStringLiteral("gone.cnr")) + ": the file cannot be opened");
    }

    void refusalsNameTheirField() {
        const struct {
            const char* threshold;
            const char* minDiff;
            const char* field;
            const char* text;
        } cases[] = {
            {"abc", "0.1", "IDC_THRESHOLD", "threshold: please enter a number"},
            {"-1", "0.1", "IDC_THRESHOLD", "threshold: please enter a number between 0 and 100"},
            {"100.5", "0.1", "IDC_THRESHOLD", "threshold: please enter a number between 0 and 100"},
            {"100", "", "IDC_MINDIFF", "minDiff: please enter a number"},
            {"0", "1,5", "IDC_MINDIFF", "minDiff: please enter a number"},
            // levelmap-cli's rule: a level difference is never negative.
            {"8", "-1", "IDC_MINDIFF", "minDiff: please enter a number of 0 or more"},
        };
        for (const auto& c : cases) {
            auto dlg = Make();
            SetField(dlg->m_pThreshold, QString::fromLatin1(c.threshold));
            SetField(dlg->m_pMinDiff, QString::fromLatin1(c.minDiff));
            // UpdateData(true) returns false when a field is refused, and each case records
            // exactly one refusal.
            QVERIFY(!dlg->UpdateData(true));
            QCOMPARE(m_prompts->refusals, QStringList{QString::fromLatin1(c.text)});
            QCOMPARE(m_prompts->refusedFields, QStringList{QString::fromLatin1(c.field)});
        }
    }

    // The About box's lines show whole at the usual resolution and at 1.5
    // times it (144 DPI), where the font is half as large again.
    void aboutTextsShowWhole() {
        const QFont original = QApplication::font();
        // The application font is scaled for each case and a new box is built at that size. The
        // four checks ask that each line shows its full width and at least one text line of
        // height, stays inside the box, and stays clear of OK.
        for (const double scale : {1.0, 1.5, 2.0}) {
            QFont f = original;
            f.setPointSizeF(original.pointSizeF() * scale);
            QApplication::setFont(f);
            CAboutDlg about;
            about.show();
            const QRect box = about.rect();
            QRect ok = about.findChild<QPushButton*>(QStringLiteral("IDOK"))->geometry();
            for (const char* name : {"version", "author", "copyright"}) {
                auto* line = about.findChild<QLabel*>(QString::fromLatin1(name));
                QVERIFY(line);
                const QString where = QStringLiteral("%1 at %2x").arg(name).arg(scale);
                QVERIFY2(line->width() >= line->sizeHint().width(), qPrintable(where));
                QVERIFY2(line->height() >= line->fontMetrics().height(), qPrintable(where));
                QVERIFY2(box.contains(line->geometry()), qPrintable(where));
                QVERIFY2(!line->geometry().intersects(ok), qPrintable(where));
            }
            QVERIFY(box.contains(ok));
        }
        // Puts the font back, so later tests run at the usual size.
        QApplication::setFont(original);
    }

    // While another run writes the same outputs, Calculate says so at once
    // and leaves the files alone.
    void anotherRunOnTheSameOutputs() {
        auto dlg = Make();
        const QString input = m_dir.filePath(QStringLiteral("run1.txt"));
        m_prompts->answers = {input};
        QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
        QVERIFY(dlg->m_pData);
        const QString stem = m_dir.filePath(QStringLiteral("run1"));
        const QString intervals = m_dir.filePath(QStringLiteral("run1.intrvl.txt"));
        WriteText(intervals, "earlier\n");
        // Takes the lock on the stem's lock path, as another run would hold it.
        COutputLock other;
        std::string reason;
        QCOMPARE(other.Lock(OutputLockPath(stem.toStdString()), &reason),
                 COutputLock::EResult::Locked);
        QTest::mouseClick(dlg->m_pCalculate, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->IsRunning(), 20000);
        const QString said = "Error: another Levelmap run is writing " + stem + ".*";
        QCOMPARE(m_prompts->errors, QStringList{said});
        QCOMPARE(dlg->m_strStatus, said);
        // The earlier file is untouched, and after Unlock the same Calculate finishes with Done.
        QCOMPARE(ReadText(intervals), QStringLiteral("earlier\n"));
        other.Unlock();
        QTest::mouseClick(dlg->m_pCalculate, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->IsRunning(), 20000);
        QVERIFY(dlg->m_strStatus.startsWith(QStringLiteral("Done")));
    }

    // A status text wider than the line shows its start and end, with the
    // whole text as the tool tip; reading the fields back keeps it whole.
    void longStatusKeepsItsEnds() {
        auto dlg = Make();
        const QString longText = QStringLiteral("Done: wrote /") + QString(40, QLatin1Char('x')) +
                                 QStringLiteral("/") + QString(40, QLatin1Char('y')) +
                                 QStringLiteral("/run.intrvl.txt and run.step.txt");
        // Setting the member and calling UpdateData(false) pushes it to the label. Reading back
        // with UpdateData(true) must not replace the member with the shortened label text.
        dlg->m_strStatus = longText;
        dlg->UpdateData(false);
        QVERIFY(dlg->m_pStatus->text() != longText);
        QVERIFY(dlg->m_pStatus->text().startsWith(QStringLiteral("Done: wrote /")));
        QVERIFY(dlg->m_pStatus->text().endsWith(QStringLiteral("run.step.txt")));
        QCOMPARE(dlg->m_pStatus->toolTip(), longText);
        QVERIFY(dlg->UpdateData(true));
        QCOMPARE(dlg->m_strStatus, longText);
        dlg->m_strStatus = QStringLiteral("Ready");
        dlg->UpdateData(false);
        QCOMPARE(dlg->m_pStatus->text(), QStringLiteral("Ready"));
        QCOMPARE(dlg->m_pStatus->toolTip(), QString());
    }

    // After Done the status line shows the names of the files whole: when the
    // whole text does not fit, the folder is shortened in its middle, or
    // left out when even that leaves no room (the names may then take a
    // second line); the whole text is the tool tip.
    void doneStatusShowsTheFileNamesWhole() {
        // The first case uses a folder of two 60-character parts, which must be shortened with an
        // ellipsis (U+2026). The second uses a 28-character stem, where the folder is left out and
        // the names may wrap.
        const struct {
            QString folder;
            QString stem;
            bool folderShown;
        } cases[] = {
            {m_dir.filePath(QString(60, QLatin1Char('f')) + QStringLiteral("/") +
                            QString(60, QLatin1Char('g'))),
             QStringLiteral("run"), true},
            {m_dir.filePath(QStringLiteral("h")), QString(28, QLatin1Char('n')), false},
        };
        for (const auto& c : cases) {
            QVERIFY(QDir().mkpath(c.folder));
            const QString input = c.folder + QLatin1Char('/') + c.stem + QStringLiteral(".txt");
            WriteText(input, kTable);
            auto dlg = Make();
            m_prompts->answers = {input};
            QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
            QTest::mouseClick(dlg->m_pCalculate, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!dlg->IsRunning(), 20000);
            const QString names =
                c.stem + QStringLiteral(".intrvl.txt and ") + c.stem + QStringLiteral(".step.txt");
            QCOMPARE(dlg->m_strStatus,
                     QStringLiteral("Done: wrote ") + c.folder + QLatin1Char('/') + names);
            const QString shown = dlg->m_pStatus->text();
            QVERIFY2(shown.endsWith(names), qPrintable(shown));
            QCOMPARE(dlg->m_pStatus->toolTip(), dlg->m_strStatus);
            if (c.folderShown) {
                QVERIFY2(shown.startsWith(QStringLiteral("Done: wrote /")), qPrintable(shown));
                QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
                QVERIFY(shown.endsWith(QLatin1Char('/') + names));
                QVERIFY(dlg->m_pStatus->fontMetrics().horizontalAdvance(shown) <=
                        dlg->m_pStatus->width());
            } else {
                QCOMPARE(shown, QStringLiteral("Done: wrote ") + names);
                // Two lines, both inside the Status box.
                const QRect needed = dlg->m_pStatus->fontMetrics().boundingRect(
                    dlg->m_pStatus->contentsRect(), Qt::TextWordWrap, shown);
                QVERIFY(needed.height() <= dlg->m_pStatus->height());
            }
        }
    }

    // Results... shows only what belongs to the loaded table: after a load
    // that failed there is none, and the button is off.
    void failedBrowseTurnsResultsOff() {
        auto dlg = Make();
        m_prompts->answers = {m_dir.filePath(QStringLiteral("run1.txt")),
                              m_dir.filePath(QStringLiteral("missing.txt"))};
        QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
        QTest::mouseClick(dlg->m_pCalculate, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->IsRunning(), 20000);
        // Results is on after a finished run and turns off when the next load fails.
        QVERIFY(dlg->m_pResults->isEnabled());
        QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
        QCOMPARE(m_prompts->errors, QStringList{"Error: Data not loaded"});
        QVERIFY(!dlg->m_pData);
        QVERIFY(!dlg->m_pResults->isEnabled());
    }

    // The table loads on a worker thread: meanwhile the window draws (the
    // progress bar shows the share of the bytes read), says "Loading
    // data...", and Browse, Calculate and Results wait; then the table and
    // the messages are those of any load.
    void loadRunsOnAWorkerThreadAndTheWindowDraws() {
        auto dlg = Make();
        std::atomic<bool> release{false};
        std::atomic<bool> otherThread{false};
        const std::thread::id windowThread = std::this_thread::get_id();
        // Replaces the loader: it reports 300 of 1000 and then waits, up to 2000 × 5 ms = 10 s,
        // until the watch timer releases it. It then loads the real table.
        dlg->m_loadTable = [&](const std::vector<std::string>& paths, const SLoadOptions& options,
                               SLoadReport* report) {
            otherThread = std::this_thread::get_id() != windowThread;
            options.onProgress(300, 1000);
            // Held here until the window has been seen drawing the bar.
            for (int i = 0; i < 2000 && !release.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return LoadProbeTable(paths, options, report);
        };
        struct SSeen {
            bool loading, browse, calculate, results, bar;
            int value;
            QString status;
        };
        QList<SSeen> seen;
        int barPaints = 0;
        CEventCounter paints(dlg->m_pProgress, QEvent::Paint, &barPaints);
        QTimer watch;
        // This timer only fires if the window keeps handling events during the load. It records
        // the state it sees and releases the loader once the bar reads 300 and has been painted.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!dlg->IsLoading())
                return;
            seen.append({dlg->IsLoading(), dlg->m_pBrowse->isEnabled(),
                         dlg->m_pCalculate->isEnabled(), dlg->m_pResults->isEnabled(),
                         dlg->m_pProgress->isVisible(), dlg->m_pProgress->value(),
                         dlg->m_pStatus->text()});
            if (dlg->m_pProgress->value() == 300 && barPaints > 0)
                release = true;
        });
        watch.start(5);
        m_prompts->answers = {m_dir.filePath(QStringLiteral("run1.txt"))};
        // The click returns only after the load has finished, so the watch is stopped and its
        // records are checked afterwards.
        QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
        watch.stop();
        QVERIFY(otherThread);
        QVERIFY(release);
        QVERIFY(!seen.isEmpty());
        for (const SSeen& s : seen) {
            QVERIFY(!s.browse && !s.calculate && !s.results && s.bar);
            QCOMPARE(s.status, QStringLiteral("Loading data..."));
        }
        QVERIFY(
            std::any_of(seen.begin(), seen.end(), [](const SSeen& x) { return x.value == 300; }));
        QVERIFY(barPaints > 0);
        QCOMPARE(dlg->m_strStatus, QStringLiteral("Data loaded: 8 probes, 1 samples"));
        QVERIFY(dlg->m_pData);
        QVERIFY(!dlg->IsLoading());
        QVERIFY(!dlg->m_pProgress->isVisible());
        QVERIFY(dlg->m_pBrowse->isEnabled() && dlg->m_pCalculate->isEnabled());
        QVERIFY(m_prompts->errors.isEmpty());

        // A real file of some megabytes: the bar follows the bytes read to
        // the end, never going back.
        const QString big = m_dir.filePath(QStringLiteral("progress.txt"));
        QVERIFY(WriteGeneratedTable(big.toStdString(), 120000, 3, 4));
        // Setting the hook to nullptr brings back the usual loader, for a real file.
        dlg->m_loadTable = nullptr;
        QList<int> values;
        QObject::connect(dlg->m_pProgress, &QProgressBar::valueChanged,
                         [&](int v) { values << v; });
        m_prompts->answers = {big};
        QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
        QVERIFY(dlg->m_pData);
        QVERIFY(dlg->m_pData->m_nProbes > 100000);
        QVERIFY(values.size() >= 3);
        QCOMPARE(values.back(), 0); // the bar is reset as it hides
        values.removeLast();
        // The last value before the reset is 1000, a full bar, and no value goes down on the way.
        QCOMPARE(values.back(), 1000);
        for (int i = 1; i < values.size(); ++i)
            QVERIFY(values[i] >= values[i - 1]);
    }

    // Exit, Escape or the close box while a table loads ask first: No keeps
    // the load going, Yes stops it at its next progress report and closes
    // the window, with no other message.
    void closingWhileLoadingAsksAndStopsTheLoad() {
        auto dlg = Make();
        bool askedWhileLoading = false;
        std::atomic<int> reports{0};
        bool stopped = false;
        dlg->m_loadTable = [&](const std::vector<std::string>& paths, const SLoadOptions& options,
                               SLoadReport* report) {
            // A long load: a progress report every 10 ms, for up to a minute.
            try {
                // 6000 reports, 10 ms apart: about a minute if nothing stops the load.
                for (int i = 0; i < 6000; ++i) {
                    options.onProgress(i, 6000);
                    ++reports;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            } catch (const std::exception&) {
                stopped = true;
                throw;
            }
            return LoadProbeTable(paths, options, report);
        };
        // No for Escape, No for close(), and Yes for Exit.
        m_prompts->yesNo = {false, false, true};
        // Fires during the load, while Browse is still waiting, and tries Escape, close() and Exit
        // in turn.
        QTimer::singleShot(100, [&] {
            askedWhileLoading = dlg->IsLoading();
            QTest::keyClick(dlg.get(), Qt::Key_Escape);
            QVERIFY(!dlg->close());
            QVERIFY(dlg->IsLoading());
            QTest::mouseClick(dlg->m_pExit, Qt::LeftButton);
        });
        m_prompts->answers = {m_dir.filePath(QStringLiteral("run1.txt"))};
        QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
        QVERIFY(askedWhileLoading);
        QVERIFY(stopped);
        // Fewer than 3000 reports, about 30 s, shows that the load stopped long before its end.
        QVERIFY(reports < 3000);
        QCOMPARE(m_prompts->questions,
                 QStringList(3, QStringLiteral("A table is loading. Stop it and exit?")));
        QVERIFY(!dlg->isVisible());
        QCOMPARE(dlg->result(), int(QDialog::Rejected));
        QVERIFY(m_prompts->errors.isEmpty() && m_prompts->warnings.isEmpty());
    }

    // The ordinary load: the window stays, with the table.
    void aLoadNotStoppedKeepsItsTable() {
        auto dlg = Make();
        m_prompts->answers = {m_dir.filePath(QStringLiteral("run1.txt"))};
        QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
        QVERIFY(dlg->m_pData);
        QVERIFY(m_prompts->questions.isEmpty());
        QCOMPARE(dlg->m_strStatus, QStringLiteral("Data loaded: 8 probes, 1 samples"));
    }

    // A file dropped onto the window loads as Browse would, several files
    // are joined as Browse joins them; a folder is refused with a word, a
    // remote address is not taken, nor anything during a load.
    void droppedFileLoadsAsBrowseWould() {
        auto dlg = Make();
        const QString good = m_dir.filePath(QStringLiteral("run1.txt"));
        // Sends an enter event and, only if it was accepted, a drop. The result is whether the
        // drop was accepted.
        auto drag = [&](const QList<QUrl>& urls) {
            QMimeData mime;
            mime.setUrls(urls);
            QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton,
                                  Qt::NoModifier);
            QApplication::sendEvent(dlg.get(), &enter);
            if (!enter.isAccepted())
                return false;
            QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(dlg.get(), &drop);
            return drop.isAccepted();
        };
        // A folder's drop is accepted but nothing loads; the status line names the folder instead.
        QVERIFY(drag({QUrl::fromLocalFile(m_dir.path())}));
        QVERIFY(dlg->m_strStatus.startsWith(QStringLiteral("A folder is not loaded (")));
        QVERIFY(dlg->m_strStatus.endsWith(QStringLiteral("): drop or choose the files in it")));
        // A remote address is refused already at the enter event, and no table appears.
        QVERIFY(!drag({QUrl(QStringLiteral("https://example.org/t.txt"))}));
        QVERIFY(!dlg->m_pData);
        SetField(dlg->m_pThreshold, QStringLiteral("3"));
        QVERIFY(drag({QUrl::fromLocalFile(good)}));
        QTRY_VERIFY(dlg->m_pData);
        QCOMPARE(dlg->m_pInputFile->text(), good);
        QCOMPARE(dlg->m_strLastInFile, good);
        QCOMPARE(dlg->m_strStepFile, m_dir.filePath(QStringLiteral("run1.step.txt")));
        QCOMPARE(dlg->m_strStatus, QStringLiteral("Data loaded: 8 probes, 1 samples"));
        // threshold 3 was typed before the drop, so the drop read the fields.
        QCOMPARE(dlg->m_threshold, 3.0f); // the fields were read, as Browse reads them
        // Several files: joined into one table, as Browse joins them.
        QVERIFY(drag({QUrl::fromLocalFile(good), QUrl::fromLocalFile(good)}));
        // The same file dropped twice is joined into one table with two samples.
        QTRY_COMPARE(dlg->LoadReport().inputFiles, 2);
        QCOMPARE(dlg->m_pData->m_nSamples, 2);
        QCOMPARE(dlg->m_strInputFiles, QStringList({good, good}));
        m_prompts->warnings.clear();
        // A file that does not load: the same error as after Browse.
        QVERIFY(drag({QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("missing.txt")))}));
        QTRY_COMPARE(m_prompts->errors, QStringList{"Error: Data not loaded"});
        QVERIFY(!dlg->m_pData);
        // Not while a table loads.
        dlg->m_loadTable = [&](const std::vector<std::string>& paths, const SLoadOptions& options,
                               SLoadReport* report) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return LoadProbeTable(paths, options, report);
        };
        // The delayed loader keeps the Browse load working when the drop at 50 ms arrives, so that
        // drop must be refused.
        bool takenWhileLoading = true;
        QTimer::singleShot(50, [&] { takenWhileLoading = drag({QUrl::fromLocalFile(good)}); });
        m_prompts->answers = {good};
        QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
        QVERIFY(!takenWhileLoading);
    }

    // levelmap FILE: the window loads FILE (relative to the current folder)
    // as soon as it shows, as Browse would.
    void commandLineFileLoadsAtStart() {
        const QString previous = QDir::currentPath();
        // Sets the current folder to m_dir so that the relative name run1.txt is found there; the
        // folder is restored afterwards.
        QVERIFY(QDir::setCurrent(m_dir.path()));
        CLevelmapApp app;
        app.m_strOpenFile = QStringLiteral("run1.txt");
        app.m_strSettingsPath = Ini();
        QString field, status;
        QTimer poll;
        // InitInstance shows the window modally. This timer waits until the window has its table,
        // records the field and status, and rejects the window. InitInstance then returns false.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dlg = qobject_cast<CLevelmapDlg*>(QApplication::activeModalWidget());
            if (dlg == nullptr || !dlg->m_pData)
                return;
            field = dlg->m_pInputFile->text();
            status = dlg->m_strStatus;
            dlg->reject();
        });
        poll.start(10);
        QVERIFY(!app.InitInstance());
        poll.stop();
        QDir::setCurrent(previous);
        QCOMPARE(field, m_dir.filePath(QStringLiteral("run1.txt")));
        QCOMPARE(status, QStringLiteral("Data loaded: 8 probes, 1 samples"));
        QCOMPARE(Stored(QStringLiteral("File/inFile")).toString(),
                 m_dir.filePath(QStringLiteral("run1.txt")));
    }

    // The SEG box makes the run write STEM.seg too, and Done names it; a file
    // that cannot be written is reported with its name and reason, never Done.
    // The outlier control: auto at first, kept in the settings file; a run
    // that smoothed says so, with the count of values changed, after Done.
    void outlierControlAndStatus() {
        {
            auto dlg = Make();
            // The outlier control starts at auto and must not overlap minDiff or the SEG box.
            // Choosing smooth is stored as the text smooth.
            QCOMPARE(dlg->m_pOutliers->currentText(), QStringLiteral("auto"));
            QVERIFY(!dlg->m_pOutliers->geometry().intersects(dlg->m_pMinDiff->geometry()));
            QVERIFY(!dlg->m_pOutliers->geometry().intersects(dlg->m_pSeg->geometry()));
            dlg->m_pOutliers->setCurrentIndex(dlg->m_pOutliers->findText(QStringLiteral("smooth")));
            QVERIFY(dlg->UpdateData(true));
            QCOMPARE(dlg->m_outliers, EOutlierMode::Smooth);
        }
        QCOMPARE(Stored(QStringLiteral("Param/outliers")).toString(), QStringLiteral("smooth"));
        auto dlg = Make();
        QCOMPARE(dlg->m_pOutliers->currentText(), QStringLiteral("smooth"));
        std::string spiked = "pID\tName\tChr\tPos\tS\n";
        // 60 values alternating between 0.1 and -0.1, with a single 5 at probe 30, so the run
        // reports 1 value changed.
        for (int i = 0; i < 60; ++i)
            spiked += "p" + std::to_string(i) + "\tp\t1\t" + std::to_string(i + 1) + "\t" +
                      (i == 30 ? "5"
                       : i % 2 ? "0.1"
                               : "-0.1") +
                      "\n";
        const QString input = m_dir.filePath(QStringLiteral("spiked.txt"));
        WriteText(input, spiked.c_str());
        m_prompts->answers = {input};
        QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
        QTest::mouseClick(dlg->m_pCalculate, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->IsRunning(), 20000);
        QVERIFY2(dlg->m_strStatus.endsWith(QStringLiteral(
                     "; Outliers smoothed (10 neighbours, limit 4, pull 2): 1 value changed")),
                 qPrintable(dlg->m_strStatus));
        dlg->m_pOutliers->setCurrentIndex(dlg->m_pOutliers->findText(QStringLiteral("auto")));
    }

    void segFileAndOutputErrors() {
        const QString input = m_dir.filePath(QStringLiteral("two.txt"));
        WriteText(input, TwoSampleTable().toLatin1().constData());
        auto dlg = Make();
        m_prompts->answers = {input};
        QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
        SetField(dlg->m_pThreshold, QStringLiteral("4"));
        // Space toggles the SEG box on, and Done then names two.seg as well.
        QTest::keyClick(dlg->m_pSeg, Qt::Key_Space);
        QTest::mouseClick(dlg->m_pCalculate, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->IsRunning(), 20000);
        QCOMPARE(dlg->m_strStatus, "Done: wrote " +
                                       m_dir.filePath(QStringLiteral("two.intrvl.txt")) +
                                       ", two.step.txt and two.seg");
        const QString seg = ReadText(m_dir.filePath(QStringLiteral("two.seg")));
        QVERIFY(
            seg.startsWith(QStringLiteral("ID\tchrom\tloc.start\tloc.end\tnum.mark\tseg.mean\n")));
        QVERIFY(seg.contains(QStringLiteral("\nG\t1\t")));

        // A folder where the interval file should go.
        QFile::remove(m_dir.filePath(QStringLiteral("two.intrvl.txt")));
        // A folder named two.intrvl.txt makes opening that output fail.
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("two.intrvl.txt"))));
        const QString stepBefore = ReadText(m_dir.filePath(QStringLiteral("two.step.txt")));
        QTest::mouseClick(dlg->m_pCalculate, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->IsRunning(), 20000);
        QCOMPARE(m_prompts->errors, QStringList{"Error: Could not open output file"});
        QVERIFY2(m_prompts->errorDetails.front().contains(
                     m_dir.filePath(QStringLiteral("two.intrvl.txt"))),
                 qPrintable(m_prompts->errorDetails.front()));
        QVERIFY(dlg->m_strStatus.startsWith(QStringLiteral("Error: Could not open output file: ")));
        // The earlier files stay as they were.
        QCOMPARE(ReadText(m_dir.filePath(QStringLiteral("two.step.txt"))), stepBefore);
        // Removes the folder, so later tests can write two.intrvl.txt again.
        QDir(m_dir.filePath(QStringLiteral("two.intrvl.txt"))).removeRecursively();
    }

    // What the run warns of comes in one box after it, and Done still stands:
    // a clean stepped profile has a noise estimate of 0.
    void runWarningsAfterDone() {
        const QString input = m_dir.filePath(QStringLiteral("two.txt"));
        // Steps of exactly 0 and 1 with no noise at all.
        WriteText(input, "pID\tName\tChr\tPos\tClean\n"
                         "a\ta\t1\t10\t0\n"
                         "b\tb\t1\t20\t0\n"
                         "c\tc\t1\t30\t1\n"
                         "d\td\t1\t40\t1\n"
                         "e\te\t1\t50\t0\n"
                         "f\tf\t1\t60\t0\n");
        auto dlg = Make();
        m_prompts->answers = {input};
        QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
        QVERIFY(m_prompts->warnings.isEmpty());
        QTest::mouseClick(dlg->m_pCalculate, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->IsRunning(), 20000);
        QCOMPARE(m_prompts->warnings.size(), 1);
        QVERIFY2(m_prompts->warnings.front().startsWith(
                     QStringLiteral("The calculation gave these warnings:")) &&
                     m_prompts->warnings.front().contains(QStringLiteral("noise estimate is 0")),
                 qPrintable(m_prompts->warnings.front()));
        QVERIFY(dlg->m_strStatus.startsWith(QStringLiteral("Done: wrote ")));
    }

    // The Results button stands in the button row between Calculate and Help
    // without touching either, its text whole.
    void resultsButtonPlace() {
        auto dlg = Make();
        const QRect r = dlg->m_pResults->geometry();
        QCOMPARE(r.top(), dlg->m_pCalculate->geometry().top());
        QCOMPARE(r.height(), dlg->m_pCalculate->geometry().height());
        // Results lies strictly between Calculate and Help in the same row, at the same height.
        // Its text, plus 8 pixels, must fit its width.
        QVERIFY(r.left() > dlg->m_pCalculate->geometry().right() + 1);
        QVERIFY(r.right() + 1 < dlg->m_pHelp->geometry().left());
        QVERIFY(dlg->m_pResults->fontMetrics().horizontalAdvance(dlg->m_pResults->text()) + 8 <=
                r.width());
        QCOMPARE(dlg->m_pResults->text(), QStringLiteral("Results..."));
        QVERIFY(!dlg->m_pResults->isEnabled());
    }

    // After Calculate: open the results, choose a sample, read the mouse,
    // click a chromosome and go back, read the summary.
    void resultsWindowAfterCalculate() {
        const QString input = m_dir.filePath(QStringLiteral("two.txt"));
        WriteText(input, TwoSampleTable().toLatin1().constData());
        auto dlg = Make();
        m_prompts->answers = {input};
        QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
        QVERIFY(!dlg->m_pResults->isEnabled());
        SetField(dlg->m_pThreshold, QStringLiteral("4"));
        QTest::mouseClick(dlg->m_pCalculate, Qt::LeftButton);
        QVERIFY(!dlg->m_pResults->isEnabled()); // while it runs
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->IsRunning(), 20000);
        QVERIFY(dlg->m_strStatus.startsWith(QStringLiteral("Done")));
        QVERIFY(dlg->m_pResults->isEnabled());
        QTest::mouseClick(dlg->m_pResults, Qt::LeftButton);
        CResultsWindow* results = dlg->ResultsWindow();
        QVERIFY(results);
        QVERIFY(results->isVisible());
        // Two samples in the chooser, four tabs, and the genome view at first, with Back off.
        QCOMPARE(results->m_pSample->count(), 2);
        QCOMPARE(results->m_pSample->itemText(1), QStringLiteral("L"));
        QCOMPARE(results->m_pTabs->count(), 4);
        QCOMPARE(results->m_pGenome->Request().view, EPlotView::Genome);
        QVERIFY(!results->m_pBack->isEnabled());

        // The summary: one row per sample, the gain of G and the loss of L.
        QCOMPARE(results->m_pSummary->rowCount(), 2);
        auto cell = [&](int row, int column) {
            return results->m_pSummary->item(row, column)->text();
        };
        QCOMPARE(cell(0, 1), QStringLiteral("G"));
        // Columns 4 and 5 of the summary are counts: G has one gain and no loss, L the reverse.
        QCOMPARE((QStringList{cell(0, 4), cell(0, 5), cell(1, 4), cell(1, 5)}),
                 (QStringList{"1", "0", "0", "1"}));
        QCOMPARE(cell(0, 6), QStringLiteral("25.00%")); // 10 of 40 probes
        QVERIFY(cell(0, 3) != QStringLiteral("-"));
        // Made from the run's segments, it is the summary the run's levels
        // give, as a step file read back shows it.
        {
            // A second window built from the run's levels must give the same summary text as the
            // one opened by the button.
            CResultsWindow fromLevels(nullptr, m_prompts);
            fromLevels.SetResults(dlg->m_pResult, dlg->m_threshold, dlg->m_minDiff,
                                  QStringLiteral("two"));
            QCOMPARE(fromLevels.SummaryText(), results->SummaryText());
        }

        // Sample L; the mouse over its loss on chromosome 2.
        results->m_pSample->setCurrentIndex(1);
        QCOMPARE(results->m_pGenome->Request().sample, 1);
        CPlotWidget* genome = results->m_pGenome;
        const SPlotData& data = *genome->Data();
        QCOMPARE(data.runs.size(), size_t(2));
        // Maps a run's middle to a pixel: (xStart + xWidth / 2) / genomeWidth of the frame's width
        // from its left, and the given fraction of its height from its top.
        auto pointOn = [&](CPlotWidget* plot, const SPlotRun& run, double height) {
            const QRectF frame = PlotFrame(data, plot->Request(), QRectF(plot->rect()));
            return QPoint(int(frame.left() +
                              (run.xStart + run.xWidth * 0.5) / data.genomeWidth * frame.width()),
                          int(frame.top() + frame.height() * height));
        };
        auto hover = [](CPlotWidget* plot, QPoint at) {
            QMouseEvent move(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(plot, &move);
        };
        const QPoint overLoss = pointOn(genome, data.runs[1], 0.5);
        hover(genome, overLoss);
        QVERIFY2(results->m_pWhere->text().startsWith(QStringLiteral("Chr 2, ")),
                 qPrintable(results->m_pWhere->text()));
        QVERIFY2(results->m_pWhere->text().contains(QStringLiteral("level -")),
                 qPrintable(results->m_pWhere->text()));

        // A click on chromosome 2 shows it alone; Back shows the genome.
        QTest::mouseClick(genome, Qt::LeftButton, {}, overLoss);
        QCOMPARE(genome->Request().view, EPlotView::Chromosome);
        QCOMPARE(genome->Request().run, 1);
        QCOMPARE(genome->Request().sample, 1);
        QVERIFY(results->m_pBack->isEnabled());
        QCOMPARE(results->m_pView->text(), QStringLiteral("Chromosome 2"));
        // Another sample keeps the chromosome.
        results->m_pSample->setCurrentIndex(0);
        QCOMPARE(genome->Request().view, EPlotView::Chromosome);
        QCOMPARE(genome->Request().sample, 0);
        QTest::mouseClick(results->m_pBack, Qt::LeftButton);
        QCOMPARE(genome->Request().view, EPlotView::Genome);
        QVERIFY(!results->m_pBack->isEnabled());
        // A click outside the plotting area changes nothing.
        QTest::mouseClick(genome, Qt::LeftButton, {}, QPoint(1, 1));
        QCOMPARE(genome->Request().view, EPlotView::Genome);

        // The mouse over the heatmap names the sample of its row.
        results->m_pTabs->setCurrentIndex(CResultsWindow::kHeatmapTab);
        CPlotWidget* heatmap = results->m_pHeatmap;
        hover(heatmap, pointOn(heatmap, data.runs[0], 0.25));
        QVERIFY2(results->m_pWhere->text().startsWith(QStringLiteral("G: Chr 1, ")),
                 qPrintable(results->m_pWhere->text()));

        // A second run hands its results to the open window.
        SetField(dlg->m_pThreshold, QStringLiteral("100"));
        QTest::mouseClick(dlg->m_pCalculate, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->IsRunning(), 20000);
        QCOMPARE(results->m_pSummary->item(0, 4)->text(), QStringLiteral("0"));
        QVERIFY(results->isVisible());

        // Browse closes it: its pictures were of the table replaced. Nothing
        // keeps that table or its levels any longer (the window shares them
        // rather than copying), so their memory is free for the next one.
        const std::weak_ptr<CProbeTable> replaced = dlg->m_pData;
        const std::weak_ptr<const CLevelTable> replacedLevels = dlg->m_pResult;
        QVERIFY(!replaced.expired() && !replacedLevels.expired());
        m_prompts->answers = {input};
        QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
        QVERIFY(!results->isVisible());
        QVERIFY(replaced.expired());
        QVERIFY(replacedLevels.expired());
        QVERIFY(genome->Data() == nullptr);
        QVERIFY(dlg->m_pData);
    }

    // Every view exports to PNG, SVG and PDF, the format following the
    // chosen name; a name of another kind is refused, Cancel writes nothing.
    void resultsExport() {
        const QString input = m_dir.filePath(QStringLiteral("two.txt"));
        WriteText(input, TwoSampleTable().toLatin1().constData());
        auto dlg = Make();
        m_prompts->answers = {input};
        QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
        SetField(dlg->m_pThreshold, QStringLiteral("4"));
        QTest::mouseClick(dlg->m_pCalculate, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->IsRunning(), 20000);
        QTest::mouseClick(dlg->m_pResults, Qt::LeftButton);
        CResultsWindow* results = dlg->ResultsWindow();
        QVERIFY(results);

        const QString stem = m_dir.filePath(QStringLiteral("two"));
        const struct {
            int tab;
            bool chromosome;
            const char* suggested; // after the stem
        } views[] = {
            {CResultsWindow::kGenomeTab, false, ".G.genome.png"},
            {CResultsWindow::kGenomeTab, true, ".G.chr2.png"},
            {CResultsWindow::kPenetranceTab, false, ".penetrance.png"},
            {CResultsWindow::kHeatmapTab, false, ".heatmap.png"},
        };
        int n = 0;
        for (const auto& v : views) {
            results->m_pTabs->setCurrentIndex(v.tab);
            // ShowChromosome(1) shows the second chromosome, named chr2 in the suggested export
            // name.
            if (v.chromosome)
                results->ShowChromosome(1);
            else if (v.tab == CResultsWindow::kGenomeTab)
                results->ShowGenome();
            // The upper-case SVG still gives SVG, so the extension's case does not change the
            // format.
            for (const QString ext : {"png", "SVG", "pdf"}) {
                const QString path = m_dir.filePath(QStringLiteral("out%1.%2").arg(n++).arg(ext));
                m_prompts->exports = QStringList{path};
                m_prompts->suggestedExports.clear();
                QTest::mouseClick(results->m_pExport, Qt::LeftButton);
                QCOMPARE(m_prompts->suggestedExports,
                         QStringList{stem + QString::fromLatin1(v.suggested)});
                QVERIFY2(m_prompts->errors.isEmpty(),
                         qPrintable(m_prompts->errorDetails.join(QLatin1Char(';'))));
                QFile f(path);
                QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
                const QByteArray bytes = f.readAll();
                if (ext == QStringLiteral("png")) {
                    QImage image;
                    QVERIFY(image.loadFromData(bytes, "PNG"));
                    QVERIFY(image.width() >= 800);
                } else if (ext == QStringLiteral("SVG")) {
                    QXmlStreamReader xml(bytes);
                    int elements = 0;
                    bool svgRoot = false;
                    while (!xml.atEnd())
                        if (xml.readNext() == QXmlStreamReader::StartElement) {
                            if (elements == 0)
                                svgRoot = xml.name() == QStringLiteral("svg");
                            ++elements;
                        }
                    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
                    QVERIFY(svgRoot);
                    QVERIFY(elements > 10);
                } else {
                    QVERIFY(bytes.startsWith("%PDF"));
                    // Exactly one /Type /Page (the [^s] leaves /Pages out), so the PDF has a
                    // single page.
                    QCOMPARE(QString::fromLatin1(bytes).count(
                                 QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))),
                             1);
                }
                QCOMPARE(results->m_pWhere->text(), "Saved " + path);
            }
        }
        // Another extension: an error names the file, nothing is written.
        const QString text = m_dir.filePath(QStringLiteral("picture.txt"));
        m_prompts->exports = QStringList{text};
        QTest::mouseClick(results->m_pExport, Qt::LeftButton);
        QCOMPARE(m_prompts->errors, QStringList{"Error: Picture not saved"});
        QVERIFY(m_prompts->errorDetails.front().startsWith(text));
        QVERIFY(!QFileInfo::exists(text));
        // Cancel: nothing happens.
        m_prompts->exports.clear();
        QTest::mouseClick(results->m_pExport, Qt::LeftButton);
        QCOMPARE(m_prompts->errors.size(), 1);
        // The summary exports as a tab-separated table: the header and a row
        // per sample, as the tab shows them.
        results->m_pTabs->setCurrentIndex(CResultsWindow::kSummaryTab);
        QVERIFY(results->m_pExport->isEnabled());
        const QString tsv = m_dir.filePath(QStringLiteral("summary-out.tsv"));
        m_prompts->exports = QStringList{tsv};
        m_prompts->suggestedExports.clear();
        QTest::mouseClick(results->m_pExport, Qt::LeftButton);
        QCOMPARE(m_prompts->suggestedExports, QStringList{stem + QStringLiteral(".summary.tsv")});
        QFile written(tsv);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(written.readAll()).split(QLatin1Char('\n'));
        // The header, G, L, and the empty text after the last newline.
        QCOMPARE(lines.size(), 4); // header, G, L and the empty text after the last newline
        QVERIFY(lines[0].startsWith(QStringLiteral("Sample\tName\tNoise\t")));
        QCOMPARE(lines[1].split(QLatin1Char('\t')).value(1), QStringLiteral("G"));
        QCOMPARE(lines[1].split(QLatin1Char('\t')).size(), results->m_pSummary->columnCount());
        QCOMPARE(lines[3], QString());
    }

    // A table whose step file exists (an earlier run) can show its results
    // at once; a step file of another table is refused with the reason.
    void resultsFromAnEarlierStepFile() {
        const QString input = m_dir.filePath(QStringLiteral("two.txt"));
        WriteText(input, TwoSampleTable().toLatin1().constData());
        {
            auto dlg = Make();
            m_prompts->answers = {input};
            QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
            SetField(dlg->m_pThreshold, QStringLiteral("4"));
            QTest::mouseClick(dlg->m_pCalculate, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!dlg->IsRunning(), 20000);
        }
        auto dlg = Make();
        m_prompts->answers = {input};
        QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
        QVERIFY(dlg->m_pResults->isEnabled());
        QTest::mouseClick(dlg->m_pResults, Qt::LeftButton);
        QVERIFY(m_prompts->errors.isEmpty());
        CResultsWindow* results = dlg->ResultsWindow();
        QVERIFY(results && results->isVisible());
        QCOMPARE(results->m_pSummary->rowCount(), 2);
        QCOMPARE(results->m_pSummary->item(0, 4)->text(), QStringLiteral("1"));
        // Which threshold made the file is not known.
        QCOMPARE(results->m_pSummary->item(0, 3)->text(), QStringLiteral("-"));
        results->close();

        // The step file of another table.
        WriteText(m_dir.filePath(QStringLiteral("two.step.txt")), kTable);
        // kTable is a different table, so its step file is refused and the results window stays
        // closed.
        QTest::mouseClick(dlg->m_pResults, Qt::LeftButton);
        QCOMPARE(m_prompts->errors, QStringList{"Error: Results not loaded"});
        QVERIFY(m_prompts->errorDetails.front().contains(QStringLiteral("two.step.txt")));
        QVERIFY(!results->isVisible());
    }

    void browserCommandRule() {
        // A leading quote pairs with the last quote in the text, and both are dropped; with no
        // closing quote the text stays whole. Unquoted text is cut after .exe, and text without
        // .exe stays whole. An empty command gives an empty program.
        const struct {
            const char* command;
            const char* program;
        } cases[] = {
            {"\"C:\\Program Files\\Web\\browser.exe\" -nohome",
             "C:\\Program Files\\Web\\browser.exe"},
            {"\"C:\\Web\\b.exe\" -url \"%1\"", "C:\\Web\\b.exe\" -url \"%1"},
            {"C:\\Program Files\\Web\\browser.exe -nohome", "C:\\Program Files\\Web\\browser.exe"},
            {"C:\\Web\\browser.exe", "C:\\Web\\browser.exe"},
            {"\\browser -x", "\\browser -x"},
            {"browser -x", "browser -x"},
            {"\"C:\\Web\\b.exe -x", "\"C:\\Web\\b.exe -x"},
            {"", ""},
        };
        for (const auto& c : cases)
            QCOMPARE(QString::fromStdString(ExtractBrowserProgram(c.command)),
                     QString::fromLatin1(c.program));
    }

    // Calculate on the two-sample table, then the results window.
    CResultsWindow* ResultsOfTwo(std::unique_ptr<CLevelmapDlg>& dlg) {
        // Returns null if the run does not end within 20 s. The caller's dlg owns the window, and
        // the results window is reached through it.
        const QString input = m_dir.filePath(QStringLiteral("two.txt"));
        WriteText(input, TwoSampleTable().toLatin1().constData());
        dlg = Make();
        m_prompts->answers = {input};
        QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
        SetField(dlg->m_pThreshold, QStringLiteral("4"));
        QTest::mouseClick(dlg->m_pCalculate, Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return !dlg->IsRunning(); }, 20000))
            return nullptr;
        QTest::mouseClick(dlg->m_pResults, Qt::LeftButton);
        return dlg->ResultsWindow();
    }
    // A vertical angle delta of 120 is one notch of the wheel. Positive values zoom in and
    // negative ones zoom out.
    static void Wheel(QWidget* w, QPointF at, int delta) {
        QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &wheel);
    }
    // Press, then four moves at quarters of the way, then release, all with the left button and
    // the given modifiers.
    static void Drag(QWidget* w, QPointF from, QPointF to, Qt::KeyboardModifiers mods) {
        QMouseEvent press(QEvent::MouseButtonPress, from, w->mapToGlobal(from), Qt::LeftButton,
                          Qt::LeftButton, mods);
        QApplication::sendEvent(w, &press);
        for (int k = 1; k <= 4; ++k) {
            const QPointF at = from + (to - from) * (k / 4.0);
            QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton,
                             Qt::LeftButton, mods);
            QApplication::sendEvent(w, &move);
        }
        QMouseEvent release(QEvent::MouseButtonRelease, to, w->mapToGlobal(to), Qt::LeftButton,
                            Qt::NoButton, mods);
        QApplication::sendEvent(w, &release);
    }
    // The x range a plot shows.
    static std::pair<double, double> Range(const CPlotWidget* plot) {
        double lo = 0.0, hi = 0.0;
        // ViewRange gives the axis range the current request shows on the plot's data.
        ViewRange(*plot->Data(), plot->Request(), &lo, &hi);
        return {lo, hi};
    }

    // The wheel zooms about the mouse (the point under it stays), into a
    // chromosome's positions once within one; a drag pans, Shift+drag zooms
    // to the stretch it spans; the keys zoom, pan, go Back and Home.
    void plotZoomsAndPans() {
        std::unique_ptr<CLevelmapDlg> dlg;
        CResultsWindow* results = ResultsOfTwo(dlg);
        QVERIFY(results);
        CPlotWidget* genome = results->m_pGenome;
        const SPlotData& data = *genome->Data();
        QVERIFY(!results->m_pHome->isEnabled());
        QRectF frame = PlotFrame(data, genome->Request(), QRectF(genome->rect()));
        // Over chromosome 1, a quarter along the genome axis.
        const QPointF at(frame.left() + frame.width() * 0.25, frame.center().y());
        // Turns a pixel x into an axis value, using the range and frame of the moment, so it
        // follows each zoom.
        auto axisAt = [&](QPointF p) {
            const auto [lo, hi] = Range(genome);
            const QRectF f = PlotFrame(data, genome->Request(), QRectF(genome->rect()));
            return lo + (p.x() - f.left()) / f.width() * (hi - lo);
        };
        const double before = axisAt(at);
        const QString probeBefore = DescribeHit(data, genome->Request(), genome->HitAt(at));
        Wheel(genome, at, 360); // three notches in: 0.8^3 of the span
        QCOMPARE(genome->Request().view, EPlotView::Genome);
        QVERIFY(genome->Request().Zoomed());
        auto [lo, hi] = Range(genome);
        // Three notches leave 0.8^3 = 0.512 of the genome's width, and the axis value under the
        // mouse stays the same.
        QVERIFY(std::fabs((hi - lo) - 0.512 * data.genomeWidth) < 1e-6 * data.genomeWidth);
        QVERIFY(std::fabs(axisAt(at) - before) < 1e-6 * data.genomeWidth);
        QCOMPARE(DescribeHit(data, genome->Request(), genome->HitAt(at)), probeBefore);
        QVERIFY(results->m_pBack->isEnabled());
        QVERIFY(results->m_pHome->isEnabled());
        // Further in: the stretch lies within chromosome 1, shown by position.
        Wheel(genome, at, 360);
        QCOMPARE(genome->Request().view, EPlotView::Chromosome);
        QCOMPARE(genome->Request().run, 0);
        QVERIFY(genome->Request().Zoomed());
        QVERIFY2(results->m_pView->text().startsWith(QStringLiteral("Chromosome 1, ")),
                 qPrintable(results->m_pView->text()));
        QCOMPARE(DescribeHit(data, genome->Request(), genome->HitAt(at)), probeBefore);
        QVERIFY(probeBefore.contains(QStringLiteral(": probe p")));

        // A drag 100 pixels to the right shows what lay to the left.
        frame = PlotFrame(data, genome->Request(), QRectF(genome->rect()));
        std::tie(lo, hi) = Range(genome);
        const auto zoomed = genome->Request();
        Drag(genome, frame.center(), frame.center() + QPointF(100, 0), Qt::NoModifier);
        auto [panLo, panHi] = Range(genome);
        QVERIFY(std::fabs((panHi - panLo) - (hi - lo)) < 1e-6 * (hi - lo));
        // Dragging right by 100 pixels moves the range left by 100 / frame width of its span, and
        // the span itself stays the same.
        QVERIFY(std::fabs((lo - panLo) - 100.0 / frame.width() * (hi - lo)) < 1e-6 * (hi - lo));
        QCOMPARE(genome->Request().view, EPlotView::Chromosome);
        // Back: the view before the drag.
        QTest::mouseClick(results->m_pBack, Qt::LeftButton);
        QCOMPARE(Range(genome), std::make_pair(lo, hi));

        // Shift+drag over the frame's middle fifth zooms to it.
        const double x0 = frame.left() + frame.width() * 0.4;
        const double x1 = frame.left() + frame.width() * 0.6;
        Drag(genome, QPointF(x0, frame.center().y()), QPointF(x1, frame.center().y()),
             Qt::ShiftModifier);
        auto [bandLo, bandHi] = Range(genome);
        // Shift+drag from 0.4 to 0.6 of the frame gives exactly that part of the range.
        QVERIFY(std::fabs(bandLo - (lo + 0.4 * (hi - lo))) < 1e-6 * (hi - lo));
        QVERIFY(std::fabs(bandHi - (lo + 0.6 * (hi - lo))) < 1e-6 * (hi - lo));

        // The keys: - doubles the span, + halves it, Left pans, Backspace
        // goes back, Home shows the whole genome.
        genome->setFocus();
        const double band = bandHi - bandLo;
        QTest::keyClick(genome, Qt::Key_Minus);
        QVERIFY(std::fabs((Range(genome).second - Range(genome).first) - 2.0 * band) < 1e-6 * band);
        QTest::keyClick(genome, Qt::Key_Plus);
        QVERIFY(std::fabs((Range(genome).second - Range(genome).first) - band) < 1e-6 * band);
        const double beforeLeft = Range(genome).first;
        QTest::keyClick(genome, Qt::Key_Left);
        // Left moves the range by a quarter of its span.
        QVERIFY(std::fabs((beforeLeft - Range(genome).first) - band / 4.0) < 1e-6 * band);
        QTest::keyClick(genome, Qt::Key_Backspace);
        QCOMPARE(Range(genome), std::make_pair(bandLo, bandHi));
        QTest::keyClick(genome, Qt::Key_Home);
        QCOMPARE(genome->Request().view, EPlotView::Genome);
        QVERIFY(!genome->Request().Zoomed());
        QVERIFY(!results->m_pHome->isEnabled());
        // Zoomed out past a chromosome's ends, the genome view takes over.
        results->ShowChromosome(0);
        frame = PlotFrame(data, genome->Request(), QRectF(genome->rect()));
        // One notch out from a whole chromosome goes past its ends, so the genome view takes over,
        // still zoomed.
        Wheel(genome, frame.center(), -120);
        QCOMPARE(genome->Request().view, EPlotView::Genome);
        QVERIFY(genome->Request().Zoomed());
        // zoomed was declared with auto, so it holds a copy of the request taken before the drag.
        QCOMPARE(zoomed.view, EPlotView::Chromosome);
    }

    // Find: a region, a probe ID or a name (any case) zooms there and marks
    // the probes; the names complete; what matches nothing is said.
    void findBoxZoomsAndMarks() {
        std::unique_ptr<CLevelmapDlg> dlg;
        CResultsWindow* results = ResultsOfTwo(dlg);
        QVERIFY(results);
        CPlotWidget* genome = results->m_pGenome;
        const SPlotData& data = *genome->Data();
        QCompleter* completer = results->m_pFind->completer();
        QVERIFY(completer);
        QCOMPARE(completer->model()->rowCount(), 40);
        completer->setCompletionPrefix(QStringLiteral("N1"));
        // The prefix matches regardless of case: n1 and n10 to n19, 11 names in all.
        QCOMPARE(completer->completionCount(), 11); // n1, n10 .. n19

        const struct {
            const char* text;
            int run;
            std::vector<int> marks;
            // Probe IDs and names zoom around the probe and mark it. Regions give exact ranges:
            // chr2:3M-5M and 2:3,000,000-5,000,000 both mean 3e6 to 5e6 on run 1, and 3.5-4.5Mb
            // means 3.5e6 to 4.5e6.
            double lo, hi; // the range shown; 0, 0: around the marks
        } cases[] = {
            {"p7", 0, {7}, 0, 0},
            {"N27", 1, {27}, 0, 0},
            {"chr2:3M-5M", 1, {}, 3.0e6, 5.0e6},
            {"2:3,000,000-5,000,000", 1, {}, 3.0e6, 5.0e6},
            {"chr1:3.5-4.5Mb", 0, {}, 3.5e6, 4.5e6},
        };
        for (const auto& c : cases) {
            results->m_pTabs->setCurrentIndex(CResultsWindow::kHeatmapTab);
            SetField(results->m_pFind, QString::fromLatin1(c.text));
            QTest::keyClick(results->m_pFind, Qt::Key_Return);
            // Find switches to the genome tab whichever tab was showing.
            QCOMPARE(results->m_pTabs->currentIndex(), int(CResultsWindow::kGenomeTab));
            const SPlotRequest& r = genome->Request();
            QCOMPARE(r.view, EPlotView::Chromosome);
            QCOMPARE(r.run, c.run);
            QCOMPARE(r.marks, c.marks);
            QVERIFY(r.Zoomed());
            if (c.marks.empty()) {
                QCOMPARE(r.xLo, c.lo);
                QCOMPARE(r.xHi, c.hi);
            } else {
                const double p = data.positions[size_t(c.marks[0])];
                QVERIFY(r.xLo < p && p < r.xHi);
                QVERIFY2(results->m_pWhere->text().startsWith(QStringLiteral("Found 1 probe")),
                         qPrintable(results->m_pWhere->text()));
            }
        }
        // The marked probe is drawn: an orange line where it stands.
        SetField(results->m_pFind, QStringLiteral("p7"));
        QTest::keyClick(results->m_pFind, Qt::Key_Return);
        const QImage picture = genome->Picture();
        const QRectF frame = PlotFrame(data, genome->Request(), QRectF(genome->rect()));
        const auto [lo, hi] = Range(genome);
        // The pixel column where probe 7 is drawn, from its position within the range shown.
        const int x = int((data.positions[7] - lo) / (hi - lo) * frame.width() + frame.left());
        bool orange = false;
        for (int dx = -1; dx <= 1; ++dx) {
            // Samples 10% down the frame, one pixel either side, looking for a strong orange: red
            // over 200, green between 90 and 160, blue under 60.
            const QColor c = picture.pixelColor(x + dx, int(frame.top() + frame.height() * 0.1));
            orange =
                orange || (c.red() > 200 && c.green() > 90 && c.green() < 160 && c.blue() < 60);
        }
        QVERIFY(orange);

        const struct {
            const char* text;
            const char* message;
        } misses[] = {
            {"BRCA1", "No probe ID or name \"BRCA1\""},
            {"chr9:1-2M", "No chromosome chr9"},
            {"chr1:5M-4M", "'chr1:5M-4M' is not a region"},
        };
        // A miss must leave the view as it was, so xLo is compared with the request saved here.
        const SPlotRequest shown = genome->Request();
        for (const auto& m : misses) {
            SetField(results->m_pFind, QString::fromLatin1(m.text));
            QVERIFY(!results->OnFind());
            QVERIFY2(results->m_pWhere->text().startsWith(QString::fromLatin1(m.message)),
                     qPrintable(results->m_pWhere->text()));
            QCOMPARE(genome->Request().xLo, shown.xLo);
        }
    }

    // The units of positions: guessed from a table in kb, said in the status
    // line, used by the hover text; a unit chosen in the results window is
    // kept in the settings for that file, a new file is guessed again.
    void positionUnitsGuessedAndKept() {
        QString kb = QStringLiteral("pID\tName\tChr\tPos\tS\n");
        // Three chromosomes of 10 probes, at positions 1000 to 136000 in steps of 15000. That
        // spacing gets the table guessed to be in kb, so the hover shows 1,000,000 bp for the
        // first probe.
        for (int chr = 1; chr <= 3; ++chr)
            for (int k = 0; k < 10; ++k)
                kb += QStringLiteral("c%1p%2\tg%1\t%1\t%3\t%4\n")
                          .arg(chr)
                          .arg(k)
                          .arg(1000 + 15000 * k)
                          .arg(chr == 2 ? 1.0 : 0.0);
        const QString input = m_dir.filePath(QStringLiteral("kb.txt"));
        const QString other = m_dir.filePath(QStringLiteral("kb2.txt"));
        WriteText(input, kb.toLatin1().constData());
        WriteText(other, kb.toLatin1().constData());
        {
            auto dlg = Make();
            m_prompts->answers = {input};
            QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
            QVERIFY2(dlg->m_strStatus.endsWith(QStringLiteral("; positions in kb (guessed)")),
                     qPrintable(dlg->m_strStatus));
            QTest::mouseClick(dlg->m_pCalculate, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!dlg->IsRunning(), 20000);
            QTest::mouseClick(dlg->m_pResults, Qt::LeftButton);
            CResultsWindow* results = dlg->ResultsWindow();
            QVERIFY(results);
            QCOMPARE(results->m_pUnits->currentText(), QStringLiteral("kb"));
            CPlotWidget* genome = results->m_pGenome;
            results->ShowChromosome(0);
            const QRectF frame =
                PlotFrame(*genome->Data(), genome->Request(), QRectF(genome->rect()));
            // The first probe, 1000 kb.
            const QString text =
                DescribeHit(*genome->Data(), genome->Request(),
                            genome->HitAt(QPointF(frame.left() + 2, frame.center().y())));
            QVERIFY2(text.startsWith(QStringLiteral("Chr 1, 1,000,000 bp: probe c1p0 (g1)")),
                     qPrintable(text));
            // The user says bp: kept for this file.
            emit results->m_pUnits->activated(0);
            QCOMPARE(genome->Data()->bpPerUnit, 1.0);
            dlg->close();
        }
        QCOMPARE(Stored(QStringLiteral("Display/units")).toString(), QStringLiteral("bp"));
        QCOMPARE(Stored(QStringLiteral("Display/unitsFile")).toString(), input);
        {
            auto dlg = Make();
            // input gets the kept unit bp (1.0) and no guess in its status. kb2.txt is another
            // file, so it is guessed again as kb (1000).
            m_prompts->answers = {input, other};
            QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
            QCOMPARE(dlg->m_positionUnit, 1.0);
            QVERIFY2(!dlg->m_strStatus.contains(QStringLiteral("positions in")),
                     qPrintable(dlg->m_strStatus));
            QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
            QCOMPARE(dlg->m_positionUnit, 1000.0);
            dlg->close();
        }
    }

    // Export writes what the view shows: a zoomed chromosome's picture is the
    // one drawn for that stretch, named after it. Ctrl+C copies the picture
    // and the summary.
    void exportAndCopyOfAZoomedView() {
        std::unique_ptr<CLevelmapDlg> dlg;
        CResultsWindow* results = ResultsOfTwo(dlg);
        QVERIFY(results);
        CPlotWidget* genome = results->m_pGenome;
        SetField(results->m_pFind, QStringLiteral("chr1:3M-6M"));
        QVERIFY(results->OnFind());
        const QString path = m_dir.filePath(QStringLiteral("zoomed.png"));
        m_prompts->exports = QStringList{path};
        m_prompts->suggestedExports.clear();
        QTest::mouseClick(results->m_pExport, Qt::LeftButton);
        QCOMPARE(m_prompts->suggestedExports,
                 QStringList{m_dir.filePath(QStringLiteral("two.G.chr1.3000000-6000000.png"))});
        QFile zoomed(path);
        QVERIFY(zoomed.open(QIODevice::ReadOnly));
        const QByteArray bytes = zoomed.readAll();
        QBuffer expected;
        expected.open(QIODevice::WriteOnly);
        QString error;
        // The exported file must equal, byte for byte, what WritePlot makes at 1200×600 for the
        // current request. It must also differ from the picture of the whole chromosome.
        QVERIFY(WritePlot(expected, EPlotFormat::Png, QSize(1200, 600), *genome->Data(),
                          genome->Request(), &error));
        QCOMPARE(bytes, expected.data());
        QBuffer whole;
        whole.open(QIODevice::WriteOnly);
        QVERIFY(WritePlot(whole, EPlotFormat::Png, QSize(1200, 600), *genome->Data(),
                          SPlotRequest(EPlotView::Chromosome, 0, 0), &error));
        QVERIFY(bytes != whole.data());

        // Ctrl+C: the picture, then the summary's chosen row as text.
        QClipboard* clipboard = QApplication::clipboard();
        clipboard->clear();
        QTest::keyClick(genome, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(results->m_pWhere->text(), QStringLiteral("Copied the picture"));
        QCOMPARE(clipboard->image().size(), genome->size());
        results->m_pTabs->setCurrentIndex(CResultsWindow::kSummaryTab);
        QTest::keyClick(results->m_pSummary, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), results->SummaryText());
        // With row 1 chosen, Ctrl+C copies the header and L's row, plus the empty text after the
        // last newline: 3 parts.
        results->m_pSummary->selectRow(1);
        QTest::keyClick(results->m_pSummary, Qt::Key_C, Qt::ControlModifier);
        const QStringList copied = clipboard->text().split(QLatin1Char('\n'));
        QCOMPARE(copied.size(), 3);
        QCOMPARE(copied[1].split(QLatin1Char('\t')).value(1), QStringLiteral("L"));
    }

    // A step file opened as input is refused with what to open instead;
    // Browse's input filter leaves Levelmap's own files out. The parameter
    // fields say their units.
    void resultFilesAreNotInputs() {
        std::unique_ptr<CLevelmapDlg> dlg;
        CResultsWindow* results = ResultsOfTwo(dlg);
        QVERIFY(results);
        const QString step = m_dir.filePath(QStringLiteral("two.step.txt"));
        QVERIFY(QFileInfo(step).isFile());
        m_prompts->errors.clear();
        m_prompts->errorDetails.clear();
        m_prompts->answers = {step};
        QTest::mouseClick(dlg->m_pBrowse, Qt::LeftButton);
        QCOMPARE(m_prompts->errors, QStringList{"Error: Data not loaded"});
        QCOMPARE(m_prompts->errorDetails,
                 QStringList{step + ": this is a Levelmap result file; open its input table"});
        QVERIFY(!dlg->m_pData);

        const struct {
            const char* name;
            bool output;
        } names[] = {
            {"two.step.txt", true},    {"two.intrvl.txt", true},     {"two.seg", true},
            {"TWO.Summary.txt", true}, {"two.markers.txt.gz", true}, {"two.txt", false},
            {"steps.txt", false},      {"two.cnr", false},           {"two.seg.csv", false},
        };
        // The output names are recognised regardless of case and with .gz added. two.txt,
        // steps.txt, two.cnr and two.seg.csv are treated as inputs.
        for (const auto& n : names)
            QVERIFY2(IsLevelmapOutputName(QString::fromLatin1(n.name)) == n.output, n.name);

        QVERIFY(dlg->m_pThreshold->toolTip().startsWith(
            QStringLiteral("In units of the sample's noise")));
        QVERIFY(dlg->m_pMinDiff->toolTip().startsWith(
            QStringLiteral("In the units of the values, log2 ratio")));
    }
};

int main(int argc, char** argv) {
    // Without a platform set, the tests use offscreen, which needs no display. Qt also gets a
    // runtime folder when none is set; the static QTemporaryDir keeps it until the program ends.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        static QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    QApplication app(argc, argv);
    TestLevelmapDlg test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_levelmap_dlg.moc"
