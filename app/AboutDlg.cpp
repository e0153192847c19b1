#include "app/AboutDlg.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "app/DialogUnits.h"
#include "app/Resource.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("IDD_ABOUT_DIALOG"));
    setWindowTitle(QStringLiteral("About Levelmap"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    const CDialogUnits du(font());
    setFixedSize(du.X(235), du.Y(55));

    auto* icon = new QLabel(this);
    const QRect iconRect = du.Rect(11, 17, 20, 20);
    icon->setGeometry(iconRect);
    const int side = std::min(iconRect.width(), iconRect.height());
    icon->setPixmap(QIcon(QStringLiteral(":/levelmap/levelmap.svg")).pixmap(side, side));
    auto* version = new QLabel(QString::fromLatin1(kVersionLine), this);
    version->setObjectName(QStringLiteral("version"));
    version->setTextFormat(Qt::PlainText);
    version->setGeometry(du.Rect(46, 11, 119, 8));
    auto* copyright =
        new QLabel(QStringLiteral("Copyright (C) 2026 The Levelmap developers"), this);
    copyright->setObjectName(QStringLiteral("copyright"));
    copyright->setGeometry(du.Rect(46, 34, 119, 8));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("IDOK"));
    ok->setGeometry(du.Rect(178, 7, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* author = new QLabel(QStringLiteral("Written by the Levelmap developers"), this);
    author->setObjectName(QStringLiteral("author"));
    author->setGeometry(du.Rect(46, 22, 119, 8));

    // Dialog units follow the font's average letter, but a line of text may
    // be wider than its place at some font sizes and resolutions. Widen each
    // line to its text, and move OK and the box's right edge along with the
    // widest, so that every text shows whole.
    int textRight = 0;
    for (QLabel* line : {version, author, copyright}) {
        const QSize hint = line->sizeHint();
        QRect r = line->geometry();
        r.setWidth(std::max(r.width(), hint.width()));
        r.setHeight(std::max(r.height(), hint.height()));
        line->setGeometry(r);
        textRight = std::max(textRight, r.right() + 1);
    }
    const int gap = du.X(178) - du.X(165); // the template's gap between text and OK
    QRect okRect = ok->geometry();
    okRect.setWidth(std::max(okRect.width(), ok->sizeHint().width()));
    okRect.moveLeft(std::max(okRect.left(), textRight + gap));
    ok->setGeometry(okRect);
    setFixedSize(std::max(du.X(235), okRect.right() + 1 + du.X(235) - du.X(228)),
                 std::max(du.Y(55), copyright->geometry().bottom() + 1 + du.Y(55) - du.Y(42)));
    ok->setFocus();
}

CAboutDlg::~CAboutDlg() = default;
