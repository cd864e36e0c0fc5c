#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

// Incremental SHA-1 over a caller-owned context. The context is a plain record: copying it forks the
// running digest, and SHA1Final wipes it so no message bytes linger in memory.
struct SHA1Context
{
    quint32 H0;
    quint32 H1;
    quint32 H2;
    quint32 H3;
    quint32 H4;
    quint32 lengthHigh; // message length in bits, high word
    quint32 lengthLow;  // message length in bits, low word
    quint8 buffer[64];
    quint32 waiting; // bytes held in buffer, 0..63
};

void SHA1Init(SHA1Context &context);
void SHA1Update(SHA1Context &context, const void *data, qsizetype length);
void SHA1Final(SHA1Context &context, quint8 digest[20]);

// The password and phrase-table hash: SHA-1 of the text's UTF-16LE bytes in Base64 without the final
// "=" (27 characters); an empty text gives an empty result.
QString HashText(const QString &text);

namespace Sha1 {

// Which block function does the work. Auto picks the SHA instructions when the CPU has them.
enum class Engine
{
    Auto,
    Scalar,
    ShaNi
};

bool shaNiAvailable();

// One-shot digest with an explicit engine; lets tests and benchmarks check both code paths.
// Asking for ShaNi on a CPU without it falls back to the scalar code.
QByteArray digest(QByteArrayView data, Engine engine = Engine::Auto);

} // namespace Sha1
