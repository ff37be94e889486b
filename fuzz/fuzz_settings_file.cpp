// config.json as the program reads it at start-up.
#include "FuzzSupport.h"
#include "app/Settings.h"
#include "views/ColumnWidthDialog.h"

#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir home;
    // HOME is set once, before the config path is first asked for, and the static directory lives
    // as long as the process, so each input reuses it.
    static const bool set = qputenv("HOME", home.path().toUtf8());
    (void)set;
    QFile f(settings::get_config_path());
    // Truncating drops the previous input, so a short text never keeps the tail of a longer one.
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes(data, size));
    f.close();
    try {
        if (const auto config = settings::read_config()) {
            for (const char* key : {"path_keys2", "path_pris", "path_pubs", "theme"})
                settings::text_member(*config, key);
            if (config->contains("column_widths"))
                column_widths::usable((*config)["column_widths"]);
        }
    } catch (const std::exception&) {
    }
    return 0;
}
