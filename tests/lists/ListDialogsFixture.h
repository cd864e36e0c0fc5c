/*
 * Builds on the logged-in lists session for tests of single dialogs: the fixture adds the
 * list-manager proxy, small builders make the objects a test puts into its answers, and intsOf()
 * reads the ids back out of a recorded request. It defines a ListsFixture of its own, as
 * manager/ListsFixture.h does, so one source can include only one of the two.
 */
#pragma once

#include "ItemClicks.h"
#include "ListsSessionFixture.h"

#include <stdexcept>

// The lists session with the list-manager proxy made.
struct ListsFixture : ListsSessionFixture
{
    // The base has set up the session by the time this body runs.
    ListsFixture() { CreateListManagerService(); }
};

namespace lists_test {

using namespace QVWebServices;

inline std::shared_ptr<QVCategory> category(qint32 id, const QString &name)
{
    auto c = std::make_shared<QVCategory>();
    c->ID = id;
    c->Name = name;
    return c;
}

inline std::shared_ptr<QVListCategory> listCategory(qint32 id, const QString &name)
{
    auto c = std::make_shared<QVListCategory>();
    c->ID = id;
    c->Name = name;
    return c;
}

inline std::shared_ptr<QVList> list(qint32 id, const QString &name, qint32 categoryID = 0,
                                    QVListType type = QVListType::QVLT_RECIPIENT, qint32 records = 0)
{
    auto l = std::make_shared<QVList>();
    l->ID = id;
    l->Name = name;
    l->CategoryID = categoryID;
    l->ListType = type;
    l->RecordCount = records;
    return l;
}

inline std::shared_ptr<QVQList> qlist(qint32 id, const QString &name)
{
    auto l = std::make_shared<QVQList>();
    l->ID = id;
    l->Name = name;
    return l;
}

inline std::shared_ptr<QVListField> field(qint32 id, const QString &name,
                                          QVFieldType type = QVFieldType::QVFT_STRING)
{
    auto f = std::make_shared<QVListField>();
    f->ID = id;
    f->Name = name;
    f->FieldType = type;
    f->StorageType = QVFieldStorageType::QVFS_RECIPIENT;
    return f;
}

// The server's list of integers of a recorded parameter, e.g. "<Fields><int>1</int>...".
inline QList<qint32> intsOf(const qv::test::RecordedParameter &parameter)
{
    QList<qint32> result;
    const QString xml = parameter.xml;
    qsizetype at = 0;
    // In "<Fields><int>1</int>" the tag is found at 8 and its end at 14, so one character is read
    // from 13. The next search starts at the closing tag, and text without any <int> gives an
    // empty list.
    while ((at = xml.indexOf(QLatin1String("<int>"), at)) >= 0) {
        const qsizetype end = xml.indexOf(QLatin1String("</int>"), at);
        result.append(xml.mid(at + 5, end - at - 5).toInt());
        at = end;
    }
    return result;
}

} // namespace lists_test
