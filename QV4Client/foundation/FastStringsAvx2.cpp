// The fast string routines' scans on 32-byte blocks. This one source is compiled for AVX2; its
// functions are called only on processors that have it.

#include "foundation/BlockScans.h"

namespace qv::avx2 {

qsizetype charPosNot(char c, const char *buffer, qsizetype length)
{
    return scanForwardWith<Avx2>(buffer, length, OtherByteOf<Avx2>(c));
}

// Two comparisons and their union cost a third more vector work per block than memchr's one comparison
// and union; the two cheaper tests below cover the pairs the console searches for (a letter in either
// case, delimiters, quotes and line ends).
qsizetype charPosEither(char a, char b, const char *buffer, qsizetype length)
{
    if (NibbleTableOf<Avx2>::applies(a, b))
        return scanForwardWith<Avx2>(buffer, length, NibbleTableOf<Avx2>(a, b));
    if (OneBitApartOf<Avx2>::applies(a, b))
        return scanForwardWith<Avx2>(buffer, length, OneBitApartOf<Avx2>(a, b));
    return scanForwardWith<Avx2>(buffer, length, EitherByteOf<Avx2>(a, b));
}

qsizetype charPosBackNot(char c, const char *buffer, qsizetype length)
{
    return scanBackwardWith<Avx2>(buffer, length, OtherByteOf<Avx2>(c));
}

qsizetype wideCharPos(char16_t c, const char16_t *buffer, qsizetype length)
{
    return scanForwardWith<Avx2>(buffer, length, EqualUnitOf<Avx2>(c));
}

qsizetype wideCharPosNot(char16_t c, const char16_t *buffer, qsizetype length)
{
    return scanForwardWith<Avx2>(buffer, length, OtherUnitOf<Avx2>(c));
}

qsizetype wideCharPosEither(char16_t a, char16_t b, const char16_t *buffer, qsizetype length)
{
    return scanForwardWith<Avx2>(buffer, length, EitherUnitOf<Avx2>(a, b));
}

qsizetype wideCharPosBackNot(char16_t c, const char16_t *buffer, qsizetype length)
{
    return scanBackwardWith<Avx2>(buffer, length, OtherUnitOf<Avx2>(c));
}

} // namespace qv::avx2
