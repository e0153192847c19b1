// What the files of the main window (CLevelmapDlg, LevelmapDlg*.cpp) share.
#pragma once

#include <QFile>
#include <QString>
#include <exception>
#include <new>
#include <string>

namespace levelmap_dlg {

inline std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}
inline QString FromLocalPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// levelmap.ini (named after the executable) in the user's configuration
// folder ($XDG_CONFIG_HOME, or ~/.config).
QString DefaultSettingsPath();

// Runs work on a worker thread and tells what ended it early: empty when it
// returned, otherwise the failure in words (an allocation failure, a system
// error), since nothing thrown may end the program from there.
template <typename Work> QString FailureOf(Work&& work) {
    try {
        work();
    } catch (const std::bad_alloc&) {
        return QStringLiteral("not enough memory for this table");
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("an unexpected error");
    }
    return QString();
}

} // namespace levelmap_dlg
