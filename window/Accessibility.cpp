/*
 * Gives Qt's accessibility layer its own interfaces for board cells, WhoseLabel captions and
 * announcements. Install registers Factory, which Qt calls when it needs an interface for an
 * object, and Factory picks the class by a dynamic property or by the widget's type. Each
 * interface reads its widget's current text for the name and leaves what it does not handle to the
 * base class. MarkAsCell has to run before the button's interface is first made, since Qt keeps
 * the one it got.
 */
#include "window/Accessibility.h"
#include "window/WhoseLabel.h"
#include "core/CellNames.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPushButton>

namespace {

const char* const kCellProperty = "vihtolCell";

class CellInterface : public QAccessibleWidget {
public:
    CellInterface(QWidget* w, int cell) : QAccessibleWidget(w, QAccessible::Button), cell_(cell) {}

    QString text(QAccessible::Text t) const override
    {
        // The cast is unchecked: it relies on the property sitting only on push buttons, as
        // MarkAsCell's parameter ensures.
        if (t == QAccessible::Name)
            return CellAccessibleName(cell_, static_cast<QPushButton*>(widget())->text());
        if (t == QAccessible::Description)
            return QStringLiteral("Пробел или Enter ставит ваш знак, стрелки ведут к соседней клетке");
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override
    {
        // Goes through the button's own click, so a disabled button ignores it.
        if (action == pressAction())
            static_cast<QPushButton*>(widget())->click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    int cell_;
};

class WhoseLabelInterface : public QAccessibleWidget {
public:
    explicit WhoseLabelInterface(QWidget* w) : QAccessibleWidget(w, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        const auto* label = static_cast<WhoseLabel*>(widget());
        const QString caption = label->text();
        // An empty caption is spoken as a word, so that the name does not end at the colon.
        return label->Whose() + QStringLiteral(": ") + (caption.isEmpty() ? QStringLiteral("пусто") : caption);
    }
};

class AnnouncerInterface : public QAccessibleWidget {
public:
    explicit AnnouncerInterface(QWidget* w) : QAccessibleWidget(w, QAccessible::Notification) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<Announcer*>(widget())->Text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* Factory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* w = static_cast<QWidget*>(object);
    // Validity, not the number, marks a cell, so cell 0 counts too.
    if (const QVariant cell = w->property(kCellProperty); cell.isValid())
        return new CellInterface(w, cell.toInt());
    if (qobject_cast<WhoseLabel*>(object))
        return new WhoseLabelInterface(w);
    if (qobject_cast<Announcer*>(object))
        return new AnnouncerInterface(w);
    // Null lets Qt go on to its other factories.
    return nullptr;
}

}  // namespace

namespace accessibility {

void Install()
{
    // A static local is initialised once, so further calls install nothing.
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    Q_UNUSED(installed);
}

void MarkAsCell(QPushButton* button, int cell)
{
    button->setProperty(kCellProperty, cell);
}

}  // namespace accessibility

Announcer::Announcer(QWidget* parent) : QWidget(parent)
{
    setGeometry(0, 0, 0, 0);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Announcer::Announce(const QString& text)
{
    // Stored before the events: a reader that answers them gets its text through
    // AnnouncerInterface, from here.
    text_ = text;
    QAccessibleEvent named(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    // A reader speaks a notification as it shows.
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}
