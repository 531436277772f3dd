// Restore: an archive from the list, an upload or the remote vault is checked
// completely, then its record files are put back into the running program.
// Also the vault's status and delete requests.
#pragma once

#include <string>

#include "uzalefi/core/suite_answer.h"

namespace zalefi::udb {
class TLaundryDB;
}

namespace zalefi::uzalefi {

class TZalefiManager;

// Every check in order; nothing is written before every entry has verified.
TSuiteAnswer RestoreBackup(TZalefiManager& manager, const TJson& body);

// Puts a database's bytes back at the target: keeps the current content as
// target + ".pre_restore.bak", then refills the tables in one transaction; when
// that cannot be done, replaces the whole file. When `open_store` is the
// store of that file, its connection is closed around the replacement (stale
// -wal and -shm files removed) and opened again. False with the reason.
bool RestoreDatabase(const std::string& target, const std::string& work_folder,
                     const std::string& bytes, udb::TLaundryDB* open_store, std::string& error);

TSuiteAnswer RemoteCloudStatus(TZalefiManager& manager, const TJson& body);
TSuiteAnswer RemoteCloudRestore(TZalefiManager& manager, const TJson& body);
TSuiteAnswer RemoteCloudDelete(TZalefiManager& manager, const TJson& body);

}  // namespace zalefi::uzalefi
