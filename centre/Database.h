#pragma once
// The centre's database, over Qt SQL: an SQLite file (the default, nothing to
// set up) or a PostgreSQL database named by a connection URI, for a centre
// where several reviewers work at once. One schema on both, created and
// upgraded here (table schema_version, migrations applied in order); every
// query is prepared with bound values and runs unchanged on both drivers.
//
// A Database belongs to the thread that opened it (a Qt SQL rule): a worker
// thread that collects opens its own Database on the same name.
#include "centre/Error.h"

#include <QSqlDatabase>
#include <QString>

#include <memory>

namespace centre {

class Database {
public:
    // How a DB argument is read: "postgresql://user[:password]@host[:port]/db"
    // (or "postgres://") is PostgreSQL; anything else, a name ending in .db or
    // .sqlite or without a scheme, is an SQLite file.
    static bool isPostgresName(const QString &name);

    // Opens the database, creating an SQLite file when missing, and brings
    // the schema to the current version. Raises centre::Error (driver
    // missing, server unreachable, a file that is not a database, a schema
    // newer than this program knows).
    static std::unique_ptr<Database> open(const QString &name);

    // Opens an existing database only: an SQLite file that does not exist
    // raises instead of being created (status and export must not leave an
    // empty database behind a mistyped name). A file this user may not
    // write (another user's, a read-only folder or disk) is opened
    // read-only: everything that reads works, a write raises.
    static std::unique_ptr<Database> openExisting(const QString &name);

    // Loads the driver a database of this name needs (a plugin), as the
    // first open would, so that other work can go on meanwhile. Opens
    // nothing; a missing driver is told by open.
    static void loadDriver(const QString &name);

    // The name for messages: a postgresql:// URI without its password.
    static QString shownName(const QString &name);
    QString shown() const { return shownName(m_name); }
    bool isReadOnly() const { return m_readOnly; }

    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    QSqlDatabase &connection() { return m_db; }
    bool isPostgres() const { return m_postgres; }
    const QString &name() const { return m_name; }   // as given
    int schemaVersion() const;

    static constexpr int kSchemaVersion = 2;

    // A transaction that rolls back unless committed.
    class Transaction {
    public:
        explicit Transaction(Database &db);
        ~Transaction();
        void commit();
    private:
        Database &m_db;
        bool m_done = false;
    };

private:
    Database(const QString &name, bool create);
    void migrate();
    void lockSchema();
    void checkReadOnlySchema();
    QString m_name;
    QString m_connectionName;
    QSqlDatabase m_db;
    bool m_postgres = false;
    bool m_readOnly = false;
};

} // namespace centre
