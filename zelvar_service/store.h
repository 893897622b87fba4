// The vault store: the one SQLite database file with the vault, the document
// links, the analysed documents with their entities, the word lists and the
// installation's salt. Store is the only code that touches the file.
//
// Writes happen in transactions: write() runs a request's store calls in one
// BEGIN IMMEDIATE ... COMMIT, so that a request is stored whole or not at
// all, and a reader sees all of it or none of it. The single-operation write
// methods below are each such a transaction of their own.
//
// Durability. A write returns only once its commit is on stable storage, as
// with SQLite's synchronous=FULL, but concurrent writers share the wait for
// the disk. The file is in WAL mode with synchronous=NORMAL: a COMMIT then
// appends the transaction's frames, ending in a commit frame, to the WAL with
// ordinary writes and returns without a sync; NORMAL still syncs the WAL
// before every checkpoint, the database file after it, and a new WAL header
// when the log restarts. FULL differs only in one more sync of the WAL at the
// end of every commit. write() makes up for exactly that sync before it
// returns: the commit gets a number in WAL order, and GroupSync syncs the WAL
// file through SQLite's own file object, once for every commit made before
// the sync began (one request syncs while the others wait for it). After a
// power cut, recovery replays the WAL from its start up to the last commit
// frame whose checksum chain is intact; a synced commit has every byte up to
// its commit frame on the disk, since the WAL only grows between restarts and
// a restart happens only after a complete checkpoint has synced the database
// file. So every commit that write() has returned from survives, just as
// under FULL, and a commit that was not yet synced is lost whole or kept
// whole, never in part. What another reader sees before the sync may still be
// lost; no reply ever reports it as written. A database without a file, or
// one that SQLite cannot put into WAL mode, uses synchronous=FULL instead.
#ifndef ZELVAR_SERVICE_STORE_H_
#define ZELVAR_SERVICE_STORE_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "zelvar_service/database_file.h"
#include "zelvar_service/group_sync.h"
#include "zelvar_service/records.h"
#include "zelvar_service/sqlite_statement.h"

struct sqlite3;

namespace zelvar {

// Current UTC time as "%Y-%m-%dT%H:%M:%SZ".
std::string now_iso();

// The store. One instance per process, shared by all threads. Every
// operation holds the store's mutex for its whole duration (a write
// transaction from its BEGIN to its COMMIT; the wait for the disk comes after
// and holds nothing), so operations never overlap. "Not found" is an empty
// optional or false; database errors throw StoreError and roll the
// transaction back. Not copyable or movable.
class Store {
 public:
  // The 32 random bits of a new document or entity id.
  using IdSource = std::function<uint32_t()>;

  // Opens the database at `db_path`, or at default_db_path() when none is
  // given (see open_database), and loads or creates the salt. `id_source`
  // defaults to the operating system's secure random source. Throws
  // StoreError on any failure.
  explicit Store(std::optional<std::string> db_path = std::nullopt, IdSource id_source = {});
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::string& vault_salt() const { return vault_salt_; }
  bool unlocked() const { return unlocked_; }
  const std::string& db_path() const { return db_path_; }

  // "doc_" or "e_" + 8 lowercase hex digits of fresh random bits. Not tested
  // for uniqueness; a transaction's new_doc_id and new_entity_id are.
  static std::string new_doc_id();
  static std::string new_entity_id();

  // The operations of one write transaction. Obtained only inside write(),
  // and used only on the thread that called it.
  class Transaction {
   public:
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // The token that `cleartext` has, or gets, under `entity_type`: among
    // token_candidates (token_format.h), the first whose entry was made for
    // this cleartext, else the first that no entry holds. An entry was made
    // for the cleartext it was first stored with, which an edit does not
    // change. A vault file from before alternative tokens may hold an entry
    // whose edited cleartext no longer yields its token; such an entry is
    // taken for the cleartext whose first candidate it is, as it always
    // was. Throws std::invalid_argument for an unknown type, StoreError
    // (SQLITE_FULL) when all candidates stand for other cleartexts.
    std::string assign_token(const std::string& cleartext, const std::string& entity_type);

    // Ids that neither the database nor this transaction has handed out.
    std::string new_doc_id();
    std::string new_entity_id();

    // Vault entries. put_entry inserts the entry, or refreshes last_used of
    // the stored one and keeps its cleartext, type and created_at, in one
    // statement; then links `document_id` when it is given and not empty.
    // upsert_entry does the same and reads the entry back with its links,
    // which costs a look-up per link: detection, which needs none of it,
    // calls put_entry. link_entry only links an entry that exists.
    void link_entry(const std::string& token, const std::string& document_id);
    void put_entry(const std::string& token, const std::string& cleartext,
                   const std::string& entity_type,
                   const std::optional<std::string>& document_id = std::nullopt);
    VaultEntry upsert_entry(const std::string& token, const std::string& cleartext,
                            const std::string& entity_type,
                            const std::optional<std::string>& document_id = std::nullopt);
    std::optional<VaultEntry> update_entry(const std::string& token, const std::string& cleartext);
    bool delete_entry(const std::string& token);

