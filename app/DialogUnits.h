// Dialog units: positions and sizes that scale with the dialog's font. One
// horizontal unit is a quarter of the font's average character width, one
// vertical unit an eighth of its height.
#pragma once

#include <QFont>
#include <QRect>

class CDialogUnits {
public:
    explicit CDialogUnits(const QFont& font);
    // The pixel rectangle of a control at (x, y) of size w x h dialog units.
    QRect Rect(int x, int y, int w, int h) const;
    int X(int units) const;
    int Y(int units) const;

    int m_nBaseX; // average character width in pixels
    int m_nBaseY; // character height in pixels
};
