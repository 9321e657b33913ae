#include "window/MessageBoxes.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

void Prepare(QMessageBox& box, QMessageBox::Icon icon, const QString& text)
{
    box.setWindowTitle(QStringLiteral("Вихтоль"));
    box.setIcon(icon);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
}

}  // namespace

void QtMessageBoxes::Warning(QWidget* parent, const QString& text)
{
    QMessageBox box(parent);
    Prepare(box, QMessageBox::Warning, text);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
}

bool QtMessageBoxes::Question(QWidget* parent, const QString& text)
{
    QMessageBox box(parent);
    Prepare(box, QMessageBox::Question, text);
    QPushButton* yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    // A stranger's knock must not take the keyboard from what the user is typing into
    // elsewhere: a Return meant for that would answer Yes. The attention asked for and the
    // notification tell of it; the box takes the keyboard once the user comes to the window.
    if (parent && !parent->window()->isActiveWindow())
        box.setAttribute(Qt::WA_ShowWithoutActivating);
    box.exec();
    return box.clickedButton() == yes;
}
