/*
 * Checks a fast JSON reader against the library parser, which serves as the reference. The first
 * test says for each text whether the fast reader must take it or leave it, and compares the trees
 * where it does. The second parses documents into a vault with typed entries and requires the
 * written text to equal what the library tree writes, byte for byte. It then edits an entry in a
 * copy and the same entry in the tree, and compares again.
 */
#include "vault/base/JsonText.h"
#include "vault/model/DocumentReader.h"
#include "vault/model/EntryCodec.h"
#include "vault/model/VaultDocument.h"

#include <QtTest>

namespace {

// The nesting limit given to both parsers: 256 levels are still taken by the fast reader, 257 are
// left.
constexpr int depth = 256;

// The tree with every value's type: a whole number read as signed or unsigned shows as such.
QString typed(const Json& value) {
    // The type number goes in front because 1 held as signed and 1 held as unsigned print alike,
    // and a comparison of printed values would miss the difference.
    QString out = QString::number(int(value.type())) + QLatin1Char(':');
    if (value.is_object()) {
        // Keys are written as quoted JSON text, so a key that holds an equals sign or a comma
        // cannot be mistaken for the structure around it.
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
    // A number that was kept in its written form is shown that way, so a change in its spelling
    // counts as a difference.
    if (const auto kept = json_text::kept_number(value))
        return out + QString::fromStdString(*kept);
    return out + QString::fromStdString(value.dump());
}

// The library parser's tree, or its error text.
QString reference(const QByteArray& text) {
    // An error becomes text and does not leave the function. If the fast reader took something the
    // library refuses, the comparison would then fail and show the reason.
    try {
        return typed(json_text::parse(text.constData(), text.constData() + text.size(), depth));
    } catch (const TaskError& e) {
        return QStringLiteral("error: ") + e.text();
    }
}

// Two levels give [[]], so the count of opening brackets is the nesting depth.
QByteArray nested(int levels) {
    return QByteArray(levels, '[') + QByteArray(levels, ']');
}

} // namespace

class TestDocumentReader : public QObject {
    Q_OBJECT
private slots:
    void reads_as_the_library_does_data();
    void reads_as_the_library_does();
    void typed_entries_write_back_byte_for_byte_data();
    void typed_entries_write_back_byte_for_byte();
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
    // The longest numbers here have 18 digits, which always fit into 64 signed bits. With 19
    // digits some no longer do, and the fast reader leaves that length alone, even for a value
    // that would fit.
    row("whole numbers", R"([0, -0, 1, -1, 123456789012345678, -123456789012345678, 7])", true);
    row("literals and blanks", " \t\r\n[true ,false,\nnull , {} , [ ] ,\"\"]\r\n", true);
    row("escapes", R"(["\"\\\/\b\f\n\r\t", "\u0000\u001f\u00e9\u20ac\uD83D\uDE00\uffff"])", true);
    // The first and last code points of the UTF-8 lengths, such as U+0080 and U+07FF for two
    // bytes, and U+D7FF and U+E000 on either side of the surrogates.
    row("utf-8 of every length",
        "[\"a\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80"
        "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\"]",
        true);
    row("repeated members", R"({"a": 1, "b": {"x": 1}, "a": [2], "b": "last"})", true);
    // Entries may be no objects at all, have unknown members or hold a number where text is usual.
    // The reader must take them without losing anything.
    row("entries of every shape",
        R"({"cip_list": [{"acc": "a", "x": 1}, {"ena": "True", "acc": "b"},
        {"acc": 1}, "text", [1], null, {}, {"civ": "i", "cky": "k"}, {"acc": "a", "acc": "b"}]})",
        true);
    row("members in any order", R"({"z": 1, "a": 2, "m": {"y": 1, "b": 2}})", true);
    row("a bare value", R"("text")", true);
    // Together with the row one level deeper this pins the limit exactly; an off-by-one in either
    // direction fails one of the two.
    row("deepest nesting taken", nested(depth), true);
    // Left to the library parser: the same tree or the same error.
    // A list named twice is read by the library parser, whose tree the entries are taken from.
    row("list named twice", R"({"cip_list": [{"a": 1}], "cip_list": [{"b": 2}]})", false);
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
    // The length is given because the constructor would otherwise stop at the nul. The seven bytes
    // include the nul itself.
    row("nul in text", QByteArray("[\"a\0b\"]", 7), false);
    row("unknown escape", R"(["\x41"])", false);
    row("short unicode escape", R"(["\u12"])", false);
    row("unicode escape not hex", R"(["\u12G4"])", false);
    // Half of a surrogate pair is no character. The high half needs a low one right behind it, so
    // text, another high half or the end of the string is refused.
    row("lone low surrogate", R"(["\uDC00"])", false);
    row("lone high surrogate", R"(["\uD800"])", false);
    row("high surrogate and text", R"(["\uD800x"])", false);
    row("high surrogate twice", R"(["\uD800\uD800"])", false);
    // The bytes c0 af and e0 80 af are longer spellings of the slash, which UTF-8 forbids.
    // Likewise ed a0 80 would be the surrogate U+D800, and f4 90 80 80 lies one past U+10FFFF.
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
    // The last argument names the member whose list is held as typed entries, so to_json() has to
    // put those entries back into the tree before the comparison.
    const std::optional<Vault> fast =
        document_reader::read(text.constData(), text.constData() + text.size(), depth, "cip_list");
    // Leaving a text is part of the contract: a row marked false passes when read() returns
    // nothing, and no tree is compared.
    QCOMPARE(fast.has_value(), read);
    if (fast)
        QCOMPARE(typed(fast->to_json()), reference(text));
}

