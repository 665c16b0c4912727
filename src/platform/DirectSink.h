#pragma once

#include <QtGlobal>

// A sink a body can be read straight into: the reader asks for room in the
// sink's own buffer and fills it, so the bytes take no copy on the way. A
// QIODevice that is one is also written to as any other.
class DirectSink {
public:
    virtual ~DirectSink() = default;

    // Room for up to `want` bytes (at least one), and its size in `size`; null
    // when the sink takes no more (its device's errorString says why).
    virtual char* room(qint64 want, qint64* size) = 0;
    // The first n bytes of the room last given are the next of the body (n
    // may be 0); false when the sink failed.
    virtual bool filled(qint64 n) = 0;

protected:
    DirectSink() = default;
    DirectSink(const DirectSink&) = default;
    DirectSink& operator=(const DirectSink&) = default;
};
