// The repair routine's services for `jet repair`: no display, messages
// printed where a window would show message boxes.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "jet/crypto/secret.h"
#include "jet/env/env.h"
#include "repair/services.h"

namespace platform {

struct ConsoleOptions {
  // What stands for the program folder: names are relative to it.
  std::string folder = ".";
  jet::Env* env = nullptr;  // nullptr: jet::Env::Default()
  // Each message's text on a line of its own, and each note after "jet:
  // note: " (left out when quiet).
  std::FILE* messages = stderr;
  bool quiet = false;
  // The database's password, for an encrypted one (empty: none).
  jet::SecretBytes password;
};

std::unique_ptr<repair::Services> MakeConsoleServices(const ConsoleOptions& options = {});

}  // namespace platform
