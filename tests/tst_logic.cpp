// The pure pieces the window is made of: the board's lines, a move's payload, scores,
// the texts of the log, the code page and framing.
#include "core/Clock.h"
#include "core/BoardLines.h"
#include "core/MovePayload.h"
#include "core/Score.h"
#include "core/LogTexts.h"
#include "core/CodePage.h"
#include "core/MeetingCode.h"
#include "core/MessageReader.h"
#include "core/Protocol.h"
#include "tests/RecordedMessages.h"
#include "tests/BoardPicture.h"
#include "tests/Referee.h"

#include <QRandomGenerator>
#include <QtTest>
#include <ctime>

Q_DECLARE_METATYPE(BoardOutcome)

namespace {

// A stream of messages as the peer sends them.
QByteArray Wire(const QStringList& messages)
{
    QByteArray bytes;
    for (const QString& m : messages)
        bytes += protocol::Frame(m);
    return bytes;
}

}  // namespace

class tst_logic : public QObject {
    Q_OBJECT
private slots:
    void judgeBoard_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("myMark");
        QTest::addColumn<BoardOutcome>("outcome");
        // Every line, for the local mark and for the opponent's: the test's own eight, not the
        // table under test.
        for (size_t i = 0; i < std::size(kRefereeLines); ++i) {
            for (const char* mark : {"X", "O"}) {
                QByteArray picture(".........");
                for (int cell : kRefereeLines[i])
                    picture[cell - 1] = mark[0];
                const QString name = QStringLiteral("line %1 of %2").arg(i + 1).arg(mark);
                QTest::newRow(qPrintable(name + " local"))
                    << QString(picture) << QString(mark) << BoardOutcome::LocalWins;
                QTest::newRow(qPrintable(name + " opponent"))
                    << QString(picture) << QString(mark[0] == 'X' ? "O" : "X") << BoardOutcome::OpponentWins;
            }
        }
        QTest::newRow("cell 1 completes two lines") << "XXXXOOXO."
                                                    << "X" << BoardOutcome::LocalWins;
        QTest::newRow("ninth move completes a line") << "XOXOXOOXX"
                                                     << "X" << BoardOutcome::LocalWins;
        QTest::newRow("ninth move, opponent's line") << "XOXOXOOXX"
                                                     << "O" << BoardOutcome::OpponentWins;
        QTest::newRow("full board, no line") << "XOXXOOOXX"
                                             << "X" << BoardOutcome::Draw;
        QTest::newRow("eight cells, no line") << "XOXXOOOX."
                                              << "O" << BoardOutcome::Open;
        QTest::newRow("empty board") << "........."
                                     << "X" << BoardOutcome::Open;
        QTest::newRow("case matters: x is not X") << "xxx......"
                                                  << "X" << BoardOutcome::OpponentWins;
    }
    void judgeBoard()
    {
        QFETCH(QString, picture);
        QFETCH(QString, myMark);
        QFETCH(BoardOutcome, outcome);
        QCOMPARE(JudgeBoard(Board(qPrintable(picture)), myMark), outcome);
    }

    // The judge of a move, which looks only at the lines through its cell, agrees with the
    // whole board's on every board that was open before the move: all 3^9 of them, every cell.
    void judgeMoveAgreesEverywhere()
    {
        int checked = 0;
        for (int code = 0; code < 19683; ++code) {
            BoardSides before{};
            for (int cell = 1, c = code; cell <= 9; ++cell, c /= 3)
                before[cell] = quint8(c % 3);
            if (JudgeBoard(before) != BoardOutcome::Open)
                continue;
            for (int cell = 1; cell <= 9; ++cell) {
                if (before[cell] != kFree)
                    continue;
                for (quint8 side : {quint8(kLocal), quint8(kOpponent)}) {
                    BoardSides after = before;
                    after[cell] = side;
                    QCOMPARE(JudgeMove(after, cell), JudgeBoard(after));
                    ++checked;
                }
            }
        }
        QVERIFY(checked > 50000);
    }

    void cellFromPayload_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<int>("cell");
        for (int d = 1; d <= 9; ++d)
            QTest::newRow(qPrintable(QString::number(d))) << QString::number(d) << d;
        QTest::newRow("7") << "7" << 7;
        QTest::newRow("leading blanks") << "  7" << 7;
        QTest::newRow("trailing letters") << "7abc" << 7;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("no number") << "x" << 0;
        QTest::newRow("0") << "0" << 0;
        QTest::newRow("10") << "10" << 0;
        QTest::newRow("-3") << "-3" << 0;
        QTest::newRow("6.5 to even") << "6.5" << 6;
        QTest::newRow("7.5 to even") << "7.5" << 8;
        QTest::newRow("8.6") << "8.6" << 9;
        QTest::newRow("0.6") << "0.6" << 1;
        QTest::newRow("70000 outside 16 bits") << "70000" << 0;
        QTest::newRow("65541 would wrap to 5") << "65541" << 0;
        QTest::newRow("huge") << QString(400, u'9') << 0;
        QTest::newRow("leading zeros") << "007" << 7;
        QTest::newRow("sign and blank") << " +3" << 3;
    }
    void cellFromPayload()
    {
        QFETCH(QString, payload);
        QFETCH(int, cell);
        QCOMPARE(CellFromPayload(payload), cell);
        QCOMPARE(CellFromPayload(QByteArrayView(codepage::Encode(payload))), cell);  // as the bytes came
    }

    void raiseScore_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("0") << "0"
                           << "1";
        QTest::newRow("9") << "9"
                           << "10";
        QTest::newRow("99") << "99"
                            << "100";
        QTest::newRow("large, no grouping or exponent") << "1234567"
                                                        << "1234568";
    }
    void raiseScore()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QCOMPARE(RaiseScore(before), after);
    }

    void verdictComparesNumbers()
    {
        QCOMPARE(Verdict("10", "9"), QString("ВЫ ВЫЙГРАЛИ !"));  // not "10" < "9" as text
        QCOMPARE(Verdict("9", "10"), QString("ВЫ ПРОИГРАЛИ !"));
        QCOMPARE(Verdict("0", "0"), QString("НИЧЬЯ..."));
    }

    void entryTexts()
    {
        QCOMPARE(EventEntry(QTime(18, 5, 59), "Ожидание соединения..."),
                 QString("\r\n\r\n 18:05 Ожидание соединения..."));
        QCOMPARE(EventEntry(QTime(7, 0), ""), QString("\r\n\r\n 07:00 "));
        QCOMPARE(EventEntry(QTime(23, 59), "a\r\nb"), QString("\r\n\r\n 23:59 a\r\nb"));
        QCOMPARE(ChatEntryText("Петя", QTime(18, 8), "Привет!"), QString("\r\n\r\nПетя(18:08) :\r\nПривет!"));
        QCOMPARE(ChatEntryText("", QTime(9, 1), " "), QString("\r\n\r\n(09:01) :\r\n "));
    }

    void header()
    {
        const QLocale ru(QLocale::Russian, QLocale::Russia);
        QCOMPARE(LogHeader(QDate(2024, 3, 7), ru), QString("*** Лог на 07 ") + ru.standaloneMonthName(3) + " 2024");
        QCOMPARE(LogHeader(QDate(2026, 12, 22), QLocale::c()), QString("*** Лог на 22 December 2026"));
    }

    void statistics()
    {
        MatchStatistics s;
        s.localNick = "Вася";
        s.opponentNick = "Петя";
        s.elapsedSeconds = ElapsedSeconds(QTime(18, 7, 0), QTime(18, 12, 12));
        s.gameCount = 2;
        s.draws = 0;
        s.localScore = "1";
        s.opponentScore = "0";
        QCOMPARE(StatisticsBlock(s),
                 QString("\r\n\r\n*** Статистика:\r\nВася с Петя\r\nВремя: 00:05:12\r\n"
                         "Матчи: 1\r\nНичья: 0 раз(а)\r\nСчет: 1:0\r\n--------\r\nВЫ ВЫЙГРАЛИ !"));
        s.gameCount = 1;
        s.localScore = s.opponentScore = "0";
        s.elapsedSeconds = 3723;
        QVERIFY(StatisticsBlock(s).contains(
            "Время: 01:02:03\r\nМатчи: 0\r\nНичья: 0 раз(а)\r\nСчет: 0:0\r\n--------\r\nНИЧЬЯ..."));
    }

    void elapsedAcrossMidnight()
    {
        QCOMPARE(ElapsedSeconds(QTime(23, 59, 0), QTime(0, 1, 30)), 150);
        QCOMPARE(ElapsedSeconds(QTime(10, 0, 0), QTime(10, 0, 0)), 0);
    }

    void systemClockReadsTheLocalTime()
    {
        // The zone's offset is kept for a minute; a clock made under another zone reads that one.
        const QByteArray saved = qgetenv("TZ");
        for (const char* zone : {"UTC", "Asia/Kathmandu", "America/St_Johns", "Pacific/Kiritimati"}) {
            qputenv("TZ", zone);
            tzset();
            SystemClock clock;
            const QTime before = QTime::currentTime();
            const QTime read = clock.TimeOfDay();
            const QTime again = clock.TimeOfDay();
            const int gap = qAbs(before.secsTo(read));
            QVERIFY2(gap <= 1 || gap >= 86399, zone);  // the same second, give or take midnight
            QCOMPARE(read.msec(), 0);
            QVERIFY(read.secsTo(again) >= 0 || read.secsTo(again) <= -86399);
        }
        saved.isNull() ? qunsetenv("TZ") : qputenv("TZ", saved);
        tzset();
    }

    void codePage()
    {
        QCOMPARE(codepage::Encode(u"Привет"), QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2"));
        QCOMPARE(codepage::Encode(u"Ёё№"), QByteArray("\xA8\xB8\xB9"));
        QCOMPARE(codepage::Encode(u"a\u4E2Db"), QByteArray("a?b"));      // not the 0x1A of Qt's encoder
        QCOMPARE(codepage::Encode(u"x\U0001F600y"), QByteArray("x?y"));  // a surrogate pair is one character
        QCOMPARE(codepage::Encode(QString(QChar(0))), QByteArray(1, '\0'));
        QCOMPARE(codepage::Decode("\xCF\xF0\xE8\xE2\xE5\xF2"), QString("Привет"));
        // Every byte comes back as one character, and every character of the page goes back.
        QByteArray all(256, 0);
        for (int b = 0; b < 256; ++b)
            all[b] = char(b);
        const QString decoded = codepage::Decode(all);
        QCOMPARE(decoded.size(), 256);
        for (int b = 0; b < 256; ++b) {
            if (decoded[b] != QChar(0xFFFD))
                QCOMPARE(codepage::Encode(decoded.mid(b, 1)), all.mid(b, 1));
        }
    }

    // Each command reaches its own handler, matched in any case; the payload untouched;
    // empty, short and unknown messages reach none.
    void dispatchByCommand()
    {
        const QByteArray stream =
            Wire({"HOD5", "cls", "TxT  Hi There ", "ab", "", "xyzzy", "In3Петя", "NOCх", "in2", "iNf", "clsmore"});
        QCOMPARE(RecordedMessages::Of({stream}),
                 QStringList({"hod 5", "cls ", "txt   Hi There ", "in3 Петя", "noc х", "in2 ", "inf ", "cls "}));
        // A meeting's commands, whoever sends them: the handler decides whom it heeds.
        QCOMPARE(
            RecordedMessages::Of({Wire({"wai", "COD23456-789AB", "meeab-cd", "joi203.0.113.7", "nomtaken", "LIV"})}),
            QStringList({"wai ", "cod 23456-789AB", "mee ab-cd", "joi 203.0.113.7", "nom taken", "liv "}));
        // A control byte is no letter in another case: "in\x12" is not "in2".
        QCOMPARE(RecordedMessages::Of({QByteArray("in\x12x\0HO\x04"
                                                  "5\0",
                                                  9)}),
                 QStringList());
    }

    // A handler that holds the rest of an arrival leaves it, as it came, with the unterminated
    // tail, for whoever takes the stream over.
    void arrivalHeldForAnother()
    {
        struct Holder : RecordedMessages {
            Next OnMeet(const QString& code) override
            {
                RecordedMessages::OnMeet(code);
                return Next::Hold;
            }
        } got;
        MessageReader reader;
        MessageReader::Arrival arrival = reader.Feed(Wire({"txta", "meeCODE", "infГость", "HOD5"}) + "in3ha");
        arrival.Dispatch(got);
        QCOMPARE(got.seen, QStringList({"txt a", "mee CODE"}));
        QVERIFY(!arrival.Done());
        QCOMPARE(arrival.Remaining(), Wire({"infГость", "HOD5"}));
        QCOMPARE(reader.TakeTail(), QByteArray("in3ha"));
        QCOMPARE(reader.TailBytes(), 0);
    }

    // The code: ten symbols of 31, the same read in either case, the separator anywhere.
    void meetingCodes()
    {
        QCOMPARE(meeting::kAlphabet.size(), 31);
        for (QChar look : {u'0', u'O', u'1', u'I', u'L'})
            QVERIFY2(!meeting::kAlphabet.contains(look), qPrintable(QString(look)));
        quint64 all = 1;
        for (int i = 0; i < 10; ++i)
            all *= 31;
        QCOMPARE(meeting::kCodes, all);
        QCOMPARE(meeting::CodeText(0), QString("22222-22222"));
        QCOMPARE(meeting::CodeText(all - 1), QString("ZZZZZ-ZZZZZ"));
        QCOMPARE(meeting::CodeText(31), QString("22222-22232"));
        for (quint64 code : {quint64(0), quint64(31), quint64(123456789012345), all - 1}) {
            QCOMPARE(meeting::ReadCode(meeting::CodeText(code)), code);
            QCOMPARE(meeting::ReadCode(meeting::CodeText(code).toLower()), code);
            QCOMPARE(meeting::ReadCode(meeting::CodeText(code).remove(u'-')), code);
        }
        QCOMPARE(meeting::ReadCode(u" 2222 2-2223 2 "), quint64(31));
        for (const char* typed : {"", "22222-2222", "22222-222222", "22222-2222O", "22222-22221", "22222_22222"})
            QVERIFY2(!meeting::ReadCode(QString(typed)), typed);
        QVERIFY(!meeting::ReadCode(u"22222-2222Ж"));
        // Drawn anew each time, never beyond the codes written.
        QSet<quint64> drawn;
        for (int i = 0; i < 1000; ++i) {
            const quint64 code = meeting::RandomCode();
            QVERIFY(code < all);
            drawn.insert(code);
        }
        QCOMPARE(drawn.size(), 1000);
    }

    void framingSplits()
    {
        QCOMPARE(RecordedMessages::Of({Wire({"txtHi\r\nthere", "in3Петя"})}),
                 QStringList({"txt Hi\r\nthere", "in3 Петя"}));
        QCOMPARE(RecordedMessages::Of({QByteArray(3, '\0'), QByteArray()}), QStringList());
        // The unterminated tail waits for the rest of its message.
        QCOMPARE(RecordedMessages::Of({Wire({"cls"}) + "in3ha", QByteArray("lf\0", 3)}),
                 QStringList({"cls ", "in3 half"}));
    }

    // A handler that drops the rest of an arrival drops only that arrival's; a limit hands on
    // that many and keeps the rest for the next call.
    void arrivalsAreTheirOwn()
    {
        MessageReader reader;
        MessageReader::Arrival first = reader.Feed(Wire({"txtone", "infГость", "txttwo"}) + "txtthr");
        MessageReader::Arrival second = reader.Feed(QByteArray("ee\0", 3) + Wire({"txtfour"}));
        RecordedMessages got;
        got.dropAfter = "inf";
        QCOMPARE(first.Dispatch(got), 2);
        QVERIFY(first.Done());
        QCOMPARE(second.Dispatch(got, 1), 1);
        QVERIFY(!second.Done());
        QCOMPARE(second.Dispatch(got, 5), 1);
        QCOMPARE(got.seen, QStringList({"txt one", "inf Гость", "txt three", "txt four"}));
    }

    // The same stream gives the same messages however it is cut.
    void framingCarriesTails()
    {
        QStringList messages, expected;
        for (int i = 0; i < 200; ++i) {
            const QString payload =
                (i % 3 == 0) ? QString::number(i % 9 + 1) : QString("строка %1 ").arg(i).repeated(i % 7 + 1);
            messages << ((i % 3 == 0) ? "HOD" : "txt") + payload;
            expected << ((i % 3 == 0) ? "hod " : "txt ") + payload;
        }
        const QByteArray stream = Wire(messages);
        QCOMPARE(RecordedMessages::Of({stream}), expected);
        QList<QByteArray> bytes;
        for (char c : stream)
            bytes << QByteArray(1, c);
        QCOMPARE(RecordedMessages::Of(bytes), expected);
        QRandomGenerator rng(2100);
        for (int round = 0; round < 50; ++round) {
            QList<QByteArray> arrivals;
            for (qsizetype at = 0; at < stream.size();) {
                const qsizetype len = qMin<qsizetype>(stream.size() - at, rng.bounded(1, 40));
                arrivals << stream.mid(at, len);
                at += len;
            }
            QCOMPARE(RecordedMessages::Of(arrivals), expected);
        }
    }

    void framingDropsOverlongMessages()
    {
        const QByteArray chunk(40000, 'a');
        // Past the bound from the second arrival on: dropped up to its terminator.
        QCOMPARE(RecordedMessages::Of({"txt" + chunk, chunk, chunk + chunk, chunk + '\0' + "cls" + '\0'}),
                 QStringList({"cls "}));
        // Completed within the bound across two arrivals: kept.
        const QStringList kept = RecordedMessages::Of({"txt" + QByteArray(30000, 'b'), QByteArray(30000, 'b') + '\0'});
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept[0].size(), 60004);
        // A tail past the bound after the arrival's last terminator is dropped too.
        QCOMPARE(RecordedMessages::Of({Wire({"cls"}) + "txt" + chunk + chunk, Wire({"tail", "in3x"})}),
                 QStringList({"cls ", "in3 x"}));
        MessageReader reader;
        reader.Feed("in3half");
        reader.Reset();
        RecordedMessages got;
        reader.Feed(Wire({"cls"})).Dispatch(got);
        QCOMPARE(got.seen, QStringList({"cls "}));
    }

    // What leaves: the code page, a NUL in a payload sent as '?', the move without text.
    void framesAsSent()
    {
        QCOMPARE(protocol::Frame(protocol::kChat, QString("a") + QChar(0) + "б"), QByteArray("txta?\xE1\0", 7));
        QCOMPARE(protocol::Frame(QString("in3Петя")), QByteArray("in3\xCF\xE5\xF2\xFF\0", 8));
        for (int cell = 1; cell <= 9; ++cell)
            QCOMPARE(protocol::FrameMove(cell).toByteArray(), QByteArray("HOD") + char('0' + cell) + '\0');
    }
};

QTEST_APPLESS_MAIN(tst_logic)
#include "tst_logic.moc"
