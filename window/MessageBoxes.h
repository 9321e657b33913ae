#pragma once
#include <QString>

class QWidget;

// The window's modal boxes, titled "Вихтоль"; tests answer them with boxes of their own.
// Texts are shown as plain text: they can hold what a peer sent.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // The warning icon and an OK button.
    virtual void Warning(QWidget* parent, const QString& text) = 0;
    // The question icon and the buttons Да and Нет; true for Да.
    virtual bool Question(QWidget* parent, const QString& text) = 0;
};

class QtMessageBoxes : public MessageBoxes {
public:
    void Warning(QWidget* parent, const QString& text) override;
    bool Question(QWidget* parent, const QString& text) override;
};