// The entries are held typed, yet every document is written as the library writes its tree:
// member order, members other programs wrote, values of other types, numbers as typed, escapes.
// A change to one entry changes only what it changes.
void TestDocumentReader::typed_entries_write_back_byte_for_byte_data() {
    QTest::addColumn<QByteArray>("text");
    const auto row = [](const char* name, const QByteArray& text) { QTest::newRow(name) << text; };
    row("program layout", R"({"iniheader": {"name": "n"}, "cip": {"cky": "k", "civ": "i"},
        "num_total": {"all": "2", "true": "2", "false": "0"}, "cip_list": [
        {"acc": "a", "cip": "c", "pur": "p", "rem": "r", "ena": "True", "tim": "t", "cky": "k",
         "civ": "i"}, {"acc": "b", "cip": "d", "pur": "", "rem": "", "ena": "False", "tim": "",
         "cky": "", "civ": ""}]})");
    // Foreign members stand behind, before and between the known ones, so a writer that put the
    // known members first would change the text.
    row("members other programs wrote, after and before", R"({"cip_list": [
        {"acc": "a", "ena": "True", "ssh": {"add_on_open": true}, "note": [1, {"x": null}]},
        {"first": 1, "acc": "a"}, {"acc": "a", "other": "o", "cip": "c"}]})");
    row("known members out of order or repeated", R"({"cip_list": [{"cip": "c", "acc": "a"},
        {"acc": "a", "acc": "b", "pur": "p"}, {"ena": "True", "ena": "False"}]})");
    // A known member such as acc is normally text. A number, null, object or list in its place
    // must come back as it was, not as an empty or converted text.
    row("known members that are not texts", R"({"cip_list": [{"acc": 5, "ena": true},
        {"acc": null}, {"tim": {"at": 1}}, {"cip": ["c"]}]})");
    row("entries that are no objects",
        R"({"cip_list": ["text", 1, null, [], [{"acc": "a"}], {}]})");
    // 1.0e5, 0.10 and a number beyond 64 bits would change their spelling or value if they went
    // through a floating-point number.
    row("numbers kept as typed inside entries", R"({"cip_list": [{"acc": "a", "n": 1.0e5},
        {"acc": 0.10}, {"big": 123456789012345678901234567890}], "num_total": {"all": 1E2}})");
    row("escapes and every script",
        "{\"cip_list\": [{\"acc\": \"caf\\u00e9 \\\"q\\\" \\n \\u0001\", "
        "\"rem\": \"\xe2\x82\xac \xf0\x9f\x98\x80 \\/\"}], \"\\u00e9\": \"k\"}");
    row("empty list, empty entry", R"({"a": 1, "cip_list": [], "b": {}})");
    row("one empty entry", R"({"cip_list": [{}]})");
    row("no list", R"({"iniheader": {}})");
    // The list may be null, an object, or nested where it is not the entry list. Such a member has
    // to be written back like any other value.
    row("null list", R"({"cip_list": null, "z": 1})");
    row("damaged list", R"({"cip_list": {"acc": "a"}})");
    row("list not at the top", R"({"x": {"cip_list": [{"acc": "a"}]}})");
    row("list named twice", R"({"cip_list": [{"acc": "a"}], "cip_list": [{"acc": "b"}]})");
    row("not an object", R"([{"cip_list": []}])");
}

void TestDocumentReader::typed_entries_write_back_byte_for_byte() {
    QFETCH(QByteArray, text);
    // The expected text comes from the library tree and not from the input, as the layout of the
    // input, such as its line breaks, need not survive.
    const Json tree = json_text::parse(text.constData(), text.constData() + text.size(), depth);
    const std::string expected = json_text::write(tree);
    const VaultDocument document = vault_ops::parse(text);
    // Compared as QString first, so that a failure prints both texts; the next line then compares
    // the bytes that serialize() returns.
    QCOMPARE(QString::fromStdString(document->text()), QString::fromStdString(expected));
    QCOMPARE(vault_ops::serialize(*document), QByteArray::fromStdString(expected));
    QCOMPARE(document->to_json(), tree);
    // The document taken from the tree writes the same.
    QCOMPARE(Vault::from_json(tree).text(), expected);
    // A copy is a copy: an edit of its first entry changes that entry as an edit of the tree
    // would, and leaves the first document alone.
    Vault copy = *document;
    // The count is checked first because front() needs a non-empty list. Rows without a list, or
    // whose first entry is no object, skip the edit.
    if (copy.entry_count() > 0 && copy.entries()->front().is_object()) {
        // The four texts go to acc, pur, rem and tim. The other members of the entry, known or
        // foreign, must stay as they are.
        entry_codec::set_texts(copy.entries_to_change()[0], "n", "p", "r", "t");
        Json edited = tree;
        // Assigning through the tree adds a member that is missing and replaces one that is not
        // text. The empty entry {} therefore gains four members, and the typed entry has to do the
        // same.
        Json& first = edited["cip_list"][0];
        first["acc"] = "n";
        first["pur"] = "p";
        first["rem"] = "r";
        first["tim"] = "t";
        QCOMPARE(QString::fromStdString(copy.text()),
                 QString::fromStdString(json_text::write(edited)));
    }
    // Runs for every row, edited or not: if the copy shared its entries with the first document,
    // the new texts would show up here.
    QCOMPARE(document->text(), expected);
}

QTEST_GUILESS_MAIN(TestDocumentReader)
#include "tst_document_reader.moc"
