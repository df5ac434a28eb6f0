/*
 * Obtains database passwords from the first line of a file or from the terminal and hands them
 * over in SecretBytes buffers. ReadPasswordOptions settles the command-line options first;
 * WithPassword then runs the caller's operation and turns to Prompt only if that fails for want of
 * a password. Both sources read through ReadLine and trim with KeepLine. Prompt shares g_tty and
 * g_saved with a signal handler, so the order in which it sets and clears them matters.
 */
#include "tools/password.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace jet_tool {
namespace {

// Longest password line taken, in bytes (Office's limit is 255 UTF-16
// units, at most 1020 bytes of UTF-8).
constexpr size_t kMaxLine = 1024;

// The first line of what fd gives, up to kMaxLine bytes. Returns the line
// length, or -1 (errno set) on a read error, -2 when the line is too long.
ssize_t ReadLine(int fd, jet::SecretBytes* buf, bool one_byte_at_a_time) {
  size_t have = 0;
  const size_t cap = buf->size();
  // The first have bytes contain no newline, so each round searches only what it has just read.
  while (have < cap) {
    // A bulk read may also bring in bytes after the newline; KeepLine cuts them off later.
    // Single-byte reads stop right at the newline and take nothing beyond it from the terminal.
    ssize_t n = read(fd, buf->data() + have, one_byte_at_a_time ? 1 : cap - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    // End of input ends the line too, so a password file needs no final newline.
    if (n == 0) break;
    const uint8_t* nl =
        static_cast<const uint8_t*>(std::memchr(buf->data() + have, '\n', static_cast<size_t>(n)));
    // The length excludes the newline but not a "\r": "ab\r\n" gives 3 here and 2 after KeepLine.
    if (nl) return nl - buf->data();
    have += static_cast<size_t>(n);
  }
  return have < cap ? static_cast<ssize_t>(have) : -2;
}

// Strips a "\r" before the line end and keeps the line alone.
void KeepLine(jet::SecretBytes* buf, size_t len) {
  if (len > 0 && buf->data()[len - 1] == '\r') --len;
  buf->Shrink(len);
}

// The terminal whose echo is off while the password is typed, put back by
// a signal that ends the program meanwhile.
int g_tty = -1;
struct termios g_saved;

// Calls only functions POSIX allows in a signal handler. The default action must be restored
// before raise, or the signal would come straight back here instead of ending or stopping the
// program.
void RestoreAndRaise(int sig) {
  if (g_tty >= 0) tcsetattr(g_tty, TCSAFLUSH, &g_saved);
  signal(sig, SIG_DFL);
  raise(sig);
}

// Asks for the password of file on the terminal, without echo. False when
// there is no terminal or nothing was typed.
bool Prompt(const std::string& file, jet::SecretBytes* out) {
  // The password is read from /dev/tty, yet standard input must be a terminal as well, so a script
  // with redirected input gets the error instead of waiting at a prompt.
  if (!isatty(STDIN_FILENO)) return false;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct termios quiet;
  if (tcgetattr(fd, &g_saved) != 0) {
    close(fd);
    return false;
  }
  quiet = g_saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // ECHONL still echoes the newline while ECHO is off, so later output starts on a fresh line.
  quiet.c_lflag |= ECHONL;
  const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
  struct sigaction restore = {}, old[5];
  restore.sa_handler = RestoreAndRaise;
  g_tty = fd;
  // The handlers go in after g_saved and g_tty are set, since they use both, and before echo is
  // turned off, so no signal in between leaves the terminal silent.
  for (int i = 0; i < 5; ++i) sigaction(kSignals[i], &restore, &old[i]);
  tcsetattr(fd, TCSAFLUSH, &quiet);
  std::string prompt = "Password for " + file + ": ";
  ssize_t w = write(fd, prompt.data(), prompt.size());
  (void)w;
  // Two bytes more than kMaxLine make room for "\r\n" after a password of full length.
  jet::SecretBytes buf(kMaxLine + 2);
  ssize_t len = ReadLine(fd, &buf, true);
  // Echo returns while the handlers are still in place; they are removed next, and only then is
  // g_tty cleared and the descriptor closed.
  tcsetattr(fd, TCSAFLUSH, &g_saved);
  for (int i = 0; i < 5; ++i) sigaction(kSignals[i], &old[i], nullptr);
  g_tty = -1;
  close(fd);
  // A read error, an overlong line and an empty one all count as no answer, and WithPassword then
  // returns the error it already had.
  if (len <= 0) return false;
  KeepLine(&buf, static_cast<size_t>(len));
  if (buf.empty()) return false;
  *out = std::move(buf);
  return true;
}

}  // namespace

bool ReadPasswordFile(const std::string& path, jet::SecretBytes* out, std::string* why) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = "cannot read the password file '" + path + "': " + std::strerror(errno);
    return false;
  }
  jet::SecretBytes buf(kMaxLine + 2);
  ssize_t len = ReadLine(fd, &buf, false);
  // Saved at once, because close may overwrite errno before the message is built.
  int err = errno;
  close(fd);
  if (len == -1) {
    *why = "cannot read the password file '" + path + "': " + std::strerror(err);
    return false;
  }
  if (len == -2) {
    *why = "the first line of the password file '" + path + "' is too long for a password";
    return false;
  }
  KeepLine(&buf, static_cast<size_t>(len));
  if (buf.empty()) {
    *why = "the password file '" + path + "' holds no password on its first line";
    return false;
  }
  *out = std::move(buf);
  return true;
}

