#pragma once

#include "guide/GuideStatus.h"

#include <QObject>
#include <functional>

// The first-run guide's status file in the settings folder: whether the guide is due for this
// version, and what the user did with it.
class GuideStatusFile : public QObject {
    Q_OBJECT
public:
    GuideStatusFile(
        std::function<void(const QString&)> log,
        std::function<void(const QString& failure, const std::function<void()>& save)> keep_setting,
        QObject* parent);

    QString path() const;
    Json load();
    void save(bool completed = false, bool skipped = false);
    bool due();

private:
    std::function<void(const QString&)> log;
    std::function<void(const QString& failure, const std::function<void()>& save)> keep_setting;
};
