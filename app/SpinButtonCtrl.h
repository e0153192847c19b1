// An up-down control: two arrows that step a whole-number position within a
// range and write it into a buddy text field, also on the buddy's up and down
// arrow keys.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

class CSpinButtonCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CSpinButtonCtrl(QWidget* parent = nullptr);
    ~CSpinButtonCtrl() override;

    void SetBuddy(QLineEdit* buddy);
    // lower and upper ends of the position, both allowed.
    void SetRange(int lower, int upper);
    // Steps by delta from the whole-number part of the buddy's text (or the
    // last position, when the text holds no number) and writes the result.
    void Step(int delta);

    QToolButton* m_pUp;
    QToolButton* m_pDown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLineEdit* m_pBuddy = nullptr;
    int m_nLower = 0;
    int m_nUpper = 100;
    int m_nPos = 0;
};
