// Everything the window asks of the user or the desktop goes through this
// interface, so that tests can answer without a real dialog.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

class QWidget;

class IPrompts {
public:
    virtual ~IPrompts();
    // The open-file dialog: an existing file, starting at initialPath.
    // Nothing when the user cancels.
    virtual std::optional<QString> ChooseInputFile(QWidget* parent, const QString& initialPath) = 0;
    // The same for one file or several (joined into one table), in the
    // order chosen; by default the one file ChooseInputFile gives.
    virtual std::optional<QStringList> ChooseInputFiles(QWidget* parent,
                                                        const QString& initialPath);
    // The folder chooser of the output folder, starting at initialPath.
    // Nothing when the user cancels (or, by default, offers no chooser).
    virtual std::optional<QString> ChooseOutputFolder(QWidget* parent, const QString& initialPath);
    // A modal box titled "Error" with the error icon; returns when closed.
    // detail, when not empty, says why, below the text.
    virtual void ShowError(QWidget* parent, const QString& text, const QString& detail) = 0;
    // A modal warning box; returns when closed.
    virtual void ShowWarning(QWidget* parent, const QString& text) = 0;
    // The prompt for a field that the exchange refuses.
    virtual void RefuseField(QWidget* field, const QString& text) = 0;
    // Opens an address in the user's default browser; failures are silent.
    virtual void OpenUrl(const QUrl& url) = 0;
    // A modal question with Yes and No; true for Yes.
    virtual bool AskYesNo(QWidget* parent, const QString& text) = 0;
    // The save-file dialog for a picture, starting at suggestedPath and
    // offering PNG, SVG and PDF (a table, .tsv, when suggestedPath ends so).
    // Nothing when the user cancels.
    virtual std::optional<QString> ChooseExportFile(QWidget* parent,
                                                    const QString& suggestedPath) = 0;
};

// True for the names of the files a run writes (STEM.step.txt,
// STEM.intrvl.txt, STEM.seg, STEM.markers.txt, STEM.summary.txt, also
// compressed): Browse leaves them out of its input tables' list.
bool IsLevelmapOutputName(const QString& fileName);

// The real dialogs and the desktop's URL opener.
class CDesktopPrompts : public IPrompts {
public:
    std::optional<QString> ChooseInputFile(QWidget* parent, const QString& initialPath) override;
    std::optional<QStringList> ChooseInputFiles(QWidget* parent,
                                                const QString& initialPath) override;
    std::optional<QString> ChooseOutputFolder(QWidget* parent, const QString& initialPath) override;
    void ShowError(QWidget* parent, const QString& text, const QString& detail) override;
    void ShowWarning(QWidget* parent, const QString& text) override;
    void RefuseField(QWidget* field, const QString& text) override;
    void OpenUrl(const QUrl& url) override;
    bool AskYesNo(QWidget* parent, const QString& text) override;
    std::optional<QString> ChooseExportFile(QWidget* parent, const QString& suggestedPath) override;
};
