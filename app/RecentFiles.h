// The tables opened last, newest first, as the main window offers them
// again. An entry is the files of one table: one file, or several joined.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QSettings;

class CRecentFiles {
public:
    // The entries kept; an older one gives way to a newer.
    static constexpr int kMost = 8;

    // Reads the list from the settings' "Recent" group; entries without files
    // are passed over, and none beyond kMost are taken.
    void Read(QSettings& settings);
    // Writes the list into the settings' "Recent" group, replacing the one
    // there.
    void Write(QSettings& settings) const;
    // Puts files first (as full paths): an entry of the same files moves up,
    // the oldest one beyond kMost goes.
    void Add(const QStringList& files);
    // Drops the entries of which a file no longer exists (or is no file);
    // returns the first missing file of each one dropped.
    QStringList DropMissing();
    // Drops entry index (0 the newest); nothing when there is none.
    void Remove(int index);

    const QList<QStringList>& Entries() const { return m_entries; }
    // How a menu names entry index: its file's path, or the first one's and
    // how many more were joined to it.
    QString EntryText(int index) const;

private:
    QList<QStringList> m_entries;
};

// The note on files dropped from the recent files: "Removed from the recent
// files (no longer found): PATH" and, after the first, how many more.
QString DroppedRecentNote(const QStringList& dropped);
