#pragma once
#include <QLabel>
#include <QString>

// A label that says whose value it shows, and is read so: "Ваш счет: 0", "Ник противника:
// пусто". A class of its own, as Qt's interface for a plain QLabel would be chosen before ours.
class WhoseLabel : public QLabel {
    Q_OBJECT
public:
    WhoseLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}
    void SetWhose(const QString& whose) { whose_ = whose; }
    const QString& Whose() const { return whose_; }

private:
    QString whose_;
};
