/*
 * Signals only while the window is inactive; a knock may add a desktop notification.
 */
#include "window/Attention.h"

#include "desktop/DesktopNotification.h"
#include "core/LogTexts.h"

#include <QApplication>
#include <QWidget>

void Attention::Ask()
{
    if (!window_->isActiveWindow())
        QApplication::alert(window_);
}

QString Attention::KnockBody(const QString& guestNick)
{
    // Cut first, escaped second: the other order could split an entity such as &amp;.
    return KnockText(Shortened(guestNick, kNotifiedNick).toHtmlEscaped());
}

void Attention::Knock(const QString& guestNick)
{
    if (window_->isActiveWindow())
        return;
    QApplication::alert(window_);
    if (notify_)
        NotifyDesktop(KnockBody(guestNick));
}
