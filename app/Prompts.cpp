#include "app/Prompts.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

IPrompts::~IPrompts() = default;

std::optional<QString> CDesktopPrompts::ChooseInputFile(QWidget* parent,
                                                        const QString& initialPath) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*)")});
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (!initialPath.isEmpty())
        dialog.selectFile(initialPath);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

void CDesktopPrompts::ShowError(QWidget* parent, const QString& text) {
    QMessageBox::critical(parent, QStringLiteral("Error"), text);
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
