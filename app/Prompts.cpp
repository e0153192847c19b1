#include "app/Prompts.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QSortFilterProxyModel>

IPrompts::~IPrompts() = default;

std::optional<QStringList> IPrompts::ChooseInputFiles(QWidget* parent, const QString& initialPath) {
    const std::optional<QString> file = ChooseInputFile(parent, initialPath);
    if (!file)
        return std::nullopt;
    return QStringList{*file};
}

std::optional<QString> IPrompts::ChooseOutputFolder(QWidget*, const QString&) {
    return std::nullopt;
}

std::optional<QString> CDesktopPrompts::ChooseOutputFolder(QWidget* parent,
                                                           const QString& initialPath) {
    const QString folder = QFileDialog::getExistingDirectory(
        parent, QStringLiteral("Output folder"), initialPath, QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

bool IsLevelmapOutputName(const QString& fileName) {
    QString name = fileName.toLower();
    for (const QString& gz : {QStringLiteral(".gz"), QStringLiteral(".bgz")})
        if (name.endsWith(gz))
            name.chop(gz.size());
    for (const QString& suffix : {QStringLiteral(".step.txt"), QStringLiteral(".intrvl.txt"),
                                  QStringLiteral(".markers.txt"), QStringLiteral(".summary.txt"),
                                  QStringLiteral(".summary.tsv"), QStringLiteral(".seg")})
        if (name.endsWith(suffix))
            return true;
    return false;
}

namespace {

// Hides Levelmap's own output files while the dialog's first filter (the
// input tables) is chosen; folders always show.
class CInputFilesProxy : public QSortFilterProxyModel {
public:
    bool m_bHideOutputs = true;

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        if (!m_bHideOutputs)
            return true;
        const auto* model = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (model == nullptr)
            return true;
        const QModelIndex index = model->index(row, 0, parent);
        return model->isDir(index) || !IsLevelmapOutputName(model->fileName(index));
    }
};

// The open-file dialog for input files: the formats Levelmap reads, plain
// or compressed, and every file (the format is told from the lines, not the
// name).
std::optional<QStringList> ChooseInputs(QWidget* parent, const QString& initialPath,
                                        QFileDialog::FileMode mode) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(mode);
    // Qt's own dialog, which can leave Levelmap's outputs (step, interval,
    // SEG, summary files) out of the input tables' list.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    auto* proxy = new CInputFilesProxy;
    dialog.setProxyModel(proxy);
    const QStringList filters = {
        QStringLiteral("Copy-number tables (*.txt *.tsv *.csv *.cnr *.igv *.gz *.bgz)"),
        QStringLiteral("All files (*)")};
    dialog.setNameFilters(filters);
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [proxy, &filters](const QString& filter) {
                         proxy->m_bHideOutputs = filter == filters.front();
                         proxy->invalidate();
                     });
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (!initialPath.isEmpty())
        dialog.selectFile(initialPath);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles();
}

} // namespace

std::optional<QString> CDesktopPrompts::ChooseInputFile(QWidget* parent,
                                                        const QString& initialPath) {
    const std::optional<QStringList> files =
        ChooseInputs(parent, initialPath, QFileDialog::ExistingFile);
    if (!files)
        return std::nullopt;
    return files->front();
}

std::optional<QStringList> CDesktopPrompts::ChooseInputFiles(QWidget* parent,
                                                             const QString& initialPath) {
    return ChooseInputs(parent, initialPath, QFileDialog::ExistingFiles);
}

void CDesktopPrompts::ShowError(QWidget* parent, const QString& text, const QString& detail) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok, parent);
    if (!detail.isEmpty())
        box.setInformativeText(detail);
    box.exec();
}

void CDesktopPrompts::ShowWarning(QWidget* parent, const QString& text) {
    QMessageBox::warning(parent, QStringLiteral("Levelmap"), text);
}

void CDesktopPrompts::RefuseField(QWidget* field, const QString& text) {
    QMessageBox::warning(field != nullptr ? field->window() : nullptr, QStringLiteral("Levelmap"),
                         text);
}

void CDesktopPrompts::OpenUrl(const QUrl& url) {
    // The desktop's standard opener starts the browser with an argument
    // list; a failure shows nothing.
    QDesktopServices::openUrl(url);
}

bool CDesktopPrompts::AskYesNo(QWidget* parent, const QString& text) {
    return QMessageBox::question(parent, QStringLiteral("Levelmap"), text,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QString> CDesktopPrompts::ChooseExportFile(QWidget* parent,
                                                         const QString& suggestedPath) {
    const QString suffix = QFileInfo(suggestedPath).suffix().toLower();
    const bool table = suffix == QLatin1String("tsv");
    QFileDialog dialog(parent, table ? QStringLiteral("Export the summary")
                                     : QStringLiteral("Export the picture"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QStringList filters = table ? QStringList{QStringLiteral("Tab-separated table (*.tsv)")}
                                      : QStringList{QStringLiteral("PNG image (*.png)"),
                                                    QStringLiteral("SVG drawing (*.svg)"),
                                                    QStringLiteral("PDF document (*.pdf)")};
    dialog.setNameFilters(filters);
    // The chosen filter gives the extension when the name has none.
    for (const QString& f : filters)
        if (f.contains(QStringLiteral("*.") + suffix))
            dialog.selectNameFilter(f);
    dialog.setDefaultSuffix(suffix.isEmpty() ? QStringLiteral("png") : suffix);
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& f) {
        const int star = f.indexOf(QStringLiteral("*."));
        if (star >= 0)
            dialog.setDefaultSuffix(f.mid(star + 2, 3));
    });
    if (!suggestedPath.isEmpty())
        dialog.selectFile(suggestedPath);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}
