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
// "12.3 MB"-style byte counts for people.
std::string human_bytes(unsigned long long n);

// Subcommands: argv[0] is the subcommand's name.
int cmd_index(int argc, char **argv);
int cmd_stats(int argc, char **argv);
int cmd_search(int argc, char **argv);

}  // namespace vtlcli
