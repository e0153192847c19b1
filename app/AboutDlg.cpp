#include "app/AboutDlg.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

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
    ok->setFocus();
}

CAboutDlg::~CAboutDlg() = default;