    // Documents and entities. add_document and add_entity fill empty
    // created_at fields in the caller's records. Occurrences that JSON cannot
    // hold throw std::invalid_argument.
    Document& add_document(Document& doc);
    std::optional<Document> get_document(const std::string& doc_id);
    bool delete_document(const std::string& doc_id);
    std::optional<Entity> update_entity_status(const std::string& entity_id,
                                               const std::string& status);
    bool delete_entity(const std::string& entity_id);
    // nullopt (nothing written) when the document does not exist.
    std::optional<Entity> add_entity(const std::string& doc_id, Entity& entity);

    // Word lists. add_wordlist_entry gives nullopt when the type holds the
    // surface already.
    std::optional<WordlistEntry> add_wordlist_entry(const std::string& type,
                                                    const std::string& surface);
    bool delete_wordlist_entry(int64_t id);

   private:
    friend class Store;
    explicit Transaction(Store& store) : store_(store) {}
    std::string new_id(const char* prefix, const char* exists_sql);
    // True when the vault entry `token` stands for `cleartext`, read from
    // the entry's stored and made-for cleartexts.
    bool token_derives_from(const std::string& token, const std::string& cleartext) const;

    Store& store_;
    std::unordered_set<std::string> drawn_ids_;  // ids handed out, not yet stored
  };

  // Runs `work` in one write transaction and returns once it is durable.
  // Anything `work` throws rolls all of it back and propagates unchanged.
  //
  // Concurrent calls are committed together: the first caller in the queue
  // runs every queued `work` in one SQLite transaction, each inside a
  // savepoint of its own, so that a failing work is rolled back alone while
  // the others commit. Requests whose writes touch the same pages (the same
  // vault entries, neighbouring index entries) then write those pages to the
  // WAL once instead of once each. `work` may so run on another thread than
  // its caller's, while the caller waits.
  void write(const std::function<void(Transaction&)>& work);

  // Writes queued or being committed right now.
  size_t queued_writes();

  // {"vault_count": rows of vault, "doc_count": rows of documents}.
  std::map<std::string, int64_t> snapshot();

  // Reads.
  std::optional<VaultEntry> get_entry(const std::string& token);
  // The entries of `tokens`, in their order, as of one moment.
  std::vector<std::optional<VaultEntry>> get_entries(const std::vector<std::string>& tokens);
  // Entries whose cleartext, token or type contains `query` (ASCII letters
  // without regard to case, "%" and "_" as wildcards), most recently used
  // first; all entries for no or an empty query.
  std::vector<VaultEntry> list_entries(const std::optional<std::string>& query = std::nullopt);
  std::optional<Document> get_document(const std::string& doc_id);
  // Every document, newest first, without entities, with its entity count.
  std::vector<std::pair<Document, int64_t>> list_documents();
  std::optional<Entity> get_entity(const std::string& entity_id);
  // Ordered by type and surface (byte order), or by surface for one type.
  std::vector<WordlistEntry> list_wordlist(const std::optional<std::string>& type = std::nullopt);

  // Single writes: each runs the Transaction operation of the same name as
  // a transaction of its own.
  VaultEntry upsert_entry(const std::string& token, const std::string& cleartext,
                          const std::string& entity_type,
                          const std::optional<std::string>& document_id = std::nullopt);
  std::optional<VaultEntry> update_entry(const std::string& token, const std::string& cleartext);
  bool delete_entry(const std::string& token);
  Document& add_document(Document& doc);
  bool delete_document(const std::string& doc_id);
  std::optional<Entity> update_entity_status(const std::string& entity_id,
                                             const std::string& status);
  bool delete_entity(const std::string& entity_id);
  std::optional<Entity> add_entity(const std::string& doc_id, Entity& entity);
  std::optional<WordlistEntry> add_wordlist_entry(const std::string& type,
                                                  const std::string& surface);
  bool delete_wordlist_entry(int64_t id);

 private:
  // Runs `f(StatementCache&)` in a read transaction on a reader connection
  // and returns its result.
  template <class F>
  auto read(F&& f);
  struct Reader;

  // The helpers below run with mu_ held.
  // Numbers a commit that changed rows for the group sync; 0 when nothing
  // needs syncing.
  uint64_t note_commit_locked(int64_t changes_before);
  struct QueuedWrite;
  // Runs a batch of queued writes in one transaction and fills in their
  // outcomes.
  void commit_batch_locked(const std::vector<QueuedWrite*>& batch);

  // At most this many writes share a transaction, so that one batch does
  // not keep readers waiting for long.
  static constexpr size_t kMaxBatch = 16;
  std::mutex queue_mu_;  // guards queue_ and the queued writes' outcomes
  std::condition_variable queue_cv_;
  std::deque<QueuedWrite*> queue_;  // the front one leads the next batch

  std::mutex mu_;
  std::string db_path_;
  OpenedDatabase db_;
  sqlite3* conn_ = nullptr;  // db_.conn
  StatementCache statements_;
  GroupSync sync_;
  IdSource id_source_;
  std::string vault_salt_;
  bool unlocked_ = false;
  bool made_for_ready_ = false;  // the made-for table exists

  // Reads run on connections of their own. In WAL mode they then see the
  // last commit without waiting for the batch being written, which may hold
  // mu_ for a while. A database without a file has the one connection, and
  // reads take mu_.
  static constexpr size_t kReaders = 2;
  std::vector<std::unique_ptr<Reader>> readers_;
};

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_STORE_H_
