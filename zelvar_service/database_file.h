// The vault's database file: where it lives, creating it and its directory
// with private modes, opening the one connection with its settings, the
// schema, and the installation's salt.
#ifndef ZELVAR_SERVICE_DATABASE_FILE_H_
#define ZELVAR_SERVICE_DATABASE_FILE_H_

#include <cstddef>
#include <string>

struct sqlite3;

namespace zelvar {

// $ZELVAR_DB when set and not empty (unchanged), else ~/.zelvar/vault.db.
std::string default_db_path();

// An open connection and how its commits reach the disk.
struct OpenedDatabase {
  sqlite3* conn = nullptr;
  // True when the file is in WAL mode with synchronous=NORMAL: a commit is
  // then written to the WAL but not synced, and the store syncs the WAL
  // itself before it reports the commit (see Store). False for a database
  // without a file, or one that SQLite could not switch to WAL, which then
  // commits with synchronous=FULL.
  bool wal = false;
};

// Opens (creating when missing) the database at `path`: creates the parent
// directories (new ones with mode 0700) and a new file with mode 0600, opens
// one connection usable from any thread, switches on foreign keys, sets the
// 5-second busy wait, the journal mode and the sync mode, and runs the
// schema (each object created only when missing). ":memory:" and "" open a
// database without a file. Throws StoreError; nothing stays open then.
OpenedDatabase open_database(const std::string& path);

// Opens a further connection to the database at `path`, which
// open_database made: for reads only (query_only), with the same busy wait.
// Throws StoreError; nothing stays open then.
sqlite3* open_reader(const std::string& path);

// The salt stored in the file, or a new one (32 random bytes, unpadded
// URL-safe Base64) stored now.
std::string load_or_create_salt(sqlite3* conn);

// `n` bytes from the operating system's secure random source; throws
// StoreError when there is none.
void secure_random_bytes(unsigned char* buf, size_t n);

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_DATABASE_FILE_H_
