#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

namespace testsupport {

// A fresh settings file in its own temporary folder, made the settings location for
// as long as it lives: every Configuration, old or new, reads and writes it.
class TempSettings
{
public:
    // An empty file, or one holding `contents` (INI text such as "[zol]\nid=x\n").
    explicit TempSettings(const QByteArray& contents = {});

    // Absolute path of the file.
    QString path() const;
    // Folder of the file, for neighbours a test wants to create.
    QString dir() const;
    // The file's bytes as they are on disk now.
    QByteArray contents() const;
    // Writes one setting, as the program's own settings accessor does.
    void set(const QString& key, const QVariant& value) const;

private:
    QTemporaryDir mDir;
    QString mPath;
};

}  // namespace testsupport
