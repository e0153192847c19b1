#include "app/ResultsWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSaveFile>
#include <QStringListModel>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "analysis/GenomeRegion.h"
#include "analysis/Summary.h"
#include "app/PlotWidget.h"
#include "app/Prompts.h"
#include "data/LevelTable.h"
#include "data/ProbeTable.h"
#include "plot/PlotData.h"

namespace {

// A sample name as part of a file name: letters, digits, '.', '-' and '_'
// stay, anything else becomes '_'.
QString FileNamePart(const std::string& name) {
    QString part = QString::fromStdString(name);
    for (QChar& c : part)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') ||
              c == QLatin1Char('_')))
            c = QLatin1Char('_');
    return part.isEmpty() ? QStringLiteral("sample") : part;
}

QString Percent(double fraction) {
    return QString::number(fraction * 100.0, 'f', 2) + QLatin1Char('%');
}

} // namespace

// (Long: the window's widgets and their connections, made in the order they
// appear.)
CResultsWindow::CResultsWindow(QWidget* parent, std::shared_ptr<IPrompts> prompts)
    : QDialog(parent), m_pPrompts(std::move(prompts)) {
    setObjectName(QStringLiteral("results"));
    setWindowTitle(QStringLiteral("Levelmap results"));
    // A window of its own beside the main window, with the usual frame.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);

    m_pSample = new QComboBox(this);
    m_pSample->setObjectName(QStringLiteral("sample"));
    m_pSample->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* sampleLabel = new QLabel(QStringLiteral("&Sample:"), this);
    sampleLabel->setBuddy(m_pSample);
    m_pBack = new QPushButton(QStringLiteral("&Back"), this);
    m_pBack->setObjectName(QStringLiteral("back"));
    m_pBack->setAutoDefault(false);
    m_pBack->setToolTip(QStringLiteral("The view before this one (Backspace)"));
    m_pHome = new QPushButton(QStringLiteral("H&ome"), this);
    m_pHome->setObjectName(QStringLiteral("home"));
    m_pHome->setAutoDefault(false);
    m_pHome->setToolTip(QStringLiteral("The whole genome (Home)"));
    m_pView = new QLabel(this);
    m_pView->setObjectName(QStringLiteral("view"));
    m_pFind = new QLineEdit(this);
    m_pFind->setObjectName(QStringLiteral("find"));
    m_pFind->setPlaceholderText(QStringLiteral("chr7:55.0M-56.0M, probe ID or name"));
    m_pFind->setClearButtonEnabled(true);
    m_pFind->setToolTip(
        QStringLiteral("Find a region (chr7:55.0M-56.0M or chr7:55000000-56000000), a probe ID "
                       "or a name from the table's Name column, and press Enter: the view "
                       "zooms there and marks the probes found"));
    auto* findLabel = new QLabel(QStringLiteral("&Find:"), this);
    findLabel->setBuddy(m_pFind);
    auto* completer = new QCompleter(this);
    completer->setModel(new QStringListModel(completer));
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setModelSorting(QCompleter::CaseInsensitivelySortedModel);
    completer->setMaxVisibleItems(12);
    m_pFind->setCompleter(completer);
    m_pUnits = new QComboBox(this);
    m_pUnits->setObjectName(QStringLiteral("units"));
    m_pUnits->addItem(QStringLiteral("bp"), 1.0);
    m_pUnits->addItem(QStringLiteral("kb"), 1.0e3);
    m_pUnits->addItem(QStringLiteral("Mb"), 1.0e6);
    m_pUnits->setToolTip(QStringLiteral(
        "The unit of the table's positions: bp (base pairs), kb or Mb. Guessed when a table is "
        "loaded; the axes and the probe under the mouse show positions with it"));
    auto* unitsLabel = new QLabel(QStringLiteral("Positions in:"), this);
    unitsLabel->setBuddy(m_pUnits);

    m_pGenome = new CPlotWidget(this);
    m_pGenome->setObjectName(QStringLiteral("genomePlot"));
    m_pGenome->setToolTip(QStringLiteral(
        "Click a chromosome to see it alone; the wheel zooms, a drag pans, Shift+drag zooms to a "
        "stretch; + and - zoom, the arrow keys pan"));
    auto* genomePage = new QWidget(this);
    auto* genomeBar = new QHBoxLayout;
    genomeBar->addWidget(sampleLabel);
    genomeBar->addWidget(m_pSample);
    genomeBar->addSpacing(12);
    genomeBar->addWidget(m_pView, 1);
    genomeBar->addWidget(findLabel);
    genomeBar->addWidget(m_pFind);
    genomeBar->addWidget(unitsLabel);
    genomeBar->addWidget(m_pUnits);
    genomeBar->addWidget(m_pBack);
    genomeBar->addWidget(m_pHome);
    auto* genomeLayout = new QVBoxLayout(genomePage);
    genomeLayout->addLayout(genomeBar);
    genomeLayout->addWidget(m_pGenome, 1);

    m_pPenetrance = new CPlotWidget(this);
    m_pPenetrance->setObjectName(QStringLiteral("penetrancePlot"));
    m_pPenetrance->SetRequest({EPlotView::Penetrance, 0, 0});
    m_pHeatmap = new CPlotWidget(this);
    m_pHeatmap->setObjectName(QStringLiteral("heatmapPlot"));
    m_pHeatmap->SetRequest({EPlotView::Heatmap, 0, 0});

    m_pSummary = new QTableWidget(this);
    m_pSummary->setObjectName(QStringLiteral("summary"));
    m_pSummary->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pSummary->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pSummary->verticalHeader()->setVisible(false);
    const QStringList headers = {QStringLiteral("Sample"),
                                 QStringLiteral("Name"),
                                 QStringLiteral("Noise"),
                                 QStringLiteral("Score threshold"),
                                 QStringLiteral("Gains"),
                                 QStringLiteral("Losses"),
                                 QStringLiteral("Probes gained"),
                                 QStringLiteral("Probes lost"),
                                 QStringLiteral("Positions gained"),
                                 QStringLiteral("Positions lost")};
    m_pSummary->setColumnCount(static_cast<int>(headers.size()));
    m_pSummary->setHorizontalHeaderLabels(headers);

    m_pTabs = new QTabWidget(this);
    m_pTabs->setObjectName(QStringLiteral("tabs"));
    m_pTabs->addTab(genomePage, QStringLiteral("&Genome"));
    m_pTabs->addTab(m_pPenetrance, QStringLiteral("&Penetrance"));
    m_pTabs->addTab(m_pHeatmap, QStringLiteral("&Heatmap"));
    m_pTabs->addTab(m_pSummary, QStringLiteral("S&ummary"));

    m_pWhere = new QLabel(this);
    m_pWhere->setObjectName(QStringLiteral("where"));
    m_pWhere->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pExport = new QPushButton(QStringLiteral("&Export..."), this);
    m_pExport->setObjectName(QStringLiteral("export"));
    m_pExport->setAutoDefault(false);
    m_pExport->setToolTip(QStringLiteral(
        "Save this tab: a picture as PNG, SVG or PDF of what it shows, the summary as a "
        "tab-separated table (Ctrl+C copies it)"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("close"));
    close->setAutoDefault(false);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_pWhere, 1);
    bottom->addWidget(m_pExport);
    bottom->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pTabs, 1);
    layout->addLayout(bottom);

    connect(m_pSample, &QComboBox::currentIndexChanged, this, &CResultsWindow::OnSampleChosen);
    connect(m_pBack, &QPushButton::clicked, m_pGenome, &CPlotWidget::Back);
    connect(m_pHome, &QPushButton::clicked, this, &CResultsWindow::ShowGenome);
    connect(m_pGenome, &CPlotWidget::requestChanged, this, &CResultsWindow::UpdateControls);
    connect(m_pFind, &QLineEdit::returnPressed, this, &CResultsWindow::OnFind);
    connect(m_pUnits, &QComboBox::activated, this, [this](int index) {
        SetPositionUnit(m_pUnits->itemData(index).toDouble());
        emit positionUnitChosen(m_bpPerUnit);
    });
    // Ctrl+C on the summary table copies the rows, not only the cell the
    // table itself would copy.
    m_pSummary->installEventFilter(this);
    connect(m_pExport, &QPushButton::clicked, this, &CResultsWindow::OnExport);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(m_pGenome, &CPlotWidget::clicked, this, &CResultsWindow::OnGenomeClicked);
    connect(m_pTabs, &QTabWidget::currentChanged, this, [this] {
        m_pWhere->clear();
        UpdateControls();
    });
    for (CPlotWidget* plot : {m_pGenome, m_pPenetrance, m_pHeatmap})
        connect(plot, &CPlotWidget::hovered, m_pWhere, &QLabel::setText);

    resize(1000, 560);
    UpdateControls();
}

