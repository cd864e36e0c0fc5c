// The command line. From the input come option values, written as the console's own restarts and a
// host write them (one argument per option, in any order, the program path first): parsing that argv
// gives back every field. And any argv at all parses as the rule says: an argument holding an option's
// text anywhere sets it to the argument without the option's length of leading characters, the last
// such argument wins.

#include "FuzzCheck.h"

#include "shell/CommandLine.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace {

// holdsAnOption reads this table, so it has to list each option that ParseCommandLine knows. With
// an entry left out, a generated value could hold that option's text and set a second field that
// fieldsRoundTrip does not expect.
const QLatin1StringView OptionTexts[] = {
    QLatin1StringView("axwnd:"),           QLatin1StringView("kvuser:"),
    QLatin1StringView("kvpass:"),          QLatin1StringView("kvtoken:"),
    QLatin1StringView("wspath:"),          QLatin1StringView("kvmodule:"),
    QLatin1StringView("isquorlin:"),       QLatin1StringView("kvcreativeid:"),
    QLatin1StringView("kvcreativecatid:"),
};

// Takes at most 64 bytes. Bytes that are not UTF-8 become replacement characters, so any input
// gives a usable string, possibly an empty one.
QString takeText(FuzzedDataProvider &input)
{
    const std::string bytes = input.ConsumeRandomLengthString(64);
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

bool holdsAnOption(const QString &text)
{
    return std::any_of(std::begin(OptionTexts), std::end(OptionTexts),
                       [&](QLatin1StringView option) { return text.contains(option); });
}

// Used for the failure report only. The arguments are left out because both callers print argv
// beside it, and the brackets make empty values visible.
QString describe(const TCommandLineOptions &o)
{
    return QStringLiteral("window %1/%2 user [%3] pass [%4] token [%5] path [%6] module [%7] host %8 "
                          "creative %9/%10")
        .arg(o.HostWindow)
        .arg(o.HostTopWindow)
        .arg(o.CmdUser, o.CmdPassword, o.CmdToken, o.CmdServicePath, o.CmdModule)
        .arg(o.HostAppMode)
        .arg(o.CmdCreativeID)
        .arg(o.CmdCreativeCategoryID);
}

// Compares field by field, so a field added to TCommandLineOptions needs a line here, or a wrong
// value in it goes unnoticed.
bool same(const TCommandLineOptions &a, const TCommandLineOptions &b)
{
    return a.CommandLineArgs == b.CommandLineArgs && a.HostWindow == b.HostWindow &&
           a.HostTopWindow == b.HostTopWindow && a.CmdUser == b.CmdUser && a.CmdPassword == b.CmdPassword &&
           a.CmdToken == b.CmdToken && a.CmdServicePath == b.CmdServicePath && a.CmdModule == b.CmdModule &&
           a.HostAppMode == b.HostAppMode && a.CmdCreativeID == b.CmdCreativeID &&
           a.CmdCreativeCategoryID == b.CmdCreativeCategoryID;
}

// Fills the expected fields while writing the arguments. Each option appears at most once, so the
// order of the arguments cannot change the result.
void fieldsRoundTrip(FuzzedDataProvider &input)
{
    TCommandLineOptions expected;
    QStringList options;
    if (input.ConsumeBool()) {
        const quint64 handle = input.ConsumeIntegral<quint64>();
        static const char *const prefixes[] = {"", "$", "x", "X", "0x", "0X"};
        const int form = input.ConsumeIntegralInRange(0, 5);
        // Only form 0 is decimal; the other prefixes go before hexadecimal digits. A handle of 255
        // becomes axwnd:255 in form 0 and axwnd:$ff or axwnd:$FF in form 1.
        const QString digits = form == 0 ? QString::number(handle) : QString::number(handle, 16);
        options << QStringLiteral("axwnd:") + QLatin1String(prefixes[form]) +
                       (input.ConsumeBool() ? digits.toUpper() : digits);
        expected.HostWindow = expected.HostTopWindow = handle;
    }
    struct Text
    {
        const char *option;
        QString TCommandLineOptions::*field;
    };
    static const Text texts[] = {
        {"kvuser:", &TCommandLineOptions::CmdUser},     {"kvpass:", &TCommandLineOptions::CmdPassword},
        {"kvtoken:", &TCommandLineOptions::CmdToken},   {"wspath:", &TCommandLineOptions::CmdServicePath},
        {"kvmodule:", &TCommandLineOptions::CmdModule},
    };
    for (const Text &t : texts) {
        // Once the input is used up this draw gives false, so the remaining options are left out.
        if (!input.ConsumeBool())
            continue;
        const QString value = takeText(input);
        // A value holding another option's text sets that option too; the reference part covers it.
        if (holdsAnOption(value))
            continue;
        // An empty value leaves the bare option text as the argument, and the field must then read
        // back empty.
        options << QLatin1String(t.option) + value;
        expected.*t.field = value;
    }
    if (input.ConsumeBool()) {
        options << QStringLiteral("isquorlin:");
        expected.HostAppMode = true;
    }
    if (input.ConsumeBool()) {
        // The whole signed range is drawn, so negative numbers must read back too.
        expected.CmdCreativeID = input.ConsumeIntegral<qint32>();
        options << QStringLiteral("kvcreativeid:") + QString::number(expected.CmdCreativeID);
    }
    if (input.ConsumeBool()) {
        expected.CmdCreativeCategoryID = input.ConsumeIntegral<qint32>();
        options << QStringLiteral("kvcreativecatid:") + QString::number(expected.CmdCreativeCategoryID);
    }
    // Any order: every option has an argument of its own.
    for (qsizetype i = options.size() - 1; i > 0; --i)
        options.swapItemsAt(i, input.ConsumeIntegralInRange<qsizetype>(0, i));
    // The path stays outside the shuffle and holds no option text, so it sets no field.
    const QStringList argv = QStringList{QStringLiteral("/opt/korvanta/korvanta_mhclient")} + options;
    expected.CommandLineArgs = argv;
    const TCommandLineOptions parsed = ParseCommandLine(argv);
    FUZZ_CHECK(same(parsed, expected), argv.join(QLatin1Char(' ')), describe(expected), describe(parsed));
}

// Works out the expected fields with a second, plain form of the rule. The first argument gets no
// special treatment, and argv may be empty.
void matchesTheRule(FuzzedDataProvider &input)
{
    QStringList argv;
    while (input.remaining_bytes() > 0 && argv.size() < 16)
        argv << takeText(input);
    const TCommandLineOptions parsed = ParseCommandLine(argv);

    TCommandLineOptions expected;
    expected.CommandLineArgs = argv;
    // Walking in order lets a later argument overwrite an earlier one, which gives the last match
    // the win.
    for (const QString &argument : argv) {
        auto valueOf = [&](QLatin1StringView option) -> std::optional<QString> {
            if (!argument.contains(option))
                return std::nullopt;
            // The cut is made at the front, wherever the option text stands: --kvuser:bob loses
            // its first seven characters and leaves r:bob.
            return argument.mid(option.size());
        };
        // These tests are independent, not a chain, because one argument can set several fields:
        // kvuser:kvpass:x gives kvpass:x as both user and password. ParseWindowHandle is called
        // here as well, so fieldsRoundTrip is what checks its numbers.
        if (auto v = valueOf(QLatin1StringView("axwnd:")))
            expected.HostWindow = expected.HostTopWindow = ParseWindowHandle(*v);
        if (auto v = valueOf(QLatin1StringView("kvuser:")))
            expected.CmdUser = *v;
        if (auto v = valueOf(QLatin1StringView("kvpass:")))
            expected.CmdPassword = *v;
        if (auto v = valueOf(QLatin1StringView("kvtoken:")))
            expected.CmdToken = *v;
        if (auto v = valueOf(QLatin1StringView("wspath:")))
            expected.CmdServicePath = *v;
        if (auto v = valueOf(QLatin1StringView("kvmodule:")))
            expected.CmdModule = *v;
        // Only the presence of the text counts; whatever else the argument holds is ignored.
        if (valueOf(QLatin1StringView("isquorlin:")))
            expected.HostAppMode = true;
        if (auto v = valueOf(QLatin1StringView("kvcreativeid:")))
            expected.CmdCreativeID = ParseCreativeNumber(*v);
        if (auto v = valueOf(QLatin1StringView("kvcreativecatid:")))
            expected.CmdCreativeCategoryID = ParseCreativeNumber(*v);
    }
    FUZZ_CHECK(same(parsed, expected), argv.join(QLatin1Char('|')), describe(expected), describe(parsed));

    // The numbers: decimal digits of a 32-bit value read back as that value.
    for (const QString &argument : argv) {
        bool ok = false;
        const qint32 n = argument.toInt(&ok);
        // Writing the number back keeps only the plain spelling: 007 reads as 7, differs from its
        // text and is skipped.
        if (ok && QString::number(n) == argument)
            FUZZ_CHECK(ParseCreativeNumber(argument) == n, argument);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    FuzzedDataProvider input(data, size);
    // The provider takes this draw from the end of the data, so the last byte picks the part to
    // run.
    if (input.ConsumeBool())
        fieldsRoundTrip(input);
    else
        matchesTheRule(input);
    return 0;
}
