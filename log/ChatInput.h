#pragma once
#include <QPlainTextEdit>

// txtIn: a multi-line box that holds at most MaxLength characters however they arrive:
// typed, pasted, dropped or composed.
class ChatInput : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 1000;

    explicit ChatInput(QWidget* parent = nullptr);
    // The text with "\r\n" line breaks, as it is sent and logged.
    QString Text() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    // How many characters may still come in, the selection they would replace counted.
    int Room() const;
};
