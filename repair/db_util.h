// DbUtil: compacts and repairs one Access database (Jet or ACE, encrypted or
// not) through a backup copy.
//
// The name is relative to the program folder (folder, "/", name; the folder
// text is used as reported, so a folder ending in "/" gives "//"), or, when
// it starts with "/", the database path itself. The backup is "bck_" in
// front of the whole relative name, or in front of the file name of an
// absolute one. Names are used literally: not trimmed, no extension added,
// wildcards are ordinary characters, an empty name is allowed. A name that
// is a symbolic link stands for the file it leads to: that database is
// repaired where it lies, with "bck_" in front of its own file name beside
// it, and the link is left as it is; messages show the name as given.
//
// Returns true only when the database under its own name is a freshly
// compacted copy, flushed to disk together with its folder; the compacted
// backup stays beside it. On false the database is exactly as it was
// (apart from a failed final folder flush, after which it is the complete
// compacted copy). Errors are shown in message boxes titled "Quelda" while
// the busy pointer is on; none reaches the caller.
#pragma once

#include <string>

#include "repair/services.h"

namespace repair {

bool DbUtil(Services& services, const std::string& strDatabaseName);

// The same with the database's password, for one that cannot be read
// without it: both compactions read the database with password and
// encrypt their copies with it again. The services hold the password for
// this run only and wipe it when the routine returns.
bool DbUtil(Services& services, const std::string& strDatabaseName, const Secret& password);

// Whether the database DbUtil repairs under strDatabaseName (the same
// path) cannot be read without a password: the services' NeedsPassword.
// Shows nothing and changes nothing; false when the path cannot be built.
bool NeedsPassword(Services& services, const std::string& strDatabaseName);

}  // namespace repair
