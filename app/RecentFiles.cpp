#include "app/RecentFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

void CRecentFiles::Read(QSettings& settings) {
    m_entries.clear();
    const int size = settings.beginReadArray(QStringLiteral("Recent"));
    for (int i = 0; i < size && m_entries.size() < kMost; ++i) {
        settings.setArrayIndex(i);
        QStringList files = settings.value(QStringLiteral("files")).toStringList();
        files.removeAll(QString());
        if (!files.isEmpty() && !m_entries.contains(files))
            m_entries << files;
    }
    settings.endArray();
}

void CRecentFiles::Write(QSettings& settings) const {
    settings.remove(QStringLiteral("Recent"));
    settings.beginWriteArray(QStringLiteral("Recent"), static_cast<int>(m_entries.size()));
    for (int i = 0; i < m_entries.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("files"), m_entries[i]);
    }
    settings.endArray();
}

void CRecentFiles::Add(const QStringList& given) {
    if (given.isEmpty())
        return;
    // Kept as full paths: a file named on the command line is relative to
    // a folder that the next session does not start in.
    QStringList files;
    for (const QString& file : given)
        files << QFileInfo(file).absoluteFilePath();
    m_entries.removeAll(files);
    m_entries.prepend(files);
    while (m_entries.size() > kMost)
        m_entries.removeLast();
}

QStringList CRecentFiles::DropMissing() {
    QStringList dropped;
    for (int i = 0; i < m_entries.size();) {
        const QStringList& files = m_entries[i];
        const auto missing = std::find_if(files.begin(), files.end(),
                                          [](const QString& f) { return !QFileInfo(f).isFile(); });
        if (missing == files.end()) {
            ++i;
            continue;
        }
        dropped << *missing;
        m_entries.removeAt(i);
    }
    return dropped;
}

void CRecentFiles::Remove(int index) {
    if (index >= 0 && index < m_entries.size())
        m_entries.removeAt(index);
}

QString CRecentFiles::EntryText(int index) const {
    if (index < 0 || index >= m_entries.size())
        return QString();
    const QStringList& files = m_entries[index];
    QString text = QDir::toNativeSeparators(files.front());
    if (files.size() == 2)
        text += QStringLiteral(" and 1 more file");
    else if (files.size() > 2)
        text += QStringLiteral(" and %1 more files").arg(files.size() - 1);
    return text;
}

QString DroppedRecentNote(const QStringList& dropped) {
    if (dropped.isEmpty())
        return QString();
    QString note = QStringLiteral("Removed from the recent files (no longer found): ") +
                   QDir::toNativeSeparators(dropped.front());
    if (dropped.size() > 1)
        note += QStringLiteral(" and %1 more").arg(dropped.size() - 1);
    return note;
}
