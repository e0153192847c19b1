// levelmap-screenshot OUTPUT.png [INPUT [RESULTS.png [ZOOMED.png FIND]]]: shows
// the window (with a private settings file), optionally loads INPUT through
// Browse, and saves a picture of it. With RESULTS.png it also runs Calculate
// (the output files go beside INPUT), opens the results window and saves a
// picture of that; with ZOOMED.png it then types FIND (a region, a probe ID
// or a name) into the Find box and saves the zoomed view. Used for the
// README's screenshots, with QT_QPA_PLATFORM=offscreen (or under Xvfb).
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/LevelmapDlg.h"
#include "app/PlotWidget.h"
#include "app/Prompts.h"
#include "app/ResultsWindow.h"

namespace {
// Chooses INPUT, and prints warnings and errors instead of showing boxes
// that nobody would close.
class CScriptedPrompts : public CDesktopPrompts {
public:
    explicit CScriptedPrompts(QString input) : m_input(std::move(input)) {}
    std::optional<QString> ChooseInputFile(QWidget*, const QString&) override { return m_input; }
    // Browse asks for one file or several: the desktop's own chooser would
    // open here, a modal dialog that nobody closes.
    std::optional<QStringList> ChooseInputFiles(QWidget*, const QString&) override {
        return QStringList{m_input};
    }
    void ShowWarning(QWidget*, const QString& text) override {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
    void ShowError(QWidget*, const QString& text, const QString& detail) override {
        std::fprintf(stderr, "%s\n%s\n", qPrintable(text), qPrintable(detail));
    }

private:
    QString m_input;
};
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QTemporaryDir dir;
    const QString input = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QString results = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    const QString zoomed = argc > 5 ? QString::fromLocal8Bit(argv[4]) : QString();
    const QString find = argc > 5 ? QString::fromLocal8Bit(argv[5]) : QString();
    CLevelmapDlg dlg(nullptr, dir.filePath(QStringLiteral("levelmap.ini")),
                     std::make_shared<CScriptedPrompts>(input));
    dlg.show();
    // Never waits for ever: a box or a run that does not end stops the
    // program, said so, rather than hang a script.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        std::fprintf(stderr, "levelmap-screenshot: gave up after 120 s\n");
        std::_Exit(3);
    });
    watchdog.start(120000);
    if (!input.isEmpty())
        dlg.OnBrowse();
    int status = 0;
    if (results.isEmpty()) {
        QTimer::singleShot(500, [&] {
            dlg.grab().save(QString::fromLocal8Bit(argv[1]));
            app.quit();
        });
        return app.exec();
    }
    dlg.OnCalculate();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (dlg.IsRunning())
            return;
        poll.stop();
        dlg.grab().save(QString::fromLocal8Bit(argv[1]));
        dlg.OnResults();
        CResultsWindow* window = dlg.ResultsWindow();
        if (window == nullptr) {
            status = 1;
            app.quit();
            return;
        }
        window->resize(1100, 600);
        QTimer::singleShot(300, [window] {
            // The mouse over the middle of the plot, so the picture shows
            // the readout too.
            CPlotWidget* plot = window->m_pGenome;
            const QPoint at = plot->rect().center() + QPoint(plot->width() / 8, 0);
            QMouseEvent move(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(plot, &move);
        });
        QTimer::singleShot(600, [&, window] {
            window->grab().save(results);
            if (zoomed.isEmpty()) {
                app.quit();
                return;
            }
            window->m_pFind->setText(find);
            if (!window->OnFind()) {
                std::fprintf(stderr, "%s\n", qPrintable(window->m_pWhere->text()));
                status = 1;
                app.quit();
                return;
            }
            QTimer::singleShot(300, [window] {
                CPlotWidget* plot = window->m_pGenome;
                const QPoint at = plot->rect().center() + QPoint(plot->width() / 10, 0);
                QMouseEvent move(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton,
                                 Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(plot, &move);
            });
            QTimer::singleShot(600, [&, window] {
                window->grab().save(zoomed);
                app.quit();
            });
        });
    });
    poll.start(100);
    app.exec();
    return status;
}
