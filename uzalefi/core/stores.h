// The suite's JSON stores: one whole JSON document per file in the data
// folder, read fresh on every use (defaults when missing, damaged or of the
// wrong kind), written whole and atomically. The operations are members of
// TZalefiManager (StorePath, LoadObjectStore, LoadArrayStore, SaveStore,
// PrependCapped, HoldStores); this header names the files and the on-disk form.
#pragma once

#include <optional>
#include <string>

#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {

inline constexpr const char* kIntegrationsStore = "zalefi_integrations.json";
inline constexpr const char* kBackupConfigStore = "zalefi_backup_config.json";
inline constexpr const char* kNotificationsStore = "zalefi_notifications.json";
inline constexpr const char* kSmsLogStore = "zalefi_sms_log.json";
inline constexpr const char* kBusinessStore = "zalefi_business.json";
inline constexpr const char* kCustomersStore = "zalefi_customers.json";
inline constexpr const char* kTicketsStore = "zalefi_tickets.json";
inline constexpr const char* kRbacStore = "zalefi_rbac.json";

inline constexpr int kNotificationsCap = 25;
inline constexpr int kSmsLogCap = 50;

// Pretty-printed with a two-space indent and CR LF line ends.
std::string StoreText(const TJson& value);

// The parsed text when it is valid JSON of the wanted kind; nothing otherwise.
std::optional<TJson> ParseStoreObject(const std::string& text);
std::optional<TJson> ParseStoreArray(const std::string& text);

}  // namespace zalefi::uzalefi
