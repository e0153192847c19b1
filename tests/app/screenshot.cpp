// levelmap-screenshot OUTPUT.png [INPUT]: shows the window (with a private
// settings file), optionally loads INPUT through Browse, and saves a picture
// of it. Used for the README's screenshot under Xvfb.
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <optional>

#include "app/LevelmapDlg.h"
#include "app/Prompts.h"

namespace {
class CScriptedPrompts : public CDesktopPrompts {
public:
    explicit CScriptedPrompts(QString input) : m_input(std::move(input)) {}
    std::optional<QString> ChooseInputFile(QWidget*, const QString&) override { return m_input; }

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
    CLevelmapDlg dlg(nullptr, dir.filePath(QStringLiteral("levelmap.ini")),
                     std::make_shared<CScriptedPrompts>(input));
    dlg.show();
    if (!input.isEmpty())
        dlg.OnBrowse();
    QTimer::singleShot(500, [&] {
        dlg.grab().save(QString::fromLocal8Bit(argv[1]));
        app.quit();
    });
    return app.exec();
}