std::vector<Option> WithPasswordOptions(std::vector<Option> options, bool compact) {
  options.push_back(
      {"--password-file", 0, "FILE", "the database's password: the first line of FILE"});
  if (compact) {
    options.push_back(
        {"--new-password-file", 0, "FILE", "give the copy the password in the first line of FILE"});
    options.push_back(
        {"--remove-password", 0, nullptr, "give the copy no password (an ACE copy: unencrypted)"});
    options.push_back({"--encode", 0, nullptr, "turn a Jet 3 / Jet 4 copy's page encoding on"});
    options.push_back({"--decode", 0, nullptr, "turn a Jet 3 / Jet 4 copy's page encoding off"});
  }
  return options;
}

int ReadPasswordOptions(const Invocation& inv, jet::SecretBytes* password,
                        jet::ProtectionChange* change) {
  std::string why;
  if (change) {
    // Contradictions are refused before any password file is opened.
    if (inv.Has("--encode") && inv.Has("--decode"))
      return inv.UsageError("--encode and --decode cannot be given together");
    if (inv.Has("--remove-password") && inv.Has("--new-password-file"))
      return inv.UsageError("--remove-password and --new-password-file cannot be given together");
    change->encoding = inv.Has("--encode")   ? jet::ProtectionChange::Encoding::kOn
                       : inv.Has("--decode") ? jet::ProtectionChange::Encoding::kOff
                                             : jet::ProtectionChange::Encoding::kKeep;
    change->remove_password = inv.Has("--remove-password");
    // The new password's file is read before the current one's, so if both are unreadable the
    // error names the new one.
    if (inv.Has("--new-password-file") &&
        !ReadPasswordFile(inv.Value("--new-password-file"), &change->new_password, &why))
      return inv.UsageError(why);
  }
  if (inv.Has("--password-file") && !ReadPasswordFile(inv.Value("--password-file"), password, &why))
    return inv.UsageError(why);
  return 0;
}

jet::Status WithPassword(const std::string& file, jet::SecretBytes* password,
                         const std::function<jet::Status()>& op) {
  jet::Status s = op();
  // A password that was given but is wrong is not asked for again; its error goes straight back.
  if (s.code() != jet::kInvalidPassword || !password->empty()) return s;
  if (!Prompt(file, password)) return s;
  // op runs a second time from the start, so it must be repeatable and read *password afresh on
  // each call. A mistyped password is not asked for again.
  return op();
}

}  // namespace jet_tool
