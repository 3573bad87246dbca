#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

namespace velmora::testing {

// Points the data location (XDG_DATA_HOME on Linux) somewhere else for as long as
// the object lives, then puts the variable back so that no other test writes into
// that directory.
class DataHomeOverride {
public:
    explicit DataHomeOverride(const QString& path)
        : saved_(qgetenv("XDG_DATA_HOME"))
        , wasSet_(qEnvironmentVariableIsSet("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", QFile::encodeName(path));
    }
    ~DataHomeOverride() {
        if (wasSet_) {
            qputenv("XDG_DATA_HOME", saved_);
        } else {
            qunsetenv("XDG_DATA_HOME");
        }
    }
    DataHomeOverride(const DataHomeOverride&) = delete;
    DataHomeOverride& operator=(const DataHomeOverride&) = delete;

private:
    QByteArray saved_;
    bool wasSet_;
};

} // namespace velmora::testing
