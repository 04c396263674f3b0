// The read-back check of the authorization file: the file just written is read again through
// its field tables and compared with the requests that were meant to go.
#ifndef DUVO_AUTHORIZATION_AUTH_READBACK_H_
#define DUVO_AUTHORIZATION_AUTH_READBACK_H_

#include <filesystem>
#include <optional>
#include <string>

#include "core/file_register.h"

namespace duvo::authorization {

// The requests of an authorization file as read back: each detail's year and serial (ten
// digits; the file carries no amounts) and the trailer's count. Nothing, with `why`, when a
// record does not read.
std::optional<ReadBackContent> ReadAuthFileBack(const std::filesystem::path& path,
                                                std::string* why);

// Nothing when the file holds exactly what was meant, else the message that stops the run.
std::optional<std::string> CheckAuthFileReadBack(const std::filesystem::path& path,
                                                 const ReadBackContent& meant);

}  // namespace duvo::authorization

#endif  // DUVO_AUTHORIZATION_AUTH_READBACK_H_
