/*
 * Connects the backup routes to the functions that do the work. A handler reads what it needs from
 * the query or the parsed JSON body, calls one function, and lets Take move the resulting status
 * and body into the dispatcher's answer. The status route differs: it has no result to take over
 * and writes its document straight into the answer. No state is kept here between calls, and the
 * handlers themselves do not check input.
 */
#include "uzalefi/safety/backup_routes.h"

#include <utility>

#include "uzalefi/core/request_values.h"
#include "uzalefi/safety/backup_restore.h"
#include "uzalefi/safety/backup_run.h"
#include "uzalefi/safety/backup_schedule.h"
#include "uzalefi/safety/backup_status.h"

namespace zalefi::uzalefi {
namespace {

// Keeps the content type the dispatcher set and takes status and body.
void Take(TSuiteAnswer& answer, TSuiteAnswer&& result) {
  // Assigning the whole result would also overwrite the content type, so just these two fields are
  // carried over.
  answer.status = result.status;
  answer.body = std::move(result.body);
}

}  // namespace

void HandleBackupStatus(TZalefiManager& manager, const TSuiteRequest& /*request*/,
                        TSuiteAnswer& answer) {
  AnswerJson(answer, BackupStatusDocument(manager));
}

void HandleBackupDownload(TZalefiManager& manager, const TSuiteRequest& request,
                          TSuiteAnswer& answer) {
  Take(answer, DownloadBackup(manager, QueryValue(request.query, "file"),
                              QueryValue(request.query, "source")));
}

void HandleBackupConfig(TZalefiManager& manager, const TSuiteRequest& request,
                        TSuiteAnswer& answer) {
  Take(answer, ApplyBackupSettings(manager, request.body_object));
}

void HandleBackupPickFolder(TZalefiManager& manager, const TSuiteRequest& request,
                            TSuiteAnswer& answer) {
  Take(answer, PickFolder(manager, request.body_object));
}

void HandleBackupRunNow(TZalefiManager& manager, const TSuiteRequest& request,
                        TSuiteAnswer& answer) {
  // The reference stays valid because the request outlives this call; RunBackup gets its own
  // copies in run.
  const TJson& body = request.body_object;
  TBackupRunRequest run;
  // These texts are passed on as sent. RunBackup treats a blank one as not given and uses the
  // stored setting instead, and it remembers a non-blank one after a completed run.
  run.passphrase = BodyText(body, "passphrase");
  run.local_folder = BodyText(body, "localFolder");
  run.network_folder = BodyText(body, "networkFolder");
  run.cloud_email = BodyText(body, "cloudEmail");
  run.include_data = BodyFlag(body, "downloadBase64");
  run.force_upload = BodyFlag(body, "uploadToCloud");
  Take(answer, RunBackup(manager, run));
}

void HandleBackupRestore(TZalefiManager& manager, const TSuiteRequest& request,
                         TSuiteAnswer& answer) {
  Take(answer, RestoreBackup(manager, request.body_object));
}

void HandleBackupCloudStatus(TZalefiManager& manager, const TSuiteRequest& request,
                             TSuiteAnswer& answer) {
  Take(answer, RemoteCloudStatus(manager, request.body_object));
}

void HandleBackupCloudRestore(TZalefiManager& manager, const TSuiteRequest& request,
                              TSuiteAnswer& answer) {
  Take(answer, RemoteCloudRestore(manager, request.body_object));
}

void HandleBackupCloudDelete(TZalefiManager& manager, const TSuiteRequest& request,
                             TSuiteAnswer& answer) {
  Take(answer, RemoteCloudDelete(manager, request.body_object));
}

}  // namespace zalefi::uzalefi
