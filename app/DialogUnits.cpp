/*
 * Turns dialog units into pixels from the font's measured letter width and height.
 */
#include "app/DialogUnits.h"

#include <QFontMetrics>

CDialogUnits::CDialogUnits(const QFont& font) {
    const QFontMetrics fm(font);
    // The average width of the 52 letters, rounded.
    const int width = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Half the width of 26 letters, rounded: 52 letters of 520 px give (20 + 1) / 2 = 10.
    m_nBaseX = (width / 26 + 1) / 2;
    m_nBaseY = fm.height();
    if (m_nBaseX < 1)
        m_nBaseX = 1;
    if (m_nBaseY < 1)
        m_nBaseY = 1;
}

int CDialogUnits::X(int units) const {
    // Rounds to the nearest pixel: with base 10, 3 units give (30 + 2) / 4 = 8.
    return (units * m_nBaseX + 2) / 4;
}
int CDialogUnits::Y(int units) const {
    return (units * m_nBaseY + 4) / 8;
}

QRect CDialogUnits::Rect(int x, int y, int w, int h) const {
    return QRect(X(x), Y(y), X(x + w) - X(x), Y(y + h) - Y(y));
}