CResultsWindow::~CResultsWindow() = default;

void CResultsWindow::keyPressEvent(QKeyEvent* event) {
    // Ctrl+C from a picture (or the window itself) copies the current tab.
    if (event->matches(QKeySequence::Copy)) {
        OnCopy();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool CResultsWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pSummary && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        OnCopy();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CResultsWindow::SetResults(std::shared_ptr<const CLevelTable> levels,
                                std::optional<float> threshold, std::optional<float> minDiff,
                                const QString& stem, const std::vector<SSampleSummary>* summaries) {
    m_strStem = stem;
    // The summary first: the view takes the tables over.
    FillSummary(*levels, threshold, summaries);
    auto plot = std::make_shared<SPlotData>(MakePlotData(std::move(levels), threshold, minDiff));
    plot->bpPerUnit = m_bpPerUnit;
    m_pPlotData = plot;
    // The sample list is rebuilt without drawing for every entry added.
    const int previous = m_pSample->currentIndex();
    {
        const QSignalBlocker block(m_pSample);
        m_pSample->clear();
        for (const SPlotSample& s : plot->samples)
            m_pSample->addItem(QString::fromStdString(s.name));
        m_pSample->setCurrentIndex(previous >= 0 && previous < m_pSample->count() ? previous : 0);
    }
    for (CPlotWidget* w : {m_pGenome, m_pPenetrance, m_pHeatmap})
        w->SetData(m_pPlotData);
    m_pGenome->SetRequest({EPlotView::Genome, std::max(0, m_pSample->currentIndex()), 0});
    setWindowTitle(QStringLiteral("Levelmap results: %1").arg(QFileInfo(stem).fileName()));
    m_pWhere->clear();
    FillCompletions();
    UpdateControls();
}

void CResultsWindow::FillCompletions() {
    // The distinct names of the table (genes on most arrays), for the Find
    // box; IDs are typed whole.
    QStringList names;
    if (m_pPlotData) {
        std::set<std::string> seen;
        for (int i = 0; i < m_pPlotData->ProbeCount(); ++i) {
            const std::string name = m_pPlotData->ProbeName(i);
            if (!name.empty() && name != m_pPlotData->ProbeId(i) && seen.insert(name).second)
                names.push_back(
                    QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
        }
    }
    names.sort(Qt::CaseInsensitive);
    auto* model = qobject_cast<QStringListModel*>(m_pFind->completer()->model());
    model->setStringList(names);
}

void CResultsWindow::SetPositionUnit(double bpPerUnit) {
    if (!(bpPerUnit == 1.0 || bpPerUnit == 1.0e3 || bpPerUnit == 1.0e6))
        bpPerUnit = 1.0;
    m_bpPerUnit = bpPerUnit;
    const int index = m_pUnits->findData(bpPerUnit);
    if (index >= 0)
        m_pUnits->setCurrentIndex(index);
    if (m_pPlotData) {
        m_pPlotData->bpPerUnit = bpPerUnit;
        for (CPlotWidget* w : {m_pGenome, m_pPenetrance, m_pHeatmap})
            w->Redraw();
    }
}

double CResultsWindow::PositionUnit() const {
    return m_bpPerUnit;
}

bool CResultsWindow::OnFind() {
    if (!m_pPlotData)
        return false;
    const SFindResult found = FindInPlot(*m_pPlotData, m_pFind->text().toStdString());
    if (!found.found) {
        m_pWhere->setText(QString::fromStdString(found.message));
        return false;
    }
    SPlotRequest request = RegionRequest(*m_pPlotData, std::max(0, m_pSample->currentIndex()),
                                         found.run, found.lo, found.hi);
    request.marks = found.marks;
    m_pTabs->setCurrentIndex(kGenomeTab);
    m_pGenome->Navigate(request);
    m_pWhere->setText(found.marks.empty()
                          ? QStringLiteral("Showing %1").arg(m_pFind->text().trimmed())
                          : QStringLiteral("Found %1 probe%2 for \"%3\"")
                                .arg(found.marks.size())
                                .arg(found.marks.size() == 1 ? QString() : QStringLiteral("s"))
                                .arg(m_pFind->text().trimmed()));
    return true;
}

void CResultsWindow::ClearResults() {
    for (CPlotWidget* w : {m_pGenome, m_pPenetrance, m_pHeatmap})
        w->SetData(nullptr);
    m_pPlotData.reset();
}

void CResultsWindow::FillSummary(const CLevelTable& levels, std::optional<float> threshold,
                                 const std::vector<SSampleSummary>* summaries) {
    const std::vector<SSampleSummary> rows =
        summaries != nullptr ? *summaries : SummarizeSamples(levels, threshold.value_or(0.0f));
    m_pSummary->setRowCount(static_cast<int>(rows.size()));
    auto cell = [this](int row, int column, const QString& text, bool number) {
        auto* item = new QTableWidgetItem(text);
        item->setTextAlignment(number ? Qt::AlignRight | Qt::AlignVCenter
                                      : Qt::AlignLeft | Qt::AlignVCenter);
        m_pSummary->setItem(row, column, item);
    };
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const SSampleSummary& s = rows[static_cast<size_t>(r)];
        cell(r, 0, QString::number(s.sample), true);
        cell(r, 1, QString::fromStdString(s.name), false);
        cell(r, 2, QString::number(static_cast<double>(s.noise), 'g', 4), true);
        // A step file loaded from disk does not say which threshold made it.
        cell(r, 3, threshold ? QString::number(s.scoreThreshold, 'g', 4) : QStringLiteral("-"),
             true);
        cell(r, 4, QString::number(s.gainSegments), true);
        cell(r, 5, QString::number(s.lossSegments), true);
        cell(r, 6, Percent(s.gainProbeFraction), true);
        cell(r, 7, Percent(s.lossProbeFraction), true);
        cell(r, 8, Percent(s.gainPositionFraction), true);
        cell(r, 9, Percent(s.lossPositionFraction), true);
    }
    m_pSummary->resizeColumnsToContents();
}

void CResultsWindow::OnSampleChosen(int index) {
    if (index < 0)
        return;
    SPlotRequest request = m_pGenome->Request();
    request.sample = index;
    m_pGenome->SetRequest(request);
    UpdateControls();
}

void CResultsWindow::OnGenomeClicked(const SPlotHit& hit) {
    if (m_pGenome->Request().view == EPlotView::Genome && hit.runIndex >= 0)
        ShowChromosome(hit.runIndex);
}

void CResultsWindow::ShowChromosome(int run) {
    if (!m_pPlotData || run < 0 || run >= static_cast<int>(m_pPlotData->runs.size()))
        return;
    m_pGenome->Navigate({EPlotView::Chromosome, std::max(0, m_pSample->currentIndex()), run});
    m_pTabs->setCurrentIndex(kGenomeTab);
    UpdateControls();
}

void CResultsWindow::ShowGenome() {
    m_pGenome->Home();
    UpdateControls();
}

void CResultsWindow::UpdateControls() {
    const SPlotRequest& request = m_pGenome->Request();
    const bool chromosome = request.view == EPlotView::Chromosome;
    m_pBack->setEnabled(m_pGenome->CanGoBack());
    m_pHome->setEnabled(chromosome || request.Zoomed());
    if (chromosome && m_pPlotData) {
        const SPlotRun& run = m_pPlotData->runs[static_cast<size_t>(request.run)];
        QString text =
            QString::fromStdString(m_pPlotData->ChromosomeTitle(run.chromosome, "Chromosome"));
        if (request.Zoomed())
            text += QStringLiteral(", %1 to %2")
                        .arg(PositionText(*m_pPlotData,
                                          std::max(request.xLo, static_cast<double>(run.minPos))),
                             PositionText(*m_pPlotData,
                                          std::min(request.xHi, static_cast<double>(run.maxPos))));
        m_pView->setText(text);
    } else if (request.Zoomed()) {
        m_pView->setText(QStringLiteral("Part of the genome: Home shows all of it"));
    } else {
        m_pView->setText(QStringLiteral("The whole genome: click a chromosome to see it alone"));
    }
    m_pExport->setEnabled(m_pPlotData != nullptr);
}

CPlotWidget* CResultsWindow::CurrentPlot() const {
    switch (m_pTabs->currentIndex()) {
    case kGenomeTab:
        return m_pGenome;
    case kPenetranceTab:
        return m_pPenetrance;
    case kHeatmapTab:
        return m_pHeatmap;
    default:
        return nullptr;
    }
}

QString CResultsWindow::SuggestedExportPath() const {
    if (!m_pPlotData)
        return QString();
    const CPlotWidget* plot = CurrentPlot();
    if (plot == nullptr)
        return m_strStem + QStringLiteral(".summary.tsv");
    const SPlotRequest& r = plot->Request();
    QString name;
    switch (r.view) {
    case EPlotView::Genome:
        name = FileNamePart(m_pPlotData->samples[static_cast<size_t>(r.sample)].name) +
               QStringLiteral(".genome");
        break;
    case EPlotView::Chromosome:
        name = FileNamePart(m_pPlotData->samples[static_cast<size_t>(r.sample)].name) +
               QLatin1Char('.') +
               QString::fromStdString(ChromosomeFileTag(m_pPlotData->ChromosomeName(
                   m_pPlotData->runs[static_cast<size_t>(r.run)].chromosome)));
        if (r.Zoomed()) {
            // The stretch shown, in base pairs: .chr7.55000000-56000000
            SRegion region;
            region.chromosome = m_pPlotData->runs[static_cast<size_t>(r.run)].chromosome;
            region.whole = false;
            region.startBp = std::max(0.0, r.xLo * m_pPlotData->bpPerUnit);
            region.endBp = std::max(0.0, r.xHi * m_pPlotData->bpPerUnit);
            const std::string text = RegionText(region);
            name += QLatin1Char('.') + QString::fromStdString(text.substr(text.find(':') + 1));
        }
        break;
    case EPlotView::Penetrance:
        name = QStringLiteral("penetrance");
        break;
    case EPlotView::Heatmap:
        name = QStringLiteral("heatmap");
        break;
    }
    return m_strStem + QLatin1Char('.') + name + QStringLiteral(".png");
}

QString CResultsWindow::SummaryText(const QList<int>& rows) const {
    QString text;
    auto field = [](QString value) {
        // A field keeps to its cell: no tab or line break inside.
        value.replace(QLatin1Char('\t'), QLatin1Char(' '));
        value.replace(QLatin1Char('\n'), QLatin1Char(' '));
        value.replace(QLatin1Char('\r'), QLatin1Char(' '));
        return value;
    };
    for (int c = 0; c < m_pSummary->columnCount(); ++c)
        text += (c > 0 ? QStringLiteral("\t") : QString()) +
                field(m_pSummary->horizontalHeaderItem(c)->text());
    text += QLatin1Char('\n');
    QList<int> chosen = rows;
    if (chosen.isEmpty())
        for (int r = 0; r < m_pSummary->rowCount(); ++r)
            chosen.push_back(r);
    for (const int r : chosen) {
        for (int c = 0; c < m_pSummary->columnCount(); ++c) {
            const QTableWidgetItem* item = m_pSummary->item(r, c);
            text += (c > 0 ? QStringLiteral("\t") : QString()) +
                    field(item != nullptr ? item->text() : QString());
        }
        text += QLatin1Char('\n');
    }
    return text;
}

void CResultsWindow::OnCopy() {
    if (!m_pPlotData)
        return;
    QClipboard* clipboard = QApplication::clipboard();
    if (const CPlotWidget* plot = CurrentPlot()) {
        clipboard->setImage(plot->Picture());
        m_pWhere->setText(QStringLiteral("Copied the picture"));
        return;
    }
    QList<int> rows;
    for (const QModelIndex& index : m_pSummary->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    clipboard->setText(SummaryText(rows));
    m_pWhere->setText(rows.isEmpty()
                          ? QStringLiteral("Copied the summary")
                          : QStringLiteral("Copied %1 row%2 of the summary")
                                .arg(rows.size())
                                .arg(rows.size() == 1 ? QString() : QStringLiteral("s")));
}

void CResultsWindow::OnExport() {
    if (!m_pPlotData)
        return;
    const CPlotWidget* plot = CurrentPlot();
    const std::optional<QString> chosen = m_pPrompts->ChooseExportFile(this, SuggestedExportPath());
    if (!chosen)
        return;
    if (plot == nullptr) {
        // The summary: a tab-separated table, written whole or not at all.
        QSaveFile file(*chosen);
        const QByteArray bytes = SummaryText().toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
            !file.commit()) {
            m_pPrompts->ShowError(
                this, QStringLiteral("Error: Summary not saved"),
                QStringLiteral("%1: cannot be written: %2").arg(*chosen, file.errorString()));
            return;
        }
        m_pWhere->setText(QStringLiteral("Saved %1").arg(*chosen));
        return;
    }
    EPlotFormat format = EPlotFormat::Png;
    if (!PlotFormatFromPath(*chosen, &format)) {
        m_pPrompts->ShowError(
            this, QStringLiteral("Error: Picture not saved"),
            QStringLiteral("%1: the name must end in .png, .svg or .pdf").arg(*chosen));
        return;
    }
    // A file is drawn at a fixed size, whatever the window's: the heatmap
    // grows with the number of samples.
    const SPlotRequest& request = plot->Request();
    QSize size(1600, 600);
    if (request.view == EPlotView::Chromosome)
        size = QSize(1200, 600);
    else if (request.view == EPlotView::Heatmap)
        size.setHeight(std::clamp(140 + 26 * m_pPlotData->SampleCount(), 320, 1400));
    QString error;
    if (!SavePlot(*chosen, format, size, *m_pPlotData, request, &error)) {
        m_pPrompts->ShowError(this, QStringLiteral("Error: Picture not saved"), error);
        return;
    }
    m_pWhere->setText(QStringLiteral("Saved %1").arg(*chosen));
}
