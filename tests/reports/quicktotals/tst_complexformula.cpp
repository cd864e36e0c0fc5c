/*
 * Drives ComplexFormula the way its editor does: actions, a count type, operators and parentheses
 * are added one after another, and buttons() tells which of them may come next. expression() turns
 * the collected parts into the list the server uses, and load() goes the other way, given the
 * events that are available. Each test builds its own formula, so the tests share nothing.
 */
#include "reports/quicktotals/ComplexFormula.h"

#include <QtTest>

using namespace QVWebServices;

namespace {

// load() is given these as the known events; the tests set just the ID and the name.
std::shared_ptr<QVEvent> action(qint32 id, const QString &name)
{
    auto e = std::make_shared<QVEvent>();
    e->ID = id;
    e->Name = name;
    return e;
}

} // namespace

class TestComplexFormula : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void buttonsFollowTheState()
    {
        ComplexFormula f;
        ComplexButtons b = f.buttons();
        // An empty formula can start with an action or an opening parenthesis, and there is
        // nothing yet to close or clear.
        QVERIFY(b.actions && b.open && !b.close && !b.countTypes && !b.operators && !b.clear);
        f.addAction(58, QStringLiteral("Open"));
        b = f.buttons();
        // An action is incomplete until it has a count type, so operators and parentheses are held
        // back while further actions may still join it.
        QVERIFY(b.actions && b.countTypes && !b.operators && !b.open && b.clear);
        f.setCountType(2); // Sum
        b = f.buttons();
        QVERIFY(b.operators && b.open && b.close && !b.actions && !b.countTypes);
        QCOMPARE(f.parts().last().CountType, QVRCountType::QVCT_VALUE);
        f.addOperator(ComplexPartKind::Add);
        // After an operator the formula waits for an operand again, so closing a parenthesis is
        // not possible here.
        QCOMPARE(f.state(), 0);
        QVERIFY(!f.buttons().close);
        f.addOpen();
        QVERIFY(f.buttons().close);
        f.clear();
        QVERIFY(f.parts().isEmpty());
        QVERIFY(!f.buttons().clear);
    }

    void twoActionsMakeOneOperand()
    {
        ComplexFormula f;
        f.addAction(58, QStringLiteral("Open"));
        f.addAction(54, QStringLiteral("Click"));
        f.setCountType(1);
        // Actions added before the count type is set share one part. Their IDs stay in the order
        // they were added, 58 before 54, and are not sorted.
        QCOMPARE(f.parts().size(), 1);
        QCOMPARE(f.parts().first().Text, QStringLiteral("Open,Click"));
        const auto expression = f.expression();
        QCOMPARE(expression.size(), 1);
        QCOMPARE(expression.first()->Operand->EventIDs, ArrayOfInt({58, 54}));
        QCOMPARE(expression.first()->Operand->CountType, QVRCountType::QVCT_UNIQUEMESSAGES);
    }

    void parenthesesAndOperatorsMakeParts()
    {
        // ( a + b ) % c
        ComplexFormula f;
        f.addOpen();
        f.addAction(1, QStringLiteral("a"));
        f.setCountType(0);
        f.addOperator(ComplexPartKind::Add);
        f.addAction(2, QStringLiteral("b"));
        f.setCountType(0);
        f.addClose();
        f.addOperator(ComplexPartKind::Ratio);
        f.addAction(3, QStringLiteral("c"));
        f.setCountType(0);
        QVERIFY(f.parenthesesBalanced());
        const auto e = f.expression();
        QCOMPARE(e.size(), 3);
        // The seven symbols become three expression parts. An opening parenthesis is counted on
        // the operand after it, a closing one on the operand before it, and an operator belongs to
        // the operand on its left. The last operand therefore has QVRO_NONE.
        QCOMPARE(e[0]->OpenPars, 1);
        QCOMPARE(e[0]->Operator, QVROperator::QVRO_ADD);
        QCOMPARE(e[1]->ClosePars, 1);
        QCOMPARE(e[1]->Operator, QVROperator::QVRO_RATIO);
        QCOMPARE(e[2]->Operator, QVROperator::QVRO_NONE);
        QCOMPARE(e[2]->Operand->EventIDs, ArrayOfInt({3}));

        // Loading it back gives the same expression.
        ComplexFormula loaded;
        loaded.load(e, {action(1, "a"), action(2, "b"), action(3, "c")});
        QCOMPARE(loaded.state(), 3);
        QCOMPARE(loaded.parts().size(), f.parts().size());
        const auto again = loaded.expression();
        for (int i = 0; i < 3; ++i) {
            // The parts are shared pointers, so comparing them directly would compare addresses;
            // the fields are compared instead.
            QCOMPARE(again[i]->OpenPars, e[i]->OpenPars);
            QCOMPARE(again[i]->ClosePars, e[i]->ClosePars);
            QCOMPARE(again[i]->Operator, e[i]->Operator);
            QCOMPARE(again[i]->Operand->EventIDs, e[i]->Operand->EventIDs);
        }
    }

    void unbalancedIsNoticed()
    {
        ComplexFormula f;
        f.addOpen();
        f.addAction(1, QStringLiteral("a"));
        f.setCountType(0);
        QVERIFY(!f.parenthesesBalanced());
    }

    void loadDropsOperandsOfOtherCreatives()
    {
        auto part = std::make_shared<QVRExpressionPart>();
        part->Operand = std::make_shared<QVROperand>();
        part->Operand->EventIDs = {99};
        part->Operator = QVROperator::QVRO_DIVIDE;
        auto second = std::make_shared<QVRExpressionPart>();
        second->Operand = std::make_shared<QVROperand>();
        second->Operand->EventIDs = {1, 98};
        ComplexFormula f;
        f.load({part, second}, {action(1, "a")});
        // Event 99 is unknown, so the first operand goes but its operator stays as a part of its
        // own. The second operand loses 98 and keeps 1, which leaves "/" and one operand.
        QCOMPARE(f.parts().size(), 2);
        QCOMPARE(f.parts()[0].Text, QStringLiteral("/"));
        QCOMPARE(f.parts()[1].ActionIDs, QList<qint32>({1}));
    }

    void htmlEscapesNames()
    {
        ComplexFormula f;
        f.addAction(1, QStringLiteral("<b>x"));
        f.setCountType(0);
        // Count type 0 is written as "Total[". The name inside it must be escaped, or its tags
        // would be taken as markup.
        QVERIFY(f.html().contains(QStringLiteral("Total[")));
        QVERIFY(f.html().contains(QStringLiteral("&lt;b&gt;x")));
        QVERIFY(!f.html().contains(QStringLiteral("<b>x")));
    }
};

QTEST_GUILESS_MAIN(TestComplexFormula)
#include "tst_complexformula.moc"
