#pragma once
#include "host/HostShared.h"

#include <QByteArray>

// The host's figures in Prometheus's text format (version 0.0.4), every worker in one scrape,
// from the block its workers share: gauges of what is open now, counters for the life of the
// host, which a worker started again in its slot carries on. A series is labelled by worker
// and by words of the program's own: no label takes anything a stranger sends, so strangers
// cannot grow the series. `nowMs`: the host's steady clock, for the penalties running now.
QByteArray MetricsText(const HostShared& shared, int workers, qint64 nowMs = HostShared::NowMs());
