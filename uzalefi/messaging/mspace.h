// MSpace bulk SMS: the request in each of its three methods and how its
// answer is read. Pure functions; the send itself is in messaging.cpp.
#pragma once

#include <string>

#include "uzalefi/messaging/provider_request.h"

namespace zalefi::uzalefi {

inline constexpr const char* kMspaceLogChannel = "MSpace Bulk SMS v2";

struct TMspaceAccount {
  std::string endpoint;  // without a trailing "/"
  std::string api_key;
  std::string username;
  std::string sender_id;
  std::string method;  // "GET", "POST_XML", anything else is the JSON form
};

TProviderRequest BuildMspaceRequest(const TMspaceAccount& account, const std::string& recipients,
                                    const std::string& message);

// What the route answers and what the SMS log records.
struct TMspaceOutcome {
  int status = 200;
  TJson answer;
  std::string log_status;
  std::string log_summary;
  int log_count = 1;
};

// From the HTTP outcome of the send: failed (transport or status 400+), a
// "message" array counted for status 111, or anything else as dispatched.
TMspaceOutcome ReadMspaceReply(bool reached, int status, const std::string& body);

// The first `count` characters of UTF-8 text, never cutting a character.
std::string FirstCharacters(const std::string& text, std::size_t count);

}  // namespace zalefi::uzalefi
