// Passwords for the jet commands. A password never comes from the command
// line (other users see it there): it is the first line of a file given
// with --password-file (--new-password-file for the one compact sets), or
// it is asked for on the terminal, without echo, when the database turns
// out to need one. It is never printed.
#pragma once

#include <functional>
#include <string>

#include "jet/crypto/secret.h"
#include "jet/util/status.h"

namespace jet_tool {

// The first line of the file at path, its line end ("\n" or "\r\n")
// stripped. False, with the reason in *why, when the file cannot be read,
// its first line is empty or longer than any password.
bool ReadPasswordFile(const std::string& path, jet::SecretBytes* out, std::string* why);

// Runs op with *password. When op fails with 3031 while no password was
// given (*password empty) and standard input is a terminal, asks on the
// terminal for the password of `file` and runs op once more with it (kept
// in *password for the caller's later steps).
jet::Status WithPassword(const std::string& file, jet::SecretBytes* password,
                         const std::function<jet::Status(const jet::SecretBytes&)>& op);

}  // namespace jet_tool
