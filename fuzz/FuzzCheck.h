#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

// What a fuzz target prints beside a property that failed.
inline void fuzzLine(const QString &text)
{
    std::fprintf(stderr, "  %s\n", text.toUtf8().constData());
}
inline void fuzzLine(const QByteArray &text)
{
    std::fprintf(stderr, "  %s\n", text.constData());
}
template <class... Texts> void fuzzReport(const Texts &...texts)
{
    (fuzzLine(texts), ...);
}

// A property that does not hold stops the run with the input saved, as a crash would.
#define FUZZ_CHECK(condition, ...)                                                                           \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "property failed: %s\n", #condition);                                       \
            fuzzReport(__VA_ARGS__);                                                                         \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)
