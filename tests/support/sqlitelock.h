#pragma once

#include <QString>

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

}  // namespace testsupport
