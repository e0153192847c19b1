// The window's settings: read as it opens, written as it closes (levelmap.ini).
#include "app/LevelmapDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <limits>
#include <optional>

#include "analysis/GenomeRegion.h"
#include "analysis/Parameters.h"
#include "app/LevelmapDlgParts.h"
#include "app/OutputChoices.h"
#include "app/Prompts.h"
#include "load/NumberReading.h"
#include "plot/PlotData.h"

namespace {

// A stored integer setting as the profile gives it: the default when the key
// is absent, otherwise the leading whole number of its text.
std::uint32_t ReadProfileInt(QSettings& s, const QString& key, std::uint32_t def) {
    const QVariant v = s.value(key);
    if (!v.isValid())
        return def;
    return static_cast<std::uint32_t>(ReadInteger(v.toString().toStdString()));
}

// A stored threshold or minDiff in hundredths: the default when the key is
// absent, or when its text is negative, not a whole number or above most;
// then "NAME \"TEXT\" to DEFAULT" is added to resets.
std::uint32_t ReadStoredHundredths(QSettings& s, const QString& key, const char* name,
                                   std::uint32_t def, std::uint32_t most, QStringList* resets) {
    const QVariant v = s.value(key);
    if (!v.isValid())
        return def;
    const QString text = v.toString();
    if (const std::optional<std::uint32_t> stored = StoredHundredths(text.toStdString(), most))
        return *stored;
    *resets << QStringLiteral("%1 \"%2\" to %3")
                   .arg(QLatin1String(name), text.left(20),
                        QString::fromStdString(FormatParameter(ValueFromHundredths(def))));
    return def;
}

int ClampToInt(std::int64_t v) {
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

} // namespace

namespace levelmap_dlg {

QString DefaultSettingsPath() {
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    if (name.isEmpty())
        name = QStringLiteral("levelmap");
    QString dir = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir))
        dir = QDir::homePath() + QStringLiteral("/.config");
    return dir + QLatin1Char('/') + name + QStringLiteral(".ini");
}

} // namespace levelmap_dlg

void CLevelmapDlg::ReadSettings() {
    QSettings s(m_strSettingsPath, QSettings::IniFormat);
    // A stored value that cannot be meant (a negative number, which would be
    // read as a huge unsigned one, a text, a threshold beyond the field's
    // range) gives way to the default, and the status line says so.
    QStringList resets;
    m_threshold = ValueFromHundredths(ReadStoredHundredths(s, QStringLiteral("Param/threshold"),
                                                           "threshold", kDefaultThresholdHundredths,
                                                           kMostThresholdHundredths, &resets));
    m_minDiff =
        ValueFromHundredths(ReadStoredHundredths(s, QStringLiteral("Param/minDiff"), "minDiff",
                                                 kDefaultMinDiffHundredths, 0xFFFFFFFFu, &resets));
    if (!resets.isEmpty())
        m_strStatus = QStringLiteral("Reset the stored ") + resets.join(QStringLiteral(" and "));
    m_penetrance = ReadProfileInt(s, QStringLiteral("Param/penetrance"), 1) == 1 ? 1 : 0;
    m_seg = ReadProfileInt(s, QStringLiteral("Param/seg"), 0) == 1 ? 1 : 0;
    // An unknown word gives way to auto.
    if (!ParseOutlierMode(s.value(QStringLiteral("Param/outliers")).toString().toStdString(),
                          &m_outliers))
        m_outliers = EOutlierMode::Auto;
    m_runOptions.Read(s);
    m_strLastInFile = s.value(QStringLiteral("File/inFile"), QString()).toString();
    if (!ParsePositionUnit(
            s.value(QStringLiteral("Display/units"), QStringLiteral("bp")).toString().toStdString(),
            &m_positionUnit))
        m_positionUnit = 1.0;
    m_strUnitFile = s.value(QStringLiteral("Display/unitsFile"), QString()).toString();
    // The output folder and the recent files; a note on what was reset or
    // dropped is added to the status.
    const QStringList notes =
        output_choices::ReadSettings(s, &m_strOutputDir, m_recentFiles, m_strLastInFile);
    if (notes.isEmpty())
        return;
    if (m_strStatus == QStringLiteral("Ready"))
        m_strStatus = notes.join(QStringLiteral("; "));
    else
        m_strStatus += QStringLiteral("; ") + notes.join(QStringLiteral("; "));
}

bool CLevelmapDlg::WriteSettings(QString* reason) {
    const QFileInfo file(m_strSettingsPath);
    if (file.isDir()) {
        *reason = QStringLiteral("it is a folder");
        return false;
    }
    QSettings s(m_strSettingsPath, QSettings::IniFormat);
    s.setValue(QStringLiteral("Param/threshold"), ClampToInt(HundredthsFromValue(m_threshold)));
    s.setValue(QStringLiteral("Param/minDiff"), ClampToInt(HundredthsFromValue(m_minDiff)));
    s.setValue(QStringLiteral("Param/penetrance"), m_penetrance != 0 ? 1 : 0);
    s.setValue(QStringLiteral("Param/seg"), m_seg != 0 ? 1 : 0);
    s.setValue(QStringLiteral("Param/outliers"), QString::fromLatin1(OutlierModeName(m_outliers)));
    m_runOptions.Write(s);
    s.setValue(QStringLiteral("File/inFile"), m_strLastInFile);
    s.setValue(QStringLiteral("Display/units"),
               QString::fromStdString(PositionUnitName(m_positionUnit)));
    s.setValue(QStringLiteral("Display/unitsFile"), m_strUnitFile);
    output_choices::WriteSettings(s, m_strOutputDir, m_recentFiles);
    s.sync();
    if (s.status() == QSettings::NoError)
        return true;
    if (file.exists() && !file.isWritable())
        *reason = QStringLiteral("the file is read-only");
    else if (!file.exists() && !QFileInfo(file.absolutePath()).isWritable())
        *reason = QStringLiteral("its folder cannot be written");
    else
        *reason = QStringLiteral("it cannot be written");
    return false;
}
