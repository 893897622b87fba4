// A test-only SQLite file layer that can simulate a power cut. It wraps the
// default VFS and, for every named file, remembers which bytes have been
// written since the file's last sync (with what they overwrote) and how long
// the file was at that sync. copy_durable() then writes what a disk would
// still hold after the power failed at that instant: every file as of its
// last sync, every later write dropped. The shared-memory index is not
// copied; SQLite rebuilds it from the WAL when the copy is opened.
//
// A sync does not reach the real disk (the model decides what is durable),
// and size hints are ignored, so that no byte changes behind the model.
#ifndef ZELVAR_TESTS_POWER_CUT_VFS_H_
#define ZELVAR_TESTS_POWER_CUT_VFS_H_

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelvar::testing {

class PowerCutVfs {
 public:
  // Registers the layer as the process's default VFS (once) and returns it.
  static PowerCutVfs& install() {
    static PowerCutVfs* vfs = new PowerCutVfs();  // lives until exit, like the registration
    return *vfs;
  }

  // Writes the durable state of every file under `from_dir` that went
  // through the layer into `to_dir`, under the same names.
  void copy_durable(const std::filesystem::path& from_dir, const std::filesystem::path& to_dir) {
    std::lock_guard<std::mutex> guard(mu_);
    std::filesystem::create_directories(to_dir);
    for (auto& [path, state] : files_) {
      std::filesystem::path p(path);
      if (p.parent_path() != from_dir || !std::filesystem::exists(p)) continue;
      std::ifstream in(p, std::ios::binary);
      std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (auto it = state.undo.rbegin(); it != state.undo.rend(); ++it) {
        if (image.size() < it->offset + it->old.size()) image.resize(it->offset + it->old.size());
        image.replace(it->offset, it->old.size(), it->old);
      }
      image.resize(state.synced_size);
      std::ofstream out(to_dir / p.filename(), std::ios::binary | std::ios::trunc);
      out.write(image.data(), static_cast<std::streamsize>(image.size()));
    }
  }

 private:
  // Bytes that an unsynced write or truncation replaced.
  struct Undo {
    size_t offset;
    std::string old;
  };
  struct FileState {
    std::vector<Undo> undo;  // since the last sync, oldest first
    size_t synced_size = 0;
  };
  struct File {
    sqlite3_file base;
    FileState* state;  // nullptr for a file without a name
    sqlite3_file* real;
  };

  PowerCutVfs() {
    real_ = sqlite3_vfs_find(nullptr);
    if (real_ == nullptr) throw std::runtime_error("no default VFS");
    vfs_ = *real_;
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    vfs_.zName = "power-cut";
    vfs_.pAppData = this;
    vfs_.xOpen = &PowerCutVfs::open;
    vfs_.xDelete = &PowerCutVfs::remove;

    methods_ = sqlite3_io_methods{};
    // Version 2: shared memory for WAL, but no memory-mapped I/O, whose
    // writes would bypass the layer.
    methods_.iVersion = 2;
    methods_.xClose = [](sqlite3_file* f) {
      File* file = as_file(f);
      int rc = file->real->pMethods->xClose(file->real);
      return rc;
    };
    methods_.xRead = [](sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
      File* file = as_file(f);
      return file->real->pMethods->xRead(file->real, buf, n, off);
    };
    methods_.xWrite = [](sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
      File* file = as_file(f);
      if (file->state == nullptr) return file->real->pMethods->xWrite(file->real, buf, n, off);
      std::lock_guard<std::mutex> guard(install().mu_);
      file->state->undo.push_back(
          {static_cast<size_t>(off), read_range(file->real, off, static_cast<size_t>(n))});
      return file->real->pMethods->xWrite(file->real, buf, n, off);
    };
    methods_.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
      File* file = as_file(f);
      if (file->state == nullptr) return file->real->pMethods->xTruncate(file->real, size);
      std::lock_guard<std::mutex> guard(install().mu_);
      sqlite3_int64 current = 0;
      file->real->pMethods->xFileSize(file->real, &current);
      if (current > size) {
        file->state->undo.push_back(
            {static_cast<size_t>(size),
             read_range(file->real, size, static_cast<size_t>(current - size))});
      }
      return file->real->pMethods->xTruncate(file->real, size);
    };
    methods_.xSync = [](sqlite3_file* f, int) {
      File* file = as_file(f);
      if (file->state == nullptr) return SQLITE_OK;
      std::lock_guard<std::mutex> guard(install().mu_);
      file->state->undo.clear();
      sqlite3_int64 size = 0;
      file->real->pMethods->xFileSize(file->real, &size);
      file->state->synced_size = static_cast<size_t>(size);
      return SQLITE_OK;
    };
    methods_.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
      File* file = as_file(f);
      return file->real->pMethods->xFileSize(file->real, size);
    };
    methods_.xLock = [](sqlite3_file* f, int level) {
      File* file = as_file(f);
      return file->real->pMethods->xLock(file->real, level);
    };
    methods_.xUnlock = [](sqlite3_file* f, int level) {
      File* file = as_file(f);
      return file->real->pMethods->xUnlock(file->real, level);
    };
    methods_.xCheckReservedLock = [](sqlite3_file* f, int* out) {
      File* file = as_file(f);
      return file->real->pMethods->xCheckReservedLock(file->real, out);
    };
    methods_.xFileControl = [](sqlite3_file* f, int op, void* arg) {
      File* file = as_file(f);
      if (op == SQLITE_FCNTL_SIZE_HINT) return SQLITE_OK;
      return file->real->pMethods->xFileControl(file->real, op, arg);
    };
    methods_.xSectorSize = [](sqlite3_file* f) {
      File* file = as_file(f);
      return file->real->pMethods->xSectorSize(file->real);
    };
    methods_.xDeviceCharacteristics = [](sqlite3_file* f) {
      File* file = as_file(f);
      return file->real->pMethods->xDeviceCharacteristics(file->real);
    };
    methods_.xShmMap = [](sqlite3_file* f, int page, int size, int extend, void volatile** p) {
      File* file = as_file(f);
      return file->real->pMethods->xShmMap(file->real, page, size, extend, p);
    };
    methods_.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
      File* file = as_file(f);
      return file->real->pMethods->xShmLock(file->real, offset, n, flags);
    };
    methods_.xShmBarrier = [](sqlite3_file* f) {
      File* file = as_file(f);
      file->real->pMethods->xShmBarrier(file->real);
    };
    methods_.xShmUnmap = [](sqlite3_file* f, int drop) {
      File* file = as_file(f);
      return file->real->pMethods->xShmUnmap(file->real, drop);
    };
    if (sqlite3_vfs_register(&vfs_, 1) != SQLITE_OK) throw std::runtime_error("VFS register");
  }

  static File* as_file(sqlite3_file* f) { return reinterpret_cast<File*>(f); }

  // The bytes of [off, off + n) that the file holds now (fewer at its end).
  static std::string read_range(sqlite3_file* real, sqlite3_int64 off, size_t n) {
    sqlite3_int64 size = 0;
    real->pMethods->xFileSize(real, &size);
    if (off >= size) return std::string();
    std::string old(std::min<size_t>(n, static_cast<size_t>(size - off)), '\0');
    real->pMethods->xRead(real, old.data(), static_cast<int>(old.size()), off);
    return old;
  }

  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* out_flags) {
    auto* self = static_cast<PowerCutVfs*>(vfs->pAppData);
    File* file = as_file(f);
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    file->state = nullptr;
    int rc = self->real_->xOpen(self->real_, name, file->real, flags, out_flags);
    if (rc != SQLITE_OK || file->real->pMethods == nullptr) {
      f->pMethods = nullptr;
      return rc;
    }
    if (name != nullptr) {
      std::lock_guard<std::mutex> guard(self->mu_);
      auto [it, fresh] = self->files_.try_emplace(name);
      if (fresh) {
        sqlite3_int64 size = 0;
        file->real->pMethods->xFileSize(file->real, &size);
        it->second.synced_size = static_cast<size_t>(size);
      }
      file->state = &it->second;
    }
    f->pMethods = &self->methods_;
    return SQLITE_OK;
  }

  static int remove(sqlite3_vfs* vfs, const char* name, int sync_dir) {
    auto* self = static_cast<PowerCutVfs*>(vfs->pAppData);
    {
      std::lock_guard<std::mutex> guard(self->mu_);
      auto it = self->files_.find(name);
      if (it != self->files_.end()) {
        it->second.undo.clear();
        it->second.synced_size = 0;
      }
    }
    return self->real_->xDelete(self->real_, name, sync_dir);
  }

  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs vfs_;
  sqlite3_io_methods methods_;
  std::mutex mu_;
  std::map<std::string, FileState> files_;  // node-based: states keep their address
};

}  // namespace zelvar::testing

#endif  // ZELVAR_TESTS_POWER_CUT_VFS_H_
