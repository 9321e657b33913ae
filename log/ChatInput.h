#pragma once
#include <QPlainTextEdit>

// txtIn: a multi-line box that holds at most kMaxLength characters of the text as it is read
// and sent, where a line break is "\r\n", two characters; however the text arrives: typed
// (with any modifier), pasted, dropped or composed.
class ChatInput : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 1000;

    explicit ChatInput(QWidget* parent = nullptr);
    // The text with "\r\n" line breaks, as it is sent and logged.
    QString Text() const;

    // The length of a text of this box as it is sent: every line break counts two.
    static qsizetype SentLength(QStringView text);
    // The longest start of `text` whose sent length fits in `room`.
    static QString Fitting(QString text, qsizetype room);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    // How much may still come in, the selection it would replace counted.
    qsizetype Room() const;
};
