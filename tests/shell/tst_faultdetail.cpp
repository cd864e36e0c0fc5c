/*
 * Builds fault details as XML strings and checks what ReadFaultDetail() takes from them: a numeric
 * code and, for some faults, a password policy. The policy is an XML document of its own, escaped
 * into the text of an element, so it needs a second parse, which can fail without losing the code.
 * Unreadable input has to give code 0, no policy or a field's default, not an error. The remaining
 * tests check how ServerErrorText() and ServerErrorDetail() divide a message at its " --->"
 * marker.
 */
#include "shell/FaultDetail.h"

#include <QTest>

namespace {

// The policy as the server sends it: an XML document carried as the text of the detail element, which
// holds the code itself.
QString policyDetail(int code, const QString &policyXml)
{
    // Escaping turns the policy's tags into plain text for the outer parse. The policy is filled
    // in last, so a percent sequence inside it is not taken for a placeholder.
    return QStringLiteral("<detail type=\"%1\">%2</detail>").arg(code).arg(policyXml.toHtmlEscaped());
}

// The older form some servers write, the code and the policy on an element inside the detail.
QString nestedPolicyDetail(int code, const QString &policyXml)
{
    return QStringLiteral("<detail><error type=\"%1\">%2</error></detail>")
        .arg(code)
        .arg(policyXml.toHtmlEscaped());
}

// The flags are spelled true, FALSE, 1, 0 and True, in document order; fullPolicy() expects true,
// false, true, false and true.
const QString FullPolicy = QStringLiteral("<?xml version=\"1.0\"?><QVPasswordPolicy>"
                                          "<ClientID>42</ClientID>"
                                          "<IsUpperCaseRequired>true</IsUpperCaseRequired>"
                                          "<IsLowerCaseRequired>FALSE</IsLowerCaseRequired>"
                                          "<IsDigitRequired>1</IsDigitRequired>"
                                          "<IsSpecialCharRequired>0</IsSpecialCharRequired>"
                                          "<PasswordAge>90</PasswordAge>"
                                          "<MinimumLength>8</MinimumLength>"
                                          "<MaximumLength>-1</MaximumLength>"
                                          "<PasswordHistoryMax>5</PasswordHistoryMax>"
                                          "<IsPreviousPasswordsAllowed>True</IsPreviousPasswordsAllowed>"
                                          "</QVPasswordPolicy>");

} // namespace

class TestFaultDetail : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void code_data();
    void code();
    void fullPolicy();
    void policyWithMissingAndOddFields();
    void serverErrorText_data();
    void serverErrorText();
    void serverErrorDetail_data();
    void serverErrorDetail();
};

// Code 0 stands for no readable code. The policy column says only whether a policy was read, not
// what it holds.
void TestFaultDetail::code_data()
{
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("policy");

    QTest::newRow("session ended") << "<detail type=\"17\"/>" << 17 << false;
    QTest::newRow("session ended, code on an inner element")
        << "<detail><error type=\"17\"/></detail>" << 17 << false;
    QTest::newRow("login failed, empty detail text") << "<detail type=\"18\"></detail>" << 18 << false;
    // Both elements carry a code: the outer 21 is taken and the inner 5 ignored.
    QTest::newRow("code on the detail wins over an inner element")
        << "<detail type=\"21\"><error type=\"5\"/></detail>" << 21 << false;
    // The code element may also be the root, with no detail around it.
    QTest::newRow("code element alone") << "<error type=\"21\"></error>" << 21 << false;
    QTest::newRow("blanks around the code element")
        << "<detail>\n  <error type=\" 16 \"/>\n</detail>" << 16 << false;
    QTest::newRow("new password with policy") << policyDetail(20, FullPolicy) << 20 << true;
    QTest::newRow("new password with policy on an inner element")
        << nestedPolicyDetail(20, FullPolicy) << 20 << true;
    QTest::newRow("no type attribute") << "<detail><error/></detail>" << 0 << false;
    QTest::newRow("empty detail element") << "<detail/>" << 0 << false;
    QTest::newRow("no detail at all") << "" << 0 << false;
    // A broken detail is an ordinary fault, never a failure of its own.
    QTest::newRow("not XML") << "<detail><error type=\"17\">" << 0 << false;
    QTest::newRow("plain text") << "Object reference not set" << 0 << false;
    // If the entity were expanded, the code would be 17. The expected 0 shows that a document with
    // a DTD is given up as a whole.
    QTest::newRow("a DTD is not read")
        << "<!DOCTYPE d [<!ENTITY x \"17\">]><detail><error type=\"&x;\"/></detail>" << 0 << false;
    QTest::newRow("type not a number") << "<detail><error type=\"abc\"/></detail>" << 0 << false;
    // The outer XML is well formed, so 20 is kept; only the second parse, that of the text, fails.
    QTest::newRow("policy text not XML keeps the code")
        << "<detail><error type=\"20\">not a policy</error></detail>" << 20 << false;
    // The DTD sits in the escaped policy here, so it stops the second parse only and the code
    // survives.
    QTest::newRow("policy text with a DTD")
        << policyDetail(20, "<!DOCTYPE p [<!ENTITY e \"8\">]><p><MinimumLength>&e;</MinimumLength></p>") << 20
        << false;
}

