#pragma once

#include <QString>

#include <memory>

class QProcess;

namespace testsupport {

// Another connection of this process to an SQLite file, opened like the
// stores' (shared cache), holding a write transaction on one table until it
// is released: the store's own statements on that table are refused meanwhile.
class TableLock
{
public:
    TableLock(const QString& path, const QString& table);
    ~TableLock();
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

    // Whether the transaction was opened and still holds.
    bool held() const { return mHeld; }
    // Commits; must run on the thread that created the lock.
    void release();

private:
    QString mName;
    bool mHeld = false;
};

// A data file that cannot grow, as on a full disk: a connection opened like the
// stores' caps the file at the pages it holds now. The cap lives in the cache that
// every such connection of this process to the file shares, so a save that needs
// one page more meets "database or disk is full", on whatever thread it runs.
class FullFile
{
public:
    explicit FullFile(const QString& path);
    ~FullFile();
    FullFile(const FullFile&) = delete;
    FullFile& operator=(const FullFile&) = delete;

    // Whether the cap is in force.
    bool full() const { return mPages > 0; }

private:
    QString mName;
    int mPages = 0;
};

// Another process, the sqlite3 shell, holding an exclusive transaction on an
// SQLite file until it is released, as an operator's shell would: every
// connection of this process meets SQLITE_BUSY there, reads included. The file
// is created when missing.
class ProcessLock
{
public:
    explicit ProcessLock(const QString& path);
    ~ProcessLock();
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    // Whether the shell holds the lock (checked from here when it was taken).
    bool held() const { return mHeld; }
    // Commits and ends the shell.
    void release();

private:
    std::unique_ptr<QProcess> mShell;
    bool mHeld = false;
};

}  // namespace testsupport
