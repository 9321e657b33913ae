// The peer's bytes, cut into arbitrary arrivals, through the code page and the framer: the
// messages are those of the same bytes fed at once (while none passes the bound), and the
// pending tail stays within its bound.
#include "core/CodePage.h"
#include "core/MessageFramer.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>

namespace {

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
    const QByteArrayView bytes(stream.data(), qsizetype(stream.size()));

    MessageFramer whole;
    const QStringList atOnce = whole.Feed(codepage::Decode(bytes));

    MessageFramer pieces;
    QStringList inPieces;
    qsizetype at = 0;
    for (size_t cut : cuts) {
        const qsizetype length = qMin<qsizetype>(qsizetype(cut), bytes.size() - at);
        inPieces += pieces.Feed(codepage::Decode(bytes.sliced(at, length)));
        Check(pieces.Pending() <= MessageFramer::kMaxPending, "the pending tail passed its bound");
        at += length;
    }
    inPieces += pieces.Feed(codepage::Decode(bytes.sliced(at)));
    Check(pieces.Pending() <= MessageFramer::kMaxPending, "the pending tail passed its bound");

    // Every message, and the unterminated rest, within the bound: the cuts change nothing.
    bool withinBound = true;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == '\0') {
            withinBound = withinBound && i - start <= MessageFramer::kMaxPending;
            start = i + 1;
        }
    }
    if (withinBound)
        Check(inPieces == atOnce, "arrivals cut differently gave other messages");
    for (const QString& piece : inPieces) {
        Check(!piece.contains(QChar(0)), "a message holds its terminator");
        if (const std::optional<Message> m = ReadMessage(piece)) {
            Check(m->command.size() <= 3 && m->command == m->command.toLower(),
                  "a command is not three lower-case characters");
            Check(m->command + m->payload == piece.left(3).toLower() + piece.mid(3), "a message lost characters");
        }
    }
    return 0;
}
