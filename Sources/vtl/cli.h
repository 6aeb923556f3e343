// Shared pieces of the vtl command-line front end.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace vtlcli {

// Exit codes, documented in `vtl --help`.
enum Exit : int {
  kOk = 0,          // success (search: at least zero hits printed)
  kUsage = 2,       // bad command line
  kNoIndex = 3,     // the index file is missing or damaged
  kScanFailed = 4,  // the scan could not run or the index could not be saved
  kIoError = 5,     // output could not be written
};

// One command-line option; each command keeps one table of them, which its
// parser and its --help both read.
struct Flag {
  const char *name;
  const char *alias;  // a second spelling, or null
  const char *arg;    // the value's name, or null for a switch
  int id;             // the command's own code for the option
  const char *help;
};

// The options block of --help, generated from a table.
void print_flags(FILE *out, const Flag *flags, size_t n);
// The option spelled `name` (its first `len` bytes), or null.
const Flag *find_flag(const Flag *flags, size_t n, const char *name, size_t len);

// The default index file: $XDG_DATA_HOME/Vantrel/index.vtl, or
// ~/.local/share/Vantrel/index.vtl.
std::string default_db_path();
// Creates the folder that holds `file` (owner-only), with its parents.
bool ensure_parent_dir(const std::string &file, std::string *err);
// "12.3 MB"-style byte counts for people, by the window's rule (vtl_facts.h).
std::string human_bytes(unsigned long long n);

// `s` as it may be shown: on a terminal (`escape` true) every control byte,
// control character and byte that is not part of valid UTF-8 becomes \xHH
// (\n, \t, \r, \e for the common ones), so a file name cannot move the
// cursor, clear the screen or set the title; elsewhere `s` unchanged.
std::string shown(const std::string &s, bool escape);
// Whether standard output / standard error is a terminal.
bool out_is_tty();
bool err_is_tty();

// Checks the --db value of `cmd`: an empty name or a folder is a command
// line error. `writing`: an existing file there must also be a regular file
// (or a link to one), as saving replaces it. Returns -1 when it is fine,
// else the exit code after a message.
int check_db(const char *cmd, const std::string &db, bool writing);
// The message for an index file that would not load, telling a missing
// file, a refused one, one that is not a file and a damaged one apart.
// Returns kNoIndex.
int report_unusable_index(const char *cmd, const std::string &db);
// Flushes standard output. Returns kOk, or kIoError after a message naming
// `what` when the output could not be written (a reader that went away ends
// quietly with kOk).
int finish_output(const char *cmd, const char *what = "output");

// Subcommands: argv[0] is the subcommand's name.
int cmd_index(int argc, char **argv);
int cmd_stats(int argc, char **argv);
int cmd_search(int argc, char **argv);

}  // namespace vtlcli
