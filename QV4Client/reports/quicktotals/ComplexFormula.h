#pragma once

#include "server/QVWebServices.h"

#include <QList>
#include <QString>

#include <memory>

namespace qvws = QVWebServices;

// A formula column as the editor builds it from its buttons: a sequence of parts, each an operand
// (actions counted by one count type), an operator or a parenthesis, and the server expression made
// from it and back.

enum class ComplexPartKind : quint8
{
    Operand = 0,
    Add = 1,
    Subtract = 2,
    Multiply = 3,
    Divide = 4,
    Ratio = 5,
    Open = 6,
    Close = 7
};

struct TComplexPart
{
    ComplexPartKind Kind = ComplexPartKind::Operand;
    QString Text;
    QList<qint32> ActionIDs;
    qvws::QVRCountType CountType = qvws::QVRCountType::QVCT_TOTAL;
    bool CountTypeSet = false;
};

// The editor's buttons a state enables.
struct ComplexButtons
{
    bool actions = false;
    bool countTypes = false;
    bool operators = false;
    bool open = false;
    bool close = false;
    bool clear = false;
};

class ComplexFormula
{
public:
    // 0 start, clear or after an operator; 1 after the first action of an operand; 2 after a count
    // type; 3 an existing formula loaded for editing.
    int state() const { return m_state; }
    const QList<TComplexPart> &parts() const { return m_parts; }

    void addAction(qint32 actionId, const QString &name);
    // Tag 0..6: Total, Unique, Sum, Average, Standard Deviation, Max, Min.
    void setCountType(int tag);
    void addOperator(ComplexPartKind kind);
    void addOpen();
    void addClose();
    void clear();

    ComplexButtons buttons() const;
    bool parenthesesBalanced() const;

    // The server expression: one part per operand, "(" and ")" counted on the current part, an
    // operator closing the current part and starting the next.
    qvws::ArrayOfQVRExpressionPart expression() const;
    // The parts of a saved expression; operands whose actions are not among the events are left out.
    void load(const qvws::ArrayOfQVRExpressionPart &expression, const qvws::ArrayOfQVEvent &events);

    // The formula as coloured rich text for the display: count words and brackets bold navy, action
    // names maroon, symbols bold. Names are HTML-escaped.
    QString html() const;

private:
    QList<TComplexPart> m_parts;
    int m_state = 0;
};

qvws::QVRCountType countTypeOfTag(int tag);
