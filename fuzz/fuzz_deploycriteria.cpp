// Stored deployment criteria and column choices, by the first byte:
// - even: the rest steers the building of criteria and a column choice; what is written reads back
//   equal, and writing that again gives the same bytes;
// - odd: the rest is a stored value read as criteria and as a column choice: it reads as criteria or
//   as the defaults, never failing, and what it reads writes and reads back the same.

#include "FuzzCheck.h"

#include "sending/deployments/DeploymentCriteria.h"

#include <cstdint>

namespace {

class Source
{
public:
    Source(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    quint8 byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    qint32 number()
    {
        quint32 n = 0;
        for (int i = 0; i < 4; ++i)
            n = (n << 8) | byte();
        return qint32(n);
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

QString describe(const DeploymentCriteria &c)
{
    return QStringLiteral("filter %1 oneOffs %2 scheduled %3 range %4 from %5 to %6")
        .arg(c.filter)
        .arg(c.excludeOneOffs)
        .arg(c.searchByScheduledDate)
        .arg(int(c.range))
        .arg(c.from.toString(Qt::ISODate), c.to.toString(Qt::ISODate));
}

void checkColumns(const QList<int> &entries, const QByteArray &input)
{
    FUZZ_CHECK(!entries.isEmpty(), input.toHex());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        FUZZ_CHECK(entries.at(i) >= 0 && entries.at(i) < DeployColumnCount, input.toHex());
        FUZZ_CHECK(i == 0 || entries.at(i - 1) < entries.at(i), input.toHex());
    }
    FUZZ_CHECK(deployColumnsFromBytes(deployColumnsToBytes(entries)) == entries, input.toHex());
}

void roundTrip(const DeploymentCriteria &criteria, const QByteArray &input)
{
    const QByteArray text = deploymentCriteriaToJson(criteria);
    const std::optional<DeploymentCriteria> read = deploymentCriteriaFromJson(text);
    FUZZ_CHECK(read.has_value(), text, describe(criteria), input.toHex());
    DeploymentCriteria expected = criteria;
    // Days of a range that is not user-defined are not stored.
    if (criteria.range != DeploymentCriteria::Range::User) {
        expected.from = read->from;
        expected.to = read->to;
    }
    FUZZ_CHECK(*read == expected, text, describe(criteria), describe(*read));
    FUZZ_CHECK(deploymentCriteriaToJson(*read) == text, text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    if ((data[0] & 1) == 0) {
        Source source(data + 1, size - 1);
        DeploymentCriteria criteria;
        criteria.filter = int(source.byte() % 5) - 1;
        const quint8 flags = source.byte();
        criteria.excludeOneOffs = flags & 1;
        criteria.searchByScheduledDate = flags & 2;
        criteria.range = DeploymentCriteria::Range(source.byte() % 5);
        // Any day of the years 100 to 9999.
        const QDate first(100, 1, 1);
        const qint64 days = first.daysTo(QDate(9999, 12, 31)) + 1;
        criteria.from = first.addDays(qint64(quint32(source.number())) % days);
        criteria.to = first.addDays(qint64(quint32(source.number())) % days);
        roundTrip(criteria, rest);

        QList<int> entries;
        const int count = source.byte() % 40;
        for (int i = 0; i < count; ++i)
            entries.append(source.byte() % 40);
        checkColumns(deployColumnsFromBytes(deployColumnsToBytes(entries)), rest);
        return 0;
    }

    const DeploymentCriteria criteria = deploymentCriteriaOrDefaults(rest);
    FUZZ_CHECK(criteria.filter >= -1 && criteria.filter <= 3, rest);
    if (criteria.range == DeploymentCriteria::Range::User)
        FUZZ_CHECK(criteria.from.isValid() && criteria.to.isValid(), rest);
    if (!deploymentCriteriaFromJson(rest))
        FUZZ_CHECK(criteria == defaultDeploymentCriteria(), rest);
    roundTrip(criteria, rest);
    checkColumns(deployColumnsFromBytes(rest), rest);
    return 0;
}
