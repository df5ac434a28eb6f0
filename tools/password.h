// Passwords for the jet commands. A password never comes from the command
// line (other users see it there): it is the first line of a file given
// with --password-file (--new-password-file for the one compact sets), or
// it is asked for on the terminal, without echo, when the database turns
// out to need one. It is never printed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "jet/crypto/secret.h"
#include "jet/format/protection.h"
#include "jet/util/status.h"
#include "tools/commands.h"

namespace jet_tool {

// options with the password options added: --password-file (every command
// that reads a database), and with compact, what the copy's protection
// becomes (protection.h).
std::vector<Option> WithPasswordOptions(std::vector<Option> options, bool compact = false);

// Reads the password options of inv before anything else is read: the
// current password into *password, and, when change is given (compact),
// the protection options into *change. Returns 0, or the exit status of a
// usage error already reported (a contradiction, a password file that
// cannot be read or holds no password).
int ReadPasswordOptions(const Invocation& inv, jet::SecretBytes* password,
                        jet::ProtectionChange* change = nullptr);

// The first line of the file at path, its line end ("\n" or "\r\n")
// stripped. False, with the reason in *why, when the file cannot be read,
// its first line is empty or longer than any password.
bool ReadPasswordFile(const std::string& path, jet::SecretBytes* out, std::string* why);

// Runs op, which reads *password. When op fails with 3031 while no
// password was given (*password empty) and standard input is a terminal,
// asks on the terminal for the password of `file` into *password and runs
// op once more.
jet::Status WithPassword(const std::string& file, jet::SecretBytes* password,
                         const std::function<jet::Status()>& op);

}  // namespace jet_tool
