/*
 * lv_copy_message forwards to the desktop copy_message; lv_action_error picks the error's
 * localized description, or the generic text when it is empty or absent.
 */
#include "message_buffer.h"

void lv_copy_message(const char *text, char *buffer, std::int32_t capacity) {
    lv::desktop::copy_message(text, buffer, capacity);
}

void lv_action_error(const lv::PlatformError *error, char *buffer, std::int32_t capacity) {
    const char *text = lv_action_failure;
    if (error && !error->localized_description.empty()) text = error->localized_description.c_str();
    lv_copy_message(text, buffer, capacity);
}
