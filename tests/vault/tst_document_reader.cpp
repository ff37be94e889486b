#include "vault/base/JsonText.h"
#include "vault/model/DocumentReader.h"

#include <QtTest>

namespace {

constexpr int depth = 256;

// The tree with every value's type: a whole number read as signed or unsigned shows as such.
QString typed(const Json& value) {
    QString out = QString::number(int(value.type())) + QLatin1Char(':');
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it)
            out += QString::fromStdString(Json(it.key()).dump()) + QLatin1Char('=') + typed(*it) +
                   QLatin1Char(',');
        return out;
    }
    if (value.is_array()) {
        for (const Json& item : value)
            out += typed(item) + QLatin1Char(',');
        return out;
    }
    if (const auto kept = json_text::kept_number(value))
        return out + QString::fromStdString(*kept);
    return out + QString::fromStdString(value.dump());
}

// The library parser's tree, or its error text.
QString reference(const QByteArray& text) {
    try {
        return typed(
            json_text::parse(text.constData(), text.constData() + text.size(), depth, "cip_list")
                .document);
    } catch (const TaskError& e) {
        return QStringLiteral("error: ") + e.text();
    }
}

QByteArray nested(int levels) {
    return QByteArray(levels, '[') + QByteArray(levels, ']');
}

} // namespace

class TestDocumentReader : public QObject {
    Q_OBJECT
private slots:
    void reads_as_the_library_does_data();
    void reads_as_the_library_does();
    void entries_get_room_for_their_members();
};

void TestDocumentReader::reads_as_the_library_does_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("read"); // the fast reader reads it itself
    const auto row = [](const char* name, const QByteArray& text, bool read) {
        QTest::newRow(name) << text << read;
    };
    // Read here, to the same tree.
    row("program layout", R"({
    "iniheader": {"name": "n"},
    "cip_list": [
        {"acc": "a", "cip": "c", "ena": "True"}
    ]
})",
        true);
    row("whole numbers", R"([0, -0, 1, -1, 123456789012345678, -123456789012345678, 7])", true);
    row("literals and blanks", " \t\r\n[true ,false,\nnull , {} , [ ] ,\"\"]\r\n", true);
    row("escapes", R"(["\"\\\/\b\f\n\r\t", "\u0000\u001f\u00e9\u20ac\uD83D\uDE00\uffff"])", true);
    row("utf-8 of every length",
        "[\"a\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80"
        "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\"]",
        true);
    row("repeated members", R"({"a": 1, "b": {"x": 1}, "a": [2], "b": "last"})", true);
    row("list named twice", R"({"cip_list": [{"a": 1}], "cip_list": [{"b": 2}]})", true);
    row("members in any order", R"({"z": 1, "a": 2, "m": {"y": 1, "b": 2}})", true);
    row("a bare value", R"("text")", true);
    row("deepest nesting taken", nested(depth), true);
    // Left to the library parser: the same tree or the same error.
    row("fraction", "[0.10, 1.5]", false);
    row("exponent", "[1e5, 1E+2, -2e-3]", false);
    row("nineteen digits", "[1234567890123456789]", false);
    row("beyond 64 bits", "[123456789012345678901234567890, -99999999999999999999]", false);
    row("byte order mark", "\xef\xbb\xbf{\"a\": 1}", false);
    row("too deep", nested(depth + 1), false);
    row("empty", "", false);
    row("only blanks", "  \n", false);
    row("leading zero", "[01]", false);
    row("minus alone", "[-]", false);
    row("plus sign", "[+1]", false);
    row("dot without digits", "[1.]", false);
    row("trailing comma in list", "[1,]", false);
    row("trailing comma in object", R"({"a": 1,})", false);
    row("missing colon", R"({"a" 1})", false);
    row("key not text", R"({1: 2})", false);
    row("unclosed object", R"({"a": 1)", false);
    row("unclosed text", R"(["abc)", false);
    row("two values", "{} {}", false);
    row("text after the value", "[1] x", false);
    row("wrong literal", "[tru]", false);
    row("literal cut short", "[nul", false);
    row("capital literal", "[True]", false);
    row("control character in text", "[\"a\tb\"]", false);
    row("line break in text", "[\"a\nb\"]", false);
    row("nul in text", QByteArray("[\"a\0b\"]", 7), false);
    row("unknown escape", R"(["\x41"])", false);
    row("short unicode escape", R"(["\u12"])", false);
    row("unicode escape not hex", R"(["\u12G4"])", false);
    row("lone low surrogate", R"(["\uDC00"])", false);
    row("lone high surrogate", R"(["\uD800"])", false);
    row("high surrogate and text", R"(["\uD800x"])", false);
    row("high surrogate twice", R"(["\uD800\uD800"])", false);
    row("overlong utf-8", "[\"\xc0\xaf\"]", false);
    row("overlong three bytes", "[\"\xe0\x80\xaf\"]", false);
    row("surrogate in utf-8", "[\"\xed\xa0\x80\"]", false);
    row("beyond U+10FFFF", "[\"\xf4\x90\x80\x80\"]", false);
    row("continuation alone", "[\"\x80\"]", false);
    row("sequence cut short", "[\"\xe2\x82\"]", false);
    row("latin-1", "[\"caf\xe9\"]", false);
}

// Whatever the fast reader reads, it reads to the very tree the library parser builds; what it
// leaves, the library parser reads or refuses as it always did.
void TestDocumentReader::reads_as_the_library_does() {
    QFETCH(QByteArray, text);
    QFETCH(bool, read);
    const std::optional<Json> fast =
        document_reader::read(text.constData(), text.constData() + text.size(), depth, "cip_list");
    QCOMPARE(fast.has_value(), read);
    if (fast)
        QCOMPARE(typed(*fast), reference(text));
}

void TestDocumentReader::entries_get_room_for_their_members() {
    const QByteArray text = R"({"cip_list": [{"acc": "a"}, {}], "x": [{"acc": "b"}]})";
    const auto fast =
        document_reader::read(text.constData(), text.constData() + text.size(), depth, "cip_list");
    QVERIFY(fast);
    for (const Json& entry : (*fast)["cip_list"])
        QVERIFY(entry.get_ref<const Json::object_t&>().capacity() >= 8);
    QCOMPARE(int((*fast)["x"][0].get_ref<const Json::object_t&>().capacity()), 1);
}

QTEST_GUILESS_MAIN(TestDocumentReader)
#include "tst_document_reader.moc"
