// The error a platform request reports, and how the platform layer reports failure. The layer
// stands in for frameworks whose calls give a NO or nil result and fill in an NSError ** out
// value, and it keeps to that form:
//
//   - A call that can fail says so by its result: false, a null pointer or handle, or an empty
//     std::optional. Never by an errno return or a thrown exception.
//   - A call whose failure the user may be told about takes a last parameter
//     `PlatformError *error`. The caller passes null when it does not want to know; the call
//     fills it in on failure only, through report_failure.
//
// The exports in src/ turn these into their C results (1 or 0, a count or a negative code, a
// pointer or null) and, for the exports with a message buffer, write the error's description,
// or their own fixed text, into it with lv_action_error.
#pragma once

#include <string>
#include <utility>

namespace lv {

struct PlatformError {
    int code = 0;                       // errno of the system call that failed, 0 for other causes
    std::string localized_description;  // told to the user in Portuguese; may be empty: the
                                        // caller then uses its own fixed text
};

// Fills in `error` when the caller asked for it and returns false, as in
// `return report_failure(error, code, description);`.
inline bool report_failure(PlatformError *error, int code, std::string localized_description = {}) {
    if (error) *error = PlatformError{code, std::move(localized_description)};
    return false;
}

}  // namespace lv
