#include "TestSupport.h"
#include "tests/BoardPicture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString SettingsFile()
{
    // The window's settings are a user's INI file of QSettings, organisation and application
    // both the executable's name: $XDG_CONFIG_HOME/tst_window/tst_window.ini for tst_window.
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"));
    return config + u'/' + name + u'/' + name + QStringLiteral(".ini");
}

void ClearSettings()
{
    QFile::remove(SettingsFile());
}

BoardCaptions ReadBoard(frmMain* w)
{
    BoardCaptions cells;
    for (int n = 1; n <= 9; ++n)
        cells[n] = w->cmdC[n]->text();
    return cells;
}

QString BoardPicture(frmMain* w)
{
    QString picture;
    for (int n = 1; n <= 9; ++n)
        picture += w->cmdC[n]->text().isEmpty() ? QStringLiteral(".") : w->cmdC[n]->text();
    return picture;
}

void LayBoard(frmMain* w, const char* picture)
{
    const BoardCaptions cells = Board(picture);
    for (int n = 1; n <= 9; ++n)
        w->cmdC[n]->setText(cells[n]);
}
