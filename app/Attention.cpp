/*
 * Draws attention to the game window only while it isn't the active one; a knock can also raise a
 * desktop notification.
 */
#include "app/Attention.h"

#include "app/DesktopNotification.h"
#include "log/LogTexts.h"

#include <QApplication>
#include <QWidget>

void Attention::Ask()
{
    if (!window_->isActiveWindow())
        QApplication::alert(window_);
}

QString Attention::KnockBody(const QString& guestNick)
{
    // Shortened before escaping, so the limit never cuts an entity such as &amp; in half.
    return QStringLiteral("С вами хочет порубиться ") + Shortened(guestNick, kShownNick).toHtmlEscaped();
}

void Attention::Knock(const QString& guestNick)
{
    if (window_->isActiveWindow())
        return;
    QApplication::alert(window_);
    if (notify_)
        NotifyDesktop(KnockBody(guestNick));
}