void TestFaultDetail::code()
{
    QFETCH(QString, detail);
    QFETCH(int, code);
    QFETCH(bool, policy);
    const TFaultDetail read = ReadFaultDetail(detail);
    QCOMPARE(read.Code, code);
    // The explicit bool gives both sides of the comparison the same type and tests only whether a
    // policy is present.
    QCOMPARE(bool(read.Policy), policy);
}

void TestFaultDetail::fullPolicy()
{
    const TFaultDetail read = ReadFaultDetail(policyDetail(20, FullPolicy));
    // Has to stay ahead of the dereference: QVERIFY leaves the function when there is no policy.
    QVERIFY(read.Policy);
    const auto &policy = *read.Policy;
    QCOMPARE(policy.ClientID, 42);
    QVERIFY(policy.IsUpperCaseRequired);
    QVERIFY(!policy.IsLowerCaseRequired);
    QVERIFY(policy.IsDigitRequired);
    QVERIFY(!policy.IsSpecialCharRequired);
    QCOMPARE(policy.PasswordAge, 90);
    QCOMPARE(policy.MinimumLength, 8);
    // A negative number is read as it stands and can be told from a missing field, which would
    // give 0.
    QCOMPARE(policy.MaximumLength, -1);
    QCOMPARE(policy.PasswordHistoryMax, 5);
    QVERIFY(policy.IsPreviousPasswordsAllowed);
}

void TestFaultDetail::policyWithMissingAndOddFields()
{
    // The fields are looked up in the document's last top-level node; what is missing or unreadable
    // stays at its default instead of failing.
    const TFaultDetail read = ReadFaultDetail(policyDetail(
        20, QStringLiteral("<?xml version=\"1.0\"?><!-- policy --><p><MinimumLength>12x</MinimumLength>"
                           "<IsDigitRequired>yes</IsDigitRequired>"
                           "<IsUpperCaseRequired> 7 </IsUpperCaseRequired></p>")));
    QCOMPARE(read.Code, 20);
    QVERIFY(read.Policy);
    // "12x" is not read as 12: a number with anything left over counts as unreadable and leaves
    // the default 0.
    QCOMPARE(read.Policy->MinimumLength, 0);
    QVERIFY(!read.Policy->IsDigitRequired);
    // The blanks around 7 are ignored, and a number other than zero counts as true, whereas the
    // word "yes" in IsDigitRequired does not.
    QVERIFY(read.Policy->IsUpperCaseRequired);
    QCOMPARE(read.Policy->ClientID, 0);

    // Two top-level elements are no document: no policy.
    QVERIFY(!ReadFaultDetail(policyDetail(20, QStringLiteral("<a/><p><MinimumLength>3</MinimumLength></p>")))
                 .Policy);
}

void TestFaultDetail::serverErrorText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");
    // Two cuts are made: the text from " --->" on is dropped, and so is the prefix up to the first
    // colon followed by a blank. What remains is "The list is locked."
    QTest::newRow("prefix, sentence and inner text")
        << "System.Web.Services.Protocols.SoapException: The list is locked. --->System.Exception: deadlock"
        << "The list is locked.";
    QTest::newRow("no markers") << "The list is locked."
                                << "The list is locked.";
    QTest::newRow("only the first colon goes") << "Server: Field: Name is required"
                                               << "Field: Name is required";
    QTest::newRow("inner text only") << "Failed --->inner"
                                     << "Failed";
    // The prefix ends at a colon with a blank behind it, so "Code:5" is left whole.
    QTest::newRow("colon without blank stays") << "Code:5 failed"
                                               << "Code:5 failed";
    QTest::newRow("empty") << ""
                           << "";
}

void TestFaultDetail::serverErrorText()
{
    QFETCH(QString, message);
    QFETCH(QString, text);
    QCOMPARE(ServerErrorText(message), text);
}

void TestFaultDetail::serverErrorDetail_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("detail");
    // The detail begins with the blank before the arrow, exactly where the sentence is cut off for
    // ServerErrorText().
    QTest::newRow("inner text") << "X: failed --->System.Exception: deadlock"
                                << " --->System.Exception: deadlock";
    // Without the marker the whole message is returned, prefix included, so the detail is not
    // empty for such a message.
    QTest::newRow("none: whole message") << "X: failed"
                                         << "X: failed";
}

void TestFaultDetail::serverErrorDetail()
{
    QFETCH(QString, message);
    QFETCH(QString, detail);
    QCOMPARE(ServerErrorDetail(message), detail);
}

QTEST_GUILESS_MAIN(TestFaultDetail)
#include "tst_faultdetail.moc"
