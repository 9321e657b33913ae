#pragma once
#include <QString>
#include <QWidget>

class QPushButton;

// How a screen reader (over AT-SPI on Linux) reads the window where a widget's own interface
// says too little. Every name is computed from the widget's caption when it is asked for, so it
// can never go stale.
namespace accessibility {

// Once per program, before the first widget is read.
void Install();
// A board cell: "Клетка 1, верхняя левая: пусто", and a press action.
void MarkAsCell(QPushButton* button, int cell);
}  // namespace accessibility

// Perceived by a screen reader alone (nothing of it is drawn): a notification that it
// announces when told, for what happens away from the focus, such as the peer's move.
class Announcer : public QWidget {
    Q_OBJECT
public:
    explicit Announcer(QWidget* parent);
    void Announce(const QString& text);
    const QString& Text() const { return text_; }

private:
    QString text_;
};
