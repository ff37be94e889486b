// Every document operation on arbitrary JSON; the document is written back as text at the end.
#include "FuzzSupport.h"
#include "vault/base/JsonText.h"
#include "vault/model/DocumentReader.h"
#include "vault/model/VaultDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The fast reader reads to the library parser's very tree, or leaves the text to it; the
    // typed document writes the very text the library writes for that tree.
    const char* begin = reinterpret_cast<const char*>(data);
    if (const auto fast = document_reader::read(begin, begin + size, 256, "cip_list")) {
        Json tree;
        try {
            tree = json_text::parse(begin, begin + size, 256);
        } catch (const std::exception&) {
            __builtin_trap();
        }
        if (tree != fast->to_json())
            __builtin_trap();
        std::string typed_text, tree_text;
        bool typed_failed = false, tree_failed = false;
        try {
            typed_text = fast->text();
        } catch (const std::exception&) {
            typed_failed = true;
        }
        try {
            tree_text = json_text::write(tree);
        } catch (const std::exception&) {
            tree_failed = true;
        }
        if (typed_failed != tree_failed || typed_text != tree_text)
            __builtin_trap();
    }
    VaultDocument doc;
    try {
        doc = vault_ops::parse(bytes(data, size));
    } catch (const std::exception&) {
        return 0;
    }
    // The list made in the parse is the list of the document, and the text written back reads
    // back to the same text (numbers kept as typed included).
    std::optional<PasswordList> parsed_list;
    vault_ops::parse_with_list(reinterpret_cast<const char*>(data),
                               reinterpret_cast<const char*>(data) + size, &parsed_list);
    if (parsed_list) {
        const PasswordList loaded = vault_ops::password_list_of(*doc);
        if (loaded.size() != parsed_list->size())
            __builtin_trap();
        for (int i = 0; i < loaded.size(); ++i) {
            const PasswordListItem &a = loaded[i], &b = (*parsed_list)[i];
            if (a.number != b.number || a.account != b.account || a.purpose != b.purpose ||
                a.remark != b.remark || a.status != b.status || a.time != b.time)
                __builtin_trap();
        }
    }
    try {
        const QByteArray text = vault_ops::serialize(*doc);
        if (vault_ops::serialize(*vault_ops::parse(text)) != text)
            __builtin_trap();
    } catch (const std::exception&) {
    }
    NullSink sink;
    const QString indexes[] = {"1", "2", "0", "-1", "05", "abc", "99999999999999999999", ""};
    for (const QString& i : indexes) {
        for (auto op : {0, 1, 2, 3, 4}) {
            try {
                switch (op) {
                case 0:
                    vault_ops::decrypt_text(sink, doc, i);
                    break;
                case 1:
                    vault_ops::enable_password(sink, doc, i, "1");
                    break;
                case 2:
                    vault_ops::enable_password(sink, doc, i, "0");
                    break;
                case 3:
                    vault_ops::delete_password(sink, doc, i);
                    break;
                case 4:
                    vault_ops::load_password_list(sink, doc);
                    break;
                }
            } catch (const std::exception&) {
            }
        }
    }
    try {
        vault_ops::add_password(sink, doc, "a", "b", "c", "d");
        vault_ops::serialize(*doc);
    } catch (const std::exception&) {
    }
    return 0;
}
