#pragma once

#include <QObject>
#include <functional>

class QMenu;
class QWidget;

// The Tools menu's "Switch Theme": the themes of the catalogue, the one applied at start-up
// (an unknown one falls back to the default) and a switch, told and kept in config.json.
class ThemeMenu : public QObject {
    Q_OBJECT
public:
    struct Needs {
        QWidget* window = nullptr; // the parent of its error box
        std::function<void(const QString&)> log;
        std::function<void(const QString&)> show_status;
        std::function<void(const QString& theme)> save;
        // The colours the window set itself follow the new theme's shades.
        std::function<void()> refresh_colours;
    };
    ThemeMenu(Needs needs, QObject* parent);

    // Adds the "Switch Theme" submenu to `menu`.
    void fill(QMenu* menu);
    void apply(const QString& theme);
    void change(const QString& theme);

private:
    Needs needs;
};
