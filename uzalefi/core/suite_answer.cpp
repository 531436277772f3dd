/*
 * Fills a caller's answer in place with JSON; errors take the same path, and neither builder
 * touches taken or stop_program.
 */
#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {

void AnswerJson(TSuiteAnswer& answer, const TJson& value, int status) {
  answer.status = status;
  answer.content_type = kSuiteJsonContentType;
  answer.body = JsonText(value);
}

void AnswerError(TSuiteAnswer& answer, int status, const std::string& message) {
  AnswerJson(answer, TJson{{"ok", false}, {"error", message}}, status);
}

}  // namespace zalefi::uzalefi
