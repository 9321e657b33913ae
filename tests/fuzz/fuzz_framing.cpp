// The peer's bytes, cut into arbitrary arrivals, through the reader: the messages are those of
// the same bytes fed at once (while none passes the bound), the pending tail stays within its
// bound, and each message reaches its command's handler with the bytes it came with.
#include "core/MessageReader.h"
#include "tests/RecordedMessages.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The longest message the reader keeps, and so the most of an unterminated one it holds.
constexpr qsizetype kBound = 64 * 1024;

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "framing: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    // The cuts first, the stream after them.
    std::vector<size_t> cuts;
    const int arrivals = in.ConsumeIntegralInRange<int>(1, 16);
    for (int i = 1; i < arrivals; ++i)
        cuts.push_back(in.ConsumeIntegral<uint16_t>() * size_t(in.ConsumeIntegralInRange<int>(1, 4)));
    const std::string stream = in.ConsumeRemainingBytesAsString();
    const QByteArray bytes(stream.data(), qsizetype(stream.size()));

    const QStringList atOnce = RecordedMessages::Of({bytes});

    MessageReader pieces;
    RecordedMessages inPieces;
    qsizetype at = 0;
    for (size_t cut : cuts) {
        const qsizetype length = qMin<qsizetype>(qsizetype(cut), bytes.size() - at);
        pieces.Feed(bytes.sliced(at, length)).Dispatch(inPieces);
        Check(pieces.TailBytes() <= kBound, "the pending tail passed its bound");
        at += length;
    }
    pieces.Feed(bytes.sliced(at)).Dispatch(inPieces);
    Check(pieces.TailBytes() <= kBound, "the pending tail passed its bound");

    // Every message, and the unterminated rest, within the bound: the cuts change nothing.
    bool withinBound = true;
    qsizetype start = 0;
    QStringList expected;  // by the test's own reading: known commands in any case, the rest after them
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == '\0') {
            withinBound = withinBound && i - start <= kBound;
            const QByteArray piece = bytes.mid(start, i - start);
            const QString command = QString::fromLatin1(piece.left(3)).toLower();
            static const QStringList kKnown{"hod", "txt", "noc", "cls", "in3", "in2", "inf",
                                            "wai", "cod", "mee", "joi", "nom", "liv"};
            if (i < bytes.size() && piece.size() >= 3 && kKnown.contains(command))
                expected << command + u' '
                        + (command == u"cls" || command == u"wai" || command == u"liv"
                               ? QString()
                               : codepage::Decode(piece.mid(3)));
            start = i + 1;
        }
    }
    if (withinBound) {
        Check(inPieces.seen == atOnce, "arrivals cut differently gave other messages");
        Check(atOnce == expected, "a message was lost, changed or sent to another command's handler");
    }
    return 0;
}
