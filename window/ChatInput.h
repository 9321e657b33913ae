#pragma once
#include <QPlainTextEdit>

// txtIn: a multi-line box that holds at most kMaxLength bytes of the text as it is sent: one a
// character (one outside the code page too, which leaves as '?'), two a line break ("\r\n");
// however the text arrives: typed (with any modifier), pasted, dropped, composed, or set by an
// assistive tool. The box shows what was typed; the log shows what the peer reads.
class ChatInput : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 1000;

    explicit ChatInput(QWidget* parent = nullptr);
    // The text with "\r\n" line breaks, as it is sent and logged; every other character, a
    // no-break space too, exactly as it stands in the box.
    QString Text() const;

    // The length of a text of this box as it is sent: every line break counts two, every
    // character one, one of two UTF-16 halves too.
    static qsizetype SentLength(QStringView text);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // How much may still come in, the selection it would replace counted.
    qsizetype Room() const;
    // After every change: what made the text grow past the limit is cut from the end of what
    // that change added; a change that shortens the box, or leaves it within the limit, stays.
    void KeepWithinLimit();

    int changedAt_ = 0;
    int added_ = 0;
    bool cutting_ = false;
};
